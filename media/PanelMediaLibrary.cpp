#include "media/PanelMediaLibrary.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <utility>
#include <vector>

#include "core/SettingsStore.h"
#include "gl/CodePage.h"
#include "gl/SkinGL.h"
#include "gl/WString.h"
#include "media/LibraryFolders.h"
#include "media/MediaMessages.h"
#include "platform/Windows.h"

// What the walk thread needs; it keeps this alive, so a walk the page stopped waiting for ends on
// its own and frees it.
struct CPanelMediaLibrary::Icons {
    CImageGL image[6]; // music, video, folder: normal then pressed
    bool ready = false;
};

struct CPanelMediaLibrary::Walk {
    std::shared_ptr<CListBoxGL> tracks, failed;
    std::shared_ptr<Icons> icons;
    std::u16string root;
    int source = 0;
    int category = 1;
    HWND notify = nullptr;
    volatile LONG stop = 0;
    volatile LONG running = 0;
    volatile LONG ended = 0; // set by the walk thread after its last row
    DWORD endTick = 0;
    bool endTaken = false; // the page's UI thread has seen the end
    int found[3] = {};     // rows listed so far by kind (music 1, video 2), under the track list's lock
    bool flushedOnce = false; // the first row went in (walk thread only)
};

namespace {

const WCHAR* const kMusic[] = {u"wav", u"mp3", u"m4a", u"wma", u"ape", u"fla", u"flac", u"ogg"};
const WCHAR* const kVideo[] = {u"avi", u"mpg",  u"mpeg", u"vob", u"ts",  u"tp",  u"ogm", u"mkv",
                               u"rm",  u"rmvb", u"mp4",  u"m4v", u"mov", u"3gp", u"asf", u"wmv"};

bool InFailed(CListBoxGL& failed, const std::u16string& path) {
    return failed.FindItemByName(path.c_str()) >= 0;
}

// A row: name, the full path as its value text (kept, not drawn), the kind's icons.
CListItemGL* MakeRow(const std::u16string& name, const std::u16string& path, int kind,
                     CPanelMediaLibrary::Icons* icons, float textX) {
    auto* item = new CListItemGL(name.c_str(), path.c_str(), nullptr, textX);
    item->ShowValueText(FALSE);
    item->SetUserData(0); // -1 is kept for a failed file
    if (icons && icons->ready) {
        const int i = kind == CPanelMediaLibrary::ROW_MUSIC   ? 0
                      : kind == CPanelMediaLibrary::ROW_VIDEO ? 2
                                                              : 4;
        item->SetIcons(&icons->image[i], &icons->image[i + 1], 0.0f, 0.0f);
    }
    return item;
}

// The kind of a file for the category, or -1 when the category takes none of it.
int FileKind(int category, const std::u16string& name) {
    bool video = false, music = false;
    if (category == 4) {
        video = CPanelMediaLibrary::IsVideoFile(name.c_str());
        music = !video && CPanelMediaLibrary::IsAudioFile(name.c_str());
    } else if (category == 2) {
        video = CPanelMediaLibrary::IsVideoFile(name.c_str());
    } else if (category == 1) {
        music = CPanelMediaLibrary::IsAudioFile(name.c_str());
    }
    if (!video && !music) return -1;
    return video ? CPanelMediaLibrary::ROW_VIDEO : CPanelMediaLibrary::ROW_MUSIC;
}

// Selects a row without scrolling; false when out of range (the selection stays).
bool SelectAt(CListBoxGL& list, int index) {
    if (index < 0 || index >= list.GetItemCount()) return false;
    list.SetSelectedIndex(index);
    return true;
}

// What the walk found so far, for the page's progress and the control command.
std::atomic<int> g_walkRows[3];  // by row kind: folders (unused), music, video
std::atomic<int> g_walkState{0}; // 0 none yet, 1 walking, 2 done, 3 stopped

// Rows found are merged into the track list in batches: one insert per row walks the whole list
// and renumbers it, which made a large stick take seconds. A batch goes in at this many rows or
// after this long, so the list keeps filling as the walk goes.
constexpr size_t kBatchRows = 1024;
constexpr DWORD kBatchMs = 100;

void FlushRows(CPanelMediaLibrary::Walk& w, std::vector<CListBoxGL::SortedRow>& rows) {
    if (rows.empty()) return;
    {
        CListRowLock g(*w.tracks);
        // A walk told to stop adds nothing more, also after a long directory read.
        if (!w.stop) {
            auto count = [&w, &rows](int step) {
                for (const auto& r : rows)
                    if (r.key == CPanelMediaLibrary::ROW_MUSIC || r.key == CPanelMediaLibrary::ROW_VIDEO)
                        w.found[r.key] += step;
            };
            count(1);
            w.tracks->AddItemsSorted(rows, FALSE);
            count(-1); // what is left was refused
        }
    }
    for (const auto& r : rows) // refused, or the walk was stopped
        delete r.item;
    rows.clear();
    for (int k = 1; k < 3; ++k)
        g_walkRows[k].store(w.found[k], std::memory_order_relaxed);
}

// The walk of one folder and everything below it; ends early when the stop flag is set.
void BrowseFolderTree(CPanelMediaLibrary::Walk& w, const std::u16string& folder) {
    std::vector<CListBoxGL::SortedRow> rows;
    rows.reserve(kBatchRows);
    DWORD flushed = GetTickCount();
    auto stop = [&w] { return w.stop != 0; };
    auto file = [&](const std::u16string& name, const std::u16string& path) {
        if (InFailed(*w.failed, path)) return !w.stop;
        const int kind = FileKind(w.category, name);
        if (kind >= 0) rows.push_back({MakeRow(name, path, kind, w.icons.get(), 30), kind});
        // The first row goes in as soon as it is found: the page leaves its empty state at once.
        if (rows.size() >= kBatchRows || GetTickCount() - flushed >= kBatchMs ||
            (!w.flushedOnce && !rows.empty())) {
            w.flushedOnce = true;
            FlushRows(w, rows);
            flushed = GetTickCount();
        }
        return !w.stop;
    };
    ForEachFileBelow(folder, file, stop);
    FlushRows(w, rows);
}

} // namespace

bool CPanelMediaLibrary::IsAudioFile(const WCHAR* name) {
    return HasExtension(name, kMusic);
}

bool CPanelMediaLibrary::IsVideoFile(const WCHAR* name) {
    return HasExtension(name, kVideo);
}

const WCHAR* CPanelMediaLibrary::RootOf(int source) {
    return source == 15 ? u"\\GPS CARD\\" : StorageRoot(source);
}

CPanelMediaLibrary::CPanelMediaLibrary()
    : m_icons(std::make_shared<Icons>()), m_pTrackList(std::make_shared<CListBoxGL>()),
      m_pFailedList(std::make_shared<CListBoxGL>()) {}

CPanelMediaLibrary::~CPanelMediaLibrary() {
    StopBrowsing();
    if (m_hBrowseThread != INVALID_HANDLE_VALUE) CloseHandle(m_hBrowseThread);
}

BOOL CPanelMediaLibrary::Initialize(int id, CPanelGL* parentPanel, CSkinGL* skin, CTextGL* textObject,
                                    HWND hWnd, HINSTANCE hInstance, HINSTANCE hPrevInstance, LPWSTR lpCmdLine,
                                    int nCmdShow) {
    if (!CPanelGL::Initialize(id, parentPanel, skin, textObject, hWnd, hInstance, hPrevInstance, lpCmdLine,
                              nCmdShow))
        return FALSE;
    if (!m_pSettings && skin) m_pSettings = static_cast<CSettingsStore*>(skin->GetUIContext());
    if (skin && !m_icons->ready) {
        const int ids[6] = {TEX_MUSIC,         TEX_MUSIC_PRESSED, TEX_VIDEO,
                            TEX_VIDEO_PRESSED, TEX_FOLDER,        TEX_FOLDER_PRESSED};
        bool all = true;
        for (int i = 0; i < 6; ++i) {
            CTextureGL* t = skin->GetTexture(ids[i]);
            all = all && t;
            if (t) m_icons->image[i].Initialize(0, nullptr, t, nullptr, FALSE);
        }
        m_icons->ready = all;
    }
    InitializeControls();
    return TRUE;
}

int CPanelMediaLibrary::GetSourceAvailable(int index) const {
    return index >= 0 && index < 23 ? m_sourceAvailable[index] : 0;
}

int CPanelMediaLibrary::GetWalkRowCount() const {
    if (!m_walk) return 0;
    CListRowLock g(*m_walk->tracks);
    return m_walk->found[ROW_MUSIC] + m_walk->found[ROW_VIDEO];
}

std::string CPanelMediaLibrary::DescribeWalk() {
    static const char* const kStates[] = {"none", "walking", "done", "stopped"};
    const int state = g_walkState.load(std::memory_order_relaxed);
    char buf[128];
    std::snprintf(buf, sizeof buf, "library walk %s\nlibrary rows music %d\nlibrary rows video %d\n",
                  kStates[state & 3], g_walkRows[ROW_MUSIC].load(std::memory_order_relaxed),
                  g_walkRows[ROW_VIDEO].load(std::memory_order_relaxed));
    return buf;
}

bool CPanelMediaLibrary::TakeWalkEnd(DWORD* tick) {
    if (!m_walk || !m_walk->ended || m_walk->endTaken) return false;
    m_walk->endTaken = true;
    *tick = m_walk->endTick;
    return true;
}

BOOL CPanelMediaLibrary::IsBrowsing() const {
    return m_walk && m_walk->running;
}

void CPanelMediaLibrary::StartBrowsing() {
    if (IsBrowsing()) {
        StopBrowsing();
    } else if (m_hBrowseThread != INVALID_HANDLE_VALUE) {
        CloseHandle(m_hBrowseThread);
        m_hBrowseThread = INVALID_HANDLE_VALUE;
    }
    if (m_hControllerWnd) SendMessage(m_hControllerWnd, WM_MEDIA_BROWSING_STATE, 0, 0);
    // A walk left running after its stop bound may still hold the old list: the new walk gets its own.
    if (m_walk && m_walk->running) {
        m_pTrackList = std::make_shared<CListBoxGL>();
        SetupTrackList();
    }
    auto w = std::make_shared<Walk>();
    w->tracks = m_pTrackList;
    w->failed = m_pFailedList;
    w->icons = m_icons;
    w->source = m_idSource;
    w->category = m_iCategory;
    w->notify = m_hControllerWnd;
    w->running = 1;
    m_walk = w;
    for (auto& n : g_walkRows)
        n.store(0, std::memory_order_relaxed);
    g_walkState.store(1, std::memory_order_relaxed);
    m_pTrackList->RemoveAll();
    m_folderList.RemoveAll();
    if (m_pSettings && m_pSettings->GetWord(Settings::bActiveFactory)) {
        DebugPrintf(u"Add test.mp4 \r\n");
        CListItemGL* item =
            MakeRow(u"Test.mp4", u"\\ResidentFlash\\Media\\Test.mp4", ROW_VIDEO, m_icons.get(), 30);
        if (!m_pTrackList->AddItemSorted(item, ROW_VIDEO, FALSE, TRUE)) delete item;
    } else {
        DebugPrintf(u"no activate factorytest. \r\n");
    }
    // The thread owns one reference of its own.
    auto* ref = new std::shared_ptr<Walk>(w);
    m_hBrowseThread = CreateThread(nullptr, 0, &CPanelMediaLibrary::MediaBrowseThreadPro, ref, 0, nullptr);
    if (!m_hBrowseThread) {
        delete ref;
        w->running = 0;
        m_hBrowseThread = INVALID_HANDLE_VALUE;
    }
}

DWORD CPanelMediaLibrary::MediaBrowseThreadPro(LPVOID param) {
    std::unique_ptr<std::shared_ptr<Walk>> ref(static_cast<std::shared_ptr<Walk>*>(param));
    Walk& w = **ref;
    Sleep(100);
    if (const WCHAR* root = RootOf(w.source)) BrowseFolderTree(w, root);
    Sleep(w.tracks->GetItemCount() == 0 ? 1500 : 100);
    const LONG stopped = w.stop;
    g_walkState.store(stopped ? 3 : 2, std::memory_order_relaxed);
    w.endTick = GetTickCount();
    w.ended = 1;
    w.running = 0;
    if (w.notify) PostMessage(w.notify, WM_MEDIA_BROWSING_STATE, 0, stopped ? 2 : 1);
    return 0;
}

void CPanelMediaLibrary::StopBrowsing() {
    if (!m_walk || !m_walk->running || m_hBrowseThread == INVALID_HANDLE_VALUE) return;
    m_walk->stop = 1;
    // Bounded: the walk checks the flag between entries, but a directory read can hang.
    const DWORD start = GetTickCount();
    DWORD code = STILL_ACTIVE;
    while (GetExitCodeThread(m_hBrowseThread, &code) && code == STILL_ACTIVE) {
        if (GetTickCount() - start >= kStopWaitMs) {
            DebugPrintf(
                u"WAR:[CPanelMediaLibrary::StopBrowsing]: walk still running after %u ms, left to end\r\n",
                static_cast<unsigned>(kStopWaitMs));
            m_pTrackList = std::make_shared<CListBoxGL>();
            SetupTrackList();
            break;
        }
        Sleep(10);
    }
    CloseHandle(m_hBrowseThread);
    m_hBrowseThread = INVALID_HANDLE_VALUE;
}

BOOL CPanelMediaLibrary::IsAtRoot() const {
    return ::IsAtRoot(m_strCurFolder, m_strRoot);
}

void CPanelMediaLibrary::ListFolder(const WCHAR* folder) {
    m_folderList.RemoveAll();
    m_nFolderFiles = m_nFolderRows = m_nCurFile = 0;
    if (!IsAtRoot()) {
        m_folderList.AddItem(MakeRow(u"..", u"", ROW_FOLDER, m_icons.get(), 0), ROW_FOLDER);
        m_nFolderRows = 1;
    }
    const std::u16string dir = folder ? folder : u"";
    if (!dir.empty()) {
        // Folders and files are gathered first: the list box sorts over all its rows, and
        // the folders stand above the files.
        std::vector<std::pair<std::u16string, std::u16string>> folders;
        std::vector<std::pair<std::u16string, int>> files;
        ForEachEntry(dir, [&](const std::u16string& name, DWORD attributes) {
            if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
                folders.emplace_back(name, dir + name + u"\\");
            } else if (!(attributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM))) {
                const std::u16string path = dir + name;
                if (path.size() > MAX_PATH || InFailed(*m_pFailedList, path)) return true;
                const int kind = FileKind(m_iCategory, name);
                if (kind >= 0) files.emplace_back(name, kind);
            }
            Sleep(0);
            return true;
        });
        // Folders take the group flag so they sort above every file; the ".." row has no sort
        // text of its own and is added unsorted first.
        for (const auto& f : folders) {
            CListItemGL* item = MakeRow(f.first, f.second, ROW_FOLDER, m_icons.get(), 0);
            if (m_folderList.AddItemSorted(item, ROW_FOLDER, FALSE, TRUE))
                ++m_nFolderRows;
            else
                delete item;
        }
        for (const auto& f : files) {
            CListItemGL* item = MakeRow(f.first, dir + f.first, f.second, m_icons.get(), 30);
            if (m_folderList.AddItemSorted(item, f.second, TRUE, TRUE))
                ++m_nFolderFiles;
            else
                delete item;
        }
    }
    ReselectRemembered();
}

void CPanelMediaLibrary::ReselectRemembered() {
    if (m_strRemembered.empty()) return;
    const int at = m_folderList.FindItemByValueText(m_strRemembered.c_str());
    m_folderList.SetSelectedIndex(at >= 0 ? at : 0);
    m_nCurFile = at >= 0 ? at - m_nFolderRows : 0;
    if (m_nCurFile < 0) m_nCurFile = 0;
}

void CPanelMediaLibrary::OpenFolder(const WCHAR* path) {
    if (!path) return;
    static int s_lastListingCategory = 0; // one per program, as the listing it describes
    if (m_iCategory == s_lastListingCategory && !m_strCurFolder.empty() &&
        wcsicmp16(m_strCurFolder.c_str(), path) == 0) {
        ReselectRemembered();
        return;
    }
    s_lastListingCategory = m_iCategory;
    m_strCurFolder = path;
    ListFolder(path);
}

void CPanelMediaLibrary::OpenParentFolder() {
    if (StepUpFolder(m_strCurFolder, m_strRoot)) ListFolder(m_strCurFolder.c_str());
}

void CPanelMediaLibrary::OpenSelectedFolder() {
    if (!FolderView() || m_strRoot.empty()) return;
    CListRowLock g(m_folderList);
    CListItemGL* row = m_folderList.GetSelectedItem();
    if (!row || row->GetID() != ROW_FOLDER) return;
    const std::u16string name(row->GetName());
    if (name == u"..") {
        OpenParentFolder();
        return;
    }
    const std::u16string base = m_strCurFolder.empty() ? m_strRoot : m_strCurFolder;
    OpenFolder((base + name + u"\\").c_str());
}

const WCHAR* CPanelMediaLibrary::Selected(CListBoxGL& list, int* playable) {
    CListRowLock g(list);
    CListItemGL* row = list.GetSelectedItem();
    if (!row) return nullptr;
    if (playable) *playable = row->GetUserData() != -1;
    m_strReturned = row->GetValueText() ? row->GetValueText() : u"";
    return m_strReturned.c_str();
}

// kind 0 next, 1 previous, 2 random.
const WCHAR* CPanelMediaLibrary::StepFile(int kind, int* playable) {
    if (FolderView() && m_nFolderFiles > 0) {
        if (kind == 0) {
            m_nCurFile = m_nCurFile + 1 >= m_nFolderFiles ? 0 : m_nCurFile + 1;
        } else if (kind == 1) {
            m_nCurFile = m_nCurFile - 1 < 0 ? m_nFolderFiles - 1 : m_nCurFile - 1;
        } else {
            srand(GetTickCount());
            m_nCurFile = rand() % m_nFolderFiles;
        }
        if (!SelectAt(m_folderList, m_nCurFile + m_nFolderRows)) return nullptr;
        return Selected(m_folderList, playable);
    }
    CListBoxGL& tracks = *m_pTrackList;
    const int count = tracks.GetItemCount();
    if (count == 0) return nullptr;
    if (FolderView()) SetViewMode(0); // an empty folder: step through the whole device
    if (kind == 0) {
        tracks.SelectNext(FALSE);
    } else if (kind == 1) {
        tracks.SelectPrevious(FALSE);
    } else {
        srand(GetTickCount());
        SelectAt(tracks, rand() % count);
    }
    return Selected(tracks, playable);
}

const WCHAR* CPanelMediaLibrary::GetNextFile(int* playable) {
    return StepFile(0, playable);
}

const WCHAR* CPanelMediaLibrary::GetPrevFile(int* playable) {
    return StepFile(1, playable);
}

const WCHAR* CPanelMediaLibrary::GetRandomFile(int* playable) {
    return StepFile(2, playable);
}

const WCHAR* CPanelMediaLibrary::GetFileAt(int index, int* playable) {
    CListBoxGL& list = FolderView() ? m_folderList : *m_pTrackList;
    if (!SelectAt(list, index)) return nullptr;
    return Selected(list, playable);
}

void CPanelMediaLibrary::SelectFileInView(int index) {
    if (FolderView()) {
        CListRowLock g(m_folderList);
        if (SelectAt(m_folderList, index + m_nFolderRows)) {
            m_nCurFile = index;
            const WCHAR* value = m_folderList.GetItemValueTextAt(index + m_nFolderRows);
            if (value) m_strRemembered = value;
        }
    } else {
        SelectAt(*m_pTrackList, index);
    }
}

void CPanelMediaLibrary::GetFileNumber(int* number, int* count) const {
    if (FolderView()) {
        if (number) *number = m_nFolderFiles ? m_nCurFile + 1 : 0;
        if (count) *count = m_nFolderFiles;
    } else {
        const int sel = m_pTrackList->GetSelectedIndex();
        if (number) *number = sel + 1;
        if (count) *count = m_pTrackList->GetItemCount();
    }
}

void CPanelMediaLibrary::ShowPlayingFile(const WCHAR* path) {
    if (!path) return;
    m_strRemembered = path;
    if (m_strRoot.empty() || wcsnicmp16(path, m_strRoot.c_str(), m_strRoot.size()) != 0) {
        const WCHAR* root = RootOf(m_idSource);
        if (root) m_strRoot = root;
    }
    const size_t cut = m_strRemembered.rfind(u'\\');
    if (cut != std::u16string::npos) OpenFolder(m_strRemembered.substr(0, cut + 1).c_str());
    const int at = m_pTrackList->FindItemByValueText(m_strRemembered.c_str());
    m_pTrackList->SetSelectedIndex(at >= 0 ? at : 0);
}

void CPanelMediaLibrary::MarkFileFailed(const WCHAR* path) {
    if (!path) return;
    const std::u16string p(path);
    {
        CListRowLock g(*m_pFailedList);
        if (m_pFailedList->FindItemByName(path) < 0) {
            auto* item = new CListItemGL(path, nullptr, nullptr, 0);
            if (!m_pFailedList->AddItem(item, 0))
                DebugPrintf(u"ERR:[MarkFileFailed]: failed list refused a row\r\n");
        }
    }
    static const GLfloat kGrey[4] = {kFailedGrey, kFailedGrey, kFailedGrey, 1.0f};
    for (CListBoxGL* list : {m_pTrackList.get(), &m_folderList}) {
        CListRowLock g(*list);
        const int at = list->FindItemByValueText(path);
        CListItemGL* row = list->GetItemAt(at);
        if (!row) continue;
        list->SetSelectedIndex(at);
        if (row->GetUserData() == -1) continue;
        row->SetUserData(-1);
        row->SetTextColors(kGrey, nullptr, nullptr);
        row->EnableHighlight(FALSE);
    }
}

void CPanelMediaLibrary::ClearLists() {
    m_pTrackList->RemoveAll();
    m_folderList.RemoveAll();
    m_strCurFolder.clear();
}

// Rows whose name holds the text (any case) or whose search key (initials) does; each result row's
// key is its source row's index.
int CPanelMediaLibrary::SearchListItems(WCHAR* text, CListBoxGL* source, CListBoxGL* result) {
    if (!text || !source || !result) return 0;
    const DWORD start = GetTickCount();
    result->RemoveAll();
    for (WCHAR* c = text; *c; ++c)
        *c = towupper16(*c);
    const std::u16string needle(text);
    {
        CListRowLock g(*source);
        const int n = source->GetItemCount();
        CListItemGL* row = source->GetItemAt(0);
        for (int i = 0; i < n && row; ++i) {
            std::u16string name(row->GetName() ? row->GetName() : u"");
            name = name.substr(0, MAX_PATH);
            for (char16_t& c : name)
                c = towupper16(c);
            const WCHAR* key = row->GetSearchKey().GetText();
            const std::u16string initials(key ? key : u"");
            if (!needle.empty() && (name.find(needle) != std::u16string::npos ||
                                    initials.find(needle) != std::u16string::npos)) {
                auto* copy = new CListItemGL(row->GetName(), row->GetValueText(), nullptr, 30);
                copy->ShowValueText(FALSE);
                copy->SetUserData(row->GetUserData());
                if (row->GetUserData() == -1) {
                    static const GLfloat kGrey[4] = {kFailedGrey, kFailedGrey, kFailedGrey, 1.0f};
                    copy->SetTextColors(kGrey, nullptr, nullptr);
                }
                result->AddItem(copy, i);
            }
            row = i + 1 < n ? source->GetItemAt(i + 1) : nullptr;
        }
    }
    const int count = result->GetItemCount();
    DebugPrintf(u"####SearchResultList: %s, cnt=%d, take %dms\r\n", text, count,
                static_cast<int>(GetTickCount() - start));
    return count;
}
