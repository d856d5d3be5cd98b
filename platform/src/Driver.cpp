/*
 * Keeps a process-wide table of named devices and turns an open by name into a handle whose reads,
 * writes and control calls reach the registered driver. Names are folded to upper case on the way
 * in and on lookup, so case does not matter. An open checks for a forced refusal first, then a
 * custom opener, then a stream driver, whose handle is wrapped in a file object. Each call on that
 * object first consults the injected faults, which share the table and its lock with the
 * registrations. DeviceIoControl finds the file object from the handle and forwards to it.
 */
#include "platform/Driver.h"

#include <map>
#include <mutex>

#include "platform/Kernel.h"
#include "platform/detail/FileObject.h"

namespace plat {
namespace {

// Folds only ASCII letters, so "com1:" and "COM1:" give the same key while other characters stay
// as they are.
std::u16string Key(const std::u16string& name) {
    std::u16string k = name;
    for (WCHAR& c : k)
        if (c >= u'a' && c <= u'z') c = static_cast<WCHAR>(c - 32);
    return k;
}

struct Faults {
    bool refuse = false;
    DWORD refuseError = ERROR_DEVICE_NOT_CONNECTED;
    int failCalls = 0;
    DWORD failError = ERROR_GEN_FAILURE;
};

// One lock guards all three maps. Faults are separate from registrations, so they can be set
// before a driver exists and they survive its removal.
struct DriverRegistry {
    std::mutex lock;
    std::map<std::u16string, std::shared_ptr<IStreamDriver>> drivers;
    std::map<std::u16string, DeviceOpener> openers;
    std::map<std::u16string, Faults> faults;
};

DriverRegistry& Registry() {
    static DriverRegistry* r = new DriverRegistry;
    return *r;
}

// True (and the last error set) when the device's next call is to fail.
bool TakeInjectedFailure(const std::u16string& key) {
    DriverRegistry& r = Registry();
    std::lock_guard<std::mutex> g(r.lock);
    auto it = r.faults.find(key);
    if (it == r.faults.end() || it->second.failCalls <= 0) return false;
    // The count belongs to the device name, not to a handle. With a count of 2, the next two calls
    // fail even if they come through different open handles, and the third reaches the driver.
    --it->second.failCalls;
    SetLastError(it->second.failError);
    return true;
}

// Ties one open driver handle to its device key. The key is looked up on every call, so faults set
// after the open still take effect.
class DriverFile : public IFileObject {
public:
    DriverFile(std::u16string key, std::unique_ptr<IStreamDriverHandle> handle)
        : m_key(std::move(key)), m_handle(std::move(handle)) {}
    ~DriverFile() override { CloseOnce(); }

    BOOL Read(void* buffer, DWORD size, DWORD* read) override {
        if (TakeInjectedFailure(m_key)) return FALSE;
        return m_handle->Read(buffer, size, read);
    }
    BOOL Write(const void* buffer, DWORD size, DWORD* written) override {
        if (TakeInjectedFailure(m_key)) return FALSE;
        return m_handle->Write(buffer, size, written);
    }
    BOOL IoControl(DWORD code, const void* in, DWORD inSize, void* out, DWORD outSize,
                   DWORD* returned) override {
        if (TakeInjectedFailure(m_key)) return FALSE;
        return m_handle->IoControl(code, in, inSize, out, outSize, returned);
    }
    void OnHandleClosed() override { CloseOnce(); }

private:
    void CloseOnce() {
        // Both closing the handle and destroying the object lead here, and the driver must see a
        // single Close.
        std::call_once(m_closed, [this] { m_handle->Close(); });
    }
    std::u16string m_key;
    std::unique_ptr<IStreamDriverHandle> m_handle;
    std::once_flag m_closed;
};

} // namespace

// A null driver removes the entry. Replacing or removing one does not touch files already open,
// which hold their own driver handle.
void RegisterStreamDriver(const std::u16string& deviceName, std::shared_ptr<IStreamDriver> driver) {
    DriverRegistry& r = Registry();
    std::lock_guard<std::mutex> g(r.lock);
    if (driver)
        r.drivers[Key(deviceName)] = std::move(driver);
    else
        r.drivers.erase(Key(deviceName));
}

void UnregisterStreamDriver(const std::u16string& deviceName) {
    DriverRegistry& r = Registry();
    std::lock_guard<std::mutex> g(r.lock);
    r.drivers.erase(Key(deviceName));
    r.openers.erase(Key(deviceName));
}

std::shared_ptr<IStreamDriver> FindStreamDriver(const std::u16string& deviceName) {
    DriverRegistry& r = Registry();
    std::lock_guard<std::mutex> g(r.lock);
    auto it = r.drivers.find(Key(deviceName));
    return it == r.drivers.end() ? nullptr : it->second;
}

void RegisterDeviceOpener(const std::u16string& deviceName, DeviceOpener opener) {
    DriverRegistry& r = Registry();
    std::lock_guard<std::mutex> g(r.lock);
    if (opener)
        r.openers[Key(deviceName)] = std::move(opener);
    else
        r.openers.erase(Key(deviceName));
}

bool IsDeviceName(const WCHAR* path) {
    if (!path) return false;
    size_t n = 0;
    // Counting stops at 7, so a long path is not scanned to its end and 7 simply means too long.
    while (n < 7 && path[n])
        ++n;
    // Accepts a letter, two or three letters or digits, a final digit and a colon. "COM1:" has 5
    // characters and "COM10:" has 6; "COM1" fails for lack of a colon.
    if (n < 5 || n > 6 || path[n - 1] != u':') return false;
    auto alnum = [](WCHAR c) {
        return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9');
    };
    auto alpha = [](WCHAR c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); };
    if (!alpha(path[0]) || !(path[n - 2] >= u'0' && path[n - 2] <= u'9')) return false;
    for (size_t i = 1; i + 2 < n; ++i)
        if (!alnum(path[i])) return false;
    return true;
}

void SetDriverRefuseOpen(const std::u16string& deviceName, bool refuse, DWORD error) {
    DriverRegistry& r = Registry();
    std::lock_guard<std::mutex> g(r.lock);
    // Creates the entry if needed and changes just the refusal, leaving any pending count of
    // failing calls in place.
    Faults& f = r.faults[Key(deviceName)];
    f.refuse = refuse;
    f.refuseError = error;
}

void SetDriverFailCalls(const std::u16string& deviceName, int n, DWORD error) {
    DriverRegistry& r = Registry();
    std::lock_guard<std::mutex> g(r.lock);
    Faults& f = r.faults[Key(deviceName)];
    f.failCalls = n;
    f.failError = error;
}

namespace detail {

HANDLE OpenDeviceHandle(const WCHAR* name, DWORD access, DWORD share, DWORD creation) {
    std::u16string key = Key(name);
    std::shared_ptr<IStreamDriver> driver;
    DeviceOpener opener;
    {
        // Opener and driver are copied out under the lock and called after it is released, so they
        // can use the registry themselves. The shared pointer keeps the driver alive if it is
        // unregistered meanwhile.
        DriverRegistry& r = Registry();
        std::lock_guard<std::mutex> g(r.lock);
        auto f = r.faults.find(key);
        if (f != r.faults.end() && f->second.refuse) {
            SetLastError(f->second.refuseError);
            return INVALID_HANDLE_VALUE;
        }
        auto o = r.openers.find(key);
        if (o != r.openers.end()) opener = o->second;
        auto d = r.drivers.find(key);
        if (d != r.drivers.end()) driver = d->second;
    }
    if (opener) {
        // Cleared first so that a failed open which sets no error can be told apart and given a
        // default one below.
        SetLastError(ERROR_SUCCESS);
        HANDLE h = opener(access, share, creation);
        // An opener may report failure with null; callers get INVALID_HANDLE_VALUE in both cases.
        if (!h) h = INVALID_HANDLE_VALUE;
        if (h == INVALID_HANDLE_VALUE && GetLastError() == ERROR_SUCCESS)
            SetLastError(ERROR_DEVICE_NOT_CONNECTED);
        return h;
    }
    if (!driver) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    SetLastError(ERROR_SUCCESS);
    std::unique_ptr<IStreamDriverHandle> handle = driver->Open(access, share, creation);
    if (!handle) {
        if (GetLastError() == ERROR_SUCCESS) SetLastError(ERROR_DEVICE_NOT_CONNECTED);
        return INVALID_HANDLE_VALUE;
    }
    HANDLE h = NewHandle(std::make_shared<DriverFile>(key, std::move(handle)));
    // Clears any error the driver left behind during an open that succeeded.
    SetLastError(ERROR_SUCCESS);
    return h;
}

} // namespace detail
} // namespace plat

BOOL DeviceIoControl(HANDLE hDevice, DWORD dwIoControlCode, LPVOID lpInBuffer, DWORD nInBufferSize,
                     LPVOID lpOutBuffer, DWORD nOutBufferSize, LPDWORD lpBytesReturned, LPOVERLAPPED) {
    DWORD dummy = 0;
    // The driver gets a valid place for the byte count even when the caller passes none, and it
    // reads zero if the call fails early.
    DWORD* returned = lpBytesReturned ? lpBytesReturned : &dummy;
    *returned = 0;
    auto obj = plat::LookupHandleAs<plat::IFileObject>(hDevice);
    if (!obj) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    // A size without its buffer would let the driver read or write through a null pointer.
    if ((!lpInBuffer && nInBufferSize) || (!lpOutBuffer && nOutBufferSize)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    return obj->IoControl(dwIoControlCode, lpInBuffer, nInBufferSize, lpOutBuffer, nOutBufferSize, returned);
}
