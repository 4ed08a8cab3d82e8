/*
 * Turns a byte stream into a grid of cells, one code point to a cell. Write splits the bytes into
 * controls, escape sequences and characters and passes them to LineFeed, Escape and Put, which
 * share the cursor and the pending-wrap flag. cells_ and wrapped_ run in parallel, one entry per
 * row, so code that scrolls or rebuilds one must do the same to the other. Input it cannot
 * interpret goes to unknown_ and leaves the screen as it was.
 */
#include "tests/app/fake_terminal.h"

#include <algorithm>
#include <cstdlib>

namespace {

std::string Row(const std::vector<std::string> &cells) {
    std::string text;
    for (const std::string &cell : cells)
        text += cell;
    // Spaces written at the end of a row cannot be told from cells never touched; a row of spaces
    // gives an empty string.
    while (!text.empty() && text.back() == ' ')
        text.pop_back();
    return text;
}

} // namespace

FakeTerminal::FakeTerminal(int columns, int rows)
    : columns_(columns), rows_(rows),
      cells_(size_t(rows), std::vector<std::string>(size_t(columns), " ")),
      wrapped_(size_t(rows), false) {}

void FakeTerminal::Write(const std::string &bytes) {
    // Input may be cut anywhere: ESC [ 1 at the end of one call waits in partial_, and 2A in the
    // next completes it to a move up by 12.
    std::string data = partial_ + bytes;
    partial_.clear();
    for (size_t i = 0; i < data.size();) {
        const unsigned char c = uint8_t(data[i]);
        if (c == '\033') {
            // CSI: ESC [ parameters final
            size_t end = i + 1;
            if (end < data.size() && data[end] == '[') {
                end++;
                while (end < data.size() && !(data[end] >= 0x40 && data[end] <= 0x7E))
                    end++;
            }
            if (end >= data.size()) {
                partial_ = data.substr(i);
                return;
            }
            Escape(data.substr(i, end + 1 - i));
            i = end + 1;
        } else if (c == '\r') {
            column_ = 0;
            wrapPending_ = false;
            i++;
        } else if (c == '\n') {
            // The tty's output processing (ONLCR) makes it CR LF.
            column_ = 0;
            LineFeed();
            i++;
        } else if (c < 0x20 || c == 0x7F) {
            unknown_.push_back(std::string(1, char(c)));
            i++;
        } else {
            // The lead byte tells the length: 0xE2 starts a 3-byte character, which then fills one
            // cell, not three.
            const size_t length = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
            if (i + length > data.size()) {
                partial_ = data.substr(i);
                return;
            }
            Put(data.substr(i, length));
            i += length;
        }
    }
}

void FakeTerminal::Resize(int columns) {
    columns_ = columns;
    for (auto &cells : cells_)
        cells.resize(size_t(columns), " ");
    if (column_ >= columns)
        column_ = columns - 1;
}

void FakeTerminal::Rewrap(int columns) {
    // The lines as written, and where the cursor is in its line.
    std::vector<std::vector<std::string>> lines;
    size_t cursorLine = 0, cursorOffset = 0;
    for (size_t r = 0; r < cells_.size(); r++) {
        if (r == 0 || !wrapped_[r - 1])
            lines.emplace_back();
        if (int(r) == row_) {
            cursorLine = lines.size() - 1;
            // Taken before this row is appended, so it counts from the start of the joined line:
            // column 5 of a line's second row at 80 columns is offset 85.
            cursorOffset = lines.back().size() + size_t(column_);
        }
        lines.back().insert(lines.back().end(), cells_[r].begin(), cells_[r].end());
    }
    while (lines.size() > cursorLine + 1 && Row(lines.back()).empty())
        lines.pop_back();
    std::vector<std::vector<std::string>> cells;
    std::vector<bool> wrapped;
    for (size_t l = 0; l < lines.size(); l++) {
        std::vector<std::string> &line = lines[l];
        // Padding goes, or each short line would wrap into extra blank rows; the cursor's line
        // keeps its blanks up to the cursor.
        while (!line.empty() && line.back() == " " &&
               (l != cursorLine || line.size() > cursorOffset))
            line.pop_back();
        if (l == cursorLine) {
            // Offset 85 at 30 columns lands in the line's third row, column 25.
            row_ = int(cells.size() + cursorOffset / size_t(columns));
            column_ = int(cursorOffset % size_t(columns));
        }
        size_t start = 0;
        // Runs at least once, so an empty line keeps its blank row. 75 cells at 30 columns give
        // rows of 30, 30 and 15, flagged true, true, false.
        do {
            std::vector<std::string> row(line.begin() + long(start),
                                         line.begin() +
                                             long(std::min(line.size(), start + columns)));
            row.resize(size_t(columns), " ");
            cells.push_back(row);
            start += size_t(columns);
            wrapped.push_back(start < line.size());
        } while (start < line.size());
    }
    // Rows leave at the top and row_ drops with them, so the cursor stays on its text. Once it is
    // in row 0 the loop stops, and the resize below cuts what is still too many at the bottom.
    while (cells.size() > size_t(rows_) && row_ > 0) {
        scrollback_.push_back(Row(cells.front()));
        cells.erase(cells.begin());
        wrapped.erase(wrapped.begin());
        row_--;
    }
    cells.resize(size_t(rows_), std::vector<std::string>(size_t(columns), " "));
    wrapped.resize(size_t(rows_), false);
    cells_ = cells;
    wrapped_ = wrapped;
    columns_ = columns;
    wrapPending_ = false;
}

void FakeTerminal::Put(const std::string &cell) {
    // The wrap waits for the next character: 80 characters at 80 columns leave the cursor in the
    // last column, and the 81st moves it down.
    if (wrapPending_) {
        column_ = 0;
        // Marked before LineFeed, which may scroll: the flag then moves up together with its row.
        wrapped_[size_t(row_)] = true;
        LineFeed();
    }
    if (column_ < int(cells_[size_t(row_)].size()))
        cells_[size_t(row_)][size_t(column_)] = cell;
    if (column_ + 1 >= columns_)
        wrapPending_ = true;
    else
        column_++;
}

void FakeTerminal::LineFeed() {
    // A newline after a full row therefore moves down one row, not two. The column is left to the
    // caller.
    wrapPending_ = false;
    if (row_ + 1 < rows_) {
        row_++;
        return;
    }
    scrollback_.push_back(Row(cells_.front()));
    cells_.erase(cells_.begin());
    cells_.emplace_back(size_t(columns_), " ");
    wrapped_.erase(wrapped_.begin());
    wrapped_.push_back(false);
}

void FakeTerminal::Escape(const std::string &sequence) {
    const char final = sequence.back();
    // Drops ESC [ and the final byte: 12 from ESC [ 12 A. Without a parameter the count is 1.
    const std::string params = sequence.size() > 3 ? sequence.substr(2, sequence.size() - 3) : "";
    const int n = params.empty() ? 1 : atoi(params.c_str());
    std::vector<std::string> &line = cells_[size_t(row_)];
    // Tested first, so that ESC A without the bracket is not taken for cursor up.
    if (sequence.size() < 3 || sequence[1] != '[') {
        unknown_.push_back(sequence);
    } else if (final == 'A') {
        row_ = row_ - n < 0 ? 0 : row_ - n;
        wrapPending_ = false;
    } else if (final == 'B') {
        row_ = row_ + n >= rows_ ? rows_ - 1 : row_ + n;
        wrapPending_ = false;
    } else if (final == 'K' && params.empty()) {
        for (size_t c = size_t(column_); c < line.size(); c++)
            line[c] = " ";
        wrapped_[size_t(row_)] = false;
    } else if (final == 'J' && params.empty()) {
        for (size_t c = size_t(column_); c < line.size(); c++)
            line[c] = " ";
        for (size_t r = size_t(row_) + 1; r < cells_.size(); r++)
            cells_[r].assign(size_t(columns_), " ");
        for (size_t r = size_t(row_); r < cells_.size(); r++)
            wrapped_[r] = false;
    } else if (final == 'm') {
        // colours do not change the text
    } else {
        unknown_.push_back(sequence);
    }
}

std::vector<std::string> FakeTerminal::Screen() const {
    std::vector<std::string> rows;
    for (const auto &cells : cells_)
        rows.push_back(Row(cells));
    return rows;
}

std::vector<std::string> FakeTerminal::Text() const {
    std::vector<std::string> rows = Screen();
    while (!rows.empty() && rows.back().empty())
        rows.pop_back();
    return rows;
}
