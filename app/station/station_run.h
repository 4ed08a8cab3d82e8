// The station: every slot served by one loop on the calling thread, each
// update by its own dialog, controller, worker and port, as --parallel
// does. It runs until stopped: Ctrl-C or SIGTERM once starts no further
// device and ends when the updates under way have; a second time aborts
// them as the Abort button does. Each attempt's end is on the log's disk
// before its slot goes on.
#pragma once

#include <cstdio>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/console/console_events.h"
#include "app/console/console_host.h"
#include "app/console/live_rows.h"
#include "app/console/output_stream.h"
#include "app/station/station_counts.h"
#include "app/station/station_log.h"
#include "app/station/station_records.h"
#include "app/station/station_slot.h"

class StationRun {
  public:
    using Attached = std::vector<AttachedInterface>;
    // Whether a slot's interface is there, `attached` being what is
    // attached now.
    using Present = std::function<bool(const Attached &attached)>;
    // What is attached now (the slots of HID take its cables): listed once
    // each time the slots are looked at. Empty when no slot needs it.
    using ListCables = std::function<Attached()>;

    StationRun(FILE *out, ConsoleHost::Style style, const StationContext &context, int retries,
               ListCables list, ConsoleHost::Clock clock = ConsoleHost::SteadyMs);
    ~StationRun();

    // Before Run: a slot for one interface, named as typed; `startUp`
    // names it (DlgStartUp::named), as it does the cable in AddCables.
    void AddSlot(const std::string &name, const DlgStartUp &startUp, Present present);
    // Before Run: the word HID, a slot for every cable that appears.
    void AddCables(const DlgStartUp &startUp);
    // Before Run: the log to append to (already open), or none.
    void SetLog(StationLog *log, const std::string &path);
    // Runs until stopped; the exit status (see ParallelExitStatus), or
    // EXIT_IO_ERROR when a log line could not be written.
    int Run();

  private:
    double Seconds() const;
    // A slot of HID, for the next cable that appears.
    void AddCableSlot();
    void Look();
    void Begin(StationSlot &slot);
    void Finish(StationSlot &slot);
    bool AnyUpdating() const;
    void AbortAll();
    void Note(const std::string &line);
    // A record for JSON, a line for the others; `outcome` lines also in
    // --quiet and among the terminal's last rows.
    void Emit(const std::string &record, const std::string &line, bool outcome = false);
    void Draw(bool now);
    int WaitLimitMs() const;

    FILE *out_;
    ConsoleHost::Style style_;
    StationContext context_;
    int retries_;
    ConsoleHost::Clock clock_;
    OutputStream stream_; // the loop that serves the updates never waits for a reader
    int64_t startMs_ = 0;
    ConsoleHost::Shape shape_;
    ConsoleEvents events_;
    std::vector<std::unique_ptr<StationSlot>> slots_;
    ListCables list_;
    bool anyCable_ = false; // the word HID was given
    DlgStartUp cableStartUp_;
    StationLog *log_ = nullptr;
    std::string logPath_;
    std::string logError_;    // set when a line could not be written
    bool logStopped_ = false; // and the station stopped for it
    bool stopping_ = false;
    int interrupts_ = 0;
    int64_t lookedMs_ = -1;
    int64_t drawnMs_ = 0;
    bool changed_ = false; // a record since the last draw
    bool firstRecord_ = true;
    StationCounts counts_;
    std::vector<DlgOutcome> outcomes_; // each device's last attempt
    std::deque<std::string> recent_;   // the last outcomes, newest last
    LiveRows rows_;
};
