// Which device and category the media controller plays: devices arriving and leaving, the
// automatic play after power-on, and the resume of each device's last file at its position.
#include "core/GUI_Quorel.h"
#include "core/GlobalHelpers.h"
#include "core/Messages.h"
#include "core/PanelId.h"
#include "core/SettingsStore.h"
#include "media/PanelMediaDevice.h"
#include "media/PanelMediaLibrary.h"
#include "media/PanelMediaMain.h"
#include "media/PanelMediaWrapper.h"

namespace {

constexpr DWORD kDuckTag = 0x1100002B;
constexpr DWORD kDuckEnd = 0x1001002B;
constexpr UINT kDeferMs = 600;
constexpr UINT kReselectMs = 2500;
constexpr int kStoredDeviceTries = 8;

// The same ids that DeviceOfDriver yields for the three drives and that have a row in kResume.
// Only these have a last file to resume.
bool IsStorage(int id) {
    return id == 8 || id == 9 || id == 14;
}

// Resume words of a device: music file, music position, video file, video position.
struct ResumeWords {
    int type, audioFile, audioPos, videoFile, videoPos;
};
// The numbers are indexes into the settings, not values: PlayLastFile reads the file words as
// strings and the position words as seconds.
constexpr ResumeWords kResume[] = {
    {8, Settings::strAudioFileUSB1, Settings::iAudioPosUSB1, 57, 59},
    {9, 36, 38, 51, 53},
    {14, 45, 47, 60, 62},
};

// The name must match exactly, colon included; 0 means none of the three drives, and the callers
// then ignore the event.
int DeviceOfDriver(const WCHAR* name) {
    if (!name) return 0;
    if (wcscmp16(name, u"DSK9:") == 0) return 9;
    if (wcscmp16(name, u"DSK2:") == 0) return 8;
    if (wcscmp16(name, u"DSK3:") == 0) return 14;
    return 0;
}

void Tile(DWORD type, DWORD op, int value) {
    if (g_pGUI) g_pGUI->ForwardToHome(type, 0, op, &value);
}

} // namespace

// ---- the selections ------------------------------------------------------------------------------------

void CPanelMediaWrapper::FocusTiles(int id) {
    // One tile is switched on and the other two off; ids other than 8, 14 and 11 leave the tiles
    // as they are.
    if (id == 8 || id == 14) {
        Tile(73, 12, 1), Tile(74, 12, 0), Tile(76, 12, 0);
    } else if (id == 11) {
        Tile(73, 12, 0), Tile(74, 12, 1), Tile(76, 12, 0);
    }
}

// The current file stops and the window goes; the engine objects stay.
void CPanelMediaWrapper::StopForSelection() {
    m_bQueuedOpen = 0; // a file of the device left behind
    // The open thread must be finished before the window and player are touched. The flag tells it
    // to give up, the event ends a wait it may be in, and only then is it waited for.
    if (m_bOpeningFile) {
        m_bAbort = 1;
        SetEvent(m_hCancelOpen);
        WaitOpenFileDone();
    }
    ResetVideoWindow();
    m_bPauseRequested = 1;
    // The player is paused, not released, and only when MayTouchPlayer permits it; the pause
    // request above is recorded either way.
    if (MayTouchPlayer() && m_pPlayer && m_bPlaying) m_pPlayer->Pause();
    KillTimerOf(TIMER_MEDIA_PROGRESS);
    // Has to follow the pause, because it clears m_bPlaying, which the pause tests.
    ForgetOpenFile();
    SetCanQuit(1);
    if (m_pMain) {
        m_pMain->SetCoverArt(nullptr, 0);
        m_pMain->ApplyCoverArt();
    }
}

void CPanelMediaWrapper::SelectMediaType(int id, BOOL autoplay) {
    // Choosing the current storage device again does nothing, but ids 11 and 6 run through once
    // more and repeat their page switch.
    if (id == m_idMediaType && id != 11 && id != 6) return;
    // Read when the library's walk finishes: OnMediaBrowsingState then either plays the last file
    // or just enables the controls.
    m_bAutoPlayAfterBrowse = autoplay;
    // For storage the controls stay disabled until the walk has ended; for the other ids they are
    // enabled at once.
    if (!IsStorage(id)) EnablePlayUI(1, "CPanelMediaWrapper::SelectMediaType");
    // Must be tested before m_idMediaType is overwritten, as it asks which device is being left.
    if (m_idMediaType == 11 && id != 11) SendBluetoothCommand(3, 2);
    // The resume words of the device left keep where it was.
    if (m_bHasMediaStream) SaveResumeInfo(0);
    // Id 20 is recorded as 8, while the library further down is still given 20.
    m_idMediaType = id == 20 ? 8 : id;
    FocusTiles(id);
    if (id == 6) {
        SwitchPage(13, 0, 3, 0, nullptr, 0);
    } else if (IsStorage(id)) {
        SwitchMediaClassSRC(0x20000, 0);
    } else if (id == 11) {
        SwitchPage(4, 2, 3, -1, nullptr, 0);
        SwitchMediaClassSRC(0x40002, 0);
        SwitchAudioSRC(1, 1, 400, 1);
    }
    // The old file is stopped before the library changes its lists to the new device.
    StopForSelection();
    if (m_pLibrary) m_pLibrary->SelectMediaType(id);
    // The page and the tile follow the display record, as for everything else they show.
    Show([&](MediaDisplay& d) { d.device = m_idMediaType; });
}

void CPanelMediaWrapper::SelectCategory(int category, BOOL autoplay) {
    // PrepareSelectCategory may have disabled the controls, so a refusal has to enable them again.
    if (category == 2 && !m_bVideoAllowed) {
        EnablePlayUI(1, "CPanelMediaWrapper::SelectCategory");
        return;
    }
    m_bAutoPlayAfterBrowse = autoplay;
    // Runs while m_iCategory is still the old category; music and video have separate resume
    // words.
    if (m_bHasMediaStream) SaveResumeInfo(0);
    m_iCategory = category;
    Stop();
    if (m_pLibrary) m_pLibrary->SelectCategory(category);
    if (m_pMain) m_pMain->SetVideoMode(category == 2);
    if (category == 2) TakeGstResource(1);
}

// Resets flags and track counts only and releases no engine object. Afterwards ResumeCurrent finds
// no stream and goes through PlayLastFile.
void CPanelMediaWrapper::ForgetOpenFile() {
    m_bHasMediaStream = 0;
    m_bPlaying = 0;
    m_bResumePending = 0;
    m_bEndOfFile = 0;
    m_bLoadReady = 0;
    m_bFileLoaded = 0;
    m_nTracks0 = m_nTracks1 = 0;
}

// Choosing what is already chosen means "play": an open stream continues, otherwise the last file
// is opened. Devices without files are left alone.
void CPanelMediaWrapper::ResumeCurrent() {
    if (!IsStorage(m_idMediaType)) return;
    if (m_bHasMediaStream)
        StartPlayback();
    else
        PlayLastFile();
}

void CPanelMediaWrapper::PrepareSelectCategory(int category) {
    if (category == m_iCategory) {
        ResumeCurrent();
        return;
    }
    // Refused before the controls are disabled and the sound is muted, so there is nothing to
    // undo.
    if (category == 2 && !m_bVideoAllowed) return;
    EnablePlayUI(0, "CPanelMediaWrapper::PrepareSelectCategory");
    SendUIMute(kDuckTag, 1000, false);
    // The choice is only noted here and carried out by RunDeferredSelection; another choice made
    // before then replaces it, so quick presses lead to one switch.
    m_iPendingCategory = category;
    m_bPendingCategory = 1;
    ArmTimer(TIMER_MEDIA_DELAY_OPERATION, kDeferMs);
}

void CPanelMediaWrapper::PrepareSelectMediaType(int id) {
    if (id == m_idMediaType) {
        ResumeCurrent();
        return;
    }
    if (m_pMain) m_pMain->SetStatusText(3);
    if (m_pLibrary) m_pLibrary->SetPlayerState(3);
    EnablePlayUI(0, "CPanelMediaWrapper::PrepareSelectMediaType");
    SendUIMute(kDuckTag, 1000, false);
    m_idPendingMediaType = id;
    m_bPendingMediaType = 1;
    // Allows two changes of category on the new device when a walk finds no tracks;
    // OnMediaBrowsingState counts them down.
    m_nPendingCategorySwitches = 2;
    ArmTimer(TIMER_MEDIA_DELAY_OPERATION, kDeferMs);
}

void CPanelMediaWrapper::AbortSelectMediaType() {
    EnablePlayUI(1, "CPanelMediaWrapper::AbortSelectMediaType");
    // Posted to end the mute that PrepareSelectMediaType began; during a phone call it is not
    // posted.
    if (!m_bPhoneCall) PostUI(WM_MUTE_MSG, kDuckEnd, 1000);
}

void CPanelMediaWrapper::RunDeferredSelection() {
    // The source is read now and not when the choice was made, since it may have changed during
    // the delay. A storage device or a category is dropped if media is no longer current.
    const DWORD cls = GET_PANEL_CLASS_ID(Word(Settings::idCurSRC));
    const bool media = cls == UI_CLASS_MEDIA || cls == 4;
    if (m_bPendingMediaType) {
        m_bPendingMediaType = 0;
        // Id 11 is carried out whatever the current source is.
        if (m_idPendingMediaType == 11 || media)
            SelectMediaType(m_idPendingMediaType, 1);
        else
            AbortSelectMediaType();
    }
    // Handled after the device, so that when both are pending the category applies to the device
    // just selected.
    if (m_bPendingCategory) {
        m_bPendingCategory = 0;
        if (media)
            SelectCategory(m_iPendingCategory, 1);
        else
            EnablePlayUI(1, "CPanelMediaWrapper::AbortSelectCategory");
    }
}

void CPanelMediaWrapper::SetVideoAllowed(BOOL allowed) {
    // Reduced to 0 or 1 so the comparison holds: a caller passing 5 while the field is 1 changes
    // nothing.
    allowed = allowed ? 1 : 0;
    if (allowed == m_bVideoAllowed) return;
    m_bVideoAllowed = allowed;
    if (m_pLibrary) m_pLibrary->SetVideoAllowed(allowed);
    // Category 2 cannot stay selected once video is forbidden; the change to category 1 does not
    // start playback.
    if (!allowed && m_iCategory == 2) SelectCategory(1, 0);
}

// ---- the walk's end, resume ----------------------------------------------------------------------------

void CPanelMediaWrapper::OnMediaBrowsingState(WPARAM wParam, LPARAM lParam) {
    if (wParam != 0) return;
    if (lParam == 0) {
        if (m_pMain) m_pMain->SetBrowsing(1);
        m_bBrowsing = 1;
        return;
    }
    m_bBrowsing = 0;
    if (m_pMain) m_pMain->SetBrowsing(0);
    if (m_pLibrary && m_pLibrary->GetTrackList().GetItemCount() == 0) {
        EnablePlayUI(1, "CPanelMediaWrapper::OnMediaBrowsingFinish");
        // Bounds the search through empty categories. Starting at 2 in category 1, an empty walk
        // leaves 1 and tries category 2; another empty one leaves 0 and tries category 1; a third
        // falls through to the code below. Without the count, two empty categories would keep
        // sending each other round.
        if (m_nPendingCategorySwitches > 0) {
            --m_nPendingCategorySwitches;
            // Nothing of this category here: the other one is tried.
            if (lParam == 1) OnMediaPlayerCommand(1, m_iCategory == 1 ? 2 : 1);
            return;
        }
    }
    // A walk that was stopped (2) has cleared the browsing state above but must not start
    // playback.
    if (lParam != 1) return;
    if (m_bAutoPlayAfterBrowse)
        PlayLastFile();
    else
        EnablePlayUI(1, "CPanelMediaWrapper::OnMediaBrowsingFinish");
}

void CPanelMediaWrapper::PlayLastFile() {
    m_bWantsPlay = 1;
    if (!m_pLibrary) return;
    CListBoxGL& tracks = m_pLibrary->GetTrackList();
    if (IsStorage(m_idMediaType) && m_pSettings) {
        for (const ResumeWords& r : kResume) {
            if (r.type != m_idMediaType) continue;
            const bool video = m_iCategory == 2;
            const CWString& saved = m_pSettings->GetString(video ? r.videoFile : r.audioFile);
            const DWORD seconds = Word(video ? r.videoPos : r.audioPos);
            PostUI(WM_VEHICLE_SOURCE_INFO, static_cast<WPARAM>(m_idMediaType), video ? 32 : 17);
            // Copied, so that the path stays valid even if the setting changes while the file is
            // being opened.
            const std::u16string file = saved.GetText() ? saved.GetText() : u"";
            // The saved file counts only if the walk listed it; otherwise the first track is
            // played from its start. The position is scaled for OpenFile: a saved 75 is passed as
            // 75000.
            if (!file.empty() && tracks.FindItemByValueText(file.c_str()) >= 0) {
                SetVideoFullScreen(0);
                OpenFile(file.c_str(), seconds * 1000);
                return;
            }
        }
    }
    SetVideoFullScreen(0);
    if (tracks.GetItemCount() == 0) {
        PlayFailed(nullptr, 1);
        return;
    }
    tracks.SetSelectedIndex(0);
    const WCHAR* first = tracks.GetItemValueTextAt(0);
    // A copy here too, independent of the list's own text; a null text becomes an empty path.
    const std::u16string path = first ? first : u"";
    OpenFile(path.c_str(), 0);
}

// ---- automatic play
// ----------------------------------------------------------------------------------------

// On the open thread: the pages and the lists are the UI thread's, so the choice goes there.
int CPanelMediaWrapper::AutoPlayDevice() {
    DebugPrintf(u"[%s] Start, ThreadId=0x%x\r\n", u"CPanelMediaWrapper::AutoPlayDevice",
                GetCurrentThreadId());
    if (!m_pDevice) return 0;
    // Bit value 2 tells OnFoundDevice to go back to category 1, because category 2 was selected
    // while video is not allowed.
    const LPARAM music = !m_bVideoAllowed && m_iCategory == 2 ? 2 : 0;
    m_pDevice->RefreshDeviceList();
    const int stored = static_cast<int>(Word(Settings::iMediaType));
    int type = 0;
    if (IsStorage(stored)) {
        int tries = 0;
        bool found = false;
        // Gives the stored device time to appear: up to 8 checks with a wait of one second after
        // each failed one, so about 8 seconds in all. The wait is on the cancel event, which lets
        // another thread end it early.
        while (tries < kStoredDeviceTries && !m_bAbort) {
            ++tries;
            if (m_pDevice->IsDeviceAvailable(stored)) {
                found = true;
                break;
            }
            if (WaitForSingleObject(m_hCancelOpen, 1000) == WAIT_OBJECT_0) break;
            // With factory command 1 and value 2 the stored device is checked once and not waited
            // for further.
            if (m_idFactoryCmd == 1 && m_iFactoryValue == 2) break;
        }
        if (found) {
            type = stored;
            DebugPrintf(u"[%s], bStoredSrcValid=1, iRtyCnt=%d\r\n", u"CPanelMediaWrapper::AutoPlayDevice",
                        tries);
        } else {
            // The stored device did not appear, so whichever one is available is taken; 0 means
            // none.
            type = m_pDevice->GetFirstAvailableDevice();
            DebugPrintf(u"[%s], bStoredSrcValid=0, GetFirstAvailableDevice=%d\r\n",
                        u"CPanelMediaWrapper::AutoPlayDevice", type);
        }
    } else {
        type = m_pDevice->GetFirstAvailableDevice();
    }
    // StopForSelection and OnDeviceRemovedReady set m_bAbort before the event, so a wait they
    // interrupt ends up here and no device is posted.
    if (m_bAbort) {
        DebugPrintf(u"[%s], abort\r\n", u"CPanelMediaWrapper::AutoPlayDevice");
        return 0;
    }
    Sleep(500);
    int result = 1;
    if (type) {
        DebugPrintf(u"[%s] SUCCEED, idMediaType=%d\r\n", u"CPanelMediaWrapper::AutoPlayDevice", type);
    } else if (!Word(Settings::bActiveFactory) && m_iFactoryValue != 2) {
        DebugPrintf(u"[%s] FAILED!!!\r\n", u"CPanelMediaWrapper::AutoPlayDevice");
        result = 0;
    } else {
        DebugPrintf(u"[%s] begin to Factory test, idMediaType=%d\r\n", u"CPanelMediaWrapper::AutoPlayDevice",
                    20);
        type = 20;
    }
    // Posted on failure as well: with type 0 OnFoundDevice shows that there is no device and
    // enables the controls again.
    if (m_hVideoWnd) PostMessage(m_hVideoWnd, MSG_FOUND_DEVICE, static_cast<WPARAM>(type), music);
    return result;
}

// On the UI thread, what AutoPlayDevice found.
void CPanelMediaWrapper::OnFoundDevice(int id, int flags) {
    if (flags & 2) {
        m_iCategory = 1;
        if (m_pLibrary) m_pLibrary->SetCategory(1);
    }
    m_bAutoPlayAfterBrowse = 1;
    // Id 20 does not go through SelectMediaType: the steps are done here, with 8 recorded as the
    // device and 20 passed to the library and the main page.
    if (id == 20) {
        EnablePlayUI(1, "CPanelMediaWrapper::SelectMediaType");
        m_idMediaType = 8;
        FocusTiles(8);
        StopForSelection();
        if (m_pLibrary) m_pLibrary->SelectMediaType(20);
        if (m_pMain) m_pMain->SetDevice(20);
        return;
    }
    // Cleared first, because SelectMediaType returns at once when the id equals the recorded one,
    // and nothing would be played.
    m_idMediaType = 0;
    if (id) {
        SelectMediaType(id, 1);
        return;
    }
    if (m_pMain) {
        m_pMain->SetDevice(0);
        m_pMain->SetStatusText(1);
    }
    EnablePlayUI(1, "CPanelMediaWrapper::AutoPlayDevice");
}

void CPanelMediaWrapper::AutoSelectDevice() {
    m_bDeviceReselectArmed = 0;
    if (!m_pDevice) return;
    m_pDevice->RefreshDeviceList();
    const int id = m_pDevice->GetFirstAvailableDevice();
    if (id) {
        SelectMediaType(id, 1);
        return;
    }
    if (m_pMain) m_pMain->SetDevice(0);
    EnablePlayUI(1, "CPanelMediaWrapper::AutoSelectDevice");
}

// ---- devices, sources, the factory test
// ---------------------------------------------------------------------

void CPanelMediaWrapper::OnDeviceArrivedReady(const WCHAR* name) {
    const int id = DeviceOfDriver(name);
    if (!id) return;
    // The device list is brought up to date before the new device is chosen from it.
    RefreshDeviceList();
    // A new device is the user's choice of media: without the source the deferred choice would be
    // dropped as "media no longer current" when the radio or nothing played before.
    if (!IsMediaCurrentSource()) SwitchMediaClassSRC(0x20000, 0);
    // If the arriving device is already the current one, this resumes its playback instead of
    // selecting it again.
    PrepareSelectMediaType(id);
    SwitchPage(2, 0, 1, 0, nullptr, 0);
}

void CPanelMediaWrapper::OnDeviceRemovedReady(const WCHAR* name) {
    const int id = DeviceOfDriver(name);
    if (!id) return;
    // Posted for each of the three drives; the rest concerns only the device being played.
    PostUI(WM_SOURCE_AVAILABLE, static_cast<WPARAM>(id), 0);
    if (id != m_idMediaType) return;
    // The position is kept for the stick's return; its files are gone, so are the player's objects.
    SaveResumeInfo(0);
    // The open thread has to be finished before ReleasePlayer, or it could still be using the
    // player that is released.
    if (m_bOpeningFile) {
        m_bAbort = 1;
        SetEvent(m_hCancelOpen);
        WaitOpenFileDone();
    }
    Stop();
    ReleasePlayer();
    if (m_pLibrary) {
        // The walk is stopped before the lists are cleared, otherwise it could go on adding rows
        // of the device that left.
        if (m_pLibrary->IsBrowsing()) m_pLibrary->StopBrowsing();
        m_pLibrary->ClearLists();
    }
    // With 0 recorded, the same device counts as a new choice when it comes back.
    m_idMediaType = 0;
    // Comes after SaveResumeInfo, so the position saved above is included in the commit.
    if (m_pSettings) m_pSettings->Commit();
    if (GetPowerState() == 1 && IsMediaCurrentSource()) {
        // Restarting the timer makes a second removal begin the full 2500 again before
        // AutoSelectDevice looks for another device.
        KillTimerOf(TIMER_MEDIA_DEVICE_RESELECT);
        ArmTimer(TIMER_MEDIA_DEVICE_RESELECT, kReselectMs);
        m_bDeviceReselectArmed = 1;
    }
}

void CPanelMediaWrapper::OnSRCChanged(DWORD source) {
    const DWORD cls = GET_PANEL_CLASS_ID(source);
    if (cls != UI_CLASS_MEDIA) {
        // Class 14 during video gives up the player entirely; any other source only pauses it, and
        // the file stays open for the return to media.
        if (cls == 14 && m_iCategory == 2) {
            if (m_bOpeningFile) SetEvent(m_hCancelOpen);
            m_bAbort = 1;
            WaitOpenFileDone();
            Stop();
            ReleasePlayer();
        } else {
            m_bPauseRequested = 1;
            if (MayTouchPlayer() && m_pPlayer && m_bPlaying) m_pPlayer->Pause();
            KillTimerOf(TIMER_MEDIA_PROGRESS);
        }
    } else if (m_bPlaying && !m_bProgressTimer) {
        ArmTimer(TIMER_MEDIA_PROGRESS, 500);
    }
    // All six are switched off before one is switched on, so at most one is lit. A class without a
    // tile, such as 5, leaves them all dark.
    for (DWORD t : {73u, 74u, 76u, 70u, 71u, 80u})
        Tile(t, 12, 0);
    const DWORD tile = cls == 2    ? 73
                       : cls == 4  ? 74
                       : cls == 12 ? 76
                       : cls == 13 ? 70
                       : cls == 14 ? 71
                       : cls == 23 ? 80
                                   : 0;
    if (tile) Tile(tile, 12, 1);
}

void CPanelMediaWrapper::OnFactoryCmd(DWORD cmd, DWORD value) {
    // Other commands are ignored and keep the previous pair. The values are only stored here;
    // AutoPlayDevice reads them to cut its wait short or to settle on id 20.
    if (cmd < 1 || cmd > 5) return;
    m_idFactoryCmd = cmd;
    m_iFactoryValue = value;
}
