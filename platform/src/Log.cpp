// Debug output: every line goes out whole, as UTF-8, to stderr, the log file, the hook and the
// captures, under one lock so that lines of different threads never interleave.
#include "platform/Log.h"

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <sys/stat.h>

#include "platform/Format.h"
#include "platform/Text.h"

// A capture's own lock guards its lines, so reading them never takes the global log lock. Emit
// takes this lock while holding the global one; the opposite order could deadlock.
struct plat::LogCapture::Impl {
    mutable std::mutex lock;
    std::vector<std::string> lines;
};

namespace {

struct LogState {
    // Recursive: a hook may itself write a line.
    std::recursive_mutex lock;
    FILE* file = nullptr;
    bool toStderr = true;
    plat::LogHook hook;
    std::vector<plat::LogCapture::Impl*> captures;
};

LogState& State() {
    static LogState* s = new LogState; // never destroyed: threads may log during exit
    return *s;
}

// Checks each lead byte and the continuation bytes it calls for; 0xC0, 0xC1 and 0xF5 upwards are
// refused as lead bytes. An empty text passes.
bool IsValidUtf8(const char* s, size_t n) {
    size_t i = 0;
    while (i < n) {
        auto b = static_cast<unsigned char>(s[i]);
        size_t extra;
        if (b < 0x80)
            extra = 0;
        else if (b >= 0xC2 && b <= 0xDF)
            extra = 1;
        else if ((b & 0xF0) == 0xE0)
            extra = 2;
        else if (b >= 0xF0 && b <= 0xF4)
            extra = 3;
        else
            return false;
        // Refuses a sequence cut off by the end: with n = 3, a lead byte 0xE2 at i = 2 needs two
        // more, and 2 + 2 >= 3. For ASCII the bound is n + 1, which i never reaches.
        if (i + extra >= n + (extra == 0)) return false;
        for (size_t k = 1; k <= extra; ++k)
            if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
        i += extra + 1;
    }
    return true;
}

// "/a/b/c.log" makes "/a", then "/a/b"; the last part is left to fopen. Searching from index 1
// skips a leading slash, which would give an empty name.
void MakeParentDirs(const std::string& path) {
    for (size_t pos = path.find('/', 1); pos != std::string::npos; pos = path.find('/', pos + 1)) {
        std::string dir = path.substr(0, pos);
        if (mkdir(dir.c_str(), 0755) != 0 && errno != EEXIST) return;
    }
}

void Emit(const std::string& line) {
    LogState& s = State();
    std::lock_guard<std::recursive_mutex> g(s.lock);
    if (s.toStderr) {
        std::fwrite(line.data(), 1, line.size(), stderr);
        std::fflush(stderr);
    }
    if (s.file) {
        std::fwrite(line.data(), 1, line.size(), s.file);
        std::fflush(s.file);
    }
    for (auto* c : s.captures) {
        std::lock_guard<std::mutex> cg(c->lock);
        c->lines.push_back(line);
    }
    // Called after the loop over the captures, so a hook that creates or destroys a LogCapture
    // cannot disturb it. A line written by the hook calls the hook again; the hook must end that
    // recursion itself.
    if (s.hook) s.hook(line);
}

} // namespace

void OutputDebugString(LPCWSTR lpOutputString) {
    if (!lpOutputString) return;
    Emit(plat::ToUtf8(lpOutputString));
}

void OutputDebugStringA(LPCSTR lpOutputString) {
    if (!lpOutputString) return;
    size_t n = std::strlen(lpOutputString);
    // The program's 8-bit texts are ASCII or UTF-8; anything else is taken as Latin-1.
    if (IsValidUtf8(lpOutputString, n))
        Emit(std::string(lpOutputString, n));
    else
        Emit(plat::ToUtf8(plat::FromAscii(std::string_view(lpOutputString, n))));
}

void DebugPrintf(const WCHAR* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    std::u16string s = plat::VFormatW(fmt, ap);
    va_end(ap);
    OutputDebugString(s.c_str());
}

void DebugPrintfA(const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    std::string s = plat::VFormatA(fmt, ap);
    va_end(ap);
    OutputDebugStringA(s.c_str());
}

namespace plat {

// An empty path ends file logging; an existing file is appended to. When opening fails, file stays
// null and the message goes straight to stderr, whatever toStderr says.
void SetLogFile(const std::string& path) {
    LogState& s = State();
    std::lock_guard<std::recursive_mutex> g(s.lock);
    if (s.file) {
        std::fclose(s.file);
        s.file = nullptr;
    }
    if (path.empty()) return;
    MakeParentDirs(path);
    s.file = std::fopen(path.c_str(), "ab");
    if (!s.file) {
        std::string msg = "LOG:ERROR: cannot open log file " + path + "\r\n";
        std::fwrite(msg.data(), 1, msg.size(), stderr);
    }
}

void SetLogToStderr(bool on) {
    LogState& s = State();
    std::lock_guard<std::recursive_mutex> g(s.lock);
    s.toStderr = on;
}

// Emit calls the hook under this lock, so another thread's call of the old hook has ended before
// it is replaced.
void SetLogHook(LogHook hook) {
    LogState& s = State();
    std::lock_guard<std::recursive_mutex> g(s.lock);
    s.hook = std::move(hook);
}

LogCapture::LogCapture() : m_impl(new Impl) {
    LogState& s = State();
    std::lock_guard<std::recursive_mutex> g(s.lock);
    s.captures.push_back(m_impl);
}

LogCapture::~LogCapture() {
    {
        // Unregisters before the delete: Emit reaches m_impl through this list and under this
        // lock, so after the block it can no longer add a line there.
        LogState& s = State();
        std::lock_guard<std::recursive_mutex> g(s.lock);
        s.captures.erase(std::remove(s.captures.begin(), s.captures.end(), m_impl), s.captures.end());
    }
    delete m_impl;
}

std::vector<std::string> LogCapture::Lines() const {
    std::lock_guard<std::mutex> g(m_impl->lock);
    return m_impl->lines;
}

// A fragment must lie within one captured entry; text spread over two is not found.
bool LogCapture::Contains(const std::string& fragment) const {
    std::lock_guard<std::mutex> g(m_impl->lock);
    for (const auto& l : m_impl->lines)
        if (l.find(fragment) != std::string::npos) return true;
    return false;
}

void LogCapture::Clear() {
    std::lock_guard<std::mutex> g(m_impl->lock);
    m_impl->lines.clear();
}

} // namespace plat
