// The Bluetooth music page (0x40002): the operations the Bluetooth controller calls.
#pragma once

#include "bluetooth/BtEventMsg.h"
#include "gl/PanelGL.h"

class CPanelBluetoothA2dp : public CPanelGL {
  public:
    void Render() override {}

    void OnA2dpConnected(BOOL connected);
    void SetPlayState(BtPlayStatus status);
    void SetTrackInfo(BtTrackAttributes* attributes);
    void SetElapsedTime(int seconds);
    void SetRemainingTime(int seconds);
    void SlideTrack(BOOL forward);

    BOOL m_bConnected = 0;
    BOOL m_bPlayingFlag = 0;
    int m_iElapsed = 0;
    int m_iRemaining = 0;
    BtTrackAttributes m_track{};
    int m_iSlides = 0; // track slides asked for
    BOOL m_bLastSlideForward = 0;
};
