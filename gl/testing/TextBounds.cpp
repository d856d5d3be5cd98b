/*
 * Gathers the rectangles of texts as CTextGL draws them and turns them into readable complaints
 * about layout. A TextDrawLog registers itself as CTextGL's draw observer for its lifetime, and
 * the static callback gets back to the log through the pointer registered with it. The free
 * functions work only on the copied records and keep no state between calls. An empty rectangle
 * means "nothing there" to all of them, and the checks report success as an empty result.
 */
#include "gl/testing/TextBounds.h"

#include <algorithm>
#include <set>
#include <sstream>

#include "platform/Text.h"

namespace gltest {

TextDrawLog::TextDrawLog() {
    CTextGL::SetDrawObserver(&TextDrawLog::Observe, this);
}

TextDrawLog::~TextDrawLog() {
    CTextGL::SetDrawObserver(nullptr, nullptr);
}

// The text is converted and copied at once, so the record does not rely on the caller's buffer. A
// null text is stored as an empty string.
void TextDrawLog::Observe(const CTextGL::DrawRecord& r, void* self) {
    auto* log = static_cast<TextDrawLog*>(self);
    log->m_records.push_back({r.text ? plat::ToUtf8(r.text) : std::string(), r.owner, r.ownerRect, r.drawn});
}

namespace {

// An inverted rectangle counts as empty too, so later width and height sums need no sign check.
bool Empty(const RECT& r) {
    return r.right <= r.left || r.bottom <= r.top;
}

std::string Describe(const RECT& r) {
    std::ostringstream os;
    os << "(" << r.left << "," << r.top << ")-(" << r.right << "," << r.bottom << ")";
    return os.str();
}

} // namespace

// The screen limits are tested first and without slack; slack only widens the control. With an
// owner ending at x 188 and slack 2, a text ending at 190 passes and one ending at 191 is named.
std::vector<std::string> TextOutsideControls(const std::vector<DrawnText>& records, int screenWidth,
                                             int screenHeight, int slack) {
    std::vector<std::string> out;
    std::set<std::string> named;
    for (const DrawnText& t : records) {
        if (Empty(t.drawn)) continue;
        std::string why;
        if (t.drawn.left < 0 || t.drawn.top < 0 || t.drawn.right > screenWidth ||
            t.drawn.bottom > screenHeight)
            why = "off the screen";
        else if (!Empty(t.ownerRect) &&
                 (t.drawn.left < t.ownerRect.left - slack || t.drawn.top < t.ownerRect.top - slack ||
                  t.drawn.right > t.ownerRect.right + slack || t.drawn.bottom > t.ownerRect.bottom + slack))
            why = "outside its control " + Describe(t.ownerRect);
        if (why.empty()) continue;
        std::string line = "\"" + t.text + "\" at " + Describe(t.drawn) + " " + why;
        // The key leaves out where the text was drawn, so a text that moves between frames is
        // named once. The reason holds the control's rectangle, so a control that moved gives a
        // second line.
        if (named.insert(t.text + why).second) out.push_back(line);
    }
    return out;
}

std::vector<std::string> TextsOverlapping(const std::vector<DrawnText>& records, int slack) {
    std::vector<std::string> out;
    std::set<std::string> named;
    for (size_t i = 0; i < records.size(); ++i) {
        const DrawnText& a = records[i];
        if (Empty(a.drawn)) continue;
        for (size_t j = i + 1; j < records.size(); ++j) {
            const DrawnText& b = records[j];
            if (Empty(b.drawn)) continue;
            const RECT& ra = a.drawn;
            const RECT& rb = b.drawn;
            const bool same = a.text == b.text && ra.left == rb.left && ra.top == rb.top &&
                              ra.right == rb.right && ra.bottom == rb.bottom;
            if (same) continue;
            // The shared width and height are negative when the rectangles lie apart, which the
            // slack test drops as well. Spans 68..100 and 99..130 share 1 pixel and are no pair at
            // slack 1.
            const long w = std::min(ra.right, rb.right) - std::max(ra.left, rb.left);
            const long h = std::min(ra.bottom, rb.bottom) - std::max(ra.top, rb.top);
            if (w <= slack || h <= slack) continue;
            const std::string da = "\"" + a.text + "\" at " + Describe(ra);
            const std::string db = "\"" + b.text + "\" at " + Describe(rb);
            // Each pair once, whichever of the two a frame drew first.
            const std::string line = std::min(da, db) + " overlaps " + std::max(da, db);
            if (named.insert(line).second) out.push_back(line);
        }
    }
    return out;
}

// The loop runs on past a match so that the latest record wins; empty draws do not replace an
// earlier real one.
RECT LastDrawnBy(const std::vector<DrawnText>& records, const CObjectGL* owner) {
    RECT found{0, 0, 0, 0};
    for (const DrawnText& t : records)
        if (t.owner == owner && !Empty(t.drawn)) found = t.drawn;
    return found;
}

std::string IconBeforeText(const RECT& icon, const RECT& text, bool rightToLeft, int gap) {
    if (Empty(icon)) return "no icon";
    if (Empty(text)) return "no text drawn";
    const std::string where = "icon " + Describe(icon) + ", text " + Describe(text);
    const long iconMid = (icon.top + icon.bottom) / 2;
    // The gap doubles as vertical tolerance here: the icon's middle may lie up to gap pixels above
    // or below the text.
    if (iconMid < text.top - gap || iconMid > text.bottom + gap)
        return "icon not level with its text: " + where;
    // Left to right with the text starting at 60 and a gap of 2, an icon ending at 58 passes and
    // one ending at 59 fails.
    if (rightToLeft ? icon.left < text.right + gap : icon.right > text.left - gap)
        return std::string(rightToLeft ? "icon not right of" : "icon not left of") + " its text: " + where;
    return {};
}

} // namespace gltest
