// What the terminal front end asks of the terminal behind an output
// stream.
#pragma once

// A terminal that can redraw in place: a tty whose TERM is not "dumb".
bool CanRedraw(int fd);
// Colour is wanted: CanRedraw, and NO_COLOR not set to a non-empty value.
bool WantsColour(int fd);
// The terminal's width in columns; COLUMNS or 80 when it does not say.
int TerminalColumns(int fd);
// Its height in rows; LINES or 24 when it does not say.
int TerminalRows(int fd);
// A size that the environment variable `name` gives, or `fallback`.
int SizeFromEnvironment(const char *name, int fallback);
// Both descriptors are the same terminal: what one shows need not be
// said again on the other.
bool SameTerminal(int fd, int other);
