#include "app/station/station_view.h"

#include <algorithm>

#include "app/console/console_frame.h"
#include "app/parallel/parallel_view.h"
#include "app/text/text_output.h"

namespace {

// A name takes at most this share of a row, so that its state stays in view.
constexpr int NAME_SHARE = 3;

std::string EndedText(const StationSlot &slot) {
    // A cable's node always goes with it; a port may stay.
    const std::string next =
        slot.anyCable ? "remove the device" : "remove the device or press Enter";
    return (slot.outcome == OUTCOME_COMPLETE ? "done" : "failed") + std::string(", ") + next;
}

} // namespace

std::string SlotRow(const StationSlot &slot, size_t nameWidth, int columns, bool colour,
                    bool stopping) {
    const int width = columns > 1 ? columns - 1 : 1;
    const std::string number = (slot.number < 10 ? " " : "") + std::to_string(slot.number) + " ";
    const int room = width - int(number.size());
    if (room <= 0)
        return FitColumns(number, width);
    if (slot.state == StationSlot::State::Updating && slot.device)
        return number + DeviceRow(*slot.device, nameWidth, room + 1, colour);
    const std::string name = Padded(slot.name, nameWidth) + "  ";
    std::string state;
    const char *colourCode = "";
    if (slot.state == StationSlot::State::Ended) {
        state = EndedText(slot);
        colourCode = slot.outcome == OUTCOME_COMPLETE ? "\033[1;32m" : "\033[1;31m";
    } else {
        state = stopping ? "stopped" : "waiting for a device";
    }
    const int left = room - TextColumns(name);
    if (left <= 0)
        return number + FitColumns(name, room);
    return number + name + Coloured(FitColumns(state, left), colour ? colourCode : "");
}

std::vector<std::string> StationRows(const std::string &header,
                                     const std::vector<std::unique_ptr<StationSlot>> &slots,
                                     const std::deque<std::string> &recent, int columns, int rows,
                                     bool colour, bool stopping) {
    const int width = columns > 1 ? columns - 1 : 1;
    size_t nameWidth = 4;
    for (const auto &slot : slots)
        nameWidth = std::max(nameWidth, size_t(TextColumns(TerminalSafe(slot->name))));
    nameWidth = std::min(nameWidth, size_t(std::max(4, columns / NAME_SHARE)));
    std::vector<std::string> view = {FitColumns(header, width)};
    // The cursor rests on the row under the view.
    const int room = std::max(1, rows - 1);
    const size_t slotRoom = size_t(std::max(0, room - 1));
    for (size_t i = 0; i < slots.size() && i < slotRoom; i++) {
        if (i + 1 == slotRoom && slots.size() > slotRoom) {
            view.push_back(
                FitColumns("... and " + std::to_string(slots.size() - i) + " more slots", width));
            break;
        }
        view.push_back(SlotRow(*slots[i], nameWidth, columns, colour, stopping));
    }
    const size_t left = size_t(room) > view.size() ? size_t(room) - view.size() : 0;
    const size_t shown = std::min(left, recent.size());
    for (size_t i = recent.size() - shown; i < recent.size(); i++)
        view.push_back(FitColumns(TerminalSafe(recent[i]), width));
    return view;
}
