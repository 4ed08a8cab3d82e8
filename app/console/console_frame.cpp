/*
 * Turns the figures of a running or ended transfer into terminal text. SetRunFigures puts rates
 * and times into a ConsoleFrame, and the text functions read the frame without changing it. Small
 * formatters for numbers, times and rates feed FiguresText, the widest layout that BarLine tries
 * before shorter ones. Widths are counted in terminal columns, not bytes; FitColumns and WrapWords
 * pass their text through TerminalSafe before they measure it.
 */
#include "app/console/console_frame.h"

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "app/console/transfer_rate.h"
#include "app/dialog/kyvaprog_dlg.h"
#include "app/text/text_output.h"

namespace {

// Three bytes but one column, hence the columns - 1 in FitColumns.
const char kEllipsis[] = "\xE2\x80\xA6";
// Both widths include the two brackets, so 8 to 48 cells are left to fill.
enum { MIN_BAR = 10, MAX_BAR = 50 };

// The code point at text[pos] of a valid UTF-8 text; its length in bytes.
size_t CodePointAt(const std::string &text, size_t pos, uint32_t *code) {
    const uint8_t lead = uint8_t(text[pos]);
    // The lead byte alone gives the length, so pos must stand at the start of a code point. The
    // mask then keeps its payload bits: 0x1F for two bytes, 0x0F for three, 0x07 for four.
    const size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    *code = length == 1 ? lead : lead & (0x3F >> (length - 1));
    for (size_t i = 1; i < length && pos + i < text.size(); i++)
        *code = (*code << 6) | (uint8_t(text[pos + i]) & 0x3F);
    return length;
}

// Columns a code point takes on a terminal: 0 for combining marks and
// zero-width characters, 2 for East Asian wide characters and emoji.
int CodePointColumns(uint32_t code) {
    static const uint32_t kNone[][2] = {
        {0x0300, 0x036F}, {0x200B, 0x200F}, {0x20D0, 0x20FF}, {0xFE00, 0xFE0F}, {0xFE20, 0xFE2F}};
    static const uint32_t kWide[][2] = {{0x1100, 0x115F},   {0x2E80, 0x303E},  {0x3041, 0x33FF},
                                        {0x3400, 0x4DBF},   {0x4E00, 0x9FFF},  {0xA000, 0xA4CF},
                                        {0xAC00, 0xD7A3},   {0xF900, 0xFAFF},  {0xFE30, 0xFE4F},
                                        {0xFF00, 0xFF60},   {0xFFE0, 0xFFE6},  {0x1F300, 0x1F64F},
                                        {0x1F900, 0x1F9FF}, {0x20000, 0x3FFFD}};
    for (const auto &range : kNone) {
        if (code >= range[0] && code <= range[1])
            return 0;
    }
    for (const auto &range : kWide) {
        if (code >= range[0] && code <= range[1])
            return 2;
    }
    return 1;
}

// "[####----]" filling `width` columns.
std::string Bar(double fraction, int width) {
    const int inner = width - 2;
    // Rounds down, so the last cell fills only at the end: 0.999 of 48 cells gives 47. The clamp
    // keeps both string lengths from going negative.
    int done = int(fraction * inner);
    done = done < 0 ? 0 : done > inner ? inner : done;
    return "[" + std::string(done, '#') + std::string(inner - done, '-') + "]";
}

// "17,600 of 40,000 bytes", or "40,000 bytes" once all are sent.
std::string BytesText(const ConsoleFrame &frame) {
    if (frame.total > 0 && frame.sent == frame.total)
        return GroupedNumber(frame.total) + " bytes";
    return GroupedNumber(frame.sent) + " of " + GroupedNumber(frame.total) + " bytes";
}

// "9.8 KB/s, 0:02 left" while running, "0:04, 9.8 KB/s" once ended.
std::string TimesText(const ConsoleFrame &frame) {
    if (frame.ended)
        return DurationText(frame.elapsedMs / 1000) + ", " + RateText(frame.averageRate);
    return RateText(frame.rate) + ", " +
           (frame.secondsLeft < 0 ? std::string("--:--") : DurationText(frame.secondsLeft)) +
           " left";
}

// The same for a narrow terminal: "9.8 KB/s 0:02" while running, "in 0:04"
// once ended.
std::string ShortTimesText(const ConsoleFrame &frame) {
    if (frame.ended)
        return "in " + DurationText(frame.elapsedMs / 1000);
    return RateText(frame.rate) + " " +
           (frame.secondsLeft < 0 ? std::string("--:--") : DurationText(frame.secondsLeft));
}

} // namespace

// Position 30 in a range of 20 to 60 gives 10 * 1000 / 40 = 250. An empty or reversed range counts
// as a span of 1, which avoids dividing by zero, and the product is 64-bit so that large positions
// do not overflow it.
int ProgressPermille(int pos, int low, int high) {
    const int span = high > low ? high - low : 1;
    const int permille = int(int64_t(pos - low) * 1000 / span);
    return permille < 0 ? 0 : permille > 1000 ? 1000 : permille;
}

// frame->total must be set before this call, since the time left is worked out from it. Once
// ended, rate and secondsLeft keep their last values; the texts then use elapsedMs and averageRate
// instead.
void SetRunFigures(ConsoleFrame *frame, const TransferRate &rate, int64_t now_ms, bool ended) {
    if (!ended) {
        frame->rate = rate.Rate(now_ms);
        frame->secondsLeft = rate.SecondsLeft(now_ms, frame->total);
    }
    frame->ended = ended;
    frame->elapsedMs = rate.ElapsedMs(now_ms);
    frame->averageRate = rate.AverageRate(now_ms);
}

std::string GroupedNumber(uint64_t value) {
    std::string digits = std::to_string(value);
    // Works from the right so that the positions still to come stay valid: 1234567 gets a comma at
    // 4, then at 1. Stopping at 0 keeps 123 from becoming ",123".
    for (int at = int(digits.size()) - 3; at > 0; at -= 3)
        digits.insert(size_t(at), ",");
    return digits;
}

std::string DurationText(int64_t seconds) {
    if (seconds < 0)
        seconds = 0;
    char text[32];
    // 3725 seconds gives "1:02:05"; below an hour the minutes are not padded, so 125 gives "2:05".
    if (seconds >= 3600)
        snprintf(text, sizeof text, "%" PRId64 ":%02d:%02d", seconds / 3600, int(seconds / 60 % 60),
                 int(seconds % 60));
    else
        snprintf(text, sizeof text, "%d:%02d", int(seconds / 60), int(seconds % 60));
    return text;
}

std::string RateText(double bytesPerSecond) {
    if (bytesPerSecond < 0)
        return "-- KB/s";
    char text[32];
    // From 999,950 on, one decimal would round to "1000.0 KB/s", a column wider than the "999.9
    // KB/s" that BarLine reserves.
    if (bytesPerSecond >= 999950)
        snprintf(text, sizeof text, "%.1f MB/s", bytesPerSecond / 1e6);
    else
        snprintf(text, sizeof text, "%.1f KB/s", bytesPerSecond / 1e3);
    return text;
}

double DoneFraction(const ConsoleFrame &frame) {
    // Without a known total the permille figure stands in, which also avoids a division by zero.
    if (frame.total > 0)
        return double(frame.sent) / double(frame.total);
    return frame.permille / 1000.0;
}

std::string PercentText(const ConsoleFrame &frame) {
    // Rounded as the chunk's own status line rounds, but never "100.0%"
    // before the last byte.
    const double fraction = DoneFraction(frame);
    int64_t tenths = std::llround(fraction * 1000.0);
    // 39,990 of 40,000 bytes is 0.99975, which rounds to 1000 tenths and is held at "99.9%".
    if (tenths >= 1000 && fraction < 1.0)
        tenths = 999;
    char text[16];
    snprintf(text, sizeof text, "%.1f%%", double(tenths) / 10.0);
    return text;
}

std::string FiguresText(const ConsoleFrame &frame) {
    return BytesText(frame) + (frame.ended ? " in " : ", ") + TimesText(frame);
}

int TextColumns(const std::string &text) {
    int columns = 0;
    for (size_t pos = 0; pos < text.size();) {
        uint32_t code;
        pos += CodePointAt(text, pos, &code);
        columns += CodePointColumns(code);
    }
    return columns;
}

// "abcdef" in 4 columns becomes three letters and the ellipsis. The cut never splits a code point,
// and a combining mark after the last character that fits stays with it, as it adds no columns.
std::string FitColumns(const std::string &text, int columns) {
    const std::string safe = TerminalSafe(text);
    if (TextColumns(safe) <= columns)
        return safe;
    if (columns <= 0)
        return "";
    // Whole code points in columns - 1, then the ellipsis.
    size_t end = 0;
    int used = 0;
    while (end < safe.size()) {
        uint32_t code;
        const size_t length = CodePointAt(safe, end, &code);
        used += CodePointColumns(code);
        if (used > columns - 1)
            break;
        end += length;
    }
    return safe.substr(0, end) + kEllipsis;
}

// Text that fits comes back as one row with its spaces untouched, even when empty. Otherwise runs
// of spaces shrink to one, and each row after the first starts with the margin.
std::vector<std::string> WrapWords(const std::string &text, int columns, int indent) {
    const std::string safe = TerminalSafe(text);
    if (columns <= 0 || TextColumns(safe) <= columns)
        return {safe};
    // An indent as wide as the row would leave no room for words, so it is dropped.
    const std::string margin(size_t(indent > 0 && indent < columns ? indent : 0), ' ');
    std::vector<std::string> rows;
    std::string row;
    int used = 0;
    bool hasWord = false;
    auto endRow = [&] {
        rows.push_back(row);
        row = margin;
        used = int(margin.size());
        hasWord = false;
    };
    for (size_t pos = 0; pos < safe.size();) {
        size_t end = safe.find(' ', pos);
        if (end == std::string::npos)
            end = safe.size();
        std::string word = safe.substr(pos, end - pos);
        pos = end + 1;
        if (word.empty())
            continue;
        // The 1 is the joining space. In 5 columns "ab cd ef" takes "cd" (2 + 1 + 2) and moves
        // "ef" to a new row. A word too wide for any row also starts on a fresh one.
        if (hasWord && used + 1 + TextColumns(word) > columns)
            endRow();
        if (hasWord) {
            row += ' ';
            used++;
        }
        // A word wider than a whole row: as much as fits, then the rest.
        while (used + TextColumns(word) > columns) {
            // With 4 columns and an indent of 1, "abcdefgh" becomes "abcd", " efg" and " h": the
            // margin counts against each later row.
            size_t cut = 0;
            int taken = 0;
            for (uint32_t code; cut < word.size();) {
                const size_t length = CodePointAt(word, cut, &code);
                if (used + taken + CodePointColumns(code) > columns)
                    break;
                taken += CodePointColumns(code);
                cut += length;
            }
            if (cut == 0) { // not even one character fits: never loop for ever
                uint32_t code;
                cut = CodePointAt(word, 0, &code);
            }
            row += word.substr(0, cut);
            word.erase(0, cut);
            endRow();
        }
        row += word;
        used += TextColumns(word);
        hasWord = true;
    }
    // A row that holds only the margin is not added, so a too-wide text of nothing but spaces
    // gives no rows.
    if (hasWord)
        rows.push_back(row);
    return rows;
}

std::string BarLine(const ConsoleFrame &frame, int columns) {
    std::string percent = PercentText(frame);
    // Pads to the width of "100.0%" so that the figures after it do not shift.
    percent.insert(0, percent.size() < 6 ? 6 - percent.size() : 0, ' ');
    const std::string times = (frame.ended ? "in " : "") + TimesText(frame);
    // The bar's width comes from the widest figures of this run, so that
    // it stays put while the numbers grow.
    const std::string widestTimes = "999.9 KB/s, 99:59 left";
    const std::string total = GroupedNumber(frame.total);
    const std::string widestBytes = total + " of " + total + " bytes, ";
    const struct {
        std::string text;
        std::string widest;
    } layouts[] = {{FiguresText(frame), widestBytes + widestTimes},
                   {times, widestTimes},
                   {ShortTimesText(frame), "999.9 KB/s 99:59"}};
    for (const auto &layout : layouts) {
        // The 1 and the 2 are the gaps around the percentage. With 80 columns and a total of
        // 40,000, the full layout reserves 46, leaving 80 - 1 - 6 - 2 - 46 = 25 for the bar. At 64
        // columns only 9 would remain, below MIN_BAR, so the layout without byte counts is tried
        // and leaves 33.
        const int room = columns - 1 - TextColumns(percent) - 2 -
                         std::max(TextColumns(layout.text), TextColumns(layout.widest));
        if (room >= MIN_BAR)
            return Bar(DoneFraction(frame), std::min(room, int(MAX_BAR))) + " " + percent + "  " +
                   layout.text;
    }
    // Below 35 columns not even the shortest layout leaves room for a bar, so the unpadded
    // percentage stands alone.
    return FitColumns(PercentText(frame), columns);
}

std::string OutcomeText(DlgOutcome outcome) {
    switch (outcome) {
    case OUTCOME_COMPLETE:
        return "Update complete.";
    case OUTCOME_ABORTED:
        return "Update aborted.";
    case OUTCOME_OPEN_FAILED:
        return "Update failed: the interface could not be opened.";
    case OUTCOME_TRANSFER_FAILED:
        return "Update failed: the transfer did not complete.";
    default:
        return "Update ended without completing.";
    }
}

// The cases match those of OutcomeText; an outcome added to only one of them falls to the other's
// default. The names are literals, so the caller must not free them.
const char *OutcomeName(DlgOutcome outcome) {
    switch (outcome) {
    case OUTCOME_COMPLETE:
        return "complete";
    case OUTCOME_ABORTED:
        return "aborted";
    case OUTCOME_OPEN_FAILED:
        return "open_failed";
    case OUTCOME_TRANSFER_FAILED:
        return "transfer_failed";
    default:
        return "other";
    }
}
