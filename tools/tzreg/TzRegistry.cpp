// Writes the unit's HKLM "Time Zones" registry part (registry export text, UTF-8): one key per
// Windows zone name that ICU knows (its windowsZones table, the zone of region "001"), each with
// "Display", "Dlt", "Std" and the 44-byte "TZI" (Bias, StandardBias, DaylightBias, StandardDate,
// DaylightDate). The biases and the yearly change-over rules come from the tz database: the POSIX
// rule at the end of the zone's TZif file, which is the rule in force now. Change-overs go into
// the relative form zone records keep (year 0, month, week 1..5 with 5 the last, weekday, time).
//
// Keys are written in the order of their offset from UTC, then by display text: the order the
// settings page lists them in. "Display" is "(UTC+hh:mm) " and ICU's English exemplar city.
//
// usage: tzreg [--zoneinfo DIR] OUTPUT      (DIR defaults to /usr/share/zoneinfo)
#include <unicode/locid.h>
#include <unicode/timezone.h>
#include <unicode/tznames.h>
#include <unicode/unistr.h>
#include <unicode/ures.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct Rule {
    int month = 0, week = 0, weekday = 0, seconds = 7200; // default change-over 02:00
};

struct Zone {
    std::string key, iana, display, stdName, dltName;
    int bias = 0;         // minutes, UTC = local + bias
    int daylightBias = 0; // minutes
    Rule standard, daylight;
};

// The POSIX TZ text at the end of a TZif file of version 2 or later ("" when there is none).
std::string PosixFooter(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    if (!f) return "";
    std::stringstream ss;
    ss << f.rdbuf();
    const std::string data = ss.str();
    if (data.size() < 6 || data.compare(0, 4, "TZif") != 0 || data[4] < '2' || data.back() != '\n') return "";
    const size_t start = data.rfind('\n', data.size() - 2);
    if (start == std::string::npos) return "";
    return data.substr(start + 1, data.size() - start - 2);
}

// A name: letters, or <...> with anything but '>'.
bool SkipName(const std::string& s, size_t* i) {
    if (*i < s.size() && s[*i] == '<') {
        const size_t close = s.find('>', *i);
        if (close == std::string::npos) return false;
        *i = close + 1;
        return true;
    }
    const size_t from = *i;
    while (*i < s.size() && ((s[*i] >= 'A' && s[*i] <= 'Z') || (s[*i] >= 'a' && s[*i] <= 'z')))
        ++*i;
    return *i - from >= 3;
}

// [+-]hh[:mm[:ss]] in seconds.
bool ParseTime(const std::string& s, size_t* i, int* seconds) {
    int sign = 1;
    if (*i < s.size() && (s[*i] == '+' || s[*i] == '-')) sign = s[(*i)++] == '-' ? -1 : 1;
    int parts[3] = {0, 0, 0};
    for (int p = 0; p < 3; ++p) {
        if (p > 0) {
            if (*i >= s.size() || s[*i] != ':') break;
            ++*i;
        }
        const size_t from = *i;
        while (*i < s.size() && s[*i] >= '0' && s[*i] <= '9')
            parts[p] = parts[p] * 10 + (s[(*i)++] - '0');
        if (*i == from) return false;
    }
    *seconds = sign * (parts[0] * 3600 + parts[1] * 60 + parts[2]);
    return true;
}

// ",Mm.w.d[/time]"; the Julian forms are not used by any zone in force and are refused.
bool ParseRule(const std::string& s, size_t* i, Rule* r) {
    if (*i + 1 >= s.size() || s[*i] != ',' || s[*i + 1] != 'M') return false;
    *i += 2;
    int v[3] = {0, 0, 0};
    for (int p = 0; p < 3; ++p) {
        if (p > 0) {
            if (*i >= s.size() || s[*i] != '.') return false;
            ++*i;
        }
        const size_t from = *i;
        while (*i < s.size() && s[*i] >= '0' && s[*i] <= '9')
            v[p] = v[p] * 10 + (s[(*i)++] - '0');
        if (*i == from) return false;
    }
    if (v[0] < 1 || v[0] > 12 || v[1] < 1 || v[1] > 5 || v[2] > 6) return false;
    r->month = v[0];
    r->week = v[1];
    r->weekday = v[2];
    r->seconds = 7200;
    if (*i < s.size() && s[*i] == '/') {
        ++*i;
        if (!ParseTime(s, i, &r->seconds)) return false;
    }
    // A time outside the day (as "/24" or "/-1") moves to the next or previous weekday: close to
    // the rule, though the week can then differ by one in some years.
    while (r->seconds >= 86400) {
        r->seconds -= 86400;
        r->weekday = (r->weekday + 1) % 7;
    }
    while (r->seconds < 0) {
        r->seconds += 86400;
        r->weekday = (r->weekday + 6) % 7;
    }
    return true;
}

bool ParsePosix(const std::string& s, Zone* z) {
    size_t i = 0;
    int stdOffset = 0;
    if (!SkipName(s, &i) || !ParseTime(s, &i, &stdOffset)) return false;
    z->bias = stdOffset / 60; // POSIX offsets are west-positive, as the bias
    if (i == s.size()) return true;
    if (!SkipName(s, &i)) return false;
    int dstOffset = stdOffset - 3600;
    if (i < s.size() && s[i] != ',' && !ParseTime(s, &i, &dstOffset)) return false;
    if (!ParseRule(s, &i, &z->daylight) || !ParseRule(s, &i, &z->standard) || i != s.size()) return false;
    z->daylightBias = (dstOffset - stdOffset) / 60;
    return true;
}

std::string Utf8(const icu::UnicodeString& u) {
    std::string out;
    u.toUTF8String(out);
    return out;
}

void PutLong(std::vector<uint8_t>& b, int32_t v) {
    const uint32_t u = static_cast<uint32_t>(v);
    for (int k = 0; k < 4; ++k)
        b.push_back(static_cast<uint8_t>(u >> (8 * k)));
}

// A zone without daylight saving has no dates at all (month 0).
void PutRule(std::vector<uint8_t>& b, const Rule& r) {
    if (r.month == 0) {
        b.insert(b.end(), 16, 0);
        return;
    }
    const int fields[8] = {
        0, r.month, r.weekday, r.week, r.seconds / 3600, r.seconds / 60 % 60, r.seconds % 60, 0};
    for (int f : fields) {
        b.push_back(static_cast<uint8_t>(f & 0xFF));
        b.push_back(static_cast<uint8_t>((f >> 8) & 0xFF));
    }
}

std::string Quoted(const std::string& s) {
    std::string out = "\"";
    for (char c : s) {
        if (c == '"' || c == '\\') out.push_back('\\');
        out.push_back(c);
    }
    return out + "\"";
}

std::string Offset(int bias) {
    const int east = -bias;
    char buf[32];
    std::snprintf(buf, sizeof buf, "(UTC%c%02d:%02d)", east < 0 ? '-' : '+', std::abs(east) / 60,
                  std::abs(east) % 60);
    return buf;
}

int Usage(FILE* to, int rc) {
    std::fputs("usage: tzreg [--zoneinfo DIR] OUTPUT\n"
               "Writes the HKLM \"Time Zones\" registry part (registry export text) from ICU's Windows\n"
               "zone names and the tz database's rules in DIR (default /usr/share/zoneinfo).\n",
               to);
    return rc;
}

} // namespace

int main(int argc, char** argv) {
    std::string zoneinfo = "/usr/share/zoneinfo", output;
    for (int a = 1; a < argc; ++a) {
        const std::string arg = argv[a];
        if (arg == "--help" || arg == "-h") return Usage(stdout, 0);
        if (arg == "--zoneinfo" && a + 1 < argc) {
            zoneinfo = argv[++a];
        } else if (output.empty() && arg[0] != '-') {
            output = arg;
        } else {
            return Usage(stderr, 2);
        }
    }
    if (output.empty()) return Usage(stderr, 2);

    UErrorCode st = U_ZERO_ERROR;
    UResourceBundle* root = ures_openDirect(nullptr, "windowsZones", &st);
    UResourceBundle* map = ures_getByKey(root, "mapTimezones", nullptr, &st);
    if (U_FAILURE(st)) {
        std::fprintf(stderr, "tzreg: ICU has no windowsZones table: %s\n", u_errorName(st));
        return 1;
    }
    std::unique_ptr<icu::TimeZoneNames> names(
        icu::TimeZoneNames::createInstance(icu::Locale::getEnglish(), st));
    if (U_FAILURE(st)) {
        std::fprintf(stderr, "tzreg: no zone names: %s\n", u_errorName(st));
        return 1;
    }
    std::vector<Zone> zones;
    const int32_t count = ures_getSize(map);
    for (int32_t i = 0; i < count; ++i) {
        UErrorCode e = U_ZERO_ERROR;
        UResourceBundle* item = ures_getByIndex(map, i, nullptr, &e);
        int32_t len = 0;
        const UChar* world = U_SUCCESS(e) ? ures_getStringByKey(item, "001", &len, &e) : nullptr;
        Zone z;
        if (U_SUCCESS(e) && world) {
            z.key = ures_getKey(item);
            z.iana = Utf8(icu::UnicodeString(world, len));
        }
        ures_close(item);
        if (z.key.empty() || z.iana.empty()) continue;
        const std::string footer = PosixFooter(zoneinfo + "/" + z.iana);
        if (footer.empty() || !ParsePosix(footer, &z)) {
            std::fprintf(stderr, "tzreg: %s (%s): no usable rule \"%s\", left out\n", z.key.c_str(),
                         z.iana.c_str(), footer.c_str());
            continue;
        }
        icu::UnicodeString city;
        names->getExemplarLocationName(icu::UnicodeString::fromUTF8(z.iana), city);
        std::string place = Utf8(city);
        if (place.empty() || z.iana.rfind("Etc/", 0) == 0) place = z.key;
        z.display = Offset(z.bias) + " " + place;
        z.stdName = z.key;
        z.dltName = z.key;
        const size_t at = z.dltName.find("Standard");
        if (at != std::string::npos) z.dltName.replace(at, 8, "Daylight");
        zones.push_back(z);
    }
    ures_close(map);
    ures_close(root);

    // The same city can stand for two Windows zones: the display text must tell them apart.
    for (Zone& z : zones)
        for (const Zone& o : zones)
            if (&z != &o && z.display == o.display) {
                z.display += " (" + z.key + ")";
                break;
            }
    std::stable_sort(zones.begin(), zones.end(), [](const Zone& a, const Zone& b) {
        if (a.bias != b.bias) return a.bias > b.bias;
        return a.display < b.display;
    });
    const bool hasRussian = std::any_of(zones.begin(), zones.end(),
                                        [](const Zone& z) { return z.key == "Russian Standard Time"; });
    if (zones.size() < 100 || !hasRussian) {
        std::fprintf(stderr, "tzreg: only %zu zones%s; refusing to write\n", zones.size(),
                     hasRussian ? "" : ", none named Russian Standard Time");
        return 1;
    }

    std::string out = "Windows Registry Editor Version 5.00\r\n\r\n"
                      "; Generated by tools/tzreg from ICU's Windows zone names and the tz database.\r\n\r\n"
                      "[HKEY_LOCAL_MACHINE\\Time Zones]\r\n\r\n";
    for (const Zone& z : zones) {
        std::vector<uint8_t> tzi;
        PutLong(tzi, z.bias);
        PutLong(tzi, 0);
        PutLong(tzi, z.daylightBias);
        PutRule(tzi, z.standard);
        PutRule(tzi, z.daylight);
        out += "[HKEY_LOCAL_MACHINE\\Time Zones\\" + z.key + "]\r\n";
        out += "\"Display\"=" + Quoted(z.display) + "\r\n";
        out += "\"Dlt\"=" + Quoted(z.dltName) + "\r\n";
        out += "\"Std\"=" + Quoted(z.stdName) + "\r\n";
        out += "\"TZI\"=hex:";
        for (size_t k = 0; k < tzi.size(); ++k) {
            char hex[4];
            std::snprintf(hex, sizeof hex, "%02x", tzi[k]);
            out += (k ? "," : "") + std::string(hex);
        }
        out += "\r\n\r\n";
    }
    const std::string tmp = output + ".tmp";
    FILE* f = std::fopen(tmp.c_str(), "wb");
    if (!f || std::fwrite(out.data(), 1, out.size(), f) != out.size() || std::fclose(f) != 0 ||
        std::rename(tmp.c_str(), output.c_str()) != 0) {
        std::fprintf(stderr, "tzreg: cannot write %s\n", output.c_str());
        return 1;
    }
    std::printf("tzreg: %zu zones written to %s\n", zones.size(), output.c_str());
    return 0;
}
