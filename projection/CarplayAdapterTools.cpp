// The adapter's test tools: library test modes, USB role, connection tester, H.264 test, the
// phone's session address and the iperf network-performance tool.
#include <string>
#include <vector>

#include "platform/Log.h"
#include "platform/Process.h"
#include "platform/Text.h"
#include "projection/CarplayAdapter.h"

namespace {

// The 8-bit form the library takes; false when it does not fit in size bytes with its NUL.
bool ToLibraryText(const WCHAR* text, size_t size, std::string* out) {
    // A null path is refused before any conversion, and out keeps what it held.
    if (!text) return false;
    *out = plat::ToUtf8(text);
    // The count is in UTF-8 bytes, not WCHARs, and needs room for the NUL. With size 260, 259
    // bytes pass and 260 do not; 100 characters of three bytes each (300) are refused.
    return out->size() < size;
}

} // namespace

void CCarplayAdapter::TestMode(int mode) {
    if (mode == m_iTestMode) return;
    // The mode is remembered only after the library accepts it with 0. After a failure, or when
    // the entry point is missing, m_iTestMode stays as it was, so asking for the same mode again
    // retries the call.
    if (CCarplayApi::Get().CarplayAPITestMode(mode) == 0) m_iTestMode = mode;
}

void CCarplayAdapter::SetTestMode(int a, int b) {
    CCarplayApi::Get().CarplayAPISetTestMode(m_iUsbPort, a, b);
}

void CCarplayAdapter::SwitchUsbRole(BOOL toHost) {
    CCarplayApi& api = CCarplayApi::Get();
    if (toHost)
        api.CarplayAPISwitchHost(m_iUsbPort);
    else
        api.CarplayAPISwitchDevice(m_iUsbPort);
}

void CCarplayAdapter::Restart() {
    CCarplayApi::Get().CarplayAPIRestart();
}

int CCarplayAdapter::RunConnectTester(char* buffer, int size) {
    return CCarplayApi::Get().CarplayAPIConnectTester(buffer, size);
}

void CCarplayAdapter::StartH264Test(const WCHAR* avccPath, const WCHAR* h264Path) {
    std::string avcc, h264;
    // Both paths are converted before the library is called, so one unusable path means that no
    // test starts.
    if (!ToLibraryText(avccPath, 260, &avcc) || !ToLibraryText(h264Path, 260, &h264)) return;
    DebugPrintfA("APP:MSG:GUI:CarPlay: [CCarplayAdapter::StartH264Test]: avccpath=%s, h264path=%s\r\n",
                 avcc.c_str(), h264.c_str());
    CCarplayApi::Get().CarplayAPIStartH264Test(avcc.c_str(), h264.c_str());
}

// Before Init the library is not started (or not even loaded): Init hands it the flag.
void CCarplayAdapter::SetLimitedUI(BOOL flag) {
    m_bLimitedUI = flag;
    if (m_bInitialized) CCarplayApi::Get().CarplayAPILimitedUI(flag, 0);
}

// ---- session address ------------------------------------------------------------------------------

void CCarplayAdapter::QuerySessionAddress() {
    char text[260] = {};
    if (CCarplayApi::Get().CarplayAPIGetSessionAddress(text, sizeof text) == 0) {
        // The last byte is forced to NUL so that the conversion stops inside the array even if all
        // 260 bytes were filled.
        text[sizeof text - 1] = 0;
        m_strSessionAddress.Assign(plat::FromUtf8(text).c_str());
    } else {
        // A failed query clears the text, so that an address from an earlier session does not
        // linger.
        m_strSessionAddress.Assign(u"");
    }
    // Set after a failure too: the next ParseSessionAddress must then drop the old family and
    // validity.
    m_bAddressChanged = 1;
}

// Caches its verdict: until the text changes again, further calls return m_bAddressValid without
// asking the library. The iperf clients read the family stored here, so this has to run after an
// address change and before they start.
BOOL CCarplayAdapter::ParseSessionAddress() {
    if (!m_bAddressChanged) return m_bAddressValid;
    // Cleared before the attempt, so a failed parse is cached as well and bad text is not parsed
    // again until it is edited.
    m_bAddressChanged = 0;
    m_bAddressValid = 0;
    m_wAddressFamily = 0;
    if (m_strSessionAddress.IsEmpty()) return 0;
    const std::string text = plat::ToUtf8(m_strSessionAddress.GetText());
    // 28 bytes is the size of an IPv6 socket address; an IPv4 one needs 16.
    alignas(8) BYTE sockAddr[28] = {};
    int length = 0;
    if (CCarplayApi::Get().CarplayAPIStringToSockAddr(text.c_str(), sockAddr, sizeof sockAddr, &length) ==
        0) {
        // The family is the first 16-bit field, low byte first: bytes 02 00 give 2, and 17 00
        // (hex) give 23.
        m_wAddressFamily = static_cast<WORD>(sockAddr[0] | (sockAddr[1] << 8));
        m_bAddressValid = 1;
    }
    return m_bAddressValid;
}

void CCarplayAdapter::AppendSessionAddressChar(WCHAR ch) {
    const WCHAR one[2] = {ch, 0};
    m_strSessionAddress.Append(one);
    m_bAddressChanged = 1;
}

// A positive count removes that many characters from the end; zero or a negative count clears the
// whole address.
void CCarplayAdapter::EraseSessionAddress(int count) {
    if (!m_strSessionAddress.IsEmpty()) {
        if (count > 0)
            m_strSessionAddress.DeleteLast(count);
        else
            m_strSessionAddress.Assign(u"");
    }
    m_bAddressChanged = 1;
}

// ---- iperf ----------------------------------------------------------------------------------------

void CCarplayAdapter::StartIperf(const std::vector<CWString>& args, HANDLE* handle) {
    // argv only borrows the text of args, so the strings must stay alive and unchanged until the
    // call returns.
    std::vector<const WCHAR*> argv;
    for (const CWString& a : args)
        argv.push_back(a.GetText());
    HANDLE ignored = nullptr;
    CCarplayApi::Get().CarplayAPIIperfStart(static_cast<int>(argv.size()), argv.data(),
                                            handle ? handle : &ignored);
}

namespace {
CWString ModulePath() {
    WCHAR path[MAX_PATH] = {};
    GetModuleFileName(nullptr, path, MAX_PATH);
    return CWString(path);
}
std::vector<CWString> Args(std::initializer_list<const WCHAR*> list) {
    std::vector<CWString> v;
    // The program's own path takes the place of argv[0], so the options start at index 1.
    v.push_back(ModulePath());
    for (const WCHAR* a : list)
        v.emplace_back(a);
    return v;
}
} // namespace

void CCarplayAdapter::StartIperfServers() {
    // A handle already set means that this server was started, so repeated calls do not start a
    // second one.
    if (!m_hIperfTcpServer)
        StartIperf(Args({u"-V", u"-s", u"-l", u"128k", u"-w", u"128k", u"-i", u"1"}), &m_hIperfTcpServer);
    if (!m_hIperfUdpServer)
        StartIperf(Args({u"-V", u"-s", u"-u", u"-l", u"1448", u"-w", u"256k", u"-i", u"1"}),
                   &m_hIperfUdpServer);
}

void CCarplayAdapter::StopIperfServers() {
    // The loop goes over pointers to the members, so the reset below clears the member itself and
    // lets StartIperfServers start that server again.
    for (HANDLE* h : {&m_hIperfTcpServer, &m_hIperfUdpServer}) {
        if (!*h) continue;
        CCarplayApi::Get().CarplayAPIIperfStop(*h);
        *h = nullptr;
    }
}

void CCarplayAdapter::StartIperfTcpClient() {
    const WCHAR* address = m_strSessionAddress.GetText() ? m_strSessionAddress.GetText() : u"";
    // 2 is AF_INET and 23 is AF_INET6 in Windows numbering. The IPv6 form adds -V; with another
    // family, such as the 0 left by a failed parse, nothing starts.
    if (m_wAddressFamily == 2)
        StartIperf(Args({u"-p", u"5001", u"-l", u"128k", u"-w", u"128k", u"-i", u"1.0", u"-c", address, u"-t",
                         u"10.0"}),
                   nullptr);
    else if (m_wAddressFamily == 23)
        StartIperf(Args({u"-p", u"5001", u"-l", u"128k", u"-w", u"128k", u"-i", u"1.0", u"-V", u"-c", address,
                         u"-t", u"10.0"}),
                   nullptr);
}

void CCarplayAdapter::StartIperfUdpClient(const WCHAR* rate) {
    const WCHAR* address = m_strSessionAddress.GetText() ? m_strSessionAddress.GetText() : u"";
    // Args builds a string from each pointer, so a null rate is turned into an empty one first.
    if (!rate) rate = u"";
    if (m_wAddressFamily == 2)
        StartIperf(Args({u"-p", u"5001", u"-l", u"1448", u"-w", u"128k", u"-i", u"1.0", u"-u", u"-c", address,
                         u"-t", u"10.0", u"-b", rate}),
                   nullptr);
    else if (m_wAddressFamily == 23)
        StartIperf(Args({u"-p", u"5001", u"-l", u"1448", u"-w", u"128k", u"-i", u"1.0", u"-u", u"-V", u"-c",
                         address, u"-t", u"10.0", u"-b", rate}),
                   nullptr);
}

CWString CCarplayAdapter::GetIperfOutput() {
    EnterCriticalSection(&m_csIperf);
    // Copied while the lock is held, so the caller gets its own string and needs no lock to read
    // it.
    CWString copy(m_strIperfOutput);
    LeaveCriticalSection(&m_csIperf);
    return copy;
}

CWString CCarplayAdapter::GetIperfResult() {
    EnterCriticalSection(&m_csIperf);
    CWString copy(m_strIperfResult);
    LeaveCriticalSection(&m_csIperf);
    return copy;
}

// Empties the running output only; the text returned by GetIperfResult stays.
void CCarplayAdapter::ClearIperfOutput() {
    EnterCriticalSection(&m_csIperf);
    m_strIperfOutput.Assign(u"");
    LeaveCriticalSection(&m_csIperf);
}
