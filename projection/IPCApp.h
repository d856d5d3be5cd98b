// The web-link client's JSON link: two named point-to-point message queues, "NubrelAppMsgQ" (the
// program writes) and "NubrelClientMsgQ" (the program reads), each message one JSON object as a
// NUL-terminated text with the NUL inside the message. The reader thread parses every message
// with its length, so a message is never read past its end.
#pragma once

#include <atomic>
#include <cstddef>
#include <functional>

#include "platform/Windows.h"

struct cJSON;

// One end of a message queue.
class CMsgQueue {
  public:
    using Callback = void (*)(void* user, const BYTE* data, DWORD length);

    CMsgQueue() = default;
    ~CMsgQueue();
    CMsgQueue(const CMsgQueue&) = delete;
    CMsgQueue& operator=(const CMsgQueue&) = delete;

    BOOL Create(const WCHAR* name, DWORD maxSize, BOOL writer);
    // Without waiting: fails when the queue is not open or full.
    BOOL Write(const void* data, DWORD length);
    BOOL Read(void* buffer, DWORD size, DWORD* read, DWORD timeout);
    // A function starts the reader thread (when it is not running); none stops it.
    BOOL SetCallback(Callback callback, void* user);
    void StopReader();
    void Close();
    BOOL IsOpen() const { return m_hQueue != nullptr; }
    BOOL IsReaderRunning() const { return m_hThread != nullptr && !m_bStop.load(); }
    DWORD GetMaxSize() const { return m_dwMaxSize; }

  private:
    static DWORD ReaderThread(LPVOID param);
    void ReadLoop();

    HANDLE m_hQueue = nullptr;
    DWORD m_dwMaxSize = 0;
    Callback m_pfnCallback = nullptr;
    void* m_pUser = nullptr;
    HANDLE m_hThread = nullptr;
    std::atomic<bool> m_bStop{false};
};

// What the page hears of the client, in this order.
class IIPCAppListener {
  public:
    virtual ~IIPCAppListener() = default;
    virtual void OnInit(bool init) = 0;
    virtual void OnConnect(bool connect) = 0;
    virtual void OnWindowStatus(bool show) = 0;
};

class CIPCApp {
  public:
    static constexpr DWORD kMaxMessage = 16384;

    static CIPCApp* GetInstance();
    // Tests build their own links.
    CIPCApp();
    ~CIPCApp();

    BOOL Open(IIPCAppListener* listener);
    // The listener alone, without the queues (tests and the fuzz target drive OnQueueData).
    void SetListener(IIPCAppListener* listener) { m_pListener = listener; }
    void Close();
    // Only messages that pass this check are acted on (the page: while the client it started
    // runs); none set: every message is.
    void SetSenderCheck(std::function<bool()> check) { m_senderCheck = std::move(check); }

    // One message as read from the client queue: refused unless it is a text ending in its NUL
    // and shorter than the queue's message size. True when a known command was carried out.
    BOOL OnQueueData(const BYTE* data, DWORD length);
    // The JSON text of length bytes (no NUL needed); true when a known command was carried out.
    BOOL OnMessage(const char* text, size_t length);

    BOOL SendWindowControl(bool show);
    BOOL SendHomeKey();
    // Only while the client reports its window shown: SendWindowControl(show); that flag.
    BOOL ShowWindow(bool show);
    bool IsClientWindowShown() const { return m_bClientWindowShown.load(); }
    CMsgQueue& ClientQueue() { return m_clientQueue; }
    CMsgQueue& AppQueue() { return m_appQueue; }

  private:
    static void OnQueueCallback(void* user, const BYTE* data, DWORD length);
    BOOL OnInit(const cJSON* param);
    BOOL OnConnect(const cJSON* param);
    BOOL OnWindowStatus(const cJSON* param);
    BOOL SendCommand(cJSON* command);

    IIPCAppListener* m_pListener = nullptr;
    CMsgQueue m_clientQueue;
    CMsgQueue m_appQueue;
    std::atomic<bool> m_bClientWindowShown{false};
    std::function<bool()> m_senderCheck;
};
