#include "media/SndPlayer.h"

CSndPlayer::CSndPlayer(HWND, void*, LPCWSTR, int, int, int) {}

// What these do comes with the media player; until then they do nothing.
void CSndPlayer::Play() {}
void CSndPlayer::Stop() {
    m_bPlaying = 0;
}
