/*
 * Turns contacts into the phonebook file's bytes and back, builds the file's path, and finds
 * contacts by caller number. AppendPhonebookEntry and ParsePhonebook share one fixed layout, so a
 * change to an offset or field size has to be made in both. PhoneNumberMatches holds the matching
 * rule; FindContactByNumber applies it by scanning, and CPhonebookIndex reaches the same answer
 * through a hash table. The index stores pointers, so the records must outlive it or it must be
 * cleared first.
 */
#include "bluetooth/PhonebookFile.h"

#include <cstring>

#include "platform/Format.h"
#include "platform/Text.h"

namespace {

void PutU32(std::vector<BYTE>* out, DWORD v) {
    for (int i = 0; i < 4; ++i)
        out->push_back(static_cast<BYTE>(v >> (8 * i)));
}

// Fills exactly chars x 2 bytes and keeps room for a terminator. "Ann" in a 32-character field
// gives 6 bytes of text and 58 zeros; a longer text is cut after 31 characters.
void PutText(std::vector<BYTE>* out, const WCHAR* text, size_t chars) {
    size_t n = 0;
    for (; n + 1 < chars && text[n]; ++n) {
        out->push_back(static_cast<BYTE>(text[n] & 0xFF));
        out->push_back(static_cast<BYTE>(text[n] >> 8));
    }
    out->insert(out->end(), (chars - n) * 2, 0);
}

DWORD GetU32(const BYTE* p) {
    // Each byte is widened to DWORD before the shift, so a top byte of 0x80 or more does not run
    // into the sign of an int.
    return DWORD(p[0]) | DWORD(p[1]) << 8 | DWORD(p[2]) << 16 | DWORD(p[3]) << 24;
}

// The caller must have checked that 2 x chars bytes can be read and pass chars of at least 1.
void GetText(const BYTE* p, WCHAR* out, size_t chars) {
    for (size_t i = 0; i < chars; ++i)
        out[i] = static_cast<WCHAR>(p[2 * i] | p[2 * i + 1] << 8);
    out[chars - 1] = 0; // a field without its terminator ends inside the field
}

} // namespace

void PhonebookFolder(WCHAR* out, size_t cch) {
    swprintf_s16(out, cch, PHONEBOOK_FOLDER_FORMAT, PHONEBOOK_ROOT);
}

bool PhonebookFilePath(const WCHAR* deviceText, WCHAR* out, size_t cch) {
    if (cch) out[0] = 0;
    if (!deviceText || !deviceText[0]) return false;
    for (const WCHAR* p = deviceText; *p; ++p)
        if (*p == u'\\' || *p == u'/' || *p == u':') return false; // the name stays inside the folder
    WCHAR folder[64];
    PhonebookFolder(folder, 64);
    const int n = swprintf_s16(out, cch, u"%s%s.pb", folder, deviceText);
    // The output is emptied on failure as well, since LoadStoredPhonebook tests the path and not
    // the return value.
    if (n <= 0) {
        if (cch) out[0] = 0;
        return false;
    }
    return true;
}

void AddressToDeviceText(const WCHAR* address, WCHAR* out, size_t cch) {
    if (!cch) return;
    size_t i = 0;
    if (address)
        for (; i + 1 < cch && address[i]; ++i)
            out[i] = address[i] == u':' ? u'-' : address[i];
    out[i] = 0;
}

void AppendPhonebookEntry(std::vector<BYTE>* out, const PhonebookEntry& e) {
    PutU32(out, static_cast<DWORD>(e.id));
    PutText(out, e.name, 32);
    PutText(out, e.name2, 32);
    // The count comes from the vector and not from e.numberCount, so it agrees with the numbers
    // written below, which the parser relies on to find the next contact.
    PutU32(out, static_cast<DWORD>(e.numbers.size()));
    PutU32(out, 0);
    // The fields above take 4 + 64 + 64 + 4 + 4 = 140 bytes; this fills the record up to 156.
    out->insert(out->end(), PHONEBOOK_RECORD_SIZE - 140, 0);
    for (const PhoneNumberEntry& n : e.numbers) {
        PutU32(out, static_cast<DWORD>(n.type));
        PutText(out, n.number, 20);
    }
}

std::vector<PhonebookEntry*> ParsePhonebook(const BYTE* data, size_t size) {
    std::vector<PhonebookEntry*> out;
    size_t at = 0;
    while (data && size - at >= PHONEBOOK_RECORD_SIZE) {
        const BYTE* r = data + at;
        const DWORD count = GetU32(r + 132);
        const size_t left = size - at - PHONEBOOK_RECORD_SIZE;
        // Dividing the space left avoids the overflow that multiplying a huge count could cause.
        // With 88 bytes left two numbers fit, so a count of 3 stops here. The check also keeps at
        // from passing size, so size - at cannot wrap.
        if (count > left / PHONEBOOK_NUMBER_SIZE) break; // its numbers run past the end
        auto* e = new PhonebookEntry;
        e->id = static_cast<LONG>(GetU32(r));
        GetText(r + 4, e->name, 32);
        GetText(r + 68, e->name2, 32);
        e->numberCount = count;
        e->reserved = GetU32(r + 136);
        e->numbers.resize(count);
        const BYTE* n = r + PHONEBOOK_RECORD_SIZE;
        for (DWORD i = 0; i < count; ++i, n += PHONEBOOK_NUMBER_SIZE) {
            e->numbers[i].type = static_cast<LONG>(GetU32(n));
            GetText(n + 4, e->numbers[i].number, 20);
        }
        out.push_back(e);
        at += PHONEBOOK_RECORD_SIZE + count * PHONEBOOK_NUMBER_SIZE;
    }
    return out;
}

bool PhoneNumberMatches(const WCHAR* caller, const WCHAR* stored) {
    if (!caller || !stored || !stored[0]) return false;
    const size_t n = wcsnlen16(caller, 64), m = wcsnlen16(stored, 20);
    if (n == m) return wcsncmp16(caller, stored, n) == 0;
    // The '+' is included in the difference: "+44123456" has 9 characters and matches a stored
    // "123456" with 6, but not "0123456", which is only 2 shorter.
    if (caller[0] != u'+' || n < m + 3 || n > m + 5) return false;
    return wcsncmp16(caller + (n - m), stored, m) == 0;
}

bool ContactHasNumber(const PhonebookEntry& e, const WCHAR* caller) {
    for (const PhoneNumberEntry& num : e.numbers)
        if (PhoneNumberMatches(caller, num.number)) return true;
    return false;
}

const PhonebookEntry* FindContactByNumber(const PhonebookEntry* const* entries, size_t count,
                                          const WCHAR* caller, int* examined) {
    int seen = 0;
    const PhonebookEntry* found = nullptr;
    for (size_t i = 0; i < count && !found; ++i) {
        const PhonebookEntry* e = entries[i];
        if (!e) continue;
        ++seen;
        if (ContactHasNumber(*e, caller)) found = e;
    }
    // Adds to the caller's counter instead of setting it, so one counter can span several lists.
    if (examined) *examined += seen;
    return found;
}

void CPhonebookIndex::Clear() {
    m_first.clear();
    m_entries.clear();
}

void CPhonebookIndex::Build(const std::vector<const PhonebookEntry*>& entries) {
    Clear();
    // Null entries are kept here although they are not indexed, so positions and Size still agree
    // with the caller's list.
    m_entries = entries;
    m_first.reserve(entries.size() * 2);
    for (size_t i = 0; i < entries.size(); ++i) {
        if (!entries[i]) continue;
        for (const PhoneNumberEntry& n : entries[i]->numbers) {
            const size_t len = wcsnlen16(n.number, 20);
            if (len) m_first.emplace(std::u16string(n.number, len), i); // keeps the first
        }
    }
}

// Runs every probe instead of stopping at the first hit, because the earliest contact must win: if
// the whole number is at position 7 and a shortened one at position 2, the result is entry 2. The
// start value of best, the list size, means nothing found.
const PhonebookEntry* CPhonebookIndex::Find(const WCHAR* caller, int* probes) const {
    if (!caller || !caller[0] || m_first.empty()) return nullptr;
    const size_t n = wcsnlen16(caller, 64);
    size_t best = m_entries.size();
    auto probe = [&](size_t from) {
        if (probes) ++*probes;
        const auto it = m_first.find(std::u16string(caller + from, n - from));
        if (it != m_first.end() && it->second < best) best = it->second;
    };
    probe(0);
    // For "+44123456" the further probes are "123456", "23456" and "3456"; d < n keeps a short
    // number from giving an empty key.
    if (caller[0] == u'+')
        for (size_t d = 3; d <= 5 && d < n; ++d)
            probe(d);
    return best < m_entries.size() ? m_entries[best] : nullptr;
}
