// Fuzz target: a phonebook file as the unit reads it back. Whatever the reader took must fit in
// the bytes it was given, with names and numbers ending within their fields; the caller lookup
// over the contacts read must agree between the index and the scan.
#include <cstdio>
#include <cstdlib>

#include "bluetooth/PhonebookFile.h"
#include "platform/Text.h"
#include "tests/fuzz/FuzzDriver.h"

namespace {

[[noreturn]] void Fail(const char* what) {
    std::fprintf(stderr, "fuzz_phonebook_file: %s\n", what);
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<PhonebookEntry*> entries = ParsePhonebook(data, size);
    size_t used = 0;
    std::vector<const PhonebookEntry*> ptrs;
    for (const PhonebookEntry* e : entries) {
        used += PHONEBOOK_RECORD_SIZE + e->numbers.size() * PHONEBOOK_NUMBER_SIZE;
        if (wcsnlen16(e->name, 32) == 32 || wcsnlen16(e->name2, 32) == 32) Fail("name not terminated");
        if (e->numberCount != e->numbers.size()) Fail("number count differs from the numbers read");
        for (const PhoneNumberEntry& n : e->numbers)
            if (wcsnlen16(n.number, 20) == 20) Fail("number not terminated");
        ptrs.push_back(e);
    }
    if (used > size) Fail("read past the end");
    if (!ptrs.empty()) {
        CPhonebookIndex index;
        index.Build(ptrs);
        for (const PhonebookEntry* e : ptrs)
            for (const PhoneNumberEntry& n : e->numbers) {
                WCHAR caller[24] = u"+49";
                for (size_t i = 0; i < 19 && n.number[i]; ++i)
                    caller[3 + i] = n.number[i];
                caller[22] = 0;
                for (const WCHAR* c :
                     {static_cast<const WCHAR*>(n.number), static_cast<const WCHAR*>(caller)})
                    if (index.Find(c, nullptr) != FindContactByNumber(ptrs.data(), ptrs.size(), c, nullptr))
                        Fail("index and scan disagree");
            }
    }
    for (PhonebookEntry* e : entries)
        delete e;
    return 0;
}

std::vector<std::vector<uint8_t>> FuzzSeeds() {
    std::vector<std::vector<uint8_t>> seeds;
    std::vector<uint8_t> s;
    PhonebookEntry a{};
    BtCopyText(a.name, u"Office");
    PhoneNumberEntry n{};
    n.type = 2;
    BtCopyText(n.number, u"0301234");
    a.numbers = {n, n};
    BtCopyText(a.numbers[1].number, u"+491234567");
    PhonebookEntry b{};
    BtCopyText(b.name, u"Empty");
    AppendPhonebookEntry(&s, a);
    AppendPhonebookEntry(&s, b);
    seeds.push_back(s);
    seeds.push_back(std::vector<uint8_t>(s.begin(), s.begin() + 156));
    return seeds;
}

MIREVO_FUZZ_MAIN(20000)
