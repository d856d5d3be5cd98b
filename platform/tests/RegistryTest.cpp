/*
 * Drives the registry calls against a text file that the tests write, reload, damage and delete,
 * checking both what the calls return and what the file holds. Values go in and come back through
 * small typed helpers; flushing a key, or closing one that was written through, saves the tree.
 * Reopen loads the tree from the file again, so what is read after it came from disk and not from
 * memory. Injected failures show which data survives a save or a write that does not succeed.
 * Handles returned by the create helper belong to the caller, who closes them.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/Log.h"
#include "platform/Registry.h"
#include "platform/Text.h"
#include "platform/testing/RegistryFileTest.h"

namespace {

namespace fs = std::filesystem;
using plattest::ReadAll;
using plattest::WriteAll;

class RegistryTest : public plattest::RegistryFileTest {
protected:
    RegistryTest() : RegistryFileTest("mirevo_reg_") {}
    // A failure is recorded but does not end the test; the handle returned is then whatever the
    // call left, at first null.
    HKEY Create(HKEY root, const WCHAR* path) {
        HKEY k = nullptr;
        EXPECT_EQ(RegCreateKeyEx(root, path, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr), ERROR_SUCCESS);
        return k;
    }
    // The size is in bytes and includes the terminator: the 8 characters of "skin.skn" make (8 +
    // 1) * 2 = 18. The store keeps the bytes as given, so a string written without its terminator
    // stays without one.
    static LONG SetString(HKEY k, const WCHAR* name, const WCHAR* text) {
        return RegSetValueEx(k, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text),
                             static_cast<DWORD>((wcslen16(text) + 1) * 2));
    }
    static LONG SetDword(HKEY k, const WCHAR* name, DWORD v) {
        return RegSetValueEx(k, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&v), 4);
    }
    // The fallback stands for a failed query. It is also a possible value, so a test that must
    // tell the two apart passes its own.
    static DWORD GetDword(HKEY k, const WCHAR* name, DWORD fallback = 0xFFFFFFFF) {
        DWORD v = 0, size = 4, type = 0;
        if (RegQueryValueEx(k, name, nullptr, &type, reinterpret_cast<BYTE*>(&v), &size) != ERROR_SUCCESS)
            return fallback;
        return v;
    }
    // Holds up to 256 characters; a longer value makes the query fail and reads as "<missing>".
    // The length search is bounded by the bytes returned, so a value without a terminator is read
    // correctly too.
    static std::u16string GetString(HKEY k, const WCHAR* name) {
        WCHAR buf[256] = {};
        DWORD size = sizeof buf, type = 0;
        if (RegQueryValueEx(k, name, nullptr, &type, reinterpret_cast<BYTE*>(buf), &size) != ERROR_SUCCESS)
            return u"<missing>";
        return std::u16string(buf, wcsnlen16(buf, size / 2));
    }
};

TEST_F(RegistryTest, NamesIgnoreCaseAndQueriesReportSizes) {
    // The trailing backslash adds no level: the same key is opened below without it and in other
    // case.
    HKEY k = Create(HKEY_CURRENT_USER, u"Software\\QUORELUI\\");
    ASSERT_EQ(SetString(k, u"strSkinFileName", u"skin.skn"), ERROR_SUCCESS);
    ASSERT_EQ(SetDword(k, u"dwVolMedia", 12), ERROR_SUCCESS);

    HKEY again = nullptr;
    ASSERT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, u"SOFTWARE\\quorelui", 0, KEY_READ, &again), ERROR_SUCCESS);
    EXPECT_EQ(GetDword(again, u"DWVOLMEDIA"), 12u);

    DWORD type = 0, size = 0;
    // With no buffer the call succeeds and reports the type and the size, which is how a caller
    // learns how much to allocate.
    EXPECT_EQ(RegQueryValueEx(again, u"strSkinFileName", nullptr, &type, nullptr, &size), ERROR_SUCCESS);
    EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
    EXPECT_EQ(size, 18u); // (8 + 1) * 2, terminator included as the writer gave it
    BYTE small[4];
    size = sizeof small;
    // A buffer that is too small is an error, yet the size still comes back as the 18 bytes
    // needed.
    EXPECT_EQ(RegQueryValueEx(again, u"strSkinFileName", nullptr, &type, small, &size), ERROR_MORE_DATA);
    EXPECT_EQ(size, 18u);
    EXPECT_EQ(RegQueryValueEx(again, u"absent", nullptr, &type, small, &size), ERROR_FILE_NOT_FOUND);

    HKEY none = nullptr;
    EXPECT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, u"Software\\Nothing", 0, KEY_READ, &none), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(none, nullptr);
    RegCloseKey(again);
    RegCloseKey(k);
    // A closed handle is refused and not closed twice.
    EXPECT_EQ(RegCloseKey(k), ERROR_INVALID_HANDLE);
}

TEST_F(RegistryTest, EnumeratesKeysAndValuesInOrder) {
    HKEY k = Create(HKEY_LOCAL_MACHINE, u"Drivers\\BuiltIn");
    // Enumeration follows the order of creation: Serial comes before OemData although the alphabet
    // has it the other way round.
    RegCloseKey(Create(k, u"Serial"));
    RegCloseKey(Create(k, u"OemData"));
    SetDword(k, u"Count", 2);
    SetString(k, u"Name", u"ab");

    WCHAR name[16];
    // On the way in this is the room in characters with the terminator, on the way out the length
    // without it. It is therefore set again before each call.
    DWORD cch = 16;
    ASSERT_EQ(RegEnumKeyEx(k, 0, name, &cch, nullptr, nullptr, nullptr, nullptr), ERROR_SUCCESS);
    EXPECT_EQ(std::u16string(name), u"Serial");
    EXPECT_EQ(cch, 6u);
    cch = 3;
    // Three characters cannot hold "OemData". The failed call uses up nothing: the same index
    // works once there is room.
    EXPECT_EQ(RegEnumKeyEx(k, 1, name, &cch, nullptr, nullptr, nullptr, nullptr), ERROR_MORE_DATA);
    cch = 16;
    ASSERT_EQ(RegEnumKeyEx(k, 1, name, &cch, nullptr, nullptr, nullptr, nullptr), ERROR_SUCCESS);
    EXPECT_EQ(std::u16string(name), u"OemData");
    cch = 16;
    EXPECT_EQ(RegEnumKeyEx(k, 2, name, &cch, nullptr, nullptr, nullptr, nullptr), ERROR_NO_MORE_ITEMS);

    BYTE data[8];
    DWORD cb = sizeof data, type = 0;
    cch = 16;
    ASSERT_EQ(RegEnumValue(k, 1, name, &cch, nullptr, &type, data, &cb), ERROR_SUCCESS);
    EXPECT_EQ(std::u16string(name), u"Name");
    EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
    EXPECT_EQ(cb, 6u);
    cch = 16;
    // The name fits but the data does not. The size needed is reported, (2 + 1) * 2 = 6 bytes for
    // "ab".
    cb = 2;
    EXPECT_EQ(RegEnumValue(k, 1, name, &cch, nullptr, &type, data, &cb), ERROR_MORE_DATA);
    EXPECT_EQ(cb, 6u);
    cch = 16;
    EXPECT_EQ(RegEnumValue(k, 2, name, &cch, nullptr, nullptr, nullptr, nullptr), ERROR_NO_MORE_ITEMS);

    EXPECT_EQ(RegDeleteValue(k, u"COUNT"), ERROR_SUCCESS);
    EXPECT_EQ(RegDeleteValue(k, u"Count"), ERROR_FILE_NOT_FOUND);
    HKEY serial = nullptr;
    // Opened before the delete, to see what becomes of a handle whose key goes away.
    ASSERT_EQ(RegOpenKeyEx(k, u"Serial", 0, KEY_READ, &serial), ERROR_SUCCESS);
    EXPECT_EQ(RegDeleteKey(k, u"serial"), ERROR_SUCCESS);
    EXPECT_EQ(SetDword(serial, u"x", 1), ERROR_KEY_DELETED); // a handle into a deleted key
    cch = 16;
    // The remaining keys move up, so OemData is now at index 0. A loop that deletes while counting
    // upwards would skip keys.
    ASSERT_EQ(RegEnumKeyEx(k, 0, name, &cch, nullptr, nullptr, nullptr, nullptr), ERROR_SUCCESS);
    EXPECT_EQ(std::u16string(name), u"OemData");
    RegCloseKey(serial);
    RegCloseKey(k);
}

// A built-in part lies beneath the file: what the file lacks comes from it, what the file has wins,
// and it comes back at every load; damaged part text is refused whole.
TEST_F(RegistryTest, BuiltInPartsLieBeneathTheFile) {
    const std::u16string part = u"Windows Registry Editor Version 5.00\r\n\r\n"
                                u"[HKEY_LOCAL_MACHINE\\Time Zones\\Russian Standard Time]\r\n"
                                u"\"Std\"=\"Russian Standard Time\"\r\n"
                                u"\"TZI\"=hex:4c,ff,ff,ff,00,00,00,00\r\n"
                                u"[HKEY_LOCAL_MACHINE\\Time Zones\\UTC]\r\n"
                                u"\"Std\"=\"Coordinated Universal Time\"\r\n";
    // The user's value is in place before the part is registered, so the merge meets an existing
    // value and has to leave it alone.
    plat::RegistryOpenFile(file_.string());
    HKEY k = Create(HKEY_LOCAL_MACHINE, u"Time Zones\\UTC");
    ASSERT_EQ(SetString(k, u"Std", u"changed by the user"), ERROR_SUCCESS);
    RegCloseKey(k);
    ASSERT_TRUE(plat::RegisterRegistryPart("zones", part));
    // Unregisters the part even when an ASSERT leaves the test early; a part outlives the test
    // otherwise and would show up in the trees of later tests.
    struct Guard {
        ~Guard() { plat::UnregisterRegistryPart("zones"); }
    } guard;

    // Looks for one key that the part alone supplies and one that both have. An ASSERT in here
    // ends the lambda and not the test.
    auto check = [&](const char* when) {
        SCOPED_TRACE(when);
        HKEY z = nullptr;
        ASSERT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, u"Time Zones\\russian standard time", 0, KEY_READ, &z),
                  ERROR_SUCCESS);
        EXPECT_EQ(GetString(z, u"Std"), u"Russian Standard Time");
        BYTE tzi[16] = {};
        DWORD size = sizeof tzi, type = 0;
        EXPECT_EQ(RegQueryValueEx(z, u"TZI", nullptr, &type, tzi, &size), ERROR_SUCCESS);
        EXPECT_EQ(type, static_cast<DWORD>(REG_BINARY));
        EXPECT_EQ(size, 8u);
        EXPECT_EQ(tzi[0], 0x4c);
        RegCloseKey(z);
        ASSERT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, u"Time Zones\\UTC", 0, KEY_READ, &z), ERROR_SUCCESS);
        EXPECT_EQ(GetString(z, u"Std"), u"changed by the user") << "the file's value wins";
        RegCloseKey(z);
    };
    check("merged at once");
    plat::RegistryOpenFile(file_.string());
    check("merged again at the next load");
    // Both the tree in memory and the file are discarded, so the user's change is gone and the
    // part's own value shows through.
    plat::RegistryReset();
    std::filesystem::remove(file_);
    plat::RegistryOpenFile(file_.string());
    HKEY z = nullptr;
    ASSERT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, u"Time Zones\\UTC", 0, KEY_READ, &z), ERROR_SUCCESS);
    EXPECT_EQ(GetString(z, u"Std"), u"Coordinated Universal Time") << "a fresh unit has the part's value";
    RegCloseKey(z);

    plat::LogCapture log;
    EXPECT_FALSE(plat::RegisterRegistryPart("bad", u"Windows Registry Editor Version 5.00\r\n[nowhere]\r\n"));
    EXPECT_TRUE(log.Contains("registry part bad is damaged at line 2"));
}

TEST_F(RegistryTest, RoundTripThroughTheFile) {
    plat::RegistryOpenFile(file_.string());
    HKEY k = Create(HKEY_CURRENT_USER, u"Software\\QUORELUI");
    const BYTE bin[20] = {3, 6, 2, 9, 8, 4, 23, 0, 0, 0, 0xFF, 0x80, 1, 2, 3, 4, 5, 6, 7, 8};
    // Covers what needs care in the text form: a backslash and quotes, which are escaped, a
    // character of three UTF-8 bytes, and one that is a surrogate pair in UTF-16 and four bytes in
    // UTF-8.
    const WCHAR tricky[] = u"C:\\path \"quoted\" \u4e2d\U0001F600";
    ASSERT_EQ(SetDword(k, u"idLanguage", 42), ERROR_SUCCESS);
    ASSERT_EQ(SetString(k, u"strSkinFileName", tricky), ERROR_SUCCESS);
    ASSERT_EQ(SetString(k, u"strEmpty", u""), ERROR_SUCCESS);
    ASSERT_EQ(RegSetValueEx(k, u"idUIList", 0, REG_BINARY, bin, sizeof bin), ERROR_SUCCESS);
    // Strings that cannot be written plainly: a line break, no terminator.
    ASSERT_EQ(SetString(k, u"multi", u"a\r\nb"), ERROR_SUCCESS);
    // Four bytes are two characters and no terminator. The quoted form could not record that the
    // terminator is absent, so the value is saved as raw bytes.
    ASSERT_EQ(RegSetValueEx(k, u"noterm", 0, REG_SZ, reinterpret_cast<const BYTE*>(u"xy"), 4), ERROR_SUCCESS);
    ASSERT_EQ(SetDword(k, u"with \"quote\"", 7), ERROR_SUCCESS);
    RegCloseKey(Create(HKEY_LOCAL_MACHINE, u"Empty\\Leaf")); // an empty key survives too
    RegCloseKey(k); // a key written through: the file is saved

    const std::string text = ReadAll(file_);
    // A search from the end that is limited to position 0 tests whether the text starts with the
    // header.
    EXPECT_EQ(text.rfind("Windows Registry Editor Version 5.00\r\n\r\n", 0), 0u);
    EXPECT_NE(text.find("[HKEY_CURRENT_USER\\Software\\QUORELUI]\r\n"), std::string::npos);
    // 42 is 2a in hexadecimal, padded to eight digits.
    EXPECT_NE(text.find("\"idLanguage\"=dword:0000002a\r\n"), std::string::npos);
    EXPECT_NE(text.find("\"strSkinFileName\"=\"C:\\\\path \\\"quoted\\\" \xe4\xb8\xad\xf0\x9f\x98\x80\"\r\n"),
              std::string::npos);
    EXPECT_NE(text.find("\"strEmpty\"=\"\"\r\n"), std::string::npos);
    EXPECT_NE(text.find("\"idUIList\"=hex:03,06,02,09,08,04,17,00,00,00,ff,80,01,02,03,04,05,06,07,08\r\n"),
              std::string::npos);
    // The UTF-16 units of "xy", low byte first: 78,00 and 79,00.
    EXPECT_NE(text.find("\"noterm\"=hex(1):78,00,79,00\r\n"), std::string::npos);
    EXPECT_NE(text.find("\"multi\"=hex(1):"), std::string::npos);
    EXPECT_NE(text.find("[HKEY_LOCAL_MACHINE\\Empty\\Leaf]"), std::string::npos);

    Reopen();
    HKEY r = nullptr;
    ASSERT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, u"Software\\QUORELUI", 0, KEY_READ, &r), ERROR_SUCCESS);
    EXPECT_EQ(GetDword(r, u"idLanguage"), 42u);
    EXPECT_EQ(GetString(r, u"strSkinFileName"), tricky);
    EXPECT_EQ(GetString(r, u"strEmpty"), u"");
    EXPECT_EQ(GetString(r, u"multi"), u"a\r\nb");
    EXPECT_EQ(GetDword(r, u"with \"quote\""), 7u);
    BYTE got[32];
    DWORD size = sizeof got, type = 0;
    ASSERT_EQ(RegQueryValueEx(r, u"idUIList", nullptr, &type, got, &size), ERROR_SUCCESS);
    EXPECT_EQ(type, static_cast<DWORD>(REG_BINARY));
    ASSERT_EQ(size, sizeof bin);
    EXPECT_EQ(std::memcmp(got, bin, sizeof bin), 0);
    // The previous query left its result here, 20, so the room is stated anew.
    size = sizeof got;
    ASSERT_EQ(RegQueryValueEx(r, u"noterm", nullptr, &type, got, &size), ERROR_SUCCESS);
    EXPECT_EQ(size, 4u);
    HKEY leaf = nullptr;
    EXPECT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, u"Empty\\Leaf", 0, KEY_READ, &leaf), ERROR_SUCCESS);
    RegCloseKey(leaf);
    RegCloseKey(r);
    // Saving what was loaded gives the same text again.
    ASSERT_TRUE(plat::RegistrySave());
    // Byte for byte the same text means that neither the order of keys nor the form of a value
    // shifts from one save to the next.
    EXPECT_EQ(ReadAll(file_), text);
}

TEST_F(RegistryTest, LongBinaryValuesWrapAndReadBack) {
    plat::RegistryOpenFile(file_.string());
    HKEY k = Create(HKEY_CURRENT_USER, u"Software\\Big");
    std::vector<BYTE> big(300);
    // The product is cut to a byte, so the values run through the range: index 37 gives 259 and is
    // stored as 3.
    for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<BYTE>(i * 7);
    ASSERT_EQ(RegSetValueEx(k, u"blob", 0, REG_BINARY, big.data(), static_cast<DWORD>(big.size())), ERROR_SUCCESS);
    ASSERT_EQ(RegFlushKey(k), ERROR_SUCCESS);
    RegCloseKey(k);
    const std::string text = ReadAll(file_);
    // A long value goes on over several lines, each broken after a comma with a backslash and
    // continued after two blanks.
    EXPECT_NE(text.find(",\\\r\n  "), std::string::npos);
    std::istringstream lines(text);
    // getline splits at the line feed and leaves the carriage return, so 81 here is 80 characters
    // of text.
    for (std::string line; std::getline(lines, line);) EXPECT_LE(line.size(), 81u) << line;

    Reopen();
    ASSERT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, u"Software\\Big", 0, KEY_READ, &k), ERROR_SUCCESS);
    // More room than the 300 bytes needed, then cut to the size reported, so the comparison checks
    // the length as well as the contents.
    std::vector<BYTE> got(400);
    DWORD size = static_cast<DWORD>(got.size());
    ASSERT_EQ(RegQueryValueEx(k, u"blob", nullptr, nullptr, got.data(), &size), ERROR_SUCCESS);
    got.resize(size);
    EXPECT_EQ(got, big);
    RegCloseKey(k);
}

TEST_F(RegistryTest, OnlyWrittenKeysSaveOnClose) {
    plat::RegistryOpenFile(file_.string());
    HKEY k = Create(HKEY_CURRENT_USER, u"Software\\A");
    RegCloseKey(k);
    ASSERT_TRUE(fs::exists(file_));
    // With the file gone, a save on the next close would give itself away by creating it again.
    fs::remove(file_);
    ASSERT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, u"Software\\A", 0, KEY_READ, &k), ERROR_SUCCESS);
    RegCloseKey(k); // only read through: nothing is written
    EXPECT_FALSE(fs::exists(file_));
}

TEST_F(RegistryTest, SaveStoppedBeforeRenameKeepsTheOldFile) {
    plat::RegistryOpenFile(file_.string());
    HKEY k = Create(HKEY_CURRENT_USER, u"Software\\QUORELUI");
    SetDword(k, u"dwVolMedia", 10);
    ASSERT_EQ(RegFlushKey(k), ERROR_SUCCESS);
    const std::string before = ReadAll(file_);

    SetDword(k, u"dwVolMedia", 20);
    // Lets the save get as far as the rename and fail there. The named file is replaced only by
    // that last step, so its earlier contents stay whole.
    plat::RegistryFailNextSaveBeforeRename();
    {
        plat::LogCapture cap;
        EXPECT_EQ(RegFlushKey(k), ERROR_WRITE_FAULT);
        EXPECT_TRUE(cap.Contains("REG:ERROR:"));
    }
    EXPECT_EQ(ReadAll(file_), before);

    Reopen(); // the power went before anything else was saved
    ASSERT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, u"Software\\QUORELUI", 0, KEY_READ, &k), ERROR_SUCCESS);
    // 10 was saved and 20 was not, so the reload gives 10.
    EXPECT_EQ(GetDword(k, u"dwVolMedia"), 10u);
    RegCloseKey(k);
}

TEST_F(RegistryTest, FailedSaveIsRepeatedByTheNextFlush) {
    plat::RegistryOpenFile(file_.string());
    HKEY k = Create(HKEY_CURRENT_USER, u"Software\\QUORELUI");
    SetDword(k, u"v", 1);
    plat::RegistryFailNextSaveBeforeRename();
    EXPECT_EQ(RegFlushKey(k), ERROR_WRITE_FAULT);
    // No save has succeeded yet, so there is no older file either.
    EXPECT_FALSE(fs::exists(file_));
    // Nothing was written in between. The flush still saves because a failed save leaves the
    // changes marked as unsaved.
    EXPECT_EQ(RegFlushKey(k), ERROR_SUCCESS);
    RegCloseKey(k);
    Reopen();
    ASSERT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, u"Software\\QUORELUI", 0, KEY_READ, &k), ERROR_SUCCESS);
    EXPECT_EQ(GetDword(k, u"v"), 1u);
    RegCloseKey(k);
}

TEST_F(RegistryTest, FailNextWritesRefusesValues) {
    HKEY k = Create(HKEY_CURRENT_USER, u"Software\\QUORELUI");
    // The next two writes are refused and the third goes through; the count runs down by itself.
    plat::RegistryFailNextWrites(2);
    EXPECT_EQ(SetDword(k, u"a", 1), ERROR_WRITE_FAULT);
    EXPECT_EQ(SetDword(k, u"b", 2), ERROR_WRITE_FAULT);
    EXPECT_EQ(SetDword(k, u"c", 3), ERROR_SUCCESS);
    // The refused value was not stored in memory either, so the query falls back to 99.
    EXPECT_EQ(GetDword(k, u"a", 99), 99u);
    EXPECT_EQ(GetDword(k, u"c"), 3u);
    RegCloseKey(k);
}

TEST_F(RegistryTest, DamagedOrMissingFileLoadsEmptyWithOneLine) {
    using namespace std::string_literals;
    // Strings and not plain pointers, because one case has a zero byte inside and would end there;
    // the s suffix keeps its full length. Other cases are a bad digit, half a hex byte, a
    // continuation with nothing after it, an unclosed quote or bracket, an unknown root and a
    // dword of nine digits.
    const std::string damaged[] = {
        "",
        "not a registry\r\n",
        "Windows Registry Editor Version 5.00\r\n\r\n\"v\"=dword:1\r\n",            // value before any key
        "Windows Registry Editor Version 5.00\r\n[HKEY_CURRENT_USER\\S]\r\n\"v\"=dword:xyz\r\n",
        "Windows Registry Editor Version 5.00\r\n[HKEY_CURRENT_USER\\S]\r\n\"v\"=hex:01,0\r\n",
        "Windows Registry Editor Version 5.00\r\n[HKEY_CURRENT_USER\\S]\r\n\"v\"=hex:01,\\\r\n",
        "Windows Registry Editor Version 5.00\r\n[HKEY_CURRENT_USER\\S]\r\n\"v=\"abc\r\n",
        "Windows Registry Editor Version 5.00\r\n[HKEY_NOWHERE\\S]\r\n",
        "Windows Registry Editor Version 5.00\r\n[HKEY_CURRENT_USER\\S\r\n",
        "Windows Registry Editor Version 5.00\r\n[HKEY_CURRENT_USER\\S]\r\n\"v\"=dword:123456789\r\n",
        // Value names no call can ask for.
        "Windows Registry Editor Version 5.00\r\n[HKEY_CURRENT_USER\\S]\r\n\"id\0x\"=dword:1\r\n"s,
        "Windows Registry Editor Version 5.00\r\n[HKEY_CURRENT_USER\\S]\r\n\"a\x01\"=dword:1\r\n",
    };
    for (const std::string& text : damaged) {
        WriteAll(file_, text);
        // Created before the reload so that it catches the one line logged.
        plat::LogCapture cap;
        Reopen();
        EXPECT_EQ(cap.Lines().size(), 1u) << text;
        HKEY k = nullptr;
        // In several cases the key line itself is well formed and the damage comes after it. The
        // key is absent all the same: a damaged file is dropped whole and not read up to the bad
        // line.
        EXPECT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, u"S", 0, KEY_READ, &k), ERROR_FILE_NOT_FOUND) << text;
        EXPECT_EQ(ReadAll(file_), text); // loading never rewrites the file
    }
    fs::remove(file_);
    plat::LogCapture cap;
    Reopen();
    EXPECT_EQ(cap.Lines().size(), 1u);
    // A file that does not exist is reported in the same way, and loading does not create it.
    EXPECT_FALSE(fs::exists(file_));
}

TEST_F(RegistryTest, KeysGoAtMost512LevelsDeep) {
    // The root is not counted as a level: path(2) is "HKEY_CURRENT_USER\k\k".
    auto path = [](int levels) {
        std::string p = "HKEY_CURRENT_USER";
        for (int i = 0; i < levels; ++i) p += "\\k";
        return p;
    };
    // The deepest key a file may hold loads and saves; one level more is a damaged file.
    WriteAll(file_, "Windows Registry Editor Version 5.00\r\n[" + path(512) + "]\r\n\"v\"=dword:7\r\n");
    Reopen();
    std::u16string sub;
    // 511 levels, each with its backslash; the "k" added at the calls makes 512.
    for (int i = 0; i < 511; ++i) sub += u"k\\";
    HKEY k = nullptr;
    ASSERT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, (sub + u"k").c_str(), 0, KEY_READ, &k), ERROR_SUCCESS);
    EXPECT_EQ(GetDword(k, u"v"), 7u);
    // No key below it, whichever handle the path starts from.
    HKEY deeper = nullptr;
    // The limit counts from the root, so one short step below a deep handle is refused just like
    // the full path of 513 levels.
    EXPECT_EQ(RegCreateKeyEx(k, u"x", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &deeper, nullptr),
              ERROR_INVALID_PARAMETER);
    EXPECT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, (sub + u"k\\x").c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                             &deeper, nullptr),
              ERROR_INVALID_PARAMETER);
    RegCloseKey(k);
    ASSERT_TRUE(plat::RegistrySave());
    Reopen();
    ASSERT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, (sub + u"k").c_str(), 0, KEY_READ, &k), ERROR_SUCCESS);
    RegCloseKey(k);

    // A file far deeper than that once overflowed the stack when it was saved.
    for (int levels : {513, 100000}) {
        WriteAll(file_, "Windows Registry Editor Version 5.00\r\n[" + path(levels) + "]\r\n");
        plat::LogCapture cap;
        Reopen();
        EXPECT_EQ(cap.Lines().size(), 1u) << levels;
        // Not even the first level remains, so a path that is too deep is not cut to the limit but
        // makes the load come out empty.
        EXPECT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, u"k", 0, KEY_READ, &k), ERROR_FILE_NOT_FOUND) << levels;
        // The empty tree can still be saved after such a load.
        EXPECT_TRUE(plat::RegistrySave());
    }
}

TEST_F(RegistryTest, ReadsUtf16ExportsAndComments) {
    // The text starts with a byte order mark, which tells the reader that the file is UTF-16 and
    // not the UTF-8 that this store writes itself.
    std::u16string text = u"\uFEFFWindows Registry Editor Version 5.00\r\n\r\n; comment\r\n"
                          u"[HKEY_LOCAL_MACHINE\\Software\\X]\r\n@=\"def\"\r\n\"n\"=dword:0000000A\r\n";
    std::string bytes;
    // Splits each unit low byte first, so the mark U+FEFF becomes FF FE.
    for (char16_t c : text) {
        bytes.push_back(static_cast<char>(c & 0xFF));
        bytes.push_back(static_cast<char>(c >> 8));
    }
    WriteAll(file_, bytes);
    Reopen();
    HKEY k = nullptr;
    ASSERT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, u"Software\\X", 0, KEY_READ, &k), ERROR_SUCCESS);
    EXPECT_EQ(GetDword(k, u"n"), 10u);
    // "@" in the file is the key's default value, asked for with a null name.
    EXPECT_EQ(GetString(k, nullptr), u"def");
    RegCloseKey(k);
}

} // namespace
