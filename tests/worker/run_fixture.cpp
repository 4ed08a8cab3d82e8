// Shared checks of whole runs.

#include "run_fixture.h"

namespace {

bool EndsWith(const std::string &text, const std::string &tail) {
    // The size test comes first, since the subtraction would wrap for a text shorter than the
    // tail.
    return text.size() >= tail.size() &&
           text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

} // namespace

// Starts 9B, A2, A9 and repeats only after 256 bytes, because the step 7 is odd.
std::vector<uint8_t> Pattern(size_t size) {
    std::vector<uint8_t> image(size);
    for (size_t i = 0; i < size; ++i)
        image[i] = static_cast<uint8_t>(i * 7 + 0x9B);
    return image;
}

void ExpectExit(const Notice &n, int32_t open, int32_t response, int32_t dev_func_error,
                int32_t thread_result, int32_t exit_status) {
    // Leaves only this helper on a mismatch, before fields of the wrong record are read; the
    // caller goes on.
    ASSERT_EQ(n.type, NOTIFY_EXIT);
    EXPECT_EQ(n.exit.Open, open);
    EXPECT_EQ(n.exit.Response, response);
    EXPECT_EQ(n.exit.DevFuncError, dev_func_error);
    EXPECT_EQ(n.exit.ThreadResult, thread_result);
    EXPECT_EQ(n.exit.ExitStatus, exit_status);
}

void ExpectCompletedUpdate(const std::vector<Notice> &notices, size_t size,
                           const std::string &signature) {
    // Rounds up, so a single byte beyond a full chunk adds one more. The other four notices are
    // the lock, the signature, the completion and the exit: three chunks make seven, with the data
    // at 2 to 4.
    const size_t chunks = (size + UpdateDriver::kChunk - 1) / UpdateDriver::kChunk;
    ASSERT_EQ(notices.size(), chunks + 4);
    EXPECT_EQ(notices[0].type, NOTIFY_DATA);
    EXPECT_GE(notices[0].Result(), 0);
    EXPECT_EQ(notices[0].Text(), "Connection: Enabled! - Success\r\n");
    ASSERT_EQ(notices[1].type, NOTIFY_SIGN);
    EXPECT_GE(notices[1].Result(), 0);
    EXPECT_EQ(notices[1].Text(), "Application signature check - Success\r\n");
    EXPECT_EQ(notices[1].sign.sig_len, signature.size());
    // The record reads as a text of at most 19 characters.
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(notices[1].sign.signature)),
              signature.substr(0, LINK_SIGN_MAX - 1));
    for (size_t i = 0; i < chunks; ++i) {
        const Notice &n = notices[2 + i];
        // The last chunk may be short, so the running total is capped at the image size.
        const size_t end = std::min(size, (i + 1) * UpdateDriver::kChunk);
        const std::string head = "Sending " + std::to_string(end) + " of " + std::to_string(size) +
                                 " bytes\r\nTransfer is ";
        EXPECT_EQ(n.type, NOTIFY_DATA);
        EXPECT_GE(n.Result(), 0);
        // A prefix test; what stands between head and tail is left unchecked.
        EXPECT_EQ(n.Text().rfind(head, 0), 0u) << n.Text();
        EXPECT_TRUE(EndsWith(n.Text(), end == size
                                           ? "Waiting for installation confirmation - Success\r\n"
                                           : "% complete - Success\r\n"))
            << n.Text();
    }
    const Notice &last = notices[chunks + 2];
    EXPECT_EQ(last.type, NOTIFY_DATA);
    // Here -1 marks the normal end of the transfer, and the exit record repeats it as its
    // response.
    EXPECT_EQ(last.Result(), -1);
    EXPECT_EQ(last.Text(), "Connection: Disable!\r\nApplication transfer completed! - Success\r\n");
    ExpectExit(notices.back(), 0, -1, 0, THREAD_COMPLETED, 0);
}

void RunFixture::WaitIdle() {
    // The copy keeps the thread object alive while waiting. The wait itself is done without the
    // lock, so a worker that needs the mutex can still finish.
    std::shared_ptr<PlatThread> thread;
    {
        std::lock_guard<PlatMutex> lock(comm.Mutex);
        thread = comm.Thread;
    }
    if (thread)
        thread->WaitEnded(-1);
    EXPECT_TRUE(comm.IsIdle());
}

std::vector<Notice> RunFixture::UntilExit() {
    std::vector<Notice> notices;
    Notice n;
    // kWaitMs applies to each notice, not to the whole run. On a timeout the list comes back
    // without an exit and may be empty, so callers check it before using back().
    while (TakeNotice(owner, &n, kWaitMs)) {
        notices.push_back(n);
        if (n.type == NOTIFY_EXIT)
            break;
    }
    EXPECT_FALSE(notices.empty());
    if (!notices.empty()) {
        EXPECT_EQ(notices.back().type, NOTIFY_EXIT);
    }
    return notices;
}

// Does not start the worker; the caller must have done so. A run that fails to reach its exit is
// reported, yet the notices gathered are still returned.
std::vector<Notice> RunFixture::Update(const std::vector<uint8_t> &image, int32_t idle_limit) {
    UpdateDriver driver(comm, image);
    driver.Begin(idle_limit);
    std::vector<Notice> notices;
    EXPECT_TRUE(driver.RunToExit(owner, &notices, kWaitMs));
    return notices;
}
