// CKeyBoardGL and CPinyinBarGL: keys to text in every layout, caps and the mode key, deleting (also
// held), the maximum length (a chosen candidate included), presses that end on another key; the
// table reader's fields and limits; compositions to candidate pages, paging both ways, phrase
// continuations and their 512-pixel pages; pictures of the Latin and the pinyin layout.
#include <string>
#include <vector>

#include "gl/KeyBoardGL.h"
#include "gl/PinyinBarGL.h"
#include "gl/tests/WidgetSkin.h"

namespace {

std::u16string Str(const WCHAR* s) {
    return s ? std::u16string(s) : std::u16string();
}

POINT Centre(const CObjectGL* o) {
    const RECT& r = o->GetScreenRect();
    return POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
}

// A table's bytes: UTF-16LE with a byte-order mark.
std::vector<BYTE> TableBytes(const std::u16string& text, bool bom = true) {
    std::vector<BYTE> b;
    if (bom) b = {0xFF, 0xFE};
    for (char16_t c : text) {
        b.push_back(static_cast<BYTE>(c & 0xFF));
        b.push_back(static_cast<BYTE>(c >> 8));
    }
    return b;
}

class Keyboard : public wskin::WidgetGlTest {
  protected:
    Keyboard() {
        kW = 800;
        kH = 480;
    }
    void SetUp() override {
        WidgetGlTest::SetUp();
        Add(79, 80, 72, wskin::RECT, 0x303848);
        Add(242, 128, 80, wskin::RECT, 0x806030);
        Add(55, 64, 64, wskin::RECT, 0x283040);
        Add(56, 64, 64, wskin::RECT, 0x705020);
        KeyBoardParams p{kW,
                         kH,
                         79,
                         242,
                         {0.7421875f, 0.7421875f, 0.7421875f, 1},
                         {0.7421875f, 0.7421875f, 0.7421875f, 1}};
        ASSERT_EQ(kb.Initialize(0, nullptr, &p, &skin, &text), 1);
    }
    void Tap(POINT down, POINT up) {
        kb.OnTouchDown(down);
        kb.OnTouchUp(up);
    }
    void TapKey(CButtonGL* key) {
        ASSERT_NE(key, nullptr);
        Tap(Centre(key), Centre(key));
    }
    // Types every character of s with the key that types it in the current mode.
    void Type(const std::u16string& s) {
        for (char16_t c : s) {
            CButtonGL* k = kb.KeyTyping(c);
            ASSERT_NE(k, nullptr) << "no key types U+" << std::hex << static_cast<int>(c);
            TapKey(k);
        }
    }
    void TapSlot(int slot) { TapKey(kb.Key(slot)); }
    std::u16string Text() { return Str(kb.GetText()); }
    std::u16string LetterCaptions() {
        std::u16string s;
        for (KeyedListNode* n = kb.Letters().GetHead(); n; n = n->pNext)
            s += Str(static_cast<CButtonGL*>(n->pData)->GetCaption());
        return s;
    }
    std::u16string TurkishCaptions() {
        std::u16string s;
        for (KeyedListNode* n = kb.TurkishLetters().GetHead(); n; n = n->pNext)
            s += static_cast<char16_t>(n->nKey);
        return s;
    }
    CPinyinBarGL& Bar() { return kb.PinyinBar(); }
    std::u16string ShownCandidates() {
        std::u16string s;
        for (int i = 0; i < CPinyinBarGL::kButtons; ++i)
            if (Bar().Candidate(i).IsShown()) s += Str(Bar().Candidate(i).GetCaption()) + u"|";
        return s;
    }

    CKeyBoardGL kb;
};

TEST_F(Keyboard, KeysTypeTheirCharactersInEveryLayout) {
    const std::u16string symbols = u"!\"#$%&'()*+,-./:;<=>?@[\\]^_{|}~";
    struct {
        const char* what;
        int mode;
        std::u16string keys;
        std::u16string text;
    } rows[] = {
        {"Latin upper case", 1, u"QWERTYUIOPASDFGHJKLZXCVBNM0123456789",
         u"QWERTYUIOPASDFGHJKLZXCVBNM0123456789"},
        {"Latin lower case", 2, u"hello42", u"hello42"},
        {"symbols", 4, symbols, symbols},
        {"Turkish upper case", 6, u"\u011E\u00DC\u015E\u0130\u00D6\u00C7IQ9",
         u"\u011E\u00DC\u015E\u0130\u00D6\u00C7IQ9"},
        {"Turkish lower case", 7, u"\u011F\u00FC\u015Fi\u00F6\u00E7\u0131q9",
         u"\u011F\u00FC\u015Fi\u00F6\u00E7\u0131q9"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        kb.SetText(nullptr);
        kb.SetMode(r.mode);
        EXPECT_EQ(kb.GetMode(), r.mode);
        Type(r.keys);
        EXPECT_EQ(Text(), r.text);
    }
    // Letters are not touched in the symbol layout, symbols not in the Latin one.
    kb.SetText(nullptr);
    kb.SetMode(1);
    EXPECT_EQ(kb.KeyTyping(u'!'), nullptr);
    kb.SetMode(4);
    EXPECT_EQ(kb.KeyTyping(u'A'), nullptr);
    Tap(Centre(kb.Key('A')), Centre(kb.Key('A')));
    EXPECT_EQ(Text(), u"@") << "the symbol at the letter's place";
}

TEST_F(Keyboard, LayoutGeometry) {
    // 800 x 480: A = 80, Q = 200, R = 66, B = -207; screen y = 240 - centre y.
    struct {
        const char* what;
        int slot;
        int x, y, w, h;
    } rows[] = {
        {"mode key", CKeyBoardGL::SLOT_MODE, 400 - 300, 240 + 207, 200, 66},
        {"OK", CKeyBoardGL::SLOT_OK, 400 + 300, 240 + 207, 200, 66},
        {"caps", CKeyBoardGL::SLOT_CAPS, 400 + 60 - 400, 240 + 141, 120, 66},
        {"close", CKeyBoardGL::SLOT_CLOSE, 800 - 40, 40, 80, 80},
        {"Z", 'Z', 400 - 240, 240 + 141, 80, 66},
        {"A", 'A', 400 - 320, 240 + 75, 80, 66},
        {"Q", 'Q', 400 - 360, 240 + 9, 80, 66},
        {"0", '0', 400 - 360, 240 - 57, 80, 66},
        {"~ alone in row 1", '~', 400 - 360, 240 + 141, 80, 66},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        const RECT& rc = kb.Key(r.slot)->GetScreenRect();
        EXPECT_EQ((rc.left + rc.right) / 2, r.x);
        EXPECT_EQ((rc.top + rc.bottom) / 2, r.y);
        EXPECT_EQ(rc.right - rc.left, r.w);
        EXPECT_EQ(rc.bottom - rc.top, r.h);
    }
    // The Turkish geometry: 60-pixel pitch, the six letters after P, L and M, Turkish captions.
    kb.SetMode(6);
    EXPECT_EQ(Centre(kb.Key('Q')).x, 400 - 330);
    EXPECT_EQ(Centre(kb.Key('P')).x, 400 + 210);
    EXPECT_EQ(kb.Key('P')->GetScreenRect().right - kb.Key('P')->GetScreenRect().left, 60);
    EXPECT_EQ(Centre(kb.KeyTyping(u'\u011E')).x, 400 + 270);
    EXPECT_EQ(Centre(kb.KeyTyping(u'\u00DC')).x, 400 + 330);
    EXPECT_EQ(Centre(kb.KeyTyping(u'\u00C7')).x, 400 + 110 + 120);
    EXPECT_EQ(Str(kb.Key(CKeyBoardGL::SLOT_OK)->GetCaption()), u"TAMAM");
    EXPECT_EQ(Str(kb.Key(CKeyBoardGL::SLOT_BACK)->GetCaption()), u"GER\u0130");
    kb.SetMode(1); // the Turkish geometry stays; only the mode key is recaptioned
    EXPECT_EQ(Centre(kb.Key('P')).x, 400 + 210);
    EXPECT_EQ(Str(kb.Key(CKeyBoardGL::SLOT_MODE)->GetCaption()), u"EN");
    EXPECT_EQ(Str(kb.Key(CKeyBoardGL::SLOT_OK)->GetCaption()), u"TAMAM");
}

TEST_F(Keyboard, CapsAndModeKeys) {
    EXPECT_EQ(kb.GetMode(), 1);
    EXPECT_EQ(LetterCaptions(), u"ABCDEFGHIJKLMNOPQRSTUVWXYZ");
    TapSlot(CKeyBoardGL::SLOT_CAPS);
    EXPECT_EQ(kb.GetMode(), 2);
    EXPECT_FALSE(kb.IsUpperCase());
    EXPECT_EQ(LetterCaptions(), u"abcdefghijklmnopqrstuvwxyz");
    TapSlot(CKeyBoardGL::SLOT_CAPS);
    EXPECT_EQ(kb.GetMode(), 1);

    // The mode key: 1 -> 4 -> 5 -> 1; 6 -> 4 -> 6. The caps key only where letters have a case.
    const int cycleLatin[] = {4, 5, 1};
    for (int m : cycleLatin) {
        TapSlot(CKeyBoardGL::SLOT_MODE);
        EXPECT_EQ(kb.GetMode(), m);
        EXPECT_EQ(kb.Key(CKeyBoardGL::SLOT_CAPS)->IsShown() != 0, m == 1);
    }
    kb.SetMode(6);
    TapSlot(CKeyBoardGL::SLOT_MODE);
    EXPECT_EQ(kb.GetMode(), 4);
    TapSlot(CKeyBoardGL::SLOT_MODE);
    EXPECT_EQ(kb.GetMode(), 6);
    TapSlot(CKeyBoardGL::SLOT_CAPS);
    EXPECT_EQ(kb.GetMode(), 7);
    EXPECT_EQ(TurkishCaptions(), u"\u011F\u00FC\u015Fi\u00F6\u00E7");
    EXPECT_EQ(Str(kb.Key('I')->GetCaption()), u"\u0131");

    // Turkish upper case asked for while in Latin lower case: capitals and the six upper letters.
    kb.SetMode(2);
    kb.SetMode(6);
    EXPECT_EQ(LetterCaptions(), u"ABCDEFGHIJKLMNOPQRSTUVWXYZ");
    EXPECT_EQ(TurkishCaptions(), u"\u011E\u00DC\u015E\u0130\u00D6\u00C7");
    // Turkish lower case from Latin lower case gets the Turkish lower letters, not stale capitals.
    kb.SetMode(2);
    kb.SetMode(7);
    EXPECT_EQ(TurkishCaptions(), u"\u011F\u00FC\u015Fi\u00F6\u00E7");
    EXPECT_EQ(Str(kb.Key('I')->GetCaption()), u"\u0131");
    // Latin after Turkish lower case: "I" in upper case, a dotted "i" in lower case and pinyin.
    kb.SetMode(1);
    EXPECT_EQ(Str(kb.Key('I')->GetCaption()), u"I");
    kb.SetMode(7);
    kb.SetMode(5);
    EXPECT_EQ(Str(kb.Key('I')->GetCaption()), u"i");
    // Turkish asked for after symbols that followed Latin: the Turkish keys are built.
    CKeyBoardGL fresh;
    KeyBoardParams p{kW, kH, 79, 242, {1, 1, 1, 1}, {1, 1, 1, 1}};
    ASSERT_EQ(fresh.Initialize(0, nullptr, &p, &skin, &text), 1);
    fresh.SetMode(4);
    fresh.SetMode(6);
    EXPECT_EQ(fresh.TurkishLetters().GetCount(), 6);
    // Any other mode is mode 1.
    kb.SetMode(3);
    EXPECT_EQ(kb.GetMode(), 1);
    EXPECT_EQ(Str(kb.Key('A')->GetCaption()), u"A");
}

TEST_F(Keyboard, DeletingSpaceAndPressesThatMoveAway) {
    TapSlot(CKeyBoardGL::SLOT_BACK); // at the start: nothing to delete
    EXPECT_EQ(Text(), u"");
    Type(u"AB");
    TapSlot(CKeyBoardGL::SLOT_SPACE);
    Type(u"C");
    EXPECT_EQ(Text(), u"AB C");
    TapSlot(CKeyBoardGL::SLOT_BACK);
    EXPECT_EQ(Text(), u"AB ");
    // Down on one key and up on another types nothing and deletes nothing.
    Tap(Centre(kb.Key('Q')), Centre(kb.Key('W')));
    Tap(Centre(kb.Key(CKeyBoardGL::SLOT_BACK)), Centre(kb.Key(CKeyBoardGL::SLOT_OK)));
    Tap(Centre(kb.Key('Q')), Centre(kb.Key(CKeyBoardGL::SLOT_MODE)));
    EXPECT_EQ(Text(), u"AB ");
    EXPECT_EQ(kb.GetMode(), 1);
    // OK and the close key are hit tests for the owner; they type nothing.
    EXPECT_TRUE(kb.IsOkKeyHit(Centre(kb.Key(CKeyBoardGL::SLOT_OK))));
    EXPECT_FALSE(kb.IsOkKeyHit(Centre(kb.Key('A'))));
    EXPECT_TRUE(kb.IsCloseKeyHit(Centre(kb.Key(CKeyBoardGL::SLOT_CLOSE))));
    TapSlot(CKeyBoardGL::SLOT_OK);
    TapSlot(CKeyBoardGL::SLOT_CLOSE);
    EXPECT_EQ(Text(), u"AB ");
}

TEST_F(Keyboard, HoldingBackDeletesEveryFrameAndNothingAtRelease) {
    kb.SetText(u"ABCDEFGH");
    const POINT back = Centre(kb.Key(CKeyBoardGL::SLOT_BACK));
    kb.OnTouchDown(back);
    Frame(kb);
    EXPECT_EQ(Text(), u"ABCDEFGH"); // a short hold deletes nothing yet
    EXPECT_FALSE(kb.IsAnimationDone()) << "a held BACK keeps the frames coming";
    plat::AdvanceClock(650);
    Frame(kb);
    Frame(kb);
    Frame(kb);
    EXPECT_EQ(Text(), u"ABCDE");
    kb.OnTouchUp(back);
    EXPECT_EQ(Text(), u"ABCDE") << "no extra character at the release";
    Frame(kb);
    EXPECT_EQ(Text(), u"ABCDE");
    // Holding on an empty text is harmless.
    kb.SetText(nullptr);
    kb.OnTouchDown(back);
    plat::AdvanceClock(650);
    Frame(kb);
    Frame(kb);
    kb.OnTouchUp(back);
    EXPECT_EQ(Text(), u"");
}

TEST_F(Keyboard, MaximumLengthHoldsForEveryKeyAndForChosenCandidates) {
    kb.SetMaxLength(3);
    Type(u"ABCD");
    EXPECT_EQ(Text(), u"ABC");
    TapSlot(CKeyBoardGL::SLOT_SPACE);
    Type(u"1");
    kb.SetMode(4);
    Type(u"!");
    EXPECT_EQ(Text(), u"ABC");
    // A longer start text is cut to the maximum.
    kb.SetText(u"ABCDEFG");
    kb.SetMaxLength(5);
    EXPECT_EQ(Text(), u"ABCDE");

    // Pinyin: a pick appends only what still fits; at the maximum nothing is added.
    kb.SetText(u"x");
    kb.SetMaxLength(2);
    kb.SetMode(5);
    Type(u"zhong");
    ASSERT_TRUE(Bar().Candidate(0).IsShown());
    EXPECT_EQ(Str(Bar().Candidate(0).GetCaption()), u"\u4E2D");
    TapKey(&Bar().Candidate(0));
    EXPECT_EQ(Text(), u"x\u4E2D");
    // Continuations of 中 are offered, but the text is full.
    ASSERT_TRUE(Bar().Candidate(0).IsShown());
    TapKey(&Bar().Candidate(0));
    EXPECT_EQ(Text(), u"x\u4E2D");
    // One place left and a two-character continuation: only its first character.
    kb.SetText(nullptr);
    kb.SetMaxLength(2);
    Type(u"zhong");
    TapKey(&Bar().Candidate(0));
    int two = -1;
    for (int i = 0; i < CPinyinBarGL::kButtons && two < 0; ++i)
        if (Bar().Candidate(i).IsShown() && Str(Bar().Candidate(i).GetCaption()).size() >= 2) two = i;
    ASSERT_GE(two, 0);
    const std::u16string cont = Str(Bar().Candidate(two).GetCaption());
    TapKey(&Bar().Candidate(two));
    EXPECT_EQ(Text(), std::u16string(u"\u4E2D") + cont[0]);
    EXPECT_LE(kb.GetTextLength(), kb.GetMaxLength());
}

TEST_F(Keyboard, PinyinCompositionCandidatesAndPhrases) {
    kb.SetMode(5);
    ASSERT_GT(Bar().SyllableTable().GetCount(), 400);
    ASSERT_GT(Bar().PhraseTable().GetCount(), 2000);
    // z, h, o, n, g: nothing until the composition is a syllable.
    for (char16_t c : std::u16string(u"zhon")) {
        Type(std::u16string(1, c));
        EXPECT_EQ(ShownCandidates(), u"") << static_cast<char>(c);
        EXPECT_FALSE(Bar().NextButton().IsShown());
    }
    Type(u"g");
    EXPECT_EQ(Str(Bar().GetComposition()), u"zhong");
    EXPECT_EQ(Str(kb.ShownText().GetText()), u"zhong");
    EXPECT_EQ(Str(Bar().Candidate(0).GetCaption()), u"\u4E2D");
    const int len = static_cast<int>(Str(Bar().GetCandidates()).size());
    EXPECT_EQ(Bar().NextButton().IsShown() != 0, len > 8);
    EXPECT_FALSE(Bar().PrevButton().IsShown());

    // BACK removes composition letters first, then text.
    TapSlot(CKeyBoardGL::SLOT_BACK);
    EXPECT_EQ(Str(Bar().GetComposition()), u"zhon");
    EXPECT_EQ(ShownCandidates(), u"");
    Type(u"g");
    // The pick: composition gone, character in the text, continuations of 中 offered.
    TapKey(&Bar().Candidate(0));
    EXPECT_EQ(Text(), u"\u4E2D");
    EXPECT_EQ(Bar().GetComposition(), nullptr);
    EXPECT_TRUE(Bar().IsPhraseMode());
    ASSERT_TRUE(Bar().Candidate(0).IsShown());
    const std::u16string first = Str(Bar().Candidate(0).GetCaption());
    EXPECT_EQ(first, u"\u56FD"); // 中国
    // Picking 国 offers the continuations of 国.
    TapKey(&Bar().Candidate(0));
    EXPECT_EQ(Text(), u"\u4E2D\u56FD");
    ASSERT_TRUE(Bar().Candidate(0).IsShown());
    const CKeyedList& phrases = Bar().PhraseTable();
    const PhraseEntry* guo = nullptr;
    for (KeyedListNode* n = phrases.GetHead(); n && !guo; n = n->pNext)
        if (n->nKey == 0x56FD) guo = static_cast<const PhraseEntry*>(n->pData);
    ASSERT_NE(guo, nullptr);
    EXPECT_EQ(Str(Bar().Candidate(0).GetCaption()),
              Str(static_cast<CWString*>(guo->m_listContinuations.GetHead()->pData)->GetText()));
    // BACK with no composition deletes the last character.
    TapSlot(CKeyBoardGL::SLOT_BACK);
    EXPECT_EQ(Text(), u"\u4E2D");

    // A composition that is no syllable, and an eleventh letter.
    Type(u"xq");
    EXPECT_EQ(ShownCandidates(), u"");
    TapSlot(CKeyBoardGL::SLOT_BACK);
    TapSlot(CKeyBoardGL::SLOT_BACK);
    Type(u"zhuangzhuan");
    EXPECT_EQ(Str(Bar().GetComposition()), u"zhuangzhua");
    EXPECT_EQ(ShownCandidates(), u"");
}

TEST_F(Keyboard, CandidatePagesBothWays) {
    kb.SetMode(5);
    Type(u"yi");
    const std::u16string all = Str(Bar().GetCandidates());
    ASSERT_GT(all.size(), 16u);
    auto page = [&](int p) {
        std::u16string s;
        for (size_t i = p * 8; i < all.size() && i < static_cast<size_t>(p * 8 + 8); ++i)
            s += all.substr(i, 1) + u"|";
        return s;
    };
    EXPECT_EQ(ShownCandidates(), page(0));
    TapKey(&Bar().NextButton());
    EXPECT_EQ(Bar().GetPage(), 1);
    EXPECT_EQ(ShownCandidates(), page(1));
    EXPECT_TRUE(Bar().PrevButton().IsShown());
    TapKey(&Bar().NextButton());
    EXPECT_EQ(ShownCandidates(), page(2));
    TapKey(&Bar().PrevButton());
    TapKey(&Bar().PrevButton());
    EXPECT_EQ(Bar().GetPage(), 0);
    EXPECT_EQ(ShownCandidates(), page(0));
    EXPECT_FALSE(Bar().PrevButton().IsShown());
    // To the last page: the next arrow goes.
    const int pages = static_cast<int>((all.size() + 7) / 8);
    for (int i = 1; i < pages; ++i)
        TapKey(&Bar().NextButton());
    EXPECT_EQ(Bar().GetPage(), pages - 1);
    EXPECT_FALSE(Bar().NextButton().IsShown());
    EXPECT_EQ(ShownCandidates(), page(pages - 1));
}

class PinyinTables : public Keyboard {};

TEST_F(PinyinTables, FieldsLimitsAndLines) {
    const std::u16string p31(31, u'p'), c300(300, u'\u4E00');
    const std::vector<BYTE> syl = TableBytes(u"A   a  \u554A\u963F\r\n"
                                             u"  ZHONG zhong \u4E2D \u79CD\r\n"
                                             u"\r\n"
                                             u"LONG " +
                                             p31 +
                                             u" x\r\n"
                                             u"YI yi " +
                                             c300 +
                                             u"\r\n"
                                             u"TAIL tail \u4E00");
    CPinyinBarGL& bar = Bar();
    ASSERT_TRUE(bar.ParsePinyinTable(syl.data(), static_cast<DWORD>(syl.size())));
    std::vector<std::pair<std::u16string, std::u16string>> got;
    std::vector<int> keys;
    for (KeyedListNode* n = bar.SyllableTable().GetHead(); n; n = n->pNext) {
        const auto* e = static_cast<const PinyinEntry*>(n->pData);
        got.emplace_back(Str(e->m_strPinyin.GetText()), Str(e->m_strCandidates.GetText()));
        keys.push_back(n->nKey);
    }
    ASSERT_EQ(got.size(), 4u) << "the empty line and the line without CR LF give no entry";
    EXPECT_EQ(got[0], std::make_pair(std::u16string(u"a"), std::u16string(u"\u554A\u963F")));
    EXPECT_EQ(got[1].second, u"\u4E2D \u79CD") << "the third field runs to the line end";
    EXPECT_EQ(got[2].first, std::u16string(15, u'p'));
    EXPECT_EQ(got[3].second.size(), 255u);
    EXPECT_EQ(keys, (std::vector<int>{'a', 'z', 'p', 'y'}));

    const std::u16string longList = std::u16string(20, u'a') + u"," + std::u16string(600, u'b');
    const std::vector<BYTE> phr = TableBytes(u"\u4E2D   \u56FD,\u6587,,\u5FC3 \u7406\r\n"
                                             u"\u4E2D \u592E\r\n"
                                             u"\u4E00 " +
                                                 longList + u"\r\n",
                                             false);
    ASSERT_TRUE(bar.ParsePhraseTable(phr.data(), static_cast<DWORD>(phr.size())));
    ASSERT_EQ(bar.PhraseTable().GetCount(), 3);
    const auto* zhong = static_cast<PhraseEntry*>(bar.PhraseTable().GetHead()->pData);
    std::vector<std::u16string> conts;
    for (KeyedListNode* n = zhong->m_listContinuations.GetHead(); n; n = n->pNext)
        conts.push_back(Str(static_cast<CWString*>(n->pData)->GetText()));
    EXPECT_EQ(conts, (std::vector<std::u16string>{u"\u56FD", u"\u6587", u"", u"\u5FC3 \u7406"}));
    const auto* yi = static_cast<PhraseEntry*>(bar.PhraseTable().GetTail()->pData);
    ASSERT_EQ(yi->GetCount(), 2);
    EXPECT_EQ(static_cast<CWString*>(yi->m_listContinuations.GetHead()->pData)->GetLength(), 15);
    // The list is cut at 511 before it is split: 20 + 1 + 490 b's, cut to 15.
    EXPECT_EQ(static_cast<CWString*>(yi->m_listContinuations.GetTail()->pData)->GetLength(), 15);

    // The first line of a character wins.
    bar.ShowPhrases(u'\u4E2D');
    EXPECT_EQ(ShownCandidates(), u"\u56FD|\u6587|\u5FC3 \u7406|");
    bar.ShowPhrases(u'\u4E03'); // no entry: nothing
    EXPECT_EQ(ShownCandidates(), u"");
    EXPECT_FALSE(bar.NextButton().IsShown());

    // No table: nothing offered, nothing crashes.
    EXPECT_FALSE(bar.ParsePinyinTable(nullptr, 0));
    EXPECT_EQ(bar.SyllableTable().GetCount(), 0);
    bar.AddLetter(u'a');
    EXPECT_EQ(ShownCandidates(), u"");
}

TEST_F(PinyinTables, ContinuationPagesEndAt512PixelsAndPageBackNearestFirst) {
    // 12 continuations of 5 characters: (5 + 1) x 32 = 192 px each, so two to a page.
    std::u16string list;
    for (int i = 0; i < 12; ++i) {
        if (i) list += u",";
        list +=
            std::u16string(4, static_cast<char16_t>(u'\u4E00' + i)) + static_cast<char16_t>(u'\u4E00' + i);
    }
    const std::vector<BYTE> phr = TableBytes(u"\u6C49 " + list + u"\r\n");
    CPinyinBarGL& bar = Bar();
    ASSERT_TRUE(bar.ParsePhraseTable(phr.data(), static_cast<DWORD>(phr.size())));
    kb.SetMode(5);
    bar.ShowPhrases(u'\u6C49');
    auto shownIndexes = [&]() {
        std::vector<int> v;
        for (int i = 0; i < CPinyinBarGL::kButtons; ++i)
            if (bar.Candidate(i).IsShown()) v.push_back(bar.Candidate(i).GetCaption()[0] - 0x4E00);
        return v;
    };
    EXPECT_EQ(shownIndexes(), (std::vector<int>{0, 1}));
    EXPECT_EQ(bar.GetLastShown(), 1);
    EXPECT_EQ(bar.Candidate(0).GetWidth(), 192);
    EXPECT_TRUE(bar.NextButton().IsShown());
    EXPECT_FALSE(bar.PrevButton().IsShown());
    TapKey(&bar.NextButton());
    EXPECT_EQ(shownIndexes(), (std::vector<int>{2, 3}));
    TapKey(&bar.NextButton());
    EXPECT_EQ(shownIndexes(), (std::vector<int>{4, 5}));
    EXPECT_EQ(bar.GetFirstShown(), 4);
    EXPECT_EQ(bar.GetLastShown(), 5);
    // Back: the preceding ones, nearest first.
    TapKey(&bar.PrevButton());
    EXPECT_EQ(shownIndexes(), (std::vector<int>{3, 2}));
    EXPECT_EQ(bar.GetFirstShown(), 2);
    TapKey(&bar.PrevButton());
    EXPECT_EQ(shownIndexes(), (std::vector<int>{1, 0}));
    EXPECT_EQ(bar.GetFirstShown(), 0);
    EXPECT_FALSE(bar.PrevButton().IsShown());
    // Forward to the end.
    for (int i = 0; i < 6; ++i)
        if (bar.NextButton().IsShown()) TapKey(&bar.NextButton());
    EXPECT_EQ(bar.GetLastShown(), 11);
    EXPECT_FALSE(bar.NextButton().IsShown());
    // A pick appends the whole continuation and offers the continuations of its last character.
    kb.SetText(nullptr);
    const std::u16string picked = Str(bar.Candidate(0).GetCaption());
    TapKey(&bar.Candidate(0));
    EXPECT_EQ(Text(), picked);
    EXPECT_EQ(ShownCandidates(), u"") << "no entry for its last character";
}

TEST_F(Keyboard, Pictures) {
    kb.SetTitle(u"Device name");
    kb.SetText(u"HELLO");
    plat::AdvanceClock(1000); // the caret's phase is the same in every run
    Frame(kb);
    Frame(kb);
    ExpectMatchesReference("keyboard_latin");
    kb.SetText(u"\u4E2D");
    kb.SetMode(5);
    Type(u"ni");
    Frame(kb);
    Frame(kb);
    ExpectMatchesReference("keyboard_pinyin");
}

} // namespace
