/*
 * Walks the iPod's database by keeping a position (hierarchy, row, level) here and sending the
 * commands that bring the iPod to the same place. A selection moves the position first and then
 * sends its command; the acknowledgement handler reads the new position and asks for the entry
 * count, which goes to the listener. RequestItems then fetches records in chunks, with OnRecord
 * asking for the next chunk when one is complete. The root and top lists are fixed and answered
 * from here without the iPod. Start begins a separate exchange that leads to the extended
 * interface mode, and application launches keep their own pending state. The position, window and
 * launch state are shared by two threads under m_lock.
 */
#include "ipod/iap/IapBrowser.h"

#include <algorithm>

#include "ipod/iap/IapFields.h"
#include "ipod/iap/IapPacketCodec.h"
#include "platform/Log.h"

// The row is the index chosen in the top list and the level is the depth within it. Row 3, for
// example, goes from the top list (0) through categories 4, 2 and 3 to the tracks (5). Changing a
// row changes both what is opened and what Back returns to.
const uint8_t kIapBrowseStateTable[IAP_BROWSE_ROWS][IAP_BROWSE_LEVELS] = {
    {0, 1, 5, 255, 255},   {0, 2, 3, 5, 255}, {0, 3, 5, 255, 255},   {0, 4, 2, 3, 5},
    {0, 5, 255, 255, 255}, {0, 6, 3, 5, 255}, {0, 7, 255, 255, 255}, {0, 8, 5, 255, 255},
};
const uint8_t kIapBrowseRootTable[2] = {IAP_HIERARCHY_AUDIO, IAP_HIERARCHY_VIDEO};

namespace {

// Stands in when no listener is set, so that m_listener is never null and callers need no check.
IapBrowserCallback g_silentListener;

constexpr uint8_t kStatusOk = 0;
constexpr uint8_t kStatusBadParameter = 4;
constexpr uint8_t kStatusPending = 6;
constexpr size_t kGeneralStatus = 2;  // payload byte 0 of a General acknowledgement
constexpr size_t kExtendedStatus = 3; // payload byte 0 of an Extended acknowledgement
// Sent by Back in place of a record number, to undo a selection in that category.
constexpr uint32_t kUpOneLevel = 0xFFFFFFFF;
// Equal to the row count because an index in the top list is used directly as the table row.
constexpr uint32_t kTopEntries = IAP_BROWSE_ROWS;
constexpr uint32_t kRootEntries = 2;

void SendGeneral(uint8_t command, const char* name, std::vector<uint8_t> payload = {}) {
    IapSendNew(IAP_LINGO_GENERAL, command, name, std::move(payload));
}

void SendExtended(uint16_t command, const char* name, std::vector<uint8_t> payload = {}) {
    IapSendNew(IAP_LINGO_EXTENDED, command, name, std::move(payload));
}

void AskCount(uint8_t category) {
    SendExtended(0x0018, "ExtendedGetNumberCategorizedDBRecords-0x0018", {category});
}

void AskRecords(uint8_t category, uint32_t first, uint32_t count) {
    std::vector<uint8_t> p{category};
    IapPutU32(&p, first);
    IapPutU32(&p, count);
    SendExtended(0x001A, "ExtendedRetrieveCategorizedDatabaseRecords-0x001A", std::move(p));
}

void EnterExtendedMode() {
    SendGeneral(0x05, "GeneralEnterExtendedInterfaceMode-0x05");
}

// The result starts as 0xFF, which matches none of the status codes above, so a status that could
// not be read is not mistaken for success.
uint8_t Status(const IapMessage& m, size_t at) {
    uint8_t s = 0xFF;
    IapReadU8(m, at, &s);
    return s;
}

} // namespace

// Registers the handlers that stay for the object's lifetime. The one for the select
// acknowledgement (0x0017) is missing here on purpose: SendSelect adds it for each selection and
// OnSelectAck removes it.
IapBrowserHandler::IapBrowserHandler() : m_listener(&g_silentListener) {
    IapRefPtr<IapDispatcher> d = IapGetDispatcher();
    if (!d) {
        DebugPrintfA("###<IapBrowser::IapBrowser> no codec: nothing registered\r\n");
        return;
    }
    using B = IapBrowserHandler;
    d->Register(IAP_LINGO_GENERAL, 0x51, IapHandler::Bind(this, &B::OnRetSupportedEventNotification));
    d->RegisterGeneralAck(0x4F, IapHandler::Bind(this, &B::OnGetSupportedEventNotificationAck));
    d->RegisterGeneralAck(0x37, IapHandler::Bind(this, &B::OnSetUiModeAck));
    d->RegisterGeneralAck(0x05, IapHandler::Bind(this, &B::OnEnterExtendedModeAck));
    d->RegisterGeneralAck(0x06, IapHandler::Bind(this, &B::OnExitExtendedModeAck));
    d->RegisterExtendedAck(0x003B, IapHandler::Bind(this, &B::OnHierarchyResetAck));
    d->Register(IAP_LINGO_EXTENDED, 0x0019, IapHandler::Bind(this, &B::OnRecordCount));
    d->Register(IAP_LINGO_EXTENDED, 0x001B, IapHandler::Bind(this, &B::OnRecord));
    d->Register(IAP_LINGO_GENERAL, 0x2A, IapHandler::Bind(this, &B::OnRetPreferences));
    d->RegisterGeneralAck(0x2B, IapHandler::Bind(this, &B::OnSetPreferencesAck));
    d->RegisterGeneralAck(0x64, IapHandler::Bind(this, &B::OnLaunchAck));
}

// The registered handlers are bound to this object, so they have to go before it does. Clear is
// called on the dispatcher as a whole, not per handler.
IapBrowserHandler::~IapBrowserHandler() {
    if (IapRefPtr<IapDispatcher> d = IapGetDispatcher()) d->Clear();
}

// The second request has two outcomes: a 0x51 answer leads to OnRetSupportedEventNotification and
// the UI mode command, while an acknowledgement with status 4 leads to the enter-extended-mode
// command instead.
void IapBrowserHandler::Start() {
    SendGeneral(0x4B, "GeneralGetiPodOptionsForLingo-0x4B", {IAP_LINGO_EXTENDED});
    SendGeneral(0x4F, "GeneralSetEventNotification-0x4F");
}

void IapBrowserHandler::SetListener(IapBrowserCallback* listener) {
    m_listener = listener ? listener : &g_silentListener;
}

// A position outside the table reads as the end of a path, so callers need no range check of their
// own.
uint8_t IapBrowserHandler::CategoryAt(uint8_t row, uint8_t level) const {
    if (row >= IAP_BROWSE_ROWS || level >= IAP_BROWSE_LEVELS) return IAP_CATEGORY_END;
    return kIapBrowseStateTable[row][level];
}

// Takes m_lock, which is not recursive. Code that already holds the lock must use CategoryAt
// instead.
uint8_t IapBrowserHandler::CurrentCategory() const {
    std::lock_guard<std::mutex> g(m_lock);
    return CategoryAt(m_row, m_level);
}

int IapBrowserHandler::IsAtRoot() const {
    std::lock_guard<std::mutex> g(m_lock);
    return m_hierarchy == IAP_HIERARCHY_ROOT;
}

int IapBrowserHandler::IsAtTop() const {
    return CurrentCategory() == IAP_CATEGORY_TOP;
}

int IapBrowserHandler::IsAtLeaf() const {
    // Read once, so that both comparisons see the same position even if the other thread moves it.
    const uint8_t c = CurrentCategory();
    return c == IAP_CATEGORY_TRACK || c == IAP_CATEGORY_VIDEO_LEAF;
}

int IapBrowserHandler::IsAtTracks() const {
    return CurrentCategory() == IAP_CATEGORY_TRACK;
}

int IapBrowserHandler::IsExtendedMode() const {
    return m_extendedMode;
}

uint8_t IapBrowserHandler::GetHierarchy() const {
    std::lock_guard<std::mutex> g(m_lock);
    return m_hierarchy;
}

uint8_t IapBrowserHandler::GetRow() const {
    std::lock_guard<std::mutex> g(m_lock);
    return m_row;
}

uint8_t IapBrowserHandler::GetLevel() const {
    std::lock_guard<std::mutex> g(m_lock);
    return m_level;
}

bool IapBrowserHandler::LaunchPending() const {
    std::lock_guard<std::mutex> g(m_lock);
    return m_launchPending != 0;
}

// Called with m_lock held. The acknowledgement handler is registered before the command goes out,
// so that a quick answer finds it.
void IapBrowserHandler::SendSelect(uint8_t category, uint32_t record) {
    if (IapRefPtr<IapDispatcher> d = IapGetDispatcher())
        d->RegisterExtendedAck(0x0017, IapHandler::Bind(this, &IapBrowserHandler::OnSelectAck));
    std::vector<uint8_t> p{category};
    IapPutU32(&p, record);
    SendExtended(0x0017, "ExtendedSelectDBRecord-0x0017", std::move(p));
}

// The continuation is stored before sending because the answer arrives on the receive thread. Two
// commands go out, but the walk resumes on the acknowledgement of the second one, 0x003B.
void IapBrowserHandler::SendHierarchyReset(Continuation then) {
    m_continuation = then;
    SendExtended(0x0016, "ExtendedResetDBSelection-0x0016");
    IapRefPtr<IapCommand> c(
        new IapCommand(IAP_LINGO_EXTENDED, 0x003B, "ExtendedResetDBSelectionHierarchy-0x003B", 1, 17));
    c->packet.data = {m_hierarchy};
    IapSendCommand(*c);
}

// The lock is released before the call because SelectRootItem and SelectItem take it themselves.
void IapBrowserHandler::Select(uint32_t index) {
    uint8_t hierarchy;
    {
        std::lock_guard<std::mutex> g(m_lock);
        hierarchy = m_hierarchy;
    }
    if (hierarchy == IAP_HIERARCHY_ROOT)
        SelectRootItem(index);
    else if (hierarchy == IAP_HIERARCHY_AUDIO || hierarchy == IAP_HIERARCHY_VIDEO)
        SelectItem(index);
}

void IapBrowserHandler::SelectRootItem(uint32_t index) {
    if (index >= kRootEntries) {
        DebugPrintfA("###<IapBrowser::SelectRootItem> no root entry %u\r\n", unsigned(index));
        return;
    }
    // The position returns to the start of the chosen hierarchy before the reset is sent. Nothing
    // is reported here; OnHierarchyResetAck does that, or opens the first video list.
    std::lock_guard<std::mutex> g(m_lock);
    m_hierarchy = kIapBrowseRootTable[index];
    m_row = 0;
    m_level = 0;
    SendHierarchyReset(Continuation::SelectTopRow);
}

// Example in the audio hierarchy: index 3 in the top list sets row 3, level 1 and asks for the
// count of category 4. Index 7 in that list then sends a select of record 7 in category 4 and
// moves to level 2, and the acknowledgement asks for the count of category 2.
void IapBrowserHandler::SelectItem(uint32_t index) {
    std::lock_guard<std::mutex> g(m_lock);
    const uint8_t category = CategoryAt(m_row, m_level);
    if (category == IAP_CATEGORY_TOP) {
        if (index >= kTopEntries) {
            DebugPrintfA("###<IapBrowser::SelectItem> no top entry %u\r\n", unsigned(index));
            return;
        }
        // A top entry only picks a path through the table, so there is no record to select and the
        // count can be asked for at once.
        m_row = uint8_t(index);
        ++m_level;
        AskCount(CategoryAt(m_row, m_level));
        return;
    }
    if (category == IAP_CATEGORY_TRACK || category == IAP_CATEGORY_VIDEO_LEAF || category == IAP_CATEGORY_END)
        return; // leaves are played, not opened
    // The command names the category of the list being left, read above, while the level already
    // points at the next one for OnSelectAck to use.
    ++m_level;
    SendSelect(category, index);
}

// Steps up one level: from row 3, level 3 it goes to level 2 and sends an up-select for category
// 2. From level 1 it lands on the top list, which needs a hierarchy reset instead. At the top list
// already, it goes to the root.
void IapBrowserHandler::Back() {
    bool toRoot = false;
    {
        std::lock_guard<std::mutex> g(m_lock);
        if (m_level == 0 || CategoryAt(m_row, m_level) == IAP_CATEGORY_TOP) {
            toRoot = true;
        } else {
            --m_level;
            if (CategoryAt(m_row, m_level) == IAP_CATEGORY_TOP)
                SendHierarchyReset(Continuation::Back);
            else
                SendSelect(CategoryAt(m_row, m_level), kUpOneLevel);
        }
    }
    // Done after the lock is released, since ResetToRoot locks again and calls the listener.
    if (toRoot) ResetToRoot();
}

// Sends nothing to the iPod. With the hierarchy at root, a reset acknowledgement or record still
// on its way is ignored by its handler.
void IapBrowserHandler::ResetToRoot() {
    {
        std::lock_guard<std::mutex> g(m_lock);
        m_hierarchy = IAP_HIERARCHY_ROOT;
        m_row = 0;
        m_level = 0;
        m_continuation = Continuation::None;
    }
    Listener()->onNotifyRecordCount(kRootEntries);
}

// Answers the two fixed lists at once on the calling thread. For a database list it sets up the
// window and asks for the first chunk; OnRecord fetches the rest. A request for 25 records from 20
// is sent as 10, 10 and 5.
void IapBrowserHandler::RequestItems(uint32_t first, uint32_t count) {
    uint32_t fixedEntries = 0;
    bool root = false;
    {
        std::lock_guard<std::mutex> g(m_lock);
        const uint8_t category = CategoryAt(m_row, m_level);
        if (m_hierarchy == IAP_HIERARCHY_ROOT) {
            root = true;
            fixedEntries = kRootEntries;
        } else if (category == IAP_CATEGORY_TOP) {
            fixedEntries = kTopEntries;
        } else {
            // Replaces a window still in progress; records outside the new one are then dropped by
            // OnRecord. With a count of 0 the chunk size is 0 and nothing is asked.
            m_windowStart = first;
            m_remaining = count;
            m_received = 0;
            m_chunkSize = std::min(count, IAP_CHUNK_RECORDS);
            if (m_chunkSize) AskRecords(category, first, m_chunkSize);
            return;
        }
    }
    // Summed in 64 bits so that a large first or count cannot wrap. In the top list, first 6 and
    // count 10 give end 8, so entries 6 and 7 are reported; a first past the end reports none.
    const uint64_t end = std::min<uint64_t>(uint64_t(first) + count, fixedEntries);
    for (uint64_t i = first; i < end; ++i) {
        if (root)
            Listener()->onNotifyRootItem(uint32_t(i), uint32_t(i));
        else
            Listener()->onNotifyTopItem(uint32_t(i), uint32_t(i));
    }
}

// The id goes out with a closing zero byte, after three leading bytes of which the middle one is
// the option. Both callers hold m_lock.
void IapBrowserHandler::SendLaunch(uint8_t option, const std::string& appId) {
    std::vector<uint8_t> p{0x00, option, 0x00};
    p.insert(p.end(), appId.begin(), appId.end());
    p.push_back(0x00);
    SendGeneral(0x64, "RequestApplicationLaunch-0x64", std::move(p));
}

int IapBrowserHandler::LaunchApplication(const std::string& appId, int flag) {
    std::lock_guard<std::mutex> g(m_lock);
    // Only a launch with flag set is marked as pending, as it is the one that may need a second
    // request; one without flag does not block the next call.
    if (m_launchPending) return 0;
    // An id with a zero byte would end early on the wire: only the part before it goes.
    m_appId = appId.substr(0, appId.find('\0'));
    m_launchPending = flag ? 1 : 0;
    SendLaunch(flag ? 2 : 1, m_appId);
    return 1;
}

void IapBrowserHandler::LaunchSelectedApplication() {
    SendGeneral(0x65, "RequestApplicationLaunch-0x65");
}

void IapBrowserHandler::SetExtendedMode(int mode) {
    // Stored before the listener is told, so that a listener asking IsExtendedMode gets the new
    // value. It is told on every call, even when the mode has not changed.
    m_extendedMode = mode;
    Listener()->onNotifyExtendedMode(mode);
}

// ---- message handlers (receive thread) ------------------------------------------------------

void IapBrowserHandler::OnRetSupportedEventNotification(IapRefPtr<IapMessage> m) {
    uint8_t bits15to8 = 0;
    // The payload starts at offset 2, so offset 8 is the mask's seventh byte, which holds bits 15
    // to 8.
    if (!IapReadU8(*m, 2 + 6, &bits15to8)) return; // the 8-byte mask, high byte first
    // Bit 9 is requested only if the iPod reported it; bit 2 (0x04 in the last byte) is requested
    // regardless.
    SendGeneral(0x49, "GeneralSetEventNotification-0x49",
                {0, 0, 0, 0, 0, 0, uint8_t(bits15to8 & 0x02), 0x04});
    SendGeneral(0x37, "GeneralSetUIMode-0x37", {0x01});
}

// Status 4 is taken to mean that the event query is not supported, so the UI mode step is skipped
// and the extended mode is entered directly.
void IapBrowserHandler::OnGetSupportedEventNotificationAck(IapRefPtr<IapMessage> m) {
    if (Status(*m, kGeneralStatus) == kStatusBadParameter) EnterExtendedMode();
}

void IapBrowserHandler::OnSetUiModeAck(IapRefPtr<IapMessage> m) {
    // Another status than these two leaves the mode as it was.
    const uint8_t s = Status(*m, kGeneralStatus);
    if (s == kStatusOk)
        SetExtendedMode(1);
    else if (s == kStatusBadParameter)
        EnterExtendedMode();
}

void IapBrowserHandler::OnEnterExtendedModeAck(IapRefPtr<IapMessage> m) {
    const uint8_t s = Status(*m, kGeneralStatus);
    // Pending (6) is not a final answer, so the mode stays unchanged until a further
    // acknowledgement. Everything else but OK counts as not being in the mode.
    if (s == kStatusOk)
        SetExtendedMode(1);
    else if (s != kStatusPending)
        SetExtendedMode(0);
}

void IapBrowserHandler::OnExitExtendedModeAck(IapRefPtr<IapMessage> m) {
    if (Status(*m, kGeneralStatus) == kStatusOk) SetExtendedMode(0);
}

void IapBrowserHandler::OnHierarchyResetAck(IapRefPtr<IapMessage> m) {
    const bool ok = Status(*m, kExtendedStatus) == kStatusOk;
    uint8_t hierarchy;
    Continuation then;
    {
        std::lock_guard<std::mutex> g(m_lock);
        hierarchy = m_hierarchy;
        // Taken and cleared in one step, so that a repeated acknowledgement cannot run the
        // continuation twice. The calls below lock again and so stay outside this block.
        then = std::exchange(m_continuation, Continuation::None);
    }
    if (hierarchy == IAP_HIERARCHY_AUDIO) {
        Listener()->onNotifyRecordCount(kTopEntries); // the top list: the eight rows
    } else if (hierarchy == IAP_HIERARCHY_VIDEO) {
        // A video reset ends at level 0, a list that is not shown for video. Going in,
        // SelectItem(3) moves on to row 3, level 1; coming back, Back at level 0 leads on to the
        // root.
        if (!ok)
            ResetToRoot();
        else if (then == Continuation::SelectTopRow)
            SelectItem(3); // video has no top list: straight into the genre path
        else if (then == Continuation::Back)
            Back();
    }
}

void IapBrowserHandler::OnSelectAck(IapRefPtr<IapMessage> m) {
    // Handles one answer only; the next SendSelect registers it again.
    if (IapRefPtr<IapDispatcher> d = IapGetDispatcher()) d->UnregisterExtendedAck(0x0017);
    if (Status(*m, kExtendedStatus) != kStatusOk) return;
    // The position was moved before the select was sent, so this is the category of the newly
    // opened list.
    const uint8_t category = CurrentCategory();
    if (category != IAP_CATEGORY_TOP && category != IAP_CATEGORY_END) AskCount(category);
}

void IapBrowserHandler::OnRecordCount(IapRefPtr<IapMessage> m) {
    uint32_t count;
    if (!IapReadU32(*m, IapPayloadOffset(*m), &count)) return;
    Listener()->onNotifyRecordCount(count);
}

// Takes records strictly in order and delivers them outside the lock. For 25 records from 20,
// record 29 completes the first chunk: the window start becomes 30, 15 remain and 10 more are
// asked for. After record 44 nothing remains and the asking stops.
void IapBrowserHandler::OnRecord(IapRefPtr<IapMessage> m) {
    uint32_t index;
    const size_t at = IapPayloadOffset(*m);
    if (!IapReadU32(*m, at, &index)) return;
    bool askNext = false;
    uint8_t category;
    uint32_t nextStart = 0, nextCount = 0;
    {
        std::lock_guard<std::mutex> g(m_lock);
        category = CategoryAt(m_row, m_level);
        // The root and top lists hold no database records, so one arriving now belongs to a list
        // already left.
        if (m_hierarchy == IAP_HIERARCHY_ROOT || category == IAP_CATEGORY_TOP) return;
        // Only the next record of the chunk asked for; others (out of order, repeated, unasked)
        // are dropped.
        if (m_received >= m_chunkSize || index != m_windowStart + m_received) {
            DebugPrintfA("###<IapBrowser::OnRecord> record %u dropped (waiting for %u)\r\n", unsigned(index),
                         unsigned(m_windowStart + m_received));
            return;
        }
        ++m_received;
        if (m_received == m_chunkSize) {
            m_windowStart += m_received;
            m_remaining -= m_received;
            m_chunkSize = std::min(m_remaining, IAP_CHUNK_RECORDS);
            m_received = 0;
            // The request itself waits until the lock is released; its start and count are copied
            // so that it does not depend on later changes to the window.
            askNext = m_chunkSize != 0;
            nextStart = m_windowStart;
            nextCount = m_chunkSize;
        }
    }
    Listener()->onNotifyRecord(index, IapReadText(*m, at + 4));
    // Sent after the listener has had the last record of the finished chunk. The name passed to it
    // above begins after the four-byte index.
    if (askNext) AskRecords(category, nextStart, nextCount);
}

// The first payload byte is the preference class. Classes 0, 1, 8 and 10 are set to 1 and class 12
// to 0; others are not answered.
void IapBrowserHandler::OnRetPreferences(IapRefPtr<IapMessage> m) {
    uint8_t cls;
    if (!IapReadU8(*m, 2, &cls)) return;
    if (cls == 0 || cls == 1 || cls == 8 || cls == 10)
        SendGeneral(0x2B, "SetiPodPreferences-0x2B", {cls, 0x01, 0x00});
    else if (cls == 12)
        SendGeneral(0x2B, "SetiPodPreferences-0x2B", {cls, 0x00, 0x00});
}

void IapBrowserHandler::OnSetPreferencesAck(IapRefPtr<IapMessage>) {}

// Ends a launch. If a request with option 2 is refused with status 4, it is repeated with option 1
// and the listener hears nothing yet.
void IapBrowserHandler::OnLaunchAck(IapRefPtr<IapMessage> m) {
    const uint8_t s = Status(*m, kGeneralStatus);
    int launched = -1;
    {
        std::lock_guard<std::mutex> g(m_lock);
        if (s == kStatusBadParameter && m_launchPending) {
            // Cleared before the repeat, so that a second status 4 is reported as a refusal (0)
            // and does not start another round.
            m_launchPending = 0;
            SendLaunch(1, m_appId); // once more, without the confirmation
            return;
        }
        m_launchPending = 0;
        launched = s == kStatusOk ? 1 : 0;
    }
    Listener()->onApplicationLaunched(launched);
}
