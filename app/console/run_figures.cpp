#include "app/console/run_figures.h"

#include "app/console/console_frame.h"
#include "app/dialog/kyvaprog_dlg.h"

bool RunFigures::Follow(const CKYVAprogDlg &dlg, int64_t now_ms) {
    if (!dlg.Running()) {
        running_ = false;
        return false;
    }
    if (!running_) {
        running_ = true;
        confirmed_ = 0;
        rate_.Start(now_ms);
    }
    total_ = dlg.BytesTotal();
    if (dlg.BytesConfirmed() != confirmed_) {
        confirmed_ = dlg.BytesConfirmed();
        rate_.Update(now_ms, confirmed_);
    }
    return true;
}

std::string RunFigures::Text(int64_t now_ms) const {
    ConsoleFrame frame;
    frame.running = true;
    frame.sent = confirmed_;
    frame.total = total_;
    SetRunFigures(&frame, rate_, now_ms, false);
    const std::string left =
        frame.secondsLeft < 0 ? std::string("--:--") : DurationText(frame.secondsLeft);
    return PercentText(frame) + "  " + RateText(frame.rate) + ", " + left + " left";
}
