/*
 * Runs CSettingsStore against a registry kept in a file and checks both directions: what the
 * constructor loads and logs, and what Commit writes and logs. A test places values straight into
 * the registry with Put or PutRaw, builds a store, changes it through its setters, commits, and
 * reads the result back with Stored or a second store. Loading happens in the constructor, so
 * stored values have to be in place before the store is built. The store is one record of 32-bit
 * words with strings, floats and byte arrays laid over it, and several expectations are
 * little-endian views of those bytes.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>

#include "core/SettingsStore.h"
#include "platform/Log.h"
#include "platform/Text.h"
#include "platform/Registry.h"
#include "platform/testing/RegistryFileTest.h"

namespace {

namespace fs = std::filesystem;
using namespace Settings;

// The helpers use the registry API directly and not the store, so an error that the store makes
// the same way in reading and writing still shows.
class SettingsStoreTest : public plattest::RegistryFileTest {
protected:
    SettingsStoreTest() : RegistryFileTest("mirevo_settings_") {}
    void SetUp() override {
        // A fatal failure in the base SetUp leaves only that function; the macro makes this one
        // return as well, before file_ is opened.
        ASSERT_NO_FATAL_FAILURE(RegistryFileTest::SetUp());
        plat::RegistryOpenFile(file_.string());
    }
    // Creates the key when it is missing, so it works on an empty registry. The ASSERT macros need
    // a void function and on failure leave only this helper, not the calling test.
    static void Put(const WCHAR* name, DWORD v) {
        HKEY k = nullptr;
        ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, CSettingsStore::kKeyPath, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                                 &k, nullptr),
                  ERROR_SUCCESS);
        ASSERT_EQ(RegSetValueEx(k, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&v), 4), ERROR_SUCCESS);
        RegCloseKey(k);
    }
    // Type and size are passed on as given and need not fit each other or what the store expects
    // for the name; this is how malformed values are made. The size counts bytes: u"abc" with 6 is
    // three characters and no terminator.
    static void PutRaw(const WCHAR* name, DWORD type, const void* data, DWORD size) {
        HKEY k = nullptr;
        ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, CSettingsStore::kKeyPath, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                                 &k, nullptr),
                  ERROR_SUCCESS);
        ASSERT_EQ(RegSetValueEx(k, name, 0, type, static_cast<const BYTE*>(data), size), ERROR_SUCCESS);
        RegCloseKey(k);
    }
    // The stored bytes of a value, or "missing".
    static std::vector<BYTE> Stored(const WCHAR* name, bool* found = nullptr) {
        HKEY k = nullptr;
        std::vector<BYTE> out;
        if (found) *found = false;
        if (RegOpenKeyEx(HKEY_CURRENT_USER, CSettingsStore::kKeyPath, 0, KEY_READ, &k) != ERROR_SUCCESS) return out;
        // The first query asks only for the size, the second fills the buffer. An empty result can
        // mean no key, no value or a value of no bytes; found tells the last case from the others.
        DWORD size = 0;
        if (RegQueryValueEx(k, name, nullptr, nullptr, nullptr, &size) == ERROR_SUCCESS) {
            out.resize(size);
            RegQueryValueEx(k, name, nullptr, nullptr, out.data(), &size);
            if (found) *found = true;
        }
        RegCloseKey(k);
        return out;
    }
    static DWORD StoredDword(const WCHAR* name) {
        auto b = Stored(name);
        // Stays in place when the value is missing or not four bytes long. No test expects this
        // number, so such a value fails the comparison.
        DWORD v = 0xDEADBEEF;
        if (b.size() == 4) std::memcpy(&v, b.data(), 4);
        return v;
    }
    static int SaveLines(const plat::LogCapture& cap) {
        int n = 0;
        // Counts lines that begin with the marker, for number, string and binary values alike. The
        // ERR line of a failed write begins differently and is not counted.
        for (const auto& l : cap.Lines())
            if (l.rfind(">>>>>Save", 0) == 0) ++n;
        return n;
    }
};

// With no key stored, the table walk checks words, strings and floats against their initial
// values. Binary entries fall through the branches and are checked byte by byte after the loop.
TEST_F(SettingsStoreTest, DefaultsWithoutAKey) {
    CSettingsStore s;
    int count = 0;
    const SettingValue* values = CSettingsStore::Values(&count);
    for (int i = 0; i < count; ++i) {
        const SettingValue& v = values[i];
        if (v.type == SettingType::Dword) {
            DWORD want = (v.word == bAAPAutoLaunch || v.word == idMediaCategory || v.word == bRadioRDS) ? 1 : 0;
            EXPECT_EQ(s.GetWord(v.word), want) << plat::ToUtf8(v.name);
        } else if (v.type == SettingType::String) {
            EXPECT_EQ(s.GetString(v.word).GetText(), nullptr);
            // The word after a string's own word holds its length in characters, so 0 goes with
            // the null text.
            EXPECT_EQ(s.GetWord(v.word + 1), 0u);
        } else if (v.type == SettingType::Float) {
            EXPECT_FLOAT_EQ(s.GetFloat(v.word), 0.8f) << "the factory value, as after a reset";
        }
    }
    EXPECT_EQ(s.GetWord(iLCDGammaNightCurrent), s.GetWord(iLCDGammaCurrent));
    const BYTE uiList[] = {3, 6, 2, 9, 8, 4, 23};
    for (int i = 0; i < kUIListSize; ++i)
        EXPECT_EQ(s.GetByte(kUIListByte + i), i < 7 ? uiList[i] : 0) << i;
    // Bytes 3, 6, 2, 9 read as one little-endian word: the first byte is the lowest.
    EXPECT_EQ(s.GetWord(idUIList), 0x09020603u); // byte-exact over the words
    for (int i = 0; i < kKeyVoltSize; ++i) EXPECT_EQ(s.GetByte(kKeyVoltByte + i), 0);
    EXPECT_EQ(s.GetWord(iEQCenterFreq), 0x07010203u); // 3, 2, 1 then the first iGEQ byte
    for (int i = 0; i < kGEQSize; ++i) EXPECT_EQ(s.GetByte(kGEQByte + i), 7);
    // The ten bytes start at byte 3 of word 161: one there, four each in words 162 and 163, and
    // the tenth here. The upper three bytes of this word are 0.
    EXPECT_EQ(s.GetWord(164), 0x00000007u); // iGEQ ends at byte 0 of word 164
}

// The number format belongs to the value: idCurSRC and the two CarPlay ids are logged in hex with
// 0x, the others in decimal. iTIMEdelay is signed, so a stored 0xFFFFFFFF reads -1.
TEST_F(SettingsStoreTest, LoadLogsTheGivenLinesInOrder) {
    struct Row {
        const WCHAR* name;
        DWORD stored;
        const char* line;
    };
    const Row rows[] = {
        {u"iEQType", 4, "MSG:quorellib:iEQType:4\n"},
        {u"iAudioEQLow", 5, "MSG:quorellib:iAudioEQLow:5\n"},
        {u"iAudioEQMid", 6, "MSG:quorellib:iAudioEQMid:6\n"},
        {u"iAudioEQTreb", 7, "MSG:quorellib:iAudioEQTreb:7\n"},
        {u"idCurSRC", 0x30001, "MSG:quorellib:idCurSRC:0x30001\n"},
        {u"idCarPlayLastUI", 0x1A, "MSG:quorellib:idCarPlayLastUI:0x1A\n"},
        {u"idCarPlayLastSRC", 0x2B, "MSG:quorellib:idCarPlayLastSRC:0x2B\n"},
        {u"idLanguage", 12, "MSG:quorellib:idLanguage:12\n"},
        {u"dwSoftwareUpdateFlag", 13, "MSG:quorellib:dwSoftwareUpdateFlag:13\n"},
        {u"dwAndroidLinkType", 14, "MSG:quorellib:dwAndroidLinkType:14\n"},
        {u"idRadioRegion", 15, "MSG:quorellib:idRadioRegion:15\n"},
        {u"dwStopLevelAF", 16, "MSG:quorellib:dwStopLevelAF:16\n"},
        {u"bActiveFactory", 1, "MSG:quorellib:bActiveFactory:1\n"},
        {u"iHPFFre", 18, "MSG:quorellib:iHPFFre:18\n"},
        {u"iHPFSlope", 19, "MSG:quorellib:iHPFSlope:19\n"},
        {u"iHPFPhase", 20, "MSG:quorellib:iHPFPhase:20\n"},
        {u"iLPFFre", 21, "MSG:quorellib:iLPFFre:21\n"},
        {u"iTIMEdelay", 0xFFFFFFFF, "MSG:quorellib:iTIMEdelay:-1\n"},
    };
    for (const auto& r : rows) Put(r.name, r.stored);
    // Opened before the store is built, because the lines come from its constructor.
    plat::LogCapture cap;
    CSettingsStore s;
    const auto lines = cap.Lines();
    // Fatal on purpose: it rules out extra lines and keeps lines[i] in range in the loop below.
    ASSERT_EQ(lines.size(), std::size(rows));
    for (size_t i = 0; i < std::size(rows); ++i) EXPECT_EQ(lines[i], rows[i].line) << i;
}

// Each kind of value has its own save line; the lines come in the order of the record.
TEST_F(SettingsStoreTest, SaveLinesFollowTheFormatOfEachValue) {
    CSettingsStore s;
    struct Row {
        int word;
        DWORD value;
        const char* line;
    };
    // Three styles occur: hex with 0x, signed decimal (0xFFFFFFFE gives -2), and hex without the
    // prefix for bAutoStartNavi. The rows from iAudioBalance on are not in record order, so the
    // expected list picks them by index.
    const Row rows[] = {
        {idLanguage, 10, ">>>>>Save [idLanguage] :0xA\n"},
        {idFont, 11, ">>>>>Save [idFont] :0xB\n"},
        {idTimeMode, 12, ">>>>>Save [idTimeMode] :0xC\n"},
        {idCurSRC, 0x30001, ">>>>>Save [idCurSRC] :0x30001\n"},
        {idCarPlayLastUI, 0x2A, ">>>>>Save [idCarPlayLastUI] :0x2A\n"},
        {idCarPlayLastSRC, 0x2B, ">>>>>Save [idCarPlayLastSRC] :0x2B\n"},
        {idCurSRCPara, 0x2C, ">>>>>Save [idCurSRCPara] :0x2C\n"},
        {bShowWallpaper, 1, ">>>>>Save [bShowWallpaper] :0x1\n"},
        {iCurMediaPos, 31, ">>>>>Save [iCurMediaPos] :31\n"},
        {iAudioBalance, 0xFFFFFFFE, ">>>>>Save [iAudioBalance] :-2\n"},
        {bMCUSoftwareUpdateFlag, 1, ">>>>>Save [bMCUSoftwareUpdateFlag] :0x1\n"},
        {bAutoStartNavi, 0x1A, ">>>>>Save [bAutoStartNavi] :1A\n"},
        {dwSoftwareUpdateFlag, 0x12, ">>>>>Save [dwSoftwareUpdateFlag] :0x12\n"},
        {dwVolMedia, 14, ">>>>>Save [dwVolMedia] :14\n"},
    };
    for (const auto& r : rows) s.SetWord(r.word, r.value);
    s.SetFloat(fUITransparency, 0.25f);
    s.SetString(strSkinFileName, u"\\ResidentFlash\\a.skin");
    // One changed byte at the end of a binary value is enough to save the value as a whole: 16 and
    // 32 bytes are expected in the registry below.
    s.SetByte(kKeyVoltByte + 15, 1);
    s.SetByte(kUIListByte + 31, 1);
    plat::LogCapture cap;
    s.Commit();
    // Record order: the words up to 9, then the string at 22, the float at 25, ...
    std::vector<std::string> want;
    for (int i = 0; i < 7; ++i) want.push_back(rows[i].line);
    want.push_back(">>>>>Save [strSkinFileName] :\\ResidentFlash\\a.skin\n");
    // The log shows the stored integer, not the float: 0.25 * 1000 = 250 = 0xFA.
    want.push_back(">>>>>Save [fUITransparency] :0xFA\n");
    want.push_back(rows[7].line);
    want.push_back(rows[8].line);
    want.push_back(">>>>>Save [dwKeyVolt] \n");
    want.push_back(">>>>>Save [idUIList] \n");
    want.push_back(rows[13].line); // dwVolMedia 103
    want.push_back(rows[10].line); // 110
    want.push_back(rows[11].line); // 111
    want.push_back(rows[12].line); // 112
    want.push_back(rows[9].line);  // iAudioBalance 167
    // Comparing the complete lists also catches an additional line or two lines in the wrong
    // order.
    EXPECT_EQ(cap.Lines(), want);
    EXPECT_EQ(StoredDword(u"fUITransparency"), 250u);
    EXPECT_EQ(StoredDword(u"bAutoStartNavi"), 0x1Au);
    const auto skin = Stored(u"strSkinFileName");
    // The size is in bytes: 21 characters plus the terminator, two bytes each, make 44.
    ASSERT_EQ(skin.size(), (std::u16string(u"\\ResidentFlash\\a.skin").size() + 1) * 2); // with its zero
    EXPECT_EQ(skin[skin.size() - 2] | skin[skin.size() - 1], 0);
    EXPECT_EQ(Stored(u"dwKeyVolt").size(), 16u);
    EXPECT_EQ(Stored(u"idUIList").size(), 32u);
}

// The registry holds an integer: 750 loads as 0.75, and 0.5 goes back as 500, which the log shows
// as 0x1F4.
TEST_F(SettingsStoreTest, FloatsAreStoredTimesAThousand) {
    Put(u"fBackLuminance", 750);
    CSettingsStore s;
    EXPECT_FLOAT_EQ(s.GetFloat(fBackLuminance), 0.75f);
    s.SetFloat(fBackLuminance, 0.5f);
    // The float nearest to 0.7 lies slightly below it, so its exact product with 1000 is just
    // under 700.
    s.SetFloat(fUITransparency, 0.7f); // 0.7f * 1000 must not truncate to 699
    plat::LogCapture cap;
    s.Commit();
    EXPECT_EQ(StoredDword(u"fBackLuminance"), 500u);
    EXPECT_EQ(StoredDword(u"fUITransparency"), 700u);
    EXPECT_TRUE(cap.Contains(">>>>>Save [fBackLuminance] :0x1F4\n"));
}

// What counts is whether the contents differ from those last loaded or saved, not whether a setter
// was called.
TEST_F(SettingsStoreTest, OnlyRealChangesAreWrittenAndOnlyOnce) {
    Put(u"dwVolMedia", 10);
    CSettingsStore s;
    EXPECT_EQ(s.GetWord(dwVolMedia), 10u);
    s.SetWord(dwVolMedia, 12);
    // Going to 12 and back to 10 ends at the loaded value, and the string ends at its initial
    // null, so the first commit has nothing to write.
    s.SetWord(dwVolMedia, 10);
    s.SetString(strOwnerName, u"x");
    s.SetString(strOwnerName, nullptr);
    {
        plat::LogCapture cap;
        s.Commit();
        EXPECT_EQ(SaveLines(cap), 0);
    }
    s.SetWord(dwVolMedia, 14);
    s.SetWord(idLanguage, 5);
    s.SetWord(bAutoStartNavi, 0x1A);
    {
        plat::LogCapture cap;
        s.Commit();
        EXPECT_EQ(SaveLines(cap), 3);
        EXPECT_TRUE(cap.Contains(">>>>>Save [dwVolMedia] :14\n"));
        EXPECT_TRUE(cap.Contains(">>>>>Save [idLanguage] :0x5\n"));
        EXPECT_TRUE(cap.Contains(">>>>>Save [bAutoStartNavi] :1A\n"));
    }
    {
        plat::LogCapture cap;
        // The commit before made the new values the saved state, so the same contents are not
        // written twice.
        s.Commit();
        EXPECT_EQ(SaveLines(cap), 0);
    }
    EXPECT_EQ(StoredDword(u"dwVolMedia"), 14u);
}

// The load replaces two kinds of zero: a night gamma of 0 takes the day value, here 140, and media
// category 0 becomes 1. A night gamma other than 0, such as 120, is kept.
TEST_F(SettingsStoreTest, FixUpsOfTheLoad) {
    Put(u"iLCDGammaCurrent", 140);
    Put(u"iLCDGammaNightCurrent", 0);
    Put(u"idMediaCategory", 0);
    CSettingsStore s;
    EXPECT_EQ(s.GetWord(iLCDGammaNightCurrent), 140u);
    EXPECT_EQ(s.GetWord(idMediaCategory), 1u);
    Put(u"iLCDGammaNightCurrent", 120);
    CSettingsStore t;
    EXPECT_EQ(t.GetWord(iLCDGammaNightCurrent), 120u);
    // RDS is on without a stored value; a stored "off" stays off.
    EXPECT_EQ(t.GetWord(bRadioRDS), 1u);
    // For bRadioRDS 0 is a real choice. Unlike with idMediaCategory, the default 1 stands in for a
    // missing value only.
    Put(u"bRadioRDS", 0);
    CSettingsStore u;
    EXPECT_EQ(u.GetWord(bRadioRDS), 0u);
}

// Two byte arrays lie back to back across word borders. The three bytes of iEQCenterFreq and the
// first of iGEQ share word 161: 9, 8, 6, 1 read as 0x01060809.
TEST_F(SettingsStoreTest, BinaryOverlaysAreByteExact) {
    CSettingsStore s;
    const BYTE center[] = {9, 8, 6};
    const BYTE geq[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    for (int i = 0; i < 3; ++i) s.SetByte(kEQCenterFreqByte + i, center[i]);
    for (int i = 0; i < 10; ++i) s.SetByte(kGEQByte + i, geq[i]);
    s.SetWord(165, 0); // the string after iGEQ is untouched
    EXPECT_EQ(s.GetWord(161), 0x01060809u);
    EXPECT_EQ(s.GetWord(162), 0x05040302u);
    EXPECT_EQ(s.GetWord(163), 0x09080706u);
    EXPECT_EQ(s.GetWord(164) & 0xFF, 10u);
    plat::LogCapture cap;
    s.Commit();
    EXPECT_TRUE(cap.Contains(">>>>>Save [iEQCenterFreq] [9,8,6] \n"));
    EXPECT_TRUE(cap.Contains(">>>>>Save [iGEQ] [1,2,3,4,5,6,7,8,9,10] \n"));
    // Exactly two lines: sharing a word does not merge the two values, and the 0 written to word
    // 165 is no change.
    EXPECT_EQ(SaveLines(cap), 2);
    // Each array is stored with its own length, 3 and 10 bytes, not rounded up to whole words.
    EXPECT_EQ(Stored(u"iEQCenterFreq"), std::vector<BYTE>(center, center + 3));
    EXPECT_EQ(Stored(u"iGEQ"), std::vector<BYTE>(geq, geq + 10));
}

TEST_F(SettingsStoreTest, ShortBinaryAndOddStringsLoadSafely) {
    const BYTE two[] = {0x55, 0x66};
    PutRaw(u"idUIList", REG_BINARY, two, 2);
    PutRaw(u"strNaviPath", REG_SZ, u"abc", 6); // no terminator stored
    // Five bytes hold two whole characters; the half of the third is dropped, so the text loads as
    // "ab".
    PutRaw(u"strOwnerName", REG_SZ, u"abcd", 5); // odd byte count
    // A value of the wrong type is not converted: the string stays null, just as dwVolGPS below
    // keeps its default 0.
    PutRaw(u"strSkinFileName", REG_DWORD, "\1\0\0\0", 4);
    PutRaw(u"dwVolGPS", REG_SZ, u"long text", 20); // not a DWORD: the default
    CSettingsStore s;
    EXPECT_EQ(s.GetByte(kUIListByte), 0x55);
    EXPECT_EQ(s.GetByte(kUIListByte + 1), 0x66);
    EXPECT_EQ(s.GetByte(kUIListByte + 2), 2); // the rest keeps the initial contents
    EXPECT_EQ(std::u16string(s.GetString(strNaviPath).GetText()), u"abc");
    // The length comes from the stored size, 6 / 2 = 3, since there is no terminator to find.
    EXPECT_EQ(s.GetWord(strNaviPath + 1), 3u);
    EXPECT_EQ(std::u16string(s.GetString(strOwnerName).GetText()), u"ab");
    EXPECT_EQ(s.GetString(strSkinFileName).GetText(), nullptr);
    EXPECT_EQ(s.GetWord(dwVolGPS), 0u);
}

// These words can be changed in memory, yet Commit neither logs nor writes them.
TEST_F(SettingsStoreTest, NeverSavedValuesStayOutOfTheRegistry) {
    CSettingsStore s;
    s.SetWord(iLEDBrightnessDefault, 9);
    s.SetWord(bSnapshotEnable, 1);
    s.SetWord(idCurPanel, 0x10000);
    plat::LogCapture cap;
    s.Commit();
    EXPECT_EQ(SaveLines(cap), 0);
    // Starts as true, so the check passes only if Stored really reports the value as missing.
    bool found = true;
    Stored(u"iLEDBrightnessDefault", &found);
    EXPECT_FALSE(found);
    Stored(u"bSnapshotEnable", &found);
    EXPECT_FALSE(found);
}

// No key exists at the start, so Commit has to create it. The second store shares nothing with the
// first but the registry, so 17 can reach it only that way.
TEST_F(SettingsStoreTest, CommitCreatesAMissingKeyThatSurvivesAReload) {
    CSettingsStore s;
    s.SetWord(dwVolMedia, 17);
    s.Commit();
    Reopen();
    CSettingsStore t;
    EXPECT_EQ(t.GetWord(dwVolMedia), 17u);
}

// A value whose write failed has to stay due for saving; otherwise the change would be lost at the
// next start although the store still shows it.
TEST_F(SettingsStoreTest, AFailedWriteIsLoggedAndRetriedAtTheNextCommit) {
    CSettingsStore s;
    s.SetWord(dwVolMedia, 11);
    s.SetWord(dwVolGPS, 12);
    plat::RegistryFailNextWrites(1); // the first changed value in table order: dwVolMedia
    {
        plat::LogCapture cap;
        s.Commit();
        // 29 is ERROR_WRITE_FAULT.
        EXPECT_TRUE(cap.Contains("ERR:quorellib:Save [dwVolMedia] failed. err=29\n"));
    }
    bool found = true;
    Stored(u"dwVolMedia", &found);
    EXPECT_FALSE(found);
    EXPECT_EQ(StoredDword(u"dwVolGPS"), 12u); // one failure does not stop the others
    {
        plat::LogCapture cap;
        s.Commit();
        // Only the failed value is left to write; dwVolGPS was saved the first time.
        EXPECT_EQ(SaveLines(cap), 1);
        EXPECT_TRUE(cap.Contains(">>>>>Save [dwVolMedia] :11\n"));
    }
    Reopen();
    CSettingsStore t;
    EXPECT_EQ(t.GetWord(dwVolMedia), 11u);
}

TEST_F(SettingsStoreTest, TheFileReadsBackWordForWord) {
    CSettingsStore s;
    int count = 0;
    const SettingValue* values = CSettingsStore::Values(&count);
    // A different value in every persisted field.
    for (int i = 0; i < count; ++i) {
        const SettingValue& v = values[i];
        switch (v.type) {
        case SettingType::Dword:
            // The word index makes the number different for each entry, so a value saved under
            // another name or loaded into the wrong word is noticed.
            if (v.log != SaveLog::Never) s.SetWord(v.word, 1000u + static_cast<DWORD>(v.word));
            break;
        case SettingType::Float:
            // Multiples of 0.25 are exact in binary and whole after the factor of 1000, so no
            // rounding disturbs the comparison below. Word 25 gets 0.5.
            s.SetFloat(v.word, 0.25f * static_cast<float>(v.word - 23));
            break;
        case SettingType::String: {
            // Backslashes, quotes and characters outside ASCII are the ones a text file has to
            // escape or encode. The name in the middle makes the texts differ.
            std::u16string text = u"\\USB Disk\\\"m\u00fcsic\" " + std::u16string(v.name) + u" \u4e2d";
            s.SetString(v.word, text.c_str());
            break;
        }
        case SettingType::Binary:
            // The sum wraps at one byte: in the 32 bytes of idUIList, b = 16 gives 0x100, stored
            // as 0x00.
            for (int b = 0; b < v.byteCount; ++b) s.SetByte(v.byteOffset + b, static_cast<BYTE>(0xF0 + b));
            break;
        }
    }
    s.Commit();
    // Binary mode keeps the \r\n line ends as they are in the file.
    std::ifstream f(file_, std::ios::binary);
    std::stringstream text;
    text << f.rdbuf();
    EXPECT_EQ(text.str().rfind("Windows Registry Editor Version 5.00\r\n", 0), 0u);
    EXPECT_NE(text.str().find("[HKEY_CURRENT_USER\\Software\\QUORELUI]\r\n"), std::string::npos);
    // dwVolMedia is word 103: 1000 + 103 = 1103 = 0x44f.
    EXPECT_NE(text.str().find("\"dwVolMedia\"=dword:0000044f\r\n"), std::string::npos);

    Reopen();
    CSettingsStore t;
    // Runs over the whole record and not the table, so a value that spills into a neighbouring
    // word shows too.
    for (int w = 0; w < kWordCount; ++w) {
        if (w == iLEDBrightnessDefault || w == bSnapshotEnable) continue; // never saved
        EXPECT_EQ(t.GetWord(w), s.GetWord(w)) << "word " << w;
    }
    for (int i = 0; i < count; ++i) {
        if (values[i].type != SettingType::String) continue;
        // Strings are compared by their text as well, because the loop above sees only numbers.
        EXPECT_FALSE(CWString::Differs(t.GetString(values[i].word), s.GetString(values[i].word)))
            << plat::ToUtf8(values[i].name);
    }
}

} // namespace
