// The station's records: the JSON lines it writes to its output (off a
// terminal or with --json) and the lines of its log. Every one is one line
// with "v", its "slot", "interface" and "t" (seconds since the station
// started), in the program's versioned record shape.
#pragma once

#include <cstdint>
#include <string>

#include "app/dialog/outcome.h"
#include "app/station/station_identity.h"

enum { STATION_RECORD_VERSION = 1 };

// One attempt's end, as the log and the outcome record tell it.
struct AttemptRecord {
    int slot = 0;
    std::string interface; // as typed (HID:NODE for a cable of HID)
    double t = 0;          // when it ended, seconds since the station started
    int64_t startUnixMs = 0, endUnixMs = 0;
    int attempt = 1;
    DlgOutcome outcome = OUTCOME_OTHER;
    std::string text; // the dialog's status lines, the hint left out
    std::string hint; // what the user can do; empty for none
    uint64_t sent = 0, confirmed = 0, total = 0;
    int64_t elapsedMs = 0;
    double rate = -1;      // average bytes per second; -1 none
    std::string signature; // hex; empty: the device reported none
};

// What every log line of this station shares.
struct StationContext {
    std::string host;
    std::string version;
    uint32_t imageSize = 0;
    std::string imageSha256;
};

// The record's opening: {"v":1,"type":TYPE,"slot":..,"interface":..,"t":..
// without its closing brace; "v" only where `version` asks (the output's
// first record, every line of the log, which is read line by line).
std::string RecordHead(const char *type, int slot, const std::string &interface, double t,
                       bool version);

std::string OutcomeRecord(const AttemptRecord &attempt, int status, bool version);
std::string LogLine(const AttemptRecord &attempt, int status, const DeviceIdentity &identity,
                    const StationContext &context);
