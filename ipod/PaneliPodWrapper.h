// The iPod controller (0xDFFFF), the non-visual page of the iPod class: it owns the iAP session
// and its listeners, turns the iPod's events (WM_IPOD_EVENT) into the now-playing and browse
// pages, the media tile and the vehicle display, carries out the pages' and the tile's commands
// (WM_IPOD_CMD) and the keys, pauses for calls, speech and voice recognition, and makes the iPod
// the current source when it starts to play.
#pragma once

#include <memory>

#include "gl/PanelGL.h"
#include "platform/Windows.h"

class CPaneliPodMain;
class CPaneliPodLibrary;
class CIPodController;
class IapGeneralUiListener;
class IapBrowserListener;
class IapPlayerListener;
class IapNullDataTransferListener;
class IapRemoteControlListener;
class ArtworkImage;

class CPaneliPodWrapper : public CPanelGL {
  public:
    // A test hands in a controller that watches the calls; otherwise the real one is made.
    CPaneliPodWrapper();
    explicit CPaneliPodWrapper(std::unique_ptr<CIPodController> controller);
    ~CPaneliPodWrapper() override;

    void Render() override;
    BOOL Initialize(int id, CPanelGL* parentPanel, CSkinGL* skin, CTextGL* textObject, HWND hWnd,
                    HINSTANCE hInstance, HINSTANCE hPrevInstance, LPWSTR lpCmdLine, int nCmdShow) override;
    void OnSystemPowerStatePrepare(int state) override;
    void OnSRCChanged(DWORD source) override;
    void OnReverseModeChange(BOOL reverse) override;
    void OnSpeechStart() override { m_bSpeechActive = 1; }
    void OnSpeechTerminate() override { m_bSpeechActive = 0; }
    void OnSRStart() override;
    void OnSRTerminate() override;
    void OnPhoneCallState(BOOL active, LPARAM state) override;
    BOOL OnKey(DWORD code, DWORD event) override;
    void OnDeviceArrivedReady(const WCHAR* name) override;
    void OnDeviceRemovedReady(const WCHAR* name) override;

    void SetPanels(CPaneliPodMain* main, CPaneliPodLibrary* library);
    void SetSourceAvailable(int index, intptr_t value);
    BOOL IsPlaying();
    void OnIpodCommand(int command, int param);
    void OnIapMsg(int type, intptr_t value);

    // ---- state for tests ----
    CIPodController* GetController() const { return m_pController.get(); }
    BOOL IsSessionStarted() const { return m_bSessionStarted; }
    int GetPlayState() const { return m_iPlayState; }
    int GetBrowseDepth() const { return m_iBrowseDepth; }
    int GetTrackIndex() const { return m_iTrackIndex; }
    int GetTrackCount() const { return m_iTrackCount; }
    int GetTrackLength() const { return m_iTrackLength; }
    int GetRefreshCount() const { return m_iRefreshCount; }
    BOOL IsArtworkShown() const { return m_bArtworkShown; }
    const WCHAR* GetTitle() const { return m_szTitle; }
    static constexpr int kTextChars = 256;

  private:
    void CreateSession();
    void Connect();
    void ResetSession();
    void Play();
    void Pause();
    void PlayFF();
    void PlayRW();
    void EndFFRPlay();
    void ClearTrackInfo();
    void OnSelectItem(int index);
    void BrowseBack();
    void OnKeyCommand(int param);
    void OnPlayStatus(int status);
    void OnText(int code, const WCHAR* text);
    void OnArtwork(const ArtworkImage* image);
    void OnArtworkAvailable(int available);
    void OnTrackIndex(int index);
    void OnPosition(int seconds);
    void OnListCount(int count);
    void OnListEnd();
    void UpdatePlayModeIcon();
    void ReturnToSourceBefore();
    void UpdateTrackNumberText();
    void TellTileArtwork();
    DWORD SettingWord(int index) const;
    DWORD CurrentSourceClass() const;

    CPaneliPodMain* m_pMain = nullptr;
    CPaneliPodLibrary* m_pLibrary = nullptr;
    BOOL m_bSpeechActive = 0;
    BOOL m_bCallActive = 0;
    BOOL m_bSessionStarted = 0;
    int m_iPlayState = 255;
    int m_iStateBeforeCall = 255;
    std::unique_ptr<CIPodController> m_pController;
    std::unique_ptr<IapGeneralUiListener> m_pGeneralListener;
    std::unique_ptr<IapBrowserListener> m_pBrowserListener;
    std::unique_ptr<IapPlayerListener> m_pPlayerListener;
    std::unique_ptr<IapNullDataTransferListener> m_pDataListener;
    std::unique_ptr<IapRemoteControlListener> m_pRemoteListener;
    int m_iRepeat = 0;
    int m_iShuffle = 0;
    int m_iTrackLength = 0;
    int m_iTrackPosition = 0;
    int m_iTrackIndex = -1;
    int m_iTrackCount = -1;
    int m_iBrowseDepth = 0;
    BOOL m_bArtworkShown = 0;
    int m_iRefreshCount = 0;
    DWORD m_dwLastRefreshTick = 0;
    BOOL m_bFirstIndexSeen = 0;
    WCHAR m_szTitle[kTextChars] = {};
    WCHAR m_szArtist[kTextChars] = {};
    WCHAR m_szAlbum[kTextChars] = {};
    BOOL m_bTitleKnown = 0, m_bArtistKnown = 0, m_bAlbumKnown = 0;
    BOOL m_bPlayingBeforeSR = 0;
    DWORD m_dwSourceBefore = 0;                    // the source the iPod took over from
    int m_iArtworkWidth = 0, m_iArtworkHeight = 0; // the default picture's, which the pages are laid out for
};
