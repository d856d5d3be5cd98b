// The media controller (0x2FFFF): plays music and video files of the storage devices through the
// media engine, one file at a time, and keeps the media pages, the core and the car in step.
// It owns the engine root, the open-file and monitor threads, the playback timers (on its video
// window) and the resume positions in the settings record.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "gl/PanelGL.h"
#include "gl/WString.h"
#include "media/MediaEngine.h"
#include "media/engine/CSRMedia.h"
#include "platform/Windows.h"

class CPanelMediaMain;
class CPanelMediaLibrary;
class CPanelMediaDevice;
class CSmartBarMedia;
class CSmartBarVolume;
class CSettingsStore;

// What the playing page shows of the controller's state (a copy; the open thread writes it).
struct MediaDisplay {
    int statusText = 0; // 1 no supported file, 2 "Invalid Media file", 3 "Loading...", 4 none
    std::u16string title, artist, album;
    int slider = 0, elapsed = 0, remaining = 0;
    std::u16string trackIndex; // "%i/%i"
    BOOL videoMode = 0, hasMedia = 0, controlsEnabled = 1;
    int coverBytes = 0;
    std::shared_ptr<const std::vector<BYTE>> cover; // the tag's picture, null for none
    BOOL playing = 0;
    int device = 0;
    // The texts above belong to the file being opened: a track slide waits for them, so the old
    // texts leave and the new ones come in without the headings in between.
    BOOL textsRead = 1;
};

enum MediaTimer : UINT_PTR {
    TIMER_MEDIA_PROGRESS = 120,
    TIMER_MEDIA_LOAD_READY = 122,
    TIMER_MEDIA_PLAY_FAILED = 123,
    TIMER_MEDIA_PLAY_END = 124,
    TIMER_MEDIA_DEVICE_RESELECT = 125,
    TIMER_MEDIA_DELAY_OPERATION = 126,
};

class CPanelMediaWrapper : public CPanelGL {
  public:
    CPanelMediaWrapper();
    ~CPanelMediaWrapper() override;

    // ---- CPanelGL ----------------------------------------------------------------------------------
    BOOL Initialize(int id, CPanelGL* parentPanel, CSkinGL* skin, CTextGL* textObject, HWND hWnd,
                    HINSTANCE hInstance, HINSTANCE hPrevInstance, LPWSTR lpCmdLine, int nCmdShow) override;
    void Render() override {}
    void OnSystemPowerStatePrepare(int state) override;
    void OnSRStart() override;
    void OnSRTerminate() override;
    void OnMuteAudio(BOOL mute) override;
    void OnPhoneCallState(BOOL active, LPARAM state) override;
    void OnPauseMedia(BOOL pause) override;
    void OnPanelChanged(DWORD idPanel) override;
    void OnDeviceArrivedReady(const WCHAR* name) override;
    void OnDeviceRemovedReady(const WCHAR* name) override;
    BOOL OnKey(DWORD code, DWORD event) override;
    void OnSRCChanged(DWORD source) override;
    void OnReverseModeChange(BOOL reverse) override;
    void OnParkingBrakeChange(BOOL engaged) override;
    void OnFactoryCmd(DWORD cmd, DWORD value) override;

    // ---- called by the core and the pages (UI thread) -----------------------------------------------
    void SetPanels(CPanelMediaMain* main, CPanelMediaLibrary* library, CPanelMediaDevice* device);
    void SetSmartBarMedia(CSmartBarMedia* bar);
    void SetSmartBarVolume(CSmartBarVolume* bar) { m_pBarVolume = bar; }
    void SetSourceAvailable(int index, int value);
    void OnCarPlayMsg(int type, int value);
    void OnAndroidAutoMsg(int type, int value);
    LRESULT OnMediaPlayerCommand(int command, LPARAM param);
    void OnMuteDone(BOOL mute);
    BOOL IsPlaying() const { return m_bPlaying; }
    void RefreshDeviceList();

    // ---- playback -----------------------------------------------------------------------------------
    void OpenFile(const WCHAR* path, DWORD startMs);
    void Stop();
    void Pause(BOOL duck);
    void Play();
    void StartPlayback();
    void ResumePlayback();
    void PausePlayback();
    void StopDeferred();
    void PreparePlayFile(const WCHAR* path, DWORD startMs);
    void PlayNext(BOOL animate);
    void PlayPrevious(BOOL animate);
    void PlayStep(bool next, BOOL animate); // next or previous, shuffled when shuffle is on
    void PlayListItem(int index);
    void SaveResumeInfo(int seconds);
    void SetPlayMode(int mode);
    void SelectPlayMode(int mode);
    void CyclePlayMode();
    void SeekToSliderPos(int value);
    // Fast forward and backward: a step while held (active), then the end call (active 0).
    void SetFF(LONG step, BOOL active);
    void SetFB(LONG step, BOOL active);
    void OnDelayOperation();

    // ---- engine window handlers (UI thread) ---------------------------------------------------------
    void OnTimer(UINT_PTR id);
    void OnPlayerEvent(CMEvent* event);
    void OnMediaBrowsingState(WPARAM wParam, LPARAM lParam);
    void OnProgressTimer();

    // ---- the video window (MediaVideoWindow.cpp) ---------------------------------------------------
    void ShowVideoWindow(BOOL show);
    // 0 normal, 1 full screen, 2 toggle.
    void SetVideoFullScreen(int mode);
    void TakeGstResource(BOOL take);
    void TerminateVideoPlayback();
    void OnVideoGesture(LPARAM gesture);
    // The progress step that shows a playing video and makes it full screen.
    void AutoDisplayVideo();
    static void GetNormalVideoRect(RECT* rc);
    static void GetFullScreenVideoRect(RECT* rc);
    BOOL IsVideoWindowShown() const { return m_bVideoShown; }
    BOOL IsVideoFullScreen() const { return m_bFullScreen; }
    BOOL IsGstTaken() const { return m_bGstTaken; }
    BOOL IsAudioOnly() const { return m_bAudioOnly; }
    HANDLE GetGstEvent() const { return m_hGstReady; }
    static constexpr DWORD kAutoFullScreenMs = 8000;
    static constexpr DWORD kTapGapMs = 500;

    // ---- device and category selection, resume (MediaSourceSelection.cpp) ---------------------------
    void SelectMediaType(int id, BOOL autoplay);
    void SelectCategory(int category, BOOL autoplay);
    void PrepareSelectMediaType(int id);
    void PrepareSelectCategory(int category);
    void AbortSelectMediaType();
    // On the open thread: waits for the stored device, then hands the choice to the UI thread.
    int AutoPlayDevice();
    void AutoSelectDevice();
    void PlayLastFile();
    void SetVideoAllowed(BOOL allowed);
    // The deferred device or category choice (timer 126).
    void RunDeferredSelection();
    int GetPendingMediaType() const { return m_bPendingMediaType ? m_idPendingMediaType : 0; }
    BOOL IsBrowsing() const { return m_bBrowsing; }
    BOOL IsVideoAllowed() const { return m_bVideoAllowed; }
    BOOL IsDeviceReselectArmed() const { return m_bDeviceReselectArmed; }

    // ---- state for the pages, unitctl and tests -----------------------------------------------------
    MediaDisplay GetDisplay() const;
    // One line per field: device, folder, file, position, duration, play state, failures.
    std::string DescribeState() const;
    HWND GetVideoWindow() const { return m_hVideoWnd; }
    // The current file's player (null without one); for the engine's own statistics.
    ICMPlayer* GetPlayer() const { return m_bOpeningFile ? nullptr : m_pPlayer; }
    ICMMedia* GetEngineRoot() const;
    int GetMediaType() const { return m_idMediaType; }
    int GetCategory() const { return m_iCategory; }
    BOOL IsOpeningFile() const { return m_bOpeningFile; }
    BOOL HasMediaStream() const { return m_bHasMediaStream; }
    BOOL IsEndOfFile() const { return m_bEndOfFile; }
    int GetLastFailure() const { return m_iLastFailure; }
    int GetFailureCount() const { return m_nFailures; }
    BOOL IsOpenTimeoutShown() const { return m_bOpenTimeoutMsg; }
    int GetPlayMode() const { return m_iPlayMode; }
    BOOL IsWantsPlay() const { return m_bWantsPlay; }
    BOOL IsPauseRequested() const { return m_bPauseRequested; }
    BOOL IsSeekPending() const { return m_bPendingSeek; }
    LONG GetPendingSeek() const { return m_lPendingSeekMs; }
    BOOL IsOpenPending() const { return m_bPendingOpen; }
    BOOL IsStopPending() const { return m_bPendingStop; }
    BOOL IsManualPlayPending() const { return m_bPendingManualPlay; }
    LONG GetFFTarget() const { return m_ff.target; }
    LONG GetFBTarget() const { return m_fb.target; }
    const WCHAR* GetRingFile() const { return m_strRingFile.GetText(); }
    CPanelMediaMain* GetMainPage() const { return m_pMain; }
    const WCHAR* GetCurrentFile() const { return m_strCurFile.GetText(); }
    void SetSettings(CSettingsStore* settings) { m_pSettings = settings; }
    // Where the core's messages go (the UI window; tests give their own).
    void SetUIWindow(HWND hwnd) { m_hUIWnd = hwnd; }

    // The controller's window of the process (null before one is made): outside callers reach it
    // only by message. MSG_DESCRIBE fills the std::string* in lParam with DescribeState (1);
    // MSG_COMMAND is OnMediaPlayerCommand(wParam, lParam) for commands without pointers.
    static HWND GetControllerWindow();
    static constexpr UINT MSG_DESCRIBE = WM_USER + 0x130;
    static constexpr UINT MSG_COMMAND = WM_USER + 0x131;
    // From the open thread's automatic play: wParam the device found (0 none), lParam 1 factory test.
    static constexpr UINT MSG_FOUND_DEVICE = WM_USER + 0x132;
    // wParam 0 normal size, 1 full screen (unitctl media video).
    static constexpr UINT MSG_VIDEO_SIZE = WM_USER + 0x133;

    static constexpr DWORD kEngineWaitMs = kMediaEngineWaitMs;
    static constexpr DWORD kOpenDoneWaitMs = 5000;
    static constexpr DWORD kOpenMonitorMs = 15000;

  private:
    struct EngineState;
    static DWORD CreateMediaThreadPro(LPVOID param);
    static DWORD OpenFileThreadPro(LPVOID param);
    static DWORD OpenFileMonitorThreadPro(LPVOID param);
    void EndMonitorThread(); // UI thread: waits for the open's watch to end
    static LRESULT VideoWndProc(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam);
    static bool HandleVideoWindowMessage(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result);
    HWND CreateVideoWindow(HINSTANCE hInstance, HWND uiWindow);
    void UpdateVideoOutput();
    void HideVolumeBarForVideo();
    // Normal size and hidden, after every stop.
    void ResetVideoWindow();
    void OnFoundDevice(int id, int factory);

    // The engine is made on demand (the first open, ring tone or media page): a creation thread
    // unless one runs; EnsureEngine also waits up to waitMs for the root. Static over the state, so
    // the maker registered for the ring-tone player never reaches a controller that went.
    static bool StartEngineCreation(const std::shared_ptr<EngineState>& engine);
    static ICMMedia* EnsureEngine(const std::shared_ptr<EngineState>& engine, DWORD waitMs);
    // ---- on the file-open thread (OpenFileThreadPro), which owns the engine objects meanwhile ----
    // PlayFilePro runs the open and hands a failure or an abort to the UI thread; PlayFileSteps
    // does its steps (engine, request, previous file, decoder, bars, engine objects, parse,
    // playable, texts, player open, current file, resume, notices, tracks, start). Both reach
    // the UI thread only by posting to the video window (timers, failures, the bars, the page).
    void PlayFilePro(const WCHAR* path, DWORD startMs);
    bool PlayFileSteps(const WCHAR* path, DWORD startMs, bool* abort);
    void ReadTexts(const WCHAR* path, BOOL video);
    BOOL IsDecoderSupport(ICMInfoFields* info);
    void GetVideoSize(ICMInfoFields* info, LONG* width, LONG* height);
    void PostPlayFailed(const WCHAR* path, int kind);
    void PostBarsOff(BOOL videoCategory);
    // ---- UI thread again ------------------------------------------------------------------------
    void BarsOffForOpen(BOOL videoCategory);
    // A request made while a stuck open ran, once that open has ended.
    void RunQueuedOpen();
    void PlayFailed(const WCHAR* path, int kind);
    void ReleasePlayer();
    void WaitOpenFileDone();
    void EnablePlayUI(BOOL flag, const char* reason);
    void UpdatePlayProgress();
    void OnPlayerLoadFileReady();
    void OnPlayFailedTimer();
    void OnPlayEndTimer();
    void SetPlayerVolume(DWORD level, DWORD flag);
    void StopForSelection();
    // What both stops forget of the file that was open.
    void ForgetOpenFile();
    // A request for the device or category already chosen: play on (a storage device only).
    void ResumeCurrent();
    // A file the library gave: opened when playable, else reported failed; false without a path
    // or when the file is not playable.
    bool PlayFromLibrary(const WCHAR* path, int playable);
    void FocusTiles(int id);
    void SendMainPageState();
    // Timers are set on the UI thread: the open thread asks for them by message.
    void ArmTimer(UINT_PTR id, UINT ms);
    void KillTimerOf(UINT_PTR id);
    BOOL IsMediaCurrentSource() const;
    DWORD Word(int index) const;
    void SetWord(int index, DWORD value);
    void PostUI(UINT msg, WPARAM w, LPARAM l);
    void SendUIMute(WPARAM w, LPARAM l, bool post);
    void Show(const std::function<void(MediaDisplay&)>& f);
    std::u16string Fallback(UINT idWord) const;
    void TrackIndexText();
    // The playing page shows what the display record holds (UI thread; other threads post).
    void SyncMainPage();
    void Duck();
    void ClearTrackDisplay();
    // One direction of fast winding: its target (0 = none yet), whether a step ran, the duration.
    struct Wind {
        LONG target = 0;
        BOOL active = 0;
        LONG duration = -1;
    };
    void StepWind(Wind& w, LONG step, BOOL active, bool forward, const WCHAR* name);
    void ShowWindSlider(LONG target, LONG duration);

    // Shared with the engine-creation thread, which may outlive the controller.
    std::shared_ptr<EngineState> m_engine;
    CPanelMediaMain* m_pMain = nullptr;
    CPanelMediaLibrary* m_pLibrary = nullptr;
    CPanelMediaDevice* m_pDevice = nullptr;
    int m_idMediaType = 0, m_idPendingMediaType = 0;
    BOOL m_bAutoPlayAfterBrowse = 1;
    BOOL m_bBrowsing = 0;
    BOOL m_bVideoAllowed = 1;
    volatile LONG m_bLoadReady = 0;
    BOOL m_bFileLoaded = 0;
    int m_iCategory = 1, m_iPendingCategory = 0;
    CSmartBarVolume* m_pBarVolume = nullptr;
    CSmartBarMedia* m_pBarMedia = nullptr;
    HWND m_hVideoWnd = nullptr;
    CWString m_strCurFile;
    int m_iLastFailure = 0;
    int m_nFailures = 0;
    BOOL m_bEndOfFile = 0;
    volatile LONG m_bAbort = 0;
    volatile LONG m_bOpenTimeoutMsg = 0;
    HANDLE m_hCancelOpen = nullptr;
    HANDLE m_hOpenThread = nullptr;
    HANDLE m_hMonitorThread = nullptr; // the open's time-out watch; it reads this object
    CWString m_strFileToOpen;
    // The latest request made while an open outlived the 5 s wait (UI thread only).
    BOOL m_bQueuedOpen = 0, m_bQueuedAutoPlay = 0;
    CWString m_strQueuedFile;
    DWORD m_dwQueuedStartMs = 0;
    DWORD m_dwOpenStartMs = 0;
    HANDLE m_hOpenDone = nullptr;
    DWORD m_dwOpenDelay = 1000;
    HANDLE m_hOpenMonitor = nullptr;
    BOOL m_bProgressTimer = 0;
    DWORD m_dwLastUserCmd = 0;
    volatile LONG m_bPlaying = 0;
    BOOL m_bPauseRequested = 0;
    BOOL m_bPhoneCall = 0, m_bVoiceRecognition = 0, m_bPlayingAtSR = 0;
    ICMMedia* m_pMedia = nullptr;
    ICMPlayer* m_pPlayer = nullptr;
    ICMEventNotify* m_pEventNotify = nullptr;
    ICMVideoWindow* m_pVideo = nullptr;
    ICMAudio* m_pAudio = nullptr;
    ICMTrackSelect* m_pTrack = nullptr;
    ICMParser* m_pParser = nullptr;
    ICMMediaInfo* m_pMediaInfo = nullptr;
    LONG m_nTracks0 = 0, m_nTracks1 = 0;
    BOOL m_bAudioOnly = 1;
    volatile LONG m_bHasMediaStream = 0;
    BOOL m_bRepeatOne = 0, m_bShuffle = 0;
    int m_iElapsed = 0;
    BOOL m_bResumePending = 0;
    DWORD m_dwResumeMs = 0;
    DWORD m_dwLastOpenTick = 0;
    int m_iPlayMode = 0;
    volatile LONG m_bOpeningFile = 0;
    BOOL m_bEndDetection = 0;
    BOOL m_bWantsPlay = 0;
    BOOL m_bGstTaken = 0;
    HANDLE m_hGstReady = nullptr;
    BOOL m_bVideoShown = 0, m_bFullScreen = 0;
    DWORD m_dwLastTap = 0;
    BOOL m_bTapSeen = 0;
    DWORD m_idFactoryCmd = 0, m_iFactoryValue = 0;
    BOOL m_bDeviceReselectArmed = 0;
    int m_nPendingCategorySwitches = 0;
    BOOL m_bPendingMediaType = 0, m_bPendingCategory = 0;
    BOOL m_bAutoPlayOpen = 0; // the open runs the device's automatic play
    CWString m_strTitle, m_strArtist, m_strAlbum;
    // Progress: the remembered position and the count of equal (or lifeless) steps.
    LONG m_lLastPosition = 0;
    int m_nStallSteps = 0;
    LONG m_lPosition = -1, m_lDuration = -1;
    // While a file opens, its thread owns the engine objects.
    volatile DWORD m_dwOpenThreadId = 0;
    bool MayTouchPlayer() const { return !m_bOpeningFile || GetCurrentThreadId() == m_dwOpenThreadId; }

    mutable CRITICAL_SECTION m_csDisplay; // the open thread writes what the pages show
    MediaDisplay m_display;
    MediaDisplay m_shown; // what the playing page was last given (UI thread)
    bool m_bShownValid = false;
    volatile LONG m_bSyncPosted = 0;
    DWORD m_dwUIThread = 0;

    // Deferred operations (timer 126 or the end of the duck).
    BOOL m_bPendingSeek = 0, m_bPendingOpen = 0, m_bPendingStop = 0, m_bPendingManualPlay = 0;
    LONG m_lPendingSeekMs = 0;
    CWString m_strPendingFile;
    DWORD m_dwPendingStartMs = 0;
    DWORD m_dwLastSeekCmd = 0, m_dwLastToggle = 0;
    BOOL m_bSeekCmdSeen = 0, m_bToggleSeen = 0;
    Wind m_ff, m_fb;
    int m_nPageWindRepeats = 0, m_nKeyWindRepeats = 0;
    CWString m_strRingFile;
    CSettingsStore* m_pSettings = nullptr;
    HWND m_hUIWnd = nullptr;
};
