#include "app/parallel/parallel_device.h"

#include <cstdlib>
#include <cstring>
#include <utility>

namespace {
// The page elements the dialog writes, in the order of lines_; the buttons'
// captions have no place on a device's line.
const char *const kShownIds[] = {"KYVAversion", "StL1", "StL2", "StL3"};
const char *const kButtonIds[] = {"ButtonUpdate", "ButtonClose"};

// The loop opens every interface before it starts any update.
DlgStartUp WithHostStart(DlgStartUp startUp) {
    startUp.hostStarts = true;
    return startUp;
}
} // namespace

ParallelDevice::ParallelDevice(std::string name, const DlgStartUp &startUp,
                               std::function<void()> wake, Clock clock)
    : name_(std::move(name)), wake_(std::move(wake)), clock_(std::move(clock)),
      dlg_(new CKYVAprogDlg(WithHostStart(startUp))), createdMs_(clock_()) {
    dlg_->SetHost(this);
    dlg_->OnInitDialog();
    dlg_->OnDocumentComplete();
    // The window's prompt to pick an interface: this one is named.
    for (int i = 1; i <= 3; i++)
        lines_[i].clear();
}

ParallelDevice::~ParallelDevice() {
    // The dialog first: its destruction stops the worker, which may still
    // post to this queue until then.
    dlg_.reset();
    queue_.Close();
    plat_message message;
    while (queue_.Take(WM_DEVCOMM_NOTIFY, &message))
        free(reinterpret_cast<void *>(message.lparam));
}

bool ParallelDevice::Open() {
    rate_.Start(clock_());
    const bool opened = dlg_->OpenInterface();
    state_ = opened ? State::Opened : State::Running;
    // A run refused before it reached a worker has ended already: no exit
    // report will come for it.
    Track();
    return opened;
}

void ParallelDevice::Start() {
    if (state_ != State::Opened)
        return;
    state_ = State::Running;
    rate_.Start(clock_());
    dlg_->StartTransfer();
}

void ParallelDevice::Cancel() {
    if (state_ != State::Opened)
        return;
    // The dialog's destruction stops its worker silently and lets the
    // port go; nothing was sent.
    state_ = State::NotStarted;
    lines_[1] = "Not started: another interface could not be opened.";
    lines_[2].clear();
    lines_[3].clear();
}

void ParallelDevice::GiveUp(const std::string &reason, DlgOutcome outcome) {
    if (state_ != State::Waiting)
        return;
    givenUp_ = reason;
    givenUpOutcome_ = outcome;
    state_ = outcome == OUTCOME_ABORTED ? State::Ended : State::NotStarted;
    rate_.Start(createdMs_);
    endMs_ = clock_();
}

void ParallelDevice::Abort() {
    if (state_ == State::Running && dlg_->Running())
        dlg_->OnButtonUpdate(); // the Abort button
}

bool ParallelDevice::Serve() {
    plat_message message;
    bool any = false;
    while (state_ == State::Running && queue_.Take(WM_DEVCOMM_NOTIFY, &message)) {
        answered_ |= message.wparam != NOTIFY_EXIT;
        if (message.wparam == NOTIFY_SIGN && message.lparam)
            NoteSignature(*reinterpret_cast<const WndSign *>(message.lparam));
        dlg_->OnDevCommNotify(uint32_t(message.wparam), reinterpret_cast<void *>(message.lparam));
        Track();
        any = true;
    }
    return any;
}

void ParallelDevice::NoteSignature(const WndSign &sign) {
    static const char kHex[] = "0123456789abcdef";
    signature_.clear();
    for (size_t i = 0; i < sign.sig_len && i < sizeof sign.signature; i++) {
        signature_ += kHex[sign.signature[i] >> 4];
        signature_ += kHex[sign.signature[i] & 15];
    }
}

void ParallelDevice::Track() {
    const int64_t now = clock_();
    if (dlg_->BytesConfirmed() != confirmed_) {
        confirmed_ = dlg_->BytesConfirmed();
        rate_.Update(now, confirmed_);
    }
    if (state_ == State::Running && !dlg_->Running()) {
        state_ = State::Ended;
        endMs_ = now;
    }
}

ConsoleFrame ParallelDevice::Frame() const {
    ConsoleFrame frame;
    frame.title = lines_[0];
    for (int i = 0; i < 3; i++)
        frame.lines[i] = lines_[1 + i];
    frame.running = state_ == State::Running;
    frame.progressShown = progressShown_ && answered_;
    frame.permille = ProgressPermille(progressPos_, 0, progressHigh_);
    frame.sent = confirmed_;
    frame.total = dlg_->BytesTotal();
    if (state_ == State::Running)
        SetRunFigures(&frame, rate_, clock_(), false);
    else if (state_ == State::Ended || !givenUp_.empty())
        SetRunFigures(&frame, rate_, endMs_, true);
    return frame;
}

DlgOutcome ParallelDevice::Outcome() const {
    if (!givenUp_.empty())
        return givenUpOutcome_;
    return state_ == State::Ended ? dlg_->Outcome() : OUTCOME_OTHER;
}

std::string ParallelDevice::StatusText() const {
    std::string text;
    for (int i = 1; i <= 3; i++) {
        if (!lines_[i].empty())
            text += (text.empty() ? "" : "\n") + lines_[i];
    }
    return text;
}

std::string ParallelDevice::Reason() const {
    if (!givenUp_.empty())
        return givenUpOutcome_ == OUTCOME_ABORTED ? "" : givenUp_;
    const DlgOutcome outcome = Outcome();
    if (outcome == OUTCOME_COMPLETE || outcome == OUTCOME_ABORTED)
        return "";
    return StatusText();
}

std::string ParallelDevice::EndText() const {
    if (!givenUp_.empty())
        return givenUp_;
    return state_ == State::NotStarted ? lines_[1] : dlg_->EndText();
}

std::string ParallelDevice::EndHint() const {
    return givenUp_.empty() && state_ == State::Ended ? dlg_->EndHint() : "";
}

CDialogHost::Element ParallelDevice::GetElement(const char *id) {
    if (!id)
        return nullptr;
    for (int i = 0; i < 4; i++) {
        if (strcmp(kShownIds[i], id) == 0)
            return &lines_[i];
    }
    for (const char *button : kButtonIds) {
        if (strcmp(button, id) == 0)
            return &button_;
    }
    return nullptr;
}

bool ParallelDevice::SetElementInnerText(Element element, const std::string &text) {
    if (!element)
        return false;
    *static_cast<std::string *>(element) = text;
    return true;
}

void ParallelDevice::EndDialog(int) {
    // The run's end is told by the dialog's Running view; nothing closes.
}

bool ParallelDevice::PostNotify(uint32_t id, uintptr_t wparam, uintptr_t lparam) {
    if (!queue_.Post({id, wparam, lparam}))
        return false;
    if (wake_)
        wake_();
    return true;
}
