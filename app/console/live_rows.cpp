/*
 * Builds the escape sequences that overwrite the rows, counting on each Draw having left the
 * cursor at the first one.
 */
#include "app/console/live_rows.h"

void LiveRows::Draw(const std::vector<std::string> &rows, int columns, std::string *out) {
    *out += "\r";
    // A narrower terminal may have rewrapped the old rows: clear them all.
    if (rows_ > 0 && (columns != columns_ || int(rows.size()) < rows_))
        *out += "\033[J";
    for (size_t i = 0; i < rows.size(); i++) {
        *out += rows[i];
        *out += "\033[K";
        if (i + 1 < rows.size())
            *out += "\n";
    }
    *out += "\r";
    // Three rows need a move up by two; for one row it is skipped, as terminals take a count of 0
    // as 1.
    if (rows.size() > 1)
        *out += "\033[" + std::to_string(rows.size() - 1) + "A";
    rows_ = int(rows.size());
    columns_ = columns;
}

void LiveRows::Close(std::string *out) {
    if (rows_ == 0)
        return;
    if (rows_ > 1)
        *out += "\033[" + std::to_string(rows_ - 1) + "B";
    *out += "\n";
    rows_ = 0;
}
