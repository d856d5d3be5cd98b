// The virtual unit's CAN box behind the MCU: it acknowledges the head unit's frames (FF, or F0, or
// nothing, as a test asks), keeps the last source, radio, track and host-value frames, answers the
// driving-data and air-conditioning requests, and sends the car's frames - steering keys, air
// conditioning, radar, gear, parking assist, doors and indicators, lamps, driving data - one or
// several in one payload. Frames are the shared codec's (devices/vehicle/CanBoxFrame.h).
#pragma once

#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "devices/vehicle/CanBoxFrame.h"
#include "sim/McuSimulator.h"

namespace sim {

enum class CanAckPolicy { Ok, Bad, None };

// The car's driving data as frame 0x41 sub 2 carries it.
struct CanBoxDriveData {
    int rpm = 800;
    int speed = 0;       // 0.01 km/h
    int voltage = 1250;  // 0.01 V
    int outside = 215;   // 0.1 degC, signed
    int mileage = 12345; // km
    int fuel = 42;       // litres
};

// The climate control as frame 0x21 carries it.
struct CanBoxAirCon {
    BYTE status = 0x40;
    BYTE fan = 0x63;
    BYTE left = 9;
    BYTE right = 9;
    BYTE direction = 0x21;
};

struct CanHostRecord {
    uint64_t timeMs = 0;
    CanBoxFrame frame;
    bool good = true;
};

class CanBox : public ICanBox {
  public:
    static constexpr size_t LOG_MAX = 512;

    // mcu: where the box's frames go (the simulator it is attached to).
    explicit CanBox(McuSimulator* mcu);
    void OnHostPayload(McuSimulator& mcu, const BYTE* payload, size_t n) override;

    // ---- the car ----
    // Sends the frames in one payload (at most 255 bytes); false when they do not fit.
    bool Send(const std::vector<CanBoxFrame>& frames);
    void SetAckPolicy(CanAckPolicy policy);
    CanAckPolicy GetAckPolicy();
    void SetDrive(const CanBoxDriveData& d);
    CanBoxDriveData GetDrive();
    void SetAirCon(const CanBoxAirCon& a);
    CanBoxAirCon GetAirCon();

    // The frames of the car's state.
    static CanBoxFrame KeyFrame(BYTE code, bool pressed);
    static CanBoxFrame AirConFrame(const CanBoxAirCon& a);
    static CanBoxFrame RadarFrame(bool front, const BYTE levels[4]);
    static CanBoxFrame GearFrame(char gear);
    static CanBoxFrame ParkAssistFrame(bool radarOn, bool assistOn);
    static CanBoxFrame BodyFrame(BYTE bits);
    static CanBoxFrame LampsFrame(BYTE bits);
    static CanBoxFrame DriveFrame(const CanBoxDriveData& d);

    // ---- what the head unit sent ----
    std::vector<CanHostRecord> Received();
    void ClearReceived();
    // The last good frame of a type; false when none came.
    bool LastOfType(BYTE type, CanBoxFrame* out);
    // Acknowledgement bytes of the head unit: FF and F0.
    int HostAcks();
    int HostRejects();

  private:
    class Sink;
    McuSimulator* m_mcu;
    std::mutex m_lock;
    CanAckPolicy m_policy = CanAckPolicy::Ok;
    CanBoxDriveData m_drive;
    CanBoxAirCon m_aircon;
    std::deque<CanHostRecord> m_log;
    CanBoxFrame m_last[256];
    bool m_haveLast[256] = {};
    int m_hostAcks = 0;
    int m_hostRejects = 0;
    CCanBoxScanner m_scanner; // reader thread only
};

// Runs "can ARGS..." against the box; returns the exit status.
int RunCanCommand(CanBox& box, const std::vector<std::string>& args, std::string* reply);

} // namespace sim
