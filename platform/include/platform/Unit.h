// The unit directory: the virtual unit's volumes as folders ("ResidentFlash", "USB Disk",
// "USB Disk2", "MEDIA CARD", "GPS CARD", and the system folder "Windows"), its log folder, its
// registry file and the state files of the simulated drivers.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/Types.h"

namespace plat {

// Opens (creating what is missing) the unit directory: the volume folders, "log/" and "state/",
// the log file <dir>/log/mirevoui.log and the registry <dir>/registry.reg; then installs every
// registered default file that is missing. False when the directory cannot be created.
bool OpenUnit(const std::string& dir);
// The same, but the missing defaults are installed on a worker, then `then` runs there (for work
// on the same files): until both end, a unit path naming a registered default, or a folder on the
// way to one, waits for them, and every other path is served at once. The install keeps its one
// sync before the renames.
bool OpenUnitInstallingDefaultsAside(const std::string& dir, std::function<void()> then = {});
// Waits for an install begun aside to end (at once when none runs). CloseUnit and OpenUnit wait too.
void AwaitUnitDefaults();
// Tests: called with the path when a file call starts waiting for the defaults installed aside.
using DefaultsWaitHook = std::function<void(const std::u16string& path)>;
void SetDefaultsWaitHookForTesting(DefaultsWaitHook hook);
// Forgets the unit (tests): stops the log file, resets the registry, forgets the volumes' state.
void CloseUnit();
bool IsUnitOpen();
// Absolute host path of the unit directory ("" when none is open).
std::string UnitDir();
// Host path of a driver's state file: <dir>/state/<name>.
std::string UnitStatePath(const std::string& name);

// The volumes, in the order the root lists them.
std::vector<std::u16string> UnitVolumeNames();
// Is a volume inserted? A volume that is not does not exist for the program. "ResidentFlash" and
// "Windows" are present from the start, the removable ones are not until inserted.
void SetVolumePresent(const std::u16string& volume, bool present);
bool IsVolumePresent(const std::u16string& volume);
// Binds a volume to another host folder (a "stick" somewhere else); empty: its own unit folder.
void SetVolumeFolder(const std::u16string& volume, const std::string& hostDir);
// A write-protected volume (a stick with its lock on): it reads as usual, and every call that would
// change something on it fails with ERROR_WRITE_PROTECT. Removing the volume clears the flag.
void SetVolumeReadOnly(const std::u16string& volume, bool readOnly);
bool IsVolumeReadOnly(const std::u16string& volume);
// Called (on the thread that changed it) after a volume was inserted or removed.
using VolumeHook = std::function<void(const std::u16string& volume, bool present)>;
void SetVolumeHook(VolumeHook hook);

// Built-in default files: a unit path and a producer of its bytes. OpenUnit writes every default
// whose file is missing (a temporary file, then a rename); a default registered while a unit is
// open is installed at once. Existing files are never overwritten. The missing ones are all written
// under temporary names first, then synced once, then renamed: a power cut leaves each default
// either absent (written at the next start) or whole.
using UnitDefaultProducer = std::function<bool(std::string* bytes)>;
void RegisterUnitDefault(const std::u16string& unitPath, UnitDefaultProducer producer);
void UnregisterUnitDefault(const std::u16string& unitPath);
// Tests: called at each step of installing defaults ("sync", then "rename <unit path>" per file);
// false stops there as a power cut would (the temporaries stay behind). Empty: no probe.
using DefaultsCopyProbe = std::function<bool(const std::string& step)>;
void SetDefaultsCopyProbeForTesting(DefaultsCopyProbe probe);
// A default copied from a host file (e.g. one the build produced).
void RegisterUnitDefaultCopy(const std::u16string& unitPath, const std::string& hostSource);

// Tests: a fresh unit in a temporary directory, opened for the object's life, then removed.
class ScopedTempUnit {
  public:
    ScopedTempUnit();
    ~ScopedTempUnit();
    ScopedTempUnit(const ScopedTempUnit&) = delete;
    ScopedTempUnit& operator=(const ScopedTempUnit&) = delete;
    const std::string& Dir() const { return m_dir; }
    // Host path of a path relative to the unit directory ("USB Disk/a.txt").
    std::string Host(const std::string& relative) const { return m_dir + "/" + relative; }

  private:
    std::string m_dir;
};

} // namespace plat
