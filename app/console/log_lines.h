// The dialog as lines for a log (output that is not a terminal): the
// version title, the status lines each time they change, and
// "Progress: ..." lines. Throttled, a change of the status lines that only
// moves their numbers on (a chunk's "Sending 17600 of 40000 bytes") waits
// for the next whole percent, and the progress line comes at most once per
// whole percent: a few hundred lines for a whole image; the run's end gets
// one more with its elapsed time and average rate, as the terminal's last
// line. Every change, it writes every change, and a line for each refused
// frame sent again.
#pragma once

#include <string>

#include "app/console/console_frame.h"

class LogLines {
  public:
    explicit LogLines(bool everyChange) : everyChange_(everyChange) {}
    // Appends to *out the lines that `frame` calls for.
    void Write(const ConsoleFrame &frame, std::string *out);

  private:
    void WriteStatus(const ConsoleFrame &frame, std::string *out);

    bool everyChange_;
    std::string shownTitle_;
    std::string shownLines_[3];
    std::string shownShape_;
    bool statusPending_ = false;
    bool wasRunning_ = false;
    int shownPercent_ = -1;
    std::string shownFigure_;
    int shownResends_ = 0;
};
