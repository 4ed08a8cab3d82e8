#include "app/station/station_run.h"

#include <algorithm>
#include <chrono>
#include <utility>

#include "app/cli/command_line.h"
#include "app/console/json_records.h"
#include "app/dialog/retry.h"
#include "app/parallel/parallel_view.h"
#include "app/station/station_view.h"
#include "app/text/text_output.h"

namespace {

// How often the slots are looked at for devices that came or went: often
// enough to start within half a second, seldom enough to cost nothing.
enum { LOOK_MS = 250 };
enum { REDRAW_MIN_MS = 100, REDRAW_MAX_MS = 1000 };
// The outcomes the terminal keeps for its last rows.
enum { RECENT_KEPT = 8 };

int64_t UnixMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// A completed run's status line; for one that did not complete, the
// result's own text and, apart from it, why and what to do.
void SplitHint(const ParallelDevice &device, std::string *text, std::string *hint) {
    if (device.Outcome() == OUTCOME_COMPLETE) {
        *text = device.StatusText();
        hint->clear();
        return;
    }
    *text = PlainLines(device.EndText());
    *hint = PlainLines(device.EndHint());
}

std::string OneLine(const std::string &text) {
    std::string line = text;
    std::replace(line.begin(), line.end(), '\n', ' ');
    return line;
}

} // namespace

StationRun::StationRun(FILE *out, ConsoleHost::Style style, const StationContext &context,
                       int retries, ListCables list, ConsoleHost::Clock clock)
    : out_(out), style_(style), context_(context), retries_(retries), clock_(std::move(clock)),
      stream_(out), shape_(ConsoleHost::ShapeFor(out, style)), list_(std::move(list)) {}

StationRun::~StationRun() = default;

void StationRun::AddSlot(const std::string &name, const DlgStartUp &startUp, Present present) {
    std::unique_ptr<StationSlot> slot(new StationSlot);
    slot->number = int(slots_.size()) + 1;
    slot->name = name;
    slot->startUp = startUp;
    slot->present = std::move(present);
    slots_.push_back(std::move(slot));
}

void StationRun::AddCables(const DlgStartUp &startUp) {
    cableStartUp_ = startUp;
    anyCable_ = true;
    AddCableSlot();
}

void StationRun::AddCableSlot() {
    std::unique_ptr<StationSlot> slot(new StationSlot);
    slot->number = int(slots_.size()) + 1;
    slot->name = "HID";
    slot->anyCable = true;
    slot->startUp = cableStartUp_;
    slots_.push_back(std::move(slot));
}

void StationRun::SetLog(StationLog *log, const std::string &path) {
    log_ = log;
    logPath_ = path;
}

double StationRun::Seconds() const {
    return double(clock_() - startMs_) / 1000.0;
}

bool StationRun::AnyUpdating() const {
    return std::any_of(slots_.begin(), slots_.end(), [](const std::unique_ptr<StationSlot> &slot) {
        return slot->state == StationSlot::State::Updating;
    });
}

int StationRun::Run() {
    if (!events_.Open()) {
        perror("kyvaprog: signal set-up");
        return OUTCOME_OTHER;
    }
    events_.WatchKeys();
    startMs_ = clock_();
    Emit(RecordHead("station", 0, "", 0, true) + JsonCount("slots", int64_t(slots_.size())) +
             ",\"image\":{\"size\":" + std::to_string(context_.imageSize) +
             ",\"sha256\":" + JsonQuoted(context_.imageSha256) + "}}\n",
         "Station: " + std::to_string(slots_.size()) + " slots, image " +
             context_.imageSha256.substr(0, 16) + "... (Ctrl-C to stop)");
    Look();
    Draw(true);
    while (!(stopping_ && !AnyUpdating())) {
        const int events = events_.Wait(WaitLimitMs());
        if (events & ConsoleEvents::RESIZED)
            shape_ = ConsoleHost::ShapeFor(out_, style_);
        if (events & ConsoleEvents::INTERRUPTED) {
            if (++interrupts_ == 1)
                Emit(RecordHead("stopping", 0, "", Seconds(), firstRecord_) + "}\n",
                     "Stopping: the updates under way finish; Ctrl-C again aborts them.");
            stopping_ = true;
            if (interrupts_ >= 2)
                AbortAll();
        }
        if ((events & ConsoleEvents::KEY) && !stopping_) {
            // The user's word: the next device in a slot whose port stays.
            for (auto &slot : slots_) {
                if (slot->state == StationSlot::State::Ended && !slot->anyCable)
                    slot->state = StationSlot::State::Empty;
            }
            lookedMs_ = -1;
        }
        for (auto &slot : slots_) {
            if (slot->state != StationSlot::State::Updating)
                continue;
            slot->device->Serve();
            if (slot->device->GetState() == ParallelDevice::State::Ended)
                Finish(*slot);
        }
        if (!logError_.empty() && !logStopped_) {
            // No update may go on unrecorded. What stdout was given comes
            // first, so that the two streams read in order on one terminal.
            stream_.WaitWritten();
            fprintf(stderr, "kyvaprog: %s: cannot be written (%s): the station stops\n",
                    TerminalSafe(logPath_).c_str(), TerminalSafe(logError_).c_str());
            logStopped_ = true;
            stopping_ = true;
            AbortAll();
        }
        if (clock_() - lookedMs_ >= LOOK_MS || lookedMs_ < 0)
            Look();
        // A slot that changed its state is shown at once; figures that
        // tick on wait for the next redraw.
        Draw(changed_ || (events & (ConsoleEvents::INTERRUPTED | ConsoleEvents::RESIZED)));
        changed_ = false;
    }
    Draw(true);
    std::string text;
    rows_.Close(&text);
    const int status = logError_.empty() ? ParallelExitStatus(outcomes_) : EXIT_IO_ERROR;
    if (style_ == ConsoleHost::Style::Json)
        text += RecordHead("summary", 0, "", Seconds(), firstRecord_) +
                JsonCount("updated", counts_.updated) + JsonCount("failed", counts_.failed) +
                JsonCount("retried", counts_.retried) + JsonCount("status", status) + "}\n";
    else
        text += "Station ended: " + StationHeader(counts_, clock_() - startMs_) + ".\n";
    stream_.Write(text);
    stream_.Drain();
    fputs(LostOutputLine(stream_).c_str(), stderr);
    return status;
}

void StationRun::Look() {
    lookedMs_ = clock_();
    const Attached attached = list_ ? list_() : Attached();
    std::vector<std::string> cables; // the nodes the slots of HID may take
    for (const AttachedInterface &entry : attached) {
        if (anyCable_ && entry.hid)
            cables.push_back(entry.path);
    }
    const auto cableThere = [&cables](const std::string &node) {
        return std::find(cables.begin(), cables.end(), node) != cables.end();
    };
    // Ended slots whose device went are free again.
    for (auto &slot : slots_) {
        if (slot->state != StationSlot::State::Ended)
            continue;
        const bool there =
            slot->anyCable ? cableThere(slot->startUp.named->hidNode) : slot->present(attached);
        if (there)
            continue;
        Emit(RecordHead("gone", slot->number, slot->name, Seconds(), firstRecord_) + "}\n",
             "slot " + std::to_string(slot->number) + " " + slot->name + ": device removed");
        slot->state = StationSlot::State::Empty;
        if (slot->anyCable) {
            slot->startUp.named->hidNode.clear();
            slot->name = "HID";
        }
    }
    if (stopping_)
        return;
    for (auto &slot : slots_) {
        if (slot->state == StationSlot::State::Empty && !slot->anyCable && slot->present(attached))
            Begin(*slot);
    }
    // A cable no slot holds goes to a free slot of HID, or to a new one.
    for (const std::string &node : cables) {
        const bool held = std::any_of(
            slots_.begin(), slots_.end(), [&node](const std::unique_ptr<StationSlot> &s) {
                // A slot of its own (HID:NODE) keeps it from the slots of HID.
                return (!s->anyCable || s->state != StationSlot::State::Empty) &&
                       s->startUp.named->hidNode == node;
            });
        if (held)
            continue;
        StationSlot *free = nullptr;
        for (auto &slot : slots_) {
            if (slot->anyCable && slot->state == StationSlot::State::Empty) {
                free = slot.get();
                break;
            }
        }
        if (!free) {
            AddCableSlot();
            free = slots_.back().get();
        }
        free->startUp.named->hidNode = node;
        free->name = "HID:" + node;
        Begin(*free);
    }
}

void StationRun::Begin(StationSlot &slot) {
    const bool first = slot.state == StationSlot::State::Empty;
    if (first) {
        slot.attempt = 0;
        slot.firstStartMs = clock_();
        slot.identity = IdentifyDevice(slot.startUp);
        Emit(RecordHead("device", slot.number, slot.name, Seconds(), firstRecord_) +
                 ",\"path\":" + JsonQuoted(slot.identity.path) + "}\n",
             "slot " + std::to_string(slot.number) + " " + slot.name + ": device appeared");
    }
    slot.attempt++;
    slot.attemptStartUnix = UnixMs();
    slot.state = StationSlot::State::Updating;
    slot.device.reset(new ParallelDevice(
        slot.name, slot.startUp, [this] { events_.Wake(); }, clock_));
    if (slot.device->Open())
        slot.device->Start();
    // A run refused before it reached a worker has ended at once.
    if (slot.device->GetState() == ParallelDevice::State::Ended)
        Finish(slot);
}

void StationRun::Finish(StationSlot &slot) {
    const ParallelDevice &device = *slot.device;
    AttemptRecord attempt;
    attempt.slot = slot.number;
    attempt.interface = slot.name;
    attempt.t = Seconds();
    attempt.startUnixMs = slot.attemptStartUnix;
    attempt.endUnixMs = UnixMs();
    attempt.attempt = slot.attempt;
    attempt.outcome = device.Outcome();
    SplitHint(device, &attempt.text, &attempt.hint);
    const ConsoleFrame frame = device.Frame();
    attempt.sent = device.BytesSent();
    attempt.confirmed = frame.sent;
    attempt.total = frame.total;
    attempt.elapsedMs = frame.elapsedMs;
    attempt.rate = frame.sent > 0 ? frame.averageRate : -1;
    attempt.signature = device.Signature();
    const int status = int(attempt.outcome);
    if (log_ && logError_.empty()) {
        std::string error;
        if (!log_->Append(LogLine(attempt, status, slot.identity, context_), &error))
            logError_ = error;
    }
    const bool again = !stopping_ && logError_.empty() && slot.attempt <= retries_ &&
                       MayPassOnRetry(attempt.outcome, device.TransferResult());
    const std::string where = "slot " + std::to_string(slot.number) + " " + slot.name + ": ";
    std::string line;
    if (attempt.outcome == OUTCOME_COMPLETE)
        line = "complete in " + DurationText(frame.elapsedMs / 1000) +
               (slot.attempt > 1 ? " at attempt " + std::to_string(slot.attempt) : "");
    else if (again)
        line = "attempt " + std::to_string(slot.attempt) + " of " + std::to_string(retries_ + 1) +
               " failed: " + OneLine(attempt.text);
    else
        line = (slot.attempt > 1 ? "failed after " + std::to_string(slot.attempt) + " attempts: "
                                 : std::string("failed: ")) +
               OneLine(attempt.text);
    Emit(OutcomeRecord(attempt, status, firstRecord_), where + line, true);
    if (again) {
        counts_.retried++;
        Begin(slot);
        return;
    }
    slot.outcome = attempt.outcome;
    slot.state = StationSlot::State::Ended;
    outcomes_.push_back(attempt.outcome);
    if (attempt.outcome == OUTCOME_COMPLETE) {
        counts_.updated++;
        counts_.updatedMs += clock_() - slot.firstStartMs;
    } else {
        counts_.failed++;
    }
    // The device's worker and port go now; its row keeps the outcome.
    slot.device.reset();
    lookedMs_ = -1;
}

void StationRun::AbortAll() {
    for (auto &slot : slots_) {
        if (slot->state == StationSlot::State::Updating)
            slot->device->Abort();
    }
}

void StationRun::Emit(const std::string &record, const std::string &line, bool outcome) {
    changed_ = true;
    std::string text;
    switch (style_) {
    case ConsoleHost::Style::Json:
        text = record;
        firstRecord_ = false;
        break;
    case ConsoleHost::Style::Log:
    case ConsoleHost::Style::LogEvery:
        text = TerminalSafe(line) + "\n";
        break;
    case ConsoleHost::Style::Quiet:
        if (outcome)
            text = TerminalSafe(line) + "\n";
        break;
    case ConsoleHost::Style::Live:
        // The terminal's last rows keep the outcomes.
        if (outcome)
            Note(line);
        break;
    }
    if (!text.empty())
        stream_.Write(text);
}

void StationRun::Note(const std::string &line) {
    recent_.push_back(line);
    while (recent_.size() > RECENT_KEPT)
        recent_.pop_front();
}

int StationRun::WaitLimitMs() const {
    const int64_t since = clock_() - lookedMs_;
    int limit = since >= LOOK_MS ? 0 : int(LOOK_MS - since);
    if (style_ == ConsoleHost::Style::Live && AnyUpdating()) {
        const int64_t drawn = clock_() - drawnMs_;
        limit = std::min(limit, drawn >= REDRAW_MAX_MS ? 0 : int(REDRAW_MAX_MS - drawn));
    }
    return limit;
}

void StationRun::Draw(bool now) {
    if (style_ != ConsoleHost::Style::Live)
        return;
    const int64_t time = clock_();
    // Bars move while updates run; an idle station's figures, seldom.
    if (!now && time - drawnMs_ < (AnyUpdating() ? REDRAW_MIN_MS : REDRAW_MAX_MS))
        return;
    const std::string header =
        (stopping_ ? "Stopping: " : "") + StationHeader(counts_, time - startMs_);
    std::string text;
    rows_.Draw(
        StationRows(header, slots_, recent_, shape_.columns, shape_.rows, shape_.colour, stopping_),
        shape_.columns, &text);
    drawnMs_ = time;
    stream_.Write(text);
}
