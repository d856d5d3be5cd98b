// The DirectDraw subset of the unit: a DirectDraw object, primary, off-screen and overlay surfaces
// in memory (32-bit ARGB with per-pixel alpha, or 16-bit RGB 5-6-5), Lock/Unlock, Blt (colour fill,
// copy, stretch), BltFast, AlphaBlt (premultiplied source-over), GetDC for GDI text, and overlays
// placed with UpdateOverlay / SetOverlayPosition.
//
// There is no display hardware that mixes overlays, so the platform composes them itself: the
// overlay stack (plat::ComposeOverlays) is drawn over the GL picture of the UI window right before
// each buffer swap, so an overlay shows in the window, under Xvfb and in every screenshot. Opaque
// overlays (no alpha in their format: camera, video) sit below the ones with alpha (smart bars).
#pragma once

#include <cstdint>
#include <vector>

#include "platform/Com.h"
#include "platform/Gdi.h"
#include "platform/Types.h"

#define DD_OK S_OK
#define DDERR_GENERIC E_FAIL
#define DDERR_INVALIDPARAMS E_INVALIDARG
#define DDERR_OUTOFMEMORY E_OUTOFMEMORY
#define DDERR_UNSUPPORTED E_NOTIMPL
#define DDERR_INVALIDOBJECT static_cast<HRESULT>(0x88760082u)
#define DDERR_INVALIDRECT static_cast<HRESULT>(0x88760096u)
#define DDERR_INVALIDPIXELFORMAT static_cast<HRESULT>(0x88760091u)
#define DDERR_NOOVERLAYHW static_cast<HRESULT>(0x887600B4u)
#define DDERR_NOTAOVERLAYSURFACE static_cast<HRESULT>(0x88760244u)
#define DDERR_OVERLAYNOTVISIBLE static_cast<HRESULT>(0x8876024Du)
#define DDERR_SURFACEBUSY static_cast<HRESULT>(0x887601C2u)
#define DDERR_NOTLOCKED static_cast<HRESULT>(0x887602C2u)
#define DDERR_PRIMARYSURFACEALREADYEXISTS static_cast<HRESULT>(0x88760234u)

// Cooperative levels.
#define DDSCL_NORMAL 0x00000008
#define DDSCL_FULLSCREEN 0x00000001

// Surface description fields.
#define DDSD_CAPS 0x00000001
#define DDSD_HEIGHT 0x00000002
#define DDSD_WIDTH 0x00000004
#define DDSD_PITCH 0x00000008
#define DDSD_PIXELFORMAT 0x00001000
#define DDSD_LPSURFACE 0x00000800

// Surface capabilities.
#define DDSCAPS_OFFSCREENPLAIN 0x00000040
#define DDSCAPS_OVERLAY 0x00000080
#define DDSCAPS_PRIMARYSURFACE 0x00000200
#define DDSCAPS_SYSTEMMEMORY 0x00000800
#define DDSCAPS_VIDEOMEMORY 0x00004000

// Pixel format flags.
#define DDPF_ALPHAPIXELS 0x00000001
#define DDPF_RGB 0x00000040
#define DDPF_ALPHAPREMULT 0x00008000

// Driver capability bits (DDCAPS::dwCaps).
#define DDCAPS_BLT 0x00000040
#define DDCAPS_BLTCOLORFILL 0x04000000
#define DDCAPS_BLTSTRETCH 0x00000200
#define DDCAPS_OVERLAY 0x00000010
#define DDCAPS_ALIGNSIZESRC 0x00000008
#define DDCAPS_ALPHA 0x00800000
// Overlay capabilities (DDCAPS::dwOverlayCaps).
#define DDOVERLAYCAPS_ALPHASRC 0x00000001
#define DDOVERLAYCAPS_ZORDER 0x00000002

// Lock flags.
#define DDLOCK_WAIT 0x00000001
#define DDLOCK_READONLY 0x00000010
#define DDLOCK_WRITEONLY 0x00000020

// Blt flags.
#define DDBLT_COLORFILL 0x00000400
#define DDBLT_WAIT 0x01000000
#define DDBLT_WAITNOTBUSY 0x08000000
#define DDBLT_KEYSRC 0x00008000
// BltFast flags.
#define DDBLTFAST_NOCOLORKEY 0x00000000
#define DDBLTFAST_SRCCOLORKEY 0x00000001
#define DDBLTFAST_WAIT 0x00000010
// AlphaBlt flags.
#define DDABLT_SRCOVERDEST 0x00000001
#define DDABLT_NOBLEND 0x00000002
#define DDABLT_WAIT 0x00000004

// UpdateOverlay flags.
#define DDOVER_HIDE 0x00000200
#define DDOVER_SHOW 0x00004000
#define DDOVER_ALPHASRC 0x00000800

struct DDPIXELFORMAT {
    DWORD dwSize;
    DWORD dwFlags;
    DWORD dwFourCC;
    DWORD dwRGBBitCount;
    DWORD dwRBitMask;
    DWORD dwGBitMask;
    DWORD dwBBitMask;
    DWORD dwRGBAlphaBitMask;
};

struct DDSCAPS {
    DWORD dwCaps;
};

struct DDCOLORKEY {
    DWORD dwColorSpaceLowValue;
    DWORD dwColorSpaceHighValue;
};

struct DDSURFACEDESC {
    DWORD dwSize;
    DWORD dwFlags;
    DWORD dwHeight;
    DWORD dwWidth;
    LONG lPitch;
    DWORD dwBackBufferCount;
    DWORD dwRefreshRate;
    LPVOID lpSurface;
    DDCOLORKEY ddckCKSrcBlt;
    DDPIXELFORMAT ddpfPixelFormat;
    DDSCAPS ddsCaps;
};

struct DDCAPS {
    DWORD dwSize;
    DWORD dwCaps;
    DWORD dwCaps2;
    DWORD dwOverlayCaps;
    DWORD dwMaxVisibleOverlays;
    DWORD dwCurrVisibleOverlays;
    DWORD dwAlignBoundarySrc;
    DWORD dwAlignSizeSrc;
    DWORD dwAlignBoundaryDest;
    DWORD dwAlignSizeDest;
    DWORD dwAlphaCaps;
};

struct DDBLTFX {
    DWORD dwSize;
    DWORD dwFillColor; // in the destination's pixel format
    DDCOLORKEY ddckSrcColorkey;
};

struct DDOVERLAYFX {
    DWORD dwSize;
    DWORD dwAlphaConst; // 0..255, multiplies the whole overlay (255 when the flag is not given)
};

struct DDALPHABLTFX {
    DWORD dwSize;
    DWORD dwConstAlpha; // 0..255, multiplies the source (255: as the source is)
};

struct IDirectDrawSurface : IUnknown {
    virtual HRESULT Lock(RECT* lpDestRect, DDSURFACEDESC* lpDDSurfaceDesc, DWORD dwFlags, HANDLE hEvent) = 0;
    virtual HRESULT Unlock(RECT* lpRect) = 0;
    // COLORFILL with lpDDBltFx->dwFillColor, or a copy (stretched to the destination rectangle) of
    // the source; KEYSRC skips source pixels equal to the source colour key. Null rectangles: whole.
    virtual HRESULT Blt(RECT* lpDestRect, IDirectDrawSurface* lpSrc, RECT* lpSrcRect, DWORD dwFlags,
                        DDBLTFX* lpDDBltFx) = 0;
    // An unscaled copy of the source rectangle to (x, y).
    virtual HRESULT BltFast(DWORD dwX, DWORD dwY, IDirectDrawSurface* lpSrc, RECT* lpSrcRect,
                            DWORD dwTrans) = 0;
    // Source over destination with the source's premultiplied alpha (stretched like Blt);
    // DDABLT_NOBLEND copies.
    virtual HRESULT AlphaBlt(RECT* lpDestRect, IDirectDrawSurface* lpSrc, RECT* lpSrcRect, DWORD dwFlags,
                             DDALPHABLTFX* lpFx) = 0;
    // A memory DC over the surface for GDI; what GDI draws is written back at ReleaseDC (pixels GDI
    // touched become opaque in proportion to their brightest channel, so text on a transparent area
    // keeps its anti-aliasing as alpha).
    virtual HRESULT GetDC(HDC* lphDC) = 0;
    virtual HRESULT ReleaseDC(HDC hDC) = 0;
    virtual HRESULT GetSurfaceDesc(DDSURFACEDESC* lpDesc) = 0;
    // Overlay surfaces only: shows (DDOVER_SHOW) the source rectangle at the destination rectangle
    // of the primary surface, or hides it (DDOVER_HIDE).
    virtual HRESULT UpdateOverlay(RECT* lpSrcRect, IDirectDrawSurface* lpDest, RECT* lpDestRect,
                                  DWORD dwFlags, DDOVERLAYFX* lpFx) = 0;
    virtual HRESULT SetOverlayPosition(LONG lX, LONG lY) = 0;
    virtual HRESULT GetOverlayPosition(LONG* lplX, LONG* lplY) = 0;
};
using LPDIRECTDRAWSURFACE = IDirectDrawSurface*;

struct IDirectDraw : IUnknown {
    virtual HRESULT SetCooperativeLevel(HWND hWnd, DWORD dwFlags) = 0;
    virtual HRESULT CreateSurface(DDSURFACEDESC* lpDesc, IDirectDrawSurface** lplpSurface,
                                  IUnknown* pUnkOuter) = 0;
    virtual HRESULT GetCaps(DDCAPS* lpDriverCaps, DDCAPS* lpHelCaps) = 0;
};
using LPDIRECTDRAW = IDirectDraw*;

HRESULT DirectDrawCreate(GUID* lpGUID, IDirectDraw** lplpDD, IUnknown* pUnkOuter);

// ---- video ports -------------------------------------------------------------------------------
// QueryInterface(IID_IDDVideoPortContainer) on the DirectDraw object gives the container of the
// unit's video input ports. A started port writes every frame of its input, converted and scaled,
// into its target surface (an overlay or the primary), so whoever shows that overlay shows the
// video. The input itself (camera connector, external video) is fed with plat::DeliverVideoFrame.
extern const IID IID_IDDVideoPortContainer;
extern const GUID DDVPTYPE_CCIR656;
extern const GUID DDVPTYPE_E_HREFH_VREFH;
extern const GUID DDVPTYPE_E_HREFH_VREFL;
extern const GUID DDVPTYPE_E_HREFL_VREFH;
extern const GUID DDVPTYPE_E_HREFL_VREFL;

#define DDERR_MOREDATA static_cast<HRESULT>(0x887602C4u)
#define DDVPCREATE_VBIONLY 0x00000001
#define DDVPCREATE_VIDEOONLY 0x00000002
#define DDVPTARGET_VIDEO 0x00000001
#define DDVPTARGET_VBI 0x00000002
#define DDVPFORMAT_VIDEO 0x00000001
#define DDPF_FOURCC 0x00000004
#define DDCOLOR_BRIGHTNESS 0x00000001
#define DDCOLOR_CONTRAST 0x00000002
#define DDCOLOR_HUE 0x00000004
#define DDCOLOR_SATURATION 0x00000008
#define DDCOLOR_COLORENABLE 0x00000040
#define DDSCAPS_FLIP 0x00000010
#define DDSCAPS_COMPLEX 0x00000008
#define DDSD_BACKBUFFERCOUNT 0x00000020
#define MAKEFOURCC(a, b, c, d)                                                                            \
    (static_cast<DWORD>(static_cast<BYTE>(a)) | (static_cast<DWORD>(static_cast<BYTE>(b)) << 8) |          \
     (static_cast<DWORD>(static_cast<BYTE>(c)) << 16) | (static_cast<DWORD>(static_cast<BYTE>(d)) << 24))

struct DDVIDEOPORTCONNECT {
    DWORD dwSize;
    DWORD dwPortWidth;
    GUID guidTypeID;
    DWORD dwFlags;
    ULONG_PTR dwReserved1;
};

struct DDVIDEOPORTCAPS {
    DWORD dwSize;
    DWORD dwFlags;
    DWORD dwMaxWidth;
    DWORD dwMaxVBIWidth;
    DWORD dwMaxHeight;
    DWORD dwVideoPortID;
    DWORD dwCaps;
    DWORD dwFX;
    DWORD dwNumAutoFlipSurfaces;
    DWORD dwAlignVideoPortBoundary;
    DWORD dwAlignVideoPortPrescaleWidth;
    DWORD dwAlignVideoPortCropBoundary;
    DWORD dwAlignVideoPortCropWidth;
    DWORD dwPreshrinkXStep;
    DWORD dwPreshrinkYStep;
    DWORD dwNumVBIAutoFlipSurfaces;
    DWORD dwNumPreferredAutoflip;
    WORD wNumFilterTapsX;
    WORD wNumFilterTapsY;
};

struct DDVIDEOPORTDESC {
    DWORD dwSize;
    DWORD dwFieldWidth;
    DWORD dwVBIWidth;
    DWORD dwFieldHeight;
    DWORD dwMicrosecondsPerField;
    DWORD dwMaxPixelsPerSecond;
    DWORD dwVideoPortID;
    DWORD dwReserved1;
    DDVIDEOPORTCONNECT VideoPortType;
    ULONG_PTR dwReserved2;
    ULONG_PTR dwReserved3;
};

struct DDVIDEOPORTINFO {
    DWORD dwSize;
    DWORD dwOriginX;
    DWORD dwOriginY;
    DWORD dwVPFlags;
    RECT rCrop;
    DWORD dwPrescaleWidth;
    DWORD dwPrescaleHeight;
    DDPIXELFORMAT* lpddpfInputFormat;
    DDPIXELFORMAT* lpddpfVBIInputFormat;
    DDPIXELFORMAT* lpddpfVBIOutputFormat;
    DWORD dwVBIHeight;
    ULONG_PTR dwReserved1;
    ULONG_PTR dwReserved2;
};

struct DDCOLORCONTROL {
    DWORD dwSize;
    DWORD dwFlags;
    LONG lBrightness;
    LONG lContrast;
    LONG lHue;
    LONG lSaturation;
    LONG lSharpness;
    LONG lGamma;
    LONG lColorEnable;
    DWORD dwReserved1;
};

struct IDirectDrawVideoPort : IUnknown {
    virtual HRESULT GetInputFormats(DWORD* lpNumFormats, DDPIXELFORMAT* lpFormats, DWORD dwFlags) = 0;
    virtual HRESULT GetOutputFormats(DDPIXELFORMAT* lpInputFormat, DWORD* lpNumFormats,
                                     DDPIXELFORMAT* lpFormats, DWORD dwFlags) = 0;
    virtual HRESULT SetTargetSurface(IDirectDrawSurface* lpSurface, DWORD dwFlags) = 0;
    virtual HRESULT GetColorControls(DDCOLORCONTROL* lpColorControl) = 0;
    virtual HRESULT SetColorControls(DDCOLORCONTROL* lpColorControl) = 0;
    virtual HRESULT StartVideo(DDVIDEOPORTINFO* lpVideoInfo) = 0;
    virtual HRESULT StopVideo() = 0;
    // Bits 16-23: the colour system the decoder detects (0-7, 255 none); low 16 bits 2: signal.
    virtual HRESULT GetVideoSignalStatus(DWORD* lpdwStatus) = 0;
};
using LPDIRECTDRAWVIDEOPORT = IDirectDrawVideoPort*;

using LPDDENUMVIDEOCALLBACK = HRESULT (*)(DDVIDEOPORTCAPS* lpCaps, LPVOID lpContext);

struct IDDVideoPortContainer : IUnknown {
    virtual HRESULT CreateVideoPort(DWORD dwFlags, DDVIDEOPORTDESC* lpDesc, IDirectDrawVideoPort** lplpPort,
                                    IUnknown* pUnkOuter) = 0;
    virtual HRESULT EnumVideoPorts(DWORD dwFlags, DDVIDEOPORTCAPS* lpCaps, LPVOID lpContext,
                                   LPDDENUMVIDEOCALLBACK lpCallback) = 0;
    virtual HRESULT GetVideoPortConnectInfo(DWORD dwPortId, DWORD* lpNumEntries,
                                            DDVIDEOPORTCONNECT* lpConnectInfo) = 0;
};
using LPDDVIDEOPORTCONTAINER = IDDVideoPortContainer*;

namespace plat {

// ---- composition -------------------------------------------------------------------------------
// Draws every shown overlay, lowest first, over the current GL ES 1 framebuffer of width x height
// (window pixels, origin top-left), restoring the GL state it changes. Called by the frame's
// present right before the swap; does nothing without shown overlays.
void ComposeOverlays(int width, int height);
// True while an overlay is shown or the stack changed since the last composition: a frame must be
// presented even when the GL scene itself is still.
bool OverlaysNeedFrame();
// Called (on the caller's thread) whenever the picture of the overlay stack changes: an overlay
// shown, hidden, moved, or an overlay surface written. The program asks for a frame there.
using OverlayChangeHandler = void (*)(void* context);
void SetOverlayChangeHandler(OverlayChangeHandler handler, void* context);

// The stack composed in memory over a picture of width x height (R, G, B, A bytes, top row first),
// as ComposeOverlays draws it: for tests and for screens without GL.
void ComposeOverlaysOnto(std::vector<uint8_t>& rgba, int width, int height);

// ---- the video input -----------------------------------------------------------------------------
// What the decoder of the video input sees: whether a signal is there and its colour system.
void SetVideoInputSignal(bool present, int colorSystem);
// One frame of the input (RGB 5-6-5, width x height, top row first): written, scaled, into the
// target surface of every started port. False when no port runs.
bool DeliverVideoFrame(const uint16_t* pixels, int width, int height);
// Started ports right now, and the description the last one was started with.
int RunningVideoPorts();
bool LastVideoPortDesc(DDVIDEOPORTDESC* desc);
// Ports created since the process started (each restart counts).
int VideoPortsStarted();

// Whether the unit has its DirectDraw driver (false after SetDirectDrawAvailable(false)).
bool DirectDrawPresent();

// ---- test hooks --------------------------------------------------------------------------------
// Makes DirectDrawCreate fail (no driver) or the driver report no overlay support.
void SetDirectDrawAvailable(bool available);
void SetOverlaySupported(bool supported);
// Source-size alignment the driver reports (0: none).
void SetOverlayAlignSizeSrc(DWORD align);
// Shown overlays right now.
int ShownOverlayCount();
// Surfaces alive right now (every kind).
int LiveSurfaceCount();

} // namespace plat
