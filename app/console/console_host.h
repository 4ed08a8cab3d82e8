// The terminal front end: shows the dialog on a terminal as a block
// redrawn in place, as lines in a log, as JSON lines, or only its outcome,
// and runs its loop on the calling thread. The worker's notifications
// arrive in a PlatQueue that the loop drains; Ctrl-C and SIGTERM press
// Abort while a run lasts, Close otherwise.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>

#include "app/console/console_events.h"
#include "app/console/console_frame.h"
#include "app/console/json_records.h"
#include "app/console/live_block.h"
#include "app/console/log_lines.h"
#include "app/console/output_stream.h"
#include "app/console/transfer_rate.h"
#include "app/dialog/dialog_host.h"
#include "app/dialog/outcome.h"
#include "platform/platform.h"

class CKYVAprogDlg;

class ConsoleHost : public CDialogHost, public PlatOwner {
  public:
    enum class Style {
        Live,     // a terminal: the block redrawn in place
        Log,      // anything else: lines, a few per whole percent
        LogEvery, // lines, one for every change
        Json,     // one JSON object per change
        Quiet,    // only the outcome, and errors on stderr
    };
    // The style for these options, given what `out` is.
    static Style StyleFor(FILE *out, bool json, bool quiet, bool verbose);
    // What a style may draw on `out`: colour, and for Live the terminal's
    // size (80 by 24 otherwise). Read again when the terminal is resized.
    struct Shape {
        bool colour = false;
        int columns = 80;
        int rows = 24;
    };
    static Shape ShapeFor(FILE *out, Style style);
    // Milliseconds on a clock that never goes back.
    using Clock = std::function<int64_t()>;
    static int64_t SteadyMs();

    // The terminal's width in columns now.
    using Width = std::function<int()>;

    // Redraws and rates go by `clock`; the live block is drawn at `width`
    // (by default the width of the terminal behind `out`).
    ConsoleHost(FILE *out, Style style, Clock clock = SteadyMs, Width width = nullptr);
    // Frees the records of notifications that no one took.
    ~ConsoleHost() override;

    // Before any thread starts: takes over SIGINT, SIGTERM and SIGWINCH.
    bool Open();
    // Shows the dialog until it ends; IDOK or IDCANCEL. The same as Begin,
    // then Step with what each wait for events gives until Ended, then
    // Finish.
    int Run(CKYVAprogDlg &dlg);
    void Begin(CKYVAprogDlg &dlg);
    // One turn of the loop: the events (ConsoleEvents bits, 0 for a wait
    // that timed out), then the notifications queued meanwhile.
    void Step(int events);
    bool Ended() const { return ended_; }
    int Finish();
    // How long the loop may wait for events before the live block wants a
    // redraw; -1 for as long as it takes.
    int WaitLimitMs() const;
    // The interface as the user named it, for the JSON records and stderr.
    void SetInterface(const std::string &name) { interface_ = name; }
    // Carries on the JSON records of the program (their time and version).
    void SetRecords(const JsonRecords &records) { records_ = records; }
    // The records as they stand after this host's, for whatever follows.
    const JsonRecords &Records() const { return records_; }
    // Waits until what has been shown so far is written.
    void WaitWritten() { stream_.WaitWritten(); }
    // A line of advice after the run (JSON: a "hint" object).
    void ShowHint(const std::string &text);
    // A warning about a run that completed (JSON: the outcome's "warning").
    void ShowWarning(const std::string &text);
    // What a run that did not complete left on the device, shown with the
    // outcome (JSON: the outcome's "device_state").
    void SetDeviceState(const std::string &text) { deviceState_ = text; }
    // The outcome line (JSON: an "outcome" object), green, red or yellow
    // where colour is wanted; for a run that did not complete, its texts on
    // stderr too, unless stdout is the same terminal and showed them. Then
    // waits until all is written: a line on stderr says when output was lost.
    void ShowOutcome(DlgOutcome outcome);

    // CDialogHost
    Element GetElement(const char *id) override;
    bool SetElementInnerText(Element element, const std::string &text) override;
    void SetIcons() override {}
    void EndDialog(int result) override;
    PlatOwner *Owner() override { return this; }
    void ProgressSetRange(int low, int high) override;
    void ProgressSetPos(int pos) override { progressPos_ = pos; }
    void ProgressShow(bool show) override { progressShown_ = show; }

    // PlatOwner: any thread.
    bool PostNotify(uint32_t id, uintptr_t wparam, uintptr_t lparam) override;

  private:
    struct PageElement {
        const char *id;
        std::string text;
    };
    // A line after the run on stderr, "kyvaprog: " and label first.
    void ShowOnStderr(const char *label, const std::string &text);
    // Follows the run: its start and end, the bytes sent, the rate.
    void TrackRun();
    ConsoleFrame Frame() const;
    // Writes what changed since the last call; `now` skips the live block's
    // pause between redraws.
    void Flush(bool now = false);
    void FlushJson();
    void Write(const std::string &text);
    bool Running() const;

    FILE *out_;
    Style style_;
    Clock clock_;
    Width width_;
    OutputStream stream_;
    JsonRecords records_;
    std::string interface_;
    // The last run's end as the dialog gave it.
    std::string endText_;
    std::string endHint_;
    bool colour_ = false;
    ConsoleEvents events_;
    PlatQueue queue_;
    PageElement elements_[6];
    int progressLow_ = 0;
    int progressHigh_ = 100;
    int progressPos_ = 0;
    bool progressShown_ = false;
    bool ended_ = false;
    int result_ = IDCANCEL;
    CKYVAprogDlg *dlg_ = nullptr;

    // The run: it started (and maybe ended), the bytes handed to the device
    // and those it took.
    bool runStarted_ = false;
    bool runEnded_ = false;
    bool runAnswered_ = false; // a notification other than the exit came
    int64_t runEndMs_ = 0;
    uint64_t sent_ = 0;
    uint64_t confirmed_ = 0;
    uint64_t total_ = 0;
    int resends_ = 0;
    std::string warning_;
    std::string deviceState_;
    TransferRate rate_;

    // What has been written.
    LiveBlock block_;
    LogLines log_;
    int64_t drawnMs_ = 0;
    bool drawPending_ = false;
    std::string shownTitle_;
    std::string shownLines_[3];
    int shownProgress_ = 0;
    uint64_t shownConfirmed_ = 0;
    uint64_t shownSent_ = 0;
    int shownResends_ = 0;
    int shownRunning_ = 0;
};
