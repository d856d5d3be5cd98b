// Plays one sound file through the media engine, optionally looped, beside the media player: the
// ring tone of incoming calls. Engine events come back to a hidden window of its own.
#pragma once

#include "gl/WString.h"
#include "media/engine/CSRMedia.h"
#include "platform/Windows.h"

class CSndPlayer {
  public:
    // root may be null (the engine not made yet): each Play fetches the shared root again.
    CSndPlayer(HINSTANCE hInstance, ICMMedia* root, LPCWSTR path, BOOL loop, int audioValue, DWORD volume);
    virtual ~CSndPlayer();
    CSndPlayer(const CSndPlayer&) = delete;
    CSndPlayer& operator=(const CSndPlayer&) = delete;

    void Play();
    void Stop();
    BOOL IsPlaying() const { return m_bPlaying; }
    HWND GetWindow() const { return m_hWnd; }
    ICMPlayer* GetPlayer() const { return m_pPlayer; }

    static LRESULT WndProc(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam);

  private:
    static DWORD playThreadPro(LPVOID param);
    void PlayThread();
    void OnPlayerMsg(CMEvent* event);
    // Drops a half-made player so the next Play starts over.
    void ReleasePlayerLocked();

    HWND m_hWnd = nullptr;
    ICMMedia* m_pRoot = nullptr;
    ICMPlayer* m_pPlayer = nullptr;
    ICMEventNotify* m_pNotify = nullptr;
    ICMAudio* m_pAudio = nullptr;
    volatile LONG m_bPlaying = 0;
    BOOL m_bLoop = 0;
    DWORD m_dwVolume = 0xFFFFFFFF;
    int m_iAudioValue = 1;
    CWString m_strPath;
    // The play thread and the UI thread both reach the player.
    CRITICAL_SECTION m_cs;
    HANDLE m_hThread = nullptr;
};

// The sound player of the process (set when its window is made), null before.
CSndPlayer* GetSndPlayer();
