// The simulated iPod behind "ZRV1:" (and, when attached, the pseudo-terminal behind "COM1:"):
// decodes every frame the accessory writes (kept for `unitctl ipod log`), answers the General
// lingo as an iPod does (transport requests, IDPS with FID tokens, the older lingo identification,
// authentication against the unit's coprocessor model, the accessory-info requests) and
// acknowledges other commands, echoing the accessory's transaction id while ids are in use. Each
// answer leaves on the port its request came in on. Fault modes bend what it sends: garbage before
// frames, bad checksums, short messages, a maximum payload of 6, an unplug in the middle of a
// frame. A write that ends inside a frame, or starts with bytes outside one, counts as an
// interleaving violation: the accessory must send each frame whole.
#pragma once

#include <array>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "sim/drivers/RecentLog.h"
#include "ipod/iap/IapFrame.h"
#include "sim/IpodSerialLink.h"
#include "sim/drivers/AuthChipModel.h"
#include "sim/drivers/ZrvDriver.h"

namespace sim {

enum class IpodPort { Usb, Serial };

// General acknowledgement and authentication status values the iPod answers with.
constexpr uint8_t IPOD_OK = 0x00;
constexpr uint8_t IPOD_FAILED = 0x02;
constexpr uint8_t IPOD_BAD_PARAMETER = 0x04;
constexpr uint8_t IPOD_BAD_AUTH_VERSION = 0x08;
constexpr uint8_t IPOD_CERTIFICATE_INVALID = 0x0A;

// What the accessory told the iPod about itself.
struct IpodAccessory {
    bool idps = false;       // through StartIDPS / FID tokens / EndIDPS, else IdentifyLingos
    bool identified = false; // EndIDPS taken, or a lingo identification acknowledged
    uint32_t lingoes = 0;    // bit n: lingo n
    uint32_t options = 0;
    uint32_t deviceId = 0;
    int tokens = 0; // FID tokens in the last SetFIDTokenValues
    std::vector<uint8_t> capabilities;
    std::string name, manufacturer, model;
    std::array<uint8_t, 3> firmware{}, hardware{};
    struct Preference {
        uint8_t cls, setting, restore;
    };
    std::vector<Preference> preferences;
    uint32_t infoTypes = 0; // the supported-types word of accessory info type 0
    int infoAnswers = 0;    // GeneralRetAccessoryInfo answers taken
};

enum class IpodAuth { None, Certificate, Signature, Passed, Failed };

enum class IpodMediaKind { Music, Audiobook, Podcast, Video };

// One track of the iPod's music database. Texts are UTF-8 as the iPod sends them.
struct IpodTrack {
    std::string title, artist, album;
    uint32_t durationMs = 0;
    uint32_t sampleRate = 44100;
    bool artwork = false; // drawn in every artwork format the iPod offers
    std::string lyrics;
    std::string genre, composer;
    std::vector<std::string> playlists;
    IpodMediaKind kind = IpodMediaKind::Music; // podcasts use the album as the podcast's name
};

// Database categories of the Extended Interface lingo.
constexpr uint8_t IPOD_CAT_PLAYLIST = 1;
constexpr uint8_t IPOD_CAT_ARTIST = 2;
constexpr uint8_t IPOD_CAT_ALBUM = 3;
constexpr uint8_t IPOD_CAT_GENRE = 4;
constexpr uint8_t IPOD_CAT_TRACK = 5;
constexpr uint8_t IPOD_CAT_COMPOSER = 6;
constexpr uint8_t IPOD_CAT_AUDIOBOOK = 7;
constexpr uint8_t IPOD_CAT_PODCAST = 8;

// A library file, one track a line (UTF-8; empty lines and lines starting with # are skipped):
//   title|artist|album|genre|composer|seconds|rate|kind|playlist,playlist...
// kind is music, audiobook, podcast or video; fields left out at the end take the defaults
// (empty texts, 180 s, 44100 Hz, music, no playlists). False with a line-numbered reason.
bool ParseIpodLibrary(const std::string& text, std::vector<IpodTrack>* tracks, std::string* error);
bool LoadIpodLibraryFile(const std::string& path, std::vector<IpodTrack>* tracks, std::string* error);

// The database walk the accessory made: hierarchy, the records chosen (in the order chosen),
// and the extended interface mode with what led to it.
struct IpodBrowseState {
    uint8_t hierarchy = 0; // 0 none reset yet, 1 audio, 2 video
    std::vector<std::pair<uint8_t, std::string>> selection;
    bool extendedMode = false;
    uint8_t uiMode = 0;
    uint64_t eventMask = 0; // from GeneralSetEventNotification
    struct Launch {
        uint8_t option;
        std::string appId;
        uint8_t status;
    };
    std::vector<Launch> launches;
    std::vector<IpodAccessory::Preference> preferences; // SetiPodPreferences taken
    int recordRequests = 0;                             // RetrieveCategorizedDatabaseRecords taken
};

// Data sessions of iPod applications with the accessory.
struct IpodDataState {
    std::vector<uint16_t> open;                 // sessions open now
    std::vector<uint8_t> acked;                 // commands the accessory acknowledged, in order
    std::vector<std::vector<uint8_t>> received; // AccessoryDataTransfer payloads
};

// The Simple Remote side: the accessory's HID descriptor and reports, VoiceOver.
struct IpodRemoteState {
    bool registered = false;
    uint8_t descriptorIndex = 0;
    uint16_t vendorId = 0, productId = 0;
    uint8_t countryCode = 0;
    std::vector<uint8_t> descriptor;
    std::vector<std::vector<uint8_t>> reports; // report bytes of each iPodHIDReport
    int hidReportAcks = 0;                     // AccessoryAck answers to the iPod's HID reports
    uint8_t voiceOverVolume = 0, voiceOverRate = 0;
    bool voiceOverEnabled = false;
    std::vector<std::pair<uint8_t, uint8_t>> voiceOverSets; // SetVoiceOverParameter taken
};
// An artwork format the iPod offers: pixel format 2 or 3 (RGB565 little or big endian).
struct IpodArtFormat {
    uint16_t id;
    uint8_t pixelFormat;
    uint16_t width, height;
};
const std::vector<IpodArtFormat>& IpodArtFormats();
// The music database a plugged iPod starts with.
std::vector<IpodTrack> DefaultIpodLibrary();

// What the accessory asked of playback and digital audio.
struct IpodPlayback {
    uint8_t state = 0; // 0 stopped, 1 playing, 2 paused, 3 fast forward, 4 rewind
    uint32_t track = 0;
    uint32_t positionMs = 0;
    uint8_t shuffle = 0, repeat = 0;
    uint32_t notifyMask = 0;             // 4-byte form, or the one-byte form's byte
    bool oneByteNotify = false;          // the accessory used the one-byte form
    uint32_t remoteEventMask = 0;        // Display Remote events asked for
    std::vector<uint32_t> acceptedRates; // from RetAccessorySampleRateCaps
    uint32_t announcedRate = 0;          // the last rate sent in TrackNewAudioAttributes
    int audioAcks = 0;                   // DigitalAudioAccessoryAck frames taken
    std::vector<uint8_t> playControls;   // every PlayControl code taken
};

class CIpodSimulator {
  public:
    struct Fault {
        bool garbage = false;
        bool badChecksum = false;
        bool shortMessages = false;
        bool maxPayload6 = false;
        bool unplugMidFrame = false;
        bool recordsOutOfOrder = false; // database records of a chunk leave in pairs swapped
        bool recordsMissing = false;    // the second record of every chunk is left out
    };
    struct Frame {
        bool fromAccessory;
        std::vector<uint8_t> packet; // lingo, command, [tid], payload as on the wire
        std::string text;
        IpodPort port = IpodPort::Usb;
    };

    explicit CIpodSimulator(std::shared_ptr<CZrvDriver> link);
    ~CIpodSimulator();
    // The serial side: frames on it are answered on it.
    void AttachSerial(std::shared_ptr<CIpodSerialLink> serial);
    void Plug();
    void Unplug();

    // Sends one frame to the accessory with the current fault modes applied, on the port the
    // accessory last wrote to.
    void SendFrame(uint8_t lingo, uint16_t command, const std::vector<uint8_t>& payload, uint16_t tid = 0);
    // The 4-byte General acknowledgement that turns transaction ids off for both sides.
    void TurnIdsOff(uint8_t ackedCommand, uint8_t status = IPOD_OK);
    void SetFault(const Fault& f);
    // Pulled out the moment the accessory sends this command (before answering it); once.
    void UnplugOn(uint8_t lingo, uint16_t command);
    // Takes this command once without answering it (an answer can then be written by hand).
    void SilentOn(uint8_t lingo, uint16_t command);
    Fault GetFault() const;
    bool IdsInUse() const;
    uint16_t MaxPayload() const;

    // An older iPod: StartIDPS and GetiPodOptionsForLingo are refused with status 4, transaction
    // ids are off from the refusal on, and the accessory identifies with IdentifyLingos.
    void SetRefusesIdps(bool refuses);
    bool RefusesIdps() const;
    // The coprocessor whose certificate and signatures the iPod accepts.
    void SetAuthChip(std::shared_ptr<CAuthChipModel> chip);
    // The 64-bit options GeneralRetiPodOptionsForLingo reports for a lingo.
    void SetLingoOptions(uint8_t lingo, uint64_t options);
    // Asks for the accessory's certificate (GeneralGetAccessoryAuthenticationInfo).
    void StartAuthentication();
    IpodAccessory Accessory() const;
    IpodAuth AuthState() const;
    uint8_t AuthStatus() const; // the status of the last certificate or signature verdict
    std::vector<uint8_t> ReceivedCertificate() const;
    std::vector<uint8_t> LastChallenge() const;

    // Playback: the music database, the state, and what the buttons on the iPod do.
    void SetLibrary(std::vector<IpodTrack> tracks);
    std::vector<IpodTrack> Library() const;
    IpodPlayback Playback() const;
    void PressPlay();
    void PressPause();
    void PressNext();
    void PressPrevious();
    void SelectTrack(uint32_t index);
    // The iPod refuses the four-byte notification mask (an older firmware).
    void SetRefusesLongNotifyMask(bool refuses);
    // The artwork bytes of a track in its own format (height x row size).
    // Rows are padded to a multiple of 16 bytes, as the iPod does.
    static std::vector<uint8_t> ArtworkBytes(uint32_t track, const IpodArtFormat& f, uint32_t* rowSize);
    // Digital audio: asks the accessory for its rates (the iPod does this once it passed
    // authentication with lingo 10 identified), and PCM of the playing track.
    void AskSampleRates();
    // 16-bit stereo PCM at rate: a tone per track while playing, else silence.
    void FillPcm(int16_t* out, size_t frames, uint32_t rate);
    uint32_t PcmRate() const;
    // How far the iPod's audio clock runs from nominal, in parts per million (+ faster).
    void SetClockSkewPpm(int ppm);
    int ClockSkewPpm() const;

    // Browsing: the walk so far, the records of a category under the current choice.
    IpodBrowseState Browse() const;
    std::vector<std::string> Records(uint8_t category) const;
    // An older iPod: GetSupportedEventNotification and SetUIMode are refused with status 4.
    void SetLegacyUiMode(bool legacy);
    // Applications the iPod can launch (the launch of any other is refused with status 4), and
    // an older iPod that refuses the launch with confirmation (option 2) with status 4.
    void SetApps(std::vector<std::string> appIds);
    void SetRefusesLaunchConfirmation(bool refuses);

    // Data sessions, started by the iPod's application.
    void OpenDataSession(uint16_t session, uint8_t protocolIndex);
    void CloseDataSession(uint16_t session);
    void SendSessionData(uint16_t session, const std::vector<uint8_t>& data);
    IpodDataState Data() const;

    // Remote control: a HID report of the iPod, a VoiceOver change (type 0 volume, 1 speaking
    // rate, 2 on/off), and an iPod that refuses descriptors.
    void SendHidReport(const std::vector<uint8_t>& report);
    void ChangeVoiceOver(uint8_t type, uint8_t value);
    void SetRefusesHidDescriptor(bool refuses);
    IpodRemoteState Remote() const;

    std::vector<Frame> Log() const;
    std::string LogText() const;
    // The serial side reads on its own thread from a real pseudo-terminal: waits (real time, at
    // most timeoutMs) until n frames have been logged since the start.
    bool WaitForLog(size_t n, unsigned timeoutMs = 5000) const;
    int Violations() const;
    int BadChecksums() const;

  private:
    struct Out {
        uint8_t lingo;
        uint16_t command;
        std::vector<uint8_t> payload;
        uint16_t tid;
        bool idOffAck = false; // a 4-byte acknowledgement: ids go off for both sides
    };
    void OnWrite(IpodPort port, const uint8_t* p, size_t n);
    void Answer(IpodPort port, const std::vector<uint8_t>& packet);
    void SendOn(IpodPort port, const Out& out);
    void Record(bool fromAccessory, IpodPort port, const std::vector<uint8_t>& packet);
    // The General lingo's device side (under m_lock): what to send for one accessory packet
    // (lingo, command, payload; id already taken out).
    void General(const std::vector<uint8_t>& pk, uint16_t tid, std::vector<Out>* outs);
    void SetFidTokens(const std::vector<uint8_t>& pk, uint16_t tid, std::vector<Out>* outs);
    void TakeCertificateSection(const std::vector<uint8_t>& pk, uint16_t tid, std::vector<Out>* outs);
    void TakeSignature(const std::vector<uint8_t>& pk, uint16_t tid, std::vector<Out>* outs);
    void TakeAccessoryInfo(const std::vector<uint8_t>& pk, std::vector<Out>* outs);
    void BeginAuthentication(std::vector<Out>* outs);
    void AskNextInfo(std::vector<Out>* outs);
    // Extended Interface, Display Remote and Digital Audio lingoes (under m_lock).
    void Extended(const std::vector<uint8_t>& pk, uint16_t tid, std::vector<Out>* outs);
    void DisplayRemote(const std::vector<uint8_t>& pk, uint16_t tid, std::vector<Out>* outs);
    void DigitalAudio(const std::vector<uint8_t>& pk, std::vector<Out>* outs);
    // The database, extended-mode and launch commands (under m_lock); false when the command
    // is not one of them.
    bool GeneralBrowse(const std::vector<uint8_t>& pk, uint16_t tid, std::vector<Out>* outs);
    bool ExtendedBrowse(uint16_t cmd, const std::vector<uint8_t>& p, uint16_t tid, std::vector<Out>* outs);
    // The tracks (library indices) a category lists under the current choice, and its records.
    std::vector<uint32_t> TracksFor(uint8_t category) const;
    std::vector<std::string> RecordsFor(uint8_t category) const;
    bool GeneralData(const std::vector<uint8_t>& pk, uint16_t tid, std::vector<Out>* outs);
    void SimpleRemote(const std::vector<uint8_t>& pk, uint16_t tid, std::vector<Out>* outs);
    void SendArtwork(uint32_t index, uint16_t formatId, uint16_t tid, std::vector<Out>* outs);
    void PlayControl(uint8_t code, std::vector<Out>* outs);
    void ChangeTrack(uint32_t index, std::vector<Out>* outs);
    void SetState(uint8_t state, std::vector<Out>* outs);
    void UpdatePosition();
    void NotifyPosition(std::vector<Out>* outs);
    Out ExtCommand(uint16_t command, std::vector<uint8_t> payload);
    void Flush(std::vector<Out>* outs);
    void StartTicker();
    void StopTicker();
    static DWORD TickerThread(LPVOID self);
    Out DeviceCommand(uint16_t command, std::vector<uint8_t> payload);
    Out Ack(uint8_t command, uint8_t status, uint16_t tid) const;

    std::shared_ptr<CZrvDriver> m_link;
    std::shared_ptr<CIpodSerialLink> m_serial;
    mutable std::mutex m_lock;
    mutable std::condition_variable m_logged;
    IapFrameScanner m_scanner[2];
    CRecentLog<Frame> m_log; // the newest frames: a plugged iPod runs for hours
    size_t m_dwFramesLogged = 0;
    Fault m_fault;
    bool m_bIds = true;
    IpodPort m_current = IpodPort::Usb;
    int m_nViolations = 0;
    int m_nBad = 0;

    bool m_bRefusesIdps = false;
    std::shared_ptr<CAuthChipModel> m_chip;
    std::map<uint8_t, uint64_t> m_lingoOptions;
    uint16_t m_deviceTid = 0; // ids of the commands the iPod starts
    IpodAccessory m_accessory;
    IpodAuth m_auth = IpodAuth::None;
    uint8_t m_authStatus = IPOD_OK;
    std::vector<uint8_t> m_certificate;
    int m_nextSection = 0;
    int m_lastSection = -1;
    std::vector<uint8_t> m_challenge;
    uint32_t m_challengeSeed = 0x2545F491;
    std::vector<uint8_t> m_infoToAsk;

    std::vector<IpodTrack> m_library;
    IpodPlayback m_play;
    uint64_t m_playAnchorMs = 0; // the clock when the position was last brought up to date
    bool m_bRefusesLongMask = false;
    int m_nSkewPpm = 0;
    double m_phase = 0;
    IpodBrowseState m_browse;
    bool m_bLegacyUiMode = false;
    bool m_bRefusesLaunchConfirm = false;
    std::vector<std::string> m_apps{"com.example.maps", "com.example.radio"};
    IpodDataState m_data;
    IpodRemoteState m_remote;
    bool m_bRefusesHid = false;
    int m_unplugOn = -1; // lingo << 16 | command, -1 for none
    int m_silentOn = -1;
    HANDLE m_hTicker = nullptr;
    HANDLE m_hTickerStop = nullptr;
};

// unitctl ipod plug | unplug | log | ids off | send LINGO CMD [HEX...] | fault MODE on|off | status
//              | identify idps|legacy | auth | play | pause | next | prev | track [N] | skew PPM
//              | library FILE|default | db [CATEGORY] | uimode legacy|current | apps [ID...]
//              | session open|close ID | session data ID [HEX...] | hid report [HEX...]
//              | voiceover on|off|volume N|rate N
int RunIpodCommand(CIpodSimulator& ipod, const std::vector<std::string>& args, std::string* reply);

} // namespace sim
