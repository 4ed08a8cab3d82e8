// A terminal screen for tests: interprets what a program writes (text, CR,
// LF, and the few escape sequences the live block uses: cursor up and down,
// erase in line, erase below, colours) on a screen of given width and
// height, and keeps the lines that scroll off the top. Resized, it cuts its
// rows as xterm does, or rewraps them as most other terminals do.
#pragma once

#include <string>
#include <vector>

class FakeTerminal {
  public:
    FakeTerminal(int columns, int rows);

    void Write(const std::string &bytes);
    // Changes the width; rows keep their text up to the new width (no
    // rewrapping).
    void Resize(int columns);
    // Changes the width as a terminal that rewraps does: a line that wrapped
    // on writing is one line again, and every line is wrapped anew at the
    // new width, the cursor staying where it was in its line. Blank rows
    // under the cursor go; rows pushed off the top scroll back.
    void Rewrap(int columns);

    // The screen's rows, trailing blanks cut.
    std::vector<std::string> Screen() const;
    // Screen rows up to the last one that is not blank.
    std::vector<std::string> Text() const;
    // Lines that scrolled off the top, oldest first.
    const std::vector<std::string> &Scrollback() const { return scrollback_; }
    int CursorRow() const { return row_; }
    int CursorColumn() const { return column_; }
    // Escape sequences it did not know, for the test to complain about.
    const std::vector<std::string> &Unknown() const { return unknown_; }

  private:
    void Put(const std::string &cell);
    void LineFeed();
    void Escape(const std::string &sequence);

    int columns_;
    int rows_;
    // One string (a UTF-8 code point or a space) per cell.
    std::vector<std::vector<std::string>> cells_;
    // Row r went on into row r + 1 when written (an automatic wrap).
    std::vector<bool> wrapped_;
    std::vector<std::string> scrollback_;
    std::vector<std::string> unknown_;
    int row_ = 0;
    int column_ = 0;
    bool wrapPending_ = false; // written into the last column
    std::string partial_;      // an escape sequence or code point cut short
};
