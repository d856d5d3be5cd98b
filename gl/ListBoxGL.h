// The scrolling list of the toolkit: a column of CListItemGL rows over a background, a vertical
// slider, drag scrolling with 60 px of overscroll and snap-back to a row boundary, fast-swipe
// paging, selection and notifications to the page, and letter search (search keys of up to six
// initials, pinyin initials for Chinese, sorted insert, the initial bubble and 27 letter keys).
//
// Threads: scan threads add, insert and remove rows while the UI thread draws and scrolls. Every
// operation that reads or changes the rows holds the box's own lock (recursive), Render included;
// notifications are sent after the lock is released. Walks keep their own position and never use
// the keyed list's shared cursor.
#pragma once

#include "gl/ButtonGL.h"
#include "gl/ControlGL.h"
#include "gl/ImageGL.h"
#include "gl/KeyedList.h"
#include "gl/ListItemGL.h"
#include "gl/SliderGL.h"
#include "gl/WString.h"
#include "platform/Kernel.h"

class CTextureGL;

// Parameter block of CListBoxGL::Initialize: 25 words, texture ids of the skin (0 = none).
struct ListBoxParams {
    int32_t idBackground;
    int32_t idItemNormal;
    int32_t idItemSelected;
    int32_t idItemPressed;
    int32_t idSliderTrack;      // 0 gives 61
    int32_t idSliderFill;       // 0 gives none
    int32_t idSliderThumb;      // 0 gives 62
    int32_t idLetterKeyNormal;  // 0 gives 44
    int32_t idLetterKeyPressed; // 0 gives 43
    float sliderXOffset;
    float sliderY;
    float itemBackgroundXOffset;
    int32_t width;
    int32_t height;
    int32_t backgroundWidth;
    int32_t backgroundHeight;
    int32_t itemHeight; // used when above 0
    int32_t itemTextAlign;
    int32_t noSlider;
    int32_t noBackground;
    int32_t noDivider;
    int32_t itemGlow;
    int32_t keepAttachedControls;
    int32_t autoHideSlider;
    int32_t letterSearch;
};
static_assert(sizeof(ListBoxParams) == 25 * 4);

class CListBoxGL : public CControlGL {
  public:
    static constexpr int kLetterKeys = 27; // A-Z and "\"
    static constexpr int kSearchKeyLength = 6;
    static constexpr int kOverscroll = 60;
    static constexpr DWORD kSliderAutoHideMs = 5000;
    static constexpr DWORD kBubbleMs = 1000;

    CListBoxGL();
    ~CListBoxGL() override;
    BOOL IsAnimationDone() override;
    BOOL HitTest(POINT pt) override;
    void SetEnable(BOOL on) override;
    void SetPos(float x, float y, float z, BOOL animate) override;
    void Render() override;
    BOOL OnTouchDown(POINT pt) override;
    BOOL OnTouchUp(POINT pt) override;
    BOOL OnTouchMove(POINT pt) override;
    BOOL OnGesture(const void* gesture) override;
    void SetTextObject(CTextGL* textObject) override;

    using CControlGL::Initialize;
    BOOL Initialize(int id, CControlGL* parent, const ListBoxParams* params, CSkinGL* skin);

    void SetSideMargin(int pixels) { m_nSideMargin = pixels; }
    void SetItemFontSizes(int name, int value, int sub);
    void SetItemTextOffsets(float name, float value, float sub);
    void SetItemTextColors(const GLfloat* normal, const GLfloat* selected, const GLfloat* pressed);
    void EnableFlick(BOOL on) { m_bFlick = on; }
    void SetSortMode(int mode) { m_nSortMode = mode; }
    void SetBackgroundAlphaCap(float cap) { m_fBackgroundAlphaCap = cap; }

    // The box owns the item from here on (also when the call fails, except AddItemSorted's refusal
    // of an item without its sort text, which leaves it with the caller).
    BOOL AddItem(CListItemGL* item, int key);
    BOOL InsertItem(CListItemGL* item, int index, int key);
    BOOL AddItemSorted(CListItemGL* item, int key, BOOL groupFlag, BOOL insertSorted);
    void RemoveItemByKey(int key);
    void RemoveAll();

    int IndexOfKey(int key);
    int FindItemByName(const WCHAR* text);
    int FindItemByValueText(const WCHAR* text);
    const WCHAR* GetItemNameAt(int index);
    const WCHAR* GetItemValueTextAt(int index);
    intptr_t GetItemUserDataAt(int index);
    CListItemGL* GetItemAt(int index);
    void SetItemNameByKey(int key, const WCHAR* text);
    void SetItemRightIconsByKey(int key, CImageGL* unchecked, CImageGL* checked, float xOffset,
                                float yOffset);

    BOOL SelectItem(int index, int speed, BOOL animate);
    void SetSelectedIndex(int index);
    void ClearSelection();
    BOOL SelectNext(BOOL animate);
    BOOL SelectPrevious(BOOL animate);
    BOOL ScrollToIndex(int index, int speed);
    int GetSelectedIndex();
    CListItemGL* GetSelectedItem();
    int GetSelectedItemID();
    const WCHAR* GetSelectedItemName();
    const WCHAR* GetSelectedItemSubText();
    const WCHAR* GetSelectedItemValueText();
    intptr_t GetSelectedItemUserData();
    float GetSelectedItemPosY();
    void SetSelectedItemSubText(const WCHAR* text);
    int GetItemCount();

    // Letter search.
    void ShowSearchKeys(BOOL show, CObjectGL* layoutReference);
    BOOL IsSearchKeysShown() const { return m_bKeysShown; }
    void UpdateSearchWord();
    int ScrollToSearchWord(const WCHAR* word);
    int FindItemBySearchKey(const WCHAR* prefix, int start);
    // The keys AddItemSorted gives a text: up to six initials and the 32-bit sort key.
    static void BuildSearchKey(const WCHAR* text, CWString* searchKey, uint32_t* sortKey, BOOL groupFlag);

    // State the pages and tests read.
    int GetScrollOffset() const { return m_nOffset; }
    int GetScrollTarget() const { return m_nTarget; }
    int GetScrollSpeed() const { return m_nSpeed; }
    int GetPageSize() const { return m_nPageSize; }
    int GetItemHeight() const { return m_nItemHeight; }
    CListItemGL* GetTopItem() const { return m_pTop; }
    int GetLetterCount(int position, int key) const;
    const CWString& GetTypedWord() const { return m_strTyped; }
    CSliderGL& Slider() { return m_slider; }
    CButtonGL& SearchButton() { return m_btnSearch; }
    CButtonGL& LetterKey(int i) { return m_keys[i]; }
    CButtonGL& OkKey() { return m_btnOK; }
    CButtonGL& DeleteKey() { return m_btnDelete; }
    BOOL IsDragging() const { return m_bDragging; }
    BOOL IsRenderedOnce() const { return m_bRenderedOnce; }
    // The box's own (recursive) lock, for a caller that must check and add under one hold.
    CRITICAL_SECTION* GetRowLock() const { return m_pLock; }

  private:
    class Lock;
    struct Notice {
        int code = -1;
        int wPara = 0;
        int key = -1;
    };
    void Send(const Notice& n);

    void UpdateSlider();
    void SetSelected(CListItemGL* item);
    // The node of the item at index, walking from the head (own position, no cursor).
    KeyedListNode* NodeAt(int index) const;
    // Puts the item before a node of the list, under the list's lock.
    BOOL InsertBeforeLocked(KeyedListNode* at, CListItemGL* item, int key);
    bool InRowArea(POINT pt) const;
    void JumpToIndex(int index);
    void SnapScroll(BOOL animate);
    void StepScroll();
    void Layout();
    bool SelectItemLocked(int index, int speed, BOOL animate, Notice* notice);
    void PrepareItem(CListItemGL* item, int index, int key);
    void CountSearchKey(const CWString& key, int delta);
    void RemoveItemLocked(KeyedListNode* node);

    void LayoutKeys();
    void EnableKeysFromFirstInitials();
    void CloseKeys();
    void OpenKeys();
    void ShowBubble();
    void RenderBubble();
    void RenderKeys();
    BOOL KeysTouchUp(POINT pt);

    CKeyedList m_items; // CListItemGL*, owned; node index = position
    CRITICAL_SECTION* m_pLock;
    CTextureGL* m_pBackground;
    CTextureGL* m_pItemNormal;
    CTextureGL* m_pItemSelected;
    CTextureGL* m_pItemPressed;
    int m_nTouchDuration;
    BOOL m_bTouching;
    BOOL m_bSliderTouchable;
    BOOL m_bHasSlider;
    BOOL m_bDividers;
    BOOL m_bGlow;
    int m_nCount;
    int m_nItemHeight;
    int m_nOffset;
    int m_nStart;
    int m_nTarget;
    int m_nOffsetAtDown;
    int m_nSideMargin;
    int m_nPageSize;
    int m_nSelected;
    int m_nSpeed;
    int m_nBackgroundWidth;
    int m_nBackgroundHeight;
    BOOL m_bDragAllowed;
    BOOL m_bItemPressed;
    BOOL m_bDragging;
    BOOL m_bFlick;
    BOOL m_bDragged;
    CListItemGL* m_pTop;
    CListItemGL* m_pSelectedItem;
    CListItemGL* m_pPrevSelected;
    CListItemGL* m_pPressed;
    BOOL m_bSliderDriven;
    DWORD m_dwTouchDown;
    DWORD m_dwLastActivity;
    DWORD m_dwBubbleTime;
    BOOL m_bKeepAttached;
    int m_nSortMode;
    float m_fSliderX;
    float m_fSliderY;
    float m_fItemBackgroundOffset;
    BOOL m_bAutoHideSlider;
    int m_itemFontSizes[3];
    float m_itemTextOffsets[3];
    GLfloat m_itemColors[3][4];
    CSliderGL m_slider;
    CButtonGL m_btnSearch;
    BOOL m_bKeysShown;
    CButtonGL m_keys[kLetterKeys];
    CButtonGL m_btnOK;
    CImageGL m_imgOK;
    CButtonGL m_btnDelete;
    CImageGL m_imgDelete;
    CWString m_strTyped;
    BOOL m_bLetterSearch;
    int m_counts[kSearchKeyLength][kLetterKeys];
    BOOL m_bDrawBackground;
    int m_nItemAlign;
    float m_fBackgroundAlphaCap;
    BOOL m_bTouchedRow;
    BOOL m_bRenderedOnce;
    BOOL m_bItemClip;
    BOOL m_bCompact;
    BOOL m_bGestureActive;
    POINT m_ptDown;
};

// Holds a list box's row lock for a scope: a thread that adds rows while the UI thread draws.
class CListRowLock : public plat::CriticalSectionLock {
  public:
    explicit CListRowLock(const CListBoxGL& box) : CriticalSectionLock(box.GetRowLock()) {}
};
