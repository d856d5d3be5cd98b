// Display escapes go to the handler the display driver installed; gestures are kept in a small
// ring of handles.
#include "platform/DisplayEscape.h"

#include <cstring>
#include <mutex>

#include "platform/Kernel.h"

namespace {

struct EscapeState {
    std::mutex lock;
    plat::DisplayEscapeHandler handler;
};

EscapeState& E() {
    static EscapeState* s = new EscapeState;
    return *s;
}

constexpr size_t kGestureRing = 64;
struct GestureState {
    std::mutex lock;
    // Numbering starts at 1 because an id of zero marks a free slot.
    uintptr_t next = 1;
    struct Slot {
        uintptr_t id = 0;
        GESTUREINFO info{};
    } slots[kGestureRing];
};

GestureState& G() {
    static GestureState* s = new GestureState;
    return *s;
}

} // namespace

int ExtEscape(HDC hdc, int nEscape, int cbInput, LPCSTR lpszInData, int cbOutput, LPSTR lpszOutData) {
    if (!hdc) {
        SetLastError(ERROR_INVALID_HANDLE);
        return -1;
    }
    if (cbInput < 0 || cbOutput < 0 || (cbInput > 0 && !lpszInData) || (cbOutput > 0 && !lpszOutData)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return -1;
    }
    plat::DisplayEscapeHandler handler;
    {
        // The handler is copied under the lock and called outside it, so it may run for long or
        // install another handler without deadlock.
        std::lock_guard<std::mutex> g(E().lock);
        handler = E().handler;
    }
    // Zero tells the caller that the escape is not supported, as distinct from the -1 for bad
    // arguments.
    if (!handler) return 0;
    return handler(nEscape, lpszInData, cbInput, lpszOutData, cbOutput);
}

BOOL GetGestureInfo(HGESTUREINFO hGestureInfo, GESTUREINFO* pGestureInfo) {
    // The caller must set cbSize before the call; a mismatch is refused before anything is
    // written.
    if (!pGestureInfo || pGestureInfo->cbSize != sizeof(GESTUREINFO)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    uintptr_t id = reinterpret_cast<uintptr_t>(hGestureInfo);
    std::lock_guard<std::mutex> g(G().lock);
    for (auto& s : G().slots) {
        // Without the zero test, a null handle would match a free slot and return stale data.
        if (id != 0 && s.id == id) {
            *pGestureInfo = s.info;
            return TRUE;
        }
    }
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
}

BOOL CloseGestureInfoHandle(HGESTUREINFO hGestureInfo) {
    uintptr_t id = reinterpret_cast<uintptr_t>(hGestureInfo);
    std::lock_guard<std::mutex> g(G().lock);
    for (auto& s : G().slots) {
        if (id != 0 && s.id == id) {
            // Frees the slot, so closing the same handle again returns FALSE.
            s.id = 0;
            return TRUE;
        }
    }
    return FALSE;
}

namespace plat {

void SetDisplayEscapeHandler(DisplayEscapeHandler handler) {
    std::lock_guard<std::mutex> g(E().lock);
    E().handler = std::move(handler);
}

HGESTUREINFO NewGestureInfoHandle(const GESTUREINFO& info) {
    std::lock_guard<std::mutex> g(G().lock);
    uintptr_t id = G().next++;
    // The id picks its slot by remainder, so id 65 lands in slot 1, where id 1 was. The oldest
    // handle is displaced even if never closed, and looking it up then fails.
    auto& slot = G().slots[id % kGestureRing];
    slot.id = id;
    slot.info = info;
    // Set here so that what GetGestureInfo copies out has the right size whatever the caller
    // passed in.
    slot.info.cbSize = sizeof(GESTUREINFO);
    return reinterpret_cast<HGESTUREINFO>(id);
}

} // namespace plat
