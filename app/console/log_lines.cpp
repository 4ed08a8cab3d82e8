#include "app/console/log_lines.h"

#include <cctype>

#include "app/text/text_output.h"

namespace {

// The status lines with each run of digits (and the points between them)
// as one '#': equal for two chunks' lines, different for anything else.
std::string Shape(const std::string (&lines)[3]) {
    std::string shape;
    for (const std::string &line : lines) {
        for (size_t i = 0; i < line.size(); i++) {
            if (!isdigit(uint8_t(line[i]))) {
                shape += line[i];
                continue;
            }
            shape += '#';
            while (i + 1 < line.size() && (isdigit(uint8_t(line[i + 1])) || line[i + 1] == '.'))
                i++;
        }
        shape += '\n';
    }
    return shape;
}

// The whole percent that the line is written for: never 100 before the
// last byte.
int WholePercent(const ConsoleFrame &frame) {
    return int(DoneFraction(frame) * 100.0);
}

std::string ProgressLine(const ConsoleFrame &frame) {
    return "Progress: " + std::to_string(WholePercent(frame)) + "% (" + FiguresText(frame) + ")\n";
}

} // namespace

void LogLines::WriteStatus(const ConsoleFrame &frame, std::string *out) {
    for (int i = 0; i < 3; i++) {
        shownLines_[i] = frame.lines[i];
        if (!frame.lines[i].empty())
            *out += TerminalSafe(frame.lines[i]) + "\n";
    }
    shownShape_ = Shape(frame.lines);
    statusPending_ = false;
}

void LogLines::Write(const ConsoleFrame &frame, std::string *out) {
    if (frame.title != shownTitle_) {
        shownTitle_ = frame.title;
        *out += TerminalSafe(frame.title) + "\n";
    }
    if (frame.running && !wasRunning_) {
        shownPercent_ = -1; // a new run
        shownResends_ = 0;
    }
    const bool runEnded = wasRunning_ && !frame.running;
    wasRunning_ = frame.running;
    if (everyChange_ && frame.resends != shownResends_) {
        shownResends_ = frame.resends;
        *out += "Refused frames sent again: " + std::to_string(frame.resends) + "\n";
    }

    bool statusChanged = false;
    for (int i = 0; i < 3; i++)
        statusChanged |= frame.lines[i] != shownLines_[i];
    if (statusChanged) {
        if (!everyChange_ && frame.running && Shape(frame.lines) == shownShape_)
            statusPending_ = true;
        else
            WriteStatus(frame, out);
    }

    // The run's last line, as the terminal's: its elapsed time and average
    // rate.
    if (runEnded && frame.ended && shownPercent_ >= 0) {
        *out += ProgressLine(frame);
        return;
    }
    if (!frame.progressShown || !frame.running)
        return;
    // Every change: of the figure or of the bytes, not of the rate alone.
    const std::string figure = std::to_string(frame.permille) + "/" + std::to_string(frame.sent);
    const int percent = WholePercent(frame);
    if (everyChange_ ? figure == shownFigure_ : percent == shownPercent_)
        return;
    if (statusPending_)
        WriteStatus(frame, out);
    *out += ProgressLine(frame);
    shownFigure_ = figure;
    shownPercent_ = percent;
}
