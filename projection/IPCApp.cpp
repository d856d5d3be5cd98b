/*
 * Exchanges JSON commands with a client program over two named message queues, one written and one
 * read. A reader thread blocks on the incoming queue and hands each message to CIPCApp, which
 * checks its length, terminator and sender before parsing it. The "cmd" text then selects a
 * handler, which takes one boolean from "param" and passes it to the listener, so on this path the
 * listener runs on the reader thread. Open must come before any sending, since it creates the
 * queues.
 */
#include "projection/IPCApp.h"

#include <cjson/cJSON.h>

#include <cstring>
#include <memory>
#include <vector>

#include "platform/Log.h"

namespace {
constexpr const WCHAR* kAppQueue = u"NubrelAppMsgQ";
constexpr const WCHAR* kClientQueue = u"NubrelClientMsgQ";

struct JsonDeleter {
    void operator()(cJSON* j) const { cJSON_Delete(j); }
};
using JsonPtr = std::unique_ptr<cJSON, JsonDeleter>;

// A member that is neither true nor false is refused, as is a missing one.
enum class Flag { Missing, NotBool, False, True };
Flag ReadFlag(const cJSON* param, const char* name) {
    const cJSON* item = cJSON_GetObjectItemCaseSensitive(param, name);
    if (!item) return Flag::Missing;
    if (!cJSON_IsBool(item)) return Flag::NotBool;
    return cJSON_IsTrue(item) ? Flag::True : Flag::False;
}
} // namespace

// ---- CMsgQueue ---------------------------------------------------------------------------------

CMsgQueue::~CMsgQueue() {
    Close();
}

BOOL CMsgQueue::Create(const WCHAR* name, DWORD maxSize, BOOL writer) {
    // An open queue is kept as it is, so a repeated Open can pass through here without creating a
    // second one.
    if (m_hQueue) return TRUE;
    MSGQUEUEOPTIONS o{};
    o.dwSize = sizeof(o);
    // ALLOW_BROKEN lets the queue exist while nobody holds the other end, so either program may
    // start first.
    o.dwFlags = MSGQUEUE_NOPRECOMMIT | MSGQUEUE_ALLOW_BROKEN;
    // 0 sets no limit on the number of queued messages.
    o.dwMaxMessages = 0;
    o.cbMaxMessage = maxSize;
    o.bReadAccess = writer ? FALSE : TRUE;
    m_hQueue = CreateMsgQueue(name, &o);
    if (!m_hQueue) {
        DebugPrintfA("CreateMsgQueue Failed, err = %d\n", static_cast<int>(GetLastError()));
        return FALSE;
    }
    m_dwMaxSize = maxSize;
    return TRUE;
}

BOOL CMsgQueue::Write(const void* data, DWORD length) {
    if (!m_hQueue) {
        DebugPrintfA("CMsgQueue hasn't been initialized\n");
        return FALSE;
    }
    // The timeout of 0 makes a full queue fail the write at once instead of blocking the caller.
    return WriteMsgQueue(m_hQueue, const_cast<void*>(data), length, 0, 0);
}

BOOL CMsgQueue::Read(void* buffer, DWORD size, DWORD* read, DWORD timeout) {
    if (!m_hQueue) {
        DebugPrintfA("CMsgQueue hasn't been initialized\n");
        return FALSE;
    }
    DWORD flags = 0;
    return ReadMsgQueue(m_hQueue, buffer, size, read, timeout, &flags);
}

BOOL CMsgQueue::SetCallback(Callback callback, void* user) {
    if (!callback) {
        // The reader is joined before the pointers are cleared, so it cannot call through a
        // half-cleared pair.
        StopReader();
        m_pfnCallback = nullptr;
        m_pUser = nullptr;
        return TRUE;
    }
    // Stored before the thread is created, so the first message already finds its callback.
    m_pfnCallback = callback;
    m_pUser = user;
    if (m_hThread && m_bStop.load()) StopReader(); // ended on its own: joined before a new one
    if (m_hThread) return TRUE;
    m_bStop.store(false);
    m_hThread = CreateThread(nullptr, 0, &CMsgQueue::ReaderThread, this, 0, nullptr);
    return m_hThread != nullptr;
}

DWORD CMsgQueue::ReaderThread(LPVOID param) {
    static_cast<CMsgQueue*>(param)->ReadLoop();
    return 0;
}

void CMsgQueue::ReadLoop() {
    // Sized by Create, which must therefore come before SetCallback. The buffer is reused for each
    // message, so a callback has to copy what it wants to keep.
    std::vector<BYTE> buffer(m_dwMaxSize);
    while (!m_bStop.load() && !plat::ThreadStopRequested()) {
        DWORD read = 0;
        DWORD flags = 0;
        if (ReadMsgQueue(m_hQueue, buffer.data(), m_dwMaxSize, &read, INFINITE, &flags)) {
            if (read && m_pfnCallback) m_pfnCallback(m_pUser, buffer.data(), read);
            continue;
        }
        // After other errors the loop tests its stop conditions and reads again.
        if (GetLastError() == ERROR_INVALID_HANDLE) break; // the queue was closed
        if (plat::ThreadStopRequested()) break;
    }
    // Tells SetCallback that this thread has ended, so it joins it and starts a new one.
    m_bStop.store(true);
}

// Returns once the reader has ended. It must not be called from within the callback, where the
// reader would be waiting for itself.
void CMsgQueue::StopReader() {
    if (!m_hThread) return;
    // Set before the read is woken, so that the loop finds it at its next test.
    m_bStop.store(true);
    TerminateThread(m_hThread, 0); // wakes its read
    WaitForSingleObject(m_hThread, INFINITE);
    CloseHandle(m_hThread);
    m_hThread = nullptr;
}

void CMsgQueue::Close() {
    // The reader uses m_hQueue, so it has to be gone before the handle is closed.
    StopReader();
    if (m_hQueue) CloseMsgQueue(m_hQueue);
    m_hQueue = nullptr;
    m_pfnCallback = nullptr;
    m_pUser = nullptr;
}

// ---- CIPCApp -----------------------------------------------------------------------------------

CIPCApp* CIPCApp::GetInstance() {
    static CIPCApp instance;
    return &instance;
}

CIPCApp::CIPCApp() = default;

CIPCApp::~CIPCApp() {
    Close();
}

BOOL CIPCApp::Open(IIPCAppListener* listener) {
    if (!m_appQueue.Create(kAppQueue, kMaxMessage, TRUE)) {
        DebugPrintfA("[CIPCApp] Unable to Create 'AppMsgQ' Message Queue!\n");
        return FALSE;
    }
    if (!m_clientQueue.Create(kClientQueue, kMaxMessage, FALSE)) {
        DebugPrintfA("[CIPCApp] Unable to Create 'ClientMsgQ' Message Queue!\n");
        return FALSE;
    }
    // Set before the callback is installed, because a message may arrive as soon as the reader
    // runs.
    m_pListener = listener;
    if (!m_clientQueue.SetCallback(&CIPCApp::OnQueueCallback, this)) {
        DebugPrintfA("[CIPCApp] Unable to set 'ClientMsgQ' callback function!\n");
        return FALSE;
    }
    return TRUE;
}

void CIPCApp::Close() {
    // Closing this queue joins the reader, so no queued message is still being handled when the
    // listener is cleared below.
    m_clientQueue.Close();
    m_appQueue.Close();
    m_pListener = nullptr;
}

void CIPCApp::OnQueueCallback(void* user, const BYTE* data, DWORD length) {
    static_cast<CIPCApp*>(user)->OnQueueData(data, length);
}

BOOL CIPCApp::OnQueueData(const BYTE* data, DWORD length) {
    if (!data || length == 0) return FALSE;
    // A length of exactly kMaxMessage is refused too; the longest accepted message is one byte
    // shorter, its NUL included.
    if (length >= kMaxMessage) {
        DebugPrintfA("[CIPCApp] Message of %u bytes refused: it fills the queue's buffer\n",
                     static_cast<unsigned>(length));
        return FALSE;
    }
    if (data[length - 1] != 0) {
        DebugPrintfA("[CIPCApp] Message of %u bytes refused: no terminating NUL\n",
                     static_cast<unsigned>(length));
        return FALSE;
    }
    // The check is optional: with no m_senderCheck set, messages go on to the parser.
    if (m_senderCheck && !m_senderCheck()) {
        DebugPrintfA("[CIPCApp] Message dropped: not from the client this program started\n");
        return FALSE;
    }
    // The NUL is not counted as text: "{}" arrives as 3 bytes and is parsed as 2.
    return OnMessage(reinterpret_cast<const char*>(data), length - 1);
}

BOOL CIPCApp::OnMessage(const char* text, size_t length) {
    // An embedded NUL ends the text there: what follows it is not part of the command.
    const void* nul = text ? std::memchr(text, 0, length) : nullptr;
    // For example, the 4 bytes {, }, NUL, x are cut to a length of 2.
    if (nul) length = static_cast<size_t>(static_cast<const char*>(nul) - text);
    // Null or empty text gives a null root and fails like malformed JSON. The root owns cmd and
    // param and frees them on return, so handlers must not keep param.
    JsonPtr root(text && length ? cJSON_ParseWithLength(text, length) : nullptr);
    if (!root) {
        DebugPrintfA("[CIPCApp] Unable to Parse pData!\n");
        return FALSE;
    }
    const cJSON* cmd = cJSON_GetObjectItemCaseSensitive(root.get(), "cmd");
    if (!cmd) {
        DebugPrintfA("[CIPCApp] Unable to Parse cmd!\n");
        return FALSE;
    }
    if (!cJSON_IsString(cmd) || !cmd->valuestring) {
        DebugPrintfA("[CIPCApp] Unable to Parse cmd's type!\n");
        return FALSE;
    }
    const cJSON* param = cJSON_GetObjectItemCaseSensitive(root.get(), "param");
    // Required for every command, and checked before the name is looked at.
    if (!param) {
        DebugPrintfA("[CIPCApp] Unable to Parse param!\n");
        return FALSE;
    }
    if (!cJSON_IsObject(param)) {
        DebugPrintfA("[CIPCApp] Unable to Parse param's type!\n");
        return FALSE;
    }
    const char* name = cmd->valuestring;
    if (std::strcmp(name, "Init") == 0) return OnInit(param);
    if (std::strcmp(name, "Connect") == 0) return OnConnect(param);
    if (std::strcmp(name, "WindowStatus") == 0) return OnWindowStatus(param);
    DebugPrintfA("[CIPCApp] Bad CMD: '%s'\n", name);
    return FALSE;
}

namespace {
// The parser's error position means nothing for a member that is simply missing; the text of the
// parameter object stands in its place.
void LogMissing(const char* member, const cJSON* param) {
    char* printed = cJSON_PrintUnformatted(param);
    DebugPrintfA("[CIPCApp] Unable to Parse %s! %s\n", member, printed ? printed : "");
    cJSON_free(printed);
}
} // namespace

BOOL CIPCApp::OnInit(const cJSON* param) {
    Flag f = ReadFlag(param, "init");
    // The comma operator logs first and then yields FALSE as the return value.
    if (f == Flag::Missing) return LogMissing("init", param), FALSE;
    if (f == Flag::NotBool) return DebugPrintfA("[CIPCApp] Unable to Parse init's type!\n"), FALSE;
    // Without a listener a well-formed command still counts as handled.
    if (m_pListener) m_pListener->OnInit(f == Flag::True);
    return TRUE;
}

BOOL CIPCApp::OnConnect(const cJSON* param) {
    Flag f = ReadFlag(param, "connect");
    if (f == Flag::Missing) return LogMissing("connect", param), FALSE;
    if (f == Flag::NotBool) return DebugPrintfA("[CIPCApp] Unable to Parse connect's type!\n"), FALSE;
    if (m_pListener) m_pListener->OnConnect(f == Flag::True);
    return TRUE;
}

BOOL CIPCApp::OnWindowStatus(const cJSON* param) {
    Flag f = ReadFlag(param, "show");
    if (f == Flag::Missing) return LogMissing("show", param), FALSE;
    if (f == Flag::NotBool) return DebugPrintfA("[CIPCApp] Unable to Parse show's type!\n"), FALSE;
    // Stored before the listener is told, so a ShowWindow call made from the listener already sees
    // the new state.
    m_bClientWindowShown.store(f == Flag::True);
    if (m_pListener) m_pListener->OnWindowStatus(f == Flag::True);
    return TRUE;
}

// Takes ownership of command and frees it on every path, failed ones included; the caller must not
// touch it afterwards.
BOOL CIPCApp::SendCommand(cJSON* command) {
    JsonPtr owned(command);
    if (!command) return FALSE;
    char* text = cJSON_Print(command);
    if (!text) return FALSE;
    BOOL ok = m_appQueue.Write(text, static_cast<DWORD>(std::strlen(text) + 1)); // with its NUL
    cJSON_free(text);
    return ok;
}

// Sends {"cmd":"WindowControl","param":{"show":true}} or the same with false. cJSON's add calls
// accept a null object, so if the root cannot be created, SendCommand gets null and returns FALSE.
BOOL CIPCApp::SendWindowControl(bool show) {
    cJSON* root = cJSON_CreateObject();
    cJSON_AddStringToObject(root, "cmd", "WindowControl");
    cJSON* param = cJSON_AddObjectToObject(root, "param");
    cJSON_AddBoolToObject(param, "show", show);
    return SendCommand(root);
}

BOOL CIPCApp::SendHomeKey() {
    cJSON* root = cJSON_CreateObject();
    cJSON_AddStringToObject(root, "cmd", "ButtonKey");
    cJSON* param = cJSON_AddObjectToObject(root, "param");
    cJSON_AddStringToObject(param, "button", "home");
    return SendCommand(root);
}

// The result says whether the client's window was last reported as shown, not whether the write
// succeeded. Sending a hide leaves m_bClientWindowShown alone; it changes when the client answers
// with WindowStatus.
BOOL CIPCApp::ShowWindow(bool show) {
    if (!m_bClientWindowShown.load()) return FALSE;
    SendWindowControl(show);
    return TRUE;
}
