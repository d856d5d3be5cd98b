// Display driver escapes (ExtEscape on a screen device context) and the gesture records of the
// touch stack. The virtual unit's display driver installs the escape handler.
#pragma once

#include <functional>

#include "platform/Types.h"

#define QUERYESCSUPPORT 8

// Escape nEscape of the display driver behind hdc: > 0 done (or, for QUERYESCSUPPORT with the
// 4-byte escape number as input, supported), 0 not supported, < 0 failed.
int ExtEscape(HDC hdc, int nEscape, int cbInput, LPCSTR lpszInData, int cbOutput, LPSTR lpszOutData);

// ---- gestures ----------------------------------------------------------------------------------------
MIREVO_DECLARE_HANDLE(HGESTUREINFO);

struct POINTS {
    SHORT x;
    SHORT y;
};

// The 48-byte record of WM_GESTURE: the id at byte 8, the location at byte 16. The target window
// is kept as its 32-bit handle value, so the layout is the unit's.
#pragma pack(push, 4)
struct GESTUREINFO {
    UINT cbSize;
    DWORD dwFlags;
    DWORD dwID;
    DWORD hwndTarget;
    POINTS ptsLocation;
    DWORD dwInstanceID;
    DWORD dwSequenceID;
    DWORD dwReserved;
    ULONGLONG ullArguments;
    UINT cbExtraArguments;
    DWORD dwReserved2;
};
#pragma pack(pop)
static_assert(sizeof(GESTUREINFO) == 48);

// Copies the gesture of the handle (cbSize must be 48); FALSE for an unknown or closed handle.
BOOL GetGestureInfo(HGESTUREINFO hGestureInfo, GESTUREINFO* pGestureInfo);
BOOL CloseGestureInfoHandle(HGESTUREINFO hGestureInfo);

namespace plat {
// (escape, input, input size, output, output size) -> the escape's result. Null removes it; without
// a handler every escape, the support query included, answers 0.
using DisplayEscapeHandler =
    std::function<int(int escape, const void* in, int inSize, void* out, int outSize)>;
void SetDisplayEscapeHandler(DisplayEscapeHandler handler);
// A gesture source keeps its record here and posts WM_GESTURE with the handle as lParam. Only the
// last 64 handles stay valid.
HGESTUREINFO NewGestureInfoHandle(const GESTUREINFO& info);
} // namespace plat
