// Database browsing on an attached iPod: the extended interface mode, the walk through the music
// and video database one level at a time along fixed category paths, the entries of a level in
// chunks of ten records, and application launch. Operations run on the UI thread; the message
// handlers run on the receive thread and report through the listener.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

#include "ipod/iap/IapDispatcher.h"

// What the browser reports (receive thread; the operation that triggers it may also report
// from the UI thread for the root and top lists, which need no question to the iPod).
class IapBrowserCallback {
  public:
    virtual ~IapBrowserCallback() = default;
    // Entry i of the top list of the audio hierarchy (0..7); the second value is i again.
    virtual void onNotifyTopItem(uint32_t index, uint32_t category) {}
    // Entry i of the root list (0 audio, 1 video); the second value is i again.
    virtual void onNotifyRootItem(uint32_t index, uint32_t value) {}
    // One database record of the current list.
    virtual void onNotifyRecord(uint32_t index, const std::u16string& name) {}
    // The number of entries of the list now shown.
    virtual void onNotifyRecordCount(uint32_t count) {}
    // 1 when the extended interface mode began, 0 when it ended.
    virtual void onNotifyExtendedMode(int mode) {}
    // 1 when the iPod launched the application, 0 when it refused.
    virtual void onApplicationLaunched(int launched) {}
};

// Hierarchies of the database.
constexpr uint8_t IAP_HIERARCHY_ROOT = 0;
constexpr uint8_t IAP_HIERARCHY_AUDIO = 1;
constexpr uint8_t IAP_HIERARCHY_VIDEO = 2;

// Database categories the walk uses.
constexpr uint8_t IAP_CATEGORY_TOP = 0;
constexpr uint8_t IAP_CATEGORY_TRACK = 5;
constexpr uint8_t IAP_CATEGORY_VIDEO_LEAF = 7;
constexpr uint8_t IAP_CATEGORY_END = 255;

constexpr int IAP_BROWSE_ROWS = 8;
constexpr int IAP_BROWSE_LEVELS = 5;
// The category path of each top-list row (Playlists, Artists, Albums, Genres, Tracks, Composers,
// Audiobooks, Podcasts); 255 ends a row.
extern const uint8_t kIapBrowseStateTable[IAP_BROWSE_ROWS][IAP_BROWSE_LEVELS];
// Root entry -> hierarchy.
extern const uint8_t kIapBrowseRootTable[2];
constexpr uint32_t IAP_CHUNK_RECORDS = 10;

// The browsing handler as its users see it.
class IapBrowser : public IapRefCounted {
  public:
    // Asks for the lingo-4 options and the supported event notifications; the extended
    // interface mode follows from the answers.
    virtual void Start() = 0;
    // Null restores the built-in listener that does nothing.
    virtual void SetListener(IapBrowserCallback* listener) = 0;
    virtual void Select(uint32_t index) = 0;
    virtual void Back() = 0;
    virtual void ResetToRoot() = 0;
    virtual void RequestItems(uint32_t first, uint32_t count) = 0;
    virtual int IsAtRoot() const = 0;
    virtual int IsAtTop() const = 0;
    virtual int IsAtLeaf() const = 0;
    virtual int IsAtTracks() const = 0;
    virtual int IsExtendedMode() const = 0;
    virtual uint8_t GetHierarchy() const = 0;
    virtual uint8_t GetRow() const = 0;
    virtual uint8_t GetLevel() const = 0;
    // 0 while a launch awaits its answer; otherwise sends the request and returns 1. With flag
    // set the iPod is asked to launch with its confirmation (option 2; refused with status 4 it
    // is asked once more without), else without (option 1).
    virtual int LaunchApplication(const std::string& appId, int flag) = 0;
    virtual void LaunchSelectedApplication() = 0;
};

// The handler behind IapBrowser: registers its standing handlers with the dispatcher of the
// process-wide codec at construction and clears that dispatcher when destroyed.
class IapBrowserHandler : public IapBrowser {
  public:
    IapBrowserHandler();
    ~IapBrowserHandler() override;

    void Start() override;
    void SetListener(IapBrowserCallback* listener) override;
    void Select(uint32_t index) override;
    void Back() override;
    void ResetToRoot() override;
    void RequestItems(uint32_t first, uint32_t count) override;
    int IsAtRoot() const override;
    int IsAtTop() const override;
    int IsAtLeaf() const override;
    int IsAtTracks() const override;
    int IsExtendedMode() const override;
    uint8_t GetHierarchy() const override;
    uint8_t GetRow() const override;
    uint8_t GetLevel() const override;
    int LaunchApplication(const std::string& appId, int flag) override;
    void LaunchSelectedApplication() override;

    // The category of the list now shown.
    uint8_t CurrentCategory() const;
    bool LaunchPending() const;

    // Message handlers (receive thread).
    void OnRetSupportedEventNotification(IapRefPtr<IapMessage> m);
    void OnGetSupportedEventNotificationAck(IapRefPtr<IapMessage> m);
    void OnSetUiModeAck(IapRefPtr<IapMessage> m);
    void OnEnterExtendedModeAck(IapRefPtr<IapMessage> m);
    void OnExitExtendedModeAck(IapRefPtr<IapMessage> m);
    void OnHierarchyResetAck(IapRefPtr<IapMessage> m);
    void OnSelectAck(IapRefPtr<IapMessage> m);
    void OnRecordCount(IapRefPtr<IapMessage> m);
    void OnRecord(IapRefPtr<IapMessage> m);
    void OnRetPreferences(IapRefPtr<IapMessage> m);
    void OnSetPreferencesAck(IapRefPtr<IapMessage> m);
    void OnLaunchAck(IapRefPtr<IapMessage> m);

  private:
    enum class Continuation { None, SelectTopRow, Back };
    void SelectRootItem(uint32_t index);
    void SelectItem(uint32_t index);
    // Under m_lock: the two reset commands for the current hierarchy.
    void SendHierarchyReset(Continuation then);
    void SendSelect(uint8_t category, uint32_t record);
    void SendLaunch(uint8_t option, const std::string& appId);
    void SetExtendedMode(int mode);
    uint8_t CategoryAt(uint8_t row, uint8_t level) const;
    IapBrowserCallback* Listener() const { return m_listener.load(); }

    // The UI thread walks while the receive thread answers: one lock over the position, the
    // retrieval window and the launch state. State changes before the command that depends on
    // it is sent; the listener is never called under the lock (it may wait for the UI thread).
    mutable std::mutex m_lock;
    std::atomic<IapBrowserCallback*> m_listener;
    std::atomic<int> m_extendedMode{0};
    uint8_t m_hierarchy = 0;
    uint8_t m_row = 0;
    uint8_t m_level = 0;
    Continuation m_continuation = Continuation::None;
    uint32_t m_windowStart = 0;
    uint32_t m_remaining = 0;
    uint32_t m_chunkSize = 0;
    uint32_t m_received = 0;
    uint8_t m_launchPending = 0;
    std::string m_appId;
};
