// GDI into memory bitmaps and windows: memory device contexts, DIB sections, brushes, pens and
// lines, fonts by face name, text metrics, measuring and DrawText, over FreeType with fontconfig
// choosing the installed font for each of the unit's face names (and per character a fallback
// font: CJK, Arabic presentation forms). Window device contexts (GetDC, BeginPaint,
// platform/Window.h) are the same HDC type and draw into pixels the window keeps: a top-level
// window shows them in its X window, a child window without an X window of its own (every child
// but a GL surface) is composed over the GL picture with the overlays (platform/DDraw.h).
//
// All calls are thread-safe (one lock); a device context is meant for one thread at a time.
#pragma once

#include <string>
#include <vector>

#include "platform/Types.h"
// Stock objects (GetStockObject, the brush numbers) come with the window layer.
#include "platform/Window.h"

using LPINT = int*;

// ---- bitmaps -------------------------------------------------------------------------------------------
#define BI_RGB 0
#define BI_BITFIELDS 3
#define DIB_RGB_COLORS 0

struct BITMAPINFOHEADER {
    DWORD biSize;
    LONG biWidth;
    LONG biHeight; // positive: bottom row first in memory
    WORD biPlanes;
    WORD biBitCount;
    DWORD biCompression;
    DWORD biSizeImage;
    LONG biXPelsPerMeter;
    LONG biYPelsPerMeter;
    DWORD biClrUsed;
    DWORD biClrImportant;
};
static_assert(sizeof(BITMAPINFOHEADER) == 40);

struct RGBQUAD {
    BYTE rgbBlue;
    BYTE rgbGreen;
    BYTE rgbRed;
    BYTE rgbReserved;
};

// With BI_BITFIELDS the three colour masks (red, green, blue) follow the header as DWORDs: room
// for them is part of the record.
struct BITMAPINFO {
    BITMAPINFOHEADER bmiHeader;
    RGBQUAD bmiColors[3];
};

struct BITMAP {
    LONG bmType;
    LONG bmWidth;
    LONG bmHeight;
    LONG bmWidthBytes;
    WORD bmPlanes;
    WORD bmBitsPixel;
    LPVOID bmBits;
};

// ---- fonts ---------------------------------------------------------------------------------------------
#define LF_FACESIZE 32

#define FW_DONTCARE 0
#define FW_THIN 100
#define FW_LIGHT 300
#define FW_NORMAL 400
#define FW_MEDIUM 500
#define FW_SEMIBOLD 600
#define FW_BOLD 700
#define FW_HEAVY 900

#define DEFAULT_QUALITY 0
#define DRAFT_QUALITY 1
#define PROOF_QUALITY 2
#define NONANTIALIASED_QUALITY 3
#define ANTIALIASED_QUALITY 4
#define CLEARTYPE_QUALITY 5

#define ANSI_CHARSET 0
#define DEFAULT_CHARSET 1

struct LOGFONT {
    LONG lfHeight; // < 0: character (em) height in pixels; > 0: cell height; 0: default
    LONG lfWidth;  // average character width; 0: the face's own proportions
    LONG lfEscapement;
    LONG lfOrientation;
    LONG lfWeight;
    BYTE lfItalic;
    BYTE lfUnderline;
    BYTE lfStrikeOut;
    BYTE lfCharSet;
    BYTE lfOutPrecision;
    BYTE lfClipPrecision;
    BYTE lfQuality;
    BYTE lfPitchAndFamily;
    WCHAR lfFaceName[LF_FACESIZE];
};
using LPLOGFONT = LOGFONT*;

struct TEXTMETRIC {
    LONG tmHeight;
    LONG tmAscent;
    LONG tmDescent;
    LONG tmInternalLeading;
    LONG tmExternalLeading;
    LONG tmAveCharWidth;
    LONG tmMaxCharWidth;
    LONG tmWeight;
    LONG tmOverhang;
    LONG tmDigitizedAspectX;
    LONG tmDigitizedAspectY;
    WCHAR tmFirstChar;
    WCHAR tmLastChar;
    WCHAR tmDefaultChar;
    WCHAR tmBreakChar;
    BYTE tmItalic;
    BYTE tmUnderlined;
    BYTE tmStruckOut;
    BYTE tmPitchAndFamily;
    BYTE tmCharSet;
};
using LPTEXTMETRIC = TEXTMETRIC*;

// ---- device capabilities, modes, DrawText flags ---------------------------------------------------------
#define HORZRES 8
#define VERTRES 10
#define BITSPIXEL 12
#define PLANES 14
#define LOGPIXELSX 88
#define LOGPIXELSY 90

#define TRANSPARENT 1
#define OPAQUE 2

#define DT_TOP 0x00000000
#define DT_LEFT 0x00000000
#define DT_CENTER 0x00000001
#define DT_RIGHT 0x00000002
#define DT_VCENTER 0x00000004
#define DT_BOTTOM 0x00000008
#define DT_WORDBREAK 0x00000010
#define DT_SINGLELINE 0x00000020
#define DT_EXPANDTABS 0x00000040
#define DT_NOCLIP 0x00000100
#define DT_CALCRECT 0x00000400
#define DT_NOPREFIX 0x00000800
#define DT_END_ELLIPSIS 0x00008000

#define CLR_INVALID 0xFFFFFFFFu
#define GDI_ERROR 0xFFFFFFFFu

#define PS_SOLID 0
#define PS_DASH 1
#define PS_NULL 5

// Stock objects beyond the brushes of platform/Window.h.
#define WHITE_PEN 6
#define BLACK_PEN 7
#define NULL_PEN 8
#define SYSTEM_FONT 13
#define DEFAULT_GUI_FONT 17

// ---- calls ---------------------------------------------------------------------------------------------
// A memory device context: default 1 x 1 bitmap (nothing to draw into), system font, white brush,
// black text on an opaque white background. hdc (a window or memory DC, or null) is only a
// reference.
HDC CreateCompatibleDC(HDC hdc);
BOOL DeleteDC(HDC hdc);
int GetDeviceCaps(HDC hdc, int index);

// 16 bits (BI_BITFIELDS with masks 0xF800/0x07E0/0x001F or 0x7C00/0x03E0/0x001F, or BI_RGB as
// 5-5-5) and 32 bits (BI_RGB) are supported. Rows are DWORD-aligned; the bits start zeroed.
HBITMAP CreateDIBSection(HDC hdc, const BITMAPINFO* pbmi, UINT usage, void** ppvBits, HANDLE hSection,
                         DWORD offset);
HBRUSH CreateSolidBrush(COLORREF color);
HFONT CreateFontIndirect(const LOGFONT* lplf);

// Returns the object of the same kind selected before, null on failure.
HGDIOBJ SelectObject(HDC hdc, HGDIOBJ h);
// Fails for an object still selected into a device context; stock objects stay.
BOOL DeleteObject(HGDIOBJ ho);
// BITMAP for a bitmap, LOGFONT for a font; the bytes written, 0 on failure.
int GetObject(HGDIOBJ h, int c, LPVOID pv);

COLORREF SetTextColor(HDC hdc, COLORREF color);
COLORREF GetTextColor(HDC hdc);
COLORREF SetBkColor(HDC hdc, COLORREF color);
COLORREF GetBkColor(HDC hdc);
int SetBkMode(HDC hdc, int mode);
int GetBkMode(HDC hdc);

int FillRect(HDC hdc, const RECT* lprc, HBRUSH hbr);
// Pens are solid (PS_NULL draws nothing); a DC starts with BLACK_PEN. LineTo draws from the current
// position up to, not including, the end point, which becomes the current position.
HPEN CreatePen(int iStyle, int cWidth, COLORREF color);
BOOL MoveToEx(HDC hdc, int x, int y, LPPOINT lppt);
BOOL LineTo(HDC hdc, int x, int y);
// CLR_INVALID outside the DC's pixels.
COLORREF SetPixel(HDC hdc, int x, int y, COLORREF color);
COLORREF GetPixel(HDC hdc, int x, int y);
BOOL GetTextMetrics(HDC hdc, LPTEXTMETRIC lptm);
BOOL GetTextExtentPoint32(HDC hdc, LPCWSTR lpString, int c, SIZE* lpSize);
// lpnFit (with maxExtent) and alpDx (cumulative extents, one per UTF-16 unit) may be null.
BOOL GetTextExtentExPoint(HDC hdc, LPCWSTR lpszStr, int cchString, int nMaxExtent, LPINT lpnFit, LPINT alpDx,
                          SIZE* lpSize);
// cchText -1: 0-terminated. Returns the height of the text, 0 on failure.
int DrawText(HDC hdc, LPCWSTR lpchText, int cchText, LPRECT lprc, UINT format);

// Typed forms of the object calls, as Windows code writes them with casts.
inline HGDIOBJ ToGdiObj(HBITMAP h) {
    return reinterpret_cast<HGDIOBJ>(h);
}
inline HGDIOBJ ToGdiObj(HFONT h) {
    return reinterpret_cast<HGDIOBJ>(h);
}
inline HGDIOBJ ToGdiObj(HBRUSH h) {
    return reinterpret_cast<HGDIOBJ>(h);
}
inline HGDIOBJ ToGdiObj(HPEN h) {
    return reinterpret_cast<HGDIOBJ>(h);
}
inline HGDIOBJ SelectObject(HDC hdc, HPEN h) {
    return SelectObject(hdc, ToGdiObj(h));
}
inline BOOL DeleteObject(HPEN h) {
    return DeleteObject(ToGdiObj(h));
}
inline HGDIOBJ SelectObject(HDC hdc, HBITMAP h) {
    return SelectObject(hdc, ToGdiObj(h));
}
inline HGDIOBJ SelectObject(HDC hdc, HFONT h) {
    return SelectObject(hdc, ToGdiObj(h));
}
inline HGDIOBJ SelectObject(HDC hdc, HBRUSH h) {
    return SelectObject(hdc, ToGdiObj(h));
}
inline BOOL DeleteObject(HBITMAP h) {
    return DeleteObject(ToGdiObj(h));
}
inline BOOL DeleteObject(HFONT h) {
    return DeleteObject(ToGdiObj(h));
}
inline BOOL DeleteObject(HBRUSH h) {
    return DeleteObject(ToGdiObj(h));
}

namespace plat {
// The screen's logical pixels per inch (GetDeviceCaps LOGPIXELSX/Y): the environment variable
// MIREVO_LOGPIXELS when set (48 to 480), else 96. Fonts created later use the new value.
int GdiLogPixels();
void SetGdiLogPixels(int dpi);

// Starts reading fontconfig's configuration and font list on a worker, so that the first font
// made waits only for what is left of it.
void WarmUpGdiFonts();

// The file fontconfig chooses for a face name and weight (UTF-8 path, empty when none).
std::string GdiFontFileFor(LPCWSTR faceName, int weight);

// The pixels a window's DCs drew (R, G, B, 255, top row first); false when none ever drew on it.
bool WindowPixels(HWND hWnd, std::vector<uint8_t>& rgba, int* width, int* height);

// CreateDIBSection of a width x height RGB 5-6-5 bitmap (height > 0: bottom row first).
HBITMAP CreateDib565(HDC hdc, int width, int height, void** bits);
} // namespace plat
