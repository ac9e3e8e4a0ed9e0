#pragma once
// CTabletBench: what the window updates when several tablets of the model are attached, as on a
// repair bench. With none or one attached it is the one-key update of old: the OneKeyUpdate
// button presses one update session, and the window shows nothing more. With several, the window
// lists them (port, mode, whether this user may open them) and the user either picks one, which
// OneKeyUpdate then updates alone (as --device does), or presses "Update all", which updates
// every listed tablet at once, each by an update session of its own (as --all does), each row
// showing its status and progress, and a summary at the end. The list follows tablets plugged in
// and out while no update runs.
//
// Both windows (Qt and Win32) hold one bench and only draw what it says (IView, IBenchView).
// Every update's notices reach the window through the bench's inbox (BenchInbox.h): the window
// hands each wake to OnWindowNotice, on its own thread. The tablets are listed on a thread of
// the bench's, so the window keeps painting while a slow node opens.
//
// Threads: built, driven and destroyed on the window thread.

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app/PressRunner.h"
#include "app/ProductRecord.h"
#include "app/TabletSummary.h"
#include "app/UpdateSession.h"
#include "app/View.h"
#include "app/bench/BenchInbox.h"
#include "app/bench/BenchRows.h"
#include "app/bench/BenchView.h"
#include "base/Clock.h"
#include "device/HidPlatform.h"
#include "device/SharedHidPlatform.h"
#include "device/TabletInventory.h"
#include "image/FirmwareImage.h"

class CTabletBench {
public:
    // `view`: the window's status line, bar, button and boxes; `benchView`: its list of tablets;
    // `window`: where the bench's inbox wakes the window thread.
    CTabletBench(IHidPlatform& platform, IView& view, IBenchView& benchView, INotifyTarget* window,
                 IClock& clock = SystemClock());
    // Ends every update in order (runner, worker, device, hold), then the listing thread.
    ~CTabletBench();
    CTabletBench(const CTabletBench&) = delete;
    CTabletBench& operator=(const CTabletBench&) = delete;

    // What every update is given: the configured products, where the configuration was read
    // (and what was wrong with it), the user's image (null: the built-in one). Before Start.
    void SetProducts(std::vector<ProductRecord> products);
    void SetConfigPath(std::string path, std::string problem = {});
    void SetImage(std::string name, std::shared_ptr<const CFirmwareImage> image);
    // --device: the window updates the tablet at this port and lists none.
    void SetDevicePort(std::string usbPort);
    // Lists the tablets attached now (on the listing thread); the list appears when there are
    // several.
    void Start();

    // The window's events.
    void OnOneKeyUpdate();
    void OnUpdateAll();
    void OnSelect(int row);
    void OnTick();
    // A notice posted to the window: a wake takes the inbox's next notice to the update it
    // belongs to; any other goes to the one-key update's workflow.
    void OnWindowNotice(const BootNotice& notice);
    bool OnDeviceChange(const DeviceChangeNotice& notice);

    // An interrupt request (Ctrl-C, SIGTERM, ...; system/InterruptRequest.h), seen at a tick:
    // every running update is stopped in order, as closing anyway does, and what each tablet is
    // left with goes to standard error, since no one may be there to close a box. The window
    // then closes, and the program ends with the status of an interrupted update.
    bool Interrupted() const { return m_interrupted; }

    // A tablet is being erased, written or checked by any update of the bench.
    bool WritingTablet() const;
    // Closing the window anyway: every update that writes a tablet stops in order, and the
    // window says what each tablet is left with and what to do.
    void Abandon();

    // The one-key update (the tablet picked, or the first of the model).
    CUpdateWorkflow& Workflow() { return m_main->session->Workflow(); }
    // The last one-key press ended because no tablet was at the --device port.
    bool EndedAtUnknownPort() const;
    // The list as shown (empty while it is hidden), the row picked, and whether "Update all"
    // runs.
    const std::vector<CBenchRow>& Rows() const { return m_rows; }
    int Selected() const { return m_selected; }
    bool UpdatingAll() const { return m_updatingAll; }
    // The workflow of the update of row `index` (the last "Update all"'s, or the one-key update of
    // the tablet picked); null when none.
    CUpdateWorkflow* RowWorkflow(std::size_t index);
    // Listings of the attached tablets shown so far (tests wait for the next).
    int Listings() const { return m_listings; }

private:
    // What a row's update has told its view, for the row's cells.
    struct CRowNews {
        std::string status;
        std::string warning;
        std::string advice;
        std::int32_t done = 0;
        std::int32_t total = 0;
    };
    class CMainView;
    class CRowView;
    // One update session with what routes its notices to it and its port of the bus.
    struct CBenchUpdate {
        std::uint64_t tag = 0;
        std::string port;
        std::unique_ptr<INotifyTarget> slot;
        std::unique_ptr<IHidPlatform> client;
        std::unique_ptr<IView> view;
        std::unique_ptr<CUpdateSession> session;  // last: ends before what it posts through
    };

    std::unique_ptr<CBenchUpdate> NewUpdate(const std::string& port, std::unique_ptr<IView> view);
    void NewMainUpdate();
    void Dispatch(const CBenchInbox::CItem& item);
    // After every event: the buttons, the end of "Update all", a listing that waited.
    void Refresh();
    bool Busy() const;
    // An update of the last "Update all" has no ending (yet, or again after a late reply).
    bool AnyRowRunning() const;
    void FinishUpdatingAll();
    // What each tablet of "Update all" that did not end well is left with and what to do.
    std::string EndingsAdvice();
    std::string ReadablePortOf(const std::string& port) const;
    std::vector<CTabletEnding> AllEndings() const;
    // Asks for a listing; while an update runs, once it has ended.
    void RequestListing();
    void ApplyListing();
    void ShowRows();
    // `row` with the status and activity the news of its update gives it.
    CBenchRow WithNews(const CBenchRow& row);
    // The cells of row `index` from the news of the update writing it; said to the window only
    // when they changed.
    void UpdateRowCells(std::size_t index);
    CRowNews* NewsOf(const std::string& port);
    CUpdateWorkflow* WorkflowOf(const std::string& port);
    // The one-key update's view: the window's, telling the row of the tablet it updates too.
    void OnMainNews();
    // A box the window would show, or after an interrupt request the same on standard error.
    void Warn(const std::string& text, const std::string& advice);
    void StopForInterrupt();
    void EnableMainButton();
    // The list and "Update all" take clicks or not; said to the window only when it changes.
    void EnableChoice(bool enabled);

    IView& m_view;
    IBenchView& m_benchView;
    IClock& m_clock;
    CBenchInbox m_inbox;
    CSharedHidPlatform m_shared;
    std::uint64_t m_lastTag = 0;

    std::vector<ProductRecord> m_products;
    std::string m_configPath;
    std::string m_configProblem;
    std::string m_imageName;
    std::shared_ptr<const CFirmwareImage> m_image;
    std::string m_commandPort;  // --device

    // The rows shown, the one picked, and the news of each port's last update.
    std::vector<CBenchRow> m_rows;
    int m_selected = -1;
    std::string m_pickedPort;  // the port of the row the user picked ("" none yet)
    std::map<std::string, CRowNews> m_news;
    std::string m_mainPort;  // the port the one-key update was pressed for ("" the first)
    bool m_mainWantsButton = true;
    bool m_updatingAll = false;
    bool m_closing = false;
    bool m_interrupted = false;
    bool m_choiceEnabled = true;

    // The listing thread: its platform client, its slot and what it found last.
    std::unique_ptr<INotifyTarget> m_listSlot;
    std::unique_ptr<IHidPlatform> m_listClient;
    std::mutex m_listedMutex;
    std::vector<CAttachedTablet> m_listed;  // guarded by m_listedMutex
    bool m_listing = false;                 // a listing runs
    bool m_listAgain = false;               // asked for while one ran
    bool m_listStale = false;               // asked for while an update ran
    int m_listings = 0;

    // Destroyed before the listing thread's platform client and slot, after nothing else: each
    // session ends its threads before the slot they post to goes.
    std::unique_ptr<CBenchUpdate> m_main;
    std::vector<std::unique_ptr<CBenchUpdate>> m_all;
    CPressRunner m_lister;  // last: stops first
};
