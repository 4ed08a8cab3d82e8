// The live block on a terminal: what the screen holds after a run of
// frames, at a given width, and that nothing scrolls on the way.
#include <gtest/gtest.h>

#include "app/console/live_block.h"
#include "tests/app/fake_terminal.h"

namespace {

const char kTitle[] = "VARNOMETER KYVA Version 3.08";
const uint64_t kSize = 40000;

ConsoleFrame Starting() {
    ConsoleFrame frame;
    frame.title = kTitle;
    frame.lines[0] = "Starting communication - Please wait...";
    frame.running = true;
    frame.progressShown = true;
    frame.total = kSize;
    return frame;
}

// The answer to the chunk that ends at `sent`, at 9.8 KB/s.
ConsoleFrame Chunk(uint64_t sent) {
    ConsoleFrame frame = Starting();
    char line[64];
    snprintf(line, sizeof line, "Status: Sending %llu of 40000 bytes", (unsigned long long)sent);
    frame.lines[0] = line;
    snprintf(line, sizeof line, "Transfer is %.1f%% complete - Success", sent * 100.0 / kSize);
    frame.lines[1] = line;
    frame.permille = int(sent * 1000 / kSize);
    frame.sent = sent;
    frame.rate = 9800;
    frame.secondsLeft = int64_t((kSize - sent + 9799) / 9800);
    return frame;
}

// The run has ended with this text after `sent` bytes in 4.1 s.
ConsoleFrame Ended(const char *text, uint64_t sent) {
    ConsoleFrame frame = Starting();
    frame.lines[0] = text;
    frame.running = false;
    frame.progressShown = false;
    frame.sent = sent;
    frame.ended = true;
    frame.elapsedMs = 4100;
    frame.averageRate = sent / 4.1;
    return frame;
}

struct Step {
    ConsoleFrame frame;
    int resize = 0;        // the terminal's new width before the frame
    const char *echo = ""; // what the terminal echoes before the frame
    bool close = false;    // close the block after the frame
    bool rewrap = false;   // the resize rewraps the rows (else it cuts them)
};

struct BlockCase {
    const char *name;
    int columns;
    std::vector<Step> steps;
    std::vector<std::string> screen; // the text on the screen at the end
    // Where the cursor rests at the end, column 0: the block's start (under
    // the title) while it is open, the line under it once closed.
    int cursorRow = 1;
};

std::vector<Step> Run(std::vector<uint64_t> chunks) {
    std::vector<Step> steps = {{Starting()}};
    for (uint64_t sent : chunks)
        steps.push_back({Chunk(sent)});
    return steps;
}

std::vector<Step> Then(std::vector<Step> steps, std::vector<Step> more) {
    steps.insert(steps.end(), more.begin(), more.end());
    return steps;
}

std::vector<uint64_t> EveryChunk(uint64_t upTo) {
    std::vector<uint64_t> chunks;
    for (uint64_t sent = 200; sent <= upTo; sent += 200)
        chunks.push_back(sent);
    return chunks;
}

const BlockCase kCases[] = {
    {"ProgressRedrawsInPlace",
     80,
     Run(EveryChunk(17600)),
     {kTitle, "Status: Sending 17600 of 40000 bytes", "Transfer is 44.0% complete - Success", "",
      "[#########-------------]  44.0%  17,600 of 40,000 bytes, 9.8 KB/s, 0:03 left"}},
    {"StatusWithFewerLinesLeavesNothingBehind",
     80,
     Then(Run({17600}), {{Ended("Communication had timeout - error!", 17600)}}),
     {kTitle, "Communication had timeout - error!", "", "",
      "[#########-------------]  44.0%  17,600 of 40,000 bytes in 0:04, 4.3 KB/s"}},
    {"CompleteKeepsTheLastStateWithTheElapsedTime",
     80,
     Then(Run({17600, 40000}), {{Ended("Application transfer complete!", kSize), 0, "", true}}),
     {kTitle, "Application transfer complete!", "", "",
      "[######################] 100.0%  40,000 bytes in 0:04, 9.8 KB/s"},
     5},
    {"OpenFailureHasNoBarLine",
     80,
     {{Starting()}, {Ended("Could not open device interface - error!", 0), 0, "", true}},
     {kTitle, "Could not open device interface - error!"},
     4}, // three status lines, no bar line
    {"LongTextIsCutAtACodePoint",
     24,
     {{[] {
         ConsoleFrame frame = Chunk(200);
         frame.lines[1] = "Transfer \xC3\xBC\xC3\xBC\xC3\xBC\xC3\xBC\xC3\xBC complete - Success";
         return frame;
     }()}},
     {"VARNOMETER KYVA Versio\xE2\x80\xA6", "Status: Sending 200 of\xE2\x80\xA6",
      "Transfer \xC3\xBC\xC3\xBC\xC3\xBC\xC3\xBC\xC3\xBC complet\xE2\x80\xA6", "", "0.5%"}},
    {"MidWidthDropsTheBytes",
     45,
     Run({17600}),
     {kTitle, "Status: Sending 17600 of 40000 bytes", "Transfer is 44.0% complete - Success", "",
      "[####-------]  44.0%  9.8 KB/s, 0:03 left"}},
    {"NarrowTerminalShowsThePercentageAlone",
     30,
     Run({17600}),
     {kTitle, "Status: Sending 17600 of 400\xE2\x80\xA6",
      "Transfer is 44.0% complete -\xE2\x80\xA6", "", "44.0%"}},
    {"ResizeRedrawsTheWholeBlock",
     80,
     Then(Run({17600}), {{Chunk(17800), 30}}),
     {kTitle, "Status: Sending 17800 of 400\xE2\x80\xA6",
      "Transfer is 44.5% complete -\xE2\x80\xA6", "", "44.5%"}},
    // Most terminals rewrap on a resize: the old rows, two or three rows
    // each now, are cleared all the same.
    {"NarrowingRewrapsTheOldRowsAndClearsThem",
     80,
     Then(Run({17600}), {{Chunk(17800), 30, "", false, true}}),
     {kTitle, "Status: Sending 17800 of 400\xE2\x80\xA6",
      "Transfer is 44.5% complete -\xE2\x80\xA6", "", "44.5%"}},
    // After the run the failure's texts are read whole: wrapped at words,
    // however narrow the terminal.
    {"NarrowEndWrapsTheTextsAtWords",
     40,
     Then(Run({17600}), {{[] {
                              ConsoleFrame frame = Ended(
                                  "Device can not perform requested function - error!", 17600);
                              frame.lines[1] = "Device returned functional error code: 5";
                              frame.lines[2] = "Restart the device, then try the update again.";
                              return frame;
                          }(),
                          0, "", true}}),
     {kTitle, "Device can not perform requested", "function - error!",
      "Device returned functional error code:", "5", "Restart the device, then try the update",
      "again.", "[#####-------]  44.0%  in 0:04"},
     8},
    {"EchoedCtrlCIsDrawnOver",
     80,
     Then(Run({17600}), {{Ended("User aborted the communication!", 17600), 0, "^C", true}}),
     {kTitle, "User aborted the communication!", "", "",
      "[#########-------------]  44.0%  17,600 of 40,000 bytes in 0:04, 4.3 KB/s"},
     5},
};

void PrintTo(const BlockCase &c, std::ostream *os) {
    *os << c.name;
}

class LiveBlockTest : public ::testing::TestWithParam<BlockCase> {};

TEST_P(LiveBlockTest, ScreenHoldsTheBlockInPlace) {
    const BlockCase &c = GetParam();
    FakeTerminal terminal(c.columns, 12);
    LiveBlock block;
    int columns = c.columns;
    for (const Step &step : c.steps) {
        if (step.resize) {
            columns = step.resize;
            if (step.rewrap)
                terminal.Rewrap(columns);
            else
                terminal.Resize(columns);
        }
        terminal.Write(step.echo);
        std::string out;
        block.Draw(step.frame, columns, &out);
        if (step.close)
            block.Close(&out);
        terminal.Write(out);
        for (const std::string &row : terminal.Screen())
            ASSERT_LT(TextColumns(row), columns) << "a full row may wrap: " << row;
    }
    EXPECT_EQ(terminal.Text(), c.screen);
    EXPECT_TRUE(terminal.Scrollback().empty()) << terminal.Scrollback().size() << " lines";
    EXPECT_TRUE(terminal.Unknown().empty());
    EXPECT_EQ(terminal.CursorRow(), c.cursorRow);
    EXPECT_EQ(terminal.CursorColumn(), 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, LiveBlockTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<BlockCase> &info) {
                             return std::string(info.param.name);
                         });

TEST(LiveBlock, BlockStartsUnderWhatWasOnTheScreen) {
    FakeTerminal terminal(80, 12);
    terminal.Write("$ kyvaprog --console COM1\n");
    LiveBlock block;
    std::string out;
    block.Draw(Chunk(200), 80, &out);
    block.Draw(Chunk(400), 80, &out);
    terminal.Write(out);
    const std::vector<std::string> text = terminal.Text();
    ASSERT_EQ(text.size(), 6u);
    EXPECT_EQ(text[0], "$ kyvaprog --console COM1");
    EXPECT_EQ(text[2], "Status: Sending 400 of 40000 bytes");
}

TEST(LiveBlock, NothingIsDrawnBeforeThereIsAnythingToShow) {
    ConsoleFrame empty;
    LiveBlock block;
    std::string out;
    block.Draw(empty, 80, &out);
    EXPECT_EQ(out, "");
}

} // namespace
