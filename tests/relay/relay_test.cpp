// kyvarelay as the benchmark uses it: two programs on its two pseudo-terminals
// exchange bytes, which arrive intact and not before the line could carry
// them, and the counts it prints on exit match what was sent.
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

// A running kyvarelay with its stdout as a pipe.
struct RelayProcess {
    pid_t pid = -1;
    FILE *out = nullptr;
    std::string host, device;

    explicit RelayProcess(const char *baud) {
        int fds[2];
        if (pipe(fds) != 0)
            return;
        pid = fork();
        if (pid == 0) {
            dup2(fds[1], STDOUT_FILENO);
            close(fds[0]);
            close(fds[1]);
            execl(KYVARELAY_PATH, "kyvarelay", "--baud", baud, static_cast<char *>(nullptr));
            _exit(127);
        }
        close(fds[1]);
        out = fdopen(fds[0], "r");
        host = ReadLine();
        device = ReadLine();
    }
    ~RelayProcess() {
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        if (out)
            fclose(out);
    }

    std::string ReadLine() {
        char line[512];
        if (!out || !fgets(line, sizeof line, out))
            return "";
        line[strcspn(line, "\n")] = '\0';
        return line;
    }

    // Ends the relay and returns its report line.
    std::string Stop() {
        kill(pid, SIGTERM);
        std::string report = ReadLine();
        int status = 0;
        waitpid(pid, &status, 0);
        pid = -1;
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        return report;
    }
};

// Reads n bytes, waiting at most a few seconds for them.
std::vector<uint8_t> ReadBytes(int fd, size_t n) {
    std::vector<uint8_t> got;
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (got.size() < n && std::chrono::steady_clock::now() < give_up) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 100) <= 0)
            continue;
        uint8_t buf[4096];
        const ssize_t r = read(fd, buf, sizeof buf);
        if (r > 0)
            got.insert(got.end(), buf, buf + r);
    }
    return got;
}

TEST(RelayTest, CarriesBothWaysIntactAtTheLineRateAndReportsTheCounts) {
    RelayProcess relay("115200");
    ASSERT_FALSE(relay.host.empty());
    ASSERT_FALSE(relay.device.empty());
    const int host = open(relay.host.c_str(), O_RDWR | O_NOCTTY);
    const int device = open(relay.device.c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(host, 0);
    ASSERT_GE(device, 0);

    // 2304 bytes take 200 ms at 115200 baud; every value, CR, LF and the
    // terminal's control characters among them, must pass unchanged.
    std::vector<uint8_t> request(2304);
    for (size_t i = 0; i < request.size(); ++i)
        request[i] = static_cast<uint8_t>(i * 31);
    const auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(ssize_t(request.size()), write(host, request.data(), request.size()));
    EXPECT_EQ(request, ReadBytes(device, request.size()));
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_GE(took, std::chrono::milliseconds(190)); // a lower bound only

    const std::vector<uint8_t> answer = {0x9B, 0xA8, 0x00, 0x0D, 0x0A, 0x03, 0x9B, 0xB7};
    ASSERT_EQ(ssize_t(answer.size()), write(device, answer.data(), answer.size()));
    EXPECT_EQ(answer, ReadBytes(host, answer.size()));

    close(host);
    close(device);
    const std::string report = relay.Stop();
    EXPECT_NE(std::string::npos, report.find("\"host_to_device\":2304,")) << report;
    EXPECT_NE(std::string::npos, report.find("\"device_to_host\":8,")) << report;
    EXPECT_NE(std::string::npos, report.find("\"turnarounds\":1,")) << report;
}

} // namespace
