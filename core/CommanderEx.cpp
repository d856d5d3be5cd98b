#include "core/CommanderEx.h"

#include <cstring>

#include "core/McuCommands.h"

#include "core/Messages.h"

// Payloads are at most 255 bytes by the width of their length byte; the text gets a terminator.
static_assert(CCommanderEx::BLOCK_BUFFER_SIZE >= 255 && CCommanderEx::CAN_BUFFER_SIZE >= 255 &&
              CCommanderEx::TEXT_BUFFER_SIZE >= 256);
// The retained tail of a batch is below the longest frame; a full batch must fit beside it.
static_assert(CCommanderEx::ACCUM_BUFFER_SIZE >=
              MCU_MAX_DEVICE_FRAME_SIZE + CMcuSerialPort::RECV_BUFFER_SIZE);

CCommanderEx::CCommanderEx() {
    std::memset(m_status, 0, sizeof(m_status));
    std::memset(m_blockData, 0, sizeof(m_blockData));
    std::memset(m_canData, 0, sizeof(m_canData));
    std::memset(m_textData, 0, sizeof(m_textData));
    std::memset(m_data8F, 0, sizeof(m_data8F));
    std::memset(m_text90, 0, sizeof(m_text90));
    std::memset(m_data96, 0, sizeof(m_data96));
    m_wValue98 = 0;
    std::memset(m_wValues95, 0, sizeof(m_wValues95));
    std::memset(m_accum, 0, sizeof(m_accum));
    m_hCodecAckEvent = CreateEvent(nullptr, FALSE, FALSE, u"AUDIO_CODEC_ACK_EVENT");
}

CCommanderEx::~CCommanderEx() {
    // The reader goes first: it may be inside the parser, which sets the event below.
    ClosePort();
    if (m_hCodecAckEvent) CloseHandle(m_hCodecAckEvent);
    m_hCodecAckEvent = nullptr;
}

BYTE CCommanderEx::GetMcuStatus(UINT id) {
    return id < 256 ? m_status[id] : 0;
}

BOOL CCommanderEx::IniMCU() {
    DebugPrintf(u"-----CCommanderEx::IniMCU------\r\n");
    BYTE frame[MCU_START_FRAME_SIZE];
    McuBuildStartFrame(frame, sizeof(frame));
    return Write(frame, sizeof(frame));
}

void CCommanderEx::Notify(UINT msg, WPARAM wParam) {
    HWND wnd = GetNotifyWindow();
    if (wnd) SendMessage(wnd, msg, wParam, reinterpret_cast<LPARAM>(this));
}

void CCommanderEx::OnMcuData(const BYTE* bytes, DWORD count) {
    if (!bytes) count = 0;
    DWORD offset = 0;
    // A batch larger than the free room is taken in parts; after a scan at most one incomplete
    // frame (under 259 bytes) stays, so every part finds room.
    do {
        DWORD take = count - offset;
        if (take > ACCUM_BUFFER_SIZE - m_dwPending) take = ACCUM_BUFFER_SIZE - m_dwPending;
        if (take) std::memcpy(m_accum + m_dwPending, bytes + offset, take);
        m_dwPending += take;
        offset += take;
        if (m_dwPending < 5) return;

        size_t pos = 0;
        for (;;) {
            McuFrameView f;
            size_t step = 0;
            McuScan r = McuScanDeviceFrame(m_accum + pos, m_dwPending - pos, &f, &step);
            if (r == McuScan::NeedMore) break;
            pos += step;
            if (r != McuScan::Frame) continue; // a stray byte skipped costs no one anything
            ApplyFrame(f);
            Sleep(0); // let the UI thread and others run between frames
        }
        const size_t left = m_dwPending - pos;
        if (left && pos) std::memmove(m_accum, m_accum + pos, left);
        m_dwPending = static_cast<DWORD>(left);
    } while (offset < count);
}

void CCommanderEx::ApplyFrame(const McuFrameView& f) {
    switch (f.type) {
    case MCU_FRAME_PACKAGE:
        std::memcpy(m_status, f.data, MCU_PACKAGE_STATUS_COUNT);
        Notify(WM_MCU_CMD, 0);
        return;
    case MCU_FRAME_STATUS:
        switch (f.id) {
        case 0x8F:
            std::memcpy(m_data8F, f.data, 8);
            m_data8F[8] = 0;
            break;
        case 0x90:
        case 0x91:
        case 0x92:
        case 0x93: {
            char* line = m_text90[f.id - 0x90];
            std::memcpy(line, f.data, TEXT_LINE_SIZE);
            line[TEXT_LINE_SIZE - 1] = 0;
            break;
        }
        case 0x94:
            m_wValues95[0] = static_cast<WORD>(f.data[0] << 8 | f.data[1]);
            break;
        case 0x95:
            for (int i = 0; i < 8; ++i)
                m_wValues95[i] = static_cast<WORD>(f.data[2 * i] << 8 | f.data[2 * i + 1]);
            break;
        case 0x96:
            std::memcpy(m_data96, f.data, 10);
            break;
        case 0x98:
            m_wValue98 = static_cast<WORD>(f.data[0] << 8 | f.data[1]);
            break;
        case 0x99:
            m_wValue98 = static_cast<WORD>(f.data[0] << 8 | f.data[1]);
            std::memcpy(m_data96, f.data + 2, 10);
            break;
        default:
            m_status[f.id] = f.value;
            if (f.id == MCU_CODEC_ACK && m_hCodecAckEvent) {
                SetEventData(m_hCodecAckEvent, f.value);
                SetEvent(m_hCodecAckEvent);
            }
            break;
        }
        Notify(WM_MCU_CMD, 0x10000 + f.id);
        return;
    case MCU_FRAME_BLOCK:
        std::memcpy(m_blockData, f.data, f.dataLen);
        Notify(WM_MCU_DATA_7C, f.dataLen);
        return;
    case MCU_FRAME_CAN:
        std::memcpy(m_canData, f.data, f.dataLen);
        Notify(WM_MCU_CAN_DATA, f.dataLen);
        return;
    case MCU_FRAME_TEXT:
        std::memcpy(m_textData, f.data, f.dataLen);
        m_textData[f.dataLen] = 0;
        Notify(WM_MCU_STRING_7E, f.dataLen);
        return;
    case MCU_FRAME_UPDATE_ACK:
        Notify(WM_MCU_UPDATE_ACK, f.id);
        return;
    default:
        return;
    }
}
