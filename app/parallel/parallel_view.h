// The texts of a parallel update: the header line, one row per device,
// the summary table, the JSON records, and the exit status of the whole.
#pragma once

#include <string>
#include <vector>

#include "app/console/json_records.h"
#include "app/dialog/outcome.h"
#include "app/parallel/parallel_device.h"

// Left-aligned in `width` columns (made safe for the terminal), or cut to
// them.
std::string Padded(const std::string &text, size_t width);
// Between `colour`'s escape and the one that resets it; as it is when
// `colour` is empty.
std::string Coloured(const std::string &text, const std::string &colour);

// How many devices are in each stage.
struct ParallelCounts {
    int devices = 0;
    int done = 0; // complete
    int running = 0;
    int waiting = 0;
    int failed = 0; // open or transfer failed, aborted
    int notStarted = 0;
};
ParallelCounts CountDevices(const std::vector<const ParallelDevice *> &devices);

// "4 devices: 1 done, 2 running, 1 failed" (", 1 not started" when any).
std::string HeaderLine(const ParallelCounts &counts);

// "complete", "aborted", "failed", "not started", or the stage of a device
// that has not ended.
std::string OutcomeWord(const ParallelDevice &device);
// The colour escape of that word: green, yellow, red; empty for none.
std::string OutcomeColour(const ParallelDevice &device);

// One device's row in at most `columns` columns (colour escapes aside):
// its name padded to nameWidth, the bar line, and its outcome once ended.
std::string DeviceRow(const ParallelDevice &device, size_t nameWidth, int columns, bool colour);

// The table left on screen at the end: device, outcome, bytes, time,
// average rate, then each failure's reason, wrapped at words to `columns`
// (0: not wrapped).
std::string SummaryTable(const std::vector<const ParallelDevice *> &devices, bool colour,
                         int columns = 0);

// The JSON records, each one line with its "interface".
std::string JsonStatus(const ParallelDevice &device, JsonRecords *records);
std::string JsonProgress(const ParallelDevice &device, JsonRecords *records);
std::string JsonOutcome(const ParallelDevice &device, JsonRecords *records);
std::string JsonSummary(const std::vector<const ParallelDevice *> &devices, int status,
                        JsonRecords *records);

// 0 when every device completed; else the status of the most serious
// outcome: an interface that did not open, then a failed transfer, then
// any other ending, then an abort.
int ParallelExitStatus(const std::vector<DlgOutcome> &outcomes);
