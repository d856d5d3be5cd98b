/*
 * Shows the FM, AM and favourite stations on three tabs and turns touches into radio commands. The
 * lists are views keyed by frequency in Hz; the lasting data sits in m_presets and m_favorites,
 * from which the rows can be rebuilt. Status from the MCU enters through OnMCUCmd, which keeps the
 * shown region, band and current frequency up to date and files scan results. Touches enter
 * through HandleControlMSG and leave as commands, so the current frequency changes when the MCU
 * reports it, not when a row is touched. Initialize must come first, since it builds the lists and
 * then loads the stored data into them.
 */
#include "radio/PanelRadioLibrary.h"

#include <new>

#include "core/CommanderEx.h"
#include "core/GlobalHelpers.h"
#include "core/McuCommands.h"
#include "core/PanelId.h"
#include "core/SettingsStore.h"
#include "gl/ScreenImage.h"
#include "gl/ScreenMetrics.h"
#include "gl/SkinGL.h"
#include "platform/Log.h"
#include "radio/PanelRadioWrapper.h"
#include "radio/RadioSettings.h"

namespace {

// These ids come back as idControl in HandleControlMSG, so each must stay distinct.
constexpr int kTabStrip = 349, kListFM = 350, kListAM = 351, kListFav = 352, kHome = 300, kPlaying = 353;

// Skin textures of the page.
constexpr int kTexBackground = 2001, kTexBackgroundBlur = 2000;
constexpr int kTexRow = 66, kTexRowSelected = 242, kTexRowPressed = 241;
constexpr int kTexButton = 1101, kTexButtonPressed = 1102, kTexHomeIcon = 625, kTexPlayingIcon = 623;
constexpr int kTexStation[2] = {1420, 1421}, kTexStar[2] = {1403, 1404}, kTexAction[2] = {1422, 1423};
constexpr int kTexTabMark[2] = {1424, 1425}; // unselected, selected
constexpr int kTexTab[3][2] = {{1426, 1427}, {1428, 1429}, {1430, 1431}};

// Layout in design pixels around the screen centre: a header with the two buttons, the tab strip
// in the left column, the shown list beside it. Right icons sit inside the rows, clear of the
// list's scroll bar.
constexpr float kHeaderY = 196, kButtonW = 240, kButtonH = 64, kButtonX = 272;
// Positions are centres. The tab column spans -274 ± 118, that is -392 to -156, and the list 120 ±
// 272, that is -152 to 392, which leaves a gap of 4. The right button, 272 ± 120, ends at 392 as
// well, so a change to one width usually means moving its neighbours.
constexpr float kTabX = -274, kTabW = 236, kTabRowH = 80, kTabY = 28;
constexpr float kListX = 120, kListY = -40, kListW = 544, kListRowH = 64, kListRows = 6;
constexpr int kListSideMargin = 20;
constexpr float kRightIconX = 6;
constexpr int kTabFontSize = 22, kCaptionSize = 22, kRowFontSize = 26;
// The shown tab and station stand out by their row's look; their text stays white to be read on it.
constexpr GLfloat kWhite[4] = {1, 1, 1, 1};

// SX and SY turn design pixels into screen pixels; a size or position passed on without them fits
// one resolution only.
float SX(float x) {
    return x * ScreenMetrics::ScaleX();
}
float SY(float y) {
    return y * ScreenMetrics::ScaleY();
}

} // namespace

// ---- the page -----------------------------------------------------------------------------------

CPanelRadioLibrary::CPanelRadioLibrary() = default;

CPanelRadioLibrary::~CPanelRadioLibrary() {
    // Rows hold pointers to the page's icon images. The lists are emptied here, while those images
    // still exist, because the members are destroyed after this body has run.
    for (CListBoxGL* l : {&m_tabs, &m_fm, &m_am, &m_fav})
        l->RemoveAll();
}

// Builds the number from two integer parts, which avoids floating point. On AM 1008000 Hz gives 10
// and 08, so "1008 KHz"; without the zero padding it would read "108". On FM 87500000 Hz gives 87
// and 50, so "87.50 MHz".
void CPanelRadioLibrary::FormatLabel(int band, DWORD hz, WCHAR* out, int chars) {
    if (band == RADIO_BAND_AM)
        wsprintf(out, u"%d%02d %s", int(hz / 100000), int(hz / 1000 % 100), GetResourceStringOr(337, u"KHz"));
    else
        wsprintf(out, u"%d.%02d %s", int(hz / 1000000), int(hz / 10000 % 100),
                 GetResourceStringOr(336, u"MHz"));
    out[chars - 1] = 0;
}

BOOL CPanelRadioLibrary::Initialize(int id, CPanelGL* parentPanel, CSkinGL* skin, CTextGL* textObject,
                                    HWND hWnd, HINSTANCE hInstance, HINSTANCE hPrevInstance, LPWSTR lpCmdLine,
                                    int nCmdShow) {
    CPanelGL::Initialize(id, parentPanel, skin, textObject, hWnd, hInstance, hPrevInstance, lpCmdLine,
                         nCmdShow);
    // Gives null without a skin, so the page can be built with no textures.
    auto tex = [skin](int t) { return skin ? skin->GetTexture(t) : nullptr; };
    for (int i = 0; i < 2; ++i) {
        m_imgStation[i].Initialize(0, nullptr, tex(kTexStation[i]), nullptr, TRUE);
        m_imgStar[i].Initialize(0, nullptr, tex(kTexStar[i]), nullptr, TRUE);
        m_imgAction[i].Initialize(0, nullptr, tex(kTexAction[i]), nullptr, TRUE);
        m_imgTabMark[i].Initialize(0, nullptr, tex(kTexTabMark[i]), nullptr, TRUE);
        for (int t = 0; t < 3; ++t)
            m_imgTab[t][i].Initialize(0, nullptr, tex(kTexTab[t][i]), nullptr, TRUE);
    }

    ListBoxParams tp{};
    tp.idItemNormal = kTexRow;
    tp.idItemSelected = kTexRowSelected;
    tp.idItemPressed = kTexRowPressed;
    tp.width = tp.backgroundWidth = int(SX(kTabW));
    // The strip is exactly as high as its three rows, so it needs neither a slider nor flicking.
    tp.height = tp.backgroundHeight = int(SY(3 * kTabRowH));
    tp.itemHeight = int(SY(kTabRowH));
    tp.itemTextAlign = 1;
    tp.noSlider = 1;
    tp.noBackground = 1;
    tp.noDivider = 1;
    m_tabs.Initialize(kTabStrip, this, &tp, skin);
    m_tabs.SetTextObject(textObject);
    m_tabs.SetNotify(PanelOnNotify, this);
    m_tabs.EnableFlick(FALSE);
    m_tabs.SetItemFontSizes(kTabFontSize, kTabFontSize, kTabFontSize);
    m_tabs.SetItemTextColors(kWhite, kWhite, kWhite);
    m_tabs.SetPos(SX(kTabX), SY(kTabY), 0, FALSE);
    const WCHAR* tabNames[3] = {u"FM", u"AM", GetResourceStringOr(137, u"Favorite")};
    for (int t = 0; t < 3; ++t) {
        // If the allocation fails the tab is left out and the page still comes up.
        auto* item = new (std::nothrow) CListItemGL(tabNames[t], nullptr, nullptr, 60.0f);
        if (!item) continue;
        item->SetIcons(&m_imgTab[t][0], &m_imgTab[t][1], 6, 0);
        item->SetRightIcons(&m_imgTabMark[0], &m_imgTabMark[1], kRightIconX, 0);
        item->SetFontSizes(kTabFontSize, kTabFontSize, kTabFontSize);
        item->SetTextOffsets(6, 0, 0);
        item->EnableTextClip(TRUE);
        // "Favorite" is the one tab caption read from the string resources. Its smaller Russian
        // size has to be set after the general SetFontSizes call, which would otherwise put 22
        // back.
        if (t == 2 && RadioSettingWord(Settings::idLanguage) == LANGUAGE_RUSSIAN)
            item->SetFontSizes(16, 16, 16);
        m_tabs.AddItem(item, t);
    }
    MakeList(m_fm, kListFM);
    MakeList(m_am, kListAM);
    MakeList(m_fav, kListFav);

    // Header buttons: the icon at the outer end, the caption beside it inside the button.
    m_imgHome.Initialize(0, nullptr, tex(kTexHomeIcon), nullptr, TRUE);
    m_imgPlaying.Initialize(0, nullptr, tex(kTexPlayingIcon), nullptr, TRUE);
    // side is -1 for the left button and 1 for the right one and mirrors the layout. On the left
    // the icon moves 120 - 36 = 84 design pixels outwards and the caption 64 inwards; on the right
    // both signs turn round. The icon is passed by address, so it must live as long as the button.
    auto button = [&](CButtonGL& b, int idc, CImageGL& icon, UINT text, const WCHAR* fallback, float side) {
        b.Initialize(idc, this, tex(kTexButton), nullptr, tex(kTexButtonPressed), nullptr, nullptr, nullptr,
                     nullptr, nullptr);
        b.SetSizeWH(int(SX(kButtonW)), int(SY(kButtonH)), FALSE);
        b.SetIcon(&icon, nullptr, side * SX(kButtonW / 2 - 36), 0.01f);
        b.SetCaptionSize(kCaptionSize, kCaptionSize);
        b.SetCaptionAlign(side < 0 ? 2 : 4, -side * SX(64), 0);
        b.SetCaption(GetResourceStringOr(text, fallback), TRUE, nullptr);
        b.SetNotify(PanelOnNotify, this);
        b.SetPos(side * SX(kButtonX), SY(kHeaderY), 0, FALSE);
    };
    button(m_btnHome, kHome, m_imgHome, 118, u"Home", -1);
    button(m_btnPlaying, kPlaying, m_imgPlaying, 119, u"Playing", 1);
    // No notify is set on this label, so it reports no touches to the page.
    m_lblNoItems.Initialize(0, this, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    m_lblNoItems.SetSizeWH(int(SX(400)), int(SY(60)), FALSE);
    m_lblNoItems.ShowBackground(0);
    m_lblNoItems.SetCaptionSize(28, 28);
    m_lblNoItems.SetCaptionAlign(5, 0, 0);
    m_lblNoItems.SetCaption(GetResourceStringOr(248, u"No Items"), FALSE, nullptr);
    m_lblNoItems.SetPos(SX(kListX), SY(kListY), 0, FALSE);

    // Loading comes last because LoadFavorites fills m_fav, which must already be set up.
    LoadFavorites();
    // The same two numbers are saved in OnSystemPowerStatePrepare; change both places together.
    LoadPreset(0);
    LoadPreset(2);
    return 1;
}

void CPanelRadioLibrary::OnEnterPanel(int param, int type, CObjectGL* reference) {
    FadeInOnEnter(param, type, reference);
    // A non-zero param names the tab to open; 0 returns to the tab shown last.
    ShowTab(param ? param : m_iTab);
}

void CPanelRadioLibrary::OnQuitPanel(int param, int type, CObjectGL* reference) {
    FadeOutOnQuit(param, type, reference);
}

void CPanelRadioLibrary::OnSystemPowerStatePrepare(int state) {
    CPanelGL::OnSystemPowerStatePrepare(state);
    // Only state 0 writes the stores; other states end with the base class's handling.
    if (state != 0) return;
    SaveFavorites();
    SavePreset(0);
    SavePreset(2);
}

void CPanelRadioLibrary::OnGestureMsg(WPARAM gesture) {
    // Leads to the same page as the Playing button.
    if (gesture == 52) SwitchPage(UI_CLASS_RADIO, 0, 3, 0, nullptr, 0);
}

// Gives the three station lists the same look, six rows of 64 design pixels high. Each list starts
// hidden, and ShowTab later reveals the one that belongs to its tab.
void CPanelRadioLibrary::MakeList(CListBoxGL& list, int id) {
    ListBoxParams p{};
    p.idItemNormal = kTexRow;
    p.idItemSelected = kTexRowSelected;
    p.idItemPressed = kTexRowPressed;
    p.sliderXOffset = -SX(kListSideMargin / 2 + 2);
    p.width = p.backgroundWidth = int(SX(kListW));
    p.height = p.backgroundHeight = int(SY(kListRows * kListRowH));
    p.itemHeight = int(SY(kListRowH));
    p.itemTextAlign = 1;
    p.noBackground = 1;
    p.noDivider = 1;
    p.autoHideSlider = 1;
    list.Initialize(id, this, &p, GetSkin());
    list.SetSideMargin(int(SX(kListSideMargin)));
    list.SetTextObject(GetTextObject());
    list.SetItemFontSizes(kRowFontSize, 20, 20);
    list.SetItemTextColors(kWhite, kWhite, kWhite);
    list.SetNotify(PanelOnNotify, this);
    list.SetPos(SX(kListX), SY(kListY), 0, FALSE);
    list.Show(FALSE, FALSE);
}

// Besides drawing the row, the band text and the region carry data: a click on a favourite reads
// both back to decide what to tune. The text must therefore stay exactly "AM" or "FM". The star
// argument has no effect in the favourites list, whose rows carry the action icon instead.
void CPanelRadioLibrary::AddRow(CListBoxGL& list, DWORD hz, const WCHAR* label, const WCHAR* band, int region,
                                BOOL star) {
    auto* item = new (std::nothrow) CListItemGL(label, band, nullptr, 60.0f);
    if (!item) return;
    item->ShowValueText(band != nullptr);
    item->SetUserData(region);
    item->SetIcons(&m_imgStation[0], &m_imgStation[1], 10, 0);
    if (&list == &m_fav) {
        item->SetRightIcons(&m_imgAction[0], &m_imgAction[1], kRightIconX, 0);
    } else {
        item->SetRightIcons(&m_imgStar[0], &m_imgStar[1], kRightIconX, 0);
        item->SetChecked(star);
    }
    // Rows stay in frequency order; an insert moves the box's selection, so it is put back.
    const int selected = list.GetSelectedItem() ? list.GetSelectedItemID() : -1;
    // Finds the first row with a higher frequency. With 87500000 and 98000000 listed, 90000000
    // goes in at index 1; an equal key would go after the existing one.
    int at = 0;
    const int n = list.GetItemCount();
    while (at < n && DWORD(list.GetItemAt(at)->GetID()) <= hz)
        ++at;
    list.InsertItem(item, at, int(hz));
    if (selected != -1)
        SelectKey(list, DWORD(selected));
    else
        list.ClearSelection();
}

// A frequency that is not listed clears the selection, so no old row stays highlighted as if it
// were playing.
void CPanelRadioLibrary::SelectKey(CListBoxGL& list, DWORD hz) {
    const int i = list.IndexOfKey(int(hz));
    if (i >= 0)
        list.SetSelectedIndex(i);
    else
        list.ClearSelection();
}

void CPanelRadioLibrary::Render() {
    // When BeginRender declines, nothing is drawn and EndRender is not reached.
    if (!BeginRender()) return;
    const float alpha = GetAlpha();
    if (CSkinGL* skin = GetSkin()) {
        float lum = 1.0f;
        if (CSettingsStore* s = RadioSettingsStore()) lum = s->GetFloat(Settings::fBackLuminance);
        // A stored luminance of zero or less counts as full brightness, so a bad setting cannot
        // black out the wallpaper.
        if (lum <= 0) lum = 1.0f;
        const BOOL blur = RadioSettingWord(Settings::bBlurEffect) != 0;
        // The wallpaper is decoded top row first.
        DrawScreenImage(m_imgWallpaper, this, skin->GetTexture(blur ? kTexBackgroundBlur : kTexBackground),
                        -180.0f, alpha, alpha * lum);
    }
    m_tabs.Render();
    m_btnPlaying.Render();
    m_btnHome.Render();
    // The range check is needed because List falls back to FM for any unknown tab, which would
    // draw a list that ShowTab has hidden.
    if (m_iTab >= RADIO_TAB_FM && m_iTab <= RADIO_TAB_FAVORITE) {
        List(m_iTab).Render();
        if (IsNoItemsShown()) m_lblNoItems.Render();
    }
    // Ends the fade: the core hands touches only to a page whose transform is done.
    EndRender();
}

CListBoxGL& CPanelRadioLibrary::List(int tab) {
    return tab == RADIO_TAB_AM ? m_am : tab == RADIO_TAB_FAVORITE ? m_fav : m_fm;
}

BOOL CPanelRadioLibrary::IsNoItemsShown() const {
    if (m_iTab < RADIO_TAB_FM || m_iTab > RADIO_TAB_FAVORITE) return FALSE;
    // List is not const, hence the cast; only the item count is read.
    return const_cast<CPanelRadioLibrary*>(this)->List(m_iTab).GetItemCount() == 0;
}

// Makes one list visible and brings the tab strip in line with it. Tabs count from 1 and strip
// rows from 0, so tab 3 is row 2. A tab outside the range hides all three lists and leaves the
// strip as it was. No command is sent and m_iBand stays unchanged, so callers that want another
// band must ask for it themselves.
void CPanelRadioLibrary::ShowTab(int tab) {
    m_iTab = tab;
    m_fm.Show(tab == RADIO_TAB_FM, FALSE);
    m_am.Show(tab == RADIO_TAB_AM, FALSE);
    m_fav.Show(tab == RADIO_TAB_FAVORITE, FALSE);
    if (tab < RADIO_TAB_FM || tab > RADIO_TAB_FAVORITE) return;
    for (int i = 0; i < m_tabs.GetItemCount(); ++i)
        m_tabs.GetItemAt(i)->SetChecked(i == tab - 1);
    m_tabs.SetSelectedIndex(tab - 1);
    RefreshSelection();
}

void CPanelRadioLibrary::RefreshSelection() {
    // The row to highlight is looked up by the current frequency each time, because rows move as
    // stations are inserted.
    if (m_iTab >= RADIO_TAB_FM && m_iTab <= RADIO_TAB_FAVORITE) SelectKey(List(m_iTab), m_dwCurFreq);
}

// ---- favourites ---------------------------------------------------------------------------------

void CPanelRadioLibrary::RebuildFavorites() {
    // The selection is remembered by frequency, not by index, since the rebuilt list may have a
    // different order or length. 0 stands for no selection.
    const DWORD selected = m_fav.GetSelectedItem() ? DWORD(m_fav.GetSelectedItemID()) : 0;
    m_fav.RemoveAll();
    for (const RadioFavorite& f : m_favorites.Items()) {
        WCHAR label[64];
        if (f.szName[0])
            wsprintf(label, u"%s", f.szName);
        else
            FormatLabel(f.iBand, f.dwFreq, label, 64);
        // A favourite keeps its own region, which may differ from the one shown now.
        AddRow(m_fav, f.dwFreq, label, f.iBand == RADIO_BAND_AM ? u"AM" : u"FM", f.iRegion, FALSE);
    }
    if (selected)
        SelectKey(m_fav, selected);
    else
        m_fav.ClearSelection();
}

void CPanelRadioLibrary::SetStars(DWORD hz, BOOL on) {
    // Both lists are searched because the caller knows just the frequency, not the band. For an
    // unlisted frequency this relies on GetItemAt returning null for a negative index.
    for (CListBoxGL* l : {&m_fm, &m_am})
        if (CListItemGL* i = l->GetItemAt(l->IndexOfKey(int(hz)))) i->SetChecked(on);
}

// The store decides: if it refuses the entry, the lists stay untouched and no command goes out.
// Otherwise the favourites are rebuilt and the star is set in the list of the given band.
BOOL CPanelRadioLibrary::AddFavorite(DWORD hz, int band, int region, LPCWSTR name) {
    if (!m_favorites.AddFavorite(hz, band, region, name)) return FALSE;
    RebuildFavorites();
    CListBoxGL& l = ListOf(band);
    if (CListItemGL* i = l.GetItemAt(l.IndexOfKey(int(hz)))) i->SetChecked(TRUE);
    // Sends the current frequency, not the added one, because the new entry may have shifted the
    // place of the playing station among the favourites.
    SendRadioCommand(RADIO_CMD_SHOW_FAVORITE_INDEX, LPARAM(m_dwCurFreq));
    return TRUE;
}

// Takes the entry from the store first and then brings the rows, the star and the highlight into
// line. If the removed station is the one playing, its row is gone and the selection ends up
// cleared.
BOOL CPanelRadioLibrary::RemoveFavorite(DWORD hz) {
    if (!m_favorites.RemoveFavorite(hz)) return FALSE;
    RebuildFavorites();
    SetStars(hz, FALSE);
    SendRadioCommand(RADIO_CMD_SHOW_FAVORITE_INDEX, LPARAM(m_dwCurFreq));
    SelectKey(m_fav, m_dwCurFreq);
    return TRUE;
}

BOOL CPanelRadioLibrary::IsFavorite(DWORD hz) {
    return m_favorites.IsFavorite(hz);
}

BOOL CPanelRadioLibrary::LoadFavorites() {
    const BOOL ok = m_favorites.LoadFavorites();
    // Rebuilds even after a failed load, so the list shows whatever the store now holds.
    RebuildFavorites();
    return ok;
}

BOOL CPanelRadioLibrary::SaveFavorites() {
    return m_favorites.SaveFavorites();
}

// ---- stations -----------------------------------------------------------------------------------

long long CPanelRadioLibrary::FindNextStation(int band) {
    CListBoxGL& l = ListOf(band);
    // The step starts from the current frequency, not from the highlighted row. If that frequency
    // is not listed, or there are fewer than two stations, the answer is -1.
    const int i = l.IndexOfKey(int(m_dwCurFreq)), count = l.GetItemCount();
    if (i < 0 || count < 2) return -1;
    // Wraps at the end: index 2 of 3 goes to 0. Nothing is tuned here and m_dwCurFreq stays as it
    // is, so a second call before the MCU reports returns the same station.
    const int n = (i + 1) % count;
    l.SetSelectedIndex(n);
    // The DWORD cast keeps the frequency non-negative in the wider return type, so it cannot be
    // mistaken for -1.
    return DWORD(l.GetItemAt(n)->GetID());
}

long long CPanelRadioLibrary::FindPrevStation(int band) {
    CListBoxGL& l = ListOf(band);
    const int i = l.IndexOfKey(int(m_dwCurFreq)), count = l.GetItemCount();
    if (i < 0 || count < 2) return -1;
    // Adding count - 1 steps back without a negative operand: index 0 of 3 gives 2 % 3 = 2.
    const int n = (i + count - 1) % count;
    l.SetSelectedIndex(n);
    return DWORD(l.GetItemAt(n)->GetID());
}

// Zero-based row of the station, negative when it is not listed.
int CPanelRadioLibrary::PositionOf(int band, DWORD hz) const {
    return const_cast<CPanelRadioLibrary*>(this)->ListOf(band).IndexOfKey(int(hz));
}

int CPanelRadioLibrary::StationCount(int band) const {
    return const_cast<CPanelRadioLibrary*>(this)->ListOf(band).GetItemCount();
}

// Clears the rows and the stored presets of the shown region together, so that a rebuild cannot
// bring the stations back. A band that is neither FM nor AM clears both. An unknown region leaves
// everything in place.
void CPanelRadioLibrary::ClearStations(int band) {
    if (m_iShownRegion >= RADIO_REGION_COUNT) return;
    if (band != RADIO_BAND_FM) {
        m_am.RemoveAll();
        m_presets.ClearStations(m_iShownRegion, RADIO_BAND_AM);
    }
    if (band != RADIO_BAND_AM) {
        m_fm.RemoveAll();
        m_presets.ClearStations(m_iShownRegion, RADIO_BAND_FM);
    }
}

// Chooses the region that receives scan results. While it differs from the shown one, AddStation
// stores stations without listing them. tuneAfter is kept until a region change rebuilds the
// lists.
void CPanelRadioLibrary::SetPresetRegion(int region, int tuneAfter) {
    m_iPresetRegion = region;
    m_iTuneAfter = tuneAfter;
}

void CPanelRadioLibrary::AddStation(int band, DWORD hz) {
    if (m_iShownRegion == m_iPresetRegion) {
        // Repeated reports of one station are dropped here, so the shown list holds a frequency
        // once.
        if (hz == 0 || ListOf(band).IndexOfKey(int(hz)) >= 0) return;
        WCHAR label[96];
        FormatLabel(band, hz, label, 64);
        // The station playing now may have told its name before the scan listed it.
        const bool named =
            band == RADIO_BAND_FM && band == m_iBand && hz == m_dwCurFreq && !m_strPS.IsEmpty();
        if (named) PSLabel(label, 96);
        AddRow(ListOf(band), hz, label, nullptr, m_iShownRegion, IsFavorite(hz));
        // A station of an unknown region still gets its row above, but there is no preset table to
        // store it in.
        if (m_iPresetRegion >= RADIO_REGION_COUNT) return;
        m_presets.AddStation(m_iPresetRegion, band, hz);
        // The whole label is stored as the name, which is why RebuildStationLists can print it
        // without adding the frequency.
        if (named) m_presets.RenameStation(m_iPresetRegion, RADIO_BAND_FM, hz, label);
        return;
    }
    // Another region is being filled: the station goes to its presets and the visible lists stay
    // as they are.
    if (m_iPresetRegion < RADIO_REGION_COUNT) m_presets.AddStation(m_iPresetRegion, band, hz);
}

// Always describes the current frequency: 98500000 Hz with the name ABC gives "98.50 MHz (ABC)".
void CPanelRadioLibrary::PSLabel(WCHAR* out, int chars) const {
    wsprintf(out, u"%d.%02d %s (%s)", int(m_dwCurFreq / 1000000), int(m_dwCurFreq / 10000 % 100),
             GetResourceStringOr(336, u"MHz"), m_strPS.GetText());
    out[chars - 1] = 0;
}

// Replaces the rows of both lists with the stored stations of the region. Rows are tagged with
// m_iShownRegion, so the caller must have set that to the same region beforehand. An unknown
// region returns before anything is removed.
void CPanelRadioLibrary::RebuildStationLists(int region, int tune) {
    if (region >= RADIO_REGION_COUNT) return;
    m_am.RemoveAll();
    m_fm.RemoveAll();
    for (int band : {RADIO_BAND_AM, RADIO_BAND_FM}) {
        CKeyedList* recs = m_presets.Stations(region, band);
        if (!recs) continue;
        for (KeyedListNode* n = recs->GetHead(); n; n = n->pNext) {
            auto* r = static_cast<RadioStationRecord*>(n->pData);
            WCHAR label[64];
            if (r->szName[0])
                wsprintf(label, u"%s", r->szName);
            else
                FormatLabel(band, r->dwFreq, label, 64);
            AddRow(ListOf(band), r->dwFreq, label, nullptr, m_iShownRegion, IsFavorite(r->dwFreq));
        }
    }
    // Tuning needs a known band, because both the last station and the list to search depend on
    // it.
    if (!tune || (m_iBand != RADIO_BAND_FM && m_iBand != RADIO_BAND_AM)) return;
    RadioStationRecord* last = m_presets.LastState(m_iShownRegion, m_iBand);
    long long target = last ? last->dwFreq : 0;
    CListBoxGL& l = ListOf(m_iBand);
    // Prefers the last station of the band; if that is not listed, the first row is taken, which
    // is the lowest frequency. With an empty list the last station is still tuned, and with no
    // record either nothing is sent.
    if (l.IndexOfKey(int(target)) < 0 && l.GetItemCount() > 0) target = DWORD(l.GetItemAt(0)->GetID());
    if (target != 0 && target != -1) SendRadioCommand(RADIO_CMD_TUNE, LPARAM(target));
}

// Applies the station name to the current frequency wherever it appears: the FM row, the
// favourites and the presets. Null forgets the name but leaves labels already made.
void CPanelRadioLibrary::SetPSName(LPCWSTR text) {
    if (!text) {
        m_strPS.Free();
        return;
    }
    m_strPS.Assign(text);
    // On AM the name is kept but no label changes. On FM the stored text also lets AddStation name
    // the station if the scan lists it later.
    if (m_iBand != RADIO_BAND_FM) return;
    WCHAR label[96];
    PSLabel(label, 96);
    if (m_fm.IndexOfKey(int(m_dwCurFreq)) >= 0) m_fm.SetItemNameByKey(int(m_dwCurFreq), label);
    if (m_fav.IndexOfKey(int(m_dwCurFreq)) >= 0) {
        m_favorites.Rename(m_dwCurFreq, label);
        // The favourite's text comes from the store, so the rename shows once the list is rebuilt.
        RebuildFavorites();
    }
    if (m_iShownRegion < RADIO_REGION_COUNT &&
        m_presets.HasStation(m_iShownRegion, RADIO_BAND_FM, m_dwCurFreq))
        m_presets.RenameStation(m_iShownRegion, RADIO_BAND_FM, m_dwCurFreq, label);
}

// ---- MCU status ---------------------------------------------------------------------------------

void CPanelRadioLibrary::SendRegionReset(CCommanderEx* link, int region) {
    DebugPrintf(u"MSG:RADIO:RadioMain: Reset radio region.%d\r\n", region);
    link->SendValue(_ARM_RADIO_REGION, UINT(region), FALSE);
    // The new region is taken over at once, without waiting for the MCU. When the MCU then reports
    // it, OnMCUCmd sees no change and keeps the lists.
    m_iShownRegion = region;
}

// Compares the region reported by the MCU with the setting. Settings 4 and 15 accept both region 0
// and region 2 and differ in which one they fall back to, 0 or 2. Any other setting below 16 must
// match exactly, and values from 16 up are ignored.
void CPanelRadioLibrary::CorrectRegion(CCommanderEx* link) {
    const DWORD setting = RadioSettingWord(Settings::idRadioRegion);
    if (setting == 4) {
        if (m_iShownRegion != 0 && m_iShownRegion != 2) SendRegionReset(link, 0);
    } else if (setting == 15) {
        if (m_iShownRegion != 0 && m_iShownRegion != 2) SendRegionReset(link, 2);
    } else if (setting < 16 && int(setting) != m_iShownRegion) {
        SendRegionReset(link, int(setting));
    }
}

// A package below 0x10000 asks for a full refresh from the MCU's current status. With 1 in the
// upper half, the lower half names the one status word that changed. Other packages are ignored.
void CPanelRadioLibrary::OnMCUCmd(WPARAM package, CCommanderEx* link) {
    if (!link) return;
    // The same two words have different units per band: 98 and 50 on FM are 98500000 Hz, 9 and 99
    // on AM are 999000 Hz. The band must therefore be known before they are read.
    auto freq = [&](int band) -> DWORD {
        const DWORD h = link->GetMcuStatus(MCU_CUR_FREQ_HIGH), l = link->GetMcuStatus(MCU_CUR_FREQU);
        return band == RADIO_BAND_FM ? h * 1000000u + l * 10000u : h * 100000u + l * 1000u;
    };
    if (package < 0x10000) {
        m_iShownRegion = link->GetMcuStatus(MCU_RADIO_REGION);
        // Has to run between the two assignments, since it may replace m_iShownRegion and the
        // preset region must follow the corrected value.
        CorrectRegion(link);
        m_iPresetRegion = m_iShownRegion;
        m_iBand = link->GetMcuStatus(MCU_RADIO_BAND) ? RADIO_BAND_AM : RADIO_BAND_FM;
        m_dwCurFreq = freq(m_iBand);
        // A full refresh opens the tab of the playing band even when the favourites were showing,
        // unlike a mere band change below.
        ShowTab(m_iBand == RADIO_BAND_AM ? RADIO_TAB_AM : RADIO_TAB_FM);
        if (m_iShownRegion < RADIO_REGION_COUNT) m_presets.SetLastState(m_iShownRegion, m_iBand, m_dwCurFreq);
        RebuildStationLists(m_iShownRegion, 0);
        return;
    }
    if ((package >> 16) != 1) return;
    switch (package & 0xFFFF) {
    case MCU_RADIO_STATE:
    case MCU_RADIO_REGION: {
        // Only a region change rebuilds or clears the lists: every scan ends with a status 9, and
        // clearing then would throw its results away.
        const int region = link->GetMcuStatus(MCU_RADIO_REGION);
        if (region == m_iShownRegion) break;
        m_iShownRegion = region;
        // With these two settings the region may move between two stored sets, so the new region's
        // stations are brought back. With any other setting a region change starts from empty
        // lists.
        const DWORD setting = RadioSettingWord(Settings::idRadioRegion);
        if (setting == 4 || setting == 15)
            RebuildStationLists(m_iShownRegion, m_iTuneAfter);
        else
            ClearStations(2);
        break;
    }
    case MCU_SCAN_FREQ_LOW: {
        const DWORD h = link->GetMcuStatus(MCU_SCAN_FREQ_HIGH), l = link->GetMcuStatus(MCU_SCAN_FREQ_LOW);
        // The band is worked out from the high word alone, as the two ranges do not overlap: 10
        // and 8 give AM 1008000 Hz, 101 and 70 give FM 101700000 Hz. Values outside both ranges
        // are dropped.
        if (h >= 5 && h <= 17)
            AddStation(RADIO_BAND_AM, h * 100000u + l * 1000u);
        else if (h >= 60 && h <= 108)
            AddStation(RADIO_BAND_FM, h * 1000000u + l * 10000u);
        break;
    }
    case MCU_RADIO_BAND:
        if (link->GetMcuStatus(MCU_RADIO_BAND)) {
            // A user looking at the favourites stays there; just the band is noted.
            if (m_iTab != RADIO_TAB_FAVORITE) ShowTab(RADIO_TAB_AM);
            m_iBand = RADIO_BAND_AM;
        } else {
            if (m_iTab != RADIO_TAB_FAVORITE) ShowTab(RADIO_TAB_FM);
            m_iBand = RADIO_BAND_FM;
        }
        break;
    case MCU_CUR_FREQU: {
        // Reads the band from the MCU instead of m_iBand, which may still hold the old band if the
        // frequency is reported first.
        const int band = link->GetMcuStatus(MCU_RADIO_BAND) ? RADIO_BAND_AM : RADIO_BAND_FM;
        m_dwCurFreq = freq(band);
        // The last station is not recorded while results are being filed for a region other than
        // the shown one.
        if (m_iShownRegion == m_iPresetRegion && m_iShownRegion < RADIO_REGION_COUNT)
            m_presets.SetLastState(m_iShownRegion, band, m_dwCurFreq);
        break;
    }
    default:
        break;
    }
}

// ---- touches ------------------------------------------------------------------------------------

void CPanelRadioLibrary::HandleControlMSG(int idControl, int wMsg, int wPara, void* lpPara) {
    // Row messages bring the frequency through lpPara. Without it the key is 0xFFFFFFFF, which
    // tune refuses.
    const DWORD key = lpPara ? *static_cast<const DWORD*>(lpPara) : 0xFFFFFFFF;
    const bool click = wMsg == NOTIFY_CLICK || wMsg == NOTIFY_DOUBLE_CLICK;
    bool handled = true;
    // Sends the band before the frequency, and only when it differs, so that the frequency is
    // meant for the right band. Returns false with no commander or no key, and the touch then
    // counts as not handled.
    auto tune = [&](int band) {
        if (!GetCommander() || key == 0xFFFFFFFF) return false;
        if (m_iBand != band) SendRadioCommand(RADIO_CMD_BAND, band);
        SendRadioCommand(RADIO_CMD_TUNE, LPARAM(key));
        return true;
    };
    switch (idControl) {
    case kHome:
        SwitchPage(UI_CLASS_HOME, -1, 1, 0, nullptr, 0);
        break;
    case kPlaying:
        SwitchPage(UI_CLASS_RADIO, 0, 3, 0, nullptr, 0);
        break;
    case kTabStrip:
        // The strip reacts to single clicks on its three rows. FM and AM also switch the radio's
        // band, while the favourites tab changes only what is shown.
        if (wMsg != NOTIFY_CLICK || wPara < 0 || wPara > 2) {
            handled = false;
        } else if (wPara == 0) {
            ShowTab(RADIO_TAB_FM);
            SendRadioCommand(RADIO_CMD_BAND, 0);
        } else if (wPara == 1) {
            ShowTab(RADIO_TAB_AM);
            SendRadioCommand(RADIO_CMD_BAND, 1);
        } else {
            ShowTab(RADIO_TAB_FAVORITE);
        }
        break;
    case kListFM:
    case kListAM: {
        const int band = idControl == kListFM ? RADIO_BAND_FM : RADIO_BAND_AM;
        if (click)
            handled = tune(band);
        else if (wMsg == NOTIFY_ITEM_ACTION)
            SendRadioCommand(RADIO_CMD_TOGGLE_FAVORITE, LPARAM(key));
        else
            handled = false;
        break;
    }
    case kListFav:
        if (click) {
            // The row is needed as well as the key, since the band and region to tune are stored
            // in it.
            CListItemGL* item = m_fav.GetItemAt(m_fav.IndexOfKey(int(key)));
            if (!item) {
                handled = false;
                break;
            }
            const WCHAR* band = item->GetValueText();
            const bool am = band && band[0] == u'A' && band[1] == u'M' && !band[2];
            const bool fm = band && band[0] == u'F' && band[1] == u'M' && !band[2];
            // A row with any other band text sends nothing but still counts as handled.
            if (!am && !fm) break;
            const int region = int(item->GetUserData());
            // The region goes out first, because the band and frequency that follow belong to it.
            if (region != m_iShownRegion) SendRadioCommand(RADIO_CMD_REGION, region);
            handled = tune(am ? RADIO_BAND_AM : RADIO_BAND_FM);
        } else if (wMsg == NOTIFY_ITEM_ACTION) {
            SendRadioCommand(RADIO_CMD_REMOVE_FAVORITE, LPARAM(key));
        } else {
            handled = false;
        }
        break;
    default:
        handled = false;
        break;
    }
    // The sound confirms a touch that was handled, so refused or unknown messages stay silent.
    if (handled) PlaySoundEffect(0);
}
