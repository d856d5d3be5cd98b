// The built-in files reach a fresh unit with the bytes the build made, and the skins among them
// are well-formed skin files.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "core/UnitFiles.h"
#include "platform/Kernel.h"
#include "platform/Registry.h"
#include "platform/Text.h"
#include "platform/Unit.h"

namespace {

// A file that cannot be opened gives an empty string, not an error, so callers have to treat empty
// as missing. Binary mode keeps the bytes exact for the comparisons.
std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Turns a unit path into one below the host directory: the first character is dropped and
// backslashes become slashes, so \ResidentFlash\BT gives ResidentFlash/BT. The path must hold at
// least one character, and since each is narrowed to char, only ASCII names survive.
std::string HostRelative(const char16_t* unitPath) {
    std::string s;
    for (const char16_t* p = unitPath + 1; *p; ++p) s += *p == u'\\' ? '/' : char(*p);
    return s;
}

// Copies the bytes because the offset may be unaligned. The value is read in host byte order, and
// the caller must have checked that four bytes exist at the offset.
uint32_t U32(const std::string& b, size_t at) {
    uint32_t v;
    std::memcpy(&v, b.data() + at, 4);
    return v;
}

// Walks the records of a skin file; false when a record runs past the end or bytes are left over.
bool WellFormedSkin(const std::string& b, int* records) {
    if (b.size() < 72) return false;
    // The count is the last field of the 72-byte header. A negative one skips the loop, leaves a
    // negative record count, and so fails the caller's check for more than zero.
    int32_t count = int32_t(U32(b, 68));
    size_t pos = 72;
    for (int i = 0; i < count; ++i) {
        if (pos + 16 > b.size()) return false;
        // A record is 16 header bytes followed by the product of its three factors: 10 by 20 at 3
        // bytes each is 600, so the walk advances 616. Widening first keeps the product from being
        // cut to 32 bits.
        uint64_t bpp = U32(b, pos + 4), size = uint64_t(U32(b, pos + 8)) * U32(b, pos + 12) * bpp;
        if (bpp < 2 || bpp > 4 || pos + 16 + size > b.size()) return false;
        pos += 16 + size;
    }
    *records = count;
    // The count is stored only once every record fits, so the caller's initial 0 remains when the
    // walk stops early.
    return pos == b.size();
}

// Registration comes before the unit is opened, so this covers files placed in a unit as it is
// created; a later test covers registering with a unit already open.
TEST(UnitFiles, FreshUnitGetsEveryBuiltFileUnchanged) {
    RegisterBuiltInUnitFiles();
    plat::ScopedTempUnit unit;
    for (const BuiltInUnitFile& f : BuiltInUnitFiles()) {
        SCOPED_TRACE(f.builtPath);
        std::string built = ReadAll(BuiltInUnitFilesDir() + "/" + f.builtPath);
        // Without this stop, a file missing on both sides would compare as two equal empty strings
        // and pass.
        ASSERT_FALSE(built.empty()) << "the build did not make it";
        EXPECT_EQ(ReadAll(unit.Host(HostRelative(f.unitPath))), built);
    }
}

TEST(UnitFiles, SkinsAreWellFormedAndSoundsArePcmWave) {
    for (const BuiltInUnitFile& f : BuiltInUnitFiles()) {
        SCOPED_TRACE(f.builtPath);
        std::string b = ReadAll(BuiltInUnitFilesDir() + "/" + f.builtPath);
        std::string path = f.builtPath;
        if (path.size() > 4 && path.compare(path.size() - 4, 4, ".skn") == 0) {
            int records = 0;
            EXPECT_TRUE(WellFormedSkin(b, &records));
            EXPECT_GT(records, 0);
        } else if (path.compare(path.size() - 4, 4, ".wav") == 0) {
            // The length is asserted, not just expected, because the reads below reach up to byte
            // 43.
            ASSERT_GE(b.size(), 44u);
            EXPECT_EQ(b.substr(0, 4), "RIFF");
            EXPECT_EQ(b.substr(8, 8), "WAVEfmt ");
            // The RIFF size leaves out the first 8 bytes and the data size the whole 44-byte
            // header: a file of 1044 bytes must hold 1036 here and 1000 at offset 40.
            EXPECT_EQ(U32(b, 4), b.size() - 8);
            EXPECT_EQ(U32(b, 40), b.size() - 44);  // data chunk fills the rest
        } else if (path.compare(path.size() - 3, 3, ".so") == 0 || f.program) {
            ASSERT_GE(b.size(), 4u);
            // The literal is split because E is a hex digit and would otherwise be taken into the
            // \x7F escape.
            EXPECT_EQ(b.substr(0, 4), "\x7F" "ELF");  // a shared object the program loads, or a program it starts
        } else {
            ASSERT_GE(b.size(), 4u);
            // Where char is signed, 0xFF would read as -1 and not match, hence the cast.
            EXPECT_EQ(uint8_t(b[0]), 0xFF);  // JPEG start of image
            EXPECT_EQ(uint8_t(b[1]), 0xD8);
        }
    }
}

TEST(UnitFiles, ExistingFileOfTheUnitIsKept) {
    plat::ScopedTempUnit unit;
    const BuiltInUnitFile& ring = BuiltInUnitFiles()[6];
    std::string host = unit.Host(HostRelative(ring.unitPath));
    // An output stream does not create directories, so the parent must exist before the user's
    // file is written.
    std::filesystem::create_directories(std::filesystem::path(host).parent_path());
    { std::ofstream(host, std::ios::binary | std::ios::trunc) << "user tone"; }
    ASSERT_EQ(ReadAll(host), "user tone");
    RegisterBuiltInUnitFiles();  // installs at once into the open unit, but only what is missing
    EXPECT_EQ(ReadAll(host), "user tone");
}

} // namespace

namespace {

// A program file (the stack library) follows the build into a unit that already has an older
// copy; a unit's own files never do.
TEST(UnitFiles, RebuiltProgramFilesReachAnExistingUnit) {
    namespace fs = std::filesystem;
    plat::ScopedTempUnit unit;
    const std::string built = unit.Dir() + "-built";
    fs::create_directories(built + "/ResidentFlash/BT");
    // The temporary stream closes at the end of the statement, so the bytes are in the file before
    // the refresh reads it.
    auto write = [](const std::string& path, const std::string& bytes) {
        std::ofstream(path, std::ios::binary) << bytes;
    };
    write(built + "/ResidentFlash/BT/aud2_sdk.so", "library v2");
    fs::create_directories(unit.Host("ResidentFlash/BT"));
    write(unit.Host("ResidentFlash/BT/aud2_sdk.so"), "library v1");
    const char* old = getenv("MIREVO_UNIT_DEFAULTS");
    // The text is copied because setenv may invalidate the pointer from getenv. Afterwards the
    // pointer only tells whether the variable was set, since unset and empty are restored
    // differently.
    const std::string saved = old ? old : "";
    setenv("MIREVO_UNIT_DEFAULTS", built.c_str(), 1);
    EXPECT_EQ(RefreshBuiltInProgramFiles(), 1);
    EXPECT_EQ(ReadAll(unit.Host("ResidentFlash/BT/aud2_sdk.so")), "library v2");
    EXPECT_EQ(RefreshBuiltInProgramFiles(), 0) << "the same bytes are not written again";
    if (old) setenv("MIREVO_UNIT_DEFAULTS", saved.c_str(), 1);
    else unsetenv("MIREVO_UNIT_DEFAULTS");
    fs::remove_all(built);
}

} // namespace

namespace {

// A client program the build made runnable is runnable on the unit, by its owner only; a library
// stays a plain file.
TEST(UnitFiles, BuiltProgramsStayRunnableOnTheUnit) {
    namespace fs = std::filesystem;
    plat::ScopedTempUnit unit;
    const std::string built = unit.Dir() + "-built";
    fs::create_directories(built + "/ResidentFlash/ferrimo");
    fs::create_directories(built + "/ResidentFlash/BT");
    std::ofstream(built + "/ResidentFlash/ferrimo/Ferrimo", std::ios::binary) << "#!/bin/true\n";
    // A newly created file has no execute bits, so the mode the build would give is set by hand.
    fs::permissions(built + "/ResidentFlash/ferrimo/Ferrimo", fs::perms(0755));
    std::ofstream(built + "/ResidentFlash/BT/aud2_sdk.so", std::ios::binary) << "library";
    fs::permissions(built + "/ResidentFlash/BT/aud2_sdk.so", fs::perms(0644));
    const char* old = getenv("MIREVO_UNIT_DEFAULTS");
    const std::string saved = old ? old : "";
    setenv("MIREVO_UNIT_DEFAULTS", built.c_str(), 1);
    EXPECT_EQ(RefreshBuiltInProgramFiles(), 2);
    const auto program = fs::status(unit.Host("ResidentFlash/ferrimo/Ferrimo")).permissions();
    // The source is 0755 and the copy must be 0700: group and others lose their access while the
    // owner's execute bit survives.
    EXPECT_EQ(program & fs::perms::all, fs::perms(0700));
    const auto library = fs::status(unit.Host("ResidentFlash/BT/aud2_sdk.so")).permissions();
    EXPECT_EQ(library & fs::perms::owner_exec, fs::perms::none);
    if (old) setenv("MIREVO_UNIT_DEFAULTS", saved.c_str(), 1);
    else unsetenv("MIREVO_UNIT_DEFAULTS");
    fs::remove_all(built);
}

} // namespace

namespace {

// The biases are minutes to add to local time to get UTC, so Moscow at UTC+3 has -180.
struct ZoneRecord {
    LONG bias = 0, standardBias = 0, daylightBias = 0;
    SYSTEMTIME standard{}, daylight{};
    std::u16string display, std, dlt;
};

// The result speaks for the TZI value alone. A missing name just leaves its string empty, and the
// fields count only when true is returned.
bool ReadZoneRecord(const std::u16string& key, ZoneRecord* z) {
    HKEY k = nullptr;
    if (RegOpenKeyEx(HKEY_LOCAL_MACHINE, (u"Time Zones\\" + key).c_str(), 0, KEY_READ, &k) != ERROR_SUCCESS)
        return false;
    // 44 bytes are three 4-byte biases at 0, 4 and 8, then two 16-byte dates, standard at 12 and
    // daylight at 28.
    BYTE tzi[44] = {};
    DWORD size = sizeof tzi, type = 0;
    const bool ok = RegQueryValueEx(k, u"TZI", nullptr, &type, tzi, &size) == ERROR_SUCCESS && size == 44 &&
                    type == REG_BINARY;
    std::memcpy(&z->bias, tzi, 4);
    std::memcpy(&z->standardBias, tzi + 4, 4);
    std::memcpy(&z->daylightBias, tzi + 8, 4);
    std::memcpy(&z->standard, tzi + 12, 16);
    std::memcpy(&z->daylight, tzi + 28, 16);
    for (auto [name, out] : {std::pair{u"Display", &z->display}, {u"Std", &z->std}, {u"Dlt", &z->dlt}}) {
        WCHAR buf[128] = {};
        // Two bytes are held back so that the last of the 128 characters stays zero and ends the
        // string even if the stored value has no terminator.
        DWORD cb = sizeof buf - 2;
        RegQueryValueEx(k, name, nullptr, &type, reinterpret_cast<BYTE*>(buf), &cb);
        *out = buf;
    }
    RegCloseKey(k);
    return ok;
}

} // namespace

// The built-in "Time Zones" part: the zones the pages and the restore rely on, with their rules in
// the relative form, north and south of the equator, with and without daylight saving.
TEST(UnitFiles, TheTimeZonesPartHoldsTheWindowsZonesWithTheirRules) {
    plat::UseVirtualClock(0);
    ASSERT_TRUE(RegisterBuiltInRegistryParts());
    {
        plat::ScopedTempUnit unit;
        // In a rule the week is the occurrence of the weekday, with 5 meaning the last. Berlin's
        // 3, 5, 2 is the last Sunday of March at 2:00. Sydney starts in month 10 and ends in month
        // 4, so its daylight time spans the new year.
        struct Row {
            const char16_t* key;
            LONG bias, daylightBias;
            WORD dstMonth, dstWeek, stdMonth, stdWeek, dstHour, stdHour;
            const char16_t* display;
        } rows[] = {
            {u"Russian Standard Time", -180, 0, 0, 0, 0, 0, 0, 0, u"(UTC+03:00) Moscow"},
            {u"W. Europe Standard Time", -60, -60, 3, 5, 10, 5, 2, 3, u"(UTC+01:00) Berlin"},
            {u"Eastern Standard Time", 300, -60, 3, 2, 11, 1, 2, 2, u"(UTC-05:00) New York"},
            {u"AUS Eastern Standard Time", -600, -60, 10, 1, 4, 1, 2, 3, u"(UTC+10:00) Sydney"},
            {u"India Standard Time", -330, 0, 0, 0, 0, 0, 0, 0, u"(UTC+05:30) Kolkata"},
            {u"UTC", 0, 0, 0, 0, 0, 0, 0, 0, u"(UTC+00:00) UTC"},
        };
        for (const Row& r : rows) {
            SCOPED_TRACE(plat::ToUtf8(r.key));
            ZoneRecord z;
            ASSERT_TRUE(ReadZoneRecord(r.key, &z));
            EXPECT_EQ(z.bias, r.bias);
            EXPECT_EQ(z.standardBias, 0);
            EXPECT_EQ(z.daylightBias, r.daylightBias);
            EXPECT_EQ(z.display, r.display);
            EXPECT_EQ(z.std, r.key);
            // With year 0 the day field is an occurrence within the month; any other year would
            // make it a calendar date.
            EXPECT_EQ(z.daylight.wYear, 0) << "the relative form";
            EXPECT_EQ(z.daylight.wMonth, r.dstMonth);
            EXPECT_EQ(z.daylight.wDay, r.dstWeek);
            EXPECT_EQ(z.standard.wMonth, r.stdMonth);
            EXPECT_EQ(z.standard.wDay, r.stdWeek);
            // Month 0 marks a zone without daylight saving, so weekday and hours are compared only
            // for the others.
            if (r.dstMonth) {
                EXPECT_EQ(z.daylight.wDayOfWeek, 0) << "Sunday";
                EXPECT_EQ(z.daylight.wHour, r.dstHour);
                EXPECT_EQ(z.standard.wHour, r.stdHour);
            }
        }
        // The daylight name exists even for a zone that has no daylight rule.
        ZoneRecord russian;
        ASSERT_TRUE(ReadZoneRecord(u"Russian Standard Time", &russian));
        EXPECT_EQ(russian.dlt, u"Russian Daylight Time");
        HKEY zones = nullptr;
        ASSERT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, u"Time Zones", 0, KEY_READ, &zones), ERROR_SUCCESS);
        DWORD count = 0;
        // The counter doubles as the index of the subkey asked for, so it ends as the number of
        // zones. The length is set anew each pass because the call overwrites it.
        for (;; ++count) {
            WCHAR name[128];
            DWORD len = 128;
            if (RegEnumKeyEx(zones, count, name, &len, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
                break;
        }
        RegCloseKey(zones);
        EXPECT_GE(count, 100u);
        EXPECT_LE(count, 150u) << "the time-zone page looks at 150";
    }
    // The inner scope has already closed the unit here; the part and the clock are process-wide
    // and would otherwise carry over into later tests.
    plat::UnregisterRegistryPart("Time Zones");
    plat::UseRealClock();
}
