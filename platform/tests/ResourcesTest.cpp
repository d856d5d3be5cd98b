// String tables and binary resources: the program's own and a table compiled from test fixtures.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/Windows.h"
#include "platform/detail/ResourceTable.h"

// Built from the test fixtures and linked in, so only the declaration is needed here. The fixture
// registers and unregisters the table by this same pointer.
const plat::detail::ResourceTable* MirevoTestResources();

namespace {

// The fixture table is registered only while a test of this class runs, so lookups see it beside
// the program's own table, and other tests do not.
class ResourcesTest : public ::testing::Test {
protected:
    void SetUp() override { plat::detail::RegisterResourceTable(MirevoTestResources()); }
    void TearDown() override { plat::detail::UnregisterResourceTable(MirevoTestResources()); }

    // With a buffer size of 0, LoadString stores a pointer to the text itself where the buffer
    // would be, hence the cast of &p. The pointer tells a missing text from an empty one: id 907
    // gives a non-null p and n = 0, while 2915 leaves p null and yields "<missing>". The length
    // check also demands a terminated text without embedded zeros.
    static std::u16string Text(UINT id) {
        const WCHAR* p = nullptr;
        int n = LoadString(nullptr, id, reinterpret_cast<LPWSTR>(&p), 0);
        if (!p) return u"<missing>";
        EXPECT_EQ(static_cast<size_t>(n), wcslen16(p));
        return std::u16string(p, static_cast<size_t>(n));
    }
};

TEST_F(ResourcesTest, TheProgramsOwnNamesAreCompiledIn) {
    // Only the program's table: these ids are not in the test fixture.
    EXPECT_EQ(u"MirevoUI", Text(1 + 0)); // the fixture has id 1 too, but the program's table wins
    EXPECT_EQ(u"MIREVOUI", Text(2));
    EXPECT_EQ(u"Call ", Text(126));
    EXPECT_EQ(u"Press RES button to \ncomplete update.", Text(226));
    HINSTANCE self = GetModuleHandle(nullptr);
    WCHAR title[100];
    // The count leaves out the terminator: "MirevoUI" is 8 units, though 9 are written.
    EXPECT_EQ(8, LoadString(self, 1, title, 100));
    EXPECT_EQ(u"MirevoUI", std::u16string(title));
}

// An id is the language index times 1000 plus the text's own id: 11915 is text 915 of language 11
// (Russian), 2901 is text 901 of language 2 (Chinese).
TEST_F(ResourcesTest, TextIdsResolvePerLanguageBlock) {
    struct Case {
        UINT id;
        const char16_t* text;
    } cases[] = {
        {915, u"USB HUB is unsupported"},
        {11915, u"USB-\u043a\u043e\u043d\u0446\u0435\u043d\u0442\u0440\u0430\u0442\u043e\u0440 \u043d\u0435 "
                u"\u043f\u043e\u0434\u0434\u0435\u0440\u0436\u0438\u0432\u0430\u0435\u0442\u0441\u044f"},
        {2901, u"\u7b2c\u4e00"},
        {11901, u"\u041f\u0435\u0440\u0432\u044b\u0439"},
        {2905, u"\U0001F600 wide"}, // a surrogate pair in UTF-16
        {905, u"Tab\there"},
        {906, u"Line\r\nBreak \\ end "},
        {907, u""},
        {2915, u"<missing>"}, // in English and Russian, not in Chinese: no fallback
        {1901, u"<missing>"}, // index 1 holds no texts
        {3901, u"<missing>"}, // a language whose table lacks the id
        {999, u"<missing>"},
        {65535, u"<missing>"},
    };
    // The id goes into the failure message because "<missing>" is the expected text of several
    // cases.
    for (const Case& c : cases)
        EXPECT_EQ(std::u16string(c.text), Text(c.id)) << c.id;
}

TEST_F(ResourcesTest, MissingTextsGiveTheFailureValue) {
    // Filled beforehand, so that a zero in buf[0] can only come from the failing call.
    WCHAR buf[8] = {u'x', u'x'};
    SetLastError(0);
    EXPECT_EQ(0, LoadString(nullptr, 2915, buf, 8));
    EXPECT_EQ(0, buf[0]);
    EXPECT_EQ(static_cast<DWORD>(ERROR_RESOURCE_NAME_NOT_FOUND), GetLastError());
    // A non-null start value shows that a failed lookup overwrites the pointer with null.
    const WCHAR* p = u"stale";
    EXPECT_EQ(0, LoadString(nullptr, 2915, reinterpret_cast<LPWSTR>(&p), 0));
    EXPECT_EQ(nullptr, p);
    EXPECT_EQ(nullptr, plat::LoadStringPointer(nullptr, 2915));
    EXPECT_EQ(22, LoadString(nullptr, 915, nullptr, 0)); // no place for the pointer: only the length
}

TEST_F(ResourcesTest, CopyingFormTruncatesAndTerminates) {
    // Room for four units and the terminator. The result is the 4 units copied, not the full
    // length of 22.
    WCHAR buf[5];
    EXPECT_EQ(4, LoadString(nullptr, 915, buf, 5));
    EXPECT_EQ(u"USB ", std::u16string(buf));
    // Only the terminator fits, so the result is 0 although the text exists.
    WCHAR one[1] = {u'x'};
    EXPECT_EQ(0, LoadString(nullptr, 915, one, 1));
    EXPECT_EQ(0, one[0]);
}

TEST_F(ResourcesTest, BinaryResourcesByTypeNameOrNumber) {
    // Type names match in any case, and "#900" is the string form of the number 900. All three
    // spellings must give the identical handle.
    HRSRC r = FindResource(nullptr, MAKEINTRESOURCE(900), u"TXT");
    ASSERT_NE(nullptr, r);
    EXPECT_EQ(r, FindResource(nullptr, MAKEINTRESOURCE(900), u"txt"));
    EXPECT_EQ(r, FindResource(nullptr, u"#900", u"Txt"));
    HGLOBAL g = LoadResource(nullptr, r);
    ASSERT_NE(nullptr, g);
    ASSERT_EQ(4u, SizeofResource(nullptr, r));
    // The resource is raw bytes with no terminator, so the length is passed explicitly.
    EXPECT_EQ(std::string("GBK!"), std::string(static_cast<const char*>(LockResource(g)), 4));

    HRSRC icon = FindResource(nullptr, MAKEINTRESOURCE(3), RT_ICON);
    ASSERT_NE(nullptr, icon);
    EXPECT_EQ(5u, SizeofResource(nullptr, icon));

    // The type exists but the id does not, which gives a different error from the unknown type
    // below.
    EXPECT_EQ(nullptr, FindResource(nullptr, MAKEINTRESOURCE(901), u"TXT"));
    EXPECT_EQ(static_cast<DWORD>(ERROR_RESOURCE_NAME_NOT_FOUND), GetLastError());
    EXPECT_EQ(nullptr, FindResource(nullptr, MAKEINTRESOURCE(136), u"NOSUCHTYPE"));
    EXPECT_EQ(static_cast<DWORD>(ERROR_RESOURCE_TYPE_NOT_FOUND), GetLastError());
    EXPECT_EQ(nullptr, FindResource(nullptr, MAKEINTRESOURCE(900), RT_RCDATA));
    // A forged resource handle is refused, not read.
    int junk = 0;
    EXPECT_EQ(nullptr, LoadResource(nullptr, reinterpret_cast<HRSRC>(&junk)));
    EXPECT_EQ(0u, SizeofResource(nullptr, reinterpret_cast<HRSRC>(&junk)));
}

// The compiler refuses bad tables with a message naming the line.
TEST(ResourceCompiler, RefusesBadTables) {
    namespace fs = std::filesystem;
    // mkdtemp writes the final name over the X's, so this must be a writable array.
    char templ[] = "/tmp/mirevo-rescomp-XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(templ));
    std::string dir = templ;
    // The first two fields become the contents of languages.txt and en.txt; message is a part of
    // the expected error output.
    struct Case {
        const char* languages;
        const char* en;
        const char* message;
    } cases[] = {
        {"0\ten.txt\n", "1\tok\n1\tagain\n", "en.txt:2: error: text id 1 given twice"},
        {"0\ten.txt\n", "1000\ttoo big\n", "en.txt:1: error: text id 1000 is above 999"},
        {"0\ten.txt\n", "5 no tab\n", "en.txt:1: error: expected ID<TAB>TEXT"},
        {"0\ten.txt\n", "5\tbad \\q escape\n", "en.txt:1: error: unknown escape \\q"},
        {"0\ten.txt\n", "5\t\xC3\x28\n", "en.txt:1: error: the text is not valid UTF-8"},
        {"1\ten.txt\n", "5\tx\n", "languages.txt:1: error: language index 1 is not usable"},
        {"0\tmissing.txt\n", "", "cannot read"},
    };
    for (const Case& c : cases) {
        // Each stream is a temporary that closes at the end of its statement, so the file is
        // complete before the compiler reads it.
        std::ofstream(dir + "/languages.txt", std::ios::trunc) << c.languages;
        std::ofstream(dir + "/en.txt", std::ios::trunc) << c.en;
        std::string cmd = std::string(MIREVO_RESCOMP) + " --out " + dir + "/out.cpp --strings " + dir +
                          " 2>" + dir + "/err.txt";
        EXPECT_NE(0, system(cmd.c_str())) << c.message;
        std::ifstream err(dir + "/err.txt");
        std::string msg((std::istreambuf_iterator<char>(err)), std::istreambuf_iterator<char>());
        // A substring search, since other text such as the folder may stand before the message.
        EXPECT_NE(std::string::npos, msg.find(c.message)) << msg;
    }
    // The same command line with good tables must succeed, which shows that the refusals above
    // came from the tables. It also covers a comment line in languages.txt.
    std::ofstream(dir + "/languages.txt", std::ios::trunc) << "# ok\n0\ten.txt\n";
    std::ofstream(dir + "/en.txt", std::ios::trunc) << "1\tfine\n";
    std::string cmd = std::string(MIREVO_RESCOMP) + " --out " + dir + "/out.cpp --strings " + dir;
    EXPECT_EQ(0, system(cmd.c_str()));
    EXPECT_TRUE(fs::exists(dir + "/out.cpp"));
    fs::remove_all(dir);
}

} // namespace
