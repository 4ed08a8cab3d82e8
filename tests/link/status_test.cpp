/*
 * Checks how `link_status` text is built up: a reset puts the record in a known empty state, and
 * each append then writes at `length` and moves it on. The tests therefore reset before the first
 * append and compare `length` with the real string length afterwards.
 */
#include "link/link.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

TEST(LinkStatus, ResetEmptiesEverything) {
    link_status status;
    // Fills every field with nonzero bytes first, so a field the reset skipped would show up
    // below.
    std::memset(&status, 0x7F, sizeof status);
    EXPECT_TRUE(link_status_reset(&status));
    EXPECT_STREQ(status.text, "");
    EXPECT_EQ(status.length, 0);
    EXPECT_EQ(status.code, 0);
    EXPECT_EQ(status.percent, 0u);
    EXPECT_FALSE(link_status_reset(nullptr));
}

TEST(LinkStatus, AppendsAtLength) {
    link_status status;
    link_status_reset(&status);
    link_status_append(&status, "Connection: %s", "Enabled!");
    link_status_append(&status, " - Failed with code: %d\r\n", -123);
    EXPECT_STREQ(status.text, "Connection: Enabled! - Failed with code: -123\r\n");
    EXPECT_EQ(status.length, std::strlen(status.text));
    link_status_append(nullptr, "ignored");
}

// A text that does not fit is cut; the record behind `text` stays intact
// and `length` keeps telling the truth.
TEST(LinkStatus, AppendTruncatesAtTheBufferEnd) {
    struct Case {
        size_t first;
        size_t second;
    } cases[] = {{300, 0}, {250, 6}, {253, 5}, {253, 0}, {0, 253}, {0, 254}};
    for (const Case &c : cases) {
        link_status status;
        link_status_reset(&status);
        // Set after the reset, which zeroes it; an append running past `text` could change this
        // pattern.
        status.code = 0x11223344;
        link_status_append(&status, "%s", std::string(c.first, 'a').c_str());
        link_status_append(&status, "%s", std::string(c.second, 'b').c_str());
        size_t expected = std::min<size_t>(c.first + c.second, LINK_STATUS_TEXT_SIZE - 1);
        EXPECT_EQ(status.length, expected) << c.first << "+" << c.second;
        EXPECT_EQ(std::strlen(status.text), expected);
        EXPECT_EQ(status.code, 0x11223344);
    }
}
