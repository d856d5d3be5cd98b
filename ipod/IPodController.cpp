/*
 * Owns one iAP manager and passes calls on to the session handlers that the manager hands out.
 * Setup has to come first, since it creates the manager; Connect then starts a session with the
 * stored listeners and fills the handler pointers. Those pointers are borrowed from the manager,
 * and are null until Connect succeeds and again after ClearHandlers. Each forwarding method tests
 * the pointer it uses: commands are dropped when it is null, and queries return a fixed value.
 */
#include "ipod/IPodController.h"

#include "ipod/IapAudioBridge.h"
#include "ipod/iap/IapManager.h"
#include "platform/Log.h"

namespace {
constexpr char16_t kAuthBus[] = u"I2C1:";
// The same chip on I2C: the two addresses differ only in the lowest bit, which is set for a read
// and clear for a write.
constexpr uint16_t kAuthReadAddress = 0x23, kAuthWriteAddress = 0x22;
constexpr uint32_t kAuthBusSpeed = 100000;
constexpr char16_t kStreamDevice[] = u"ZRV1:";
constexpr char16_t kSerialPort[] = u"COM1:";
} // namespace

// Defined here and not in the header, because unique_ptr needs the complete IapManager type to
// destroy it.
CIPodController::CIPodController() = default;
CIPodController::~CIPodController() = default;

BOOL CIPodController::Setup(int transport, IapGeneralListener* general, IapBrowserCallback* browser,
                            IapPlayerCallback* player, IapDataTransferCallback* dataTransfer,
                            IapRemoteControlCallback* remote) {
    // The listeners are stored before the test for a manager, so a repeated Setup replaces them
    // for the next Connect. The transport is fixed by the first successful call and ignored later.
    m_pGeneralListener = general;
    m_pBrowserListener = browser;
    m_pPlayerListener = player;
    m_pDataListener = dataTransfer;
    m_pRemoteListener = remote;
    if (m_pManager) return TRUE;
    // GetInstance keeps a reference for the process, so the bridge outlives the temporary used
    // here.
    m_pManager = IapManager::Create(IapAudioBridge::GetInstance().Get());
    if (!m_pManager) {
        DebugPrintf(u"ERR:[%s]: no iAP manager\r\n", u"CIPodController::Setup");
        return FALSE;
    }
    m_pManager->SetAuthChip(kAuthBus, kAuthReadAddress, kAuthWriteAddress, kAuthBusSpeed);
    if (transport == 0)
        m_pManager->UseStreamDevice(kStreamDevice);
    else
        m_pManager->UseSerialPort(kSerialPort, 19200, 8, 0, 0);
    return TRUE;
}

BOOL CIPodController::Connect() {
    if (!m_pManager) return FALSE;
    if (!m_pManager->Start(m_pGeneralListener, m_pBrowserListener, m_pPlayerListener, m_pDataListener,
                           m_pRemoteListener))
        return FALSE;
    // Taken only after a successful start; a failed one leaves the pointers as they were.
    m_pGeneral = m_pManager->GetGeneral();
    m_pBrowser = m_pManager->GetBrowser();
    m_pPlayer = m_pManager->GetPlayer();
    m_pRemote = m_pManager->GetRemote();
    return TRUE;
}

void CIPodController::ClearHandlers() {
    // The manager is kept, so Connect can be called again without Setup. HasSession turns false
    // here, since it looks at the player pointer.
    m_pGeneral = nullptr;
    m_pPlayer = nullptr;
    m_pBrowser = nullptr;
    m_pRemote = nullptr;
}

BOOL CIPodController::IsStopped() {
    // State 0 means running. The answer comes from the manager and not from the handler pointers,
    // so ClearHandlers does not change it.
    return m_pManager ? m_pManager->GetState() != 0 : TRUE;
}

void CIPodController::RequestArtwork(uint32_t index) {
    const uint16_t format = GetArtworkFormatId(0);
    // Both tests are needed: 0xFFFF stands for no format, but without a player GetArtworkFormatId
    // returns 0, which would pass.
    if (m_pPlayer && format != 0xFFFF) m_pPlayer->RequestArtwork(index, format);
}

void CIPodController::StartIdentification() {
    if (m_pGeneral) m_pGeneral->StartIdentification();
}

void CIPodController::BrowserStart() {
    if (m_pBrowser) m_pBrowser->Start();
}
void CIPodController::BrowserSelect(uint32_t index) {
    if (m_pBrowser) m_pBrowser->Select(index);
}
void CIPodController::BrowserBack() {
    if (m_pBrowser) m_pBrowser->Back();
}
void CIPodController::BrowserResetToRoot() {
    if (m_pBrowser) m_pBrowser->ResetToRoot();
}
void CIPodController::BrowserRequestItems(uint32_t first, uint32_t count) {
    if (m_pBrowser) m_pBrowser->RequestItems(first, count);
}
int CIPodController::BrowserIsAtLeaf() {
    return m_pBrowser ? m_pBrowser->IsAtLeaf() : 0;
}
int CIPodController::BrowserIsAtTracks() {
    return m_pBrowser ? m_pBrowser->IsAtTracks() : 0;
}
int CIPodController::BrowserGetHierarchy() {
    return m_pBrowser ? m_pBrowser->GetHierarchy() : 0;
}

void CIPodController::PlayerStart() {
    if (m_pPlayer) m_pPlayer->Start();
}
void CIPodController::PlayItem(int kind, uint32_t index) {
    if (m_pPlayer) m_pPlayer->PlayItem(kind, index);
}
void CIPodController::Play() {
    if (m_pPlayer) m_pPlayer->Play();
}
void CIPodController::Pause() {
    if (m_pPlayer) m_pPlayer->Pause();
}
void CIPodController::NextTrack() {
    if (m_pPlayer) m_pPlayer->NextTrack();
}
void CIPodController::PreviousTrack() {
    if (m_pPlayer) m_pPlayer->PreviousTrack();
}
void CIPodController::StartFastForward() {
    if (m_pPlayer) m_pPlayer->StartFastForward();
}
void CIPodController::StartRewind() {
    if (m_pPlayer) m_pPlayer->StartRewind();
}
void CIPodController::EndFastForwardRewind() {
    if (m_pPlayer) m_pPlayer->EndFastForwardRewind();
}
uint32_t CIPodController::GetPlayStatus() {
    return m_pPlayer ? m_pPlayer->GetPlayStatus() : 255;
}
void CIPodController::SetShuffle(uint8_t mode) {
    if (m_pPlayer) m_pPlayer->SetShuffle(mode);
}
void CIPodController::SetRepeat(uint8_t mode) {
    if (m_pPlayer) m_pPlayer->SetRepeat(mode);
}
void CIPodController::RequestTrackTitle(uint32_t index) {
    if (m_pPlayer) m_pPlayer->RequestTrackTitle(index);
}
void CIPodController::RequestTrackArtist(uint32_t index) {
    if (m_pPlayer) m_pPlayer->RequestTrackArtist(index);
}
void CIPodController::RequestTrackAlbum(uint32_t index) {
    if (m_pPlayer) m_pPlayer->RequestTrackAlbum(index);
}
void CIPodController::RequestTrackIndex() {
    if (m_pPlayer) m_pPlayer->RequestTrackIndex();
}
void CIPodController::RequestPlayStatus() {
    if (m_pPlayer) m_pPlayer->RequestPlayStatus();
}
void CIPodController::RequestNumPlayingTracks() {
    if (m_pPlayer) m_pPlayer->RequestNumPlayingTracks();
}
uint16_t CIPodController::GetArtworkFormatId(size_t n) {
    return m_pPlayer ? m_pPlayer->GetArtworkFormatId(n) : 0;
}
