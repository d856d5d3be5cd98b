// The application object's side of the audio codec.
#include "core/GUI_Quorel.h"
#include "devices/audio/AudioCodec.h"

// Timer 191: the end of a timed duck.
void CGUI_Quorel::OnTimerCodecPoll() {
    if (m_pAudioCodec) m_pAudioCodec->OnDuckTimer();
}
