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
        // While a run lasts each line is cut to its row, so that the block
        // keeps its height; after it, the texts are there to be read whole.
        if (frame.running || line.empty()) {
            rows.push_back(FitColumns(line, width));
        } else {
            for (const std::string &row : WrapWords(line, width))
                rows.push_back(row);
        }
        anyText |= !line.empty();
    }
    const bool bar = frame.progressShown || (frame.ended && frame.sent > 0);
    if (bar)
        rows.push_back(BarLine(frame, width));
    if (!anyText && !bar && !rows_.Shown())
        return; // nothing to show yet
    rows_.Draw(rows, columns, out);
}

void LiveBlock::Close(std::string *out) {
    rows_.Close(out);
}
