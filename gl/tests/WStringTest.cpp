/*
 * Pins down the behaviour of CWString, above all that null text and an empty buffer are two
 * distinct states that both report length 0. Each test builds its own strings and shares no state
 * with the others, so order does not matter. Of turns text into a comparable value, and
 * ExpectSound checks that the stored length agrees with the terminator.
 */
#include <gtest/gtest.h>

#include "gl/WString.h"

namespace {

// Building a std::u16string from a null pointer is undefined, so null maps to a marker that also
// keeps it distinct from empty text.
std::u16string Of(const CWString& s) { return s.GetText() ? std::u16string(s.GetText()) : u"<null>"; }

// Checks the invariants of every state: null text has length 0; otherwise length units and a terminator.
void ExpectSound(const CWString& s) {
    if (!s.GetText()) {
        EXPECT_EQ(s.GetLength(), 0);
    } else {
        EXPECT_EQ(std::u16string(s.GetText()).size(), static_cast<size_t>(s.GetLength()));
    }
}

TEST(WString, ConstructionAndTheTwoEmptyForms) {
    CWString def;
    EXPECT_EQ(def.GetText(), nullptr);
    EXPECT_EQ(def.GetLength(), 0);
    // Free on a string that holds nothing must leave it null.
    def.Free();
    EXPECT_EQ(def.GetText(), nullptr);

    CWString empty(u"");
    ASSERT_NE(empty.GetText(), nullptr);
    EXPECT_EQ(empty.GetText()[0], 0);
    EXPECT_EQ(empty.GetLength(), 0);
    CWString fromNull(static_cast<const WCHAR*>(nullptr));
    EXPECT_EQ(fromNull.GetText(), nullptr);

    CWString s(u"abc");
    // An empty literal keeps a non-null buffer, while SetText(nullptr) below goes back to the null
    // form.
    s.Assign(u"");
    EXPECT_NE(s.GetText(), nullptr);
    EXPECT_EQ(s.GetLength(), 0);
    s.SetText(nullptr);
    EXPECT_EQ(s.GetText(), nullptr);

    CWString copyOfNull(def);
    EXPECT_EQ(copyOfNull.GetText(), nullptr);
    CWString copy(CWString(u"xyz"));
    EXPECT_EQ(Of(copy), u"xyz");
    EXPECT_EQ(copy.GetLength(), 3);
}

TEST(WString, AppendAndDeleteLast) {
    CWString s(u"abc");
    // The pointer is kept to show that appending null does not even move the buffer.
    const WCHAR* before = s.GetText();
    s.Append(nullptr);
    EXPECT_EQ(s.GetText(), before);
    s.Append(u"def");
    EXPECT_EQ(Of(s), u"abcdef");
    EXPECT_EQ(s.GetLength(), 6);

    CWString n;
    // Appending empty text to a null string changes its state from null to empty.
    n.Append(u"");
    ASSERT_NE(n.GetText(), nullptr);
    EXPECT_EQ(n.GetLength(), 0);

    CWString d(u"abc");
    d.DeleteLast(1);
    EXPECT_EQ(Of(d), u"ab");
    EXPECT_EQ(d.GetLength(), 2);
    // Asking for 5 units when 2 remain gives the null form, not an empty buffer.
    d.DeleteLast(5);
    EXPECT_EQ(d.GetText(), nullptr);
    EXPECT_EQ(d.GetLength(), 0);
    d.DeleteLast(1);
    EXPECT_EQ(d.GetText(), nullptr);

    // Longer than wsprintf's own limit: the bounded formatting keeps everything.
    std::u16string big(3000, u'x');
    CWString b(big.c_str());
    b.Append(u"!");
    EXPECT_EQ(b.GetLength(), 3001);
    EXPECT_EQ(Of(b).back(), u'!');
    ExpectSound(b);
}

TEST(WString, Concat) {
    struct Case {
        const WCHAR* left;
        const WCHAR* right;
        const WCHAR* want; // null: a null text
    } cases[] = {
        {u"\\ResidentFlash\\MirevoUI\\", u"skin.skn", u"\\ResidentFlash\\MirevoUI\\skin.skn"},
        {nullptr, u"x", u"x"},
        {u"x", nullptr, u"x"},
        {nullptr, nullptr, nullptr},
        {u"", u"", u""},
    };
    for (const auto& c : cases) {
        CWString l(c.left), r(c.right);
        CWString out = l.Concat(r);
        ExpectSound(out);
        if (!c.want) {
            EXPECT_EQ(out.GetText(), nullptr);
        } else {
            EXPECT_EQ(Of(out), c.want);
            // Holds for null operands too, because their length is 0: null and "x" give 0 + 1 = 1.
            EXPECT_EQ(out.GetLength(), l.GetLength() + r.GetLength());
        }
    }
}

TEST(WString, MakeUpperTouchesAsciiOnly) {
    CWString s(u"abc-xyz \u00e9");
    s.MakeUpper();
    EXPECT_EQ(Of(s), u"ABC-XYZ \u00e9");
    CWString n;
    n.MakeUpper();
    EXPECT_EQ(n.GetText(), nullptr);
}

TEST(WString, SelfAssignmentLeavesTheStringUnchanged) {
    CWString s(u"same");
    s.AssignCopy(s);
    EXPECT_EQ(Of(s), u"same");
    s.Assign(s.GetText());
    EXPECT_EQ(Of(s), u"same");
    // The source points into the buffer being replaced, so Assign must take the tail before the
    // old text goes.
    s.Assign(s.GetText() + 2); // a tail of its own text
    EXPECT_EQ(Of(s), u"me");
    CWString& alias = s;
    s = alias;
    EXPECT_EQ(Of(s), u"me");

    CWString nulls;
    s.AssignCopy(nulls);
    EXPECT_EQ(s.GetText(), nullptr);
    EXPECT_EQ(s.GetLength(), 0);
}

TEST(WString, Differs) {
    CWString a, b, empty(u""), abc(u"abc"), abc2(u"abc"), ABC(u"ABC");
    EXPECT_FALSE(CWString::Differs(a, b));
    // Null and empty differ in either argument order, although both have length 0.
    EXPECT_TRUE(CWString::Differs(a, empty));
    EXPECT_TRUE(CWString::Differs(empty, a));
    EXPECT_FALSE(CWString::Differs(abc, abc2));
    EXPECT_TRUE(CWString::Differs(abc, ABC));
    EXPECT_TRUE(CWString::Differs(abc, empty));
}

} // namespace
