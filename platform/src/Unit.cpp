/*
 * Presents a folder on the host as a device file system: a root holding named volumes, each a
 * folder of the unit or a host folder bound to it. Opening a unit creates the folders, sets up log
 * and registry and installs missing default files, either before returning or on a worker thread.
 * Unit paths go through files::Resolve, which checks names, waits for defaults on their way, finds
 * entries without regard to case and refuses links out of the volume. Folder, volumes and defaults
 * share one lock, which is not held while default files are written. Closing joins the worker
 * first.
 */
#include "platform/Unit.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <thread>

#include "FilesInternal.h"
#include "KernelInternal.h"
#include "platform/Files.h"
#include "platform/Kernel.h"
#include "platform/Log.h"
#include "platform/Registry.h"
#include "platform/CodePages.h"
#include "platform/Text.h"

namespace plat {
namespace {

struct Volume {
    std::u16string name;
    bool removable;
    // An absent volume keeps its row, so Resolve still knows the name but finds no folder behind
    // it.
    bool present;
    std::string boundHost; // empty: <unit>/<name>
    bool readOnly = false;
};

struct UnitDefault {
    std::u16string unitPath;
    UnitDefaultProducer producer;
    std::string hostSource; // a copy of this host file instead of the producer's bytes
};

// Once State() has built it, the fields are used under lock. An empty dir means that no unit is
// open. The defaults survive CloseUnit, so the next unit opened gets them too.
struct UnitState {
    std::mutex lock;
    std::string dir;
    std::vector<Volume> volumes;
    std::vector<UnitDefault> defaults;
    VolumeHook hook;
};

// Removable volumes start absent until SetVolumePresent. CloseUnit goes back to this list, which
// also drops bound folders and read-only marks.
std::vector<Volume> InitialVolumes() {
    return {
        {u"ResidentFlash", false, true, {}}, {u"USB Disk", true, false, {}}, {u"USB Disk2", true, false, {}},
        {u"MEDIA CARD", true, false, {}},    {u"GPS CARD", true, false, {}}, {u"Windows", false, true, {}},
    };
}

UnitState& State() {
    static UnitState* s = [] {
        auto* st = new UnitState; // never destroyed: file calls may run during exit
        st->volumes = InitialVolumes();
        return st;
    }();
    return *s;
}

bool MakeDir(const std::string& path) {
    // EEXIST may come from a plain file of that name, hence the stat: a directory or a link to one
    // is accepted.
    if (mkdir(path.c_str(), 0755) == 0 || errno == EEXIST) {
        struct stat st;
        return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    }
    return false;
}

// Empty when the path cannot be resolved, for instance because it is missing or a link leads
// nowhere; callers test for that.
std::string RealPath(const std::string& path) {
    char buf[PATH_MAX];
    if (!realpath(path.c_str(), buf)) return {};
    return buf;
}

// Expects resolved paths. The check for the slash keeps "/u/USB Disk2" from counting as inside
// "/u/USB Disk", although the text begins the same.
bool IsInside(const std::string& path, const std::string& root) {
    if (path == root) return true;
    return path.size() > root.size() && path.compare(0, root.size(), root) == 0 && path[root.size()] == '/';
}

DefaultsCopyProbe& CopyProbe() {
    static DefaultsCopyProbe probe;
    return probe;
}

// Defaults installed on a worker: until it ends, a path naming any default, or a folder on the way to
// one, waits for it (the rest of the unit is usable at once).
struct AsideInstall {
    std::mutex lock;
    std::condition_variable ended;
    bool running = false;
    std::vector<std::vector<std::u16string>> watched; // each default's path components
    std::thread worker;
    // Guards worker. A thread can be joined once, so callers of AwaitUnitDefaults queue here, and
    // those that come later find nothing left to join.
    std::mutex joining;
    DefaultsWaitHook waitHook;
};
AsideInstall& Aside() {
    static auto* a = new AsideInstall; // never destroyed: file calls may run during exit
    return *a;
}
// Spares path lookups the lock while no install runs; when it is set, running is checked again
// under the lock.
std::atomic<bool> g_asideRunning{false};
// Marks the worker itself, whose own path lookups would otherwise wait for its own end.
thread_local bool t_installingAside = false;

std::vector<std::u16string> PathComponents(const std::u16string& path) {
    std::vector<std::u16string> out;
    std::u16string cur;
    for (WCHAR c : path) {
        if (c == u'\\' || c == u'/') {
            if (!cur.empty()) out.push_back(cur);
            cur.clear();
        } else {
            cur.push_back(c);
        }
    }
    if (!cur.empty()) out.push_back(cur);
    return out;
}

struct PendingDefault {
    std::u16string unitPath;
    files::PendingUnitFile file;
};

// Writes a missing default under a temporary name (unsynced) into out; nothing when present.
void PrepareDefault(const UnitDefault& d, std::vector<PendingDefault>* out) {
    files::ResolvedPath rp;
    // Resolve accepts a missing last part but fails when a folder before it is missing, so only
    // then are folders made and the path tried again.
    if (files::Resolve(d.unitPath.c_str(), &rp) != 0) {
        // The folders of a default are created on the way: a default may live deep in a volume.
        files::ResolvedPath folder;
        std::u16string partial;
        size_t pos = 0;
        // Starting at pos + 1 passes over a leading backslash: \A\B\c.txt yields the prefixes \A
        // and \A\B, and the last part is never made a folder. Outermost first, since each folder
        // needs its parent.
        while ((pos = d.unitPath.find(u'\\', pos + 1)) != std::u16string::npos) {
            partial = d.unitPath.substr(0, pos);
            if (files::Resolve(partial.c_str(), &folder) == 0 && !folder.exists &&
                folder.kind == files::ResolvedPath::Kind::Inside)
                files::CreateUnitFolder(folder);
        }
        if (files::Resolve(d.unitPath.c_str(), &rp) != 0) {
            DebugPrintf(u"ERR:[OpenUnit]: default %s has no folder\r\n", d.unitPath.c_str());
            return;
        }
    }
    // The root or a volume itself cannot take a file's content.
    if (rp.kind != files::ResolvedPath::Kind::Inside) {
        DebugPrintf(u"ERR:[OpenUnit]: default %s has no folder\r\n", d.unitPath.c_str());
        return;
    }
    if (rp.exists) return; // never overwrite what the unit holds
    struct stat st;
    if (lstat(rp.host.c_str(), &st) == 0) return; // a link of that name is no default's place either
    PendingDefault p{d.unitPath, {}};
    if (!d.hostSource.empty()) {
        if (!p.file.WriteCopy(rp, d.hostSource)) {
            DebugPrintf(u"ERR:[OpenUnit]: no content for default %s\r\n", d.unitPath.c_str());
            return;
        }
        out->push_back(std::move(p));
        return;
    }
    std::string bytes;
    // Asked for its bytes once the target is known to be missing, on the thread that installs;
    // that is the worker when defaults are installed aside.
    if (!d.producer || !d.producer(&bytes)) {
        DebugPrintf(u"ERR:[OpenUnit]: no content for default %s\r\n", d.unitPath.c_str());
        return;
    }
    if (!p.file.Write(rp, bytes)) {
        DebugPrintf(u"ERR:[OpenUnit]: cannot write default %s\r\n", d.unitPath.c_str());
        return;
    }
    out->push_back(std::move(p));
}

// One sync for all the files, then the renames: the data is on the medium before any name points
// at it (a sync per file cost most of a fresh start).
void InstallDefaults(const std::vector<UnitDefault>& defaults, const std::string& unitDir) {
    std::vector<PendingDefault> pending;
    // A default that cannot be prepared is logged and left out of pending; the others go on.
    for (const UnitDefault& d : defaults)
        PrepareDefault(d, &pending);
    if (pending.empty()) return;
    const DefaultsCopyProbe probe = CopyProbe();
    // Asks the test probe before each step. A false answer ends the install at that point and
    // abandons the pending files, so a test can look at a half-finished install; without a probe
    // nothing is cut.
    auto cut = [&](const std::string& step) {
        if (!probe || probe(step)) return false;
        for (PendingDefault& p : pending)
            p.file.Abandon();
        return true;
    };
    if (cut("sync")) return;
    std::vector<files::PendingUnitFile*> written;
    for (PendingDefault& p : pending)
        written.push_back(&p.file);
    if (!files::SyncPendingUnitFiles(written)) {
        DebugPrintfA("ERR:[OpenUnit]: cannot sync the defaults of %s, none installed\r\n", unitDir.c_str());
        return; // the temporaries go with their objects
    }
    for (PendingDefault& p : pending) {
        if (cut("rename " + ToUtf8(p.unitPath))) return;
        // Reads errno right after Commit. EEXIST is not reported: the name was taken after
        // PrepareDefault looked, and a default gives way to what the unit holds.
        if (!p.file.Commit() && errno != EEXIST)
            DebugPrintf(u"ERR:[OpenUnit]: cannot write default %s\r\n", p.unitPath.c_str());
    }
}

} // namespace

namespace {

// A save killed before its rename leaves its temporary file beside the saved one: in the unit's own
// folder (registry), its state files and the volumes present from the start (the built-in ones;
// sticks are not written by saves).
void RemoveLeftoversOfKilledSaves(const std::string& real) {
    std::vector<std::string> folders = {real + "/state"};
    {
        UnitState& s = State();
        // Only the paths are collected under the lock; the folders are cleaned after it is
        // released.
        std::lock_guard<std::mutex> g(s.lock);
        for (const Volume& v : s.volumes)
            if (!v.removable)
                folders.push_back(v.boundHost.empty() ? real + "/" + ToUtf8(v.name) : v.boundHost);
    }
    int removed = files::RemoveSaveLeftovers(real, 0);
    for (const std::string& f : folders)
        removed += files::RemoveSaveLeftovers(f, 8);
    if (removed) DebugPrintfA("MSG:[OpenUnit]: removed %d temporary files of interrupted saves\r\n", removed);
}

} // namespace

namespace {

// The unit's folders, log and registry; the defaults to install into *defaults.
bool OpenUnitFolders(const std::string& dir, std::string* realOut, std::vector<UnitDefault>* defaults) {
    std::string d = dir.empty() ? std::string("./unit") : dir;
    // Create the whole chain so "--unit a/b/c" works on a fresh machine.
    std::error_code ec;
    // ec is not looked at, because RealPath below comes back empty if the folder could not be
    // made.
    std::filesystem::create_directories(d, ec);
    // The resolved path is what gets stored, so a later change of the working directory does not
    // move the unit.
    std::string real = RealPath(d);
    if (real.empty() || !MakeDir(real)) {
        DebugPrintfA("ERR:[OpenUnit]: cannot create unit directory %s\r\n", d.c_str());
        // *realOut stays empty here. That is how the callers tell a unit that did not open from
        // one that opened with some folder missing, where the result is false as well.
        return false;
    }
    bool ok = true;
    {
        UnitState& s = State();
        std::lock_guard<std::mutex> g(s.lock);
        s.dir = real;
        // ok stands last in the expression so that MakeDir still runs for the remaining volumes
        // after one has failed.
        for (const Volume& v : s.volumes)
            ok = MakeDir(real + "/" + ToUtf8(v.name)) && ok;
    }
    ok = MakeDir(real + "/log") && ok;
    ok = MakeDir(real + "/state") && ok;
    // Set once its folder has been made and before the steps below that print messages.
    SetLogFile(real + "/log/mirevoui.log");
    // Runs before the registry file is opened, so that a temporary file of an interrupted registry
    // save is gone by then.
    RemoveLeftoversOfKilledSaves(real);
    RegistryOpenFile(real + "/registry.reg");
    detail::LoadClockOffsetFromUnit();
    if (!ok) DebugPrintfA("ERR:[OpenUnit]: cannot create the folders of %s\r\n", real.c_str());
    {
        // The caller gets a copy because installing must happen without this lock: PrepareDefault
        // calls Resolve, which takes it, and a std::mutex cannot be locked twice by one thread.
        UnitState& s = State();
        std::lock_guard<std::mutex> g(s.lock);
        *defaults = s.defaults;
    }
    *realOut = real;
    return ok;
}

} // namespace

bool OpenUnit(const std::string& dir) {
    // A worker of an earlier open has to end first: its path lookups follow the unit's current
    // folder and would land in the new one.
    AwaitUnitDefaults();
    std::string real;
    std::vector<UnitDefault> defaults;
    // False when a folder could not be made, though the unit is open then. Defaults that fail are
    // logged and do not change the result.
    const bool ok = OpenUnitFolders(dir, &real, &defaults);
    if (real.empty()) return false;
    InstallDefaults(defaults, real);
    return ok;
}

// Returns as soon as folders, log and registry stand, while the defaults follow on a worker. The
// callback runs on that worker after the install, before paths waiting for a default are released;
// it is not called when the unit cannot be opened.
bool OpenUnitInstallingDefaultsAside(const std::string& dir, std::function<void()> then) {
    AwaitUnitDefaults();
    std::string real;
    std::vector<UnitDefault> defaults;
    const bool ok = OpenUnitFolders(dir, &real, &defaults);
    if (real.empty()) return false;
    AsideInstall& a = Aside();
    {
        // The watch list and running are in place before the worker starts, so a lookup made after
        // this function returns cannot slip past an install still going on.
        std::lock_guard<std::mutex> g(a.lock);
        a.watched.clear();
        for (const UnitDefault& d : defaults)
            a.watched.push_back(PathComponents(d.unitPath));
        a.running = true;
        g_asideRunning.store(true, std::memory_order_release);
    }
    std::lock_guard<std::mutex> j(a.joining);
    // Assigning over a thread that is still joinable would end the program; the wait at the top
    // has joined the previous one.
    a.worker = std::thread([defaults = std::move(defaults), real, then = std::move(then)] {
        t_installingAside = true;
        InstallDefaults(defaults, real);
        if (then) then();
        AsideInstall& a = Aside();
        std::lock_guard<std::mutex> g(a.lock);
        // Changed under the lock the waiters test it with, so none of them can miss the wake-up
        // below.
        a.running = false;
        a.watched.clear();
        g_asideRunning.store(false, std::memory_order_release);
        a.ended.notify_all();
    });
    return ok;
}

void AwaitUnitDefaults() {
    AsideInstall& a = Aside();
    // The callback given to the worker may come back here, and a thread cannot join itself.
    if (t_installingAside) return;
    std::lock_guard<std::mutex> j(a.joining);
    if (a.worker.joinable()) a.worker.join();
}

void SetDefaultsWaitHookForTesting(DefaultsWaitHook hook) {
    AsideInstall& a = Aside();
    std::lock_guard<std::mutex> g(a.lock);
    a.waitHook = std::move(hook);
}

namespace files {

// A path that names a default being installed aside, or a folder on the way to one, waits for the
// install: it must not find the default missing, nor a folder without it.
void AwaitDefaultsOnThePath(const std::vector<std::u16string>& comps, const WCHAR* path) {
    if (!g_asideRunning.load(std::memory_order_acquire) || t_installingAside) return;
    AsideInstall& a = Aside();
    std::unique_lock<std::mutex> g(a.lock);
    if (!a.running) return;
    const bool onThePath = std::any_of(a.watched.begin(), a.watched.end(), [&](const auto& w) {
        // A path waits when it equals the start of a watched one: for \A\B\c.txt these are \A,
        // \A\B and the file itself, but not \A\X. The root has no components and so waits for any
        // default.
        if (comps.size() > w.size()) return false;
        for (size_t i = 0; i < comps.size(); ++i)
            if (!NamesEqualNoCase(comps[i], w[i])) return false;
        return true;
    });
    if (!onThePath) return;
    // Called with the lock held, so the hook must not call anything that takes it, such as
    // SetDefaultsWaitHookForTesting.
    if (a.waitHook) a.waitHook(path);
    // Waiting gives up the lock, which the worker needs to clear running.
    a.ended.wait(g, [&] { return !a.running; });
}

} // namespace files

void CloseUnit() {
    // The worker must finish while its unit is still open, as its lookups need the folder cleared
    // below.
    AwaitUnitDefaults();
    UnitState& s = State();
    {
        std::lock_guard<std::mutex> g(s.lock);
        s.dir.clear();
        s.volumes = InitialVolumes();
        s.hook = nullptr;
    }
    SetLogFile("");
    RegistryReset();
}

bool IsUnitOpen() {
    UnitState& s = State();
    std::lock_guard<std::mutex> g(s.lock);
    return !s.dir.empty();
}

std::string UnitDir() {
    UnitState& s = State();
    std::lock_guard<std::mutex> g(s.lock);
    return s.dir;
}

std::string UnitStatePath(const std::string& name) {
    std::string dir = UnitDir();
    if (dir.empty()) return {};
    // A state name is one file name: no folders, nothing that climbs.
    std::string safe = name;
    // Separators turn into underscores, so "../x" becomes ".._x" in the state folder. Different
    // names can meet this way: "a/b" and "a_b" share one file.
    for (char& c : safe)
        if (c == '/' || c == '\\') c = '_';
    // These would name the state folder itself or its parent rather than a file.
    if (safe.empty() || safe == "." || safe == "..") safe = "_";
    return dir + "/state/" + safe;
}

std::vector<std::u16string> UnitVolumeNames() {
    UnitState& s = State();
    std::lock_guard<std::mutex> g(s.lock);
    std::vector<std::u16string> names;
    for (const Volume& v : s.volumes)
        names.push_back(v.name);
    return names;
}

void SetVolumePresent(const std::u16string& volume, bool present) {
    UnitState& s = State();
    VolumeHook hook;
    std::u16string name;
    {
        std::lock_guard<std::mutex> g(s.lock);
        for (Volume& v : s.volumes) {
            // A call that changes nothing leaves name empty, so the hook hears of real changes
            // only, with the name spelled as in the table.
            if (files::NamesEqualNoCase(v.name, volume) && v.present != present) {
                v.present = present;
                // The mark goes with the medium: the next one inserted starts out writable.
                if (!present) v.readOnly = false;
                name = v.name;
                hook = s.hook;
            }
        }
    }
    // Called from a copy after the lock is released, so the hook may ask about volumes or replace
    // itself.
    if (!name.empty() && hook) hook(name, present);
}

// While no unit is open each volume counts as absent, the built-in ones too.
bool IsVolumePresent(const std::u16string& volume) {
    UnitState& s = State();
    std::lock_guard<std::mutex> g(s.lock);
    for (const Volume& v : s.volumes)
        if (files::NamesEqualNoCase(v.name, volume)) return v.present && !s.dir.empty();
    return false;
}

// An empty hostDir returns the volume to its folder in the unit. The folder is not checked here;
// if it cannot be resolved, Resolve treats the volume as absent.
void SetVolumeFolder(const std::u16string& volume, const std::string& hostDir) {
    UnitState& s = State();
    std::lock_guard<std::mutex> g(s.lock);
    for (Volume& v : s.volumes)
        if (files::NamesEqualNoCase(v.name, volume)) v.boundHost = hostDir;
}

void SetVolumeReadOnly(const std::u16string& volume, bool readOnly) {
    UnitState& s = State();
    std::lock_guard<std::mutex> g(s.lock);
    for (Volume& v : s.volumes)
        if (files::NamesEqualNoCase(v.name, volume)) v.readOnly = readOnly;
}

bool IsVolumeReadOnly(const std::u16string& volume) {
    UnitState& s = State();
    std::lock_guard<std::mutex> g(s.lock);
    for (const Volume& v : s.volumes)
        if (files::NamesEqualNoCase(v.name, volume)) return v.readOnly;
    return false;
}

void SetVolumeHook(VolumeHook hook) {
    UnitState& s = State();
    std::lock_guard<std::mutex> g(s.lock);
    s.hook = std::move(hook);
}

namespace {

void AddUnitDefault(UnitDefault d) {
    // Backslashes are what PrepareDefault splits at and what UnregisterUnitDefault compares with.
    for (WCHAR& c : d.unitPath)
        if (c == u'/') c = u'\\';
    bool open;
    {
        UnitState& s = State();
        std::lock_guard<std::mutex> g(s.lock);
        s.defaults.push_back(d);
        open = !s.dir.empty();
    }
    // Registering while a unit is open installs at once, on the calling thread and outside the
    // lock that Resolve needs.
    if (open) InstallDefaults({d}, UnitDir());
}

} // namespace

void RegisterUnitDefault(const std::u16string& unitPath, UnitDefaultProducer producer) {
    AddUnitDefault(UnitDefault{unitPath, std::move(producer), {}});
}

void SetDefaultsCopyProbeForTesting(DefaultsCopyProbe probe) {
    CopyProbe() = std::move(probe);
}

// Drops each registration of that path, whatever its case. A file already installed stays in the
// unit.
void UnregisterUnitDefault(const std::u16string& unitPath) {
    std::u16string p = unitPath;
    for (WCHAR& c : p)
        if (c == u'/') c = u'\\';
    UnitState& s = State();
    std::lock_guard<std::mutex> g(s.lock);
    s.defaults.erase(
        std::remove_if(s.defaults.begin(), s.defaults.end(),
                       [&](const UnitDefault& d) { return files::NamesEqualNoCase(d.unitPath, p); }),
        s.defaults.end());
}

void RegisterUnitDefaultCopy(const std::u16string& unitPath, const std::string& hostSource) {
    AddUnitDefault(UnitDefault{unitPath, {}, hostSource});
}

ScopedTempUnit::ScopedTempUnit() {
    const char* tmp = getenv("TMPDIR");
    std::string templ = std::string(tmp && *tmp ? tmp : "/tmp") + "/mirevo-unit-XXXXXX";
    // mkdtemp writes the chosen name over the X's, so it needs a writable copy with its own
    // terminator.
    std::vector<char> buf(templ.begin(), templ.end());
    buf.push_back('\0');
    // On failure m_dir stays empty and no unit is opened, which leaves the destructor nothing to
    // remove.
    if (mkdtemp(buf.data())) {
        m_dir = RealPath(buf.data());
        OpenUnit(m_dir);
    }
}

ScopedTempUnit::~ScopedTempUnit() {
    // Closed before the tree goes, so that the worker is joined and no longer writes into it, and
    // the log no longer points there.
    CloseUnit();
    if (!m_dir.empty()) {
        // Tests make files read-only; give the owner write access back so the tree can go.
        std::error_code ec;
        for (auto it = std::filesystem::recursive_directory_iterator(m_dir, ec);
             !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
            // Links are left out because chmod follows them and would change a target that may lie
            // outside the tree.
            if (!it->is_symlink(ec)) chmod(it->path().c_str(), it->is_directory(ec) ? 0755 : 0644);
        }
        std::filesystem::remove_all(m_dir, ec);
    }
}

// ---- path resolution ----------------------------------------------------------------------------

namespace files {

// Folds one unit to upper case by fixed ranges, whatever the locale: ASCII, Latin-1, Latin
// Extended-A and the main Greek and Cyrillic letters. Other units come back unchanged and so match
// only themselves.
WCHAR FoldChar(WCHAR c) {
    if (c < 0x80) return (c >= u'a' && c <= u'z') ? static_cast<WCHAR>(c - 32) : c;
    // é (E9) becomes É (C9). F7 is the division sign, and 32 below it sits the multiplication
    // sign, not its capital.
    if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return static_cast<WCHAR>(c - 32);
    // The capital of ÿ lies outside Latin-1, so no fixed distance reaches it.
    if (c == 0xFF) return 0x178;
    if (c >= 0x100 && c <= 0x17F) {
        // In these two runs capitals have odd codes, so 13A folds to 139; in the rest of the block
        // they are even, so 101 folds to 100.
        if ((c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E))
            return (c % 2 == 0) ? static_cast<WCHAR>(c - 1) : c;
        // These have no case partner right beside them; without this line the dotless i (131)
        // would fold to the dotted capital (130).
        if (c == 0x130 || c == 0x131 || c == 0x138 || c == 0x149 || c == 0x178 || c == 0x17F) return c;
        return (c % 2 == 1) ? static_cast<WCHAR>(c - 1) : c;
    }
    // The final sigma (3C2) is left out because no letter stands at 3A2.
    if (c >= 0x3B1 && c <= 0x3C9 && c != 0x3C2) return static_cast<WCHAR>(c - 32);
    if (c >= 0x430 && c <= 0x44F) return static_cast<WCHAR>(c - 32);
    // This row lies 80 above its capitals instead of 32: 451 folds to 401.
    if (c >= 0x450 && c <= 0x45F) return static_cast<WCHAR>(c - 80);
    return c;
}

bool NamesEqualNoCase(std::u16string_view a, std::u16string_view b) {
    // Folding maps unit to unit and never changes the length, so names of different length cannot
    // match.
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (FoldChar(a[i]) != FoldChar(b[i])) return false;
    return true;
}

bool WildcardMatch(std::u16string_view pattern, std::u16string_view name) {
    // By Windows custom *.* means every name; the loop below would insist on a dot.
    if (pattern == u"*.*" || pattern == u"*") return true;
    // Iterative match with one backtrack point for the last '*'.
    size_t p = 0, n = 0, starP = std::u16string_view::npos, starN = 0;
    while (n < name.size()) {
        if (p < pattern.size() && (pattern[p] == u'?' || FoldChar(pattern[p]) == FoldChar(name[n]))) {
            ++p;
            ++n;
        } else if (p < pattern.size() && pattern[p] == u'*') {
            // The star first matches nothing, and each later mismatch makes it take one unit more.
            // With *ab against aab, the b fails on the second a, so the star takes the first a and
            // ab then matches the rest. Only the latest star needs remembering.
            starP = p++;
            starN = n;
        } else if (starP != std::u16string_view::npos) {
            p = starP + 1;
            n = ++starN;
        } else {
            return false;
        }
    }
    // Stars left over at the end match the empty rest.
    while (p < pattern.size() && pattern[p] == u'*')
        ++p;
    // "name." patterns: a trailing dot matches a name without extension.
    if (p + 1 == pattern.size() && pattern[p] == u'.' && name.find(u'.') == std::u16string_view::npos)
        return true;
    return p == pattern.size();
}

// Several host errors share one code. ENOENT becomes "file not found" even when a folder was
// missing; Resolve tells the two apart itself while it walks the path.
DWORD ErrnoToError(int err) {
    switch (err) {
    case 0:
        return ERROR_SUCCESS;
    case ENOENT:
        return ERROR_FILE_NOT_FOUND;
    case ENOTDIR:
        return ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EISDIR:
    case ELOOP:
    case EXDEV:
    case EBUSY:
        return ERROR_ACCESS_DENIED;
    case EEXIST:
        return ERROR_ALREADY_EXISTS;
    case ENOTEMPTY:
        return ERROR_DIR_NOT_EMPTY;
    case ENOSPC:
    case EDQUOT:
        return ERROR_DISK_FULL;
    case EMFILE:
    case ENFILE:
        return ERROR_TOO_MANY_OPEN_FILES;
    case ENAMETOOLONG:
        return ERROR_FILENAME_EXCED_RANGE;
    case EROFS:
        return ERROR_WRITE_PROTECT;
    case ENOMEM:
        return ERROR_NOT_ENOUGH_MEMORY;
    case EINVAL:
        return ERROR_INVALID_PARAMETER;
    case EBADF:
        return ERROR_INVALID_HANDLE;
    default:
        return ERROR_GEN_FAILURE;
    }
}

FILETIME ToFileTime(const struct timespec& ts) {
    // 100 ns intervals since 1601-01-01.
    constexpr int64_t kEpochDiff = 11644473600LL;
    // The Unix epoch itself comes out as 11644473600 * 10000000 = 116444736000000000. Times before
    // 1601 are raised to 0, as FILETIME has no sign.
    int64_t v = (static_cast<int64_t>(ts.tv_sec) + kEpochDiff) * 10000000LL + ts.tv_nsec / 100;
    if (v < 0) v = 0;
    FILETIME ft;
    ft.dwLowDateTime = static_cast<DWORD>(static_cast<uint64_t>(v) & 0xFFFFFFFFu);
    ft.dwHighDateTime = static_cast<DWORD>(static_cast<uint64_t>(v) >> 32);
    return ft;
}

namespace {

bool IsBadNameChar(WCHAR c) {
    return c < 0x20 || c == u'<' || c == u'>' || c == u':' || c == u'"' || c == u'|' || c == u'?' ||
           c == u'*';
}

// The entry of dir whose name equals name without regard to case: an exact match first, else the
// lowest such name (several may differ only in case on a host file system). A name that is not
// UTF-8 is compared as the unit lists it, and found with its own bytes.
bool FindEntry(const std::string& dir, const std::u16string& name, std::string* found) {
    std::string exact = ToUtf8(name);
    struct stat st;
    // lstat also finds a link that leads nowhere, so Resolve can refuse it instead of taking the
    // name for free.
    if (lstat((dir + "/" + exact).c_str(), &st) == 0) {
        *found = exact;
        return true;
    }
    DIR* d = opendir(dir.c_str());
    if (!d) return false;
    bool any = false;
    while (struct dirent* e = readdir(d)) {
        if (strcmp(e->d_name, ".") == 0 || strcmp(e->d_name, "..") == 0) continue;
        std::u16string wide;
        if (!HostNameToUnit(e->d_name, &wide) || !NamesEqualNoCase(wide, name)) continue;
        // readdir gives no fixed order; taking the lowest name makes the choice the same on each
        // call.
        if (!any || strcmp(e->d_name, found->c_str()) < 0) *found = e->d_name;
        any = true;
    }
    closedir(d);
    return any;
}

} // namespace

// Splits the path, waits for defaults, checks the names, picks the volume and then walks its host
// folders one by one. A missing last part is no error: the result is 0, exists is not set, and
// host says where the entry would be created. After an error *out may be partly filled and must
// not be used.
DWORD Resolve(const WCHAR* path, ResolvedPath* out, int flags) {
    *out = ResolvedPath{};
    if (!path) return ERROR_INVALID_PARAMETER;
    size_t len = wcsnlen16(path, MAX_PATH + 1);
    if (len == 0) return ERROR_PATH_NOT_FOUND;
    // The longest path accepted has MAX_PATH - 1 units, which leaves room for the terminator; the
    // scan above stops soon after that.
    if (len >= MAX_PATH) return ERROR_FILENAME_EXCED_RANGE;
    const bool hostStyle = path[0] == u'/';

    std::vector<std::u16string> comps;
    std::u16string cur;
    auto flush = [&]() -> DWORD {
        if (cur.empty() || cur == u".") {
            cur.clear();
            return 0;
        }
        // Taken on the text before any link is followed. The first component is never popped: \USB
        // Disk\a\.. gives the volume, \USB Disk\.. is refused.
        if (cur == u"..") {
            // Climbing is fine inside a volume; never out of it.
            if (comps.size() <= 1) return ERROR_ACCESS_DENIED;
            comps.pop_back();
        } else {
            comps.push_back(cur);
        }
        cur.clear();
        return 0;
    };
    for (size_t i = 0; i < len; ++i) {
        WCHAR c = path[i];
        if (c == u'\\' || c == u'/') {
            if (DWORD e = flush()) return e;
        } else {
            cur.push_back(c);
        }
    }
    // With a separator at the end the last component names a folder, so wildcards in it are not
    // accepted.
    const bool trailingSep = path[len - 1] == u'\\' || path[len - 1] == u'/';
    if (DWORD e = flush()) return e;
    if (flags & kAllowWildcardLeaf) {
        // A search waits for what its folder will hold.
        std::vector<std::u16string> folder(comps.begin(),
                                           comps.end() - (comps.empty() || trailingSep ? 0 : 1));
        AwaitDefaultsOnThePath(folder, path);
    } else {
        AwaitDefaultsOnThePath(comps, path);
    }

    for (size_t i = 0; i < comps.size(); ++i) {
        const std::u16string& c = comps[i];
        if (c.size() > 255) return ERROR_FILENAME_EXCED_RANGE;
        const bool isLeaf = i + 1 == comps.size() && !trailingSep;
        for (WCHAR ch : c) {
            if (ch == u':' && i == 0) return ERROR_ACCESS_DENIED; // a drive or host prefix
            // Wildcards pass in the last part of a search alone; anywhere else they are bad
            // characters.
            if ((ch == u'*' || ch == u'?') && isLeaf && (flags & kAllowWildcardLeaf)) continue;
            if (IsBadNameChar(ch)) return ERROR_INVALID_NAME;
        }
    }
    if (comps.empty() || (comps.size() == 1 && !trailingSep && (flags & kAllowWildcardLeaf))) {
        // The root, or a pattern matched against the root's entries.
        out->kind = ResolvedPath::Kind::Root;
        out->exists = true;
        if (!comps.empty()) out->leaf = comps[0];
        return 0;
    }

    // The volume.
    std::u16string volName;
    std::string volHost;
    bool known = false;
    bool readOnly = false;
    {
        UnitState& s = State();
        std::lock_guard<std::mutex> g(s.lock);
        for (const Volume& v : s.volumes) {
            if (!NamesEqualNoCase(v.name, comps[0])) continue;
            // Set for an absent volume too, so "/USB Disk/x" without the stick fails as a missing
            // path instead of being refused as a host path.
            known = true;
            if (v.present && !s.dir.empty()) {
                volName = v.name;
                volHost = v.boundHost.empty() ? s.dir + "/" + ToUtf8(v.name) : v.boundHost;
                readOnly = v.readOnly;
            }
        }
    }
    if (hostStyle && !known) return ERROR_ACCESS_DENIED; // "/etc/passwd", "/home/..."
    std::string volReal = volHost.empty() ? std::string() : RealPath(volHost);
    // An unknown name, an absent volume, a closed unit and a folder that cannot be resolved all
    // end here. The name alone is reported as a root entry for the caller to judge; anything below
    // it is not found.
    if (volReal.empty()) {
        if (comps.size() > 1) return ERROR_PATH_NOT_FOUND;
        out->kind = ResolvedPath::Kind::RootEntry;
        out->leaf = comps[0];
        return 0;
    }
    out->volume = volName;
    out->volumeHost = volReal;
    out->readOnly = readOnly;
    if (comps.size() == 1) {
        out->kind = ResolvedPath::Kind::VolumeRoot;
        out->host = volReal;
        out->real = volReal;
        out->leaf = volName;
        out->exists = stat(volReal.c_str(), &out->st) == 0;
        return 0;
    }

    out->kind = ResolvedPath::Kind::Inside;
    std::string dir = volReal;
    // At the start of each round dir is a resolved path inside the volume, so one step at a time
    // can be checked against volReal.
    for (size_t i = 1; i < comps.size(); ++i) {
        const bool last = i + 1 == comps.size();
        // A pattern is handed back unresolved: the caller gets the folder to search and the
        // pattern as leaf.
        if (last && (flags & kAllowWildcardLeaf)) {
            out->parentHost = dir;
            out->leaf = comps[i];
            out->host = dir + "/" + ToUtf8(comps[i]);
            return 0;
        }
        std::string name;
        if (!FindEntry(dir, comps[i], &name)) {
            // A folder missing on the way is an error, a missing last part is not, since the
            // caller may be about to create it.
            if (!last) return ERROR_PATH_NOT_FOUND;
            out->parentHost = dir;
            out->leaf = comps[i];
            out->host = dir + "/" + ToUtf8(comps[i]);
            return 0;
        }
        std::string next = dir + "/" + name;
        std::string real = RealPath(next);
        // A link that leads out of the volume, or nowhere, is refused.
        if (real.empty()) {
            // Tells a link that leads nowhere from an entry that, for instance, vanished after
            // FindEntry saw it.
            struct stat lst;
            if (lstat(next.c_str(), &lst) == 0 && S_ISLNK(lst.st_mode)) return ERROR_ACCESS_DENIED;
            return last ? ERROR_FILE_NOT_FOUND : ERROR_PATH_NOT_FOUND;
        }
        // Checked after links are followed: a link in the volume that points to /etc resolves to
        // /etc and is refused.
        if (!IsInside(real, volReal)) return ERROR_ACCESS_DENIED;
        struct stat st;
        if (stat(real.c_str(), &st) != 0) return ErrnoToError(errno);
        if (!last) {
            if (!S_ISDIR(st.st_mode)) return ERROR_PATH_NOT_FOUND;
            dir = real;
            continue;
        }
        out->parentHost = dir;
        // leaf takes the spelling found on the host, which may differ in case from what the caller
        // wrote.
        if (!HostNameToUnit(name, &out->leaf)) out->leaf = FromUtf8(name);
        out->host = next; // a link inside the volume stays a link (DeleteFile removes the link)
        out->real = real;
        out->exists = true;
        out->st = st;
    }
    return 0;
}

} // namespace files

// Succeeds for an entry that does not exist yet and gives the place it would have. The root and a
// volume that is not there have no host path and become errors. hostPath may be null when only the
// check matters.
bool MapUnitPath(const WCHAR* unitPath, std::string* hostPath) {
    files::ResolvedPath rp;
    DWORD err = files::Resolve(unitPath, &rp);
    if (err == 0) {
        if (rp.kind == files::ResolvedPath::Kind::Root)
            err = ERROR_ACCESS_DENIED;
        else if (rp.kind == files::ResolvedPath::Kind::RootEntry)
            err = ERROR_FILE_NOT_FOUND;
    }
    if (err != 0) {
        SetLastError(err);
        return false;
    }
    if (hostPath) *hostPath = rp.host;
    return true;
}

} // namespace plat

BOOL GetStoreInformation(STORE_INFORMATION* lpsi) {
    if (!lpsi) return FALSE;
    std::string host;
    struct statvfs st {};
    // Whatever error MapUnitPath has set is replaced, so callers see one code for each way this
    // can fail.
    if (!plat::MapUnitPath(u"\\ResidentFlash\\", &host) || ::statvfs(host.c_str(), &st) != 0) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return FALSE;
    }
    // The fields are DWORDs: 8 GiB would wrap to 0, so larger sizes are reported as 0xFFFFFFFF.
    auto cap = [](unsigned long long v) { return static_cast<DWORD>(v > 0xFFFFFFFFull ? 0xFFFFFFFFull : v); };
    lpsi->dwStoreSize = cap(static_cast<unsigned long long>(st.f_blocks) * st.f_frsize);
    // f_bavail leaves out blocks reserved for the superuser, so this is what an ordinary process
    // can still write.
    lpsi->dwFreeSize = cap(static_cast<unsigned long long>(st.f_bavail) * st.f_frsize);
    return TRUE;
}
