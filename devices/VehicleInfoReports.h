// What the head unit tells the car's own display about the media source through the CAN box:
// frame 0xC0 (source, flags) and frame 0xC3 (file count, file number, minutes, seconds), each
// sent only while the box is connected and only when its values changed.
#pragma once

#include <functional>

#include "platform/Types.h"

// The CAN-box frame 2E type length data checksum (0xFF XOR the 8-bit sum of type, length and
// data); 0 when it does not fit.
size_t BuildCanBoxFrame(BYTE type, const BYTE* data, size_t n, BYTE* out, size_t cap);

class CVehicleInfoReports {
  public:
    using Sink = std::function<bool(const BYTE* frame, size_t n)>;
    using Connected = std::function<bool()>;
    void SetSink(Sink sink) { m_sink = std::move(sink); }
    void SetConnected(Connected connected) { m_connected = std::move(connected); }

    // WM_VEHICLE_TRACK_INFO: wParam bits 31..0 and lParam bits 31..16 are the six data bytes.
    BOOL SendMediaInfo(WPARAM wParam, LPARAM lParam);
    // WM_VEHICLE_SOURCE_INFO: the low bytes of both.
    BOOL SendSourceInfo(WPARAM source, LPARAM flags);

  private:
    bool Send(BYTE type, const BYTE* data, size_t n);
    Sink m_sink;
    Connected m_connected;
    bool m_bMediaSent = false, m_bSourceSent = false;
    WPARAM m_lastMediaW = 0;
    LPARAM m_lastMediaL = 0;
    BYTE m_lastSource = 0, m_lastFlags = 0;
};
