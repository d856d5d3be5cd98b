// The media engine's interfaces, as the program sees the engine library "CSRMedia.dll" (a shared
// object beside that name). CSRCreateMedia gives the root; the root makes players and parsers.
// COM-style: slots 0-2 are QueryInterface, AddRef, Release; results are negative on failure.
// Times are milliseconds, -1 while unknown. Events are posted to the notify window with a CMEvent
// pointer in wParam; each stays alive until the root's FreeEvent.
#pragma once

#include "platform/Com.h"
#include "platform/Types.h"

#define CM_EVENT_COMPLETE 1      // end of the media reached
#define CM_EVENT_STATE_CHANGED 7 // parameter: CM_STATE_PAUSED or CM_STATE_PLAYING
#define CM_STATE_PAUSED 3
#define CM_STATE_PLAYING 4

struct CMEvent {
    int id;
    int parameter;
};

// ICMMediaInfo::GetInfo kinds.
#define CM_FILE_INFO 0
#define CM_AUDIO_INFO 1
#define CM_VIDEO_INFO 2
#define CM_META_DATA_TAG 3

// ICMInfoFields value types.
#define CM_FIELD_INT32 1  // int32_t
#define CM_FIELD_INT64 2  // int64_t
#define CM_FIELD_TEXT 4   // UTF-16 text with its terminator (size in bytes)
#define CM_FIELD_BINARY 5 // bytes

// ICMTrackSelect kinds.
#define CM_TRACK_AUDIO 0
#define CM_TRACK_SUBTITLE 1

// ICMParser::Open flags: 1 = read the tags and the attached picture as well.
#define CM_PARSE_TAGS 1

struct ICMPlayer;
struct ICMParser;

struct ICMMedia : IUnknown {
    virtual HRESULT FreeEvent(CMEvent* event) = 0;
    virtual HRESULT CreatePlayer(ICMPlayer** player) = 0;
    virtual HRESULT CreateParser(ICMParser** parser) = 0;
};

struct ICMPlayer : IUnknown {
    // Synchronous: the file is opened, paused at 0, its duration known.
    virtual HRESULT Open(LPCWSTR path) = 0;
    // Stops and forgets the file.
    virtual HRESULT Close() = 0;
    // Asynchronous: confirmed by CM_EVENT_STATE_CHANGED once the audio runs or has stopped.
    virtual HRESULT Play() = 0;
    virtual HRESULT Pause() = 0;
    virtual LONG GetDuration() = 0;
    virtual LONG GetPosition() = 0;
    // In any state; while playing (also at the end) playback goes on from there.
    virtual HRESULT SetPosition(LONG ms) = 0;
};

struct ICMEventNotify : IUnknown {
    // Null window: no events.
    virtual HRESULT SetNotifyWindow(HWND hwnd, UINT message, LPARAM parameter) = 0;
};

struct ICMVideoWindow : IUnknown {
    // The picture fills the owner's client area (a child window of it).
    virtual HRESULT SetOwner(HWND owner) = 0;
    virtual HWND GetOwner() = 0;
    // 1: keep the picture's aspect ratio (black bars), 0: stretch.
    virtual HRESULT SetKeepAspect(BOOL keep) = 0;
    virtual HRESULT GetVideoSize(LONG* width, LONG* height) = 0;
    // Follows the owner's size and visibility; call after every move, resize, show or hide.
    virtual HRESULT Update() = 0;
};

struct ICMAudio : IUnknown {
    // 1: the audio goes to the sound device; 0: decoded and dropped.
    virtual HRESULT EnableOutput(BOOL enable) = 0;
    // Left volume in bits 0-15, right in 16-31 (0 silent, 0xFFFF full), from the next sound
    // decoded on. flag (1 when the volume returns after a start) is accepted and not used.
    virtual HRESULT SetVolume(DWORD level, DWORD flag) = 0;
};

struct ICMTrackSelect : IUnknown {
    virtual LONG GetCount(int kind) = 0;
    virtual LONG GetSelected(int kind) = 0;
    virtual HRESULT GetName(int kind, int index, LPWSTR name, int cch) = 0;
    virtual HRESULT Select(int kind, int index) = 0;
};

struct ICMInfoFields;

struct ICMParser : IUnknown {
    // Starts reading the file; Wait gives the result.
    virtual HRESULT Open(LPCWSTR path, DWORD flags) = 0;
    // At most timeoutMs and never longer than 10000 ms: negative on failure or time-out.
    virtual HRESULT Wait(DWORD timeoutMs, DWORD flags) = 0;
};

struct ICMMediaInfo : IUnknown {
    // Negative when the file has no such information (no video stream, no tag, ...).
    virtual HRESULT GetInfo(int kind, ICMInfoFields** fields) = 0;
};

struct ICMInfoFields : IUnknown {
    virtual LONG GetFieldCount() = 0;
    // name: cch in *length (characters, terminator included), set to what the name takes with its
    // terminator (so the same count serves the next call of this field). value may
    // be null: *size gets the bytes needed. Negative when the index is out of range or a buffer
    // is too small (then *length / *size give what is needed).
    virtual HRESULT GetFieldAt(int index, LPWSTR name, DWORD* length, DWORD* type, void* value,
                               DWORD* size) = 0;
    virtual HRESULT GetField(LPCWSTR name, DWORD* type, void* value, DWORD* size) = 0;
};

// {2D10E7F9-BAE3-429F-88DA-F236B8DA14F4}
inline constexpr IID IID_ICMEventNotify = {
    0x2D10E7F9, 0xBAE3, 0x429F, {0x88, 0xDA, 0xF2, 0x36, 0xB8, 0xDA, 0x14, 0xF4}};
// {E4FFD26E-E0A4-4F2F-8B9B-6131CD70835A}
inline constexpr IID IID_ICMVideoWindow = {
    0xE4FFD26E, 0xE0A4, 0x4F2F, {0x8B, 0x9B, 0x61, 0x31, 0xCD, 0x70, 0x83, 0x5A}};
// {A099A86D-77E9-4DB2-9473-9765A55015E3}
inline constexpr IID IID_ICMAudio = {
    0xA099A86D, 0x77E9, 0x4DB2, {0x94, 0x73, 0x97, 0x65, 0xA5, 0x50, 0x15, 0xE3}};
// {082C5C4C-237B-4DD2-BC7C-448A6A493D90}
inline constexpr IID IID_ICMTrackSelect = {
    0x082C5C4C, 0x237B, 0x4DD2, {0xBC, 0x7C, 0x44, 0x8A, 0x6A, 0x49, 0x3D, 0x90}};
// {10185792-E872-4666-9EA0-66FF53BE2B1F}
inline constexpr IID IID_ICMMediaInfo = {
    0x10185792, 0xE872, 0x4666, {0x9E, 0xA0, 0x66, 0xFF, 0x53, 0xBE, 0x2B, 0x1F}};
// Our own: the root, the player and the parser are handed out directly.
inline constexpr IID IID_ICMMedia = {
    0x6E0F6C11, 0x2B7D, 0x4C55, {0x9A, 0x31, 0x0C, 0x5E, 0x7A, 0x44, 0x12, 0x01}};
inline constexpr IID IID_ICMPlayer = {
    0x6E0F6C11, 0x2B7D, 0x4C55, {0x9A, 0x31, 0x0C, 0x5E, 0x7A, 0x44, 0x12, 0x02}};
inline constexpr IID IID_ICMParser = {
    0x6E0F6C11, 0x2B7D, 0x4C55, {0x9A, 0x31, 0x0C, 0x5E, 0x7A, 0x44, 0x12, 0x03}};

// The library's entry: non-negative and *root on success.
extern "C" {
using PFN_CSRCreateMedia = HRESULT (*)(ICMMedia** root);
}
#define CSR_MEDIA_LIBRARY u"CSRMedia.dll"
#define CSR_MEDIA_ENTRY "CSRCreateMedia"
