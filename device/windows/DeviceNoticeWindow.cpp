/*
 * A message-only window runs on its own thread, and device-change messages sent to it come out as
 * notices for one registered target. Start creates the thread and waits until it has tried to make
 * the window. From then on WindowProc passes WM_DEVICECHANGE to Deliver, which builds the notice
 * through NoticeOf and hands it over under m_mutex. SetTarget takes the same mutex, so the target
 * can be exchanged while messages arrive.
 */
#include "device/windows/DeviceNoticeWindow.h"

#include <dbt.h>

#include <condition_variable>
#include <cstring>

namespace {

constexpr const char* kWindowClass = "MendrixDeviceNotices";

// The event codes of WM_DEVICECHANGE that name a step in the life of an interface; the others
// (DBT_DEVNODES_CHANGED, DBT_CUSTOMEVENT, ...) carry no interface of ours.
struct EventCode {
    WPARAM code;
    DeviceEvent event;
};
constexpr EventCode kEventCodes[] = {
    {DBT_DEVICEARRIVAL, DeviceEvent::Arrival},
    {DBT_DEVICEQUERYREMOVE, DeviceEvent::QueryRemove},
    {DBT_DEVICEQUERYREMOVEFAILED, DeviceEvent::QueryRemoveFailed},
    {DBT_DEVICEREMOVEPENDING, DeviceEvent::RemovePending},
    {DBT_DEVICEREMOVECOMPLETE, DeviceEvent::RemoveComplete},
    {DBT_DEVICETYPESPECIFIC, DeviceEvent::TypeSpecific},
};

}  // namespace

CDeviceNoticeWindow::~CDeviceNoticeWindow() {
    if (!m_thread.joinable()) return;
    // WM_CLOSE destroys the window, whose WM_DESTROY ends the loop.
    if (m_window != nullptr) PostMessageA(m_window, WM_CLOSE, 0, 0);
    // With no window the thread has skipped Run and ends by itself, so the join needs no message.
    m_thread.join();
}

HWND CDeviceNoticeWindow::Start() {
    std::unique_lock lock(m_mutex);
    // A second call returns the first outcome, even a null window; the thread is not started
    // again.
    if (m_thread.joinable()) return m_window;
    std::condition_variable created;
    bool ready = false;
    m_thread = std::thread([this, &created, &ready] {
        WNDCLASSA windowClass = {};
        windowClass.lpfnWndProc = WindowProc;
        windowClass.hInstance = GetModuleHandleA(nullptr);
        windowClass.lpszClassName = kWindowClass;
        // A second object of the process finds the class already registered; that is fine.
        (void)RegisterClassA(&windowClass);
        HWND window = CreateWindowExA(0, kWindowClass, "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                      windowClass.hInstance, this);
        {
            std::lock_guard readyLock(m_mutex);
            m_window = window;
            ready = true;
        }
        created.notify_one();
        if (window != nullptr) Run();
    });
    // The wait releases m_mutex, which the new thread needs to store m_window and set ready.
    created.wait(lock, [&ready] { return ready; });
    return m_window;
}

void CDeviceNoticeWindow::Run() {
    MSG message;
    // GetMessageA gives 0 for WM_QUIT and -1 for an error; both end the loop.
    while (GetMessageA(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageA(&message);
    }
}

void CDeviceNoticeWindow::SetTarget(INotifyTarget* target) {
    std::lock_guard lock(m_mutex);
    m_target = target;
}

bool CDeviceNoticeWindow::EventOf(WPARAM code, DeviceEvent& event) {
    for (const EventCode& known : kEventCodes) {
        if (known.code != code) continue;
        event = known.event;
        return true;
    }
    return false;
}

bool CDeviceNoticeWindow::NoticeOf(WPARAM code, LPARAM data, DeviceChangeNotice& notice) {
    DeviceEvent event = DeviceEvent::Arrival;
    if (!EventOf(code, event) || data == 0) return false;
    const auto* header = reinterpret_cast<const DEV_BROADCAST_HDR*>(data);
    if (header->dbch_devicetype != DBT_DEVTYP_DEVICEINTERFACE) return false;
    const auto* broadcast = reinterpret_cast<const DEV_BROADCAST_DEVICEINTERFACE_A*>(data);
    // The name runs to the end of the structure, whose size the header gives.
    const std::size_t offset = offsetof(DEV_BROADCAST_DEVICEINTERFACE_A, dbcc_name);
    // The name starts at byte 28, so a dbch_size of 28 or less holds no path, and the subtraction
    // below cannot wrap. A size of 128 leaves room for 100 characters.
    if (header->dbch_size <= offset) return false;
    const std::size_t room = header->dbch_size - offset;
    const std::size_t length = strnlen(broadcast->dbcc_name, room);
    // A path too long for the notice is cut, leaving one byte for the terminator.
    const std::size_t kept = length < sizeof notice.path - 1 ? length : sizeof notice.path - 1;
    notice.event = event;
    std::memcpy(notice.path, broadcast->dbcc_name, kept);
    notice.path[kept] = '\0';
    return true;
}

void CDeviceNoticeWindow::Deliver(WPARAM event, LPARAM data) {
    DeviceChangeNotice notice;
    if (!NoticeOf(event, data, notice)) return;
    // The lock is held during the post: once SetTarget returns, the former target gets no further
    // notice. PostDeviceChange must therefore not call SetTarget or Start, which lock the same
    // mutex.
    std::lock_guard lock(m_mutex);
    if (m_target != nullptr) m_target->PostDeviceChange(notice);
}

LRESULT CALLBACK CDeviceNoticeWindow::WindowProc(HWND window, UINT message, WPARAM wParam,
                                                 LPARAM lParam) {
    // The object pointer given to CreateWindowExA arrives here. Messages sent before this one find
    // a null self, hence the test below.
    if (message == WM_NCCREATE) {
        const auto* create = reinterpret_cast<const CREATESTRUCTA*>(lParam);
        SetWindowLongPtrA(window, GWLP_USERDATA,
                          reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
    auto* self = reinterpret_cast<CDeviceNoticeWindow*>(GetWindowLongPtrA(window, GWLP_USERDATA));
    switch (message) {
        case WM_DEVICECHANGE:
            if (self != nullptr) self->Deliver(wParam, lParam);
            return TRUE;  // every device-change message is answered TRUE
        case WM_DESTROY:
            PostQuitMessage(0);
            return 0;
        default:
            return DefWindowProcA(window, message, wParam, lParam);
    }
}
