// What a run that did not complete leaves on stderr, whatever stdout
// shows: "kyvaprog: PATH: TEXT" lines, the result's own text first, then
// what follows it (why, and what to do).
#pragma once

#include <string>

// "NAME: LINE", or LINE alone when it already starts with "NAME: " (an open
// failure names its device itself).
std::string NamedLine(const std::string &name, const std::string &line);
// One "kyvaprog: " line for each line of `text` and then of `hint` (lines
// ended by "\n", carriage returns dropped, empty ones skipped), each named
// by `interface`; terminal-safe.
std::string EndReport(const std::string &interface, const std::string &text,
                      const std::string &hint);
