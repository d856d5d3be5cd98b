/*
 * Sends the MCU's update image from the USB disk to the MCU and shows the progress. Entering the
 * page starts a worker that runs UpdateMcu: it waits until the MCU reports ready, requests the
 * update, reads and checks the image, then sends it chunk by chunk. Status messages reach the
 * worker through m_hReady and acknowledgements through m_hAckEvent, while m_hStop ends its pauses.
 * The two texts are shared under m_textLock. StopUpdateThread must come before the sender and the
 * events are released.
 */
#include "devices/update/PanelUpdate.h"

#include <cstdio>
#include <new>

#include "core/CommanderEx.h"
#include "core/GUI_Quorel.h"
#include "core/GlobalHelpers.h"
#include "core/McuCommands.h"
#include "core/McuPacketSender.h"
#include "core/Messages.h"
#include "devices/update/UpdateText.h"
#include "gl/ScreenMetrics.h"
#include "gl/TextGL.h"
#include "platform/Files.h"
#include "platform/Kernel.h"
#include "platform/Log.h"
#include "platform/Window.h"

namespace {

constexpr UINT kStrUpdatingMcu = 227;   // "Updating MCU..."
constexpr UINT kStrDoNotCutPower = 228; // "Do not cut off the power supply!"
constexpr UINT kStrNoUpdateFiles = 229; // "No valid update files found!"
constexpr UINT kStrUpdateComplete = 230;
constexpr WPARAM kUpdateStarted = 2, kUpdateDone = 1;

// Size 0 still gives a block of one byte, so an empty file also yields a real pointer. When memory
// runs out, new throws and ReadWhole catches it.
BYTE* AllocImage(size_t size) {
    return new BYTE[size ? size : 1];
}

} // namespace

// The worker loads this pointer for each read. A replacement has to return memory from new[],
// because the unique_ptr in ReadWhole releases it with delete[].
std::atomic<CPanelUpdate::ImageAllocator> CPanelUpdate::s_pfnAllocImage{&AllocImage};

// The whole file in memory; memory running out is a failed read like any other, never an
// exception on the worker.
bool CPanelUpdate::ReadWhole(const WCHAR* path, std::unique_ptr<BYTE[]>* out, size_t* outSize) {
    FILE* f = plat_wfopen(path, u"rb");
    if (!f) return false;
    bool ok = fseek(f, 0, SEEK_END) == 0;
    const long size = ok ? ftell(f) : -1;
    ok = ok && size >= 0 && fseek(f, 0, SEEK_SET) == 0;
    if (ok) {
        // The image of an earlier attempt is released first, so two of them are not in memory
        // together.
        out->reset();
        try {
            out->reset(s_pfnAllocImage.load()(size_t(size)));
        } catch (const std::bad_alloc&) {
            ok = false;
        }
        ok = ok && *out && (size == 0 || fread(out->get(), 1, size_t(size), f) == size_t(size));
    }
    fclose(f);
    *outSize = ok ? size_t(size) : 0;
    if (!ok) out->reset();
    return ok;
}

const WCHAR CPanelUpdate::kMcuBin[] = u"\\USB Disk\\MCU.bin";
const WCHAR CPanelUpdate::kChecksum[] = u"\\USB Disk\\Checksum_MCU.txt";

CPanelUpdate::CPanelUpdate() {
    // Manual-reset, so one stop request ends the current wait and all that follow, until
    // StartUpdateThread resets it.
    m_hStop = CreateEvent(nullptr, TRUE, FALSE, nullptr);
}

CPanelUpdate::~CPanelUpdate() {
    StopUpdateThread(5000);
    delete m_pSender;
    if (m_hAckEvent) CloseHandle(m_hAckEvent);
    if (m_hReady) CloseHandle(m_hReady);
    if (m_hStop) CloseHandle(m_hStop);
}

BOOL CPanelUpdate::Initialize(int id, CPanelGL* parentPanel, CSkinGL* skin, CTextGL* textObject, HWND hWnd,
                              HINSTANCE hInstance, HINSTANCE hPrevInstance, LPWSTR lpCmdLine, int nCmdShow) {
    CPanelGL::Initialize(id, parentPanel, skin, textObject, hWnd, hInstance, hPrevInstance, lpCmdLine,
                         nCmdShow);
    SetCanQuit(FALSE);
    m_hAckEvent = CreateEvent(nullptr, FALSE, FALSE, u"MCU_UPDATE_ACK_EVENT");
    m_hReady = CreateEvent(nullptr, FALSE, FALSE, nullptr);
    SetStatus(kStrUpdatingMcu);
    SetMessage(kStrDoNotCutPower);
    MakeProgressBar(m_progress, this, skin, MCU_UPDATE_PROGRESS_MAX);
    return TRUE;
}

// The worker changes the texts while Render reads them, so both sides go through the lock.
void CPanelUpdate::SetMessage(UINT id) {
    std::lock_guard<std::mutex> g(m_textLock);
    m_strMessage.SetText(GetResourceString(id));
}

void CPanelUpdate::SetStatus(UINT id) {
    std::lock_guard<std::mutex> g(m_textLock);
    m_strStatus.SetText(GetResourceString(id));
}

CWString CPanelUpdate::GetMessageText() {
    std::lock_guard<std::mutex> g(m_textLock);
    return m_strMessage;
}

CWString CPanelUpdate::GetStatusText() {
    std::lock_guard<std::mutex> g(m_textLock);
    return m_strStatus;
}

void CPanelUpdate::OnEnterPanel(int param, int type, CObjectGL* reference) {
    CPanelGL::OnEnterPanel(param, type, reference);
    DebugPrintf(u"--->>CPanelUpdate OnEnterPanel :%d,%d,%d\n", param, type, reference ? 1 : 0);
    SetAlpha(type ? 0.1f : 1.0f, FALSE);
    if (type) SetAlpha(1.0f, TRUE);
    SetCanQuit(FALSE);
    if (!m_bThreadStarted) StartUpdateThread();
    // A nonzero param is taken as an MCU status. It wakes the worker only if it differs from the
    // last one stored, so entering again with the same value gives no new ready signal.
    if (param != 0 && DWORD(param) != m_dwStatus) {
        m_dwStatus = DWORD(param);
        DebugPrintf(u"--->>CPanelUpdate OnEnterPanel :%d\n", param);
        if (m_hReady) SetEvent(m_hReady);
    }
}

void CPanelUpdate::OnQuitPanel(int param, int type, CObjectGL* reference) {
    // Leaving the page (only possible once it allows it) never leaves a worker behind.
    StopUpdateThread(3000);
    CPanelGL::OnQuitPanel(param, type, reference);
    SetAlpha(0.0f, TRUE);
}

void CPanelUpdate::OnBack() {
    if (g_pGUI) g_pGUI->ReturnToPrevPanel(0);
}

void CPanelUpdate::OnSystemPowerStatePrepare(int state) {
    CPanelGL::OnSystemPowerStatePrepare(state);
    // The resume flag is set only if a worker was running, so a finished update does not start
    // over at power-on. A second power-down message finds no worker and leaves the flag as it is.
    if (state == 0 || state == 3) {
        // Nothing streams while the unit is down; the update is not over, so the page stays and
        // the worker starts again from the beginning at the power-on.
        if (m_bThreadStarted) {
            StopUpdateThread(3000);
            m_bResumeAtPowerOn = TRUE;
        }
    } else if (state == 1 && m_bResumeAtPowerOn) {
        m_bResumeAtPowerOn = FALSE;
        DebugPrintf(u"--->>CPanelUpdate power on, the MCU update starts again\n");
        StartUpdateThread();
        // The MCU's update status came before; its request below asks for it again.
        if (m_dwStatus != 0 && m_hReady) SetEvent(m_hReady);
    }
}

void CPanelUpdate::HandleControlMSG(int idControl, int wMsg, int wPara, void* lpPara) {
    if (idControl == 3104) OnBack();
}

// Reacts to the MCU update status alone. A nonzero status releases the worker's WaitReady; a zero
// is stored and logged.
void CPanelUpdate::OnMCUCmd(WPARAM wParam, CCommanderEx* commander) {
    if (!commander || wParam != (0x10000 | MCU_UPDATE_STATUS)) return;
    m_dwStatus = commander->GetMcuStatus(MCU_UPDATE_STATUS);
    DebugPrintf(u"--->>CPanelUpdate MCU_UPDATE_STATUS:%d\n", int(m_dwStatus));
    if (m_dwStatus != 0 && m_hReady) SetEvent(m_hReady);
}

void CPanelUpdate::OnUpdateAck(BYTE ack) {
    if (!m_hAckEvent) return;
    // The answer is attached before the event is set, so whoever wakes up reads this byte and not
    // the one before.
    SetEventData(m_hAckEvent, ack);
    SetEvent(m_hAckEvent);
}

BOOL CPanelUpdate::RequestUpdate() {
    // Clears a ready signal left from earlier, so that only a status arriving after this request
    // ends the wait that follows. Clearing it after the send could lose a quick answer.
    if (m_hReady) ResetEvent(m_hReady);
    DebugPrintf(u"CPanelUpdate:: RequestUpdate \n");
    if (CCommanderEx* link = GetCommander()) link->SendValue(_ARM_MCU_UPDATE, 1, FALSE);
    return TRUE;
}

void CPanelUpdate::CancelUpdate() {
    DebugPrintf(u"CPanelUpdate:: CancelUpdate \n");
    if (CCommanderEx* link = GetCommander()) link->SendValue(_ARM_MCU_UPDATE, 0, FALSE);
}

// Hands over one chunk and blocks until the sender reports how it went. FALSE means that the chunk
// does not count as delivered, and UpdateMcu offers it again. The sender is made at the first
// chunk and reused for the later ones.
BOOL CPanelUpdate::SendChunk(const BYTE* bytes, DWORD count, DWORD delay) {
    if (!m_pSender) {
        m_pSender = new (std::nothrow) CMcuUpdateSender;
        if (!m_pSender) return FALSE;
        m_pSender->SetPort(GetCommander());
    }
    if (!m_pSender->Enqueue(0, bytes, count, delay)) return FALSE;
    return m_pSender->WaitDone() != 0;
}

void CPanelUpdate::StartUpdateThread() {
    m_bThreadStarted = TRUE;
    // A stop request from the previous run is still set; without the reset the new worker would
    // end at its first pause.
    ResetEvent(m_hStop);
    if (HWND ui = m_hWnd) PostMessage(ui, WM_MCU_UPDATE_STATE, kUpdateStarted, 0);
    // A worker that finished by itself clears m_bThreadStarted but leaves its handle, which is
    // released here.
    if (m_hThread) CloseHandle(m_hThread);
    m_hThread = CreateThread(nullptr, 0, &CPanelUpdate::UpdateMcuThreadPro, this, 0, nullptr);
    if (!m_hThread) m_bThreadStarted = FALSE;
}

void CPanelUpdate::StopUpdateThread(DWORD timeoutMs) {
    if (!m_hThread) return;
    SetEvent(m_hStop);
    if (m_pSender) m_pSender->Stop(); // ends a wait for an acknowledgement
    // After a timeout the sender is left in place, since the worker may still be inside one of its
    // calls.
    if (WaitForSingleObject(m_hThread, timeoutMs) != WAIT_OBJECT_0) {
        DebugPrintf(u"ERR:[CPanelUpdate::StopUpdateThread]: the update thread did not end in %u ms\r\n",
                    unsigned(timeoutMs));
    } else {
        // A stopped sender sends nothing more: the next run makes its own.
        delete m_pSender;
        m_pSender = nullptr;
    }
    CloseHandle(m_hThread);
    m_hThread = nullptr;
    m_bThreadStarted = FALSE;
}

BOOL CPanelUpdate::Stopping() const {
    return WaitForSingleObject(m_hStop, 0) == WAIT_OBJECT_0;
}

// TRUE means ready; FALSE stands for a timeout as well as a stop, so callers test Stopping() to
// tell them apart. m_hStop comes first in the array and therefore wins when both events are set.
BOOL CPanelUpdate::WaitReady(DWORD ms) {
    HANDLE both[2] = {m_hStop, m_hReady};
    return WaitForMultipleObjects(2, both, FALSE, ms) == WAIT_OBJECT_0 + 1;
}

// A sleep that a stop request cuts short: TRUE after the full time, FALSE when the worker has to
// end.
BOOL CPanelUpdate::Pause(DWORD ms) {
    return WaitForSingleObject(m_hStop, ms) != WAIT_OBJECT_0;
}

DWORD CPanelUpdate::UpdateMcuThreadPro(LPVOID param) {
    auto* self = static_cast<CPanelUpdate*>(param);
    DebugPrintf(u"CPanelUpdate::UpdateMcuThreadPro ++\n");
    if (self->Pause(1000)) self->UpdateMcu();
    DebugPrintf(u"CPanelUpdate::UpdateMcuThreadPro --\n");
    return 0;
}

void CPanelUpdate::UpdateMcu() {
    DebugPrintf(u"\n*************wait for MCU update ready *************\n");
    // Every 3 seconds without a ready status, the MCU link is initialised again and the wait goes
    // on, with no limit on the number of rounds.
    while (!WaitReady(3000)) {
        if (Stopping()) return;
        if (CCommanderEx* link = GetCommander()) link->IniMCU();
    }
    DebugPrintf(u"\n************* MCU update is ready *************\n");
    if (!Pause(1000)) return;
    // The request is repeated every 5 seconds until a status answers it. The loop also ends on a
    // stop, hence the test behind it.
    do {
        RequestUpdate();
    } while (!WaitReady(5000) && !Stopping());
    if (Stopping()) return;
    // MCU.bin is read once: the bytes whose checksum held are the bytes sent.
    std::unique_ptr<BYTE[]> image;
    size_t size = 0;
    // Tries again every 2 seconds, so a disk plugged in later or files replaced meanwhile are
    // picked up without leaving the page.
    for (;;) {
        if (ReadWhole(kMcuBin, &image, &size) && CheckMCUUpdateData(image.get(), size, kChecksum)) break;
        DebugPrintf(u"Can not found %s\n", kMcuBin);
        SetMessage(kStrNoUpdateFiles);
        if (!Pause(2000)) return;
    }
    // Puts the warning back, which the message about missing files may have replaced.
    SetMessage(kStrDoNotCutPower);
    DebugPrintf(u"\n*************Get MCU update file: %s*************\n", kMcuBin);
    DebugPrintf(u"\n*************Get MCU update file SUCCEED, size:%d*************\n", int(size));
    if (!Pause(1000)) return;
    size_t offset = 0;
    while (offset < size) {
        const DWORD count = DWORD(size - offset <= MCU_UPDATE_CHUNK ? size - offset : MCU_UPDATE_CHUNK);
        // The offset moves on only after a delivered chunk, so a failed one is sent again from the
        // same place after a second and the MCU gets the image without gaps.
        if (SendChunk(image.get() + offset, count, 0)) {
            offset += count;
        } else if (!Pause(1000)) {
            return;
        }
        // The product is computed in 64 bits so that it cannot overflow for a large image. Half
        // the bytes sent gives half the maximum, and the last chunk gives exactly the maximum.
        m_iProgress = int(uint64_t(offset) * MCU_UPDATE_PROGRESS_MAX / size);
    }
    // For an empty image the loop above does not run, which also avoids the division by zero, so
    // the bar is filled here.
    if (size == 0) m_iProgress = MCU_UPDATE_PROGRESS_MAX;
    image.reset();
    SetStatus(kStrUpdateComplete);
    if (!Pause(1000)) return;
    CancelUpdate();
    // Cleared before leaving is allowed, so that entering the page again later starts a new
    // worker.
    m_bThreadStarted = FALSE;
    SetCanQuit(TRUE);
    if (HWND ui = m_hWnd) PostMessage(ui, WM_MCU_UPDATE_STATE, kUpdateDone, 0);
    Pause(2000);
}

void CPanelUpdate::Render() {
    if (!BeginRender()) return;
    const CWString status = GetStatusText(), message = GetMessageText();
    DrawCentredText(*this, status.GetText(), 160.0f, 1.4f);
    DrawCentredText(*this, message.GetText(), 80.0f, 1.3f);
    WCHAR percent[16];
    // Read once, so the number and the bar agree within a frame even if the worker moves on
    // meanwhile.
    const int progress = m_iProgress;
    // The division rounds down, so 100% appears only when the whole image has been sent.
    swprintf_s16(percent, 16, u"%d%%", progress * 100 / MCU_UPDATE_PROGRESS_MAX);
    DrawCentredText(*this, percent, -30.0f, 1.4f);
    m_progress.SetValue(progress, FALSE);
    m_progress.SetAlpha(GetAlpha(), FALSE);
    m_progress.Render();
    EndRender();
}
