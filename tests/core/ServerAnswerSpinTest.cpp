#include "db/ServerAnswerSpin.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include <dlfcn.h>
#include <poll.h>
#include <time.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

void InThisProgram()
{
}

long ThreadCpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return long(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

// libpq finds the program's poll(), not the C library's: without it the spin never happens.
TEST(ServerAnswerSpinTest, LibrariesCallTheProgramsPoll)
{
    void* found = dlsym(RTLD_DEFAULT, "poll");
    ASSERT_NE(found, nullptr);
    Dl_info where{};
    ASSERT_NE(dladdr(found, &where), 0);
    Dl_info self{};
    ASSERT_NE(dladdr(reinterpret_cast<void*>(&InThisProgram), &self), 0);
    EXPECT_STREQ(where.dli_fname, self.dli_fname);
}

// Whether marked as waiting for the server or not, poll() keeps its promises: a timeout shorter than
// the spin ends on time, data that comes after the spin wakes the sleeper, ready data answers at once.
// What the wait spun is judged on the thread's processor time, which a busy machine does not stretch
// as it does the time the wait took.
TEST(ServerAnswerSpinTest, PollKeepsItsTimeoutsAndAnswers)
{
    auto pollOf = reinterpret_cast<int (*)(pollfd*, nfds_t, int)>(dlsym(RTLD_DEFAULT, "poll"));
    ASSERT_NE(pollOf, nullptr);
    struct Case {
        const char* name;
        int timeoutMs;
        int writeAfterMs; // -1: nothing comes
        int answer;
        int minMs, maxMs;
        int maxCpuMs;
    };
    const int spinMs = kServerAnswerSpinUs / 1000;
    const Case cases[] = {
        {"nothing within a short timeout", 1, -1, 0, 1, 500, spinMs / 2},
        {"nothing within a timeout past the spin", spinMs + 20, -1, 0, spinMs + 20, spinMs + 500, spinMs * 3 / 2},
        {"data after the spin, no timeout", -1, spinMs + 30, 1, spinMs + 30, spinMs + 1000, spinMs * 3 / 2},
        {"data within the spin", 1000, 1, 1, 1, 500, spinMs * 3 / 2},
        {"data already there", 0, 0, 1, 0, 100, spinMs / 2},
    };
    for (const bool marked : {false, true})
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (marked ? ", marked" : ", not marked"));
            int fds[2];
            ASSERT_EQ(pipe(fds), 0);
            if (c.writeAfterMs == 0) {
                ASSERT_EQ(write(fds[1], "x", 1), 1);
            }
            std::thread writer;
            if (c.writeAfterMs > 0)
                writer = std::thread([&] {
                    std::this_thread::sleep_for(milliseconds(c.writeAfterMs));
                    static_cast<void>(write(fds[1], "x", 1));
                });
            pollfd fd{fds[0], POLLIN, 0};
            const auto start = Clock::now();
            const long cpuStartMs = ThreadCpuMs();
            int answer;
            if (marked)
                answer = AwaitingServer([&] { return pollOf(&fd, 1, c.timeoutMs); });
            else
                answer = pollOf(&fd, 1, c.timeoutMs);
            const auto tookMs = std::chrono::duration_cast<milliseconds>(Clock::now() - start).count();
            const long cpuMs = ThreadCpuMs() - cpuStartMs;
            if (writer.joinable())
                writer.join();
            EXPECT_EQ(answer, c.answer);
            EXPECT_EQ(answer == 1, (fd.revents & POLLIN) != 0);
            EXPECT_GE(tookMs, c.minMs);
            EXPECT_LE(tookMs, c.maxMs);
            EXPECT_LE(cpuMs, c.maxCpuMs);
            close(fds[0]);
            close(fds[1]);
        }
}

} // namespace
