/*
 * Plays one media file at a time through the media engine and keeps the pages, library list, bars
 * and car display in step with it. OpenFile, on the UI thread, starts a worker that waits out a
 * cancellable delay and then opens the file, while a second thread watches for an open that takes
 * too long. The workers report by posting private messages to the video window, whose procedure
 * calls back into the controller; timers are armed the same way. Shown texts and numbers live in
 * one display record guarded by m_csDisplay. The engine root is made on demand by its own thread,
 * in a state block that can outlive the controller. A new open first cancels and joins the
 * previous one, since both use the same player members, flags and events.
 */
#include "media/PanelMediaWrapper.h"

#include <atomic>
#include <memory>

#include "core/GUI_Quorel.h"
#include "core/GlobalHelpers.h"
#include "core/Messages.h"
#include "core/PanelId.h"
#include "core/SettingsStore.h"
#include "gl/CodePage.h"
#include "gl/SkinGL.h"
#include "media/ID3v1.h"
#include "platform/Com.h"
#include "media/MediaEngine.h"
#include "media/MediaMessages.h"
#include "media/PanelMediaDevice.h"
#include "media/PanelMediaLibrary.h"
#include "media/PanelMediaMain.h"
#include "home/SmartBar.h"

namespace {

// Window of the live controller, set by Initialize and cleared by the destructor. It is atomic so
// GetControllerWindow can be called from another thread.
std::atomic<HWND> g_controllerWnd{nullptr};

// Private messages of the video window: what the open and monitor threads hand to the UI thread.
enum : UINT {
    MSG_SET_TIMER = WM_USER + 0x120, // wParam id, lParam ms
    MSG_KILL_TIMER,                  // wParam id
    MSG_PLAY_FAILED,                 // wParam kind, lParam heap std::u16string* (or 0)
    MSG_ENABLE_PLAY_UI,              // wParam flag, lParam a static 8-bit reason
    MSG_OPEN_TIMEOUT,                // the open has not finished after 15 s
    MSG_OPEN_ENDED,                  // the open thread is done
    MSG_SYNC_PAGE,                   // the display record changed: the playing page follows
    MSG_BARS_OFF,                    // a file opens: wParam 1 for the video category
};

// Deleter handed to PostMessageOwned and also called directly when posting fails. The type must
// match what PostPlayFailed allocates, because the pointer travels as a plain LPARAM.
void FreePathRecord(LPARAM l) {
    delete reinterpret_cast<std::u16string*>(l);
}

constexpr DWORD kDuckTag = 0x1100002B;
constexpr DWORD kDuckEnd = 0x1001002B;
// Progress ticks without movement after which a playing file counts as ended and a file that never
// got going counts as failed. At the 500 ms period set in PlayFileSteps, six ticks are about three
// seconds.
constexpr int kStallSteps = 6;
constexpr DWORD kFactoryTestClass = 20;

// Resume slots: music file, music position, video file, video position.
struct ResumeSlot {
    // The type is a device type as held in m_idMediaType; the other four are indices into the
    // settings store, not positions or names themselves.
    int type, audioFile, audioPos, videoFile, videoPos;
};
// One row per device type that can resume. For example, a video on device type 9 keeps its path
// under setting 51 and its position in seconds under 53, while music on the same device uses 36
// and 38.
constexpr ResumeSlot kSlots[] = {
    {8, Settings::strAudioFileUSB1, Settings::iAudioPosUSB1, 57, 59},
    {9, 36, 38, 51, 53},
    {14, 45, 47, 60, 62},
};
// Gives null for a device type without a row, so the caller must test the result. The pointer
// refers to the static table and is not to be freed.
const ResumeSlot* SlotOf(int type) {
    for (const ResumeSlot& s : kSlots)
        if (s.type == type) return &s;
    return nullptr;
}

using plat::SafeRelease;

// The UTF-16 text of an info field, empty when it is missing or not text.
std::u16string TextField(ICMInfoFields* f, const WCHAR* name) {
    // The field is read in two calls: the first passes no buffer and learns type and size, the
    // second fetches the data. Sizes are in bytes, so a value of 10 bytes becomes 5 UTF-16 units.
    DWORD type = 0, size = 0;
    if (!f || f->GetField(name, &type, nullptr, &size) < 0 || type != CM_FIELD_TEXT || size < 2 ||
        size > 65536)
        return {};
    std::u16string v(size / 2, u'\0');
    if (f->GetField(name, &type, v.data(), &size) < 0) return {};
    // Cuts the string at its terminator. Six bytes holding "Hi" and a zero give three units and
    // are cut to two; without this, a field holding just a terminator would not count as empty in
    // ReadTexts.
    v.resize(wcsnlen16(v.data(), v.size()));
    return v;
}

} // namespace

// State of the engine's creation, held through shared_ptr by the controller, the shared root maker
// and a running creation thread. Whichever lets go last destroys it, so the thread can finish
// after the controller is gone.
struct CPanelMediaWrapper::EngineState {
    HANDLE leaving = CreateEvent(nullptr, TRUE, FALSE, nullptr); // the controller goes
    // Starts signalled because no thread is running yet. Being manual-reset, it releases every
    // waiter and stays set until StartEngineCreation resets it.
    HANDLE ended = CreateEvent(nullptr, TRUE, TRUE, nullptr);    // no creation thread runs
    std::atomic<ICMMedia*> root{nullptr};
    std::atomic<LONG> creating{0};
    bool orphaned = false; // the controller went: the thread releases what it made
    CRITICAL_SECTION cs;   // orders the thread's store of the root, its start and the controller's leaving
    EngineState() { InitializeCriticalSection(&cs); }
    ~EngineState() {
        for (HANDLE h : {leaving, ended})
            if (h) CloseHandle(h);
        DeleteCriticalSection(&cs);
    }
};

// Returns the root as it stands, without starting a creation or adding a reference. It is null
// until a creation has succeeded and again once the controller has taken the root back.
ICMMedia* CPanelMediaWrapper::GetEngineRoot() const {
    return m_engine->root.load();
}

// ---- construction -------------------------------------------------------------------------------------

CPanelMediaWrapper::CPanelMediaWrapper() {
    InitializeCriticalSection(&m_csDisplay);
    m_engine = std::make_shared<EngineState>();
    // These three events are auto-reset: a wait that succeeds consumes the signal, but a signal
    // nobody waited for stays. That is why OpenFile resets them before it starts a new open.
    m_hCancelOpen = CreateEvent(nullptr, FALSE, FALSE, nullptr);
    m_hOpenDone = CreateEvent(nullptr, FALSE, FALSE, nullptr);
    m_hOpenMonitor = CreateEvent(nullptr, FALSE, FALSE, nullptr);
}

CPanelMediaWrapper::~CPanelMediaWrapper() {
    // An open still running uses the members torn down below, so it is cancelled and waited for
    // first. The wait is bounded by kOpenDoneWaitMs.
    if (m_bOpeningFile) {
        // Both signals are needed: the event cuts the worker's start delay short, and the flag is
        // what PlayFileSteps checks between its steps once the delay is over.
        m_bAbort = 1;
        SetEvent(m_hCancelOpen);
        WaitOpenFileDone();
    }
    // The monitor waits on its event and reads this object: it ends before either goes.
    SetEvent(m_hOpenMonitor);
    EndMonitorThread();
    if (m_hOpenThread) {
        WaitForSingleObject(m_hOpenThread, kOpenDoneWaitMs);
        CloseHandle(m_hOpenThread);
    }
    ReleasePlayer();
    if (m_hVideoWnd) {
        // What is still queued for the window owns memory: events go back to the engine.
        MSG m;
        while (PeekMessage(&m, m_hVideoWnd, WM_MEDIA_PLAYER_EVENT, WM_MEDIA_PLAYER_EVENT, PM_REMOVE))
            if (m_pMedia) m_pMedia->FreeEvent(reinterpret_cast<CMEvent*>(m.wParam));
    }
    // The creation ends before the program can: a thread that loaded the engine's libraries and
    // ended during the process's exit would run after their destructors (and lose what they keep
    // for it). One that takes longer finishes on its own and releases the root it made.
    SetSharedMediaRootMaker(nullptr);
    SetEvent(m_engine->leaving);
    WaitForSingleObject(m_engine->ended, kOpenDoneWaitMs);
    EnterCriticalSection(&m_engine->cs);
    // Setting the mark and taking the root happen under one lock. Either the creation thread
    // stored its root before, and it is released here, or it finds the mark afterwards and
    // releases the root itself; the root is released once in both cases.
    m_engine->orphaned = true;
    ICMMedia* root = m_engine->root.exchange(nullptr);
    LeaveCriticalSection(&m_engine->cs);
    if (root) {
        // The shared pointer is cleared before the release so that nobody picks up a root that is
        // going away. It is left alone when it already holds another root.
        if (GetSharedMediaRoot() == root) SetSharedMediaRoot(nullptr);
        root->Release();
    }
    m_pMedia = nullptr;
    if (m_hVideoWnd) {
        HWND mine = m_hVideoWnd;
        // Clears the global window if it still names this controller's own. The exchange
        // overwrites its first argument on a mismatch, hence the local copy instead of the member.
        g_controllerWnd.compare_exchange_strong(mine, nullptr);
        // DestroyWindow sends messages to the window procedure while it runs. With the pointer
        // cleared, they find no controller and do not reach a half-destroyed object.
        SetWindowLongPtr(m_hVideoWnd, GWL_USERDATA, 0);
        DestroyWindow(m_hVideoWnd);
    }
    for (HANDLE h : {m_hCancelOpen, m_hOpenDone, m_hOpenMonitor, m_hGstReady})
        if (h && h != INVALID_HANDLE_VALUE) CloseHandle(h);
    DeleteCriticalSection(&m_csDisplay);
}

BOOL CPanelMediaWrapper::Initialize(int id, CPanelGL* parentPanel, CSkinGL* skin, CTextGL* textObject,
                                    HWND hWnd, HINSTANCE hInstance, HINSTANCE hPrevInstance, LPWSTR lpCmdLine,
                                    int nCmdShow) {
    if (!CPanelGL::Initialize(id, parentPanel, skin, textObject, hWnd, hInstance, hPrevInstance, lpCmdLine,
                              nCmdShow))
        return FALSE;
    if (!m_pSettings && skin) m_pSettings = static_cast<CSettingsStore*>(skin->GetUIContext());
    if (!m_hUIWnd) m_hUIWnd = hWnd;
    // Initialize must run on the UI thread: Show compares against this id to choose between
    // updating the page directly and posting a message.
    m_dwUIThread = GetCurrentThreadId();
    if (!m_hGstReady) m_hGstReady = CreateEvent(nullptr, FALSE, FALSE, u"EVT_GSTREAMER_READY");
    m_hVideoWnd = CreateVideoWindow(hInstance, hWnd);
    if (m_hVideoWnd) {
        // Until this is set, the window procedure finds a null controller, so messages sent during
        // the window's creation skip the controller's handlers.
        SetWindowLongPtr(m_hVideoWnd, GWL_USERDATA, reinterpret_cast<LONG_PTR>(this));
        g_controllerWnd = m_hVideoWnd;
        RECT rc;
        GetNormalVideoRect(&rc);
        MoveWindow(m_hVideoWnd, rc.left, rc.top, rc.right - rc.left, rc.bottom - rc.top, FALSE);
    }
    // Any stored value other than 2 becomes 1, including the 0 that Word gives without a settings
    // store. The rest of the code can therefore rely on category 1 or 2.
    m_iCategory = Word(Settings::idMediaCategory) == 2 ? 2 : 1;
    SetPlayMode(static_cast<int>(Word(Settings::idMediaPlayMode)));
    // Not made here: its libraries would sit in memory from start-up on a unit that plays nothing.
    SetSharedMediaRootMaker([engine = m_engine](DWORD waitMs) { return EnsureEngine(engine, waitMs); });
    TakeGstResource(1);
    return m_hVideoWnd != nullptr;
}

// ---- engine -------------------------------------------------------------------------------------------

bool CPanelMediaWrapper::StartEngineCreation(const std::shared_ptr<EngineState>& engine) {
    // Returns true when a root exists, a creation is running or one was started here, and false
    // when the controller has gone or no thread could be made. True does not promise that the
    // creation will succeed.
    EngineState& e = *engine;
    if (e.root) return true;
    // Under the lock: a waiter never sees the end of the previous creation as the end of this one,
    // and nothing starts once the controller went.
    EnterCriticalSection(&e.cs);
    // The exchange tests and claims the creation in one step, so of two callers one starts a
    // thread and the other learns that it is running. It is not reached once the state is
    // orphaned.
    if (e.orphaned || e.creating.exchange(1)) {
        const bool running = !e.orphaned;
        LeaveCriticalSection(&e.cs);
        return running;
    }
    ResetEvent(e.ended);
    // A thread parameter is a bare pointer, so a heap copy of the shared_ptr carries the reference
    // across. The thread deletes it; when no thread could be made, it is deleted here.
    auto* ref = new std::shared_ptr<EngineState>(engine);
    HANDLE h = CreateThread(nullptr, 0, &CPanelMediaWrapper::CreateMediaThreadPro, ref, 0, nullptr);
    if (!h) {
        delete ref;
        e.creating = 0;
        SetEvent(e.ended);
    }
    LeaveCriticalSection(&e.cs);
    // Closing the handle does not stop the thread. Its end is followed through the ended event
    // instead.
    if (h) CloseHandle(h);
    return h != nullptr;
}

// Gives the root, starting a creation if there is none and waiting at most waitMs for it. With 0
// it starts the creation and returns at once, usually with null. A timeout also gives null, but
// the thread goes on and a later call can find its root.
ICMMedia* CPanelMediaWrapper::EnsureEngine(const std::shared_ptr<EngineState>& engine, DWORD waitMs) {
    EngineState& e = *engine;
    if (ICMMedia* root = e.root.load()) return root;
    // A failed creation is tried again by the next caller, not for the life of the process.
    if (!StartEngineCreation(engine) || waitMs == 0) return e.root.load();
    WaitForSingleObject(e.ended, waitMs);
    return e.root.load();
}

DWORD CPanelMediaWrapper::CreateMediaThreadPro(LPVOID param) {
    // Takes over the heap reference made by StartEngineCreation. It is declared before the end
    // mark because locals are destroyed in reverse order: the mark still uses the state when it
    // runs, and the reference goes after it.
    std::unique_ptr<std::shared_ptr<EngineState>> ref(static_cast<std::shared_ptr<EngineState>*>(param));
    EngineState& e = **ref;
    // Together, under the lock: a creation started next resets the end mark after this one set it.
    struct EndMark {
        EngineState& e;
        // Runs on every way out of the thread, including the failed and orphaned returns, so a
        // waiter in EnsureEngine is woken in each case.
        ~EndMark() {
            EnterCriticalSection(&e.cs);
            e.creating = 0;
            SetEvent(e.ended);
            LeaveCriticalSection(&e.cs);
        }
    } mark{e};
    // A root may have been stored between the unlocked test in StartEngineCreation and the claim,
    // in which case there is nothing to make.
    if (!e.root) {
        PFN_CSRCreateMedia create = GetMediaEngineEntry();
        ICMMedia* root = nullptr;
        if (!create || create(&root) < 0 || !root) {
            // The open waiting for the engine fails now; the next one tries again.
            DebugPrintf(u"ERR:[CPanelMediaWrapper::CreateMediaThreadPro]: CSRCreateMedia failed\r\n");
            return 0;
        }
        // The creation call ran outside the lock since it can take long. The orphaned mark is
        // therefore read now, together with the store, so the destructor cannot slip in between
        // the two.
        EnterCriticalSection(&e.cs);
        const bool orphaned = e.orphaned;
        if (!orphaned) {
            e.root = root;
            SetSharedMediaRoot(root);
        }
        LeaveCriticalSection(&e.cs);
        if (orphaned) {
            root->Release();
            return 0;
        }
        // The end mark is set after this pause, so someone waiting in EnsureEngine gets the root
        // up to 100 ms after it was stored. A caller that merely loads the root sees it at once.
        WaitForSingleObject(e.leaving, 100); // cut short when the controller goes
    }
    return 0;
}

// Null before Initialize has made the window and after the controller is destroyed, so the caller
// has to test it.
HWND CPanelMediaWrapper::GetControllerWindow() {
    return g_controllerWnd.load();
}

// ---- helpers ------------------------------------------------------------------------------------------

DWORD CPanelMediaWrapper::Word(int index) const {
    // Reads as 0 without a settings store, so callers must be able to live with 0 for any setting
    // they ask for.
    return m_pSettings ? m_pSettings->GetWord(index) : 0;
}

void CPanelMediaWrapper::SetWord(int index, DWORD value) {
    if (m_pSettings) m_pSettings->SetWord(index, value);
}

BOOL CPanelMediaWrapper::IsMediaCurrentSource() const {
    return GET_PANEL_CLASS_ID(Word(Settings::idCurSRC)) == UI_CLASS_MEDIA;
}

void CPanelMediaWrapper::PostUI(UINT msg, WPARAM w, LPARAM l) {
    if (m_hUIWnd) PostMessage(m_hUIWnd, msg, w, l);
}

// Mute requests are dropped during a phone call. Posting returns at once, while sending blocks
// until the UI window has handled the message, which matters when the caller is a worker thread.
void CPanelMediaWrapper::SendUIMute(WPARAM w, LPARAM l, bool post) {
    if (m_bPhoneCall || !m_hUIWnd) return;
    if (post)
        PostMessage(m_hUIWnd, WM_MUTE_MSG, w, l);
    else
        SendMessage(m_hUIWnd, WM_MUTE_MSG, w, l);
}

// A timer has to be set by the thread that owns the window, so the request is posted and works
// from the workers too. The progress flag changes immediately, before the timer exists, and lets
// PlayFileSteps see that one is already on its way.
void CPanelMediaWrapper::ArmTimer(UINT_PTR id, UINT ms) {
    if (!m_hVideoWnd) return;
    if (id == TIMER_MEDIA_PROGRESS) m_bProgressTimer = 1;
    PostMessage(m_hVideoWnd, MSG_SET_TIMER, id, ms);
}

// Posted like ArmTimer, so a kill requested after an arm by the same thread is also handled after
// it. The timer may fire once more before the message is reached.
void CPanelMediaWrapper::KillTimerOf(UINT_PTR id) {
    if (!m_hVideoWnd) return;
    if (id == TIMER_MEDIA_PROGRESS) m_bProgressTimer = 0;
    PostMessage(m_hVideoWnd, MSG_KILL_TIMER, id, 0);
}

// Applies a change to the display record and brings the playing page up to date. The function
// passed in runs inside the lock, so it should assign values and not wait for another thread.
void CPanelMediaWrapper::Show(const std::function<void(MediaDisplay&)>& f) {
    EnterCriticalSection(&m_csDisplay);
    f(m_display);
    LeaveCriticalSection(&m_csDisplay);
    // Without a page the change just stays in the record. SetPanels synchronises the page when it
    // arrives.
    if (!m_pMain) return;
    // Other threads must not touch the page, so they post a request. While m_bSyncPosted is 1 no
    // further one is posted, and a burst of changes costs a single message.
    if (GetCurrentThreadId() == m_dwUIThread)
        SyncMainPage();
    else if (m_hVideoWnd && !InterlockedExchange(&m_bSyncPosted, 1))
        PostMessage(m_hVideoWnd, MSG_SYNC_PAGE, 0, 0);
}

// Hands out a copy taken under the lock, so the caller can read it at leisure. The cover is a
// shared_ptr: the copy shares the picture's bytes and keeps them alive.
MediaDisplay CPanelMediaWrapper::GetDisplay() const {
    EnterCriticalSection(&m_csDisplay);
    MediaDisplay d = m_display;
    LeaveCriticalSection(&m_csDisplay);
    return d;
}

// Builds the caption for a missing tag from string 32 and the given word. If string 32 is missing
// and the word is "Tracks", the result is "Unknown Tracks".
std::u16string CPanelMediaWrapper::Fallback(UINT idWord) const {
    const WCHAR* unknown = GetResourceString(32);
    const WCHAR* word = GetResourceString(idWord);
    WCHAR buf[128];
    wsprintf(buf, u"%s %s", unknown ? unknown : u"Unknown", word ? word : u"");
    return buf;
}

// The format from the resources must take two integers, number then count. With the built-in
// format, file 3 of 12 gives "3/12"; without a library it gives "0/0".
void CPanelMediaWrapper::TrackIndexText() {
    int n = 0, count = 0;
    if (m_pLibrary) m_pLibrary->GetFileNumber(&n, &count);
    const WCHAR* fmt = GetResourceString(116);
    WCHAR buf[32];
    wsprintf(buf, fmt ? fmt : u"%i/%i", n, count);
    Show([&](MediaDisplay& d) { d.trackIndex = buf; });
}

// Builds a plain text report, one "name value" pair per line. The display record and the file name
// are read under separate locks, so during a change they may come from slightly different moments.
std::string CPanelMediaWrapper::DescribeState() const {
    const MediaDisplay d = GetDisplay();
    EnterCriticalSection(&m_csDisplay);
    const std::string file = plat::ToUtf8(m_strCurFile.GetText());
    LeaveCriticalSection(&m_csDisplay);
    std::string folder;
    if (m_pLibrary) folder = plat::ToUtf8(m_pLibrary->GetCurrentFolder());
    // The order of the tests decides: an open in progress wins over the play flag, and a stream
    // that is not playing counts as paused. "stopped" is left for no stream at all.
    const char* state = m_bOpeningFile      ? "opening"
                        : m_bPlaying        ? "playing"
                        : m_bHasMediaStream ? "paused"
                                            : "stopped";
    // The fixed buffer takes just numbers and short state words. Folder, file and tag texts are
    // appended to the string directly because they can be longer than 256 bytes.
    char buf[256];
    std::string out;
    snprintf(buf, sizeof buf, "device %d\ncategory %d\n", m_idMediaType, m_iCategory);
    out += buf;
    out += "folder " + folder + "\nfile " + file + "\n";
    snprintf(buf, sizeof buf, "position %ld\nduration %ld\nstate %s\nfailures %d\nstatus %d\n",
             static_cast<long>(m_lPosition), static_cast<long>(m_lDuration), state, m_nFailures,
             d.statusText);
    out += buf;
    out += std::string("video ") +
           (!m_bVideoShown || m_bAudioOnly ? "hidden"
            : m_bFullScreen                ? "full"
                                           : "normal") +
           "\n";
    out += "title " + plat::ToUtf8(d.title) + "\nartist " + plat::ToUtf8(d.artist) + "\nalbum " +
           plat::ToUtf8(d.album) + "\ntrack " + plat::ToUtf8(d.trackIndex) + "\n";
    // What the playing page shows (its own captions, as drawn).
    if (m_pMain && GetCurrentThreadId() == m_dwUIThread) {
        // The page belongs to the UI thread, so its captions are left out of the report when
        // another thread asks.
        const WCHAR* t = m_pMain->TitleCaption();
        snprintf(buf, sizeof buf, "page playing %d\npage status %d\n", m_pMain->IsPlaying(),
                 m_pMain->GetStatus());
        out += "page title " + plat::ToUtf8(t ? t : u"") + "\n" + buf;
    }
    return out;
}

// ---- operations of the core and the pages --------------------------------------------------------------

void CPanelMediaWrapper::SetPanels(CPanelMediaMain* main, CPanelMediaLibrary* library,
                                   CPanelMediaDevice* device) {
    // A null argument leaves the panel set earlier in place, so the panels can be handed over one
    // by one as they are made.
    if (main) {
        m_pMain = main;
        m_pMain->SetSmartBarMedia(m_pBarMedia);
        m_pMain->SetPlayMode(m_iPlayMode);
        m_bShownValid = false;
        SyncMainPage();
    }
    if (library) {
        m_pLibrary = library;
        // The window handed over here is made by Initialize, which therefore has to run before the
        // library is set.
        m_pLibrary->SetControllerWindow(m_hVideoWnd);
        m_pLibrary->SetCategory(m_iCategory);
    }
    if (device) m_pDevice = device;
}

void CPanelMediaWrapper::SetSourceAvailable(int index, int value) {
    if (m_pLibrary) m_pLibrary->SetSourceAvailable(index, value);
}

void CPanelMediaWrapper::RefreshDeviceList() {
    if (m_pDevice) m_pDevice->RefreshDeviceList();
}

void CPanelMediaWrapper::OnSystemPowerStatePrepare(int state) {
    CPanelGL::OnSystemPowerStatePrepare(state);
    if (state == 0 || state == 2) {
        // Saving comes before the pause or stop because SaveResumeInfo needs an open stream. The 0
        // tells it to ask the player for the current position.
        SaveResumeInfo(0);
        ShowVideoWindow(0);
        Pause(1);
    } else if (state == 1) {
        if (IsMediaCurrentSource()) Show([](MediaDisplay& d) { d.statusText = 3; });
    } else if (state == 3) {
        SaveResumeInfo(0);
        // The waiting request is dropped before the cancel. Otherwise the end of the cancelled
        // open would post MSG_OPEN_ENDED and RunQueuedOpen would start the file during the power
        // change.
        m_bQueuedOpen = 0;
        if (m_bOpeningFile) {
            SetEvent(m_hCancelOpen);
            WaitOpenFileDone();
            Sleep(100);
        }
        if (IsMediaCurrentSource())
            StopDeferred();
        else
            Stop();
        EnablePlayUI(1, "CPanelMediaWrapper::OnSystemPowerStatePrepare");
        if (m_pMain) m_pMain->SetListButtonEnabled(0);
    }
}

// The recognition flag is set first, so an open that finishes meanwhile does not start to play:
// PlayFileSteps tests it before its Play call.
void CPanelMediaWrapper::OnSRStart() {
    m_bVoiceRecognition = 1;
    // Remembers whether music was running, so that OnSRTerminate resumes what was interrupted and
    // leaves alone what the user had paused earlier.
    m_bPlayingAtSR = m_bPlaying;
    if (m_bHasMediaStream && m_bPlaying) Pause(1);
}

void CPanelMediaWrapper::OnSRTerminate() {
    m_bVoiceRecognition = 0;
    if (m_bHasMediaStream && !m_bPlaying && m_bPlayingAtSR && IsMediaCurrentSource()) StartPlayback();
}

void CPanelMediaWrapper::OnMuteAudio(BOOL mute) {
    if (IsMediaCurrentSource() && m_bPlaying) SetPlayerVolume(mute ? 0 : 0xFFFF, 0);
}

// ---- opening a file -------------------------------------------------------------------------------------

void CPanelMediaWrapper::WaitOpenFileDone() {
    // Returns at once when no open is running. A timeout is not reported, so a caller that depends
    // on the end must test m_bOpeningFile again.
    if (m_bOpeningFile) WaitForSingleObject(m_hOpenDone, kOpenDoneWaitMs);
}

// Opens a file at startMs, in milliseconds; a null path asks for the device's automatic play
// instead. It belongs on the UI thread and returns before the file is open. Success shows up later
// through player events, failure through MSG_PLAY_FAILED.
void CPanelMediaWrapper::OpenFile(const WCHAR* pathIn, DWORD startMs) {
    while (m_bOpeningFile) {
        // The event ends an open still in its start delay, and the flag stops one between the
        // steps of PlayFileSteps. The worker clears m_bOpeningFile before it signals, so the loop
        // ends once the wait succeeds.
        SetEvent(m_hCancelOpen);
        m_bAbort = 1;
        if (WaitForSingleObject(m_hOpenDone, kOpenDoneWaitMs) != WAIT_OBJECT_0) break;
    }
    if (m_bOpeningFile) {
        // The previous open is stuck in the engine: it finishes on its own, and the latest request
        // made meanwhile runs then (MSG_OPEN_ENDED); the UI thread does not wait for it.
        DebugPrintf(u"WAR:[CPanelMediaWrapper::OpenFile]: previous open still running\r\n");
        m_bQueuedOpen = 1;
        // The text member cannot hold a null path, so this flag keeps the difference between
        // automatic play and an empty name for RunQueuedOpen.
        m_bQueuedAutoPlay = pathIn == nullptr;
        m_strQueuedFile.SetText(pathIn ? pathIn : u"");
        m_dwQueuedStartMs = startMs;
        return;
    }
    m_bQueuedOpen = 0; // this request is newer than any that waited
    // The done event comes before the worker's last steps, which restore auto launch and source
    // switching. Joining the thread keeps those restores from undoing what the next worker
    // switches off at its start.
    if (m_hOpenThread) {
        WaitForSingleObject(m_hOpenThread, kOpenDoneWaitMs);
        CloseHandle(m_hOpenThread);
        m_hOpenThread = nullptr;
    }
    std::u16string path = pathIn ? pathIn : u"";
    m_bAutoPlayOpen = pathIn == nullptr;
    if (m_bHasMediaStream) {
        ShowVideoWindow(0);
        KillTimerOf(TIMER_MEDIA_PROGRESS);
        if (m_pPlayer && m_bPlaying) m_pPlayer->Pause();
    }
    m_bHasMediaStream = 0;
    m_bPlaying = 0;
    m_bResumePending = 0;
    m_bEndOfFile = 0;
    SetCanQuit(1);
    if (!m_bVoiceRecognition) SendUIMute(kDuckTag, 2000, true);
    // While the user drags the slider its position is left alone; elapsed and remaining time are
    // cleared regardless.
    const BOOL held = m_pMain && m_pMain->IsSliderHeld();
    Show([&](MediaDisplay& d) {
        d.statusText = 3;
        if (!held) d.slider = 0;
        d.elapsed = d.remaining = 0;
        d.title = GetResourceString(111) ? GetResourceString(111) : u"Tracks";
        d.artist = GetResourceString(107) ? GetResourceString(107) : u"Artists";
        d.album = GetResourceString(106) ? GetResourceString(106) : u"Albums";
        d.textsRead = 0;
    });
    if (m_pLibrary) {
        m_pLibrary->SetPlayerState(3);
        if (pathIn) m_pLibrary->ShowPlayingFile(path.c_str());
    }
    m_bOpeningFile = 1;
    m_bLoadReady = 0;
    m_bFileLoaded = 0;
    m_strFileToOpen.SetText(path.c_str());
    m_dwOpenStartMs = startMs;
    m_bPauseRequested = 0;
    m_bAbort = 0;
    // A cancel that reached the last worker after its delay left this event signalled. Kept that
    // way, it would cancel the new open at once, and a leftover done signal would likewise end the
    // next wait too early.
    ResetEvent(m_hCancelOpen);
    ResetEvent(m_hOpenDone);
    // For this one second the worker touches no engine object. Someone stepping quickly through a
    // list cancels each open within the delay, and just the last file is really opened.
    m_dwOpenDelay = 1000;
    // Created suspended so that its priority is in force before its first instruction runs.
    m_hOpenThread =
        CreateThread(nullptr, 0, &CPanelMediaWrapper::OpenFileThreadPro, this, CREATE_SUSPENDED, nullptr);
    if (!m_hOpenThread) {
        // With no worker to clear the flag, leaving it set would make every later OpenFile wait
        // for an open that does not exist and then queue itself.
        m_bOpeningFile = 0;
        PlayFailed(path.c_str(), 2);
        return;
    }
    // On Windows CE these priorities run from 0, the most urgent, to 255.
    CeSetThreadPriority(m_hOpenThread, 250);
    ResumeThread(m_hOpenThread);
    // The last open's watch has been woken by that open's end; it is gone before the new one starts.
    EndMonitorThread();
    // A signal left over from the last open would end the new watch immediately, as if this open
    // had already finished.
    ResetEvent(m_hOpenMonitor);
    m_hMonitorThread =
        CreateThread(nullptr, 0, &CPanelMediaWrapper::OpenFileMonitorThreadPro, this, 0, nullptr);
}

void CPanelMediaWrapper::EndMonitorThread() {
    if (!m_hMonitorThread) return;
    // The monitor event should be signalled before this is called; otherwise the wait lasts until
    // the monitor's own timeout or kOpenDoneWaitMs, whichever comes first.
    WaitForSingleObject(m_hMonitorThread, kOpenDoneWaitMs);
    CloseHandle(m_hMonitorThread);
    m_hMonitorThread = nullptr;
}

DWORD CPanelMediaWrapper::OpenFileThreadPro(LPVOID param) {
    auto* self = static_cast<CPanelMediaWrapper*>(param);
    self->m_dwOpenThreadId = GetCurrentThreadId();
    DebugPrintf(u"MSG:[%s]: Stop AA auto launch\r\n", u"CPanelMediaWrapper::OpenFileThreadPro");
    SetAAPAutoLaunch(0);
    SetSourceSwitchAllowed(0);
    self->PostUI(WM_AAP_AUTO_LAUNCH, 0, 0);
    // A timeout is the good case here: nobody cancelled during the delay. A signalled event sends
    // the worker down the abort branch.
    bool run = WaitForSingleObject(self->m_hCancelOpen, self->m_dwOpenDelay) == WAIT_TIMEOUT;
    if (run && self->GetPowerState() == 1 && !self->m_bAbort) {
        // The path is copied under the lock, and the open then works on its own copy without
        // holding the lock for the seconds it may take.
        EnterCriticalSection(&self->m_csDisplay);
        const std::u16string file = self->m_strFileToOpen.GetText() ? self->m_strFileToOpen.GetText() : u"";
        LeaveCriticalSection(&self->m_csDisplay);
        self->PlayFilePro(file.c_str(), self->m_dwOpenStartMs);
    } else {
        // Cancelled or without power: whatever the previous file left is released and the controls
        // are given back. The reason is passed as a string literal because it is read after this
        // thread may have ended.
        self->ReleasePlayer();
        self->m_bPlaying = 0;
        if (self->m_hVideoWnd)
            PostMessage(self->m_hVideoWnd, MSG_ENABLE_PLAY_UI, 1,
                        reinterpret_cast<LPARAM>("CPanelMediaWrapper::OnPlayerLoadFileAbort"));
    }
    // The stored setting is read at the end of the open, not at its start, so a change made by the
    // user in the meantime is what gets restored.
    const DWORD aap = self->Word(Settings::bAAPAutoLaunch);
    self->m_dwOpenThreadId = 0;
    // Cleared before the events are set: a waiter wakes, tests this flag and must find 0. The
    // second event ends the monitor's watch.
    self->m_bOpeningFile = 0;
    self->m_bOpenTimeoutMsg = 0;
    SetEvent(self->m_hOpenDone);
    SetEvent(self->m_hOpenMonitor);
    DebugPrintf(u"MSG:[%s]: Restore AA auto launch setting\r\n", u"CPanelMediaWrapper::OpenFileThreadPro");
    SetAAPAutoLaunch(aap);
    SetSourceSwitchAllowed(1);
    self->PostUI(WM_AAP_AUTO_LAUNCH, aap, 0);
    // Posted last, so any request queued during a stuck open starts after the settings above are
    // restored.
    if (self->m_hVideoWnd) PostMessage(self->m_hVideoWnd, MSG_OPEN_ENDED, 0, 0);
    return 0;
}

// Starts the request that OpenFile set aside, if there is one. Just the latest is kept, since each
// later request overwrites the one before. If another open is already running, the request stays
// until that one ends.
void CPanelMediaWrapper::RunQueuedOpen() {
    if (!m_bQueuedOpen || m_bOpeningFile) return;
    m_bQueuedOpen = 0;
    // A copy is needed because OpenFile may queue the request again and write to m_strQueuedFile,
    // which would change the text it is reading from.
    const std::u16string file = m_strQueuedFile.GetText() ? m_strQueuedFile.GetText() : u"";
    DebugPrintf(u"MSG:[CPanelMediaWrapper::RunQueuedOpen]: %s\r\n", file.c_str());
    OpenFile(m_bQueuedAutoPlay ? nullptr : file.c_str(), m_dwQueuedStartMs);
}

DWORD CPanelMediaWrapper::OpenFileMonitorThreadPro(LPVOID param) {
    auto* self = static_cast<CPanelMediaWrapper*>(param);
    // Anything but a timeout means the open has ended, well or badly, and its result is reported
    // elsewhere.
    if (WaitForSingleObject(self->m_hOpenMonitor, kOpenMonitorMs) != WAIT_TIMEOUT) return 0;
    DebugPrintf(u"MSG:[CPanelMediaWrapper::OpenFileMonitorThreadPro] open file failed!\r\n");
    if (!self->m_bAbort && self->m_hVideoWnd) {
        // Stays set until the open thread ends, so the box can be shown again while the open is
        // still stuck. An aborted open raises no box.
        self->m_bOpenTimeoutMsg = 1;
        PostMessage(self->m_hVideoWnd, MSG_OPEN_TIMEOUT, 0, 0);
    }
    return 0;
}

// The failure goes to the UI thread with a copy of the path, freed by the handler or, when the
// message is dropped with the window, by the window layer.
void CPanelMediaWrapper::PostPlayFailed(const WCHAR* path, int kind) {
    auto* copy = new std::u16string(path ? path : u"");
    if (!m_hVideoWnd || !plat::PostMessageOwned(m_hVideoWnd, MSG_PLAY_FAILED, static_cast<WPARAM>(kind),
                                                reinterpret_cast<LPARAM>(copy), &FreePathRecord))
        FreePathRecord(reinterpret_cast<LPARAM>(copy));
}

// The bars are windows of the UI thread, so the open thread asks for the change instead of making
// it.
void CPanelMediaWrapper::PostBarsOff(BOOL videoCategory) {
    if (m_hVideoWnd) PostMessage(m_hVideoWnd, MSG_BARS_OFF, videoCategory ? 1 : 0, 0);
}

// A file opens: the volume bar is hidden and kept away unless the audio is muted (the muted bar
// stays as the reminder), the media bar too for a video, until EnablePlayUI gives them back.
void CPanelMediaWrapper::BarsOffForOpen(BOOL videoCategory) {
    if (!IsAudioMuted() && m_pBarVolume) {
        if (m_pBarVolume->m_bShown) m_pBarVolume->Show(0, 5000);
        m_pBarVolume->SetEnabled(0);
    }
    if (videoCategory && m_pBarMedia) {
        if (m_pBarMedia->m_bShown) m_pBarMedia->Show(0, 5000);
        m_pBarMedia->SetEnabled(0);
    }
}

void CPanelMediaWrapper::PlayFilePro(const WCHAR* path, DWORD startMs) {
    bool abort = false;
    // True means there is nothing left to do, even when the abort flag is set too: automatic play
    // and a missing file report it that way. On false, the flag separates a quiet abort from a
    // failure of kind 2.
    if (PlayFileSteps(path, startMs, &abort)) return;
    if (abort) {
        // The player goes before the controls come back, so a user who presses play at once does
        // not meet a half-made player.
        ReleasePlayer();
        if (m_hVideoWnd)
            PostMessage(m_hVideoWnd, MSG_ENABLE_PLAY_UI, 1,
                        reinterpret_cast<LPARAM>("CPanelMediaWrapper::OnPlayerLoadFileAbort"));
    } else {
        // Kind 2: every object of the file goes, so a folder of bad files keeps memory flat.
        EnterCriticalSection(&m_csDisplay);
        m_strCurFile.SetText(path);
        LeaveCriticalSection(&m_csDisplay);
        ReleasePlayer();
        PostPlayFailed(path, 2);
    }
    // Undoes the block that PlayFileSteps puts on the volume bar. After a successful open this
    // line is not reached, and OnPlayerEvent lifts the block when playback begins.
    SetCanShowVolumeBar(1);
}

// True when the file opened; false with *abort for the abort path, else a failure of kind 2.
bool CPanelMediaWrapper::PlayFileSteps(const WCHAR* path, DWORD startMs, bool* abort) {
    // Engine: wait for the root; a failed creation is tried again by each open.
    m_pMedia = EnsureEngine(m_engine, kEngineWaitMs);
    // Null covers a failed creation and one that did not finish in kEngineWaitMs. The file then
    // counts as failed with kind 2.
    if (!m_pMedia) {
        DebugPrintf(u"ERR:[CPanelMediaWrapper::PlayFilePro]: no media engine\r\n");
        return false;
    }
    // Called between the slow steps, because an engine call cannot be interrupted halfway. Once it
    // has seen the abort it goes on reporting it, even if the flag changes.
    auto aborted = [&] {
        if (m_bAbort) *abort = true;
        return *abort;
    };
    // Request: aborted, the device's automatic play, or a file that is not there.
    if (aborted()) return false;
    // No file was named, so the device's own choice starts here. Returning true keeps PlayFilePro
    // from treating it as a failure.
    if (m_bAutoPlayOpen) {
        AutoPlayDevice();
        *abort = true; // the device's walk and resume take over
        return true;
    }
    // A missing file is kind 1: PlayFailed shows it and stops without marking the file bad or
    // moving on to the next one.
    if (!path || !*path || GetFileAttributes(path) == INVALID_FILE_ATTRIBUTES) {
        PostPlayFailed(nullptr, 1);
        *abort = true; // nothing more to do here
        return true;
    }
    // Previous file: its objects go before new ones are made.
    ReleasePlayer();
    Sleep(100);
    // Either the video view or the file's extension is enough. A music file opened from the video
    // view is therefore treated as a video for the decoder test and the bars.
    const BOOL videoCategory = m_iCategory == 2 || CPanelMediaLibrary::IsVideoFile(path);
    // Decoder: a video needs the decoder resource.
    if (videoCategory && !m_bGstTaken) {
        DebugPrintf(u"------CPanelMediaWrapper:: gst is taken by other app, abort playing\r\n");
        *abort = true;
        return false;
    }
    // Bars: none over the file while it opens.
    m_bLoadReady = 0;
    m_bFileLoaded = 0;
    SetCanShowVolumeBar(0);
    PostBarsOff(videoCategory);
    // Engine objects: the player with its interfaces, the parser with its information.
    if (aborted()) return false;
    if (m_pMedia->CreatePlayer(&m_pPlayer) < 0 || !m_pPlayer) return false;
    if (m_pPlayer->QueryInterface(IID_ICMEventNotify, reinterpret_cast<void**>(&m_pEventNotify)) < 0)
        return false;
    // Notices stay off during the set-up and are directed to the video window near the end, once
    // the members their handler uses are filled in.
    m_pEventNotify->SetNotifyWindow(nullptr, 0, 0);
    if (m_pPlayer->QueryInterface(IID_ICMVideoWindow, reinterpret_cast<void**>(&m_pVideo)) < 0) return false;
    m_pVideo->SetOwner(m_hVideoWnd);
    m_pVideo->SetKeepAspect(1);
    if (m_pPlayer->QueryInterface(IID_ICMAudio, reinterpret_cast<void**>(&m_pAudio)) < 0) return false;
    m_pAudio->EnableOutput(1);
    if (m_pPlayer->QueryInterface(IID_ICMTrackSelect, reinterpret_cast<void**>(&m_pTrack)) < 0) return false;
    if (m_pMedia->CreateParser(&m_pParser) < 0 || !m_pParser) return false;
    if (m_pParser->QueryInterface(IID_ICMMediaInfo, reinterpret_cast<void**>(&m_pMediaInfo)) < 0)
        return false;
    // Parse: the file still there, its tags read.
    if (GetFileAttributes(path) == INVALID_FILE_ATTRIBUTES) return false;
    if (aborted()) return false;
    // Parsing comes before the player's Open, so an unsupported file is refused without the player
    // loading it. The wait is limited to 10 seconds.
    if (m_pParser->Open(path, CM_PARSE_TAGS) < 0 || m_pParser->Wait(10000, 0) < 0) return false;
    if (aborted()) return false;
    // Playable: audio, or a supported video of at most 1080 lines.
    ICMInfoFields *fileInfo = nullptr, *audioInfo = nullptr, *videoInfo = nullptr;
    m_pMediaInfo->GetInfo(CM_FILE_INFO, &fileInfo);
    m_pMediaInfo->GetInfo(CM_AUDIO_INFO, &audioInfo);
    if (m_pMediaInfo->GetInfo(CM_VIDEO_INFO, &videoInfo) < 0) videoInfo = nullptr;
    bool ok = true;
    if (!videoInfo) {
        ok = audioInfo != nullptr;
    } else if (!IsDecoderSupport(videoInfo)) {
        DebugPrintf(u"ERR:[%s]: =>Not Support File\r\n", u"CPanelMediaWrapper::PlayFilePro");
        ok = false;
    } else {
        LONG w = 0, h = 0;
        GetVideoSize(videoInfo, &w, &h);
        // The height alone decides: 1920 by 1080 passes, a height of 1088 is refused.
        ok = h <= 1080;
    }
    // Remembered now because the info objects are released next, before the verdict is acted on,
    // so that a refusal does not leak them.
    const BOOL video = videoInfo != nullptr;
    SafeRelease(fileInfo);
    SafeRelease(audioInfo);
    SafeRelease(videoInfo);
    if (!ok) return false;
    // Texts: title, artist, album and cover for the playing page.
    ReadTexts(path, video);
    // Player open.
    m_pAudio->EnableOutput(1);
    Sleep(100);
    if (aborted()) return false;
    if (m_pPlayer->Open(path) < 0) return false;
    // Current file: silent, the playing page told what it is.
    SetPlayerVolume(0, 0);
    EnterCriticalSection(&m_csDisplay);
    m_strCurFile.SetText(path);
    LeaveCriticalSection(&m_csDisplay);
    m_bAudioOnly = !video;
    Show([&](MediaDisplay& d) {
        d.videoMode = video;
        d.hasMedia = 1;
    });
    TrackIndexText();
    // Resume and end detection.
    m_bResumePending = startMs != 0;
    // The position is stored here and applied in OnPlayerLoadFileReady, once the player runs. A
    // start at 0 needs no seek and leaves the pending flag clear.
    m_dwResumeMs = startMs;
    m_dwLastUserCmd = m_dwLastOpenTick;
    SetCanQuit(0);
    // Armed once per opened file. UpdatePlayProgress clears it at the first end it sees, so that
    // file's end is not reported again on later ticks.
    m_bEndDetection = 1;
    m_nStallSteps = 0;
    m_lLastPosition = 0;
    // Engine notices to the video window.
    if (m_pEventNotify->SetNotifyWindow(m_hVideoWnd, WM_MEDIA_PLAYER_EVENT, 0) < 0) return false;
    // Tracks of a video.
    if (video) {
        Sleep(1000);
        m_nTracks0 = m_pTrack->GetCount(CM_TRACK_AUDIO);
        // With several audio tracks the first one is chosen explicitly; a single track is left as
        // the engine has it.
        if (m_nTracks0 > 1) m_pTrack->Select(0, 0);
        m_nTracks1 = m_pTrack->GetCount(CM_TRACK_SUBTITLE);
    }
    // Start: play, or wait for the power, the call or the voice recognition.
    if (GetPowerState() != 1) {
        DebugPrintf(u"ERR:PlayFilePro: m_bManualMute[%d] !!!!!!!!!!!!!!!!!!\r\n", 0);
    } else if (m_bPhoneCall) {
        // During a call the file is loaded but not started. The flag is set here so that a later
        // playing event does not arm the load-ready timer a second time.
        m_bLoadReady = 1;
        ArmTimer(TIMER_MEDIA_LOAD_READY, 100);
    } else if (!m_bVoiceRecognition) {
        if (m_pPlayer->Play() < 0) return false;
        // If voice recognition is active neither branch runs: the file stays open without playing.
        // A progress timer already requested is not requested again.
        if (!m_bProgressTimer) ArmTimer(TIMER_MEDIA_PROGRESS, 500);
    }
    // Opened.
    m_dwLastOpenTick = GetTickCount();
    // Set after the last step that can fail, so a failed open is not taken for a loaded file.
    m_bHasMediaStream = 1;
    return true;
}

void CPanelMediaWrapper::ReadTexts(const WCHAR* path, BOOL video) {
    // Fills the captions from the best source for each: the engine's tag, then the ID3v1 block,
    // then the file's title or an "Unknown" text. A video uses its file title and skips the tags.
    WCHAR title[256] = {};
    const BOOL hasTitle = GetFileTitle(path, title, 256) && title[0];
    const std::u16string fbTitle = Fallback(111), fbArtist = Fallback(107), fbAlbum = Fallback(106);
    if (video) {
        Show([&](MediaDisplay& d) {
            d.title = hasTitle ? title : fbTitle;
            d.textsRead = 1;
        });
        return;
    }
    std::u16string t, a, al;
    bool gotT = false, gotA = false, gotAl = false, cover = false;
    ICMInfoFields* tag = nullptr;
    if (m_pMediaInfo->GetInfo(CM_META_DATA_TAG, &tag) >= 0 && tag) {
        DebugPrintf(u"----GetMetaData CM_META_DATA_TAG SUCCEED\r\n");
        t = TextField(tag, u"title");
        a = TextField(tag, u"artist");
        al = TextField(tag, u"album");
        gotT = !t.empty(), gotA = !a.empty(), gotAl = !al.empty();
        DWORD type = 0, size = 0;
        const WCHAR* field = nullptr;
        // Size queries with no buffer. The embedded picture is preferred, and the preview is
        // considered when the first is missing or empty.
        if (tag->GetField(u"image", &type, nullptr, &size) >= 0 && size)
            field = u"image";
        else if (tag->GetField(u"preview-image", &type, nullptr, &size) >= 0 && size)
            field = u"preview-image";
        // A picture is shown only when it fits a sane size (a damaged tag may claim anything).
        std::shared_ptr<std::vector<BYTE>> picture;
        if (field && size <= 8u * 1024 * 1024) {
            picture = std::make_shared<std::vector<BYTE>>(size);
            // On return the size holds what was really delivered. A larger value than the buffer
            // means the data is incomplete and the picture is dropped; a smaller one trims the
            // buffer.
            if (tag->GetField(field, &type, picture->data(), &size) < 0 || size > picture->size())
                picture.reset();
            else
                picture->resize(size);
        }
        const int bytes = picture ? static_cast<int>(picture->size()) : 0;
        cover = bytes > 0;
        Show([&](MediaDisplay& d) {
            d.coverBytes = bytes;
            d.cover = picture;
        });
        tag->Release();
    }
    // One missing text is enough to read the older tag, but just the gaps are filled. With title
    // and artist found and no album, the album alone comes from ID3v1.
    if (!(gotT && gotA && gotAl)) {
        BYTE v1[kID3v1Size];
        if (GetID3v1Tag(path, v1)) {
            DebugPrintf(u"----GetMetaData ID3v2 FAILED, try to get ID3v1 SUCCEED\r\n");
            const BOOL ru = IsLanguageRussian(static_cast<int>(Word(Settings::idLanguage)));
            // An ID3v1 text field has at most 30 characters, so this leaves room for the
            // terminator.
            WCHAR buf[31];
            if (!gotT) ID3v1FieldToWide(v1, ID3V1_TITLE, ru, buf), t = buf, gotT = !t.empty();
            if (!gotA) ID3v1FieldToWide(v1, ID3V1_ARTIST, ru, buf), a = buf, gotA = !a.empty();
            if (!gotAl) ID3v1FieldToWide(v1, ID3V1_ALBUM, ru, buf), al = buf, gotAl = !al.empty();
        } else {
            DebugPrintf(u"----GetMetaData ID3v2 FAILED!, try to get ID3v1 FAILED\r\n");
        }
    }
    if (!gotT) t = hasTitle ? title : fbTitle;
    if (!gotA) a = fbArtist;
    if (!gotAl) al = fbAlbum;
    if (gotT) m_strTitle.SetText(t.c_str());
    if (gotA) m_strArtist.SetText(a.c_str());
    if (gotAl) m_strAlbum.SetText(al.c_str());
    Show([&](MediaDisplay& d) {
        d.title = t;
        d.artist = a;
        d.album = al;
        d.textsRead = 1;
        // Without this the picture of the previous file would stay next to the new title.
        if (!cover) {
            d.coverBytes = 0;
            d.cover.reset();
        }
    });
}

// Looks through the video's fields for a text that names divx, xvid or h264 and stops at the first
// hit. The field's name does not matter, and the comparison is case-sensitive.
BOOL CPanelMediaWrapper::IsDecoderSupport(ICMInfoFields* info) {
    const LONG n = info->GetFieldCount();
    DebugPrintf(u"MSG:[%s]: >>>>>%s: %u fields\r\n", u"IsDecoderSupport", u"Video", static_cast<unsigned>(n));
    BOOL supported = 0;
    for (LONG i = 0; i < n && !supported; ++i) {
        WCHAR name[256];
        DWORD length = 256, type = 0, size = 0;
        // The first call asks for sizes. A failure is tolerated when it still reports a size,
        // since the second call decides whether the value can be read.
        if (info->GetFieldAt(i, name, &length, &type, nullptr, &size) < 0 && size == 0) continue;
        if (size > 65536) continue;
        // The two extra zero bytes end a text that was stored without a terminator.
        std::vector<BYTE> value(size + 2, 0);
        // The length is both input and output: the first call left the name's length in it, so the
        // buffer's capacity has to be set again.
        length = 256;
        if (info->GetFieldAt(i, name, &length, &type, value.data(), &size) < 0) continue;
        if (type == CM_FIELD_TEXT) {
            const auto* text = reinterpret_cast<const WCHAR*>(value.data());
            std::u16string s(text, wcsnlen16(text, size / 2));
            DebugPrintf(u"MSG:[%s]: >>>>>%s = %s\r\n", u"IsDecoderSupport", name, s.c_str());
            supported = s.find(u"divx") != std::u16string::npos || s.find(u"xvid") != std::u16string::npos ||
                        s.find(u"h264") != std::u16string::npos;
        } else if (type == CM_FIELD_BINARY) {
            DebugPrintf(u"MSG:[%s]: >>>>>%s = <binary>%u bytes data\r\n", u"IsDecoderSupport", name,
                        static_cast<unsigned>(size));
        }
    }
    return supported;
}

void CPanelMediaWrapper::GetVideoSize(ICMInfoFields* info, LONG* width, LONG* height) {
    // Reads a number that the file may hold with 32 or 64 bits. A field that cannot be read counts
    // as 0.
    auto intField = [&](const WCHAR* name) -> LONG {
        DWORD type = 0, size = sizeof(int64_t);
        int64_t v = 0;
        if (info->GetField(name, &type, &v, &size) < 0) return 0;
        // A 32-bit value fills just the first four bytes of v. Copying those into an int32_t keeps
        // the sign, which reading all eight bytes would lose.
        if (type == CM_FIELD_INT32 || size == 4) {
            int32_t v32;
            memcpy(&v32, &v, 4);
            return v32;
        }
        return static_cast<LONG>(v);
    };
    *width = intField(u"width");
    *height = intField(u"height");
}

// ---- playback -----------------------------------------------------------------------------------------

void CPanelMediaWrapper::ReleasePlayer() {
    // Does nothing when MayTouchPlayer refuses, so the objects and the stream flag then stay as
    // they are.
    if (!MayTouchPlayer()) return;
    // Notices are switched off first, so that closing the player does not send new events to the
    // window. The interfaces taken from the player go before the player itself.
    if (m_pEventNotify) m_pEventNotify->SetNotifyWindow(nullptr, 0, 0);
    SafeRelease(m_pEventNotify);
    SafeRelease(m_pVideo);
    SafeRelease(m_pAudio);
    SafeRelease(m_pTrack);
    SafeRelease(m_pMediaInfo);
    SafeRelease(m_pParser);
    if (m_pPlayer) m_pPlayer->Close();
    SafeRelease(m_pPlayer);
    m_bHasMediaStream = 0;
}

void CPanelMediaWrapper::SetPlayerVolume(DWORD level, DWORD flag) {
    // The level goes into both 16-bit halves of the value: 0xFFFF becomes 0xFFFFFFFF, and 0 stays
    // silent.
    if (MayTouchPlayer() && m_pAudio) m_pAudio->SetVolume(level | (level << 16), flag);
}

// Stores file and position for the current device so it can be resumed. Without a stream it
// changes nothing, which keeps the last good entry. The stored position is in seconds, whereas
// OpenFile takes milliseconds.
void CPanelMediaWrapper::SaveResumeInfo(int seconds) {
    if (!m_bHasMediaStream || !m_idMediaType || !m_pSettings) return;
    // Zero means "ask the player". A position of 83500 ms is stored as 83, and a negative answer
    // as 0.
    if (seconds == 0 && MayTouchPlayer() && m_pPlayer) {
        const LONG pos = m_pPlayer->GetPosition();
        seconds = pos > 0 ? pos / 1000 : 0;
    }
    // The device type is kept even when it has no slot; file and position are stored for the types
    // in kSlots.
    SetWord(Settings::iMediaType, static_cast<DWORD>(m_idMediaType));
    const ResumeSlot* slot = SlotOf(m_idMediaType);
    if (!slot) return;
    // The slot of the current category, the one the resume reads (a music file opened in the video
    // view must not take the video slot).
    const bool video = m_iCategory == 2;
    EnterCriticalSection(&m_csDisplay);
    const std::u16string file = m_strCurFile.GetText() ? m_strCurFile.GetText() : u"";
    LeaveCriticalSection(&m_csDisplay);
    m_pSettings->SetString(video ? slot->videoFile : slot->audioFile, file.c_str());
    SetWord(video ? slot->videoPos : slot->audioPos, static_cast<DWORD>(seconds));
}

void CPanelMediaWrapper::EnablePlayUI(BOOL flag, const char* reason) {
    DebugPrintf(u"MSG: [CPanelMediaWrapper::EnablePlayUI]: %d ,reason:%S\r\n", flag, reason ? reason : "");
    Show([&](MediaDisplay& d) {
        d.controlsEnabled = flag;
        // An open that ends (read, failed or aborted) lets a waiting track slide come back.
        if (flag) d.textsRead = 1;
    });
    if (m_pLibrary) m_pLibrary->SetPlayUIEnabled(flag);
    if (g_pGUI) {
        // ForwardToHome takes the flag by address, so it needs a variable of its own.
        DWORD f = static_cast<DWORD>(flag);
        for (DWORD tile : {73u, 72u, 74u})
            g_pGUI->ForwardToHome(tile, 0, 17, &f);
    }
    // The factory test page (class 20) keeps the bars as they are.
    if (GET_PANEL_CLASS_ID(Word(Settings::idCurPanel)) != kFactoryTestClass) {
        if (m_pBarVolume) m_pBarVolume->SetEnabled(flag);
        if (m_pBarMedia) m_pBarMedia->SetEnabled(flag);
    }
}

// Handles a failed open on the UI thread. Kind 2 is a file that cannot be played: it is counted,
// marked in the library and skipped after 5 seconds. Kind 1 is a missing file: the captions go
// back to their defaults and playback just stops.
void CPanelMediaWrapper::PlayFailed(const WCHAR* path, int kind) {
    Show([&](MediaDisplay& d) {
        d.slider = d.elapsed = d.remaining = 0;
        d.coverBytes = 0;
        d.textsRead = 1;
    });
    EnablePlayUI(1, "CPanelMediaWrapper::PlayFailed");
    // Kept for OnPlayFailedTimer, which runs later and needs to know which kind of failure it
    // follows.
    m_iLastFailure = kind;
    if (kind == 2) {
        ++m_nFailures;
        Show([](MediaDisplay& d) { d.statusText = 2; });
        if (m_pLibrary) {
            m_pLibrary->SetPlayerState(2);
            if (path) m_pLibrary->MarkFileFailed(path);
        }
        ReleasePlayer();
        Stop();
        // The refused file's name stays in view (after the stop's default captions).
        WCHAR title[256];
        if (path && GetFileTitle(path, title, 256) && title[0])
            Show([&](MediaDisplay& d) { d.title = title; });
        // Gives the user time to read the name and the status before the next file replaces them.
        ArmTimer(TIMER_MEDIA_PLAY_FAILED, 5000);
    } else if (kind == 1) {
        Show([&](MediaDisplay& d) {
            d.statusText = 1;
            d.title = GetResourceString(111) ? GetResourceString(111) : u"Tracks";
            d.artist = GetResourceString(107) ? GetResourceString(107) : u"Artists";
            d.album = GetResourceString(106) ? GetResourceString(106) : u"Albums";
        });
        if (m_pLibrary) m_pLibrary->SetPlayerState(1);
        Stop();
        ArmTimer(TIMER_MEDIA_PLAY_FAILED, 1000);
    }
}

void CPanelMediaWrapper::OnPlayFailedTimer() {
    // Anything the user began since the failure takes precedence: an open, browsing or a loaded
    // stream makes this late timer do nothing.
    if (m_bOpeningFile || m_bBrowsing || m_bHasMediaStream) return;
    Stop();
    // After a bad file playback moves on, so a folder is worked through past its damaged entries.
    // It does not move on when another source is active or the power state is not 1.
    if (m_iLastFailure == 2 && IsMediaCurrentSource() && GetPowerState() == 1) PlayNext(0);
}

// Runs about 100 ms after the file first plays, or after a load during a phone call. It applies
// the resume position and gives the controls back.
void CPanelMediaWrapper::OnPlayerLoadFileReady() {
    Show([](MediaDisplay& d) { d.statusText = 4; });
    if (m_pLibrary) m_pLibrary->SetPlayerState(4);
    if (m_bResumePending) {
        // While this flag is set, OnPlayerEvent keeps the sound down. Clearing it before the seek
        // lets the next playing event raise the volume at the right position.
        m_bResumePending = 0;
        if (MayTouchPlayer() && m_pPlayer) m_pPlayer->SetPosition(static_cast<LONG>(m_dwResumeMs));
    }
    m_bFileLoaded = 1;
    // The car's display shows the device and the kind of file (the wrapper sends only changes).
    PostUI(WM_VEHICLE_SOURCE_INFO, static_cast<WPARAM>(m_idMediaType), m_bAudioOnly ? 17 : 32);
    EnablePlayUI(1, "CPanelMediaWrapper::OnPlayerLoadFileReady");
}

// Reads position and duration in milliseconds, updates the page, the resume entry and the car
// display, and detects the end of the file. When nothing plays, it looks for a file that never
// gets going instead.
void CPanelMediaWrapper::UpdatePlayProgress() {
    if (!MayTouchPlayer() || !m_pPlayer) return;
    const LONG pos = m_pPlayer->GetPosition();
    const LONG dur = m_pPlayer->GetDuration();
    m_lPosition = pos;
    m_lDuration = dur;
    if (m_bPlaying) {
        // The engine has no valid time yet. Leaving here keeps the -1 out of the slider and the
        // end test.
        if (pos == -1 || dur == -1) return;
        m_iElapsed = pos / 1000;
        // A duration above 1000 ms keeps the divisor below at 1 or more, and a position within the
        // duration keeps the slider from passing 512.
        if (dur >= pos && dur > 1000) {
            // The slider runs from 0 to 512. At 90 seconds of a 240-second file it stands at 90 *
            // 512 / 240 = 192.
            const int slider = m_iElapsed * 512 / (dur / 1000);
            Show([&](MediaDisplay& d) {
                d.slider = slider;
                d.elapsed = m_iElapsed;
                d.remaining = (dur - pos) / 1000;
            });
            SaveResumeInfo(m_iElapsed);
            int n = 0, count = 0;
            if (m_pLibrary) m_pLibrary->GetFileNumber(&n, &count);
            // Number and count are packed with the high byte of each first. File 300 (0x012C) of
            // 500 (0x01F4) gives 0xF4012C01.
            const WPARAM w =
                static_cast<WPARAM>((n >> 8 & 0xFF) | (n & 0xFF) << 8 | (count >> 8 & 0xFF) << 16 |
                                    static_cast<DWORD>(count & 0xFF) << 24);
            // The low part carries the kind of file, then come the seconds and the minutes. Music
            // at 83 seconds is 1 minute 23 and gives 0x01170011.
            const LPARAM l =
                static_cast<LPARAM>((m_bAudioOnly ? 17u : 32u) | static_cast<DWORD>(m_iElapsed % 60) << 16 |
                                    static_cast<DWORD>(pos / 60000) << 24);
            PostUI(WM_VEHICLE_TRACK_INFO, w, l);
        }
        // Some files stop moving short of their stated length. A position above 0 that stays the
        // same for kStallSteps ticks counts as the end; any movement starts the count again.
        const bool stalled = pos != 0 && pos == m_lLastPosition && ++m_nStallSteps >= kStallSteps;
        if (pos != m_lLastPosition) m_nStallSteps = 0;
        // The last 200 ms count as the end because a tick rarely lands on it exactly: 239850 ms of
        // 240000 already qualifies.
        if (static_cast<DWORD>(pos) + 200 >= static_cast<DWORD>(dur) || stalled) {
            m_nStallSteps = 0;
            m_lLastPosition = 0;
            if (m_bEndDetection) {
                m_bEndDetection = 0;
                KillTimerOf(TIMER_MEDIA_PROGRESS);
                m_bEndOfFile = 1;
                // One second of grace before the end is handled. The engine's own complete event
                // arms the same timer id, and arming it again restarts it, so two reports within
                // that second lead to one action.
                ArmTimer(TIMER_MEDIA_PLAY_END, 1000);
            }
        } else {
            m_lLastPosition = pos;
        }
    } else {
        // Not playing but loaded, or with a usable position and duration, is an ordinary pause.
        // Otherwise the ticks are counted, and after kStallSteps of them the file is treated as
        // failed.
        if (m_bLoadReady || (pos != 0 && pos != -1 && dur != 0 && dur != -1)) {
            m_nStallSteps = 0;
        } else if (++m_nStallSteps >= kStallSteps) {
            m_nStallSteps = 0;
            if (m_bEndDetection) {
                m_bEndDetection = 0;
                KillTimerOf(TIMER_MEDIA_PROGRESS);
                m_bEndOfFile = 1;
                EnterCriticalSection(&m_csDisplay);
                const std::u16string file = m_strCurFile.GetText() ? m_strCurFile.GetText() : u"";
                LeaveCriticalSection(&m_csDisplay);
                PlayFailed(file.c_str(), 2);
            }
        }
    }
}

void CPanelMediaWrapper::OnProgressTimer() {
    UpdatePlayProgress();
    // A video may not be left during its first three seconds, while music or an empty player may.
    // The unsigned difference stays right when the tick counter wraps.
    SetCanQuit(!m_bHasMediaStream || m_bAudioOnly || GetTickCount() - m_dwLastOpenTick > 2999);
    AutoDisplayVideo();
    // Conditions under which playback may go on. They are checked on every tick, so playback
    // pauses within one period after, say, a change of source, even if no other handler stopped
    // it.
    const bool keep = !m_bPauseRequested && IsMediaCurrentSource() &&
                      (m_idMediaType == 8 || m_idMediaType == 9 || m_idMediaType == 14) && !m_bPhoneCall &&
                      !m_bVoiceRecognition && GetPowerState() == 1;
    if (!keep && m_bPlaying && MayTouchPlayer() && m_pPlayer) Pause(0);
}

// Receives an engine event and owns it: it is handed back to the engine at the end and must not be
// used after that.
void CPanelMediaWrapper::OnPlayerEvent(CMEvent* event) {
    if (!event) return;
    if (event->id == CM_EVENT_COMPLETE) {
        ArmTimer(TIMER_MEDIA_PLAY_END, 1000);
    } else if (event->id == CM_EVENT_STATE_CHANGED &&
               (event->parameter == CM_STATE_PLAYING || event->parameter == CM_STATE_PAUSED)) {
        if (!CanShowVolumeBar() && event->parameter == CM_STATE_PLAYING) SetCanShowVolumeBar(1);
        m_bPlaying = event->parameter == CM_STATE_PLAYING;
        Show([&](MediaDisplay& d) { d.playing = m_bPlaying; });
        if (m_pLibrary) m_pLibrary->SetPlaying(m_bPlaying);
        if (m_bPlaying) {
            // Just the first playing event of an open arms the load-ready step. Playing again
            // after a pause finds the flag set.
            if (!m_bLoadReady) {
                m_bLoadReady = 1;
                ArmTimer(TIMER_MEDIA_LOAD_READY, 100);
            }
            // PlayFileSteps opened the file at volume 0. The sound is raised now unless a seek is
            // still due, which would let the start of the file be heard, or a pause was asked for.
            if (!m_bResumePending && !m_bPauseRequested) {
                SendUIMute(kDuckTag, 0x10064, true);
                SetPlayerVolume(0xFFFF, 1);
            }
        }
    }
    if (m_pMedia) m_pMedia->FreeEvent(event);
}

void CPanelMediaWrapper::OnTimer(UINT_PTR id) {
    // Window timers repeat, so all but the progress timer are made one-shot here. The kill comes
    // before the handler, which can then arm the same timer again. The id 0 is a direct call, not
    // a timer.
    if (id != TIMER_MEDIA_PROGRESS && id != 0 && m_hVideoWnd) KillTimer(m_hVideoWnd, id);
    switch (id) {
    case 0: // the open-timeout box, shown again on entering a media page
        // The flag is cleared when the open thread ends, so a late timeout message for an open
        // that has finished meanwhile shows nothing.
        if (m_bOpenTimeoutMsg && m_hUIWnd) {
            EnterCriticalSection(&m_csDisplay);
            const std::u16string file = m_strFileToOpen.GetText() ? m_strFileToOpen.GetText() : u"";
            LeaveCriticalSection(&m_csDisplay);
            const WCHAR* text = GetResourceString(343);
            // The file path above the text, as its title.
            ShowMessageBox(
                m_hUIWnd, GetID(), nullptr, nullptr, 1, file.c_str(),
                text ? text
                     : u"Mediaplayer encountered an unrecoverable error, \nplease remove the file and retry.",
                0, 1, MESSAGE_BOX_NEVER_CLOSE);
        }
        break;
    case TIMER_MEDIA_PROGRESS:
        OnProgressTimer();
        break;
    case TIMER_MEDIA_LOAD_READY:
        OnPlayerLoadFileReady();
        break;
    case TIMER_MEDIA_PLAY_FAILED:
        OnPlayFailedTimer();
        break;
    case TIMER_MEDIA_PLAY_END:
        OnPlayEndTimer();
        break;
    case TIMER_MEDIA_DEVICE_RESELECT:
        AutoSelectDevice();
        break;
    case TIMER_MEDIA_DELAY_OPERATION:
        OnDelayOperation();
        break;
    default:
        break;
    }
}

LRESULT CPanelMediaWrapper::VideoWndProc(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    // Null while the window is being created and after the destructor has cleared it, hence the
    // test in each handler.
    auto* self = reinterpret_cast<CPanelMediaWrapper*>(GetWindowLongPtr(hWnd, GWL_USERDATA));
    switch (msg) {
    case WM_TIMER:
        if (self) self->OnTimer(wParam);
        return 0;
    case WM_MEDIA_PLAYER_EVENT:
        if (self) self->OnPlayerEvent(reinterpret_cast<CMEvent*>(wParam));
        return 0;
    case WM_MEDIA_BROWSING_STATE:
        if (self) self->OnMediaBrowsingState(wParam, lParam);
        return 0;
    case CPanelMediaWrapper::MSG_FOUND_DEVICE:
        if (self) self->OnFoundDevice(static_cast<int>(wParam), static_cast<int>(lParam));
        return 0;
    case MSG_SET_TIMER:
        // Here the request from ArmTimer reaches the window's own thread. Setting an id that
        // already runs replaces its period and does not add a second timer.
        SetTimer(hWnd, wParam, static_cast<UINT>(lParam), nullptr);
        return 0;
    case MSG_KILL_TIMER:
        KillTimer(hWnd, wParam);
        return 0;
    case MSG_PLAY_FAILED: {
        // Takes ownership before the controller is tested, so the path is freed even when there is
        // no controller to use it.
        std::unique_ptr<std::u16string> path(reinterpret_cast<std::u16string*>(lParam));
        if (self)
            self->PlayFailed(path && !path->empty() ? path->c_str() : nullptr, static_cast<int>(wParam));
        return 0;
    }
    case MSG_ENABLE_PLAY_UI:
        if (self) self->EnablePlayUI(static_cast<BOOL>(wParam), reinterpret_cast<const char*>(lParam));
        return 0;
    case CPanelMediaWrapper::MSG_DESCRIBE:
        // The parameter points to a string of the caller, so this message has to be sent, not
        // posted: the string must live until the call returns. A result of 1 says it was filled.
        if (!self || !lParam) return 0;
        *reinterpret_cast<std::string*>(lParam) = self->DescribeState();
        return 1;
    case CPanelMediaWrapper::MSG_COMMAND:
        return self ? self->OnMediaPlayerCommand(static_cast<int>(wParam), lParam) : 0;
    case MSG_OPEN_TIMEOUT:
        // The timeout goes through the case for id 0, which is also the way the box is shown again
        // later.
        if (self) self->OnTimer(0);
        return 0;
    case MSG_SYNC_PAGE:
        if (self) self->SyncMainPage();
        return 0;
    case MSG_BARS_OFF:
        if (self) self->BarsOffForOpen(static_cast<BOOL>(wParam));
        return 0;
    case MSG_OPEN_ENDED:
        if (self) self->RunQueuedOpen();
        return 0;
    default: {
        // The video window's own handler gets the remaining messages first; what it does not take
        // goes to the system's default.
        LRESULT r = 0;
        if (HandleVideoWindowMessage(hWnd, msg, wParam, lParam, &r)) return r;
        return DefWindowProc(hWnd, msg, wParam, lParam);
    }
    }
}
