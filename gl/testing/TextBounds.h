// Where a page's texts land: a log of every text the shared text objects draw while it lives,
// each with the control it was drawn for, and the check that no text leaves its control or the
// screen. Page tests of every folder share it: draw the page with a log alive, then expect
// TextOutsideControls(...) to be empty.
#pragma once

#include <string>
#include <vector>

#include "gl/TextGL.h"

namespace gltest {

struct DrawnText {
    std::string text; // UTF-8
    const CObjectGL* owner;
    RECT ownerRect; // the owner's touch rectangle when the text was drawn
    RECT drawn;     // screen pixels the text's points cover, y from the top
};

// Records the draws of the UI thread from construction to destruction (one log at a time).
class TextDrawLog {
  public:
    TextDrawLog();
    ~TextDrawLog();
    TextDrawLog(const TextDrawLog&) = delete;
    TextDrawLog& operator=(const TextDrawLog&) = delete;
    const std::vector<DrawnText>& Records() const { return m_records; }
    void Clear() { m_records.clear(); }

  private:
    static void Observe(const CTextGL::DrawRecord& record, void* self);
    std::vector<DrawnText> m_records;
};

// One line per text drawn beyond the screen, or beyond its owner's rectangle by more than slack
// pixels on any side; owners without a rectangle (pages, bare text objects) answer to the screen
// only. Each text is named once however many frames drew it.
std::vector<std::string> TextOutsideControls(const std::vector<DrawnText>& records, int screenWidth,
                                             int screenHeight, int slack = 2);

// One line per pair of different texts whose drawn rectangles share more than slack pixels both
// ways; a text drawn again at the same place (the next frame) is not a pair.
std::vector<std::string> TextsOverlapping(const std::vector<DrawnText>& records, int slack = 1);

// Where owner's text was drawn last; empty when it drew none.
RECT LastDrawnBy(const std::vector<DrawnText>& records, const CObjectGL* owner);

// Empty when an icon stands before its text in reading order, level with it and at least gap pixels
// clear of it: left of it left to right, right of it right to left; else what is wrong.
std::string IconBeforeText(const RECT& icon, const RECT& text, bool rightToLeft, int gap = 2);

} // namespace gltest
