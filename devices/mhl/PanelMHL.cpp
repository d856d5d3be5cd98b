/*
 * Runs the page that shows a phone's picture through the MHL1: driver and the video window.
 * Entering selects the audio source, restarts an already open device and sets the overlay to full
 * screen. Render then carries the page: it opens the device if that has not happened yet, and
 * either draws the status, background and cancel button or, once connected, starts the overlay.
 * Driver notices only change the status, and a status other than connected stops the video.
 * Leaving stops device and video, but the handle stays open until the page is destroyed.
 */
#include "devices/mhl/PanelMHL.h"

#include "core/GlobalHelpers.h"
#include "core/Messages.h"
#include "core/PanelId.h"
#include "gl/SkinGL.h"
#include "core/WinMain.h"
#include "devices/display/VideoWindow.h"
#include "platform/Driver.h"

namespace {
constexpr DWORD kAudioSourceMHL = 8;
constexpr DWORD kAudioFadeMs = 400;
constexpr UINT kTextCancel = 57;
constexpr UINT kTextNoDevice = 87;
constexpr UINT kTextConnecting = 88;
constexpr UINT kTextConnected = 89;
constexpr UINT kTextWaiting = 90;
constexpr int kTexCancel = 47;
constexpr int kTexCancelPressed = 46;
constexpr int kTexBackground = 127;
const GLfloat kWhite[4] = {1.0f, 1.0f, 1.0f, 1.0f};
const GLfloat kPressedBlue[4] = {0.465f, 0.824f, 0.965f, 1.0f};

// Statuses 0 and 5 share one text, and any value not listed counts as connecting, so an unexpected
// status from the driver still gets a text.
UINT TextOfStatus(int status) {
    switch (status) {
    case 0:
    case 5:
        return kTextNoDevice;
    case 4:
        return kTextWaiting;
    case MHL_STATUS_CONNECTED:
        return kTextConnected;
    default:
        return kTextConnecting;
    }
}

// CreateFile reports failure with INVALID_HANDLE_VALUE, not null, so both have to be ruled out.
bool Valid(HANDLE h) {
    return h && h != INVALID_HANDLE_VALUE;
}
} // namespace

CPanelMHL::CPanelMHL() = default;

CPanelMHL::~CPanelMHL() {
    if (Valid(m_hDevice)) CloseHandle(m_hDevice);
}

BOOL CPanelMHL::Initialize(int id, CPanelGL* parentPanel, CSkinGL* skin, CTextGL* textObject, HWND hWnd,
                           HINSTANCE hInstance, HINSTANCE hPrevInstance, LPWSTR lpCmdLine, int nCmdShow) {
    CPanelGL::Initialize(id, parentPanel, skin, textObject, hWnd, hInstance, hPrevInstance, lpCmdLine,
                         nCmdShow);
    // The page can be set up without a skin; the controls are then given null textures.
    CTextureGL* normal = skin ? skin->GetTexture(kTexCancel) : nullptr;
    CTextureGL* pressed = skin ? skin->GetTexture(kTexCancelPressed) : nullptr;
    m_btnCancel.Initialize(IDC_MHL_CANCEL, this, normal, nullptr, pressed, nullptr, nullptr, nullptr, nullptr,
                           nullptr);
    const WCHAR* cancel = GetResourceString(kTextCancel);
    m_btnCancel.SetCaption(cancel ? cancel : u"Cancel", FALSE, nullptr);
    m_btnCancel.SetCaptionAlign(5, 0.0f, 0.0f);
    m_btnCancel.SetCaptionColor(kWhite, kPressedBlue);
    m_btnCancel.SetCaptionSize(32, 32);
    m_btnCancel.SetSubCaptionSize(25);
    m_btnCancel.SetSizeWH(800, 120, FALSE);
    m_btnCancel.SetNotify(PanelOnNotify, this);
    m_btnCancel.SetPos(0.0f, -180.0f, 0.0f, FALSE);

    m_background.Initialize(0, this, skin ? skin->GetTexture(kTexBackground) : nullptr, nullptr, FALSE);
    m_background.SetUniformScale(2.0f);
    m_background.SetPos(0.0f, 80.0f, 0.0f, FALSE);

    m_status.Initialize(0, this, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    m_status.SetSizeWH(800, 32, FALSE);
    m_status.SetCaptionSize(24, 24);
    m_status.SetSubCaptionSize(19);
    m_status.ShowBackground(FALSE);
    m_status.SetCaptionAlign(5, 0.0f, 0.0f);
    m_status.SetPos(0.0f, -70.0f, 0.0f, FALSE);
    // Has to follow the setup of m_status, whose caption it sets.
    SetStatus(0);
    if (IsVideoRunning()) StopVideo();
    return TRUE;
}

void CPanelMHL::OnEnterPanel(int param, int type, CObjectGL* reference) {
    CPanelGL::OnEnterPanel(param, type, reference);
    // A non-zero param fades the page in, from 0.1 to full; with zero it appears at full strength.
    if (param) {
        SetAlpha(0.1f, FALSE);
        SetAlpha(1.0f, TRUE);
    } else {
        SetAlpha(1.0f, FALSE);
    }
    SwitchAudioSRC(kAudioSourceMHL, 0, kAudioFadeMs, 1);
    // Does nothing until the device has been opened. On a first entry Render opens it after the
    // transition and sends the start itself.
    StartMHL();
    PostMessage(g_hUIWnd, WM_VEHICLE_SOURCE_INFO, 12, 16);
    SetVideoFullScreen();
    m_dwEnterTime = GetTickCount();
}

void CPanelMHL::OnQuitPanel(int param, int type, CObjectGL* reference) {
    CPanelGL::OnQuitPanel(param, type, reference);
    SetAlpha(1.0f, FALSE);
    SetAlpha(0.0f, TRUE);
    // m_bDeviceOpened stays set, so it is OnEnterPanel, not Render, that starts the device on the
    // next visit.
    StopMHL();
    if (IsVideoRunning()) StopVideo();
}

void CPanelMHL::OnBack() {
    SwitchPage(UI_CLASS_HOME, 0, 1, 0, nullptr, 0);
}

void CPanelMHL::HandleControlMSG(int idControl, int, int, void*) {
    if (idControl == IDC_MHL_CANCEL) OnBack();
}

// The high word selects the kind of notice and the low word carries the status: 0x00010004 sets
// status 4, the waiting text, while 0x00020004 is ignored.
void CPanelMHL::OnMHLNotify(DWORD data) {
    if ((data >> 16) == 1) SetStatus(static_cast<int>(data & 0xFFFF));
}

// Stops the video at once when the connection is lost, but does not start it on connecting: Render
// does that when the page is ready.
void CPanelMHL::SetStatus(int status) {
    m_iStatus = status;
    const WCHAR* text = GetResourceString(TextOfStatus(status));
    m_status.SetCaption(text ? text : u"", FALSE, nullptr);
    if (status != MHL_STATUS_CONNECTED && IsVideoRunning()) StopVideo();
}

// On failure m_bDeviceOpened stays unset, which is what makes Render try again. On success the
// device is initialised here, and the caller sends the start.
BOOL CPanelMHL::OpenDevice() {
    m_hDevice = CreateFile(u"MHL1:", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                           nullptr, OPEN_EXISTING, 0, nullptr);
    if (!Valid(m_hDevice)) {
        m_hDevice = INVALID_HANDLE_VALUE;
        return FALSE;
    }
    DeviceIoControl(m_hDevice, IOCTL_MHL_INIT, nullptr, 0, nullptr, 0, nullptr, nullptr);
    m_bDeviceOpened = 1;
    return TRUE;
}

void CPanelMHL::StartMHL() {
    if (Valid(m_hDevice))
        DeviceIoControl(m_hDevice, IOCTL_MHL_START, nullptr, 0, nullptr, 0, nullptr, nullptr);
}

void CPanelMHL::StopMHL() {
    if (Valid(m_hDevice))
        DeviceIoControl(m_hDevice, IOCTL_MHL_STOP, nullptr, 0, nullptr, 0, nullptr, nullptr);
}

void CPanelMHL::Render() {
    // Without a successful BeginRender nothing is drawn, and EndRender must not be reached.
    if (!BeginRender()) return;
    // Tried on every frame until the driver answers.
    if (IsTransitionDone() && !m_bDeviceOpened && OpenDevice()) StartMHL();
    m_bCancelShown = m_iStatus != MHL_STATUS_CONNECTED;
    m_btnCancel.Show(m_bCancelShown, FALSE);
    if (m_iStatus != MHL_STATUS_CONNECTED) {
        if (IsVideoRunning()) StopVideo();
        // The controls take over the page's alpha on each frame, so they fade together with it.
        m_status.SetAlpha(GetAlpha(), FALSE);
        m_background.SetAlpha(GetAlpha(), FALSE);
        m_btnCancel.SetAlpha(GetAlpha(), FALSE);
        m_status.Render();
        m_background.Render();
        m_btnCancel.Render();
    } else if (IsTransitionDone() && IsActive() && !IsVideoRunning()) {
        // Waiting for a settled, active page keeps a page on its way out from restarting the
        // overlay that OnQuitPanel stopped. The running check limits this to one start per
        // connection while the port keeps running.
        StartVideo(); // the overlay shows the phone
    }
    EndRender();
}

namespace {
// The port gives no frame notices worth acting on: the overlay shows the phone by itself.
void OnMirrorFrame(void*) {}
} // namespace

// Also false when there is no video window, so callers need no null check of their own.
BOOL CPanelMHL::IsVideoRunning() {
    return m_pVideoWindow && m_pVideoWindow->IsStarted();
}

void CPanelMHL::StartVideo() {
    if (!m_pVideoWindow) return;
    // Input and callback are set before the start, so the port comes up with both in place.
    m_pVideoWindow->SetVideoInput(CVideoWindow::INPUT_MIRROR);
    m_pVideoWindow->SetFrameCallback(&OnMirrorFrame, this);
    m_pVideoWindow->StartVideo();
}

void CPanelMHL::StopVideo() {
    if (m_pVideoWindow) m_pVideoWindow->StopVideo();
}

void CPanelMHL::SetVideoFullScreen() {
    // Mode 0 is the rectangle at (0, 0) with 800 x 480 pixels.
    if (m_pVideoWindow) m_pVideoWindow->SetDisplayMode(0);
}
