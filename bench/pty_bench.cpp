// The floor under every serial exchange on this machine: one byte across a
// pseudo-terminal and back between two processes that sleep in poll(), after
// the line has been idle for as long as one exchange keeps it idle at 115200
// (about 19 ms) or at 921600 (about 2 ms). The relay's turn times in the
// results stand on two such crossings per direction.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

namespace {

void wait_readable(int fd) {
    pollfd p{fd, POLLIN, 0};
    poll(&p, 1, -1);
}

void BM_PtyRoundTripAfterIdle(benchmark::State &state) {
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
        state.SkipWithError("no pseudo-terminal");
        return;
    }
    const int slave = open(ptsname(master), O_RDWR | O_NOCTTY);
    termios tio;
    tcgetattr(slave, &tio);
    cfmakeraw(&tio);
    tcsetattr(slave, TCSANOW, &tio);
    const pid_t echo = fork();
    if (echo == 0) {
        char c;
        for (;;) {
            wait_readable(slave);
            if (read(slave, &c, 1) != 1 || write(slave, &c, 1) != 1)
                _exit(0);
        }
    }
    const auto idle = std::chrono::microseconds(state.range(0));
    char c = 'x';
    for (auto _ : state) {
        state.PauseTiming();
        std::this_thread::sleep_for(idle);
        state.ResumeTiming();
        if (write(master, &c, 1) != 1)
            break;
        wait_readable(master);
        benchmark::DoNotOptimize(read(master, &c, 1));
    }
    kill(echo, SIGKILL);
    waitpid(echo, nullptr, 0);
    close(slave);
    close(master);
}

BENCHMARK(BM_PtyRoundTripAfterIdle)
    ->Arg(2000)
    ->Arg(19000)
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime()
    ->Iterations(400);

} // namespace
