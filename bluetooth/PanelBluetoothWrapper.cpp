/*
 * Runs the unit's Bluetooth for the UI: starts and stops the stack, turns its events into page and
 * status bar updates, and sends commands, keys and timer work to it. The stack calls __CoCallBack
 * on its own threads, which copies the event into a record and posts it to the window; OnBTEvent
 * then handles and frees that record on the UI thread. Initialize must run before the stack
 * starts, because it sets the window and the pending set that the callback needs. Long waits and
 * retries are timers that come back through OnTimer.
 */
#include "bluetooth/PanelBluetoothWrapper.h"

#include <cstring>
#include <mutex>
#include <unordered_set>

#include "bluetooth/BtAdapter.h"
#include "bluetooth/BtPageSettings.h"
#include "bluetooth/PanelBluetoothA2dp.h"
#include "bluetooth/PanelBluetoothMain.h"
#include "bluetooth/PanelBluetoothTalking.h"
#include "core/AppConfigProxy.h"
#include "core/GUI_Quorel.h"
#include "core/GlobalHelpers.h"
#include "core/Messages.h"
#include "core/PanelId.h"
#include "core/RegistryKey.h"
#include "core/SettingsStore.h"
#include "core/WinMain.h"
#include "home/StatusBarEx.h"
#include "platform/Format.h"
#include "platform/Text.h"
#include "projection/CarplayAdapter.h"

// Set by Initialize and cleared by the destructor. TimerProc has no user argument, so this pointer
// is how a timer reaches the controller.
CPanelBluetoothWrapper* g_pBtWrapper = nullptr;

namespace {

// Where the host callback posts, and the records posted and not yet handled: a record still
// queued when the program ends is freed by the controller's destructor. Under g_eventLock, which
// the stack's threads take while they post.
std::mutex g_eventLock;
HWND g_hBtEventWnd = nullptr;
std::unordered_set<BtEventMsg*>* g_pPending = nullptr;

const WCHAR kHciKey[] = u"SOFTWARE\\Microsoft\\Bluetooth\\hci\\";
const WCHAR kIdentKey[] = u"Ident\\";

// Copies an address with its colons turned into dashes, so "AA:BB:CC" becomes "AA-BB-CC". It cuts
// the text at cch - 1 characters and closes it, so cch must be at least 1; a null address gives an
// empty string. Addresses must go through here before they are compared with
// m_strConnectedDevAddr, which holds the dashed form.
void CopyAddrAsDeviceText(const WCHAR* addr, WCHAR* out, size_t cch) {
    size_t i = 0;
    for (; addr && addr[i] && i + 1 < cch; ++i)
        out[i] = addr[i] == u':' ? u'-' : addr[i];
    out[i] = 0;
}

// The test covers a timer message that is still on its way when the controller has been destroyed.
void TimerProc(HWND, UINT, UINT_PTR id, DWORD) {
    if (g_pBtWrapper) g_pBtWrapper->OnTimer(id);
}

} // namespace

// ---- BtList -----------------------------------------------------------------------------------------

void BtList::Reset() {
    // The payload is freed according to the event it came with, so eventId must still be the old
    // one here.
    if (data) FreeBtEventData(eventId, data);
    data = nullptr;
    count = 0;
    // Goes up on each reset, even of an empty list, so a changed serial means that pointers into
    // the old data must be dropped.
    ++serial;
}

// Takes the payload over from the record, while the record itself stays with the caller. Reset has
// to come before eventId is replaced, or the old data would be freed under the wrong event. For
// the list events length is a number of records, not of bytes, which is why it becomes count
// directly.
void BtList::TakeFrom(BtEventMsg* msg) {
    Reset();
    eventId = msg->eventId;
    data = TakeBtEventData(msg);
    count = data ? msg->length : 0;
}

// ---- life ---------------------------------------------------------------------------------------------

CPanelBluetoothWrapper::CPanelBluetoothWrapper() = default;

CPanelBluetoothWrapper::~CPanelBluetoothWrapper() {
    if (g_pBtWrapper == this) {
        // Under the lock a stack thread either finishes its post first, and its record is freed
        // below, or finds no window and drops its event.
        std::lock_guard<std::mutex> g(g_eventLock);
        g_hBtEventWnd = nullptr;
        g_pBtWrapper = nullptr;
        if (g_pPending)
            for (BtEventMsg* m : *g_pPending)
                FreeBtEventMsg(m);
        delete g_pPending;
        g_pPending = nullptr;
    }
    // TimerProc works through the global pointer, so timers left running would fire for nothing.
    // StopTimer needs m_hWnd, which is still valid as a member at this point.
    for (UINT id : {TIMER_BT_PLAY_PAUSE, TIMER_BT_UPDATE_PHONEBOOK, TIMER_BT_UPDATE_PLAY_INFO, TIMER_BT_151,
                    TIMER_BT_AUTO_CANCLE_DOWNLOAD_PB, TIMER_BT_AUTO_CANCLE_DOWNLOAD_CALLLOG,
                    TIMER_BT_CARPLAY_POWER_ON, TIMER_BT_AUTO_POWER_OFF, TIMER_BT_DELAY_LOAD,
                    TIMER_BT_AUTO_DOWNLOAD_CALLLOG, TIMER_BT_STARTUP_STEPS, TIMER_BT_REPORT_POWER_OFF,
                    TIMER_BT_REPORT_POWER_ON, TIMER_BT_MONITOR_INI_STATUS, TIMER_BT_MONITOR_A2DP_CONNECTION})
        StopTimer(id);
    FreeStoredPhonebook();
    m_strLocalName.Free();
    m_strModuleInfo.Free();
}

// Reads from the store that was handed in, or else from the pages' shared one. With neither it
// gives 0, which for bBluetoothPowerOn reads as switched off.
DWORD CPanelBluetoothWrapper::Word(int index) const {
    CSettingsStore* s = m_pSettings ? m_pSettings : BtPageSettingsStore();
    return s ? s->GetWord(index) : 0;
}

void CPanelBluetoothWrapper::SetWord(int index, DWORD value) {
    CSettingsStore* s = m_pSettings ? m_pSettings : BtPageSettingsStore();
    if (s) s->SetWord(index, value);
}

DWORD CPanelBluetoothWrapper::CurrentPage() const {
    return Word(Settings::idCurPanel);
}

DWORD CPanelBluetoothWrapper::CurrentSource() const {
    return Word(Settings::idCurSRC);
}

BOOL CPanelBluetoothWrapper::IsBtLikePageCurrent() const {
    const DWORD p = CurrentPage();
    return p == 0x40002 || p == 0xBFFFF || p == 0x12FFFF || p == 0x16FFFF;
}

// A Windows timer repeats until it is killed, so one-shot work has to call StopTimer in its
// handler. Starting an id that is already running replaces its interval and begins the wait again.
// Before Initialize has set the window this does nothing.
void CPanelBluetoothWrapper::StartTimer(UINT id, UINT ms) {
    if (m_hWnd) SetTimer(m_hWnd, id, ms, TimerProc);
}

void CPanelBluetoothWrapper::StopTimer(UINT id) {
    if (m_hWnd) KillTimer(m_hWnd, id);
}

// Leaves the display alone unless a Bluetooth page is showing, so a power change does not pull the
// user out of another page.
void CPanelBluetoothWrapper::SwitchHomeIfBluetoothShown() {
    if (GET_PANEL_CLASS_ID(CurrentPage()) == UI_CLASS_BLUETOOTH)
        SwitchPage(UI_CLASS_HOME, -1, 0, 0, nullptr, 0);
}

BOOL CPanelBluetoothWrapper::Initialize(int id, CPanelGL* parentPanel, CSkinGL* skin, CTextGL* textObject,
                                        HWND hWnd, HINSTANCE hInstance, HINSTANCE hPrevInstance,
                                        LPWSTR lpCmdLine, int nCmdShow) {
    CPanelGL::Initialize(id, parentPanel, skin, textObject, hWnd, hInstance, hPrevInstance, lpCmdLine,
                         nCmdShow);
    g_pBtWrapper = this;
    {
        std::lock_guard<std::mutex> g(g_eventLock);
        // From here on the callback may post, so this has to be done before IniBTModule hands the
        // callback to the stack.
        g_hBtEventWnd = hWnd;
        if (!g_pPending) g_pPending = new std::unordered_set<BtEventMsg*>;
    }
    // The wish is saved before the branches below, since OnNotifyPowerStatus(0) writes 0 into the
    // setting. With the setting at 1 and a CarPlay session running, the setting ends at 0 but
    // m_bBtWanted stays 1, and OnCarPlayMsg uses that to switch Bluetooth back on.
    m_bRememberedPower = m_bBtWanted = Word(Settings::bBluetoothPowerOn) ? 1 : 0;
    if (m_bCarPlaySession || !Word(Settings::bBluetoothPowerOn)) {
        m_bPowerOn = 0;
        OnNotifyPowerStatus(0);
    } else if (GetTickCount() < BT_START_DELAY_MS) {
        // GetTickCount counts from system start, so the delay is measured from there and not from
        // the creation of this panel. A late start skips the wait altogether.
        const DWORD wait = BT_START_DELAY_MS - GetTickCount();
        DebugPrintf(u"MSG:[CPanelBluetoothWrapper::Initialize]: delay load bt after %d ms \r\n",
                    static_cast<int>(wait));
        StartTimer(TIMER_BT_DELAY_LOAD, wait);
    } else {
        IniBTModule();
    }
    return TRUE;
}

// The pages are borrowed, not owned: the destructor does not delete them. A page may be null, so
// code that uses one tests it first.
void CPanelBluetoothWrapper::SetPanels(CPanelBluetoothMain* main, CPanelBluetoothTalking* talking,
                                       CPanelBluetoothA2dp* music) {
    m_pMain = main;
    m_pTalking = talking;
    m_pMusic = music;
}

// The callback gets the address and passkey when a pair request arrives, and two null pointers
// when a new paired list arrives, so it must accept null for both.
void CPanelBluetoothWrapper::SetPairRequestCallback(BtPairRequestProc proc, void* user) {
    m_pfnPairRequest = proc;
    m_pPairRequestUser = user;
}

// Compares with the address text as the records hold it, with no change of colons to dashes, and
// ignores case. A null address counts as not paired.
BOOL CPanelBluetoothWrapper::IsDevicePaired(const WCHAR* address) {
    if (!address) return 0;
    const auto* r = m_pairedList.As<BtDeviceRecord>();
    for (LONG i = 0; i < m_pairedList.count; ++i)
        if (wcsicmp16(r[i].addr, address) == 0) return 1;
    return 0;
}

void CPanelBluetoothWrapper::OnPairRequestFromAndroidAuto(const WCHAR* address) {
    // Kept in dashed form so that it can be compared with the connected device here and with a
    // later pair request in OnBTEvent.
    CopyAddrAsDeviceText(address, m_strAndroidAutoPairAddr, 20);
    if (m_strConnectedDevId[0] && wcsicmp16(m_strConnectedDevAddr, m_strAndroidAutoPairAddr) != 0) {
        DebugPrintf(u"MSG:[OnPairRequestFromAndroidAuto]:  disconnect current device, %s\r\n",
                    m_strConnectedDevAddr);
        BT_ConnectPairedDevice(m_strConnectedDevId, 0, 0);
        // Cleared at once instead of waiting for the next device list, so that command 2 does not
        // send a second disconnect for the same device.
        m_strConnectedDevId[0] = 0;
    }
}

// ---- the host callback (any thread) ------------------------------------------------------------------

void CPanelBluetoothWrapper::__CoCallBack(unsigned eventId, int param, void* data, int length) {
    DebugPrintf(u"__CoCallBack ID=0x%x, dataID=%d, len=%d\r\n", eventId, param, length);
    // Dropped before the lock is taken and before a record is made, so serial data costs the UI
    // thread nothing.
    if (eventId == FLC_BT_EVENT_SPP_DATA) return;
    // The lock spans both the post and the insert. The UI thread may receive the message at once,
    // but OnBTEvent must take the same lock to erase it. Without that, a record could be handled
    // and freed before its insert, and the destructor would free it a second time.
    std::lock_guard<std::mutex> g(g_eventLock);
    if (!g_hBtEventWnd || !g_pPending) return;
    BtEventMsg* msg = CreateBtEventMsg(eventId, param, data, length);
    if (!msg) return;
    // A successful post hands the record to the UI thread. On failure, for instance with a full
    // message queue, nobody will receive it, so it is freed on the spot.
    if (PostMessage(g_hBtEventWnd, WM_BT_EVENT, 0, reinterpret_cast<LPARAM>(msg)))
        g_pPending->insert(msg);
    else
        FreeBtEventMsg(msg);
}

// ---- event dispatch (UI thread) ------------------------------------------------------------------------

void CPanelBluetoothWrapper::OnBTEvent(int, BtEventMsg* msg) {
    if (!msg) return;
    {
        // Once the record is out of the pending set, this method alone must free it, which it does
        // at the end.
        std::lock_guard<std::mutex> g(g_eventLock);
        if (g_pPending) g_pPending->erase(msg);
    }
    const LONG param = msg->param;
    // This points into the record and dies with it at the end of the method, so handlers that keep
    // the text have to copy it.
    const WCHAR* text =
        BtEventCarriesText(msg->eventId) && msg->data ? reinterpret_cast<const WCHAR*>(msg->data) : nullptr;
    CBarGL* bar = StatusBar();
    switch (msg->eventId) {
    case FLC_BT_EVENT_ADAPTER_ON:
        if (param == 1) {
            OnIniStatus(1);
        } else {
            // Has the same effect as OnIniStatus(0): the start is over, the time is noted, and
            // m_bInited stays as it was.
            DebugPrintf(u"MSG:[CPanelBluetoothWrapper::OnIniStatus]: bSucc:%d, %d\r\n", 0,
                        static_cast<int>(GetTickCount()));
            m_bInitializing = 0;
            m_dwInitReportTick = GetTickCount();
        }
        break;
    case FLC_BT_EVENT_ADAPTER_OFF:
        DebugPrintf(u"MSG:[CPanelBluetoothWrapper::OnDeiniStatus]: bSucc:%d\r\n", param == 1);
        // The flag falls when the stack reports that it is down, not when SetBTPower asks for it.
        // Until then SetBTPower(1) still sees a running stack.
        if (param == 1) m_bInited = 0;
        break;
    case FLC_BT_EVENT_SIGNAL:
        m_iSignal = param;
        // The two -1 arguments stand in the places of the battery and service values, which this
        // event does not carry.
        if (bar) bar->SetBTStatus(m_iHfpState, param, -1, -1);
        break;
    case FLC_BT_EVENT_BATTERY:
        m_iBattery = param;
        if (bar) bar->SetBTStatus(m_iHfpState, -1, param, -1);
        break;
    case FLC_BT_EVENT_SERVICE:
        if (bar) bar->SetBTStatus(m_iHfpState, -1, -1, param);
        break;
    case FLC_BT_EVENT_HFP_CONNECT_STATE:
        // The device id is stored just after this call. That is early enough, because the music
        // reconnect which uses it first runs from a timer 5000 ms later.
        OnNotifyHfpConnected(param == 1);
        DebugPrintf(u"###HFP_CONNECT_STATE_CONNECT = %d, id=%s\r\n", param, text ? text : u"");
        if (text) BtCopyText(m_strCurDeviceID, text);
        break;
    case FLC_BT_EVENT_A2DPCONNECT_STATE:
        DebugPrintf(u"###FLC_BT_EVENT_A2DPCONNECT_STATE = %d\r\n", param);
        OnNotifyA2dpConnected(param == 1);
        break;
    case FLC_BT_EVENT_AVRCP_CONNECT_STATE:
        if (m_pMain) m_pMain->RestoreDeviceControls();
        break;
    case FLC_BT_EVENT_OPERATOR:
        if (auto* sb = dynamic_cast<CStatusBarEx*>(bar)) sb->SetOperatorName(0, text);
        break;
    case FLC_BT_EVENT_RING_TONE:
        if (param == 0 && g_hUIWnd) SendMessage(g_hUIWnd, WM_PLAY_RING, 1, 0);
        break;
    case FLC_BT_EVENT_INQUIRY_DEVICE:
        DebugPrintf(u"###FLC_BT_EVENT_INQUIRY_DEVICE Finish. _data=0x%x\r\n",
                    static_cast<unsigned>(reinterpret_cast<uintptr_t>(msg->data)));
        m_foundList.TakeFrom(msg);
        if (m_pMain) m_pMain->OnInquiryFinished();
        OnNotifyDeviceListChanged();
        break;
    case FLC_BT_EVENT_PAIR_REQUEST: {
        if (!msg->data || msg->length < static_cast<LONG>(sizeof(BtPairRequest))) break;
        // Copied because the record is freed at the end of this method, while the user's answer
        // comes later through HandleControlMSG.
        std::memcpy(&m_pairRequest, msg->data, sizeof m_pairRequest);
        // Closes each text by force, so that the formatting and comparing below stop inside the
        // structure even if a field arrived completely filled.
        m_pairRequest.name[31] = m_pairRequest.addr[17] = m_pairRequest.passkey[9] = m_pairRequest.id[4] = 0;
        m_bHasPairRequest = 1;
        WCHAR dev[20];
        CopyAddrAsDeviceText(m_pairRequest.addr, dev, 20);
        // Android Auto pairs its own phone without asking; any other phone still gets the box.
        if (m_bAndroidAutoConnected && m_strAndroidAutoPairAddr[0] &&
            wcsicmp16(dev, m_strAndroidAutoPairAddr) == 0)
            BT_PairDevice(m_pairRequest.id, 1);
        else
            ShowPairBox();
        // Called for requests that were accepted automatically as well as for those that show the
        // box.
        if (m_pfnPairRequest) m_pfnPairRequest(m_pairRequest.addr, m_pairRequest.passkey, m_pPairRequestUser);
        break;
    }
    case FLC_BT_EVENT_PAIR_RESULT:
        if (m_pMain) m_pMain->RestoreDeviceControls();
        // A failed pairing redraws from the lists already held. After a success the rows are
        // rebuilt when a paired list event comes.
        if (param != 1) OnNotifyDeviceListChanged();
        break;
    case FLC_BT_EVENT_PAIRED_LIST:
        m_pairedList.TakeFrom(msg);
        OnNotifyDeviceListChanged();
        if (m_pfnPairRequest) m_pfnPairRequest(nullptr, nullptr, m_pPairRequestUser);
        break;
    case FLC_BT_EVENT_LOCAL_ADDRESS:
        OnLocalAddress(text);
        break;
    case 22:
        OnNotifyDeviceListChanged();
        break;
    case FLC_BT_EVENT_DEVICE_FOUND:
        m_foundList.TakeFrom(msg);
        OnNotifyDeviceListChanged();
        break;
    case FLC_BT_EVENT_CALL_COUNT:
        OnNotifyCallCount(param);
        break;
    case FLC_BT_EVENT_CALL_STATUS:
        // Here length is in bytes, unlike in the list events. A shorter payload is ignored, since
        // the copy takes a whole BtCallRecord.
        if (msg->data && msg->length >= static_cast<LONG>(sizeof(BtCallRecord))) {
            BtCallRecord r;
            std::memcpy(&r, msg->data, sizeof r);
            r.name[31] = r.number[19] = 0;
            OnNotifyCallStatus(&r);
        }
        break;
    case FLC_BT_EVENT_AUDIO_TRANSFER:
        OnNotifyAudioTransferMode(param);
        break;
    case FLC_BT_EVENT_MICROPHONE:
        OnNotifyMicState(param);
        break;
    case FLC_BT_EVENT_PB_SYNC:
        OnNotifyPBSyncState(param);
        break;
    case FLC_BT_EVENT_PHONEBOOK: {
        // The page's contacts may point into the last list: it is replaced only by a list that
        // will be shown (asked for and not empty), which SavePhonebook puts on the page at once.
        const BOOL asked =
            m_bPhonebookRequested || m_bAutoDownloadFlag || (m_pMain && m_pMain->GetPhonebookState() == 1);
        // A list that is empty or was not asked for leaves the shown contacts alone. SavePhonebook
        // is still told with 0, and the unused payload is freed with the record.
        const BOOL arrived = asked && msg->data && msg->length > 0;
        if (arrived) m_phonebookList.TakeFrom(msg);
        SavePhonebook(arrived);
        break;
    }
    case FLC_BT_EVENT_CALL_HISTORY:
        if (param == 0) {
            // The answer is here, so the timeout must not run on: it would report the end of the
            // sync again, with a count of 0.
            StopTimer(TIMER_BT_AUTO_CANCLE_DOWNLOAD_CALLLOG);
            m_bDownloading = 0;
            // The rows point into the old call log, which TakeFrom frees, so they have to go
            // first.
            if (m_pMain) m_pMain->ClearCallLogList();
            m_callLogList.TakeFrom(msg);
            FillCallHistory();
            if (m_pMain) m_pMain->OnPhonebookSyncEnded(m_callLogList.count);
        }
        break;
    case FLC_BT_EVENT_AUDIO_SOURCE_STATE:
        // For this event length carries a second value, not the size of a payload.
        OnNotifyAudioSourceState(param, msg->length);
        break;
    case FLC_BT_EVENT_PLAY_STATUS:
        OnNotifyPlayStatus(static_cast<BtPlayStatus>(param));
        break;
    case FLC_BT_EVENT_TRACK_ATTRIBUTES:
        // While Android Auto is connected the music page is not given the phone's Bluetooth track
        // texts.
        if (!m_bAndroidAutoConnected && m_pMusic && msg->data &&
            msg->length >= static_cast<LONG>(sizeof(BtTrackAttributes))) {
            BtTrackAttributes t;
            std::memcpy(&t, msg->data, sizeof t);
            t.title[29] = t.artist[29] = t.third[29] = 0;
            m_pMusic->SetTrackInfo(&t);
        }
        break;
    case FLC_BT_EVENT_PLAY_POSITION:
        if (msg->data && msg->length >= static_cast<LONG>(sizeof(BtPlayPosition))) {
            BtPlayPosition p;
            std::memcpy(&p, msg->data, sizeof p);
            OnNotifyPlayPosition(&p);
        }
        break;
    case FLC_BT_EVENT_MODULE_INFO:
        // PostMessage returns before the text is read. The pointer must therefore lead to a member
        // that outlives this record, not to the event's own text.
        m_strModuleInfo.Assign(text);
        PostMessage(g_hUIWnd, WM_BT_STATUS, 3, reinterpret_cast<LPARAM>(m_strModuleInfo.GetText()));
        break;
    case FLC_BT_EVENT_LOCAL_NAME:
        m_strLocalName.Assign(text);
        PostMessage(g_hUIWnd, WM_BT_STATUS, 4, reinterpret_cast<LPARAM>(m_strLocalName.GetText()));
        break;
    case FLC_BT_EVENT_SETTINGS:
        if (msg->data && msg->length >= static_cast<LONG>(sizeof(BtSetup))) {
            BtSetup s;
            std::memcpy(&s, msg->data, sizeof s);
            // Packs the settings into one word for the message. The last two bits are inverted:
            // they are set when their field is 0. With auto connect 1, auto answer 0, auto sync 1,
            // reserved2 0 and family name first 1, the result is 1 + 4 + 8 = 13.
            const DWORD flags = (s.bAutoConnect ? 1u : 0u) | (s.bAutoAnswer ? 2u : 0u) |
                                (s.bAutoSyncPB ? 4u : 0u) | (s.reserved2 == 0 ? 8u : 0u) |
                                (s.bVcardFamilyNameFirst == 0 ? 16u : 0u);
            PostMessage(g_hUIWnd, WM_BT_STATUS, 2, static_cast<LPARAM>(flags));
            m_bAutoDownloadFlag = s.bAutoSyncPB == 1;
        }
        break;
    default:
        break;
    }
    // The cases leave by break and none returns, so each record ends here. A new case must do the
    // same or its record leaks.
    FreeBtEventMsg(msg);
}

void CPanelBluetoothWrapper::ShowPairBox() {
    // The phone's name and the passkey, each with the words that make the box a question.
    const WCHAR* ask = GetResourceString(350);
    // Both resource strings are used as formats with one text argument, so a translation must keep
    // exactly one %s. The built-in English text steps in when a string is missing.
    const WCHAR* key = GetResourceString(351);
    WCHAR question[96], passkey[48];
    swprintf_s16(question, 96, ask ? ask : u"Pair with %s?", m_pairRequest.name);
    swprintf_s16(passkey, 48, key ? key : u"Passkey: %s", m_pairRequest.passkey);
    // The box does not block. Its answer arrives in HandleControlMSG under BT_PAIR_BOX_ID.
    ShowMessageBox(m_hWnd, BT_PAIR_BOX_ID, PanelOnNotify, this, 0, question, passkey, 0, 1,
                   MESSAGE_BOX_NEVER_CLOSE);
}

void CPanelBluetoothWrapper::HandleControlMSG(int idControl, int wMsg, int, void*) {
    // OnIniStatus clears the flag, so an answer to a box left from before a stack restart is
    // ignored, as its request no longer exists.
    if (idControl != BT_PAIR_BOX_ID || !m_bHasPairRequest) return;
    // Button 1 accepts and other results refuse. The id is that of the latest request, since a new
    // one overwrites m_pairRequest.
    BT_PairDevice(m_pairRequest.id, wMsg == 1 ? 1 : 2);
    PlaySoundEffect(0);
}

void CPanelBluetoothWrapper::OnLocalAddress(const WCHAR* address) {
    if (!address) return;
    DebugPrintf(u"###BT local Adress: %s\r\n", address);
    CRegistryKey key;
    // The key is created when it cannot be opened, so the first start on a new unit can store the
    // address too.
    if (!key.Open(HKEY_LOCAL_MACHINE, kHciKey, KEY_ALL_ACCESS)) key.Create(HKEY_LOCAL_MACHINE, kHciKey);
    WCHAR old[64] = {};
    // Writes when the value is missing or different, which saves a registry write on each start
    // with the same address.
    if (!key.QueryString(u"mac", old, 64) || wcscmp16(old, address) != 0) {
        DebugPrintf(u"==save bt mac: %s \r\n", address);
        key.SetString(u"mac", address);
    }
    CCarplayAdapter* cp = CCarplayAdapter::GetInstance();
    // Adds the address when the CarPlay adapter has none, so a repeated event does not add it
    // twice.
    if (cp->GetBluetoothIDCount() == 0) cp->AddBluetoothIDText(address);
}

// ---- power and start-up ---------------------------------------------------------------------------------

BOOL CPanelBluetoothWrapper::IniBTModule() {
    // Returns 1 when a start is under way and 0 when it is refused: either one is already running
    // or the power setting is off. The result of the start itself comes later as
    // FLC_BT_EVENT_ADAPTER_ON.
    if (m_bInitializing) return 0;
    if (!Word(Settings::bBluetoothPowerOn)) {
        // The refusal is reported a second later by timer, so the caller finishes before the
        // status changes.
        StartTimer(TIMER_BT_REPORT_POWER_OFF, 1000);
        return 0;
    }
    DebugPrintf(u"MSG:[CPanelBluetoothWrapper::IniBTModule]: %d\r\n", static_cast<int>(GetTickCount()));
    m_bInitializing = 1;
    if (!m_bInited) {
        BT_Init(&CPanelBluetoothWrapper::__CoCallBack, nullptr);
        m_iA2dpStreamState = 0;
        m_iHfpState = 0;
        m_iAudioTransferMode = 0;
        m_iTransferModeShared = 0;
        m_bMicOn = 1;
    }
    // OnIniStatus sets m_bPowerOn but does not post the power status to the UI. This timer does
    // that through OnNotifyPowerStatus(1).
    StartTimer(TIMER_BT_REPORT_POWER_ON, 5000);
    StartTimer(TIMER_BT_MONITOR_INI_STATUS, 10000);
    return 1;
}

void CPanelBluetoothWrapper::SetBTPower(BOOL on) {
    DebugPrintf(u"MSG:[CPanelBluetoothWrapper::SetBTPower]: %d\r\n", on);
    // Written first because IniBTModule reads it and refuses to start while it is 0. m_bBtWanted
    // is left alone, so switching off for CarPlay does not lose the user's choice.
    SetWord(Settings::bBluetoothPowerOn, on ? 1 : 0);
    if (!on) {
        if (m_bInited) BT_DeInit();
        // Stopping takes time, so the power-off report follows 5000 ms later, while a Bluetooth
        // page is left at once.
        StartTimer(TIMER_BT_REPORT_POWER_OFF, 5000);
        SwitchHomeIfBluetoothShown();
        return;
    }
    // There are three cases: a running stack just gets its status reported again, a start in
    // progress is left to finish, and otherwise the stack is started now or after the delay from
    // system start.
    if (m_bInited) {
        OnNotifyPowerStatus(1);
    } else if (!m_bInitializing) {
        if (GetTickCount() < BT_START_DELAY_MS) {
            const DWORD wait = BT_START_DELAY_MS - GetTickCount();
            DebugPrintf(u"MSG:[CPanelBluetoothWrapper::SetBTPower]: delay load bt after %d ms\r\n \r\n",
                        static_cast<int>(wait));
            StartTimer(TIMER_BT_DELAY_LOAD, wait);
        } else {
            IniBTModule();
        }
    }
}

// The one place that brings m_bPowerOn, the stored setting and the UI to the same state. It is
// also used for reports that did not come from SetBTPower, so it writes the setting itself.
void CPanelBluetoothWrapper::OnNotifyPowerStatus(BOOL on) {
    DebugPrintf(u"MSG:[CPanelBluetoothWrapper::OnNotifyPowerStatus]: bOn:%d\r\n", on);
    m_bPowerOn = on;
    PostMessage(g_hUIWnd, WM_BT_STATUS, 1, on != 0);
    SetWord(Settings::bBluetoothPowerOn, on ? 1 : 0);
    if (!on) SwitchHomeIfBluetoothShown();
}

void CPanelBluetoothWrapper::OnIniStatus(BOOL success) {
    DebugPrintf(u"MSG:[CPanelBluetoothWrapper::OnIniStatus]: bSucc:%d, %d\r\n", success,
                static_cast<int>(GetTickCount()));
    m_bInitializing = 0;
    // Noted for failures too. OnCarPlayMsg and the auto power-off timer measure their 5000 ms
    // settling time from here.
    m_dwInitReportTick = GetTickCount();
    if (!success) return;
    m_bInited = 1;
    m_bPowerOn = 1;
    m_bBtWanted = 1;
    if (m_pMain) m_pMain->SetModuleReady(1);
    // A fresh stack has no links, calls or lists, so everything remembered from the previous run
    // is reset. Pages are emptied before the lists their rows point into.
    m_bHfpConnected = m_bA2dpConnected = 0;
    m_iA2dpReconnectCount = 0;
    m_iHfpState = 0;
    // -1 means no reading yet, so the next hands-free connection does not show values from the old
    // phone.
    m_iSignal = m_iBattery = -1;
    m_bMicOn = 1;
    m_iAudioTransferMode = 0;
    m_iTransferModeShared = 0;
    m_iA2dpStreamState = 0;
    m_ePlayStatus = BT_PLAY_STOPPED;
    if (m_pMain) m_pMain->ClearDeviceList(); // its items point into the lists that go now
    m_foundList.Reset();
    m_pairedList.Reset();
    if (m_pMain) m_pMain->ClearCallLogList(); // its items point into the list that goes now
    m_callLogList.Reset();
    // The page may still show the downloaded contacts: that list stays until the next download.
    m_bHasPairRequest = 0;
    std::memset(&m_pairRequest, 0, sizeof m_pairRequest);
    m_strCurDeviceID[0] = 0;
    m_bSourceBtLike = 0;
    m_bAutoDownloadFlag = 0;
    m_bA2dpVolumeOn = 0;
    m_dwA2dpAudioStartTick = 0;
    m_idPrevSource = 0;
    m_bA2dpMutedByKey = 0;
    m_bPlayPending = m_bPausePending = 0;
    m_bAutoUnmute = 1;
    // Lets the start-up steps run again after each start of the stack, not just the first.
    for (BOOL& f : m_bStartupStep)
        f = 0;
    StartTimer(TIMER_BT_STARTUP_STEPS, 300);
}

void CPanelBluetoothWrapper::RunStartupStep() {
    // Sends one start-up command per timer tick, so the stack is not given all of them at once.
    // With 300 ms ticks the four commands go out at about 300, 600, 900 and 1200 ms, and the tick
    // at 1500 ms stops the timer.
    if (!m_bStartupStep[0]) {
        m_bStartupStep[0] = 1;
        WCHAR name[260] = {};
        CRegistryKey key;
        if (key.Open(HKEY_LOCAL_MACHINE, kIdentKey, KEY_READ)) key.QueryString(u"Name", name, 260);
        BT_SetModuleName(name);
        DebugPrintf(u"++++BT_SetModuleName %s++++\r\n", name);
    } else if (!m_bStartupStep[1]) {
        m_bStartupStep[1] = 1;
        DebugPrintf(u"++++BT_GetLocalAdress ++++\r\n");
        BT_GetLocalAdress();
    } else if (!m_bStartupStep[2]) {
        m_bStartupStep[2] = 1;
        DebugPrintf(u"++++BT_GetModuleInfo ++++\r\n");
        BT_GetModuleInfo();
    } else if (!m_bStartupStep[3]) {
        m_bStartupStep[3] = 1;
        DebugPrintf(u"++++BT_GetIniSettingValue ++++\r\n");
        BT_GetIniSettingValue();
    } else {
        StopTimer(TIMER_BT_STARTUP_STEPS);
    }
}

// ---- devices ----------------------------------------------------------------------------------------------

void CPanelBluetoothWrapper::OnNotifyHfpConnected(BOOL connected) {
    m_bHfpConnected = connected;
    // Commands 14 and 15 compare with this to hold back manual downloads just after a connection.
    if (connected) m_dwHfpConnectTick = GetTickCount();
    m_iHfpState = connected ? 2 : 0;
    // The stored phonebook is found by the phone's address, which is not known yet.
    // OnNotifyDeviceListChanged loads it once the paired list shows the connected device.
    m_bLoadStoredPhonebookPending = connected;
    if (g_pGUI) g_pGUI->ForwardToHome(62, 0, 16, &m_bHfpConnected);
    if (m_pMain) m_pMain->OnHandsFreeConnected(connected);
    if (CBarGL* bar = StatusBar()) bar->SetBTStatus(m_iHfpState, m_iSignal, m_iBattery, -1);
    if (connected) {
        // Allows five attempts at the music link. At 5000 ms apart they fall at about 5, 10, 15,
        // 20 and 25 s, and the tick at 30 s finds 0 and stops.
        m_iA2dpReconnectCount = 5;
        StartTimer(TIMER_BT_MONITOR_A2DP_CONNECTION, 5000);
    } else if (m_bDownloading) {
        // The phone left in the middle of a download, so no list will end it. The page is released
        // here instead.
        m_bDownloading = 0;
        if (m_pMain) {
            m_pMain->SetPhonebookState(0);
            m_pMain->OnPhonebookSyncEnded(0);
        }
    }
}

void CPanelBluetoothWrapper::OnNotifyDeviceListChanged() {
    if (m_pMain) m_pMain->ClearDeviceList();
    // Cleared before the search, so that with no connected record all three texts end up empty.
    m_strConnectedDevAddr[0] = m_strConnectedDevId[0] = m_strConnectedDevName[0] = 0;
    auto* paired = m_pairedList.As<BtDeviceRecord>();
    for (LONG i = 0; i < m_pairedList.count; ++i) {
        BtDeviceRecord& r = paired[i];
        // The page gets a pointer into the list, not a copy of the record, so the rows must be
        // cleared before the list is replaced.
        if (m_pMain) m_pMain->AddPairedDeviceItem(&r);
        // Just the device with a hands-free link counts as connected; one with music alone does
        // not. If several have one, the id of the last is kept.
        if (r.hfp != 1) continue;
        BtCopyText(m_strConnectedDevId, r.id);
        if (r.name[0]) BtCopyText(m_strConnectedDevName, r.name);
        if (r.addr[0]) {
            CopyAddrAsDeviceText(r.addr, m_strConnectedDevAddr, 20);
            DebugPrintf(u"####CPanelBT::OnNotifyDeviceListChanged, get connect device id=%s  \r\n",
                        m_strConnectedDevAddr);
        }
        // The device list can change many times during one connection. The flag limits the load to
        // the first time.
        if (m_bLoadStoredPhonebookPending) {
            const int n = LoadStoredPhonebook(m_strConnectedDevAddr);
            // A stored phonebook is shown at once and refreshed from the phone 10 s later. In auto
            // download mode that refresh is not scheduled.
            if (n > 0 && !m_bAutoDownloadFlag) StartTimer(TIMER_BT_UPDATE_PHONEBOOK, 10000);
            m_bLoadStoredPhonebookPending = 0;
        }
    }
    auto* found = m_foundList.As<BtDeviceRecord>();
    for (LONG i = 0; i < m_foundList.count; ++i) {
        // A known phone may also turn up in the search. It is left out here so that it does not
        // appear in both parts of the list.
        if (IsDevicePaired(found[i].addr)) continue;
        if (m_pMain) m_pMain->AddFoundDeviceItem(&found[i]);
    }
}

// ---- commands and keys
// --------------------------------------------------------------------------------------

LRESULT CPanelBluetoothWrapper::OnBluetoothCommand(int command, LPARAM param) {
    // Music and call commands need both a running stack and the power setting. Between a
    // switch-off and the stack's report the setting is already 0, so they are dropped.
    const BOOL up = m_bInited && Word(Settings::bBluetoothPowerOn) == 1;
    const int p = static_cast<int>(param);
    switch (command) {
    case 0:
        // This is the user's own choice, so the wish changes together with the power. The CarPlay
        // paths call SetBTPower directly and leave it as it is.
        m_bRememberedPower = m_bBtWanted = p ? 1 : 0;
        SetBTPower(p ? 1 : 0);
        break;
    case 2:
        if (m_strConnectedDevId[0]) {
            DebugPrintf(u"MSG:BT_CMD_DISCONNECT_DEVICE: %s\r\n", m_strConnectedDevAddr);
            BT_ConnectPairedDevice(m_strConnectedDevId, 0, 0);
        }
        break;
    case 3:
        if (!up) break;
        switch (p) {
        case 1:
            PreparePlay();
            // Remembers that music was asked for. Key 255 looks at this flag.
            m_bPlayRequested = 1;
            break;
        case 2:
            PreparePause();
            m_bPlayRequested = 0;
            break;
        case 3:
            BT_MusicControl(3);
            if (m_pMusic) m_pMusic->SlideTrack(1);
            break;
        case 4:
            BT_MusicControl(4);
            if (m_pMusic) m_pMusic->SlideTrack(0);
            break;
        case 5:
        case 6:
            BT_MusicControl(p);
            break;
        case 15:
            EnableA2DP(1, "CPanelBluetoothWrapper::OnBluetoothCommand");
            break;
        case 16:
            EnableA2DP(0, "CPanelBluetoothWrapper::OnBluetoothCommand");
            break;
        default:
            break;
        }
        break;
    case 4:
        if (!up) break;
        switch (p) {
        case 0:
        case 1:
            BT_Answer();
            break;
        case 2:
            BT_Hangup(0);
            break;
        case 3:
            BT_Hangup(1);
            break;
        case 4:
            // Toggles: mode 1 goes to 0 and other modes go to 1.
            BT_AudioTransfer(m_iAudioTransferMode != 1 ? 1 : 0);
            break;
        case 5:
        case 6:
        case 7:
        case 8:
            // Maps commands 5 to 8 onto the stack's values 0 to 3.
            BT_MultiCallsControl(p - 5);
            break;
        case 9:
            BT_MicControl(!m_bMicOn);
            break;
        default:
            break;
        }
        break;
    case 5: {
        // For this command param is a pointer to text, not a number, so it must stay valid for the
        // whole call.
        const auto* name = reinterpret_cast<const WCHAR*>(param);
        if (!name) break;
        // The name is stored below even when the stack is down. The first start-up step then reads
        // it from the registry and sends it.
        if (m_bInited) BT_SetModuleName(name);
        CRegistryKey key;
        if (key.Open(HKEY_LOCAL_MACHINE, kIdentKey, KEY_ALL_ACCESS) ||
            key.Create(HKEY_LOCAL_MACHINE, kIdentKey))
            key.SetString(u"Name", name);
        break;
    }
    case 9:
        // The answer goes out through the pointer in param, as the return value is 0 for all
        // commands. Either a running stream or a playing status counts as playing.
        if (auto* out = reinterpret_cast<int*>(param))
            *out = (m_iA2dpStreamState == 2 || m_ePlayStatus == BT_PLAY_PLAYING) ? 1 : 0;
        break;
    case 10:
    case 11:
    case 12:
        // Command 10 sets value 1, command 11 value 2 and command 12 value 0.
        if (m_bInited) BT_SetIniSettingValue(command == 10 ? 1 : command == 11 ? 2 : 0, p != 0);
        break;
    case 13:
        // The value is inverted: a param of 0 is stored as 1 and other values as 0.
        if (m_bInited) BT_SetIniSettingValue(8, p == 0);
        if (m_pMain && m_bHfpConnected) m_pMain->RequestPhonebookDownload();
        break;
    case 14:
    case 15:
        // In auto download mode, requests in the first 6000 ms after the connection are dropped,
        // so they do not collide with the automatic download. The unsigned difference stays right
        // when the tick counter wraps.
        if (m_bAutoDownloadFlag && GetTickCount() - m_dwHfpConnectTick < 6000) break;
        if (command == 14) {
            DebugPrintf(u"==BT_CMD_DOWNLOAD_PHONEBOOK==\r\n");
            BT_DownloadPB(1);
            // If no download has begun after 5000 ms, the timer puts the page's phonebook state
            // back to 0.
            StartTimer(TIMER_BT_AUTO_CANCLE_DOWNLOAD_PB, 5000);
        } else {
            DebugPrintf(u"==BT_CMD_DOWNLOAD_CALLLOG==\r\n");
            BT_GetCallLog(0);
            StartTimer(TIMER_BT_AUTO_CANCLE_DOWNLOAD_CALLLOG, 5000);
        }
        break;
    case 16:
        // Shows the call log already held again without asking the phone. The rows are cleared
        // first so that they are not doubled.
        if (m_pMain && m_callLogList.data) {
            m_pMain->ClearCallLogList();
            FillCallHistory();
        }
        break;
    case 17:
        BT_LoadFactory();
        break;
    case 18:
        BT_EnableDebugLog(p);
        break;
    default:
        break;
    }
    return 0;
}

BOOL CPanelBluetoothWrapper::OnKey(DWORD code, DWORD event) {
    // Returns 0 while the stack is down. Once it is up the result is 1 for all codes, including
    // those without a case.
    if (!m_bInited) return 0;
    const bool release = event & 1;
    switch (code) {
    case 113:
        if (!release) break;
        // Toggles the music sound: the first press switches it off and the next one on, with the
        // flag remembering which is due.
        EnableA2DP(m_bA2dpMutedByKey ? 1 : 0, "CPanelBluetoothWrapper::OnKey");
        m_bA2dpMutedByKey = !m_bA2dpMutedByKey;
        break;
    case 119:
        if (!release) break;
        DebugPrintf(u"MSG:[%s]: =>PreparePause\r\n", u"CPanelBluetoothWrapper::OnKey");
        PreparePause();
        break;
    case 128:
        if (release && m_ePlayStatus == BT_PLAY_PLAYING) BT_MusicControl(1);
        break;
    case 164:
        if (release) BT_MusicControl(8);
        break;
    case 207:
        if (!release) break;
        SwitchAudioSRC(1, 1, 400, 1);
        PreparePlay();
        break;
    case 255:
        if (!release) break;
        if (m_bPlayRequested) {
            SwitchAudioSRC(1, 0, 400, 1);
            PreparePlay();
        }
        SwitchAudioSRC(1, 1, 400, 1);
        PreparePlay();
        break;
    case 407:
    case 412: {
        const bool next = code == 407;
        // Bit 8 changes the track and bit 16 sends commands 5 or 6 instead. Bit 8 is tested first,
        // so it wins if both are set.
        if (event & 8) {
            BT_MusicControl(next ? 3 : 4);
            if (m_pMusic) m_pMusic->SlideTrack(next ? 1 : 0);
        } else if (event & 16) {
            BT_MusicControl(next ? 5 : 6);
        }
        break;
    }
    case 624:
        if (release) BT_Answer();
        break;
    case 625:
        if (!release) break;
        // One key for both actions: it answers in status 1, hangs up in status 2 or 3, and does
        // nothing otherwise.
        if (m_dwCallStatus == 1)
            BT_Answer();
        else if (m_dwCallStatus == 2 || m_dwCallStatus == 3)
            BT_Hangup(0);
        break;
    case 626:
        if (release) BT_Hangup(0);
        break;
    case 627:
        if (release) BT_AudioTransfer(m_iAudioTransferMode != 1 ? 1 : 0);
        break;
    default:
        break;
    }
    return 1;
}

// ---- timers
// --------------------------------------------------------------------------------------------------

void CPanelBluetoothWrapper::OnTimer(UINT_PTR id) {
    switch (id) {
    case TIMER_BT_PLAY_PAUSE:
        StopTimer(TIMER_BT_PLAY_PAUSE);
        // A waiting pause is dealt with before a waiting play. The status is checked again because
        // the phone may have stopped by itself during the wait.
        if (m_bPausePending) {
            m_bPausePending = 0;
            if (m_ePlayStatus == BT_PLAY_PLAYING) BT_MusicControl(1);
        } else if (m_bPlayPending) {
            m_bPlayPending = 0;
            Play();
            SendMuteMsg(1, 0, 43, 1, 1600);
        }
        break;
    case TIMER_BT_UPDATE_PHONEBOOK:
        DebugPrintf(u"==TIMER_BT_UPDATE_PHONEBOOK Downloading=%d, AutoDownloadFlag=%d \r\n", m_bDownloading,
                    m_bAutoDownloadFlag);
        if (m_bAutoDownloadFlag) {
            StopTimer(TIMER_BT_UPDATE_PHONEBOOK);
            break;
        }
        // The timer is left running, so the refresh is tried again at the next tick, after the
        // current download.
        if (m_bDownloading) break;
        StopTimer(TIMER_BT_UPDATE_PHONEBOOK);
        if (!m_bCarPlaySession && m_bHfpConnected) {
            DebugPrintf(u"MSG:[CPanelBluetoothWrapper::BTTimerProc]: BT_DownloadPB \r\n");
            // Marks the coming list as asked for. Without it OnBTEvent would discard the phonebook
            // outside auto download mode.
            m_bPhonebookRequested = 1;
            BT_DownloadPB(1);
            DebugPrintf(u"MSG:[CPanelBluetoothWrapper::OnNotifyPBSyncState]: %d\r\n", 1);
            m_bDownloading = 1;
            if (m_pMain) m_pMain->OnPhonebookSyncStarted();
            StartTimer(TIMER_BT_AUTO_CANCLE_DOWNLOAD_PB, 5000);
        }
        break;
    case TIMER_BT_UPDATE_PLAY_INFO:
        // Asks for track details while Bluetooth is the sound source and no call is going on.
        if (m_dwCallStatus == 0 && GET_PANEL_CLASS_ID(CurrentSource()) == UI_CLASS_BLUETOOTH)
            BT_UpdatePlaybackInfo(0, 0, 0);
        break;
    case TIMER_BT_AUTO_CANCLE_DOWNLOAD_PB:
        DebugPrintf(u"==TIMER_BT_AUTO_CANCLE_DOWNLOAD_PB Downloading=%d \r\n", m_bDownloading);
        StopTimer(TIMER_BT_AUTO_CANCLE_DOWNLOAD_PB);
        // A download that did begin is not cut off here. The page is reset when none is running.
        if (!m_bDownloading && m_pMain) m_pMain->SetPhonebookState(0);
        break;
    case TIMER_BT_AUTO_CANCLE_DOWNLOAD_CALLLOG:
        DebugPrintf(u"==TIMER_BT_AUTO_CANCLE_DOWNLOAD_CALLLOG Downloading=%d \r\n", m_bDownloading);
        StopTimer(TIMER_BT_AUTO_CANCLE_DOWNLOAD_CALLLOG);
        if (!m_bDownloading && m_pMain) m_pMain->OnPhonebookSyncEnded(0);
        break;
    case TIMER_BT_CARPLAY_POWER_ON:
        StopTimer(TIMER_BT_CARPLAY_POWER_ON);
        // Both conditions are tested again, since a new CarPlay session may have started during
        // the 5000 ms wait.
        if (!m_bCarPlaySession && m_bCarPlayPowerOffCancel) SetBTPower(1);
        break;
    case TIMER_BT_AUTO_POWER_OFF:
        if (m_bCarPlayPowerOffCancel) {
            StopTimer(TIMER_BT_AUTO_POWER_OFF);
            break;
        }
        DebugPrintf(u"++++TIMER_BT_AUTO_POWER_OFF , bInitializing=%d++++\r\n", m_bInitializing);
        // The timer repeats each second until the stack has settled. If the start was reported at
        // tick 10000, ticks up to 15000 do nothing and the first one after that switches off.
        if (m_bInitializing || (m_bInited && GetTickCount() - m_dwInitReportTick <= 5000)) break;
        StopTimer(TIMER_BT_AUTO_POWER_OFF);
        SetBTPower(0);
        break;
    case TIMER_BT_DELAY_LOAD:
        StopTimer(TIMER_BT_DELAY_LOAD);
        IniBTModule();
        break;
    case TIMER_BT_AUTO_DOWNLOAD_CALLLOG:
        DebugPrintf(u"==TIMER_BT_AUTO_DOWNLOAD_CALLLOG Downloading=%d, AutoDownloadFlag=%d \r\n",
                    m_bDownloading, m_bAutoDownloadFlag);
        if (m_bAutoDownloadFlag) {
            StopTimer(TIMER_BT_AUTO_DOWNLOAD_CALLLOG);
            if (m_pMain) m_pMain->OnPhonebookSyncEnded(0);
            break;
        }
        if (m_bDownloading) break;
        StopTimer(TIMER_BT_AUTO_DOWNLOAD_CALLLOG);
        if (!m_bCarPlaySession && m_bHfpConnected) {
            DebugPrintf(u"MSG:[CPanelBluetoothWrapper::BTTimerProc]: BT_GetCallLog \r\n");
            BT_GetCallLog(0);
            StartTimer(TIMER_BT_AUTO_CANCLE_DOWNLOAD_CALLLOG, 5000);
        } else if (m_pMain) {
            // The page is still waiting for a call log that will not be requested, so its wait is
            // ended with a count of 0.
            m_pMain->OnPhonebookSyncEnded(0);
        }
        break;
    case TIMER_BT_STARTUP_STEPS:
        RunStartupStep();
        break;
    case TIMER_BT_REPORT_POWER_OFF:
        StopTimer(TIMER_BT_REPORT_POWER_OFF);
        OnNotifyPowerStatus(0);
        break;
    case TIMER_BT_REPORT_POWER_ON:
        StopTimer(TIMER_BT_REPORT_POWER_ON);
        OnNotifyPowerStatus(1);
        break;
    case TIMER_BT_MONITOR_INI_STATUS:
        DebugPrintf(u"++++TIMER_BT_MONITOR_INI_STATUS,bisInit=%d \r\n", m_bInited);
        StopTimer(TIMER_BT_MONITOR_INI_STATUS);
        break;
    case TIMER_BT_MONITOR_A2DP_CONNECTION:
        OnTimerA2dpMonitor();
        break;
    case TIMER_BT_151:
    default:
        StopTimer(static_cast<UINT>(id));
        break;
    }
}

void CPanelBluetoothWrapper::OnTimerA2dpMonitor() {
    DebugPrintf(u"++++CPanelBluetoothWrapper:: TIMER_BT_MONITOR_A2DP_CONNECTION = %d, %s ++++\r\n",
                m_iA2dpReconnectCount, m_strConnectedDevAddr);
    DebugPrintf(u"MSG:[OnAndriodAutoConnectStatus]:  TIMER_BT_MONITOR_A2DP_CONNECTION m_strConnectedDevAddr "
                u"= %s \r\n",
                m_strConnectedDevAddr);
    // One reason is enough to give up: no power, a projection session, music already linked, no
    // attempts left, or no hands-free link. Later attempts need the timer to be started again.
    if (!m_bPowerOn || m_bCarPlaySession || m_bAndroidAutoConnected || m_bA2dpConnected ||
        m_iA2dpReconnectCount == 0 || !m_bHfpConnected) {
        StopTimer(TIMER_BT_MONITOR_A2DP_CONNECTION);
        return;
    }
    // Counted before the result is known, as success arrives later as an event. If that sets
    // m_bA2dpConnected, the next tick stops the timer.
    --m_iA2dpReconnectCount;
    DebugPrintf(u"CPanelBluetoothWrapper:: g_pBtWrapper->m_strCurDeviceID = %s \r\n", m_strCurDeviceID);
    BT_A2DPConnect(m_strCurDeviceID, 1);
    // If music was playing before, the Bluetooth page is opened again along with the attempt to
    // restore the link.
    if (m_iLastPlayStatus == BT_PLAY_PLAYING) {
        DebugPrintf(u"----CPanelBluetoothWrapper:: g_pBtWrapper->m_strCurDeviceID = %s ----\r\n",
                    m_strCurDeviceID);
        SwitchPage(UI_CLASS_BLUETOOTH, 2, 0, 0, nullptr, 0);
    }
}

// ---- projection
// ---------------------------------------------------------------------------------------------

void CPanelBluetoothWrapper::OnCarPlayMsg(int type, int kind) {
    if (type == 1) {
        if (kind == 0) {
            m_bCarPlaySession = 0;
            // At the end of CarPlay, Bluetooth comes back if the user had wanted it and the power
            // state is 1, not merely because the session ended.
            if (m_bBtWanted && GetPowerState() == 1) {
                // Also calls off a power-off that is still waiting in TIMER_BT_AUTO_POWER_OFF, so
                // the two timers do not work against each other.
                m_bCarPlayPowerOffCancel = 1;
                StartTimer(TIMER_BT_CARPLAY_POWER_ON, 5000);
            }
        } else if (kind == 1 || kind == 2) {
            m_bCarPlaySession = 1;
        }
        if (m_pTalking) m_pTalking->SetCarPlaySessionActive(m_bCarPlaySession);
    } else if (type == 15) {
        // A stack that is starting, or was started less than about 5000 ms ago, is not stopped at
        // once. The power-off is handed to a timer that checks again each second.
        if (m_bInitializing || (m_bInited && GetTickCount() - m_dwInitReportTick <= 5000)) {
            DebugPrintf(u"++++carplay connect, will disable bluetooth after 1000ms ++++\r\n");
            m_bCarPlayPowerOffCancel = 0;
            StartTimer(TIMER_BT_AUTO_POWER_OFF, 1000);
        } else {
            DebugPrintf(u"++++carplay connect, disable bluetooth++++\r\n");
            SetBTPower(0);
        }
        SwitchHomeIfBluetoothShown();
    }
}

void CPanelBluetoothWrapper::OnAndriodAutoConnectStatus(BOOL connected) {
    // Set before anything else, because the music monitor and the pair request handling both
    // depend on it.
    m_bAndroidAutoConnected = connected;
    if (connected) {
        if (!m_bInited) {
            DebugPrintf(u"MSG:[OnAndriodAutoConnectStatus]: %d,  Auto power on Bluetooth\r\n", connected);
            SetBTPower(1);
        }
        // Drops just the music link; the hands-free link stays. The monitor does not bring music
        // back while the session lasts.
        if (m_bA2dpConnected && m_strConnectedDevId[0]) {
            DebugPrintf(u"MSG:[OnAndriodAutoConnectStatus]: %d,  disconnect A2DP, %s\r\n", connected,
                        m_strConnectedDevId);
            BT_A2DPConnect(m_strConnectedDevId, 0);
        }
        return;
    }
    if (!m_strConnectedDevId[0]) return;
    // A music link that still stands is dropped first, and the monitor below builds it anew once
    // the link is reported down.
    if (m_bA2dpConnected) BT_A2DPConnect(m_strConnectedDevId, 0);
    DebugPrintf(u"MSG:[OnAndriodAutoConnectStatus]: %d,  re-connect A2DP, %s\r\n", connected,
                m_strConnectedDevId);
    DebugPrintf(u"MSG:[OnAndriodAutoConnectStatus]:  re-connect A2DP m_strConnectedDevAddr = %s \r\n",
                m_strConnectedDevAddr);
    // Allows three attempts at about 3, 6 and 9 s. The tick at 12 s stops the timer if the link is
    // still missing.
    m_iA2dpReconnectCount = 3;
    StartTimer(TIMER_BT_MONITOR_A2DP_CONNECTION, 3000);
}
