// The dialog as lines in a log: how many, and which.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

#include "app/console/log_lines.h"

namespace {

const char kLock[] = "Status: Connection: Enabled! - Success";

ConsoleFrame Status(const std::string &line1, const std::string &line2 = "") {
    ConsoleFrame frame;
    frame.title = "VARNOMETER KYVA Version 3.08";
    frame.lines[0] = line1;
    frame.lines[1] = line2;
    frame.running = true;
    frame.progressShown = true;
    return frame;
}

// Frames of a whole run of an image of `size` bytes, as the dialog shows
// them: the start, the lock, the signature, every chunk's answer, the
// final unlock's answer and the end.
std::vector<ConsoleFrame> WholeRun(uint64_t size) {
    std::vector<ConsoleFrame> frames = {Status("Starting communication - Please wait..."),
                                        Status(kLock), Status("Status: Signature: 4B59 - Success")};
    for (ConsoleFrame &frame : frames)
        frame.total = size;
    for (uint64_t sent = 0; sent < size;) {
        sent = std::min<uint64_t>(sent + 200, size);
        char line1[80];
        char line2[80];
        snprintf(line1, sizeof line1, "Status: Sending %llu of %llu bytes",
                 (unsigned long long)sent, (unsigned long long)size);
        snprintf(line2, sizeof line2, "Transfer is %.1f%% complete%s", sent * 100.0 / size,
                 sent == size ? "" : " - Success");
        ConsoleFrame frame = Status(line1, line2);
        if (sent == size)
            frame.lines[2] = "Waiting for installation confirmation - Success";
        // The dialog's figure counts the chunk handed over after this one.
        frame.permille = int(std::min<uint64_t>(sent + 200, size) * 1000 / size);
        frame.sent = sent;
        frame.total = size;
        frames.push_back(frame);
    }
    ConsoleFrame unlocked =
        Status("Status: Connection: Disable!", "Application transfer completed! - Success");
    unlocked.permille = 1000;
    unlocked.sent = unlocked.total = size;
    frames.push_back(unlocked);
    ConsoleFrame ended = Status("Application transfer complete!");
    ended.running = false;
    ended.progressShown = false;
    ended.sent = ended.total = size;
    ended.ended = true;
    frames.push_back(ended);
    return frames;
}

std::string Log(const std::vector<ConsoleFrame> &frames, bool everyChange) {
    LogLines log(everyChange);
    std::string out;
    for (const ConsoleFrame &frame : frames)
        log.Write(frame, &out);
    return out;
}

size_t Lines(const std::string &text) {
    return size_t(std::count(text.begin(), text.end(), '\n'));
}

size_t Count(const std::string &text, const std::string &what) {
    size_t count = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        count++;
    return count;
}

TEST(LogLines, WholeImageTakesAFewHundredLines) {
    const std::string log = Log(WholeRun(1970967), false);
    EXPECT_LE(Lines(log), 400u);
    EXPECT_GE(Lines(log), 200u); // every whole percent is there
    EXPECT_EQ(Count(log, "Progress: "), 102u) << "0% to 100%, each once, then the end";
    // Every text that is not a chunk's count, once each, in order.
    size_t from = 0;
    for (const char *text :
         {"VARNOMETER KYVA Version 3.08\n", "Starting communication - Please wait...\n", kLock,
          "Status: Signature: 4B59 - Success\n", "Progress: 1% (",
          "Status: Sending 1970967 of 1970967 bytes\n",
          "Waiting for installation confirmation - Success\n", "Progress: 100% (1,970,967 bytes, ",
          "Application transfer completed! - Success\n", "Application transfer complete!\n",
          "Progress: 100% (1,970,967 bytes in 0:00, "}) {
        const size_t at = log.find(text, from);
        ASSERT_NE(at, std::string::npos) << "missing, or out of order: " << text;
        from = at;
    }
}

TEST(LogLines, ChunkCountsComeWithTheirPercent) {
    // Throttled, the status lines written are the ones of the chunk that
    // reached the new percent, just before its progress line.
    const std::string log = Log(WholeRun(40000), false);
    EXPECT_NE(log.find("Status: Sending 400 of 40000 bytes\nTransfer is 1.0% complete - Success\n"
                       "Progress: 1% (400 of 40,000 bytes, "),
              std::string::npos)
        << log.substr(0, 800);
    EXPECT_EQ(log.find("Status: Sending 600 of 40000"), std::string::npos);
}

TEST(LogLines, EveryChangeWritesEveryChunk) {
    const std::string log = Log(WholeRun(40000), true);
    EXPECT_EQ(Count(log, "Status: Sending "), 200u);
    EXPECT_EQ(Count(log, "Progress: "), 202u) << "the start, then every chunk, then the end";
    EXPECT_NE(log.find("Status: Sending 600 of 40000 bytes\n"), std::string::npos);
}

TEST(LogLines, TextsThatAreNotCountsAreWrittenAtOnce) {
    // A failure in the middle of a percent shows at once, also when it
    // repeats a number of the line before.
    std::vector<ConsoleFrame> frames = WholeRun(1970967);
    frames.resize(10);
    ConsoleFrame failed = Status("Communication had timeout - error!");
    failed.sent = frames.back().sent;
    failed.total = frames.back().total;
    frames.push_back(failed);
    const std::string log = Log(frames, false);
    EXPECT_NE(log.find("Communication had timeout - error!\n"), std::string::npos);
    EXPECT_EQ(Count(log, "Status: Sending "), 1u)
        << "the first chunk's lines, a new kind of text; the others wait for 1%";
}

TEST(LogLines, NewRunStartsItsPercentsAgain) {
    std::vector<ConsoleFrame> frames = WholeRun(2000);
    const std::vector<ConsoleFrame> again = WholeRun(2000);
    frames.insert(frames.end(), again.begin(), again.end());
    const std::string log = Log(frames, false);
    EXPECT_EQ(Count(log, "Progress: 0% ("), 2u);
    EXPECT_EQ(Count(log, "Progress: 100% ("), 4u) << "each run's last chunk and its end";
    EXPECT_EQ(Count(log, "VARNOMETER"), 1u) << "the title only once";
}

TEST(LogLines, TextsAreMadeSafeForATerminal) {
    const std::string log = Log({Status("Status: \x1B[2J")}, false);
    EXPECT_EQ(log.find('\x1B'), std::string::npos);
}

} // namespace
