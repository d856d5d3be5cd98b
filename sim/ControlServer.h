// The virtual unit's control socket: "unitctl" connects to "<unit>/unitctl.sock", sends one
// request line and gets back an exit status and a short text. Simulators add their commands.
#pragma once

#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace sim {

// Runs a command's arguments (the words after its name); returns the exit status and fills reply.
using ControlHandler = std::function<int(const std::vector<std::string>& args, std::string* reply)>;

// Exit statuses shared by every command.
constexpr int CTL_OK = 0;
constexpr int CTL_FAILED = 1; // understood but could not be done
constexpr int CTL_USAGE = 2;  // not understood

// The wire form: the client sends one line (at most CTL_MAX_REQUEST bytes with its "\n"); the
// server answers "<status>\n<text>" and closes.
constexpr size_t CTL_MAX_REQUEST = 1024;
constexpr size_t CTL_MAX_ARGS = 16;
constexpr size_t CTL_MAX_REPLY = 64 * 1024;
// The socket's name inside the unit directory.
constexpr const char* CTL_SOCKET_NAME = "unitctl.sock";

class ControlServer {
  public:
    ControlServer();
    ~ControlServer();
    ControlServer(const ControlServer&) = delete;
    ControlServer& operator=(const ControlServer&) = delete;

    // Listens on path (mode 0600; only peers of this user are served). False with a log line when
    // the socket cannot be made.
    bool Start(const std::string& path);
    void Stop();
    std::string SocketPath() const { return m_path; }

    void RegisterCommand(const std::string& name, ControlHandler handler);
    void UnregisterCommand(const std::string& name);
    // Runs one request line as the socket does.
    int Execute(const std::string& line, std::string* reply);

  private:
    void Serve();
    void HandleClient(int fd);

    std::string m_path;
    int m_listen = -1;
    int m_wake = -1;
    std::thread m_thread;
    std::atomic<bool> m_running{false};
    std::mutex m_lock;
    std::map<std::string, ControlHandler> m_commands;
};

// Splits a request line into words; false when it holds control characters or too many words.
bool SplitRequest(const std::string& line, std::vector<std::string>* words);

} // namespace sim
