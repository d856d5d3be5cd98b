/*
 * Shows a short page when a device is attached or removed, then moves on to the page that suits
 * it. OnEnterPanel unpacks the event and starts the clock; after that Render drives everything,
 * calling Step on each frame until m_bDone is set. Step waits out the settle time of the device
 * kind, then StepInsert opens the target page or StepRemove goes home or back. The kind table
 * supplies the icon, volume root, target and delay.
 */
#include "home/PanelDevConnectMgr.h"

#include "core/AppConfigProxy.h"
#include "core/GUI_Quorel.h"
#include "core/GlobalHelpers.h"
#include "core/Messages.h"
#include "core/PanelId.h"
#include "core/SettingsStore.h"
#include "core/WinMain.h"
#include "gl/ScreenMetrics.h"
#include "gl/SkinGL.h"
#include "platform/Files.h"
#include "platform/Format.h"
#include "platform/Log.h"

namespace {

constexpr UINT kTextInsert = 93;
constexpr UINT kTextRemove = 92;
constexpr int kTexUsb = 133, kTexCard = 127, kTexIPod = 153, kTexWheel = 713;
constexpr DWORD kGiveUpMs = 10000;
constexpr int kRefreshDoneMs = 500, kRefreshWaitMs = 30;
const GLfloat kGrey[4] = {0.85f, 0.85f, 0.85f, 1.0f};

// A null volume root means there is nothing to probe, so such a kind counts as ready once its
// settle time has passed.
const DevConnectKind kKinds[] = {
    {1, u"\\USB Disk\\", kTexUsb, 0x20000, 0, 2000},
    {7, u"\\USB Disk2\\", kTexUsb, 0x20000, 0, 2000},
    {2, u"\\MEDIA CARD\\", kTexCard, 0x20000, 0, 2000},
    {3, u"\\GPS CARD\\", kTexCard, 0x1FFFF, 0, 2000},
    {4, nullptr, kTexIPod, 0xD0000, -1, 1000},
    {5, nullptr, kTexUsb, 0xBFFFF, 0, 3000},
    {8, nullptr, kTexUsb, 0x60000, 0, 2000},
    {9, nullptr, kTexUsb, 0x12FFFF, 0, 1000},
};
// Fallback for unknown kinds: it has no root to probe, and texture 0 makes IconIndex return -1, so
// no icon is drawn.
const DevConnectKind kOther = {0, nullptr, 0, 0x1FFFF, 0, 2000};

// The results index m_imgIcon, so they must keep the order of the icons array in Initialize.
int IconIndex(int texture) {
    switch (texture) {
    case kTexUsb:
        return 0;
    case kTexCard:
        return 1;
    case kTexIPod:
        return 2;
    default:
        return -1;
    }
}

constexpr auto Texture = &SkinTexture;

// The removed device was what the previous page played.
bool WasSourceOfPrevious(int kind, DWORD prevClass) {
    switch (kind) {
    case 5:
        return prevClass == UI_CLASS_VELSOR;
    case 9:
        return prevClass == UI_CLASS_FERRIMO;
    case 4:
        return prevClass == UI_CLASS_IPOD;
    case 1:
    case 7:
        return prevClass == UI_CLASS_MEDIA || prevClass == UI_CLASS_IMAGE;
    default:
        return false;
    }
}

HWND UIWindow(HWND own) {
    return own ? own : g_hUIWnd;
}

} // namespace

const DevConnectKind& GetDevConnectKind(int kind) {
    for (const DevConnectKind& k : kKinds)
        if (k.kind == kind) return k;
    return kOther;
}

BOOL CPanelDevConnectMgr::Initialize(int id, CPanelGL* parentPanel, CSkinGL* skin, CTextGL* textObject,
                                     HWND hWnd, HINSTANCE hInstance, HINSTANCE hPrevInstance,
                                     LPWSTR lpCmdLine, int nCmdShow) {
    CPanelGL::Initialize(id, parentPanel, skin, textObject, hWnd, hInstance, hPrevInstance, lpCmdLine,
                         nCmdShow);
    m_lblCaption.Initialize(0, this, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    m_lblCaption.SetSizeWH(600, 40, FALSE);
    m_lblCaption.SetCaptionSize(32, 32);
    m_lblCaption.SetSubCaptionSize(25);
    m_lblCaption.SetCaptionColor(kGrey, kGrey);
    m_lblCaption.SetCaptionAlign(5, 0.0f, 0.0f);
    m_lblCaption.ShowBackground(FALSE);
    m_lblCaption.SetPos(0.0f, 160.0f, 0.0f, FALSE);
    const int icons[3] = {kTexUsb, kTexCard, kTexIPod};
    for (int i = 0; i < 3; ++i) {
        m_imgIcon[i].Initialize(icons[i], this, Texture(skin, icons[i]), nullptr, FALSE);
        m_imgIcon[i].SetUniformScale(0.96f);
    }
    m_imgWheel.Initialize(kTexWheel, this, Texture(skin, kTexWheel), nullptr, FALSE);
    m_imgWheel.SetUniformScale(1.5f);
    ShowStatusBar(FALSE);
    return TRUE;
}

void CPanelDevConnectMgr::OnEnterPanel(int param, int type, CObjectGL* reference) {
    CPanelGL::OnEnterPanel(param, type, reference);
    // The low word is the device kind and a non-zero high word means inserted: 0x10007 is kind 7
    // attached, 0x7 is kind 7 removed.
    m_idDeviceType = param & 0xFFFF;
    m_bInsert = (static_cast<DWORD>(param) >> 16) & 0xFFFF;
    DebugPrintf(u"+++++++++CPanelDevConnectMgr OnEnterPanel m_idDeviceType[%d], m_bInsert[%d]\r\n",
                m_idDeviceType, m_bInsert);
    m_lblCaption.SetCaption(GetResourceString(m_bInsert ? kTextInsert : kTextRemove), FALSE, nullptr);
    if (type) {
        SetAlpha(0.1f, FALSE);
        SetAlpha(1.0f, TRUE);
    } else {
        SetAlpha(1.0f, FALSE);
    }
    // On insertion, quitting stays blocked until StepInsert finishes or gives up.
    SetCanQuit(!m_bInsert);
    m_bDone = 0;
    m_fWheelAngle = 0.0f;
    m_dwEnterTime = GetTickCount();
    SetRefreshInterval(kRefreshWaitMs);
}

BOOL CPanelDevConnectMgr::IsVolumeReady(int kind) {
    const WCHAR* root = GetDevConnectKind(kind).volumeRoot;
    if (!root) return TRUE;
    WCHAR path[MAX_PATH];
    wsprintf(path, u"%s*.*", root);
    WIN32_FIND_DATA fd;
    HANDLE h = FindFirstFile(path, &fd);
    if (h != INVALID_HANDLE_VALUE) {
        FindClose(h);
        return TRUE;
    }
    // An empty volume: usable when it can be written.
    wsprintf(path, u"%stemp\\", root);
    // An existing temp directory would have been found by the search above, so failure here means
    // the volume cannot be used yet. On success the directory stays on the volume.
    return CreateDirectory(path, nullptr) ? TRUE : FALSE;
}

void CPanelDevConnectMgr::ReturnToPrevious() {
    const DWORD prev = static_cast<DWORD>(GetPrevPanel());
    if (GET_PANEL_CLASS_ID(prev) == 0)
        SwitchPage(UI_CLASS_HOME, -1, 0, 0, nullptr, 0);
    else
        SwitchPage(static_cast<int>(GET_PANEL_CLASS_ID(prev)), static_cast<int>(GET_PANEL_PAGE_ID(prev)), 0,
                   0, nullptr, 0);
}

void CPanelDevConnectMgr::StepInsert(DWORD elapsed) {
    const DevConnectKind& k = GetDevConnectKind(m_idDeviceType);
    // The time test comes first, so the volume is not touched while it settles. After that it is
    // probed again on each frame until it is ready or time runs out.
    if (elapsed > k.settleMs && IsVolumeReady(m_idDeviceType)) {
        DebugPrintf(u"+++++++++CPanelDevConnectMgr device ready:%d\r\n", m_idDeviceType);
        if (m_idDeviceType == 1 &&
            (FileExists(u"\\USB Disk\\MCU.bin") || FileExists(u"\\USB Disk\\update.bin")))
            SwitchPage(UI_CLASS_SETTING, -1, 0, 11, nullptr, 0); // the about page offers the updates
        else
            PostMessage(UIWindow(m_hWnd), WM_PANEL_CHANGE_A, k.targetPanel, k.targetParam);
        SetCanQuit(TRUE);
        m_bDone = 1;
    } else if (elapsed > kGiveUpMs) {
        // Only kinds with a volume root get here, since the others are ready after at most 3000
        // ms.
        DebugPrintf(u"+++++++++CPanelDevConnectMgr no device or device has no files: %d\r\n", m_idDeviceType);
        SetCanQuit(TRUE);
        m_bDone = 1;
        ReturnToPrevious();
    }
}

void CPanelDevConnectMgr::StepRemove(DWORD elapsed) {
    SetCanQuit(TRUE);
    if (elapsed <= GetDevConnectKind(m_idDeviceType).settleMs) return;
    DebugPrintf(u"+++++++++CPanelDevConnectMgr device remove:%d\r\n", m_idDeviceType);
    // If the previous page played from the removed device, going back would reopen it without its
    // source, so home becomes both the page and the stored source.
    if (WasSourceOfPrevious(m_idDeviceType, GET_PANEL_CLASS_ID(GetPrevPanel()))) {
        PostMessage(UIWindow(m_hWnd), WM_PANEL_CHANGE_B, PANEL_ID_HOME, 0);
        if (g_pGUI) g_pGUI->SetSettingWord(Settings::idCurSRC, PANEL_ID_HOME);
    } else {
        ReturnToPrevious();
    }
    m_bDone = 1;
}

void CPanelDevConnectMgr::Step() {
    // Frames can still be drawn after the decision, and without this check each would request the
    // page change again.
    if (m_bDone) return;
    // Unsigned subtraction survives the tick counter's wrap: from 0xFFFFFFF0 to 0x10 gives 32 ms.
    const DWORD elapsed = GetTickCount() - m_dwEnterTime;
    if (m_bInsert)
        StepInsert(elapsed);
    else
        StepRemove(elapsed);
}

void CPanelDevConnectMgr::Render() {
    if (!BeginRender()) return;
    m_lblCaption.Render();
    const int icon = IconIndex(GetDevConnectKind(m_idDeviceType).iconTexture);
    if (icon >= 0) m_imgIcon[icon].Render();
    Step();
    // Set after Step, so a decision made in this frame slows the refresh at once.
    SetRefreshInterval(m_bDone ? kRefreshDoneMs : kRefreshWaitMs);
    if (!m_bDone) {
        // At 5 degrees a frame a turn takes 72 frames, about 2.2 s at the 30 ms interval.
        m_fWheelAngle -= 5.0f;
        if (m_fWheelAngle <= -360.0f) m_fWheelAngle = 0.0f;
        Transform t = Transform::Identity();
        // SetTransform gets a transform built afresh from identity, so the 1.5 scale from
        // Initialize has to be repeated here.
        t.sx = t.sy = t.sz = 1.5f;
        t.rz = m_fWheelAngle;
        m_imgWheel.SetTransform(t);
        m_imgWheel.Render();
    }
    EndRender();
}
