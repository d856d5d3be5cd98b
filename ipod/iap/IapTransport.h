// iAP transports (the serial port "COM1:" and the Apple-device stream driver "ZRV1:") and the
// byte readers the packet codec reads from and writes through.
#pragma once

#include <atomic>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "bluetooth/BufQueue.h"
#include "ipod/iap/IapRefPtr.h"
#include "platform/Serial.h"

// Makes a pending read of the stream driver return.
constexpr DWORD IOCTL_IAP_CANCEL_READ = 0x001B0FA4;
constexpr DWORD IAP_CHUNK_BYTES = 4096;
constexpr UINT IAP_QUEUE_CHUNKS = 500;

class IapTransport : public IapRefCounted {
  public:
    virtual int Open() = 0;
    virtual void Close() = 0;
    virtual int Read(uint8_t* buffer, DWORD size, DWORD* read) = 0;
    virtual int Write(const uint8_t* buffer, DWORD size) = 0;
};

class IapSerialPort : public IapTransport {
  public:
    IapSerialPort(std::u16string port, DWORD baud, BYTE byteSize, BYTE stopBits = 0, BYTE parity = 0);
    ~IapSerialPort() override;
    int Open() override;
    void Close() override;
    int Read(uint8_t* buffer, DWORD size, DWORD* read) override;
    int Write(const uint8_t* buffer, DWORD size) override;
    // The read interval and constant for a baud rate (ms).
    static void TimeoutsFor(DWORD baud, DWORD* interval, DWORD* constant);
    const COMMTIMEOUTS& Timeouts() const { return m_timeouts; }
    bool IsOpen() const { return m_hPort != INVALID_HANDLE_VALUE; }

  private:
    // Close runs on the stopping thread while the receive thread reads.
    std::atomic<HANDLE> m_hPort{INVALID_HANDLE_VALUE};
    COMMTIMEOUTS m_timeouts{};
    std::u16string m_port;
    DWORD m_baud;
    BYTE m_byteSize;
    BYTE m_stopBits;
    BYTE m_parity;
};

class IapLinkListener {
  public:
    virtual ~IapLinkListener() = default;
    virtual void OnLinkLost() = 0;
};

class IapLinkNotifier {
  public:
    void SetLinkListener(IapLinkListener* listener) { m_pListener = listener; }

  protected:
    void NotifyLinkLost() {
        if (m_pListener) m_pListener->OnLinkLost();
    }

  private:
    IapLinkListener* m_pListener = nullptr;
};

class IapStreamDevice : public IapTransport, public IapLinkNotifier {
  public:
    explicit IapStreamDevice(std::u16string device);
    ~IapStreamDevice() override;
    int Open() override;
    void Close() override;
    // A read of zero bytes means the device is gone: the listener is told, the device closes.
    int Read(uint8_t* buffer, DWORD size, DWORD* read) override;
    int Write(const uint8_t* buffer, DWORD size) override;

  private:
    std::mutex m_lock; // the handle: Close runs on another thread than the reader
    HANDLE m_hDevice = INVALID_HANDLE_VALUE;
    std::u16string m_device;
    std::atomic<bool> m_bClosing{false};
};

// A reader thread drains the inner transport in chunks of up to 4096 bytes into a ring of 500.
class IapQueuedTransport : public IapTransport {
  public:
    explicit IapQueuedTransport(IapRefPtr<IapTransport> inner);
    ~IapQueuedTransport() override;
    int Open() override;
    void Close() override;
    // Delivers at most size bytes; what is left of a chunk is kept for the next call.
    int Read(uint8_t* buffer, DWORD size, DWORD* read) override;
    int Write(const uint8_t* buffer, DWORD size) override;
    bool IsRunning() const { return m_bRunning; }

  private:
    struct Chunk {
        uint16_t count;
        uint8_t bytes[IAP_CHUNK_BYTES];
    };
    static DWORD ReaderThread(LPVOID self);

    IapRefPtr<IapTransport> m_inner;
    HANDLE m_hThread = nullptr;
    std::atomic<bool> m_bRunning{false};
    HANDLE m_hData = nullptr;
    HANDLE m_hFree = nullptr;
    CBufQueue m_ring;
    // The chunk being handed out (receive thread only).
    Chunk* m_pCurrent = nullptr;
    DWORD m_nCurrentPos = 0;
};

class IapReader : public IapRefCounted {
  public:
    explicit IapReader(IapRefPtr<IapTransport> transport) : m_transport(std::move(transport)) {}
    virtual void Close();
    // Exactly n bytes into v; 0 when the transport fails first.
    virtual int ReadBytes(std::vector<uint8_t>& v, size_t n) = 0;
    int ReadByte(uint8_t* b);
    virtual int Write(const std::vector<uint8_t>& v, size_t n);

  protected:
    IapRefPtr<IapTransport> m_transport;
};

class IapPortReader : public IapReader {
  public:
    using IapReader::IapReader;
    int ReadBytes(std::vector<uint8_t>& v, size_t n) override;
};

class IapBufferedReader : public IapReader {
  public:
    using IapReader::IapReader;
    int ReadBytes(std::vector<uint8_t>& v, size_t n) override;
    size_t Buffered() const { return m_deque.size(); }

  private:
    std::deque<uint8_t> m_deque;
};
