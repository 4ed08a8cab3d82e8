// The texts of the terminal front end: numbers, times, rates, the bar
// line at each width, texts cut to a width.
#include <gtest/gtest.h>

#include "app/console/console_frame.h"
#include "app/dialog/kyvaprog_dlg.h"

namespace {

// Checks the exact strings of the terminal front end by calling its text functions on literal
// values and on ConsoleFrame objects filled by hand, with no dialog or clock involved. The bar
// tests reuse one frame, change its fields between calls and compare the line from the closing
// bracket on, which keeps the bar's fill out of the expected texts. The fitting and wrapping tests
// run tables of cases and also measure each result with TextColumns, so a wrong expected string
// cannot hide an overlong row.
TEST(ConsoleFrame, NumbersTimesAndRates) {
    EXPECT_EQ(GroupedNumber(0), "0");
    EXPECT_EQ(GroupedNumber(999), "999");
    EXPECT_EQ(GroupedNumber(1000), "1,000");
    EXPECT_EQ(GroupedNumber(1970967), "1,970,967");
    EXPECT_EQ(DurationText(0), "0:00");
    EXPECT_EQ(DurationText(201), "3:21");
    EXPECT_EQ(DurationText(3599), "59:59");
    // 3723 is 3600 + 2 * 60 + 3; once hours show, the minutes are padded to two digits.
    EXPECT_EQ(DurationText(3723), "1:02:03");
    EXPECT_EQ(DurationText(-5), "0:00");
    // A negative rate stands for an unknown one, while 0 is a real figure and prints as a number.
    EXPECT_EQ(RateText(-1), "-- KB/s");
    EXPECT_EQ(RateText(0), "0.0 KB/s");
    EXPECT_EQ(RateText(9806), "9.8 KB/s");
    // A KB is 1,000 bytes here, and 999,949 is the last value that rounds to 999.9 rather than
    // 1000.0.
    EXPECT_EQ(RateText(999949), "999.9 KB/s");
    EXPECT_EQ(RateText(1250000), "1.2 MB/s");
}

TEST(ConsoleFrame, PercentIsRoundedButNeverAHundredEarly) {
    ConsoleFrame frame;
    frame.total = 1970967;
    // 99.992% would round to 100.0, which must not appear before the last byte is sent.
    frame.sent = 1970800;
    EXPECT_EQ(PercentText(frame), "99.9%");
    frame.sent = 187000; // 9.49%: rounded as the status line's "9.5%"
    EXPECT_EQ(PercentText(frame), "9.5%");
    frame.sent = frame.total;
    EXPECT_EQ(PercentText(frame), "100.0%");
    frame.total = 0; // unknown size: the dialog's figure
    frame.permille = 441;
    EXPECT_EQ(PercentText(frame), "44.1%");
}

TEST(ConsoleFrame, TextsAreCutToTheWidthAtCodePoints) {
    const char e[] = "\xC3\xA9";        // two bytes, one column
    // As many bytes as the wide character below but only one column, so a width taken from byte
    // counts fails here.
    const char sign[] = "\xE2\x82\xAC"; // three bytes
    const char ell[] = "\xE2\x80\xA6";
    const char wide[] = "\xE4\xB8\xAD";      // U+4E2D, two columns
    const char acute[] = "e\xCC\x81";        // e and a combining accent: one column
    const char smile[] = "\xF0\x9F\x98\x80"; // U+1F600, two columns
    // The ellipsis uses one column of the limit: in 5 columns, "ab" and one wide character take 4
    // and the ellipsis the fifth.
    const struct {
        std::string text;
        int columns;
        std::string fitted;
    } cases[] = {
        {"abcdef", 6, "abcdef"},
        {"abcdefg", 6, std::string("abcde") + ell},
        {std::string(e) + e + e + e, 4, std::string(e) + e + e + e},
        {std::string(e) + e + e + e + e, 4, std::string(e) + e + e + ell},
        {std::string("ab") + sign + sign + "cd", 4, std::string("ab") + sign + ell},
        {std::string(wide) + wide, 4, std::string(wide) + wide},
        {std::string("ab") + wide + wide + "cd", 5, std::string("ab") + wide + ell},
        {std::string("a") + wide + "b", 2, std::string("a") + ell}, // no half a character
        {std::string(acute) + acute + acute + acute + acute, 4,
         std::string(acute) + acute + acute + ell},
        {std::string(smile) + "abc", 3, std::string(smile) + ell},
        {"abc", 1, ell},
        {"abc", 0, ""},
        {"a\x1B[2Jb", 20, "a\xEF\xBF\xBD[2Jb"}, // a control is never sent
        {"a\xFF", 20, "a\xEF\xBF\xBD"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(FitColumns(c.text, c.columns), c.fitted) << c.text << " in " << c.columns;
        EXPECT_LE(TextColumns(FitColumns(c.text, c.columns)), c.columns);
    }
}

TEST(ConsoleFrame, BarKeepsItsWidthWhileTheNumbersGrow) {
    ConsoleFrame frame;
    frame.total = 1970967;
    frame.rate = 9800;
    frame.secondsLeft = 200;
    frame.sent = 200;
    const std::string early = BarLine(frame, 79);
    frame.sent = 1970000;
    frame.rate = 123456;
    frame.secondsLeft = 3000;
    const std::string late = BarLine(frame, 79);
    // The bracket must stay put although the byte count grows from "200" to "1,970,000"; otherwise
    // the bar would change length between redraws.
    EXPECT_EQ(early.find(']'), late.find(']'));
    EXPECT_EQ(early.substr(early.find(']')),
              "]   0.0%  200 of 1,970,967 bytes, 9.8 KB/s, 3:20 left");
    EXPECT_EQ(late.substr(late.find(']')),
              "]  99.9%  1,970,000 of 1,970,967 bytes, 123.5 KB/s, 50:00 left");
    frame.rate = -1;
    frame.secondsLeft = -1;
    EXPECT_NE(BarLine(frame, 79).find("-- KB/s, --:-- left"), std::string::npos);
}

// A narrow terminal keeps the rate and the time left, in short form.
TEST(ConsoleFrame, BarLineNarrowsByDroppingTheLongFormsFirst) {
    ConsoleFrame frame;
    frame.total = 40000;
    frame.sent = 17600;
    frame.rate = 9806;
    frame.secondsLeft = 2;
    // At 50 columns the byte count goes; at 40 the comma and "left" go too.
    const struct {
        int columns;
        const char *tail; // after the bar
    } cases[] = {
        {79, "]  44.0%  17,600 of 40,000 bytes, 9.8 KB/s, 0:02 left"},
        {50, "]  44.0%  9.8 KB/s, 0:02 left"},
        {40, "]  44.0%  9.8 KB/s 0:02"},
        {35, "]  44.0%  9.8 KB/s 0:02"},
    };
    for (const auto &c : cases) {
        const std::string line = BarLine(frame, c.columns);
        // One column stays free, since a row that fills the last column can make a terminal wrap.
        EXPECT_LE(TextColumns(line), c.columns - 1) << line;
        EXPECT_EQ(line.substr(line.find(']')), c.tail) << c.columns << " columns";
    }
    // Too narrow for any bar: the percentage stands alone, without a bracket or padding.
    EXPECT_EQ(BarLine(frame, 22), "44.0%");
    // An ended run shows its elapsed time, 4000 ms as 0:04, in place of the rate and time left.
    frame.ended = true;
    frame.elapsedMs = 4000;
    const std::string ended = BarLine(frame, 40);
    EXPECT_EQ(ended.substr(ended.find(']')), "]  44.0%  in 0:04");
}

TEST(ConsoleFrame, WrapWordsBreaksAtSpacesAndCutsOnlyWhatCannotFit) {
    // A width of 0 turns wrapping off. The indent applies from the second row on and counts
    // towards the width. In the path case "gone" gets its own row because "DI_A10K0 gone" needs 13
    // of 12 columns.
    const struct {
        const char *text;
        int columns;
        int indent;
        std::vector<std::string> rows;
    } cases[] = {
        {"short", 40, 0, {"short"}},
        {"not wrapped at all", 0, 0, {"not wrapped at all"}},
        {"Check the cable and the device's power",
         16,
         0,
         {"Check the cable", "and the device's", "power"}},
        {"COM1: Check the cable and the power",
         16,
         2,
         {"COM1: Check the", "  cable and the", "  power"}},
        {"/dev/serial/by-id/usb-FTDI_A10K0 gone",
         12,
         0,
         {"/dev/serial/", "by-id/usb-FT", "DI_A10K0", "gone"}},
        {"two  spaces", 40, 0, {"two  spaces"}},
        // Wide characters take two columns each.
        {"开始 传输", 5, 0, {"开始", "传输"}},
    };
    for (const auto &c : cases) {
        const std::vector<std::string> rows = WrapWords(c.text, c.columns, c.indent);
        EXPECT_EQ(rows, c.rows) << c.text;
        // The unwrapped case has no width to hold to, so 100 serves as its bound.
        for (const std::string &row : rows)
            EXPECT_LE(TextColumns(row), c.columns > 0 ? c.columns : 100) << row;
    }
}

TEST(ConsoleFrame, OutcomeLines) {
    EXPECT_EQ(OutcomeText(OUTCOME_COMPLETE), "Update complete.");
    EXPECT_EQ(OutcomeText(OUTCOME_ABORTED), "Update aborted.");
    EXPECT_EQ(OutcomeText(OUTCOME_OPEN_FAILED),
              "Update failed: the interface could not be opened.");
    EXPECT_EQ(OutcomeText(OUTCOME_TRANSFER_FAILED),
              "Update failed: the transfer did not complete.");
    EXPECT_EQ(OutcomeText(OUTCOME_OTHER), "Update ended without completing.");
}

} // namespace
