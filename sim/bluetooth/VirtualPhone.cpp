/*
 * Sets up the phones a simulated stack starts with, turns Bluetooth addresses into text and back,
 * and reads contacts from a vCard file. LoadContacts does the most: it takes the file line by
 * line, splits each line into property, parameters and value, undoes quoted-printable, and fills
 * one Contact between BEGIN and END. The functions share no state, so they can be called in any
 * order.
 */
#include "sim/bluetooth/VirtualPhone.h"

#include <cstdio>
#include <fstream>

namespace btsim {

namespace {

Contact C(const char* family, const char* given, const char* middle,
          std::vector<std::pair<int, std::string>> nums) {
    return Contact{family, given, middle, std::move(nums)};
}

SYSTEMTIME At(int y, int mo, int d, int h, int mi, int s) {
    SYSTEMTIME t{};
    t.wYear = static_cast<WORD>(y);
    t.wMonth = static_cast<WORD>(mo);
    t.wDay = static_cast<WORD>(d);
    t.wHour = static_cast<WORD>(h);
    t.wMinute = static_cast<WORD>(mi);
    t.wSecond = static_cast<WORD>(s);
    return t;
}

// Byte i is 0x10 * i + last, so Uuid(1) is 01 11 21 up to F1. Two values of last differ in each of
// the 16 bytes.
std::vector<BYTE> Uuid(BYTE last) {
    std::vector<BYTE> u(16, 0);
    for (int i = 0; i < 16; ++i)
        u[i] = static_cast<BYTE>(0x10 * (i % 16) + last);
    return u;
}

} // namespace

std::vector<VirtualPhone> DefaultPhones() {
    // Sized up front so that the references a and b below stay valid; adding phones one by one
    // could move the elements under them.
    std::vector<VirtualPhone> phones(2);
    VirtualPhone& a = phones[0];
    a.name = "Mirevo Phone";
    const BYTE addrA[6] = {0x13, 0x71, 0xDA, 0x7D, 0x1A, 0x00}; // 00:1A:7D:DA:71:13
    std::copy(addrA, addrA + 6, a.addr);
    for (BYTE i = 1; i <= 5; ++i)
        a.uuid128.push_back(Uuid(i)); // more than the three a found record keeps
    a.contacts = {
        C("Smith", "Anna", "", {{12, "+441234567890"}, {11, "0201234567"}}),
        C("M\xC3\xBCller", "J\xC3\xBCrgen", "Karl", {{16, "+4930123456"}}),       // two-byte
        C("\xE6\x9D\x8E", "\xE5\xB0\x8F\xE9\xBE\x99", "", {{12, "13800138000"}}), // three-byte
        C("", "Smile \xF0\x9F\x98\x80", "", {{10, "555"}}),                       // four-byte
        C("Bro\xE4"
          "ken",
          "", "", {{13, "5550100"}}),     // broken sequence
        C("", "", "", {{12, "0800123"}}), // no name
    };
    // An entry holds its own Contact, not a link into the list above. This caller has no name, and
    // its number matches none of the contacts.
    a.history[0] = {{C("", "", "", {{10, "5551234"}}), At(2024, 1, 1, 9, 15, 0)}};
    a.history[1] = {{C("Smith", "Anna", "", {{12, "+441234567890"}}), At(2023, 12, 31, 18, 2, 7)}};
    a.history[2] = {
        {C("\xE6\x9D\x8E", "\xE5\xB0\x8F\xE9\xBE\x99", "", {{12, "13800138000"}}), At(2024, 1, 1, 8, 0, 30)}};
    // The literals are split after the escapes because a hex escape swallows the hex digits that
    // follow: "\xA9e" would be read as one number too large for a char.
    a.tracks = {{"Sine in A", "The Oscillators", "Test Tones", 180000},
                {"Caf\xC3\xA9"
                 " Blues",
                 "Ren\xC3\xA9"
                 "e",
                 "Second Album", 200000},
                {"\xE5\xA4\x9C\xE6\x9B\xB2", "\xE6\x9C\x88", "Night", 150000}};

    VirtualPhone& b = phones[1];
    b.name = "Second Phone";
    const BYTE addrB[6] = {0x02, 0x00, 0x00, 0xEF, 0xBE, 0xAD}; // AD:BE:EF:00:00:02
    std::copy(addrB, addrB + 6, b.addr);
    b.discoverable = false;
    b.uuid128.push_back(Uuid(9));
    b.contacts = {C("Lee", "Kim", "", {{12, "0711222333"}})};
    b.tracks = {{"Other Song", "Other Band", "", 120000}};
    return phones;
}

// The bytes are stored least significant first, so they are printed from a[5] down. Seventeen
// characters and the terminator fill buf exactly.
std::string AddrText(const BYTE a[6]) {
    char buf[18];
    std::snprintf(buf, sizeof buf, "%02X:%02X:%02X:%02X:%02X:%02X", a[5], a[4], a[3], a[2], a[1], a[0]);
    return buf;
}

// Writes to a only after the whole text has matched, so a failure leaves it as it was.
// "00:1A:7D:DA:71:13" ends up as 13 71 DA 7D 1A 00.
bool ParseAddr(const std::string& text, BYTE a[6]) {
    unsigned v[6];
    char tail;
    // The tail conversion catches leftovers the length test lets through: "0:1A:7D:DA:71:13x" has
    // 17 characters, but yields seven conversions instead of six.
    if (text.size() != 17 || std::sscanf(text.c_str(), "%2x:%2x:%2x:%2x:%2x:%2x%c", &v[0], &v[1], &v[2],
                                         &v[3], &v[4], &v[5], &tail) != 6)
        return false;
    for (int i = 0; i < 6; ++i)
        a[5 - i] = static_cast<BYTE>(v[i]);
    return true;
}

namespace {
// Changes ASCII letters only, whatever the locale, so UTF-8 bytes pass through untouched.
std::string Upper(std::string s) {
    for (char& c : s)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return s;
}
std::vector<std::string> Split(const std::string& s, char sep) {
    // Starting with one empty part means the result is never empty: "" gives one part, "a;;b"
    // gives three.
    std::vector<std::string> out(1);
    for (char c : s) {
        if (c == sep)
            out.emplace_back();
        else
            out.back() += c;
    }
    return out;
}
} // namespace

// A quoted-printable value (vCard 2.1 "ENCODING=QUOTED-PRINTABLE"): "=XX" is a byte.
std::string DecodeQuotedPrintable(const std::string& v) {
    auto hex = [](char c) {
        return c >= '0' && c <= '9'   ? c - '0'
               : c >= 'A' && c <= 'F' ? c - 'A' + 10
               : c >= 'a' && c <= 'f' ? c - 'a' + 10
                                      : -1;
    };
    std::string out;
    for (size_t i = 0; i < v.size(); ++i) {
        // An '=' without two hex digits after it is copied as it stands. The size test comes
        // first, so v[i + 2] is never read past the end.
        if (v[i] == '=' && i + 2 < v.size() && hex(v[i + 1]) >= 0 && hex(v[i + 2]) >= 0) {
            out += static_cast<char>(hex(v[i + 1]) * 16 + hex(v[i + 2]));
            // Together with the loop's own step this passes the three characters of "=XX".
            i += 2;
        } else {
            out += v[i];
        }
    }
    return out;
}

// On success *out is replaced; on failure it keeps its old contents and *why gets the reason, so
// neither pointer may be null. A file without cards succeeds with an empty list.
bool LoadContacts(const std::string& path, std::vector<Contact>* out, std::string* why) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        *why = "cannot read " + path;
        return false;
    }
    std::vector<Contact> list;
    Contact cur;
    bool inCard = false;
    std::string line;
    int lineNo = 0;
    while (std::getline(in, line)) {
        ++lineNo;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const size_t colon = line.find(':');
        if (colon == std::string::npos) continue;
        // "NAME;PARAM;PARAM=VALUE:value" (vCard 2.1 and 3.0): the property is the part before the
        // first ';', its parameters (CHARSET, ENCODING, TYPE ...) follow.
        const std::string head = Upper(line.substr(0, colon));
        const size_t semi = head.find(';');
        // Without a ';' semi is npos, and substr then takes the whole head.
        const std::string key = head.substr(0, semi);
        const std::string params = semi == std::string::npos ? std::string() : head.substr(semi);
        std::string value = line.substr(colon + 1);
        if (params.find("QUOTED-PRINTABLE") != std::string::npos) {
            // A soft line break ("=" at the end) continues the value on the next line.
            std::string next;
            // The '=' is tested before getline, so a line is taken from the file only when the
            // value really continues. Joining comes before decoding: "=C3=" followed by "=BC"
            // becomes "=C3=BC", then two bytes. At the end of the file the last '=' stays in the
            // value.
            while (!value.empty() && value.back() == '=' && std::getline(in, next)) {
                ++lineNo;
                if (!next.empty() && next.back() == '\r') next.pop_back();
                value.pop_back();
                value += next;
            }
            value = DecodeQuotedPrintable(value);
        }
        if (key == "BEGIN" && Upper(value) == "VCARD") {
            // A BEGIN inside an open card starts afresh and drops what was gathered so far.
            cur = Contact{};
            inCard = true;
        } else if (key == "END" && inCard) {
            list.push_back(cur);
            inCard = false;
        } else if (inCard && key == "N") {
            // Split gives empty strings for empty parts, so "Lee;Kim" and "Lee;Kim;" both leave
            // middle empty. Parts after the third are ignored.
            const auto parts = Split(value, ';');
            cur.family = parts.size() > 0 ? parts[0] : "";
            cur.given = parts.size() > 1 ? parts[1] : "";
            cur.middle = parts.size() > 2 ? parts[2] : "";
        } else if (inCard && key == "FN" && cur.family.empty() && cur.given.empty()) {
            // FN is a fallback for cards whose N has given no family or given name so far; an N
            // that comes later overwrites it.
            cur.given = value;
        } else if (inCard && key == "TEL") {
            // The first match wins, so "TEL;WORK;FAX" gets 16, not 13. A number without a known
            // type keeps 10.
            int field = 10;
            if (params.find("CELL") != std::string::npos)
                field = 12;
            else if (params.find("HOME") != std::string::npos)
                field = 11;
            else if (params.find("WORK") != std::string::npos)
                field = 16;
            else if (params.find("FAX") != std::string::npos)
                field = 13;
            cur.numbers.emplace_back(field, value);
        }
        // Exactly 10000 contacts are accepted; the 10001st fails the whole load.
        if (list.size() > 10000) {
            *why = "more than 10000 contacts at line " + std::to_string(lineNo);
            return false;
        }
    }
    // A file that breaks off inside a card is refused as a whole, and the cards completed before
    // it are not handed back.
    if (inCard) {
        *why = "the last card has no END:VCARD";
        return false;
    }
    *out = std::move(list);
    return true;
}

} // namespace btsim
