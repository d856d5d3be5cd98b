#include "media/SndPlayer.h"

#include "media/MediaMessages.h"
#include "media/MediaEngine.h"

namespace {

const WCHAR kClass[] = u"SNDPLAYER_WND_CLASS";
CSndPlayer* g_pSndPlayer = nullptr;
constexpr DWORD kThreadWaitMs = 5000;
constexpr DWORD kEngineStepMs = 100;

} // namespace

CSndPlayer* GetSndPlayer() {
    return g_pSndPlayer;
}

CSndPlayer::CSndPlayer(HINSTANCE hInstance, ICMMedia* root, LPCWSTR path, BOOL loop, int audioValue,
                       DWORD volume)
    : m_pRoot(root), m_bLoop(loop), m_dwVolume(volume), m_iAudioValue(audioValue) {
    InitializeCriticalSection(&m_cs);
    m_strPath.SetText(path);
    WNDCLASS wc{};
    wc.style = 0;
    wc.lpfnWndProc = &CSndPlayer::WndProc;
    wc.hInstance = hInstance;
    wc.hbrBackground = reinterpret_cast<HBRUSH>(GetStockObject(5));
    wc.lpszClassName = kClass;
    RegisterClass(&wc);
    m_hWnd = CreateWindowEx(0x04000000, kClass, u"SNDPLAYER_WND", WS_POPUP, CW_USEDEFAULT, CW_USEDEFAULT,
                            CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr, hInstance, this);
    if (m_hWnd) ShowWindow(m_hWnd, SW_HIDE);
}

CSndPlayer::~CSndPlayer() {
    m_bPlaying = 0;
    if (m_hThread) {
        WaitForSingleObject(m_hThread, kThreadWaitMs);
        CloseHandle(m_hThread);
    }
    EnterCriticalSection(&m_cs);
    ReleasePlayerLocked();
    LeaveCriticalSection(&m_cs);
    if (m_hWnd) {
        // What is still queued for the window owns memory: events go back to the engine.
        MSG m;
        while (PeekMessage(&m, m_hWnd, WM_MEDIA_PLAYER_EVENT, WM_MEDIA_PLAYER_EVENT, PM_REMOVE))
            if (m_pRoot) m_pRoot->FreeEvent(reinterpret_cast<CMEvent*>(m.wParam));
        DestroyWindow(m_hWnd);
    }
    if (g_pSndPlayer == this) g_pSndPlayer = nullptr;
    DeleteCriticalSection(&m_cs);
}

void CSndPlayer::ReleasePlayerLocked() {
    if (m_pAudio) m_pAudio->Release();
    if (m_pNotify) {
        m_pNotify->SetNotifyWindow(nullptr, 0, 0);
        m_pNotify->Release();
    }
    if (m_pPlayer) m_pPlayer->Release();
    m_pAudio = nullptr;
    m_pNotify = nullptr;
    m_pPlayer = nullptr;
}

void CSndPlayer::Play() {
    if (m_bPlaying) return;
    m_bPlaying = 1;
    // One play thread at a time: the previous one has ended or ends at once.
    if (m_hThread) {
        WaitForSingleObject(m_hThread, kThreadWaitMs);
        CloseHandle(m_hThread);
    }
    m_hThread = CreateThread(nullptr, 0, &CSndPlayer::playThreadPro, this, 0, nullptr);
    if (!m_hThread) m_bPlaying = 0;
}

void CSndPlayer::Stop() {
    if (!m_bPlaying) return;
    m_bPlaying = 0;
    EnterCriticalSection(&m_cs);
    if (m_pPlayer) {
        m_pPlayer->SetPosition(0);
        m_pPlayer->Pause();
    }
    LeaveCriticalSection(&m_cs);
}

DWORD CSndPlayer::playThreadPro(LPVOID param) {
    static_cast<CSndPlayer*>(param)->PlayThread();
    return 0;
}

void CSndPlayer::PlayThread() {
    DebugPrintf(u"MSG:[CSndPlayer::playThreadPro]: ++\r\n");
    // Only this thread sets the root and the player. The engine may not be made yet: it is asked
    // for and waited for outside the lock (a stop must not wait behind it), in short steps so a
    // stop or the player's end cuts the wait short. A step that ends early without a root means
    // the creation failed (or there is no media controller): no second try from here.
    ICMMedia* root = m_pRoot;
    const DWORD start = GetTickCount();
    while (!m_pPlayer && !root && m_bPlaying) {
        const DWORD before = GetTickCount();
        root = AcquireSharedMediaRoot(kEngineStepMs);
        const DWORD now = GetTickCount();
        if (root || now - before < kEngineStepMs || now - start >= kMediaEngineWaitMs) break;
    }
    EnterCriticalSection(&m_cs);
    bool ok = true;
    if (!m_pPlayer) {
        // Made before the engine existed, or after a failure: take the root again.
        if (!m_pRoot) m_pRoot = root;
        ok = m_pRoot && m_pRoot->CreatePlayer(&m_pPlayer) >= 0 && m_pPlayer;
        ok = ok && m_pPlayer->QueryInterface(IID_ICMEventNotify, reinterpret_cast<void**>(&m_pNotify)) >= 0 &&
             m_pNotify->SetNotifyWindow(m_hWnd, WM_MEDIA_PLAYER_EVENT, 0) >= 0;
        ok = ok && m_pPlayer->QueryInterface(IID_ICMAudio, reinterpret_cast<void**>(&m_pAudio)) >= 0 &&
             m_pAudio->EnableOutput(m_iAudioValue) >= 0 && m_pAudio->SetVolume(m_dwVolume, 0) >= 0;
        ok = ok && m_pPlayer->Open(m_strPath.GetText()) >= 0;
        if (ok && m_bPlaying) ok = m_pPlayer->Play() >= 0;
    } else if (m_bPlaying) {
        m_pAudio->SetVolume(m_dwVolume, 0);
        ok = m_pPlayer->Play() >= 0;
    }
    if (!ok) {
        // Silent: say so and let the next Play try again.
        DebugPrintf(u"ERR:[CSndPlayer::playThreadPro]: %s not played\r\n", m_strPath.GetText());
        ReleasePlayerLocked();
        m_bPlaying = 0;
    }
    LeaveCriticalSection(&m_cs);
    if (ok) DebugPrintf(u"MSG:[CSndPlayer::playThreadPro]: --\r\n");
}

void CSndPlayer::OnPlayerMsg(CMEvent* event) {
    if (!event) return;
    if (event->id == CM_EVENT_COMPLETE) {
        DebugPrintf(u"MSG:[%s]: ----CM_EVENT_COMPLETE----\r\n", u"CSndPlayer::OnPlayerMsg");
        if (m_bLoop && m_bPlaying) {
            EnterCriticalSection(&m_cs);
            if (m_pPlayer) m_pPlayer->SetPosition(0);
            LeaveCriticalSection(&m_cs);
        } else {
            Stop();
        }
    } else if (event->id == CM_EVENT_STATE_CHANGED) {
        DebugPrintf(u"MSG:[%s]: ----CM_EVENT_STATE_CHANGED:%d----\r\n", u"CSndPlayer::OnPlayerMsg",
                    event->parameter);
    }
    if (m_pRoot) m_pRoot->FreeEvent(event);
}

LRESULT CSndPlayer::WndProc(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
    case WM_CREATE: {
        auto* cs = reinterpret_cast<CREATESTRUCT*>(lParam);
        if (cs) g_pSndPlayer = static_cast<CSndPlayer*>(cs->lpCreateParams);
        return 0;
    }
    case WM_PAINT: {
        PAINTSTRUCT ps;
        BeginPaint(hWnd, &ps);
        EndPaint(hWnd, &ps);
        return 0;
    }
    case WM_MEDIA_PLAYER_EVENT:
        if (g_pSndPlayer && g_pSndPlayer->m_hWnd == hWnd)
            g_pSndPlayer->OnPlayerMsg(reinterpret_cast<CMEvent*>(wParam));
        else if (g_pSndPlayer && g_pSndPlayer->m_pRoot)
            g_pSndPlayer->m_pRoot->FreeEvent(reinterpret_cast<CMEvent*>(wParam));
        return 0;
    case WM_SETCURSOR:
    case WM_COMMAND:
        return 0;
    default:
        return DefWindowProc(hWnd, msg, wParam, lParam);
    }
}
