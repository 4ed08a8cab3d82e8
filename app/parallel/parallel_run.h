// A whole bench at once: every interface named with --parallel updated by
// its own dialog, controller, worker and port, served by one loop on the
// calling thread. Every interface is opened before any update starts; with
// --wait each one starts as soon as it appears instead. Ctrl-C, SIGTERM and
// SIGHUP abort every running update.
#pragma once

#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/console/console_events.h"
#include "app/console/console_host.h"
#include "app/console/json_records.h"
#include "app/console/live_rows.h"
#include "app/console/log_lines.h"
#include "app/console/output_stream.h"
#include "app/parallel/parallel_device.h"

class ParallelRun {
  public:
    struct Options {
        bool allOrNothing = false; // start none unless every one opened
        bool wait = false;         // start each as soon as it appears
        int waitSeconds = 0;       // 0: wait until stopped
        int retries = 0;           // --retries: further attempts of a failure that may pass
    };
    using Present = std::function<bool()>;

    ParallelRun(FILE *out, ConsoleHost::Style style,
                ConsoleHost::Clock clock = ConsoleHost::SteadyMs);
    ~ParallelRun();

    // Before Run: one device, named as the user typed it; `present` says
    // whether it is there now (for --wait).
    void Add(const std::string &name, const DlgStartUp &startUp, Present present);
    // Carries on the JSON records of the program (their time and version).
    void SetRecords(const JsonRecords &records) { records_ = records; }
    // Takes over the signals and runs every update to its end; the exit
    // status of the whole (see ParallelExitStatus). The devices that did
    // not complete are told on stderr too, unless stdout is the same
    // terminal and showed them.
    int Run(const Options &options);

  private:
    struct Entry {
        std::unique_ptr<ParallelDevice> device;
        DlgStartUp startUp;
        int attempt = 1;
        Present present;
        std::unique_ptr<LogLines> log;
        std::string shownLines; // for JSON: the status last written
        uint64_t shownSent = 0;
        bool shownEnd = false;
    };
    // A device whose worker wakes this loop.
    std::unique_ptr<ParallelDevice> NewDevice(const std::string &name, const DlgStartUp &startUp);
    std::vector<const ParallelDevice *> Devices() const;
    bool AllEnded() const;
    void OpenAll(const Options &options);
    void StartAppeared(const Options &options, int64_t startMs);
    void AbortAll();
    // Starts again each run that failed for a reason that may pass, while
    // it has attempts left.
    void RetryFailed(const Options &options);
    // Writes what changed; `now` skips the pause between redraws.
    void Flush(bool now);
    void FlushLog(Entry &entry, std::string *text);
    void FlushJson(Entry &entry, std::string *text);
    int WaitLimitMs(const Options &options) const;
    void Write(const std::string &text);

    FILE *out_;
    ConsoleHost::Style style_;
    ConsoleHost::Clock clock_;
    OutputStream stream_;
    JsonRecords records_;
    ConsoleHost::Shape shape_;
    ConsoleEvents events_;
    std::vector<Entry> entries_;
    LiveRows rows_;
    int64_t drawnMs_ = 0;
    std::string shownTitle_;
};
