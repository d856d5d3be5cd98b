/*
 * Turns playback operations into iAP commands and the device's messages into listener calls. An
 * operation builds a payload and sends it through the process-wide codec without waiting; the
 * answer arrives later at a handler registered with the dispatcher, which decodes it, keeps what
 * the getters return and notifies the listener. Operations that change the play state record the
 * expected status at once, and later reports from the device replace it. Artwork and lyrics are
 * collected over several messages in an object that each request replaces under m_lock. The codec
 * must be installed before a player is constructed, and Start subscribes to the notifications.
 */
#include "ipod/iap/IapPlayer.h"

#include <algorithm>

#include "ipod/iap/IapFields.h"
#include "ipod/iap/IapPacketCodec.h"
#include "platform/Log.h"

namespace {

constexpr uint8_t kStatusBadParameter = 4;
constexpr size_t kExt = 3;   // payload offset of an Extended Interface message
constexpr size_t kShort = 2; // payload offset of a one-byte-command lingo

IapPlayerCallback g_silentListener; // notifications without a listener go nowhere

IapRefPtr<IapDispatcher> Dispatcher() {
    IapRefPtr<IapPacketCodec> codec = IapGetCodec();
    return codec ? codec->GetDispatcher() : IapRefPtr<IapDispatcher>();
}

std::vector<uint8_t> Be32(uint32_t v) {
    std::vector<uint8_t> p;
    IapPutU32(&p, v);
    return p;
}

void SendExt(uint16_t command, const char* name, std::vector<uint8_t> payload = {}) {
    IapSendNew(IAP_LINGO_EXTENDED, command, name, std::move(payload));
}

} // namespace

int ArtworkImage::BitsPerPixel(uint8_t pixelFormat) {
    switch (pixelFormat) {
    case IAP_PIXEL_MONO2:
        return 2;
    case IAP_PIXEL_RGB565_LE:
    case IAP_PIXEL_RGB565_BE:
        return 16;
    default:
        return 0;
    }
}

bool ArtworkImage::DescriptorValid() const {
    const int bits = BitsPerPixel(pixelFormat);
    if (bits == 0 || width == 0 || height == 0) return false;
    // Compared in bits, so a partly used last byte counts as needed: 5 pixels of 2 bits are 10
    // bits, which a 1-byte row cannot hold and a 2-byte row can. The 64-bit arithmetic keeps a
    // huge row size from wrapping and passing.
    if (uint64_t(rowSize) * 8 < uint64_t(width) * unsigned(bits)) return false;
    // The product is also taken in 64 bits, so ExpectedBytes cannot wrap for an accepted
    // descriptor. 1024 rows of 4096 bytes are exactly the cap and pass.
    return uint64_t(height) * rowSize <= IAP_MAX_ARTWORK_BYTES;
}

bool ArtworkImage::ToRgb565(std::vector<uint16_t>* pixels) const {
    // Both tests together keep the row reads below in bounds: rows hold at least width pixels, and
    // the data holds all height rows. Extra bytes at the end are ignored.
    if (!DescriptorValid() || data.size() < ExpectedBytes()) return false;
    pixels->assign(size_t(width) * height, 0);
    for (size_t y = 0; y < height; ++y) {
        const uint8_t* row = data.data() + y * rowSize;
        uint16_t* out = pixels->data() + y * width;
        for (size_t x = 0; x < width; ++x) {
            switch (pixelFormat) {
            case IAP_PIXEL_RGB565_LE:
                out[x] = uint16_t(row[2 * x] | row[2 * x + 1] << 8);
                break;
            case IAP_PIXEL_RGB565_BE:
                out[x] = uint16_t(row[2 * x] << 8 | row[2 * x + 1]);
                break;
            default: { // 2-bit grey, first pixel in the high bits, 3 is white
                // Pixel 5 is in byte 1 and is shifted down by 4, which leaves bits 5 and 4 of that
                // byte.
                const unsigned g = (row[x / 4] >> (6 - 2 * (x % 4))) & 3;
                // Stretches 0..3 over the 5-bit and 6-bit channel ranges: 1 gives 10 and 21, 2
                // gives 20 and 42, 3 gives 31 and 63, so the brightest level becomes 0xFFFF.
                const unsigned v5 = g * 31 / 3, v6 = g * 63 / 3;
                out[x] = uint16_t(v5 << 11 | v6 << 5 | v5);
                break;
            }
            }
        }
    }
    return true;
}

IapPlayer::IapPlayer(IapAudioControl* audio) : m_listener(&g_silentListener), m_audio(audio) {
    IapRefPtr<IapDispatcher> d = Dispatcher();
    // A player built without a codec still works as an object, but installing a codec later does
    // not register these handlers.
    if (!d) {
        DebugPrintfA("###<IapPlayer::IapPlayer> no codec: nothing registered\r\n");
        return;
    }
    d->Register(IAP_LINGO_EXTENDED, 0x0021, IapHandler::Bind(this, &IapPlayer::OnReturnTitle));
    d->Register(IAP_LINGO_EXTENDED, 0x0023, IapHandler::Bind(this, &IapPlayer::OnReturnArtist));
    d->Register(IAP_LINGO_EXTENDED, 0x0025, IapHandler::Bind(this, &IapPlayer::OnReturnAlbum));
    d->Register(IAP_LINGO_EXTENDED, 0x0027, IapHandler::Bind(this, &IapPlayer::OnPlayStatusNotification));
    d->Register(IAP_LINGO_EXTENDED, 0x002D, IapHandler::Bind(this, &IapPlayer::OnReturnShuffle));
    d->Register(IAP_LINGO_EXTENDED, 0x0030, IapHandler::Bind(this, &IapPlayer::OnReturnRepeat));
    d->Register(IAP_LINGO_DIGITAL_AUDIO, 0x02, IapHandler::Bind(this, &IapPlayer::OnSampleRateCaps));
    d->Register(IAP_LINGO_DIGITAL_AUDIO, 0x04, IapHandler::Bind(this, &IapPlayer::OnNewAudioAttributes));
    d->Register(IAP_LINGO_EXTENDED, 0x001D, IapHandler::Bind(this, &IapPlayer::OnReturnPlayStatus));
    d->Register(IAP_LINGO_EXTENDED, 0x001F, IapHandler::Bind(this, &IapPlayer::OnReturnTrackIndex));
    d->Register(IAP_LINGO_EXTENDED, 0x0036, IapHandler::Bind(this, &IapPlayer::OnReturnNumPlayingTracks));
    // The acknowledgement of the 0x08 request sent by Start needs no action, so it goes to an
    // empty handler.
    d->RegisterDisplayRemoteAck(0x08, IapHandler::Bind(this, &IapPlayer::OnIgnored));
    d->Register(IAP_LINGO_DISPLAY_REMOTE, 0x09, IapHandler::Bind(this, &IapPlayer::OnRemoteEvent));
}

IapPlayer::~IapPlayer() {
    // The handlers are bound to this object, so the registry is emptied as it goes. Clear is not
    // limited to this player's entries, and it reaches the dispatcher of the codec installed now,
    // which therefore has to be the one the player registered with.
    if (IapRefPtr<IapDispatcher> d = Dispatcher()) d->Clear();
}

void IapPlayer::SetListener(IapPlayerCallback* listener) {
    // Null becomes the silent listener, so m_listener is never null and handlers call through it
    // without a test.
    m_listener = listener ? listener : &g_silentListener;
}

void IapPlayer::UpdatePlayStatus(uint32_t status) {
    // The exchange stores and compares in one step. When the UI thread and the receive thread set
    // the same new status together, only one of them notifies, and a repeated status is silent.
    if (m_playStatus.exchange(status) == status) return;
    Listener()->onNotifyPlayStatus(status);
}

void IapPlayer::SendPlayControl(uint8_t code) {
    // These two codes mark the command as needing version 1.19; the others ask for 1.0.
    const bool needs119 = code == 0x0A || code == 0x0B;
    IapRefPtr<IapCommand> c(
        new IapCommand(IAP_LINGO_EXTENDED, 0x0029, "ExtendedPlayControl-0x0029", 1, needs119 ? 19 : 0));
    c->packet.data = {code};
    IapSendCommand(*c);
}

// Assumes that any code leads to playing. A caller with another outcome sets its own status after
// this call, so the order matters: Stop while paused notifies playing and then stopped.
void IapPlayer::PlayControl(uint8_t code) {
    SendPlayControl(code);
    UpdatePlayStatus(IAP_PLAY_PLAYING);
}

void IapPlayer::Start() {
    // Registered before the requests go out, because the answers come in on the receive thread and
    // could otherwise arrive before their handlers exist.
    if (IapRefPtr<IapDispatcher> d = Dispatcher()) {
        d->RegisterExtendedAck(0x0026, IapHandler::Bind(this, &IapPlayer::OnNotificationAck));
        d->Register(IAP_LINGO_EXTENDED, 0x000F, IapHandler::Bind(this, &IapPlayer::OnArtworkFormats));
    }
    // The four-byte mask is tried first; OnNotificationAck falls back to one byte if the device
    // refuses it.
    SendExt(0x0026, "ExtendedSetPlayStatusChangeNotification-0x0026", Be32(0x17));
    // 0x180 sets bits 7 and 8, the numbers of the two event types that OnRemoteEvent handles.
    IapSendNew(IAP_LINGO_DISPLAY_REMOTE, 0x08, "DisplaySetRemoteEventNotification-0x08", Be32(0x180));
    SendExt(0x000E, "ExtendedGetTrackArtworkFormats-0x000E");
    SendExt(0x002F, "ExtendedGetRepeat-0x002F");
    SendExt(0x002C, "ExtendedGetShuffle-0x002C");
}

void IapPlayer::PlayItem(int kind, uint32_t index) {
    // Kind 0 is sent as 5, kind 1 as 7 and any other kind as 255, followed by the four bytes of
    // the index.
    std::vector<uint8_t> p{uint8_t(kind == 0 ? 5 : kind == 1 ? 7 : 255)};
    IapPutU32(&p, index);
    SendExt(0x0017, "ExtendedSelectDBRecord-0x0017", std::move(p));
    // With one-byte notifications the status is asked for after an action instead of waiting for a
    // report.
    if (m_bOneByte) RequestPlayStatus();
    UpdatePlayStatus(IAP_PLAY_PLAYING);
    if (m_audio) m_audio->Resume();
}

void IapPlayer::Play() {
    // Built with the 1.19 requirement so that IsSupported can decide between the explicit play
    // code 0x0A and the older code 0x01.
    IapCommand probe(IAP_LINGO_EXTENDED, 0x0029, "ExtendedPlayControl-0x0029", 1, 19);
    if (IapCommand::IsSupported(probe)) {
        probe.packet.data = {0x0A};
        // The explicit code is sent whatever the current status. Code 0x01 below is a toggle,
        // which Pause sends too, so it goes out only when the recorded status is not playing;
        // otherwise it would pause the device.
        IapSendCommand(probe);
    } else if (m_playStatus != IAP_PLAY_PLAYING) {
        PlayControl(0x01);
        if (m_bOneByte) RequestPlayStatus();
    }
    UpdatePlayStatus(IAP_PLAY_PLAYING);
    if (m_audio) m_audio->Resume();
}

void IapPlayer::Pause() {
    IapCommand probe(IAP_LINGO_EXTENDED, 0x0029, "ExtendedPlayControl-0x0029", 1, 19);
    if (IapCommand::IsSupported(probe)) {
        probe.packet.data = {0x0B};
        IapSendCommand(probe);
    } else if (m_playStatus == IAP_PLAY_PLAYING) {
        PlayControl(0x01);
        if (m_bOneByte) RequestPlayStatus();
    }
    UpdatePlayStatus(IAP_PLAY_PAUSED);
}

void IapPlayer::Stop() {
    PlayControl(0x02);
    UpdatePlayStatus(IAP_PLAY_STOPPED);
}

void IapPlayer::NextTrack() {
    PlayControl(0x03);
}

void IapPlayer::PreviousTrack() {
    PlayControl(0x04);
}

void IapPlayer::StartFastForward() {
    PlayControl(0x05);
    UpdatePlayStatus(IAP_PLAY_FAST_FORWARD);
}

void IapPlayer::StartRewind() {
    PlayControl(0x06);
    UpdatePlayStatus(IAP_PLAY_REWIND);
}

void IapPlayer::EndFastForwardRewind() {
    PlayControl(0x07);
    UpdatePlayStatus(IAP_PLAY_PLAYING);
}

void IapPlayer::SetPosition(uint32_t seconds) {
    std::vector<uint8_t> p{0x00};
    // The device takes milliseconds: 90 seconds are sent as 90000. Seconds must not exceed
    // 4294967, or the 32-bit product wraps. m_position is left alone until the device reports the
    // new position.
    IapPutU32(&p, seconds * 1000);
    IapSendNew(IAP_LINGO_DISPLAY_REMOTE, 0x0E, "DisplaySetiPodStateInfo-0xE", std::move(p));
}

void IapPlayer::SetShuffle(uint8_t mode) {
    // Only sends the mode. m_shuffle, which GetShuffle returns, changes when the device reports
    // it; SetRepeat and m_repeat work the same way.
    SendExt(0x002E, "ExtendedSetShuffle-0x002E", {mode, 1});
}

void IapPlayer::SetRepeat(uint8_t mode) {
    SendExt(0x0031, "ExtendedSetRepeat-0x0031", {mode, 1});
}

void IapPlayer::RequestTrackTitle(uint32_t index) {
    // The answer comes back under the next command number, here 0x0021, which the constructor
    // bound to OnReturnTitle; the other Request methods without a handler registration of their
    // own pair up the same way. The listener gets the text without the index, so it has to
    // remember which track it asked for.
    SendExt(0x0020, "ExtendedGetIndexedPlayingTrackTitle-0x0020", Be32(index));
}

void IapPlayer::RequestTrackArtist(uint32_t index) {
    SendExt(0x0022, "ExtendedGetIndexedPlayingTrackArtistName-0x0022", Be32(index));
}

void IapPlayer::RequestTrackAlbum(uint32_t index) {
    SendExt(0x0024, "ExtendedGetIndexedPlayingTrackAlbumName-0x0024", Be32(index));
}

void IapPlayer::RequestTrackIndex() {
    SendExt(0x001E, "ExtendedGetCurrentPlayingTrackIndex-0x001E");
}

void IapPlayer::RequestPlayStatus() {
    SendExt(0x001C, "ExtendedGetPlayStatus-0x001C");
}

void IapPlayer::RequestNumPlayingTracks() {
    SendExt(0x0035, "ExtendedGetNumPlayingTracks-0x0035");
}

void IapPlayer::SetCurrentPlayingTrack(uint32_t index) {
    SendExt(0x0037, "SetCurrentPlayingTrack-0x0037", Be32(index));
}

uint32_t IapPlayer::PlayStatusFromEvent(uint8_t value) {
    // The event values match the control codes this player sends: 2 stop, 5 and 6 seek, 7 end of
    // seek, 10 play, 11 pause. Both 7 and 10 therefore mean playing. A value outside the table
    // becomes 255, and the listener is told so.
    switch (value) {
    case 2:
        return IAP_PLAY_STOPPED;
    case 5:
        return IAP_PLAY_FAST_FORWARD;
    case 6:
        return IAP_PLAY_REWIND;
    case 7:
    case 10:
        return IAP_PLAY_PLAYING;
    case 11:
        return IAP_PLAY_PAUSED;
    default:
        return IAP_PLAY_UNKNOWN;
    }
}

void IapPlayer::OnPlayStatusNotification(IapRefPtr<IapMessage> m) {
    uint8_t type;
    if (!IapReadU8(*m, kExt, &type)) return;
    uint32_t v = 0;
    uint8_t b = 0;
    // The type decides what follows it: nothing is read for type 0, one byte for type 6, four
    // bytes for types 1, 4 and 7. A message too short for its type changes nothing.
    switch (type) {
    case 0:
        UpdatePlayStatus(IAP_PLAY_STOPPED);
        break;
    case 1:
        if (!IapReadU32(*m, kExt + 1, &v)) return;
        // 0xFFFFFFFF becomes -1 here, the value m_trackIndex starts with, and is passed to the
        // listener.
        m_trackIndex = int32_t(v);
        Listener()->onNotifyTrackIndex(int32_t(v));
        break;
    case 4:
        if (!IapReadU32(*m, kExt + 1, &v)) return;
        // Type 4 carries milliseconds and type 7 whole seconds; m_position is kept in seconds, so
        // 90500 is stored as 90.
        m_position = v / 1000;
        Listener()->onNotifyTrackPosition(v / 1000);
        break;
    case 6:
        if (!IapReadU8(*m, kExt + 1, &b)) return;
        UpdatePlayStatus(PlayStatusFromEvent(b));
        break;
    case 7:
        if (!IapReadU32(*m, kExt + 1, &v)) return;
        m_position = v;
        Listener()->onNotifyTrackPosition(v);
        break;
    default:
        break;
    }
}

void IapPlayer::OnReturnPlayStatus(IapRefPtr<IapMessage> m) {
    uint32_t length, position;
    uint8_t state;
    // All three fields are read before anything is stored, so a cut message leaves the old values
    // untouched.
    if (!IapReadU32(*m, kExt, &length) || !IapReadU32(*m, kExt + 4, &position) ||
        !IapReadU8(*m, kExt + 8, &state))
        return;
    m_length = length / 1000;
    Listener()->onNotifyTrackLength(length / 1000);
    // Compared in whole seconds: 61000 and 61900 are both 61, so the second of them does not
    // notify. The length above is reported on every answer.
    if (position / 1000 != m_position) {
        m_position = position / 1000;
        Listener()->onNotifyTrackPosition(position / 1000);
    }
    // This byte is taken as an IAP_PLAY value directly, unlike the event byte of notification type
    // 6, which goes through PlayStatusFromEvent.
    if (state != m_playStatus) UpdatePlayStatus(state);
}

void IapPlayer::OnReturnTrackIndex(IapRefPtr<IapMessage> m) {
    uint32_t v;
    // 0xFFFFFFFF is not taken as an index; the last known one stays and the listener is not
    // called.
    if (!IapReadU32(*m, kExt, &v) || v == 0xFFFFFFFF) return;
    m_trackIndex = int32_t(v);
    Listener()->onNotifyTrackIndex(int32_t(v));
}

void IapPlayer::OnReturnNumPlayingTracks(IapRefPtr<IapMessage> m) {
    uint32_t v;
    if (IapReadU32(*m, kExt, &v)) Listener()->onNofityPlayingTrackNum(v);
}

void IapPlayer::OnReturnTitle(IapRefPtr<IapMessage> m) {
    Listener()->onNotifyTrackTitle(IapReadText(*m, kExt));
}

void IapPlayer::OnReturnArtist(IapRefPtr<IapMessage> m) {
    Listener()->onNotifyTrackArtist(IapReadText(*m, kExt));
}

void IapPlayer::OnReturnAlbum(IapRefPtr<IapMessage> m) {
    Listener()->onNotifyTrackAlbum(IapReadText(*m, kExt));
}

void IapPlayer::OnReturnShuffle(IapRefPtr<IapMessage> m) {
    if (!IapReadU8(*m, kExt, &m_shuffle)) return;
    // The listener gets a pointer to the member itself, which a later message can change. It
    // should copy the value during the call and not keep the pointer.
    Listener()->onNotifyShuffle(&m_shuffle);
}

void IapPlayer::OnReturnRepeat(IapRefPtr<IapMessage> m) {
    if (!IapReadU8(*m, kExt, &m_repeat)) return;
    Listener()->onNotifyRepeat(&m_repeat);
}

void IapPlayer::OnRemoteEvent(IapRefPtr<IapMessage> m) {
    uint8_t type, value;
    if (!IapReadU8(*m, kShort, &type) || !IapReadU8(*m, kShort + 1, &value)) return;
    if (type == 7) {
        m_shuffle = value;
        Listener()->onNotifyShuffle(&m_shuffle);
    } else if (type == 8) {
        m_repeat = value;
        Listener()->onNotifyRepeat(&m_repeat);
    }
}

void IapPlayer::OnIgnored(IapRefPtr<IapMessage>) {}

void IapPlayer::OnNotificationAck(IapRefPtr<IapMessage> m) {
    uint8_t status;
    if (!IapReadU8(*m, kExt, &status) || status != kStatusBadParameter) return;
    if (m_bOneByte.exchange(true)) return; // the one-byte form is tried once
    DebugPrintfA("###<IapPlayer::OnNotificationAck> four-byte mask refused: one-byte notifications\r\n");
    // The acknowledgement of this request arrives at this same handler. m_bOneByte is already true
    // by then, so a second refusal cannot start a loop.
    SendExt(0x0026, "ExtendedSetPlayStatusChangeNotification-0x0026", {0x01});
}

// ---- digital audio ----------------------------------------------------------------------------------

void IapPlayer::OnSampleRateCaps(IapRefPtr<IapMessage> m) {
    IapRefPtr<IapCommand> c(new IapCommand(IAP_LINGO_DIGITAL_AUDIO, 0x03,
                                           "DigitalAudioRetAccessorySampleRateCaps-0x03",
                                           IapAnswerId{m->TransactionId()}));
    // The payload is three four-byte rates, 12 bytes in all. The device may pick any of them, so a
    // rate added here must be one that SetRate can follow.
    for (uint32_t rate : {32000u, 44100u, 48000u})
        IapPutU32(&c->packet.data, rate);
    IapSendCommand(*c);
}

void IapPlayer::OnNewAudioAttributes(IapRefPtr<IapMessage> m) {
    IapRefPtr<IapCommand> ack(new IapCommand(IAP_LINGO_DIGITAL_AUDIO, 0x00, "DigitalAudioAccessoryAck-0x00",
                                             IapAnswerId{m->TransactionId()}));
    // A zero status and the number of the acknowledged command, 0x04. It is sent before the rate
    // is read, so a message too short to hold a rate is acknowledged as well.
    ack->packet.data = {0x00, 0x04};
    IapSendCommand(*ack);
    uint32_t rate;
    // An unchanged rate does not disturb the audio. m_sampleRate starts at 44100, so a first
    // report of 44100 never reaches SetRate and the loop-through has to be running at that rate
    // already.
    if (!IapReadU32(*m, kShort, &rate) || rate == m_sampleRate) return;
    DebugPrintfA("###<IapPlayer::OnNewAudioAttributes> sample rate %u\r\n", rate);
    if (m_audio) m_audio->SetRate(rate);
    m_sampleRate = rate;
}

// ---- artwork, capabilities and lyrics ------------------------------------------------------------------

size_t IapPlayer::ArtworkFormatCount() const {
    std::lock_guard<std::mutex> g(m_lock);
    return m_formats.size();
}

uint16_t IapPlayer::GetArtworkFormatId(size_t n) const {
    std::lock_guard<std::mutex> g(m_lock);
    // 0xFFFF stands both for a list that has not arrived yet and for n past its end, so a caller
    // can count up from 0 until it appears.
    if (!m_bFormatsKnown || n >= m_formats.size()) return 0xFFFF;
    return m_formats[n].formatId;
}

bool IapPlayer::GetArtworkFormatSize(size_t n, uint16_t* width, uint16_t* height) const {
    std::lock_guard<std::mutex> g(m_lock);
    // The outputs are not written on failure.
    if (n >= m_formats.size()) return false;
    *width = m_formats[n].width;
    *height = m_formats[n].height;
    return true;
}

void IapPlayer::OnArtworkFormats(IapRefPtr<IapMessage> m) {
    const auto& d = m->Data();
    {
        std::lock_guard<std::mutex> g(m_lock);
        // Whole 7-byte records only: a cut last record is not read.
        for (size_t at = kExt; at + 7 <= d.size(); at += 7) {
            ArtworkFormat f;
            // Two bytes of id, one of pixel format, two of width and two of height, high byte
            // first: 03 E9 03 00 80 00 80 is format 1001 with pixel format 3 and 128x128 pixels.
            f.formatId = uint16_t(d[at] << 8 | d[at + 1]);
            f.pixelFormat = d[at + 2];
            f.width = uint16_t(d[at + 3] << 8 | d[at + 4]);
            f.height = uint16_t(d[at + 5] << 8 | d[at + 6]);
            m_formats.push_back(f);
        }
        // Set even when the answer held no whole record: the list is then known to be empty.
        m_bFormatsKnown = true;
    }
    // Records are appended, so the handler removes itself after one answer; another one would list
    // the formats twice.
    if (IapRefPtr<IapDispatcher> disp = Dispatcher()) disp->Unregister(IAP_LINGO_EXTENDED, 0x000F);
}

void IapPlayer::RequestArtwork(uint32_t index, uint16_t formatId) {
    {
        std::lock_guard<std::mutex> g(m_lock);
        // A new object replaces the old one instead of clearing it, because the receive thread or
        // a listener may still hold the old image.
        m_image = IapRefPtr<ArtworkImage>(new ArtworkImage);
    }
    if (IapRefPtr<IapDispatcher> d = Dispatcher()) {
        // Registered for each request, because OnArtworkData removes this handler once an image is
        // complete, and before sending, so that the first packet finds it.
        d->Register(IAP_LINGO_EXTENDED, 0x0011, IapHandler::Bind(this, &IapPlayer::OnArtworkData));
        d->RegisterExtendedAck(0x0010, IapHandler::Bind(this, &IapPlayer::OnArtworkAck));
    }
    std::vector<uint8_t> p = Be32(index);
    IapPutU16(&p, formatId);
    IapPutU32(&p, 0);
    SendExt(0x0010, "ExtendedGetTrackArtworkData-0x0010", std::move(p));
}

void IapPlayer::OnArtworkData(IapRefPtr<IapMessage> m) {
    IapRefPtr<ArtworkImage> image;
    {
        std::lock_guard<std::mutex> g(m_lock);
        // The local reference keeps this image alive if the UI thread requests another one
        // meanwhile; the rest of the call then works on the replaced object.
        image = m_image;
    }
    uint16_t packetIndex;
    if (!image || !IapReadU16(*m, kExt, &packetIndex)) return;
    const auto& d = m->Data();
    size_t at = kExt + 2;
    auto drop = [&](const char* why) {
        DebugPrintfA("###<IapPlayer::OnArtworkData> image dropped: %s\r\n", why);
        std::lock_guard<std::mutex> g(m_lock);
        // Only this image is forgotten. If a new request has already put another in its place,
        // that one stays. With m_image empty, further packets of the dropped image return at the
        // test above.
        if (m_image.Get() == image.Get()) m_image.Reset();
    };
    // Packet 0 carries the 17-byte descriptor before its pixel data. The index is used for nothing
    // else, so later packets are appended in the order they arrive.
    if (packetIndex == 0) {
        ArtworkImage& i = *image;
        uint8_t fmt;
        uint16_t w, h, tlx, tly, brx, bry;
        uint32_t row;
        if (!IapReadU8(*m, at, &fmt) || !IapReadU16(*m, at + 1, &w) || !IapReadU16(*m, at + 3, &h) ||
            !IapReadU16(*m, at + 5, &tlx) || !IapReadU16(*m, at + 7, &tly) || !IapReadU16(*m, at + 9, &brx) ||
            !IapReadU16(*m, at + 11, &bry) || !IapReadU32(*m, at + 13, &row))
            return drop("short first packet");
        i.pixelFormat = fmt;
        i.width = w;
        i.height = h;
        i.topLeftX = tlx;
        i.topLeftY = tly;
        i.bottomRightX = brx;
        i.bottomRightY = bry;
        i.rowSize = row;
        // A repeated packet 0 starts the image over.
        i.data.clear();
        if (!i.DescriptorValid()) {
            DebugPrintfA("###<IapPlayer::OnArtworkData> format %u, %ux%u, row %u bytes refused\r\n", fmt, w,
                         h, row);
            drop("descriptor");
            Listener()->onNotifyArtworkAvailable(0);
            return;
        }
        // Reserved only after the descriptor has passed, so a device cannot ask for more than
        // IAP_MAX_ARTWORK_BYTES.
        i.data.reserve(i.ExpectedBytes());
        Listener()->onNotifyArtworkAvailable(1);
        at += 17;
    }
    const size_t expected = image->ExpectedBytes();
    const size_t n = d.size() > at ? d.size() - at : 0;
    // Zero means that no descriptor has arrived, so a later packet without its packet 0 ends here.
    // The size is tested before the bytes are added, so the data never grows past the expected
    // size.
    if (expected == 0 || image->data.size() + n > expected) return drop("more data than height x row size");
    image->data.insert(image->data.end(), d.begin() + long(at), d.end());
    // Completion is judged by size alone: 128x128 in RGB565 with 256-byte rows is done at exactly
    // 32768 bytes. Until then the handler stays registered and waits for the next packet.
    if (image->data.size() != expected) return;
    Listener()->onNotifyTrackArtwork(image);
    if (IapRefPtr<IapDispatcher> disp = Dispatcher()) disp->Unregister(IAP_LINGO_EXTENDED, 0x0011);
}

void IapPlayer::OnArtworkAck(IapRefPtr<IapMessage> m) {
    uint8_t status;
    // Status 4 is reported to the listener as no artwork; any other status is ignored and the data
    // messages decide.
    if (IapReadU8(*m, kExt, &status) && status == kStatusBadParameter)
        Listener()->onNotifyArtworkAvailable(0);
}

void IapPlayer::RequestTrackCapabilities(uint32_t index) {
    if (IapRefPtr<IapDispatcher> d = Dispatcher())
        d->Register(IAP_LINGO_EXTENDED, 0x000D, IapHandler::Bind(this, &IapPlayer::OnTrackInfo));
    // The first byte is the type of information wanted. The answer repeats it, and OnTrackInfo
    // uses it to tell capabilities, type 0, from lyrics, type 4.
    std::vector<uint8_t> p{0x00};
    IapPutU32(&p, index);
    IapPutU16(&p, 0);
    SendExt(0x000C, "ExtendedGetIndexedPlayingTrackInfo-0x000C", std::move(p));
}

void IapPlayer::RequestLyrics(uint32_t index) {
    {
        std::lock_guard<std::mutex> g(m_lock);
        // A fresh buffer for each request, so text that the listener still holds from the last one
        // is not changed.
        m_lyrics = IapRefPtr<LyricsBuffer>(new LyricsBuffer);
    }
    if (IapRefPtr<IapDispatcher> d = Dispatcher())
        d->Register(IAP_LINGO_EXTENDED, 0x000D, IapHandler::Bind(this, &IapPlayer::OnTrackInfo));
    std::vector<uint8_t> p{0x04};
    IapPutU32(&p, index);
    IapPutU16(&p, 0);
    SendExt(0x000C, "ExtendedGetIndexedPlayingTrackInfo-0x000C", std::move(p));
}

void IapPlayer::OnTrackInfo(IapRefPtr<IapMessage> m) {
    uint8_t type;
    if (!IapReadU8(*m, kExt, &type)) return;
    if (type == 0) {
        uint32_t caps;
        // Bit 2 tells whether the track has artwork: 0x05 gives 1, 0x0A gives 0. The handler stays
        // registered, since a lyrics answer may still be due under the same command.
        if (IapReadU32(*m, kExt + 1, &caps)) Listener()->onNotifyArtworkAvailable((caps >> 2) & 1);
        return;
    }
    if (type != 4) return;
    uint8_t packetInfo;
    uint16_t section;
    // The section number is read only to make sure the four header bytes are there; sections are
    // joined in arrival order.
    if (!IapReadU8(*m, kExt + 1, &packetInfo) || !IapReadU16(*m, kExt + 2, &section)) return;
    IapRefPtr<LyricsBuffer> lyrics;
    {
        std::lock_guard<std::mutex> g(m_lock);
        lyrics = m_lyrics;
    }
    if (!lyrics) return; // no request is waiting
    const auto& d = m->Data();
    const size_t at = kExt + 4;
    if (d.size() > at) {
        // Cannot underflow, because the text never grows past the cap. With 262000 of 262144 bytes
        // used, room is 144, so a 200-byte section adds 144 bytes and marks the text as truncated.
        const size_t room = IAP_MAX_LYRICS_BYTES - lyrics->text.size();
        const size_t n = std::min(d.size() - at, room);
        if (n < d.size() - at && !lyrics->truncated) {
            DebugPrintfA("###<IapPlayer::OnTrackInfo> lyrics cut at %u bytes\r\n",
                         unsigned(IAP_MAX_LYRICS_BYTES));
            lyrics->truncated = true;
        }
        lyrics->text.insert(lyrics->text.end(), d.begin() + long(at), d.begin() + long(at + n));
        lyrics->totalLength += uint32_t(n);
    }
    // Any value other than 1 ends the text. Sections past the cap add nothing but are still
    // followed to the last one, so a truncated text is delivered too.
    if (packetInfo == 1) return; // more sections follow
    Listener()->onNotifyTrackLyric(lyrics);
    if (IapRefPtr<IapDispatcher> disp = Dispatcher()) disp->Unregister(IAP_LINGO_EXTENDED, 0x000D);
}
