/*
 * Draws the wallpaper and the tile page as one cached picture and puts the status bar on top in
 * every rendered frame. Initialize obtains the wallpaper textures, from a finished background
 * decode if there is one and otherwise from the file. Render passes the page's alpha and
 * brightness on to the parts, and AddStillFrameKey must list the same values so that the cached
 * picture is renewed when they change. Touches go to the base page and then to the shown sub-page;
 * phone, source and CAN bus changes are handed on to the tiles.
 */
#include "home/PanelHome.h"

#include <algorithm>

#include "core/AppConfigProxy.h"
#include "core/GlobalHelpers.h"
#include "core/PanelId.h"
#include "core/SettingsStore.h"
#include "gl/BarGL.h"
#include "gl/ScreenMetrics.h"
#include "gl/SkinGL.h"
#include "gl/TextureGL.h"
#include "home/HomeSettings.h"
#include "home/WallpaperDecode.h"
#include "platform/Process.h"
#include "platform/Kernel.h"
#include "platform/Log.h"

CPanelHome::CPanelHome() = default;

CPanelHome::~CPanelHome() {
    // Members are destroyed before the base class, so the wallpaper is taken out of the child list
    // while both still exist.
    RemoveChild(&m_wallpaper);
}

BOOL CPanelHome::IsAnimationDone() {
    CPanelGL* sub = ShownSubPanel();
    // The page counts as finished only when the shown sub-page is finished too; with no sub-page
    // its own state decides.
    return CPanelGL::IsAnimationDone() && (!sub || sub->IsAnimationDone());
}

BOOL CPanelHome::IsTransformDone() {
    CPanelGL* sub = ShownSubPanel();
    return CPanelGL::IsTransformDone() && (!sub || sub->IsTransformDone());
}

float CPanelHome::WallpaperLuminance(float backLuminance, float pageLuminance) {
    // A setting of 0.5 with a page at 1.0 gives 0.6. From a product of about 0.83 upwards the
    // result stays at 1.
    return std::min(backLuminance * pageLuminance * 1.2f, 1.0f);
}

BOOL CPanelHome::Initialize(int id, CPanelGL* parentPanel, CSkinGL* skin, CTextGL* textObject, HWND hWnd,
                            HINSTANCE hInstance, HINSTANCE hPrevInstance, LPWSTR lpCmdLine, int nCmdShow) {
    CPanelGL::Initialize(id, parentPanel, skin, textObject, hWnd, hInstance, hPrevInstance, lpCmdLine,
                         nCmdShow);
    ShowStatusBar(1);
    SetEnterAnimation(32);
    SetQuitAnimation(30);
    SetLeaveQuitAnimation(31);
    SetLeaveEnterAnimation(33);

    // Decoded on a worker during start-up where the application object asked for it.
    const WCHAR* path = home::ChooseWallpaper(HomeSettings(this));
    if (skin) {
        home::WallpaperPictures pictures;
        // Taken only for this path and screen width. Otherwise both pictures are decoded from the
        // file right here, which makes Initialize wait for them.
        if (home::TakeWallpaperDecode(path, ScreenMetrics::Width(), &pictures)) {
            const auto add = [skin](int id, const CTextureGL::DecodedPicture& p) {
                // A picture without pixels is skipped; if the plain one is missing, the lookup
                // below finds no new wallpaper.
                if (p.pixels)
                    skin->AddTexture(id, p.pixels, p.width, p.height, p.bytesPerPixel, 0, GL_LINEAR, p.flag);
            };
            add(kTexWallpaperBlurred, pictures.blurred);
            add(kTexWallpaper, pictures.plain);
        } else {
            skin->AddTextureFromFile(kTexWallpaperBlurred, path, 256, 128, 0, GL_LINEAR, 1, 5);
            skin->AddTextureFromFile(kTexWallpaper, path, ScreenMetrics::Width(), 512, 0, GL_LINEAR, 0, 0);
        }
    }
    CTextureGL* wall = skin ? skin->GetTexture(kTexWallpaper) : nullptr;
    if (!wall) DebugPrintf(u"ERR:[%s]: no wallpaper from %s\r\n", u"CPanelHome::Initialize", path);
    m_wallpaper.Initialize(0, this, wall, nullptr, 0);
    int w = 0, h = 0;
    if (wall) wall->GetSize(&w, &h);
    // Stretches the texture to the whole screen, each axis by itself: 1024 x 512 on a 1024 x 600
    // screen gives 1.0 and about 1.17. Without a texture the size stays 0 and the division is left
    // out.
    if (w > 0 && h > 0)
        m_wallpaper.SetScale(static_cast<float>(ScreenMetrics::Width()) / static_cast<float>(w),
                             static_cast<float>(ScreenMetrics::Height()) / static_cast<float>(h), 1.0f,
                             FALSE);
    Transform t;
    // Read after the scale is set and then changed in one field only, so the other values go back
    // as they were. Half a turn about the x axis flips the picture top to bottom.
    m_wallpaper.GetTransform(&t);
    t.rx = -180.0f;
    m_wallpaper.SetBaseTransform(t);

    m_widgetPanel.Initialize(0, this, skin, textObject, hWnd, hInstance, hPrevInstance, lpCmdLine, nCmdShow);
    // The wallpaper and the tiles stay as they are for most frames: one picture of them, with
    // the status bar drawn over it.
    EnableStillCache(1);
    return TRUE;
}

void CPanelHome::Render() {
    if (!BeginRender()) return;
    // Full brightness stands in while no settings are available; AddStillFrameKey uses the same
    // fallback.
    const float back = HomeSettings(this) ? HomeSettings(this)->GetFloat(Settings::fBackLuminance) : 1.0f;
    // Alpha and luminance are set outside the callback, because the callback need not run in a
    // frame that reuses the cached picture.
    m_wallpaper.SetAlpha(m_fAlpha, FALSE);
    m_wallpaper.SetLuminance(WallpaperLuminance(back, m_fLuminance));
    CPanelGL* sub = ShownSubPanel();
    if (sub) sub->SetAlpha(m_fAlpha, FALSE);
    RenderStillPart([this, sub] {
        m_wallpaper.Render();
        if (sub) sub->Render();
    });
    RenderStatusBar(m_fAlpha);
    EndRender();
    if (!m_bFirstFrameLogged) {
        m_bFirstFrameLogged = 1;
        DebugPrintf(u"MSG:[%s]: first frame at %u ms\r\n", u"CPanelHome::Render",
                    static_cast<unsigned>(GetTickCount()));
        // What start-up freed (decoded pictures, file buffers) need not stay resident.
        plat::ReturnFreeHeapMemory();
    }
}

BOOL CPanelHome::AddStillFrameKey(CFrameKeyGL& key) {
    if (!CPanelGL::AddStillFrameKey(key)) return FALSE;
    // What Render sets from outside the objects before drawing them.
    const float back = HomeSettings(this) ? HomeSettings(this)->GetFloat(Settings::fBackLuminance) : 1.0f;
    // Any further value that Render feeds into the still part has to be added here as well, or a
    // change of it could leave the old picture on screen. The computed luminance is used, so two
    // settings that both reach the limit of 1 share a picture.
    key.AddFloat(WallpaperLuminance(back, m_fLuminance));
    key.AddFloat(m_fAlpha);
    key.Add(static_cast<uint64_t>(m_idShownSubPanel));
    return TRUE;
}

BOOL CPanelHome::OnTouchDown(POINT pt) {
    const BOOL r = CPanelGL::OnTouchDown(pt);
    // The sub-page gets the touch whatever the base page answered, and its own answer is dropped.
    if (CPanelGL* sub = ShownSubPanel()) sub->OnTouchDown(pt);
    return r;
}

BOOL CPanelHome::OnTouchUp(POINT pt) {
    const BOOL r = CPanelGL::OnTouchUp(pt);
    if (CPanelGL* sub = ShownSubPanel()) sub->OnTouchUp(pt);
    return r;
}

BOOL CPanelHome::OnTouchMove(POINT pt) {
    const BOOL r = CPanelGL::OnTouchMove(pt);
    if (CPanelGL* sub = ShownSubPanel()) sub->OnTouchMove(pt);
    return r;
}

void CPanelHome::OnBack() {
    const int prev = GetPrevPanel();
    // The low 16 bits of a panel id are the page within its class: 0x1D0000 gives page 0.
    SwitchPage(static_cast<int>(GET_PANEL_CLASS_ID(prev)), prev & 0xFFFF, 1, 0, nullptr, 0);
}

void CPanelHome::OnPhoneCallState(BOOL active, LPARAM kind) {
    // The call state is not among the values this class adds to the frame key, so the change is
    // announced separately.
    NoteChanged();
    m_bPhoneCall = active;
    m_widgetPanel.OnPhoneCallState(active, kind);
}

CWidgetGL* CPanelHome::GetWidget(int code) {
    return m_widgetPanel.GetWidget(code);
}

void CPanelHome::OnAvailableSourceChanged(int index, int value) {
    m_widgetPanel.OnAvailableSourceChanged(index, value);
}

void CPanelHome::OperateWidget(int type, int id, int op, void* data) {
    m_widgetPanel.OperateWidget(type, id, op, data);
}

void CPanelHome::SetCanBusPresent(BOOL present) {
    NoteChanged();
    // Reduced to 0 or 1, so the tiles receive the same value that the public field holds.
    m_bCanBusPresent = present ? 1 : 0;
    m_widgetPanel.SetCanBusPresent(m_bCanBusPresent);
}
