/*
 * Lets the user walk through folders and pick a file in a scrolling list. A change of path or
 * filter only stores the new text and raises m_bRefresh; the next Render that finds the list at
 * rest rebuilds the rows through Refresh and ListFolder. While the flag is up the touch handlers
 * refuse input, so no tap acts on rows of the former folder. A tap is judged by the row noted at
 * touch-down and the list's selection at touch-up, and OpenSelected then enters a folder, goes up
 * or stores a file name.
 */
#include "gl/ExplorerListGL.h"

#include <new>
#include <string>

#include "gl/ScreenMetrics.h"
#include "gl/SkinGL.h"
#include "gl/TextGL.h"
#include "platform/Files.h"
#include "platform/Kernel.h"
#include "platform/Log.h"
#include "platform/Text.h"

namespace {

constexpr int kTexBackground = 604;
// Rows use the list-row pictures: the small-key picture stretched to a full-width row shows as an
// oval.
constexpr int kTexItem = 289;
constexpr int kTexItemSelected = 242;
constexpr int kTexSliderTrack = 62;
constexpr int kTexSliderFill = 61;
// Icon textures by kind: other file, folder, volume, audio, video, picture.
constexpr int kIconTextures[CExplorerListGL::kKinds] = {73, 74, 74, 75, 76, 73};

// Looked for as parts of a root folder's name, so "USB Disk2" counts as a volume too.
const WCHAR* const kVolumeNames[] = {u"USB Disk", u"MEDIA CARD", u"GPS CARD", u"SDMMC"};
const WCHAR* const kAudio[] = {u"MP3", u"WMA"};
const WCHAR* const kVideo[] = {u"AVI", u"MP4", u"WMV", u"RMVB"};
const WCHAR* const kPicture[] = {u"BMP", u"JPG", u"PNG", u"TIF", u"GIF"};

// Maps a to z only; other characters, accented letters included, pass unchanged.
WCHAR Upper(WCHAR c) {
    return c >= u'a' && c <= u'z' ? static_cast<WCHAR>(c - u'a' + u'A') : c;
}

// The text after the last ".", upper-cased; false without a ".".
bool Extension(const WCHAR* name, std::u16string* ext) {
    if (!name) return false;
    // A later dot replaces an earlier one: "a.tar.gz" gives "GZ". A name that ends in a dot
    // returns true with an empty extension.
    const WCHAR* dot = nullptr;
    for (const WCHAR* p = name; *p; ++p)
        if (*p == u'.') dot = p;
    if (!dot) return false;
    ext->clear();
    for (const WCHAR* p = dot + 1; *p; ++p)
        ext->push_back(Upper(*p));
    return true;
}

// Compares the whole extension, whatever its case, because the table entries are upper case like
// the text from Extension. Taking the array by reference gives the loop its length.
template <size_t N> BOOL HasExtension(const WCHAR* name, const WCHAR* const (&table)[N]) {
    std::u16string ext;
    if (!Extension(name, &ext)) return FALSE;
    for (const WCHAR* e : table)
        if (ext == e) return TRUE;
    return FALSE;
}

// Case-sensitive; neither pointer may be null, since a string_view is built from each.
bool Contains(const WCHAR* text, const WCHAR* part) {
    return std::u16string_view(text).find(part) != std::u16string_view::npos;
}

} // namespace

CExplorerListGL::CExplorerListGL() : m_bRefresh(0), m_nPressedRow(-1) {
    m_strPath.Assign(u"\\");
}

CExplorerListGL::~CExplorerListGL() {
    // The rows were given pointers into m_icons, which is declared after m_list and so destroyed
    // before it. Emptying the list here drops the rows while those images still exist.
    m_list.RemoveAll();
}

BOOL CExplorerListGL::IsAudioFile(const WCHAR* name) {
    return HasExtension(name, kAudio);
}
BOOL CExplorerListGL::IsVideoFile(const WCHAR* name) {
    return HasExtension(name, kVideo);
}
BOOL CExplorerListGL::IsPictureFile(const WCHAR* name) {
    return HasExtension(name, kPicture);
}

BOOL CExplorerListGL::Initialize(int id, CControlGL* parent, CSkinGL* skin) {
    SetID(id);
    SetSkin(skin);
    AttachTo(parent);
    const int W = ScreenMetrics::Width(), H = ScreenMetrics::Height();
    SetSizeWH(W, H, FALSE);
    for (int k = 0; k < kKinds; ++k) {
        // Both looks of a kind share one texture; AddEntry finds them again by the same 2 * kind
        // layout.
        CTextureGL* t = skin ? skin->GetTexture(kIconTextures[k]) : nullptr;
        m_icons[2 * k].Initialize(0, nullptr, t, nullptr, FALSE);
        m_icons[2 * k + 1].Initialize(0, nullptr, t, nullptr, FALSE);
    }
    ListBoxParams p{};
    p.idBackground = kTexBackground;
    p.idItemNormal = kTexItem;
    p.idItemSelected = kTexItemSelected;
    p.idSliderTrack = kTexSliderTrack;
    p.idSliderFill = kTexSliderFill;
    p.sliderXOffset = -30.0f;
    p.sliderY = 0.0f;
    p.width = W;
    // Leaves a strip of 96 px at the top for the path caption. The list's centre is moved down by
    // half of that below: with a height of 480 it spans -240 to 144, and the caption sits at 208.
    p.height = H - 96;
    p.backgroundWidth = W;
    p.backgroundHeight = H - 96;
    p.itemHeight = 84;
    p.itemTextAlign = 1;
    p.noSlider = 0;
    p.noBackground = 1;
    p.noDivider = 1;
    p.letterSearch = 0;
    m_list.Initialize(0, this, &p, skin);
    m_list.SetSideMargin(60);
    m_list.SetPos(0.0f, -48.0f, 0.0f, FALSE);
    CObjectGL::ShowFlip(&m_list, TRUE, FALSE);
    m_list.SetAlpha(1.0f, FALSE);
    static const GLfloat kWhite[4] = {1, 1, 1, 1};
    m_list.SetItemTextColors(kWhite, kWhite, kWhite);
    // Fills the list at once but leaves m_bRefresh alone, so a path set before this call is listed
    // here and again by Render.
    ListFolder(m_strPath.GetText(), m_strFilter.GetText());
    return 1;
}

void CExplorerListGL::SetTextObject(CTextGL* textObject) {
    m_pTextObject = textObject;
    m_list.SetTextObject(textObject);
}

void CExplorerListGL::SetPath(const WCHAR* path) {
    // Null and empty both mean the root, so the stored text has at least one character and len - 1
    // is a valid index.
    m_strPath.Assign(path && *path ? path : u"\\");
    // Every path the list builds on ends in "\".
    const int len = m_strPath.GetLength();
    if (m_strPath.GetText()[len - 1] != u'\\') m_strPath.Append(u"\\");
    m_bRefresh = 1;
}

void CExplorerListGL::SetFilter(const WCHAR* filter) {
    m_strFilter.Assign(filter);
    // ListFolder looks for upper-cased extensions in this text, so lower-case letters here would
    // not match.
    m_strFilter.MakeUpper();
    m_bRefresh = 1;
}

BOOL CExplorerListGL::IsAtRoot() const {
    return m_strPath.GetLength() == 1 && m_strPath.GetText()[0] == u'\\';
}

BOOL CExplorerListGL::IsFileSelected() {
    return m_list.GetSelectedItemID() != kKeyFolder;
}

bool CExplorerListGL::ListAtRest() {
    // A scroll still on its way to its target counts as motion, like a dragging finger. Rows are
    // not replaced, and no tap opens anything, until both have ended.
    return !m_list.IsDragging() && m_list.GetScrollOffset() == m_list.GetScrollTarget();
}

BOOL CExplorerListGL::IsSelectedItemHit(POINT pt) {
    if (!ListAtRest() || m_nPressedRow < 0) return FALSE;
    CListItemGL* item = m_list.GetItemAt(m_nPressedRow);
    return item && item->IsHit(pt);
}

void CExplorerListGL::OpenSelected() {
    const WCHAR* name = m_list.GetSelectedItemName();
    if (IsFileSelected()) {
        // Only the bare name is stored; the folder it belongs to is the current path, which stays
        // as it is.
        m_strSelected.Assign(name);
        return;
    }
    if (!name) return;
    // Without this test ".." would be appended to the path like a folder name.
    if (name[0] == u'.' && name[1] == u'.' && name[2] == 0) {
        GoUp();
        return;
    }
    m_strPath.Append(name);
    // The closing backslash keeps the form that GoUp and ListFolder rely on.
    m_strPath.Append(u"\\");
    m_bRefresh = 1;
}

void CExplorerListGL::GoUp() {
    // While a refresh is pending the path is already ahead of the rows shown, so a further step up
    // is ignored.
    if (m_bRefresh || IsAtRoot() || m_strPath.GetLength() <= 2) return;
    // Drop the trailing "\" and the last folder name; keep the "\" before it.
    const WCHAR* p = m_strPath.GetText();
    // For "\USB Disk\Music\" (16 characters) the search starts at 15 and stops at 10, just after
    // the middle backslash; the last 6 characters go and "\USB Disk\" remains. From there the next
    // step leaves "\".
    int end = m_strPath.GetLength() - 1;
    while (end > 0 && p[end - 1] != u'\\')
        --end;
    m_strPath.DeleteLast(m_strPath.GetLength() - end);
    m_bRefresh = 1;
}

void CExplorerListGL::SelectNext() {
    m_list.SelectNext(FALSE);
}

void CExplorerListGL::SelectPrevious() {
    m_list.SelectPrevious(FALSE);
}

void CExplorerListGL::AddEntry(const WCHAR* name, int key, int kind) {
    // Icon and name stand clear of the row picture's rounded end and selection mark.
    auto* item = new (std::nothrow) CListItemGL(name, nullptr, nullptr, 28.0f);
    // Running out of memory costs just this row; the rest of the folder is still listed.
    if (!item) return;
    item->SetIcons(&m_icons[2 * kind], &m_icons[2 * kind + 1], 16.0f, 0.0f);
    m_list.AddItem(item, key);
}

void CExplorerListGL::ListFolder(const WCHAR* path, const WCHAR* filter) {
    // The old rows go first, so a null path leaves an empty list. The filter must already be upper
    // case; null or empty admits files whatever their extension.
    m_list.RemoveAll();
    m_nPressedRow = -1;
    if (!path) return;
    const bool root = path[0] == u'\\' && path[1] == 0;
    // Added before the length check and the search, so there is a way back up even when either of
    // them ends the listing early.
    if (!root) AddEntry(u"..", kKeyFolder, ICON_FOLDER);
    std::u16string pattern(path);
    pattern += u"*.*";
    // The limit includes the three characters of "*.*", so the longest path accepted has 256
    // characters.
    if (pattern.size() >= static_cast<size_t>(kMaxPattern)) {
        DebugPrintf(u"WAR:[%s]: path too long: %s\r\n", u"CExplorerListGL::ListFolder", path);
        return;
    }
    WIN32_FIND_DATA fd;
    HANDLE h = FindFirstFile(pattern.c_str(), &fd);
    if (h == INVALID_HANDLE_VALUE) return;
    const bool filtered = filter && *filter;
    do {
        const WCHAR* name = fd.cFileName;
        // Drops names that begin with a dot, "." and ".." among them. In a do-while loop, continue
        // goes to the FindNextFile test, so the search still advances.
        if (name[0] == u'.') continue;
        if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            if (!root) {
                AddEntry(name, kKeyFolder, ICON_FOLDER);
            } else {
                bool volume = false;
                // Other folders at the root are left out, so only those with a known volume name
                // can be entered from there.
                for (const WCHAR* v : kVolumeNames)
                    volume = volume || Contains(name, v);
                if (!volume) continue;
                AddEntry(name, kKeyFolder, ICON_VOLUME);
            }
        } else if (filtered) {
            std::u16string ext;
            // An empty extension has to be refused here, because an empty string is found in any
            // filter.
            if (!Extension(name, &ext) || ext.empty()) continue;
            if (ext.size() > static_cast<size_t>(kMaxExtension)) ext.resize(kMaxExtension);
            // The extension need only occur somewhere in the filter text: with "MP3;WMA",
            // "song.mp3" is looked up as "MP3" and passes.
            if (!Contains(filter, ext.c_str())) continue;
            const int kind = IsAudioFile(name)     ? ICON_AUDIO
                             : IsVideoFile(name)   ? ICON_VIDEO
                             : IsPictureFile(name) ? ICON_PICTURE
                                                   : ICON_OTHER;
            AddEntry(name, kKeyFile, kind);
        } else {
            // Without a filter the extension is not examined, so music and pictures get the plain
            // icon too.
            AddEntry(name, kKeyFile, ICON_OTHER);
        }
        // Offers the processor to other ready threads after each row, since a long folder is read
        // in one go.
        Sleep(0);
    } while (FindNextFile(h, &fd));
    FindClose(h);
}

void CExplorerListGL::Refresh() {
    ListFolder(m_strPath.GetText(), m_strFilter.GetText());
    m_bRefresh = 0;
}

BOOL CExplorerListGL::IsAnimationDone() {
    // A pending refresh counts as unfinished work, because Render still has to carry it out.
    const BOOL done = CObjectGL::IsAnimationDone() && !m_bRefresh && m_list.IsAnimationDone();
    return done;
}

BOOL CExplorerListGL::OnTouchDown(POINT pt) {
    if (!m_bShown || m_bRefresh) return FALSE;
    // Noted before the list handles the touch; -1 stays when no visible row is hit, and then the
    // release opens nothing.
    m_nPressedRow = -1;
    for (int i = 0, n = m_list.GetItemCount(); i < n; ++i) {
        CListItemGL* item = m_list.GetItemAt(i);
        if (item && item->IsInView() && item->IsHit(pt)) {
            m_nPressedRow = i;
            break;
        }
    }
    return m_list.OnTouchDown(pt);
}

BOOL CExplorerListGL::OnTouchMove(POINT pt) {
    if (!m_bShown || m_bRefresh) return FALSE;
    return m_list.OnTouchMove(pt);
}

BOOL CExplorerListGL::OnTouchUp(POINT pt) {
    if (!m_bShown || m_bRefresh) return FALSE;
    m_list.OnTouchUp(pt);
    // The list handles the release first, so its state afterwards is what is tested. A row opens
    // only if the finger lifts on the row it pressed, the list is at rest and that row is the
    // selected one.
    if (IsSelectedItemHit(pt) && m_list.GetSelectedIndex() == m_nPressedRow) OpenSelected();
    return TRUE;
}

void CExplorerListGL::Render() {
    if (!m_bShown) return;
    // Done before drawing, so this frame already shows the new rows.
    if (m_bRefresh && ListAtRest()) Refresh();
    BeginRender();
    m_list.SetAlpha(m_fAlpha, FALSE);
    m_list.Render();
    if (CTextGL* t = m_pTextObject; t && t->IsReady() && m_strPath.GetText()) {
        static const GLfloat kWhite[4] = {1, 1, 1, 1};
        const int W = ScreenMetrics::Width(), H = ScreenMetrics::Height();
        t->SetParent(this);
        t->SetMaxWidth(FALSE, 0);
        t->SetTextScale(1.0f, 1.0f);
        t->SetText(m_strPath.GetText());
        int w = 0, h = 0;
        t->GetTextExtent(&w, &h);
        // A path that fits starts 10 px from the left edge; a longer one ends 10 px from the right
        // edge, so its deepest folder stays visible. With W = 800, a width of 300 gives x = -390
        // and a width of 1000 gives -610, ending at 390.
        const float x = w <= W - 20 ? static_cast<float>(10 - W / 2) : static_cast<float>(W - W / 2 - w - 10);
        t->SetPos(x, static_cast<float>(H / 2 - 32), 0.0f, FALSE);
        t->SetColor(kWhite, FALSE);
        t->SetAlpha(m_fAlpha, FALSE);
        t->SetLuminance(1.0f);
        t->Render();
    }
    EndRender();
}
