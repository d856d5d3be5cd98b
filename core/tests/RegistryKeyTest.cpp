/*
 * Exercises the registry key wrapper against the platform layer's registry, which is reset before
 * and after each test so that no stored key leaks into the next. Values go in through the
 * wrapper's setters or, where a test needs exact bytes, through RegSetValueEx on the raw handle.
 * They come back through the query methods, which depend on state held in the object: the open
 * key, a reusable value buffer and an enumeration index.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "core/RegistryKey.h"
#include "platform/Text.h"

namespace {

class RegistryKeyTest : public ::testing::Test {
protected:
    void SetUp() override { plat::RegistryReset(); }
    void TearDown() override { plat::RegistryReset(); }
};

TEST_F(RegistryKeyTest, NothingWorksWithoutAKey) {
    CRegistryKey k;
    WCHAR buf[8];
    DWORD cch = 8;
    EXPECT_EQ(k.ReadDwordDefault(u"x", 77), 77u);
    EXPECT_FALSE(k.QueryString(u"x", buf, 8));
    EXPECT_EQ(k.QueryValue(u"x"), nullptr);
    EXPECT_FALSE(k.EnumSubKey(buf, &cch));
    EXPECT_FALSE(k.SetDWORD(u"x", 1));
    // A failed Open must leave the object closed, which the next check confirms.
    EXPECT_FALSE(k.Open(HKEY_CURRENT_USER, u"Software\\Missing", KEY_READ));
    EXPECT_FALSE(k.IsOpen());
}

TEST_F(RegistryKeyTest, WriteAndReadBack) {
    CRegistryKey w;
    ASSERT_TRUE(w.Create(HKEY_CURRENT_USER, u"Software\\QUORELUI\\"));
    ASSERT_TRUE(w.SetDWORD(u"dwVolMedia", 12));
    ASSERT_TRUE(w.SetString(u"strOwnerName", u"Ana"));
    w.Close();

    CRegistryKey r;
    ASSERT_TRUE(r.Open(HKEY_CURRENT_USER, u"Software\\QUORELUI\\", KEY_READ));
    EXPECT_EQ(r.ReadDwordDefault(u"dwVolMedia", 5), 12u);
    EXPECT_EQ(r.ReadDwordDefault(u"absent", 5), 5u);
    WCHAR buf[8];
    // The stored text is three characters plus a terminator, 4 * 2 = 8 bytes, well inside this
    // 16-byte buffer.
    ASSERT_TRUE(r.QueryString(u"strOwnerName", buf, 8));
    EXPECT_EQ(std::u16string(buf), u"Ana");
    EXPECT_FALSE(r.QueryString(u"strOwnerName", buf, 3)); // 8 bytes do not fit in 6
}

TEST_F(RegistryKeyTest, QueryStringTerminatesAnUnterminatedValue) {
    CRegistryKey k;
    ASSERT_TRUE(k.Create(HKEY_CURRENT_USER, u"Software\\T"));
    // The size of 8 covers the four letters only, so the value is stored without its terminator.
    ASSERT_EQ(RegSetValueEx(k.GetKey(), u"raw", 0, REG_SZ, reinterpret_cast<const BYTE*>(u"abcd"), 8), ERROR_SUCCESS);
    // Filled with a marker so that a zero at buf[3] can only have been written by QueryString.
    WCHAR buf[4] = {u'#', u'#', u'#', u'#'};
    ASSERT_EQ(RegSetValueEx(k.GetKey(), u"raw3", 0, REG_SZ, reinterpret_cast<const BYTE*>(u"abc"), 6), ERROR_SUCCESS);
    ASSERT_TRUE(k.QueryString(u"raw3", buf, 4));
    EXPECT_EQ(std::u16string(buf), u"abc");
    WCHAR full[4];
    ASSERT_TRUE(k.QueryString(u"raw", full, 4)); // exactly fills the buffer without a terminator
    EXPECT_EQ(full[3], 0);
}

TEST_F(RegistryKeyTest, QueryValueGrowsThenReusesItsBuffer) {
    CRegistryKey k;
    ASSERT_TRUE(k.Create(HKEY_CURRENT_USER, u"Software\\Q"));
    std::vector<BYTE> small(4, 0x11), large(64);
    for (size_t i = 0; i < large.size(); ++i) large[i] = static_cast<BYTE>(i);
    RegSetValueEx(k.GetKey(), u"small", 0, REG_BINARY, small.data(), 4);
    RegSetValueEx(k.GetKey(), u"large", 0, REG_BINARY, large.data(), 64);

    BYTE* first = k.QueryValue(u"small"); // no buffer yet: learns the size, allocates, queries
    ASSERT_NE(first, nullptr);
    // Compared before the next query, since growing the buffer may invalidate this pointer.
    EXPECT_EQ(std::memcmp(first, small.data(), 4), 0);
    BYTE* grown = k.QueryValue(u"large"); // ERROR_MORE_DATA: a bigger buffer
    ASSERT_NE(grown, nullptr);
    EXPECT_EQ(std::memcmp(grown, large.data(), 64), 0);
    BYTE* reused = k.QueryValue(u"small");
    // The same address shows that the 64-byte buffer is kept for a 4-byte value, whose bytes
    // overwrite the start of the previous result.
    EXPECT_EQ(reused, grown);
    EXPECT_EQ(std::memcmp(reused, small.data(), 4), 0);
    EXPECT_EQ(k.QueryValue(u"absent"), nullptr);
    // The buffer survives a reopen and goes with Close.
    ASSERT_TRUE(k.Open(HKEY_CURRENT_USER, u"Software\\Q", KEY_READ));
    EXPECT_EQ(k.QueryValue(u"small"), grown);
    k.Close();
    EXPECT_EQ(k.QueryValue(u"small"), nullptr);
}

TEST_F(RegistryKeyTest, EnumSubKeyAdvancesAlsoOnFailure) {
    CRegistryKey k;
    ASSERT_TRUE(k.Create(HKEY_LOCAL_MACHINE, u"Root"));
    // The checks below rely on enumeration in creation order: index 0 fits, index 1 is too long,
    // index 2 fits.
    for (const WCHAR* n : {u"A", u"LongName", u"C"}) {
        CRegistryKey child;
        ASSERT_TRUE(child.Create(k.GetKey(), n));
    }
    ASSERT_TRUE(k.Open(HKEY_LOCAL_MACHINE, u"Root", KEY_READ)); // index back to 0
    WCHAR name[4];
    DWORD cch = 4;
    ASSERT_TRUE(k.EnumSubKey(name, &cch));
    EXPECT_EQ(std::u16string(name), u"A");
    // The count is passed by address, so the capacity is set again before each call.
    cch = 4;
    EXPECT_FALSE(k.EnumSubKey(name, &cch)); // "LongName" does not fit: skipped, not retried
    cch = 4;
    ASSERT_TRUE(k.EnumSubKey(name, &cch));
    EXPECT_EQ(std::u16string(name), u"C");
    cch = 4;
    EXPECT_FALSE(k.EnumSubKey(name, &cch));
    ASSERT_TRUE(k.Open(HKEY_LOCAL_MACHINE, u"Root", KEY_READ));
    cch = 4;
    ASSERT_TRUE(k.EnumSubKey(name, &cch));
    EXPECT_EQ(std::u16string(name), u"A");
}

} // namespace
