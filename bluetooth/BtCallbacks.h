// The callback tables registered with the stack library, and the audio hooks it calls. They run
// on the stack's threads and turn what it reports into CBtContext changes and host events.
#pragma once

#include "bluetooth/BtStackTypes.h"

const bt_callbacks_t* BtAdapterCallbacks();
const bt_a2dp_callbacks_t* BtA2dpCallbacks();
const bt_avrcp_callbacks_t* BtAvrcpCallbacks();
const bt_hfp_callbacks_t* BtHfpCallbacks();
const bt_pbap_callbacks_t* BtPbapCallbacks();
const bt_spp_callbacks_t* BtSppCallbacks();
const bt_a2dp_audio_hooks_t* BtA2dpAudioHooks();
const bt_hfp_audio_hooks_t* BtHfpAudioHooks();

// The stack's UTF-8 texts as wide text of at most n units (terminator included): the toolkit's
// converter, stopping at the text's end (srcLen bytes, or its zero), surrogate pairs for 4-byte
// sequences, U+FFFD for a broken sequence. Returns the number of units written.
int BtUtf8ToWide(const char* text, WCHAR* out, int n, int srcLen = -1);
