/*
 * Turns notifications of the iAP handlers into messages for one UI window. A handler calls a
 * listener method, which passes a code and one value to Send or Post of the shared reporter base.
 * Pointers travel by Send, since the text, image or stack record behind them has to outlive only
 * that call. The browser listener also keeps two counters: the record count must arrive before the
 * entries, and the entry that reaches it triggers the end-of-list code. Lyrics, application
 * launches and remote-control notifications end in the log.
 */
#include "ipod/IapListeners.h"

#include "core/Messages.h"
#include "platform/Log.h"

// Synchronous, but bounded: a UI thread that does not take the notice within the limit (it may be
// waiting for this very receive thread to end, as a new session's start does) loses it instead of
// holding the receive thread for ever. A notice once taken is always handled to its end.
void IapUiReporter::Send(int code, LPARAM value) const {
    // Without a window the notice is dropped silently and the listener stays usable.
    if (!m_hWnd) return;
    DWORD_PTR result = 0;
    // A zero return covers both a time-out and other failures, so the error code is read straight
    // after the call. A time-out is logged; a failure such as a window already destroyed passes
    // silently. The window's own answer in result is not used.
    if (!SendMessageTimeout(m_hWnd, WM_IPOD_EVENT, WPARAM(code), value, SMTO_NORMAL, kSendLimitMs, &result) &&
        GetLastError() == ERROR_TIMEOUT)
        DebugPrintfA("###<%s> code %d not taken within %u ms, dropped\r\n", "IapUiReporter::Send", code,
                     unsigned(kSendLimitMs));
}

// Returns before the window has seen the message, so value must be a plain number and not a
// pointer. A failed post is not reported to the caller.
void IapUiReporter::Post(int code, LPARAM value) const {
    if (m_hWnd) PostMessage(m_hWnd, WM_IPOD_EVENT, WPARAM(code), value);
}

void IapGeneralUiListener::onNotifyAuthentication(int result) {
    Post(IPOD_EVT_AUTHENTICATION, result);
}

void IapPlayerListener::onNotifyPlayStatus(uint32_t status) {
    Send(IPOD_EVT_PLAY_STATUS, LPARAM(status));
}

void IapPlayerListener::onNotifyTrackLength(uint32_t seconds) {
    Send(IPOD_EVT_TRACK_LENGTH, LPARAM(seconds));
}

void IapPlayerListener::onNotifyTrackPosition(uint32_t seconds) {
    Send(IPOD_EVT_POSITION, LPARAM(seconds));
}

void IapPlayerListener::onNotifyTrackIndex(int32_t index) {
    // The index is signed and keeps its sign in the message, so -1 arrives as -1.
    Send(IPOD_EVT_TRACK_INDEX, LPARAM(index));
}

// The texts point into the handler's string; the send returns after the controller copied them.
void IapPlayerListener::onNotifyTrackTitle(const std::u16string& text) {
    Send(IPOD_EVT_TITLE, reinterpret_cast<LPARAM>(text.c_str()));
}

void IapPlayerListener::onNotifyTrackArtist(const std::u16string& text) {
    Send(IPOD_EVT_ARTIST, reinterpret_cast<LPARAM>(text.c_str()));
}

void IapPlayerListener::onNotifyTrackAlbum(const std::u16string& text) {
    Send(IPOD_EVT_ALBUM, reinterpret_cast<LPARAM>(text.c_str()));
}

void IapPlayerListener::onNotifyTrackArtwork(IapRefPtr<ArtworkImage> image) {
    // The by-value parameter holds a reference for the length of the send, but the window gets
    // only the raw pointer. A receiver that wants to keep the image must secure it before it
    // returns.
    if (image) Send(IPOD_EVT_ARTWORK, reinterpret_cast<LPARAM>(image.Get()));
}

void IapPlayerListener::onNotifyArtworkAvailable(int available) {
    Send(IPOD_EVT_ARTWORK_AVAILABLE, available);
}

void IapPlayerListener::onNotifyTrackLyric(IapRefPtr<LyricsBuffer>) {
    DebugPrintfA("###<%s>###\r\n", "IapPlayerListener::onNotifyTrackLyric");
}

// The controller's shuffle value swaps the iPod's bytes 1 and 2; other bytes are not reported.
void IapPlayerListener::onNotifyShuffle(const uint8_t* mode) {
    if (!mode) return;
    static const int kValue[3] = {0, 2, 1};
    // The bound also keeps the index inside the three-entry table: byte 1 sends 2, byte 3 sends
    // nothing.
    if (*mode <= 2) Send(IPOD_EVT_SHUFFLE, kValue[*mode]);
}

void IapPlayerListener::onNotifyRepeat(const uint8_t* mode) {
    // Unlike shuffle, the byte goes out unchanged. Null and values above 2 are dropped.
    if (mode && *mode <= 2) Send(IPOD_EVT_REPEAT, *mode);
}

void IapPlayerListener::onNofityPlayingTrackNum(uint32_t count) {
    DebugPrintfA("###<%s> trackNum=%d\r\n", "IapPlayerListener::onNofityPlayingTrackNum", int(count));
    Send(IPOD_EVT_PLAYING_TRACKS, LPARAM(count));
}

// ---- the browser --------------------------------------------------------------------------------

void IapBrowserListener::Counted() {
    // The test is for equality, so the end goes out once per announced list: with 3 announced, the
    // third entry sends it and a stray fourth does not. An announced count of 0 gets no end code,
    // because the first entry would already make 1.
    if (++m_nReceived == m_nExpected) Send(IPOD_EVT_LIST_END, 0);
}

void IapBrowserListener::onNotifyRecordCount(uint32_t count) {
    // Both counters are set before the post, so they already describe the new list when the window
    // handles the code.
    m_nReceived = 0;
    m_nExpected = int(count);
    Post(IPOD_EVT_RECORD_COUNT, LPARAM(count));
}

void IapBrowserListener::onNotifyRootItem(uint32_t index, uint32_t value) {
    const IapIndexValue r{int32_t(index), int32_t(value)};
    Send(IPOD_EVT_ROOT_ITEM, reinterpret_cast<LPARAM>(&r));
    // Counting follows the send, so the window is offered the last entry before it hears of the
    // end. An entry dropped by the time-out still counts.
    Counted();
}

void IapBrowserListener::onNotifyTopItem(uint32_t index, uint32_t category) {
    const IapIndexValue r{int32_t(index), int32_t(category)};
    Send(IPOD_EVT_TOP_ITEM, reinterpret_cast<LPARAM>(&r));
    Counted();
}

void IapBrowserListener::onNotifyRecord(uint32_t index, const std::u16string& name) {
    // The record holds its own copy of the name, and both live on this stack frame until the send
    // returns.
    const IapRecordEntry r{int32_t(index), name};
    Send(IPOD_EVT_RECORD, reinterpret_cast<LPARAM>(&r));
    Counted();
}

void IapBrowserListener::onNotifyExtendedMode(int mode) {
    Post(IPOD_EVT_EXTENDED_MODE, mode);
}

void IapBrowserListener::onApplicationLaunched(int launched) {
    DebugPrintfA("###<%s> isApplicationLaunched=%d\r\n", "IapBrowserListener::onApplicationLaunched",
                 launched);
}

// ---- remote control -----------------------------------------------------------------------------

void IapRemoteControlListener::onNotifyAccessoryRegisterHID(int succeed, int index) {
    DebugPrintfA("###<%s> succeed=%d, index=%d\r\n", "IapRemoteControlListener::onNotifyAccessoryRegisterHID",
                 succeed, index);
}

void IapRemoteControlListener::onNotifyAccessoryUnregisterHID(int succeed) {
    DebugPrintfA("###<%s> succeed=%d\r\n", "IapRemoteControlListener::onNotifyAccessoryUnregisterHID",
                 succeed);
}

void IapRemoteControlListener::onNotifyiPodHIDReport(int report) {
    DebugPrintfA("###<%s> report=%d\r\n", "IapRemoteControlListener::onNotifyiPodHIDReport", report);
}

void IapRemoteControlListener::onNotifyVoiceOverparameter(int volume, int speakingRate) {
    DebugPrintfA("###<%s> volume=%d,speakingrate=%d\r\n",
                 "IapRemoteControlListener::onNotifyVoiceOverparameter", volume, speakingRate);
}

void IapRemoteControlListener::onNotifyVoiceOverItemProperty(int command) {
    DebugPrintfA("###<%s> cmd=%d\r\n", "IapRemoteControlListener::onNotifyVoiceOverItemProperty", command);
}

void IapRemoteControlListener::onNotifyVoiceOverStatus(int enable) {
    DebugPrintfA("###<%s> enable=%d\r\n", "IapRemoteControlListener::onNotifyVoiceOverStatus", enable);
}
