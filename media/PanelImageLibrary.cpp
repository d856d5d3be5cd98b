/*
 * Runs a media page that lists the pictures of one storage device in three views: all pictures,
 * one folder at a time, and search results. Choosing a device starts a thread that walks its
 * directory tree and adds rows to a shared picture list, while the UI thread shows a spinner until
 * the walk's flag drops. List, icons and flag sit behind shared pointers, so a walk can outlast
 * the page. The folder view is read on the UI thread instead, and its stepping relies on folder
 * rows standing above picture rows. Notices from the controls become picture commands, page
 * switches or view changes.
 */
#include "media/PanelImageLibrary.h"

#include <new>
#include <utility>
#include <vector>

#include "core/GlobalHelpers.h"
#include "core/PanelId.h"
#include "core/SettingsStore.h"
#include "gl/ScreenMetrics.h"
#include "gl/SkinGL.h"
#include "media/LibraryFolders.h"
#include "media/LibraryLayout.h"
#include "media/PanelImageWrapper.h"
#include "media/PanelMediaLibrary.h"
#include "platform/Log.h"
#include "platform/Text.h"
#include "platform/Windows.h"

// The walk's rows point at these images; the walk keeps them alive while it runs.
// Rows move and scale their icons as they draw them: the buttons keep images of their own.
struct CPanelImageLibrary::Icons {
    CImageGL picture[2];
    CImageGL folder[2];
    // Set once all four textures were found. Until then rows are built without icons instead of
    // pointing at images with nothing to draw.
    bool ready = false;
};

// One walk's state, held by the page in m_walk and by the thread through its own reference.
// Whichever lets go last frees it, so the thread never needs the page object itself.
struct CPanelImageLibrary::Walk {
    std::shared_ptr<CListBoxGL> pictures;
    std::shared_ptr<Icons> icons;
    int device = 0;
    // Written by the walk thread and read by the UI thread in each frame, hence atomic.
    // StartBrowsing raises it; the thread lowers it at its end, or StartBrowsing does if no thread
    // could be made.
    std::atomic<bool> browsing{false};
};

namespace {

// Skin textures.
constexpr int kTexUsb[2] = {252, 251}, kTexCard[2] = {249, 248}, kTexPicture[2] = {264, 263};
constexpr int kTexFolder[2] = {275, 274}, kTexSearch = 272, kTexMusic = 244, kTexVideo = 270;
constexpr int kTexHome = 205, kTexPlaying[2] = {280, 279}, kTexSpinner = 713;
constexpr int kTexPlayingButton = 289, kTexHomeButton = 288, kTexButtonPressed = 242,
              kTexButtonSelected = 241;
constexpr int kTexCategory = 283, kTexCategoryPressed = 282;
// RebuildDeviceList fills the device list up to this many rows with blank ones.
constexpr int kDeviceRows = 4;

// Both the walk and the folder view filter through IsImageFile, so an extension added here shows
// up in both.
const WCHAR* const kPictureExt[] = {u"bmp", u"gif", u"jpg", u"png"};

// Scales a horizontal design measure to the screen: with a scale of 0.5, an icon offset of -50
// becomes -25.
float SX(float x) {
    return x * ScreenMetrics::ScaleX();
}

// Builds a row that belongs to the caller until a list accepts it; null when memory runs out. The
// path goes in as the row's value text, which is what Returned later hands out as the picture's
// path.
CListItemGL* MakeRow(const std::u16string& name, const std::u16string& path, CImageGL* icon, CImageGL* icon2,
                     float textX) {
    auto* item = new (std::nothrow) CListItemGL(name.c_str(), path.c_str(), nullptr, textX);
    if (!item) return nullptr;
    // The path is kept for lookup only; the user sees just the name.
    item->ShowValueText(FALSE);
    if (icon) item->SetIcons(icon, icon2, 0.0f, 0.0f);
    return item;
}

// Every picture in folder and below it, each inserted in sorted order under the list's lock.
void BrowseFolderTree(CPanelImageLibrary::Walk& w, const std::u16string& folder) {
    // The walk has no way to be cancelled: it runs until the tree is done, which is why the
    // destructor bounds its wait.
    auto never = [] { return false; };
    auto file = [&w](const std::u16string& name, const std::u16string& path) {
        if (!CPanelImageLibrary::IsImageFile(name.c_str())) return true;
        CPanelImageLibrary::Icons* icons = w.icons.get();
        CListItemGL* item = MakeRow(name, path, icons->ready ? &icons->picture[0] : nullptr,
                                    icons->ready ? &icons->picture[1] : nullptr, 30);
        if (!item) return true;
        // The UI thread reads the same list, so the lock covers the insertion. It is taken per
        // row, after the row is built, which leaves the UI gaps to get in during a long walk.
        CListRowLock g(*w.pictures);
        // A row the list refuses still belongs to this function and is freed here.
        if (!w.pictures->AddItemSorted(item, -1, FALSE, TRUE)) delete item;
        return true;
    };
    ForEachFileBelow(folder, file, never);
}

} // namespace

bool CPanelImageLibrary::IsImageFile(const WCHAR* name) {
    return HasExtension(name, kPictureExt);
}

// Null for a device without a root; both callers test for that before using it.
const WCHAR* CPanelImageLibrary::RootOf(int device) {
    return StorageRoot(device);
}

// The picture list and the icons live on the heap because a walk thread may still use them after
// the page is gone.
CPanelImageLibrary::CPanelImageLibrary()
    : m_pPictureList(std::make_shared<CListBoxGL>()), m_icons(std::make_shared<Icons>()) {}

CPanelImageLibrary::~CPanelImageLibrary() {
    if (m_hBrowseThread != INVALID_HANDLE_VALUE) {
        // The walk holds its own references to the list and the icons: a walk stuck in a
        // directory read past the bound ends on its own.
        if (WaitForSingleObject(m_hBrowseThread, kWalkWaitMs) != WAIT_OBJECT_0)
            DebugPrintf(u"WAR:[CPanelImageLibrary]: walk still running after %u ms, left to end\r\n",
                        static_cast<unsigned>(kWalkWaitMs));
        CloseHandle(m_hBrowseThread);
    }
    // Rows of the folder list point at images in m_icons, which is destroyed before these lists,
    // so the rows are dropped here while their images still exist.
    for (CListBoxGL* l : {&m_deviceList, &m_folderList, &m_searchList})
        l->RemoveAll();
    // A walk that outlasted the wait is still adding rows to the old list. The page swaps in an
    // empty one, so that the RemoveAll below doesn't pull rows from under the walk, whose own
    // reference keeps the old list alive.
    if (m_walk && m_walk->browsing) m_pPictureList = std::make_shared<CListBoxGL>();
    m_pPictureList->RemoveAll();
}

// The cast is unchecked: the skin's UI context has to be a CSettingsStore. Null without a skin.
CSettingsStore* CPanelImageLibrary::UiSettings() const {
    CSkinGL* skin = GetSkin();
    return skin ? static_cast<CSettingsStore*>(skin->GetUIContext()) : nullptr;
}

// Reads 0 when there is no settings store, so callers compare the result without a check of their
// own.
int CPanelImageLibrary::SettingWord(int index) const {
    const CSettingsStore* s = UiSettings();
    return s ? s->GetInt(index) : 0;
}

BOOL CPanelImageLibrary::Initialize(int id, CPanelGL* parentPanel, CSkinGL* skin, CTextGL* textObject,
                                    HWND hWnd, HINSTANCE hInstance, HINSTANCE hPrevInstance, LPWSTR lpCmdLine,
                                    int nCmdShow) {
    if (!CPanelGL::Initialize(id, parentPanel, skin, textObject, hWnd, hInstance, hPrevInstance, lpCmdLine,
                              nCmdShow))
        return FALSE;
    // Gives null without a skin, so the setup below runs through either way.
    auto tex = [skin](int t) { return skin ? skin->GetTexture(t) : nullptr; };
    for (int i = 0; i < 2; ++i) {
        m_imgDevice[i].Initialize(0, nullptr, tex(kTexUsb[i]), nullptr, TRUE);
        m_imgDevice[2 + i].Initialize(0, nullptr, tex(kTexCard[i]), nullptr, TRUE);
        m_imgFolder[i].Initialize(0, nullptr, tex(kTexFolder[i]), nullptr, TRUE);
        m_imgPicture[i].Initialize(0, nullptr, tex(kTexPicture[i]), nullptr, TRUE);
        m_imgPlaying[i].Initialize(0, nullptr, tex(kTexPlaying[i]), nullptr, TRUE);
    }
    m_imgSearch.Initialize(0, nullptr, tex(kTexSearch), nullptr, TRUE);
    m_imgMusic.Initialize(0, nullptr, tex(kTexMusic), nullptr, TRUE);
    m_imgVideo.Initialize(0, nullptr, tex(kTexVideo), nullptr, TRUE);
    m_imgHome.Initialize(0, nullptr, tex(kTexHome), nullptr, TRUE);
    m_imgSpinner.Initialize(0, nullptr, tex(kTexSpinner), nullptr, TRUE);
    // The shared icons are set up only until they are complete. A repeated Initialize then leaves
    // them alone, since rows, and a walk in progress, may already point at them.
    if (!m_icons->ready) {
        bool all = true;
        for (int i = 0; i < 2; ++i) {
            CTextureGL* t = tex(kTexPicture[i]);
            CTextureGL* f = tex(kTexFolder[i]);
            all = all && t && f;
            if (t) m_icons->picture[i].Initialize(0, nullptr, t, nullptr, TRUE);
            if (f) m_icons->folder[i].Initialize(0, nullptr, f, nullptr, TRUE);
        }
        m_icons->ready = all;
    }

    const LibraryLayout l;
    // Passing 0 for selected means the button has no selected texture, as with the Playing button.
    auto button = [&](CButtonGL& b, int idc, int normal, int pressed, int selected, const WCHAR* caption,
                      float x, float y, float w) {
        SetupLibraryButton(b, this, idc, tex(normal), tex(pressed), selected ? tex(selected) : nullptr, x, y,
                           w, l.B);
        b.SetCaption(caption, TRUE, nullptr);
    };
    button(m_btnPlaying, IDC_PLAYING, kTexPlayingButton, kTexButtonPressed, 0,
           GetResourceStringOr(119, u"Playing"), l.LeftX(), l.TopY(), l.L);
    m_btnPlaying.SetIcon(&m_imgPlaying[0], &m_imgPlaying[1], SX(-50), 0);
    button(m_btnHome, IDC_HOME, kTexHomeButton, kTexButtonPressed, kTexButtonSelected,
           GetResourceStringOr(118, u"Home"), l.LeftX(), l.BottomY(), l.L);
    m_btnHome.SetIcon(&m_imgHome, nullptr, SX(-50), 0);
    SetupDeviceList(m_deviceList, this, IDC_DEVICE_LIST, int(SX(18)));

    // One entry per category button; the loop below places them by their index, so the order of
    // the table is their order along the bar.
    struct Cat {
        CButtonGL* b;
        int id;
        const WCHAR* caption;
        CImageGL* icon;
        CImageGL* icon2;
    };
    const WCHAR* imageCaption =
        SettingWord(Settings::idLanguage) == LANGUAGE_RUSSIAN ? u"карта" : GetResourceStringOr(24, u"Image");
    const Cat cats[5] = {
        {&m_btnMusic, IDC_MUSIC, GetResourceStringOr(22, u"Music"), &m_imgMusic, nullptr},
        {&m_btnVideo, IDC_VIDEO, GetResourceStringOr(23, u"Video"), &m_imgVideo, nullptr},
        {&m_btnImage, IDC_IMAGE, imageCaption, &m_imgPicture[0], &m_imgPicture[1]},
        {&m_btnView, IDC_VIEW, GetResourceStringOr(221, u"Tracks"), &m_imgPicture[0], &m_imgPicture[1]},
        {&m_btnSearch, IDC_SEARCH, GetResourceStringOr(120, u"Search"), &m_imgSearch, nullptr}};
    for (int i = 0; i < 5; ++i) {
        button(*cats[i].b, cats[i].id, kTexCategory, kTexCategoryPressed, kTexCategoryPressed,
               cats[i].caption, l.BarX(i), l.TopY(), l.BarWidth());
        cats[i].b->SetIcon(cats[i].icon, cats[i].icon2, SX(-40), 0);
    }
    m_btnImage.SetState(2, FALSE);

    SetupFileList(*m_pPictureList, this, IDC_PICTURE_LIST, TRUE, int(SX(22)));
    SetupFileList(m_folderList, this, IDC_FOLDER_LIST, FALSE, int(SX(22)));
    SetupFileList(m_searchList, this, IDC_SEARCH_LIST, FALSE, int(SX(22)));

    SetupHintLabel(m_lblHint, this, GetResourceStringOr(102, u"No Supported File Found"));
    m_imgSpinner.SetPos(l.RightX(), l.ListY(), 0, FALSE);

    // Comes after SetupDeviceList, as it puts rows into that list. With no source reported yet it
    // yields four blank rows.
    RebuildDeviceList();
    // Applies the current mode, so that just one of the three file lists is shown and the View
    // button gets its matching caption and icon.
    SetViewMode(m_iViewMode);
    return TRUE;
}

void CPanelImageLibrary::OnQuitPanel(int param, int type, CObjectGL* reference) {
    FadeOutOnQuit(param, type, reference);
    if (m_pPictureList->IsSearchKeysShown()) m_pPictureList->ShowSearchKeys(FALSE, nullptr);
}

// False before the first walk, when m_walk is still null.
BOOL CPanelImageLibrary::IsBrowsing() const {
    return m_walk && m_walk->browsing;
}

// ---- devices ------------------------------------------------------------------------------------

void CPanelImageLibrary::SetSourceAvailable(unsigned index, int available) {
    // 22 is the last slot of the 23-entry m_sourceAvailable. A repeated report of the same value
    // stops here too, so it doesn't rebuild the list.
    if (index > 22 || m_sourceAvailable[index] == available) return;
    m_sourceAvailable[index] = available;
    // Losing the current device resets the id to 0, which sends the code below to the branch that
    // picks another one.
    if (available == 0 && static_cast<int>(index) == m_idDevice) m_idDevice = 0;
    RebuildDeviceList();
    if (m_idDevice) {
        // The rebuild replaced every row, so the current device has to be selected again by its
        // key.
        const int at = m_deviceList.IndexOfKey(m_idDevice);
        if (at >= 0) m_deviceList.SetSelectedIndex(at);
    } else if (m_deviceList.GetItemCount() > 0) {
        // No device is current: take the one in the selected row. If that is a blank row, its key
        // 0 equals m_idDevice and SelectDevice returns without doing anything.
        SelectDevice(m_deviceList.GetSelectedItemID());
    }
}

// Device ids double as indices into m_sourceAvailable and as row keys. Ids 8 and 14 share the USB
// caption and icon, so only the key tells their rows apart.
void CPanelImageLibrary::RebuildDeviceList() {
    m_deviceList.RemoveAll();
    struct Dev {
        int id;
        UINT text;
        const WCHAR* fallback;
        CImageGL* icon;
    };
    const Dev devs[3] = {
        {9, 98, u"SD", &m_imgDevice[2]}, {8, 96, u"USB", &m_imgDevice[0]}, {14, 96, u"USB", &m_imgDevice[0]}};
    int rows = 0;
    for (const Dev& d : devs) {
        if (!m_sourceAvailable[d.id]) continue;
        CListItemGL* item = MakeRow(GetResourceStringOr(d.text, d.fallback), u"", d.icon, d.icon + 1, 28);
        if (!item) continue;
        item->SetTextOffsets(28, 0, 0);
        // Replaces the offsets MakeRow gave the icons; d.icon + 1 is the second image of the pair
        // in m_imgDevice.
        item->SetIcons(d.icon, d.icon + 1, 14 * ScreenMetrics::ScaleX(), 0);
        if (m_deviceList.AddItem(item, d.id)) ++rows;
    }
    // With SD and one USB device present, rows is 2 and two blank rows follow. They can't be
    // highlighted, and their key 0 stands for no device.
    for (; rows < kDeviceRows; ++rows) {
        auto* pad = new (std::nothrow) CListItemGL(u" ", nullptr, nullptr, 0);
        if (!pad) break;
        pad->EnableHighlight(FALSE);
        m_deviceList.AddItem(pad, 0);
    }
}

// The id is stored before StartBrowsing, which copies it into the walk. Choosing the current
// device again does nothing, so it doesn't restart the walk.
void CPanelImageLibrary::SelectDevice(int id) {
    if (id == m_idDevice) return;
    DebugPrintf(u"MSG:[CPanelImageLibrary::SelectDevice]: %d\r\n", id);
    m_idDevice = id;
    SendImagePlayerCommand(IMAGE_CMD_SET_STORAGE, id);
    const int at = m_deviceList.IndexOfKey(id);
    if (at >= 0) m_deviceList.SetSelectedIndex(at);
    StartBrowsing();
    const WCHAR* root = RootOf(id);
    m_strRoot = root ? root : u"";
    // Cleared because OpenFolder skips a path that is already open; without this, a device with
    // the same root would keep the old listing. m_strRoot is set first since ListFolder asks
    // IsAtRoot.
    m_strCurFolder.clear();
    if (!m_strRoot.empty()) OpenFolder(m_strRoot.c_str());
}

// ---- the walk ---------------------------------------------------------------------------------

void CPanelImageLibrary::StartBrowsing() {
    if (IsBrowsing()) return; // the running walk goes on with its device
    auto w = std::make_shared<Walk>();
    w->pictures = m_pPictureList;
    w->icons = m_icons;
    w->device = m_idDevice;
    // Raised before the thread exists. Raised afterwards, it could overwrite the false of a walk
    // that had already ended, and the page would show its spinner for good.
    w->browsing = true;
    m_walk = w;
    m_pPictureList->RemoveAll();
    // Touches wait for a frame that draws the rows the walk added.
    for (CListBoxGL* l : {m_pPictureList.get(), &m_folderList, &m_searchList})
        l->EnableNotify(FALSE);
    // The earlier walk has lowered its flag by now, so only its handle is left to release; closing
    // it doesn't stop the thread.
    if (m_hBrowseThread != INVALID_HANDLE_VALUE) {
        CloseHandle(m_hBrowseThread);
        m_hBrowseThread = INVALID_HANDLE_VALUE;
    }
    m_idLastWalked = m_idDevice;
    auto* ref = new std::shared_ptr<Walk>(w); // the thread's own reference
    m_hBrowseThread = CreateThread(nullptr, 0, &CPanelImageLibrary::ImageBrowseThreadPro, ref, 0, nullptr);
    // CreateThread reports failure with null, while this class marks "no thread" with
    // INVALID_HANDLE_VALUE, so the value is converted. The reference meant for the thread has no
    // other owner here and is deleted.
    if (!m_hBrowseThread) {
        DebugPrintf(u"ERR:[CPanelImageLibrary::StartBrowsing]: no walk thread (%u)\r\n", GetLastError());
        delete ref;
        w->browsing = false;
        m_hBrowseThread = INVALID_HANDLE_VALUE;
    }
}

// Takes over the heap-held reference and frees it on return, which also frees the Walk if the page
// has dropped it. It touches only the Walk, never the page.
DWORD CPanelImageLibrary::ImageBrowseThreadPro(LPVOID param) {
    std::unique_ptr<std::shared_ptr<Walk>> ref(static_cast<std::shared_ptr<Walk>*>(param));
    Walk& w = **ref;
    if (const WCHAR* root = RootOf(w.device)) BrowseFolderTree(w, root);
    // Keeps the flag up a little longer, so even an empty device or one without a root counts as
    // browsing for at least 400 ms.
    Sleep(400);
    w.browsing = false;
    return 0;
}

// Empties the list but doesn't stop a running walk, which goes on adding rows.
void CPanelImageLibrary::ClearPictureList() {
    m_pPictureList->RemoveAll();
}

// ---- folder view ------------------------------------------------------------------------------

BOOL CPanelImageLibrary::IsAtRoot() const {
    return ::IsAtRoot(m_strCurFolder, m_strRoot);
}

CImageGL* CPanelImageLibrary::PictureIcon(int i) {
    return m_icons->ready ? &m_icons->picture[i] : nullptr;
}

CImageGL* CPanelImageLibrary::FolderIcon(int i) {
    return m_icons->ready ? &m_icons->folder[i] : nullptr;
}

// Fills the folder list in a fixed order: parent row (except at the root), folders, pictures.
// Picture n therefore sits at row m_nFolderRows + n. m_strCurFolder must already name the folder,
// because IsAtRoot reads it, and the path must end in a backslash, because names are appended
// directly.
void CPanelImageLibrary::ListFolder(const WCHAR* folder) {
    m_folderList.RemoveAll();
    m_nFolderPictures = m_nFolderRows = m_nCurPicture = 0;
    if (!IsAtRoot()) {
        if (CListItemGL* up =
                MakeRow(GetResourceStringOr(222, u".."), u"", FolderIcon(0), FolderIcon(1), 0)) {
            m_folderList.AddItem(up, ROW_FOLDER);
            m_nFolderRows = 1;
        }
    }
    const std::u16string dir = folder ? folder : u"";
    if (dir.empty()) return;
    std::vector<std::u16string> folders, pictures;
    ForEachEntry(dir, [&](const std::u16string& name, DWORD attributes) {
        if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
            // The 1 is for the backslash added below. With MAX_PATH at 260, a full path of 259
            // characters still passes, leaving room for the terminating null.
            if (dir.size() + name.size() + 1 < MAX_PATH) folders.push_back(name);
        } else if (!(attributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM)) &&
                   dir.size() + name.size() <= MAX_PATH && IsImageFile(name.c_str())) {
            pictures.push_back(name);
        }
        return true;
    });
    // Folders sort among themselves above the pictures (the pictures take the group flag).
    for (const auto& f : folders) {
        CListItemGL* item = MakeRow(f, dir + f + u"\\", FolderIcon(0), FolderIcon(1), 0);
        // Only accepted rows are counted, since the counts serve as row offsets. A null item also
        // lands in the else branch, where deleting it does nothing.
        if (item && m_folderList.AddItemSorted(item, ROW_FOLDER, FALSE, TRUE))
            ++m_nFolderRows;
        else
            delete item;
    }
    for (const auto& f : pictures) {
        CListItemGL* item = MakeRow(f, dir + f, PictureIcon(0), PictureIcon(1), 30);
        if (item && m_folderList.AddItemSorted(item, ROW_PICTURE, TRUE, TRUE))
            ++m_nFolderPictures;
        else
            delete item;
    }
}

// Ignores null and, regardless of case, the folder already open. The path is stored before
// ListFolder, which decides from it whether to add a parent row.
void CPanelImageLibrary::OpenFolder(const WCHAR* path) {
    if (!path) return;
    if (!m_strCurFolder.empty() && wcsicmp16(m_strCurFolder.c_str(), path) == 0) return;
    m_strCurFolder = path;
    ListFolder(path);
}

void CPanelImageLibrary::OpenParentFolder() {
    // StepUpFolder has already moved m_strCurFolder to the parent, so ListFolder is called
    // directly; OpenFolder would take the parent as already open and return.
    if (StepUpFolder(m_strCurFolder, m_strRoot)) ListFolder(m_strCurFolder.c_str());
}

void CPanelImageLibrary::OpenSelectedFolder() {
    if (m_iViewMode != 1 || m_strRoot.empty()) return;
    std::u16string name;
    {
        // The name is copied under the lock, so the row isn't needed once the lock is released.
        CListRowLock g(m_folderList);
        CListItemGL* row = m_folderList.GetSelectedItem();
        if (!row || row->GetID() != ROW_FOLDER) return;
        name = row->GetName() ? row->GetName() : u"";
    }
    // The parent row has the same key as a folder row and a translated caption, so it is
    // recognised by its place: index 0 anywhere but at the root.
    if (m_folderList.GetSelectedIndex() == 0 && m_nFolderRows > 0 && !IsAtRoot()) {
        OpenParentFolder();
        return;
    }
    const std::u16string base = m_strCurFolder.empty() ? m_strRoot : m_strCurFolder;
    const std::u16string sub = base + name + u"\\";
    if (sub.size() >= MAX_PATH) return;
    OpenFolder(sub.c_str());
}

// ---- stepping -----------------------------------------------------------------------------------

const WCHAR* CPanelImageLibrary::Returned(CListBoxGL& list, int index) {
    CListRowLock g(list);
    const WCHAR* v = list.GetItemValueTextAt(index);
    if (!v) return nullptr;
    m_strReturned = v;
    return m_strReturned.c_str();
}

const WCHAR* CPanelImageLibrary::GetPictureAt(int index, int select) {
    CListBoxGL& list = *m_pPictureList;
    // Held from the range check to the copy, so the walk can't shift rows in between. Returned
    // locks the same list again, so this relies on a lock that one thread can take twice.
    CListRowLock g(list);
    if (index < 0 || index >= list.GetItemCount()) return nullptr;
    if (select) list.SelectItem(index, 0, FALSE);
    return Returned(list, index);
}

// Steps through the folder's pictures in the folder view, otherwise through the picture list. A
// folder view without pictures falls through to the picture list as well.
const WCHAR* CPanelImageLibrary::Step(int delta) {
    if (m_iViewMode == 1 && m_nFolderPictures > 0) {
        m_nCurPicture += delta;
        // Wraps at both ends: of 5 pictures, +1 from 4 gives 5 and then 0, and -1 from 0 gives -1
        // and then 4. With 3 folder rows, picture 4 is row 7.
        if (m_nCurPicture >= m_nFolderPictures) m_nCurPicture = 0;
        if (m_nCurPicture < 0) m_nCurPicture = m_nFolderPictures - 1;
        const int row = m_nCurPicture + m_nFolderRows;
        // A refused selection is fine if the row is already the selected one, as when a folder's
        // only picture wraps onto itself.
        if (!m_folderList.SelectItem(row, 0, FALSE) && m_folderList.GetSelectedIndex() != row) return nullptr;
        return Returned(m_folderList, row);
    }
    CListBoxGL& list = *m_pPictureList;
    CListRowLock g(list);
    if (list.GetItemCount() == 0) return nullptr;
    if (delta > 0)
        list.SelectNext(FALSE);
    else
        list.SelectPrevious(FALSE);
    return Returned(list, list.GetSelectedIndex());
}

const WCHAR* CPanelImageLibrary::GetNextPicture() {
    return Step(+1);
}

const WCHAR* CPanelImageLibrary::GetPrevPicture() {
    return Step(-1);
}

// ---- views --------------------------------------------------------------------------------------

CListBoxGL& CPanelImageLibrary::ViewList() {
    return m_iViewMode == 1 ? m_folderList : m_iViewMode == 2 ? m_searchList : *m_pPictureList;
}

void CPanelImageLibrary::SetViewMode(int mode) {
    m_iViewMode = mode;
    // Starts the clock that Render uses to leave an empty search view.
    m_dwViewTime = GetTickCount();
    m_pPictureList->Show(mode == 0, FALSE);
    m_folderList.Show(mode == 1, FALSE);
    m_searchList.Show(mode == 2, FALSE);
    if (mode == 1) {
        m_btnView.SetCaption(GetResourceStringOr(220, u"Folders"), FALSE, nullptr);
        m_btnView.SetIcon(&m_imgFolder[0], &m_imgFolder[1], SX(-40), 0);
        // The first switch to folders after a device is set opens its root; later switches keep
        // the folder the user was in.
        if (m_strCurFolder.empty() && !m_strRoot.empty()) OpenFolder(m_strRoot.c_str());
    } else {
        m_btnView.SetCaption(GetResourceStringOr(221, u"Tracks"), FALSE, nullptr);
        m_btnView.SetIcon(&m_imgPicture[0], &m_imgPicture[1], SX(-40), 0);
    }
}

// ---- drawing ------------------------------------------------------------------------------------

void CPanelImageLibrary::Render() {
    if (!BeginRender()) return;
    const BOOL browsing = IsBrowsing();
    CListBoxGL& list = ViewList();
    const BOOL keys = list.IsSearchKeysShown();
    // Only the shown list takes touches, and only after a frame has laid out the rows the walk added.
    for (CListBoxGL* l : {m_pPictureList.get(), &m_folderList, &m_searchList})
        if (l != &list || browsing) l->EnableNotify(FALSE);
    for (CControlGL* c :
         std::initializer_list<CControlGL*>{&m_deviceList, &m_btnHome, &m_btnPlaying, &m_btnMusic,
                                            &m_btnVideo, &m_btnImage, &m_btnView, &m_btnSearch})
        c->EnableNotify(!browsing && !keys);
    DrawLibraryBackground(*this, m_imgBackground, UiSettings());
    m_deviceList.Render();
    m_btnPlaying.Render();
    m_btnHome.Render();
    if (!browsing) {
        list.Render();
        list.EnableNotify(TRUE);
        // The folder view is left out: its list may be empty without the hint being drawn.
        if (m_iViewMode != 1 && list.GetItemCount() == 0) m_lblHint.Render();
        if (m_iViewMode == 2 && m_searchList.GetItemCount() == 0 &&
            GetTickCount() - m_dwViewTime > kEmptySearchMs)
            SetViewMode(0);
        for (CButtonGL* b : {&m_btnMusic, &m_btnVideo, &m_btnImage, &m_btnView, &m_btnSearch})
            b->Render();
        // An idle page redraws seldom; the walk branch asks for a much shorter interval to keep
        // the spinner moving.
        SetRefreshInterval(500);
    } else {
        m_fSpinnerAngle -= 5;
        // Turns by 5 a frame: the step after -360 gives -365, which starts over at 0.
        if (m_fSpinnerAngle < -360) m_fSpinnerAngle = 0;
        Transform t = m_imgSpinner.GetCurrentTransform();
        t.rz = m_fSpinnerAngle;
        m_imgSpinner.SetTransform(t);
        m_imgSpinner.Render();
        SetRefreshInterval(30);
    }
    EndRender();
}

// ---- controls -----------------------------------------------------------------------------------

CButtonGL* CPanelImageLibrary::GetControl(int id) {
    switch (id) {
    case IDC_HOME:
        return &m_btnHome;
    case IDC_PLAYING:
        return &m_btnPlaying;
    case IDC_MUSIC:
        return &m_btnMusic;
    case IDC_VIDEO:
        return &m_btnVideo;
    case IDC_IMAGE:
        return &m_btnImage;
    case IDC_VIEW:
        return &m_btnView;
    case IDC_SEARCH:
        return &m_btnSearch;
    case 0:
        return &m_lblHint;
    default:
        return nullptr;
    }
}

void CPanelImageLibrary::HandleControlMSG(int idControl, int wMsg, int wPara, void* lpPara) {
    // List rows respond to a single or a double click, whereas the buttons accept only a click.
    const bool listNotice = wMsg == NOTIFY_CLICK || wMsg == NOTIFY_DOUBLE_CLICK;
    switch (idControl) {
    case IDC_HOME:
        if (wMsg != NOTIFY_CLICK) return;
        SwitchPage(UI_CLASS_HOME, -1, 1, 0, nullptr, 0);
        PlaySoundEffect(0);
        return;
    case IDC_PLAYING:
        if (wMsg != NOTIFY_CLICK) return;
        SwitchPage(UI_CLASS_MEDIA, 0, 3, 0, nullptr, 0);
        PlaySoundEffect(0);
        return;
    case IDC_DEVICE_LIST:
        if (!listNotice) return;
        SelectDevice(m_deviceList.GetSelectedItemID());
        PlaySoundEffect(0);
        return;
    case IDC_MUSIC:
    case IDC_VIDEO:
        if (wMsg != NOTIFY_CLICK) return;
        SendMediaPlayerCommand(1, idControl == IDC_MUSIC ? 1 : 2);
        SwitchPage(UI_CLASS_MEDIA, 1, 0, 0, nullptr, 0);
        PlaySoundEffect(0);
        return;
    case IDC_IMAGE:
        // Only leaves the search results; in the other two views the button has nothing to do.
        if (wMsg == NOTIFY_CLICK && m_iViewMode == 2) SetViewMode(0);
        return;
    case IDC_VIEW:
        if (wMsg != NOTIFY_CLICK) return;
        // From the search results this goes to the folders, just as from the picture list.
        SetViewMode(m_iViewMode == 1 ? 0 : 1);
        PlaySoundEffect(0);
        return;
    case IDC_SEARCH:
        if (wMsg != NOTIFY_CLICK) return;
        // The keyboard is opened under the id IDC_KEYBOARD; the case for that id below takes the
        // text entered.
        ShowKeyboard(IDC_KEYBOARD, PanelOnNotify, this,
                     SettingWord(Settings::idLanguage) == LANGUAGE_TURKISH ? 6 : 1, u"", u"", 20, 1);
        PlaySoundEffect(0);
        return;
    case IDC_PICTURE_LIST:
        if (!listNotice) return;
        SendImagePlayerCommand(IMAGE_CMD_SHOW_INDEX, wPara);
        SwitchPage(UI_CLASS_IMAGE, 0, 1, 0, nullptr, 0);
        PlaySoundEffect(0);
        return;
    case IDC_FOLDER_LIST: {
        if (!listNotice) return;
        const int key = m_folderList.GetSelectedItemID();
        if (key == ROW_PICTURE) {
            const WCHAR* path = Returned(m_folderList, m_folderList.GetSelectedIndex());
            if (path) {
                const int at = m_folderList.GetSelectedIndex() - m_nFolderRows;
                // Turns the row back into a picture number, so that GetNextPicture and
                // GetPrevPicture go on from the picture just chosen: row 5 below 3 folder rows is
                // picture 2.
                if (at >= 0) m_nCurPicture = at;
                // path points into m_strReturned, which any later Returned call rewrites. The
                // command gets a separate copy that such a call can't change.
                const std::u16string copy(path);
                SendImagePlayerCommand(IMAGE_CMD_SHOW_PATH, reinterpret_cast<LPARAM>(copy.c_str()));
                SwitchPage(UI_CLASS_IMAGE, 0, 1, 0, nullptr, 0);
            }
        } else if (m_nFolderRows > 0 && !IsAtRoot() && m_folderList.GetSelectedIndex() == 0) {
            OpenParentFolder();
        } else {
            OpenSelectedFolder();
        }
        PlaySoundEffect(0);
        return;
    }
    case IDC_SEARCH_LIST: {
        if (!listNotice) return;
        // The key is sent with the same index command as a row of the picture list, so a result's
        // key has to be its index there. The notice may carry it; otherwise the selected row
        // supplies it.
        const int key = lpPara ? *static_cast<const int*>(lpPara) : m_searchList.GetSelectedItemID();
        DebugPrintf(u"click search media file index :[%d]\r\n", key);
        SendImagePlayerCommand(IMAGE_CMD_SHOW_INDEX, key);
        SetViewMode(0);
        return;
    }
    case IDC_KEYBOARD: {
        const WCHAR* text = static_cast<const WCHAR*>(lpPara);
        DebugPrintf(u"search media file :[%s]\r\n", text ? text : u"");
        if (!text || !*text) return;
        // SearchListItems is given a writable buffer, so the text from the notice is copied first.
        // Empty text has already returned above and leaves the current view as it is.
        std::u16string needle(text);
        CPanelMediaLibrary::SearchListItems(needle.data(), m_pPictureList.get(), &m_searchList);
        SetViewMode(2);
        return;
    }
    default:
        return;
    }
}
