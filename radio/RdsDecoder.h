// Decoding of the RDS groups the tuner hands over into the current station record, and the
// rules by which the programme service name and the radio text reach the screen.
#pragma once

#include "platform/Types.h"
#include "radio/RadioRecords.h"
#include "radio/RdsGroup.h"

#define RDS_AF_MAX_STORED 24
#define RDS_RT_CHARS 128

// What the decoder keeps between the groups of one station beside its record: the text A/B flag
// of the last radio-text group (-1 before the first). Reset with the record.
struct RdsTextState {
    int iTextAB = -1;
};

// Fills the record from one group; FALSE only when block A or B is damaged (the record's PI is
// then left as it was when A was damaged). A change of the text A/B flag starts a new radio text:
// the record's text is cleared before the group's characters go in.
BOOL RdsParse(DWORD hz, const RdsGroupBlocks& g, RdsDatabaseRecord* rec, RdsTextState* text);

// "News", "Pop Music", ... for PTY 0..31, "All Type" for 255, "Unknown PTY" otherwise.
LPCWSTR GetPtyName(int pty);

// A PS is shown only once the same eight bytes arrived twice in a row after a change.
class CRdsPsFilter {
  public:
    enum Result { kNothing, kShow, kClear };
    // bytes null or len 0: kClear. kShow fills out (at most 8 characters and the terminator, spaces
    // around trimmed) converted with Windows-1251 when russian, else GBK.
    Result Update(const BYTE* bytes, int len, bool russian, WCHAR out[9]);
    void Reset();

  private:
    BYTE m_ps[8] = {};
    bool m_bHave = false;
    bool m_bChanged = false;
};

// The 64 radio-text bytes as the page shows them: the text ends at its first CR (0x0D, the end
// of a text shorter than 64), LF as a space, trailing spaces removed (never the first character).
// 0 when there is nothing to show.
int RdsRadioText(const BYTE bytes[64], WCHAR out[RDS_RT_CHARS + 1]);
