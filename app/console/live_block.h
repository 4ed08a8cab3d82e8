// The dialog on a terminal that can redraw: the version title once, then a
// block of the three status lines and the bar line, redrawn in place each
// time it changes. Nothing scrolls while a run goes on; every line is cut
// to the width, so none wraps. Between draws the cursor rests at the start
// of the block: a terminal that rewraps its lines when resized keeps it
// there, and an echoed "^C" lands on the block, which the next draw
// covers.
#pragma once

#include <string>

#include "app/console/console_frame.h"
#include "app/console/live_rows.h"

class LiveBlock {
  public:
    // Appends to *out what brings the screen to `frame` at this width.
    void Draw(const ConsoleFrame &frame, int columns, std::string *out);
    // Leaves the block as it stands and the cursor at the start of the
    // line under it; the next Draw starts a new block.
    void Close(std::string *out);

  private:
    std::string shownTitle_;
    LiveRows rows_;
};
