/*
 * Turns the settings record into text and back, and lets another thread ask for either through a
 * window that is never shown. A sender takes the handle from Current() and sends a request;
 * WndProc finds its object in the window's user data and hands the request to
 * RunSettingsControlRequest, which looks the value up, sets it when asked and writes the reply.
 * Lookup and listing share one sorted table of the saved values and the memory-only words. Create
 * publishes the window in g_current and Destroy withdraws it.
 */
#include "settings/SettingsControl.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "platform/Log.h"
#include "platform/Text.h"
#include "platform/Window.h"

namespace {

constexpr size_t kMaxText = 260; // the longest path a string value holds
const WCHAR kClassName[] = u"MIREVO_SETTINGS_CONTROL";

std::atomic<HWND> g_current{nullptr};

// Compares the UTF-8 bytes without regard to case; the lengths are checked first, so the index
// stays within both strings.
bool SameName(const std::string& a, const WCHAR* b) {
    const std::string name = plat::ToUtf8(b);
    if (a.size() != name.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) !=
            std::tolower(static_cast<unsigned char>(name[i])))
            return false;
    return true;
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Words the core keeps in memory only (never saved), listed with the saved values.
const SettingValue kMemoryWords[] = {
    {u"idCurPanel", Settings::idCurPanel, SettingType::Dword, 0, 0, SaveLog::Never},
    {u"idPreSRC", Settings::idPreSRC, SettingType::Dword, 0, 0, SaveLog::Never},
    {u"idPrePanel", Settings::idPrePanel, SettingType::Dword, 0, 0, SaveLog::Never},
};

// Every named value and word in word order (values that share a word keep their order).
const std::vector<const SettingValue*>& AllValues() {
    // Built on the first call and then kept; the pointers refer to the store's own table and to
    // kMemoryWords, so both must stay in place.
    static const std::vector<const SettingValue*> all = [] {
        int count = 0;
        const SettingValue* values = CSettingsStore::Values(&count);
        std::vector<const SettingValue*> v;
        for (int i = 0; i < count; ++i)
            v.push_back(&values[i]);
        for (const SettingValue& m : kMemoryWords)
            v.push_back(&m);
        // FindSettingValue returns the first match, so for a shared word the order kept here
        // decides which value a number finds.
        std::stable_sort(v.begin(), v.end(),
                         [](const SettingValue* a, const SettingValue* b) { return a->word < b->word; });
        return v;
    }();
    return all;
}

} // namespace

const SettingValue* FindSettingValue(const std::string& wordOrName) {
    if (wordOrName.empty()) return nullptr;
    char* end = nullptr;
    // strtol sets errno on overflow but does not clear it, so an old error would make a good
    // number look bad.
    errno = 0;
    const long number = std::strtol(wordOrName.c_str(), &end, 10);
    // Only text used up to its end counts as a number: 12 is looked up as a word, 12ab as a name.
    const bool isNumber = end && *end == 0 && errno == 0;
    for (const SettingValue* v : AllValues())
        if (isNumber ? v->word == number : SameName(wordOrName, v->name)) return v;
    return nullptr;
}

std::string DescribeSettingValue(const CSettingsStore& store, const SettingValue& v) {
    // snprintf cuts a head longer than 95 characters instead of overrunning the buffer.
    char head[96];
    std::snprintf(head, sizeof(head), "%3d %s = ", v.word, plat::ToUtf8(v.name).c_str());
    std::string line = head;
    char text[64];
    switch (v.type) {
    case SettingType::Dword: {
        const DWORD w = store.GetWord(v.word);
        std::snprintf(text, sizeof(text), "%u (0x%x)", static_cast<unsigned>(w), static_cast<unsigned>(w));
        line += text;
        break;
    }
    case SettingType::Float:
        std::snprintf(text, sizeof(text), "%g", static_cast<double>(store.GetFloat(v.word)));
        line += text;
        break;
    case SettingType::String:
        line += "\"" + plat::ToUtf8(store.GetString(v.word).GetText()) + "\"";
        break;
    case SettingType::Binary:
        for (int i = 0; i < v.byteCount; ++i) {
            std::snprintf(text, sizeof(text), "%s%02x", i ? " " : "", store.GetByte(v.byteOffset + i));
            line += text;
        }
        break;
    }
    return line + "\n";
}

bool SetSettingValueFromText(CSettingsStore& store, const SettingValue& v, const std::string& text,
                             std::string* error) {
    switch (v.type) {
    case SettingType::Dword: {
        char* end = nullptr;
        errno = 0;
        // Base 0 lets the prefix pick the radix, so 16 and 0x10 store the same word.
        const long long n = std::strtoll(text.c_str(), &end, 0);
        // The range joins the signed and the unsigned 32-bit ones: -1 and 4294967295 both pass and
        // store 0xFFFFFFFF.
        if (text.empty() || !end || *end || errno || n < -2147483648LL || n > 0xFFFFFFFFLL) {
            *error = "not a 32-bit number: " + text;
            return false;
        }
        store.SetWord(v.word, static_cast<DWORD>(n));
        return true;
    }
    case SettingType::Float: {
        char* end = nullptr;
        const float f = std::strtof(text.c_str(), &end);
        // strtof accepts inf and nan and turns an overflow such as 1e99 into infinity; isfinite
        // refuses all three.
        if (text.empty() || !end || *end || !std::isfinite(f)) {
            *error = "not a number: " + text;
            return false;
        }
        store.SetFloat(v.word, f);
        return true;
    }
    case SettingType::String: {
        const std::u16string wide = plat::FromUtf8(text);
        // Counts UTF-16 units, so a character that needs a surrogate pair takes two.
        if (wide.size() > kMaxText) {
            *error = "longer than " + std::to_string(kMaxText) + " characters";
            return false;
        }
        store.SetString(v.word, wide.c_str());
        return true;
    }
    case SettingType::Binary: {
        std::string digits;
        for (char c : text)
            if (c != ' ') digits += c;
        // Spaces are already dropped, so "a5 0f" and "a50f" both count as two bytes, and the bytes
        // DescribeSettingValue prints can be given back as they are.
        if (digits.size() != static_cast<size_t>(v.byteCount) * 2) {
            *error = "give " + std::to_string(v.byteCount) + " bytes in hexadecimal";
            return false;
        }
        // All digits are checked before the first byte is written, so a bad one leaves the record
        // as it was.
        for (char c : digits)
            if (HexDigit(c) < 0) {
                *error = "not hexadecimal: " + text;
                return false;
            }
        // The first digit of a pair is the high half: a5 gives 10 << 4 | 5 = 0xa5.
        for (int i = 0; i < v.byteCount; ++i)
            store.SetByte(v.byteOffset + i,
                          static_cast<BYTE>(HexDigit(digits[2 * i]) << 4 | HexDigit(digits[2 * i + 1])));
        return true;
    }
    }
    return false;
}

BOOL RunSettingsControlRequest(CSettingsStore* store, UINT msg, SettingsControlRequest* r) {
    // Without a reply string there is nowhere to answer, so nothing is done.
    if (!r || !r->reply) return FALSE;
    if (!store) {
        *r->reply = "no settings record\n";
        return FALSE;
    }
    if (!r->word) {
        r->reply->clear();
        for (const SettingValue* v : AllValues())
            *r->reply += DescribeSettingValue(*store, *v);
        return TRUE;
    }
    const SettingValue* v = FindSettingValue(*r->word);
    if (!v) {
        *r->reply = "no settings value " + *r->word + "\n";
        return FALSE;
    }
    // A successful set goes on to the description below, so its reply shows the value read back
    // from the store.
    if (msg == SETTINGS_CTL_SET) {
        if (!r->value) return FALSE;
        std::string error;
        if (!SetSettingValueFromText(*store, *v, *r->value, &error)) {
            *r->reply = error + "\n";
            return FALSE;
        }
        DebugPrintf(u"MSG:[CSettingsControlWindow]: %s set from outside\r\n", v->name);
    }
    *r->reply = DescribeSettingValue(*store, *v);
    return TRUE;
}

CSettingsControlWindow::~CSettingsControlWindow() {
    Destroy();
}

BOOL CSettingsControlWindow::Create(HINSTANCE instance, CSettingsStore* store) {
    // A second call keeps the window and the store of the first.
    if (m_hWnd) return TRUE;
    m_pStore = store;
    WNDCLASS wc{};
    wc.lpfnWndProc = &CSettingsControlWindow::WndProc;
    wc.hInstance = instance;
    wc.lpszClassName = kClassName;
    RegisterClass(&wc); // fails harmlessly once the class exists
    m_hWnd = CreateWindowEx(0, kClassName, u"Settings control", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr,
                            instance, nullptr);
    if (!m_hWnd) return FALSE;
    SetWindowLongPtr(m_hWnd, GWL_USERDATA, reinterpret_cast<LONG_PTR>(this));
    // Published last, so a thread that gets the handle finds the user data in place and is not
    // answered as if there were no record.
    g_current = m_hWnd;
    return TRUE;
}

void CSettingsControlWindow::Destroy() {
    if (!m_hWnd) return;
    // A copy is needed, since a failed exchange writes the current handle into it; g_current is
    // cleared only if it still names this window.
    HWND mine = m_hWnd;
    g_current.compare_exchange_strong(mine, nullptr);
    // Cleared before the window goes, so a request handled from here on finds no object.
    SetWindowLongPtr(m_hWnd, GWL_USERDATA, 0);
    DestroyWindow(m_hWnd);
    m_hWnd = nullptr;
}

HWND CSettingsControlWindow::Current() {
    return g_current.load();
}

LRESULT CSettingsControlWindow::WndProc(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == SETTINGS_CTL_DESCRIBE || msg == SETTINGS_CTL_SET) {
        auto* self = reinterpret_cast<CSettingsControlWindow*>(GetWindowLongPtr(hWnd, GWL_USERDATA));
        return RunSettingsControlRequest(self ? self->m_pStore : nullptr, msg,
                                         reinterpret_cast<SettingsControlRequest*>(lParam));
    }
    return DefWindowProc(hWnd, msg, wParam, lParam);
}
