// Texts bound for a terminal or a JSON reader.
#include <gtest/gtest.h>

#include "app/text/text_output.h"

namespace {

TEST(TextOutput, InvalidUtf8BecomesReplacementCharacters) {
    // An ill-formed sequence may need several replacements: the overlong pair gives two and the
    // three-byte surrogate three, while a lone lead byte gives one.
    const struct {
        std::string in;
        std::string out;
    } cases[] = {
        {"plain", "plain"},
        {"caf\xC3\xA9", "caf\xC3\xA9"},
        {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
        {"a\xFFz", "a\xEF\xBF\xBDz"},
        {"\xC3", "\xEF\xBF\xBD"},                                 // cut short at the end
        {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},                 // overlong
        {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"}, // surrogate
        {std::string("a\0b", 3), std::string("a\0b", 3)},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ValidUtf8(c.in), c.out) << c.in;
}

TEST(TextOutput, TerminalTextCarriesNoControlCharacters) {
    // Only the ESC byte is replaced; the "[2J" after it stays as harmless visible text.
    EXPECT_EQ(TerminalSafe("ok \x1B[2Jgone\x07"), "ok \xEF\xBF\xBD[2Jgone\xEF\xBF\xBD");
    // The literal is split because a hex escape takes every hex digit that follows, and would
    // swallow the "31".
    EXPECT_EQ(TerminalSafe("\xC2\x9B"
                           "31m"),
              "\xEF\xBF\xBD"
              "31m"); // C1 CSI
    // U+00A0 is the first code point past the C1 controls, so it must pass unchanged.
    EXPECT_EQ(TerminalSafe("\xC2\xA0"), "\xC2\xA0");
}

TEST(TextOutput, JsonStringsAreEscaped) {
    EXPECT_EQ(JsonQuoted("say \"hi\"\\\r\n\t"), "\"say \\\"hi\\\"\\\\\\r\\n\\t\"");
    // The explicit length keeps the NUL in the string.
    EXPECT_EQ(JsonQuoted(std::string("\x01\0", 2)), "\"\\u0001\\u0000\"");
    EXPECT_EQ(JsonQuoted("\xFF"), "\"\xEF\xBF\xBD\"");
    EXPECT_EQ(JsonQuoted(""), "\"\"");
}

} // namespace
