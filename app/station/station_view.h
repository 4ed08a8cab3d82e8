// The station on a terminal: the header with its counts, one row per slot
// (waiting, updating with its bar, done or failed until the device goes),
// and the last outcomes with their reasons.
#pragma once

#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "app/station/station_slot.h"

// One slot's row in at most `columns` columns less one, its number and
// name in nameWidth.
std::string SlotRow(const StationSlot &slot, size_t nameWidth, int columns, bool colour,
                    bool stopping);

// The whole view in `rows` rows: the header, the slots (those that fit),
// then as many of the recent outcomes, newest last, as room is left.
std::vector<std::string> StationRows(const std::string &header,
                                     const std::vector<std::unique_ptr<StationSlot>> &slots,
                                     const std::deque<std::string> &recent, int columns, int rows,
                                     bool colour, bool stopping);
