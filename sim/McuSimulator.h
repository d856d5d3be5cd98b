// The virtual unit's MCU: owns the master side of a pseudo-terminal, answers the host's frames as
// the unit's microcontroller does and keeps the vehicle state the status frames report.
#pragma once

#include <atomic>
#include <functional>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/Windows.h"
#include "sim/PtyPort.h"

namespace sim {

class McuSimulator;

// A CAN box behind the MCU. The MCU hands it the payload of every F8 7D frame of the host (a
// CAN-box frame 2E type length data checksum, or an acknowledgement byte) and relays what it
// sends back with McuSimulator::SendCanPayload.
class ICanBox {
  public:
    virtual ~ICanBox() = default;
    virtual void OnHostPayload(McuSimulator& mcu, const BYTE* payload, size_t n) = 0;
};

// A module behind the MCU that takes some of the host's commands (the tuner). Called on the reader
// thread after the MCU kept the command; true when the module handled it.
class IMcuModule {
  public:
    virtual ~IMcuModule() = default;
    virtual bool OnHostCommand(McuSimulator& mcu, BYTE id, BYTE value) = 0;
};

// How the MCU answers the next update chunks: as it should, with 0xFF, with another index, or not.
enum class McuUpdateAck { Normal, Fail, WrongIndex, Silent };

// What the MCU does to the ARM side after a power command: cuts its supply (off) or resets it.
enum class McuArmPower { Cut, Reset };

// What happens to the next frames the MCU sends.
enum class McuFault {
    None,
    Drop,    // not sent
    Split,   // sent in two writes, the second after delayMs
    Delay,   // sent after delayMs
    Corrupt, // last byte inverted (a wrong sum)
};

// The audio values the MCU holds, as the host last sent them (-1 when never sent).
struct McuAudioState {
    int mainVolume = -1;                                    // command 47
    int altVolume = -1;                                     // 89
    int balance = -1;                                       // 48
    int fader = -1;                                         // 49
    int loudness = -1;                                      // 44
    int subwoofer = -1;                                     // 52
    int mixer = -1;                                         // 88
    int ampMute = -1;                                       // 43: 17 muted, 16 not
    int source = -1;                                        // 2
    int tone45 = -1, tone46 = -1, tone50 = -1, tone51 = -1; // the settings' other audio values
    int codecAcks = 0;                                      // status 0x9F frames sent
};

struct McuFrameRecord {
    uint64_t timeMs = 0; // platform clock
    std::vector<BYTE> bytes;
};

class McuSimulator {
  public:
    static constexpr size_t LOG_MAX = 2048;

    McuSimulator();
    ~McuSimulator();
    McuSimulator(const McuSimulator&) = delete;
    McuSimulator& operator=(const McuSimulator&) = delete;

    // Opens the pseudo-terminal and starts the reader. False (with a log line) when it cannot.
    bool Start();
    void Stop();
    bool IsRunning() const { return m_running.load(); }
    // The tty the host opens ("/dev/pts/N").
    std::string SlavePath() const { return m_port.SlavePath(); }

    // ---- state ----
    BYTE GetStatus(BYTE id);
    // Sets a status value; with send, reports it as an F8 70 frame.
    void SetStatus(BYTE id, BYTE value, bool send = true);
    // Last value the host sent with a command id, -1 when none yet.
    int LastCommand(BYTE id);
    int AudioSource();
    McuAudioState AudioState();
    // Number of update chunks received and acknowledged.
    int UpdateChunkCount();
    // The firmware image as the MCU took it: the data of every acknowledged chunk, in order.
    std::vector<BYTE> UpdateImage();
    void ClearUpdateImage();
    // The next count chunks are answered by policy.
    void SetUpdateAckPolicy(McuUpdateAck policy, int count = 1);

    // ---- vehicle actions ----
    void PressKey(BYTE keyId); // MCU_KEY = id
    void ReleaseKey();         // MCU_KEY = 50
    void SetReverse(bool on);  // status 7
    // Status 5: 1 on, 3 idle. With the ignition off, once the host answers idle (command 1 = 3)
    // the MCU waits the power-off delay (command 97, in minutes) and reports off (status 5 = 0).
    void SetIgnition(bool on);
    bool IgnitionOn();
    void StepVolume(int dir); // the volume knob: key 60 (up) or 61 (down), pressed and released

    // ---- steering-wheel key study ----
    // The keys 32..44 the MCU reads on the wheel's lines: what it learned of each (255 none). The
    // host gives a record back with commands 113, 112 and 109-111 and asks a key's value with 184,
    // answered by status 184.
    static constexpr BYTE STW_FIRST_KEY = 32;
    static constexpr int STW_KEYS = 13;
    // The MCU learned a key: its value is kept and the measured resistance reported (status 180).
    void StudySteeringKey(BYTE key, BYTE value, BYTE resistance);
    // Status 12 (key study or software new), reported with a status package.
    void SetSteeringStudyNew(bool on);
    // Which of the four UARTs (bits 0..3) have their loop closed: those answer the factory loop
    // test (command 102) with status 68. All four at start.
    void SetUartLoops(BYTE mask);
    std::vector<BYTE> SteeringKeyValues();
    int SteeringResistance();
    int SteeringStatus();

    // ---- frames out ----
    void SendStatusFrame(BYTE id, BYTE value);
    // The package F8 71 of status 0..179, preceded by the ids above 179 that the host reads
    // together with it (181 brightness, 255 update state).
    void SendPackage();
    void SendCanPayload(const BYTE* payload, size_t n);
    void SendRaw(const BYTE* bytes, size_t n);
    // Applies to the next count frames sent.
    void InjectFault(McuFault fault, int count = 1, DWORD delayMs = 0);

    void AttachCanBox(ICanBox* box);
    // At most one module; null detaches it. The module must outlive its attachment.
    void AttachModule(IMcuModule* module);

    // ---- what the host sent ----
    std::vector<McuFrameRecord> ReceivedFrames();
    void ClearReceived();
    // Bytes that belonged to no frame (damaged or stray).
    uint64_t SkippedBytes();
    // Decodes bytes as if the host had sent them, while the simulator is not started (the reader
    // owns the decoder otherwise): what is answered goes nowhere.
    void FeedHostBytes(const BYTE* p, size_t n);
    // Called on the reader thread after each received frame was logged (tests wait on it).
    void SetFrameHook(std::function<void(const McuFrameRecord&)> hook);
    // Called (on the caller's thread) after a status value was set and reported: the unit's other
    // parties (the camera side) follow the vehicle through it.
    void SetStatusListener(std::function<void(BYTE id, BYTE value)> listener);
    // Called (on a timer thread) ARM_POWER_DELAY_MS after the host's command 1 asked for off (Cut)
    // or for a soft reset, hard reset or soft restart (Reset): the unit ends or restarts the ARM.
    void SetArmPowerHook(std::function<void(McuArmPower)> hook);
    static constexpr DWORD ARM_POWER_DELAY_MS = 200;
    // Frames the MCU sends go to hook instead of the pseudo-terminal (an in-process host).
    void SetOutputHook(std::function<void(const BYTE*, size_t)> hook);

  private:
    void OnBytes(const BYTE* p, size_t n);
    void OnHostFrame(const BYTE* frame, size_t len);
    void HandleCommand(BYTE id, BYTE value);
    void SendFrame(const BYTE* frame, size_t len);
    void WriteMaster(const BYTE* p, size_t n, bool splitTail = false);
    void WriteLocked(const BYTE* p, size_t n);
    void Later(DWORD delayMs, std::vector<BYTE> bytes, bool splitTail = false);
    static void TimerProc(UINT id, UINT msg, DWORD_PTR user, DWORD_PTR, DWORD_PTR);
    void OnTimer(UINT id);
    // The next power step, replacing one not yet due (m_stateLock held).
    enum class PowerStep { None, OffAfterIdle, Cut, Reset };
    void SchedulePowerStep(PowerStep step, DWORD delayMs);
    void RunPowerStep(PowerStep step);

    std::function<void(const BYTE*, size_t)> m_outputHook;
    CPtyPort m_port;
    std::atomic<bool> m_running{false};

    std::mutex m_stateLock;
    BYTE m_uartLoops = 0x0F;
    BYTE m_status[256] = {};
    int m_lastCommand[256];
    int m_audioSource = -1;
    int m_updateChunks = 0;
    std::vector<BYTE> m_updateImage;
    McuUpdateAck m_updateAck = McuUpdateAck::Normal;
    int m_updateAckCount = 0;
    int m_codecAcks = 0;
    BYTE m_stwValues[STW_KEYS];
    BYTE m_stwLines[STW_KEYS];
    int m_stwRestoreKey = -1; // the key of the record being given back (command 109)
    int m_stwResistance = 0, m_stwStatus = 0;
    bool m_ignition = true;
    PowerStep m_powerStep = PowerStep::None;
    UINT m_powerTimer = 0;
    std::mutex m_powerHookLock;
    std::function<void(McuArmPower)> m_armPowerHook;
    ICanBox* m_canBox = nullptr;
    std::mutex m_moduleLock;
    IMcuModule* m_module = nullptr;

    std::mutex m_writeLock;   // one frame at a time on the wire
    int m_splitsPending = 0;  // split frames whose second part is not out yet
    std::vector<BYTE> m_held; // frames sent meanwhile
    std::mutex m_faultLock;
    McuFault m_fault = McuFault::None;
    int m_faultCount = 0;
    DWORD m_faultDelay = 0;

    struct Pending {
        UINT timer;
        std::vector<BYTE> bytes;
        bool splitTail;
    };
    std::mutex m_pendingLock;
    std::vector<Pending> m_pending;

    std::mutex m_logLock;
    std::function<void(const McuFrameRecord&)> m_frameHook;
    std::mutex m_listenerLock;
    std::function<void(BYTE, BYTE)> m_statusListener;
    std::deque<McuFrameRecord> m_log;
    uint64_t m_skipped = 0;

    std::vector<BYTE> m_rx; // reader thread only
};

// A readable line for a frame the host sent ("F8 50 2F 14 43  command 47 _ARM_MAIN_VOLUME = 20").
std::string DescribeHostFrame(const BYTE* frame, size_t len);

} // namespace sim
