/*
 * Builds up a station record from RDS groups, one group at a time, and prepares its name and radio
 * text for display. RdsParse writes only the parts whose blocks arrived undamaged, so the record
 * fills over many groups and must be reset together with its text state when the station changes.
 * CRdsPsFilter holds a name back until it repeats, while RdsRadioText converts whatever text has
 * been collected so far.
 */
#include "radio/RdsDecoder.h"

#include <cstring>

#include "gl/CodePage.h"
#include "platform/Log.h"

namespace {

const char16_t* const kPtyNames[32] = {
    u"None",          u"News",           u"Current Affairs", u"Information",     u"Sport",
    u"Education",     u"Drama",          u"Culture",         u"Science",         u"Varied",
    u"Pop Music",     u"Rock Music",     u"Easy Music",      u"Light Classical", u"Serious Classical",
    u"Other Music",   u"Weather",        u"Finance",         u"Children",        u"Social Affairs",
    u"Religion",      u"Phone In",       u"Travel",          u"Leisure",         u"Jazz Music",
    u"Country Music", u"National Music", u"Oldies Music",    u"Folk Music",      u"Documentary",
    u"Alarm Test",    u"Alarm",
};

bool HasCode(const RdsDatabaseRecord& r, int code) {
    const int n = r.bAFCount > RDS_AF_SLOTS ? RDS_AF_SLOTS : r.bAFCount;
    for (int i = 0; i < n; ++i)
        if (r.byAF[i] == code) return true;
    return false;
}

void TakeAfByte(RdsDatabaseRecord* r, int b) {
    if (b < 1 || b > 204) return;
    // A total of 0 means that no count has been received, so then only the storage limit applies.
    if (r->bAFTotal != 0 && r->bAFCount >= r->bAFTotal) return;
    if (r->bAFCount >= RDS_AF_MAX_STORED || HasCode(*r, b)) return;
    r->byAF[r->bAFCount++] = BYTE(b);
    RETAILMSG(1, (u"<%s>:: GET AF %d, total: %d, filed: %d \r\n", u"RdsParse", b, int(r->bAFTotal),
                  int(r->bAFCount)));
}

// A radio-text group of the other A/B flag starts a new text: nothing of the old one stays.
void TakeTextFlag(RdsDatabaseRecord* rec, RdsTextState* text, WORD b) {
    const int ab = RdsBit4(b) ? 1 : 0;
    // Before the first text group the flag is -1, which differs from both values but must not
    // count as a switch.
    if (text->iTextAB != -1 && text->iTextAB != ab) std::memset(rec->szRT, 0, sizeof rec->szRT);
    text->iTextAB = ab;
}

} // namespace

BOOL RdsParse(DWORD hz, const RdsGroupBlocks& g, RdsDatabaseRecord* rec, RdsTextState* text) {
    rec->dwFreq = hz;
    // The order matters: the frequency is set for any group, and the PI is taken before block B is
    // checked, so a damaged B still leaves a valid PI in the record.
    if (g.wErrors & RDS_ERR_A) return FALSE;
    rec->wPI = g.wA;
    if (g.wErrors & RDS_ERR_B) return FALSE;
    const bool goodC = !(g.wErrors & RDS_ERR_C), goodD = !(g.wErrors & RDS_ERR_D);
    const int type = RdsGroupType(g.wB);
    if (type == RDS_GROUP_0A || type == RDS_GROUP_0B) {
        rec->bTP = RdsTP(g.wB);
        rec->bPTY = BYTE(RdsPTY(g.wB));
        rec->bTA = RdsBit4(g.wB);
        if (goodD) {
            // The two low bits of block B choose one of four character pairs: 2 fills bytes 4 and
            // 5, and 3 ends at byte 7, the last of the name.
            const int s = g.wB & 3;
            rec->szPS[2 * s] = char(g.wD >> 8);
            rec->szPS[2 * s + 1] = char(g.wD & 0xFF);
        }
        if (type == RDS_GROUP_0A && goodC) {
            const int hi = g.wC >> 8, lo = g.wC & 0xFF;
            // Values 224 to 249 announce 0 to 25 codes. The total is set before the bytes are
            // taken as codes, so it already limits them: for 227 and 45 it becomes 3, 227 is
            // refused as a code, and 45 is stored.
            if (hi >= 224 && hi <= 249) rec->bAFTotal = BYTE(hi - 224);
            if (lo >= 224 && lo <= 249) rec->bAFTotal = BYTE(lo - 224);
            TakeAfByte(rec, hi);
            // 250 announces an LF/MF frequency in the byte after it, not an FM code.
            if (hi != RDS_AF_LFMF_FOLLOWS) TakeAfByte(rec, lo);
        }
    } else if (type == RDS_GROUP_2A) {
        TakeTextFlag(rec, text, g.wB);
        if (goodC && goodD) {
            // Four bits choose one of 16 places of four characters, so 15 ends at byte 63, the
            // last of the text. Both blocks must be good, or half of the place would be
            // overwritten with damaged data.
            const int s = g.wB & 15;
            rec->szRT[4 * s] = char(g.wC >> 8);
            rec->szRT[4 * s + 1] = char(g.wC & 0xFF);
            rec->szRT[4 * s + 2] = char(g.wD >> 8);
            rec->szRT[4 * s + 3] = char(g.wD & 0xFF);
        }
    } else if (type == RDS_GROUP_2B) {
        TakeTextFlag(rec, text, g.wB);
        if (goodD) {
            const int s = g.wB & 15;
            rec->szRT[2 * s] = char(g.wD >> 8);
            rec->szRT[2 * s + 1] = char(g.wD & 0xFF);
        }
    }
    return TRUE;
}

LPCWSTR GetPtyName(int pty) {
    if (pty >= 0 && pty < 32) return kPtyNames[pty];
    return pty == 255 ? u"All Type" : u"Unknown PTY";
}

void CRdsPsFilter::Reset() {
    std::memset(m_ps, 0, sizeof m_ps);
    m_bHave = false;
    m_bChanged = false;
}

CRdsPsFilter::Result CRdsPsFilter::Update(const BYTE* bytes, int len, bool russian, WCHAR out[9]) {
    if (!bytes || len <= 0) {
        Reset();
        return kClear;
    }
    // A zero first byte means the name's start is still missing; the remembered name and its state
    // stay untouched.
    if (bytes[0] == 0) return kNothing;
    BYTE ps[8] = {};
    std::memcpy(ps, bytes, len < 8 ? size_t(len) : 8);
    Result r = kNothing;
    // A differing name only arms the filter, the same name again shows it, and further repeats do
    // nothing. For the sequence A, A, A, B, A, A the second and the last call return kShow.
    if (!m_bHave || std::memcmp(ps, m_ps, 8) != 0) {
        m_bChanged = true;
    } else if (m_bChanged) {
        char text[9];
        std::memcpy(text, ps, 8);
        text[8] = 0;
        WCHAR wide[9];
        AnsiToWide(text, 9, wide, 9, russian ? 1 : 0);
        int end = 0;
        while (end < 8 && wide[end])
            ++end;
        int trail = 0;
        // At most seven trailing spaces go here and the loop below removes leading ones. Eight
        // spaces leave one after this loop and none after the next, so kShow then comes with an
        // empty string.
        while (trail < 7 && end > 0 && wide[end - 1] == u' ')
            --end, ++trail;
        int start = 0;
        while (start < 7 && start < end && wide[start] == u' ')
            ++start;
        int n = 0;
        for (int i = start; i < end; ++i)
            out[n++] = wide[i];
        out[n] = 0;
        m_bChanged = false;
        r = kShow;
    }
    std::memcpy(m_ps, ps, 8);
    m_bHave = true;
    return r;
}

int RdsRadioText(const BYTE bytes[64], WCHAR out[RDS_RT_CHARS + 1]) {
    out[0] = 0;
    if (!bytes) return 0;
    char text[65];
    std::memcpy(text, bytes, 64);
    text[64] = 0;
    // Cutting at the CR before the conversion keeps leftovers of an earlier, longer text off the
    // screen.
    if (char* end = static_cast<char*>(std::memchr(text, '\r', 64))) *end = 0;
    AnsiToWide(text, 65, out, RDS_RT_CHARS + 1, 0);
    int n = 0;
    while (n < RDS_RT_CHARS && out[n])
        ++n;
    if (n == 0) return 0;
    if (n > 1) {
        // Line feeds become spaces before the trimming, so trailing ones disappear too: "A" with
        // two line feeds ends as "A" with length 1.
        for (int i = 0; i < n; ++i)
            if (out[i] == u'\n') out[i] = u' ';
        while (n > 1 && out[n - 1] == u' ')
            out[--n] = 0;
    }
    return n;
}
