/*
 * Shows a column of button rows and turns touches on them into one selection and a notification to
 * the owner. Initialize and SetItemFont set the sizes, textures and text style that AddItem then
 * uses, so they come first. A touch down picks one row, and the moves and the release that follow
 * go to that row's button. Its click comes back through RowNotify to OnRowClick, which selects the
 * row and notifies. ApplySelection follows each change of the selection to bring the button states
 * and icons into line.
 */
#include "devices/vehicle/VehicleSubPageList.h"

#include "devices/vehicle/VehicleLayout.h"

using namespace vehicle;

CVehicleSubPageList::CVehicleSubPageList() = default;
CVehicleSubPageList::~CVehicleSubPageList() = default;

BOOL CVehicleSubPageList::Initialize(int id, CControlGL* parent, CSkinGL* skin, int itemTexture,
                                     int selectedTexture, int width, int height, int itemHeight, float x,
                                     float y) {
    SetID(id);
    SetSkin(skin);
    AttachTo(parent);
    // A text object that was set before is kept; the parent's is only the fallback.
    if (parent && !m_pTextObject) m_pTextObject = parent->GetTextObject();
    m_idItem = itemTexture;
    m_idSelected = selectedTexture;
    // A height of zero or less becomes 1, so rows never collapse onto one another.
    m_nItemHeight = itemHeight > 0 ? itemHeight : 1;
    SetSizeWH(width, height, FALSE);
    SetPos(x, y, 0, FALSE);
    return TRUE;
}

void CVehicleSubPageList::SetItemFont(int size, const GLfloat* normal, const GLfloat* selected) {
    m_nFontSize = size;
    for (int i = 0; i < 4; ++i) {
        m_textNormal[i] = normal[i];
        m_textSelected[i] = selected[i];
    }
}

BOOL CVehicleSubPageList::AddItem(const WCHAR* name, int key, CImageGL* icon, CImageGL* iconSelected,
                                  BOOL highlight) {
    // The rows live in a fixed array; a full list refuses the new row and stays as it was.
    if (m_nRows >= kMaxRows) return FALSE;
    Row& r = m_rows[m_nRows];
    r.key = key;
    r.highlight = highlight;
    r.icon = icon;
    r.iconSelected = iconSelected;
    CButtonGL& b = r.button;
    b.SetTextObject(m_pTextObject);
    // The row index serves as the control id, which is how RowNotify knows the row that was
    // clicked.
    MakeButton(b, m_nRows, this, m_pSkin, m_idItem, m_idSelected);
    b.SetSizeWH(m_nWidth, m_nItemHeight, FALSE);
    // Rows sit in the list's own space, from its top edge down.
    const float top = static_cast<float>(m_nHeight) / 2.0f;
    // The 0.5 gives the row's centre: in a list 240 high with rows of 60, row 0 sits at 120 - 30 =
    // 90 and row 1 at 30.
    b.SetPos(0, top - static_cast<float>(m_nItemHeight) * (static_cast<float>(m_nRows) + 0.5f), 0, FALSE);
    b.SetCaption(name, FALSE, nullptr);
    b.SetCaptionSize(m_nFontSize, m_nFontSize);
    b.SetCaptionAlign(2, 88, 0);
    b.SetCaptionColor(m_textNormal, m_textSelected);
    if (icon) b.SetIcon(icon, iconSelected, -74, 0);
    b.SetNotify(RowNotify, this);
    ++m_nRows;
    ApplySelection();
    return TRUE;
}

// Changes the selection without notifying the owner.
void CVehicleSubPageList::SelectKey(int key) {
    m_nSelected = -1;
    for (int i = 0; i < m_nRows; ++i)
        if (m_rows[i].key == key) {
            m_nSelected = i;
            break;
        }
    ApplySelection();
}

void CVehicleSubPageList::ApplySelection() {
    for (int i = 0; i < m_nRows; ++i) {
        Row& r = m_rows[i];
        // A row added without highlight can be the selected one and still look normal, with its
        // normal icon.
        const bool on = i == m_nSelected && r.highlight;
        r.button.SetState(on ? CButtonGL::STATE_SELECTED : CButtonGL::STATE_NORMAL, FALSE);
        if (r.icon) r.button.SetIcon(on && r.iconSelected ? r.iconSelected : r.icon, nullptr, -74, 0);
    }
}

// The index is not checked, so it must be from 0 to GetItemCount() - 1.
POINT CVehicleSubPageList::RowCentre(int index) const {
    const RECT& rc = m_rows[index].button.GetScreenRect();
    return POINT{(rc.left + rc.right) / 2, (rc.top + rc.bottom) / 2};
}

BOOL CVehicleSubPageList::HitTest(POINT pt) {
    for (int i = 0; i < m_nRows; ++i)
        if (m_rows[i].button.HitTest(pt)) return TRUE;
    return FALSE;
}

BOOL CVehicleSubPageList::OnTouchDown(POINT pt) {
    m_nPressed = -1;
    for (int i = 0; i < m_nRows; ++i)
        if (m_rows[i].button.HitTest(pt)) {
            m_nPressed = i;
            m_rows[i].button.OnTouchDown(pt);
            return TRUE;
        }
    return FALSE;
}

BOOL CVehicleSubPageList::OnTouchMove(POINT pt) {
    // Goes to the row first touched, even when the finger has moved over another.
    return m_nPressed >= 0 ? m_rows[m_nPressed].button.OnTouchMove(pt) : FALSE;
}

BOOL CVehicleSubPageList::OnTouchUp(POINT pt) {
    if (m_nPressed < 0) return FALSE;
    const int i = m_nPressed;
    // Cleared before the release is passed on, so no press is left over whatever the click leads
    // to.
    m_nPressed = -1;
    const BOOL r = m_rows[i].button.OnTouchUp(pt);
    ApplySelection(); // the button's own release look gives way to the list's selection
    return r;
}

void CVehicleSubPageList::RowNotify(int idControl, int wMsg, int, void*, void* user) {
    auto* self = static_cast<CVehicleSubPageList*>(user);
    if (self && wMsg == NOTIFY_CLICK) self->OnRowClick(idControl);
}

void CVehicleSubPageList::OnRowClick(int index) {
    if (index < 0 || index >= m_nRows) return;
    // Compared before m_nSelected is overwritten, otherwise every tap would count as a repeat.
    const bool again = index == m_nSelected;
    m_nSelected = index;
    ApplySelection();
    // Held in a member because the notification passes its address.
    m_nClickedKey = m_rows[index].key;
    Notify(again ? NOTIFY_DOUBLE_CLICK : NOTIFY_CLICK, index, &m_nClickedKey);
}

void CVehicleSubPageList::Render() {
    glPushMatrix();
    ApplyTransform();
    for (int i = 0; i < m_nRows; ++i) {
        CButtonGL& b = m_rows[i].button;
        // The rows take the list's alpha on each draw, so they fade together with it.
        b.SetAlpha(m_fAlpha, FALSE);
        b.Render();
    }
    UpdateAnimationDone();
    glPopMatrix();
}
