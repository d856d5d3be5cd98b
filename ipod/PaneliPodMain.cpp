/*
 * Draws the iPod's now-playing page and keeps the home tile and the smart bar in step with it.
 * Initialize places the controls once. The controller then writes play state, texts, times and
 * mode through the setters, which update the page's labels and buttons and, for some values, the
 * tile and the bar. Taps and swipes change nothing on the page themselves; they go out as iPod
 * commands or page switches. Render draws a frame and then runs StepPage, which finishes the skip
 * slide, sends the delayed play command and leaves the page when no iPod is available.
 */
#include "ipod/PaneliPodMain.h"

#include <cstring>

#include "core/GUI_Quorel.h"
#include "core/GlobalHelpers.h"
#include "core/Messages.h"
#include "core/PanelId.h"
#include "core/SettingsStore.h"
#include "core/WinMain.h"
#include "gl/BarGL.h"
#include "gl/ScreenImage.h"
#include "gl/ScreenMetrics.h"
#include "gl/SkinGL.h"
#include "gl/SwipeGesture.h"
#include "home/SmartBar.h"
#include "home/WidgetGL.h"
#include "ipod/IapEvents.h"
#include "platform/Kernel.h"
#include "platform/Log.h"

namespace {

// StepPage waits longer than this after entry before it auto-plays or gives up on a missing iPod.
constexpr DWORD kAutoPlayMs = 1000;
// In design units: ShowSkipAnimation and StepPage pass it through SX, and its sign picks the side
// of the screen.
constexpr float kSlideX = 1000;
// Kinds of source the smart bar can be showing; BarIsOurs accepts these two and leaves the bar
// alone for the rest.
constexpr int kBarKindNone = 0, kBarKindIPod = 5;
// The value the home media tile holds while it shows the iPod. A tile reporting 0 counts as free
// to take.
constexpr int kTileIPod = 6;
constexpr int kArtworkTexture = 3;
const GLfloat kWhite[4] = {1, 1, 1, 1};

float SX(float x) {
    return x * ScreenMetrics::ScaleX();
}
float SY(float y) {
    return y * ScreenMetrics::ScaleY();
}
float HalfW() {
    return float(ScreenMetrics::Width()) / 2;
}
float HalfH() {
    return float(ScreenMetrics::Height()) / 2;
}
// Design places measured from an edge of the screen.
float FromLeft(float x) {
    // Positions have their origin at the screen's centre with y growing upward. On an 800x480
    // screen at scale 1, FromLeft(65) is -400 + 65 = -335 and FromTop(113) is 240 - 113 = 127.
    return -HalfW() + SX(x);
}
float FromRight(float x) {
    return HalfW() - SX(x);
}
float FromTop(float y) {
    return HalfH() - SY(y);
}
float FromBottom(float y) {
    return -HalfH() + SY(y);
}

// The track lines: 300-wide texts from 90 (scaled) right of the centre, their icons 25 before them;
// right to left each line is mirrored inside this span.
float LineLeft() {
    return SX(40);
}
float LineRight() {
    // The 300 stays unscaled because MakeLine gives the texts a fixed width of 300; scaling it
    // here would shift the mirrored lines.
    return SX(90) + 300;
}

CTextureGL* Tex(CSkinGL* skin, int id) {
    return skin ? skin->GetTexture(id) : nullptr;
}

// Pictures decoded top row first are drawn turned about x.
void TurnAboutX(CObjectGL& o) {
    // The current transform is read first so that only rx is replaced and the position and scale
    // already set are kept.
    Transform t;
    o.GetTransform(&t);
    t.rx = -180.0f;
    o.SetBaseTransform(t);
}

// The bottom strip is looked up once for the process.
CTextureGL* g_pBottomStrip = nullptr;
// The skin the strip was taken from. Render looks the strip up again when the panel's skin
// differs, so a texture of another skin is not drawn. A failed lookup is remembered as well and is
// not retried for the same skin.
const CSkinGL* g_pBottomStripSkin = nullptr;

} // namespace

CPaneliPodMain::CPaneliPodMain() = default;
CPaneliPodMain::~CPaneliPodMain() = default;

// Null until the panel has a skin, and whenever the skin carries no UI context, so callers have to
// check it. SettingWord does so and reads 0 in that case.
CSettingsStore* CPaneliPodMain::Settings() const {
    CSkinGL* skin = GetSkin();
    return skin ? static_cast<CSettingsStore*>(skin->GetUIContext()) : nullptr;
}

DWORD CPaneliPodMain::SettingWord(int index) const {
    CSettingsStore* s = Settings();
    return s ? s->GetWord(index) : 0;
}

// Minutes are not folded into hours: 3725 seconds gives 62:05. Even the largest int needs 11
// characters and the terminator, so 16 are enough.
void CPaneliPodMain::FormatTime(int seconds, WCHAR out[16]) {
    if (seconds < 0) seconds = 0;
    wsprintf(out, u"%02d:%02d", seconds / 60, seconds % 60);
}

// The textures come from the panel's own skin, so CPanelGL::Initialize has to run first. A
// selected id of 0 means the button has no selected picture.
void CPaneliPodMain::MakeButton(CButtonGL& b, int id, int normal, int pressed, int selected, float x,
                                float y) {
    CSkinGL* skin = GetSkin();
    b.Initialize(id, this, Tex(skin, normal), nullptr, Tex(skin, pressed), nullptr,
                 selected ? Tex(skin, selected) : nullptr, nullptr, nullptr, nullptr);
    b.SetScale(ScreenMetrics::ScaleX(), ScreenMetrics::ScaleY(), 1, FALSE);
    b.SetNotify(PanelOnNotify, this);
    // Doubles the touch area in both directions without changing the drawn size.
    b.SetHitScale(2, 2);
    b.SetPos(x, y, 0, FALSE);
}

// Makes a text line without background or notification callback. leftX is the left edge in
// left-to-right layout, while SetPos gets the centre, hence the added half width.
void CPaneliPodMain::MakeLine(CButtonGL& b, int id, float leftX, float y, const WCHAR* text) {
    constexpr int kWidth = 300, kHeight = 40;
    b.Initialize(id, this, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    b.SetSizeWH(kWidth, kHeight, FALSE);
    b.ShowBackground(0);
    b.SetCaptionSize(22, 22);
    b.SetSubCaptionSize(17);
    b.SetCaptionAlign(LineTextAlign(), 0, 0);
    b.SetCaptionColor(kWhite, kWhite);
    // At scale 1 the centre is 90 + 150 = 240. Mirrored inside 40 to 390 it becomes 190, so the
    // text covers 40 to 340 and the icon moves from 65 to 365, still 25 from the text's edge.
    b.SetPos(LineX(leftX + kWidth / 2.0f, LineLeft(), LineRight()), y, 0, FALSE);
    b.SetCaption(text, TRUE, nullptr);
}

BOOL CPaneliPodMain::Initialize(int id, CPanelGL* parentPanel, CSkinGL* skin, CTextGL* textObject, HWND hWnd,
                                HINSTANCE hInstance, HINSTANCE hPrevInstance, LPWSTR lpCmdLine,
                                int nCmdShow) {
    if (!CPanelGL::Initialize(id, parentPanel, skin, textObject, hWnd, hInstance, hPrevInstance, lpCmdLine,
                              nCmdShow))
        return FALSE;
    ShowStatusBar(TRUE);
    const float sx = ScreenMetrics::ScaleX(), sy = ScreenMetrics::ScaleY();

    m_imgFrame.Initialize(0, this, Tex(skin, 460), nullptr, TRUE);
    m_imgFrame.SetScale(sx, sy, 1, FALSE);
    m_imgDefaultBack.Initialize(0, this, Tex(skin, 200), nullptr, TRUE);
    m_imgDefaultBack.SetScale(0.7828f * sx, 0.7828f * sy, 1, FALSE);
    m_imgDefaultBack.SetPos(FromLeft(268), FromTop(186), 0, FALSE);
    m_imgDefaultFront.Initialize(0, this, Tex(skin, 201), nullptr, TRUE);
    m_imgDefaultFront.SetScale(0.8070f * sx, 0.8070f * sy, 1, FALSE);
    m_imgDefaultFront.SetPos(FromLeft(189), FromTop(186), 0, FALSE);
    m_btnArtwork.Initialize(0, this, Tex(skin, kArtworkTexture), nullptr, nullptr, nullptr, nullptr, nullptr,
                            nullptr, nullptr);
    m_btnArtwork.SetScale(0.56875f * sx, 0.56875f * sy, 1, FALSE);
    m_btnArtwork.SetPos(FromLeft(184), FromTop(186), 0, FALSE);
    m_btnArtwork.SetClickAnimation(FALSE);
    TurnAboutX(m_btnArtwork);

    const int icons[4] = {266, 206, 207, 214};
    const float rows[4] = {113, 163, 213, 263};
    // The icon ids, the rows and these pointers run in parallel, and the MakeLine calls below use
    // the same rows; a change of order must be made in all of them.
    CImageGL* iconImages[4] = {&m_imgTrackIcon, &m_imgTitleIcon, &m_imgArtistIcon, &m_imgAlbumIcon};
    for (int i = 0; i < 4; ++i) {
        iconImages[i]->Initialize(0, this, Tex(skin, icons[i]), nullptr, TRUE);
        iconImages[i]->SetScale(sx, sy, 1, FALSE);
        iconImages[i]->SetPos(LineX(SX(65), LineLeft(), LineRight()), FromTop(rows[i]), 0, FALSE);
    }
    MakeLine(m_lblTrack, IDC_TRACK_NUMBER, SX(90), FromTop(rows[0]), u"0/0");
    MakeLine(m_lblTitle, IDC_TITLE, SX(90), FromTop(rows[1]), GetResourceStringOr(111, u"Tracks"));
    MakeLine(m_lblArtist, IDC_ARTIST, SX(90), FromTop(rows[2]), GetResourceStringOr(107, u"Artists"));
    MakeLine(m_lblAlbum, IDC_ALBUM, SX(90), FromTop(rows[3]), GetResourceStringOr(106, u"Albums"));

    WCHAR zero[16];
    FormatTime(0, zero);
    for (CButtonGL* t : {&m_lblElapsed, &m_lblRemaining}) {
        t->Initialize(0, this, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
        t->SetSizeWH(50, 24, FALSE);
        t->ShowBackground(0);
        // 15: at 18 our digits ran out of both ends of the 50-wide times.
        t->SetCaptionSize(15, 15);
        t->SetSubCaptionSize(12);
        t->SetCaptionAlign(5, 0, 0);
        t->SetCaptionColor(kWhite, kWhite);
        t->SetCaption(zero, FALSE, nullptr);
    }
    // A little outside the bar's ends, so that the thumb at either end leaves the digits clear.
    m_lblElapsed.SetPos(FromLeft(103), FromBottom(140), 0, FALSE);
    m_lblRemaining.SetPos(FromRight(103), FromBottom(140), 0, FALSE);

    SliderParams sp{};
    sp.idTrackTexture = 203;
    sp.idFillTexture = 202;
    sp.idThumbTexture = 210;
    sp.width = int(SX(510));
    sp.height = int(SY(16));
    m_progress.Initialize(IDC_PROGRESS, this, &sp, skin);
    m_progress.SetRange(0, 512);
    m_progress.SetValue(0, FALSE);
    m_progress.SetAutoHideButtons(TRUE);
    m_progress.SetTrackStretch(TRUE);
    m_progress.SetPos(0, FromBottom(140), 0, FALSE);

    const float by = FromBottom(48);
    // The three mode buttons share one place, as do play and pause below. The setters show one of
    // each group, so the initial Show calls must leave just one visible.
    MakeButton(m_btnModeNormal, IDC_MODE_NORMAL, 223, 222, 224, FromRight(98), by);
    MakeButton(m_btnModeOne, IDC_MODE_REPEAT_ONE, 213, 211, 212, FromRight(98), by);
    MakeButton(m_btnModeShuffle, IDC_MODE_SHUFFLE, 221, 219, 220, FromRight(98), by);
    m_btnModeOne.Show(FALSE, FALSE);
    m_btnModeShuffle.Show(FALSE, FALSE);
    MakeButton(m_btnHome, IDC_HOME, 205, 204, 0, FromLeft(65), by);
    MakeButton(m_btnPlay, IDC_PLAY, 209, 208, 0, 0, by);
    MakeButton(m_btnPause, IDC_PAUSE, 228, 227, 0, 0, by);
    m_btnPause.Show(FALSE, FALSE);
    MakeButton(m_btnPrev, IDC_PREV, 218, 217, 0, SX(-104), by);
    MakeButton(m_btnNext, IDC_NEXT, 226, 225, 0, SX(104), by);
    for (CButtonGL* b : {&m_btnPrev, &m_btnNext}) {
        // A held previous or next key needs its long press and its release reported too:
        // HandleControlMSG passes the kind of message to IpodKeyParam along with the key.
        b->SetLongPressNotify(TRUE);
        b->SetReleaseNotify(TRUE);
    }
    MakeButton(m_btnBrowse, IDC_BROWSE, 216, 215, 0, FromLeft(145), by);

    CObjectGL* objs[11];
    // Taken last, when every object stands at its final place. StepPage returns the objects to
    // these points after a skip, so an object moved later would jump back unless its entry is
    // updated too.
    const int n = SlideObjects(objs);
    for (int i = 0; i < n; ++i) {
        m_slideHome[i][0] = objs[i]->GetPosX();
        m_slideHome[i][1] = objs[i]->GetPosY();
    }
    return TRUE;
}

// The order fixes each object's index in m_slideHome, so it must be the same on every call.
// Callers pass arrays of 11; adding an object means enlarging those arrays and m_slideHome.
int CPaneliPodMain::SlideObjects(CObjectGL** out) {
    int n = 0;
    for (CObjectGL* o : std::initializer_list<CObjectGL*>{
             &m_imgDefaultBack, &m_imgDefaultFront, &m_btnArtwork, &m_imgTrackIcon, &m_imgTitleIcon,
             &m_imgArtistIcon, &m_imgAlbumIcon, &m_lblTrack, &m_lblTitle, &m_lblArtist, &m_lblAlbum})
        out[n++] = o;
    return n;
}

CButtonGL* CPaneliPodMain::GetControl(int id) {
    for (CButtonGL* b :
         {&m_btnHome, &m_btnPlay, &m_btnPause, &m_btnPrev, &m_btnNext, &m_btnBrowse, &m_btnModeNormal,
          &m_btnModeOne, &m_btnModeShuffle, &m_lblTrack, &m_lblTitle, &m_lblArtist, &m_lblAlbum})
        if (b->GetID() == id) return b;
    return nullptr;
}

// ---- the home tile and the smart bar ------------------------------------------------------------

CSmartBarMedia* CPaneliPodMain::Bar() const {
    // A bar set on the panel itself wins over the global one. The result can be null when there is
    // no GUI.
    if (m_pBarMedia) return m_pBarMedia;
    return g_pGUI ? g_pGUI->m_pBarMedia : nullptr;
}

// Keeps the iPod's texts from overwriting those of another source that holds the bar.
BOOL CPaneliPodMain::BarIsOurs() const {
    CSmartBarMedia* bar = Bar();
    return bar && (bar->m_iKind == kBarKindNone || bar->m_iKind == kBarKindIPod);
}

void CPaneliPodMain::ForwardTile(DWORD control, DWORD op, void* value) {
    if (g_pGUI) g_pGUI->ForwardToHome(WIDGET_MEDIA, control, op, value);
}

int CPaneliPodMain::TileDevice() {
    // Stays -1 when there is no GUI or nothing fills it in. That matches neither 0 nor the iPod,
    // so callers then leave the tile alone.
    int device = -1;
    ForwardTile(207, WIDGET_OP_GET, &device);
    return device;
}

// ---- what the controller writes -----------------------------------------------------------------

void CPaneliPodMain::SetPlayState(BOOL playing) {
    // Reduced to 0 or 1 because the value and its negation are handed on as the visibility of the
    // two buttons.
    playing = playing ? 1 : 0;
    m_btnPlay.Show(!playing, FALSE);
    m_btnPause.Show(playing, FALSE);
    m_bPlaying = playing;
    const int device = TileDevice();
    if (device == kTileIPod || device == 0) {
        // The tile gets the addresses of these locals, so they are valid for the length of the
        // call and no longer.
        int play = !playing, pause = playing;
        ForwardTile(IDC_PLAY, WIDGET_OP_PLUGIN, &play);
        ForwardTile(IDC_PAUSE, WIDGET_OP_PLUGIN, &pause);
    }
    // Here the current source decides, not the bar's kind as in the text setters.
    if (GET_PANEL_CLASS_ID(SettingWord(Settings::idCurSRC)) == UI_CLASS_IPOD && Bar()) {
        Bar()->m_bPlaying = playing;
        Bar()->m_bDirty = 1;
    }
}

void CPaneliPodMain::SetLine(CButtonGL& line, const WCHAR* text) {
    // A null or empty text becomes the "Unknown" caption. Callers read the caption back instead of
    // reusing their argument, so the bar and the tile show the same replacement.
    line.SetCaption(text && *text ? text : GetResourceStringOr(32, u"Unknown"), TRUE, nullptr);
}

void CPaneliPodMain::SetTitle(const WCHAR* text) {
    SetLine(m_lblTitle, text);
    if (BarIsOurs()) {
        // The bar's artist field carries the song title, and its title field carries the track
        // number text set by SetTrackNumberText.
        Bar()->m_strArtist.Assign(m_lblTitle.GetCaption());
        Bar()->m_bDirty = 1;
        Bar()->m_dwShowTime = GetTickCount();
    }
}

void CPaneliPodMain::SetArtist(const WCHAR* text) {
    SetLine(m_lblArtist, text);
}

void CPaneliPodMain::SetAlbum(const WCHAR* text) {
    SetLine(m_lblAlbum, text);
}

void CPaneliPodMain::SetTrackNumberText(const WCHAR* text) {
    m_lblTrack.SetCaption(text ? text : u"", TRUE, nullptr);
    if (BarIsOurs()) {
        Bar()->m_strTitle.Assign(m_lblTrack.GetCaption());
        Bar()->m_bDirty = 1;
    }
}

void CPaneliPodMain::SetElapsedTime(int seconds) {
    m_iElapsed = seconds < 0 ? 0 : seconds;
    WCHAR t[16];
    FormatTime(m_iElapsed, t);
    m_lblElapsed.SetCaption(t, FALSE, nullptr);
}

void CPaneliPodMain::SetRemainingTime(int seconds) {
    m_iRemaining = seconds < 0 ? 0 : seconds;
    WCHAR t[16];
    FormatTime(m_iRemaining, t);
    m_lblRemaining.SetCaption(t, FALSE, nullptr);
}

// Modes 0 and 1 share one button, which Render dims for 0. A mode outside 0 to 3 hides all three.
void CPaneliPodMain::SetPlayModeIcon(int mode) {
    m_iPlayMode = mode;
    m_btnModeNormal.Show(mode == 0 || mode == 1, FALSE);
    m_btnModeOne.Show(mode == 2, FALSE);
    m_btnModeShuffle.Show(mode == 3, FALSE);
}

void CPaneliPodMain::UpdateMediaTile() {
    int device = TileDevice();
    if (device == 0) {
        // SET takes the device number itself in the pointer argument, while GET in TileDevice
        // takes the address of an int to fill.
        ForwardTile(207, WIDGET_OP_SET, reinterpret_cast<void*>(intptr_t(kTileIPod)));
        // Updated by hand so that the texts below go out in this same call. A tile showing another
        // device is left untouched.
        device = kTileIPod;
    }
    if (device == kTileIPod) {
        ForwardTile(IDC_TITLE, WIDGET_OP_TEXT, const_cast<WCHAR*>(m_lblTitle.GetCaption()));
        ForwardTile(IDC_ARTIST, WIDGET_OP_TEXT, const_cast<WCHAR*>(m_lblArtist.GetCaption()));
    }
    if (BarIsOurs()) {
        Bar()->m_strArtist.Assign(m_lblTitle.GetCaption());
        Bar()->m_bDirty = 1;
        Bar()->m_dwShowTime = GetTickCount();
    }
}

void CPaneliPodMain::ShowSkipAnimation(BOOL next) {
    // A skip is not animated while another page is current, nor while a slide is still running; a
    // second skip during the slide is dropped, not queued.
    if (SettingWord(Settings::idCurPanel) != DWORD(MAKE_PANEL_ID(UI_CLASS_IPOD, 0)) || m_bSkipRunning) return;
    m_bSkipRunning = 1;
    m_bSkipNext = next ? 1 : 0;
    CObjectGL* objs[11];
    const int n = SlideObjects(objs);
    for (int i = 0; i < n; ++i)
        objs[i]->SetPos(SX(next ? kSlideX : -kSlideX), m_slideHome[i][1], 0, TRUE);
}

// Ends a held previous or next button as if the finger had been lifted, without sending the iPod
// another key command.
void CPaneliPodMain::StopPlayNextFFStatus() {
    DebugPrintf(u"MSG:[%s]\r\n", u"CPaneliPodMain::StopPlayNextFFStatus");
    for (CButtonGL* b : {&m_btnPrev, &m_btnNext}) {
        const int state = b->GetState();
        if (state != CButtonGL::STATE_PRESSED && state != CButtonGL::STATE_SELECTED) continue;
        // Released without a notification: the held wind ends with the controller's own pause.
        b->EnableNotify(FALSE);
        RECT r;
        b->GetRect(&r);
        b->OnTouchUp(POINT{r.left, r.top});
        // Notification must come back on before leaving, or the button would stay dead for later
        // taps.
        b->EnableNotify(TRUE);
        b->SetState(CButtonGL::STATE_NORMAL, FALSE);
    }
}

// ---- entry and exit ---------------------------------------------------------------------------

void CPaneliPodMain::OnEnterPanel(int param, int type, CObjectGL* reference) {
    FadeInOnEnter(param, type, reference);
    if (GetCurrentAudioSRC() != 1) SwitchAudioSRC(1, 1, 400, 1);
    if (g_hUIWnd) PostMessage(g_hUIWnd, WM_VEHICLE_SOURCE_INFO, 6, 64);
    // An entry with -1 asks for playback; any other value keeps the wish OnQuitPanel stored.
    if (param == -1) m_bAutoPlay = 1;
    // Set before the availability check because StepPage also times the return to the home page
    // from it; a stale time would end the page at once.
    m_dwEnterTime = GetTickCount();
    if (!m_iAvailable) return;
    if (CSmartBarMedia* bar = Bar()) {
        bar->m_iKind = kBarKindIPod;
        bar->m_strTitle.Assign(u"");
        bar->m_strArtist.Assign(GetResourceStringOr(95, u"iPod"));
        bar->m_bDirty = 1;
        bar->m_dwShowTime = GetTickCount();
    }
    // Entering the page takes the tile whatever it showed before, unlike UpdateMediaTile, which
    // claims it only when free.
    ForwardTile(207, WIDGET_OP_SET, reinterpret_cast<void*>(intptr_t(kTileIPod)));
    ForwardTile(IDC_TITLE, WIDGET_OP_TEXT, const_cast<WCHAR*>(m_lblTitle.GetCaption()));
    ForwardTile(IDC_ARTIST, WIDGET_OP_TEXT, const_cast<WCHAR*>(m_lblArtist.GetCaption()));
}

void CPaneliPodMain::OnQuitPanel(int param, int type, CObjectGL* reference) {
    FadeOutOnQuit(param, type, reference);
    // Music playing on leaving is to be resumed on return: StepPage sends play if the iPod has
    // stopped by then.
    m_bAutoPlay = m_bPlaying;
}

// Two of the sliding objects stand for all eleven, which are sent off together. StepPage relies on
// this to know when each half of the skip may proceed.
BOOL CPaneliPodMain::IsAnimationDone() {
    return CPanelGL::IsAnimationDone() && m_imgDefaultFront.IsAnimationDone() &&
           m_imgAlbumIcon.IsAnimationDone();
}

// ---- drawing ------------------------------------------------------------------------------------

void CPaneliPodMain::StepPage() {
    if (m_bSkipRunning && IsAnimationDone()) {
        m_bSkipRunning = 0;
        CObjectGL* objs[11];
        const int n = SlideObjects(objs);
        // The objects come back from the side opposite to where they left. At scale 1 a skip to
        // the next track slides them out to 1000, places them at -1000 without animation and then
        // glides them home.
        const float from = SX(m_bSkipNext ? -kSlideX : kSlideX);
        for (int i = 0; i < n; ++i) {
            objs[i]->SetPos(from, m_slideHome[i][1], 0, FALSE);
            objs[i]->SetPos(m_slideHome[i][0], m_slideHome[i][1], 0, TRUE);
        }
    }
    if (!IsTransformDone() || GetTickCount() - m_dwEnterTime <= kAutoPlayMs) return;
    // The request is used up after one attempt, whether or not a command went out, so a later
    // pause by the user is not undone.
    if (m_bAutoPlay) {
        if (!m_bPlaying && m_iAvailable) SendIPodCommand(IPOD_CMD_KEY, IPOD_KEY_PLAY);
        m_bAutoPlay = 0;
    }
    if (!m_iAvailable && IsActive()) SwitchPage(UI_CLASS_HOME, -1, 1, 0, nullptr, 0);
}

void CPaneliPodMain::Render() {
    if (!BeginRender()) return;
    const float alpha = GetAlpha();
    if (CSkinGL* skin = GetSkin()) {
        float lum = 1.0f;
        if (CSettingsStore* s = Settings()) lum = s->GetFloat(Settings::fBackLuminance);
        const BOOL blur = SettingWord(Settings::bBlurEffect) != 0;
        DrawScreenImage(m_imgWallpaper, this, skin->GetTexture(blur ? 2000 : 2001), -180.0f, alpha,
                        alpha * lum);
        if (g_pBottomStripSkin != skin) {
            g_pBottomStrip = skin->GetTexture(229);
            g_pBottomStripSkin = skin;
        }
        if (g_pBottomStrip) {
            // Alpha fills the colour channels too, so the strip darkens and fades together with
            // the page.
            const GLfloat c[4] = {alpha, alpha, alpha, alpha};
            DrawTextureNinePatch(g_pBottomStrip, 0, FromBottom(48), float(ScreenMetrics::Width() - 4), SY(96),
                                 20, c, TRUE, GL_MODULATE, TRUE);
        }
    }
    m_imgFrame.Render();
    m_imgDefaultBack.Render();
    m_imgDefaultFront.Render();
    if (m_bArtworkShown) m_btnArtwork.Render();
    m_imgTrackIcon.Render();
    m_lblTrack.Render();
    m_lblTitle.Render();
    m_imgTitleIcon.Render();
    m_lblArtist.Render();
    m_imgArtistIcon.Render();
    m_lblAlbum.Render();
    m_imgAlbumIcon.Render();
    m_btnModeNormal.SetLuminance(m_iPlayMode != 0 ? 1.0f : 0.6f);
    for (CButtonGL* b : {&m_btnModeNormal, &m_btnModeOne, &m_btnModeShuffle})
        b->Render();
    m_progress.Render();
    m_lblElapsed.Render();
    m_lblRemaining.Render();
    for (CButtonGL* b : {&m_btnHome, &m_btnPlay, &m_btnPause, &m_btnPrev, &m_btnNext, &m_btnBrowse})
        b->Render();
    EndRender();
    RenderStatusBar(alpha);
    // Runs after drawing, so positions changed here show from the next frame. Without rendering,
    // neither auto-play nor the return to the home page takes place.
    StepPage();
}

// ---- input --------------------------------------------------------------------------------------

void CPaneliPodMain::HandleControlMSG(int idControl, int wMsg, int, void*) {
    switch (idControl) {
    case IDC_HOME:
        SwitchPage(UI_CLASS_HOME, -1, 1, 0, nullptr, 0);
        break;
    case IDC_PLAY:
        SendIPodCommand(IPOD_CMD_KEY, IPOD_KEY_PLAY);
        break;
    case IDC_PAUSE:
        SendIPodCommand(IPOD_CMD_KEY, IPOD_KEY_PAUSE);
        break;
    case IDC_PREV:
        SendIPodCommand(IPOD_CMD_KEY, IpodKeyParam(wMsg, IPOD_KEY_PREVIOUS));
        break;
    case IDC_NEXT:
        SendIPodCommand(IPOD_CMD_KEY, IpodKeyParam(wMsg, IPOD_KEY_NEXT));
        break;
    case IDC_BROWSE:
        SwitchPage(UI_CLASS_IPOD, 1, 1, 0, nullptr, 0);
        break;
    case IDC_MODE_NORMAL:
        // Each tap asks for the next mode, giving the cycle 0, 1, 2, 3, 0. The icon does not
        // change here; it follows when SetPlayModeIcon is called, and until then a further tap
        // sends the same request.
        SendIPodCommand(IPOD_CMD_PLAY_MODE, m_iPlayMode != 0 ? 2 : 1);
        break;
    case IDC_MODE_REPEAT_ONE:
        SendIPodCommand(IPOD_CMD_PLAY_MODE, 3);
        break;
    case IDC_MODE_SHUFFLE:
        SendIPodCommand(IPOD_CMD_PLAY_MODE, 0);
        break;
    default:
        // Unknown controls leave before the click sound.
        return;
    }
    PlaySoundEffect(0);
}

// A swipe to the left means next and one to the right previous, always sent as a plain click since
// a swipe has no held form. Other gestures return FALSE without a sound.
BOOL CPaneliPodMain::OnGesture(const void* gesture) {
    const int direction = SwipeDirection(gesture);
    if (direction == SWIPE_LEFT)
        SendIPodCommand(IPOD_CMD_KEY, IpodKeyParam(IPOD_PRESS_CLICK, IPOD_KEY_NEXT));
    else if (direction == SWIPE_RIGHT)
        SendIPodCommand(IPOD_CMD_KEY, IpodKeyParam(IPOD_PRESS_CLICK, IPOD_KEY_PREVIOUS));
    else
        return FALSE;
    PlaySoundEffect(0);
    return TRUE;
}
