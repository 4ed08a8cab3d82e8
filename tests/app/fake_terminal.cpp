#include "tests/app/fake_terminal.h"

#include <cstdlib>

namespace {

std::string Row(const std::vector<std::string> &cells) {
    std::string text;
    for (const std::string &cell : cells)
        text += cell;
    while (!text.empty() && text.back() == ' ')
        text.pop_back();
    return text;
}

} // namespace

FakeTerminal::FakeTerminal(int columns, int rows)
    : columns_(columns), rows_(rows),
      cells_(size_t(rows), std::vector<std::string>(size_t(columns), " ")) {}

void FakeTerminal::Write(const std::string &bytes) {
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

void FakeTerminal::Put(const std::string &cell) {
    if (wrapPending_) {
        column_ = 0;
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
    wrapPending_ = false;
    if (row_ + 1 < rows_) {
        row_++;
        return;
    }
    scrollback_.push_back(Row(cells_.front()));
    cells_.erase(cells_.begin());
    cells_.emplace_back(size_t(columns_), " ");
}

void FakeTerminal::Escape(const std::string &sequence) {
    const char final = sequence.back();
    const std::string params = sequence.size() > 3 ? sequence.substr(2, sequence.size() - 3) : "";
    const int n = params.empty() ? 1 : atoi(params.c_str());
    std::vector<std::string> &line = cells_[size_t(row_)];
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
    } else if (final == 'J' && params.empty()) {
        for (size_t c = size_t(column_); c < line.size(); c++)
            line[c] = " ";
        for (size_t r = size_t(row_) + 1; r < cells_.size(); r++)
            cells_[r].assign(size_t(columns_), " ");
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
