/*
 * Shows the phone's current track, turns taps and swipes into Bluetooth commands, and copies its
 * state to the home tile and the smart bar. Buttons change nothing on screen themselves: a command
 * goes out, and the icons, texts and times follow when SetPlayState, SetTrackInfo or the time
 * setters are called. Initialize must run first, because it builds the controls and records the
 * places a track slide returns to. OnEnterPanel takes the audio source and arms a one-time resume,
 * which UpdateFrameState carries out from Render. The tile is written only while it is free or
 * already Bluetooth's, so another device's display is left alone.
 */
#include "bluetooth/PanelBluetoothA2dp.h"

#include <cstring>
#include <iterator>

#include "gl/BarGL.h"

#include "bluetooth/BtPageSettings.h"
#include "core/GUI_Quorel.h"
#include "core/GlobalHelpers.h"
#include "core/Messages.h"
#include "core/PanelId.h"
#include "core/WinMain.h"
#include "gl/ScreenImage.h"
#include "gl/ScreenMetrics.h"
#include "gl/SkinGL.h"
#include "gl/SwipeGesture.h"
#include "home/SmartBar.h"
#include "home/WidgetGL.h"
#include "platform/DisplayEscape.h"
#include "platform/Kernel.h"
#include "platform/Log.h"

using namespace btpage;

// Set by Initialize, not by the constructor, so it stays null until the page has been built.
CPanelBluetoothA2dp* g_pBtA2dpPanel = nullptr;

namespace {

// Music codes of Bluetooth command 3.
constexpr int kMusicPlay = 1, kMusicPause = 2, kMusicNext = 3, kMusicPrev = 4, kMusicAllowAudio = 15;
// Command 3 carries one of the codes above as its parameter; command 9 carries the address of an
// int that receives the answer.
constexpr int kCmdMusic = 3, kCmdIsStreaming = 9;
// Value of the home tile's control 207 while Bluetooth owns the tile; 0 there means the tile is
// free.
constexpr int kTileBluetooth = 11;
// Wait after entry before the automatic play, so that a connection or play state pushed meanwhile
// is taken into account.
constexpr DWORD kAutoResumeMs = 500;
constexpr float kSlideX = 1000;

// Design places of the track display: 300-wide lines, each with its icon 35 before the text (the
// caption starts 10 in); right to left a line is mirrored inside its span.
constexpr float kLineX = 110, kIconX = -65, kLineLeft = -100, kLineRight = kLineX + 150;
// Shares its index with m_lines: status, title, artist, third line, from top to bottom.
constexpr float kLineY[4] = {150, 95, 45, -5};

void Music(int code) {
    SendBluetoothCommand(kCmdMusic, code);
}

} // namespace

CPanelBluetoothA2dp::CPanelBluetoothA2dp()
    : m_bPlayingFlag(0), m_bConnected(0), m_iElapsed(0), m_iRemaining(0), m_pBarMedia(nullptr),
      m_bAutoResume(0), m_dwEnterTime(0), m_bSlideRunning(0), m_bSlideForward(0), m_slideHome{} {}

// The pointer is cleared only if it still names this object; a newer page may have put itself
// there already.
CPanelBluetoothA2dp::~CPanelBluetoothA2dp() {
    if (g_pBtA2dpPanel == this) g_pBtA2dpPanel = nullptr;
}

// Minutes are not folded into hours: 3725 seconds gives "62:05". Even the largest int needs 11
// characters and the terminator, so 16 are enough.
void CPanelBluetoothA2dp::FormatTime(int seconds, WCHAR out[16]) {
    if (seconds < 0) seconds = 0;
    wsprintf(out, u"%02d:%02d", seconds / 60, seconds % 60);
}

// Covers the buttons with just a normal and a pressed picture. The skin comes from GetSkin(), so
// the base class must be initialized before the first call.
void CPanelBluetoothA2dp::MakeButton(CButtonGL& b, int id, int normal, int pressed, float x, float y) {
    CSkinGL* skin = GetSkin();
    b.Initialize(id, this, Tex(skin, normal), nullptr, Tex(skin, pressed), nullptr, nullptr, nullptr, nullptr,
                 nullptr);
    b.SetNotify(PanelOnNotify, this);
    b.SetHitScale(2, 2);
    b.SetCaptionAlign(5, 0, 0);
    b.SetPos(x, y, 0, FALSE);
}

BOOL CPanelBluetoothA2dp::Initialize(int id, CPanelGL* parentPanel, CSkinGL* skin, CTextGL* textObject,
                                     HWND hWnd, HINSTANCE hInstance, HINSTANCE hPrevInstance,
                                     LPWSTR lpCmdLine, int nCmdShow) {
    CPanelGL::Initialize(id, parentPanel, skin, textObject, hWnd, hInstance, hPrevInstance, lpCmdLine,
                         nCmdShow);
    g_pBtA2dpPanel = this;
    ShowStatusBar(TRUE);

    m_imgOverlay.Initialize(0, this, Tex(skin, 460), nullptr, TRUE);
    m_imgOverlay.SetSizeWH(ScreenMetrics::Width(), ScreenMetrics::Height(), FALSE);
    m_imgCover.Initialize(0, this, Tex(skin, 201), nullptr, TRUE);
    m_imgCover.SetUniformScale(0.884f);
    m_imgCover.SetPos(SX(-220), SY(60), 0, FALSE);
    m_imgConnected.Initialize(0, this, Tex(skin, 298), nullptr, TRUE);
    m_imgConnected.SetPos(SX(LineX(kIconX, kLineLeft, kLineRight)), SY(kLineY[0]), 0, FALSE);
    const int lineIcons[3] = {206, 207, 214};
    for (int i = 0; i < 3; ++i) {
        m_imgLineIcon[i].Initialize(0, this, Tex(skin, lineIcons[i]), nullptr, TRUE);
        m_imgLineIcon[i].SetPos(SX(LineX(kIconX, kLineLeft, kLineRight)), SY(kLineY[i + 1]), 0, FALSE);
    }
    const int lineIds[4] = {IDC_BTM_STATUS, IDC_BTM_TITLE, IDC_BTM_ARTIST, IDC_BTM_THIRD};
    for (int i = 0; i < 4; ++i) {
        CButtonGL& l = m_lines[i];
        l.Initialize(lineIds[i], this, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                     nullptr);
        l.SetSizeWH(int(SX(300)), int(SY(40)), FALSE);
        // The lines have no pictures and serve as text fields only.
        l.ShowBackground(0);
        l.SetCaptionSize(i < 2 ? 22 : 17, i < 2 ? 22 : 17);
        // Right to left the inset changes sign, so the text keeps its 10 units from the edge where
        // it starts.
        const bool rtl = IsLanguageRightToLeft();
        l.SetCaptionAlign(LineTextAlign(), SX(rtl ? -10 : 10), 0);
        l.SetPos(SX(LineX(kLineX, kLineLeft, kLineRight)), SY(kLineY[i]), 0, FALSE);
    }
    for (CButtonGL* t : {&m_lblElapsed, &m_lblRemaining}) {
        t->Initialize(0, this, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
        t->SetSizeWH(int(SX(50)), int(SY(24)), FALSE);
        t->ShowBackground(0);
        // 15: at 18 our digits ran out of both ends of the 50-wide times.
        t->SetCaptionSize(15, 15);
        t->SetSubCaptionSize(12);
        t->SetCaptionAlign(5, 0, 0);
    }
    // The bar is 511 wide and centred at 60, so the two times are centred under its ends, at
    // -195.5 and 315.5.
    const float barHalf = 511.0f / 2;
    m_lblElapsed.SetPos(SX(60 - barHalf), SY(-110), 0, FALSE);
    m_lblRemaining.SetPos(SX(60 + barHalf), SY(-110), 0, FALSE);

    SliderParams sp{};
    sp.idTrackTexture = 203;
    sp.idFillTexture = 202;
    sp.idThumbTexture = 210;
    sp.width = int(511 * ScreenMetrics::ScaleX());
    sp.height = int(SY(20));
    sp.orientation = 0;
    m_progress.Initialize(IDC_BTM_PROGRESS, this, &sp, skin);
    // UpdateProgress scales the position to the same 512 steps; change both together.
    m_progress.SetRange(0, 512);
    m_progress.SetAutoHideButtons(TRUE);
    m_progress.SetTrackStretch(TRUE);
    m_progress.SetPos(SX(60), SY(-80), 0, FALSE);

    MakeButton(m_btnHome, IDC_BTM_HOME, 205, 204, SX(-330), SY(-195));
    MakeButton(m_btnPrev, IDC_BTM_PREV, 218, 217, SX(-120), SY(-195));
    MakeButton(m_btnPlay, IDC_BTM_PLAY, 209, 208, 0, SY(-195));
    // Play and pause share one place. SetPlayState shows exactly one of them, and pause starts
    // hidden because nothing is playing yet.
    MakeButton(m_btnPause, IDC_BTM_PAUSE, 228, 227, 0, SY(-195));
    MakeButton(m_btnNext, IDC_BTM_NEXT, 226, 225, SX(120), SY(-195));
    MakeButton(m_btnList, IDC_BTM_LIST, 216, 215, SX(330), SY(-195));
    m_btnPause.Show(FALSE, FALSE);

    ResetTexts();
    // Replaces the "Unknown" texts that ResetTexts has just set, so this must come after it. They
    // come back on a disconnect, where ResetTexts runs alone.
    m_lines[1].SetCaption(GetResourceStringOr(111, u"Tracks"), FALSE, nullptr);
    m_lines[2].SetCaption(GetResourceStringOr(107, u"Artists"), FALSE, nullptr);

    // Recorded after every SetPos above, since a slide brings the objects back to exactly these
    // places. The values are already scaled and go back to SetPos without SX or SY.
    CObjectGL* objs[9];
    const int n = SlideObjects(objs);
    for (int i = 0; i < n; ++i) {
        m_slideHome[i][0] = objs[i]->GetPosX();
        m_slideHome[i][1] = objs[i]->GetPosY();
    }
    return 1;
}

// Resets texts only. The stored times and the progress bar are separate, and OnA2dpConnected
// clears them itself.
void CPanelBluetoothA2dp::ResetTexts() {
    WCHAR t[16];
    FormatTime(0, t);
    m_lblElapsed.SetCaption(t, FALSE, nullptr);
    m_lblRemaining.SetCaption(t, FALSE, nullptr);
    m_lines[0].SetCaption(GetResourceStringOr(11, u"Bluetooth"), FALSE, nullptr);
    WCHAR unknown[96];
    wsprintf(unknown, u"%s %s", GetResourceStringOr(32, u"Unknown"), GetResourceStringOr(111, u"Tracks"));
    m_lines[1].SetCaption(unknown, FALSE, nullptr);
    m_lines[2].SetCaption(unknown, FALSE, nullptr);
    m_lines[3].SetCaption(GetResourceStringOr(106, u"Albums"), FALSE, nullptr);
}

// One cover, one connection icon, three line icons and four lines make nine. The callers' arrays
// and m_slideHome are sized for that, so a tenth object needs all of them enlarged. The order must
// stay fixed between calls, because the index also selects the home place.
int CPanelBluetoothA2dp::SlideObjects(CObjectGL** out) {
    int n = 0;
    out[n++] = &m_imgCover;
    out[n++] = &m_imgConnected;
    for (CImageGL& i : m_imgLineIcon)
        out[n++] = &i;
    for (CButtonGL& l : m_lines)
        out[n++] = &l;
    return n;
}

// ---- the home tile and the smart bar ------------------------------------------------------------

void CPanelBluetoothA2dp::ForwardTile(DWORD control, DWORD op, void* value) {
    // Without the application object nothing is forwarded, and a GET leaves the caller's variable
    // as it was.
    if (g_pGUI) g_pGUI->ForwardToHome(WIDGET_MEDIA, control, op, value);
}

// Starts from -1 so that an unanswered query matches neither 0 (free) nor 11 (Bluetooth), and
// callers then leave the tile alone.
int CPanelBluetoothA2dp::TileDevice() {
    int device = -1;
    ForwardTile(207, WIDGET_OP_GET, &device);
    return device;
}

// Tests for this very page, while IsBluetoothClassSource accepts any source of the Bluetooth
// class.
BOOL CPanelBluetoothA2dp::IsCurrentPage() const {
    return BtPageSettingWord(Settings::idCurPanel) == DWORD(MAKE_PANEL_ID(UI_CLASS_BLUETOOTH, 2));
}

BOOL CPanelBluetoothA2dp::IsBluetoothClassSource() const {
    return GET_PANEL_CLASS_ID(BtPageSettingWord(Settings::idCurSRC)) == UI_CLASS_BLUETOOTH;
}

// ---- entry and exit ---------------------------------------------------------------------------

void CPanelBluetoothA2dp::OnEnterPanel(int param, int type, CObjectGL* reference) {
    FadeInOnEnter(param, type, reference);
    if (GetCurrentAudioSRC() != 1) {
        DebugPrintf(u"MSG:[%s]: SwitchMediaClassSRC & SwitchAudioSRC \r\n",
                    u"CPanelBluetoothA2dp::OnEnterPanel");
        SwitchAudioSRC(1, 1, 400, 1);
        // Stays 0 if the command writes nothing, which counts as not streaming. The answer is read
        // straight after the call, so it has to be written before the call returns.
        int streaming = 0;
        SendBluetoothCommand(kCmdIsStreaming, reinterpret_cast<LPARAM>(&streaming));
        // A phone that is already streaming is let through at once; otherwise the delayed resume
        // in UpdateFrameState sends the same two codes.
        if (streaming) {
            Music(kMusicAllowAudio);
            Music(kMusicPlay);
        }
    } else if (m_bPlayingFlag && IsAudioMuted()) {
        DebugPrintf(u"MSG:[%s]: =>MuteAudio\r\n", u"CPanelBluetoothA2dp::OnEnterPanel");
        if (g_hUIWnd) SendMessage(g_hUIWnd, WM_MUTE_MSG, 0x0001002B, 0x00010064);
    }
    SendMediaPlayerCommand(2, kTileBluetooth);
    SwitchMediaClassSRC(MAKE_PANEL_ID(UI_CLASS_BLUETOOTH, 2), 0);
    if (g_hUIWnd) PostMessage(g_hUIWnd, WM_VEHICLE_SOURCE_INFO, 11, 64);
    // Arms the one-time resume; UpdateFrameState acts on it once the entry animation is over and
    // 500 ms have passed.
    m_bAutoResume = 1;
    m_dwEnterTime = GetTickCount();
    if (Bar()) {
        // Kind 3 marks the bar as Bluetooth's. SetTrackInfo writes to a bar of kind 0 or 3, and a
        // disconnect puts it back to 0.
        Bar()->m_iKind = 3;
        Bar()->m_strTitle.Assign(u"");
        // The artist field holds the visible text: "Bluetooth" for now, the track's title once
        // SetTrackInfo runs.
        Bar()->m_strArtist.Assign(GetResourceStringOr(97, u"Bluetooth"));
        Bar()->m_bDirty = 1;
        Bar()->m_dwShowTime = GetTickCount();
    }
    // The tile belongs to whichever device it shows; Bluetooth takes it only when free or its own.
    const int device = TileDevice();
    if (device == 0 || device == kTileBluetooth) {
        ForwardTile(207, WIDGET_OP_SET, reinterpret_cast<void*>(intptr_t(kTileBluetooth)));
        ForwardTile(IDC_BTM_TITLE, WIDGET_OP_TEXT, const_cast<WCHAR*>(m_lines[1].GetCaption()));
        ForwardTile(IDC_BTM_ARTIST, WIDGET_OP_TEXT, const_cast<WCHAR*>(m_lines[2].GetCaption()));
    }
    // The list button stays off during the entry; UpdateFrameState enables it again after the same
    // wait as the resume.
    m_btnList.EnableNotify(FALSE);
}

void CPanelBluetoothA2dp::OnQuitPanel(int param, int type, CObjectGL* reference) {
    FadeOutOnQuit(param, type, reference);
}

// The cover is moved by each slide together with the other eight objects, so it stands for them
// all here.
BOOL CPanelBluetoothA2dp::IsAnimationDone() {
    return CPanelGL::IsAnimationDone() && m_imgCover.IsAnimationDone();
}

// ---- drawing ------------------------------------------------------------------------------------

void CPanelBluetoothA2dp::UpdateFrameState() {
    // Second half of a track slide: the objects have left the screen and now come back in. The
    // flag drops before they return, so a new slide may start while they are still coming in.
    if (m_bSlideRunning && IsAnimationDone()) {
        m_bSlideRunning = 0;
        CObjectGL* objs[9];
        const int n = SlideObjects(objs);
        // The return is from the opposite side: a forward slide leaves towards +1000 and comes in
        // from -1000.
        const float from = m_bSlideForward ? -kSlideX : kSlideX;
        for (int i = 0; i < n; ++i) {
            // The first call jumps to the far side without animation; the second animates to the
            // home place.
            objs[i]->SetPos(SX(from), m_slideHome[i][1], 0, FALSE);
            objs[i]->SetPos(m_slideHome[i][0], m_slideHome[i][1], 0, TRUE);
        }
    }
    // Unsigned subtraction keeps the elapsed time right even when the tick counter wraps.
    if (IsAnimationDone() && GetTickCount() - m_dwEnterTime > kAutoResumeMs) {
        if (m_bAutoResume) {
            DebugPrintf(u"MSG:[%s]: auto resume m_bPlayingFlag:%d\r\n", u"CPanelBluetoothA2dp::Render",
                        m_bPlayingFlag);
            // With no phone connected after the wait, the page has nothing to show and goes home.
            if (!m_bConnected) {
                SwitchPage(UI_CLASS_HOME, 0xFFFF, 1, 0, nullptr, 0);
            } else if (!m_bPlayingFlag) {
                DebugPrintf(u"MSG:[%s]: A2DP_CONTROL_PLAY \r\n", u"CPanelBluetoothA2dp::Render");
                Music(kMusicAllowAudio);
                Music(kMusicPlay);
            }
            // Cleared whichever branch ran, so the resume happens once per entry and a later pause
            // by the user is respected.
            m_bAutoResume = 0;
        }
        m_btnList.EnableNotify(TRUE);
    }
}

void CPanelBluetoothA2dp::Render() {
    if (!BeginRender()) return;
    const float alpha = GetAlpha();
    if (CSkinGL* skin = GetSkin()) {
        float lum = 1.0f;
        if (CSettingsStore* s = BtPageSettingsStore()) lum = s->GetFloat(Settings::fBackLuminance);
        lum *= GetLuminance();
        const BOOL blur = BtPageSettingWord(Settings::bBlurEffect) != 0;
        // The wallpaper is decoded top row first.
        DrawScreenImage(m_imgWallpaper, this, skin->GetTexture(blur ? 2000 : 2001), -180.0f, alpha,
                        alpha * lum);
        if (CTextureGL* strip = skin->GetTexture(229)) {
            // Alpha is in all four channels, so the strip's colour fades along with its opacity.
            const GLfloat c[4] = {alpha, alpha, alpha, alpha};
            DrawTextureNinePatch(strip, 0, SY(-195), float(ScreenMetrics::Width()), SY(90), 20, c, TRUE,
                                 GL_MODULATE, TRUE);
        }
    }
    // Runs before the moving objects are drawn, so a slide's jump to the far side already counts
    // in this frame.
    UpdateFrameState();
    m_imgOverlay.Render();
    m_imgCover.Render();
    m_lines[0].Render();
    if (m_bConnected) m_imgConnected.Render();
    for (int i = 1; i < 4; ++i) {
        m_lines[i].Render();
        m_imgLineIcon[i - 1].Render();
    }
    m_progress.Render();
    m_lblElapsed.Render();
    m_lblRemaining.Render();
    // Play and pause are both passed to Render; the Show calls in SetPlayState decide which one
    // appears.
    for (CButtonGL* b : {&m_btnHome, &m_btnPlay, &m_btnPause, &m_btnPrev, &m_btnNext, &m_btnList})
        b->Render();
    EndRender();
    RenderStatusBar(alpha);
}

// ---- input --------------------------------------------------------------------------------------

void CPanelBluetoothA2dp::HandleControlMSG(int idControl, int, int, void*) {
    switch (idControl) {
    case IDC_BTM_HOME:
        SwitchPage(UI_CLASS_HOME, 0xFFFF, 1, 0, nullptr, 0);
        break;
    case IDC_BTM_PLAY:
        // The icon does not change here. It follows when the controller reports the new state
        // through SetPlayState.
        Music(kMusicPlay);
        break;
    case IDC_BTM_PAUSE:
        Music(kMusicPause);
        break;
    case IDC_BTM_PREV:
        Music(kMusicPrev);
        break;
    case IDC_BTM_NEXT:
        Music(kMusicNext);
        break;
    case IDC_BTM_LIST:
        SwitchPage(UI_CLASS_MEDIA, 1, 1, 11, nullptr, 0);
        break;
    default:
        // Ids without a case return before the click sound.
        return;
    }
    PlaySoundEffect(0);
}

BOOL CPanelBluetoothA2dp::OnGesture(const void* gesture) {
    // The display follows the finger's direction: left means next, right means previous. Other
    // gestures return FALSE as not handled.
    const int direction = SwipeDirection(gesture);
    if (direction == SWIPE_LEFT)
        Music(kMusicNext);
    else if (direction == SWIPE_RIGHT)
        Music(kMusicPrev);
    else
        return FALSE;
    PlaySoundEffect(0);
    return TRUE;
}

// ---- what the controller pushes -----------------------------------------------------------------

void CPanelBluetoothA2dp::SetPlayState(BtPlayStatus status) {
    // Every status other than playing, such as stopped or paused, shows the play button.
    const BOOL playing = status == BT_PLAY_PLAYING;
    m_btnPlay.Show(!playing, FALSE);
    m_btnPause.Show(playing, FALSE);
    m_bPlayingFlag = playing;
    DebugPrintf(u"MSG:[%s]: m_bPlayingFlag:%d \r\n", u"CPanelBluetoothA2dp::SetPlayState", m_bPlayingFlag);
    const int device = TileDevice();
    if (device == kTileBluetooth || device == 0) {
        // The tile takes visibility as a pointer to an int; play and pause are opposites, as on
        // the page itself.
        int play = !playing, pause = playing;
        ForwardTile(IDC_BTM_PLAY, WIDGET_OP_PLUGIN, &play);
        ForwardTile(IDC_BTM_PAUSE, WIDGET_OP_PLUGIN, &pause);
    }
    // The bar is shared between sources, so its play state is touched only while a Bluetooth
    // source is current.
    if (IsBluetoothClassSource() && Bar()) {
        Bar()->m_bPlaying = playing;
        Bar()->m_bDirty = 1;
    }
}

void CPanelBluetoothA2dp::SetTrackInfo(const BtTrackAttributes* attributes) {
    if (!attributes) return;
    const WCHAR* unknown = GetResourceStringOr(32, u"Unknown");
    const WCHAR* texts[3] = {attributes->title, attributes->artist, attributes->third};
    // The record's texts are bounded by their arrays, terminated or not. The lines show them cut to
    // their width; the tile and the bar get them whole and cut them to their own.
    constexpr int kChars = int(std::size(BtTrackAttributes{}.title));
    // One place more than the longest text, for the terminator. The title's length bounds all
    // three texts, so the artist and third arrays must not be shorter.
    WCHAR copy[3][kChars + 1];
    const WCHAR* whole[3];
    for (int i = 0; i < 3; ++i) {
        int n = 0;
        while (n < kChars && texts[i][n])
            copy[i][n] = texts[i][n], ++n;
        copy[i][n] = 0;
        // An empty text shows as "Unknown". These pointers refer to the local copies, which last
        // until the end of the method.
        whole[i] = n ? copy[i] : unknown;
        m_lines[i + 1].SetCaption(whole[i], TRUE, nullptr);
    }
    const int device = TileDevice();
    // A tile held by another device also ends the update of the smart bar below.
    if (device != kTileBluetooth && device != 0) return;
    if (device == 0) ForwardTile(207, WIDGET_OP_SET, reinterpret_cast<void*>(intptr_t(kTileBluetooth)));
    ForwardTile(IDC_BTM_TITLE, WIDGET_OP_TEXT, const_cast<WCHAR*>(whole[0]));
    ForwardTile(IDC_BTM_ARTIST, WIDGET_OP_TEXT, const_cast<WCHAR*>(whole[1]));
    if (Bar() && (Bar()->m_iKind == 0 || Bar()->m_iKind == 3)) {
        Bar()->m_strArtist.Assign(whole[0]);
        Bar()->m_bDirty = 1;
        Bar()->m_dwShowTime = GetTickCount();
    }
}

CSmartBarMedia* CPanelBluetoothA2dp::Bar() const {
    if (m_pBarMedia) return m_pBarMedia;
    return g_pGUI ? g_pGUI->m_pBarMedia : nullptr;
}

void CPanelBluetoothA2dp::UpdateProgress() {
    // While the user holds the bar, reported times must not pull the thumb away.
    if (m_progress.IsPressed()) return;
    // No length known (or a position past it, which the controller reports as 0 and 0): empty.
    const long long total = static_cast<long long>(m_iElapsed) + m_iRemaining;
    // With 60 seconds elapsed and 180 remaining, 60 * 512 / 240 gives 128, a quarter of the bar.
    // The sum and the product are 64-bit, so large times cannot overflow.
    m_progress.SetValue(total > 0 ? static_cast<int>(m_iElapsed * 512LL / total) : 0, FALSE);
}

void CPanelBluetoothA2dp::SetElapsedTime(int seconds) {
    // Elapsed and remaining arrive in separate calls, so between the two the bar briefly combines
    // a new value with an old one.
    m_iElapsed = seconds < 0 ? 0 : seconds;
    WCHAR t[16];
    FormatTime(m_iElapsed, t);
    m_lblElapsed.SetCaption(t, FALSE, nullptr);
    UpdateProgress();
}

void CPanelBluetoothA2dp::SetRemainingTime(int seconds) {
    m_iRemaining = seconds < 0 ? 0 : seconds;
    WCHAR t[16];
    FormatTime(m_iRemaining, t);
    m_lblRemaining.SetCaption(t, FALSE, nullptr);
    UpdateProgress();
}

// A connection is only noted; texts and times follow through their own calls. A disconnect clears
// the page, then releases the tile and the bar.
void CPanelBluetoothA2dp::OnA2dpConnected(BOOL connected) {
    m_bConnected = connected;
    if (connected) return;
    // Set directly, not through UpdateProgress, so the bar empties even while it is being held.
    m_progress.SetValue(0, FALSE);
    m_iElapsed = m_iRemaining = 0;
    ResetTexts();
    // Only a tile that Bluetooth owns is released: device 0 marks it free, and the play icon
    // replaces pause.
    if (TileDevice() == kTileBluetooth) {
        ForwardTile(207, WIDGET_OP_SET, nullptr);
        ForwardTile(IDC_BTM_TITLE, WIDGET_OP_TEXT, nullptr);
        ForwardTile(IDC_BTM_ARTIST, WIDGET_OP_TEXT, nullptr);
        int play = 1, pause = 0;
        ForwardTile(IDC_BTM_PLAY, WIDGET_OP_PLUGIN, &play);
        ForwardTile(IDC_BTM_PAUSE, WIDGET_OP_PLUGIN, &pause);
    }
    if (IsCurrentPage()) SwitchPage(UI_CLASS_HOME, 0xFFFF, 1, 0, nullptr, 0);
    if (IsBluetoothClassSource() && Bar()) {
        Bar()->m_iKind = 0;
        Bar()->m_bPlaying = 0;
        Bar()->m_bDirty = 1;
    }
}

void CPanelBluetoothA2dp::SlideTrack(BOOL forward) {
    // A slide off screen would be wasted, and a second request during the outward half is dropped.
    if (!IsCurrentPage() || m_bSlideRunning) return;
    m_bSlideRunning = 1;
    m_bSlideForward = forward ? 1 : 0;
    CObjectGL* objs[9];
    const int n = SlideObjects(objs);
    for (int i = 0; i < n; ++i)
        objs[i]->SetPos(SX(forward ? kSlideX : -kSlideX), m_slideHome[i][1], 0, TRUE);
}
