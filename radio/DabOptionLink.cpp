/*
 * Turns changes of three DAB options into frames that wait in a fixed-slot ring until the
 * transport pops them. An option call updates its state and goes through DabSendCommand, which
 * numbers the frame, claims a pending entry, encodes the bytes and pushes them; the option block
 * is then marked and handed to the save hook. Popping a frame does not end its wait: the pending
 * entry stays until it is acknowledged, found overdue or reset. All state sits in one object
 * behind one lock.
 */
#include "radio/DabOptionLink.h"

#include <cstring>
#include <mutex>

#include "platform/Kernel.h"

namespace {

struct PendingEntry {
    DWORD dwDeadline; // platform clock; the module's answer is due by then
    WORD wSequence;   // 0 = free
    DWORD dwPropertyId;
};

// wHead is the next slot to write; the oldest frame lies wCount slots behind it. Slots have a
// fixed size, so the true length of each frame is kept beside them.
struct SendRing {
    WORD wHead = 0;
    WORD wCount = 0;
    WORD wCapacity = 0;
    WORD wSlotSize = 0;
    std::vector<BYTE> slots;
    std::vector<WORD> lengths;
};

struct DabLink {
    // Recursive because the option calls hold it while DabSendCommand locks it again. The hooks
    // also run under it, so they may call back in on the same thread.
    std::recursive_mutex lock;
    BYTE serviceLink = 0;
    BYTE lband = 0;
    // Goes with lband: 5 when it is set, 2 when it is clear.
    BYTE bandValue = 2;
    BYTE ta = 0;
    WORD sequence = 0;
    PendingEntry pending[DAB_PENDING_ENTRIES] = {};
    SendRing ring;
    BYTE block[DAB_OPTION_BLOCK_SIZE] = {};
    WORD status[DAB_STATUS_WORDS] = {};
    WORD stateWord = 0;
    DabSaveHook save = nullptr;
    DabNotifyHook notify = nullptr;
};

// The static initialiser runs once, on first use, so the ring has its 64 slots of 64 bytes before
// anyone can push.
DabLink& Link() {
    static DabLink link;
    static bool init = [] {
        link.ring.wCapacity = 64;
        link.ring.wSlotSize = 64;
        link.ring.slots.assign(64 * 64, 0);
        link.ring.lengths.assign(64, 0);
        return true;
    }();
    (void)init;
    return link;
}

void PutBE16(BYTE* p, WORD v) {
    p[0] = BYTE(v >> 8);
    p[1] = BYTE(v);
}

void PutBE32(BYTE* p, DWORD v) {
    p[0] = BYTE(v >> 24), p[1] = BYTE(v >> 16), p[2] = BYTE(v >> 8), p[3] = BYTE(v);
}

// Little-endian is for the markers in the option block; the frame fields are big-endian.
void PutLE32(BYTE* p, DWORD v) {
    p[0] = BYTE(v), p[1] = BYTE(v >> 8), p[2] = BYTE(v >> 16), p[3] = BYTE(v >> 24);
}

// An entry whose answer is overdue is taken as lost and freed.
PendingEntry* ClaimPending(DabLink& l, WORD seq, DWORD prop) {
    const DWORD now = GetTickCount();
    PendingEntry* free = nullptr;
    for (PendingEntry& e : l.pending) {
        // The signed difference survives the tick counter's wrap: with now 0xFFFFFFF0 and a
        // deadline of 0x10 it is -32, so the entry still waits. The loop goes on after a free
        // entry is found, so all overdue ones are released.
        if (e.wSequence != 0 && LONG(now - e.dwDeadline) >= 0) e.wSequence = 0;
        if (!free && e.wSequence == 0) free = &e;
    }
    if (!free) return nullptr;
    free->dwDeadline = now + DAB_PENDING_TIMEOUT_MS;
    free->wSequence = seq;
    free->dwPropertyId = prop;
    return free;
}

// A frame that does not fit a slot is refused whole, never cut.
bool PushRing(SendRing& r, const std::vector<BYTE>& frame) {
    if (r.wCapacity == 0 || r.wCount >= r.wCapacity || frame.size() > r.wSlotSize) return false;
    std::memcpy(&r.slots[size_t(r.wHead) * r.wSlotSize], frame.data(), frame.size());
    r.lengths[r.wHead] = WORD(frame.size());
    r.wHead = WORD((r.wHead + 1) % r.wCapacity);
    ++r.wCount;
    return true;
}

BOOL SendByte(DWORD prop, int type, BYTE value) {
    DabRequest req{prop, 1, &value};
    return DabSendCommand(type, req);
}

// Values 0 and 1 send 0, values 2 and 3 send 1; anything higher sends nothing and counts as
// success. Both frames are tried even if the first is dropped.
BOOL SendLinkPair(BYTE serviceLink) {
    if (serviceLink > 3) return TRUE;
    const BYTE v = serviceLink >= 2 ? 1 : 0;
    BOOL a = SendByte(DAB_PROP_LINK_A, 6, v);
    BOOL b = SendByte(DAB_PROP_LINK_B, 6, v);
    return a && b;
}

// Writes the three markers from the current options, then passes the hook a pointer to the shared
// block itself. Its content is steady only while the hook runs under the lock.
void MarkAndSave(DabLink& l) {
    PutLE32(l.block + 4892, l.lband ? DAB_OPTION_MARKER : 0);
    PutLE32(l.block + 4896, l.serviceLink == 3 ? DAB_OPTION_MARKER : 0);
    PutLE32(l.block + 4900, l.ta ? DAB_OPTION_MARKER : 0);
    if (l.save) l.save(l.block, DAB_OPTION_BLOCK_SIZE);
}

} // namespace

// For the bytes 01 C0 DB and sequence 0x0102 the result is C0 01 DB DC DB DD C0 01 02.
std::vector<BYTE> DabSlipEncode(const BYTE* frame, size_t n, WORD sequence) {
    std::vector<BYTE> out;
    out.reserve(n + 4);
    out.push_back(0xC0);
    for (size_t i = 0; i < n; ++i) {
        if (frame[i] == 0xC0) {
            out.push_back(0xDB);
            out.push_back(0xDC);
        } else if (frame[i] == 0xDB) {
            out.push_back(0xDB);
            out.push_back(0xDD);
        } else {
            out.push_back(frame[i]);
        }
    }
    out.push_back(0xC0);
    // The tag follows the closing delimiter unescaped and may itself contain 0xC0, so a reader
    // must find it by length, not by scanning for the delimiter.
    out.push_back(BYTE(sequence >> 8));
    out.push_back(BYTE(sequence));
    return out;
}

// Frame layout: sequence, type, 1, property id, the type's payload, 0xEF. Switching the service
// link on as the very first command gives 00 01 04 01 02 14 14 00 00 01 01 EF.
BOOL DabSendCommand(int type, const DabRequest& req) {
    DabLink& l = Link();
    std::lock_guard<std::recursive_mutex> g(l.lock);
    // Skips 0 on wrap, since 0 marks a free pending entry. The number is used up even if the frame
    // is then dropped.
    l.sequence = l.sequence == 0xFFFF ? 1 : WORD(l.sequence + 1);
    std::vector<BYTE> f(4, 0);
    PutBE16(f.data(), l.sequence);
    f[2] = BYTE(type);
    f[3] = 1;
    BYTE word[4];
    if (type == 0 || type == 4 || type == 6) {
        PutBE32(word, req.dwPropertyId);
        f.insert(f.end(), word, word + 4);
    }
    if (type == 4) {
        BYTE len[2];
        PutBE16(len, req.wLength);
        f.insert(f.end(), len, len + 2);
        if (req.pPayload) f.insert(f.end(), req.pPayload, req.pPayload + req.wLength);
    } else if (type == 6) {
        f.push_back(req.pPayload ? req.pPayload[0] : 0);
    }
    f.push_back(0xEF);
    PendingEntry* entry = ClaimPending(l, l.sequence, req.dwPropertyId);
    if (!entry) return FALSE;
    if (!PushRing(l.ring, DabSlipEncode(f.data(), f.size(), l.sequence))) {
        entry->wSequence = 0; // never sent: nothing to wait for
        return FALSE;
    }
    return TRUE;
}

void DabAcknowledge(WORD sequence) {
    // 0 means a free entry and so cannot name a frame. An unknown or already expired sequence
    // changes nothing.
    if (sequence == 0) return;
    DabLink& l = Link();
    std::lock_guard<std::recursive_mutex> g(l.lock);
    for (PendingEntry& e : l.pending)
        if (e.wSequence == sequence) e.wSequence = 0;
}

// Queues the service link frame, notifies, queues the two link frames and saves, in that order.
BOOL DabSetServiceLink(BOOL on) {
    DabLink& l = Link();
    std::lock_guard<std::recursive_mutex> g(l.lock);
    l.serviceLink = on ? 3 : 0;
    BYTE v = on ? 1 : 0;
    DabRequest req{DAB_PROP_SERVICE_LINK, 1, &v};
    BOOL ok = DabSendCommand(4, req);
    if (l.notify) {
        // The snapshot is the status words in big-endian, with stateWord in place of word 0.
        BYTE snap[DAB_STATUS_WORDS * 2];
        for (int i = 0; i < DAB_STATUS_WORDS; ++i)
            PutBE16(snap + 2 * i, i == 0 ? l.stateWord : l.status[i]);
        l.notify(0, snap, sizeof snap);
    }
    // SendLinkPair stands on the left so that it runs even when the first frame was dropped.
    ok = SendLinkPair(l.serviceLink) && ok;
    MarkAndSave(l);
    return ok;
}

BOOL DabToggleTA() {
    DabLink& l = Link();
    std::lock_guard<std::recursive_mutex> g(l.lock);
    l.ta = l.ta ? 0 : 1;
    BYTE mask[4];
    // On sends the payload 00 00 07 FF, off sends four zero bytes.
    PutBE32(mask, l.ta ? 0x000007FFu : 0u);
    DabRequest req{DAB_PROP_TA_MASK, 4, mask};
    BOOL ok = DabSendCommand(4, req);
    MarkAndSave(l);
    return ok;
}

BOOL DabToggleLBand() {
    DabLink& l = Link();
    std::lock_guard<std::recursive_mutex> g(l.lock);
    // Chosen from the state before the flip: a clear lband sends 5 and then becomes 1. The flip
    // happens even if the frame was dropped.
    const BYTE band = l.lband ? 2 : 5;
    DabRequest req{DAB_PROP_BAND, 1, &band};
    BOOL ok = DabSendCommand(4, req);
    l.lband = l.lband ? 0 : 1;
    l.bandValue = band;
    MarkAndSave(l);
    return ok;
}

void DabGetServiceLink(BYTE* out) {
    DabLink& l = Link();
    std::lock_guard<std::recursive_mutex> g(l.lock);
    *out = l.serviceLink;
}

void DabGetTA(BYTE* out) {
    DabLink& l = Link();
    std::lock_guard<std::recursive_mutex> g(l.lock);
    *out = l.ta;
}

void DabGetLBand(BYTE* out) {
    DabLink& l = Link();
    std::lock_guard<std::recursive_mutex> g(l.lock);
    *out = l.lband;
}

// Replaces both hooks at once; null switches a hook off.
void DabSetHooks(DabSaveHook save, DabNotifyHook notify) {
    DabLink& l = Link();
    std::lock_guard<std::recursive_mutex> g(l.lock);
    l.save = save;
    l.notify = notify;
}

void DabSetModuleStatus(const WORD words[DAB_STATUS_WORDS], WORD stateWord) {
    DabLink& l = Link();
    std::lock_guard<std::recursive_mutex> g(l.lock);
    // The size comes from l.status because the words parameter is really a pointer.
    std::memcpy(l.status, words, sizeof l.status);
    l.stateWord = stateWord;
}

BOOL DabPopFrame(std::vector<BYTE>* frame) {
    DabLink& l = Link();
    std::lock_guard<std::recursive_mutex> g(l.lock);
    SendRing& r = l.ring;
    if (r.wCount == 0) return FALSE;
    // Capacity is added first so the difference cannot go negative: head 2, count 5 and capacity
    // 64 give slot 61.
    const WORD tail = WORD((r.wHead + r.wCapacity - r.wCount) % r.wCapacity);
    const BYTE* p = &r.slots[size_t(tail) * r.wSlotSize];
    frame->assign(p, p + r.lengths[tail]);
    --r.wCount;
    return TRUE;
}

int DabRingCount() {
    DabLink& l = Link();
    std::lock_guard<std::recursive_mutex> g(l.lock);
    return l.ring.wCount;
}

// Overdue entries still count here, because they are freed when the next command claims an entry.
int DabPendingCount() {
    DabLink& l = Link();
    std::lock_guard<std::recursive_mutex> g(l.lock);
    int n = 0;
    for (const PendingEntry& e : l.pending)
        n += e.wSequence != 0;
    return n;
}

// The hooks and the module status survive a reset. A capacity of 0 gives a ring that refuses every
// push.
void DabResetLink(int ringCapacity, int slotSize) {
    DabLink& l = Link();
    std::lock_guard<std::recursive_mutex> g(l.lock);
    l.serviceLink = l.lband = l.ta = 0;
    l.bandValue = 2;
    l.sequence = 0;
    std::memset(l.pending, 0, sizeof l.pending);
    std::memset(l.block, 0, sizeof l.block);
    l.ring = SendRing{};
    l.ring.wCapacity = WORD(ringCapacity);
    l.ring.wSlotSize = WORD(slotSize);
    l.ring.slots.assign(size_t(ringCapacity) * slotSize, 0);
    l.ring.lengths.assign(size_t(ringCapacity), 0);
}
