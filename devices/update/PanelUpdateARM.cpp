/*
 * Runs software and logo updates from the USB stick on a worker thread while the UI thread keeps
 * drawing the page. A confirmed button press leads to SetUpdateType, which marks the page busy and
 * starts RunUpdate on its own thread; a full update gets a second thread that moves the bar. The
 * status set through SetUpdateStatus ties them together: it picks the texts, decides whether
 * buttons or progress are drawn and ends the progress thread. Both workers sleep in Pause, so the
 * stop event ends those sleeps early. The paths of copied car logos travel back to the page as a
 * posted message.
 */
#include "devices/update/PanelUpdateARM.h"

#include <new>

#include <cstdio>

#include "core/GUI_Quorel.h"
#include "core/GlobalHelpers.h"
#include "core/Messages.h"
#include "core/PanelId.h"
#include "core/AppConfigProxy.h"
#include "core/SettingsStore.h"
#include "devices/update/UpdateText.h"
#include "gl/ScreenMetrics.h"
#include "gl/SkinGL.h"
#include "gl/TextGL.h"
#include "platform/Files.h"
#include "platform/Kernel.h"
#include "platform/Log.h"
#include "platform/Window.h"

namespace {

constexpr UINT kStrUpdate = 224, kStrDoNotCutPower = 228, kStrFailed = 231, kStrUpdatingArm = 281,
               kStrConfirm = 282, kStrRestart = 283;
constexpr int kIdConfirmUi = 1114, kIdConfirmLogo = 1115, kIdConfirmAll = 1116;
constexpr int kTexBackground = 2000, kTexBack = 12, kTexButton = 606, kTexSpinner = 713;
constexpr WPARAM kSoftReset = 2;
const GLfloat kWhite[4] = {1.0f, 1.0f, 1.0f, 1.0f};
const WCHAR kLogoTitle[] = u"Update logo"; // the logo and resource steps' fixed title

const WCHAR kCarLogoFolder[] = u"\\ResidentFlash\\MirevoUI\\Car logo\\IMAGES\\";
const WCHAR kCarLogo[] = u"\\ResidentFlash\\MirevoUI\\Car logo\\IMAGES\\logo.jpg";
const WCHAR kCarLogo2[] = u"\\ResidentFlash\\MirevoUI\\Car logo\\IMAGES\\logo2.jpg";
const WCHAR kCarLogoTif[] = u"\\ResidentFlash\\MirevoUI\\Car logo\\IMAGES\\logo.tif";
const WCHAR kCarLogo2Tif[] = u"\\ResidentFlash\\MirevoUI\\Car logo\\IMAGES\\logo2.tif";

constexpr auto Tex = &SkinTexture;

// Creates each missing folder of a path ending in a backslash.
void MakeFolders(const WCHAR* path) {
    WCHAR part[MAX_PATH];
    for (size_t i = 0; path[i] && i + 1 < MAX_PATH; ++i) {
        part[i] = path[i];
        // The leading backslash is skipped, as the prefix before it would be empty.
        if (path[i] == u'\\' && i > 0) {
            part[i] = 0;
            if (!FileExists(part)) CreateDirectory(part, nullptr);
            // Puts back the backslash that the terminator replaced, so the next prefix still
            // contains the folders before it.
            part[i] = u'\\';
        }
    }
}

} // namespace

const WCHAR CPanelUpdateARM::kPackage[] = u"\\USB Disk\\update.bin";
const WCHAR CPanelUpdateARM::kResPackage[] = u"\\USB Disk\\res.bin";
const WCHAR CPanelUpdateARM::kLogoBmp[] = u"\\USB Disk\\logo.bmp";
const WCHAR CPanelUpdateARM::kLogoJpg[] = u"\\USB Disk\\logo.jpg";
const WCHAR CPanelUpdateARM::kLogo2Jpg[] = u"\\USB Disk\\logo2.jpg";
const WCHAR CPanelUpdateARM::kTempFolder[] = u"\\USB Disk\\Temp\\";
const WCHAR CPanelUpdateARM::kStartupRaw[] = u"\\USB Disk\\Temp\\startup.raw";

CPanelUpdateARM::CPanelUpdateARM() {
    // Manual reset, initially clear: one SetEvent releases both workers, and the event stays set
    // for their later waits until StopThreads clears it.
    m_hStop = CreateEvent(nullptr, TRUE, FALSE, nullptr);
}

CPanelUpdateARM::~CPanelUpdateARM() {
    // Comes first because both workers run on this object and wait on m_hStop, which is closed
    // below. The limit counts per worker, so this can take up to 10 seconds.
    StopThreads(5000);
    // After the workers: what they posted and nobody took is freed with the window.
    if (m_hMsgWnd) DestroyWindow(m_hMsgWnd);
    if (m_hStop) CloseHandle(m_hStop);
}

namespace {
constexpr WCHAR kMsgWndClass[] = u"UPDATE_ARM_MSG_WND";

// Has the LPARAM signature so that PostMessageOwned can take it as the cleanup for a message;
// MsgWndProc uses the same function after delivery.
void FreeLogoNames(LPARAM lParam) {
    delete reinterpret_cast<UpdateArmLogoNames*>(lParam);
}
} // namespace

// Runs on the thread that created the window in Initialize. The message carries ownership of the
// names block, so it is freed here whether or not it could be applied.
LRESULT CPanelUpdateARM::MsgWndProc(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg != WM_UPDATE_ARM_LOGO_NAMES) return DefWindowProc(hWnd, msg, wParam, lParam);
    auto* names = reinterpret_cast<UpdateArmLogoNames*>(lParam);
    // The user data is null until Initialize has stored the page pointer; a message handled before
    // that is only freed.
    if (auto* page = reinterpret_cast<CPanelUpdateARM*>(GetWindowLongPtr(hWnd, GWLP_USERDATA)))
        if (names) page->ApplyLogoNames(*names);
    FreeLogoNames(lParam);
    return 0;
}

// Writes just the names whose file copy succeeded, so a failed copy leaves the earlier setting in
// place.
void CPanelUpdateARM::ApplyLogoNames(const UpdateArmLogoNames& names) {
    CSettingsStore* s = Store();
    if (!s) return;
    if (names.bLogo) s->SetString(Settings::strLogoName, names.szLogo);
    if (names.bLogo2) s->SetString(Settings::strLogoName2, names.szLogo2);
    s->Commit();
}

// Signals the stop event, then waits for the two workers in turn and closes their handles. It goes
// through pointers to the members so that they become null, which SetUpdateType reads as no
// worker.
void CPanelUpdateARM::StopThreads(DWORD timeoutMs) {
    if (m_hStop) SetEvent(m_hStop);
    for (HANDLE* h : {&m_hUpdateThread, &m_hProgressThread}) {
        if (!*h) continue;
        if (WaitForSingleObject(*h, timeoutMs) != WAIT_OBJECT_0)
            DebugPrintf(u"ERR:[CPanelUpdateARM::StopThreads]: a worker did not end in %u ms\r\n",
                        unsigned(timeoutMs));
        CloseHandle(*h);
        *h = nullptr;
    }
    // Cleared for the next run: with the event still set, Pause would return FALSE at once and
    // UpdateProc would leave before installing.
    if (m_hStop) ResetEvent(m_hStop);
}

// TRUE when the full time has passed, FALSE as soon as a stop is requested. Callers use FALSE as
// the sign to leave without their next step.
BOOL CPanelUpdateARM::Pause(DWORD ms) {
    return WaitForSingleObject(m_hStop, ms) != WAIT_OBJECT_0;
}

// The settings store is reached as the skin's UI context. Without a skin the result is null, so
// callers test it before use.
CSettingsStore* CPanelUpdateARM::Store() const {
    CSkinGL* skin = GetSkin();
    return skin ? static_cast<CSettingsStore*>(skin->GetUIContext()) : nullptr;
}

BOOL CPanelUpdateARM::Initialize(int id, CPanelGL* parentPanel, CSkinGL* skin, CTextGL* textObject, HWND hWnd,
                                 HINSTANCE hInstance, HINSTANCE hPrevInstance, LPWSTR lpCmdLine,
                                 int nCmdShow) {
    CPanelGL::Initialize(id, parentPanel, skin, textObject, hWnd, hInstance, hPrevInstance, lpCmdLine,
                         nCmdShow);
    // Besides the state, this loads the idle title and message, so the texts are filled before the
    // first frame.
    SetUpdateStatus(UPDATE_ARM_IDLE);
    // The settings belong to the UI thread: the update thread's results come back through here.
    static bool registered = false;
    // Static, because a window class is registered once per process; a second page reuses it.
    if (!registered) {
        WNDCLASS wc{};
        wc.lpfnWndProc = &CPanelUpdateARM::MsgWndProc;
        wc.lpszClassName = kMsgWndClass;
        RegisterClass(&wc);
        registered = true;
    }
    if (!m_hMsgWnd) {
        // A window without size or parent that exists only to receive messages. It belongs to the
        // thread calling Initialize, and its messages are handled there.
        m_hMsgWnd = CreateWindow(kMsgWndClass, u"", 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
        // The window procedure is static and finds its page through this pointer.
        if (m_hMsgWnd) SetWindowLongPtr(m_hMsgWnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    }
    const int W = ScreenMetrics::Width(), H = ScreenMetrics::Height();
    SetSizeWH(W, H, FALSE);
    m_background.Initialize(kTexBackground, this, Tex(skin, kTexBackground), nullptr, 0);
    SIZE full{W, H};
    m_background.SetSize(full, FALSE);

    m_btnBack.Initialize(IDC_UPDATE_ARM_BACK, this, Tex(skin, kTexBack), nullptr, Tex(skin, kTexBack),
                         nullptr, nullptr, nullptr, nullptr, nullptr);
    m_btnBack.SetPos(float(W / 2 - 40), float(H / 2 - 40), 0.0f, FALSE);
    m_btnBack.SetNotify(&CPanelUpdateARM::OnNotify, this);

    m_spinner.Initialize(kTexSpinner, this, Tex(skin, kTexSpinner), nullptr, 0);
    m_spinner.SetPos(0.0f, -180.0f, 0.0f, FALSE);
    m_spinner.SetUniformScale(0.6f);

    WCHAR caption[64];
    const struct {
        CButtonGL* button;
        int id;
        const WCHAR* format;
        // The offsets 120 and 202 place the rows 82 apart, which leaves a gap of 10 between
        // buttons 72 high.
        float y;
    } rows[] = {{&m_btnAll, IDC_UPDATE_ARM_ALL, u"%s All", float(H / 2 - 120)},
                {&m_btnLogo, IDC_UPDATE_ARM_LOGO, u"%s Logo", float(H / 2 - 202)}};
    for (const auto& r : rows) {
        r.button->Initialize(r.id, this, Tex(skin, kTexButton), nullptr, Tex(skin, kTexButton), nullptr,
                             nullptr, nullptr, nullptr, nullptr);
        SIZE size{W - 210, 72};
        r.button->SetSize(size, FALSE);
        swprintf_s16(caption, 64, r.format, GetResourceString(kStrUpdate));
        r.button->SetCaption(caption, FALSE, nullptr);
        r.button->SetPos(0.0f, r.y, 0.0f, FALSE);
        r.button->SetCaptionSize(22, 17);
        r.button->SetCaptionAlign(2, 20.0f, 0.0f);
        r.button->SetCaptionColor(kWhite, kWhite);
        r.button->SetNotify(&CPanelUpdateARM::OnNotify, this);
    }
    // Holds only until the page is entered: OnEnterPanel calls OnDeviceChanged, which sets both
    // buttons again while the status is idle.
    m_btnAll.SetEnable(FileExists(u"\\USB Disk\\manifest.bin") && FileExists(u"\\USB Disk\\install.bin") &&
                       FileExists(kLogoBmp));
    m_btnLogo.SetEnable(FALSE);

    MakeProgressBar(m_progress, this, skin, UPDATE_ARM_PROGRESS_MAX);

    // Logs each failure with the system error; the updates then fail in their driver step.
    m_installer.OpenDevices(u"CPanelUpdateARM::Initialize");
    return TRUE;
}

BOOL CPanelUpdateARM::IsAnimationDone() {
    return CPanelGL::IsAnimationDone() && GetUpdateStatus() == UPDATE_ARM_RUNNING;
}

void CPanelUpdateARM::OnEnterPanel(int param, int type, CObjectGL* reference) {
    CPanelGL::OnEnterPanel(param, type, reference);
    DebugPrintf(u"--->>CPanelUpdateARM OnEnterPanel :%d,%d,%d\n", param, type, reference ? 1 : 0);
    // With a nonzero type the page starts almost transparent and the second call brings it to full
    // opacity; with type 0 it is opaque from the start.
    SetAlpha(type ? 0.1f : 1.0f, FALSE);
    if (type) SetAlpha(1.0f, TRUE);
    // The stick may have changed while the page was away, so the file flags and buttons are read
    // again on entry.
    OnDeviceChanged();
}

void CPanelUpdateARM::OnBack() {
    if (g_pGUI) g_pGUI->ReturnToPrevPanel(0);
}

// Looks at the stick again. An idle page just updates its buttons, while a running update whose
// source file has gone is marked as failed.
void CPanelUpdateARM::OnDeviceChanged() {
    m_bPackage = FileExists(kPackage);
    // Both files are needed: the bitmap becomes the startup image and the JPEG the car logo.
    // logo2.jpg is optional, as CopyCarLogos has a substitute for it.
    m_bLogoFiles = FileExists(kLogoBmp) && FileExists(kLogoJpg);
    DebugPrintf(u"MSG:[%s] \r\n", u"CPanelUpdateARM::OnDeviceChanged");
    if (GetUpdateStatus() == UPDATE_ARM_IDLE) {
        m_btnAll.SetEnable(m_bPackage);
        m_btnLogo.SetEnable(m_bLogoFiles);
        return;
    }
    const int type = m_nUpdateType;
    const bool gone = (type == UPDATE_ARM_LOGO && !m_bLogoFiles) || (type == UPDATE_ARM_ALL && !m_bPackage) ||
                      (type == UPDATE_ARM_RES && !m_bRes);
    // Only a running update is turned into a failure; once it is done, pulling the stick changes
    // nothing.
    if (gone && GetUpdateStatus() == UPDATE_ARM_RUNNING) {
        // This error also ends RunProgress, whose loop continues only while the error is
        // UPDATE_ERR_NONE.
        m_installer.SetUpdateError(UPDATE_ERR_FILE_GONE);
        SetUpdateStatus(UPDATE_ARM_FAILED);
    }
}

// Static callback shared by the buttons and the message box. The last argument is the page pointer
// handed over when the callback was set.
void CPanelUpdateARM::OnNotify(int id, int code, int wPara, void* lpPara, void* page) {
    DebugPrintf(u"CPanelUpdateARM OnNotify id:%d,msg:%d,para:%d\n", id, code, wPara);
    if (page) static_cast<CPanelUpdateARM*>(page)->HandleControlMSG(id, code, wPara, lpPara);
}

// Button presses and message-box answers arrive in the same switch. A button only opens a
// question; the id of the answer then tells which update was confirmed.
void CPanelUpdateARM::HandleControlMSG(int idControl, int wMsg, int wPara, void* lpPara) {
    DebugPrintf(u"CPanelUpdateARM::HandleControlMSG id:%d,msg:%d,para:%d\n", idControl, wMsg, wPara);
    WCHAR text[96];
    switch (idControl) {
    case 1093:
    case IDC_UPDATE_ARM_LOGO:
    case IDC_UPDATE_ARM_ALL: {
        if (GetUpdateStatus() != UPDATE_ARM_IDLE || m_hUpdateThread) return;
        const WCHAR* format = idControl == 1093                  ? u"%s UI ?"
                              : idControl == IDC_UPDATE_ARM_LOGO ? u"%s Logo ?"
                                                                 : u"%s All ?";
        swprintf_s16(text, 96, format, GetResourceString(kStrConfirm));
        const int answer = idControl == 1093                  ? kIdConfirmUi
                           : idControl == IDC_UPDATE_ARM_LOGO ? kIdConfirmLogo
                                                              : kIdConfirmAll;
        ShowMessageBox(m_hWnd, answer, &CPanelUpdateARM::OnNotify, this, 0, text, nullptr, 0, 1,
                       MESSAGE_BOX_NEVER_CLOSE);
        return;
    }
    case kIdConfirmUi:
    case kIdConfirmLogo:
    case kIdConfirmAll:
        // Code 1 is the answer that starts the update; other codes just close the box.
        if (wMsg == 1) {
            if (idControl == kIdConfirmAll) {
                DebugPrintf(u"Delete BT config.flc and ESIBT.ddb\r\n");
                DeleteFile(u"\\ResidentFlash\\dll\\config\\config.flc");
                DeleteFile(u"\\ResidentFlash\\dll\\ESIBT.ddb");
            }
            SetUpdateType(idControl == kIdConfirmUi     ? UPDATE_ARM_UI
                          : idControl == kIdConfirmLogo ? UPDATE_ARM_LOGO
                                                        : UPDATE_ARM_ALL);
        }
        // The box was opened with MESSAGE_BOX_NEVER_CLOSE, so it is closed here for each answer.
        CloseMessageBox(m_hWnd);
        return;
    case 3101:
    case IDC_UPDATE_ARM_BACK:
        // Leads to the settings page only from idle; a press during an update or while its result
        // is shown is ignored.
        if (GetUpdateStatus() == UPDATE_ARM_IDLE) SwitchPage(UI_CLASS_SETTING, -1, 0, 11, nullptr, 0);
        return;
    default:
        return;
    }
}

// An id of 0 leaves that text as it is. The lock is needed because the worker changes the texts
// while Render reads them.
void CPanelUpdateARM::SetTexts(UINT title, UINT message) {
    std::lock_guard<std::mutex> g(m_textLock);
    if (title) m_strTitle.SetText(GetResourceString(title));
    if (message) m_strMessage.SetText(GetResourceString(message));
}

void CPanelUpdateARM::ShowError(const WCHAR* text) {
    {
        std::lock_guard<std::mutex> g(m_textLock);
        m_strError.SetText(text);
    }
    // Set after the text is stored, so a frame that sees the flag finds the new message and not
    // the one before.
    m_bErrorShown = TRUE;
}

// Returns by value under the lock, so Render can draw the text after the lock is released, even if
// the worker replaces it meanwhile.
CWString CPanelUpdateARM::GetTitleText() {
    std::lock_guard<std::mutex> g(m_textLock);
    return m_strTitle;
}

// Empty when idle and for a UI update. Logo and resource runs keep their fixed title to the end,
// while a full run shows the title SetUpdateStatus last stored.
CWString CPanelUpdateARM::GetShownTitle() {
    CWString shown;
    if (GetUpdateStatus() == UPDATE_ARM_IDLE) return shown;
    const int type = m_nUpdateType;
    if (type == UPDATE_ARM_LOGO || type == UPDATE_ARM_RES)
        shown.SetText(kLogoTitle);
    else if (type == UPDATE_ARM_ALL || type == 5)
        shown = GetTitleText();
    return shown;
}

CWString CPanelUpdateARM::GetMessageText() {
    std::lock_guard<std::mutex> g(m_textLock);
    return m_strMessage;
}

CWString CPanelUpdateARM::GetErrorText() {
    std::lock_guard<std::mutex> g(m_textLock);
    return m_strError;
}

// Called from both the UI thread and the worker. The state goes to the installer first, then the
// matching texts are loaded.
void CPanelUpdateARM::SetUpdateStatus(int status) {
    DebugPrintf(u"MSG:[%s]: %d\r\n", u"CPanelUpdateARM::SetUpdateStatus", status);
    m_installer.SetUpdateStatus(status);
    switch (status) {
    case UPDATE_ARM_IDLE:
        SetTexts(kStrUpdate, kStrDoNotCutPower);
        break;
    case UPDATE_ARM_RUNNING:
        // Changes the title only: the warning not to cut the power, loaded in idle, stays as the
        // message.
        SetTexts(kStrUpdatingArm, 0);
        break;
    case UPDATE_ARM_DONE:
        SetTexts(0, kStrRestart);
        // Cleared only when an update is done; after a failure the flag keeps its value.
        if (CSettingsStore* s = Store()) s->SetWord(Settings::dwSoftwareUpdateFlag, 0);
        break;
    case 3:
    case 5:
        SetTexts(kStrFailed, kStrRestart);
        break;
    default:
        break;
    }
}

// Starts an update of the given type. Other type values are ignored, and so is a call while a
// worker is still running.
void CPanelUpdateARM::SetUpdateType(int type) {
    DebugPrintf(u"MSG:[%s]: %d\r\n", u"CPanelUpdateARM::SetUpdateType", type);
    if (type != UPDATE_ARM_UI && type != UPDATE_ARM_LOGO && type != UPDATE_ARM_ALL && type != UPDATE_ARM_RES)
        return;
    if (m_hUpdateThread) {
        // A finished worker's handle is released here; a running one keeps the page busy.
        if (WaitForSingleObject(m_hUpdateThread, 0) != WAIT_OBJECT_0) return;
        // Also collects the progress thread of the last full update, so both handles are null
        // before new threads are created.
        StopThreads(1000);
    }
    m_nUpdateType = type;
    m_nProgress = 0;
    // Must be reset before the threads start: an error left from the last run would end
    // RunProgress before its first step.
    m_installer.SetUpdateError(UPDATE_ERR_NONE);
    // The worker's first step: the page is busy before the thread even runs.
    SetUpdateStatus(UPDATE_ARM_RUNNING);
    // A full update hides the buttons until RunUpdate shows them again at its end.
    if (type == UPDATE_ARM_ALL) {
        m_bButtonsShown = FALSE;
        m_btnBack.Show(FALSE, FALSE);
        m_btnLogo.Show(FALSE, FALSE);
        m_btnAll.Show(FALSE, FALSE);
    }
    m_hUpdateThread = CreateThread(nullptr, 0, &CPanelUpdateARM::UpdateThreadPro, this, 0, nullptr);
    if (!m_hUpdateThread) {
        DebugPrintf(u"ERR:CPanelUpdateARM::SetUpdateType CreateThread failed\r\n");
        // The status was set to running ahead of the thread, so it is taken back when there is no
        // thread to do it.
        SetUpdateStatus(UPDATE_ARM_IDLE);
        return;
    }
    // On Windows CE a lower number means a higher priority. 251 is the normal level, so 250 puts
    // the worker one step above it.
    CeSetThreadPriority(m_hUpdateThread, 250);
    // Only the full update draws a percentage and a bar, so the other types need no progress
    // thread.
    if (type == UPDATE_ARM_ALL)
        m_hProgressThread = CreateThread(nullptr, 0, &CPanelUpdateARM::ProgressThreadPro, this, 0, nullptr);
}

DWORD CPanelUpdateARM::UpdateThreadPro(LPVOID param) {
    auto* self = static_cast<CPanelUpdateARM*>(param);
    if (!self) {
        DebugPrintf(u"ERR:CPanelUpdateARM::UpdateThreadPro ERR!!!\r\n");
        return DWORD(-1);
    }
    self->RunUpdate();
    return 0;
}

// Body of the update thread: locks the page, runs the procedure for the type, then unlocks the
// page and returns it to idle.
void CPanelUpdateARM::RunUpdate() {
    SetCanQuit(FALSE);
    m_btnBack.SetEnable(FALSE);
    m_bErrorShown = FALSE;
    SetUpdateStatus(UPDATE_ARM_RUNNING);
    DebugPrintf(u"MSG:[CPanelUpdateARM::UpdateThreadPro] ++ m_nUpdateType[%d]\r\n", int(m_nUpdateType));
    switch (m_nUpdateType) {
    case UPDATE_ARM_LOGO:
        UpdateLogoProc();
        break;
    case UPDATE_ARM_ALL:
        UpdateProc();
        break;
    case UPDATE_ARM_RES:
        UpdateResProc();
        break;
    default:
        break;
    }
    SetCanQuit(TRUE);
    m_btnBack.SetEnable(TRUE);
    m_bButtonsShown = TRUE;
    // These calls have no visible effect yet, as Render draws the buttons only in idle, which
    // follows after the pause.
    m_btnBack.Show(TRUE, FALSE);
    m_btnLogo.Show(TRUE, FALSE);
    m_btnAll.Show(TRUE, FALSE);
    // Keeps the result on screen for another second. The return value is not needed, because
    // setting idle must happen after a stop too.
    Pause(1000);
    SetUpdateStatus(UPDATE_ARM_IDLE);
    DebugPrintf(u"MSG:[CPanelUpdateARM::UpdateThreadPro] --\r\n");
}

void CPanelUpdateARM::PostRestart() {
    if (HWND ui = m_hWnd) PostMessage(ui, WM_POWER_OPERATION, kSoftReset, 0);
}

void CPanelUpdateARM::UpdateProc() {
    DebugPrintf(u"MSG:[CPanelUpdateARM::UpdateProc] ++ \r\n");
    // Time the result stays readable before the restart: 10 seconds for a failure, cut to 3
    // seconds after a success.
    DWORD wait = 10000;
    if (m_installer.CheckPackageHeader(kPackage)) {
        // A stop at this point leaves before the installation begins, and no restart is posted.
        if (!Pause(1000)) return;
        if (m_installer.InstallPackage(kPackage)) {
            SetUpdateStatus(UPDATE_ARM_DONE);
            wait = 3000;
        } else {
            SetUpdateStatus(UPDATE_ARM_FAILED);
        }
    } else {
        m_installer.SetUpdateError(UPDATE_ERR_HEADER);
        SetUpdateStatus(UPDATE_ARM_FAILED);
        DebugPrintf(u"ERR:[CPanelUpdateARM::UpdateProc] -- update package header check failed.\r\n");
    }
    // The restart follows a failed update as well as a good one; only a stop during the wait
    // prevents it.
    if (Pause(wait)) PostRestart();
}

// Unlike UpdateProc, this restarts without a wait, and a failed header check ends it with no
// restart.
void CPanelUpdateARM::UpdateResProc() {
    DebugPrintf(u"MSG:[CPanelUpdateARM::UpdateResProc] ++ \r\n");
    if (m_installer.CheckResHeader(kResPackage)) {
        m_installer.InstallRes(kResPackage);
        SetUpdateStatus(UPDATE_ARM_DONE);
        PostRestart();
        DebugPrintf(u"MSG:[CPanelUpdateARM::UpdateResProc] -- \r\n");
    } else {
        m_installer.SetUpdateError(UPDATE_ERR_HEADER);
        SetUpdateStatus(UPDATE_ARM_FAILED);
        DebugPrintf(u"ERR:[CPanelUpdateARM::UpdateResProc] -- res.bin header check failed.\r\n");
    }
}

// Writes the loaded bitmap as raw pixels to kStartupRaw, which UpdateLogoProc then downloads. The
// path depends on colour depth and row order; depths other than 24 and 32 bits are refused.
BOOL CPanelUpdateARM::ConvertLogo() {
    const int bits = m_dib.GetBitCount();
    // In the BMP format a positive height means that the bottom row is stored first, and a
    // negative one that the top row is.
    const bool bottomUp = m_nHeight > 0;
    if (bits == 24) {
        if (!(bottomUp ? m_dib.Convert24BottomUp() : m_dib.Convert24TopDown())) return FALSE;
        return m_dib.SaveRaw(kStartupRaw, m_dib.GetNewBits(), m_dib.GetNewDataSize());
    }
    if (bits == 32) {
        if (bottomUp) {
            if (!m_dib.Convert32BottomUp()) return FALSE;
            return m_dib.SaveRaw(kStartupRaw, m_dib.GetNewBits(), m_dib.GetNewDataSize());
        }
        // As loaded, but every pixel: the loaded data size of a 32-bit bitmap is 2 bytes short.
        const DWORD pixels = DWORD(m_nWidth) * DWORD(m_nAbsHeight) * 4;
        // SaveRaw is told to write pixels bytes, so a shorter buffer is refused. An 800 x 480
        // logo, for example, needs 800 * 480 * 4 = 1,536,000 bytes.
        if (m_dib.GetBitsLength() < pixels) {
            DebugPrintf(u"ERR:[%s]: logo.bmp holds %u of its %u pixel bytes\r\n",
                        u"CPanelUpdateARM::UpdateLogoProc", unsigned(m_dib.GetBitsLength()),
                        unsigned(pixels));
            return FALSE;
        }
        return m_dib.SaveRaw(kStartupRaw, m_dib.GetBits(), pixels);
    }
    DebugPrintfA("CPanelUpdateARM: a %d-bit logo is not supported\n", bits);
    return FALSE;
}

void CPanelUpdateARM::CopyCarLogos() {
    const WCHAR kName[] = u"CPanelUpdateARM::UpdateLogoProc";
    MakeFolders(kCarLogoFolder);
    // The files are copied even if this allocation fails; only the settings are then left
    // unchanged.
    auto* names = new (std::nothrow) UpdateArmLogoNames;
    // FALSE lets the copy replace a logo that is already there.
    if (CopyFile(kLogoJpg, kCarLogo, FALSE)) {
        DebugPrintf(u"MSG:%s Update Car logo [logo.jpg]\r\n", kName);
        if (names) {
            names->bLogo = TRUE;
            wcscpy_s16(names->szLogo, MAX_PATH, kCarLogo);
        }
    }
    // Without a logo2.jpg on the stick, the first logo is used for both places.
    const WCHAR* second = FileExists(kLogo2Jpg) ? kLogo2Jpg : kLogoJpg;
    if (CopyFile(second, kCarLogo2, FALSE)) {
        DebugPrintf(u"MSG:%s Update Car logo [logo2.jpg]\r\n", kName);
        if (names) {
            names->bLogo2 = TRUE;
            wcscpy_s16(names->szLogo2, MAX_PATH, kCarLogo2);
        }
    }
    // Written and committed on the UI thread, before the restart this thread posts next.
    if (!names) {
        DebugPrintf(u"ERR:[%s]: no memory for the car-logo settings\r\n", kName);
    } else if (!m_hMsgWnd || !plat::PostMessageOwned(m_hMsgWnd, WM_UPDATE_ARM_LOGO_NAMES, 0,
                                                     reinterpret_cast<LPARAM>(names), &FreeLogoNames)) {
        DebugPrintf(u"ERR:[%s]: the car-logo settings could not be handed over\r\n", kName);
        // Without a successful post the block still belongs to this thread. After a successful one
        // it belongs to the message and must not be touched here.
        delete names;
    }
}

void CPanelUpdateARM::UpdateLogoProc() {
    const WCHAR kName[] = u"CPanelUpdateARM::UpdateLogoProc";
    DebugPrintf(u"MSG:[%s] ++ \r\n", kName);
    MakeFolders(kTempFolder);
    // The result is tested further down, after the dimensions are read.
    const BOOL loaded = m_dib.Load(kLogoBmp);
    m_nWidth = m_dib.GetWidth();
    m_nHeight = m_dib.GetHeight();
    // The sign of the height gives the row order that ConvertLogo needs, so it stays in m_nHeight;
    // the size check uses the absolute value. A bitmap of height -480 is thus compared as 480.
    m_nAbsHeight = m_nHeight < 0 ? -m_nHeight : m_nHeight;
    WCHAR text[128];
    // m_bLogoFiles is also false when only logo.jpg is missing, so that case ends here too.
    if (!loaded || !m_bLogoFiles) {
        DebugPrintf(u"ERR:[%s]: Logo bmp do not exist.\r\n", kName);
        SetUpdateStatus(UPDATE_ARM_FAILED);
        ShowError(u"Update failed.  Logo.bmp do not exist..");
    } else if (m_nWidth != ScreenMetrics::Width() || m_nAbsHeight != ScreenMetrics::Height()) {
        // Checked before anything is written: a wrong size never reaches the boot loader.
        DebugPrintf(u"ERR:[%s]: Logo size is incorrect.\r\n", kName);
        SetUpdateStatus(UPDATE_ARM_FAILED);
        swprintf_s16(text, 128, u"Update failed. The logo[%d x %d] size is incorrect.", m_nWidth,
                     m_nAbsHeight);
        ShowError(text);
    } else if (!ConvertLogo() || !m_installer.DownloadFile(kStartupRaw, IOCTL_UPD_DOWNLOAD_STARTUP_RAW)) {
        // Reached when either the conversion or the download fails; after a failed conversion the
        // download is not tried.
        DebugPrintf(u"ERR:CPanelUpdateARM::UpdateProc DownloadFile %s failed.\r\n", kLogoBmp);
        SetUpdateStatus(UPDATE_ARM_FAILED);
    } else {
        // The car logos are replaced only once the startup image has been downloaded, so a failure
        // before that leaves them alone.
        CopyCarLogos();
        SetUpdateStatus(UPDATE_ARM_DONE);
    }
    // Each branch above arrives here, so the bitmap and the temporary raw file are removed after
    // failures too.
    m_dib.Free();
    if (FileExists(kStartupRaw)) DeleteFile(kStartupRaw);
    if (FileExists(kCarLogoTif)) {
        DebugPrintf(u"MSG:CPanelUpdateARM::UpdateProc Delete logo.tif\r\n");
        DeleteFile(kCarLogoTif);
    }
    if (FileExists(kCarLogo2Tif)) {
        DebugPrintf(u"MSG:CPanelUpdateARM::UpdateProc Delete logo2.tif\r\n");
        DeleteFile(kCarLogo2Tif);
    }
    // Posted straight away, whatever the result was; there is no reading time as in UpdateProc.
    PostRestart();
    DebugPrintf(u"MSG:[%s] -- \r\n", kName);
}

DWORD CPanelUpdateARM::ProgressThreadPro(LPVOID param) {
    static_cast<CPanelUpdateARM*>(param)->RunProgress();
    return 0;
}

// Moves the bar by elapsed time, not by work done: one step for every 200 ms the update is
// running. After the first 1200 ms, 100 steps take 20 seconds.
void CPanelUpdateARM::RunProgress() {
    if (!Pause(1200)) return;
    DebugPrintf(u"MSG:[%s]: m_nUpdateType:%d m_nUpdateStatus:%d\r\n", u"CPanelUpdateARM::ProgressThreadPro",
                int(m_nUpdateType), GetUpdateStatus());
    for (int i = 0; i < UPDATE_ARM_PROGRESS_MAX && GetUpdateError() == UPDATE_ERR_NONE; ++i) {
        if (!Pause(200)) return;
        const int status = GetUpdateStatus();
        if (status == UPDATE_ARM_RUNNING) {
            if (m_nProgress < UPDATE_ARM_PROGRESS_MAX) m_nProgress = m_nProgress + 1;
        } else {
            // A success fills the bar at once from wherever it stands; after a failure it stays
            // where it was.
            if (status == UPDATE_ARM_DONE) m_nProgress = UPDATE_ARM_PROGRESS_MAX;
            return;
        }
    }
}

void CPanelUpdateARM::Render() {
    if (!BeginRender()) return;
    float luminance = 1.0f;
    // The stored background brightness is multiplied with the page's own; without a settings store
    // it counts as 1.
    if (CSettingsStore* s = Store()) luminance = s->GetFloat(Settings::fBackLuminance);
    m_background.SetAlpha(GetAlpha(), FALSE);
    m_background.SetLuminance(luminance * GetLuminance());
    m_background.Render();
    const int status = GetUpdateStatus();
    const DWORD now = GetTickCount();
    // Remembers the last frame in which the page was busy, which is the start of the five seconds
    // an error stays visible after the return to idle.
    if (status != UPDATE_ARM_IDLE) m_dwLastFrame = now;
    // The difference of tick counts stays right when the counter wraps: from 0xFFFFFF00 to
    // 0x00000100 gives 512 ms.
    if (m_bErrorShown && (status != UPDATE_ARM_IDLE || now - m_dwLastFrame < 5000)) {
        const CWString error = GetErrorText();
        DrawCentredText(*this, error.GetText(), 0.0f, 0.8f);
    }
    if (status != UPDATE_ARM_IDLE) {
        const CWString title = GetShownTitle(), message = GetMessageText();
        const int type = m_nUpdateType;
        if (type == UPDATE_ARM_UI || type == UPDATE_ARM_LOGO || type == UPDATE_ARM_RES) {
            if (type != UPDATE_ARM_UI) {
                DrawCentredText(*this, title.GetText(), 160.0f, 1.3f);
                DrawCentredText(*this, message.GetText(), 80.0f, 1.0f);
            }
            // The spinner turns 6 degrees per drawn frame, a full turn in 60 frames, so its speed
            // follows the frame rate.
            m_fSpin -= 6.0f;
            // Keeps the angle from growing without limit: -354 becomes -360 and is put back to 0.
            if (m_fSpin <= -360.0f) m_fSpin += 360.0f;
            Transform t;
            // The current transform is read first and only its rotation changed, so the position
            // and scale set in Initialize are kept.
            m_spinner.GetTransform(&t);
            t.rz = m_fSpin;
            m_spinner.SetTransform(t);
            m_spinner.SetAlpha(GetAlpha(), FALSE);
            m_spinner.Render();
        } else if (type == UPDATE_ARM_ALL || type == 5) {
            DrawCentredText(*this, title.GetText(), 160.0f, 1.3f);
            DrawCentredText(*this, message.GetText(), 80.0f, 1.0f);
            WCHAR percent[16];
            const int progress = m_nProgress;
            // Integer division rounds down, so 100% appears only when the progress has reached its
            // maximum.
            swprintf_s16(percent, 16, u"%d%%", progress * 100 / UPDATE_ARM_PROGRESS_MAX);
            DrawCentredText(*this, percent, -30.0f, 1.0f);
            m_progress.SetValue(progress, FALSE);
            m_progress.SetAlpha(GetAlpha(), FALSE);
            m_progress.Render();
        }
    } else {
        m_btnBack.Render();
        m_btnAll.Render();
        m_btnLogo.Render();
    }
    EndRender();
}
