// Texts on their way to a terminal or a JSON reader. Status texts come in
// part from the device, so they are treated as untrusted bytes.
#pragma once

#include <string>

#include "app/text/valid_utf8.h"

// ValidUtf8, and control characters (which could steer a terminal) replaced
// by U+FFFD too.
std::string TerminalSafe(const std::string &text);
// A JSON string literal, quotes included, of ValidUtf8(text).
std::string JsonQuoted(const std::string &text);
// A dialog's text ("line\r\nline\r\n") as plain lines: carriage returns
// dropped, no line feed at the end.
std::string PlainLines(const std::string &text);
