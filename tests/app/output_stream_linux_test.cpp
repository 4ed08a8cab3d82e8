// Output off the update's path: a reader that stops reading gets, once it
// reads again, every record but the progress ones in order and the latest
// progress; a stream that cannot be written loses the rest and says why.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "app/console/output_stream.h"

namespace {

TEST(OutputStream, ALaggingReaderGetsEveryRecordAndTheLatestProgress) {
    int fds[2];
    ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
    ASSERT_GT(fcntl(fds[1], F_SETPIPE_SZ, 4096), 0);
    FILE *out = fdopen(fds[1], "w");
    ASSERT_NE(out, nullptr);
    std::string expected;
    {
        OutputStream stream(out);
        // Far more than the pipe holds, with nobody reading: none of it waits.
        for (int i = 0; i < 2000; i++) {
            const std::string status = "status " + std::to_string(i) + "\n";
            stream.Write(status);
            expected += status;
            stream.WriteProgress("progress " + std::to_string(i) + "\n");
        }
        stream.Write("outcome\n");
        expected += "outcome\n";
        // Now the reader reads, and the stream drains as it goes.
        std::string got;
        char bytes[65536];
        const std::string last = "outcome\n";
        while (got.size() < last.size() ||
               got.compare(got.size() - last.size(), last.size(), last)) {
            const ssize_t n = read(fds[0], bytes, sizeof bytes);
            ASSERT_GT(n, 0);
            got.append(bytes, size_t(n));
        }
        stream.Drain();
        fclose(out);
        close(fds[0]);

        // The records that are not progress, every one, in order.
        std::string kept;
        size_t progress = 0;
        std::string lastProgress;
        for (size_t at = 0; at < got.size();) {
            const size_t end = got.find('\n', at) + 1;
            const std::string line = got.substr(at, end - at);
            if (line.rfind("progress ", 0) == 0) {
                progress++;
                lastProgress = line;
            } else {
                kept += line;
            }
            at = end;
        }
        EXPECT_EQ(kept, expected);
        EXPECT_GE(progress, 1u);
        EXPECT_LT(progress, 2000u) << "no progress record was merged";
        // The latest figures were not merged away.
        EXPECT_NE(got.find("progress 1999\n"), std::string::npos);
        EXPECT_FALSE(stream.Lost());
    }
}

TEST(OutputStream, AStreamThatCannotBeWrittenLosesTheRestAndSaysWhy) {
    FILE *full = fopen("/dev/full", "w");
    ASSERT_NE(full, nullptr);
    OutputStream stream(full);
    for (int i = 0; i < 100; i++)
        stream.Write(std::string(1000, 'x') + "\n");
    stream.Drain();
    EXPECT_TRUE(stream.Lost());
    EXPECT_EQ(stream.LostError(), ENOSPC);
    EXPECT_EQ(LostOutputLine(stream), "kyvaprog: output was lost: No space left on device\n");
    fclose(full);

    FILE *null = fopen("/dev/null", "w");
    ASSERT_NE(null, nullptr);
    OutputStream fine(null);
    fine.Write("text\n");
    fine.Drain();
    EXPECT_FALSE(fine.Lost());
    EXPECT_EQ(LostOutputLine(fine), "");
    fclose(null);
}

} // namespace
