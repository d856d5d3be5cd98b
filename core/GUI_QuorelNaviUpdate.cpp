// The navigation-update program's path from other programs. Its old form carried a pointer to the
// text in lParam, which let any program that finds the window name any file to start; the path now
// comes only inside a WM_COPYDATA message over the window bus and must lie on a unit volume.
#include <string>

#include "core/GUI_Quorel.h"
#include "core/Messages.h"
#include "core/PanelId.h"
#include "devices/update/PanelNaviUpdate.h"
#include "platform/Files.h"
#include "platform/Log.h"
#include "platform/Unit.h"

namespace {

char16_t Lower(char16_t c) {
    return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c - u'A' + u'a') : c;
}

bool SameName(const std::u16string& a, const std::u16string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (Lower(a[i]) != Lower(b[i])) return false;
    return true;
}

// "\<volume>\<name>...": a volume of the unit, no "." or ".." component, no empty component, no
// forward slash or control character. Why not, in *why.
bool IsProgramPathOnAVolume(const std::u16string& path, const char16_t** why) {
    if (path.size() < 3 || path[0] != u'\\') {
        *why = u"not a unit path";
        return false;
    }
    std::vector<std::u16string> parts;
    size_t at = 1;
    while (at <= path.size()) {
        size_t next = path.find(u'\\', at);
        if (next == std::u16string::npos) next = path.size();
        parts.push_back(path.substr(at, next - at));
        at = next + 1;
    }
    for (char16_t c : path)
        if (c < 0x20 || c == u'/') {
            *why = u"a character a path cannot hold";
            return false;
        }
    for (const std::u16string& p : parts)
        if (p.empty() || p == u"." || p == u"..") {
            *why = u"an empty, . or .. component";
            return false;
        }
    if (parts.size() < 2) {
        *why = u"no file on a volume";
        return false;
    }
    bool known = false;
    for (const std::u16string& v : plat::UnitVolumeNames())
        known = known || SameName(v, parts[0]);
    if (!known) {
        *why = u"not a volume of the unit";
        return false;
    }
    std::string host;
    if (!plat::MapUnitPath(path.c_str(), &host)) {
        *why = u"the volume or a folder is missing";
        return false;
    }
    return true;
}

} // namespace

LRESULT CGUI_Quorel::OnNaviUpdateText(WPARAM, LPARAM) {
    DebugPrintf(u"WAR:[CGUI_Quorel::OnNaviUpdateText]: refused: the path comes only as WM_COPYDATA\r\n");
    return 0;
}

BOOL CGUI_Quorel::OnNaviUpdateCopyData(const void* data, DWORD size, DWORD senderPid) {
    const char16_t* why = nullptr;
    std::u16string path;
    if (senderPid == 0) {
        why = u"no sender the window bus vouches for";
    } else if (!data || size == 0 || size % 2 != 0 || size > MAX_PATH * sizeof(WCHAR)) {
        why = u"not UTF-16 text of a path's length";
    } else {
        const auto* text = static_cast<const char16_t*>(data);
        const size_t n = size / 2;
        size_t len = 0;
        while (len < n && text[len])
            ++len;
        path.assign(text, len);
        if (len >= MAX_PATH)
            why = u"too long";
        else
            IsProgramPathOnAVolume(path, &why);
    }
    if (why) {
        DebugPrintf(u"WAR:[CGUI_Quorel::OnNaviUpdateText]: refused from process %u: %s\r\n",
                    static_cast<unsigned>(senderPid), why);
        return FALSE;
    }
    const DWORD id = MAKE_PANEL_ID(UI_CLASS_NAVI_UPDATE, 0);
    if (!FindPanel(id)) CreatePanel(id);
    auto* page = static_cast<CPanelNaviUpdate*>(FindPanel(id));
    if (!page) return FALSE;
    page->SetProgramPath(path.c_str());
    DebugPrintf(u"MSG:[CGUI_Quorel::OnNaviUpdateText]: %s from process %u\r\n", path.c_str(),
                static_cast<unsigned>(senderPid));
    return TRUE;
}
