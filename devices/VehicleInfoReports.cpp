/*
 * Packs media and source details into checksummed frames and hands them to the sink. Both senders
 * first check the connection, then compare with the values last accepted, then send, and remember
 * the new values last.
 */
#include "devices/VehicleInfoReports.h"

size_t BuildCanBoxFrame(BYTE type, const BYTE* data, size_t n, BYTE* out, size_t cap) {
    if (!out || n > 255 || cap < n + 4 || (n && !data)) return 0;
    out[0] = 0x2E;
    out[1] = type;
    out[2] = static_cast<BYTE>(n);
    // For type 0xC0 with data 01 00 the sum is 0xC0 + 2 + 1 + 0 = 0xC3 and the checksum 0x3C,
    // giving 2E C0 02 01 00 3C.
    BYTE sum = static_cast<BYTE>(type + n);
    for (size_t i = 0; i < n; ++i) {
        out[3 + i] = data[i];
        sum = static_cast<BYTE>(sum + data[i]);
    }
    out[3 + n] = static_cast<BYTE>(0xFF ^ sum);
    return n + 4;
}

bool CVehicleInfoReports::Send(BYTE type, const BYTE* data, size_t n) {
    // Room for 12 data bytes plus 4 of framing; longer data yields length 0 and the send fails.
    BYTE frame[16];
    const size_t len = BuildCanBoxFrame(type, data, n, frame, sizeof frame);
    return len && m_sink && m_sink(frame, len);
}

BOOL CVehicleInfoReports::SendMediaInfo(WPARAM w, LPARAM l) {
    if (!m_connected || !m_connected()) return FALSE;
    if (m_bMediaSent && w == m_lastMediaW && l == m_lastMediaL) return FALSE;
    const DWORD wd = static_cast<DWORD>(w), ld = static_cast<DWORD>(l);
    const BYTE data[6] = {static_cast<BYTE>(wd >> 24), static_cast<BYTE>(wd >> 16),
                          static_cast<BYTE>(wd >> 8),  static_cast<BYTE>(wd),
                          static_cast<BYTE>(ld >> 24), static_cast<BYTE>(ld >> 16)};
    if (!Send(0xC3, data, 6)) return FALSE;
    // Stored after a successful send, so a refused frame is tried again on the next call with the
    // same values.
    m_bMediaSent = true;
    m_lastMediaW = w;
    m_lastMediaL = l;
    return TRUE;
}

BOOL CVehicleInfoReports::SendSourceInfo(WPARAM source, LPARAM flags) {
    if (!m_connected || !m_connected()) return FALSE;
    const BYTE s = static_cast<BYTE>(source & 0xFF), f = static_cast<BYTE>(flags & 0xFF);
    if (m_bSourceSent && s == m_lastSource && f == m_lastFlags) return FALSE;
    const BYTE data[2] = {s, f};
    if (!Send(0xC0, data, 2)) return FALSE;
    m_bSourceSent = true;
    m_lastSource = s;
    m_lastFlags = f;
    return TRUE;
}
