#include "bluetooth/PanelBluetoothA2dp.h"

void CPanelBluetoothA2dp::OnA2dpConnected(BOOL connected) {
    m_bConnected = connected;
    if (!connected) m_iElapsed = m_iRemaining = 0;
}

void CPanelBluetoothA2dp::SetPlayState(BtPlayStatus status) {
    m_bPlayingFlag = status == BT_PLAY_PLAYING;
}

void CPanelBluetoothA2dp::SetTrackInfo(BtTrackAttributes* attributes) {
    if (attributes) m_track = *attributes;
}

void CPanelBluetoothA2dp::SetElapsedTime(int seconds) {
    m_iElapsed = seconds < 0 ? 0 : seconds;
}

void CPanelBluetoothA2dp::SetRemainingTime(int seconds) {
    m_iRemaining = seconds < 0 ? 0 : seconds;
}

void CPanelBluetoothA2dp::SlideTrack(BOOL forward) {
    ++m_iSlides;
    m_bLastSlideForward = forward;
}
