#include "ServerAnswerSpin.h"

#include <algorithm>
#include <chrono>
#include <ctime>

#include <poll.h>

// A statement's answer mostly comes within a few milliseconds. A thread asleep in poll() is woken for
// it only after the processor it sleeps on has been woken, which on a virtual machine costs more than
// a short statement takes, and the program's operations are runs of short statements. libpq offers no
// hook for its wait, so the program defines poll() itself: on a thread marked as waiting for the
// server it asks the socket again and again for a moment, then sleeps as libpq would have; every other
// caller goes straight through.

namespace {

thread_local int t_waitingForServer = 0;

constexpr std::chrono::microseconds kSpin{kServerAnswerSpinUs};

int Sleep(pollfd* fds, nfds_t count, int timeoutMs)
{
    if (timeoutMs < 0)
        return ppoll(fds, count, nullptr, nullptr);
    const timespec timeout{timeoutMs / 1000, long(timeoutMs % 1000) * 1000000L};
    return ppoll(fds, count, &timeout, nullptr);
}

} // namespace

CServerAnswerSpin::CServerAnswerSpin()
{
    ++t_waitingForServer;
}

CServerAnswerSpin::~CServerAnswerSpin()
{
    --t_waitingForServer;
}

extern "C" __attribute__((visibility("default"))) int poll(pollfd* fds, nfds_t count, int timeoutMs)
{
    if (t_waitingForServer == 0 || timeoutMs == 0)
        return Sleep(fds, count, timeoutMs);
    const auto start = std::chrono::steady_clock::now();
    const timespec zero{0, 0};
    for (;;) {
        if (const int ready = ppoll(fds, count, &zero, nullptr); ready != 0)
            return ready;
        const auto spun = std::chrono::steady_clock::now() - start;
        if (spun >= kSpin)
            break;
        if (timeoutMs > 0 && spun >= std::chrono::milliseconds(timeoutMs))
            return 0;
    }
    if (timeoutMs < 0)
        return Sleep(fds, count, -1);
    const auto left = std::chrono::milliseconds(timeoutMs)
        - std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    return Sleep(fds, count, int(std::max<long long>(left.count(), 0)));
}
