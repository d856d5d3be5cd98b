// The iAP message model: the packet block shared by both directions, incoming messages built
// from received packets, outgoing commands with their transaction ids, and the link parameters
// the device reports.
#pragma once

#include <cstdint>
#include <vector>

#include "ipod/iap/IapRefPtr.h"

using IapLingoId = uint8_t;

constexpr IapLingoId IAP_LINGO_GENERAL = 0;
constexpr IapLingoId IAP_LINGO_SIMPLE_REMOTE = 2;
constexpr IapLingoId IAP_LINGO_DISPLAY_REMOTE = 3;
constexpr IapLingoId IAP_LINGO_EXTENDED = 4;
constexpr IapLingoId IAP_LINGO_DIGITAL_AUDIO = 10;

// A command number; lingo 4 uses all 16 bits, the other lingoes the low byte.
class IapCommandId {
  public:
    constexpr IapCommandId(uint16_t v = 0) : m_v(v) {} // NOLINT: made from plain numbers
    virtual ~IapCommandId() = default;
    IapCommandId(const IapCommandId&) = default;
    IapCommandId& operator=(const IapCommandId&) = default;
    constexpr uint16_t Value() const { return m_v; }
    friend bool operator==(const IapCommandId& a, const IapCommandId& b) { return a.m_v == b.m_v; }
    friend bool operator<(const IapCommandId& a, const IapCommandId& b) { return a.m_v < b.m_v; }

  private:
    uint16_t m_v;
};

inline IapCommandId IapMakeCommandId(uint16_t v) {
    return IapCommandId(v);
}

class IapPacket {
  public:
    virtual ~IapPacket() = default;
    static int CommandWidth(IapLingoId lingo) { return lingo == IAP_LINGO_EXTENDED ? 2 : 1; }

    uint16_t transactionId = 0;
    std::vector<uint8_t> data;
    const char* name = "NULL";
    IapLingoId lingo = 0;
    IapCommandId command;
};

// An incoming message: data is the received packet whole (lingo, command byte(s), payload)
// after the codec took the transaction id out.
class IapMessage : public IapRefCounted {
  public:
    // A new message for the packet, or null for a packet too short for its lingo's command field.
    // Packets of no known class become the placeholder ("NULL", lingo 0, command 0, no data).
    static IapRefPtr<IapMessage> FromPacket(const std::vector<uint8_t>& packet);

    IapPacket packet;
    const char* Name() const { return packet.name; }
    IapLingoId Lingo() const { return packet.lingo; }
    uint16_t Command() const { return packet.command.Value(); }
    const std::vector<uint8_t>& Data() const { return packet.data; }
    uint16_t TransactionId() const { return packet.transactionId; }
    // Data byte i, 0 past the end.
    uint8_t Byte(size_t i) const { return i < packet.data.size() ? packet.data[i] : 0; }
};

// Incoming classes: (class, lingo, command, keeps data). The factory is built from this table.
#define IAP_INCOMING_MESSAGES(X)                                                                             \
    X(GeneralACK, 0, 0x02, true)                                                                             \
    X(GeneralReturnLingoProtocalVersion, 0, 0x10, true)                                                      \
    X(GeneralReturnTransportMaxPayloadSize, 0, 0x12, true)                                                   \
    X(GeneralGetAccessoryAuthenticationInfo, 0, 0x14, false)                                                 \
    X(GeneralGetAccessoryAuthenticationSignature, 0, 0x17, true)                                             \
    X(GeneralAckAccessoryAuthenticationSignature, 0, 0x19, true)                                             \
    X(RetiPodOptions, 0, 0x25, true)                                                                         \
    X(GeneralGetAccessoryInfo, 0, 0x27, true)                                                                \
    X(RetiPodPreferences, 0, 0x2A, true)                                                                     \
    X(GeneralAckFIDTokenValues, 0, 0x3A, false)                                                              \
    X(GeneralOpenDataSessionForProtocol, 0, 0x3F, true)                                                      \
    X(GeneralCloseDataSession, 0, 0x40, true)                                                                \
    X(GeneraliPodDataTransfer, 0, 0x43, true)                                                                \
    X(GeneraliPodNotification, 0, 0x4A, true)                                                                \
    X(GeneralRetiPodOptionsForLingo, 0, 0x4C, true)                                                          \
    X(GeneralRetSupportedEventNotification, 0, 0x51, true)                                                   \
    X(SimpleIPodACK, 2, 0x01, true)                                                                          \
    X(SimpleAccessoryHIDReport, 2, 0x11, true)                                                               \
    X(RetVoiceOverParameter, 2, 0x15, true)                                                                  \
    X(RetCurrentVoiceOverItemProperty, 2, 0x18, true)                                                        \
    X(VoiceOverParameterChanged, 2, 0x1A, true)                                                              \
    X(RemoteEventNotification, 3, 0x09, true)                                                                \
    X(RetRemoteEventStatus, 3, 0x0B, true)                                                                   \
    X(ExtendediPodAck, 4, 0x0001, true)                                                                      \
    X(ExtendedReturnIndexedPlayingTrackInfo, 4, 0x000D, true)                                                \
    X(ExtendedRetTrackArtworkFormats, 4, 0x000F, true)                                                       \
    X(ExtendedRetTrackArtworkData, 4, 0x0011, true)                                                          \
    X(ExtendedReturnNumberCategorizedDBRecords, 4, 0x0019, true)                                             \
    X(ExtendedReturnCategorizedDatabaseRecord, 4, 0x001B, true)                                              \
    X(ExtendedReturnPlayStatus, 4, 0x001D, true)                                                             \
    X(ExtendedReturnCurrentPlayingTrackIndex, 4, 0x001F, true)                                               \
    X(ExtendedReturnIndexedPlayingTrackTitle, 4, 0x0021, true)                                               \
    X(ExtendedReturnIndexedPlayingTrackArtistName, 4, 0x0023, true)                                          \
    X(ExtendedReturnIndexedPlayingTrackAlbumName, 4, 0x0025, true)                                           \
    X(ExtendedPlayStatusChangeNotification, 4, 0x0027, true)                                                 \
    X(ExtendedRetTrackArtworkTimes, 4, 0x002B, true)                                                         \
    X(ExtendedReturnShuffle, 4, 0x002D, true)                                                                \
    X(ExtendedReturnRepeat, 4, 0x0030, true)                                                                 \
    X(ReturnNumPlayingTracks, 4, 0x0036, true)                                                               \
    X(DigitalAudioGetAccessorySampleRateCaps, 10, 0x02, false)                                               \
    X(DigitalAudioTrackNewAudioAttributes, 10, 0x04, true)

#define IAP_DECLARE_MESSAGE(cls, lingoId, commandId, keeps)                                                  \
    class cls : public IapMessage {                                                                          \
      public:                                                                                                \
        static constexpr IapLingoId kLingo = lingoId;                                                        \
        static constexpr uint16_t kCommand = commandId;                                                      \
        static constexpr bool kKeepsData = keeps;                                                            \
        cls();                                                                                               \
    };
IAP_INCOMING_MESSAGES(IAP_DECLARE_MESSAGE)
#undef IAP_DECLARE_MESSAGE

// An outgoing command: data holds the payload only. Its transaction id is the next value of the
// process-wide counter (the first command gets 1; 0xFFFF wraps to 0).
struct IapAnswerId {
    uint16_t tid; // the id of the device's request being answered
};
class IapCommand : public IapRefCounted {
  public:
    IapCommand(IapLingoId lingo, uint16_t command, const char* name, uint8_t major = 1, uint8_t minor = 0);
    // An answer that carries the request's id and leaves the counter alone (Digital Audio).
    IapCommand(IapLingoId lingo, uint16_t command, const char* name, IapAnswerId answer);
    // 1 when the device's Extended Interface version or options allow the command.
    static int IsSupported(const IapCommand& command);

    IapPacket packet;
    uint8_t requiredMajor;
    uint8_t requiredMinor;
};

// Tests: the next command takes id value + 1.
void IapSetTransactionCounter(uint16_t value);

// Link parameters the device reports; they keep their values from one connection to the next.
struct IapLinkParams {
    uint16_t maxPayloadSize = 384;
    uint8_t extendedMajor = 1;
    uint8_t extendedMinor = 0;
    bool extendedOptionA = false; // bit 0 of the lingo-4 options
    bool extendedOptionB = false; // bit 6 of the lingo-4 options
};
IapLinkParams& IapGetLinkParams();
