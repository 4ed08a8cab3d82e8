#include "app/console/console_host.h"

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "app/console/end_report.h"
#include "app/console/terminal.h"
#include "app/dialog/kyvaprog_dlg.h"
#include "app/text/text_output.h"

namespace {
enum { TITLE, LINE1, LINE2, LINE3 };
// The live block is redrawn at most this often while numbers tick on,
// and at least this often while a run lasts, for the rate and time left.
enum { REDRAW_MIN_MS = 100, REDRAW_MAX_MS = 1000 };
} // namespace

ConsoleHost::Style ConsoleHost::StyleFor(FILE *out, bool json, bool quiet, bool verbose) {
    if (json)
        return Style::Json;
    if (quiet)
        return Style::Quiet;
    if (verbose)
        return Style::LogEvery;
    return CanRedraw(fileno(out)) ? Style::Live : Style::Log;
}

ConsoleHost::Shape ConsoleHost::ShapeFor(FILE *out, Style style) {
    Shape shape;
    shape.colour = style != Style::Json && WantsColour(fileno(out));
    if (style == Style::Live) {
        shape.columns = TerminalColumns(fileno(out));
        shape.rows = TerminalRows(fileno(out));
    }
    return shape;
}

int64_t ConsoleHost::SteadyMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

ConsoleHost::ConsoleHost(FILE *out, Style style, Clock clock, Width width)
    : out_(out), style_(style), clock_(std::move(clock)), width_(std::move(width)), stream_(out),
      records_(clock_), elements_{{"KYVAversion", ""}, {"StL1", ""},         {"StL2", ""},
                                  {"StL3", ""},        {"ButtonUpdate", ""}, {"ButtonClose", ""}},
      log_(style == Style::LogEvery) {
    colour_ = ShapeFor(out, style_).colour;
    if (!width_)
        width_ = [out] { return TerminalColumns(fileno(out)); };
}

ConsoleHost::~ConsoleHost() {
    queue_.Close();
    plat_message message;
    while (queue_.Take(WM_DEVCOMM_NOTIFY, &message))
        free(reinterpret_cast<void *>(message.lparam));
}

bool ConsoleHost::Open() {
    return events_.Open();
}

int ConsoleHost::Run(CKYVAprogDlg &dlg) {
    Begin(dlg);
    while (!ended_)
        Step(events_.Wait(WaitLimitMs()));
    return Finish();
}

void ConsoleHost::Begin(CKYVAprogDlg &dlg) {
    dlg_ = &dlg;
    dlg.SetHost(this);
    dlg.OnInitDialog();
    Flush();
    dlg.OnDocumentComplete(); // the terminal's "page" is there at once
    Flush();
}

void ConsoleHost::Step(int events) {
    plat_message message;
    while (!ended_ && queue_.Take(WM_DEVCOMM_NOTIFY, &message)) {
        // Only an exit comes from a run whose open failed: it moved nothing.
        runAnswered_ |= message.wparam != NOTIFY_EXIT;
        dlg_->OnDevCommNotify(uint32_t(message.wparam), reinterpret_cast<void *>(message.lparam));
        Flush();
    }
    if (!ended_ && (events & ConsoleEvents::INTERRUPTED)) {
        if (Running())
            dlg_->OnButtonUpdate(); // the Abort button
        else
            dlg_->OnButtonClose();
        Flush();
    }
    // A time-out or a resize: the numbers or the width moved on.
    if (events == 0 || (events & ConsoleEvents::RESIZED))
        Flush(true);
}

int ConsoleHost::Finish() {
    Flush(true);
    if (style_ == Style::Live) {
        std::string text;
        block_.Close(&text);
        Write(text);
    }
    endText_ = dlg_->EndText();
    endHint_ = dlg_->EndHint();
    if (interface_.empty())
        interface_ = dlg_->RunInterface();
    dlg_ = nullptr;
    return result_;
}

bool ConsoleHost::PostNotify(uint32_t id, uintptr_t wparam, uintptr_t lparam) {
    if (!queue_.Post({id, wparam, lparam}))
        return false;
    events_.Wake();
    return true;
}

CDialogHost::Element ConsoleHost::GetElement(const char *id) {
    for (PageElement &element : elements_) {
        if (id && strcmp(element.id, id) == 0)
            return &element;
    }
    return nullptr;
}

bool ConsoleHost::SetElementInnerText(Element element, const std::string &text) {
    if (!element)
        return false;
    static_cast<PageElement *>(element)->text = text;
    return true;
}

void ConsoleHost::EndDialog(int result) {
    ended_ = true;
    result_ = result;
}

void ConsoleHost::ProgressSetRange(int low, int high) {
    progressLow_ = low;
    progressHigh_ = high;
}

void ConsoleHost::ShowHint(const std::string &text) {
    // Advice about an error is part of the error: on stderr.
    if (style_ == Style::Json)
        Write(records_.Record("hint", interface_, JsonText("text", text)));
    else
        ShowOnStderr("", text);
}

void ConsoleHost::ShowWarning(const std::string &text) {
    // JSON: a field of the outcome record that follows.
    warning_ = text;
    if (style_ != Style::Json)
        ShowOnStderr("warning: ", text);
}

void ConsoleHost::ShowOnStderr(const char *label, const std::string &text) {
    stream_.WaitWritten(); // after the texts it is about, where both streams meet
    fprintf(stderr, "kyvaprog: %s%s\n", label, TerminalSafe(text).c_str());
}

void ConsoleHost::ShowOutcome(DlgOutcome outcome) {
    if (style_ == Style::Json) {
        // The run's last progress, not the figure the dialog resets at its
        // end, and the result's own text apart from what follows it.
        const int64_t elapsed = runStarted_ ? rate_.ElapsedMs(runEnded_ ? runEndMs_ : clock_()) : 0;
        Write(records_.Record(
            "outcome", interface_,
            std::string(",\"outcome\":\"") + OutcomeName(outcome) +
                "\",\"status\":" + std::to_string(int(outcome)) +
                JsonText("text", OutcomeText(outcome)) + JsonText("reason", PlainLines(endText_)) +
                JsonText("hint", PlainLines(endHint_)) + JsonCount("sent", int64_t(sent_)) +
                JsonCount("confirmed", int64_t(confirmed_)) + JsonCount("total", int64_t(total_)) +
                JsonCount("resends", resends_) + JsonCount("elapsed_ms", elapsed) +
                (warning_.empty() ? "" : JsonText("warning", warning_)) +
                (deviceState_.empty() ? "" : JsonText("device_state", deviceState_))));
    } else {
        const char *colour = outcome == OUTCOME_COMPLETE  ? "\033[1;32m"
                             : outcome == OUTCOME_ABORTED ? "\033[1;33m"
                                                          : "\033[1;31m";
        // Whole, at words, on a narrow terminal.
        const int width = style_ == Style::Live ? width_() - 1 : 0;
        std::string outcomeText = OutcomeText(outcome);
        if (resends_ > 0)
            outcomeText += " " + std::to_string(resends_) + " refused frame" +
                           (resends_ == 1 ? "" : "s") + " sent again.";
        std::string text;
        if (style_ != Style::Quiet) {
            for (const std::string &row : WrapWords(deviceState_, width))
                text += row + "\n";
        }
        for (const std::string &row : WrapWords(outcomeText, width))
            text += (colour_ ? colour + row + "\033[0m" : row) + "\n";
        Write(text);
    }
    stream_.Drain();
    // Stdout may be a file or a pipe, or show only the outcome: the
    // failure is told on stderr as well, but once on one terminal.
    const bool shown = style_ == Style::Live || style_ == Style::Log || style_ == Style::LogEvery;
    if (outcome != OUTCOME_COMPLETE && !(shown && SameTerminal(fileno(out_), fileno(stderr))))
        fputs(EndReport(interface_, endText_,
                        endHint_ + (deviceState_.empty() ? "" : deviceState_ + "\n"))
                  .c_str(),
              stderr);
    fputs(LostOutputLine(stream_).c_str(), stderr);
}

bool ConsoleHost::Running() const {
    return dlg_ && dlg_->Running();
}

void ConsoleHost::TrackRun() {
    const bool running = Running();
    const int64_t now = clock_();
    if (running && (!runStarted_ || runEnded_)) {
        runStarted_ = true;
        runEnded_ = false;
        runAnswered_ = false;
        confirmed_ = 0;
        sent_ = 0;
        resends_ = 0;
        warning_.clear();
        rate_.Start(now);
    }
    if (!runStarted_ || runEnded_)
        return;
    total_ = dlg_->BytesTotal();
    sent_ = dlg_->BytesSent();
    resends_ = dlg_->Resends();
    if (dlg_->BytesConfirmed() != confirmed_) {
        confirmed_ = dlg_->BytesConfirmed();
        rate_.Update(now, confirmed_);
    }
    if (!running) {
        runEnded_ = true;
        runEndMs_ = now;
    }
}

ConsoleFrame ConsoleHost::Frame() const {
    ConsoleFrame frame;
    frame.title = elements_[TITLE].text;
    for (int i = 0; i < 3; i++)
        frame.lines[i] = elements_[LINE1 + i].text;
    frame.running = Running();
    // No bar or progress line before the device has answered: a run whose
    // open fails never had any.
    frame.progressShown = progressShown_ && runAnswered_;
    frame.permille = ProgressPermille(progressPos_, progressLow_, progressHigh_);
    frame.sent = confirmed_;
    frame.total = total_;
    frame.resends = resends_;
    if (runStarted_)
        SetRunFigures(&frame, rate_, runEnded_ ? runEndMs_ : clock_(), runEnded_);
    return frame;
}

void ConsoleHost::Flush(bool now) {
    TrackRun();
    std::string text;
    switch (style_) {
    case Style::Json:
        FlushJson();
        return;
    case Style::Quiet:
        return;
    case Style::Log:
    case Style::LogEvery:
        log_.Write(Frame(), &text);
        break;
    case Style::Live: {
        // Numbers ticking on wait for the next redraw; a run's start and
        // end are drawn at once.
        const int64_t time = clock_();
        const bool runChanged = shownRunning_ != (Running() ? 1 : 0);
        shownRunning_ = Running() ? 1 : 0;
        if (!now && !runChanged && time - drawnMs_ < REDRAW_MIN_MS) {
            drawPending_ = true;
            return;
        }
        // The width now, not when the resize was last noticed: rows drawn
        // wider than the terminal would wrap, and the cursor would no
        // longer find the block's start, leaving old rows behind.
        block_.Draw(Frame(), width_(), &text);
        drawnMs_ = time;
        drawPending_ = false;
        break;
    }
    }
    Write(text);
}

int ConsoleHost::WaitLimitMs() const {
    if (style_ != Style::Live || !runStarted_ || runEnded_)
        return -1;
    const int64_t since = clock_() - drawnMs_;
    const int64_t limit = (drawPending_ ? REDRAW_MIN_MS : REDRAW_MAX_MS) - since;
    return limit < 0 ? 0 : int(limit);
}

void ConsoleHost::Write(const std::string &text) {
    stream_.Write(text);
}

void ConsoleHost::FlushJson() {
    const std::string &title = elements_[TITLE].text;
    if (title != shownTitle_) {
        shownTitle_ = title;
        Write(records_.Record("title", interface_, JsonText("text", title)));
    }
    const int running = Running() ? 1 : 0;
    if (running != shownRunning_) {
        shownRunning_ = running;
        Write(records_.Record("state", interface_,
                              std::string(",\"running\":") + (running ? "true" : "false")));
    }
    bool linesChanged = false;
    for (int i = 0; i < 3; i++)
        linesChanged |= elements_[LINE1 + i].text != shownLines_[i];
    if (linesChanged) {
        for (int i = 0; i < 3; i++)
            shownLines_[i] = elements_[LINE1 + i].text;
        Write(records_.Record("status", interface_,
                              ",\"lines\":[" + JsonQuoted(shownLines_[0]) + "," +
                                  JsonQuoted(shownLines_[1]) + "," + JsonQuoted(shownLines_[2]) +
                                  "]"));
    }
    // While the run lasts, at each new figure, each chunk handed to the
    // device or confirmed by it and each frame sent again. A figure that
    // falls while no byte moved is the dialog's reset after a failure, not
    // progress: the records keep what was confirmed.
    const bool reset =
        progressPos_ < shownProgress_ && confirmed_ == shownConfirmed_ && sent_ == shownSent_;
    if (running && !reset &&
        (progressPos_ != shownProgress_ || confirmed_ != shownConfirmed_ || sent_ != shownSent_ ||
         resends_ != shownResends_)) {
        shownProgress_ = progressPos_;
        shownConfirmed_ = confirmed_;
        shownSent_ = sent_;
        shownResends_ = resends_;
        // Bytes handed to the device and bytes it confirmed, bytes per
        // second and whole seconds left; null while unknown.
        const ConsoleFrame frame = Frame();
        stream_.WriteProgress(records_.Record(
            "progress", interface_,
            JsonCount("sent", int64_t(sent_)) + JsonCount("confirmed", int64_t(confirmed_)) +
                JsonCount("total", int64_t(total_)) +
                JsonCount("rate", frame.rate < 0 ? -1 : int64_t(frame.rate + 0.5)) +
                JsonCount("eta_s", frame.secondsLeft) + JsonCount("resends", resends_)));
    }
}
