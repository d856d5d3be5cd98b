// Holds SIGPIPE back on this thread for a call into a library that writes to a socket without
// MSG_NOSIGNAL (libxcb): a peer gone before the write then fails the call with EPIPE instead of
// ending the process. A SIGPIPE the held call raised is taken before the old mask comes back; one
// that was pending already is left for the caller.
#pragma once

#include <csignal>
#include <ctime>
#include <pthread.h>

namespace plat::detail {

class SigpipeHold {
  public:
    SigpipeHold() {
        sigemptyset(&m_pipe);
        sigaddset(&m_pipe, SIGPIPE);
        sigset_t pending;
        sigemptyset(&pending);
        m_wasPending = sigpending(&pending) == 0 && sigismember(&pending, SIGPIPE) == 1;
        pthread_sigmask(SIG_BLOCK, &m_pipe, &m_old);
    }
    ~SigpipeHold() {
        if (!m_wasPending) {
            const timespec now{};
            while (sigtimedwait(&m_pipe, nullptr, &now) == SIGPIPE) {
            }
        }
        pthread_sigmask(SIG_SETMASK, &m_old, nullptr);
    }
    SigpipeHold(const SigpipeHold&) = delete;
    SigpipeHold& operator=(const SigpipeHold&) = delete;

  private:
    sigset_t m_pipe;
    sigset_t m_old;
    bool m_wasPending = false;
};

} // namespace plat::detail
