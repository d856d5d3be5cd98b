// The sound player of the ring tone.
#pragma once

#include "platform/Windows.h"

class CSndPlayer {
public:
    CSndPlayer(HWND hWnd, void* engine, LPCWSTR file, int a, int b, int c);
    virtual ~CSndPlayer() = default;
    void Play();
    void Stop();

    BOOL m_bPlaying = 0;
};
