// One device of a parallel update: its own dialog (and so its own
// controller, worker and port), shown not in a window but as the figures
// that the bench view draws. Its notifications go to its own queue, and a
// post wakes the loop that serves all devices.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "app/console/console_frame.h"
#include "app/console/transfer_rate.h"
#include "app/dialog/dialog_host.h"
#include "app/dialog/kyvaprog_dlg.h"
#include "platform/platform.h"

class ParallelDevice : public CDialogHost, public PlatOwner {
  public:
    enum class State {
        Waiting,    // --wait: not there yet
        Opened,     // the interface opened, no request sent yet
        Running,    // updating
        Ended,      // the run has ended: Outcome() tells how
        NotStarted, // never updated: another interface did not open
    };
    using Clock = std::function<int64_t()>;

    // `name` as the user typed it; `wake` is called from the worker's
    // thread after each post.
    ParallelDevice(std::string name, const DlgStartUp &startUp, std::function<void()> wake,
                   Clock clock);
    ~ParallelDevice() override;

    const std::string &Name() const { return name_; }
    State GetState() const { return state_; }
    // Starts the worker, which opens the interface; false when it did not
    // open (the run then ends by itself, as a failed open).
    bool Open();
    // Sends the first requests of an opened interface.
    void Start();
    // Lets an opened interface go without updating it.
    void Cancel();
    // Ends the wait for the interface with this outcome: it did not appear
    // in time (not started), or the user stopped the wait (aborted). Its
    // time is the time it waited.
    void GiveUp(const std::string &reason, DlgOutcome outcome);
    // The Abort button of a running update.
    void Abort();
    // Hands the dialog what its worker posted; true when anything came.
    bool Serve();

    // The run as the terminal shows it: bar, bytes, rate, time left.
    ConsoleFrame Frame() const;
    // Bytes handed to the device, the chunk it has not answered yet included.
    uint64_t BytesSent() const { return dlg_->BytesSent(); }
    DlgOutcome Outcome() const;
    // The device layer's result of the transfer, for --retries.
    int32_t TransferResult() const { return dlg_->TransferResult(); }
    // The application signature the device reported, as hex digits; empty
    // before it did.
    const std::string &Signature() const { return signature_; }
    // The status lines the dialog shows now, joined by line feeds.
    std::string StatusText() const;
    // Why the run failed: its status lines, or the reason it was given up.
    std::string Reason() const;
    // A run that did not complete: the result's own text and what follows
    // it, as CKYVAprogDlg::EndText and EndHint give them; for one that never
    // started, why.
    std::string EndText() const;
    std::string EndHint() const;

    // CDialogHost
    Element GetElement(const char *id) override;
    bool SetElementInnerText(Element element, const std::string &text) override;
    void SetIcons() override {}
    void EndDialog(int) override;
    PlatOwner *Owner() override { return this; }
    void ProgressSetRange(int, int high) override { progressHigh_ = high; }
    void ProgressSetPos(int pos) override { progressPos_ = pos; }
    void ProgressShow(bool show) override { progressShown_ = show; }

    // PlatOwner: any thread.
    bool PostNotify(uint32_t id, uintptr_t wparam, uintptr_t lparam) override;

  private:
    void Track();
    void NoteSignature(const WndSign &sign);

    std::string name_;
    std::function<void()> wake_;
    Clock clock_;
    PlatQueue queue_;
    std::unique_ptr<CKYVAprogDlg> dlg_;
    State state_ = State::Waiting;
    std::string lines_[4]; // the title and the three status lines
    std::string button_;   // the buttons' captions: no place on a device's line
    std::string givenUp_;
    std::string signature_;
    DlgOutcome givenUpOutcome_ = OUTCOME_OTHER;
    int progressHigh_ = 1;
    int progressPos_ = 0;
    bool progressShown_ = false;
    bool answered_ = false; // a notification other than the exit came
    TransferRate rate_;
    uint64_t confirmed_ = 0;
    int64_t endMs_ = 0;
    int64_t createdMs_ = 0;
};
