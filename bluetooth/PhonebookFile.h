// The phonebook files, one per phone, in "\ResidentFlash\Phonebook\": named by the phone's address
// text with '-' for every ':' and ".pb" ("00-1A-7D-DA-71-13.pb"). No header and no count: the file
// ends after its last contact. Each contact, little-endian, texts UTF-16 zero-terminated:
//   0    4  id (0 for every entry this program writes)
//   4   64  name[32]
//  68   64  name2[32] (empty)
// 132    4  numberCount
// 136    4  reserved (0)
// 140   16  reserved (written as zeros, ignored when read)
// 156  44 x numberCount numbers: type (4 bytes, 1-4) then number[20]
// So a contact takes 156 + 44 x numberCount bytes.
#pragma once

#include <cstddef>
#include <string>
#include <unordered_map>
#include <vector>

#include "bluetooth/BtEventMsg.h"

constexpr size_t PHONEBOOK_RECORD_SIZE = 156;
constexpr size_t PHONEBOOK_NUMBER_SIZE = 44;
#define PHONEBOOK_FOLDER_FORMAT u"%sPhonebook\\"
#define PHONEBOOK_ROOT u"\\ResidentFlash\\"

// "\ResidentFlash\Phonebook\" into out (cch characters).
void PhonebookFolder(WCHAR* out, size_t cch);
// The folder, the device text and ".pb"; the device text is the address with ':' already made '-'.
// False (out empty) for an empty text or one that holds a path separator.
bool PhonebookFilePath(const WCHAR* deviceText, WCHAR* out, size_t cch);
// "XX:XX:..." -> "XX-XX-...", at most cch - 1 characters.
void AddressToDeviceText(const WCHAR* address, WCHAR* out, size_t cch);

// The bytes of one contact as the file holds them (numberCount from its number list).
void AppendPhonebookEntry(std::vector<BYTE>* out, const PhonebookEntry& entry);

// Reads contacts while a whole 156-byte record remains. A contact whose numbers would run past the
// end of the data ends the reading there (that contact is dropped). Names and numbers are cut
// inside their fields even when the file has no terminator. Returns the contacts read, each a heap
// record the caller owns.
std::vector<PhonebookEntry*> ParsePhonebook(const BYTE* data, size_t size);

// A caller number N matches a stored number M when they are equal, or when N begins with '+', is
// 3 to 5 characters longer than M and ends with M (an international prefix in front of it).
bool PhoneNumberMatches(const WCHAR* caller, const WCHAR* stored);
bool ContactHasNumber(const PhonebookEntry& entry, const WCHAR* caller);
// The first contact of entries[0..count) with a number matching caller; null when none. examined
// (optional) counts the contacts looked at.
const PhonebookEntry* FindContactByNumber(const PhonebookEntry* const* entries, size_t count,
                                          const WCHAR* caller, int* examined);

// The same lookup by index: a matching stored number is the caller's number itself or, after a
// '+', the caller's number less its first 3, 4 or 5 characters, so a lookup is at most four probes
// of a table built once per list. Find gives the first matching entry in list order, as
// FindContactByNumber does.
class CPhonebookIndex {
  public:
    void Clear();
    void Build(const std::vector<const PhonebookEntry*>& entries);
    const PhonebookEntry* Find(const WCHAR* caller, int* probes) const;
    size_t Size() const { return m_entries.size(); }

  private:
    std::unordered_map<std::u16string, size_t> m_first; // number -> position of its first entry
    std::vector<const PhonebookEntry*> m_entries;
};
