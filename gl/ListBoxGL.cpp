/*
 * Implements a scrolling list of rows with selection, an optional slider and a search by initial
 * letters. The box owns its items; m_items holds them in order, and each item's m_nIndex repeats
 * its node's index. Scrolling works through m_nOffset, which Render moves towards m_nTarget before
 * Layout places the rows and finds m_pTop, the first visible one. Touch handling starts from that
 * result and therefore waits for a first drawing. Public operations mostly run under a recursive
 * lock, and notices are collected inside it and sent after it is released. Sorted adding builds
 * the search keys and letter counts that the key panel uses to offer possible letters.
 */
#include "gl/ListBoxGL.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string_view>

#include "gl/CodePage.h"
#include "gl/ScreenMetrics.h"
#include "gl/SkinGL.h"
#include "gl/TextGL.h"
#include "gl/TextureGL.h"
#include "platform/Log.h"

namespace {

// Drag and swipe thresholds (pixels, milliseconds).
constexpr int kDragSlop = 20;
// Once a touch has lasted longer than this, even a movement within the slop counts as a drag.
constexpr DWORD kDragSlopTime = 1000;
constexpr int kPanSlop = 40;
// The longest touch, in milliseconds, that can still be a swipe.
constexpr DWORD kSwipeTime = 199;
// StepScroll only asks whether the speed is zero; the size of its steps comes from the distance
// left.
constexpr int kSwipeSpeed = 30;
constexpr DWORD kGesturePan = 4;

// Skin ids.
constexpr int kSliderTrackDefault = 61;
constexpr int kSliderThumbDefault = 62;
constexpr int kLetterKeyNormalDefault = 44;
constexpr int kLetterKeyPressedDefault = 43;
constexpr int kBubbleNormal = 85;
constexpr int kBubblePressed = 86;
constexpr int kOkIcon = 13;
constexpr int kDeleteIcon = 14;

// The cast holds because m_items is filled with CListItemGL pointers and nothing else.
CListItemGL* ItemOf(const KeyedListNode* n) {
    return static_cast<CListItemGL*>(n->pData);
}

// The first six characters of text, upper-cased.
void SearchWord(const WCHAR* text, WCHAR out[CListBoxGL::kSearchKeyLength + 1]) {
    int n = 0;
    // Stops at the end of the text or after six characters, so the terminator below still fits
    // into out.
    for (; n < CListBoxGL::kSearchKeyLength && text[n]; ++n) {
        const WCHAR c = text[n];
        out[n] = c >= u'a' && c <= u'z' ? static_cast<WCHAR>(c - u'a' + u'A') : c;
    }
    out[n] = 0;
}

bool StartsWith(const WCHAR* s, const WCHAR* prefix) {
    // A missing text behaves like an empty one: it starts only with the empty prefix.
    if (!s) return !*prefix;
    // A text shorter than the prefix fails on its own terminator, so the loop does not read past
    // it.
    for (; *prefix; ++s, ++prefix)
        if (*s != *prefix) return false;
    return true;
}

bool Contains(const WCHAR* s, const WCHAR* word) {
    if (!s) return !*word;
    for (; *s; ++s)
        if (StartsWith(s, word)) return true;
    // Reached with an empty text or without a match; only an empty word still counts as contained.
    return !*word;
}

// Null and empty texts count as equal.
bool SameText(const WCHAR* a, const WCHAR* b) {
    const WCHAR* x = a ? a : u"";
    const WCHAR* y = b ? b : u"";
    return std::u16string_view(x) == std::u16string_view(y);
}

// Folds a to z only; other characters, accented letters included, are compared as they are.
WCHAR Fold(WCHAR c) {
    return c >= u'a' && c <= u'z' ? static_cast<WCHAR>(c - u'a' + u'A') : c;
}

bool SameTextNoCase(const WCHAR* a, const WCHAR* b) {
    const WCHAR* x = a ? a : u"";
    const WCHAR* y = b ? b : u"";
    for (; *x && *y; ++x, ++y)
        if (Fold(*x) != Fold(*y)) return false;
    // The loop ends with the shorter text, and both must end together: "AB" against "ABC" compares
    // 0 with C and fails.
    return *x == *y;
}

} // namespace

// The box's recursive lock for the scope of one operation.
class CListBoxGL::Lock : public plat::CriticalSectionLock {
  public:
    // Recursion is needed: AddItemSorted holds the lock while AddItem takes it again on the same
    // thread.
    explicit Lock(const CListBoxGL* box) : CriticalSectionLock(box->m_pLock) {}
};

CListBoxGL::CListBoxGL()
    : m_pLock(new CRITICAL_SECTION), m_pBackground(nullptr), m_pItemNormal(nullptr), m_pItemSelected(nullptr),
      m_pItemPressed(nullptr), m_nTouchDuration(0), m_bTouching(0), m_bSliderTouchable(0), m_bHasSlider(0),
      m_bDividers(0), m_bGlow(0), m_nCount(0), m_nItemHeight(85), m_nOffset(0), m_nStart(0), m_nTarget(0),
      m_nOffsetAtDown(0), m_nSideMargin(0), m_nPageSize(1), m_nSelected(-1), m_nSpeed(60),
      m_nBackgroundWidth(700), m_nBackgroundHeight(340), m_bDragAllowed(0), m_bItemPressed(0), m_bDragging(0),
      m_bFlick(1), m_bDragged(0), m_pTop(nullptr), m_pSelectedItem(nullptr), m_pPrevSelected(nullptr),
      m_pPressed(nullptr), m_bSliderDriven(0), m_dwTouchDown(0), m_dwLastActivity(0), m_dwBubbleTime(0),
      m_bKeepAttached(0), m_nSortMode(1), m_fSliderX(0), m_fSliderY(0), m_fItemBackgroundOffset(0),
      m_bAutoHideSlider(0), m_itemFontSizes{30, 24, 18}, m_itemTextOffsets{0, 0, 0},
      m_itemColors{{1, 1, 1, 1}, {1, 0, 0, 1}, {1, 0, 0, 1}}, m_bKeysShown(0), m_bLetterSearch(0), m_counts{},
      m_bDrawBackground(1), m_nItemAlign(1), m_fBackgroundAlphaCap(1.0f), m_bTouchedRow(0),
      m_bRenderedOnce(0), m_bItemClip(0), m_bCompact(0), m_bGestureActive(0), m_ptDown{0, 0} {
    // Has to come before the first method that makes a Lock.
    InitializeCriticalSection(m_pLock);
}

// The inner scope releases the lock before the critical section itself is destroyed. The items are
// deleted here because m_items frees only its nodes.
CListBoxGL::~CListBoxGL() {
    {
        Lock lock(this);
        for (KeyedListNode* n = m_items.GetHead(); n; n = n->pNext) {
            CListItemGL* item = ItemOf(n);
            item->SetParent(nullptr);
            delete item;
        }
        m_items.RemoveAll();
    }
    DeleteCriticalSection(m_pLock);
    delete m_pLock;
}

BOOL CListBoxGL::Initialize(int id, CControlGL* parent, const ListBoxParams* params, CSkinGL* skin) {
    Lock lock(this);
    SetID(id);
    AttachTo(parent);
    m_pSkin = skin;
    if (parent) {
        m_fParentAlpha = parent->GetAlpha();
        // A text object set earlier is kept; the parent's is only a fallback.
        if (!m_pTextObject) m_pTextObject = parent->GetTextObject();
    }
    // Without a skin, or with id 0, there is simply no texture.
    auto texture = [skin](int textureId) -> CTextureGL* {
        return skin && textureId ? skin->GetTexture(textureId) : nullptr;
    };
    int keyNormal = kLetterKeyNormalDefault, keyPressed = kLetterKeyPressedDefault;
    if (params) {
        m_pBackground = texture(params->idBackground);
        m_pItemNormal = texture(params->idItemNormal);
        m_pItemSelected = texture(params->idItemSelected);
        m_pItemPressed = texture(params->idItemPressed);
        if (params->idLetterKeyNormal) keyNormal = params->idLetterKeyNormal;
        if (params->idLetterKeyPressed) keyPressed = params->idLetterKeyPressed;
        m_fSliderX = params->sliderXOffset;
        m_fSliderY = params->sliderY;
        m_fItemBackgroundOffset = params->itemBackgroundXOffset;
        SetSizeWH(params->width, params->height, FALSE);
        m_nBackgroundWidth = params->backgroundWidth;
        m_nBackgroundHeight = params->backgroundHeight;
        // A height of zero or less keeps the constructor's 85, so the row height stays usable as a
        // divisor.
        if (params->itemHeight > 0) m_nItemHeight = params->itemHeight;
        m_nItemAlign = params->itemTextAlign;
        // The parameters say what to leave out, while the members say what to draw, hence the
        // reversed tests.
        m_bHasSlider = params->noSlider == 0;
        m_bDrawBackground = params->noBackground == 0;
        m_bDividers = params->noDivider == 0;
        m_bGlow = params->itemGlow;
        m_bKeepAttached = params->keepAttachedControls;
        m_bAutoHideSlider = params->autoHideSlider;
        m_bLetterSearch = params->letterSearch;
        // Rows clip their text exactly when the box has a slider.
        m_bItemClip = m_bHasSlider;
    } else {
        // Without parameters the box nearly fills the screen and has neither slider nor letter
        // search.
        SetSizeWH(ScreenMetrics::Width() - 16, ScreenMetrics::Height() - 16, FALSE);
        m_bHasSlider = 0;
        m_bLetterSearch = 0;
    }
    // Whole rows that fit, so it must follow the sizes above: 340 / 85 gives 4. The minimum of 1
    // keeps the scroll arithmetic working for a box lower than one row.
    m_nPageSize = m_nItemHeight > 0 ? m_nHeight / m_nItemHeight : 0;
    if (m_nPageSize < 1) m_nPageSize = 1;

    if (m_bHasSlider) {
        const int track = params && params->idSliderTrack ? params->idSliderTrack : kSliderTrackDefault;
        const int thumb = params && params->idSliderThumb ? params->idSliderThumb : kSliderThumbDefault;
        SliderParams sp{};
        sp.idTrackTexture = track;
        sp.idFillTexture = params ? params->idSliderFill : 0;
        sp.idThumbTexture = thumb;
        sp.width = 16;
        sp.height = m_nHeight - 8;
        sp.orientation = 2;
        m_slider.Initialize(0, this, &sp, skin);
        m_slider.SetAutoHideButtons(0);
        // A provisional range; UpdateSlider sets the real one as rows are added.
        m_slider.SetRange(0, 1);
        m_slider.SetValue(0, FALSE);
        m_slider.SetTrackStretch(1);
        // Stays hidden until Render finds rows and decides whether to show it.
        m_slider.Show(0, FALSE);
        m_bSliderTouchable = 1;
    }

    // Letter search: the bubble and the key panel.
    m_btnSearch.Initialize(100, this, texture(kBubbleNormal), nullptr, texture(kBubblePressed), nullptr,
                           nullptr, nullptr, nullptr, nullptr);
    static const GLfloat kWhite[4] = {1, 1, 1, 1};
    m_btnSearch.SetCaptionAlign(5, 0, 0);
    m_btnSearch.SetCaptionColor(kWhite, kWhite);
    m_btnSearch.SetCaptionSize(24, 24);
    m_btnSearch.SetSubCaptionSize(19);
    m_btnSearch.SetUniformScale(2.0f);
    // The bubble and the panel keys do not follow the box's own animation.
    m_btnSearch.SetFollowParentAnimation(0);
    m_btnSearch.Show(0, FALSE);
    CTextureGL* kn = texture(keyNormal);
    CTextureGL* kp = texture(keyPressed);
    for (int i = 0; i < kLetterKeys; ++i) {
        CButtonGL& k = m_keys[i];
        k.Initialize(i, this, kn, nullptr, kp, nullptr, nullptr, nullptr, nullptr, nullptr);
        // The key after Z shows a backslash and stands for the rows without a Latin initial, which
        // CountSearchKey counts in column 26.
        const WCHAR caption[2] = {static_cast<WCHAR>(i < 26 ? u'A' + i : u'\\'), 0};
        k.SetCaption(caption, FALSE, nullptr);
        k.SetCaptionAlign(5, 0, 0);
        k.SetCaptionColor(kWhite, kWhite);
        k.SetCaptionSize(32, 32);
        k.SetSubCaptionSize(25);
        k.SetFollowParentAnimation(0);
        k.Show(0, FALSE);
    }
    m_btnOK.Initialize(27, this, kn, nullptr, kp, nullptr, nullptr, nullptr, nullptr, nullptr);
    m_btnDelete.Initialize(28, this, kn, nullptr, kp, nullptr, nullptr, nullptr, nullptr, nullptr);
    m_imgOK.Initialize(0, &m_btnOK, texture(kOkIcon), nullptr, 0);
    m_imgDelete.Initialize(0, &m_btnDelete, texture(kDeleteIcon), nullptr, 0);
    if (m_imgOK.HasTexture()) m_btnOK.SetIcon(&m_imgOK, nullptr, 0, 0);
    if (m_imgDelete.HasTexture()) m_btnDelete.SetIcon(&m_imgDelete, nullptr, 0, 0);
    for (CButtonGL* b : {&m_btnOK, &m_btnDelete}) {
        b->SetFollowParentAnimation(0);
        b->Show(0, FALSE);
    }
    // Needs the height set above. The position may still change, so SetPos lays the keys out
    // again.
    LayoutKeys();
    return 1;
}

// Besides the box itself this moves the slider, placed from the background's right half, and the
// panel keys. The keys are laid out relative to the screen, so their offsets within the box change
// whenever the box moves.
void CListBoxGL::SetPos(float x, float y, float z, BOOL animate) {
    Lock lock(this);
    CObjectGL::SetPos(x, y, z, animate);
    if (m_bHasSlider)
        m_slider.SetPos(static_cast<float>(m_nBackgroundWidth) / 2 + m_fSliderX, m_fSliderY, 0, FALSE);
    m_btnSearch.SetPos(static_cast<float>(-m_nSideMargin / 2), 0, 0, FALSE);
    LayoutKeys();
}

void CListBoxGL::SetEnable(BOOL on) {
    CControlGL::SetEnable(on);
    // Render hands this brightness on to the rows, so a disabled list appears dimmed.
    m_fLuminance = on ? 1.0f : 0.5f;
}

BOOL CListBoxGL::HitTest(POINT pt) {
    // The key panel reaches beyond the box, so while it is open any point belongs to the list.
    return m_bKeysShown || CObjectGL::HitTest(pt);
}

BOOL CListBoxGL::IsAnimationDone() {
    Lock lock(this);
    // A row out of view is not drawn, so it cannot be moving.
    if (m_pSelectedItem && m_pSelectedItem->IsInView() && !m_pSelectedItem->IsAnimationDone()) return FALSE;
    // A scroll under way counts as movement too, which is how Render and the touch handlers notice
    // it.
    return CControlGL::IsAnimationDone() && m_nOffset == m_nTarget;
}

// Rows added later receive it in PrepareItem. The OK and delete buttons carry icons and are left
// out.
void CListBoxGL::SetTextObject(CTextGL* textObject) {
    Lock lock(this);
    m_pTextObject = textObject;
    m_btnSearch.SetTextObject(textObject);
    m_slider.SetTextObject(textObject);
    for (CButtonGL& k : m_keys)
        k.SetTextObject(textObject);
    for (KeyedListNode* n = m_items.GetHead(); n; n = n->pNext)
        ItemOf(n)->SetTextObject(textObject);
}

// Affects rows added from now on: PrepareItem copies the sizes into the item, and existing rows
// keep theirs. The same holds for the offsets and colours below.
void CListBoxGL::SetItemFontSizes(int name, int value, int sub) {
    Lock lock(this);
    m_itemFontSizes[0] = name;
    m_itemFontSizes[1] = value;
    m_itemFontSizes[2] = sub;
}

void CListBoxGL::SetItemTextOffsets(float name, float value, float sub) {
    Lock lock(this);
    m_itemTextOffsets[0] = name;
    m_itemTextOffsets[1] = value;
    m_itemTextOffsets[2] = sub;
}

void CListBoxGL::SetItemTextColors(const GLfloat* normal, const GLfloat* selected, const GLfloat* pressed) {
    Lock lock(this);
    if (normal) std::memcpy(m_itemColors[0], normal, sizeof(m_itemColors[0]));
    if (selected) std::memcpy(m_itemColors[1], selected, sizeof(m_itemColors[1]));
    // Without a pressed colour of its own, the pressed state takes the selected one; a null
    // argument otherwise leaves the old colour.
    if (pressed)
        std::memcpy(m_itemColors[2], pressed, sizeof(m_itemColors[2]));
    else if (selected)
        std::memcpy(m_itemColors[2], selected, sizeof(m_itemColors[2]));
}

// Called after the Lock scope of the sending method has closed, so the receiver does not run
// inside it. A negative code marks a notice that was never filled in and is dropped.
void CListBoxGL::Send(const Notice& n) {
    if (n.code < 0) return;
    // Notify takes a pointer, so it gets the address of a local copy instead of the notice's own
    // field.
    int key = n.key;
    Notify(n.code, n.wPara, &key);
}

// ---- rows ---------------------------------------------------------------------------------------

KeyedListNode* CListBoxGL::NodeAt(int index) const {
    // Turns the -1 of "nothing selected" into no node without walking the list.
    if (index < 0) return nullptr;
    for (KeyedListNode* n = m_items.GetHead(); n; n = n->pNext)
        if (n->nIndex == index) return n;
    return nullptr;
}

// Gives an item the list's look before it is linked in, and becomes its parent. AddItem and
// InsertBeforeLocked both pass through here, so a new per-row setting belongs in this method.
void CListBoxGL::PrepareItem(CListItemGL* item, int index, int key) {
    item->Initialize(key, SIZE{m_nWidth, m_nItemHeight}, SIZE{m_nWidth, 2 * m_nItemHeight}, m_nSideMargin,
                     this, m_pSkin);
    // Must equal the node's index; whoever renumbers the nodes has to copy the numbers over again.
    item->m_nIndex = index;
    item->m_nAlignMode = m_nItemAlign;
    item->m_bDividers = m_bDividers;
    item->m_bGlow = m_bGlow;
    item->SetTextObject(m_pTextObject);
    item->m_pNormalTexture = m_pItemNormal;
    item->m_pSelectedTexture = m_pItemSelected;
    // Without a pressed texture the selected one is used.
    item->m_pPressedTexture = m_pItemPressed ? m_pItemPressed : m_pItemSelected;
    item->m_fBackgroundOffset = m_fItemBackgroundOffset;
    // Colours the page gave the item itself win over the list's.
    if (!item->m_bCustomColors) {
        std::memcpy(item->m_normalColor, m_itemColors[0], sizeof(item->m_normalColor));
        std::memcpy(item->m_selectedColor, m_itemColors[1], sizeof(item->m_selectedColor));
        std::memcpy(item->m_pressedColor, m_itemColors[2], sizeof(item->m_pressedColor));
    }
    item->m_nNameSize = m_itemFontSizes[0];
    item->m_nValueSize = m_itemFontSizes[1];
    item->m_nSubSize = m_itemFontSizes[2];
    item->AddTextOffsets(m_itemTextOffsets[0], m_itemTextOffsets[1], m_itemTextOffsets[2]);
    // Out of view until Layout has given the row a position.
    item->SetInView(0);
    item->m_bTextClip = m_bItemClip;
}

void CListBoxGL::UpdateSlider() {
    if (!m_bHasSlider) return;
    // There is something to scroll only when the rows exceed a page.
    m_slider.SetEnable(m_nCount > m_nPageSize);
    m_slider.SetRange(0, m_nCount - m_nPageSize);
    // The thumb shows the visible share: a page of 4 in 20 rows gives 0.2. An empty list counts as
    // fully visible, which avoids dividing by zero.
    const float ratio = m_nCount > 0 ? static_cast<float>(m_nPageSize) / static_cast<float>(m_nCount) : 1.0f;
    m_slider.SetThumbRatio(ratio, TRUE);
}

// Keeps the item's flag, the pointer and m_nSelected in step. With null the index stays as it was,
// so such a caller must set it. No notice goes out from here.
void CListBoxGL::SetSelected(CListItemGL* item) {
    if (m_pSelectedItem) m_pSelectedItem->m_bSelected = 0;
    m_pSelectedItem = item;
    if (item) {
        item->m_bSelected = 1;
        m_nSelected = item->m_nIndex;
    }
}

// The list takes over the item at once: if the node cannot be allocated, the item is deleted and
// must not be used again by the caller.
BOOL CListBoxGL::AddItem(CListItemGL* item, int key) {
    if (!item) return FALSE;
    Lock lock(this);
    PrepareItem(item, m_nCount, key);
    if (!m_items.AddTail(item, key)) {
        item->SetParent(nullptr);
        delete item;
        return FALSE;
    }
    m_dwLastActivity = GetTickCount();
    // The first row becomes both selected and topmost, without a notice.
    if (m_nCount == 0) {
        SetSelected(item);
        m_nSelected = 0;
        m_pTop = item;
    }
    ++m_nCount;
    UpdateSlider();
    return TRUE;
}

BOOL CListBoxGL::InsertItem(CListItemGL* item, int index, int key) {
    if (!item) return FALSE;
    Lock lock(this);
    // An index outside the list appends instead of failing.
    if (m_nCount == 0 || index < 0 || index >= m_nCount) return AddItem(item, key);
    KeyedListNode* at = NodeAt(index);
    if (!at) return AddItem(item, key);
    return InsertBeforeLocked(at, item, key);
}

// The caller holds the lock. Like AddItem, this deletes the item when it cannot be linked in.
BOOL CListBoxGL::InsertBeforeLocked(KeyedListNode* at, CListItemGL* item, int key) {
    // The new row takes the index of "at" as it is before the nodes are renumbered.
    PrepareItem(item, at->nIndex, key);
    if (!m_items.InsertBefore(at, item, key)) {
        item->SetParent(nullptr);
        delete item;
        return FALSE;
    }
    // CKeyedList has already raised the node indices; this copies them into the items from "at"
    // onwards.
    for (KeyedListNode* n = at; n; n = n->pNext)
        ItemOf(n)->m_nIndex = n->nIndex;
    ++m_nCount;
    m_dwLastActivity = GetTickCount();
    // After an insertion the first row is always the selected one. With row 0 selected, inserting
    // before row 1 changes nothing, but inserting before row 0 pushes the selected row to 1, and
    // the new first row takes over.
    if (!m_pSelectedItem || m_pSelectedItem->m_nIndex != 0) {
        CListItemGL* first = ItemOf(m_items.GetHead());
        SetSelected(first);
        m_nSelected = 0;
        m_pTop = first;
    } else {
        m_nSelected = m_pSelectedItem->m_nIndex;
    }
    UpdateSlider();
    return TRUE;
}

// The caller holds the lock and updates the slider afterwards. Pointers to the row are moved or
// cleared before the item is deleted at the very end.
void CListBoxGL::RemoveItemLocked(KeyedListNode* node) {
    CListItemGL* item = ItemOf(node);
    const int index = node->nIndex;
    // Takes back what AddItemSorted counted. A row added without a search key changes nothing
    // here.
    CountSearchKey(item->m_strSearchKey, -1);
    m_items.RemoveAt(index);
    // Later nodes have moved down by one, and the items must follow.
    for (KeyedListNode* n = m_items.GetHead(); n; n = n->pNext)
        ItemOf(n)->m_nIndex = n->nIndex;
    --m_nCount;
    if (m_pPrevSelected == item) m_pPrevSelected = nullptr;
    if (m_pPressed == item) m_pPressed = nullptr;
    if (m_pTop == item) {
        // The row that moved up into the gap becomes the top, or the new last row if the end was
        // removed. In an emptied list the index is -1 and the top null.
        KeyedListNode* t = NodeAt(index < m_nCount ? index : m_nCount - 1);
        m_pTop = t ? ItemOf(t) : nullptr;
    }
    if (m_pSelectedItem == item) {
        m_pSelectedItem = nullptr;
        // Selection goes to the row above: removing row 3 selects row 2, removing row 0 selects
        // the new row 0. If nothing is left, the index becomes -1.
        KeyedListNode* s = NodeAt(std::max(index - 1, 0));
        if (s) {
            SetSelected(ItemOf(s));
        } else {
            m_nSelected = -1;
        }
    } else if (m_pSelectedItem) {
        // The same item stays selected, but its index may have dropped by one.
        m_nSelected = m_pSelectedItem->m_nIndex;
    }
    item->SetParent(nullptr);
    delete item;
}

void CListBoxGL::RemoveItemByKey(int key) {
    Lock lock(this);
    // Keys may repeat, and only the first match is removed.
    KeyedListNode* node = m_items.GetHead();
    while (node && node->nKey != key)
        node = node->pNext;
    if (!node) return;
    RemoveItemLocked(node);
    UpdateSlider();
    if (m_nCount > 0) SnapScroll(TRUE);
}

void CListBoxGL::RemoveAll() {
    Lock lock(this);
    if (m_nCount == 0 && !m_items.GetHead()) return;
    for (KeyedListNode* n = m_items.GetHead(); n; n = n->pNext) {
        CListItemGL* item = ItemOf(n);
        item->SetParent(nullptr);
        delete item;
    }
    m_items.RemoveAll();
    m_nSelected = -1;
    m_nCount = 0;
    if (m_bHasSlider) m_slider.Show(0, FALSE);
    // These point into the items just deleted, so they have to go together with them.
    m_pTop = m_pSelectedItem = m_pPrevSelected = m_pPressed = nullptr;
    m_nOffset = m_nStart = m_nTarget = 0;
    // The letter counts describe the rows, so they start again from zero.
    std::memset(m_counts, 0, sizeof(m_counts));
    CloseKeys();
    m_btnSearch.SetState(CButtonGL::STATE_NORMAL, FALSE);
    m_btnSearch.Show(0, FALSE);
}

// ---- lookups ------------------------------------------------------------------------------------

int CListBoxGL::IndexOfKey(int key) {
    Lock lock(this);
    for (KeyedListNode* n = m_items.GetHead(); n; n = n->pNext)
        if (n->nKey == key) return n->nIndex;
    return -1;
}

// Ignores the case of Latin letters, unlike FindItemByValueText, which compares exactly. Both
// return the first match, or -1 for none or for a null text.
int CListBoxGL::FindItemByName(const WCHAR* text) {
    if (!text) return -1;
    Lock lock(this);
    for (KeyedListNode* n = m_items.GetHead(); n; n = n->pNext)
        if (SameTextNoCase(ItemOf(n)->GetName(), text)) return n->nIndex;
    return -1;
}

int CListBoxGL::FindItemByValueText(const WCHAR* text) {
    if (!text) return -1;
    Lock lock(this);
    for (KeyedListNode* n = m_items.GetHead(); n; n = n->pNext)
        if (SameText(ItemOf(n)->GetValueText(), text)) return n->nIndex;
    return -1;
}

// The lock covers only the lookup. The pointer returned lasts until the row is removed, and the
// item still belongs to the list.
CListItemGL* CListBoxGL::GetItemAt(int index) {
    Lock lock(this);
    KeyedListNode* n = NodeAt(index);
    return n ? ItemOf(n) : nullptr;
}

const WCHAR* CListBoxGL::GetItemNameAt(int index) {
    CListItemGL* item = GetItemAt(index);
    return item ? item->GetName() : nullptr;
}

const WCHAR* CListBoxGL::GetItemValueTextAt(int index) {
    CListItemGL* item = GetItemAt(index);
    return item ? item->GetValueText() : nullptr;
}

intptr_t CListBoxGL::GetItemUserDataAt(int index) {
    CListItemGL* item = GetItemAt(index);
    return item ? item->GetUserData() : 0;
}

void CListBoxGL::SetItemNameByKey(int key, const WCHAR* text) {
    Lock lock(this);
    // Changes the first row with the key and ignores an unknown key.
    for (KeyedListNode* n = m_items.GetHead(); n; n = n->pNext)
        if (n->nKey == key) {
            ItemOf(n)->SetName(text);
            return;
        }
}

void CListBoxGL::SetItemRightIconsByKey(int key, CImageGL* unchecked, CImageGL* checked, float xOffset,
                                        float yOffset) {
    Lock lock(this);
    for (KeyedListNode* n = m_items.GetHead(); n; n = n->pNext)
        if (n->nKey == key) {
            ItemOf(n)->SetRightIcons(unchecked, checked, xOffset, yOffset);
            return;
        }
}

int CListBoxGL::GetItemCount() {
    Lock lock(this);
    return m_nCount;
}

// ---- selection and scrolling --------------------------------------------------------------------

bool CListBoxGL::SelectItemLocked(int index, int speed, BOOL animate, Notice* notice) {
    KeyedListNode* node = NodeAt(index);
    if (index < 0 || index >= m_nCount || !node) return false;
    // Read before SetSelected, which already overwrites m_nSelected.
    const int old = m_nSelected;
    SetSelected(ItemOf(node));
    // Filled only on a real change, with the old index and the new row's key; the caller sends it
    // after unlocking.
    if (index != old) *notice = Notice{NOTIFY_VALUE_CHANGED, old, node->nKey};
    m_nSelected = index;
    // Scrolls only when the row lies outside the page, and then just far enough. With 4 rows of 85
    // and top row 2, index 1 gives 85; index 8 gives (8 - 4 + 1) * 85 = 425, which makes row 8 the
    // last visible one.
    const int top = m_pTop ? m_pTop->m_nIndex : 0;
    if (index < top)
        m_nTarget = index * m_nItemHeight;
    else if (index > top + m_nPageSize - 1)
        m_nTarget = (index - m_nPageSize + 1) * m_nItemHeight;
    if (animate) {
        m_nStart = m_nOffset;
        // A speed of 0 lets StepScroll reach the target in a single drawing.
        m_nSpeed = speed;
        if (m_nOffset != m_nTarget) AddPendingFrames(1);
    } else {
        m_nOffset = m_nStart = m_nTarget;
        // Layout would find the top row only at the next drawing, and a further selection before
        // that needs the right one.
        KeyedListNode* t = NodeAt(m_nItemHeight > 0 ? m_nTarget / m_nItemHeight : 0);
        if (t) m_pTop = ItemOf(t);
    }
    return true;
}

// The lock scope ends before the notice is sent, as in the other methods that report.
BOOL CListBoxGL::SelectItem(int index, int speed, BOOL animate) {
    Notice n;
    bool ok = false;
    {
        Lock lock(this);
        ok = SelectItemLocked(index, speed, animate, &n);
    }
    Send(n);
    return ok;
}

// Clamps the index into the list, and neither scrolls nor notifies, unlike SelectItem.
void CListBoxGL::SetSelectedIndex(int index) {
    Lock lock(this);
    if (m_nCount == 0) return;
    index = index < 0 ? 0 : (index >= m_nCount ? m_nCount - 1 : index);
    KeyedListNode* n = NodeAt(index);
    if (n) SetSelected(ItemOf(n));
}

// m_nSelected keeps its value, so SelectNext goes on from the row last selected.
void CListBoxGL::ClearSelection() {
    Lock lock(this);
    if (m_pSelectedItem) m_pSelectedItem->m_bSelected = 0;
    m_pSelectedItem = nullptr;
    m_pPrevSelected = nullptr;
}

// Past the last row it selects row 0 and returns FALSE to report the wrap, so FALSE does not mean
// that nothing was selected. An empty list gives FALSE as well. With no selection it starts at row
// 0.
BOOL CListBoxGL::SelectNext(BOOL animate) {
    Notice n;
    BOOL wrapped = FALSE;
    {
        Lock lock(this);
        if (m_nCount == 0) return FALSE;
        int index = 0;
        if (m_nSelected >= 0) {
            index = m_nSelected + 1;
            if (index >= m_nCount) {
                index = 0;
                wrapped = TRUE;
            }
        }
        SelectItemLocked(index, 0, animate, &n);
    }
    Send(n);
    return wrapped ? FALSE : TRUE;
}

BOOL CListBoxGL::SelectPrevious(BOOL animate) {
    Notice n;
    BOOL wrapped = FALSE;
    {
        Lock lock(this);
        if (m_nCount == 0) return FALSE;
        // From row 0, and from -1 as well, this falls below zero and wraps to the last row.
        int index = m_nSelected - 1;
        if (index < 0) {
            index = m_nCount - 1;
            wrapped = TRUE;
        }
        SelectItemLocked(index, 0, animate, &n);
    }
    Send(n);
    return wrapped ? FALSE : TRUE;
}

BOOL CListBoxGL::ScrollToIndex(int index, int speed) {
    Lock lock(this);
    // The highest row that may stand on top: with 20 rows and a page of 4 it is 16, so a request
    // for 18 scrolls to 16. A list shorter than a page stays at 0.
    const int last = std::max(m_nCount - m_nPageSize, 0);
    index = index > last ? last : index;
    index = index < 0 ? 0 : index;
    // Fails only for an empty list, since the index has been clamped.
    if (!NodeAt(index)) return FALSE;
    m_nStart = m_nOffset;
    m_nSpeed = speed;
    m_nTarget = index * m_nItemHeight;
    AddPendingFrames(1);
    return TRUE;
}

// Moves there at once: with offset, start and target equal, StepScroll has nothing left to do. It
// takes no lock of its own; the touch handlers that call it hold one and have ruled out an empty
// list.
void CListBoxGL::JumpToIndex(int index) {
    const int last = std::max(m_nCount - m_nPageSize, 0);
    index = index > last ? last : (index < 0 ? 0 : index);
    m_nOffset = m_nStart = m_nTarget = index * m_nItemHeight;
    AddPendingFrames(1);
}

int CListBoxGL::GetSelectedIndex() {
    Lock lock(this);
    return m_nSelected;
}

CListItemGL* CListBoxGL::GetSelectedItem() {
    Lock lock(this);
    return m_pSelectedItem;
}

int CListBoxGL::GetSelectedItemID() {
    Lock lock(this);
    return m_pSelectedItem ? m_pSelectedItem->GetID() : -1;
}

const WCHAR* CListBoxGL::GetSelectedItemName() {
    Lock lock(this);
    return m_pSelectedItem ? m_pSelectedItem->GetName() : nullptr;
}

const WCHAR* CListBoxGL::GetSelectedItemSubText() {
    Lock lock(this);
    return m_pSelectedItem ? m_pSelectedItem->GetSubText() : nullptr;
}

const WCHAR* CListBoxGL::GetSelectedItemValueText() {
    Lock lock(this);
    return m_pSelectedItem ? m_pSelectedItem->GetValueText() : nullptr;
}

intptr_t CListBoxGL::GetSelectedItemUserData() {
    Lock lock(this);
    return m_pSelectedItem ? m_pSelectedItem->GetUserData() : 0;
}

float CListBoxGL::GetSelectedItemPosY() {
    Lock lock(this);
    // The y that the last Layout gave the row, or 0 without a selection.
    return m_pSelectedItem ? m_pSelectedItem->GetPosY() : 0.0f;
}

void CListBoxGL::SetSelectedItemSubText(const WCHAR* text) {
    Lock lock(this);
    if (m_pSelectedItem) m_pSelectedItem->SetSubText(text);
}

// Brings a dragged list to rest on a row boundary. Both ends are tested first, so an overscrolled
// list returns to its limit; otherwise the nearer row boundary wins.
void CListBoxGL::SnapScroll(BOOL animate) {
    if (m_nCount == 0 || !m_items.GetHead()) return;
    // A list at rest that was not dragged is left alone.
    if (!m_bDragging && IsAnimationDone() && !m_bDragged) return;
    const int h = m_nItemHeight;
    CListItemGL* first = ItemOf(m_items.GetHead());
    CListItemGL* last = ItemOf(m_items.GetTail());
    const int topIndex = m_pTop ? m_pTop->m_nIndex : 0;
    const LONG boxTop = m_rcScreen.top, boxBottom = m_rcScreen.bottom;
    if (first->IsInView()) {
        m_nTarget = 0;
        m_nSpeed = m_pTop ? std::min(h, std::abs(static_cast<int>(m_pTop->GetScreenRect().top - boxTop))) : h;
    } else if (last->IsInView()) {
        // The last full page: 20 rows of 85 with a page of 4 give 16 * 85 = 1360. With fewer rows
        // than a page the target is 0.
        m_nTarget = h * (m_nCount - std::min(m_nPageSize, m_nCount));
        m_nSpeed = m_pTop ? std::min(h, std::abs(static_cast<int>(m_pTop->GetScreenRect().bottom +
                                                                  h * (m_nCount - topIndex - 1) - boxBottom)))
                          : h;
    } else {
        // How far the top row begins below the box's upper edge, negative when it is partly
        // scrolled out. With h 85 the limit is -42: at -50 the next row becomes the top, at -30
        // the current one slides back.
        const int e = m_pTop ? static_cast<int>(m_pTop->GetScreenRect().top - boxTop) : 0;
        m_nTarget = e < -h / 2 ? h * (topIndex + 1) : h * topIndex;
        m_nSpeed = std::min(std::abs(e) / 4, 200);
    }
    // The drag is now dealt with, so the next call finds nothing to do once the list rests.
    m_bDragged = 0;
    if (m_nOffset != m_nTarget) AddPendingFrames(1);
    if (!animate) m_nOffset = m_nTarget;
}

// One step per drawing, covering a tenth of the way but at least 5 pixels, so the scroll slows
// towards its end. A distance of 850 moves by 85 and then by 76; the last 5 pixels, or a speed of
// 0, go in one jump. Each partial step asks for another frame.
void CListBoxGL::StepScroll() {
    const int d = m_nTarget - m_nOffset;
    if (std::abs(d) > 5 && m_nSpeed != 0) {
        const int step = std::max(std::abs(d) / 10, 5);
        m_nOffset += d > 0 ? step : -step;
        AddPendingFrames(1);
    } else {
        m_nOffset = m_nTarget;
    }
}

void CListBoxGL::Layout() {
    const int H = m_nHeight, h = m_nItemHeight;
    // The centre of row 0, with y growing upwards. For H 340, h 85 and no offset it is 170 - 42 =
    // 128; a larger offset lifts all rows and so scrolls down the list.
    float y = static_cast<float>(H / 2 + m_nOffset - h / 2);
    bool first = true;
    m_pTop = nullptr;
    // Half the box plus half a row: a row is in view as long as part of it can overlap the box.
    // With the sizes above the limit is 212.5.
    const float limit = static_cast<float>(H) / 2 + static_cast<float>(h) / 2;
    for (KeyedListNode* n = m_items.GetHead(); n; n = n->pNext) {
        CListItemGL* item = ItemOf(n);
        // Uses the row's own height, so a row whose height differs shifts those after it.
        if (!first) y -= static_cast<float>(item->GetHeight());
        first = false;
        item->SetPos(static_cast<float>(item->GetWidth() / 2 - m_nWidth / 2), y, 0, FALSE);
        const BOOL inView = y > -limit && y < limit;
        item->SetInView(inView);
        // A control attached to a row appears and disappears with it, unless the box was told to
        // leave such controls alone.
        if (!m_bKeepAttached && item->GetAttachedControl()) item->GetAttachedControl()->Show(inView, FALSE);
        // The first visible row. It is null when no row is in view, so users of m_pTop test it.
        if (inView && !m_pTop) m_pTop = item;
    }
}

bool CListBoxGL::InRowArea(POINT pt) const {
    RECT rc = m_rcScreen;
    // The side margins are part of the box but not of its rows.
    rc.left += m_nSideMargin;
    rc.right -= m_nSideMargin;
    return PointInRectGL(rc, pt);
}

// ---- drawing ------------------------------------------------------------------------------------

void CListBoxGL::Render() {
    Lock lock(this);
    glPushMatrix();
    ApplyTransform();
    if (m_bShown) {
        const float lum = m_fLuminance;
        if (m_bDrawBackground && m_pBackground && m_bEnabled) {
            const float a = m_fAlpha < m_fBackgroundAlphaCap ? m_fAlpha : m_fBackgroundAlphaCap;
            const GLfloat c[4] = {lum, lum, lum, a};
            DrawTextureNinePatch(m_pBackground, 0, 0, static_cast<float>(m_nBackgroundWidth - 16),
                                 static_cast<float>(m_nBackgroundHeight - 16), 8, c, TRUE, GL_MODULATE, TRUE);
        }
        // Decided before StepScroll, so that the frame making the last step is still clipped.
        // Dragging is asked separately, because a drag keeps offset and target equal and the list
        // then looks at rest.
        const bool clip = !IsAnimationDone() || m_bDragging;
        if (clip) {
            // Window coordinates of GL: y from the bottom.
            const int sh = ScreenMetrics::Height();
            glEnable(GL_SCISSOR_TEST);
            // One pixel more than the box above and below, across the full screen width. With a
            // screen height of 600, a bottom of 470 and a box height of 340, the clip starts at
            // 129 and is 342 high.
            glScissor(0, sh - static_cast<int>(m_rcScreen.bottom) - 1, ScreenMetrics::Width(), m_nHeight + 2);
        }
        // The offset moves first; Layout then decides visibility and top row, which the code below
        // reads.
        if (m_nCount > 0) StepScroll();
        Layout();
        for (KeyedListNode* n = m_items.GetHead(); n; n = n->pNext) {
            CListItemGL* item = ItemOf(n);
            // The selected row is drawn after the others, so it lies over its neighbours.
            if (!item->IsInView() || item == m_pSelectedItem) continue;
            item->SetEnable(m_bEnabled);
            item->SetAlpha(m_fAlpha, FALSE);
            item->SetLuminance(lum);
            item->Render();
        }
        if (m_pSelectedItem && m_pSelectedItem->IsInView()) {
            m_pSelectedItem->SetEnable(m_bEnabled);
            m_pSelectedItem->SetAlpha(m_fAlpha, FALSE);
            m_pSelectedItem->SetLuminance(lum);
            m_pSelectedItem->Render();
        }
        // Ends before the slider, bubble and key panel, which may lie outside the row area.
        if (clip) glDisable(GL_SCISSOR_TEST);
        const DWORD now = GetTickCount();
        if (m_bHasSlider && m_nCount > 0) {
            // The slider counts from the bottom: with 20 rows and a page of 4, top row 0 gives 16
            // and top row 16 gives 0. While the finger holds the thumb it leads the list, so the
            // value is not written back.
            if (!m_slider.IsPressed() && (!m_bSliderDriven || IsAnimationDone()) && m_pTop)
                m_slider.SetValue(m_nCount - m_nPageSize - m_pTop->m_nIndex, FALSE);
            // With automatic hiding the slider shows during touches and scrolling, and for
            // kSliderAutoHideMs after the last activity.
            const BOOL show = !m_bAutoHideSlider || m_bTouching || m_nOffset != m_nTarget ||
                              now - m_dwLastActivity < kSliderAutoHideMs;
            m_slider.Show(show, FALSE);
            if (m_slider.IsShown()) {
                m_slider.SetAlpha(m_fAlpha, FALSE);
                m_slider.Render();
            }
        }
        RenderBubble();
        RenderKeys();
        if (m_bTouching) m_nTouchDuration = static_cast<int>(now - m_dwTouchDown);
        // The touch handlers refuse to work until this is set, because row positions and m_pTop
        // come from Layout.
        m_bRenderedOnce = 1;
    }
    EndRender();
}

void CListBoxGL::RenderBubble() {
    if (!m_btnSearch.IsShown()) return;
    const CWString* key = m_pTop ? &m_pTop->m_strSearchKey : nullptr;
    // The bubble hides itself once its time is up, or when the top row has no search key.
    if (!m_bLetterSearch || !key || key->IsEmpty() || GetTickCount() - m_dwBubbleTime >= kBubbleMs) {
        m_btnSearch.Show(0, FALSE);
        return;
    }
    const WCHAR c = key->GetText()[0];
    // Characters above the ASCII range, such as the U+FFFF of a text without an initial, appear as
    // a backslash.
    const WCHAR caption[2] = {c < 128 ? c : u'\\', 0};
    m_btnSearch.SetCaption(caption, FALSE, nullptr);
    m_btnSearch.SetAlpha(m_fAlpha, FALSE);
    m_btnSearch.Render();
}

void CListBoxGL::RenderKeys() {
    if (!m_bLetterSearch || !m_bKeysShown) return;
    const int W = ScreenMetrics::Width(), SH = ScreenMetrics::Height(), H = m_nHeight;
    const float X = m_fPosX;
    const GLfloat black[4] = {0, 0, 0, 0.95f};
    // A band of 340 pixels along the bottom of the screen: its centre lies 170 above the lower
    // edge. The box's position is subtracted because drawing happens in the box's coordinates.
    DrawColorRect(-X, static_cast<float>(170 - SH / 2) - m_fPosY, static_cast<float>(W), 340, black);
    for (CButtonGL& k : m_keys) {
        k.SetAlpha(m_fAlpha, FALSE);
        k.Render();
    }
    m_btnOK.SetAlpha(m_fAlpha, FALSE);
    m_btnOK.Render();
    m_btnDelete.SetAlpha(m_fAlpha, FALSE);
    m_btnDelete.Render();
    CTextGL* t = m_pTextObject;
    if (!m_strTyped.IsEmpty() && t && t->IsReady()) {
        static const GLfloat kWhite[4] = {1, 1, 1, 1};
        t->SetParent(this);
        if (m_bCompact)
            t->SetFontSize(30);
        else
            t->SetTextScale(1.5f, 1.5f);
        t->SetText(m_strTyped.GetText());
        t->SetPos(static_cast<float>(40 - W / 2) - X, static_cast<float>((m_bCompact ? 258 : 328) - H / 2), 0,
                  FALSE);
        t->SetColor(kWhite, FALSE);
        t->SetAlpha(1.0f, FALSE);
        t->SetLuminance(1.0f);
        t->Render();
    }
}

// ---- touch --------------------------------------------------------------------------------------

BOOL CListBoxGL::OnTouchDown(POINT pt) {
    Lock lock(this);
    // The same test opens the move and release handlers. It also keeps touches out while the box
    // itself is moving.
    if (!m_bShown || !IsTransformDone() || !m_bEnabled || m_nCount == 0 || !m_bRenderedOnce) return FALSE;
    // An open key panel takes all touches; the rows and the slider get none.
    if (m_bKeysShown) {
        for (CButtonGL& k : m_keys)
            k.OnTouchDown(pt);
        m_btnOK.OnTouchDown(pt);
        m_btnDelete.OnTouchDown(pt);
        return TRUE;
    }
    if (m_bHasSlider && m_slider.IsShown() && m_slider.OnTouchDown(pt)) {
        ShowBubble();
        m_dwLastActivity = GetTickCount();
        return TRUE;
    }
    if (m_btnSearch.IsShown() && m_btnSearch.OnTouchDown(pt)) return TRUE;
    m_ptDown = pt;
    // OnTouchMove measures a drag from this offset and from m_ptDown, not from the previous move.
    m_nOffsetAtDown = m_nOffset;
    m_bSliderDriven = 0;
    m_bDragging = 0;
    m_bItemPressed = 0;
    m_pPressed = nullptr;
    const DWORD now = GetTickCount();
    // A touch outside the box ends any scroll at once; one on the side margin only counts as
    // activity. Neither is taken.
    if (!InRowArea(pt) || !m_pTop) {
        if (!PointInRectGL(m_rcScreen, pt))
            SnapScroll(FALSE);
        else
            m_dwLastActivity = now;
        return FALSE;
    }
    m_bTouchedRow = 1;
    m_dwTouchDown = m_dwLastActivity = now;
    m_bTouching = 1;
    int rows = 0;
    // Walks from the top row down, at most one page.
    for (KeyedListNode* n = NodeAt(m_pTop->m_nIndex); n && rows < m_nPageSize; n = n->pNext, ++rows) {
        CListItemGL* item = ItemOf(n);
        if (item->IsHit(pt)) {
            m_pPressed = item;
            item->OnTouchDown(pt);
            break;
        }
    }
    // A press on the row's right icon must not turn into a drag or a swipe.
    m_bDragAllowed = !(m_pPressed && m_pPressed->IsRightIconPressed());
    m_bItemPressed = 1;
    return TRUE;
}

BOOL CListBoxGL::OnTouchMove(POINT pt) {
    Lock lock(this);
    if (!m_bShown || !IsTransformDone() || !m_bEnabled || m_nCount == 0 || !m_bRenderedOnce) return FALSE;
    if (m_bKeysShown) {
        for (CButtonGL& k : m_keys)
            k.OnTouchMove(pt);
        m_btnOK.OnTouchMove(pt);
        m_btnDelete.OnTouchMove(pt);
        return TRUE;
    }
    if (m_bHasSlider && m_slider.IsPressed()) {
        m_slider.OnTouchMove(pt);
        // Turns the slider's count from the bottom back into a top row: with 20 rows and a page of
        // 4, value 16 gives row 0.
        JumpToIndex(m_nCount - m_nPageSize - m_slider.GetValue());
        m_bSliderDriven = 1;
        m_dwLastActivity = GetTickCount();
        ShowBubble();
        return TRUE;
    }
    if (m_pSelectedItem) m_pSelectedItem->OnTouchMove(pt);
    if (!m_bDragAllowed || !InRowArea(pt)) return FALSE;
    // Positive when the finger moves up, which raises the offset and brings later rows into view.
    int d = static_cast<int>(m_ptDown.y - pt.y);
    if (std::abs(d) <= kDragSlop && GetTickCount() - m_dwTouchDown <= kDragSlopTime) return FALSE;
    // One touch drags at most a page less one row: 3 * 85 = 255 pixels with a page of 4.
    const int limit = (m_nPageSize - 1) * m_nItemHeight;
    d = d > limit ? limit : (d < -limit ? -limit : d);
    // A list shorter than a page scrolls only within the overscroll.
    const int hi = m_nItemHeight * std::max(m_nCount - m_nPageSize, 0) + kOverscroll;
    int offset = m_nOffsetAtDown + d;
    offset = offset < -kOverscroll ? -kOverscroll : (offset > hi ? hi : offset);
    // Start and target move along, so StepScroll does not pull the list back under the finger.
    m_nOffset = m_nStart = m_nTarget = offset;
    AddPendingFrames(1);
    // m_bDragging lasts until the release, m_bDragged until SnapScroll has settled the list.
    m_bDragging = 1;
    m_bDragged = 1;
    return TRUE;
}

// Offers the release to the key panel, then the slider, then the bubble, and only then treats it
// as a swipe or a tap on a row. The notice is filled under the lock and sent after it.
BOOL CListBoxGL::OnTouchUp(POINT pt) {
    Notice notice;
    {
        Lock lock(this);
        if (!m_bShown || !IsTransformDone() || !m_bEnabled || m_nCount == 0 || !m_bRenderedOnce) return FALSE;
        if (m_bKeysShown) return KeysTouchUp(pt);
        if (m_bHasSlider) {
            if (m_slider.IsPressed()) {
                // The value is taken before the slider handles the release itself.
                JumpToIndex(m_nCount - m_nPageSize - m_slider.GetValue());
                m_bSliderDriven = 1;
                m_slider.OnTouchUp(pt);
                return TRUE;
            }
            if (m_slider.HasStepButtons()) {
                // The minus button moves down the list, because the slider's value falls as the
                // rows go on.
                const bool second = m_slider.MinusButton().IsPressed() && m_slider.MinusButton().HitTest(pt);
                const bool firstButton =
                    m_slider.PlusButton().IsPressed() && m_slider.PlusButton().HitTest(pt);
                if (second || firstButton) {
                    // While the list is still moving, a step button only settles it and leaves the
                    // selection alone.
                    if (IsAnimationDone())
                        SelectItemLocked(second ? m_nSelected + 1 : m_nSelected - 1, m_nSpeed, TRUE, &notice);
                    else
                        SnapScroll(TRUE);
                }
            }
            m_slider.OnTouchUp(pt);
        }
        bool handled = false;
        if (m_btnSearch.IsShown()) {
            const bool inside = m_btnSearch.HitTest(pt);
            m_btnSearch.OnTouchUp(pt);
            if (inside) {
                OpenKeys();
                handled = true;
            } else {
                // A release elsewhere hides the bubble and then goes on to the rows.
                m_btnSearch.Show(0, FALSE);
            }
        }
        if (!handled) {
            m_nTouchDuration = 0;
            m_bTouching = 0;
            if (m_pPressed) m_pPressed->OnTouchUp(pt);
            const DWORD now = GetTickCount();
            const int moved = static_cast<int>(pt.y - m_ptDown.y); // > 0: the finger moved down
            bool swiped = false, paged = false;
            if (m_bFlick && now - m_dwTouchDown <= kSwipeTime && m_bDragAllowed && m_pTop) {
                const CListItemGL* first = ItemOf(m_items.GetHead());
                const CListItemGL* last = ItemOf(m_items.GetTail());
                // Only a swipe pages; a quick tap goes on to select its row.
                if (moved > 40) {
                    swiped = true;
                    // Pages only while that end of the list is still out of view.
                    if (!first->IsInView()) {
                        m_bDragging = 0;
                        m_bDragged = 0;
                        // A row for each 20 pixels of swipe: 100 pixels downwards go five rows
                        // back, and ScrollToIndex keeps the result within the list. The drag flags
                        // are cleared first, so no later snap takes the drag as unfinished.
                        paged = ScrollToIndex(m_pTop->m_nIndex - moved / 20, kSwipeSpeed) != 0;
                    }
                } else if (moved <= -41) {
                    swiped = true;
                    if (!last->IsInView()) {
                        m_bDragging = 0;
                        m_bDragged = 0;
                        paged = ScrollToIndex(m_pTop->m_nIndex + (-moved) / 20, kSwipeSpeed) != 0;
                    }
                }
                if (swiped) {
                    m_bDragAllowed = 0;
                    // A swipe toward an end already in view pages nowhere: it snaps back from
                    // its overscroll instead of staying there.
                    if (!paged) SnapScroll(TRUE);
                }
            }
            if (!swiped) {
                SnapScroll(TRUE);
                // True only if the snap had nowhere to go, so a drag that ends between rows
                // selects nothing. The release must also belong to a touch that began on the row
                // area.
                if (IsAnimationDone() && m_bTouchedRow && now - m_dwTouchDown > 5) {
                    // A release on the right icon reports the action and leaves the selection as
                    // it is.
                    const bool onAction = m_pPressed && m_pPressed->IsRightIconHit(pt);
                    if (m_pPressed && !onAction) {
                        // A tap on the row already selected makes previous and current equal,
                        // which is reported below as a double click, however long ago the row was
                        // selected.
                        m_pPrevSelected = m_pSelectedItem;
                        SetSelected(m_pPressed);
                    }
                    if (m_pfnNotify) {
                        if (onAction) {
                            notice = Notice{NOTIFY_ITEM_ACTION, m_pPressed->m_nIndex, m_pPressed->GetID()};
                        } else if (m_pSelectedItem && m_pSelectedItem == m_pPrevSelected &&
                                   m_pSelectedItem->IsHit(pt)) {
                            notice = Notice{NOTIFY_DOUBLE_CLICK, m_nSelected, m_pSelectedItem->GetID()};
                        } else if (m_pPressed) {
                            // The tap has just been selected above, so m_nSelected is the pressed
                            // row; after a drag it is reported as a changed value instead of a
                            // click.
                            notice = Notice{m_bDragging ? NOTIFY_VALUE_CHANGED : NOTIFY_CLICK, m_nSelected,
                                            m_pSelectedItem ? m_pSelectedItem->GetID() : -1};
                        }
                    }
                }
            }
            // Cleared so that a release without a new touch on a row is not taken for a tap.
            m_bTouchedRow = 0;
            m_bDragging = 0;
            m_bItemPressed = 0;
            m_bDragAllowed = 0;
        }
    }
    Send(notice);
    return TRUE;
}

// Handles system gestures with the same offsets and flags as the touch methods. Any gesture other
// than null returns TRUE, unknown ones included.
BOOL CListBoxGL::OnGesture(const void* gesture) {
    if (!gesture) return FALSE;
    Notice notice;
    {
        Lock lock(this);
        const DWORD id = GestureGetId(gesture);
        const POINT pt = GestureGetPoint(gesture);
        const DWORD now = GetTickCount();
        switch (id) {
        case GID_BEGIN:
            m_nOffsetAtDown = m_nOffset;
            m_bNotifyPending = 0;
            m_nPendingCode = 0;
            m_bGestureActive = 1;
            m_bItemPressed = 0;
            m_ptDown = pt;
            m_dwTouchDown = now;
            break;
        case GID_END:
            m_bGestureActive = 0;
            m_bItemPressed = 0;
            m_bDragAllowed = 0;
            // Only a pan has to be settled; a mere tap leaves the scroll as it is.
            if (m_bDragged) {
                SnapScroll(TRUE);
                m_bDragging = 0;
            }
            break;
        case kGesturePan: {
            if (!InRowArea(pt)) break;
            int d = static_cast<int>(m_ptDown.y - pt.y);
            if (std::abs(d) <= kPanSlop && now - m_dwTouchDown <= kDragSlopTime) break;
            // A pan gesture moves the list by at most one row height from where it began.
            d = d > m_nItemHeight ? m_nItemHeight : (d < -m_nItemHeight ? -m_nItemHeight : d);
            m_nOffset = m_nStart = m_nTarget = m_nOffsetAtDown + d;
            AddPendingFrames(1);
            m_bDragging = 1;
            m_bDragged = 1;
            break;
        }
        case GID_SELECT: {
            if (!InRowArea(pt) || !m_pTop) break;
            m_dwTouchDown = m_dwLastActivity = now;
            m_bTouching = 1;
            // The mark comes off the old row before the hit search, which may end without a row.
            if (m_pSelectedItem && !m_pSelectedItem->IsHit(pt)) m_pSelectedItem->m_bSelected = 0;
            CListItemGL* hit = nullptr;
            int rows = 0;
            for (KeyedListNode* n = NodeAt(m_pTop->m_nIndex); n && rows < m_nPageSize; n = n->pNext, ++rows)
                if (ItemOf(n)->IsHit(pt)) {
                    hit = ItemOf(n);
                    break;
                }
            if (hit) {
                const bool action = hit->IsRightIconHit(pt) != 0;
                // Selecting the same row again keeps m_pPrevSelected, unless the right icon was
                // hit.
                if (!(hit == m_pSelectedItem && !action)) {
                    m_pPrevSelected = m_pSelectedItem;
                    SetSelected(hit);
                }
                m_bDragAllowed = !action;
            } else {
                // A tap below the last row clears the selection.
                m_pSelectedItem = nullptr;
                m_nSelected = -1;
            }
            if (m_bNotifyOn) {
                m_bNotifyPending = 1;
                m_nPendingCode = NOTIFY_CLICK;
                notice = Notice{NOTIFY_CLICK, m_nSelected, m_pSelectedItem ? m_pSelectedItem->GetID() : -1};
            }
            break;
        }
        case GID_DOUBLESELECT:
            // Counts only when it lands on the row that is selected already.
            if (m_bNotifyOn && m_pSelectedItem && m_pSelectedItem->IsHit(pt)) {
                m_bNotifyPending = 1;
                m_nPendingCode = NOTIFY_DOUBLE_CLICK;
                notice = Notice{NOTIFY_DOUBLE_CLICK, m_nSelected, m_pSelectedItem->GetID()};
            }
            break;
        default:
            break;
        }
    }
    // The deferred notification of the control base: sent once the gesture has been handled.
    if (notice.code >= 0) {
        // Cleared before sending, so the receiver does not find the notice still pending.
        m_bNotifyPending = 0;
        m_nPendingCode = 0;
        Send(notice);
    }
    return TRUE;
}

// ---- letter search ------------------------------------------------------------------------------

void CListBoxGL::BuildSearchKey(const WCHAR* text, CWString* searchKey, uint32_t* sortKey, BOOL groupFlag) {
    WCHAR key[kSearchKeyLength + 1];
    int n = 0;
    // Looks at the first six characters of the text, not at six initials: a space uses up its
    // place without adding a letter, so the key can be shorter.
    for (int i = 0; i < kSearchKeyLength && text[i]; ++i) {
        if (text[i] == u' ') continue;
        char initial = GetPinyinInitial(text[i]);
        if (initial == 0) initial = static_cast<char>(0xFF);
        // The signed byte widened to 16 bits: 0xFF becomes U+FFFF.
        key[n++] = static_cast<WCHAR>(static_cast<int16_t>(static_cast<signed char>(initial)));
    }
    key[n] = 0;
    // Packs the first two letters into one number. For A and B, 0x41 and 0x42, the sum 0x410041
    // times 256 plus 0x42 gives 0x41004142, so the first letter decides. U+FFFF counts as -1 and
    // sets the high bits, which puts such rows after the letters. Later letters do not affect the
    // order.
    const int32_t i0 = n > 0 ? static_cast<int16_t>(key[0]) : 0;
    const int32_t i1 = n > 1 ? static_cast<int16_t>(key[1]) : 0;
    const uint32_t u0 = n > 0 ? key[0] : 0;
    uint32_t sort = (u0 + static_cast<uint32_t>(i0) * 65536u) * 256u + static_cast<uint32_t>(i1);
    // The top bit puts a flagged row after the keys that begin with a letter.
    if (groupFlag) sort |= 0x80000000u;
    if (searchKey) searchKey->Assign(key);
    if (sortKey) *sortKey = sort;
}

// Keeps m_counts[position][letter], with column 26 for anything but A to Z. The key "LG" counts in
// [0][11] and [1][6]. Adding passes 1 and removing passes -1 with the same key, so a row's search
// key must not change in between.
void CListBoxGL::CountSearchKey(const CWString& key, int delta) {
    const WCHAR* s = key.GetText();
    for (int p = 0; s && p < key.GetLength() && p < kSearchKeyLength; ++p) {
        const WCHAR c = s[p];
        const int k = c >= u'A' && c <= u'Z' ? c - u'A' : 26;
        m_counts[p][k] += delta;
    }
}

int CListBoxGL::GetLetterCount(int position, int key) const {
    // A position or key outside the table counts as zero rows.
    if (position < 0 || position >= kSearchKeyLength || key < 0 || key >= kLetterKeys) return 0;
    return m_counts[position][key];
}

// Sort mode 1 orders by name, mode 2 by value text, any other by the numeric key. Apart from the
// refusals before it is linked in, the item passes to the list as in AddItem.
BOOL CListBoxGL::AddItemSorted(CListItemGL* item, int key, BOOL groupFlag, BOOL insertSorted) {
    if (!item) return FALSE;
    Lock lock(this);
    if (m_nSortMode == 1 || m_nSortMode == 2) {
        const WCHAR* text = m_nSortMode == 1 ? item->GetName() : item->GetValueText();
        if (!text || !*text) return FALSE; // refused: the item stays the caller's
        BuildSearchKey(text, &item->m_strSearchKey, &item->m_dwSortKey, groupFlag);
        CountSearchKey(item->m_strSearchKey, 1);
    } else {
        // Compared without sign, so negative keys come last.
        item->m_dwSortKey = static_cast<uint32_t>(key);
    }
    item->m_bSortGroup = groupFlag ? 1 : 0;
    if (insertSorted) {
        // The group decides first: a key without initials has its top bit set already and would
        // otherwise sort among the flagged group.
        for (KeyedListNode* n = m_items.GetHead(); n; n = n->pNext) {
            const CListItemGL* other = ItemOf(n);
            // Strictly greater, so rows with equal keys stay in the order they were added.
            const bool greater = other->m_bSortGroup != item->m_bSortGroup
                                     ? other->m_bSortGroup > item->m_bSortGroup
                                     : other->m_dwSortKey > item->m_dwSortKey;
            if (greater) return InsertBeforeLocked(n, item, key); // one walk, not three
        }
    }
    return AddItem(item, key);
}

int CListBoxGL::FindItemBySearchKey(const WCHAR* prefix, int start) {
    if (!prefix) return -1;
    Lock lock(this);
    WCHAR word[kSearchKeyLength + 1];
    SearchWord(prefix, word);
    // A start outside the list finds nothing. An empty prefix matches the start row itself.
    for (KeyedListNode* n = NodeAt(start); n; n = n->pNext)
        if (StartsWith(ItemOf(n)->m_strSearchKey.GetText(), word)) return n->nIndex;
    return -1;
}

// Prefers a row whose key equals the word, then the first that starts with it, then the first that
// contains it. For "LG" among the keys "XLG", "LGA" and "LG" the third wins. It scrolls there
// without selecting, and returns the row's index even if the scroll stops earlier at the last
// page.
int CListBoxGL::ScrollToSearchWord(const WCHAR* word) {
    if (!word) return -1;
    Lock lock(this);
    WCHAR w[kSearchKeyLength + 1];
    SearchWord(word, w);
    int prefix = -1, contains = -1, winner = -1;
    for (KeyedListNode* n = m_items.GetHead(); n; n = n->pNext) {
        const WCHAR* key = ItemOf(n)->m_strSearchKey.GetText();
        if (SameText(key, w)) {
            winner = n->nIndex;
            break;
        }
        if (prefix < 0 && StartsWith(key, w)) prefix = n->nIndex;
        if (contains < 0 && Contains(key, w)) contains = n->nIndex;
    }
    if (winner < 0) winner = prefix >= 0 ? prefix : contains;
    if (winner < 0) return -1;
    ScrollToIndex(winner, 0);
    return winner;
}

void CListBoxGL::EnableKeysFromFirstInitials() {
    // Offers only the letters with which at least one row begins.
    for (int k = 0; k < kLetterKeys; ++k)
        m_keys[k].SetEnable(m_counts[0][k] > 0);
}

void CListBoxGL::CloseKeys() {
    // The typed letters stay; OpenKeys clears them for the next search.
    m_bKeysShown = 0;
    for (CButtonGL& k : m_keys)
        k.Show(0, FALSE);
    m_btnOK.Show(0, FALSE);
    m_btnDelete.Show(0, FALSE);
    m_btnSearch.SetState(CButtonGL::STATE_NORMAL, FALSE);
}

void CListBoxGL::OpenKeys() {
    m_btnSearch.SetState(CButtonGL::STATE_SELECTED, FALSE);
    if (!m_bLetterSearch) return;
    m_strTyped.Assign(nullptr);
    m_bKeysShown = 1;
    m_btnSearch.Show(0, FALSE);
    for (CButtonGL& k : m_keys)
        k.Show(1, FALSE);
    m_btnOK.Show(1, FALSE);
    m_btnDelete.Show(1, FALSE);
    EnableKeysFromFirstInitials();
}

void CListBoxGL::ShowBubble() {
    if (!m_bLetterSearch) return;
    m_btnSearch.Show(1, FALSE);
    // Each call starts the bubble's time again, so it stays while the slider is being moved.
    m_dwBubbleTime = GetTickCount();
}

void CListBoxGL::ShowSearchKeys(BOOL show, CObjectGL* layoutReference) {
    Lock lock(this);
    if (m_nCount == 0) return;
    // The reference is only tested for null: it selects the compact layout, and a later call
    // without it does not go back.
    if (layoutReference) {
        m_bCompact = 1;
        LayoutKeys();
    }
    if (show) {
        m_strTyped.Assign(nullptr);
        OpenKeys();
    } else {
        CloseKeys();
    }
}

void CListBoxGL::LayoutKeys() {
    const int W = ScreenMetrics::Width(), H = m_nHeight;
    const int X = static_cast<int>(m_fPosX);
    // Nine keys to a row across the screen. With W 800 the key width c is 88, the rest d is 4 at
    // each side, and f, half a key, is 44.
    const int c = (W - 8) / 9, d = (W - 9 * c) / 2, f = (W - 8) / 18;
    const int rowBase = m_bCompact ? 170 : 200;
    for (int i = 0; i < kLetterKeys; ++i) {
        m_keys[i].SetSizeWH(c - 1, 80, FALSE);
        // With those values and X 0, key 0 is centred at 44 + 4 - 400 = -352 and the ninth at 352.
        // X is subtracted because the positions are relative to the box, while the panel belongs
        // to the screen.
        m_keys[i].SetPos(static_cast<float>(f + d - W / 2 - X + c * (i % 9)),
                         static_cast<float>(-H / 2 - 80 * (i / 9) + rowBase), 0, FALSE);
    }
    const float y = static_cast<float>((m_bCompact ? 250 : 280) - H / 2);
    m_btnOK.SetSizeWH(2 * c - 1, 80, FALSE);
    // OK is two keys wide at the right end of the row above the letters: its centre is 308 for W
    // 800, with delete next to it at 176.
    m_btnOK.SetPos(static_cast<float>(W / 2 - d - c - X), y, 0, FALSE);
    m_btnDelete.SetSizeWH(c - 1, 80, FALSE);
    m_btnDelete.SetPos(static_cast<float>(W / 2 - 2 * c - f - d - X), y, 0, FALSE);
}

// The caller holds the lock. Pressed states are read before the buttons get the release, since
// that may change them. One action at most follows.
BOOL CListBoxGL::KeysTouchUp(POINT pt) {
    int clicked = -1;
    for (int i = 0; i < kLetterKeys; ++i)
        if (m_keys[i].GetState() == CButtonGL::STATE_PRESSED && m_keys[i].HitTest(pt)) clicked = i;
    const bool ok = m_btnOK.GetState() == CButtonGL::STATE_PRESSED && m_btnOK.HitTest(pt);
    const bool del = m_btnDelete.GetState() == CButtonGL::STATE_PRESSED && m_btnDelete.HitTest(pt);
    for (CButtonGL& k : m_keys)
        k.OnTouchUp(pt);
    m_btnOK.OnTouchUp(pt);
    m_btnDelete.OnTouchUp(pt);
    if (clicked >= 0 && clicked < 26) {
        const WCHAR letter[2] = {static_cast<WCHAR>(u'A' + clicked), 0};
        m_strTyped.Append(letter);
        UpdateSearchWord();
    } else if (clicked == 26) {
        // The backslash key goes back to the top of the list.
        ScrollToIndex(0, 0);
        CloseKeys();
    } else if (ok) {
        // OK without typed letters searches for the empty word, which the first row matches at the
        // latest.
        ScrollToSearchWord(m_strTyped.GetText() ? m_strTyped.GetText() : u"");
        CloseKeys();
    } else if (del) {
        if (!m_strTyped.IsEmpty()) {
            m_strTyped.DeleteLast(1);
            UpdateSearchWord();
        }
    } else if (pt.y < 300) {
        // A release that hits no key closes the panel if it lies in the upper 300 pixels of the
        // screen.
        CloseKeys();
    }
    return TRUE;
}

// Runs after each typed or deleted letter: scrolls to the best match and leaves enabled only the
// letters that can follow.
void CListBoxGL::UpdateSearchWord() {
    Lock lock(this);
    const WCHAR* typed = m_strTyped.GetText() ? m_strTyped.GetText() : u"";
    DebugPrintf(u"#####UpdateSearchWord :%s\n", typed);
    const int L = m_strTyped.GetLength();
    if (L == 0) {
        // Nothing typed any more, so the keys return to their opening state.
        EnableKeysFromFirstInitials();
        return;
    }
    // Search keys are no longer than this, so a further letter could not narrow the search.
    if (L >= kSearchKeyLength) {
        ScrollToSearchWord(typed);
        CloseKeys();
        return;
    }
    for (CButtonGL& k : m_keys)
        k.SetEnable(0);
    WCHAR word[kSearchKeyLength + 1];
    SearchWord(typed, word);
    bool any = false;
    for (KeyedListNode* n = m_items.GetHead(); n; n = n->pNext) {
        const CWString& key = ItemOf(n)->m_strSearchKey;
        // The row must match so far and have another letter. After typing L, the keys "LG" and
        // "LA" enable G and A, while "L" itself adds nothing.
        if (!StartsWith(key.GetText(), word) || key.GetLength() <= L) continue;
        const WCHAR c = key.GetText()[L];
        // The following character may lie outside A to Z; no key is offered for it here.
        if (c >= u'A' && c <= u'Z' && m_counts[L][c - u'A'] > 0) {
            m_keys[c - u'A'].SetEnable(1);
            any = true;
        }
    }
    ScrollToSearchWord(typed);
    // No row can be narrowed down further, so the panel closes on the match found.
    if (!any) CloseKeys();
}
