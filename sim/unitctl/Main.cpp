// unitctl: the remote control of a running virtual unit. Sends its arguments as one request line
// to "<unit>/unitctl.sock", prints the answer and exits with the status the unit gave.
//   unitctl [--unit DIR] mcu key home
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include "sim/ControlServer.h"

namespace {

// The arguments are checked and joined into a line, which goes over a Unix stream socket; the
// answer is then collected until the peer closes, an error or timeout occurs, or a size limit is
// passed. What can be refused locally is refused before the socket is made, with the usage status,
// while failures from then on give CTL_FAILED. An answer starts with a decimal status and a
// newline, and the text after them goes to stdout or stderr depending on that status.
constexpr size_t kMaxWord = 256;

// Printed for --help and -h without contacting a unit. The plain word "help" is not handled here:
// it is sent like other commands, so its answer comes from the running unit.
const char kHelp[] =
    "usage: unitctl [--unit DIR] COMMAND [ARGS...]\n"
    "Plays the car and the unit's devices for a running virtual unit (default DIR ./unit).\n"
    "  mcu key NAME|ID [press] | mcu key release | mcu keys   keys on the MCU side\n"
    "  mcu reverse on|off | mcu ignition on|off             reverse gear, ignition (off: idle, then the\n"
    "                                                        MCU cuts the unit; on starts it again)\n"
    "  mcu status [ID VALUE]                                 report a status (alone: the audio values held)\n"
    "  mcu volume up|down | mcu log [clear]                  volume knob, frames the MCU received\n"
    "  mcu update-log | mcu update-ack normal|fail|wrong|silent [N]  the firmware the MCU took, chunk answers\n"
    "  mcu stw | mcu stw learn KEY VALUE RES | mcu stw new on|off  the steering-wheel keys the MCU learned\n"
    "  touch X Y | touch drag X1 Y1 X2 Y2 MS | touch pinch AX AY BX BY CX CY DX DY MS\n"
    "  touch doubletap X Y | touchkey NAME touches (pinch: two fingers from A, B to C, D)\n"
    "  storage insert usb|usb2|card|gps [FOLDER] [--read-only] | storage remove NAME | storage list\n"
    "  audio                                                 the audio codec's owner source, stack, volume, ducking, mute\n"
    "  radio | radio stations FILE|default | radio ber PCT  the tuner's state, its station table, RDS errors\n"
    "  upd log | upd clear | upd fail CODE [COUNT]           the update driver's calls, refused calls\n"
    "  navi prompt MS | navi on [MODE] | navi off | navi enable on|off   navigation speech\n"
    "  voice on|off|duck                                     voice recognition\n"
    "  call STATE [carplay] [idle]                           a phone-call state (0 idle .. 7)\n"
    "  carplay arrive|remove | carplay TYPE VALUE | aa TYPE VALUE   projection sessions\n"
    "  carplay plug|unplug|modes|duck|siri|call|time|video|mac|status|log|help   the CarPlay library's phone\n"
    "  aa connect|disconnect|focus N|video N|navi N|voice N|playback start|stop T|pair ADDR|log\n"
    "                                            the simulated Android Auto phone (aa help)\n"
    "  ta on|off | speed KMH                                 traffic announcement, vehicle speed\n"
    "  source audio CODE [force] | source available INDEX VALUE   a source page's requests\n"
    "  camera [status] | camera request [on|off]             the camera side: rear view without the MCU\n"
    "  i2c [chip]                                            the I2C bus's calls and the coprocessor model\n"
    "  ipod plug|unplug|log|status|ids off                   the iPod on \"ZRV1:\" and \"COM1:\"\n"
    "  ipod send LINGO CMD [HEX...]                          one iAP1 frame to the accessory\n"
    "  ipod fault garbage|badsum|short|maxpayload|midframe on|off\n"
    "  ipod identify idps|legacy | ipod auth                 IDPS or the older identification; authenticate\n"
    "  ipod play|pause|next|prev | ipod track [N]            the iPod's buttons; the playing track, or play N\n"
    "  ipod skew PPM                                         the iPod's audio clock offset (parts per million)\n"
    "  ipod library FILE|default                             the iPod's database: a text file, one track a line\n"
    "       title|artist|album|genre|composer|seconds|rate|kind|playlist,playlist   (kind music, audiobook,\n"
    "       podcast or video; fields left out at the end take defaults; # starts a comment line)\n"
    "  ipod db [CATEGORY] | ipod fault outoforder|missing on|off   the database walk; records reordered or dropped\n"
    "  ipod uimode legacy|current | ipod apps [ID...] | ipod launch confirm|noconfirm   extended mode, launches\n"
    "  ipod session open|close ID | ipod session data ID [HEX...]   an iPod app's data session\n"
    "  ipod hid report [HEX...] | ipod hid refuse on|off | ipod voiceover on|off|volume N|rate N   remote control\n"
    "  leds                                                  the ten LEDs' colours\n"
    "  memory                                                the program's heap in use, resident size, GL textures\n"
    "  memory profile [PERCENT]                              sanitizer build: the live heap by allocation stack\n"
    "  memory trim                                           plain build: the allocator's free pages given back\n"
    "                                                        (the largest PERCENT, default 90) to the program's stderr\n"
    "  phone power on|off                                    the car's Bluetooth switch (the settings page's)\n"
    "  phone list|use N|status|log [clear]|discoverable on|off|range on|off|pair|connect|disconnect|drop\n"
    "  phone ring NUMBER|dial NUMBER|answer|hangup [ID]|music play|pause|next|prev|drift PPM\n"
    "  phone contacts FILE|pbap abort|battery N|signal N|service N|operator NAME   the virtual phones\n"
    "  mhl connect|disconnect|status 0|4|5|10 | mhl codes    the phone cable link; codes the program sent\n"
    "  easyconnect plug|unplug|adb 0|1|status                the easy-connect phone's cable and debug bridge\n"
    "  factory TYPE VALUE | factory touch buttons|draw      factory commands; the touch test's stages\n"
    "  settings [WORD [VALUE]]                               the settings record by word and name; sets one\n"
    "  help                                                  the commands the running unit offers\n";

// Returns the status as well as printing, so that main can leave with "return Usage()".
int Usage() {
    std::fprintf(stderr, "usage: unitctl [--unit DIR] COMMAND [ARGS...]   (unitctl help lists the commands)\n");
    return sim::CTL_USAGE;
}

} // namespace

int main(int argc, char** argv) {
    std::string unit = "./unit";
    int i = 1;
    // Recognised only as the first argument; further along, "--unit" is sent to the unit as an
    // ordinary word.
    if (i < argc && std::strcmp(argv[i], "--unit") == 0) {
        if (i + 1 >= argc) return Usage();
        unit = argv[i + 1];
        i += 2;
    }
    // Looked for after the optional --unit DIR and before the first command word, so a later "-h"
    // belongs to the command.
    if (i < argc && (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0)) {
        std::fputs(kHelp, stdout);
        return 0;
    }
    if (i >= argc) return Usage();
    std::string line;
    for (; i < argc; ++i) {
        const size_t n = std::strlen(argv[i]);
        // An empty argument would leave nothing but a doubled space in the joined line, so it is
        // refused rather than lost. The number in the message is the argv index: after "--unit
        // DIR" the first command word is argument 3.
        if (n == 0 || n > kMaxWord) {
            std::fprintf(stderr, "unitctl: argument %d is empty or longer than %zu bytes\n", i, kMaxWord);
            return sim::CTL_USAGE;
        }
        for (size_t k = 0; k < n; ++k) {
            // Without the cast, bytes from 0x80 up would be negative where char is signed and
            // would fail the test below 0x20. With it, UTF-8 text passes.
            const unsigned char c = static_cast<unsigned char>(argv[i][k]);
            // Words are joined by single spaces and the request ends at a newline, so an argument
            // holding "a b" could not be told from two arguments, and an embedded newline would
            // end the request early.
            if (c < 0x20 || c == 0x7F || c == ' ') {
                std::fprintf(stderr, "unitctl: argument %d holds a space or control character\n", i);
                return sim::CTL_USAGE;
            }
        }
        if (!line.empty()) line += ' ';
        line += argv[i];
    }
    // The extra one counts the newline added just before sending; a request of exactly
    // CTL_MAX_REQUEST bytes with its newline still passes.
    if (line.size() + 1 > sim::CTL_MAX_REQUEST) {
        std::fprintf(stderr, "unitctl: request too long\n");
        return sim::CTL_USAGE;
    }
    const std::string path = unit + "/" + sim::CTL_SOCKET_NAME;
    sockaddr_un addr{};
    // Equality is refused too, because the terminating zero needs a byte: with a 108-byte sun_path
    // the longest path is 107 characters.
    if (path.size() >= sizeof(addr.sun_path)) {
        std::fprintf(stderr, "unitctl: unit path too long: %s\n", path.c_str());
        return sim::CTL_USAGE;
    }
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return sim::CTL_FAILED;
    // Five seconds bound each single send or receive, not the whole exchange, so a unit that
    // accepts the connection but stays silent cannot hang the caller for good.
    timeval tv{5, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof(tv));
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof(tv));
    // The message is printed before the close, which could change errno.
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0) {
        std::fprintf(stderr, "unitctl: no unit running at %s (%s)\n", unit.c_str(), std::strerror(errno));
        ::close(fd);
        return sim::CTL_FAILED;
    }
    // The sending side is not shut down after the request, so this newline is what marks its end.
    line += '\n';
    // MSG_NOSIGNAL turns a peer that has gone away into an error return instead of a SIGPIPE that
    // would kill the process. A partial send counts as a failure and is not continued.
    if (::send(fd, line.data(), line.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(line.size())) {
        std::fprintf(stderr, "unitctl: send failed\n");
        ::close(fd);
        return sim::CTL_FAILED;
    }
    std::string reply;
    char buf[4096];
    // The answer carries no length: a receive of 0, meaning the peer has closed, is its normal
    // end.
    for (;;) {
        ssize_t r = ::recv(fd, buf, sizeof(buf), 0);
        if (r > 0) {
            reply.append(buf, static_cast<size_t>(r));
            // Bounds the memory a reply can take. The 16 spare bytes more than cover the status
            // line, which is at most three digits and a newline.
            if (reply.size() > sim::CTL_MAX_REPLY + 16) break;
            continue;
        }
        // A signal only interrupted the wait, so the receive is repeated; other errors, the
        // timeout among them, end the loop.
        if (r < 0 && errno == EINTR) continue;
        break;
    }
    ::close(fd);
    const size_t nl = reply.find('\n');
    // The status must have one to three digits. A connection closed without a byte also lands
    // here, since no newline is found.
    if (nl == std::string::npos || nl == 0 || nl > 3) {
        std::fprintf(stderr, "unitctl: no answer from the unit\n");
        return sim::CTL_FAILED;
    }
    int status = 0;
    for (size_t k = 0; k < nl; ++k) {
        if (reply[k] < '0' || reply[k] > '9') {
            std::fprintf(stderr, "unitctl: bad answer from the unit\n");
            return sim::CTL_FAILED;
        }
        // For "12" the value goes from 0 to 1 and then to 1 * 10 + 2 = 12. Three digits give at
        // most 999, so it cannot overflow.
        status = status * 10 + (reply[k] - '0');
    }
    // The text is written by length, so zero bytes in it do not cut it short. For "2\nusage\n" the
    // newline is at index 1, and the 8 - 1 - 1 = 6 bytes from index 2 go to stderr.
    std::fwrite(reply.data() + nl + 1, 1, reply.size() - nl - 1, status == 0 ? stdout : stderr);
    // A process exit status keeps only its low 8 bits, so 256 would reach the shell as 0 and look
    // like success; larger values therefore become CTL_FAILED.
    return status > 255 ? sim::CTL_FAILED : status;
}
