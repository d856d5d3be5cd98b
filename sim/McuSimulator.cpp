/*
 * Plays the microcontroller's end of a serial link to a host program. Received bytes are cut into
 * frames in OnBytes, logged and dispatched in OnHostFrame, and commands change the state table in
 * HandleCommand. Answers leave through SendFrame, which applies injected faults, then WriteMaster,
 * which keeps the order on the wire and picks the output hook or the port. Delayed bytes and power
 * steps both use one-shot timers, told apart by timer id in OnTimer. State is read or changed
 * under m_stateLock, but frames are sent after it is released, because hooks reached by sending
 * may ask for the state again.
 */
#include "sim/McuSimulator.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>

#include "core/McuCommands.h"
#include "core/KeyCodes.h"
#include "core/McuPacket.h"

namespace sim {
namespace {

// Received bytes kept while a frame is incomplete: twice the longest frame is plenty.
constexpr size_t kRxKeep = 4 * MCU_MAX_FRAME_SIZE;
constexpr BYTE kVolumeUp = KEY_ID_VOLUP;
constexpr BYTE kVolumeDown = KEY_ID_VOLDOWN;

// Timer callbacks may still be running when a kill returns: they reach a simulator only through
// this set, under its lock, which the destructor takes to leave it.
std::mutex g_liveLock;
// The set is allocated once and never freed, so a timer callback that runs while the process is
// ending still finds a valid set.
std::set<McuSimulator*>& Live() {
    static std::set<McuSimulator*>* s = new std::set<McuSimulator*>;
    return *s;
}

// Returns null for an id without a name here; DescribeHostFrame then prints the number alone.
const char* CommandName(BYTE id) {
    switch (id) {
    case _ARM_POWER_CMD:
        return "_ARM_POWER_CMD";
    case _ARM_AUDIO_SRC:
        return "_ARM_AUDIO_SRC";
    case _ARM_RADIO_REGION:
        return "_ARM_RADIO_REGION";
    case _ARM_AGING_TEST:
        return "_ARM_AGING_TEST";
    case _ARM_SRC_SWITCHING:
        return "_ARM_SRC_SWITCHING";
    case _ARM_MUTE_ALL:
        return "_ARM_MUTE_ALL";
    case _ARM_LOUDNESS:
        return "_ARM_LOUDNESS";
    case _ARM_MAIN_VOLUME:
        return "_ARM_MAIN_VOLUME";
    case _ARM_BALANCE:
        return "_ARM_BALANCE";
    case _ARM_FADER:
        return "_ARM_FADER";
    case _ARM_SUBWOOFER:
        return "_ARM_SUBWOOFER";
    case _ARM_AF_MODE:
        return "_ARM_AF_MODE";
    case _ARM_MIXER:
        return "_ARM_MIXER";
    case _ARM_ALT_VOLUME:
        return "_ARM_ALT_VOLUME";
    case _ARM_SET_REARVIEW_DELAY:
        return "_ARM_SET_REARVIEW_DELAY";
    case _ARM_SET_POWEROFF_DELAY:
        return "_ARM_SET_POWEROFF_DELAY";
    case _ARM_FACTORY_CMD:
        return "_ARM_FACTORY_CMD";
    case _ARM_SOUND_EFFECT:
        return "_ARM_SOUND_EFFECT";
    case _ARM_STW_LEARN_KEY:
        return "_ARM_STW_LEARN_KEY";
    case _ARM_STW_NET:
        return "_ARM_STW_NET";
    case _ARM_MCU_UPDATE:
        return "_ARM_MCU_UPDATE";
    default:
        return nullptr;
    }
}

// Prints at most max bytes and marks the cut: 30 bytes give 24 pairs followed by " ...".
std::string Hex(const BYTE* p, size_t n, size_t max = 24) {
    std::string s;
    // One space, two digits and the terminator fill the four bytes exactly.
    char b[4];
    for (size_t i = 0; i < n && i < max; ++i) {
        std::snprintf(b, sizeof(b), i ? " %02X" : "%02X", p[i]);
        s += b;
    }
    if (n > max) s += " ...";
    return s;
}

} // namespace

std::string DescribeHostFrame(const BYTE* frame, size_t len) {
    McuFrameView f;
    size_t step = 0;
    std::string s = Hex(frame, len);
    // The step must cover the whole buffer, so a good frame followed by extra bytes is also
    // reported as not a frame.
    if (!frame || McuScanHostFrame(frame, len, &f, &step) != McuScan::Frame || step != len)
        return s + "  (not a frame)";
    char b[160];
    switch (f.type) {
    case MCU_FRAME_COMMAND: {
        const char* name = CommandName(f.id);
        std::snprintf(b, sizeof(b), "  command %u%s%s = %u", f.id, name ? " " : "", name ? name : "",
                      f.value);
        break;
    }
    case MCU_FRAME_START:
        std::snprintf(b, sizeof(b), "  start");
        break;
    case MCU_FRAME_CAN:
        // A single payload byte is taken as an acknowledgement whatever its value; the head byte
        // is looked for only in longer payloads.
        if (f.dataLen == 1)
            std::snprintf(b, sizeof(b), "  CAN-box acknowledgement 0x%02X", f.data[0]);
        else if (f.dataLen >= 3 && f.data[0] == CAN_BOX_FRAME_HEAD)
            std::snprintf(b, sizeof(b), "  CAN-box frame type 0x%02X, %zu data bytes", f.data[1],
                          f.dataLen - 3);
        else
            std::snprintf(b, sizeof(b), "  CAN payload, %zu bytes", f.dataLen);
        break;
    case MCU_FRAME_UPDATE_CHUNK:
        std::snprintf(b, sizeof(b), "  update chunk %u, %zu bytes", f.id, f.dataLen);
        break;
    default:
        // A frame of another type has no description, so the line is its hex bytes alone.
        b[0] = 0;
        break;
    }
    return s + b;
}

McuSimulator::McuSimulator() {
    {
        std::lock_guard<std::mutex> g(g_liveLock);
        Live().insert(this);
    }
    // A sent value is 0..255, so -1 tells "never sent" apart from a sent 0.
    for (auto& v : m_lastCommand)
        v = -1;
    // Nothing learned of the wheel yet.
    std::memset(m_stwValues, 255, sizeof m_stwValues);
    std::memset(m_stwLines, 3, sizeof m_stwLines);
    // A unit that is on, by day, engine running, nothing plugged in.
    m_status[MCU_POWER_STATE] = 1;
    m_status[MCU_VOLUME] = 12;
    m_status[MCU_VERSION_LOW] = 1;
    m_status[MCU_VERSION_HIGH] = 1;
    m_status[MCU_SCREEN_BRIGHTNESS] = MCU_SCREEN_DAY;
    m_status[MCU_PARKING_BRAKE] = 1; // the car stands parked: video may be watched
}

// TimerProc holds the live lock through its whole callback, so leaving the set waits for a
// callback in progress, and a later one finds nothing to call. For the same reason a hook that
// runs on a timer must not destroy the simulator: that thread already holds the lock.
McuSimulator::~McuSimulator() {
    {
        std::lock_guard<std::mutex> g(g_liveLock);
        Live().erase(this);
    }
    Stop();
}

// A second call while running returns true and leaves the open port alone. Bytes the port reads go
// straight to OnBytes on its reader thread.
bool McuSimulator::Start() {
    if (m_running.load()) return true;
    if (!m_port.Open(
            "McuSimulator", [this](const BYTE* p, size_t n) { OnBytes(p, n); }, 115200))
        return false;
    m_running.store(true);
    return true;
}

void McuSimulator::Stop() {
    if (!m_running.load()) return;
    // The reader ends first, so no frame it reads schedules a reply after the kills below.
    m_port.Close();
    // The list is taken under the lock and the timers are killed outside it. A callback that gets
    // in between finds no entry for its id and sends nothing.
    std::vector<Pending> pending;
    {
        std::lock_guard<std::mutex> g(m_pendingLock);
        pending.swap(m_pending);
    }
    for (auto& p : pending)
        timeKillEvent(p.timer);
    {
        std::lock_guard<std::mutex> g(m_stateLock);
        // Scheduling None kills the pending power timer; like every use of SchedulePowerStep it
        // needs m_stateLock.
        SchedulePowerStep(PowerStep::None, 0);
    }
    m_running.store(false);
}

// A frame may be fed in pieces, since OnBytes keeps an incomplete tail for the next call. A null
// pointer is ignored.
void McuSimulator::FeedHostBytes(const BYTE* p, size_t n) {
    if (m_running.load() || !p) return;
    OnBytes(p, n);
}

// Appends the new bytes and scans from pos until the scanner wants more. With 20 bytes held, 2
// stray ones and a 12-byte frame move pos to 14, and the last 6 stay for the next call. NeedMore
// is the one way out of the loop, so the scanner has to give it for an empty rest, and a step
// above zero otherwise.
void McuSimulator::OnBytes(const BYTE* p, size_t n) {
    m_rx.insert(m_rx.end(), p, p + n);
    size_t pos = 0;
    for (;;) {
        McuFrameView f;
        size_t step = 0;
        McuScan r = McuScanHostFrame(m_rx.data() + pos, m_rx.size() - pos, &f, &step);
        if (r == McuScan::NeedMore) break;
        if (r == McuScan::Skip) {
            std::lock_guard<std::mutex> g(m_logLock);
            m_skipped += step;
        } else {
            OnHostFrame(m_rx.data() + pos, step);
        }
        pos += step;
    }
    // The used bytes are removed in one go after the loop, because OnHostFrame is given pointers
    // into m_rx. A hook called from there must not feed more bytes, as that could move the buffer
    // under the frame being handled.
    m_rx.erase(m_rx.begin(), m_rx.begin() + static_cast<std::ptrdiff_t>(pos));
    if (m_rx.size() > kRxKeep) { // a frame that can never complete
        std::lock_guard<std::mutex> g(m_logLock);
        m_skipped += m_rx.size();
        m_rx.clear();
    }
}

// Logs a copy of the frame, answers it by type, then calls the frame hook. OnBytes has already
// found the bytes to be one whole frame, so the second scan only fills the view and its result is
// not checked.
void McuSimulator::OnHostFrame(const BYTE* frame, size_t len) {
    McuFrameRecord rec{plat::NowMs(), std::vector<BYTE>(frame, frame + len)};
    std::function<void(const McuFrameRecord&)> hook;
    {
        std::lock_guard<std::mutex> g(m_logLock);
        m_log.push_back(rec);
        // The oldest records go first once LOG_MAX is passed.
        while (m_log.size() > LOG_MAX)
            m_log.pop_front();
        // The hook is copied under the lock and called without it, so it may itself read or clear
        // the log. A hook replaced meanwhile can still be called once for this frame.
        hook = m_frameHook;
    }
    McuFrameView f;
    size_t step = 0;
    McuScanHostFrame(frame, len, &f, &step);
    switch (f.type) {
    case MCU_FRAME_START:
        SendPackage();
        break;
    case MCU_FRAME_COMMAND:
        HandleCommand(f.id, f.value);
        break;
    case MCU_FRAME_CAN: {
        ICanBox* box;
        {
            std::lock_guard<std::mutex> g(m_stateLock);
            // The pointer is copied and the box called without the lock, so the box can read or
            // set the state from inside its call.
            box = m_canBox;
        }
        if (box) {
            box->OnHostPayload(*this, f.data, f.dataLen);
        } else if (f.dataLen >= 3 && f.data[0] == CAN_BOX_FRAME_HEAD) {
            // No box attached: acknowledge every well-formed CAN-box frame as a box would.
            const BYTE sum = McuSum8(f.data + 1, f.dataLen - 2);
            // The last byte must be the inverse of the sum over the bytes between head and
            // checksum: for a sum of 0x83 it has to be 0x7C. A frame that fails this gets no
            // answer.
            if (static_cast<BYTE>(~sum) == f.data[f.dataLen - 1]) {
                const BYTE ack = CAN_BOX_ACK_OK;
                SendCanPayload(&ack, 1);
            }
        }
        break;
    }
    case MCU_FRAME_UPDATE_CHUNK: {
        McuUpdateAck policy = McuUpdateAck::Normal;
        {
            std::lock_guard<std::mutex> g(m_stateLock);
            // Counts each chunk received, whatever the answer, so a chunk the host sends again is
            // counted again.
            ++m_updateChunks;
            if (m_updateAckCount > 0) {
                policy = m_updateAck;
                // The last chunk covered puts the normal policy back: with a count of 2, two
                // chunks get the special answer and the third is acknowledged as usual.
                if (--m_updateAckCount == 0) m_updateAck = McuUpdateAck::Normal;
            }
            // Only a chunk the MCU acknowledged belongs to the image: the host sends the others again.
            if (policy == McuUpdateAck::Normal)
                m_updateImage.insert(m_updateImage.end(), f.data, f.data + f.dataLen);
        }
        // A silent chunk gets neither the acknowledgement nor the update state that follows it.
        if (policy == McuUpdateAck::Silent) break;
        BYTE ack[MCU_UPDATE_ACK_SIZE];
        // The cast makes the wrong index wrap, so chunk 255 is answered with 0 and the index still
        // differs from the one sent.
        const BYTE code = policy == McuUpdateAck::Fail         ? BYTE(0xFF)
                          : policy == McuUpdateAck::WrongIndex ? BYTE(f.id + 1)
                                                               : f.id;
        SendFrame(ack, McuBuildUpdateAck(ack, sizeof(ack), code));
        // The host takes a step only with five bytes held, so a lone 4-byte acknowledgement would
        // wait for the next frame: the update state follows it at once.
        SendStatusFrame(MCU_UPDATE_STATUS, GetStatus(MCU_UPDATE_STATUS));
        break;
    }
    default:
        break;
    }
    // Called after the frame was logged and its answers were handed to the sending path, so a
    // waiting test can look at the resulting state.
    if (hook) hook(rec);
}

// Records the value and changes the state under the lock, collecting the status frames to send.
// They go out once the lock is released, and the attached module sees the command last.
void McuSimulator::HandleCommand(BYTE id, BYTE value) {
    // Status frames the command is answered with, in order.
    std::vector<std::pair<BYTE, BYTE>> answers;
    {
        std::lock_guard<std::mutex> g(m_stateLock);
        m_lastCommand[id] = value;
        // Stores a status and queues the same value as an answer, so what the host is told matches
        // what GetStatus returns.
        auto hold = [&](BYTE statusId, BYTE v) {
            m_status[statusId] = v;
            answers.emplace_back(statusId, v);
        };
        switch (id) {
        case _ARM_POWER_CMD:
            // Off and idle are kept; the resets come back on. The ARM side is cut or reset a
            // moment later, as the real MCU does once the host said it is done.
            if (value == MCU_POWER_CMD_OFF || value == MCU_POWER_CMD_IDLE || value == MCU_POWER_CMD_ON)
                m_status[MCU_POWER_STATE] = value;
            else
                m_status[MCU_POWER_STATE] = 1;
            if (value == MCU_POWER_CMD_OFF) {
                SchedulePowerStep(PowerStep::Cut, ARM_POWER_DELAY_MS);
            } else if (value == MCU_POWER_CMD_IDLE) {
                // With the ignition on, an idle command changes the status alone and leaves the
                // power timer as it is.
                if (!m_ignition) {
                    // This is -1 when the host never set a delay; that and 0 both fall back to
                    // ARM_POWER_DELAY_MS. A value of 5 gives 300000 ms, and the largest, 255,
                    // gives 15300000 ms, which still fits a DWORD.
                    const int minutes = m_lastCommand[_ARM_SET_POWEROFF_DELAY];
                    const DWORD delay =
                        minutes > 0 ? static_cast<DWORD>(minutes) * 60000u : ARM_POWER_DELAY_MS;
                    SchedulePowerStep(PowerStep::OffAfterIdle, delay);
                }
            } else if (value == MCU_POWER_CMD_ON) {
                SchedulePowerStep(PowerStep::None, 0);
            } else if (value <= MCU_POWER_CMD_SOFT_RESTART) {
                // Reached by the values up to MCU_POWER_CMD_SOFT_RESTART that are not off, idle or
                // on. A higher value sets the state to 1 but leaves a pending step alone.
                SchedulePowerStep(PowerStep::Reset, ARM_POWER_DELAY_MS);
            }
            break;
        case _ARM_AUDIO_SRC:
            m_audioSource = value;
            break;
        case _ARM_MUTE_ALL:
            // Other values leave the mute status unchanged. The new status is stored without a
            // status frame of its own.
            if (value == MCU_MUTE_ALL_ON)
                m_status[MCU_MUTE_STATUS] = 1;
            else if (value == MCU_MUTE_ALL_OFF)
                m_status[MCU_MUTE_STATUS] = 0;
            break;
        // The audio values come back as the statuses the host reads them from.
        case _ARM_MAIN_VOLUME:
            // The status and the answer are limited to MCU_MAX_VOLUME, while m_lastCommand, and so
            // AudioState, keeps the value as sent.
            hold(MCU_VOLUME, value > MCU_MAX_VOLUME ? MCU_MAX_VOLUME : value);
            break;
        case _ARM_ALT_VOLUME:
            hold(MCU_ALT_VOLUME, value > MCU_MAX_VOLUME ? MCU_MAX_VOLUME : value);
            break;
        case _ARM_BALANCE:
            hold(MCU_AUDIO_BALANCE, value);
            break;
        case _ARM_FADER:
            hold(MCU_AUDIO_FADER, value);
            break;
        case _ARM_SUBWOOFER:
            hold(MCU_AUDIO_SUBWOOFER, value);
            break;
        case _ARM_LOUDNESS:
            hold(MCU_AUDIO_LOUDNESS, value);
            break;
        case _ARM_SRC_SWITCHING:
            // This command is answered under its own id, not under a separate status id.
            hold(id, value);
            break;
        case _ARM_MCU_UPDATE:
            hold(MCU_UPDATE_STATUS, value == 1 ? MCU_UPDATE_STATUS_WAITING : 0);
            break;
        // The steering-wheel record given back, one key (number, value, line) after the other.
        case _ARM_STW_STATUS:
            m_stwStatus = value;
            break;
        case _ARM_STW_RESISTANCE:
            m_stwResistance = value;
            break;
        // Selects the key for the value and line commands that follow, so it has to come before
        // them. Number 34 gives index 2; a number outside 32..44, such as 45, gives -1, and the
        // value and line after it are dropped.
        case _ARM_STW_KEY_NUM:
            m_stwRestoreKey =
                value >= STW_FIRST_KEY && value < STW_FIRST_KEY + STW_KEYS ? value - STW_FIRST_KEY : -1;
            break;
        case _ARM_STW_KEY_VALUE:
            if (m_stwRestoreKey >= 0) m_stwValues[m_stwRestoreKey] = value;
            break;
        case _ARM_STW_KEY_LINE:
            if (m_stwRestoreKey >= 0) m_stwLines[m_stwRestoreKey] = value;
            break;
        // The factory loop test: the UART named by the bit (1, 2, 4, 8) echoes it back when its
        // loop is closed; an open loop stays silent.
        case _ARM_FACTORY_CMD:
            // Exactly one bit must be named: 3 is ignored even with both loops closed, and 4 stays
            // unanswered when the mask is 0x0B.
            if ((value == 1 || value == 2 || value == 4 || value == 8) && (m_uartLoops & value))
                hold(MCU_UART_TEST, value);
            break;
        case _ARM_STW_QUERY_KEY:
            // A number outside the key range is answered with 255, the same as a key not learned
            // yet.
            hold(MCU_STW_KEY_VALUE, value >= STW_FIRST_KEY && value < STW_FIRST_KEY + STW_KEYS
                                        ? m_stwValues[value - STW_FIRST_KEY]
                                        : 255);
            break;
        default:
            break;
        }
        // The codec's commands are acknowledged with the command id.
        if (McuIsCodecCommand(id)) {
            // Queued last, so a command that also reports a value sends that status first and the
            // acknowledgement second.
            answers.emplace_back(MCU_CODEC_ACK, id);
            m_status[MCU_CODEC_ACK] = id;
            ++m_codecAcks;
        }
    }
    // Sent without m_stateLock, since an output hook reached from here may call GetStatus, which
    // takes that lock.
    for (const auto& a : answers)
        SendStatusFrame(a.first, a.second);
    // Held through the call, so a module detached is never called again once detaching returns.
    std::lock_guard<std::mutex> g(m_moduleLock);
    // The module's result is not used. As m_moduleLock is held, the module must not call
    // AttachModule from inside this call.
    if (m_module) m_module->OnHostCommand(*this, id, value);
}

// A key outside the range is not stored, but its resistance is still kept and reported.
void McuSimulator::StudySteeringKey(BYTE key, BYTE value, BYTE resistance) {
    {
        std::lock_guard<std::mutex> g(m_stateLock);
        if (key >= STW_FIRST_KEY && key < STW_FIRST_KEY + STW_KEYS) m_stwValues[key - STW_FIRST_KEY] = value;
        m_stwResistance = resistance;
    }
    SetStatus(MCU_KEY_STUDY_RESISTANCE, resistance);
}

void McuSimulator::SetSteeringStudyNew(bool on) {
    // No frame is sent for this alone, because the package that follows carries it; the status
    // listener is still told.
    SetStatus(MCU_STUDY_KEY_AND_VERSION_NEW, on ? 1 : 0, false);
    SendPackage();
}

std::vector<BYTE> McuSimulator::SteeringKeyValues() {
    std::lock_guard<std::mutex> g(m_stateLock);
    return std::vector<BYTE>(m_stwValues, m_stwValues + STW_KEYS);
}

int McuSimulator::SteeringResistance() {
    std::lock_guard<std::mutex> g(m_stateLock);
    return m_stwResistance;
}

int McuSimulator::SteeringStatus() {
    std::lock_guard<std::mutex> g(m_stateLock);
    return m_stwStatus;
}

BYTE McuSimulator::GetStatus(BYTE id) {
    std::lock_guard<std::mutex> g(m_stateLock);
    return m_status[id];
}

// Stores, reports, then tells the listener, in that order and also when the value has not changed.
// The listener runs without a lock of this class held by this method, so it may set another
// status. HandleCommand writes m_status directly, so the listener does not hear of changes made by
// host commands.
void McuSimulator::SetStatus(BYTE id, BYTE value, bool send) {
    {
        std::lock_guard<std::mutex> g(m_stateLock);
        m_status[id] = value;
    }
    if (send) SendStatusFrame(id, value);
    std::function<void(BYTE, BYTE)> listener;
    {
        std::lock_guard<std::mutex> g(m_listenerLock);
        listener = m_statusListener;
    }
    if (listener) listener(id, value);
}

void McuSimulator::SetStatusListener(std::function<void(BYTE, BYTE)> listener) {
    std::lock_guard<std::mutex> g(m_listenerLock);
    m_statusListener = std::move(listener);
}

int McuSimulator::LastCommand(BYTE id) {
    std::lock_guard<std::mutex> g(m_stateLock);
    return m_lastCommand[id];
}

int McuSimulator::AudioSource() {
    std::lock_guard<std::mutex> g(m_stateLock);
    return m_audioSource;
}

// All values are copied under one lock, so they belong to the same moment. They are the raw
// command values, before the limit HandleCommand puts on the volumes.
McuAudioState McuSimulator::AudioState() {
    std::lock_guard<std::mutex> g(m_stateLock);
    McuAudioState a;
    a.mainVolume = m_lastCommand[_ARM_MAIN_VOLUME];
    a.altVolume = m_lastCommand[_ARM_ALT_VOLUME];
    a.balance = m_lastCommand[_ARM_BALANCE];
    a.fader = m_lastCommand[_ARM_FADER];
    a.loudness = m_lastCommand[_ARM_LOUDNESS];
    a.subwoofer = m_lastCommand[_ARM_SUBWOOFER];
    a.mixer = m_lastCommand[_ARM_MIXER];
    a.ampMute = m_lastCommand[_ARM_MUTE_ALL];
    a.source = m_lastCommand[_ARM_AUDIO_SRC];
    a.tone45 = m_lastCommand[_ARM_AUDIO_45];
    a.tone46 = m_lastCommand[_ARM_AUDIO_46];
    a.tone50 = m_lastCommand[_ARM_AUDIO_50];
    a.tone51 = m_lastCommand[_ARM_AUDIO_51];
    a.codecAcks = m_codecAcks;
    return a;
}

// Replaces what was left of an earlier policy. A count of zero or less has no effect on the
// answers, as OnHostFrame uses the policy only while the count is above zero.
void McuSimulator::SetUpdateAckPolicy(McuUpdateAck policy, int count) {
    std::lock_guard<std::mutex> g(m_stateLock);
    m_updateAck = policy;
    m_updateAckCount = policy == McuUpdateAck::Normal ? 0 : count;
}

std::vector<BYTE> McuSimulator::UpdateImage() {
    std::lock_guard<std::mutex> g(m_stateLock);
    return m_updateImage;
}

// Resets image and count together, but leaves an answer policy still in force.
void McuSimulator::ClearUpdateImage() {
    std::lock_guard<std::mutex> g(m_stateLock);
    m_updateImage.clear();
    m_updateChunks = 0;
}

int McuSimulator::UpdateChunkCount() {
    std::lock_guard<std::mutex> g(m_stateLock);
    return m_updateChunks;
}

void McuSimulator::PressKey(BYTE keyId) {
    SetStatus(MCU_KEY, keyId);
}

void McuSimulator::ReleaseKey() {
    SetStatus(MCU_KEY, MCU_KEY_RELEASE);
}

void McuSimulator::SetReverse(bool on) {
    SetStatus(MCU_REVERSE_STATE, on ? 1 : 0);
}

// Turning the ignition on cancels a pending idle power-off but not a cut or reset already
// scheduled. Turning it off starts no timer here; that waits for the host's idle command.
void McuSimulator::SetIgnition(bool on) {
    {
        std::lock_guard<std::mutex> g(m_stateLock);
        m_ignition = on;
        // Back on before the unit went off: it stays on.
        if (on && m_powerStep == PowerStep::OffAfterIdle) SchedulePowerStep(PowerStep::None, 0);
    }
    // Called after the block above because SetStatus takes m_stateLock itself, and the mutex is
    // not recursive.
    SetStatus(MCU_POWER_STATE, on ? MCU_POWER_CMD_ON : MCU_POWER_CMD_IDLE);
}

bool McuSimulator::IgnitionOn() {
    std::lock_guard<std::mutex> g(m_stateLock);
    return m_ignition;
}

void McuSimulator::SetArmPowerHook(std::function<void(McuArmPower)> hook) {
    std::lock_guard<std::mutex> g(m_powerHookLock);
    m_armPowerHook = std::move(hook);
}

// There is one slot for a power step, so a new step replaces the old one. The m_stateLock held by
// the caller also makes a timer that fires at once wait in OnTimer until its id is stored.
void McuSimulator::SchedulePowerStep(PowerStep step, DWORD delayMs) {
    // A callback of the old timer already on its way no longer matches m_powerTimer and so runs no
    // step.
    if (m_powerTimer) timeKillEvent(m_powerTimer);
    m_powerTimer = 0;
    m_powerStep = PowerStep::None;
    if (step == PowerStep::None) return;
    m_powerTimer = timeSetEvent(delayMs, 1, TimerProc, reinterpret_cast<DWORD_PTR>(this), TIME_ONESHOT);
    // An id of zero means no timer was created, and then no step is left marked as pending.
    if (m_powerTimer)
        m_powerStep = step;
    else
        DebugPrintf(u"ERR:[McuSimulator]: no timer for the power step\r\n");
}

// Runs on the timer thread with the live lock held but without m_stateLock. The power hook may
// therefore read the state, but must not create or destroy a simulator on that thread.
void McuSimulator::RunPowerStep(PowerStep step) {
    switch (step) {
    case PowerStep::OffAfterIdle:
        DebugPrintf(u"MSG:[sim]: MCU: ignition off and the unit idle: power off\r\n");
        // Only reports the off state. The ARM side's supply is cut later, when the host answers
        // with its own off command.
        SetStatus(MCU_POWER_STATE, MCU_POWER_CMD_OFF);
        break;
    case PowerStep::Cut:
    case PowerStep::Reset: {
        const McuArmPower what = step == PowerStep::Cut ? McuArmPower::Cut : McuArmPower::Reset;
        DebugPrintf(what == McuArmPower::Cut ? u"MSG:[sim]: MCU: the ARM side's power is cut\r\n"
                                             : u"MSG:[sim]: MCU: the ARM side is reset\r\n");
        std::function<void(McuArmPower)> hook;
        {
            std::lock_guard<std::mutex> g(m_powerHookLock);
            hook = m_armPowerHook;
        }
        if (hook) hook(what);
        break;
    }
    case PowerStep::None:
        break;
    }
}

// The volume keys (33 up, 32 down): the program steps the volume on their release. The knob's ids
// (60, 61) deliver presses only, which the key handling leaves alone.
void McuSimulator::StepVolume(int dir) {
    // Zero counts as down, like a negative direction.
    PressKey(dir > 0 ? kVolumeUp : kVolumeDown);
    ReleaseKey();
}

void McuSimulator::SendStatusFrame(BYTE id, BYTE value) {
    BYTE f[MCU_STATUS_FRAME_SIZE];
    SendFrame(f, McuBuildStatusFrame(f, sizeof(f), id, value));
}

void McuSimulator::SendPackage() {
    BYTE status[MCU_PACKAGE_STATUS_COUNT];
    BYTE brightness, update;
    {
        // One lock covers the three reads, so the two single frames and the package show the same
        // moment.
        std::lock_guard<std::mutex> g(m_stateLock);
        std::memcpy(status, m_status, sizeof(status));
        brightness = m_status[MCU_SCREEN_BRIGHTNESS];
        update = m_status[MCU_UPDATE_STATUS];
    }
    // The host reads these with the package, which carries only ids 0..179.
    SendStatusFrame(MCU_SCREEN_BRIGHTNESS, brightness);
    SendStatusFrame(MCU_UPDATE_STATUS, update);
    BYTE pkg[MCU_PACKAGE_SIZE];
    SendFrame(pkg, McuBuildPackage(pkg, sizeof(pkg), status));
}

void McuSimulator::SendCanPayload(const BYTE* payload, size_t n) {
    BYTE f[MCU_MAX_DEVICE_FRAME_SIZE];
    SendFrame(f, McuBuildDataFrame(f, sizeof(f), MCU_FRAME_CAN, payload, n));
}

// Goes past SendFrame, so an injected fault neither touches these bytes nor is used up by them.
// They still wait behind a split frame.
void McuSimulator::SendRaw(const BYTE* bytes, size_t n) {
    if (bytes && n) WriteMaster(bytes, n);
}

// Replaces a fault still in force, and None ends it. Count is in frames, not calls: SendPackage
// sends three, so a count of 1 hits just its brightness frame.
void McuSimulator::InjectFault(McuFault fault, int count, DWORD delayMs) {
    std::lock_guard<std::mutex> g(m_faultLock);
    m_fault = fault;
    m_faultCount = fault == McuFault::None ? 0 : count;
    m_faultDelay = delayMs;
}

void McuSimulator::SetUartLoops(BYTE mask) {
    std::lock_guard<std::mutex> g(m_stateLock);
    // Keeps the four UART bits: 0x1B becomes 0x0B.
    m_uartLoops = mask & 0x0F;
}

void McuSimulator::AttachModule(IMcuModule* module) {
    std::lock_guard<std::mutex> g(m_moduleLock);
    m_module = module;
}

// Does not wait for a call in progress, since OnHostFrame uses its copy of the pointer after
// releasing the lock. The box has to outlive such a call.
void McuSimulator::AttachCanBox(ICanBox* box) {
    std::lock_guard<std::mutex> g(m_stateLock);
    m_canBox = box;
}

void McuSimulator::SendFrame(const BYTE* frame, size_t len) {
    // Checked before the fault counter, so an empty frame does not use up an injected fault.
    if (!frame || len == 0) return;
    McuFault fault = McuFault::None;
    DWORD delay = 0;
    {
        std::lock_guard<std::mutex> g(m_faultLock);
        if (m_faultCount > 0) {
            fault = m_fault;
            delay = m_faultDelay;
            if (--m_faultCount == 0) m_fault = McuFault::None;
        }
    }
    switch (fault) {
    case McuFault::Drop:
        return;
    case McuFault::Corrupt: {
        std::vector<BYTE> bad(frame, frame + len);
        // Inverting flips all eight bits, 0x43 to 0xBC for example, so the byte is sure to differ
        // while the length stays the same.
        bad[len - 1] = static_cast<BYTE>(~bad[len - 1]);
        WriteMaster(bad.data(), bad.size());
        return;
    }
    case McuFault::Delay:
        // Nothing is held back for a delayed frame, so frames sent meanwhile overtake it, unlike
        // with Split.
        Later(delay, std::vector<BYTE>(frame, frame + len));
        return;
    case McuFault::Split: {
        // The wire stays with this frame: what is sent meanwhile follows its second part.
        const size_t half = len / 2;
        // The odd byte goes to the second part: a 5-byte frame leaves as 2 bytes and then 3.
        WriteMaster(frame, half);
        {
            std::lock_guard<std::mutex> g(m_writeLock);
            // Has to be raised before Later, which with a zero delay writes the second part at
            // once and lowers the count again.
            ++m_splitsPending;
        }
        Later(delay, std::vector<BYTE>(frame + half, frame + len), true);
        return;
    }
    default:
        WriteMaster(frame, len);
        return;
    }
}

void McuSimulator::SetOutputHook(std::function<void(const BYTE*, size_t)> hook) {
    std::lock_guard<std::mutex> g(m_writeLock);
    m_outputHook = std::move(hook);
}

void McuSimulator::WriteMaster(const BYTE* p, size_t n, bool splitTail) {
    std::lock_guard<std::mutex> g(m_writeLock);
    if (m_outputHook) {
        // Runs with m_writeLock held, which keeps the frames in order; the hook must not send
        // through this simulator on the same thread.
        m_outputHook(p, n);
        return;
    }
    // Without an open port the bytes are dropped, not kept for a later start.
    if (!m_port.IsOpen()) return;
    if (splitTail) {
        WriteLocked(p, n);
        if (--m_splitsPending == 0 && !m_held.empty()) {
            // Written under the same lock as the second part, so no other frame can slip in
            // between.
            WriteLocked(m_held.data(), m_held.size());
            m_held.clear();
        }
        return;
    }
    if (m_splitsPending > 0) {
        // Several waiting frames are joined in the order they were sent and later leave in one
        // write.
        m_held.insert(m_held.end(), p, p + n);
        return;
    }
    WriteLocked(p, n);
}

void McuSimulator::WriteLocked(const BYTE* p, size_t n) {
    m_port.Write(p, n);
}

void McuSimulator::Later(DWORD delayMs, std::vector<BYTE> bytes, bool splitTail) {
    if (delayMs == 0) {
        WriteMaster(bytes.data(), bytes.size(), splitTail);
        return;
    }
    // Held until the entry is in the list: a timer that fires at once waits for this lock in
    // OnTimer and then finds its bytes.
    std::lock_guard<std::mutex> g(m_pendingLock);
    UINT id = timeSetEvent(delayMs, 1, TimerProc, reinterpret_cast<DWORD_PTR>(this), TIME_ONESHOT);
    if (id == 0) {
        DebugPrintf(u"WAR:[McuSimulator::Later]: no timer, frame sent now\r\n");
        // Sending early is better than losing the bytes: without a split frame's second part, the
        // frames held behind it would never be released.
        WriteMaster(bytes.data(), bytes.size(), splitTail);
        return;
    }
    m_pending.push_back(Pending{id, std::move(bytes), splitTail});
}

// The pointer is looked up by address and not followed until it is found in the set. The lock
// stays held through OnTimer, so the callbacks of all simulators run one at a time.
void McuSimulator::TimerProc(UINT id, UINT, DWORD_PTR user, DWORD_PTR, DWORD_PTR) {
    std::lock_guard<std::mutex> g(g_liveLock);
    auto* self = reinterpret_cast<McuSimulator*>(user);
    if (Live().count(self)) self->OnTimer(id);
}

// Checks the power timer first, then the delayed frames. An id that matches neither belongs to a
// cancelled timer and does nothing.
void McuSimulator::OnTimer(UINT id) {
    PowerStep step = PowerStep::None;
    {
        std::lock_guard<std::mutex> g(m_stateLock);
        if (id == m_powerTimer) {
            step = m_powerStep;
            // The slot is emptied before the step runs, so the step's hook or listener can lead to
            // a new one being scheduled without it being wiped afterwards.
            m_powerStep = PowerStep::None;
            m_powerTimer = 0;
        }
    }
    if (step != PowerStep::None) {
        // Run after the state lock is released, because the idle step calls SetStatus, which takes
        // it.
        RunPowerStep(step);
        return;
    }
    std::vector<BYTE> bytes;
    bool splitTail = false;
    {
        std::lock_guard<std::mutex> g(m_pendingLock);
        for (size_t i = 0; i < m_pending.size(); ++i) {
            if (m_pending[i].timer == id) {
                // The entry is taken out under the lock and written after it, so a slow write does
                // not hold up new entries.
                bytes = std::move(m_pending[i].bytes);
                splitTail = m_pending[i].splitTail;
                m_pending.erase(m_pending.begin() + static_cast<std::ptrdiff_t>(i));
                break;
            }
        }
    }
    if (!bytes.empty()) WriteMaster(bytes.data(), bytes.size(), splitTail);
}

std::vector<McuFrameRecord> McuSimulator::ReceivedFrames() {
    std::lock_guard<std::mutex> g(m_logLock);
    return std::vector<McuFrameRecord>(m_log.begin(), m_log.end());
}

// Clears the log and the skipped count but not m_rx: a frame half received stays there and can
// still complete.
void McuSimulator::ClearReceived() {
    std::lock_guard<std::mutex> g(m_logLock);
    m_log.clear();
    m_skipped = 0;
}

uint64_t McuSimulator::SkippedBytes() {
    std::lock_guard<std::mutex> g(m_logLock);
    return m_skipped;
}

// Takes effect with the next frame logged; an empty function turns the hook off.
void McuSimulator::SetFrameHook(std::function<void(const McuFrameRecord&)> hook) {
    std::lock_guard<std::mutex> g(m_logLock);
    m_frameHook = std::move(hook);
}

} // namespace sim
