// The page side of the vehicle wrapper: layout, sub-page list, entering and leaving, touches.
#include "devices/vehicle/PanelVehicleInfoWrapper.h"

#include <new>

#include "core/GlobalHelpers.h"
#include "core/McuPacketSender.h"
#include "core/PanelId.h"
#include "devices/vehicle/VehicleLayout.h"
#include "gl/TextureGL.h"
#include "platform/Log.h"
#include "projection/CarplayAdapter.h"

using namespace vehicle;

namespace {
const GLfloat kCaptionNormal[4] = {0.640625f, 0.640625f, 0.640625f, 1.0f};
const GLfloat kCaptionPressed[4] = {0, 0, 0, 1};
} // namespace

CPanelVehicleInfoWrapper::CPanelVehicleInfoWrapper() = default;

CPanelVehicleInfoWrapper::~CPanelVehicleInfoWrapper() {
    if (m_hAckEvent && m_hAckEvent != INVALID_HANDLE_VALUE) CloseHandle(m_hAckEvent);
    if (m_hInfoEvent && m_hInfoEvent != INVALID_HANDLE_VALUE) CloseHandle(m_hInfoEvent);
    delete m_pSender; // stops its worker first
    m_pSender = nullptr;
}

// Gives null for an id outside the four pages, which can come from an enter parameter or a list
// key. Callers test for null and then simply leave the sub-page out.
CPanelGL* CPanelVehicleInfoWrapper::CurrentSubPage() const {
    if (m_idCurSubpage < SUBPAGE_DRIVE || m_idCurSubpage > SUBPAGE_RADAR) return nullptr;
    return GetSubPanel(m_idCurSubpage);
}

BOOL CPanelVehicleInfoWrapper::IsAnimationDone() {
    CPanelGL* sub = CurrentSubPage();
    return CPanelGL::IsAnimationDone() && (!sub || sub->IsAnimationDone());
}

BOOL CPanelVehicleInfoWrapper::Initialize(int id, CPanelGL* parentPanel, CSkinGL* skin, CTextGL* textObject,
                                          HWND hWnd, HINSTANCE hInstance, HINSTANCE hPrevInstance,
                                          LPWSTR lpCmdLine, int nCmdShow) {
    CPanelGL::Initialize(id, parentPanel, skin, textObject, hWnd, hInstance, hPrevInstance, lpCmdLine,
                         nCmdShow);
    SetSkin(skin);
    // The index becomes the panel id that CurrentSubPage looks up, so this order must match the
    // SubPage enum.
    CPanelGL* subs[4] = {&m_drive, &m_ac, &m_door, &m_radar};
    // The pages are laid out on the whole 800 x 480 design but shown right of the list: scaled to
    // the column's width, so nothing lands under the list or off the screen, and sized so their
    // shading fills the column. Placed and scaled before their controls are, so the controls' screen
    // rectangles (touch and culling) follow.
    const float W = static_cast<float>(ScreenMetrics::Width()),
                H = static_cast<float>(ScreenMetrics::Height());
    // On an 800 pixel wide screen this is (800 - 240) / 800 = 0.7. The column then runs from -160
    // to 400 around the screen centre, which puts its middle at 120, the x given to each page.
    // Dividing the size by fit cancels the scale, so the page still covers 560 pixels.
    const float fit = (W - DX(240)) / W;
    for (int i = 0; i < 4; ++i) {
        subs[i]->SetPos(DX(120), 0, 0, FALSE);
        subs[i]->SetUniformScale(fit);
        subs[i]->Initialize(i, this, skin, textObject, hWnd, hInstance, hPrevInstance, lpCmdLine, nCmdShow);
        // Position and scale are set again so that the final layout does not depend on what
        // Initialize did to them.
        subs[i]->SetPos(DX(120), 0, 0, FALSE);
        subs[i]->SetUniformScale(fit);
        subs[i]->SetSizeWH(static_cast<int>((W - DX(240)) / fit), static_cast<int>(H / fit), FALSE);
    }

    // Both events are auto-reset and start unsignalled. A failed creation is stored as
    // INVALID_HANDLE_VALUE, the members' starting value, and the destructor closes neither that
    // nor null.
    m_hAckEvent = CreateEvent(nullptr, FALSE, FALSE, u"CAN_BUS_ACK_EVENT");
    if (!m_hAckEvent) m_hAckEvent = INVALID_HANDLE_VALUE;
    m_hInfoEvent = CreateEvent(nullptr, FALSE, FALSE, u"VEHICLE_INFO_EVENT");
    if (!m_hInfoEvent) {
        m_hInfoEvent = INVALID_HANDLE_VALUE;
        DebugPrintf(u"APP:ERR:%s: CreateEvent [%s] failed.\r\n", u"CPanelVehicleInfoWrapper::Initialize",
                    u"VEHICLE_INFO_EVENT");
    }

    PlaceImage(m_iconHome, nullptr, skin, 625, 0, 0);
    PlaceImage(m_iconHome2, nullptr, skin, 626, 0, 0);
    MakeButton(m_btnHome, IDC_VEHICLE_HOME, this, skin, 603, 68);
    m_btnHome.SetSizeWH(static_cast<int>(DX(240)), static_cast<int>(DY(92)), FALSE);
    m_btnHome.SetNotify(PanelOnNotify, this);
    m_btnHome.SetPos(DX(120) - HalfW(), DY(45) - HalfH(), 0, FALSE);
    m_btnHome.SetIcon(&m_iconHome, &m_iconHome2, -74, 0);
    m_btnHome.SetCaption(GetResourceString(118), FALSE, nullptr);
    m_btnHome.SetCaptionAlign(2, 88, 0);
    m_btnHome.SetCaptionColor(kCaptionNormal, kCaptionPressed);
    m_btnHome.SetCaptionSize(24, 24);
    m_btnHome.SetSubCaptionSize(19);
    m_btnHome.SetAlpha(1.0f, FALSE);

    // Normal and selected images alternate. The order is drive, doors, air conditioning, radar,
    // which differs from the page order, so each row below names its own starting index: air
    // conditioning uses 4 and gets images 351 and 350.
    const int icons[8] = {355, 354, 353, 352, 351, 350, 349, 348};
    for (int i = 0; i < 8; ++i)
        PlaceImage(m_listIcons[i], nullptr, skin, icons[i], 0, 0);
    // The home button takes the remaining 90 units. At a height of 480 the list gets 390, and six
    // rows of 65 hold the four pages and two spacers.
    const int listH = ScreenMetrics::Height() - static_cast<int>(DY(90));
    ListBoxParams p{};
    p.idBackground = 603;
    p.idItemNormal = 603;
    p.idItemSelected = 68;
    p.width = p.backgroundWidth = static_cast<int>(DX(240));
    p.height = p.backgroundHeight = listH;
    p.itemHeight = listH / 6;
    p.itemTextAlign = 1;
    p.noSlider = 1;
    p.noBackground = 1;
    p.noDivider = 1;
    m_list.Initialize(IDC_VEHICLE_LIST, this, &p, skin);
    m_list.SetTextObject(textObject);
    m_list.SetNotify(PanelOnNotify, this);
    m_list.SetPos(DX(120) - HalfW(), DY(45), 0, FALSE);
    m_list.SetItemFontSizes(24, 24, 19);
    m_list.SetItemTextColors(kCaptionNormal, kCaptionPressed, kCaptionPressed);
    // Names are text ids 200-203; the icon pairs are (normal, selected). Two spacers end the list.
    const struct {
        UINT text;
        int key;
        int icon;
    } items[] = {
        {200, SUBPAGE_DRIVE, 0}, {201, SUBPAGE_AC, 4}, {202, SUBPAGE_DOOR, 2}, {203, SUBPAGE_RADAR, 6}};
    for (const auto& it : items) {
        auto* item = new (std::nothrow) CListItemGL(GetResourceString(it.text), nullptr, nullptr, 48.0f);
        // A row that cannot be allocated is left out. The others still work, because selection
        // goes by key and not by row number.
        if (!item) continue;
        item->SetIcons(&m_listIcons[it.icon], &m_listIcons[it.icon + 1], 26, 0);
        m_list.AddItem(item, it.key);
    }
    for (int i = 0; i < 2; ++i) {
        auto* spacer = new (std::nothrow) CListItemGL(u" ", nullptr, nullptr, 0.0f);
        if (!spacer) continue;
        spacer->EnableHighlight(FALSE);
        m_list.AddItem(spacer, -1);
    }
    // Has to follow the filling of the list, since it searches the rows for the key.
    SelectListKey(m_idCurSubpage);
    m_pBackground = Tex(skin, 301);
    return TRUE;
}

void CPanelVehicleInfoWrapper::Render() {
    if (!BeginRender()) return;
    if (m_pBackground) {
        const GLfloat c[4] = {m_fLuminance, m_fLuminance, m_fLuminance, m_fAlpha};
        DrawTextureNinePatch(m_pBackground, 0, 0, static_cast<float>(ScreenMetrics::Width() - 4),
                             static_cast<float>(ScreenMetrics::Height() - 4), 2.0f, c, TRUE,
                             static_cast<float>(GL_MODULATE), TRUE);
    }
    m_btnHome.SetAlpha(m_fAlpha, FALSE);
    m_btnHome.Render();
    m_list.SetAlpha(m_fAlpha, FALSE);
    m_list.Render();
    // Only the current page is drawn. It gets the wrapper's alpha first, because its own Render
    // fades its parts by that value.
    if (CPanelGL* sub = CurrentSubPage()) {
        sub->SetAlpha(m_fAlpha, FALSE);
        sub->Render();
    }
    EndRender();
}

void CPanelVehicleInfoWrapper::OnEnterPanel(int param, int type, CObjectGL* reference) {
    FadeInOnEnter(param, type, reference);
    // The high 16 bits are the quick mode and the low 16 the sub-page: 0x10002 opens the doors
    // page in quick mode. Zero keeps the page that was shown last and turns quick mode off.
    if (param != 0) {
        m_bQuickMode = (param >> 16) & 0xFFFF;
        m_idCurSubpage = param & 0xFFFF;
        SelectListKey(m_idCurSubpage);
    } else {
        m_bQuickMode = 0;
    }
    DebugPrintf(u"CPanelVehicleInfoWrapper::OnEnterPanel: m_bQuickMode %d, m_idCurSubpage: %d\r\n",
                m_bQuickMode, m_idCurSubpage);
    if (CPanelGL* sub = CurrentSubPage()) sub->OnEnterPanel(0, 0, nullptr);
}

void CPanelVehicleInfoWrapper::OnQuitPanel(int param, int type, CObjectGL* reference) {
    FadeOutOnQuit(param, type, reference);
    if (CPanelGL* sub = CurrentSubPage()) sub->OnQuitPanel(0, 0, nullptr);
}

void CPanelVehicleInfoWrapper::SelectListKey(int key) {
    const int index = m_list.IndexOfKey(key);
    if (index >= 0)
        m_list.SetSelectedIndex(index);
    else
        m_list.ClearSelection();
}

// Switches pages from the list. The bare id is a valid enter parameter with quick mode off, as
// OnEnterPanel reads it. The sub-pages' enter and quit handlers are not called here, so a tap on
// the list does not start the needle sweep. Only driving data and air conditioning are requested
// on selection.
void CPanelVehicleInfoWrapper::SelectSubPage(int id) {
    m_idCurSubpage = id;
    SetEnterParam(id);
    m_bQuickMode = 0;
    SelectListKey(id);
    if (id == SUBPAGE_DRIVE)
        RequestInfo(CAN_BOX_SUB_DRIVE);
    else if (id == SUBPAGE_AC)
        RequestAirCondition();
}

void CPanelVehicleInfoWrapper::HandleControlMSG(int idControl, int wMsg, int, void* lpPara) {
    switch (idControl) {
    case IDC_VEHICLE_HOME:
        SwitchPage(UI_CLASS_HOME, 0xFFFF, 1, 0, nullptr, 0);
        PlaySoundEffect(0);
        break;
    case IDC_VEHICLE_LIST:
        // lpPara points to the key of the tapped row, the value given to AddItem.
        if ((wMsg == NOTIFY_CLICK || wMsg == NOTIFY_DOUBLE_CLICK) && lpPara) {
            SelectSubPage(*static_cast<const int*>(lpPara));
            PlaySoundEffect(0);
        }
        break;
    default:
        break;
    }
}

// The wrapper's own controls see the touch first, then the visible sub-page. Only the wrapper's
// result is returned, so a touch handled by the sub-page alone does not show in it. Release and
// move follow the same pattern.
BOOL CPanelVehicleInfoWrapper::OnTouchDown(POINT pt) {
    const BOOL r = CPanelGL::OnTouchDown(pt);
    if (CPanelGL* sub = CurrentSubPage()) sub->OnTouchDown(pt);
    return r;
}

BOOL CPanelVehicleInfoWrapper::OnTouchUp(POINT pt) {
    const BOOL r = CPanelGL::OnTouchUp(pt);
    if (CPanelGL* sub = CurrentSubPage()) sub->OnTouchUp(pt);
    return r;
}

BOOL CPanelVehicleInfoWrapper::OnTouchMove(POINT pt) {
    const BOOL r = CPanelGL::OnTouchMove(pt);
    if (CPanelGL* sub = CurrentSubPage()) sub->OnTouchMove(pt);
    return r;
}

// Without a box only reverse or not is known, so everything else is reported as D.
void CPanelVehicleInfoWrapper::OnReverseModeChange(BOOL reverse) {
    CPanelGL::OnReverseModeChange(reverse);
    // With a box the gear comes from its frame 0x24.
    if (!m_bConnected) CCarplayAdapter::GetInstance()->SetPASCDGear(reverse ? 'R' : 'D');
}

// Ignored while a box is connected, so that the MCU's speeds do not mix with the box's in the jump
// filter and the curve. SetSpeedKmh converts the unit: 85 becomes 8500.
void CPanelVehicleInfoWrapper::OnSpeedInfo(int kmh) {
    if (!m_bConnected) m_drive.SetSpeedKmh(kmh);
}
