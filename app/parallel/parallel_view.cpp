#include "app/parallel/parallel_view.h"

#include <algorithm>
#include <cstdio>

#include "app/console/end_report.h"
#include "app/text/text_output.h"

namespace {

using State = ParallelDevice::State;

bool Failed(const ParallelDevice &device) {
    return device.GetState() == State::Ended && device.Outcome() != OUTCOME_COMPLETE;
}

// Counts bytes, not columns, so it suits plain ASCII such as numbers. A text longer than the width
// is returned uncut and pushes the rest of its line to the right.
std::string RightAligned(const std::string &text, size_t width) {
    return std::string(width > text.size() ? width - text.size() : 0, ' ') + text;
}

} // namespace

// Left-aligned in `width` columns, or cut to them.
std::string Padded(const std::string &text, size_t width) {
    const std::string fitted = FitColumns(text, int(width));
    const int shown = TextColumns(fitted);
    // The comparison comes before the subtraction because size_t cannot go negative: a text wider
    // than its column would otherwise ask for a gigantic run of spaces.
    return fitted + std::string(width > size_t(shown) ? width - size_t(shown) : 0, ' ');
}

std::string Coloured(const std::string &text, const std::string &colour) {
    return colour.empty() ? text : colour + text + "\033[0m";
}

ParallelCounts CountDevices(const std::vector<const ParallelDevice *> &devices) {
    ParallelCounts counts;
    counts.devices = int(devices.size());
    for (const ParallelDevice *device : devices) {
        if (Failed(*device))
            counts.failed++;
        else if (device->GetState() == State::NotStarted)
            counts.notStarted++;
        else if (device->GetState() == State::Ended)
            counts.done++;
        else if (device->GetState() == State::Waiting)
            counts.waiting++;
        else
            counts.running++;
    }
    return counts;
}

std::string HeaderLine(const ParallelCounts &counts) {
    std::string line = std::to_string(counts.devices) + " devices: " + std::to_string(counts.done) +
                       " done, " + std::to_string(counts.running) + " running, ";
    if (counts.waiting > 0)
        line += std::to_string(counts.waiting) + " waiting, ";
    line += std::to_string(counts.failed) + " failed";
    if (counts.notStarted > 0)
        line += ", " + std::to_string(counts.notStarted) + " not started";
    return line;
}

std::string OutcomeWord(const ParallelDevice &device) {
    switch (device.GetState()) {
    case State::Waiting:
        return "waiting";
    case State::Opened:
        return "opened";
    case State::Running:
        return "running";
    case State::NotStarted:
        return "not started";
    case State::Ended:
        break;
    }
    // Reached only by ended devices. A failed open, a failed transfer and any other ending share
    // the word "failed"; the numeric status in JsonOutcome keeps them apart.
    switch (device.Outcome()) {
    case OUTCOME_COMPLETE:
        return "complete";
    case OUTCOME_ABORTED:
        return "aborted";
    default:
        return "failed";
    }
}

std::string OutcomeColour(const ParallelDevice &device) {
    if (device.GetState() == State::NotStarted)
        return "\033[1;31m";
    if (device.GetState() != State::Ended)
        return "";
    // An abort is yellow here although CountDevices adds it to the failures.
    return device.Outcome() == OUTCOME_COMPLETE  ? "\033[1;32m"
           : device.Outcome() == OUTCOME_ABORTED ? "\033[1;33m"
                                                 : "\033[1;31m";
}

std::string DeviceRow(const ParallelDevice &device, size_t nameWidth, int columns, bool colour) {
    const int width = columns > 1 ? columns - 1 : 1;
    const std::string name = Padded(device.Name(), nameWidth) + "  ";
    const int nameColumns = TextColumns(name);
    if (nameColumns >= width)
        return FitColumns(device.Name(), width);
    const ConsoleFrame frame = device.Frame();
    const bool ended = device.GetState() == State::Ended;
    const bool bar = frame.progressShown || (ended && frame.sent > 0);
    const std::string word = ended || device.GetState() == State::NotStarted
                                 ? "  " + OutcomeWord(device)
                                 : std::string();
    int room = width - nameColumns - TextColumns(word);
    std::string middle;
    if (bar) {
        middle = BarLine(frame, room + 1);
    } else {
        // Before the first answer, and for a run that never moved a byte:
        // what the dialog says (opening, the reason it failed).
        const std::string text = device.GetState() == State::Waiting
                                     ? "waiting for the interface to appear"
                                 : device.GetState() == State::NotStarted ? device.EndText()
                                                                          : frame.lines[0];
        middle = FitColumns(text, room > 0 ? room : 0);
    }
    if (TextColumns(middle) + TextColumns(word) > width - nameColumns)
        return name + FitColumns(middle, width - nameColumns);
    return name + middle + (colour ? Coloured(word, OutcomeColour(device)) : word);
}

std::string SummaryTable(const std::vector<const ParallelDevice *> &devices, bool colour,
                         int columns) {
    size_t nameWidth = 6;
    for (const ParallelDevice *device : devices)
        nameWidth = std::max(nameWidth, size_t(TextColumns(TerminalSafe(device->Name()))));
    const size_t outcomeWidth = 11; // "not started"
    std::string text = Padded("Device", nameWidth) + "  " + Padded("Outcome", outcomeWidth) + "  " +
                       RightAligned("Bytes", 13) + "  " + RightAligned("Time", 7) + "  " +
                       "Average\n";
    std::string reasons;
    for (const ParallelDevice *device : devices) {
        const ConsoleFrame frame = device->Frame();
        const std::string word = Padded(OutcomeWord(*device), outcomeWidth);
        const bool ran = frame.ended;
        text += Padded(device->Name(), nameWidth) + "  " +
                (colour ? Coloured(word, OutcomeColour(*device)) : word) + "  " +
                RightAligned(GroupedNumber(frame.sent), 13) + "  " +
                RightAligned(ran ? DurationText(frame.elapsedMs / 1000) : "-", 7) + "  " +
                (ran && frame.sent > 0 ? RateText(frame.averageRate) : "-") + "\n";
        const std::string reason = device->Reason();
        if (!reason.empty() && device->Outcome() != OUTCOME_COMPLETE) {
            // One paragraph per device, its status lines joined, wrapped at
            // words under its name.
            std::string line;
            for (size_t start = 0; start <= reason.size();) {
                const size_t end = std::min(reason.find('\n', start), reason.size());
                std::string part = reason.substr(start, end - start);
                const std::string own = device->Name() + ": ";
                if (part.compare(0, own.size(), own) == 0)
                    part.erase(0, own.size()); // said once, before the paragraph
                if (!part.empty())
                    line += (line.empty() ? "" : " ") + part;
                start = end + 1;
            }
            const std::vector<std::string> rows =
                WrapWords(NamedLine(device->Name(), line), columns > 1 ? columns - 1 : 0, 2);
            for (const std::string &row : rows)
                reasons += row + "\n";
        }
    }
    const ParallelCounts counts = CountDevices(devices);
    return text + reasons + std::to_string(counts.done) + " of " + std::to_string(counts.devices) +
           " devices updated.\n";
}

std::string JsonStatus(const ParallelDevice &device, JsonRecords *records) {
    const ConsoleFrame frame = device.Frame();
    return records->Record("status", device.Name(),
                           ",\"lines\":[" + JsonQuoted(frame.lines[0]) + "," +
                               JsonQuoted(frame.lines[1]) + "," + JsonQuoted(frame.lines[2]) + "]");
}

std::string JsonProgress(const ParallelDevice &device, JsonRecords *records) {
    const ConsoleFrame frame = device.Frame();
    return records->Record("progress", device.Name(),
                           JsonCount("sent", int64_t(device.BytesSent())) +
                               JsonCount("confirmed", int64_t(frame.sent)) +
                               JsonCount("total", int64_t(frame.total)) +
                               JsonCount("rate", frame.rate < 0 ? -1 : int64_t(frame.rate + 0.5)) +
                               JsonCount("eta_s", frame.secondsLeft));
}

std::string JsonOutcome(const ParallelDevice &device, JsonRecords *records) {
    const ConsoleFrame frame = device.Frame();
    const bool notStarted = device.GetState() == State::NotStarted;
    const DlgOutcome outcome = device.Outcome();
    return records->Record("outcome", device.Name(),
                           std::string(",\"outcome\":\"") + OutcomeName(outcome) +
                               "\",\"status\":" + std::to_string(int(outcome)) +
                               ",\"started\":" + (notStarted ? "false" : "true") +
                               JsonText("text", OutcomeText(outcome)) +
                               JsonText("reason", PlainLines(device.EndText())) +
                               JsonText("hint", PlainLines(device.EndHint())) +
                               JsonCount("sent", int64_t(device.BytesSent())) +
                               JsonCount("confirmed", int64_t(frame.sent)) +
                               JsonCount("total", int64_t(frame.total)) +
                               JsonCount("elapsed_ms", frame.elapsedMs));
}

std::string JsonSummary(const std::vector<const ParallelDevice *> &devices, int status,
                        JsonRecords *records) {
    int complete = 0, aborted = 0, failed = 0, notStarted = 0;
    for (const ParallelDevice *device : devices) {
        const std::string word = OutcomeWord(*device);
        complete += word == "complete";
        aborted += word == "aborted";
        failed += word == "failed";
        notStarted += word == "not started";
    }
    return records->Record("summary", "",
                           JsonCount("devices", int64_t(devices.size())) +
                               JsonCount("complete", complete) + JsonCount("aborted", aborted) +
                               JsonCount("failed", failed) + JsonCount("not_started", notStarted) +
                               JsonCount("status", status));
}

int ParallelExitStatus(const std::vector<DlgOutcome> &outcomes) {
    static const DlgOutcome kBySeriousness[] = {OUTCOME_OPEN_FAILED, OUTCOME_TRANSFER_FAILED,
                                                OUTCOME_OTHER, OUTCOME_ABORTED};
    // The list's order decides, not the numeric values: one abort and one failed transfer give
    // OUTCOME_TRANSFER_FAILED. An outcome missing from the list would be passed over as complete,
    // and so is an empty set.
    for (DlgOutcome serious : kBySeriousness) {
        if (std::find(outcomes.begin(), outcomes.end(), serious) != outcomes.end())
            return serious;
    }
    return OUTCOME_COMPLETE;
}
