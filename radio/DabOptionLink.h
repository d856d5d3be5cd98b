// The program's side of the DAB module's configuration: three user options turned into numbered
// property frames, SLIP-encoded into a send ring, with the option block handed to a save hook.
// Process-wide, as the module is: one option state, one sequence counter, one pending table.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/Types.h"

#define DAB_OPTION_BLOCK_SIZE 4908
#define DAB_OPTION_MARKER 0x456789ABu
#define DAB_PENDING_ENTRIES 128
#define DAB_PENDING_TIMEOUT_MS 400
#define DAB_STATUS_WORDS 20

#define DAB_PROP_BAND 0x02040000u
#define DAB_PROP_SERVICE_LINK 0x02141400u
#define DAB_PROP_TA_MASK 0x02160100u
#define DAB_PROP_LINK_A 0x02200100u
#define DAB_PROP_LINK_B 0x02200300u

struct DabRequest {
    DWORD dwPropertyId;
    WORD wLength;         // payload bytes (type 4)
    const BYTE* pPayload; // type 4: the payload; type 6: its first byte is the value
};

using DabSaveHook = void (*)(const BYTE* block, DWORD length);
using DabNotifyHook = void (*)(int code, const BYTE* data, DWORD length);

// Options: each returns 1 when every frame it sent was queued, 0 when one was dropped (the option
// state, markers and save happen either way).
BOOL DabSetServiceLink(BOOL on);
BOOL DabToggleTA();
BOOL DabToggleLBand();
void DabGetServiceLink(BYTE* out);
void DabGetTA(BYTE* out);
void DabGetLBand(BYTE* out);

// Builds, numbers and encodes one frame into the ring; 0 when it could not be queued (no free
// pending entry, ring full, frame too long for a slot). The caller holds the link's lock.
BOOL DabSendCommand(int type, const DabRequest& request);
// The module answered a frame: its pending entry is free again.
void DabAcknowledge(WORD sequence);

// RFC 1055 framing with the trailing sequence tag.
std::vector<BYTE> DabSlipEncode(const BYTE* frame, size_t n, WORD sequence);

// ---- the transport side (and tests) ----
void DabSetHooks(DabSaveHook save, DabNotifyHook notify);
void DabSetModuleStatus(const WORD words[DAB_STATUS_WORDS], WORD stateWord);
// Takes the oldest encoded frame out of the ring; FALSE when it is empty.
BOOL DabPopFrame(std::vector<BYTE>* frame);
int DabRingCount();
int DabPendingCount();
// Back to the start-up state: options off, sequence 0, ring and pending table empty.
void DabResetLink(int ringCapacity = 64, int slotSize = 64);
