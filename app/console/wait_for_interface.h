// --wait: hold the update until the named interface appears (the cable
// plugged in, the port created), counting down on the way.
#pragma once

#include <cstdio>
#include <functional>
#include <string>

#include "app/console/json_records.h"

// Asks `present` a few times a second until it says yes (true) or
// `seconds` have passed (false; 0 waits without a limit). Says what it
// waits for on `out`: redrawn in place with the seconds left on a
// terminal, one line otherwise, JSON records when `json` is not null.
bool WaitForInterface(const std::string &name, int seconds, JsonRecords *json, FILE *out,
                      const std::function<bool()> &present);
