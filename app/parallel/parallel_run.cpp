#include "app/parallel/parallel_run.h"

#include <algorithm>
#include <utility>

#include "app/console/end_report.h"
#include "app/console/terminal.h"
#include "app/dialog/retry.h"
#include "app/parallel/parallel_view.h"
#include "app/text/text_output.h"

namespace {
// As the single run's block: redrawn at most this often while numbers
// tick on, and at least this often while updates run.
enum { REDRAW_MIN_MS = 100, REDRAW_MAX_MS = 1000 };
// How often --wait looks for the interfaces that are not there yet.
enum { LOOK_MS = 250 };
// The devices whose rows fit in `room` rows (one more for the line that
// counts the rest), in their order: those still updating first, then
// those that have ended, which the header counts.
std::vector<const ParallelDevice *> ShownDevices(const std::vector<const ParallelDevice *> &devices,
                                                 int room) {
    if (int(devices.size()) <= room)
        return devices;
    // One row is kept for the counting line, but at least one device is shown however small the
    // room is.
    const size_t fit = room > 1 ? size_t(room - 1) : 1;
    std::vector<bool> shown(devices.size(), false);
    size_t count = 0;
    // The first pass takes devices that are not over, the second fills what is left. With room 4
    // and six devices of which only the 2nd and 6th still run, fit is 3: pass 0 marks 2 and 6,
    // pass 1 adds 1, and the rows come out as 1, 2, 6.
    for (int pass = 0; pass < 2; pass++) {
        for (size_t i = 0; i < devices.size() && count < fit; i++) {
            const ParallelDevice::State state = devices[i]->GetState();
            const bool over =
                state == ParallelDevice::State::Ended || state == ParallelDevice::State::NotStarted;
            if (!shown[i] && (pass == 1 || !over)) {
                shown[i] = true;
                count++;
            }
        }
    }
    std::vector<const ParallelDevice *> rows;
    for (size_t i = 0; i < devices.size(); i++) {
        if (shown[i])
            rows.push_back(devices[i]);
    }
    return rows;
}

} // namespace

ParallelRun::ParallelRun(FILE *out, ConsoleHost::Style style, ConsoleHost::Clock clock)
    : out_(out), style_(style), clock_(std::move(clock)), stream_(out), records_(clock_),
      shape_(ConsoleHost::ShapeFor(out, style)) {}

ParallelRun::~ParallelRun() = default;

void ParallelRun::Add(const std::string &name, const DlgStartUp &startUp, Present present) {
    Entry entry;
    entry.startUp = startUp;
    entry.device = NewDevice(name, startUp);
    entry.present = std::move(present);
    entry.log.reset(new LogLines(style_ == ConsoleHost::Style::LogEvery));
    entries_.push_back(std::move(entry));
}

std::unique_ptr<ParallelDevice> ParallelRun::NewDevice(const std::string &name,
                                                       const DlgStartUp &startUp) {
    return std::unique_ptr<ParallelDevice>(new ParallelDevice(
        name, startUp, [this] { events_.Wake(); }, clock_));
}

std::vector<const ParallelDevice *> ParallelRun::Devices() const {
    std::vector<const ParallelDevice *> devices;
    for (const Entry &entry : entries_)
        devices.push_back(entry.device.get());
    return devices;
}

bool ParallelRun::AllEnded() const {
    return std::all_of(entries_.begin(), entries_.end(), [](const Entry &entry) {
        const ParallelDevice::State state = entry.device->GetState();
        return state == ParallelDevice::State::Ended || state == ParallelDevice::State::NotStarted;
    });
}

int ParallelRun::Run(const Options &options) {
    if (!events_.Open()) {
        perror("kyvaprog: signal set-up");
        return OUTCOME_OTHER;
    }
    const int64_t startMs = clock_();
    Flush(true);
    if (options.wait)
        StartAppeared(options, startMs);
    else
        OpenAll(options);
    Flush(true);
    bool interrupted = false;
    while (!AllEnded()) {
        const int events = events_.Wait(WaitLimitMs(options));
        if (events & ConsoleEvents::RESIZED)
            shape_ = ConsoleHost::ShapeFor(out_, style_);
        if (events & ConsoleEvents::INTERRUPTED) {
            interrupted = true;
            AbortAll();
        }
        for (Entry &entry : entries_)
            entry.device->Serve();
        if (!interrupted)
            RetryFailed(options);
        if (options.wait)
            StartAppeared(options, startMs);
        Flush(events != ConsoleEvents::WOKEN);
    }
    Flush(true);
    std::string text;
    rows_.Close(&text);
    std::vector<DlgOutcome> outcomes;
    for (const Entry &entry : entries_)
        outcomes.push_back(entry.device->Outcome());
    const int status = ParallelExitStatus(outcomes);
    if (style_ == ConsoleHost::Style::Json)
        text += JsonSummary(Devices(), status, &records_);
    else
        text += SummaryTable(Devices(), shape_.colour,
                             style_ == ConsoleHost::Style::Live ? shape_.columns : 0);
    Write(text);
    stream_.Drain();
    const bool shown = style_ != ConsoleHost::Style::Json && style_ != ConsoleHost::Style::Quiet;
    if (!(shown && SameTerminal(fileno(out_), fileno(stderr)))) {
        for (const Entry &entry : entries_) {
            const ParallelDevice &device = *entry.device;
            if (device.Outcome() != OUTCOME_COMPLETE)
                fputs(EndReport(device.Name(), device.EndText(), device.EndHint()).c_str(), stderr);
        }
    }
    fputs(LostOutputLine(stream_).c_str(), stderr);
    return status;
}

void ParallelRun::OpenAll(const Options &options) {
    // Every interface is opened (and so checked) before any is updated.
    bool allOpened = true;
    // &= does not short-circuit: the remaining interfaces are still opened after one has failed,
    // so each failure is found and reported.
    for (Entry &entry : entries_)
        allOpened &= entry.device->Open();
    // Start and Cancel act only on Opened devices, so one that failed to open keeps its own
    // failure. If the 2nd of three fails under allOrNothing, the 1st and 3rd become NotStarted.
    for (Entry &entry : entries_) {
        if (options.allOrNothing && !allOpened)
            entry.device->Cancel();
        else
            entry.device->Start();
    }
}

void ParallelRun::StartAppeared(const Options &options, int64_t startMs) {
    const bool late =
        options.waitSeconds > 0 && clock_() - startMs >= int64_t(options.waitSeconds) * 1000;
    for (Entry &entry : entries_) {
        ParallelDevice &device = *entry.device;
        if (device.GetState() != ParallelDevice::State::Waiting)
            continue;
        if (entry.present()) {
            if (device.Open())
                device.Start();
        } else if (late) {
            device.GiveUp("did not appear within " + std::to_string(options.waitSeconds) + " s",
                          OUTCOME_OPEN_FAILED);
        }
    }
}

void ParallelRun::RetryFailed(const Options &options) {
    for (Entry &entry : entries_) {
        const ParallelDevice &ended = *entry.device;
        if (ended.GetState() != ParallelDevice::State::Ended || entry.attempt > options.retries ||
            !MayPassOnRetry(ended.Outcome(), ended.TransferResult()))
            continue;
        // The failed attempt is shown and recorded before the next begins.
        std::string text;
        if (style_ == ConsoleHost::Style::Json)
            FlushJson(entry, &text);
        else if (style_ == ConsoleHost::Style::Log || style_ == ConsoleHost::Style::LogEvery)
            FlushLog(entry, &text);
        entry.attempt++;
        const std::string word = "attempt " + std::to_string(entry.attempt) + " of " +
                                 std::to_string(options.retries + 1);
        if (style_ == ConsoleHost::Style::Json)
            text += records_.Record("retry", ended.Name(), JsonCount("attempt", entry.attempt));
        else if (style_ != ConsoleHost::Style::Live && style_ != ConsoleHost::Style::Quiet)
            text += TerminalSafe(ended.Name()) + ": " + word + "\n";
        Write(text);
        entry.shownLines.clear();
        entry.shownSent = 0;
        entry.shownEnd = false;
        entry.log.reset(new LogLines(style_ == ConsoleHost::Style::LogEvery));
        const std::string name = ended.Name();
        entry.device = NewDevice(name, entry.startUp);
        if (entry.device->Open())
            entry.device->Start();
    }
}

void ParallelRun::AbortAll() {
    // Each run is aborted as the Abort button aborts one.
    for (Entry &entry : entries_) {
        // Abort acts only on a Running device and GiveUp only on a Waiting one, so at most one of
        // the two takes effect. An aborted run ends later, when its notifications are served, and
        // the loop goes on until then.
        entry.device->Abort();
        entry.device->GiveUp("stopped while waiting for the interface", OUTCOME_ABORTED);
    }
}

int ParallelRun::WaitLimitMs(const Options &options) const {
    // -1 stands for no limit: outside the Live style, with no device waiting, only an event ends
    // the sleep.
    int limit = -1;
    if (options.wait && std::any_of(entries_.begin(), entries_.end(), [](const Entry &entry) {
            return entry.device->GetState() == ParallelDevice::State::Waiting;
        }))
        limit = LOOK_MS;
    if (style_ == ConsoleHost::Style::Live) {
        const int64_t since = clock_() - drawnMs_;
        // Drawn 400 ms ago, the next redraw is due in 600 ms, but a waiting device cuts the sleep
        // to 250. Past 1000 ms the result is 0, never negative, which would read as no limit.
        const int64_t redraw = since >= REDRAW_MAX_MS ? 0 : REDRAW_MAX_MS - since;
        limit = limit < 0 ? int(redraw) : std::min(limit, int(redraw));
    }
    return limit;
}

void ParallelRun::Flush(bool now) {
    std::string text;
    const std::string title = entries_.empty() ? "" : entries_[0].device->Frame().title;
    if (title != shownTitle_ && !title.empty()) {
        shownTitle_ = title;
        if (style_ == ConsoleHost::Style::Json)
            text += records_.Record("title", "", JsonText("text", title));
        else if (style_ != ConsoleHost::Style::Quiet)
            text += TerminalSafe(title) + "\n";
    }
    switch (style_) {
    case ConsoleHost::Style::Quiet:
        break;
    case ConsoleHost::Style::Json:
        for (Entry &entry : entries_)
            FlushJson(entry, &text);
        break;
    case ConsoleHost::Style::Log:
    case ConsoleHost::Style::LogEvery:
        for (Entry &entry : entries_)
            FlushLog(entry, &text);
        break;
    case ConsoleHost::Style::Live: {
        const int64_t time = clock_();
        if (!now && time - drawnMs_ < REDRAW_MIN_MS)
            break;
        const std::vector<const ParallelDevice *> devices = Devices();
        size_t nameWidth = 0;
        for (const ParallelDevice *device : devices)
            nameWidth = std::max(nameWidth, size_t(TextColumns(TerminalSafe(device->Name()))));
        const int width = shape_.columns > 1 ? shape_.columns - 1 : 1;
        std::vector<std::string> rows = {FitColumns(HeaderLine(CountDevices(devices)), width)};
        for (const ParallelDevice *device : ShownDevices(devices, shape_.rows - 2))
            rows.push_back(DeviceRow(*device, nameWidth, shape_.columns, shape_.colour));
        if (rows.size() - 1 < devices.size())
            rows.push_back(FitColumns("... and " +
                                          std::to_string(devices.size() - rows.size() + 1) +
                                          " more, in the summary at the end",
                                      width));
        rows_.Draw(rows, shape_.columns, &text);
        drawnMs_ = time;
        break;
    }
    }
    Write(text);
}

void ParallelRun::FlushLog(Entry &entry, std::string *text) {
    ConsoleFrame frame = entry.device->Frame();
    frame.title.clear(); // written once for all
    std::string lines;
    entry.log->Write(frame, &lines);
    const std::string name = TerminalSafe(entry.device->Name());
    for (size_t start = 0; start < lines.size();) {
        const size_t end = lines.find('\n', start);
        const size_t stop = end == std::string::npos ? lines.size() : end + 1;
        *text += NamedLine(name, lines.substr(start, stop - start));
        start = stop;
    }
    const ParallelDevice &device = *entry.device;
    const bool ended = device.GetState() == ParallelDevice::State::Ended ||
                       device.GetState() == ParallelDevice::State::NotStarted;
    if (ended && !entry.shownEnd) {
        entry.shownEnd = true;
        *text += name + ": " + OutcomeWord(device) + "\n";
    }
}

void ParallelRun::FlushJson(Entry &entry, std::string *text) {
    const ParallelDevice &device = *entry.device;
    const std::string lines = device.StatusText();
    if (lines != entry.shownLines) {
        entry.shownLines = lines;
        *text += JsonStatus(device, &records_);
    }
    const uint64_t sent = device.Frame().sent;
    if (device.GetState() == ParallelDevice::State::Running && sent != entry.shownSent) {
        entry.shownSent = sent;
        // Merged with a newer one while the reader lags.
        stream_.Write(*text);
        text->clear();
        stream_.WriteProgress(JsonProgress(device, &records_));
    }
    const bool ended = device.GetState() == ParallelDevice::State::Ended ||
                       device.GetState() == ParallelDevice::State::NotStarted;
    if (ended && !entry.shownEnd) {
        entry.shownEnd = true;
        *text += JsonOutcome(device, &records_);
    }
}

void ParallelRun::Write(const std::string &text) {
    stream_.Write(text);
}
