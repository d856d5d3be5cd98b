// Right-to-left preparation of Arabic and Farsi texts for the text object, which draws every text
// left to right and has no shaping of its own: each right-to-left run is reversed into visual
// order and every letter is replaced by the presentation form its neighbours call for.
#pragma once

#include <map>
#include <vector>

#include "platform/Types.h"

class CTextArbicGL {
  public:
    // Letter, then its final, initial, medial and isolated forms.
    struct FormRecord {
        WCHAR letter;
        WCHAR final;
        WCHAR initial;
        WCHAR medial;
        WCHAR isolated;
    };

    CTextArbicGL();
    ~CTextArbicGL();
    CTextArbicGL(const CTextArbicGL&) = delete;
    CTextArbicGL& operator=(const CTextArbicGL&) = delete;

    // Paragraph direction of a text: left to right, right to left, or taken from the first strong
    // letter of each line (Latin and the like: left to right; Arabic script or Hebrew: right to left).
    enum Base { kLeftToRight = 0, kRightToLeft = 1, kFirstStrong = 2 };

    // Reverses and shapes the right-to-left runs of a writable 0-terminated text in place, each line
    // ("\n", "\r") on its own. Lam followed by alef becomes one ligature and the zero-width joiners
    // and direction marks are dropped once used, so the text may get shorter.
    void ReorderText(WCHAR* text, int base = kLeftToRight);
    // One line [s, s + n) without line breaks in visual order, shaped, appended to out.
    void ReorderLine(const WCHAR* s, size_t n, int base, std::vector<WCHAR>& out);
    // kLeftToRight or kRightToLeft: the direction the first strong letter of [s, s + n) gives, left
    // to right without one.
    static int LineDirection(const WCHAR* s, size_t n);
    // The text holds a character that ReorderText would move or shape.
    static bool HoldsRightToLeft(const WCHAR* text);
    // Shapes every letter from p to the end of the text.
    void ShapeText(WCHAR* p);
    // The form for the character at q, judged by its neighbours in the text being shaped.
    WCHAR TransformChar(const WCHAR* q);
    void ReverseRun(WCHAR* p, int n);
    // The letter joins toward the preceding letter (in visual order: the one before it).
    bool LinksToNext(const WCHAR* p) const;
    // The letter also joins toward the following letter.
    bool LinksToPrev(const WCHAR* p) const;

    static bool IsRightToLeft(WCHAR c) { return c >= 0x05A1 && c <= 0x076F; }

  private:
    // Shapes [p, end) in place; returns the new end (lam-alef pairs merge into one character).
    WCHAR* ShapeRange(WCHAR* p, WCHAR* end);
    const FormRecord* Find(WCHAR c) const;

    std::map<WCHAR, FormRecord> m_forms;
    const WCHAR* m_pShapeStart;
    // Characters of the text being shaped that TransformChar may look at: [start, end).
    const WCHAR* m_pShapeEnd;
};
