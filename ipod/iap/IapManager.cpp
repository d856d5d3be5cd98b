/*
 * Runs one iAP session at a time over a stream device or a serial port. The setters only store
 * their values, which count from the next Start. Start waits for the earlier receive thread, opens
 * the transport under a new codec, starts receiving and then replaces the five lingo handlers.
 * Stop and a lost link only mark the session as ended, so handlers and codec stay until the next
 * successful Start or the destructor.
 */
#include "ipod/iap/IapManager.h"

#include <atomic>
#include <cstdio>
#include <new>

#include "ipod/iap/IapAuthChip.h"
#include "ipod/iap/IapPacketCodec.h"
#include "platform/Log.h"

namespace {

constexpr DWORD kReceiveWaitMs = 10;
constexpr DWORD kAudioRate = 44100;

class IapManagerImpl : public IapManager {
  public:
    explicit IapManagerImpl(IapAudioControl* audio) : m_audio(audio) {}
    ~IapManagerImpl() override;

    void SetAuthChip(const std::u16string& device, uint16_t readAddress, uint16_t writeAddress,
                     uint32_t speed) override {
        m_authDevice = device;
        m_authRead = readAddress;
        m_authWrite = writeAddress;
        m_authSpeed = speed;
    }
    void UseStreamDevice(const std::u16string& device) override {
        m_transportKind = IapStreamTransportKind();
        m_device = device;
    }
    void UseSerialPort(const std::u16string& port, uint32_t baud, uint32_t dataBits, uint32_t stopBits,
                       uint32_t parity) override {
        m_transportKind = IapSerialTransportKind();
        m_device = port;
        m_baud = baud;
        m_dataBits = dataBits;
        m_stopBits = stopBits;
        m_parity = parity;
    }
    int Start(IapGeneralListener* general, IapBrowserCallback* browser, IapPlayerCallback* player,
              IapDataTransferCallback* dataTransfer, IapRemoteControlCallback* remote) override;
    void Stop() override;
    int GetState() const override { return m_stopped; }
    IapGeneral* GetGeneral() const override { return m_general.Get(); }
    IapBrowser* GetBrowser() const override { return m_browser.Get(); }
    IapPlayer* GetPlayer() const override { return m_player.Get(); }
    IapDataTransfer* GetDataTransfer() const override { return m_dataTransfer.Get(); }
    IapRemoteControl* GetRemote() const override { return m_remote.Get(); }

    void OnLinkLost() override;

  private:
    int OpenTransport();
    void ReleaseHandlers();
    void WaitForReceiveThread();

    // Borrowed and not deleted here. It may be null, so it is tested before each call made on it.
    IapAudioControl* m_audio;
    IapRefPtr<IapGeneral> m_general;
    IapRefPtr<IapBrowser> m_browser;
    IapRefPtr<IapPlayer> m_player;
    IapRefPtr<IapDataTransfer> m_dataTransfer;
    IapRefPtr<IapRemoteControl> m_remote;
    std::u16string m_authDevice = u"I2C1:";
    uint16_t m_authRead = 0x23;
    uint16_t m_authWrite = 0x22;
    uint32_t m_authSpeed = 100000;
    // -1 matches neither transport kind, so Start returns 0 until one of the two Use methods has
    // been called.
    int m_transportKind = -1;
    std::u16string m_device;
    uint32_t m_baud = 19200, m_dataBits = 8, m_stopBits = 0, m_parity = 0;
    // Atomic because OnLinkLost writes it on the stream reading thread while other threads may ask
    // GetState.
    std::atomic<int> m_stopped{1};
    // The stream device of the latest session: it calls back into this manager.
    IapRefPtr<IapStreamDevice> m_stream;
    IapRefPtr<IapPacketCodec> m_codec; // the latest session's codec
};

IapManagerImpl::~IapManagerImpl() {
    // A running session goes first: no thread may be inside a handler when it is released, and
    // the device must not call back into a freed manager.
    if (m_codec) {
        // The current codec is process-wide, so a session started later by another manager must
        // not be closed from here. The order counts: Close makes the pending reads end, the wait
        // sees the receive loop finish, and the join then makes sure the thread itself is gone.
        if (m_codec.Get() == IapGetCodec().Get()) {
            m_codec->Close();
            WaitForReceiveThread();
            IapJoinReceiver();
        }
        if (m_stream) m_stream->SetLinkListener(nullptr);
    }
    ReleaseHandlers();
}

// Polls without a time limit. Start calls this without closing anything first, so a session that
// still runs has to be stopped or lose its link before Start can go on.
void IapManagerImpl::WaitForReceiveThread() {
    while (IapIsReceiving())
        Sleep(kReceiveWaitMs);
}

// Gives up this manager's references only. The General handler holds the data-transfer handler
// too, and it goes first.
void IapManagerImpl::ReleaseHandlers() {
    m_general.Reset();
    m_browser.Reset();
    m_player.Reset();
    m_dataTransfer.Reset();
    m_remote.Reset();
}

// Stacks the layers from the device up to the codec and starts the receiver last. On a 0 return
// m_stream and m_codec still belong to the previous session.
int IapManagerImpl::OpenTransport() {
    IapRefPtr<IapReader> reader;
    IapRefPtr<IapStreamDevice> stream;
    if (m_transportKind == IapStreamTransportKind()) {
        stream = IapRefPtr<IapStreamDevice>(new (std::nothrow) IapStreamDevice(m_device));
        if (!stream) return 0;
        stream->SetLinkListener(this);
        IapRefPtr<IapQueuedTransport> queued(new (std::nothrow) IapQueuedTransport(stream));
        if (!queued || !queued->Open()) {
            // The device is not stored in m_stream on this path, so the destructor could not
            // detach the listener later.
            stream->SetLinkListener(nullptr);
            return 0;
        }
        reader = IapRefPtr<IapReader>(new (std::nothrow) IapBufferedReader(queued));
    } else if (m_transportKind == IapSerialTransportKind()) {
        IapRefPtr<IapSerialPort> port(new (std::nothrow) IapSerialPort(m_device, m_baud, BYTE(m_dataBits),
                                                                       BYTE(m_stopBits), BYTE(m_parity)));
        if (!port || !port->Open()) return 0;
        reader = IapRefPtr<IapReader>(new (std::nothrow) IapPortReader(port));
    } else {
        DebugPrintfA("###<IapManager::Start> no transport chosen\r\n");
        return 0;
    }
    if (!reader) return 0;
    m_stopped = 0;
    IapRefPtr<IapDispatcher> dispatcher(new (std::nothrow) IapDispatcher);
    // A failed dispatcher allocation leaves the codec null as well, so the one test below covers
    // both.
    IapRefPtr<IapPacketCodec> codec(dispatcher ? new (std::nothrow) IapPacketCodec(dispatcher) : nullptr);
    if (!codec) {
        // The transport is already open at this point and no codec owns the reader yet, so it is
        // closed by hand.
        reader->Close();
        m_stopped = 1;
        return 0;
    }
    codec->SetReader(reader);
    // The previous session's device no longer reports to this manager.
    if (m_stream) m_stream->SetLinkListener(nullptr);
    // Null for a serial session, which also lets go of the stream device of an earlier one.
    m_stream = stream;
    m_codec = codec;
    IapStartReceiver(codec);
    return 1;
}

int IapManagerImpl::Start(IapGeneralListener* general, IapBrowserCallback* browser, IapPlayerCallback* player,
                          IapDataTransferCallback* dataTransfer, IapRemoteControlCallback* remote) {
    WaitForReceiveThread();
    // Has to come before the handlers are built, because IapGeneral registers with the dispatcher
    // of the process-wide codec. Returning here leaves the old handlers in place.
    if (!OpenTransport()) return 0;
    // The old handlers clear the new, still empty registry; the old one went with its codec.
    ReleaseHandlers();
    // A link lost in the middle of the certificate must not make the new session go on from
    // the section it had reached: the iPod asks from the start.
    IapResetCertificateTransfer();

    // The chip object is shared by the whole process, and each session hands it a newly opened bus
    // device made from the latest SetAuthChip values.
    IapAuthChip::GetInstance().SetDevice(
        IapI2cDevice::Open(m_authDevice, m_authRead, m_authWrite, m_authSpeed));

    // Built first because the General handler takes it in its constructor.
    IapRefPtr<IapDataTransfer> data(new IapDataTransferHandler);
    data->SetListener(dataTransfer);
    m_dataTransfer = data;

    IapRefPtr<IapGeneral> gen(new IapGeneral(m_transportKind, data));
    // The General handler keeps a list of listeners, so a null one is left out instead of being
    // set.
    if (general) gen->AddListener(general);
    m_general = gen;

    IapRefPtr<IapBrowser> br(new IapBrowserHandler);
    br->SetListener(browser);
    m_browser = br;

    const bool stream = m_transportKind == IapStreamTransportKind();
    // Serial sessions leave the audio closed, and their player gets null in its place.
    if (stream && m_audio) m_audio->Open(kAudioRate);
    IapRefPtr<IapPlayer> pl(new IapPlayer(stream ? m_audio : nullptr));
    pl->SetListener(player);
    m_player = pl;

    IapRefPtr<IapRemoteControl> rc(new IapRemoteControlHandler);
    rc->SetListener(remote);
    m_remote = rc;

    std::fputs(kIapLibraryVersion, stdout);
    std::fputs("\n", stdout);
    std::fflush(stdout);
    return 1;
}

void IapManagerImpl::Stop() {
    if (m_player) {
        // The listener goes first so that the user hears nothing of the pause, and the pause comes
        // before the codec is closed because it needs the link.
        m_player->SetListener(nullptr);
        m_player->Pause();
    }
    // Does not wait for the receive thread; the next Start or the destructor does that.
    if (IapRefPtr<IapPacketCodec> codec = IapGetCodec()) codec->Close();
    m_stopped = 1;
}

// Runs on the stream reading thread, so it releases no handler and joins nothing. That work is
// left to the next Start or the destructor.
void IapManagerImpl::OnLinkLost() {
    DebugPrintfA("###<IapManager::OnLinkLost> link lost\r\n");
    m_stopped = 1;
    if (m_transportKind == IapStreamTransportKind() && m_audio) m_audio->Stop();
}

} // namespace

std::unique_ptr<IapManager> IapManager::Create(IapAudioControl* audio) {
    return std::unique_ptr<IapManager>(new (std::nothrow) IapManagerImpl(audio));
}
