// The Bluetooth event record posted to the UI window (WM_BT_EVENT); its receiver frees it.
#pragma once

#include "platform/Windows.h"

struct BtEventMsg {
    DWORD idEvent;
    DWORD dwParam;
    BYTE* pData;
    DWORD dwLength;
    BOOL bOwnsData; // pData was allocated with new[] for this record
};

// Frees the record and, when it owns them, its data bytes.
inline void FreeBtEventMsg(BtEventMsg* msg) {
    if (!msg) return;
    if (msg->bOwnsData) delete[] msg->pData;
    delete msg;
}
