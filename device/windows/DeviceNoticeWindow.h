#pragma once
// CDeviceNoticeWindow: a message-only window on a thread of its own that receives the system's
// WM_DEVICECHANGE messages for HID interfaces and hands each arrival or removal notice to the
// notification target as a DeviceChangeNotice. A message-only window needs no display and is
// never shown; its thread runs a message loop from Start until the object is destroyed.

#include <windows.h>

#include <mutex>
#include <thread>

#include "base/NotifyTarget.h"

class CDeviceNoticeWindow {
public:
    CDeviceNoticeWindow() = default;
    ~CDeviceNoticeWindow();
    CDeviceNoticeWindow(const CDeviceNoticeWindow&) = delete;
    CDeviceNoticeWindow& operator=(const CDeviceNoticeWindow&) = delete;

    // Creates the window and its thread (once); the window handle, or null when that failed.
    HWND Start();
    // Where the notices go from now on; null: nowhere.
    void SetTarget(INotifyTarget* target);

    // The portable event of one WM_DEVICECHANGE event code; false for codes that name none.
    static bool EventOf(WPARAM code, DeviceEvent& event);
    // Turns one WM_DEVICECHANGE message into a notice; false for messages that carry none
    // (other event codes, other kinds of device, no path).
    static bool NoticeOf(WPARAM code, LPARAM data, DeviceChangeNotice& notice);

private:
    static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    void Run();
    void Deliver(WPARAM event, LPARAM data);

    std::mutex m_mutex;  // guards m_target and the start
    INotifyTarget* m_target = nullptr;
    std::thread m_thread;
    HWND m_window = nullptr;  // set once by the window thread before Start returns
};
