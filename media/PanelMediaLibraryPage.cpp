// The media library page around its lists: the device column, the category bar, the three views,
// the search through the keyboard page, the playing mark and the return to the playing page.
#include <new>

#include "core/GUI_Quorel.h"
#include "core/GlobalHelpers.h"
#include "core/PanelId.h"
#include "core/SettingsStore.h"
#include "gl/ScreenMetrics.h"
#include "gl/SkinGL.h"
#include "gl/TextGL.h"
#include "media/LibraryLayout.h"
#include "media/PanelMediaLibrary.h"

namespace {

constexpr int kTexChecked = 83, kTexUnchecked = 68, kTexSpinner = 713;
constexpr int kTexLeftButton = 289, kTexHomeButton = 288, kTexButtonPressed = 242, kTexButtonSelected = 241;
constexpr int kTexBarButton = 283, kTexBarButtonPressed = 282;

// Decides what the page shows: SetViewMode and Render show lists and the category bar only for
// these four ids. Any other id, 0 included, leaves the device column, the left buttons and the
// hint.
bool IsStorageSource(int id) {
    return id == 8 || id == 9 || id == 14 || id == 15;
}

// The category bar's buttons: icon in the upper part, name below it.
constexpr float kBarCaptionDrop = 20.0f;
// Measured up from the button's centre, while the caption goes kBarCaptionDrop down from it, so
// changing one of the two moves the icon towards or away from the name.
float BarIconY() {
    return 12.0f * ScreenMetrics::ScaleY();
}

} // namespace

void CPanelMediaLibrary::SetupList(CListBoxGL& list, int id) {
    SetupFileList(list, this, id, id == ID_TRACKS || id == ID_FOLDERS, 0);
}

// Builds the images first, because the buttons and device rows are handed their addresses, then
// the buttons, the lists and the labels. The state calls come last: RebuildDeviceList and
// SetViewMode work on controls that must already exist.
void CPanelMediaLibrary::InitializeControls() {
    CSkinGL* skin = GetSkin();
    // Without a skin every lookup gives null, and the page is still built, only without textures.
    auto tex = [skin](int t) { return skin ? skin->GetTexture(t) : nullptr; };
    const float sx = ScreenMetrics::ScaleX();
    const LibraryLayout l;

    m_imgCheck[0].Initialize(0, nullptr, tex(kTexUnchecked), nullptr, TRUE);
    m_imgCheck[1].Initialize(0, nullptr, tex(kTexChecked), nullptr, TRUE);
    // The first index is the icons column of kRows in RebuildDeviceList: 0 for SD, 1 for USB, 2
    // for Bluetooth, 3 for iPod. The order here and the numbers there must change together.
    const int devices[4][2] = {{249, 248}, {252, 251}, {1503, 1504}, {267, 266}};
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 2; ++j)
            m_imgDevice[i][j].Initialize(0, nullptr, tex(devices[i][j]), nullptr, TRUE);
    // Row i belongs to category i + 1. The second index is 1 for the category that is on and 0 for
    // the others, as ShowCategoryButtons picks them.
    const int categories[3][2] = {{244, 243}, {270, 269}, {264, 263}};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 2; ++j)
            m_imgCategory[i][j].Initialize(0, nullptr, tex(categories[i][j]), nullptr, TRUE);
    // SetViewMode uses picture 2 in the folder view, and otherwise picture 0 for category 1 or
    // picture 1 for the other categories.
    m_imgView[0].Initialize(0, nullptr, tex(244), nullptr, TRUE);
    m_imgView[1].Initialize(0, nullptr, tex(270), nullptr, TRUE);
    m_imgView[2].Initialize(0, nullptr, tex(275), nullptr, TRUE);
    m_imgSearch.Initialize(0, nullptr, tex(272), nullptr, TRUE);
    m_imgPlaying[0].Initialize(0, nullptr, tex(280), nullptr, TRUE);
    m_imgPlaying[1].Initialize(0, nullptr, tex(279), nullptr, TRUE);
    m_imgHome.Initialize(0, nullptr, tex(205), nullptr, TRUE);
    m_imgSpinner.Initialize(0, this, tex(kTexSpinner), nullptr, TRUE);
    m_imgSpinner.SetPos(l.RightX(), l.ListY(), 0, FALSE);

    // A selected texture of 0 means the button has none; the normal and pressed numbers are looked
    // up as they are.
    auto button = [&](CButtonGL& b, int id, int normal, int pressed, int selected, float x, float y, float w,
                      float h) {
        SetupLibraryButton(b, this, id, tex(normal), tex(pressed), selected ? tex(selected) : nullptr, x, y,
                           w, h);
    };
    button(m_btnPlaying, ID_PLAYING, kTexLeftButton, kTexButtonPressed, 0, l.LeftX(), l.TopY(), l.L, l.B);
    m_btnPlaying.SetIcon(&m_imgPlaying[0], &m_imgPlaying[1], -50 * sx, 0);
    {
        // "Playing" is centred between its icon and the button's right end, and takes a smaller
        // size, down to the text's smallest, until it fits there (in Persian it ran over the icon).
        SIZE icon{};
        m_imgPlaying[0].GetScaledSize(&icon);
        // Both ends are measured from the button's centre. With scale 1, an icon 40 wide and a
        // button 200 wide, the free span runs from -50 + 20 + 6 = -24 to 100 - 6 = 94, so the
        // caption may be 118 wide and is centred at 35.
        const float from = -50 * sx + static_cast<float>(icon.cx) / 2 + 6, to = l.L / 2 - 6;
        const WCHAR* caption = GetResourceStringOr(119, u"Playing");
        int size = 18;
        // The break is the loop's only exit: it measures at 18, then one size smaller each time,
        // until the width fits or the smallest size is reached. If the text object is missing or
        // not ready, 18 is used unmeasured.
        if (CTextGL* t = GetTextObject(); t && t->IsReady())
            for (int w = 0;; --size) {
                int h = 0;
                t->SetTextScale(static_cast<float>(size) / 32, static_cast<float>(size) / 32);
                t->SetText(caption);
                t->GetTextExtent(&w, &h);
                if (static_cast<float>(w) <= to - from || size <= CTextGL::kMinFontSize) break;
            }
        m_btnPlaying.SetCaptionSize(size, size);
        m_btnPlaying.SetCaptionAlign(5, (from + to) / 2, 0);
        m_btnPlaying.SetCaption(caption, TRUE, nullptr);
    }
    button(m_btnHome, ID_HOME, kTexHomeButton, kTexButtonPressed, kTexButtonSelected, l.LeftX(), l.BottomY(),
           l.L, l.B);
    m_btnHome.SetCaption(GetResourceStringOr(118, u"Home"), TRUE, nullptr);
    m_btnHome.SetIcon(&m_imgHome, nullptr, -50 * sx, 0);

    SetupDeviceList(m_deviceList, this, ID_DEVICES, 0);

    // The ids, the buttons and BarX(i) share one index, so the two arrays must stay in the same
    // order, left to right.
    const int bar[5] = {ID_MUSIC, ID_VIDEO, ID_IMAGE, ID_VIEW, ID_SEARCH};
    CButtonGL* bars[5] = {&m_btnMusic, &m_btnVideo, &m_btnImage, &m_btnView, &m_btnSearch};
    for (int i = 0; i < 5; ++i) {
        button(*bars[i], bar[i], kTexBarButton, kTexBarButtonPressed, kTexBarButtonPressed, l.BarX(i),
               l.TopY(), l.BarWidth(), l.B);
        // Icon above the name: the whole bar width is left for the name, which is short in every
        // language, so it is not cut to the width left beside an icon.
        bars[i]->SetCaptionSize(15, 15);
        bars[i]->SetCaptionAlign(5, 0, -kBarCaptionDrop * ScreenMetrics::ScaleY());
    }
    m_btnMusic.SetCaption(GetResourceStringOr(22, u"Music"), FALSE, nullptr);
    m_btnVideo.SetCaption(GetResourceStringOr(23, u"Video"), FALSE, nullptr);
    const int language = m_pSettings ? static_cast<int>(m_pSettings->GetWord(Settings::idLanguage)) : 0;
    // Russian takes a fixed caption here instead of resource 24; every other language uses the
    // resource or its fallback.
    m_btnImage.SetCaption(language == LANGUAGE_RUSSIAN ? u"карта" : GetResourceStringOr(24, u"Image"), FALSE,
                          nullptr);
    m_btnSearch.SetCaption(GetResourceStringOr(120, u"Search"), FALSE, nullptr);
    m_btnSearch.SetIcon(&m_imgSearch, nullptr, 0, BarIconY());

    SetupTrackList();
    SetupList(m_folderList, ID_FOLDERS);
    SetupList(m_searchList, ID_RESULTS);

    // The caption is only the starting one. SelectMediaType sets it again from m_idHint each time
    // a source is accepted.
    SetupHintLabel(m_lblHint, this, GetResourceStringOr(m_idHint, u"No Items"));
    // The walk's progress under the spinner: the number of files listed so far.
    SetupHintLabel(m_lblProgress, this, u"");
    m_lblProgress.SetPos(l.RightX(), l.ListY() - 80 * ScreenMetrics::ScaleY(), 0, FALSE);

    m_mark.Initialize(ID_MARK, this, skin, GetTextObject(), nullptr, nullptr, nullptr, nullptr, 0);
    m_mark.SetNotify(PanelOnNotify, this);
    const GLfloat blue[4] = {0, 122.0f / 255, 223.0f / 255, 1};
    m_mark.SetColor(blue, FALSE);

    // Without a settings store, or with a stored value below 1, the page starts in category 1,
    // since ShowCategoryButtons counts categories from 1 and would light no button for 0.
    m_iCategory = m_pSettings ? static_cast<int>(m_pSettings->GetWord(Settings::idMediaCategory)) : 1;
    if (m_iCategory < 1) m_iCategory = 1;
    ShowCategoryButtons();
    DebugPrintf(u"TEST:[%s]: m_mediaCategory:%d\r\n", u"CPanelMediaLibrary::Initialize", m_iCategory);
    // Must be set before the next call, which returns at once while it is 0. Sources reported
    // before this point are already in m_sourceAvailable, so this first rebuild picks them up.
    m_bLaidOut = 1;
    RebuildDeviceList();
    SetViewMode(m_iViewMode);
}

// ---- what the controller sets ----------------------------------------------------------------------------

void CPanelMediaLibrary::SetPlayerState(int state) {
    m_iPlayerState = state;
    // While the controller opens a file or picks a device the lists stay quiet.
    m_pTrackList->EnableNotify(state != 3);
    m_folderList.EnableNotify(state != 3);
}

// Only stores the permission. The Video button follows it in UpdateTouch on the next frame, or in
// SetViewMode if that runs earlier.
void CPanelMediaLibrary::SetVideoAllowed(BOOL allowed) {
    m_bVideoAllowed = allowed;
}

// Records a source's presence, tells the home page about the ones it follows and rebuilds the
// device column. The index is unsigned, so a negative argument becomes a huge one and is refused
// together with those above 22. An unchanged value returns early and costs no rebuild.
void CPanelMediaLibrary::SetSourceAvailable(unsigned index, int available) {
    if (index > 22 || m_sourceAvailable[index] == available) return;
    m_sourceAvailable[index] = available;
    int value = available;
    if (index == 11) {
        if (g_pGUI) g_pGUI->ForwardToHome(74, 0, 16, &value);
    } else if (index == 8 || index == 14) {
        (index == 8 ? m_bUsb1 : m_bUsb2) = available;
        // The two USB sources share one state on the home page. If 8 goes away while 14 is still
        // there, the value sent stays 1.
        int usb = m_bUsb1 || m_bUsb2;
        if (g_pGUI) g_pGUI->ForwardToHome(73, 0, 16, &usb);
    } else if (index == 9) {
        if (g_pGUI) g_pGUI->ForwardToHome(72, 0, 16, &value);
    }
    RebuildDeviceList();
}

// Throws away all rows and builds them again from m_sourceAvailable, one for each source present,
// in the order of kRows. Row pointers taken before this call must not be used after it.
void CPanelMediaLibrary::RebuildDeviceList() {
    if (!m_bLaidOut) return;
    struct Row {
        int key;
        UINT text;
        const WCHAR* fallback;
        int icons;
    };
    // Sources 8 and 14 have the same name and icon and differ only in the key, so a row must be
    // told apart by its key, not by its text. Source 15 has no row.
    static const Row kRows[] = {{9, 98, u"SD", 0},
                                {8, 96, u"USB", 1},
                                {14, 96, u"USB", 1},
                                {11, 97, u"Bluetooth", 2},
                                {6, 95, u"iPod", 3}};
    const float sx = ScreenMetrics::ScaleX();
    m_deviceList.RemoveAll();
    for (const Row& r : kRows) {
        if (!m_sourceAvailable[r.key]) continue;
        auto* item = new (std::nothrow)
            CListItemGL(GetResourceStringOr(r.text, r.fallback), nullptr, nullptr, 24 * sx);
        if (!item) continue;
        item->SetIcons(&m_imgDevice[r.icons][0], &m_imgDevice[r.icons][1], 14 * sx, 0);
        item->SetRightIcons(&m_imgCheck[0], &m_imgCheck[1], -14, 0);
        item->SetChecked(r.key == m_idSource);
        // A row the list takes is left to the list; one it refuses has no owner and is deleted
        // here.
        if (!m_deviceList.AddItem(item, r.key)) delete item;
    }
    // Fills the column up to four rows: two sources get two spacers. Their key 0 makes
    // HandleControlMSG ignore a click on them. If a spacer can't be created or added the count
    // would not grow, so both failures leave the loop.
    while (m_deviceList.GetItemCount() < 4) {
        auto* pad = new (std::nothrow) CListItemGL(u" ", nullptr, nullptr, 0);
        if (!pad) break;
        pad->EnableHighlight(FALSE);
        if (!m_deviceList.AddItem(pad, 0)) {
            delete pad;
            break;
        }
        pad->SetBackgroundTextures(nullptr, nullptr, nullptr); // a spacer, not an empty button
    }
    // Source 0 must not be looked up: the spacers carry key 0, and one of them could be found and
    // selected.
    const int at = m_idSource ? m_deviceList.IndexOfKey(m_idSource) : -1;
    if (at >= 0)
        m_deviceList.SetSelectedIndex(at);
    else
        m_deviceList.ClearSelection();
}

// Moves the check mark and the selection without touching m_idSource. The test for id 0 keeps the
// spacers, whose id is 0, from being checked; with 0 all checks are cleared and the selection
// stays as it was.
void CPanelMediaLibrary::MarkSelectedDevice(int id) {
    for (int i = 0; i < m_deviceList.GetItemCount(); ++i)
        if (CListItemGL* row = m_deviceList.GetItemAt(i)) row->SetChecked(id != 0 && row->GetID() == id);
    const int at = id ? m_deviceList.IndexOfKey(id) : -1;
    if (at >= 0) m_deviceList.SetSelectedIndex(at);
}

// Turns a request into a source that is present, then restarts browsing for it. Sources 8 and 14
// stand in for each other, and so do 9 and 15: a request for 8 with only 14 present selects 14.
// When nothing fits, the current source, its lists and the hint are left untouched.
void CPanelMediaLibrary::SelectMediaType(int request) {
    const int valid = request >= 0 && request <= 22 ? m_sourceAvailable[request] : 0;
    int id = request;
    if (request == 8 && !valid)
        id = 14;
    else if (request == 14 && !valid)
        id = 8;
    else if (request == 9 && !valid)
        id = 15;
    else if (request == 15 && !valid)
        id = 9;
    else if (request == 20) {
        // Request 20 makes source 8 available exactly when this file exists, and goes on as source
        // 8; without the file the id becomes 0 and the method returns below.
        m_sourceAvailable[8] =
            GetFileAttributes(u"\\ResidentFlash\\Media\\Test.mp4") != INVALID_FILE_ATTRIBUTES;
        id = m_sourceAvailable[8] ? 8 : 0;
    }
    // Checks the id after the exchange, as the partner may be absent too: 8 with neither 8 nor 14
    // present ends as 0.
    if (id < 0 || id > 22 || !m_sourceAvailable[id]) id = 0;
    if (id == 0) {
        DebugPrintf(u"==SelectMediaType: %d, valid=%d, no valid src selected\r\n", request, valid);
        return;
    }
    DebugPrintf(u"==SelectMediaType: %d, valid=%d, actual select=%d\r\n", request, valid, id);
    m_idSource = id;
    MarkSelectedDevice(id);
    // Request 20 has become source 8 by now, so it has to take the storage branch as well.
    const int asked = request == 20 ? 8 : request;
    if (asked == 8 || asked == 9 || asked == 14 || asked == 15) {
        // Storage starts as not ready. StepPage needs this flag set and the walk finished before
        // it lets the lists take touches.
        m_bPlayUIEnabled = 0;
        m_strRemembered.clear();
        StartBrowsing();
        const WCHAR* root = RootOf(id);
        // Source 15 gets an empty root even if RootOf knows one, and an empty root opens no folder
        // here or in SetViewMode.
        m_strRoot = root && id != 15 ? root : u"";
        m_strCurFolder.clear();
        if (!m_strRoot.empty()) OpenFolder(m_strRoot.c_str());
        m_idHint = 102;
    } else {
        // Other sources have no folder to open here, so the page counts as ready as soon as no
        // walk runs, and StepPage then shows the hint in place of a list.
        m_bPlayUIEnabled = 1;
        m_idHint = 248;
    }
    m_lblHint.SetCaption(
        GetResourceStringOr(m_idHint, m_idHint == 102 ? u"No Supported File Found" : u"No Items"), FALSE,
        nullptr);
    SetViewMode(m_pSettings ? static_cast<int>(m_pSettings->GetWord(Settings::idMediaLibraryType)) : 0);
}

// Lights the button whose index is the category less one: category 2 gives Video state 2 and
// picture [1][1], and the other two get state 0 and their picture [i][0].
void CPanelMediaLibrary::ShowCategoryButtons() {
    CButtonGL* buttons[3] = {&m_btnMusic, &m_btnVideo, &m_btnImage};
    for (int i = 0; i < 3; ++i) {
        const bool on = m_iCategory == i + 1;
        buttons[i]->SetState(on ? 2 : 0, FALSE);
        buttons[i]->SetIcon(&m_imgCategory[i][on ? 1 : 0], nullptr, 0, BarIconY());
    }
}

// Stores the new category, starts a new walk and opens the source's root again. Asking for the
// current category does nothing, so it can't restart a walk. The remembered file is cleared
// because it was chosen in the old category.
void CPanelMediaLibrary::SelectCategory(int category) {
    if (category == m_iCategory) return;
    m_iCategory = category;
    m_strRemembered.clear();
    if (m_pSettings) m_pSettings->SetWord(Settings::idMediaCategory, static_cast<DWORD>(category));
    StartBrowsing();
    const WCHAR* root = m_idSource == 8 || m_idSource == 14 || m_idSource == 9 ? RootOf(m_idSource) : nullptr;
    m_strRoot = root ? root : u"";
    m_strCurFolder.clear();
    if (!m_strRoot.empty()) OpenFolder(m_strRoot.c_str());
    ShowCategoryButtons();
    // Comes after m_iCategory is set, because the View button's icon depends on it.
    SetViewMode(m_pSettings ? static_cast<int>(m_pSettings->GetWord(Settings::idMediaLibraryType)) : 0);
}

// Shows one list at most: 0 for tracks, 1 for folders, 2 for search results; any other value
// becomes 0. The mode is not saved here. Only a press on the View button stores it, and that
// stores 0 or 1, so the results view is never restored from the settings.
void CPanelMediaLibrary::SetViewMode(int mode) {
    if (mode < 0 || mode > 2) mode = 0;
    m_iViewMode = mode;
    // StepPage measures from here how long an empty results view stays up.
    m_dwViewTick = GetTickCount();
    const bool storage = IsStorageSource(m_idSource);
    m_pTrackList->Show(storage && mode == 0, FALSE);
    m_folderList.Show(storage && mode == 1, FALSE);
    m_searchList.Show(storage && mode == 2, FALSE);
    if (mode == 1) {
        m_btnView.SetCaption(GetResourceStringOr(220, u"Folders"), FALSE, nullptr);
        m_btnView.SetIcon(&m_imgView[2], nullptr, 0, BarIconY());
    } else {
        m_btnView.SetCaption(GetResourceStringOr(221, u"Tracks"), FALSE, nullptr);
        m_btnView.SetIcon(&m_imgView[m_iCategory == 1 ? 0 : 1], nullptr, 0, BarIconY());
    }
    if (!m_strRemembered.empty()) {
        if (mode == 0) {
            const int at = m_folderList.FindItemByValueText(m_strRemembered.c_str());
            if (at >= 0) {
                m_folderList.SetSelectedIndex(at);
                // File numbers leave out the folder rows that come first in the list: row 7 after
                // 3 folder rows is file 4. A match among the folder rows would be negative and
                // becomes 0.
                m_nCurFile = at - m_nFolderRows < 0 ? 0 : at - m_nFolderRows;
            }
        } else if (mode == 1) {
            const int at = m_pTrackList->FindItemByValueText(m_strRemembered.c_str());
            if (at >= 0) m_pTrackList->SetSelectedIndex(at);
        }
    }
    for (CButtonGL* b : {&m_btnMusic, &m_btnImage, &m_btnSearch, &m_btnView})
        b->EnableNotify(storage);
    m_btnVideo.EnableNotify(storage && m_bVideoAllowed);
    // The folder view opens the root only when no folder is open yet, so switching views back and
    // forth keeps the user's place.
    if (mode == 1 && storage && m_strCurFolder.empty() && !m_strRoot.empty()) OpenFolder(m_strRoot.c_str());
}

// Goes by the mode alone and gives a list even when SetViewMode has hidden all three, so StepPage
// and Render test for storage themselves.
CListBoxGL* CPanelMediaLibrary::GetVisibleList() {
    return m_iViewMode == 1 ? &m_folderList : m_iViewMode == 2 ? &m_searchList : m_pTrackList.get();
}

// Id 0 gives the hint label; an id that is not listed gives null, which the caller has to expect.
CButtonGL* CPanelMediaLibrary::GetControl(int id) {
    switch (id) {
    case ID_PLAYING:
        return &m_btnPlaying;
    case ID_HOME:
        return &m_btnHome;
    case ID_MUSIC:
        return &m_btnMusic;
    case ID_VIDEO:
        return &m_btnVideo;
    case ID_IMAGE:
        return &m_btnImage;
    case ID_VIEW:
        return &m_btnView;
    case ID_SEARCH:
        return &m_btnSearch;
    case 0:
        return &m_lblHint;
    default:
        return nullptr;
    }
}

// ---- touches and notifications ---------------------------------------------------------------------------

void CPanelMediaLibrary::ArmAutoReturn(BOOL armed) {
    m_bAutoReturn = armed;
    m_dwAutoReturnTick = GetTickCount();
}

// A param of 0 keeps the present source. The source has to be chosen before arming, since the
// condition reads m_idSource.
void CPanelMediaLibrary::OnEnterPanel(int param, int type, CObjectGL* reference) {
    FadeInOnEnter(param, type, reference);
    if (param) SelectMediaType(param);
    ArmAutoReturn(m_idSource == 11 || m_iCategory == 1 || m_iCategory == 2);
}

void CPanelMediaLibrary::OnQuitPanel(int param, int type, CObjectGL* reference) {
    FadeOutOnQuit(param, type, reference);
    for (CListBoxGL* l : {m_pTrackList.get(), &m_folderList})
        if (l->IsSearchKeysShown()) l->ShowSearchKeys(FALSE, nullptr);
    m_bAutoReturn = 0;
}

// In the music category a touch stops the automatic return, so the user can look through the list
// undisturbed; a notice from the track list arms it again. With source 11 or in category 2 it
// stays armed and only starts its time anew.
BOOL CPanelMediaLibrary::OnTouchDown(POINT pt) {
    const BOOL r = CPanelGL::OnTouchDown(pt);
    ArmAutoReturn(m_idSource == 11 || m_iCategory == 2);
    return r;
}

// Dragging puts the return off without changing whether it is armed.
BOOL CPanelMediaLibrary::OnTouchMove(POINT pt) {
    const BOOL r = CPanelGL::OnTouchMove(pt);
    m_dwAutoReturnTick = GetTickCount();
    return r;
}

BOOL CPanelMediaLibrary::OnTouchUp(POINT pt) {
    return CPanelGL::OnTouchUp(pt);
}

void CPanelMediaLibrary::OnGestureMsg(WPARAM gesture) {
    if (gesture == 52) SwitchPage(2, 0, 3, 0, nullptr, 0);
}

// Searches the track list into the results list and shows it. A null or empty answer leaves the
// view as it was. If nothing matches, the empty view shows until kSearchEmptyMs has passed, and
// StepPage then goes back to the tracks.
void CPanelMediaLibrary::OnSearchAnswer(const WCHAR* text) {
    DebugPrintf(u"search media file :[%s]\r\n", text ? text : u"");
    if (!text || !*text) return;
    WCHAR buf[MAX_PATH];
    wcscpy_s16(buf, MAX_PATH, text);
    SearchListItems(buf, m_pTrackList.get(), &m_searchList);
    SetViewMode(2);
}

// Turns control notices into page changes and commands for the controller. For the lists wPara is
// the row's position. Device and category presses only send a command: m_idSource and m_iCategory
// change when SelectMediaType and SelectCategory are called.
void CPanelMediaLibrary::HandleControlMSG(int id, int code, int wPara, void* lpPara) {
    const bool click = code == NOTIFY_CLICK, dbl = code == NOTIFY_DOUBLE_CLICK;
    const int key = lpPara ? *static_cast<const int*>(lpPara) : 0;
    switch (id) {
    case ID_PLAYING:
        if (m_idSource == 11)
            SwitchPage(4, 2, 3, 0, nullptr, 0);
        else
            SwitchPage(2, 0, 3, 0, nullptr, 0);
        PlaySoundEffect(0);
        break;
    case ID_HOME:
        SwitchPage(1, -1, 1, 0, nullptr, 0);
        PlaySoundEffect(0);
        break;
    case ID_DEVICES: {
        if (!click && !dbl) break;
        if (m_iViewMode == 2) SetViewMode(0);
        // The row's own id is preferred; the number passed with the notice serves only when there
        // is no row at that position.
        const int device = m_deviceList.GetItemAt(wPara) ? m_deviceList.GetItemAt(wPara)->GetID() : key;
        if (device == 0 || device == m_idSource) break;
        MarkSelectedDevice(device);
        SendMediaPlayerCommand(2, device);
        PlaySoundEffect(0);
        break;
    }
    case ID_MUSIC:
    case ID_VIDEO:
        if (m_iViewMode == 2) SetViewMode(0);
        SendMediaPlayerCommand(1, id == ID_MUSIC ? 1 : 2);
        PlaySoundEffect(0);
        break;
    case ID_IMAGE:
        SwitchPage(17, 1, 0, 0, nullptr, 0);
        PlaySoundEffect(0);
        break;
    case ID_VIEW: {
        // The button leads from the folders or the results to the tracks, and from the tracks to
        // the folders. The choice is saved because SelectMediaType and SelectCategory read it
        // back.
        const int mode = m_iViewMode == 1 || m_iViewMode == 2 ? 0 : 1;
        SetViewMode(mode);
        if (m_pSettings) m_pSettings->SetWord(Settings::idMediaLibraryType, static_cast<DWORD>(mode));
        PlaySoundEffect(0);
        break;
    }
    case ID_SEARCH: {
        const int language = m_pSettings ? static_cast<int>(m_pSettings->GetWord(Settings::idLanguage)) : 0;
        ShowKeyboard(ID_KEYBOARD, PanelOnNotify, this, language == LANGUAGE_TURKISH ? 6 : 1, u"", u"", 20, 1);
        PlaySoundEffect(0);
        break;
    }
    case ID_TRACKS:
        ArmAutoReturn(1);
        if (click) {
            // A row whose user data is -1 sends no command, though the click still sounds.
            if (m_pTrackList->GetItemUserDataAt(wPara) != -1) {
                if (m_iCategory == 2) SwitchPage(2, 0, 3, 0, nullptr, 0);
                SendMediaPlayerCommand(7, wPara);
            }
            PlaySoundEffect(0);
        } else if (dbl) {
            SendMediaPlayerCommand(10, 0);
            PlaySoundEffect(0);
        }
        break;
    case ID_FOLDERS: {
        if (!click && !dbl) break;
        CListItemGL* row = m_folderList.GetItemAt(wPara);
        if (!row) break;
        if (row->GetID() == ROW_FOLDER) {
            // The row is selected first so that OpenSelectedFolder works on the one that was
            // touched.
            m_folderList.SetSelectedIndex(wPara);
            const WCHAR* name = row->GetName();
            if (name && wcscmp16(name, u"..") == 0)
                OpenParentFolder();
            else
                OpenSelectedFolder();
        } else if (click) {
            if (row->GetUserData() != -1) {
                if (m_iCategory == 2) SwitchPage(2, 0, 3, 0, nullptr, 0);
                SendMediaPlayerCommand(7, wPara);
                // The selection counts files only: with 2 folder rows, a click on row 5 selects
                // file 3.
                SelectFileInView(wPara - m_nFolderRows);
            }
        } else {
            SendMediaPlayerCommand(10, 0);
        }
        PlaySoundEffect(0);
        break;
    }
    case ID_RESULTS: {
        if (!click && !dbl) break;
        CListItemGL* row = m_searchList.GetItemAt(wPara);
        // The row's id is the file's index among the tracks, while its position counts only the
        // matches: the first result may be track 12. The id is therefore what goes with command 7.
        const int index = row ? row->GetID() : key;
        DebugPrintf(u"click search media file index :[%d]\r\n", index);
        SendMediaPlayerCommand(7, index);
        SetViewMode(0);
        break;
    }
    case ID_MARK:
        SendMediaPlayerCommand(10, 0);
        PlaySoundEffect(0);
        break;
    case ID_KEYBOARD:
        OnSearchAnswer(static_cast<const WCHAR*>(lpPara));
        break;
    default:
        break;
    }
}

// ---- drawing --------------------------------------------------------------------------------------------

void CPanelMediaLibrary::UpdateTouch(bool storage, bool ready, bool keys) {
    GetVisibleList()->EnableNotify(storage && ready);
    for (CControlGL* c : std::initializer_list<CControlGL*>{&m_deviceList, &m_btnPlaying, &m_btnHome})
        c->EnableNotify(ready && !keys);
    for (CButtonGL* b : {&m_btnMusic, &m_btnImage, &m_btnSearch, &m_btnView})
        b->EnableNotify(ready && !keys && storage);
    m_btnVideo.EnableNotify(ready && !keys && storage && m_bVideoAllowed);
    // Follows the permission alone, so a running walk or open search keys do not change the
    // button's enabled state.
    m_btnVideo.SetEnable(m_bVideoAllowed);
    m_mark.EnableNotify(ready && !keys && storage && m_iViewMode != 2);
}

// The work of a frame that is not drawing. Render calls it before BeginRender, so time-outs and
// touch states go on even when BeginRender refuses the frame.
void CPanelMediaLibrary::StepPage() {
    // The walk's end arms the return to the playing page, measured from that moment; a walk that
    // ended before the last entry or touch (the page was not shown) leaves their time alone, or
    // opening the library later would return at its first frame.
    DWORD ended = 0;
    // The signed difference keeps the order right when the tick counter wraps: an end at 5 and a
    // touch at 0xFFFFFFF0 differ by 21, so the end counts as later.
    if (TakeWalkEnd(&ended) && m_hControllerWnd && static_cast<LONG>(ended - m_dwAutoReturnTick) >= 0) {
        m_bAutoReturn = 1;
        m_dwAutoReturnTick = ended;
    }
    const bool storage = IsStorageSource(m_idSource);
    const bool ready = m_bPlayUIEnabled && !IsBrowsing();
    CListBoxGL* visible = GetVisibleList();
    const bool keys = visible->IsSearchKeysShown() != 0;
    const DWORD now = GetTickCount();
    // 1. The return to the playing page.
    if (m_bAutoReturn && now - m_dwAutoReturnTick > kAutoReturnMs && ready && m_bPlaying) {
        m_bAutoReturn = 0;
        if (storage && (m_iCategory == 1 || m_iCategory == 2))
            SwitchPage(2, 0, 3, 0, nullptr, 0);
        else if (m_idSource == 11)
            SwitchPage(4, 2, 3, 0, nullptr, 0);
    }
    // An empty search view goes back to the tracks.
    if (m_iViewMode == 2 && m_searchList.GetItemCount() == 0 && now - m_dwViewTick > kSearchEmptyMs)
        SetViewMode(0);
    // Fetched again because the line above may have changed the view.
    visible = GetVisibleList();
    // 2. Who takes touches.
    UpdateTouch(storage, ready, keys);
    // Video keeps the spinner until the player is ready too; the other categories wait only for
    // the walk, so their list is drawn while its touches may still be off.
    m_bBusy = m_iCategory == 2 ? !ready : IsBrowsing();
    m_bHintShown = storage ? visible->GetItemCount() == 0 && ready : ready;
    SetRefreshInterval(m_bBusy ? 30 : 100);
    if (m_bBusy) {
        m_fSpinner -= 5;
        // Turns 5 degrees a frame down to -360; the next step, -365, starts over at 0.
        if (m_fSpinner < -360) m_fSpinner = 0;
    }
}

// Reads the view and the ready state after StepPage, which may have changed them, and then draws
// from back to front.
void CPanelMediaLibrary::Render() {
    StepPage();
    const bool storage = IsStorageSource(m_idSource);
    const bool ready = m_bPlayUIEnabled && !IsBrowsing();
    CListBoxGL* visible = GetVisibleList();
    const bool keys = visible->IsSearchKeysShown() != 0;
    if (!BeginRender()) return;
    // 3. The background, the device column.
    DrawLibraryBackground(*this, m_imgBackground, m_pSettings);
    m_deviceList.Render();
    m_btnPlaying.Render();
    m_btnHome.Render();
    // 4. The visible list, the hint.
    if (!m_bBusy && storage) visible->Render();
    if (m_bHintShown) m_lblHint.Render();
    // 5. The playing mark beside the playing row.
    if (m_iViewMode != 2 && ready && storage && m_bPlaying && !keys) {
        CListItemGL* row = visible->GetSelectedItem();
        // The track view marks the selected row whatever it is, the folder view only when it is a
        // file, as a selected folder is not what plays.
        if (row && (m_iViewMode == 0 || row->GetID() != ROW_FOLDER)) {
            const float y = visible->GetSelectedItemPosY();
            if (y - 39 < 160 && row->IsInView()) {
                m_mark.SetPos(ScreenMetrics::Width() / 2.0f - 35 * ScreenMetrics::ScaleX(),
                              y - 37 * ScreenMetrics::ScaleY(), 0, FALSE);
                m_mark.Render();
            }
        }
    }
    // 6. The category bar, for storage devices only.
    if (storage)
        for (CButtonGL* b : {&m_btnMusic, &m_btnVideo, &m_btnImage, &m_btnView, &m_btnSearch})
            b->Render();
    // 7. The spinner while busy.
    if (m_bBusy) {
        Transform t;
        m_imgSpinner.GetTransform(&t);
        t.rz = m_fSpinner;
        m_imgSpinner.SetTransform(t);
        m_imgSpinner.Render();
        const int found = GetWalkRowCount();
        // The caption is set only when the count changes, not on each frame. The 16 characters
        // hold any int, which needs 11 and the terminator.
        if (found != m_nProgressShown) {
            m_nProgressShown = found;
            WCHAR text[16];
            wsprintf(text, u"%d", found);
            m_lblProgress.SetCaption(text, FALSE, nullptr);
        }
        if (found > 0) m_lblProgress.Render();
    }
    // The matrix BeginRender pushed: left on the stack, each frame would push the next one deeper.
    EndRender();
}
