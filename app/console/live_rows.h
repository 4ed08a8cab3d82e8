// Rows redrawn in place on a terminal (the dialog's block, a bench's devices):
// the cursor rests at the first row's start between draws, and nothing
// scrolls while they change. The caller fits each row to the width less
// one column (some terminals wrap on writing the last), so none wraps.
#pragma once

#include <string>
#include <vector>

class LiveRows {
  public:
    // Appends to *out what brings the screen to `rows` at this width.
    void Draw(const std::vector<std::string> &rows, int columns, std::string *out);
    // Leaves the rows as they stand, the cursor under them.
    void Close(std::string *out);
    bool Shown() const { return rows_ > 0; }

  private:
    int rows_ = 0; // on screen; 0: none
    int columns_ = 0;
};
