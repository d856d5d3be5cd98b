/*
 * Turns received packets into typed messages and gives outgoing commands their transaction ids.
 * The table of incoming classes is expanded twice here, into constructors and into the factory's
 * comparisons, so a new row gets both. The id counter and the link parameters are shared by the
 * whole process, and IsSupported judges a command by those parameters.
 */
#include "ipod/iap/IapMessage.h"

#include <atomic>
#include <mutex>

// The name joins class and command as written in the table, for example "GeneralACK-0x02".
#define IAP_DEFINE_MESSAGE(cls, lingoId, commandId, keeps)                                                   \
    cls::cls() {                                                                                             \
        packet.name = #cls "-" #commandId;                                                                   \
        packet.lingo = lingoId;                                                                              \
        packet.command = IapCommandId(commandId);                                                            \
    }
IAP_INCOMING_MESSAGES(IAP_DEFINE_MESSAGE)
#undef IAP_DEFINE_MESSAGE

namespace {

// Atomic, so commands made on different threads at the same time do not draw the same id.
std::atomic<uint16_t> g_transactionCounter{0};

// Where the class keeps no data, Byte() gives 0 for every index. The transaction id is left at 0
// here.
template <class T> IapRefPtr<IapMessage> Make(const std::vector<uint8_t>& packet) {
    IapRefPtr<IapMessage> m(new T);
    if (T::kKeepsData) m->packet.data = packet;
    return m;
}

IapRefPtr<IapMessage> MakeFor(IapLingoId lingo, uint16_t command, const std::vector<uint8_t>& packet) {
    // Display Remote acknowledgements (0x00) come in as remote event notifications.
    if (lingo == IAP_LINGO_DISPLAY_REMOTE && command == 0x00) return Make<RemoteEventNotification>(packet);
#define IAP_FACTORY_ROW(cls, lingoId, commandId, keeps)                                                      \
    if (lingo == (lingoId) && command == (commandId)) return Make<cls>(packet);
    IAP_INCOMING_MESSAGES(IAP_FACTORY_ROW)
#undef IAP_FACTORY_ROW
    return IapRefPtr<IapMessage>(new IapMessage);
}

} // namespace

IapRefPtr<IapMessage> IapMessage::FromPacket(const std::vector<uint8_t>& packet) {
    if (packet.size() < 2) return {};
    const IapLingoId lingo = packet[0];
    if (lingo == IAP_LINGO_EXTENDED) {
        if (packet.size() < 3) return {};
        // High byte first: 04 00 1D gives command 0x001D, an ExtendedReturnPlayStatus.
        return MakeFor(lingo, uint16_t(packet[1] << 8 | packet[2]), packet);
    }
    return MakeFor(lingo, packet[1], packet);
}

IapCommand::IapCommand(IapLingoId lingo, uint16_t command, const char* name, uint8_t major, uint8_t minor)
    : requiredMajor(major), requiredMinor(minor) {
    packet.lingo = lingo;
    packet.command = IapCommandId(command);
    packet.name = name;
    // fetch_add returns the value before the step, so 1 is added again to get the new one. After
    // 0xFFFF the sum 0x10000 is cut to 0, in step with the counter.
    packet.transactionId = uint16_t(g_transactionCounter.fetch_add(1) + 1);
}

IapCommand::IapCommand(IapLingoId lingo, uint16_t command, const char* name, IapAnswerId answer)
    : requiredMajor(1), requiredMinor(0) {
    packet.lingo = lingo;
    packet.command = IapCommandId(command);
    packet.name = name;
    packet.transactionId = answer.tid;
}

int IapCommand::IsSupported(const IapCommand& command) {
    // Commands of the other lingoes get 0 whatever the device reported.
    if (command.packet.lingo != IAP_LINGO_EXTENDED) return 0;
    const IapLinkParams& p = IapGetLinkParams();
    // Major and minor are compared each on its own, as the device firmware expects.
    if (p.extendedMajor >= command.requiredMajor && p.extendedMinor >= command.requiredMinor) return 1;
    const uint16_t id = command.packet.command.Value();
    // These two commands can also be allowed by a reported option when the version test fails.
    if (id == 0x003B && p.extendedOptionA) return 1;
    if (id == 0x0029 && p.extendedOptionB) return 1;
    return 0;
}

void IapSetTransactionCounter(uint16_t value) {
    g_transactionCounter = value;
}

IapLinkParams& IapGetLinkParams() {
    static IapLinkParams params;
    return params;
}
