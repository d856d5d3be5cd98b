/*
 * Carries control and data between one iPod session and the iPod pages, the home media tile and
 * the rest of the unit. Commands from the pages, key events, calls, speech sessions and device
 * changes go down as controller calls; the session's listeners bring the iPod's answers back
 * through OnIapMsg, which updates the members here and writes them into the pages. The play state
 * follows what the iPod reports and is not set by Play or Pause. Initialize prepares the
 * controller and its listeners, the first key command connects, and ResetSession clears the state
 * once the controller has stopped, so that the next key command can connect again.
 */
#include "ipod/PaneliPodWrapper.h"

#include <algorithm>
#include <vector>

#include "core/GUI_Quorel.h"
#include "core/GlobalHelpers.h"
#include "core/Messages.h"
#include "core/PanelId.h"
#include "core/SettingsStore.h"
#include "core/WinMain.h"
#include "gl/SkinGL.h"
#include "gl/TextureGL.h"
#include "home/WidgetGL.h"
#include "ipod/IPodController.h"
#include "ipod/IapEvents.h"
#include "ipod/IapListeners.h"
#include "ipod/PaneliPodLibrary.h"
#include "ipod/PaneliPodMain.h"
#include "platform/Kernel.h"
#include "platform/Log.h"
#include "platform/Text.h"

namespace {

constexpr int kSourceIPod = 6;
constexpr int kTileIPod = 6;
constexpr int kArtworkTexture = 3;
constexpr int kMaxArtworkSide = 512;
// The request rounds in OnTrackIndex and OnPosition share one tick, so a round from either holds
// back the other for this long.
constexpr DWORD kRefreshMs = 2000;
// Counts the rounds OnPosition may send before a track index event or a change to playing sets the
// count back to 0.
constexpr int kMaxRefreshes = 3;
// A reported length of 4194304 or more is stored as 0, which OnPosition treats as an unknown
// length.
constexpr int kTrackLengthLimit = 0x400000;

// Key codes of the key-event service that reach the iPod, and its event bits.
constexpr DWORD kKeyPause1 = 119, kKeyPause2 = 128, kKeyPlayPause = 164, kKeyPlay1 = 207, kKeyPlay2 = 255;
constexpr DWORD kKeyNext = 407, kKeyPrevious = 412;
constexpr DWORD kEventRelease = 1, kEventShort = 8, kEventLong = 16;

// Set by a long press that started a wind, cleared by the release that ends it.
BOOL g_bFastWindByKey = 0;
// The same flag for winds started by an iPod command. The two are kept apart so that a release on
// one path does not end a wind started on the other.
BOOL g_bFastWindByCommand = 0;

// Status 3 and 4 are the two wind directions; both count as playing in IsPlaying and are ended
// first by Play and Pause.
bool IsWinding(uint32_t status) {
    return status == 3 || status == 4;
}

// Without a GUI nothing is called and value stays as the caller set it, so a caller that reads a
// result back must preset it.
void ForwardTile(DWORD control, DWORD op, void* value) {
    if (g_pGUI) g_pGUI->ForwardToHome(WIDGET_MEDIA, control, op, value);
}

// A bilinear resize of an RGB565 picture (each channel interpolated on its own).
std::vector<uint16_t> ScaleRgb565(const std::vector<uint16_t>& src, int sw, int sh, int dw, int dh) {
    if (sw == dw && sh == dh) return src;
    std::vector<uint16_t> out(size_t(dw) * size_t(dh));
    // Gives the bare channel value: 0 to 31 for red and blue, 0 to 63 for green.
    auto channel = [](uint16_t p, int c) { return c == 0 ? p >> 11 : c == 1 ? (p >> 5) & 0x3F : p & 0x1F; };
    for (int y = 0; y < dh; ++y) {
        // Maps pixel centres, not edges. Shrinking 4 rows to 2, row 0 lands on 0.5 and blends
        // source rows 0 and 1 equally. Enlarging 2 rows to 4, row 0 would land on -0.25 and is
        // held at 0.
        const float fy = std::max(0.0f, (float(y) + 0.5f) * float(sh) / float(dh) - 0.5f);
        // At the bottom edge both rows become the last one, which repeats the edge instead of
        // reading past the picture.
        const int y0 = std::min(int(fy), sh - 1), y1 = std::min(y0 + 1, sh - 1);
        const float ty = fy - float(y0);
        for (int x = 0; x < dw; ++x) {
            const float fx = std::max(0.0f, (float(x) + 0.5f) * float(sw) / float(dw) - 0.5f);
            const int x0 = std::min(int(fx), sw - 1), x1 = std::min(x0 + 1, sw - 1);
            const float tx = fx - float(x0);
            const uint16_t a = src[size_t(y0) * size_t(sw) + size_t(x0)],
                           b = src[size_t(y0) * size_t(sw) + size_t(x1)];
            const uint16_t c = src[size_t(y1) * size_t(sw) + size_t(x0)],
                           d = src[size_t(y1) * size_t(sw) + size_t(x1)];
            uint16_t v = 0;
            for (int ch = 0; ch < 3; ++ch) {
                const float top = float(channel(a, ch)) * (1 - tx) + float(channel(b, ch)) * tx;
                const float bottom = float(channel(c, ch)) * (1 - tx) + float(channel(d, ch)) * tx;
                // The weights add up to 1, so the rounded value stays within the channel's range
                // and cannot spill into the neighbouring bits when it is shifted into place.
                const int n = int(top * (1 - ty) + bottom * ty + 0.5f);
                v = uint16_t(v | (ch == 0 ? n << 11 : ch == 1 ? n << 5 : n));
            }
            out[size_t(y) * size_t(dw) + size_t(x)] = v;
        }
    }
    return out;
}

bool NameHasZrv(const WCHAR* name) {
    return name && wcsstr16(name, u"ZRV") != nullptr;
}

} // namespace

CPaneliPodWrapper::CPaneliPodWrapper() = default;

// CreateSession keeps a controller handed in here and makes its own only when there is none.
CPaneliPodWrapper::CPaneliPodWrapper(std::unique_ptr<CIPodController> controller)
    : m_pController(std::move(controller)) {}

CPaneliPodWrapper::~CPaneliPodWrapper() {
    // The session ends first: its receive thread calls the listeners until it has ended.
    m_pController.reset();
}

// The settings store is reached through the skin's UI context. Without a skin or a store the word
// reads as 0, the same as a stored 0.
DWORD CPaneliPodWrapper::SettingWord(int index) const {
    CSkinGL* skin = GetSkin();
    auto* s = skin ? static_cast<CSettingsStore*>(skin->GetUIContext()) : nullptr;
    return s ? s->GetWord(index) : 0;
}

DWORD CPaneliPodWrapper::CurrentSourceClass() const {
    return GET_PANEL_CLASS_ID(SettingWord(Settings::idCurSRC));
}

BOOL CPaneliPodWrapper::Initialize(int id, CPanelGL* parentPanel, CSkinGL* skin, CTextGL* textObject,
                                   HWND hWnd, HINSTANCE hInstance, HINSTANCE hPrevInstance, LPWSTR lpCmdLine,
                                   int nCmdShow) {
    CPanelGL::Initialize(id, parentPanel, skin, textObject, hWnd, hInstance, hPrevInstance, lpCmdLine,
                         nCmdShow);
    // The default picture's size is taken before the session exists, while the texture still holds
    // that picture; OnArtwork later scales the iPod's artwork to it.
    if (CTextureGL* art = skin ? skin->GetTexture(kArtworkTexture) : nullptr)
        art->GetSize(&m_iArtworkWidth, &m_iArtworkHeight);
    CreateSession();
    return TRUE;
}

void CPaneliPodWrapper::Render() {
    if (BeginRender()) EndRender();
}

void CPaneliPodWrapper::SetPanels(CPaneliPodMain* main, CPaneliPodLibrary* library) {
    m_pMain = main;
    m_pLibrary = library;
}

void CPaneliPodWrapper::SetSourceAvailable(int index, intptr_t value) {
    if (index == kSourceIPod && m_pMain) {
        m_pMain->SetAvailable(value);
        // A newly plugged iPod without a running session: opening its page starts one.
        if (value && (!m_bSessionStarted || (m_pController && m_pController->IsStopped())))
            m_pMain->SetAutoPlayPending();
    }
    // The library is told about all sources, the main page about the iPod alone.
    if (m_pLibrary) m_pLibrary->SetSourceAvailable(index, value);
}

// A wind counts as playing here, while the page's play state in OnPlayStatus is set for status 1
// alone.
BOOL CPaneliPodWrapper::IsPlaying() {
    return m_iPlayState == 1 || IsWinding(uint32_t(m_iPlayState)) ? 1 : 0;
}

// ---- the session ----------------------------------------------------------------------------------

void CPaneliPodWrapper::CreateSession() {
    if (!m_pController) m_pController = std::make_unique<CIPodController>();
    HWND wnd = m_hWnd;
    // The listeners are owned here and the controller gets bare pointers to them, so they must
    // outlive its use of them.
    m_pGeneralListener = std::make_unique<IapGeneralUiListener>(wnd, this);
    m_pBrowserListener = std::make_unique<IapBrowserListener>(wnd, this);
    m_pPlayerListener = std::make_unique<IapPlayerListener>(wnd, this);
    m_pDataListener = std::make_unique<IapNullDataTransferListener>();
    m_pRemoteListener = std::make_unique<IapRemoteControlListener>(wnd, this);
    m_pController->Setup(0, m_pGeneralListener.get(), m_pBrowserListener.get(), m_pPlayerListener.get(),
                         m_pDataListener.get(), m_pRemoteListener.get());
}

// The started flag is set only after the link is up. A failed attempt leaves it at 0, which
// OnIpodCommand reads as the result, and the next key command tries again. A call during a started
// session does nothing.
void CPaneliPodWrapper::Connect() {
    if (m_bSessionStarted || !m_pController || !m_pController->Connect()) return;
    m_bSessionStarted = 1;
    m_pController->StartIdentification();
    if (m_pMain) m_pMain->SetAvailable(1);
}

// Acts only on a stopped controller; a session that is still running keeps its state and its
// handlers.
void CPaneliPodWrapper::ResetSession() {
    if (!m_pController || !m_pController->IsStopped()) return;
    m_bSessionStarted = 0;
    m_pController->ClearHandlers();
    m_iBrowseDepth = 0;
    if (m_pLibrary) m_pLibrary->SetBrowserLevel(0);
    // 255 stands for no status yet. It differs from the playing status 1, so a new session that
    // reports playing is not dropped by OnPlayStatus as unchanged.
    m_iPlayState = m_iStateBeforeCall = 255;
    // -1 marks both as unknown: index 0 then counts as a change in OnTrackIndex, and the track
    // number is shown without a total.
    m_iTrackIndex = m_iTrackCount = -1;
    m_iTrackLength = m_iTrackPosition = m_iRepeat = m_iShuffle = 0;
    // Clearing the first-index flag lets the next session ask for its track's texts at once
    // instead of waiting for a position event.
    m_bArtworkShown = m_bFirstIndexSeen = 0;
    m_iRefreshCount = 0;
    m_dwLastRefreshTick = 0;
    // Emptied so that the same song after a reconnect differs from the buffer; otherwise OnText
    // would drop it and the page would keep the placeholders.
    m_szTitle[0] = m_szArtist[0] = m_szAlbum[0] = 0;
    m_bTitleKnown = m_bArtistKnown = m_bAlbumKnown = 0;
    ClearTrackInfo();
}

void CPaneliPodWrapper::ClearTrackInfo() {
    if (!m_pMain) return;
    m_pMain->SetArtworkShown(0);
    // A slider being held is left alone, so that the value does not jump under the user's finger.
    // OnPosition keeps to the same rule.
    if (!m_pMain->GetProgressBar().IsPressed()) m_pMain->GetProgressBar().SetValue(0, FALSE);
    m_pMain->SetElapsedTime(0);
    m_pMain->SetRemainingTime(0);
    // The three lines show general captions while no track is known, with the English words as the
    // fallback.
    m_pMain->SetTitle(GetResourceStringOr(111, u"Tracks"));
    m_pMain->SetArtist(GetResourceStringOr(107, u"Artists"));
    m_pMain->SetAlbum(GetResourceStringOr(106, u"Albums"));
    m_pMain->SetTrackNumberText(u"");
    m_pMain->SetPlayState(0);
}

// ---- playback -------------------------------------------------------------------------------------

void CPaneliPodWrapper::Play() {
    // Playback is refused during a call or a speech session, whichever path asks for it through
    // this method.
    if (m_bSpeechActive || m_bCallActive || !m_pController) return;
    SendMuteMsg(1, 0, 43, 1, 300);
    // Asks the controller for the current status rather than using the last reported one. Ending a
    // wind already returns to playing, so no play command follows it.
    if (IsWinding(m_pController->GetPlayStatus()))
        m_pController->EndFastForwardRewind();
    else
        m_pController->Play();
}

void CPaneliPodWrapper::Pause() {
    if (!m_pController) return;
    // Ending a wind alone leaves the iPod playing (under a call, say): the pause follows it, and
    // the release of the button that started the wind has nothing left to end.
    if (IsWinding(m_pController->GetPlayStatus())) m_pController->EndFastForwardRewind();
    m_pController->Pause();
    g_bFastWindByKey = g_bFastWindByCommand = 0;
}

void CPaneliPodWrapper::PlayFF() {
    if (!m_pController) return;
    DebugPrintf(u"MSG:[%s]:\r\n", u"CPaneliPodWrapper::PlayFF");
    m_pController->StartFastForward();
}

void CPaneliPodWrapper::PlayRW() {
    if (!m_pController) return;
    DebugPrintf(u"MSG:[%s]:\r\n", u"CPaneliPodWrapper::PlayRW");
    m_pController->StartRewind();
}

void CPaneliPodWrapper::EndFFRPlay() {
    if (!m_pController) return;
    DebugPrintf(u"MSG:[%s]:\r\n", u"CPaneliPodWrapper::EndFFRPlay");
    m_pController->EndFastForwardRewind();
}

// ---- browsing -------------------------------------------------------------------------------------

void CPaneliPodWrapper::OnSelectItem(int index) {
    if (!m_pController) return;
    DebugPrintf(
        u"............CPaneliPodWrapper OnSelectItem: %d, browserGetHierarchyType: %d............\r\n", index,
        m_pController->BrowserGetHierarchy());
    if (m_pController->BrowserIsAtLeaf()) {
        // The first argument tells a track list (0) from another kind of leaf list (1).
        m_pController->PlayItem(m_pController->BrowserIsAtTracks() ? 0 : 1, uint32_t(index));
        return;
    }
    // The old rows go before the request, so that the new level's rows are not added behind them.
    if (m_pLibrary) m_pLibrary->GetItemList().RemoveAll();
    ++m_iBrowseDepth;
    if (m_pLibrary) m_pLibrary->SetBrowserLevel(m_iBrowseDepth);
    m_pController->BrowserSelect(uint32_t(index));
}

// Depth 0 is the root, where there is nothing to go back to and the call is ignored.
void CPaneliPodWrapper::BrowseBack() {
    if (!m_pController || m_iBrowseDepth <= 0) return;
    if (m_pLibrary) m_pLibrary->GetItemList().RemoveAll();
    --m_iBrowseDepth;
    m_pController->BrowserBack();
    if (m_pLibrary) m_pLibrary->SetBrowserLevel(m_iBrowseDepth);
}

// ---- commands -------------------------------------------------------------------------------------

void CPaneliPodWrapper::OnIpodCommand(int command, int param) {
    switch (command) {
    case IPOD_CMD_SELECT_ITEM:
        OnSelectItem(param);
        break;
    case IPOD_CMD_KEY:
        // A session whose link was lost after the device's removal was announced starts afresh.
        if (m_bSessionStarted && m_pController && m_pController->IsStopped()) ResetSession();
        // The first key command of whatever kind opens the session, and is then carried out. If
        // the connection fails the key is dropped, and the unit goes home when the iPod is the
        // current source.
        if (!m_bSessionStarted) {
            Connect();
            if (!m_bSessionStarted) {
                if (CurrentSourceClass() == UI_CLASS_IPOD) SwitchPage(UI_CLASS_HOME, -1, 1, 0, nullptr, 0);
                return;
            }
        }
        OnKeyCommand(param);
        break;
    case IPOD_CMD_BACK:
        BrowseBack();
        break;
    case IPOD_CMD_PLAY_MODE: {
        if (!m_pController || !m_bSessionStarted) return;
        // Repeat first, then shuffle, for each play mode.
        static const uint8_t kModes[4][2] = {{0, 0}, {2, 0}, {1, 0}, {0, 1}};
        // Keeps the index within the table of four modes.
        if (param < 0 || param > 3) return;
        // The members here are not touched: they follow the iPod's own repeat and shuffle events.
        // Mode 2 sends repeat 1 and shuffle 0, and those values reported back give icon 2 in
        // UpdatePlayModeIcon.
        m_pController->SetRepeat(kModes[param][0]);
        m_pController->SetShuffle(kModes[param][1]);
        break;
    }
    default:
        break;
    }
}

void CPaneliPodWrapper::OnKeyCommand(int param) {
    // The top byte is the kind of press, read as signed, and the lower 24 bits are the key.
    // 0x02000005 gives kind 2 and key 5; 0xFF000005 gives kind -1 and key 5.
    const int kind = int(int8_t(uint32_t(param) >> 24));
    const int key = param & 0xFFFFFF;
    switch (key) {
    case IPOD_KEY_CLEAR:
        ClearTrackInfo();
        break;
    case IPOD_KEY_PLAY:
        Play();
        break;
    case IPOD_KEY_PAUSE:
        Pause();
        break;
    case IPOD_KEY_NEXT:
    case IPOD_KEY_PREVIOUS: {
        const bool next = key == IPOD_KEY_NEXT;
        if (kind == IPOD_PRESS_CLICK) {
            if (!m_pController) return;
            next ? m_pController->NextTrack() : m_pController->PreviousTrack();
            if (m_pMain) m_pMain->ShowSkipAnimation(next);
        } else if (kind == IPOD_PRESS_LONG) {
            // Remembered so that the release ends the wind; the release after a plain click finds
            // the flag at 0 and sends nothing.
            g_bFastWindByCommand = 1;
            next ? PlayFF() : PlayRW();
        } else if (kind == IPOD_PRESS_RELEASE && g_bFastWindByCommand) {
            g_bFastWindByCommand = 0;
            EndFFRPlay();
        }
        break;
    }
    default:
        break;
    }
}

// ---- keys and hooks -------------------------------------------------------------------------------

BOOL CPaneliPodWrapper::OnKey(DWORD code, DWORD event) {
    switch (code) {
    case kKeyPause1:
    case kKeyPause2:
        if (event == kEventRelease) Pause();
        break;
    case kKeyPlayPause:
        if (event != kEventRelease) break;
        // Decides by the last reported status. During a wind (3 or 4) this is not 1, so the key
        // goes to Play, which ends the wind.
        if (m_iPlayState == 1) {
            Pause();
        } else {
            SwitchAudioSRC(1, 0, 400, 1);
            Play();
        }
        break;
    case kKeyPlay1:
    case kKeyPlay2:
        if (event != kEventRelease) break;
        SwitchAudioSRC(1, 0, 400, 1);
        Play();
        break;
    case kKeyNext:
    case kKeyPrevious: {
        const bool next = code == kKeyNext;
        if (event == kEventShort) {
            if (!m_pController) break;
            next ? m_pController->NextTrack() : m_pController->PreviousTrack();
            if (m_pMain) m_pMain->ShowSkipAnimation(next);
        } else if (event == kEventLong) {
            g_bFastWindByKey = 1;
            next ? PlayFF() : PlayRW();
        } else if (event == kEventRelease && g_bFastWindByKey) {
            g_bFastWindByKey = 0;
            EndFFRPlay();
        }
        break;
    }
    default:
        break;
    }
    return 1;
}

void CPaneliPodWrapper::OnSystemPowerStatePrepare(int state) {
    CPanelGL::OnSystemPowerStatePrepare(state);
    if (state == 0 || state == 3) Pause();
}

void CPaneliPodWrapper::OnSRCChanged(DWORD source) {
    if (GET_PANEL_CLASS_ID(source) == UI_CLASS_IPOD) {
        // What played before the iPod took over, to return to when it is unplugged.
        const DWORD before = SettingWord(Settings::idPreSRC);
        // A change from one iPod page to another has the iPod itself as the previous source; the
        // older entry is then kept, or there would be nothing to return to.
        if (GET_PANEL_CLASS_ID(before) != UI_CLASS_IPOD) m_dwSourceBefore = before;
        return;
    }
    // Another source has taken over, so the iPod must not play on beneath it.
    if (m_iPlayState == 1) Pause();
}

void CPaneliPodWrapper::ReturnToSourceBefore() {
    const DWORD before = m_dwSourceBefore;
    const DWORD cls = GET_PANEL_CLASS_ID(before);
    // Class 0 means that no source was remembered. Home and the iPod itself are no use as a place
    // to return to, so these cases end at home.
    if (cls == 0 || cls == UI_CLASS_HOME || cls == UI_CLASS_IPOD) {
        SwitchPage(UI_CLASS_HOME, -1, 1, 0, nullptr, 0);
        return;
    }
    DebugPrintf(u"MSG:[%s]: back to 0x%x\r\n", u"CPaneliPodWrapper::ReturnToSourceBefore", unsigned(before));
    // Its page takes the source again when it is shown.
    const DWORD page = GET_PANEL_PAGE_ID(before);
    // The wrapper's page number names no page to show, so -1 is passed in its place.
    SwitchPage(int(cls), page == PANEL_PAGE_WRAPPER ? -1 : int(page), 1, 0, nullptr, 0);
}

void CPaneliPodWrapper::OnReverseModeChange(BOOL reverse) {
    CPanelGL::OnReverseModeChange(reverse);
    if (reverse && m_pMain) m_pMain->StopPlayNextFFStatus();
}

void CPaneliPodWrapper::OnSRStart() {
    // Taken before the pause, since the status event that follows the pause changes m_iPlayState.
    m_bPlayingBeforeSR = m_iPlayState == 1;
    if (m_bPlayingBeforeSR) Pause();
}

void CPaneliPodWrapper::OnSRTerminate() {
    // Resumes only what the speech session interrupted, and only while the iPod is still the
    // source.
    if (!m_bPlayingBeforeSR || CurrentSourceClass() != UI_CLASS_IPOD) return;
    SwitchAudioSRC(1, 0, 400, 1);
    Play();
}

void CPaneliPodWrapper::OnPhoneCallState(BOOL active, LPARAM) {
    // Set before the source check, so that Play is blocked during a call under another source too,
    // and cleared before the Play below, which would otherwise refuse.
    m_bCallActive = active;
    if (CurrentSourceClass() != UI_CLASS_IPOD) return;
    if (active) {
        // Must be saved before Pause, because it decides whether the end of the call resumes
        // playback.
        m_iStateBeforeCall = m_iPlayState;
        Pause();
        if (m_pMain) m_pMain->StopPlayNextFFStatus();
    } else if (m_iStateBeforeCall == 1) {
        Play();
    }
}

void CPaneliPodWrapper::OnDeviceArrivedReady(const WCHAR* name) {
    if (!NameHasZrv(name)) return;
    // Comes before the page switch, because the page returns home when the iPod counts as gone.
    if (m_pMain) m_pMain->SetAvailable(1);
    if (CurrentSourceClass() != UI_CLASS_IPOD) SwitchPage(UI_CLASS_IPOD, 0, 1, 0, nullptr, 0);
}

void CPaneliPodWrapper::OnDeviceRemovedReady(const WCHAR* name) {
    if (!NameHasZrv(name)) return;
    // Has no effect if the controller has not stopped yet; the next key command then makes up for
    // it.
    ResetSession();
    if (m_pMain) m_pMain->SetAvailable(0);
    if (CurrentSourceClass() == UI_CLASS_IPOD) ReturnToSourceBefore();
    // Starts at -1 so that an unanswered query does not look like the iPod. The tile is cleared
    // only if it shows the iPod, which leaves another source's title and artist in place.
    int device = -1;
    ForwardTile(207, WIDGET_OP_GET, &device);
    if (device == kTileIPod) {
        ForwardTile(207, WIDGET_OP_SET, nullptr);
        ForwardTile(130, WIDGET_OP_TEXT, nullptr);
        ForwardTile(129, WIDGET_OP_TEXT, nullptr);
    }
    m_bArtworkShown = 0;
    TellTileArtwork();
}

// ---- the iPod's events ----------------------------------------------------------------------------

void CPaneliPodWrapper::TellTileArtwork() {
    ForwardTile(138, WIDGET_OP_SET, &m_bArtworkShown);
}

// Depending on the type, value is a plain number or a pointer to a text, a picture or a list
// entry. The pointer types are checked for null before the cast.
void CPaneliPodWrapper::OnIapMsg(int type, intptr_t value) {
    switch (type) {
    case IPOD_EVT_AUTHENTICATION:
        // The browser starts only after a successful authentication.
        if (value && m_pController) m_pController->BrowserStart();
        break;
    case IPOD_EVT_PLAY_STATUS:
        OnPlayStatus(int(value));
        break;
    case IPOD_EVT_ALBUM:
    case IPOD_EVT_ARTIST:
    case IPOD_EVT_TITLE:
        if (value) OnText(type, reinterpret_cast<const WCHAR*>(value));
        break;
    case IPOD_EVT_ARTWORK:
        if (value) OnArtwork(reinterpret_cast<const ArtworkImage*>(value));
        break;
    case IPOD_EVT_TRACK_INDEX:
        OnTrackIndex(int(value));
        break;
    case IPOD_EVT_TRACK_LENGTH:
        // The stored 0 also keeps OnPosition from dividing by the length.
        m_iTrackLength = int(value) < kTrackLengthLimit ? int(value) : 0;
        break;
    case IPOD_EVT_REPEAT:
        m_iRepeat = int(value);
        UpdatePlayModeIcon();
        break;
    case IPOD_EVT_SHUFFLE:
        m_iShuffle = int(value);
        UpdatePlayModeIcon();
        break;
    case IPOD_EVT_POSITION:
        OnPosition(int(value));
        break;
    case IPOD_EVT_ARTWORK_AVAILABLE:
        OnArtworkAvailable(int(value));
        break;
    case IPOD_EVT_EXTENDED_MODE:
        if (value && m_pController) {
            // Starts the player and puts the browser at its root; the record count event then
            // continues in OnListCount.
            m_pController->PlayerStart();
            m_pController->BrowserResetToRoot();
        }
        break;
    case IPOD_EVT_RECORD_COUNT:
        OnListCount(int(value));
        break;
    case IPOD_EVT_TOP_ITEM:
        if (value && m_pLibrary) {
            const auto* r = reinterpret_cast<const IapIndexValue*>(value);
            m_pLibrary->AddCategoryItem(r->index, r->value);
        }
        break;
    case IPOD_EVT_RECORD:
        if (value && m_pLibrary) {
            const auto* r = reinterpret_cast<const IapRecordEntry*>(value);
            m_pLibrary->AddRecordItem(r->index, r->name.c_str());
        }
        break;
    case IPOD_EVT_LIST_END:
        OnListEnd();
        break;
    case IPOD_EVT_PLAYING_TRACKS:
        if (int(value) == m_iTrackCount) break;
        m_iTrackCount = int(value);
        UpdateTrackNumberText();
        break;
    default:
        break;
    }
}

void CPaneliPodWrapper::OnPlayStatus(int status) {
    // Repeated reports stop here, so the page or source switch below happens once per change to
    // playing.
    if (status == m_iPlayState) return;
    m_iPlayState = status;
    if (m_pMain) m_pMain->SetPlayState(status == 1);
    if (status != 1) return;
    // Lets the position events ask for the texts again, with a fresh allowance of rounds.
    m_bTitleKnown = m_bArtistKnown = m_bAlbumKnown = 0;
    m_iRefreshCount = 0;
    SendMuteMsg(1, 0, 43, 1, 300);
    // From home or an iPod page only the source changes and the screen stays; from another page
    // the iPod page is opened.
    const DWORD shown = GET_PANEL_CLASS_ID(SettingWord(Settings::idCurPanel));
    if (shown == UI_CLASS_HOME || shown == UI_CLASS_IPOD)
        SwitchMediaClassSRC(MAKE_PANEL_ID(UI_CLASS_IPOD, 0), 0);
    else
        SwitchPage(UI_CLASS_IPOD, 0, 0, 0, nullptr, 0);
}

void CPaneliPodWrapper::OnText(int code, const WCHAR* text) {
    WCHAR* buffer = code == IPOD_EVT_TITLE ? m_szTitle : code == IPOD_EVT_ARTIST ? m_szArtist : m_szAlbum;
    // Cut to the buffer first, so that a long text that was already shown compares equal.
    WCHAR cut[kTextChars];
    int n = 0;
    while (n < kTextChars - 1 && text[n])
        cut[n] = text[n], ++n;
    cut[n] = 0;
    // An unchanged text ends here and its known flag stays as it was, so OnPosition may ask for it
    // again within its rounds.
    if (wcscmp16(cut, buffer) == 0) return;
    std::copy(cut, cut + n + 1, buffer);
    switch (code) {
    case IPOD_EVT_TITLE:
        if (m_pMain) {
            m_pMain->SetTitle(buffer);
            m_pMain->UpdateMediaTile();
        }
        m_bTitleKnown = 1;
        break;
    case IPOD_EVT_ARTIST:
        if (m_pMain) {
            m_pMain->SetArtist(buffer);
            m_pMain->UpdateMediaTile();
        }
        m_bArtistKnown = 1;
        break;
    default:
        // The tile mirrors title and artist but not the album, so it needs no update here.
        if (m_pMain) m_pMain->SetAlbum(buffer);
        m_bAlbumKnown = 1;
        break;
    }
}

void CPaneliPodWrapper::OnArtwork(const ArtworkImage* image) {
    std::vector<uint16_t> pixels;
    if (!image || image->data.empty() || !image->ToRgb565(&pixels)) {
        DebugPrintf(u"WAR:[%s]: artwork without usable pixels\r\n", u"CPaneliPodWrapper::OnArtwork");
        return;
    }
    // The page and the tile draw the texture at the default picture's size: the iPod's picture is
    // scaled to it (at most 512 x 512) rather than filling only a corner of it.
    int w = std::min(m_iArtworkWidth > 0 ? m_iArtworkWidth : int(image->width), kMaxArtworkSide);
    int h = std::min(m_iArtworkHeight > 0 ? m_iArtworkHeight : int(image->height), kMaxArtworkSide);
    const std::vector<uint16_t> scaled = ScaleRgb565(pixels, image->width, image->height, w, h);
    CSkinGL* skin = GetSkin();
    if (!skin || !skin->ReloadTextureFromBuff(kArtworkTexture, scaled.data(), 0, w, h, 2, 0, GL_LINEAR, 1)) {
        DebugPrintf(u"WAR:[%s]: artwork texture not replaced\r\n", u"CPaneliPodWrapper::OnArtwork");
        return;
    }
    // The page and the tile switch to the artwork only after the texture has been replaced, so a
    // failed upload leaves them showing what they had.
    if (m_pMain) m_pMain->SetArtworkShown(1);
    m_bArtworkShown = 1;
    TellTileArtwork();
}

void CPaneliPodWrapper::OnArtworkAvailable(int available) {
    // Available artwork needs no action here; OnArtwork shows it when the picture itself arrives.
    if (available) return;
    if (m_pMain) m_pMain->SetArtworkShown(0);
    // The artwork overwrote the default picture's texture, so the default is loaded again from the
    // skin file. If it was not overwritten, the reload is spared.
    if (m_bArtworkShown) {
        CSkinGL* skin = GetSkin();
        auto* s = skin ? static_cast<CSettingsStore*>(skin->GetUIContext()) : nullptr;
        if (skin && s)
            skin->ReloadTextureFromSkin(kArtworkTexture, s->GetString(Settings::strSkinFileName).GetText());
    }
    m_bArtworkShown = 0;
    TellTileArtwork();
}

void CPaneliPodWrapper::OnTrackIndex(int index) {
    // Done even when the index is unchanged, so a repeated report also renews the allowance for
    // OnPosition.
    m_bTitleKnown = m_bArtistKnown = m_bAlbumKnown = 0;
    m_iRefreshCount = 0;
    if (index < 0 || index == m_iTrackIndex) return;
    m_iTrackIndex = index;
    // Only the first index of a session asks for its texts and artwork here; for later tracks the
    // rounds in OnPosition do so.
    if (!m_bFirstIndexSeen) {
        m_bFirstIndexSeen = 1;
        const DWORD now = GetTickCount();
        // The unsigned difference stays right when the tick count wraps: from 0xFFFFFF00 to 0x700
        // gives 0x800, or 2048 ms, which is over the limit.
        if (m_pController && now - m_dwLastRefreshTick > kRefreshMs) {
            m_dwLastRefreshTick = now;
            m_pController->RequestTrackTitle(uint32_t(index));
            m_pController->RequestTrackAlbum(uint32_t(index));
            m_pController->RequestTrackArtist(uint32_t(index));
            m_pController->RequestArtwork(uint32_t(index));
        }
    }
    UpdateTrackNumberText();
    const int count = m_iTrackCount;
    // Index and count go in as 16 bits each, low byte first. Index 300 (0x012C) with count 500
    // (0x01F4) gives 0x2C01F401. An unknown count of -1 goes out as 0xFFFF.
    const WPARAM w = WPARAM(uint32_t(index & 0xFF) << 24 | uint32_t((index >> 8) & 0xFF) << 16 |
                            uint32_t(count & 0xFF) << 8 | uint32_t((count >> 8) & 0xFF));
    if (HWND wnd = m_hWnd) PostMessage(wnd, WM_VEHICLE_TRACK_INFO, w, 18);
}

void CPaneliPodWrapper::UpdateTrackNumberText() {
    WCHAR text[32];
    // The index counts from 0 and the text from 1: index 4 gives "5" while the count is unknown
    // and "5/12" with 12 tracks.
    if (m_iTrackCount == -1)
        wsprintf(text, u"%d", m_iTrackIndex + 1);
    else
        wsprintf(text, u"%d/%d", m_iTrackIndex + 1, m_iTrackCount);
    if (m_pMain) m_pMain->SetTrackNumberText(text);
}

// Position events drive both the time display and the repeated requests for missing track data.
// While the GUI is presenting, the requests are held back but the display is still updated.
void CPaneliPodWrapper::OnPosition(int seconds) {
    m_iTrackPosition = seconds;
    const bool presenting = g_pGUI && g_pGUI->IsPresenting();
    if (!presenting && m_pController) {
        const DWORD now = GetTickCount();
        if (now - m_dwLastRefreshTick > kRefreshMs) {
            m_dwLastRefreshTick = now;
            // At most three rounds go out, more than two seconds apart. Texts already received are
            // left out, but the artwork is requested in each round.
            if (m_iRefreshCount < kMaxRefreshes) {
                ++m_iRefreshCount;
                const uint32_t i = uint32_t(m_iTrackIndex);
                m_pController->RequestNumPlayingTracks();
                m_pController->RequestPlayStatus();
                if (!m_bTitleKnown) m_pController->RequestTrackTitle(i);
                if (!m_bAlbumKnown) m_pController->RequestTrackAlbum(i);
                if (!m_bArtistKnown) m_pController->RequestTrackArtist(i);
                m_pController->RequestArtwork(i);
            }
        }
    }
    if (!m_pMain) return;
    CSliderGL& bar = m_pMain->GetProgressBar();
    int remaining = 0;
    if (m_iTrackLength != 0) {
        // The bar runs from 0 to 512: second 60 of 240 gives 128. The product is formed in 64 bits
        // so that a large position cannot overflow it.
        if (!bar.IsPressed()) bar.SetValue(int(int64_t(seconds) * 512 / m_iTrackLength), FALSE);
        m_pMain->SetElapsedTime(seconds);
        remaining = m_iTrackLength - seconds;
    } else {
        // With the length unknown, bar and times stay at 0, even though the position itself is
        // reported.
        if (!bar.IsPressed()) bar.SetValue(0, FALSE);
        m_pMain->SetElapsedTime(0);
    }
    m_pMain->SetRemainingTime(remaining);
}

void CPaneliPodWrapper::UpdatePlayModeIcon() {
    // The order of the tests sets the priority: repeat 1 wins over shuffle, and shuffle wins over
    // repeat 2. Repeat 2 with shuffle on therefore shows icon 3.
    int icon = 0;
    if (m_iRepeat == 1)
        icon = 2;
    else if (m_iShuffle != 0)
        icon = 3;
    else if (m_iRepeat == 2)
        icon = 1;
    if (m_pMain) m_pMain->SetPlayModeIcon(icon);
}

void CPaneliPodWrapper::OnListCount(int count) {
    if (!m_pController) return;
    const BOOL leaf = m_pController->BrowserIsAtLeaf();
    // An empty list has nothing to request, but the library is still told the count of 0.
    if (count > 0) m_pController->BrowserRequestItems(0, uint32_t(count));
    if (m_pLibrary) m_pLibrary->SetItemCount(count, leaf);
    m_pController->Play();
    // The answer arrives as a track index event and fills in the track number through
    // OnTrackIndex.
    m_pController->RequestTrackIndex();
}

// Skips the root level: once its list is complete, entry 0 is opened at once and the library
// starts at depth 1. Deeper lists and leaf lists are left for the user to choose from.
void CPaneliPodWrapper::OnListEnd() {
    if (!m_pController || m_iBrowseDepth != 0 || m_pController->BrowserIsAtLeaf()) return;
    // The root's rows are dropped so that they do not mix with those of the level being opened.
    if (m_pLibrary) m_pLibrary->GetItemList().RemoveAll();
    m_pController->BrowserSelect(0);
    m_iBrowseDepth = 1;
    if (m_pLibrary) m_pLibrary->SetBrowserLevel(1);
}
