/*
 * Draws the iPod library page and turns its clicks into page switches and iPod commands. Outside
 * callers fill it: they set the browser level, the entry count and the rows, while the page keeps
 * the level, its names and the leaf flag. A click sends a command but does not change the level
 * itself; that happens when SetBrowserLevel is called. Call it before SetItemCount, because a
 * change of level clears the known count, and have the title in place before records are added,
 * because their icon depends on it.
 */
#include "ipod/PaneliPodLibrary.h"

#include <new>

#include "core/GlobalHelpers.h"
#include "core/PanelId.h"
#include "core/SettingsStore.h"
#include "gl/ListItemGL.h"
#include "gl/ScreenMetrics.h"
#include "gl/SkinGL.h"
#include "gl/TextGL.h"
#include "ipod/IapEvents.h"
#include "media/LibraryLayout.h"
#include "platform/Log.h"

namespace {

// Blank rows fill the device column up to this number. It is no upper limit: five available
// sources give five rows.
constexpr int kDeviceRows = 4;
// The device numbers serve both as indexes into m_sources and as row keys of the device list.
constexpr int kDeviceIPod = 6, kDeviceBluetooth = 11;
const GLfloat kWhite[4] = {1, 1, 1, 1};
const GLfloat kGrey[4] = {0.9f, 0.9f, 0.9f, 1};

CTextureGL* Tex(CSkinGL* skin, int id) {
    return skin ? skin->GetTexture(id) : nullptr;
}

struct Category {
    UINT text;
    const WCHAR* fallback;
};
// The position is the category number given to AddCategoryItem, so the order must match the icon
// table there.
const Category kCategories[8] = {{112, u"Playlists"},  {107, u"Artists"}, {106, u"Albums"},
                                 {109, u"Genres"},     {111, u"Tracks"},  {108, u"Composers"},
                                 {115, u"Audiobooks"}, {113, u"Podcasts"}};

// A caption beside an icon, left-aligned from offset px of the button's left edge, at the largest
// size up to size whose text fits the rest of the button (some languages' words are long).
void FitCaption(CButtonGL& b, const WCHAR* text, int size, float offset) {
    // Leaves 6 px free at the right: a button 130 wide with offset 50 has 130 - 50 - 6 = 74 for
    // the text.
    const float room = float(b.GetWidth()) - offset - 6;
    int s = size;
    // Size 12 is the floor and is taken without measuring, so a very long word can still overrun.
    // From 16 the loop tries 16, 15, 14 and 13; a starting size of 12 or less is used as it is.
    for (; s > 12; --s) {
        int w = 0;
        CTextGL::MeasureTextAtSize(s, text, &w, nullptr);
        if (float(w) <= room) break;
    }
    b.SetCaptionAlign(2, offset, 0);
    b.SetCaptionSize(s, s);
    b.SetCaption(text, FALSE, nullptr);
}

// Compares with the string in the current language, so the caption must come from the same
// resource text. A null caption matches nothing.
bool Is(UINT text, const WCHAR* fallback, const WCHAR* caption) {
    return caption && wcscmp16(caption, GetResourceStringOr(text, fallback)) == 0;
}

} // namespace

CPaneliPodLibrary::CPaneliPodLibrary() {
    // These names stand in until a click stores a real one, so going back to level 1 or 2 has a
    // title to show.
    m_strLevel[1].Assign(u"iPod");
    m_strLevel[2].Assign(u"iPod");
}

CPaneliPodLibrary::~CPaneliPodLibrary() {
    // The rows were given pointers to icon images that are members of this page, so both lists are
    // emptied while those images still exist.
    m_itemList.RemoveAll();
    m_deviceList.RemoveAll();
}

CSettingsStore* CPaneliPodLibrary::Settings() const {
    CSkinGL* skin = GetSkin();
    // The cast is unchecked: the skin's UI context has to be the settings store. Without a skin
    // the result is null.
    return skin ? static_cast<CSettingsStore*>(skin->GetUIContext()) : nullptr;
}

DWORD CPaneliPodLibrary::SettingWord(int index) const {
    CSettingsStore* s = Settings();
    // A missing store reads as 0, so callers cannot tell it from a stored 0.
    return s ? s->GetWord(index) : 0;
}

const WCHAR* CPaneliPodLibrary::GetLevelName(int level) const {
    // Level 0 and levels from kLevels up have no name and give null, which the caller must expect.
    return level >= 1 && level < kLevels ? m_strLevel[level].GetText() : nullptr;
}

CButtonGL* CPaneliPodLibrary::GetControl(int id) {
    for (CButtonGL* b : {&m_btnReturn, &m_btnHome, &m_btnPlaying})
        if (b->GetID() == id) return b;
    return nullptr;
}

BOOL CPaneliPodLibrary::Initialize(int id, CPanelGL* parentPanel, CSkinGL* skin, CTextGL* textObject,
                                   HWND hWnd, HINSTANCE hInstance, HINSTANCE hPrevInstance, LPWSTR lpCmdLine,
                                   int nCmdShow) {
    // The base goes first because the code below relies on what it sets up, such as the skin
    // behind Settings. If it fails, the page's own controls stay uninitialised.
    if (!CPanelGL::Initialize(id, parentPanel, skin, textObject, hWnd, hInstance, hPrevInstance, lpCmdLine,
                              nCmdShow))
        return FALSE;
    const float sx = ScreenMetrics::ScaleX(), sy = ScreenMetrics::ScaleY();
    auto icon = [&](CImageGL& img, int texture) {
        img.Initialize(0, nullptr, Tex(skin, texture), nullptr, TRUE);
        img.SetScale(sx, sy, 1, FALSE);
    };
    icon(m_imgSd[0], 249), icon(m_imgSd[1], 248);
    icon(m_imgUsb[0], 252), icon(m_imgUsb[1], 251);
    icon(m_imgBluetooth[0], 1503), icon(m_imgBluetooth[1], 1504);
    icon(m_imgIPod[0], 267), icon(m_imgIPod[1], 266);
    icon(m_imgPlaylists, 277); // the row-sized playlist icon (216 is the list button's picture)
    icon(m_imgArtists, 247), icon(m_imgAlbums, 287), icon(m_imgGenres, 280);
    icon(m_imgTracks, 246);
    // Both Home pictures use one texture, so the icon looks the same whichever is drawn.
    icon(m_imgHome[0], 205), icon(m_imgHome[1], 205);
    icon(m_imgPlaying[0], 280), icon(m_imgPlaying[1], 279);
    icon(m_imgReturn[0], 255), icon(m_imgReturn[1], 254);
    icon(m_imgExtra[0], 277), icon(m_imgExtra[1], 258), icon(m_imgExtra[2], 257);

    const LibraryLayout l;
    const float rightX = l.RightX();

    // The device column and the entry list look as the other library pages' do.
    SetupDeviceList(m_deviceList, this, IDC_DEVICE_LIST, int(18 * sx));
    SetupFileList(m_itemList, this, IDC_ITEM_LIST, TRUE, int(22 * sx));
    m_itemList.Show(TRUE, FALSE);

    // The title bar over the list: the name of the level.
    m_btnTitle.Initialize(0, this, Tex(skin, 283), nullptr, Tex(skin, 283), nullptr, nullptr, nullptr,
                          nullptr, nullptr);
    m_btnTitle.SetSizeWH(int(l.W - l.L), int(l.B), FALSE);
    m_btnTitle.SetCaptionAlign(2, 32, 0);
    m_btnTitle.SetCaptionColor(kWhite, kWhite);
    m_btnTitle.SetCaptionSize(int(22 * sx), int(22 * sx));
    m_btnTitle.SetSubCaptionSize(int(22 * sx * 0.8f));
    // The title is a button used as a label, with id 0 and no notify target, so a press must not
    // look like an action.
    m_btnTitle.SetClickAnimation(FALSE);
    m_btnTitle.SetPos(rightX, l.TopY(), 0, FALSE);
    SetTitle(u"iPod");

    // Return, inside the title bar at its right end.
    m_btnReturn.Initialize(IDC_RETURN, this, Tex(skin, 68), nullptr, Tex(skin, 242), nullptr, nullptr,
                           nullptr, nullptr, nullptr);
    m_btnReturn.SetSizeWH(int(130 * sx), int(78 * sy), FALSE);
    m_btnReturn.SetNotify(PanelOnNotify, this);
    // Half of the 130 px width is 65, so at scale 1 the offset is -65 + 27 = -38: counted from the
    // middle, 27 px in from the left edge.
    m_btnReturn.SetIcon(&m_imgReturn[0], &m_imgReturn[1], -65 * sx + 27 * sx, 0);
    m_btnReturn.SetCaptionColor(kWhite, kWhite);
    m_btnReturn.SetTextObject(textObject);
    // Must follow SetSizeWH, because the fitting reads the button's width.
    FitCaption(m_btnReturn, GetResourceStringOr(236, u"Return"), 16, 50 * sx);
    m_btnReturn.SetPos(l.W / 2 - 10 * sx - 65 * sx, l.TopY(), 0, FALSE);

    SetupLibraryButton(m_btnHome, this, IDC_HOME, Tex(skin, 288), Tex(skin, 242), Tex(skin, 241), l.LeftX(),
                       l.BottomY(), l.L, l.B);
    m_btnHome.SetIcon(&m_imgHome[0], &m_imgHome[1], -l.L / 2 + 38 * sx, 0);
    FitCaption(m_btnHome, GetResourceStringOr(118, u"Home"), int(20 * sx), 76 * sx);

    SetupLibraryButton(m_btnPlaying, this, IDC_PLAYING, Tex(skin, 289), Tex(skin, 242), nullptr, l.LeftX(),
                       l.TopY(), l.L, l.B);
    m_btnPlaying.SetIcon(&m_imgPlaying[0], &m_imgPlaying[1], -l.L / 2 + 38 * sx, 0);
    const DWORD language = SettingWord(Settings::idLanguage);
    // Languages 6, 8 and 11 start from a smaller size, and FitCaption may shrink it further.
    // Without a settings store the language reads 0 and the size is 20.
    const int playingFont = language == 6 || language == 8 || language == 11 ? 14 : 20;
    FitCaption(m_btnPlaying, GetResourceStringOr(119, u"Playing"), int(playingFont * sx), 76 * sx);

    // A button without textures and with its background off, so just the text shows.
    m_lblEmpty.Initialize(0, this, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    m_lblEmpty.SetSizeWH(int(l.W - l.L), 40, FALSE);
    m_lblEmpty.ShowBackground(0);
    m_lblEmpty.SetCaptionSize(28, 22);
    m_lblEmpty.SetCaptionAlign(5, 0, 0);
    m_lblEmpty.SetCaptionColor(kGrey, kGrey);
    m_lblEmpty.SetPos(rightX, l.ListY(), 0, FALSE);
    m_lblEmpty.SetCaption(GetResourceStringOr(248, u"No Items"), TRUE, nullptr);

    // Comes after the list and the icons are set up, since the rows use both.
    RebuildDeviceList();
    return TRUE;
}

void CPaneliPodLibrary::SetTitle(const WCHAR* text) {
    m_btnTitle.SetCaption(text ? text : u"", TRUE, nullptr);
}

// ---- devices ------------------------------------------------------------------------------------

void CPaneliPodLibrary::SetSourceAvailable(int device, intptr_t source) {
    // The range check comes before the index is used. An unchanged source returns early, so
    // repeated notices do not rebuild the column.
    if (device < 0 || device >= kSources || m_sources[device] == source) return;
    m_sources[device] = source;
    RebuildDeviceList();
}

void CPaneliPodLibrary::RebuildDeviceList() {
    m_deviceList.RemoveAll();
    struct Dev {
        int id;
        UINT text;
        const WCHAR* fallback;
        CImageGL* icons;
    };
    // The table fixes the order of the rows. Keys 8 and 14 share the USB caption and icons, so two
    // USB rows can appear. Each key indexes m_sources and must stay below kSources.
    const Dev devs[5] = {{9, 98, u"SD", m_imgSd},
                         {8, 96, u"USB", m_imgUsb},
                         {14, 96, u"USB", m_imgUsb},
                         {kDeviceBluetooth, 97, u"Bluetooth", m_imgBluetooth},
                         {kDeviceIPod, 95, u"iPod", m_imgIPod}};
    const float sx = ScreenMetrics::ScaleX();
    int rows = 0;
    for (const Dev& d : devs) {
        if (!m_sources[d.id]) continue;
        auto* item =
            new (std::nothrow) CListItemGL(GetResourceStringOr(d.text, d.fallback), nullptr, nullptr, 28);
        if (!item) continue;
        item->SetTextOffsets(28, 0, 0);
        item->SetIcons(&d.icons[0], &d.icons[1], 14 * sx, 0);
        // Only rows the list accepted count, so the padding below also makes up for a failed one.
        if (m_deviceList.AddItem(item, d.id)) ++rows;
    }
    // Two available devices get two blank rows. Key 0 marks a row as blank, and the click handler
    // ignores it.
    for (; rows < kDeviceRows; ++rows) {
        auto* pad = new (std::nothrow) CListItemGL(u" ", nullptr, nullptr, 0);
        if (!pad) break;
        pad->EnableHighlight(FALSE);
        m_deviceList.AddItem(pad, 0);
    }
    // Looked up by key because the position shifts with the devices present: with SD and one USB
    // source before it, the iPod is at index 2. Without an iPod the selection is left alone.
    const int at = m_deviceList.IndexOfKey(kDeviceIPod);
    if (at >= 0) m_deviceList.SetSelectedIndex(at);
}

// ---- the level's entries ------------------------------------------------------------------------

void CPaneliPodLibrary::SetItemCount(int count, BOOL leaf) {
    m_iItemCount = count;
    m_bLeaf = leaf ? 1 : 0;
    // The flag tells a true count of 0 from a count still awaited.
    m_bCountKnown = 1;
}

void CPaneliPodLibrary::AddCategoryItem(int key, int category) {
    if (category < 0 || category >= 8) return;
    // Indexed like kCategories, with some icons shared: category 5, Composers, takes the artists
    // picture, and 6 and 7, Audiobooks and Podcasts, take the tracks picture.
    CImageGL* icons[8] = {&m_imgPlaylists, &m_imgArtists, &m_imgAlbums, &m_imgGenres,
                          &m_imgTracks,    &m_imgArtists, &m_imgTracks, &m_imgTracks};
    const Category& c = kCategories[category];
    auto* item =
        new (std::nothrow) CListItemGL(GetResourceStringOr(c.text, c.fallback), nullptr, nullptr, 30);
    if (!item) return;
    item->SetTextOffsets(30, 0, 0);
    item->SetIcons(icons[category], nullptr, 14 * ScreenMetrics::ScaleX(), 0);
    m_itemList.AddItem(item, key);
}

void CPaneliPodLibrary::AddRecordItem(int key, const WCHAR* name) {
    // At most 255 characters of the iPod's name.
    WCHAR text[256];
    int n = 0;
    // A null name leaves n at 0, which selects the Unknown caption below. A name of 300 characters
    // keeps its first 255, and the last element takes the terminator.
    while (name && n < 255 && name[n])
        text[n] = name[n], ++n;
    text[n] = 0;
    CImageGL* icon = &m_imgTracks;
    // At level 2 the title is expected to be a category's caption, which tells the kind of the
    // records. At other levels the title may be any name from the iPod, so the tracks icon stays.
    if (m_iLevel == 2) {
        const WCHAR* caption = m_btnTitle.GetCaption();
        if (Is(112, u"Playlists", caption))
            icon = &m_imgPlaylists;
        else if (Is(107, u"Artists", caption) || Is(108, u"Composers", caption))
            icon = &m_imgArtists;
        else if (Is(106, u"Albums", caption))
            icon = &m_imgAlbums;
        else if (Is(109, u"Genres", caption))
            icon = &m_imgGenres;
    }
    // A record without a name still shows a row the user can read.
    auto* item =
        new (std::nothrow) CListItemGL(n ? text : GetResourceStringOr(32, u"Unknown"), nullptr, nullptr, 30);
    if (!item) return;
    item->SetTextOffsets(30, 0, 0);
    item->SetIcons(icon, nullptr, 14, 0);
    m_itemList.AddItem(item, key);
}

void CPaneliPodLibrary::SetBrowserLevel(int level) {
    // Setting the same level again keeps the title and the known count.
    if (level == m_iLevel) return;
    DebugPrintf(u"###iCPaneliPodLibrary::SetBrowserLevel : %d, current:%d\r\n", level, m_iLevel);
    // A new level's count is not known until the iPod answers.
    m_bCountKnown = 0;
    // Only a step back restores a stored title, for example from 3 to 2 the name of level 2; on
    // the way down the click has already set it. The comparison needs the old level, so it
    // precedes the assignment.
    if (level < m_iLevel) SetTitle(level >= 1 && level < kLevels ? m_strLevel[level].GetText() : u"iPod");
    m_iLevel = level;
}

// ---- pages --------------------------------------------------------------------------------------

void CPaneliPodLibrary::OnEnterPanel(int param, int type, CObjectGL* reference) {
    FadeInOnEnter(param, type, reference);
    // Choosing another device leads away from this page, so the highlight is put back on the iPod
    // row on return.
    const int at = m_deviceList.IndexOfKey(kDeviceIPod);
    if (at >= 0) m_deviceList.SetSelectedIndex(at);
}

void CPaneliPodLibrary::OnQuitPanel(int param, int type, CObjectGL* reference) {
    FadeOutOnQuit(param, type, reference);
}

void CPaneliPodLibrary::OnGestureMsg(WPARAM gesture) {
    // The library's own playing page, as Return and Playing lead.
    if (gesture == 52) SwitchPage(UI_CLASS_IPOD, 0, 3, 0, nullptr, 0);
}

void CPaneliPodLibrary::Render() {
    if (!BeginRender()) return;
    DrawLibraryBackground(*this, m_imgWallpaper, Settings());
    m_deviceList.Render();
    m_btnPlaying.Render();
    m_btnHome.Render();
    m_btnTitle.Render();
    m_itemList.Render();
    // Needs both the hint condition and an empty list, so the text does not cover rows.
    if (IsEmptyHintShown() && m_itemList.GetItemCount() == 0) m_lblEmpty.Render();
    // Drawn after the title bar because it lies inside it and would otherwise be covered.
    m_btnReturn.Render();
    EndRender();
}

void CPaneliPodLibrary::HandleControlMSG(int idControl, int wMsg, int wPara, void* lpPara) {
    // For a list message this is the key of the row. A missing one becomes -1, which the device
    // list treats like a blank row.
    const int key = lpPara ? *static_cast<const int*>(lpPara) : -1;
    const bool choose = wMsg == NOTIFY_CLICK || wMsg == NOTIFY_DOUBLE_CLICK;
    // Cases that break reach the click sound at the end; those that return stay silent, such as
    // other list messages and blank rows.
    switch (idControl) {
    case IDC_HOME:
        SwitchPage(UI_CLASS_HOME, -1, 1, 0, nullptr, 0);
        break;
    case IDC_ITEM_LIST:
        DebugPrintf(u"###idControl:%d, wMsg:%d, index:%d, id_item:%d, current level:%d\r\n", idControl, wMsg,
                    wPara, key, m_iLevel);
        if (!choose) return;
        // On a leaf level an entry is something to play, so the playing page opens. Otherwise the
        // chosen name becomes the title and is stored for the next level: Artists chosen at level
        // 1 goes to m_strLevel[2]. The bound keeps the deepest level from writing past the array.
        if (m_bLeaf) {
            SwitchPage(UI_CLASS_IPOD, 0, 3, 0, nullptr, 0);
        } else {
            if (m_iLevel + 1 < kLevels) m_strLevel[m_iLevel + 1].Assign(m_itemList.GetSelectedItemName());
            SetTitle(m_itemList.GetSelectedItemName());
        }
        // Sends the row's position, not its key, and does so for leaf and non-leaf entries alike.
        SendIPodCommand(IPOD_CMD_SELECT_ITEM, wPara);
        break;
    case IDC_DEVICE_LIST:
        if (!choose) return;
        DebugPrintf(u"###ipod list select device:%d\r\n", key);
        if (key <= 0) return; // a blank row
        if (key == kDeviceBluetooth) {
            SwitchPage(UI_CLASS_BLUETOOTH, 2, 3, 0, nullptr, 0);
            SendMediaPlayerCommand(2, kDeviceBluetooth);
        } else if (key != kDeviceIPod) {
            // The other sources belong to the media page, which opens before the player is told
            // the key. The iPod row itself needs no switch and just plays the sound.
            SwitchPage(UI_CLASS_MEDIA, 0, 3, 0, nullptr, 0);
            SendMediaPlayerCommand(2, key);
        }
        break;
    case IDC_RETURN:
        // Above level 1 Return asks the iPod to step back, and the page waits for SetBrowserLevel
        // to follow. At level 1 or below it leaves for the playing page.
        if (m_iLevel > 1)
            SendIPodCommand(IPOD_CMD_BACK, 0);
        else
            SwitchPage(UI_CLASS_IPOD, 0, 3, 0, nullptr, 0);
        break;
    case IDC_PLAYING:
        SwitchPage(UI_CLASS_IPOD, 0, 3, 0, nullptr, 0);
        break;
    default:
        return;
    }
    PlaySoundEffect(0);
}
