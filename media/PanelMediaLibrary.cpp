#include "media/PanelMediaLibrary.h"

#include <cstdlib>

#include "core/SettingsStore.h"
#include "gl/SkinGL.h"
#include "gl/WString.h"
#include "media/MediaMessages.h"

// What the walk thread needs; it keeps this alive, so a walk the page stopped waiting for ends on
// its own and frees it.
struct CPanelMediaLibrary::Walk {
    std::shared_ptr<CMediaRowList> tracks, failed;
    std::u16string root;
    int source = 0;
    int category = 1;
    HWND notify = nullptr;
    volatile LONG stop = 0;
    volatile LONG running = 0;
};

namespace {

const WCHAR* const kMusic[] = {u"wav", u"mp3", u"m4a", u"wma", u"ape", u"fla", u"flac", u"ogg"};
const WCHAR* const kVideo[] = {u"avi", u"mpg",  u"mpeg", u"vob", u"ts",  u"tp",  u"ogm", u"mkv",
                               u"rm",  u"rmvb", u"mp4",  u"m4v", u"mov", u"3gp", u"asf", u"wmv"};

template <size_t N> bool ExtIn(const WCHAR* name, const WCHAR* const (&table)[N]) {
    if (!name) return false;
    const WCHAR* dot = wcsrchr16(name, u'.');
    if (!dot || !dot[1]) return false;
    WCHAR ext[16];
    wcscpy_s16(ext, 16, dot + 1); // at most 15 characters compared
    for (const WCHAR* e : table)
        if (wcsicmp16(ext, e) == 0) return true;
    return false;
}

bool InFailed(const CMediaRowList& failed, const std::u16string& path) {
    return failed.IndexOfName(path) >= 0;
}

// Music or video row for a file of the category, or false when the category takes none of it.
bool FileRow(int category, const std::u16string& name, const std::u16string& path, MediaRow* row) {
    bool video = false, music = false;
    if (category == 4) {
        video = CPanelMediaLibrary::IsVideoFile(name.c_str());
        music = !video && CPanelMediaLibrary::IsAudioFile(name.c_str());
    } else if (category == 2) {
        video = CPanelMediaLibrary::IsVideoFile(name.c_str());
    } else if (category == 1) {
        music = CPanelMediaLibrary::IsAudioFile(name.c_str());
    }
    if (!video && !music) return false;
    row->name = name;
    row->value = path;
    row->key = video ? 2 : 1;
    row->icon = video ? TEX_VIDEO : TEX_MUSIC;
    row->iconPressed = video ? TEX_VIDEO_PRESSED : TEX_MUSIC_PRESSED;
    row->textX = 30;
    return true;
}

// The walk of one folder and everything below it; ends early when the stop flag is set.
void BrowseFolderTree(CPanelMediaLibrary::Walk& w, const std::u16string& folder) {
    if (folder.size() + 3 >= MAX_PATH) return;
    const std::u16string pattern = folder + u"*.*";
    WIN32_FIND_DATA fd;
    HANDLE h = FindFirstFileW(pattern.c_str(), &fd);
    if (h == INVALID_HANDLE_VALUE) return;
    do {
        if (w.stop) break;
        const std::u16string name(fd.cFileName, wcsnlen16(fd.cFileName, MAX_PATH));
        if (name.empty() || name[0] == u'.') continue;
        if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            const std::u16string sub = folder + name + u"\\";
            if (sub.size() < MAX_PATH) BrowseFolderTree(w, sub);
        } else if (!(fd.dwFileAttributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM))) {
            const std::u16string path = folder + name;
            if (path.size() > MAX_PATH || InFailed(*w.failed, path)) continue;
            MediaRow row;
            if (FileRow(w.category, name, path, &row)) {
                // A walk told to stop adds nothing more, also after a long directory read.
                CMediaRowLock g(*w.tracks);
                if (!w.stop) w.tracks->AddSorted(row);
            }
        }
        Sleep(0);
    } while (!w.stop && FindNextFileW(h, &fd));
    FindClose(h);
}

} // namespace

bool CPanelMediaLibrary::IsAudioFile(const WCHAR* name) {
    return ExtIn(name, kMusic);
}

bool CPanelMediaLibrary::IsVideoFile(const WCHAR* name) {
    return ExtIn(name, kVideo);
}

const WCHAR* CPanelMediaLibrary::RootOf(int source) {
    switch (source) {
    case 8:
        return u"\\USB Disk\\";
    case 14:
        return u"\\USB Disk2\\";
    case 9:
        return u"\\MEDIA CARD\\";
    case 15:
        return u"\\GPS CARD\\";
    default:
        return nullptr;
    }
}

CPanelMediaLibrary::CPanelMediaLibrary()
    : m_pTrackList(std::make_shared<CMediaRowList>()), m_pFailedList(std::make_shared<CMediaRowList>()) {}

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
    return TRUE;
}

void CPanelMediaLibrary::SetSourceAvailable(int index, int value) {
    if (index >= 0 && index < 23) m_sourceAvailable[index] = value;
}

int CPanelMediaLibrary::GetSourceAvailable(int index) const {
    return index >= 0 && index < 23 ? m_sourceAvailable[index] : 0;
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
    if (m_walk && m_walk->running) m_pTrackList = std::make_shared<CMediaRowList>();
    auto w = std::make_shared<Walk>();
    w->tracks = m_pTrackList;
    w->failed = m_pFailedList;
    w->source = m_idSource;
    w->category = m_iCategory;
    w->notify = m_hControllerWnd;
    w->running = 1;
    m_walk = w;
    m_pTrackList->RemoveAll();
    m_folderList.RemoveAll();
    if (m_pSettings && m_pSettings->GetWord(Settings::bActiveFactory)) {
        DebugPrintf(u"Add test.mp4 \r\n");
        MediaRow row;
        row.name = u"Test.mp4";
        row.value = u"\\ResidentFlash\\Media\\Test.mp4";
        row.key = 2;
        row.icon = TEX_VIDEO;
        row.iconPressed = TEX_VIDEO_PRESSED;
        row.textX = 30;
        m_pTrackList->AddSorted(row);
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
    Sleep(w.tracks->GetCount() == 0 ? 1500 : 100);
    const LONG stopped = w.stop;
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
            m_pTrackList = std::make_shared<CMediaRowList>();
            break;
        }
        Sleep(10);
    }
    CloseHandle(m_hBrowseThread);
    m_hBrowseThread = INVALID_HANDLE_VALUE;
}

BOOL CPanelMediaLibrary::IsAtRoot() const {
    return m_strCurFolder.empty() || m_strRoot.empty() || m_strCurFolder == m_strRoot;
}

void CPanelMediaLibrary::ListFolder(const WCHAR* folder) {
    m_folderList.RemoveAll();
    m_nFolderFiles = m_nFolderRows = m_nCurFile = 0;
    if (!IsAtRoot()) {
        MediaRow up;
        up.name = u"..";
        up.key = 0;
        up.icon = TEX_FOLDER;
        up.iconPressed = TEX_FOLDER_PRESSED;
        m_folderList.Append(up);
        m_nFolderRows = 1;
    }
    const std::u16string dir = folder ? folder : u"";
    if (!dir.empty() && dir.size() + 3 < MAX_PATH) {
        WIN32_FIND_DATA fd;
        HANDLE h = FindFirstFileW((dir + u"*.*").c_str(), &fd);
        if (h != INVALID_HANDLE_VALUE) {
            const int upRows = m_nFolderRows;
            do {
                const std::u16string name(fd.cFileName, wcsnlen16(fd.cFileName, MAX_PATH));
                if (name.empty() || name[0] == u'.') continue;
                if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
                    MediaRow row;
                    row.name = name;
                    row.value = dir + name + u"\\";
                    row.key = 0;
                    row.icon = TEX_FOLDER;
                    row.iconPressed = TEX_FOLDER_PRESSED;
                    // Sorted among the folders, which all stand above the files.
                    m_folderList.AddSorted(row, upRows, m_nFolderRows);
                    ++m_nFolderRows;
                } else if (!(fd.dwFileAttributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM))) {
                    const std::u16string path = dir + name;
                    if (path.size() > MAX_PATH || InFailed(*m_pFailedList, path)) continue;
                    MediaRow row;
                    if (FileRow(m_iCategory, name, path, &row)) {
                        m_folderList.AddSorted(row, m_nFolderRows);
                        ++m_nFolderFiles;
                    }
                }
                Sleep(0);
            } while (FindNextFileW(h, &fd));
            FindClose(h);
        }
    }
    ReselectRemembered();
}

void CPanelMediaLibrary::ReselectRemembered() {
    if (m_strRemembered.empty()) return;
    const int at = m_folderList.IndexOfValue(m_strRemembered);
    m_folderList.Select(at >= 0 ? at : 0);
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
    if (IsAtRoot() || m_strCurFolder.size() <= 2) return;
    std::u16string p = m_strCurFolder.substr(0, m_strCurFolder.size() - 1); // without the trailing "\"
    const size_t cut = p.rfind(u'\\');
    if (cut == std::u16string::npos) return;
    m_strCurFolder = p.substr(0, cut + 1);
    ListFolder(m_strCurFolder.c_str());
}

void CPanelMediaLibrary::OpenSelectedFolder() {
    if (!FolderView() || m_strRoot.empty()) return;
    MediaRow row;
    if (!m_folderList.GetRow(m_folderList.GetSelected(), &row) || row.key != 0) return;
    if (row.name == u"..") {
        OpenParentFolder();
        return;
    }
    const std::u16string base = m_strCurFolder.empty() ? m_strRoot : m_strCurFolder;
    OpenFolder((base + row.name + u"\\").c_str());
}

const WCHAR* CPanelMediaLibrary::Selected(CMediaRowList& list, int* playable) {
    MediaRow row;
    if (!list.GetRow(list.GetSelected(), &row)) return nullptr;
    if (playable) *playable = row.user != -1;
    m_strReturned = row.value;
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
        if (!m_folderList.Select(m_nCurFile + m_nFolderRows)) return nullptr;
        return Selected(m_folderList, playable);
    }
    CMediaRowList& tracks = *m_pTrackList;
    const int count = tracks.GetCount();
    if (count == 0) return nullptr;
    if (FolderView()) SetViewMode(0); // an empty folder: step through the whole device
    if (kind == 0) {
        tracks.SelectNext();
    } else if (kind == 1) {
        tracks.SelectPrev();
    } else {
        srand(GetTickCount());
        tracks.Select(rand() % count);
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
    CMediaRowList& list = FolderView() ? m_folderList : *m_pTrackList;
    if (!list.Select(index)) return nullptr;
    return Selected(list, playable);
}

void CPanelMediaLibrary::SelectFileInView(int index) {
    if (FolderView()) {
        if (m_folderList.Select(index + m_nFolderRows)) {
            m_nCurFile = index;
            MediaRow row;
            if (m_folderList.GetRow(index + m_nFolderRows, &row)) m_strRemembered = row.value;
        }
    } else {
        m_pTrackList->Select(index);
    }
}

void CPanelMediaLibrary::GetFileNumber(int* number, int* count) const {
    if (FolderView()) {
        if (number) *number = m_nFolderFiles ? m_nCurFile + 1 : 0;
        if (count) *count = m_nFolderFiles;
    } else {
        const int sel = m_pTrackList->GetSelected();
        if (number) *number = sel + 1;
        if (count) *count = m_pTrackList->GetCount();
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
    const int at = m_pTrackList->IndexOfValue(m_strRemembered);
    m_pTrackList->Select(at >= 0 ? at : 0);
}

void CPanelMediaLibrary::MarkFileFailed(const WCHAR* path) {
    if (!path) return;
    const std::u16string p(path);
    {
        CMediaRowLock g(*m_pFailedList);
        if (m_pFailedList->IndexOfName(p) < 0) {
            MediaRow row;
            row.name = p;
            m_pFailedList->Append(row);
        }
    }
    for (CMediaRowList* list : {m_pTrackList.get(), &m_folderList}) {
        CMediaRowLock g(*list);
        const int at = list->IndexOfValue(p);
        MediaRow row;
        if (at < 0 || !list->GetRow(at, &row)) continue;
        list->Select(at);
        if (row.user == -1) continue;
        row.user = -1;
        row.grey = 1;
        row.highlight = 0;
        list->SetRow(at, row);
    }
}

void CPanelMediaLibrary::ClearLists() {
    m_pTrackList->RemoveAll();
    m_folderList.RemoveAll();
    m_strCurFolder.clear();
}

int CPanelMediaLibrary::SearchListItems(WCHAR* text, CMediaRowList* source, CMediaRowList* result) {
    if (!text || !source || !result) return 0;
    const DWORD start = GetTickCount();
    result->RemoveAll();
    for (WCHAR* c = text; *c; ++c)
        *c = towupper16(*c);
    const std::u16string needle(text);
    const std::vector<MediaRow> rows = source->Snapshot();
    for (size_t i = 0; i < rows.size(); ++i) {
        std::u16string name = rows[i].name.substr(0, MAX_PATH);
        for (char16_t& c : name)
            c = towupper16(c);
        if (name.find(needle) == std::u16string::npos &&
            rows[i].searchKey.find(needle) == std::u16string::npos)
            continue;
        MediaRow copy;
        copy.name = rows[i].name;
        copy.icon = rows[i].icon;
        copy.user = rows[i].user;
        copy.key = static_cast<int>(i);
        result->Append(copy);
    }
    const int count = result->GetCount();
    DebugPrintf(u"####SearchResultList: %s, cnt=%d, take %dms\r\n", text, count,
                static_cast<int>(GetTickCount() - start));
    return count;
}
