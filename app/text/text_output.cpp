#include "app/text/text_output.h"

#include <cstdint>
#include <cstdio>

#include "app/text/valid_utf8.h"

namespace {

bool IsControl(const std::string &text, size_t pos, size_t length) {
    const uint8_t lead = uint8_t(text[pos]);
    if (length == 1)
        return lead < 0x20 || lead == 0x7F;
    // C1 controls U+0080..U+009F: C2 80..C2 9F.
    return length == 2 && lead == 0xC2 && uint8_t(text[pos + 1]) < 0xA0;
}

} // namespace

std::string TerminalSafe(const std::string &text) {
    return ValidUtf8(text, IsControl);
}

std::string JsonQuoted(const std::string &text) {
    std::string out = "\"";
    for (char c : ValidUtf8(text)) {
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            if (uint8_t(c) < 0x20) {
                char escaped[8];
                snprintf(escaped, sizeof escaped, "\\u%04x", unsigned(uint8_t(c)));
                out += escaped;
            } else {
                out += c;
            }
        }
    }
    return out + "\"";
}

std::string PlainLines(const std::string &text) {
    std::string plain;
    for (char c : text) {
        if (c != '\r')
            plain += c;
    }
    while (!plain.empty() && plain.back() == '\n')
        plain.pop_back();
    return plain;
}
