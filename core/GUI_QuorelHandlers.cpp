// Handlers of the application object whose subsystems are not built yet. Each does nothing and
// answers 0 until its own code replaces the line here.
#include "core/GUI_Quorel.h"

#define MIREVO_EMPTY_MESSAGE_HANDLER(name)                                                                     \
    LRESULT CGUI_Quorel::name(WPARAM, LPARAM) { return 0; }
MIREVO_GUI_MESSAGE_HANDLERS(MIREVO_EMPTY_MESSAGE_HANDLER)
#undef MIREVO_EMPTY_MESSAGE_HANDLER

#define MIREVO_EMPTY_TIMER_HANDLER(name)                                                                       \
    void CGUI_Quorel::name() {}
MIREVO_GUI_TIMER_HANDLERS(MIREVO_EMPTY_TIMER_HANDLER)
#undef MIREVO_EMPTY_TIMER_HANDLER

// Touch routing to pages and bars comes with the page layer; the frame limit already applies.
void CGUI_Quorel::OnTouchDown(POINT) { BeginFrameLimit(); }
void CGUI_Quorel::OnTouchUp(POINT) { EndFrameLimit(); }
void CGUI_Quorel::OnTouchMove(POINT) { RequestRedraw(); }
LRESULT CGUI_Quorel::OnGesture(WPARAM, LPARAM) { return 0; }
void CGUI_Quorel::OnKeyIdEvent(DWORD) {}          // with the key handling
void CGUI_Quorel::doTouchData(const BYTE*) {}     // with the touch-key manager
void CGUI_Quorel::ForwardToHome(DWORD, DWORD, DWORD, void*) {} // with the home page
BOOL CGUI_Quorel::IsCurPanelVisible() { return TRUE; } // no current panel yet
void CGUI_Quorel::OnStorageArrived(LPCWSTR) {}    // with the audio sources
void CGUI_Quorel::OnStorageRemoved(LPCWSTR) {}    // with the audio sources

// Queries: the values the members hold until their owners' code exists.
DWORD CGUI_Quorel::GetCurrentAudioSRC() { return m_dwCurAudioSRC; }
BOOL CGUI_Quorel::GetSrcPlayingStatus() { return 0; } // with the audio sources
BOOL CGUI_Quorel::IsAudioMuted() { return 0; }        // with mute and volume
BOOL CGUI_Quorel::IsManualMute() { return m_bManualMute; }
BOOL CGUI_Quorel::IsReverseMode() { return m_bOnReverseMode; }

CPanelGL* CGUI_Quorel::CreatePanel(DWORD) { return nullptr; } // with the panel factory
void CGUI_Quorel::PowerDownCommon() {}                          // with the power operations
