/*
 * Decodes one wallpaper at two sizes on a worker thread, with a single job slot guarded by g_lock.
 * StartWallpaperDecode fills the slot and starts the thread; TakeWallpaperDecode waits for it and
 * moves the pictures out when path and width match. Both join the earlier worker before touching
 * the job, so its memory is not freed or read while the thread writes to it.
 */
#include "home/WallpaperDecode.h"

#include <memory>
#include <mutex>
#include <string>

#include "core/AppConfigProxy.h"
#include "core/SettingsStore.h"
#include "home/PanelHome.h"
#include "platform/Com.h"
#include "platform/Kernel.h"
#include "platform/Log.h"

namespace home {

namespace {

constexpr int kPlainHeight = 512;
constexpr int kBlurredWidth = 256, kBlurredHeight = 128, kBlurRadius = 5;

struct Job {
    std::u16string path;
    int plainWidth = 0;
    WallpaperPictures pictures;
};

std::mutex g_lock;
std::unique_ptr<Job> g_job; // guarded by g_lock; the worker owns it until it ends
HANDLE g_worker = nullptr;

DWORD DecodeThread(LPVOID param) {
    auto* job = static_cast<Job*>(param);
    // COM is set up per thread, so the worker needs its own initialization.
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    if (CTextureGL::DecodeImageFile(job->path.c_str(), kBlurredWidth, kBlurredHeight, &job->pictures.blurred))
        CTextureGL::BlurPicture(&job->pictures.blurred, kBlurRadius);
    // Independent of the blurred picture: either one can fail and leave the other usable.
    CTextureGL::DecodeImageFile(job->path.c_str(), job->plainWidth, kPlainHeight, &job->pictures.plain);
    CoUninitialize();
    return 0;
}

// Waits for a running worker; g_lock held.
void JoinWorker() {
    if (!g_worker) return;
    WaitForSingleObject(g_worker, INFINITE);
    CloseHandle(g_worker);
    g_worker = nullptr;
}

} // namespace

const WCHAR* ChooseWallpaper(CSettingsStore* settings) {
    if (!settings) return kDefaultWallpaper;
    const WCHAR* chosen = settings->GetString(Settings::strTexBackgroundName).GetText();
    if (chosen && *chosen && FileExists(chosen)) return chosen;
    settings->SetString(Settings::strTexBackgroundName, kDefaultWallpaper);
    return kDefaultWallpaper;
}

void StartWallpaperDecode(const WCHAR* path, int plainWidth) {
    if (!path) return;
    std::lock_guard<std::mutex> lock(g_lock);
    // Must come before g_job is replaced, since that destroys the job a running worker still
    // writes to.
    JoinWorker();
    g_job = std::make_unique<Job>();
    g_job->path = path;
    g_job->plainWidth = plainWidth;
    g_worker = CreateThread(nullptr, 0, DecodeThread, g_job.get(), 0, nullptr);
    if (!g_worker) {
        DebugPrintf(u"ERR:[%s]: no worker, the page decodes the wallpaper itself\r\n",
                    u"StartWallpaperDecode");
        g_job.reset();
    }
}

bool TakeWallpaperDecode(const WCHAR* path, int plainWidth, WallpaperPictures* out) {
    std::lock_guard<std::mutex> lock(g_lock);
    JoinWorker();
    // Empties the slot even when the request does not match, so a decode can be taken only once.
    std::unique_ptr<Job> job = std::move(g_job);
    if (!job || !path || !out || job->path != path || job->plainWidth != plainWidth) return false;
    *out = std::move(job->pictures);
    return true;
}

} // namespace home
