/*
 * Builds the home page's tiles, draws them and turns a tile's notice into a page switch. Tiles
 * live in a list keyed by tile type, which is also the control id HandleControlMSG gets, so
 * GetWidget finds the sender. CreateWidget scales each row of the 800 x 480 design to the real
 * screen. Call state, CAN box and source values arrive through their own methods and are kept
 * here, where they decide which tiles lead somewhere.
 */
#include "home/PanelWidget.h"

#include <cmath>

#include "core/WinMain.h"
#include "core/Messages.h"
#include "core/PanelId.h"
#include "core/SettingsStore.h"
#include "gl/ScreenMetrics.h"
#include "home/HomeSettings.h"
#include "home/TileParts.h"
#include "home/WidgetGL.h"
#include "home/Widgets.h"
#include "platform/Log.h"

// Two wide tiles on the left (media above radio), a 3 x 3 grid of small tiles on the right.
const HomeWidgetRow HomeWidgetLayout[9] = {
    {60, 399, 210, -201, 85, 1}, {61, 399, 210, -201, -126, 1}, {71, 133, 140, 65, -21, 1},
    {70, 133, 140, 331, -21, 1}, {80, 133, 140, 65, -161, 1},   {62, 133, 140, 65, 119, 1},
    {74, 133, 140, 198, 119, 1}, {73, 133, 140, 198, -21, 1},   {68, 133, 140, 331, 119, 1},
};

// The vehicle screen has no row above: its tile takes the grid's free cell beside Android Auto,
// hidden until a CAN box reports itself.
const HomeWidgetRow HomeVehicleTileRow = {65, 133, 140, 198, -161, 0};

namespace {
using hometile::ScreenPixelsX;
using hometile::ScreenPixelsY;

CWidgetGL* WidgetOf(const KeyedListNode* n) {
    return static_cast<CWidgetGL*>(n->pData);
}
} // namespace

CPanelWidget::CPanelWidget() = default;

CPanelWidget::~CPanelWidget() {
    DeleteWidgets();
}

void CPanelWidget::DeleteWidgets() {
    m_pTouched = nullptr;
    for (KeyedListNode* n = m_listWidgets.GetHead(); n; n = n->pNext) {
        CWidgetGL* w = WidgetOf(n);
        // The tile leaves the panel's children before it is deleted, so the panel keeps no pointer
        // to freed memory. The list nodes are untouched until RemoveAll, which is why pNext can
        // still be read after the delete.
        RemoveChild(w);
        delete w;
    }
    m_listWidgets.RemoveAll();
}

BOOL CPanelWidget::Initialize(int id, CPanelGL* parentPanel, CSkinGL* skin, CTextGL* textObject, HWND hWnd,
                              HINSTANCE hInstance, HINSTANCE hPrevInstance, LPWSTR lpCmdLine, int nCmdShow) {
    CPanelGL::Initialize(id, parentPanel, skin, textObject, hWnd, hInstance, hPrevInstance, lpCmdLine,
                         nCmdShow);
    // The page is the design layout at the screen's scales, as its tiles are: it fits the screen,
    // so it drags only where it would not.
    SetSizeWH(ScreenPixelsX(800), ScreenMetrics::Height(), FALSE);
    SetHorizontalDrag(ScreenPixelsX(800) > ScreenMetrics::Width());
    if (!InitializeWidget(HomeWidgetLayout, 9)) return FALSE;
    const HomeWidgetRow& v = HomeVehicleTileRow;
    CreateWidget(v.type, v.width, v.height, static_cast<float>(v.x), static_cast<float>(v.y), v.shown);
    // The flag may have come in before the tiles existed; this applies it to the tile just made,
    // whose row starts hidden.
    SetCanBusPresent(m_bCanBus);
    return TRUE;
}

void CPanelWidget::SetCanBusPresent(BOOL flag) {
    m_bCanBus = flag ? 1 : 0;
    if (CWidgetGL* w = GetWidget(WIDGET_VEHICLE)) {
        w->Show(m_bCanBus, FALSE);
        w->SetEnable(m_bCanBus);
    }
}

BOOL CPanelWidget::InitializeWidget(const HomeWidgetRow* table, int count) {
    if (!table || count <= 0) {
        DebugPrintf(u"ERR:[%s]: Param check failed.\r\n", u"CPanelWidget::InitializeWidget");
        return FALSE;
    }
    for (int i = 0; i < count; ++i) {
        const HomeWidgetRow& r = table[i];
        CreateWidget(r.type, r.width, r.height, static_cast<float>(r.x), static_cast<float>(r.y),
                     r.shown & 0xFF);
    }
    SetSizeWH(ScreenPixelsX(800), ScreenPixelsY(480), FALSE);
    return TRUE;
}

BOOL CPanelWidget::CreateWidget(int type, int width, int height, float x, float y, int shown) {
    CWidgetGL* w = NewWidget(type);
    if (!w) return FALSE;
    // Design pixels of 800 x 480, laid out on the real screen with its scales.
    const float sx = ScreenMetrics::ScaleX(), sy = ScreenMetrics::ScaleY();
    w->Create(type, hometile::ScreenPixelsX(width), hometile::ScreenPixelsY(height), this, m_pSkin,
              m_pTextObject, m_hWnd, m_hInstance, m_hPrevInstance, m_lpCmdLine, m_nCmdShow);
    w->SetNotify(PanelOnNotify, this);
    // With scales of 1.28 and 1.25 the first layout row's (-201, 85) becomes (-257.28, 106.25).
    w->SetPos(x * sx, y * sy, 0, FALSE);
    w->Show(shown, FALSE);
    w->SetEnable(shown);
    // The type is the key GetWidget looks up; the page owns the tile from here and DeleteWidgets
    // frees it.
    m_listWidgets.AddTail(w, type);
    return TRUE;
}

void CPanelWidget::Render() {
    if (!BeginRender()) return;
    CWidgetGL* focused = nullptr;
    // The first focused tile in list order wins. It and the touched tile are left out of the loop
    // below so that each is drawn once, on top.
    for (KeyedListNode* n = m_listWidgets.GetHead(); n && !focused; n = n->pNext)
        if (WidgetOf(n)->IsFocused()) focused = WidgetOf(n);
    for (KeyedListNode* n = m_listWidgets.GetHead(); n; n = n->pNext) {
        CWidgetGL* w = WidgetOf(n);
        if (w == m_pTouched || w == focused || !w->IsShown() || !w->IsOnScreen()) continue;
        w->SetAlpha(m_fAlpha, FALSE);
        w->Render();
    }
    // The tile under the finger above the others, the focused one above all.
    if (m_pTouched && m_pTouched != focused && m_pTouched->IsShown()) {
        m_pTouched->SetAlpha(m_fAlpha, FALSE);
        m_pTouched->Render();
    }
    if (focused && focused->IsShown()) {
        focused->SetAlpha(m_fAlpha, FALSE);
        focused->Render();
    }
    EndRender();
}

BOOL CPanelWidget::OnTouchDown(POINT pt) {
    m_ptTouchDown = pt;
    const BOOL r = CPanelGL::OnTouchDown(pt);
    // Cleared first, so a touch that hits no tile leaves none raised. Where tiles overlap, the
    // first in the list is taken.
    m_pTouched = nullptr;
    for (KeyedListNode* n = m_listWidgets.GetHead(); n; n = n->pNext)
        if (WidgetOf(n)->HitTest(pt)) {
            m_pTouched = WidgetOf(n);
            break;
        }
    return r;
}

void CPanelWidget::OnPhoneCallState(BOOL active, LPARAM) {
    m_bPhoneCall = active;
    if (CWidgetGL* media = GetWidget(WIDGET_MEDIA)) {
        // A phone call turns controls 121 and 165 of the media tile off, and its end turns them
        // on. The value is passed as the address of a local, valid only inside this block.
        int enable = active ? 0 : 1;
        media->OperateControl(121, WIDGET_OP_ENABLE, &enable);
        media->OperateControl(165, WIDGET_OP_ENABLE, &enable);
    }
}

void CPanelWidget::OnAvailableSourceChanged(int index, int value) {
    switch (index) {
    case 6:
        m_niPod = value;
        break;
    case 16:
        m_nCarPlay = value;
        break;
    case 21:
        m_nAndroidAuto = value;
        OperateWidget(WIDGET_ANDROID_AUTO, 0, WIDGET_OP_PLUGIN, &value);
        break;
    default:
        break;
    }
}

void CPanelWidget::OperateWidget(int tileType, int idControl, int idOperation, void* lpara) {
    // A type with no tile is skipped and lpara is left as it was, so a caller reading a value has
    // to preset it, as mediaDevice does with 0.
    if (CWidgetGL* w = GetWidget(tileType)) w->OperateControl(idControl, idOperation, lpara);
}

CWidgetGL* CPanelWidget::GetWidget(int tileType) const {
    return static_cast<CWidgetGL*>(m_listWidgets.Lookup(tileType));
}

void CPanelWidget::HandleControlMSG(int idControl, int, int wPara, void*) {
    CWidgetGL* tile = GetWidget(idControl);
    // The phone, navigation, vehicle, WIDGET_SETTING, CarPlay and Android Auto tiles can still
    // switch pages during a call; the others do nothing then.
    const BOOL call = m_bPhoneCall;
    const BOOL bt = HomeSettingWord(this, Settings::bBluetoothPowerOn) != 0;
    auto go = [tile](int cls, int page, int param) { SwitchPage(cls, page, 7, param, tile, 1); };
    // The device the media tile shows (0 without one); the same tile ForwardToHome reaches.
    auto mediaDevice = [this]() {
        int device = 0;
        OperateWidget(WIDGET_MEDIA, 207, WIDGET_OP_GET, &device);
        return device;
    };
    switch (idControl) {
    case WIDGET_MEDIA:
        if (call) return;
        // wPara picks the page: 11 opens the one the Bluetooth tile opens for a nonzero wPara, 6
        // the iPod tile's page, anything else the media page.
        switch (wPara) {
        case 11:
            go(4, 2, -1);
            break;
        case 6:
            go(13, 0, -1);
            break;
        default:
            go(2, 0, -1);
            break;
        }
        break;
    case WIDGET_RADIO: {
        CWidgetGL* radio = GetWidget(WIDGET_RADIO);
        if (call || !radio) return;
        int kind = 0;
        radio->OperateControl(390, WIDGET_OP_GET, &kind);
        // A tile reporting 21 opens the DAB tile's page; kind starts at 0, so with no reply the
        // radio page opens.
        if (kind == 21)
            go(21, 0, 0);
        else
            go(3, 0, 0);
        break;
    }
    case WIDGET_PHONE:
        // With Bluetooth off, a CarPlay value of exactly 1 makes the tile do nothing, and other
        // values open the settings class with parameter 5. With it on, page 1 opens during a call
        // and page 0 otherwise.
        if (m_nCarPlay == 1 && !bt) return;
        if (bt)
            go(4, call ? 1 : 0, 0);
        else
            go(10, -1, 5);
        break;
    case WIDGET_NAVI:
        go(7, 0, 0);
        break;
    case WIDGET_VELSOR:
        if (!call) go(11, -1, 0);
        break;
    case WIDGET_VEHICLE:
        go(9, -1, 0);
        break;
    case WIDGET_DISK:
        if (!call) go(6, -1, 0);
        break;
    case WIDGET_MHL:
        if (!call) go(8, 0, 0);
        break;
    case WIDGET_SETTING:
        go(10, -1, 0);
        break;
    case WIDGET_TV:
        if (call) return;
        if (g_hUIWnd) PostMessage(g_hUIWnd, WM_SOURCE_CYCLED, 0, 0);
        go(5, -1, 0);
        break;
    case WIDGET_IPOD:
        if (!call) go(13, 0, 6);
        break;
    case WIDGET_CARPLAY:
        if (m_nCarPlay) go(14, -1, 0);
        break;
    case WIDGET_SD:
        if (call) return;
        // The media page gets device 9 unless the media tile already shows 15; the USB case does
        // the same with 8 and 14. A media tile showing 14 therefore still gives 9 here.
        go(2, 0, mediaDevice() == 15 ? 15 : 9);
        break;
    case WIDGET_USB:
        if (call) return;
        go(2, 0, mediaDevice() == 14 ? 14 : 8);
        break;
    case WIDGET_BLUETOOTH:
        // CarPlay or Android Auto at any nonzero value blocks this tile as a call does. Past that,
        // Bluetooth off leads to the same settings target as the phone tile.
        if (call || m_nCarPlay || m_nAndroidAuto) return;
        if (!bt)
            go(10, -1, 5);
        else if (wPara)
            go(4, 2, 0);
        else
            go(4, 0, 0x20001);
        break;
    case WIDGET_FERRIMO:
        if (!call) go(18, -1, 0);
        break;
    case WIDGET_AUX:
        if (!call) go(12, -1, 0);
        break;
    case WIDGET_CAMERA:
        if (!call) go(20, 0, 0);
        break;
    case WIDGET_DAB:
        if (!call) go(21, 0, 0);
        break;
    case WIDGET_SETTING_SMALL:
        // Unlike go, this switch passes no reference tile.
        if (!call) SwitchPage(10, -1, 1, 2, nullptr, 0);
        break;
    case WIDGET_ANDROID_AUTO:
        if (m_nAndroidAuto) go(23, -1, 0);
        break;
    case WIDGET_NUBREL:
        if (!call) go(22, -1, 0);
        break;
    default:
        break;
    }
}
