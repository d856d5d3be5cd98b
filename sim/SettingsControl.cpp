/*
 * Carries a settings command to the settings window as a message, so that the window's own thread
 * reads or changes the record, and passes its answer back as the reply.
 */
#include "sim/SettingsControl.h"

#include "platform/Window.h"
#include "settings/SettingsControl.h"
#include "sim/ControlServer.h"

namespace sim {
namespace {

constexpr UINT kAnswerMs = 2000;

const char kUsage[] =
    "usage: settings [WORD [VALUE]]   the settings record: every value, the value of WORD (its number or\n"
    "       name), or WORD set to VALUE as a settings page sets it (numbers decimal or 0x hex, floats,\n"
    "       text; binary values as hex bytes). The registry gets it when the unit saves its settings.\n";

} // namespace

int RunSettingsCommand(const std::vector<std::string>& args, std::string* reply) {
    if (!args.empty() && (args[0] == "--help" || args[0] == "help")) {
        *reply = kUsage;
        return CTL_OK;
    }
    // Looked up on each command, as the window may not exist yet or may be gone again.
    HWND wnd = CSettingsControlWindow::Current();
    if (!wnd || !IsWindow(wnd)) {
        *reply = "no settings screen yet\n";
        return CTL_FAILED;
    }
    std::string word, value, answer;
    SettingsControlRequest request{nullptr, nullptr, &answer};
    if (!args.empty()) {
        word = args[0];
        request.word = &word;
    }
    // A text value may hold spaces: the words after the name, one space apart.
    for (size_t i = 1; i < args.size(); ++i)
        value += (i > 1 ? " " : "") + args[i];
    // Set by the number of words, not by the text: an empty VALUE is still a set, while a lone
    // WORD is a query.
    if (args.size() > 1) request.value = &value;
    const UINT msg = request.value ? SETTINGS_CTL_SET : SETTINGS_CTL_DESCRIBE;
    DWORD_PTR done = 0;
    if (!SendMessageTimeout(wnd, msg, 0, reinterpret_cast<LPARAM>(&request), SMTO_NORMAL, kAnswerMs, &done)) {
        *reply = "the settings screen does not answer\n";
        return CTL_FAILED;
    }
    *reply = answer;
    // The window refused: an unknown WORD is a usage error, while a known one, or a failed listing
    // of all values, counts as a failure.
    if (!done) return FindSettingValue(word) || word.empty() ? CTL_FAILED : CTL_USAGE;
    return CTL_OK;
}

} // namespace sim
