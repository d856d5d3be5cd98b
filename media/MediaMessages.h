// Messages of the media subsystem that never reach the UI window: the engine's notifications
// (to the controller's video window and the sound player's window) and the library's walk state.
#pragma once

#define WM_MEDIA_PLAYER_EVENT 0x891F   // wParam: CMEvent*, handed back with FreeEvent
#define WM_MEDIA_BROWSING_STATE 0x8945 // lParam: 0 walk starting, 1 finished, 2 stopped
