// The unit's ANSI code page and 8-bit text in it, over the C library's converters: the names of
// files that sticks and cards written elsewhere carry in their own code page.
#include <iconv.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/Registry.h"
#include "platform/CodePages.h"
#include "platform/Text.h"

namespace {

constexpr UINT kDefaultCodePage = 1252;
const WCHAR kCodePageKey[] = u"System\\CurrentControlSet\\Control\\Nls\\CodePage";

// The converter's name of a Windows code page.
std::string ConverterName(UINT cp) {
    switch (cp) {
    case 936:
        return "GBK";
    case 949:
        return "UHC";
    case 950:
        return "BIG5";
    case 28591:
        return "ISO-8859-1";
    case CP_UTF8:
        return "UTF-8";
    default:
        return "CP" + std::to_string(cp);
    }
}

} // namespace

UINT GetACP() {
    HKEY key = nullptr;
    if (RegOpenKeyEx(HKEY_LOCAL_MACHINE, kCodePageKey, 0, 0, &key) != ERROR_SUCCESS) return kDefaultCodePage;
    // "ACP" as Windows keeps it (a number in text); a DWORD is taken as well.
    BYTE data[64] = {};
    DWORD type = 0, size = sizeof data - sizeof(WCHAR);
    UINT cp = kDefaultCodePage;
    if (RegQueryValueEx(key, u"ACP", nullptr, &type, data, &size) == ERROR_SUCCESS) {
        if (type == REG_DWORD && size == sizeof(DWORD)) {
            DWORD v = 0;
            memcpy(&v, data, sizeof v);
            if (v) cp = v;
        } else if (type == REG_SZ) {
            const long v = wcstol16(reinterpret_cast<const WCHAR*>(data), nullptr, 10);
            if (v > 0 && v < 65536) cp = static_cast<UINT>(v);
        }
    }
    RegCloseKey(key);
    return cp;
}

namespace plat {

bool FromCodePage(std::string_view bytes, UINT codePage, std::u16string* out) {
    out->clear();
    const UINT cp = codePage == CP_ACP ? GetACP() : codePage;
    iconv_t cd = iconv_open("UTF-16LE", ConverterName(cp).c_str());
    if (cd == reinterpret_cast<iconv_t>(-1)) return false;
    std::string in(bytes);
    std::string wide(bytes.size() * 4 + 8, '\0');
    char* src = in.data();
    size_t srcLeft = in.size();
    char* dst = wide.data();
    size_t dstLeft = wide.size();
    const size_t r = iconv(cd, &src, &srcLeft, &dst, &dstLeft);
    const bool ok = r != static_cast<size_t>(-1) && srcLeft == 0 &&
                    iconv(cd, nullptr, nullptr, &dst, &dstLeft) != static_cast<size_t>(-1);
    iconv_close(cd);
    if (!ok) return false;
    const size_t units = (wide.size() - dstLeft) / 2;
    out->resize(units);
    for (size_t i = 0; i < units; ++i)
        (*out)[i] = static_cast<char16_t>(static_cast<unsigned char>(wide[2 * i]) |
                                          static_cast<unsigned char>(wide[2 * i + 1]) << 8);
    return true;
}

bool HostNameToUnit(std::string_view name, std::u16string* out) {
    *out = FromUtf8(name);
    if (ToUtf8(*out) == name) return true;
    // Not UTF-8: a name written in a code page, shown in the unit's. One that spells no name the
    // unit's paths can reach (a separator, a control code) is none.
    if (!FromCodePage(name, CP_ACP, out)) return false;
    for (char16_t c : *out)
        if (c < 0x20 || c == u'\\' || c == u'/' || c == 0xFFFD) return false;
    return !out->empty();
}

} // namespace plat
