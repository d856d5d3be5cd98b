// The virtual phone's contact cards: vCard 2.1 properties with parameters (CHARSET, ENCODING,
// TYPE) and quoted-printable values read as the same names as plain vCard 3.0 ones.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "sim/bluetooth/VirtualPhone.h"

namespace {

// Each case writes one card text to a temporary file, has LoadContacts parse it, and checks the
// contacts or the reason that comes back. A refused file ends as an empty list with the loader's
// text in why, so both outcomes can be asserted from one call. The rows of the table differ in
// version, parameters and encoding, yet go through the same checks.
std::vector<btsim::Contact> Read(const std::string& cards, std::string* why) {
    // One file per process: ctest runs the cases of this file side by side.
    const std::string path = ::testing::TempDir() + "cards." + std::to_string(::getpid()) + ".vcf";
    {
        // Binary mode keeps the CR LF ends as the rows spell them, and the inner block closes the
        // stream, so the whole text is written before LoadContacts opens the path.
        std::ofstream out(path, std::ios::binary);
        out << cards;
    }
    std::vector<btsim::Contact> list;
    if (!btsim::LoadContacts(path, &list, why)) list.clear();
    std::remove(path.c_str());
    return list;
}

TEST(VirtualPhoneCards, NamesAndNumbersOfBothVersions) {
    struct Row {
        const char* what;
        const char* card;
        const char* family;
        const char* given;
        // The expected code follows the TEL type: 12 for CELL, 11 for HOME, 16 for WORK and 10
        // when no type is given.
        int field;
        const char* number;
    };
    const Row rows[] = {
        {"3.0 plain",
         "BEGIN:VCARD\r\nVERSION:3.0\r\nN:M\xC3\xBCller;Anna;;;\r\nTEL;TYPE=CELL:0301\r\nEND:VCARD\r\n",
         "M\xC3\xBCller", "Anna", 12, "0301"},
        {"2.1 with a charset",
         "BEGIN:VCARD\r\nVERSION:2.1\r\nN;CHARSET=UTF-8:M\xC3\xBCller;Anna;;;\r\nTEL;CELL:0301\r\nEND:"
         "VCARD\r\n",
         "M\xC3\xBCller", "Anna", 12, "0301"},
        {"2.1 quoted-printable with a soft line break",
         "BEGIN:VCARD\r\nVERSION:2.1\r\nN;CHARSET=UTF-8;ENCODING=QUOTED-PRINTABLE:=E5=BC=A0;=E4=\r\n=BC=9F;;;"
         "\r\n"
         "TEL;HOME:0302\r\nEND:VCARD\r\n",
         "\xE5\xBC\xA0", "\xE4\xBC\x9F", 11, "0302"},
        {"2.1 full name only, with a charset",
         "BEGIN:VCARD\r\nVERSION:2.1\r\nFN;CHARSET=UTF-8:Bruno\r\nTEL;WORK;VOICE:0303\r\nEND:VCARD\r\n", "",
         "Bruno", 16, "0303"},
        {"lower-case property and parameter",
         "begin:vcard\nversion:2.1\nn;charset=utf-8:Roth;Eva\ntel:0304\nend:vcard\n", "Roth", "Eva", 10,
         "0304"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        std::string why;
        const auto list = Read(r.card, &why);
        // These have to be ASSERTs, as the checks below index element 0 and an empty list would be
        // read out of bounds.
        ASSERT_EQ(1u, list.size()) << why;
        EXPECT_EQ(r.family, list[0].family);
        EXPECT_EQ(r.given, list[0].given);
        ASSERT_EQ(1u, list[0].numbers.size());
        EXPECT_EQ(r.field, list[0].numbers[0].first);
        EXPECT_EQ(r.number, list[0].numbers[0].second);
    }
}

TEST(VirtualPhoneCards, ACardWithoutItsEndIsRefused) {
    std::string why;
    EXPECT_TRUE(Read("BEGIN:VCARD\r\nVERSION:2.1\r\nN;CHARSET=UTF-8:Roth;Eva\r\n", &why).empty());
    EXPECT_NE(std::string::npos, why.find("END:VCARD")) << why;
}

} // namespace
