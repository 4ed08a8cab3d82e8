#include "app/console/live_block.h"

#include <vector>

void LiveBlock::Draw(const ConsoleFrame &frame, int columns, std::string *out) {
    // The last column stays free: some terminals wrap on writing it.
    const int width = columns > 1 ? columns - 1 : 1;
    if (frame.title != shownTitle_) {
        Close(out);
        shownTitle_ = frame.title;
        if (!frame.title.empty())
            *out += FitColumns(frame.title, width) + "\n";
    }
    std::vector<std::string> rows;
    bool anyText = false;
    for (const std::string &line : frame.lines) {
        rows.push_back(FitColumns(line, width));
        anyText |= !line.empty();
    }
    const bool bar = frame.progressShown || (frame.ended && frame.sent > 0);
    if (bar)
        rows.push_back(BarLine(frame, width));
    if (!anyText && !bar && rows_ == 0)
        return; // nothing to show yet
    // The cursor is at the block's start. After a resize the terminal may
    // have rewrapped the old lines, and a shorter block leaves lines behind:
    // clear the old block first.
    *out += "\r";
    if (rows_ > 0 && (columns != columns_ || int(rows.size()) < rows_))
        *out += "\033[J";
    for (size_t i = 0; i < rows.size(); i++) {
        *out += rows[i];
        *out += "\033[K";
        if (i + 1 < rows.size())
            *out += "\n";
    }
    *out += "\r";
    if (rows.size() > 1)
        *out += "\033[" + std::to_string(rows.size() - 1) + "A";
    rows_ = int(rows.size());
    columns_ = columns;
}

void LiveBlock::Close(std::string *out) {
    if (rows_ == 0)
        return;
    if (rows_ > 1)
        *out += "\033[" + std::to_string(rows_ - 1) + "B";
    *out += "\n";
    rows_ = 0;
}
