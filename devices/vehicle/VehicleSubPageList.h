// The wrapper's list of sub-pages: a fixed column of rows (name, icon pair, key), one of them
// selected. It notifies its page with NOTIFY_CLICK (wPara = row index, lpPara -> the row's key),
// or NOTIFY_DOUBLE_CLICK for a tap on the row already selected, as the toolkit's list box does. A
// small stand-in for that list box with the calls the wrapper makes, until the wrapper uses it.
#pragma once

#include "gl/ButtonGL.h"
#include "gl/ControlGL.h"
#include "gl/ImageGL.h"

class CVehicleSubPageList : public CControlGL {
  public:
    static constexpr int kMaxRows = 8;

    CVehicleSubPageList();
    ~CVehicleSubPageList() override;
    void Render() override;
    BOOL HitTest(POINT pt) override;
    BOOL OnTouchDown(POINT pt) override;
    BOOL OnTouchUp(POINT pt) override;
    BOOL OnTouchMove(POINT pt) override;
    BOOL OnGesture(const void*) override { return FALSE; }

    using CControlGL::Initialize;
    // (x, y) is the centre; rows of itemHeight from the top; textures normal / selected of a row.
    BOOL Initialize(int id, CControlGL* parent, CSkinGL* skin, int itemTexture, int selectedTexture,
                    int width, int height, int itemHeight, float x, float y);
    void SetItemFont(int size, const GLfloat* normal, const GLfloat* selected);
    // highlight: whether the row shows as selected when it is; icons may be null.
    BOOL AddItem(const WCHAR* name, int key, CImageGL* icon, CImageGL* iconSelected, BOOL highlight);
    // Selects the first row of key (none when no row has it).
    void SelectKey(int key);
    int GetSelectedIndex() const { return m_nSelected; }
    int GetSelectedKey() const { return m_nSelected >= 0 ? m_rows[m_nSelected].key : -1; }
    int GetItemCount() const { return m_nRows; }
    int KeyAt(int index) const { return index >= 0 && index < m_nRows ? m_rows[index].key : -1; }
    CButtonGL& RowButton(int index) { return m_rows[index].button; }
    // The row's centre in window pixels (tests tap it).
    POINT RowCentre(int index) const;

  private:
    struct Row {
        CButtonGL button;
        int key = -1;
        BOOL highlight = 1;
        CImageGL* icon = nullptr;
        CImageGL* iconSelected = nullptr;
    };
    static void RowNotify(int idControl, int wMsg, int wPara, void* lpPara, void* user);
    void OnRowClick(int index);
    void ApplySelection();

    Row m_rows[kMaxRows];
    int m_nRows = 0;
    int m_nSelected = -1;
    int m_nPressed = -1;
    int m_nItemHeight = 0;
    int m_idItem = 0;
    int m_idSelected = 0;
    int m_nFontSize = 24;
    GLfloat m_textNormal[4] = {1, 1, 1, 1};
    GLfloat m_textSelected[4] = {1, 1, 1, 1};
    int m_nClickedKey = -1; // what lpPara points to during a notification
};
