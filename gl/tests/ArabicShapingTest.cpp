/*
 * Checks how CTextArbicGL rewrites text in place, from reading order with plain letters to drawing
 * order with each letter in the form its neighbours require. Most cases go through Reorder, which
 * runs a fresh shaper on a copy of the input, and are listed in tables of input and expected
 * output. Both sides are compared as hex, so a failure shows code points instead of glyphs that
 * look alike. The last test calls the shaper's single steps directly.
 */
#include <gtest/gtest.h>

#include <string>

#include "gl/ArabicShaping.h"
#include "gl/tests/TextTestHelpers.h"
#include "platform/Log.h"

namespace {

// The parameter is a copy because the shaper writes into it. The result is read back only up to
// the first null: a lam alef pair shrinks to one character, so the text can end before the
// string's old length.
std::u16string Reorder(std::u16string text) {
    CTextArbicGL shaper;
    text.push_back(0);
    shaper.ReorderText(text.data());
    return std::u16string(text.c_str());
}

using tktest::Hex;

struct Case {
    const char* what;
    std::u16string in;
    std::u16string out;
};

// The expected strings are in drawing order, last letter first. Beh alef comes out as FE8E, the
// final alef, followed by FE91, the initial beh.
TEST(ArabicShaping, WordsTakeTheFormsOfTheirPositions) {
    const Case cases[] = {
        {"beh alef: alef final, beh initial", u"\u0628\u0627", u"\uFE8E\uFE91"},
        {"single letter between spaces: isolated", u"x \u0628 y", u"x \uFE8F y"},
        {"three letters: final, medial, initial", u"\u0628\u062A\u0646", u"\uFEE6\uFE98\uFE91"},
        {"alef maksura initial takes the yeh form", u"\u0649\u0628", u"\uFE90\uFEF3"},
        {"alef maksura medial takes the yeh form", u"\u0628\u0649\u0628", u"\uFE90\uFEF4\uFE91"},
        {"non-joining letters break the word", u"\u0631\u0627\u062F\u064A\u0648",
         u"\uFEEE\uFEF3\uFEA9\uFE8D\uFEAD"},
        // Persian: father, book, rose (gaf, lam, che ...)
        {"Persian pe dal re", u"\u067E\u062F\u0631", u"\uFEAD\uFEAA\uFB58"},
        {"Persian keheh teh alef beh", u"\u06A9\u062A\u0627\u0628", u"\uFE8F\uFE8E\uFE98\uFB90"},
        {"Persian gaf, che, farsi yeh", u"\u06AF\u0686\u06CC", u"\uFBFD\uFB7D\uFB94"},
        {"Persian jeh joins only backwards", u"\u0628\u0698\u0628", u"\uFE8F\uFB8B\uFE91"},
        // Lam followed by alef becomes one ligature.
        {"lam alef alone: isolated ligature", u"\u0644\u0627", u"\uFEFB"},
        {"seen lam alef meem: final ligature", u"\u0633\u0644\u0627\u0645", u"\uFEE1\uFEFC\uFEB3"},
        {"lam alef with madda, hamza above and below", u"\u0644\u0622 \u0644\u0623 \u0644\u0625",
         u"\uFEF9 \uFEF7 \uFEF5"},
        {"ligature inside text keeps the rest in place", u"\u0644\u0627 ok \u0628\u0627",
         u"\uFEFB ok \uFE8E\uFE91"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Hex(Reorder(c.in)), Hex(c.out)) << c.what;
}

// A run takes in the spaces between Arabic words, and reversing it carries a space at its end to
// its front. One space is held back when other text follows: of two spaces before "x", one moves
// ahead of the word and one stays before the "x".
TEST(ArabicShaping, RunsAreReversedAndTheRestKeepsItsPlace) {
    const Case cases[] = {
        {"Latin only: unchanged", u"Radio FM 87.5", u"Radio FM 87.5"},
        {"Latin, then an Arabic word ending the text", u"FM \u0628\u0627", u"FM \uFE8E\uFE91"},
        {"mixed: Arabic run between Latin words", u"Radio \u0631\u0627\u062F\u064A\u0648 FM",
         u"Radio \uFEEE\uFEF3\uFEA9\uFE8D\uFEAD FM"},
        {"two words form one run, read right to left", u"\u0628\u0627 \u0628\u0627\u0628 x",
         u"\uFE8F\uFE8E\uFE91 \uFE8E\uFE91 x"},
        {"one trailing space before Latin stays after the run", u"\u0628\u0627 x", u"\uFE8E\uFE91 x"},
        {"a trailing space ending the text moves to the front", u"ab \u0628\u0627 ", u"ab  \uFE8E\uFE91"},
        {"only one of two trailing spaces stays behind", u"\u0628\u0627  x", u" \uFE8E\uFE91 x"},
        {"digits end a run", u"\u0628\u0627 12", u"\uFE8E\uFE91 12"},
        {"a later run is reversed and shaped too", u"\u0628\u0627 x \u062A\u0646",
         u"\uFE8E\uFE91 x \uFEE6\uFE97"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Hex(Reorder(c.in)), Hex(c.out)) << c.what;
}

TEST(ArabicShaping, DiacriticIsLoggedKeptAndBreaksTheJoin) {
    plat::LogCapture log;
    // The mark keeps its code and its place in the reversed run. It joins to neither side, so both
    // letters take their isolated forms: FE8D for the alef and FE8F for the beh.
    EXPECT_EQ(Hex(Reorder(u"\u0628\u064E\u0627")), Hex(u"\uFE8D\u064E\uFE8F"));
    int hits = 0;
    // Counting the matches makes sure the message appears exactly once, not once per pass over the
    // text.
    for (const std::string& line : log.Lines())
        hits += line == "ERR:CTextArbicGL::TransformChar: Can not find 0x064E \r\n";
    EXPECT_EQ(hits, 1);
}

TEST(ArabicShaping, Helpers) {
    CTextArbicGL shaper;
    std::u16string s = u"abc";
    // A run of one character must come back unchanged.
    shaper.ReverseRun(s.data(), 1);
    EXPECT_EQ(s, u"abc");
    shaper.ReverseRun(s.data(), 3);
    EXPECT_EQ(s, u"cba");
    const char16_t space = u' ', alef = 0x0627, beh = 0x0628, hamza = 0x0621, kaf = 0x06A9;
    // Each call judges a letter in its role as a neighbour. LinksToNext is true when the letter
    // joins to the one before it, LinksToPrev when it joins to the one after it. Alef joins only
    // backwards, so it gives true and then false; hamza does not join backwards.
    EXPECT_FALSE(shaper.LinksToNext(&space));
    EXPECT_FALSE(shaper.LinksToPrev(&space));
    EXPECT_TRUE(shaper.LinksToNext(&alef));
    EXPECT_FALSE(shaper.LinksToPrev(&alef));
    EXPECT_TRUE(shaper.LinksToPrev(&beh));
    EXPECT_FALSE(shaper.LinksToNext(&hamza));
    EXPECT_TRUE(shaper.LinksToPrev(&kaf));
    // Nothing to look at before a shaping has started.
    EXPECT_EQ(shaper.TransformChar(&beh), beh);
    // ShapeText shapes in place from the pointer to the end.
    std::u16string t = u"x\u0627\u0628";
    // ShapeText changes forms but not the order, and expects text that is already reversed: alef
    // beh here stands for the word beh alef, hence final alef and initial beh. The "x" before the
    // pointer is not touched.
    shaper.ShapeText(t.data() + 1);
    EXPECT_EQ(Hex(t), Hex(u"x\uFE8E\uFE91"));
}

} // namespace
