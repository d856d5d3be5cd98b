// One row of a list box: a background in three looks (normal, selected, pressed), up to two left
// icons, a right-hand icon with a checked and an unchecked image (the action area), an optional
// attached control at the right end, and three texts: the name, a smaller sub line under it and a
// right-aligned value text. It carries the caller's user data and key (its control id), its index
// in the list and the search and sort keys of letter search. A page creates it with new and hands
// it to a list box, which owns it from then on.
#pragma once

#include "gl/ControlGL.h"
#include "gl/ImageGL.h"
#include "gl/WString.h"

class CListBoxGL;
class CTextureGL;

// RGB 5-6-5 pixels of a row icon, rows top first.
struct ListIconPixels {
    const void* pixels;
    int width;
    int height;
};

class CListItemGL : public CControlGL {
  public:
    static constexpr int kMaxText = 255;

    CListItemGL(const WCHAR* name, const WCHAR* valueText, const WCHAR* subText, float nameOffset);
    ~CListItemGL() override;
    BOOL IsAnimationDone() override;
    void Render() override;
    BOOL OnTouchDown(POINT pt) override;
    BOOL OnTouchUp(POINT pt) override;
    BOOL OnTouchMove(POINT) override { return FALSE; }
    BOOL OnGesture(const void*) override { return FALSE; }

    using CControlGL::Initialize;
    BOOL Initialize(int key, SIZE size, SIZE secondSize, int rightMargin, CControlGL* parent, CSkinGL* skin);

    void SetIcons(CImageGL* left, CImageGL* secondLeft, float xOffset, float yOffset);
    BOOL SetIconFromPixels(const ListIconPixels& pixels);
    BOOL SetIconFromFile(const WCHAR* path, int width, int height);
    void SetIconScale(float sx, float sy);
    void SetRightIcons(CImageGL* unchecked, CImageGL* checked, float xOffset, float yOffset);
    void SetName(const WCHAR* text);
    void SetSubText(const WCHAR* text);
    void SetFontSizes(int name, int value, int sub);
    void SetTextOffsets(float name, float value, float sub);
    void AddTextOffsets(float name, float value, float sub);
    void SetTextColors(const GLfloat* normal, const GLfloat* selected, const GLfloat* pressed);
    void ShowValueText(BOOL on) { m_bShowValueText = on; }
    const GLfloat* GetNormalColor() const { return m_normalColor; }
    BOOL IsHighlightEnabled() const { return m_bHighlightEnabled; }
    void SetUserData(intptr_t data) { m_nUserData = data; }
    intptr_t GetUserData() const { return m_nUserData; }
    int GetIndex() const { return m_nIndex; }
    const WCHAR* GetName() const { return m_strName.GetText(); }
    const WCHAR* GetSubText() const { return m_strSubText.GetText(); }
    const WCHAR* GetValueText() const { return m_strValueText.GetText(); }
    const CWString& GetSearchKey() const { return m_strSearchKey; }
    uint32_t GetSortKey() const { return m_dwSortKey; }
    void EnableHighlight(BOOL on) { m_bHighlightEnabled = on; }
    void EnableTextClip(BOOL on) { m_bTextClip = on; }
    // Set directly by the owning page.
    void SetChecked(BOOL checked);
    BOOL IsChecked() const { return m_bChecked; }
    void SetAttachedControl(CControlGL* control) { m_pAttached = control; }
    CControlGL* GetAttachedControl() const { return m_pAttached; }

    BOOL IsHit(POINT pt);
    BOOL IsRightIconHit(POINT pt);
    BOOL IsSelected() const { return m_bSelected; }
    // Set by the list box (selection and the list's row looks).
    void SetSelected(BOOL selected) { m_bSelected = selected; }
    void SetBackgroundTextures(CTextureGL* normal, CTextureGL* selected, CTextureGL* pressed) {
        m_pNormalTexture = normal;
        m_pSelectedTexture = selected;
        m_pPressedTexture = pressed;
    }
    BOOL IsPressHighlight() const { return m_bPressHighlight; }
    BOOL IsRightIconPressed() const { return m_bRightIconPressed; }
    CImageGL* GetCurrentRightIcon() const { return m_pRightIcon; }
    int GetRightMargin() const { return m_nRightMargin; }
    CImageGL* GetShownLeftIcon() const;
    int GetNameFontSize() const { return m_nNameSize; }
    int GetValueFontSize() const { return m_nValueSize; }
    int GetSubFontSize() const { return m_nSubSize; }
    BOOL OwnsLeftIcon() const { return m_bOwnsIcon; }

  private:
    friend class CListBoxGL;
    void PlaceIcons();
    float IconWidth(CImageGL* icon) const;
    void DrawLine(float x, const GLfloat* colour);

    float m_fLeftOffsetX;
    float m_fLeftOffsetY;
    float m_fRightOffsetX;
    float m_fRightOffsetY;
    CImageGL* m_pLeftIcon;
    CImageGL* m_pRightIcon;
    CImageGL* m_pLeftIcon2;
    CImageGL* m_pRightUnchecked;
    CImageGL* m_pRightChecked;
    CControlGL* m_pAttached;
    CWString m_strName;
    CWString m_strSubText;
    int m_nIndex;
    CWString m_strValueText;
    BOOL m_bHasIcon;
    BOOL m_bSelected;
    BOOL m_bDividers;
    SIZE m_secondSize;
    SIZE m_size;
    BOOL m_bOwnsIcon;
    int m_nAlignMode;
    BOOL m_bShowValueText;
    uint32_t m_dwSortKey;
    BOOL m_bSortGroup; // the group flag of the sorted add
    CWString m_strSearchKey;
    CTextureGL* m_pNormalTexture;
    CTextureGL* m_pSelectedTexture;
    CTextureGL* m_pPressedTexture;
    int m_nRightMargin;
    float m_fBackgroundOffset;
    int m_nNameSize;
    int m_nValueSize;
    int m_nSubSize;
    float m_fNameOffset;
    float m_fValueOffset;
    float m_fSubOffset;
    BOOL m_bCustomColors;
    GLfloat m_normalColor[4];
    GLfloat m_selectedColor[4];
    GLfloat m_pressedColor[4];
    intptr_t m_nUserData;
    BOOL m_bRightIconPressed;
    BOOL m_bPressHighlight;
    BOOL m_bChecked;
    BOOL m_bHighlightEnabled;
    BOOL m_bTextClip;
    BOOL m_bGlow;
    float m_fIconScaleX;
    float m_fIconScaleY;
};
