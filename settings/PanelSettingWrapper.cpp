// The settings screen: its pages and column, switching between pages, drawing and touches, and the
// notices it passes on.
#include "settings/PanelSettingWrapper.h"

#include <algorithm>
#include <new>

#include "core/GUI_Quorel.h"
#include "core/GlobalHelpers.h"
#include "core/PanelId.h"
#include "core/SettingsStore.h"
#include "devices/update/PanelUpdateARM.h"
#include "gl/ScreenImage.h"
#include "gl/ScreenMetrics.h"
#include "gl/SkinGL.h"
#include "gl/TextGL.h"
#include "platform/Log.h"

// The position in this table is the row's position in the list. SetMarker(0) and SetMarker(1)
// further down rely on General being first and Audio second, so a new order has to be carried over
// there and into kTabs.
const int CPanelSettingWrapper::kTabKeys[kSettingTabCount] = {SETTING_PAGE_GENERAL, SETTING_PAGE_AUDIO,
                                                              SETTING_PAGE_DISPLAY, SETTING_PAGE_BLUETOOTH,
                                                              SETTING_PAGE_RADIO,   SETTING_PAGE_ABOUT};

namespace {

constexpr int kGestureHome = 52;
constexpr int kTexHomeNormal = 288, kTexHomeIcon = 205;
constexpr int kTexListBackground = 285, kTexRowNormal = 289, kTexRowSelected = 242, kTexRowPressed = 241;
constexpr int kTexMarkerOn = 83, kTexMarkerOff = 68;
constexpr int kTexWallpaperBlurred = 2000, kTexWallpaper = 2001;
constexpr UINT kTextHome = 118;

// The text is a resource id that BuildTabs looks up, with a built-in English word when there is
// none. The icon numbers are skin textures, one for the plain row and one for the selected row.
struct TabLook {
    UINT text;
    int icon, iconSelected;
    float iconScale; // times the screen factors
};
// In list order, the same as kTabKeys.
constexpr TabLook kTabs[kSettingTabCount] = {
    {144, 1507, 1508, 1.0f}, {145, 1501, 1502, 1.0f}, {252, 1505, 1506, 1.0f},
    {146, 1503, 1504, 1.2f}, {147, 1509, 1510, 1.0f}, {148, 1513, 1514, 1.0f},
};

const GLfloat kWhite[4] = {1, 1, 1, 1};
const GLfloat kGrey[4] = {0.46875f, 0.46875f, 0.46875f, 1};

// The indexes whose pages hear MCU status, in this order.
constexpr int kMcuPages[] = {SETTING_PAGE_GENERAL, SETTING_PAGE_AUDIO,   SETTING_PAGE_RADIO,
                             SETTING_PAGE_ABOUT,   SETTING_PAGE_DISPLAY, SETTING_PAGE_ADVANCED,
                             SETTING_PAGE_FACTORY};

constexpr auto Texture = &SkinTexture;

float SX(float v) {
    return v * ScreenMetrics::ScaleX();
}
float SY(float v) {
    return v * ScreenMetrics::ScaleY();
}

// Pages that are no tab give way to the tab they were opened from when the screen is left.
int IndexAfterQuit(int index) {
    // A time-zone page left open is replaced by General and the PTY page by Radio. An index not
    // named here, such as that of a tab, is kept.
    switch (index) {
    case SETTING_PAGE_LANGUAGE:
    case SETTING_PAGE_TIME:
    case SETTING_PAGE_DATE:
    case SETTING_PAGE_WALLPAPER:
    case SETTING_PAGE_TIME_ZONE:
    case 28:
        return SETTING_PAGE_GENERAL;
    case SETTING_PAGE_PTY:
        return SETTING_PAGE_RADIO;
    default:
        return index;
    }
}

} // namespace

// Pages are only constructed here; their controls are built in Initialize, which follows an order
// of its own. An index without a maker gets no page, which is why the code below tests what
// GetPage returns.
CPanelSettingWrapper::CPanelSettingWrapper() {
    for (int i = 0; i < kSettingPageCount; ++i)
        if (SettingPageMaker make = GetSettingPageMaker(kSettingPagesByMember[i].index))
            m_pages[i] = make(kSettingPagesByMember[i].index);
}

// The control window goes first, while the pages and the list still exist. The pages are then
// deleted in the reverse of the order in which they were made.
CPanelSettingWrapper::~CPanelSettingWrapper() {
    m_control.Destroy();
    m_listTabs.RemoveAll(); // the rows point to the icons
    for (int i = kSettingPageCount - 1; i >= 0; --i) {
        delete m_pages[i];
        m_pages[i] = nullptr;
    }
}

// The slot in m_pages is the position in kSettingPagesByMember, not the page index, so the index
// has to be looked up. An unknown index gives null.
CPanelSettingPage* CPanelSettingWrapper::GetPage(int index) const {
    for (int i = 0; i < kSettingPageCount; ++i)
        if (kSettingPagesByMember[i].index == index) return m_pages[i];
    return nullptr;
}

// May return null. Callers then use defaults: language 0, no blurred wallpaper and full background
// luminance.
CSettingsStore* CPanelSettingWrapper::Store() const {
    CSkinGL* skin = GetSkin();
    return skin ? static_cast<CSettingsStore*>(skin->GetUIContext()) : nullptr;
}

// ---- set-up ---------------------------------------------------------------------------------------

BOOL CPanelSettingWrapper::Initialize(int id, CPanelGL* parentPanel, CSkinGL* skin, CTextGL* textObject,
                                      HWND hWnd, HINSTANCE hInstance, HINSTANCE hPrevInstance,
                                      LPWSTR lpCmdLine, int nCmdShow) {
    CPanelGL::Initialize(id, parentPanel, skin, textObject, hWnd, hInstance, hPrevInstance, lpCmdLine,
                         nCmdShow);
    const int W = ScreenMetrics::Width(), H = ScreenMetrics::Height();
    const int column = static_cast<int>(SX(kColumnWidth));
    const int header = static_cast<int>(SY(kHeaderHeight));

    for (int index : kSettingPageInitOrder) {
        CPanelSettingPage* page = GetPage(index);
        if (!page) continue;
        // The page is given its wrapper before Initialize, so that it can already use it while
        // building its controls.
        page->OnWrapperSetUp(this);
        page->Initialize(index, this, skin, textObject, hWnd, hInstance, hPrevInstance, lpCmdLine, nCmdShow);
        // Half the column's width to the right of the screen centre is the middle of the area
        // beside the column. With a width of 800 and a column of 260 that area runs from 260 to
        // 800; its middle is 530, which is 400 + 130.
        page->SetPos(static_cast<float>(column / 2), 0, 0, FALSE);
    }

    auto image = [&](CImageGL& img, int tex) {
        img.Initialize(0, nullptr, Texture(skin, tex), nullptr, TRUE);
    };
    for (int i = 0; i < kSettingTabCount; ++i) {
        image(m_imgTabIcons[i][0], kTabs[i].icon);
        image(m_imgTabIcons[i][1], kTabs[i].iconSelected);
        for (CImageGL& icon : m_imgTabIcons[i])
            icon.SetScale(SX(kTabs[i].iconScale), SY(kTabs[i].iconScale), 1, FALSE);
    }
    image(m_imgMarkerOn, kTexMarkerOn);
    image(m_imgMarkerOff, kTexMarkerOff);

    // The tab list fills the column above the Home button; its top edge is the screen's.
    ListBoxParams p{};
    p.idBackground = kTexListBackground;
    p.idItemNormal = kTexRowNormal;
    p.idItemSelected = kTexRowSelected;
    p.idItemPressed = kTexRowPressed;
    p.width = p.backgroundWidth = column;
    p.height = p.backgroundHeight = H - header;
    // Divided by 10 and doubled, the height of a row is always even: 400 gives 80, and 405 gives
    // 80 as well. About five rows fit, so the sixth tab is reached by scrolling.
    p.itemHeight = 2 * ((H - header) / 10);
    p.itemTextAlign = 1;
    p.noSlider = 1;
    p.noBackground = 1;
    p.noDivider = 1;
    p.itemGlow = 0;
    m_listTabs.Initialize(IDC_SETTING_TABS, this, &p, skin);
    m_listTabs.SetTextObject(textObject);
    m_listTabs.SetNotify(&CPanelSettingWrapper::OnNotify, this);
    const int font = static_cast<int>(SX(18));
    m_listTabs.SetItemFontSizes(font, font, font);
    m_listTabs.SetItemTextColors(kWhite, kWhite, kWhite);
    // From the screen centre this is the left edge plus half the column; the list is raised by
    // half the header height, which keeps the bottom strip free for the Home button.
    m_listTabs.SetPos(static_cast<float>(column) / 2 - static_cast<float>(W) / 2,
                      static_cast<float>(header) / 2, 0, FALSE);
    // The icons, the marker picture and the text object must be ready by now, because FitTabName
    // measures with them.
    BuildTabs();
    m_listTabs.Show(TRUE, FALSE);

    // The Home button in the bottom-left corner, under the list.
    m_btnHome.Initialize(IDC_SETTING_HOME, this, Texture(skin, kTexHomeNormal), nullptr,
                         Texture(skin, kTexRowSelected), nullptr, Texture(skin, kTexRowPressed), nullptr,
                         nullptr, nullptr);
    m_btnHome.SetSizeWH(static_cast<int>(SX(kColumnWidth)), static_cast<int>(SY(kHeaderHeight)), FALSE);
    const WCHAR* home = GetResourceString(kTextHome);
    m_btnHome.SetCaption(home ? home : u"Home", FALSE, nullptr);
    m_btnHome.SetCaptionAlign(2, 68, 0);
    m_btnHome.SetCaptionColor(kWhite, kWhite);
    const int caption = static_cast<int>(SX(20));
    m_btnHome.SetCaptionSize(caption, caption);
    m_btnHome.SetSubCaptionSize(static_cast<int>(caption * 0.8f));
    image(m_imgHomeIcon, kTexHomeIcon);
    // The skin's home icon is 64 pixels: larger, it would run into the caption.
    m_btnHome.SetIconScale(SX(1.0f), SY(1.0f));
    m_btnHome.SetIcon(&m_imgHomeIcon, &m_imgHomeIcon, 35 - SX(93), 0);
    m_btnHome.SetNotify(&CPanelSettingWrapper::OnNotify, this);
    m_btnHome.SetPos(static_cast<float>(column) / 2 - static_cast<float>(W) / 2,
                     static_cast<float>(header) / 2 - static_cast<float>(H) / 2, 0, FALSE);
    // A missing control window is only logged. The screen works without it, so set-up still
    // succeeds.
    if (!m_control.Create(hInstance, Store()))
        DebugPrintf(
            u"WAR:[CPanelSettingWrapper::Initialize]: no control window: the record cannot be reached "
            u"from outside\r\n");
    return TRUE;
}

// A tab name keeps clear of the arrow of the shown tab's marker: its size steps down, to no less
// than the smallest size the text draws true to its measure, until it fits between its icon and the
// arrow; a name too long even then moves nearer its icon. The arrow fills the middle half of its
// picture, which the row draws 2 px and its margin in from its right end, moved by the offset.
void CPanelSettingWrapper::FitTabName(CListItemGL& item, const CImageGL& icon, int size) {
    CTextGL* text = GetTextObject();
    const WCHAR* name = item.GetName();
    // The floor is applied first, so a smaller size asked for by BuildTabs is raised to it and the
    // loop below starts at or above its end.
    size = std::max(size, kMinTabFont);
    if (text && text->IsReady() && name) {
        SIZE iconSize{}, markerSize{};
        icon.GetScaledSize(&iconSize);
        m_imgMarkerOn.GetScaledSize(&markerSize);
        // With a row 260 wide, a marker 40 wide and no margin or offset, the marker's centre is at
        // 260 - 20 - 2 = 238. The arrow is half as wide as the picture, so its left edge is a
        // quarter of the picture further left, at 228. An icon 64 wide leaves 164 for the name,
        // less the gap and the name's offset.
        const float markerCentre = static_cast<float>(item.GetWidth()) -
                                   static_cast<float>(markerSize.cx) / 2 - 2 -
                                   static_cast<float>(item.GetRightMargin()) - MarkerOffsetX();
        const float room = markerCentre - static_cast<float>(markerSize.cx) / 4 - kTabNameGap -
                           static_cast<float>(iconSize.cx) - kTabNameOffset;
        int width = 0;
        // Each pass measures one size smaller, with the scale as size / 32: 16 is measured at 0.5.
        // The loop ends when the name fits or the smallest size is reached, and width keeps the
        // last measure for the test below.
        for (;; --size) {
            const float scale = static_cast<float>(size) / 32.0f;
            text->SetTextScale(scale, scale);
            text->SetText(name);
            int height = 0;
            text->GetTextExtent(&width, &height);
            if (static_cast<float>(width) <= room || size <= kMinTabFont) break;
        }
        // Only a name too long at the smallest size gets here. If it is 6 wider than the room, it
        // moves 6 nearer to its icon, but never closer than kMinTabNameOffset.
        if (static_cast<float>(width) > room)
            item.SetTextOffsets(
                std::max(kMinTabNameOffset, kTabNameOffset - (static_cast<float>(width) - room)), 0, 0);
    }
    // This is reached without a measure too: when the text object is not ready, the row keeps the
    // size asked for, raised to the floor if need be.
    item.SetFontSizes(size, size, size);
}

void CPanelSettingWrapper::BuildTabs() {
    CSettingsStore* s = Store();
    const int lang = s ? s->GetInt(Settings::idLanguage) : 0;
    static const WCHAR* const kFallbacks[kSettingTabCount] = {u"General",   u"Audio", u"Display",
                                                              u"Bluetooth", u"Radio", u"About"};
    for (int i = 0; i < kSettingTabCount; ++i) {
        const WCHAR* name = GetResourceString(kTabs[i].text);
        auto* item =
            new (std::nothrow) CListItemGL(name ? name : kFallbacks[i], nullptr, nullptr, kTabNameOffset);
        if (!item) continue;
        item->SetIcons(&m_imgTabIcons[i][0], &m_imgTabIcons[i][1],
                       static_cast<float>(static_cast<int>(SX(18))), 0);
        // The skin's unchecked marker is a key face as wide as the end of a long tab name: the
        // shown tab carries its arrow, the others nothing.
        item->SetRightIcons(nullptr, &m_imgMarkerOn, MarkerOffsetX(), 0);
        // The languages whose words are longest get smaller letters on some tabs.
        int size = 0;
        // A size left at 0 means no special case, and the call to FitTabName below then uses
        // SX(18).
        switch (kTabKeys[i]) {
        case SETTING_PAGE_GENERAL:
            size = lang == LANGUAGE_RUSSIAN ? 16 : lang == LANGUAGE_GERMAN ? 17 : 0;
            break;
        case SETTING_PAGE_DISPLAY:
            size = lang == LANGUAGE_GERMAN || lang == LANGUAGE_FRENCH ? 17 : 0;
            break;
        case SETTING_PAGE_ABOUT:
            size = lang == LANGUAGE_RUSSIAN   ? static_cast<int>(SX(12))
                   : lang == LANGUAGE_SPANISH ? static_cast<int>(SX(17))
                                              : 0;
            break;
        default:
            break;
        }
        // A refused row is deleted and skipped, as FitTabName would otherwise work on a dead
        // object.
        if (!m_listTabs.AddItem(item, kTabKeys[i])) {
            delete item;
            continue;
        }
        FitTabName(*item, m_imgTabIcons[i][0], size ? size : static_cast<int>(SX(18)));
    }
    // Selection and marker are separate states: the first is the list's highlighted row, the
    // second the row that shows the arrow. Both have to be set to agree.
    SelectTab(SETTING_PAGE_GENERAL);
    SetMarker(0);
}

// ---- tabs -----------------------------------------------------------------------------------------

void CPanelSettingWrapper::SetMarker(int position) {
    // A position outside the tabs, such as the -1 of a key that was not found, leaves the old
    // marker in place. A valid one checks its row and unchecks the others in the same pass, so two
    // arrows never show together.
    if (position < 0 || position >= kSettingTabCount) return;
    for (int i = 0; i < m_listTabs.GetItemCount(); ++i)
        if (CListItemGL* item = m_listTabs.GetItemAt(i)) item->SetChecked(i == position);
    m_nMarkedTab = position;
}

// False for a page that is no tab, with the selection untouched. OnEnterPanel relies on this to
// leave the marker where it was.
bool CPanelSettingWrapper::SelectTab(int key) {
    const int at = m_listTabs.IndexOfKey(key);
    if (at < 0) return false;
    m_listTabs.SetSelectedIndex(at);
    return true;
}

void CPanelSettingWrapper::OnTabNotify(int wMsg, int wPara, void* lpPara) {
    // For this message the selection is moved here; for the click messages this method leaves it
    // to the list.
    if (wMsg == NOTIFY_ITEM_ACTION) m_listTabs.SetSelectedIndex(wPara);
    // The key comes from the notice if it brings one, otherwise from the row at that position.
    // With neither it stays -1, and the return below comes before any state has changed.
    int key = -1;
    if (lpPara)
        key = *static_cast<const int*>(lpPara);
    else if (CListItemGL* item = m_listTabs.GetItemAt(wPara))
        key = item->GetID();
    if (key < 0) return;
    SetMarker(wPara);
    // The tab changes by this index alone: neither the old page's OnQuitPanel nor the new page's
    // OnEnterPanel is called from here.
    m_nCurIndex = key;
    // A later request for the same index then changes nothing; one for another index re-enters.
    SetEnterParam(key);
    PlaySoundEffect(0);
}

void CPanelSettingWrapper::HandleControlMSG(int idControl, int wMsg, int wPara, void* lpPara) {
    switch (idControl) {
    case IDC_SETTING_HOME:
        SwitchPage(UI_CLASS_HOME, PANEL_PAGE_WRAPPER, 1, 0, nullptr, 0);
        PlaySoundEffect(0);
        break;
    case IDC_SETTING_TABS:
        if (wMsg == NOTIFY_CLICK || wMsg == NOTIFY_DOUBLE_CLICK || wMsg == NOTIFY_ITEM_ACTION)
            OnTabNotify(wMsg, wPara, lpPara);
        break;
    default:
        break;
    }
}

void CPanelSettingWrapper::OnNotify(int idControl, int wMsg, int wPara, void* lpPara, void* lpUserPara) {
    DebugPrintf(u"APP:MSG:GUI:Settings: [CPanelSettingWrapper::OnNotify]: id:%d,msg:%d,para:%d\r\n",
                idControl, wMsg, wPara);
    // The user pointer is the one given to SetNotify, which is how this static callback gets back
    // to its object.
    if (auto* page = static_cast<CPanelGL*>(lpUserPara))
        page->HandleControlMSG(idControl, wMsg, wPara, lpPara);
}

// ---- entering and leaving -------------------------------------------------------------------------

void CPanelSettingWrapper::OnEnterPanel(int param, int type, CObjectGL* reference) {
    FadeInOnEnter(param, type, reference);
    // The low word of param is the page index and the high word an argument for that page:
    // 0x0003000E asks for page 14 with argument 3. A param of 0 reopens the page remembered in
    // m_nCurIndex.
    const int asked = param ? static_cast<int>(static_cast<DWORD>(param) & 0xFFFF) : m_nCurIndex;
    // The test uses the resolved index, so it also catches a return without a param to a sound
    // page remembered from before the call.
    if (m_bPhoneCall && (asked == SETTING_PAGE_AUDIO || asked == SETTING_PAGE_EQ)) {
        // No sound settings while a call is talked: the first tab instead.
        m_nCurIndex = SETTING_PAGE_GENERAL;
        SelectTab(SETTING_PAGE_GENERAL);
        SetMarker(0);
    } else if (param) {
        m_nCurIndex = asked;
        // The EQ page has no row in the list and is shown under Audio, whose position is 1.
        if (asked == SETTING_PAGE_EQ) {
            SelectTab(SETTING_PAGE_AUDIO);
            SetMarker(1);
        } else if (SelectTab(asked)) {
            SetMarker(m_listTabs.IndexOfKey(asked));
        } // a page that is no tab keeps the marker on the tab it was opened from
    }
    // The cast to DWORD makes the shift unsigned: with 0x80010004 the page gets 0x8001, not a
    // negative number.
    if (CPanelSettingPage* page = GetCurrentPage())
        page->OnEnterPanel(static_cast<int>(static_cast<DWORD>(param) >> 16), 0, nullptr);
    else
        DebugPrintf(u"WAR:[CPanelSettingWrapper::OnEnterPanel]: no settings page %d\r\n", m_nCurIndex);
}

void CPanelSettingWrapper::OnQuitPanel(int param, int type, CObjectGL* reference) {
    CPanelGL::OnQuitPanel(param, type, reference);
    // Alpha is first set to 1 at once and then animated to 0, so the fade-out starts from full
    // whatever alpha was left by an unfinished fade-in.
    if (type) {
        SetAlpha(1.0f, FALSE);
        SetAlpha(0.0f, TRUE);
    }
    // The index is moved back when leaving, so the next entry without a param opens the tab and
    // not the sub-page that was open.
    const int after = IndexAfterQuit(m_nCurIndex);
    if (after != m_nCurIndex) {
        m_nCurIndex = after;
        if (SelectTab(after)) SetMarker(m_listTabs.IndexOfKey(after));
    }
    if (CPanelSettingPage* page = GetCurrentPage()) page->OnQuitPanel(0, 0, nullptr);
}

// ---- drawing and touches --------------------------------------------------------------------------

BOOL CPanelSettingWrapper::IsAnimationDone() {
    // Both the screen and the shown page must have finished; a missing page does not hold things
    // up.
    if (!CPanelGL::IsAnimationDone()) return FALSE;
    CPanelSettingPage* page = GetCurrentPage();
    return !page || page->IsAnimationDone();
}

void CPanelSettingWrapper::Render() {
    // Drawing goes from back to front: wallpaper, Home button, tab list, then the page. When
    // BeginRender refuses, EndRender must not be called either.
    if (!BeginRender()) return;
    const float alpha = GetAlpha();
    CSettingsStore* s = Store();
    const bool blur = s && s->GetWord(Settings::bBlurEffect);
    const float back = s ? s->GetFloat(Settings::fBackLuminance) : 1.0f;
    // The wallpaper is decoded top row first.
    DrawScreenImage(blur ? m_imgBackBlurred : m_imgBack, this,
                    Texture(GetSkin(), blur ? kTexWallpaperBlurred : kTexWallpaper), -180.0f, alpha,
                    back * GetLuminance());
    m_btnHome.SetAlpha(alpha, FALSE);
    m_btnHome.Render();
    m_listTabs.SetAlpha(alpha, FALSE);
    m_listTabs.Render();
    if (CPanelSettingPage* page = GetCurrentPage()) {
        // Taken over at each frame, as the interval belongs to the page shown and can change with
        // the tab.
        SetRefreshInterval(page->GetRefreshInterval());
        page->SetAlpha(alpha, FALSE);
        page->Render();
    }
    EndRender();
}

BOOL CPanelSettingWrapper::OnTouchDown(POINT pt) {
    BOOL handled = CPanelGL::OnTouchDown(pt);
    // The page's call stands to the left of || so that it is always made. The other way round, a
    // touch handled by the wrapper's own controls would never reach the page.
    if (CPanelSettingPage* page = GetCurrentPage()) handled = page->OnTouchDown(pt) || handled;
    return handled;
}

BOOL CPanelSettingWrapper::OnTouchUp(POINT pt) {
    BOOL handled = CPanelGL::OnTouchUp(pt);
    // The same order as in OnTouchDown: a page that saw the press must also get the release, even
    // when the wrapper has handled it.
    if (CPanelSettingPage* page = GetCurrentPage()) handled = page->OnTouchUp(pt) || handled;
    return handled;
}

BOOL CPanelSettingWrapper::OnTouchMove(POINT pt) {
    BOOL handled = CPanelGL::OnTouchMove(pt);
    if (CPanelSettingPage* page = GetCurrentPage()) handled = page->OnTouchMove(pt) || handled;
    return handled;
}

// Unlike touches, a gesture goes to the page alone and the base class is not asked.
BOOL CPanelSettingWrapper::OnGesture(const void* gesture) {
    CPanelSettingPage* page = GetCurrentPage();
    return page ? page->OnGesture(gesture) : FALSE;
}

void CPanelSettingWrapper::OnGestureMsg(WPARAM gesture) {
    if (gesture == kGestureHome) SwitchPage(UI_CLASS_HOME, PANEL_PAGE_WRAPPER, 3, 0, nullptr, 0);
}

// ---- hooks of every page --------------------------------------------------------------------------

void CPanelSettingWrapper::OnPhoneCallState(BOOL active, LPARAM kind) {
    // Kept for OnEnterPanel, which turns the sound pages away while it is set. A page already on
    // screen is not switched here.
    m_bPhoneCall = active;
    const int at = m_listTabs.IndexOfKey(SETTING_PAGE_AUDIO);
    // The row can be missing if it could not be created; the pages below are told of the call all
    // the same.
    if (CListItemGL* audio = at >= 0 ? m_listTabs.GetItemAt(at) : nullptr) {
        audio->EnableHighlight(!active);
        const GLfloat* colour = active ? kGrey : kWhite;
        audio->SetTextColors(colour, colour, colour);
    }
    for (int index : {SETTING_PAGE_BLUETOOTH, SETTING_PAGE_AUDIO, SETTING_PAGE_EQ})
        if (CPanelSettingPage* page = GetPage(index)) page->OnPhoneCallState(active, kind);
}

void CPanelSettingWrapper::OnDeviceArrivedReady(const WCHAR* name) {
    if (CPanelSettingPage* page = GetPage(SETTING_PAGE_GENERAL)) page->OnDeviceArrivedReady(name);
}

void CPanelSettingWrapper::OnDeviceRemovedReady(const WCHAR* name) {
    DebugPrintf(u"APP:MSG:GUI:SETTINGS: [CPanelSettingWrapper::OnDeviceRemovedReady].\r\n");
    if (CPanelSettingPage* page = GetPage(SETTING_PAGE_GENERAL)) page->OnDeviceRemovedReady(name);
}

void CPanelSettingWrapper::OnResumeMainUI(WPARAM wParam, LPARAM lParam) {
    DebugPrintf(u"APP:MSG:CPanelSettingWrapper::OnResumeMainUI\r\n");
    if (CPanelSettingPage* page = GetPage(SETTING_PAGE_GENERAL)) page->OnResumeMainUI(wParam, lParam);
}

void CPanelSettingWrapper::OnMCUCmd(WPARAM wParam, CCommanderEx* commander) {
    // The pages are told whether or not they are on screen, so a hidden one is up to date when its
    // tab is opened.
    for (int index : kMcuPages)
        if (CPanelSettingPage* page = GetPage(index)) page->OnMCUCmd(wParam, commander);
}

void CPanelSettingWrapper::OnFactoryCmd(DWORD type, DWORD cmd) {
    if (CPanelSettingPage* page = GetPage(SETTING_PAGE_FACTORY)) page->OnFactoryCmd(type, cmd);
}

// ---- notices of the application object -----------------------------------------------------------

void CPanelSettingWrapper::SetAudioCodec(CAudioCodec* codec) {
    // The pointer is kept here as well as passed on to the two sound pages; nothing in this class
    // deletes it in its destructor.
    m_pAudioCodec = codec;
    for (int index : {SETTING_PAGE_AUDIO, SETTING_PAGE_EQ})
        if (CPanelSettingPage* page = GetPage(index)) page->SetAudioCodec(codec);
}

void CPanelSettingWrapper::ShowPasswordBox(const PasswordBoxRequest* request) {
    if (CPanelSettingPage* page = GetPage(SETTING_PAGE_PASSWORD)) page->ShowPasswordBox(request);
}

void CPanelSettingWrapper::SetPasswordBoxState(int command, LPARAM value) {
    if (CPanelSettingPage* page = GetPage(SETTING_PAGE_PASSWORD)) page->SetPasswordBoxState(command, value);
}

void CPanelSettingWrapper::OnVolumeChanged(int which, int value) {
    // Only the values 0 to 2 are passed on; others are dropped before the audio page sees them.
    if (which < 0 || which > 2) return;
    if (CPanelSettingPage* page = GetPage(SETTING_PAGE_AUDIO)) page->OnVolumeChanged(which, value);
}

void CPanelSettingWrapper::OnLedChanged() {
    if (CPanelSettingPage* page = GetPage(SETTING_PAGE_ADVANCED)) page->OnLedChanged();
}

void CPanelSettingWrapper::OnLcdBrightnessChanged() {
    if (CPanelSettingPage* page = GetPage(SETTING_PAGE_DISPLAY)) page->OnLcdBrightnessChanged();
}

void CPanelSettingWrapper::OnHeadlightOn(BOOL night) {
    for (int index : {SETTING_PAGE_DISPLAY, SETTING_PAGE_ADVANCED, SETTING_PAGE_GENERAL})
        if (CPanelSettingPage* page = GetPage(index)) page->OnHeadlightOn(night);
}

void CPanelSettingWrapper::OnThemeChanged() {
    for (int index : {SETTING_PAGE_GENERAL, SETTING_PAGE_DISPLAY})
        if (CPanelSettingPage* page = GetPage(index)) page->OnThemeChanged();
}

void CPanelSettingWrapper::OnDeviceChanged() {
    if (CPanelSettingPage* page = GetPage(SETTING_PAGE_ABOUT)) page->OnDeviceChanged();
    // The software-update page offers what the stick now holds.
    if (g_pGUI)
        if (auto* update =
                dynamic_cast<CPanelUpdateARM*>(g_pGUI->FindPanel(MAKE_PANEL_ID(UI_CLASS_UPDATE_ARM, 0))))
            update->OnDeviceChanged();
}

void CPanelSettingWrapper::OnMACChanged() {
    if (CPanelSettingPage* page = GetPage(SETTING_PAGE_ABOUT)) page->OnMACChanged();
}

void CPanelSettingWrapper::SetBluetoothPageFlag(int value) {
    if (CPanelSettingPage* page = GetPage(SETTING_PAGE_BLUETOOTH)) page->SetBluetoothPageFlag(value);
}

void CPanelSettingWrapper::OnBluetoothStatus(int item, LPARAM value) {
    if (CPanelSettingPage* page = GetPage(SETTING_PAGE_BLUETOOTH)) page->OnBluetoothStatus(item, value);
}

void CPanelSettingWrapper::OnCameraTypeChange(int type) {
    if (CPanelSettingPage* page = GetPage(SETTING_PAGE_ADVANCED)) page->OnCameraTypeChange(type);
}

void CPanelSettingWrapper::OnRearColorSignalChange(int signal) {
    if (CPanelSettingPage* page = GetPage(SETTING_PAGE_FACTORY)) page->OnRearColorSignalChange(signal);
}

// The text arrives untyped and is read as a WCHAR string, so callers must pass nothing else.
void CPanelSettingWrapper::OnBackgroundChanged(int type, void* text) {
    if (CPanelSettingPage* page = GetPage(SETTING_PAGE_GENERAL))
        page->OnBackgroundChanged(type, static_cast<const WCHAR*>(text));
}

void CPanelSettingWrapper::OnDabServiceStartReady(int ready, int) {
    // The DAB options page is held by no index; its switches come with it.
    DebugPrintf(u"===OnDabServiceStartReady: %d===\r\n", ready);
}

void CPanelSettingWrapper::OnCarPlayMsg(int type, int value) {
    // The Bluetooth page hears it first and the four iperf pages after it, whichever page is on
    // screen.
    for (int index : {SETTING_PAGE_BLUETOOTH, SETTING_PAGE_IPERF_SERVER, SETTING_PAGE_IPERF_CLIENT,
                      SETTING_PAGE_IPERF_TCP, SETTING_PAGE_IPERF_UDP})
        if (CPanelSettingPage* page = GetPage(index)) page->OnCarPlayMsg(type, value);
}
