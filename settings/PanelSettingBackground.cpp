/*
 * Finds JPEG files the user can pick as wallpaper and sends the chosen path to the UI window.
 * Render drives the work: once the page has stopped moving and the list is marked dirty, it calls
 * StartScan, which empties the list, adds the built-in picture and starts the worker. The worker
 * collects entries through ScanImageFolder, and a later Render turns them into rows with FillList
 * and frees them. While the worker runs, the list is disabled and not drawn, and a turning image
 * takes its place. The entry vector has no lock, so its use depends on the order in which the
 * flags change.
 */
#include "settings/PanelSettingBackground.h"

#include <new>

#include "core/GlobalHelpers.h"
#include "core/Messages.h"
#include "core/PanelId.h"
#include "core/WinMain.h"
#include "gl/CodePage.h"
#include "gl/ScreenMetrics.h"
#include "gl/SkinGL.h"
#include "platform/Files.h"
#include "platform/Format.h"
#include "platform/Kernel.h"
#include "platform/Log.h"
#include "platform/Text.h"
#include "settings/PanelSettingWrapper.h"
#include "settings/SettingListPage.h"

namespace {
constexpr int kTexBusy = 713, kTexDefaultIcon = 631;
const GLfloat kWhite[4] = {1, 1, 1, 1};
constexpr auto Texture = &SkinTexture;
} // namespace

CPanelSettingBackground::CPanelSettingBackground() : CPanelSettingPage(SETTING_PAGE_WALLPAPER) {}

// The worker uses this object and m_entries, so it must have ended before anything is freed. The
// rows are removed here, while m_imgDefaultIcon still exists: it is declared after m_list and is
// therefore destroyed before it.
CPanelSettingBackground::~CPanelSettingBackground() {
    m_bStop.store(1, std::memory_order_release);
    if (m_hThread) {
        WaitForSingleObject(m_hThread, INFINITE); // the stop flag ends it at its next entry
        CloseHandle(m_hThread);
    }
    m_list.RemoveAll();
    FreeEntries();
}

// Leaves the handle open; StartScan or the destructor closes it.
void CPanelSettingBackground::WaitForScan() {
    if (m_hThread) WaitForSingleObject(m_hThread, INFINITE);
}

// Looks at the extension alone, ignoring case: Beach.JPG passes, while beach.jpeg or a name
// without an extension does not.
BOOL CPanelSettingBackground::IsWallpaperFile(const WCHAR* name) {
    WCHAR ext[16] = {};
    if (!name || !GetFileExt(name, ext, 16) || !ext[0]) return FALSE;
    static const WCHAR* const kAccepted[] = {u"jpg"};
    for (const WCHAR* a : kAccepted)
        if (wcsicmp16(ext, a) == 0) return TRUE;
    return FALSE;
}

BOOL CPanelSettingBackground::Initialize(int id, CPanelGL* parentPanel, CSkinGL* skin, CTextGL* textObject,
                                         HWND hWnd, HINSTANCE hInstance, HINSTANCE hPrevInstance,
                                         LPWSTR lpCmdLine, int nCmdShow) {
    CPanelGL::Initialize(id, parentPanel, skin, textObject, hWnd, hInstance, hPrevInstance, lpCmdLine,
                         nCmdShow);
    const float sx = ScreenMetrics::ScaleX(), sy = ScreenMetrics::ScaleY();
    const int H = ScreenMetrics::Height();
    // The buttons take a strip of height h at the bottom and the list takes the rest. Positions
    // are centres measured from the middle of the page. With H = 480 and sy = 1, h is 80, the list
    // is 400 high with rows of 80 and its centre at 40 (from 240 down to -160), and the buttons
    // are centred at 40 - 240 = -200.
    const int h = static_cast<int>(80 * sy);
    const int cw = InitFrame(H, FALSE);
    m_imgDefaultIcon.Initialize(0, nullptr, Texture(skin, kTexDefaultIcon), nullptr, TRUE);
    m_imgBusy.Initialize(0, this, Texture(skin, kTexBusy), nullptr, TRUE);
    m_imgBusy.SetScale(1.44f, 1.44f, 1, FALSE);
    m_imgBusy.SetPos(0, static_cast<float>(h) / 2, 0, FALSE);

    // The list spans the page: the buttons under it do too.
    ListBoxParams p{};
    p.idBackground = 65;
    p.idItemNormal = 66;
    p.idItemSelected = 242;
    p.idItemPressed = 241;
    p.idSliderThumb = 276;
    p.width = p.backgroundWidth = cw;
    p.height = p.backgroundHeight = H - h;
    p.itemHeight = (H - h) / 5;
    p.itemTextAlign = 1;
    p.letterSearch = 1;
    m_list.Initialize(IDC_SETTING_LIST_BACKGROUND, this, &p, skin);
    m_list.SetTextObject(textObject);
    m_list.SetNotify(PanelOnNotify, this);
    m_list.SetPos(0, static_cast<float>(h) / 2, 0, FALSE);
    m_list.SetAlpha(0.8f, FALSE);
    m_list.SetItemTextColors(kWhite, kWhite, kWhite);
    m_list.SetItemFontSizes(18, 18, 18);
    m_list.Show(TRUE, FALSE);

    BuildOkCancel(
        this, skin, m_btnOK, IDC_SETTING_BTN_BACKGROUND_OK, m_btnCancel, IDC_SETTING_BTN_BACKGROUND_CANCEL,
        {cw, static_cast<int>(12 * sx), h, static_cast<float>(h) / 2 - static_cast<float>(H) / 2, 24, 19});
    return TRUE;
}

void CPanelSettingBackground::OnEnterPanel(int param, int type, CObjectGL* reference) {
    FadeInOnEnter(param, type, reference);
    // Apply sends this back as WPARAM along with the path.
    m_nEntryParam = param;
}

void CPanelSettingBackground::OnQuitPanel(int param, int type, CObjectGL* reference) {
    FadeOutOnQuit(param, type, reference);
    if (m_list.IsSearchKeysShown()) m_list.ShowSearchKeys(FALSE, nullptr);
}

// Must not run while the worker does, since it may be appending. The callers ensure this: the
// destructor and StartScan wait for the thread first, and FillList runs after "results ready".
void CPanelSettingBackground::FreeEntries() {
    for (WallpaperEntry* e : m_entries)
        delete e;
    m_entries.clear();
}

// Goes in at row 0 before the worker starts, so the page offers this picture even when the search
// finds nothing or the thread cannot be created. Without a loadable file the row gets the default
// icon.
void CPanelSettingBackground::AddBuiltInItem() {
    auto* item = new (std::nothrow) CListItemGL(u"MIREVO.jpg", kBuiltInPath, nullptr, 34);
    if (!item) return;
    if (!item->SetIconFromFile(kBuiltInPath, kThumbWidth, kThumbHeight))
        item->SetIcons(&m_imgDefaultIcon, nullptr, 0, 0);
    item->SetIconScale(0.8f, 1.0f);
    item->ShowValueText(FALSE);
    m_list.AddItem(item, 0);
}

void CPanelSettingBackground::StartScan() {
    if (m_hThread) {
        // It has cleared "scanning": only its last flag and its end are left.
        WaitForSingleObject(m_hThread, INFINITE);
        CloseHandle(m_hThread);
        m_hThread = nullptr;
    }
    // Cleared after the old worker has ended and before the new one exists, so no thread can set
    // it in between.
    m_bResultsReady.store(0, std::memory_order_relaxed); // old results are not this search's
    m_bScanning.store(1, std::memory_order_release);
    FreeEntries();
    m_list.RemoveAll();
    AddBuiltInItem();
    m_hThread = CreateThread(nullptr, 0, &CPanelSettingBackground::BackgroundScanThread, this, 0, nullptr);
    // "Scanning" has to be taken back here, as no worker will do it; otherwise the list would stay
    // disabled. The dirty mark is cleared in this case too, so Render does not retry on each
    // frame.
    if (!m_hThread) {
        DebugPrintf(u"ERR:[CPanelSettingBackground::StartScan]: no scan thread\r\n");
        m_bScanning.store(0, std::memory_order_release);
    }
    m_bListDirty.store(0, std::memory_order_release);
}

DWORD CPanelSettingBackground::BackgroundScanThread(LPVOID param) {
    auto* page = static_cast<CPanelSettingBackground*>(param);
    // The flash folder comes first, so its pictures take the places counted against
    // kMaxThumbnails.
    page->ScanImageFolder(u"\\ResidentFlash\\background\\images\\", TRUE, 0);
    page->ScanImageFolder(u"\\MEDIA CARD\\", FALSE, 0);
    page->ScanImageFolder(u"\\USB Disk\\", FALSE, 0);
    page->m_bScanning.store(0, std::memory_order_release);
    // Set last, with release, so that a UI thread that sees it also sees the finished entries.
    // Between the two stores the UI thread may find both flags clear; StartScan's wait covers a
    // new search begun at that moment.
    page->m_bResultsReady.store(1, std::memory_order_release);
    return 0;
}

// Searches one folder and calls itself for each subfolder, appending matches to m_entries. A
// folder that cannot be opened, such as a drive that is absent, adds nothing and the search goes
// on with the next. After a stop request each level leaves its loop at its next entry and still
// closes its find handle.
BOOL CPanelSettingBackground::ScanImageFolder(const WCHAR* folder, BOOL withThumbnails, int depth) {
    WCHAR pattern[kMaxPath + 1];
    if (swprintf_s16(pattern, kMaxPath + 1, u"%s*.*", folder) < 0) return FALSE;
    WIN32_FIND_DATA fd{};
    HANDLE find = FindFirstFile(pattern, &fd);
    if (find == INVALID_HANDLE_VALUE) return FALSE;
    do {
        if (m_bStop.load(std::memory_order_acquire)) break;
        // Skips "." and "..", which would lead the search back into the same or the parent folder,
        // and other names that start with a dot. In this loop continue still runs FindNextFile.
        if (fd.cFileName[0] == u'.') continue;
        if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            // Folders are bounded as files are: by the path's length and by how deep they lie.
            WCHAR sub[kMaxPath + 1];
            // The scanned root has depth 0, so a folder at depth 16 is still searched but its
            // subfolders are not.
            if (depth < kMaxDepth && swprintf_s16(sub, kMaxPath + 1, u"%s%s\\", folder, fd.cFileName) >= 0 &&
                wcslen16(sub) <= kMaxPath)
                ScanImageFolder(sub, withThumbnails, depth + 1);
            Sleep(0);
            continue;
        }
        if (fd.dwFileAttributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM)) {
            Sleep(0);
            continue;
        }
        WCHAR path[kMaxPath + 1];
        if (swprintf_s16(path, kMaxPath + 1, u"%s%s", folder, fd.cFileName) < 0 ||
            wcslen16(path) > kMaxPath) {
            Sleep(0);
            continue;
        }
        if (IsWallpaperFile(fd.cFileName)) {
            auto* e = new (std::nothrow) WallpaperEntry;
            if (e) {
                bool keep = true;
                // With thumbnails, a picture that fails to load or does not come out at 2 bytes
                // per pixel is dropped. Once 200 entries exist, further files are kept without
                // being decoded: the 201st gets a row with the default icon. The same holds for
                // files on the card and the USB disk.
                if (withThumbnails && m_entries.size() < static_cast<size_t>(kMaxThumbnails)) {
                    keep = e->thumbnail.LoadFile(path, kThumbWidth, kThumbHeight, kMaxPictureWidth,
                                                 kMaxPictureHeight) &&
                           e->thumbnail.GetBytesPerPixel() == 2;
                    e->hasThumbnail = keep;
                }
                if (keep) {
                    e->name.Assign(fd.cFileName);
                    e->path.Assign(path);
                    m_entries.push_back(e);
                } else {
                    delete e;
                }
            }
        }
        Sleep(0);
    } while (FindNextFile(find, &fd));
    FindClose(find);
    return TRUE;
}

// Appends behind the built-in row. An entry whose row cannot be allocated is left out. The entries
// are deleted at the end, so a second call without a new search adds nothing.
void CPanelSettingBackground::FillList() {
    for (WallpaperEntry* e : m_entries) {
        auto* item = new (std::nothrow) CListItemGL(e->name.GetText(), e->path.GetText(), nullptr, 34);
        if (!item) continue;
        if (!e->hasThumbnail || !item->SetIconFromPixels({e->thumbnail.GetPixels(), e->thumbnail.GetWidth(),
                                                          e->thumbnail.GetHeight()}))
            item->SetIcons(&m_imgDefaultIcon, nullptr, 0, 0);
        item->SetIconScale(0.8f, 1.0f);
        item->ShowValueText(FALSE);
        m_list.AddItem(item, m_list.GetItemCount());
    }
    FreeEntries();
}

void CPanelSettingBackground::Render() {
    if (!BeginRender()) return;
    const BOOL scanning = m_bScanning.load(std::memory_order_acquire);
    // Waiting for the transition keeps the search from starting while the page still moves. The
    // dirty mark is initially set, so the first visit searches.
    if (IsTransformDone() && m_bListDirty.load(std::memory_order_acquire) && !scanning) StartScan();
    if (m_bResultsReady.load(std::memory_order_acquire)) {
        m_bResultsReady.store(0, std::memory_order_relaxed);
        FillList();
    }
    // Read again because StartScan may have set it a few lines above.
    const BOOL busy = m_bScanning.load(std::memory_order_acquire);
    SetRefreshInterval(busy ? 30 : 500);
    m_list.SetEnable(!busy);
    if (!busy) {
        m_list.SetAlpha(m_fAlpha * 0.8f, FALSE);
        m_list.Render();
    }
    for (CButtonGL* b : {&m_btnOK, &m_btnCancel}) {
        b->SetAlpha(m_fAlpha, FALSE);
        b->Render();
    }
    if (busy) {
        m_fBusyAngle -= 5;
        // Steps from 0 to -360 and starts over at 0 in place of -365.
        if (m_fBusyAngle < -360) m_fBusyAngle = 0;
        Transform t;
        m_imgBusy.GetTransform(&t);
        t.rz = m_fBusyAngle;
        m_imgBusy.SetTransform(t);
        m_imgBusy.SetAlpha(m_fAlpha, FALSE);
        m_imgBusy.Render();
    }
    EndRender();
}

// Does nothing without a path or a UI window. SendMessage returns only after the window has
// handled the message, so the row's text stays in place meanwhile; a receiver that needs it longer
// has to copy it.
void CPanelSettingBackground::Apply(int index) {
    const WCHAR* path = m_list.GetItemValueTextAt(index);
    if (!path) return;
    if (HWND ui = g_hUIWnd)
        SendMessage(ui, WM_SETTING_NOTIFY_A, static_cast<WPARAM>(m_nEntryParam),
                    reinterpret_cast<LPARAM>(path));
}

void CPanelSettingBackground::HandleControlMSG(int idControl, int wMsg, int wPara, void*) {
    switch (idControl) {
    case IDC_SETTING_BTN_BACKGROUND_OK:
        Apply(m_list.GetSelectedIndex());
        break;
    case IDC_SETTING_LIST_BACKGROUND:
        // A double click applies the row given in wPara, whereas OK applies the selected row. A
        // single click only plays the sound, and other list messages end without one.
        if (wMsg == NOTIFY_DOUBLE_CLICK)
            Apply(wPara);
        else if (wMsg != NOTIFY_CLICK)
            return;
        break;
    case IDC_SETTING_BTN_BACKGROUND_CANCEL:
        SwitchPage(UI_CLASS_SETTING, -1, 1, SETTING_PAGE_GENERAL, nullptr, 0);
        break;
    default:
        return;
    }
    PlaySoundEffect(0);
}
