// The phone page's dial view: the keypad, the number display, the delete and the dial key.
#include "bluetooth/BtAdapter.h"
#include "bluetooth/BtPageSettings.h"
#include "bluetooth/PanelBluetoothMain.h"
#include "core/GlobalHelpers.h"
#include "gl/ScreenMetrics.h"

using namespace btpage;

namespace {

// The display shows at most this many characters; m_strDial itself may grow longer.
constexpr int kDisplayChars = 20;
// Grid of the keypad in design pixels: cells 120 wide, rows 80 high.
constexpr float kCellW = 120, kRowH = 80;
constexpr float kGridX = 30, kGridTopY = 70;

// Captions and kKeyCell share one index: 0 to 8 are the digits 1 to 9, 9 is 0, 10 is the star and
// 11 the hash. Zero sits in the middle of the bottom row, so its cell is {1, 3}, while the star
// takes {0, 3}.
const WCHAR* const kKeyCaptions[12] = {u"1", u"2", u"3", u"4", u"5", u"6",
                                       u"7", u"8", u"9", u"0", u"*", u"#"};
// Grid position (column, row) of each key, in the order of m_keys.
const int kKeyCell[12][2] = {{0, 0}, {1, 0}, {2, 0}, {0, 1}, {1, 1}, {2, 1},
                             {0, 2}, {1, 2}, {2, 2}, {1, 3}, {0, 3}, {2, 3}};
// The letter labels: under keys 2..9 and 0 (index into m_keys).
const int kLabelKey[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
const WCHAR* const kLabelText[9] = {u"ABC", u"DEF", u"GHI", u"JKL", u"MNO", u"PQRS", u"TUV", u"WXYZ", u"+"};

// Column 1 lies on kGridX and the others one cell to each side: columns 0, 1 and 2 give -90, 30
// and 150.
float CellX(int column) {
    return kGridX + (static_cast<float>(column) - 1) * kCellW;
}
// Lower rows have smaller y: row 0 gives 70 and row 3 gives 70 - 3 * 80 = -170.
float CellY(int row) {
    return kGridTopY - static_cast<float>(row) * kRowH;
}

} // namespace

void CPanelBluetoothMain::LayoutDialView() {
    const float cx = kContentX;
    MakeButton(m_btnDialBg, 0, 65, 0, 0, 0, SX(cx), SY(kContentY));
    m_btnDialBg.SetSizeWH(int(SX(kContentW)), int(SY(420)), FALSE);

    // The display leaves room for the delete key, which stays inside the screen at its 1.2 scale.
    MakeButton(m_btnDisplay, 0, 66, 0, 0, 0, SX(cx - 50), SY(170));
    Resize(m_btnDisplay, int(SX(400)), int(SY(60)));
    m_btnDisplay.SetCaptionSize(36, 36);
    m_btnDisplay.SetCaptionAlign(5, 0, 0);
    m_btnDisplay.SetCaption(u"", FALSE, nullptr);

    MakeButton(m_btnDelete, IDC_BT_DIAL_DELETE, 1104, 1103, 0, 0, SX(cx + kContentW / 2 - 62),
               SY(170)); // from the content's right edge
    m_btnDelete.SetAutoRepeat(TRUE);
    m_btnDelete.SetHitScale(2, 2); // four times its area
    m_btnDelete.SetUniformScale(1.2f);

    // The call key fills the room between the grid and the screen's right edge.
    MakeButton(m_btnDial, IDC_BT_DIAL, 1101, 1102, 0, 0, SX(cx + kContentW / 2 - 46), SY(-30));
    Resize(m_btnDial, int(SX(80)), int(SY(80)));
    m_btnDial.SetIcon(&m_imgDialIcon, nullptr, 0, 0);

    // Frames stand behind the digits 1 to 9 only; the bottom row has none. A frame is 4 design
    // pixels lower than its row, which leaves a gap between rows.
    for (int i = 0; i < 9; ++i) {
        MakeButton(m_cells[i], 0, 289, 0, 0, 0, SX(CellX(i % 3)), SY(CellY(i / 3)));
        m_cells[i].SetSizeWH(int(SX(kCellW)), int(SY(kRowH - 4)), FALSE);
    }
    for (int i = 0; i < 12; ++i) {
        CButtonGL& k = m_keys[i];
        // The ids of 1 to 9 must stay consecutive, because HandleDialMSG turns the distance from
        // IDC_BT_DIAL_KEY_1 back into a digit.
        MakeButton(k,
                   i < 9     ? IDC_BT_DIAL_KEY_1 + i
                   : i == 9  ? IDC_BT_DIAL_KEY_0
                   : i == 10 ? IDC_BT_DIAL_KEY_STAR
                             : IDC_BT_DIAL_KEY_HASH,
                   68, 43, 0, 0, SX(CellX(kKeyCell[i][0])), SY(CellY(kKeyCell[i][1])));
        k.SetCaption(kKeyCaptions[i], FALSE, nullptr);
        k.SetCaptionSize(28, 28);
        k.SetCaptionAlign(5, 0, i == 10 ? 4.0f : 10.0f);
        // HandleDialMSG types on NOTIFY_PRESS and ignores other messages from the digits 1 to 9
        // and the hash. Zero and star need the long press as well, for their second character.
        k.SetPressNotify(TRUE);
        if (i == 9 || i == 10) k.SetLongPressNotify(TRUE);
        k.SetUniformScale(1.2f);
    }
    for (int i = 0; i < 9; ++i) {
        CButtonGL& l = m_lblLetters[i];
        const int key = kLabelKey[i];
        MakeButton(l, 0, i == 0 ? 289 : 606, 0, 0, 0, SX(CellX(kKeyCell[key][0])),
                   SY(CellY(kKeyCell[key][1]) - 28));
        l.SetSizeWH(int(SX(50)), int(SY(20)), FALSE);
        l.SetCaptionSize(12, 12);
        l.SetCaptionAlign(5, 0, 0);
        l.SetCaption(kLabelText[i], FALSE, nullptr);
    }
    HideDialControls();
}

void CPanelBluetoothMain::HideDialControls() {
    m_btnDialBg.Show(FALSE, FALSE);
    m_btnDisplay.Show(FALSE, FALSE);
    m_btnDial.Show(FALSE, FALSE);
    m_btnDelete.Show(FALSE, FALSE);
    for (CButtonGL& k : m_keys)
        k.Show(FALSE, FALSE);
}

// Shows the tail of the number, so the digit typed last stays visible. With 23 characters the
// caption starts at offset 3 and holds the last 20.
void CPanelBluetoothMain::RefreshDialDisplay() {
    const WCHAR* text = m_strDial.GetText();
    const int len = m_strDial.GetLength();
    if (!text) text = u"";
    m_btnDisplay.SetCaption(len > kDisplayChars ? text + (len - kDisplayChars) : text, FALSE, nullptr);
}

void CPanelBluetoothMain::AppendDialChar(WCHAR c) {
    const WCHAR s[2] = {c, 0};
    m_strDial.Append(s);
    RefreshDialDisplay();
}

// A count of 0 or less clears the whole number, which is how the dial key empties the display
// after calling.
void CPanelBluetoothMain::DeleteDialChars(int n) {
    if (m_strDial.IsEmpty()) return;
    if (n > 0)
        m_strDial.DeleteLast(n);
    else
        m_strDial.Assign(nullptr);
    RefreshDialDisplay();
}

void CPanelBluetoothMain::SetDialString(const WCHAR* text) {
    m_strDial.Assign(text);
    RefreshDialDisplay();
}

void CPanelBluetoothMain::HandleDialMSG(int idControl, int wMsg) {
    if (idControl >= IDC_BT_DIAL_KEY_1 && idControl <= IDC_BT_DIAL_KEY_1 + 8) {
        if (wMsg != NOTIFY_PRESS) return;
        AppendDialChar(static_cast<WCHAR>(u'1' + (idControl - IDC_BT_DIAL_KEY_1)));
    } else if (idControl == IDC_BT_DIAL_KEY_0 || idControl == IDC_BT_DIAL_KEY_STAR) {
        const WCHAR key = idControl == IDC_BT_DIAL_KEY_0 ? u'0' : u'*';
        if (wMsg == NOTIFY_PRESS) {
            AppendDialChar(key);
        } else if (wMsg == NOTIFY_LONG_PRESS) {
            // The press that began this hold has already typed the key's own character, so it is
            // taken off first: "12" becomes "120" on the press and "12+" on the long press.
            DeleteDialChars(1);
            AppendDialChar(key == u'0' ? u'+' : u',');
        } else {
            return;
        }
    } else if (idControl == IDC_BT_DIAL_KEY_HASH) {
        if (wMsg != NOTIFY_PRESS) return;
        AppendDialChar(u'#');
    } else if (idControl == IDC_BT_DIAL_DELETE) {
        DeleteDialChars(1);
    } else if (idControl == IDC_BT_DIAL) {
        if (!m_strDial.IsEmpty()) {
            // The number is kept before DeleteDialChars(0) empties m_strDial. With an empty
            // display the dial key only brings this number back, and a second press calls it.
            m_strLastDialled = m_strDial;
            BT_Dial(m_strDial.GetText());
            DeleteDialChars(0);
        } else if (!m_strLastDialled.IsEmpty()) {
            SetDialString(m_strLastDialled.GetText());
        }
    } else {
        return;
    }
    PlaySoundEffect(0);
}

// Drawing order decides what lies on top: the background and the cell frames come first, the
// letters last, over their keys.
void CPanelBluetoothMain::RenderDialView() {
    m_btnDialBg.Render();
    for (CButtonGL& c : m_cells)
        c.Render();
    m_btnDisplay.Render();
    for (int i = 0; i < 9; ++i)
        m_keys[i].Render();
    m_keys[10].Render(); // *
    m_keys[9].Render();  // 0
    m_keys[11].Render(); // #
    m_btnDial.Render();
    m_btnDelete.Render();
    for (CButtonGL& l : m_lblLetters)
        l.Render();
}
