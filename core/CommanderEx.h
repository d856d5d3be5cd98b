// The MCU link proper: parses the MCU's byte stream into frames, keeps the 256-entry status table
// and the long-status blocks, and tells the notify window of every accepted frame by a sent
// message whose lParam is the link (the handler reads the tables while the reader waits).
#pragma once

#include "core/McuPacket.h"
#include "core/McuSerialPort.h"

class CCommanderEx : public CMcuSerialPort {
public:
    static constexpr DWORD ACCUM_BUFFER_SIZE = 10240;
    static constexpr DWORD BLOCK_BUFFER_SIZE = 2048;
    static constexpr DWORD CAN_BUFFER_SIZE = 4096;
    static constexpr DWORD TEXT_BUFFER_SIZE = 1024;
    static constexpr DWORD TEXT_LINE_SIZE = 64;

    CCommanderEx();
    ~CCommanderEx() override;

    void OnMcuData(const BYTE* bytes, DWORD count) override;
    BYTE GetMcuStatus(UINT id) override;
    // Start frame F8 51 01 52: asks the MCU for its status package.
    BOOL IniMCU();

    // Data of the last accepted frames, read by the handlers during the sent message.
    BYTE m_status[256];
    BYTE m_blockData[BLOCK_BUFFER_SIZE];   // F8 7C payload
    BYTE m_canData[CAN_BUFFER_SIZE];       // F8 7D payload
    BYTE m_textData[TEXT_BUFFER_SIZE];     // F8 7E payload and a zero byte
    BYTE m_data8F[9];                      // 8 bytes and a zero byte
    char m_text90[4][TEXT_LINE_SIZE];      // status 0x90-0x93, always terminated
    BYTE m_data96[10];                     // status 0x96 and 0x99
    WORD m_wValue98;                       // status 0x98 and 0x99
    WORD m_wValues95[8];                   // status 0x95; 0x94 writes the first
    HANDLE m_hCodecAckEvent;               // "AUDIO_CODEC_ACK_EVENT"

private:
    void ApplyFrame(const McuFrameView& f);
    void Notify(UINT msg, WPARAM wParam);

    BYTE m_accum[ACCUM_BUFFER_SIZE];
    DWORD m_dwPending = 0;
};
