/*
 * Shows what is playing, as a music page with cover and track texts or as a video page with a
 * status line, and lets the user control it. Touches leave as SendMediaPlayerCommand calls, and
 * the answers come back through the setters, which update the page, the home tile and, when there
 * is one, the bar. Initialize has to run before the setters, because it creates the controls they
 * write to. Some work waits for a frame: Render uploads a new cover in music mode and, once the
 * page has settled after entry, sends the pending selection or the play command.
 */
#include "media/PanelMediaMain.h"

#include <cstring>
#include <string_view>

#include "core/GUI_Quorel.h"
#include "core/GlobalHelpers.h"
#include "core/Messages.h"
#include "core/PanelId.h"
#include "core/SettingsStore.h"
#include "core/WinMain.h"
#include "gl/BarGL.h"
#include "gl/CentredText.h"
#include "gl/ScreenImage.h"
#include "gl/SwipeGesture.h"
#include "gl/ScreenMetrics.h"
#include "gl/SkinGL.h"
#include "gl/TextGL.h"
#include "gl/TextureGL.h"
#include "home/SmartBar.h"
#include "media/MediaEngine.h"
#include "platform/DisplayEscape.h"
#include "platform/Log.h"

// Tells that texture 1 of the skin holds a track's cover instead of the skin's own picture. It is
// shared by all objects of the class, as it describes the texture and not one page.
BOOL CPanelMediaMain::s_bCoverReplaced = 0;

namespace {

constexpr DWORD kTileMedia = 60;
const GLfloat kWhite[4] = {1, 1, 1, 1};

float SX() {
    return ScreenMetrics::ScaleX();
}
float SY() {
    return ScreenMetrics::ScaleY();
}
// Positions are counted from the screen's centre with y upwards, so -w2 + 65 * sx lies 65 from the
// left edge and h2 - 113 * sy lies 113 below the top. On a screen 800 wide with scale 1 the Home
// button is at -335.
float HalfW() {
    return static_cast<float>(ScreenMetrics::Width()) / 2.0f;
}
float HalfH() {
    return static_cast<float>(ScreenMetrics::Height()) / 2.0f;
}
// The left edge of the texts lies 90 (scaled) right of the centre; 150 is half their width. Their
// icons stand 25 (scaled) before them; right to left each line is mirrored inside its span.
float LineLeft() {
    return 40.0f * SX();
}
float LineRight() {
    return 90.0f * SX() + 300.0f;
}
float TextX() {
    return LineX(90.0f * SX() + 150.0f, LineLeft(), LineRight());
}
float IconX() {
    return LineX(65.0f * SX(), LineLeft(), LineRight());
}
// The music layout's status caption (360 wide) stands in the track index line: centred at 150
// (scaled) left to right; right to left it reads from the line texts' right edge as they do.
float StatusX() {
    return IsLanguageRightToLeft() ? TextX() + 150.0f - 180.0f : 150.0f * SX();
}
int StatusAlign() {
    return IsLanguageRightToLeft() ? 4 : 5;
}

} // namespace

// The headings are read once here and kept, because TileText compares later texts with exactly
// these strings.
CPanelMediaMain::CPanelMediaMain()
    : m_strDefTitle(GetResourceStringOr(111, u"Tracks")),
      m_strDefArtist(GetResourceStringOr(107, u"Artists")),
      m_strDefAlbum(GetResourceStringOr(106, u"Albums")) {}

CPanelMediaMain::~CPanelMediaMain() = default;

// ---- construction -------------------------------------------------------------------------------

void CPanelMediaMain::MakeButton(CButtonGL& b, int id, int normal, int pressed, int selected, float x,
                                 float y) {
    CSkinGL* skin = GetSkin();
    // Number 0 means no texture, so the buttons made with 0 as selected texture get no picture for
    // that state.
    auto tex = [&](int t) { return skin && t ? skin->GetTexture(t) : nullptr; };
    b.Initialize(id, this, tex(normal), nullptr, tex(pressed), nullptr, tex(selected), nullptr, nullptr,
                 nullptr);
    b.SetScale(SX(), SY(), 1.0f, FALSE);
    b.SetPos(x, y, 0, FALSE);
    b.SetNotify(&CPanelMediaMain::OnNotify, this);
}

// A text line is a button without background, which gives it a caption and notices like any other
// button. Unlike MakeButton it sets no screen scale: width and height stay as given. The unnamed
// int is not used.
void CPanelMediaMain::MakeText(CButtonGL& b, int id, int w, int h, int align, int size, int size2, int,
                               const WCHAR* text) {
    b.Initialize(id, this, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    b.SetSizeWH(w, h, FALSE);
    b.SetLayoutSize(w, h);
    b.ShowBackground(0);
    b.SetCaptionSize(size, size);
    b.SetSubCaptionSize(size2);
    b.SetCaptionAlign(align, 0, 0);
    b.SetCaptionColor(kWhite, nullptr);
    b.SetCaption(text ? text : u"", FALSE, nullptr);
    b.SetNotify(&CPanelMediaMain::OnNotify, this);
}

void CPanelMediaMain::MakeImage(CImageGL& img, int texture, float scale, float x, float y) {
    CSkinGL* skin = GetSkin();
    img.Initialize(0, this, skin ? skin->GetTexture(texture) : nullptr, nullptr, TRUE);
    img.SetScale(scale * SX(), scale * SY(), 1.0f, FALSE);
    img.SetPos(x, y, 0, FALSE);
}

// The base class goes first, and when it fails no control has been set up. SetVideoMode comes last
// because it moves the slider and the times and sets captions, which all have to exist by then.
BOOL CPanelMediaMain::Initialize(int id, CPanelGL* parentPanel, CSkinGL* skin, CTextGL* textObject, HWND hWnd,
                                 HINSTANCE hInstance, HINSTANCE hPrevInstance, LPWSTR lpCmdLine,
                                 int nCmdShow) {
    if (!CPanelGL::Initialize(id, parentPanel, skin, textObject, hWnd, hInstance, hPrevInstance, lpCmdLine,
                              nCmdShow))
        return FALSE;
    // Taken from the skin only when no store has been set before. The cast requires the skin's UI
    // context to be a CSettingsStore.
    if (!m_pSettings && skin) m_pSettings = static_cast<CSettingsStore*>(skin->GetUIContext());
    ShowStatusBar(TRUE);
    const float w2 = HalfW(), h2 = HalfH(), sx = SX(), sy = SY();
    // Done before the Make calls, which already set captions on these controls.
    for (CControlGL* c : std::initializer_list<CControlGL*>{
             &m_btnCover, &m_txtStatus, &m_txtIndex, &m_txtTitle, &m_txtArtist, &m_txtAlbum, &m_txtElapsed,
             &m_txtRemaining, &m_btnShuffle, &m_btnRepeat, &m_btnNormal, &m_btnHome, &m_btnList, &m_btnPrev,
             &m_btnPlay, &m_btnPause, &m_btnNext})
        c->SetTextObject(textObject);

    MakeImage(m_imgCoverShadow, 200, 0.78280544f, -w2 + 268 * sx, h2 - 186 * sy);
    MakeImage(m_imgCoverFrame, 201, 0.80701756f, -w2 + 189 * sx, h2 - 186 * sy);
    MakeButton(m_btnCover, ID_COVER, 1, 0, 0, -w2 + 184 * sx, h2 - 186 * sy);
    // Replaces the plain screen scale that MakeButton has just set; the cover is drawn at about
    // 0.71 of its texture's size.
    m_btnCover.SetScale(0.7109375f * sx, 0.7109375f * sy, 1.0f, FALSE);
    {
        // Cover pictures are decoded top row first: turned about x they stand upright.
        Transform t;
        m_btnCover.GetTransform(&t);
        t.rx = 180.0f;
        m_btnCover.SetBaseTransform(t);
    }
    // MakeButton connected the cover to OnNotify like the real buttons. Unhooking it makes a touch
    // on the picture do nothing.
    m_btnCover.SetNotify(nullptr, nullptr);
    // Hidden until a picture has been loaded; SetVideoMode and musicBody in Render decide from
    // m_iCoverLoaded.
    m_btnCover.Show(FALSE, FALSE);
    MakeImage(m_imgSpinner, 713, 1.2f, 0, 20 * sy);
    MakeImage(m_imgUsb, 251, 1.0f, IconX(), h2 - 113 * sy);
    MakeImage(m_imgCard, 248, 1.0f, IconX(), h2 - 113 * sy);
    // Both device icons have the same place, so they start hidden and SetDevice shows one of them
    // at most.
    m_imgUsb.Show(FALSE, FALSE);
    m_imgCard.Show(FALSE, FALSE);
    MakeImage(m_imgTitleIcon, 206, 1.0f, IconX(), h2 - 163 * sy);
    MakeImage(m_imgArtistIcon, 207, 1.0f, IconX(), h2 - 213 * sy);
    MakeImage(m_imgAlbumIcon, 214, 1.0f, IconX(), h2 - 263 * sy);
    // Shares its line with the track index, and Render draws either one or the other.
    MakeText(m_txtStatus, 0, 360, 40, StatusAlign(), 22, 17, 0, GetResourceStringOr(105, u"Loading..."));
    m_txtStatus.SetPos(StatusX(), h2 - 113 * sy, 0, FALSE);
    MakeText(m_txtIndex, ID_TRACK_INDEX, 300, 40, LineTextAlign(), 22, 17, 0, u"0/0");
    m_txtIndex.SetPos(TextX(), h2 - 113 * sy, 0, FALSE);
    MakeText(m_txtTitle, ID_TITLE, 300, 40, LineTextAlign(), 22, 17, 0, m_strDefTitle.GetText());
    m_txtTitle.SetPos(TextX(), h2 - 163 * sy, 0, FALSE);
    MakeText(m_txtArtist, ID_ARTIST, 300, 40, LineTextAlign(), 22, 17, 0, m_strDefArtist.GetText());
    m_txtArtist.SetPos(TextX(), h2 - 213 * sy, 0, FALSE);
    MakeText(m_txtAlbum, ID_ALBUM, 300, 40, LineTextAlign(), 22, 17, 0, m_strDefAlbum.GetText());
    m_txtAlbum.SetPos(TextX(), h2 - 263 * sy, 0, FALSE);
    // Size 15: at 18 our digits ran 6 px out of each end of the 50-wide times.
    MakeText(m_txtElapsed, 0, 50, 24, 5, 15, 12, 0, u"00:00");
    m_txtElapsed.SetPos(-w2 + 109 * sx, -h2 + 140 * sy, 0, FALSE);
    MakeText(m_txtRemaining, 0, 50, 24, 5, 15, 12, 0, u"00:00");
    m_txtRemaining.SetPos(w2 - 109 * sx, -h2 + 140 * sy, 0, FALSE);
    MakeImage(m_imgWarning, 84, 1.44f, 0, 90 * sy);

    const float bar = -h2 + 48 * sy;
    MakeButton(m_btnShuffle, ID_MODE_SHUFFLE, 220, 219, 221, w2 - 36 * sx, bar);
    MakeButton(m_btnRepeat, ID_MODE_REPEAT, 212, 211, 213, w2 - 98 * sx, bar);
    MakeButton(m_btnNormal, ID_MODE_NORMAL, 223, 222, 224, w2 - 160 * sx, bar);
    MakeButton(m_btnHome, ID_HOME, 205, 204, 0, -w2 + 65 * sx, bar);
    MakeButton(m_btnList, ID_LIST, 216, 215, 0, -w2 + 145 * sx, bar);
    MakeButton(m_btnPrev, ID_PREV, 218, 217, 0, -104 * sx, bar);
    MakeButton(m_btnPlay, ID_PLAY, 209, 208, 0, 0, bar);
    MakeButton(m_btnPause, ID_PAUSE, 228, 227, 0, 0, bar);
    MakeButton(m_btnNext, ID_NEXT, 226, 225, 0, 104 * sx, bar);
    // Play and Pause lie on the same spot, and SetPlayingState shows one and hides the other. The
    // page starts as not playing, with Play visible.
    m_btnPause.Show(FALSE, FALSE);
    for (CButtonGL* b : {&m_btnPrev, &m_btnNext}) {
        // These two also report while held and when released. HandleControlMSG passes the kind of
        // notice on, so the controller can tell a tap from a hold.
        b->SetAutoRepeat(TRUE);
        b->SetReleaseNotify(TRUE);
    }
    for (CButtonGL* b : {&m_btnShuffle, &m_btnRepeat, &m_btnNormal, &m_btnHome, &m_btnList, &m_btnPrev,
                         &m_btnPlay, &m_btnPause, &m_btnNext})
        b->SetHitScale(2.0f, 2.0f);

    SliderParams p{};
    p.idTrackTexture = 203;
    p.idFillTexture = 202;
    p.idThumbTexture = 210;
    p.width = 510;
    p.height = 16;
    m_slider.Initialize(ID_SLIDER, this, &p, skin);
    // The value is a position from 0 to 512, not a time. Command 6 carries it in this form when
    // the user moves the slider.
    m_slider.SetRange(0, 512);
    m_slider.SetValue(0, FALSE);
    m_slider.SetAutoHideButtons(TRUE);
    m_slider.SetTrackStretch(TRUE);
    m_slider.SetScale(sx, sy, 1.0f, FALSE);
    m_slider.SetPos(0, -h2 + 140 * sy, 0, FALSE);
    m_slider.SetNotify(&CPanelMediaMain::OnNotify, this);

    SetVideoMode(m_pSettings && m_pSettings->GetWord(Settings::idMediaCategory) == 2);
    return TRUE;
}

// ---- helpers ------------------------------------------------------------------------------------

void CPanelMediaMain::Tile(DWORD control, DWORD op, void* data) {
    if (m_tileSink)
        m_tileSink(kTileMedia, control, op, data);
    else if (g_pGUI)
        g_pGUI->ForwardToHome(kTileMedia, control, op, data);
}

// The page's column headings ("Tracks", "Artists") stand in for texts it has not got; the home
// tile shows nothing instead of them.
const WCHAR* CPanelMediaMain::TileText(const CWString& text, const CWString& heading) {
    const WCHAR* t = text.GetText() ? text.GetText() : u"";
    const WCHAR* h = heading.GetText() ? heading.GetText() : u"";
    // Compares the characters, not the pointers. The result may point into text, so it is good
    // only until that string changes. A track named exactly like the heading is sent as empty too.
    return std::u16string_view(t) == std::u16string_view(h) ? u"" : t;
}

// Minutes are not carried over into hours: 3725 seconds show as 62:05. Negative values show as
// 00:00.
void CPanelMediaMain::ShowTime(CButtonGL& text, int seconds) {
    if (seconds < 0) seconds = 0;
    WCHAR buf[24];
    wsprintf(buf, u"%02d:%02d", seconds / 60, seconds % 60);
    text.SetCaption(buf, FALSE, nullptr);
}

// The Home button is left out on purpose of this list, so the page can be left at any time.
// SetBrowsing and EnableControls both end here, and the later call wins.
void CPanelMediaMain::PlayControlsNotify(BOOL flag) {
    for (CControlGL* c : std::initializer_list<CControlGL*>{
             &m_slider, &m_txtElapsed, &m_txtRemaining, &m_btnNormal, &m_btnRepeat, &m_btnShuffle, &m_btnPlay,
             &m_btnPause, &m_btnNext, &m_btnPrev, &m_btnList})
        c->EnableNotify(flag);
}

// Restarts the bar's show time besides marking it for redrawing. SetPlayingState and
// SetTrackIndexText only set the mark and so do not extend the time.
void CPanelMediaMain::MarkBar() {
    if (!m_pBar) return;
    m_pBar->m_dwShowTime = GetTickCount();
    m_pBar->m_bDirty = 1;
}

// Goes through the setters, so the home tile is updated as well; TileText turns the title and
// artist headings into empty texts there.
void CPanelMediaMain::ResetCaptions() {
    SetTitle(m_strDefTitle.GetText());
    SetArtist(m_strDefArtist.GetText());
    SetAlbum(m_strDefAlbum.GetText());
}

// Returns a reference, so there is no way to report an unknown id: the track index text stands in
// for anything not listed.
CButtonGL& CPanelMediaMain::Button(int id) {
    switch (id) {
    case ID_HOME:
        return m_btnHome;
    case ID_PLAY:
        return m_btnPlay;
    case ID_PAUSE:
        return m_btnPause;
    case ID_PREV:
        return m_btnPrev;
    case ID_NEXT:
        return m_btnNext;
    case ID_LIST:
        return m_btnList;
    case ID_MODE_NORMAL:
        return m_btnNormal;
    case ID_MODE_REPEAT:
        return m_btnRepeat;
    case ID_MODE_SHUFFLE:
        return m_btnShuffle;
    case ID_COVER:
        return m_btnCover;
    case ID_TITLE:
        return m_txtTitle;
    case ID_ARTIST:
        return m_txtArtist;
    case ID_ALBUM:
        return m_txtAlbum;
    default:
        return m_txtIndex;
    }
}

int CPanelMediaMain::GetModeButtonState(int mode) const {
    return (mode == 0 ? m_btnNormal : mode == 1 ? m_btnRepeat : m_btnShuffle).GetState();
}

BOOL CPanelMediaMain::IsSliderHeld() const {
    // The finger may be on the track or on the thumb, which keeps its own pressed state. The cast
    // is needed because Thumb is called here from a const method.
    return m_slider.IsPressed() || const_cast<CSliderGL&>(m_slider).Thumb().IsPressed();
}

// Position updates are dropped while the user holds the slider; otherwise playback would pull the
// thumb away from the finger.
void CPanelMediaMain::SetSliderValue(int value) {
    if (!IsSliderHeld()) m_slider.SetValue(value, FALSE);
}

// ---- operations for the controller ------------------------------------------------------------------

void CPanelMediaMain::SetStatusText(int status) {
    m_iStatus = status;
    switch (status) {
    case 1:
        m_txtStatus.SetCaption(GetResourceStringOr(102, u"No Supported File Found"), FALSE, nullptr);
        break;
    case 2:
        m_txtStatus.SetCaption(GetResourceStringOr(117, u"Invalid Media file"), FALSE, nullptr);
        break;
    default:
        if (status == 3) m_bAutoPlayOnEntry = 1;
        m_txtStatus.SetCaption(GetResourceStringOr(105, u"Loading..."), FALSE, nullptr);
        break;
    }
}

void CPanelMediaMain::SetBrowsing(BOOL flag) {
    m_bBrowsing = flag;
    PlayControlsNotify(!flag);
    // Nothing puts another caption back when browsing ends, and nothing has to: IsStatusDrawn then
    // hides the line unless another reason keeps it.
    if (flag) m_txtStatus.SetCaption(GetResourceStringOr(105, u"Loading..."), FALSE, nullptr);
}

void CPanelMediaMain::EnableControls(BOOL flag) {
    m_bPlayUI = flag;
    PlayControlsNotify(flag);
}

void CPanelMediaMain::SetListButtonEnabled(BOOL flag) {
    m_btnList.EnableNotify(flag);
}

void CPanelMediaMain::SetPlayingState(BOOL playing) {
    // Reduced to 0 or 1 first, as the comparison with m_bPlaying would take two different non-zero
    // values for a change.
    playing = playing ? 1 : 0;
    if (playing == m_bPlaying) return;
    m_bPlaying = playing;
    m_btnPlay.Show(!playing, FALSE);
    m_btnPause.Show(playing, FALSE);
    int play = !playing, pause = playing;
    Tile(ID_PLAY, 16, &play);
    Tile(ID_PAUSE, 16, &pause);
    // The bar's playing state is changed only while media is the current source, so this player
    // does not overwrite the state of another one.
    if (m_pBar && m_pSettings &&
        GET_PANEL_CLASS_ID(m_pSettings->GetWord(Settings::idCurSRC)) == UI_CLASS_MEDIA) {
        m_pBar->m_bPlaying = playing;
        m_pBar->m_bDirty = 1;
    }
}

void CPanelMediaMain::SetPlayMode(int mode) {
    m_btnNormal.SetState(mode == 0 ? CButtonGL::STATE_SELECTED : CButtonGL::STATE_NORMAL, FALSE);
    m_btnRepeat.SetState(mode == 1 ? CButtonGL::STATE_SELECTED : CButtonGL::STATE_NORMAL, FALSE);
    m_btnShuffle.SetState(mode == 2 ? CButtonGL::STATE_SELECTED : CButtonGL::STATE_NORMAL, FALSE);
}

// Keeps a copy, so the caller may free its data, and leaves the upload to ApplyCoverArt. A null
// pointer or size 0 means the track has no cover and brings the skin's picture back.
void CPanelMediaMain::SetCoverArt(const BYTE* data, DWORD size) {
    m_cover.clear();
    if (data && size) m_cover.assign(data, data + size);
    m_bCoverChanged = 1;
}

// Loads the stored cover into texture 1, the one m_btnCover shows, or restores the skin's own
// picture there. Without a change since the last call it returns at once, so Render can call it on
// each frame.
void CPanelMediaMain::ApplyCoverArt() {
    if (!m_bCoverChanged) return;
    m_bCoverChanged = 0;
    CSkinGL* skin = GetSkin();
    if (!m_cover.empty()) {
        m_iCoverLoaded = skin ? skin->ReloadTextureFromImageData(
                                    1, m_cover.data(), static_cast<DWORD>(m_cover.size()), 0, GL_LINEAR)
                              : 0;
        // Set even if the picture could not be decoded, so the next track without a cover still
        // reloads the skin's texture.
        s_bCoverReplaced = 1;
        m_cover.clear();
        // The decoded picture is in the texture now; clear alone would keep the memory of the file
        // data.
        m_cover.shrink_to_fit();
    } else if (s_bCoverReplaced) {
        m_iCoverLoaded = 0;
        s_bCoverReplaced = 0;
        if (skin && m_pSettings)
            skin->ReloadTextureFromSkin(1, m_pSettings->GetString(Settings::strSkinFileName).GetText());
    }
    int loaded = m_iCoverLoaded;
    Tile(ID_COVER, 3, &loaded);
}

void CPanelMediaMain::SetFullScreen(BOOL flag) {
    // Outside video mode the call is ignored and the old value stays, which does no harm to the
    // music page because IsBottomBarDrawn tests both flags.
    if (m_bVideoMode) m_bFullScreen = flag;
}

// Changes the page between its two layouts and can be called again with the same mode. Video sets
// the slider and the times 20 lower, from 140 to 120 above the bottom edge, and centres the status
// line; music brings back the texts, icons and status bar.
void CPanelMediaMain::SetVideoMode(BOOL video) {
    video = video ? 1 : 0;
    DebugPrintf(u"MSG:[%s]: m_bVideoMode = %d\r\n", u"CPanelMediaMain::SetVideoMode", video);
    m_bVideoMode = video;
    const float h2 = HalfH(), sy = SY();
    const float y = -h2 + (video ? 120 : 140) * sy;
    m_slider.SetPos(m_slider.GetPosX(), y, 0, FALSE);
    m_txtElapsed.SetPos(m_txtElapsed.GetPosX(), y, 0, FALSE);
    m_txtRemaining.SetPos(m_txtRemaining.GetPosX(), y, 0, FALSE);
    if (video) {
        m_txtStatus.SetCaptionAlign(5, 0, 0);
        m_txtStatus.SetPos(0, h2 - 80 * sy, 0, FALSE);
    } else {
        m_txtStatus.SetCaptionAlign(StatusAlign(), 0, 0);
        m_txtStatus.SetPos(StatusX(), h2 - 113 * sy, 0, FALSE);
    }
    const BOOL music = !video;
    for (CObjectGL* o : std::initializer_list<CObjectGL*>{&m_imgCoverShadow, &m_imgCoverFrame, &m_txtIndex,
                                                          &m_txtTitle, &m_txtArtist, &m_txtAlbum,
                                                          &m_imgTitleIcon, &m_imgArtistIcon, &m_imgAlbumIcon})
        o->Show(music, FALSE);
    // Unlike the frame around it, the cover also needs a loaded picture.
    m_btnCover.Show(music && m_iCoverLoaded, FALSE);
    m_txtIndex.SetCaption(u"--/--", FALSE, nullptr);
    int shown = music;
    Tile(ID_COVER, 16, &shown);
    ShowStatusBar(music);
}

void CPanelMediaMain::SetElapsedTime(int seconds) {
    m_iElapsed = seconds;
    ShowTime(m_txtElapsed, seconds);
}

void CPanelMediaMain::SetRemainingTime(int seconds) {
    m_iRemaining = seconds;
    ShowTime(m_txtRemaining, seconds);
}

// Null counts as an empty text. The page shows the text as given, heading included, while the tile
// gets it through TileText.
void CPanelMediaMain::SetTitle(const WCHAR* text) {
    m_strTitle.SetText(text ? text : u"");
    m_txtTitle.SetCaption(m_strTitle.GetText(), TRUE, nullptr);
    if (m_pBar && (m_pBar->m_iKind == 1 || m_pBar->m_iKind == 2)) {
        // On the bar the track's title goes into m_strArtist and the track index into m_strTitle,
        // as SetTrackIndexText and OnEnterPanel do too. All three must keep to this.
        m_pBar->m_strArtist.Assign(m_strTitle.GetText());
        MarkBar();
    }
    Tile(ID_TITLE, 1, const_cast<WCHAR*>(TileText(m_strTitle, m_strDefTitle)));
}

void CPanelMediaMain::SetArtist(const WCHAR* text) {
    m_strArtist.SetText(text ? text : u"");
    m_txtArtist.SetCaption(m_strArtist.GetText(), TRUE, nullptr);
    Tile(ID_ARTIST, 1, const_cast<WCHAR*>(TileText(m_strArtist, m_strDefArtist)));
}

void CPanelMediaMain::SetAlbum(const WCHAR* text) {
    m_strAlbum.SetText(text ? text : u"");
    m_txtAlbum.SetCaption(m_strAlbum.GetText(), TRUE, nullptr);
}

void CPanelMediaMain::SetTrackIndexText(const WCHAR* text) {
    m_txtIndex.SetCaption(text ? text : u"", TRUE, nullptr);
    if (m_pBar && (m_pBar->m_iKind == 1 || m_pBar->m_iKind == 2)) {
        m_pBar->m_strTitle.Assign(text ? text : u"");
        m_pBar->m_bDirty = 1;
    }
}

void CPanelMediaMain::SetDevice(int id) {
    // Device 20 is handled as 8 from here on, so the tests below and in OnEnterPanel need not know
    // it.
    m_idDevice = id == 20 ? 8 : id;
    if (m_pBar) {
        // A device other than 8, 14 and 9 leaves the bar's kind as it was.
        if (m_idDevice == 8 || m_idDevice == 14)
            m_pBar->m_iKind = 1;
        else if (m_idDevice == 9)
            m_pBar->m_iKind = 2;
        m_pBar->m_strArtist.Assign(GetResourceStringOr(12, u"Media"));
        MarkBar();
    }
    ApplyCoverArt();
    // The device number itself travels in the pointer argument, unlike the cover state, which is
    // sent by address; the receiver must not follow it.
    Tile(207, 3, reinterpret_cast<void*>(static_cast<intptr_t>(m_idDevice)));
    if (m_idDevice == 0) {
        m_txtStatus.SetCaption(GetResourceStringOr(204, u"No Media Device"), FALSE, nullptr);
        // The icons and the index keep their old state, but they are not seen: IsStatusDrawn is
        // true for device 0, and Render draws the status line in their place.
        return;
    }
    m_txtIndex.SetCaption(u"--/--", FALSE, nullptr);
    m_imgUsb.Show(m_idDevice == 8 || m_idDevice == 14, FALSE);
    m_imgCard.Show(m_idDevice == 9, FALSE);
}

// The resting places of everything that moves with a track change. They must match the positions
// in Initialize, or the controls would come to rest somewhere else after a slide. Computing them
// on each call keeps them in step with the language's direction.
std::vector<CPanelMediaMain::Place> CPanelMediaMain::SlidePlaces() {
    const float w2 = HalfW(), h2 = HalfH(), sx = SX(), sy = SY();
    return {
        {&m_btnCover, -w2 + 184 * sx, h2 - 186 * sy},
        {&m_imgCoverShadow, -w2 + 268 * sx, h2 - 186 * sy},
        {&m_imgCoverFrame, -w2 + 189 * sx, h2 - 186 * sy},
        {&m_imgUsb, IconX(), h2 - 113 * sy},
        {&m_imgCard, IconX(), h2 - 113 * sy},
        {&m_txtTitle, TextX(), h2 - 163 * sy},
        {&m_txtArtist, TextX(), h2 - 213 * sy},
        {&m_txtAlbum, TextX(), h2 - 263 * sy},
        {&m_imgTitleIcon, IconX(), h2 - 163 * sy},
        {&m_imgArtistIcon, IconX(), h2 - 213 * sy},
        {&m_imgAlbumIcon, IconX(), h2 - 263 * sy},
        {&m_txtIndex, TextX(), h2 - 113 * sy},
    };
}

// First half of the slide: the old track's controls run out to one side, to 1000 (scaled) for the
// next track and -1000 for the previous one. It is refused while a slide is running or another
// page is current.
void CPanelMediaMain::StartTrackSlide(BOOL next) {
    if (m_bSliding || !m_pSettings ||
        m_pSettings->GetWord(Settings::idCurPanel) != static_cast<DWORD>(MAKE_PANEL_ID(UI_CLASS_MEDIA, 0)))
        return;
    m_bSliding = 1;
    m_bSlideNext = next ? 1 : 0;
    const float x = (next ? 1000.0f : -1000.0f) * SX();
    for (const Place& p : SlidePlaces())
        p.obj->SetPos(x, p.y, 0, TRUE);
}

// Second half, called when the new track's texts are set: each control jumps unseen to the
// opposite side and then runs to its resting place. Without a slide begun by StartTrackSlide it
// does nothing.
void CPanelMediaMain::EndTrackSlide() {
    if (!m_bSliding) return;
    m_bSliding = 0;
    const float from = (m_bSlideNext ? -1000.0f : 1000.0f) * SX();
    for (const Place& p : SlidePlaces()) {
        p.obj->SetPos(from, p.y, 0, FALSE);
        p.obj->SetPos(p.x, p.y, 0, TRUE);
    }
}

// Ends any hold as if the finger had been lifted, by sending a touch-up at the control's own
// corner, so a button can't go on repeating after the hold was interrupted.
void CPanelMediaMain::StopPlayNextFFStatus() {
    DebugPrintf(u"MSG:[%s]\r\n", u"CPanelMediaMain::StopPlayNextFFStatus");
    ++m_nHoldsReleased;
    // Cleared before the slider is released below, so that a notice caused by the release is
    // already the one without a click.
    m_bSliderClick = 0;
    for (CButtonGL* b : {&m_btnPrev, &m_btnNext})
        if (b->IsPressed() || b->GetState() == CButtonGL::STATE_PRESSED || b->IsSelected()) {
            RECT r;
            b->GetRect(&r);
            b->OnTouchUp(POINT{r.left, r.top});
        }
    if (IsSliderHeld()) {
        RECT r;
        m_slider.GetRect(&r);
        m_slider.OnTouchUp(POINT{r.left, r.top});
    }
}

// ---- page hooks -----------------------------------------------------------------------------------

BOOL CPanelMediaMain::IsAnimationDone() {
    if (!CPanelGL::IsAnimationDone()) return FALSE;
    // The cover frame and the album icon stand for all the sliding controls. In video mode they
    // are hidden and not drawn, and an animation steps only when drawn, so waiting for them could
    // last for ever.
    if (!m_bVideoMode) return m_imgCoverFrame.IsAnimationDone() && m_imgAlbumIcon.IsAnimationDone();
    return TRUE;
}

// Decides what happens after entry but only notes it; Render acts once the page has settled. A
// param of -1 asks for playback, another non-zero value names a category and device, and 0 asks
// for playback only if there is no media yet.
void CPanelMediaMain::OnEnterPanel(int param, int type, CObjectGL* reference) {
    FadeInOnEnter(param, type, reference);
    // The page draws its player once the engine exists: its creation starts here at the latest.
    AcquireSharedMediaRoot(0);
    // Has to be tested before the general case, which would take -1 for a packed selection.
    if (param == -1) {
        m_bAutoPlayOnEntry = 1;
    } else if (param != 0) {
        m_bPendingSelection = 1;
        m_iSelection = param;
    } else if (!m_bHasMedia) {
        m_bAutoPlayOnEntry = 1;
    }
    if (GetCurrentAudioSRC() != 1) SendMediaPlayerCommand(9, 0);
    if (m_idDevice && g_hUIWnd)
        PostMessage(g_hUIWnd, WM_VEHICLE_SOURCE_INFO, static_cast<WPARAM>(m_idDevice),
                    m_bVideoMode ? 32 : 17);
    // Writes the present track to the bar again, since the setters write only when they are called
    // and nothing may change while the page is open.
    if (m_pBar) {
        if (m_idDevice == 8 || m_idDevice == 14)
            m_pBar->m_iKind = 1;
        else if (m_idDevice == 9)
            m_pBar->m_iKind = 2;
        m_pBar->m_strArtist.Assign(m_strTitle.GetText() ? m_strTitle.GetText() : u"");
        m_pBar->m_strTitle.Assign(m_txtIndex.GetCaption() ? m_txtIndex.GetCaption() : u"");
        MarkBar();
    }
    Tile(207, 3, reinterpret_cast<void*>(static_cast<intptr_t>(m_idDevice)));
    Tile(ID_TITLE, 1, const_cast<WCHAR*>(TileText(m_strTitle, m_strDefTitle)));
    Tile(ID_ARTIST, 1, const_cast<WCHAR*>(TileText(m_strArtist, m_strDefArtist)));
    // Render waits from this moment before it sends the pending selection or the play command.
    m_dwEntryTick = GetTickCount();
}

void CPanelMediaMain::OnQuitPanel(int param, int type, CObjectGL* reference) {
    FadeOutOnQuit(param, type, reference);
    if (m_bVideoMode) SendMediaPlayerCommand(5, 0);
    // A page left while playing plays again when it is entered again.
    m_bAutoPlayOnEntry = m_bPlaying;
}

void CPanelMediaMain::OnGestureMsg(WPARAM gesture) {
    DebugPrintf(u"########## CPanelMediaMain::OnGestureMsg ##########\r\n");
    if (gesture == 52) SwitchPage(UI_CLASS_HOME, -1, 3, 0, nullptr, 0);
    if (gesture == 60) SwitchPage(UI_CLASS_MEDIA, 1, 2, 0, nullptr, 0);
}

// A swipe to the left means next and one to the right previous. The values have the form the Next
// and Previous buttons send, 3 or 4 with the notice code above bit 24, here 1. Other directions
// return FALSE and make no sound.
BOOL CPanelMediaMain::OnGesture(const void* gesture) {
    const int direction = SwipeDirection(gesture);
    if (direction == SWIPE_LEFT)
        SendMediaPlayerCommand(4, 0x1000003);
    else if (direction == SWIPE_RIGHT)
        SendMediaPlayerCommand(4, 0x1000004);
    else
        return FALSE;
    PlaySoundEffect(0);
    return TRUE;
}

void CPanelMediaMain::OnNotify(int idControl, int wMsg, int wPara, void* lpPara, void* lpUserPara) {
    PanelOnNotify(idControl, wMsg, wPara, lpPara, lpUserPara);
}

// Each control that is handled ends in the click sound after the switch; the cases that must stay
// silent return instead of breaking.
void CPanelMediaMain::HandleControlMSG(int idControl, int wMsg, int wPara, void*) {
    switch (idControl) {
    case ID_HOME:
        SwitchPage(UI_CLASS_HOME, -1, 1, 0, nullptr, 0);
        break;
    case ID_PLAY:
        SendMediaPlayerCommand(4, 1);
        break;
    case ID_PAUSE:
        SendMediaPlayerCommand(4, 2);
        break;
    case ID_PREV:
        // The notice code goes above bit 24 and the action below it: code 2 on Previous gives
        // 0x2000004.
        SendMediaPlayerCommand(4, (static_cast<LPARAM>(wMsg) << 24) + 4);
        break;
    case ID_NEXT:
        SendMediaPlayerCommand(4, (static_cast<LPARAM>(wMsg) << 24) + 3);
        break;
    case ID_LIST:
        SwitchPage(UI_CLASS_MEDIA, 1, 1, 0, nullptr, 0);
        break;
    case ID_SLIDER:
        // Other slider notices neither seek nor sound.
        if (wMsg != NOTIFY_VALUE_CHANGED) return;
        SendMediaPlayerCommand(6, wPara);
        // The first slider notice after an interrupted hold makes no click.
        if (!m_bSliderClick) {
            m_bSliderClick = 1;
            return;
        }
        break;
    case ID_MODE_NORMAL:
        SendMediaPlayerCommand(4, 7);
        break;
    case ID_MODE_REPEAT:
        SendMediaPlayerCommand(4, 9);
        break;
    case ID_MODE_SHUFFLE:
        SendMediaPlayerCommand(4, 8);
        break;
    default:
        return;
    }
    PlaySoundEffect(0);
}

// ---- drawing ----------------------------------------------------------------------------------------

BOOL CPanelMediaMain::IsStatusDrawn() const {
    // Loading, status 3, brings the line up only in video mode; the music page keeps showing the
    // device icon and track index meanwhile.
    return m_bBrowsing || m_idDevice == 0 || m_iStatus == 1 || m_iStatus == 2 ||
           (m_iStatus == 3 && m_bVideoMode);
}

BOOL CPanelMediaMain::IsBottomBarDrawn() const {
    // The bar goes away only for full-screen video, and the driving warning brings it back so the
    // page can still be operated.
    return !(m_bVideoMode && m_bFullScreen && !m_bDrivingWarning);
}

// Fits the wallpaper to the screen on each call, so a changed texture or blur setting shows in the
// next frame. Video mode stops after the wallpaper.
void CPanelMediaMain::DrawBackground(float alpha, float luminance) {
    CSkinGL* skin = GetSkin();
    const DWORD blur = m_pSettings ? m_pSettings->GetWord(Settings::bBlurEffect) : 0;
    if (CTextureGL* tex = skin ? skin->GetTexture(blur ? 2000 : 2001) : nullptr) {
        FitImageToScreen(m_imgBack, this, tex, -180.0f); // the wallpaper is decoded top row first
        m_imgBack.SetAlpha(alpha, FALSE);
        m_imgBack.SetLuminance(luminance);
        m_imgBack.Render();
    }
    if (m_bVideoMode) return;
    if (CTextureGL* tex = skin ? skin->GetTexture(460) : nullptr) {
        FitImageToScreen(m_imgBackdrop, this, tex, 0.0f);
        m_imgBackdrop.SetAlpha(alpha, FALSE);
        m_imgBackdrop.Render();
    }
}

void CPanelMediaMain::Render() {
    if (!BeginRender()) return;
    const float alpha = GetAlpha();
    CSkinGL* skin = GetSkin();
    float lum = m_pSettings ? m_pSettings->GetFloat(Settings::fBackLuminance) : 1.0f;
    // A luminance of 0 or less, such as an unset value, counts as full brightness; otherwise the
    // background would be black.
    if (lum <= 0) lum = 1.0f;
    const float H = static_cast<float>(ScreenMetrics::Height());
    DrawBackground(alpha, alpha * lum);
    // Shared by both branches below, so the music page looks the same before and after the player
    // engine exists.
    auto musicBody = [&] {
        m_imgCoverShadow.Render();
        m_imgCoverFrame.Render();
        // While loading the cover stays hidden but still moves with the track slide: an animation
        // steps only when drawn, and once the page settles it is drawn twice a second.
        m_btnCover.Show(m_iStatus != 3 && m_iCoverLoaded != 0, FALSE);
        m_btnCover.Render();
        for (CControlGL* c : std::initializer_list<CControlGL*>{
                 &m_imgTitleIcon, &m_txtTitle, &m_imgArtistIcon, &m_txtArtist, &m_imgAlbumIcon, &m_txtAlbum})
            c->Render();
    };
    if (GetSharedMediaRoot()) {
        if (!m_bVideoMode) {
            // Goes before musicBody, which reads m_iCoverLoaded, so a new cover appears in the
            // same frame. In video mode the cover stays pending here.
            ApplyCoverArt();
            musicBody();
        } else if (m_iStatus == 3) {
            SetRefreshInterval(50);
            m_fSpinner -= 5;
            // Counts from 0 to -355 in steps of 5, so a full turn takes 72 frames.
            if (m_fSpinner <= -360) m_fSpinner = 0;
            Transform t;
            m_imgSpinner.GetTransform(&t);
            t.rz = m_fSpinner;
            m_imgSpinner.SetTransform(t);
            m_imgSpinner.Render();
        } else {
            SetRefreshInterval(500);
            if (m_bDrivingWarning) {
                m_imgWarning.SetAlpha(1.0f, FALSE);
                m_imgWarning.Render();
                if (CTextGL* t = GetTextObject()) {
                    DrawCentredLine(t, this, GetResourceStringOr(103, u"WARNING!"), 10 * SY(), 1.0f, alpha);
                    DrawCentredLine(t, this, GetResourceStringOr(104, u"Can't Watch Video While Driving!"),
                                    -40 * SY(), 0.65f, alpha);
                    // The second line was drawn at 0.65, and the text object is shared with the
                    // other controls, so its scale is put back.
                    t->SetTextScale(1.0f, 1.0f);
                }
            }
        }
        if (IsStatusDrawn()) {
            m_txtStatus.Render();
        } else if (!m_bVideoMode) {
            m_imgUsb.Render();
            m_imgCard.Render();
            m_txtIndex.Render();
        }
        // Asks the base class, so a track slide does not hold the commands back. Each flag is
        // cleared before its command goes out, which sends it once per entry. A selection comes
        // first, and a wish to play waits for a later frame.
        if (CPanelGL::IsAnimationDone() && GetTickCount() - m_dwEntryTick > 500) {
            if (m_bPendingSelection) {
                m_bPendingSelection = 0;
                // The upper 16 bits hold the category and the lower 16 the device: 0x00010008
                // sends category 1 and then device 8.
                SendMediaPlayerCommand(1, static_cast<LPARAM>(static_cast<DWORD>(m_iSelection) >> 16));
                SendMediaPlayerCommand(2, static_cast<LPARAM>(m_iSelection & 0xFFFF));
            } else if (m_bAutoPlayOnEntry) {
                m_bAutoPlayOnEntry = 0;
                if (!m_bPlaying) SendMediaPlayerCommand(4, 1);
            }
        }
    } else {
        if (!m_bVideoMode) musicBody();
        // Without the engine only the page's still parts are drawn and no command is sent; the
        // pending flags stay set until it exists.
        m_txtStatus.Render();
    }
    if (IsBottomBarDrawn()) {
        if (skin)
            if (CTextureGL* strip = skin->GetTexture(229)) {
                const GLfloat c[4] = {1, 1, 1, alpha};
                // The strip is 96 high and centred 48 above the bottom edge, so it ends flush with
                // it: at height 480 and scale 1 it covers -240 to -144.
                DrawTextureNinePatch(strip, 0, -H / 2 + 48 * SY(), 800 * SX(), 96 * SY(), 24, c, TRUE,
                                     GL_MODULATE, TRUE);
            }
        for (CControlGL* c : std::initializer_list<CControlGL*>{
                 &m_btnNormal, &m_btnRepeat, &m_btnShuffle, &m_slider, &m_txtElapsed, &m_txtRemaining,
                 &m_btnHome, &m_btnPlay, &m_btnPause, &m_btnPrev, &m_btnNext, &m_btnList})
            c->Render();
    }
    if (!m_bVideoMode) RenderStatusBar(m_fAlpha);
    // Pairs with the successful BeginRender above; the early return skips both, so nothing may
    // return between them.
    EndRender();
}
