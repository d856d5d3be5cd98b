// Log lines of the Bluetooth audio players: 8-bit, each followed by a separate "\n"; verbose lines
// only while the adapter's debug flag is set.
#pragma once

#include <atomic>

void SetBtDebugLog(bool on);
bool BtDebugLog();
void BtAudioLog(const char* fmt, ...);
