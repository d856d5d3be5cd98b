// Messages the RDS thread posts to the radio controller's own window: each carries a heap copy
// (RadioRdsMessage) that the window procedure frees, or that the queue frees when dropped.
#pragma once

#include <cstring>

#include "platform/Windows.h"
#include "radio/RdsDecoder.h"

#define WM_RADIO_RDS_FIRST (WM_USER + 0x300)
#define WM_RADIO_RDS_PS (WM_RADIO_RDS_FIRST + 0)        // text = PS
#define WM_RADIO_RDS_RT (WM_RADIO_RDS_FIRST + 1)        // text = radio text
#define WM_RADIO_RDS_PTY (WM_RADIO_RDS_FIRST + 2)       // wParam = PTY
#define WM_RADIO_RDS_FREQ_PI (WM_RADIO_RDS_FIRST + 3)   // wParam = PI of dwFreq
#define WM_RADIO_RDS_TA (WM_RADIO_RDS_FIRST + 4)        // wParam = announcement on, or RDS_TA_RDS_OFF
#define WM_RADIO_RDS_AF_JUMPED (WM_RADIO_RDS_FIRST + 5) // dwFreq = from, wParam = to
#define WM_RADIO_RDS_DEBUG_AF (WM_RADIO_RDS_FIRST + 6)  // bytes = the 27-byte AF list
#define WM_RADIO_RDS_DEBUG_PI (WM_RADIO_RDS_FIRST + 7)  // wParam = PI | user PI << 16
#define WM_RADIO_RDS_LAST WM_RADIO_RDS_DEBUG_PI
// No record: the RDS thread asks the UI thread to copy the application's state again (the end of
// the start-up is the UI thread's flag and may come after the last notice the controller hears).
#define WM_RADIO_RDS_MIRROR (WM_RADIO_RDS_LAST + 1)

// WM_RADIO_RDS_TA from the thread's exit: RDS was switched off; a pending start is dropped, a
// running announcement ends as a cancel would, then the return flag is cleared.
#define RDS_TA_RDS_OFF 2

struct RadioRdsMessage {
    DWORD dwFreq; // the frequency the data belongs to
    WCHAR szText[RDS_RT_CHARS + 1];
    BYTE bytes[27];
};

inline RadioRdsMessage* NewRadioMessage(DWORD hz, const WCHAR* text = nullptr) {
    auto* m = new RadioRdsMessage{};
    m->dwFreq = hz;
    if (text) {
        size_t n = 0;
        while (n < RDS_RT_CHARS && text[n]) {
            m->szText[n] = text[n];
            ++n;
        }
    }
    return m;
}

inline void FreeRadioMessage(LPARAM l) {
    delete reinterpret_cast<RadioRdsMessage*>(l);
}
