#include "media/MediaControl.h"

#include "core/Messages.h"
#include "media/PanelMediaWrapper.h"
#include "sim/ControlServer.h"

using sim::CTL_FAILED;
using sim::CTL_OK;
using sim::CTL_USAGE;

namespace {

const char kUsage[] =
    "usage: media [state] | media select usb|usb2|card | media play|pause|next|prev|stop |\n"
    "       media video normal|full (the video window's size)\n";

} // namespace

int RunMediaCommand(const std::vector<std::string>& args, std::string* reply) {
    HWND wnd = CPanelMediaWrapper::GetControllerWindow();
    if (!args.empty() && args[0] == "--help") {
        *reply = kUsage;
        return CTL_OK;
    }
    if (!wnd) {
        *reply = "no media controller\n";
        return CTL_FAILED;
    }
    if (args.empty() || args[0] == "state") {
        std::string state;
        DWORD_PTR result = 0;
        if (!SendMessageTimeout(wnd, CPanelMediaWrapper::MSG_DESCRIBE, 0, reinterpret_cast<LPARAM>(&state), 0,
                                2000, &result) ||
            !result) {
            *reply = "the media controller does not answer\n";
            return CTL_FAILED;
        }
        *reply = state;
        return CTL_OK;
    }
    if (args[0] == "video" && args.size() == 2 && (args[1] == "normal" || args[1] == "full")) {
        if (!PostMessage(wnd, CPanelMediaWrapper::MSG_VIDEO_SIZE, args[1] == "full" ? 1 : 0, 0)) {
            *reply = "the media controller does not answer\n";
            return CTL_FAILED;
        }
        *reply = "ok\n";
        return CTL_OK;
    }
    WPARAM command = 0;
    LPARAM param = 0;
    const std::string& a = args[0];
    if (a == "select" && args.size() == 2) {
        command = 2;
        param = args[1] == "usb" ? 8 : args[1] == "usb2" ? 14 : args[1] == "card" ? 9 : 0;
    } else if (args.size() == 1) {
        command = 4;
        param = a == "stop" ? 0 : a == "play" ? 1 : a == "pause" ? 2 : a == "next" ? 3 : a == "prev" ? 4 : -1;
    }
    if (command == 0 || param < 0 || (command == 2 && param == 0)) {
        *reply = kUsage;
        return CTL_USAGE;
    }
    if (!PostMessage(wnd, CPanelMediaWrapper::MSG_COMMAND, command, param)) {
        *reply = "the media controller does not answer\n";
        return CTL_FAILED;
    }
    *reply = "ok\n";
    return CTL_OK;
}
