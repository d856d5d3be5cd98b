// Inside the platform layer: unit path resolution shared by the file, module and process calls.
#pragma once

#include <sys/stat.h>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/Types.h"

namespace plat::files {

struct ResolvedPath {
    enum class Kind {
        Root,       // "\"
        RootEntry,  // a name directly under the root that is no present volume
        VolumeRoot, // "\USB Disk"
        Inside,     // anything below a volume root
    };
    Kind kind = Kind::Root;
    std::u16string volume;  // the volume's own spelling
    std::string volumeHost; // real host path of the volume folder
    std::string host;       // host path of the whole path (for a missing leaf: parent + given name)
    std::string parentHost; // host path of the folder holding the leaf (Inside only)
    std::u16string leaf;    // last component as given (a pattern when wildcards were allowed)
    std::string real;       // real host path of the leaf when it exists (links resolved)
    bool exists = false;    // the leaf exists (Root and VolumeRoot always do)
    bool readOnly = false;  // the volume is write-protected
    struct stat st {};      // of the leaf's target when it exists
};

enum ResolveFlags : int {
    kAllowWildcardLeaf = 1, // the last component is a search pattern: it is not looked up
};

// 0 or the error code (ERROR_ACCESS_DENIED for paths leaving their volume, ERROR_PATH_NOT_FOUND
// for a missing folder, ERROR_FILENAME_EXCED_RANGE, ERROR_INVALID_NAME).
DWORD Resolve(const WCHAR* path, ResolvedPath* out, int flags = 0);
// Waits while defaults installed aside are due on that path (its components, volume first).
void AwaitDefaultsOnThePath(const std::vector<std::u16string>& comps, const WCHAR* path);

// Case folding as FAT names compare (ASCII, Latin-1, Latin Extended-A, Greek, Cyrillic).
WCHAR FoldChar(WCHAR c);
bool NamesEqualNoCase(std::u16string_view a, std::u16string_view b);
// Windows wildcard match (* and ?), without regard to case; "*.*" matches every name.
bool WildcardMatch(std::u16string_view pattern, std::u16string_view name);

// errno -> Windows error code.
DWORD ErrnoToError(int err);
FILETIME ToFileTime(const struct timespec& ts);
// Attributes of a stat'ed host entry (the volume root gets FILE_ATTRIBUTE_TEMPORARY as mounted
// volumes do).
DWORD AttributesOf(const std::string& host, const struct stat& st);
// The same from the stat and the stored attributes (has: there were some).
DWORD AttributesFrom(const struct stat& st, DWORD stored, bool has);

// Below a volume (kind Inside), through its descriptor: a new file written through a temporary name
// (an entry that exists by then is kept), and a folder.
bool WriteNewUnitFile(const ResolvedPath& rp, const std::string& data);
// A new unit file in two steps, for copying many with one sync: written unsynced under a temporary
// name, then (after SyncPendingUnitFiles) renamed to its name unless one exists by then. A
// temporary never committed is removed when the object goes, or by the next start after a power cut.
class PendingUnitFile {
  public:
    PendingUnitFile() = default;
    PendingUnitFile(const PendingUnitFile&) = delete;
    PendingUnitFile& operator=(const PendingUnitFile&) = delete;
    PendingUnitFile(PendingUnitFile&& o) noexcept
        : m_dir(std::exchange(o.m_dir, -1)), m_file(std::exchange(o.m_file, -1)), m_temp(std::move(o.m_temp)),
          m_name(std::move(o.m_name)) {}
    ~PendingUnitFile() { Discard(); }
    bool Write(const ResolvedPath& rp, const std::string& data);           // false with errno
    bool WriteCopy(const ResolvedPath& rp, const std::string& hostSource); // of a regular host file
    bool Commit();                                                         // false with errno (EEXIST: kept)
    void Discard();
    void Abandon(); // leaves the temporary where it is, as a power cut would

  private:
    friend bool SyncPendingUnitFiles(const std::vector<PendingUnitFile*>& files);
    void CloseAll();
    int m_dir = -1;  // the folder holding it
    int m_file = -1; // the temporary, open until committed
    std::string m_temp, m_name;
};
// Syncs the written files together; false when any could not be synced.
bool SyncPendingUnitFiles(const std::vector<PendingUnitFile*>& files);
// The same, replacing the file when it exists (a whole-file save).
bool ReplaceUnitFile(const ResolvedPath& rp, const std::string& data);
// The program's own host files (state), never a unit path: temporary file, fsync, rename.
bool WriteHostFileAtomically(const std::string& host, const void* data, size_t size);
bool CreateUnitFolder(const ResolvedPath& rp);

// The one naming of the save helpers' temporary files: "." + name + "." + pid + "." + n, beside the
// file being saved. A kill during a save leaves one behind; the next start removes it.
std::string SaveTempName(const std::string& name, unsigned n);
// True for such a name, with the pid of the process that wrote it.
bool ParseSaveTempName(const std::string& entry, long* pid);
// Removes the temporary files of saves that died with their process from dir and the folders below
// it (depth levels at most, links never followed): only plain files by SaveTempName whose writer is
// no running process. Returns how many went.
int RemoveSaveLeftovers(const std::string& dir, int depth);

} // namespace plat::files
