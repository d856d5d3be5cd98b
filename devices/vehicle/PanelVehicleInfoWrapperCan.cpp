// The CAN-box side of the vehicle wrapper: the receive scan with its acknowledgements, the meaning
// of each box frame, the head unit's frames and timer 133.
#include <new>

#include "core/CommanderEx.h"
#include "core/GUI_Quorel.h"
#include "core/McuPacketSender.h"
#include "core/Messages.h"
#include "devices/vehicle/PanelVehicleInfoWrapper.h"
#include "platform/Log.h"
#include "projection/CarplayAdapter.h"

namespace {
// The values of the host frames last queued: one box per process.
struct LastSent {
    BYTE sourceCode = 0;
    WORD sourceState = 0;
    BYTE radioBand = 0;
    WORD radioFrequency = 0;
    BYTE radioPreset = 0;
    DWORD track1 = 0;
    DWORD track2 = 0;
    BYTE hostValue = 0;
};
// Shared by the whole process and written when a frame is queued, not when the box has received
// it.
LastSent g_lastSent;
// OnTimer uses the parity of this count to halve the rate of its requests.
DWORD g_dwTimerTicks = 0;
} // namespace

// These values outlive any one wrapper object, so without a reset a value sent in one test would
// suppress the same value in the next.
void CPanelVehicleInfoWrapper::ResetLastSentForTesting() {
    g_lastSent = LastSent{};
    g_dwTimerTicks = 0;
}

// What the scanner finds, in payload order.
class CPanelVehicleInfoWrapper::ScanSink : public CCanBoxScanner::Sink {
  public:
    explicit ScanSink(CPanelVehicleInfoWrapper& w) : m_w(w) {}
    // A head byte already counts as a sign of life, before the checksum of its frame is known.
    void OnFrameStart() override { m_w.OnBoxConnected(); }
    void OnFrame(const CanBoxFrame& frame, bool good) override {
        // A frame with a wrong checksum is answered but goes no further, so none of its data
        // reaches the pages.
        if (!good) {
            m_w.SendAck(CAN_BOX_ACK_BAD);
            return;
        }
        m_w.SendAck(CAN_BOX_ACK_OK);
        // The two extra bytes hold the type and the length that EncodeBody puts before the data,
        // the layout OnCanBoxFrame checks.
        BYTE body[CAN_BOX_MAX_DATA + 2];
        const size_t n = frame.EncodeBody(body, sizeof(body));
        m_w.OnCanBoxFrame(body, static_cast<DWORD>(n));
    }
    void OnAckByte() override {
        if (m_w.m_hAckEvent != INVALID_HANDLE_VALUE) {
            // The data is stored before the event is set, so a thread woken by the event finds the
            // code already there.
            SetEventData(m_w.m_hAckEvent, CAN_BOX_ACK_OK);
            SetEvent(m_w.m_hAckEvent);
        }
        m_w.OnBoxConnected();
    }
    void OnDropped(size_t held, size_t needed) override {
        DebugPrintf(u"WAR:[%s]: incomplete frame dropped, %d of %d bytes\r\n",
                    u"CPanelVehicleInfoWrapper::OnCanBusData", static_cast<int>(held),
                    static_cast<int>(needed));
    }

  private:
    CPanelVehicleInfoWrapper& m_w;
};

void CPanelVehicleInfoWrapper::OnCanBusData(const BYTE* bytes, DWORD length) {
    if (!bytes || length == 0) return;
    // The sink lives only for this call; the bytes of an incomplete frame are kept in m_scanner
    // until the next payload.
    ScanSink sink(*this);
    m_scanner.Feed(bytes, length, sink);
}

// Runs for each frame head and each acknowledgement byte, but only the first call gets past the
// flag. From then on the request and send methods that test m_bConnected do their work, and the
// timer drives the regular requests.
void CPanelVehicleInfoWrapper::OnBoxConnected() {
    if (m_bConnected) return;
    m_bConnected = 1;
    DebugPrintf(u"### CPanelVehicleInfoWrapper:: Connect: SUCCEED!!!  ###\r\n");
    if (m_hWnd) {
        PostMessage(m_hWnd, WM_HOME_VEHICLE_NOTIFY, 1, 0);
        SetTimer(m_hWnd, TIMER_VEHICLE_INFO, kTimerPeriodMs, nullptr);
    }
}

// Writes straight to the commander instead of going through QueueCanFrame, so an answer never
// waits behind queued frames. A length of 0 from the builder means there is nothing to write.
void CPanelVehicleInfoWrapper::SendAck(BYTE code) {
    BYTE frame[8];
    const size_t n = McuBuildCanAck(frame, sizeof(frame), code);
    if (m_pCommander && n) m_pCommander->Write(frame, static_cast<DWORD>(n));
}

void CPanelVehicleInfoWrapper::OnCanBoxFrame(const BYTE* frame, DWORD size) {
    // The length byte must account for the whole buffer: 20 02 05 01 passes because its size 4 is
    // 2 + 2. After this check d[0] to d[len - 1] can be read.
    if (!frame || size < 2 || size != static_cast<DWORD>(frame[1]) + 2) return;
    const BYTE type = frame[0];
    const BYTE len = frame[1];
    const BYTE* d = frame + 2;
    // Frames of any length still need the bytes they read.
    auto tooShort = [&](BYTE need) {
        if (len >= need) return false;
        DebugPrintf(u"WAR:[%s]: frame 0x%x with %d data bytes dropped\r\n",
                    u"CPanelVehicleInfoWrapper::OnCanBoxFrame", type, len);
        return true;
    };
    switch (type) {
    case CAN_BOX_TYPE_KEY:
        if (tooShort(2)) return;
        // SendMessage returns only after the window has handled the key, so the scan waits here
        // and keys are handled in the order they came.
        if (m_hWnd) SendMessage(m_hWnd, WM_CAN_KEY, d[0], d[1]);
        break;
    case CAN_BOX_TYPE_AIRCON:
        // Here the length must match exactly, while the key, gear and park assist frames may be
        // longer than needed.
        if (len != CAN_BOX_LEN_AIRCON) return;
        m_ac.SetStatus(d[0]);
        m_ac.SetFan(d[1]);
        m_ac.SetLeftTemp(d[2]);
        m_ac.SetRightTemp(d[3]);
        m_ac.SetDirection(d[4]);
        break;
    case CAN_BOX_TYPE_RADAR_REAR:
    case CAN_BOX_TYPE_RADAR_FRONT: {
        if (len != CAN_BOX_LEN_RADAR) return;
        const bool front = type == CAN_BOX_TYPE_RADAR_FRONT;
        if (m_hInfoEvent != INVALID_HANDLE_VALUE) {
            // Packs one level into each group of four bits, sensor 0 lowest: levels 1, 2, 3, 4
            // give 1 + 32 + 768 + 16384 = 0x4321. The levels stay apart only while each is below
            // 16. Bit 31 marks the front, so the same levels there give 0x80004321.
            DWORD data = d[0] + 16u * d[1] + 256u * d[2] + 4096u * d[3];
            if (front) data += 0x80000000u;
            SetEventData(m_hInfoEvent, data);
            SetEvent(m_hInfoEvent);
        }
        // The front sensors take indexes 0 to 3 and the rear ones 4 to 7 on the radar page.
        const int first = front ? 0 : 4;
        for (int i = 0; i < 4; ++i)
            OnRadarSensor(first + i, d[i]);
        break;
    }
    case CAN_BOX_TYPE_GEAR:
        if (tooShort(1)) return;
        OnInfoCommon(d[0]);
        break;
    case CAN_BOX_TYPE_PARK_ASSIST:
        if (tooShort(1)) return;
        OnInfoParkingAssi(d[0]);
        break;
    case CAN_BOX_TYPE_VEHICLE:
        // Three different frames share this type. Both the length and the first data byte must
        // fit, and a frame that matches no pair is ignored.
        if (len == CAN_BOX_LEN_BODY && d[0] == CAN_BOX_SUB_BODY) {
            OnBody(d[1]);
        } else if (len == CAN_BOX_LEN_DRIVE && d[0] == CAN_BOX_SUB_DRIVE) {
            OnDriveData(d);
        } else if (len == CAN_BOX_LEN_LAMPS && d[0] == CAN_BOX_SUB_LAMPS) {
            m_drive.SetFuelIcon((d[1] & 0x80) != 0);
            m_drive.SetVoltageIcon((d[1] & 0x40) != 0);
        }
        break;
    default:
        break;
    }
}

void CPanelVehicleInfoWrapper::OnBody(BYTE bits) {
    m_drive.ShowIndicator335((bits & 0x80) != 0);
    m_drive.ShowIndicator334((bits & 0x40) != 0);
    // This indicator works the other way round from its neighbours: it is shown while its bit is
    // clear.
    m_drive.ShowIndicator333((bits & 0x20) == 0);
    m_door.SetTrunkOpen((bits & 0x10) != 0);
    // Bits 0-3 are the driver's and the passenger's doors; the page knows which side is which.
    m_door.SetFrontDriverDoorOpen((bits & 0x01) != 0);
    m_door.SetFrontPassengerDoorOpen((bits & 0x02) != 0);
    m_door.SetRearDriverDoorOpen((bits & 0x04) != 0);
    m_door.SetRearPassengerDoorOpen((bits & 0x08) != 0);
    // Keeps the four doors and the trunk and drops the indicator bits: 0x91 is stored as 0x11, the
    // trunk and the first door.
    m_byDoor = bits & 0x1F;
    DebugPrintf(u"door[0x%x].\r\n", m_byDoor);
}

// Values of several bytes come high byte first, after the sub code in d[0]. For example 0B B8 in
// d[1] and d[2] is 3000, and 00 30 39 in d[9] to d[11] is 12345. It reads as far as d[12] and
// relies on the caller's length check.
void CPanelVehicleInfoWrapper::OnDriveData(const BYTE* d) {
    m_drive.SetEngineSpeed((d[1] << 8) | d[2]);
    OnVehicleSpeed((d[3] << 8) | d[4]);
    m_drive.SetVoltage((d[5] << 8) | d[6]);
    // The cast restores the sign: FF C9 becomes -55, where the plain int would be 65481.
    m_ac.SetOutsideTemp(static_cast<int16_t>((d[7] << 8) | d[8]));
    m_drive.SetMileage((d[9] << 16) | (d[10] << 8) | d[11]);
    m_drive.SetFuel(d[12]);
}

void CPanelVehicleInfoWrapper::OnVehicleSpeed(int value) {
    m_drive.SetSpeed(value);
    // The page gets the raw value and the adapter a scaled one: 10000 becomes about 27.8. Dividing
    // as double keeps the fraction.
    CCarplayAdapter::GetInstance()->AddPASCDSpeed(static_cast<double>(value) / 360.0);
}

void CPanelVehicleInfoWrapper::OnRadarSensor(int index, int level) {
    m_radar.Radar().SetSensorLevel(index, level);
    // Posted rather than sent, so the scan goes on without waiting for the window.
    if (m_hWnd) PostMessage(m_hWnd, WM_VEHICLE_NOTIFY_NOP, static_cast<WPARAM>(index), level);
}

void CPanelVehicleInfoWrapper::OnInfoCommon(BYTE value) {
    DebugPrintf(u"--OnInfoCommon: 0x%x\r\n", value);
    // Bit 0 wins when both bits are set, so 0x03 gives R, and a value with neither bit gives D.
    const char gear = (value & 0x01) ? 'R' : (value & 0x02) ? 'P' : 'D';
    CCarplayAdapter::GetInstance()->SetPASCDGear(gear);
}

void CPanelVehicleInfoWrapper::OnInfoParkingAssi(BYTE value) {
    m_bRadarOn = (value & 0x01) ? 1 : 0;
    m_bAssistOn = (value & 0x02) ? 1 : 0;
    DebugPrintf(u"----OnInfoParkingAssi: bRadarOn :%d, bAssiOn:%d\r\n", m_bRadarOn, m_bAssistOn);
    // Each park assist frame restarts the hold time that OnTimer measures.
    m_dwParkAssistTime = GetTickCount();
    m_bParkAssistActive = m_bRadarOn || m_bAssistOn;
}

// ---- head unit to box ----------------------------------------------------------------------------

void CPanelVehicleInfoWrapper::QueueCanFrame(const BYTE* bytes, DWORD count, DWORD delay) {
    if (!bytes || count == 0) return;
    if (!m_pSender) {
        m_pSender = new (std::nothrow) CCanBusSender;
        if (!m_pSender) return;
        m_pSender->SetPort(m_pCommander);
    }
    // A newer frame of a type replaces an older one that is still waiting.
    m_pSender->CancelByKey(bytes[0]);
    m_pSender->Enqueue(bytes[0], bytes, count, delay);
}

void CPanelVehicleInfoWrapper::RequestInfo(BYTE sub) {
    if (!m_bConnected) return;
    const BYTE f[] = {CAN_BOX_TYPE_REQUEST, 0x02, CAN_BOX_TYPE_VEHICLE, sub};
    QueueCanFrame(f, sizeof(f), 0);
}

// Does not test m_bConnected, because that flag is set only once bytes from the box have arrived.
// The flag argument is only logged.
void CPanelVehicleInfoWrapper::Connect(int flag) {
    DebugPrintf(u"----CPanelVehicleInfoWrapper:: begin to Connect:%d\r\n", flag);
    const BYTE f[] = {CAN_BOX_TYPE_REQUEST, 0x02, CAN_BOX_TYPE_VEHICLE, CAN_BOX_SUB_DRIVE};
    QueueCanFrame(f, sizeof(f), 0);
}

void CPanelVehicleInfoWrapper::RequestAirCondition() {
    if (!m_bConnected) return;
    const BYTE f[] = {CAN_BOX_TYPE_REQUEST, 0x01, CAN_BOX_TYPE_AIRCON};
    QueueCanFrame(f, sizeof(f), 0);
}

void CPanelVehicleInfoWrapper::SendSourceInfo(BYTE code, BYTE state) {
    if (!m_bConnected || (code == g_lastSent.sourceCode && state == g_lastSent.sourceState)) return;
    const BYTE f[] = {CAN_BOX_TYPE_SOURCE, 0x02, code, state};
    QueueCanFrame(f, sizeof(f), 0);
    g_lastSent.sourceCode = code;
    g_lastSent.sourceState = state;
}

// A nonzero force sends the values even if they are unchanged, but it does not get past the
// connection check.
void CPanelVehicleInfoWrapper::SendRadioInfo(BYTE band, WORD frequency, BYTE preset, int force) {
    if (!m_bConnected) return;
    if (!force && band == g_lastSent.radioBand && frequency == g_lastSent.radioFrequency &&
        preset == g_lastSent.radioPreset)
        return;
    // The frequency goes out low byte first, unlike the values in the box's own frames: 8750 is
    // 0x222E and is sent as 2E 22.
    const BYTE f[] = {CAN_BOX_TYPE_RADIO,
                      0x04,
                      band,
                      static_cast<BYTE>(frequency & 0xFF),
                      static_cast<BYTE>(frequency >> 8),
                      preset};
    QueueCanFrame(f, sizeof(f), 0);
    g_lastSent.radioBand = band;
    g_lastSent.radioFrequency = frequency;
    g_lastSent.radioPreset = preset;
}

void CPanelVehicleInfoWrapper::SendMediaInfo(DWORD word1, DWORD word2) {
    if (!m_bConnected || (word1 == g_lastSent.track1 && word2 == g_lastSent.track2)) return;
    // Sends all of word1 and the upper half of word2, high byte first: 0x00010002 and 0x00030000
    // give 00 01 00 02 00 03.
    const BYTE f[] = {CAN_BOX_TYPE_TRACK,
                      0x06,
                      static_cast<BYTE>(word1 >> 24),
                      static_cast<BYTE>(word1 >> 16),
                      static_cast<BYTE>(word1 >> 8),
                      static_cast<BYTE>(word1),
                      static_cast<BYTE>(word2 >> 24),
                      static_cast<BYTE>(word2 >> 16)};
    QueueCanFrame(f, sizeof(f), 0);
    g_lastSent.track1 = word1;
    g_lastSent.track2 = word2;
}

void CPanelVehicleInfoWrapper::SendHostValue(DWORD value, DWORD flag) {
    // Seven bits carry the value and the top bit the flag, so 5 with the flag set is 0x85. The
    // packed byte is what gets compared, so a change of the flag alone is sent too.
    const BYTE v = static_cast<BYTE>((value & 0x7F) | (flag ? 0x80 : 0));
    if (!m_bConnected || v == g_lastSent.hostValue) return;
    const BYTE f[] = {CAN_BOX_TYPE_HOST, 0x01, v};
    QueueCanFrame(f, sizeof(f), 0);
    g_lastSent.hostValue = v;
}

// ---- timer 133 -------------------------------------------------------------------------------------

void CPanelVehicleInfoWrapper::OnTimer() {
    if (!g_pGUI || !g_pGUI->m_bStarted) return;
    // During speech or a call the whole tick is skipped: nothing is requested, the count stands
    // still and park assist does not expire.
    if (m_bSpeech || m_iPhoneCallState != 0) return;
    // The first request does not depend on the power state. Later ones need state 1 and an even
    // count, so from count 0 they fall on ticks 0, 2, 4.
    if (!m_bFirstRequest) {
        m_bFirstRequest = 1;
        RequestInfo(CAN_BOX_SUB_DRIVE);
    } else if (m_nPowerState == 1 && (g_dwTimerTicks % 2) == 0) {
        RequestInfo(CAN_BOX_SUB_DRIVE);
    }
    // The unsigned difference stays right when the tick counter wraps: from 0xFFFFFF00 to
    // 0x00000100 is 512 ms.
    if (m_bParkAssistActive && m_bAssistOn && !m_bReverse &&
        GetTickCount() - m_dwParkAssistTime > kParkAssistHoldMs)
        m_bParkAssistActive = 0;
    ++g_dwTimerTicks;
}
