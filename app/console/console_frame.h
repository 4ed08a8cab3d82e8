// One moment of the dialog as the terminal front end shows it, and the
// texts made from it: the bar line, the figures of a log's progress line,
// the outcome line. Shared by the live block (a terminal) and the log
// lines (anything else).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "app/dialog/outcome.h"

struct ConsoleFrame {
    std::string title;
    std::string lines[3]; // the status lines as the dialog set them
    bool running = false;
    bool progressShown = false;
    int permille = 0; // the dialog's progress figure, 0 to 1000
    // Bytes the device has taken, of the image's size (0: unknown).
    uint64_t sent = 0;
    uint64_t total = 0;
    int resends = 0;          // refused frames sent again
    double rate = -1;         // bytes per second lately; -1 unknown
    int64_t secondsLeft = -1; // -1 unknown
    // The run has ended: the bar line shows the elapsed time instead.
    bool ended = false;
    int64_t elapsedMs = 0;
    double averageRate = -1;
};

class TransferRate;

// The dialog's progress position in its range as a figure from 0 to 1000.
int ProgressPermille(int pos, int low, int high);
// The figures of a run that has started, at now_ms: rate and time left
// while it runs; its elapsed time and average rate.
void SetRunFigures(ConsoleFrame *frame, const TransferRate &rate, int64_t now_ms, bool ended);

// "1,970,967".
std::string GroupedNumber(uint64_t value);
// "3:21", "0:07", "1:02:03".
std::string DurationText(int64_t seconds);
// "9.8 KB/s" (1 KB = 1000 bytes), "1.2 MB/s"; "-- KB/s" when unknown.
std::string RateText(double bytesPerSecond);

// Part done, 0 to 1: by bytes when the size is known, else by the figure.
double DoneFraction(const ConsoleFrame &frame);
// "44.0%".
std::string PercentText(const ConsoleFrame &frame);
// While running: "17,600 of 40,000 bytes, 9.8 KB/s, 0:02 left". Once
// ended: "40,000 bytes in 0:04, 9.8 KB/s" (or "17,600 of 40,000 bytes in
// 0:02, ..." when it ended early).
std::string FiguresText(const ConsoleFrame &frame);

// Terminal columns that a valid UTF-8 text takes: one per code point, two
// for East Asian wide ones and emoji, none for combining marks.
int TextColumns(const std::string &text);
// TerminalSafe(text) in at most `columns` columns, cut before a code point
// and ended with "…" when it had to be cut.
std::string FitColumns(const std::string &text, int columns);

// TerminalSafe(text) as rows of at most `columns` columns, broken at
// spaces (a word wider than a row is cut where the row ends); rows after
// the first start with `indent` spaces. One row when columns is 0.
std::vector<std::string> WrapWords(const std::string &text, int columns, int indent = 0);

// The bar line in at most `columns` columns:
//   "[#######-------]  44.0%  17,600 of 40,000 bytes, 9.8 KB/s, 0:02 left"
// with the bytes dropped when they do not fit, then the rate and time left
// in short form ("[####--]  44.0%  9.8 KB/s 0:02"), and the percentage alone
// when even that does not.
std::string BarLine(const ConsoleFrame &frame, int columns);

// The last line of a run, by the dialog's outcome code.
std::string OutcomeText(DlgOutcome outcome);
// Its name in the JSON records: "complete", "aborted", "open_failed",
// "transfer_failed", "other".
const char *OutcomeName(DlgOutcome outcome);
