#include <gtest/gtest.h>

#include <string>

#include "bluetooth/BtCallbacks.h"

namespace {

// The stack's UTF-8 texts: bounded by the text's end and the output, 4-byte sequences as surrogate
// pairs, every broken sequence as U+FFFD with the rest still read.
TEST(BtUtf8, NamesFromTheStack) {
    const struct {
        std::string in;
        int srcLen; // -1: up to the zero
        int n;
        std::u16string out;
    } cases[] = {
        {"Anna", -1, 32, u"Anna"},
        {"M\xC3\xBCller", -1, 32, u"M\u00FCller"},
        {"\xE6\x9D\x8E\xE5\xB0\x8F\xE9\xBE\x99", -1, 32, u"\u674E\u5C0F\u9F99"},
        {"\xF0\x9F\x98\x80!", -1, 32, u"\U0001F600!"},
        {"a\xF0\x9F\x98\x80", -1, 3, u"a"},      // no room for both halves
        {"Bro\xE4ken", -1, 32, u"Bro\uFFFDken"}, // lead byte without continuations
        {"\x80\xBFx", -1, 32, u"\uFFFD\uFFFDx"}, // stray continuation bytes
        {"\xC0\xAF", -1, 32, u"\uFFFD\uFFFD"},   // overlong '/'
        {"\xE0\x80\xAF", -1, 32, u"\uFFFD"},     // overlong three-byte form
        {"\xED\xA0\x80", -1, 32, u"\uFFFD"},     // a surrogate
        {"\xF4\x90\x80\x80", -1, 32, u"\uFFFD"}, // above U+10FFFF
        {"\xF8\x88\x80\x80", -1, 32, u"\uFFFD\uFFFD\uFFFD\uFFFD"},
        {"ab\xE4\xB8", -1, 32, u"ab\uFFFD"},    // cut by the zero: nothing read past it
        {"ab\xE4\xB8\xAD", 4, 32, u"ab\uFFFD"}, // cut by the text's length
        {"abcdef", -1, 4, u"abc"},              // output size, terminator included
        {"", -1, 32, u""},
    };
    for (const auto& c : cases) {
        std::string src = c.in;
        src.push_back('\0');
        src += "TAIL"; // must never be read
        char16_t out[40];
        const int n = BtUtf8ToWide(src.data(), out, c.n, c.srcLen);
        EXPECT_EQ(std::u16string(out), c.out) << c.in;
        EXPECT_EQ(n, static_cast<int>(c.out.size())) << c.in;
    }
    char16_t out[4] = {u'x', u'x', u'x', u'x'};
    EXPECT_EQ(BtUtf8ToWide(nullptr, out, 4), 0);
    EXPECT_EQ(out[0], 0);
}

} // namespace
