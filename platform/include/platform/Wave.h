// Waveform audio of the unit (waveOut / waveIn) over ALSA, with paced in-memory devices for
// machines without a sound card and for tests.
//
// A device id (0-5) maps to a device name, read from the registry (HKLM "Drivers\Wave", REG_SZ
// value "Device<id>") unless plat::SetWaveDeviceName overrides it. Defaults: id 3 "memory:btlink",
// the others "default". Names:
//   "default", "alsa:NAME" or any other text  an ALSA PCM ("default" falls back to "null" with a
//                                            log line when ALSA cannot open it)
//   "null"                                   output consumed at real-time pace, input silence
//   "memory:NAME"                            output recorded into endpoint NAME at real-time pace,
//                                            input read from what was fed into NAME (silence when
//                                            nothing is left)
//   "tone:HZ"                                output as "null", input a sine wave of HZ
//   "source:NAME"                            output as "null", input filled by the capture source
//                                            NAME (silence while none is set), paced on the
//                                            source's own clock
// Pacing uses the platform clock, so under the virtual clock a device plays only while the clock
// is advanced.
//
// Every open device has a driver thread of its own. Finished headers are returned on that thread
// (WOM_DONE / WIM_DATA through the callback), never from inside the caller's call. Volume is
// applied in software; the playback rate (16.16) resamples the output, so input is consumed at
// rate x real time.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/Kernel.h"

MIREVO_DECLARE_HANDLE(HWAVEOUT);
MIREVO_DECLARE_HANDLE(HWAVEIN);
using LPHWAVEOUT = HWAVEOUT*;
using LPHWAVEIN = HWAVEIN*;

#ifndef WAVE_FORMAT_PCM
#define WAVE_FORMAT_PCM 1
#endif
#define WAVE_MAPPER (static_cast<UINT>(-1))

struct WAVEFORMATEX {
    WORD wFormatTag;
    WORD nChannels;
    DWORD nSamplesPerSec;
    DWORD nAvgBytesPerSec;
    WORD nBlockAlign;
    WORD wBitsPerSample;
    WORD cbSize;
};
using LPWAVEFORMATEX = WAVEFORMATEX*;
using LPCWAVEFORMATEX = const WAVEFORMATEX*;

struct WAVEHDR {
    LPSTR lpData;
    DWORD dwBufferLength;
    DWORD dwBytesRecorded;
    DWORD_PTR dwUser;
    DWORD dwFlags;
    DWORD dwLoops;
    WAVEHDR* lpNext;
    DWORD_PTR reserved;
};
using LPWAVEHDR = WAVEHDR*;

#define WHDR_DONE 0x00000001
#define WHDR_PREPARED 0x00000002
#define WHDR_BEGINLOOP 0x00000004
#define WHDR_ENDLOOP 0x00000008
#define WHDR_INQUEUE 0x00000010

#define CALLBACK_TYPEMASK 0x00070000
#define CALLBACK_NULL 0x00000000
#define CALLBACK_WINDOW 0x00010000
#define CALLBACK_THREAD 0x00020000
#define CALLBACK_FUNCTION 0x00030000
#define CALLBACK_EVENT 0x00050000

#define MM_WOM_OPEN 0x3BB
#define MM_WOM_CLOSE 0x3BC
#define MM_WOM_DONE 0x3BD
#define MM_WIM_OPEN 0x3BE
#define MM_WIM_CLOSE 0x3BF
#define MM_WIM_DATA 0x3C0
#define WOM_OPEN MM_WOM_OPEN
#define WOM_CLOSE MM_WOM_CLOSE
#define WOM_DONE MM_WOM_DONE
#define WIM_OPEN MM_WIM_OPEN
#define WIM_CLOSE MM_WIM_CLOSE
#define WIM_DATA MM_WIM_DATA

#define MMSYSERR_ERROR 1
#define MMSYSERR_BADDEVICEID 2
#define MMSYSERR_NOTENABLED 3
#define MMSYSERR_ALLOCATED 4
#define MMSYSERR_INVALHANDLE 5
#define MMSYSERR_NODRIVER 6
#define MMSYSERR_NOMEM 7
#define MMSYSERR_NOTSUPPORTED 8
#define MMSYSERR_INVALFLAG 10
#define WAVERR_BADFORMAT 32
#define WAVERR_STILLPLAYING 33
#define WAVERR_UNPREPARED 34

using LPWAVECALLBACK = void (*)(HANDLE hwav, UINT uMsg, DWORD_PTR dwInstance, DWORD_PTR dwParam1,
                                DWORD_PTR dwParam2);

UINT waveOutGetNumDevs();
MMRESULT waveOutOpen(LPHWAVEOUT phwo, UINT uDeviceID, LPCWAVEFORMATEX pwfx, DWORD_PTR dwCallback,
                     DWORD_PTR dwInstance, DWORD fdwOpen);
MMRESULT waveOutPrepareHeader(HWAVEOUT hwo, LPWAVEHDR pwh, UINT cbwh);
MMRESULT waveOutUnprepareHeader(HWAVEOUT hwo, LPWAVEHDR pwh, UINT cbwh);
MMRESULT waveOutWrite(HWAVEOUT hwo, LPWAVEHDR pwh, UINT cbwh);
MMRESULT waveOutPause(HWAVEOUT hwo);
MMRESULT waveOutRestart(HWAVEOUT hwo);
// Returns every queued header (WHDR_DONE, through the callback) before it returns.
MMRESULT waveOutReset(HWAVEOUT hwo);
// WAVERR_STILLPLAYING while headers are queued: the device keeps them and stays open.
MMRESULT waveOutClose(HWAVEOUT hwo);
MMRESULT waveOutSetVolume(HWAVEOUT hwo, DWORD dwVolume);
MMRESULT waveOutGetVolume(HWAVEOUT hwo, LPDWORD pdwVolume);
MMRESULT waveOutSetPlaybackRate(HWAVEOUT hwo, DWORD dwRate);
MMRESULT waveOutGetPlaybackRate(HWAVEOUT hwo, LPDWORD pdwRate);

UINT waveInGetNumDevs();
MMRESULT waveInOpen(LPHWAVEIN phwi, UINT uDeviceID, LPCWAVEFORMATEX pwfx, DWORD_PTR dwCallback,
                    DWORD_PTR dwInstance, DWORD fdwOpen);
MMRESULT waveInPrepareHeader(HWAVEIN hwi, LPWAVEHDR pwh, UINT cbwh);
MMRESULT waveInUnprepareHeader(HWAVEIN hwi, LPWAVEHDR pwh, UINT cbwh);
MMRESULT waveInAddBuffer(HWAVEIN hwi, LPWAVEHDR pwh, UINT cbwh);
MMRESULT waveInStart(HWAVEIN hwi);
MMRESULT waveInStop(HWAVEIN hwi);
// Returns every queued header (dwBytesRecorded as far as it was filled) before it returns.
MMRESULT waveInReset(HWAVEIN hwi);
MMRESULT waveInClose(HWAVEIN hwi);

namespace plat {
// Overrides the setting for one device id; an empty name goes back to the setting.
void SetWaveDeviceName(UINT id, const std::string& name);
std::string GetWaveDeviceName(UINT id);

// Memory endpoints ("memory:NAME"). Played bytes are what reached the "speaker" (after volume
// and rate); consumed counts the bytes the outputs took from their headers.
std::vector<BYTE> WaveMemoryPlayed(const std::string& name);
std::vector<BYTE> WaveMemoryTakePlayed(const std::string& name);
uint64_t WaveMemoryConsumed(const std::string& name);
// Capture source of the endpoint: inputs read these bytes in order, then silence.
void WaveMemoryFeed(const std::string& name, const void* data, size_t size);
// Forgets every endpoint's bytes.
void WaveMemoryClear();

// A capture source for "source:NAME" inputs: fill writes size bytes of the device's format; the
// input runs skewPpm parts per million faster (or slower, negative) than the unit's clock, as a
// device with a clock of its own does. An empty fill removes the source.
struct WaveSource {
    std::function<void(BYTE* data, size_t size, const WAVEFORMATEX& format)> fill;
    std::function<int()> skewPpm;
};
void SetWaveSource(const std::string& name, WaveSource source);

// Failure injection for tests: the call named (e.g. "waveOutPrepareHeader") succeeds `skip`
// times, then fails `times` times with `code` (times < 0: for ever).
void InjectWaveFailure(const std::string& call, int skip, int times, MMRESULT code = MMSYSERR_ERROR);
void ClearWaveFailures();
} // namespace plat
