// --wait: hold the update until the named interface appears (the cable
// plugged in, the port created), counting down on the way.
#pragma once

#include <cstdio>
#include <functional>
#include <string>

// Asks `present` a few times a second until it says yes (true) or
// `seconds` have passed (false; 0 waits without a limit). Says what it
// waits for on `out`: redrawn in place with the seconds left on a
// terminal, one line otherwise, JSON objects when `json`.
bool WaitForInterface(const std::string &name, int seconds, bool json, FILE *out,
                      const std::function<bool()> &present);
