// The figures a window shows beside its bar: the percentage, the rate and
// the time left, as the terminal's bar line gives them (the status lines
// above tell the bytes), following the bytes the device has confirmed.
#pragma once

#include <cstdint>
#include <string>

#include "app/console/transfer_rate.h"

class CKYVAprogDlg;

class RunFigures {
  public:
    // Called whenever the run may have moved on (each notification, each
    // tick of the window's timer); false while no run goes on.
    bool Follow(const CKYVAprogDlg &dlg, int64_t now_ms);
    // "66.5%  9.6 KB/s, 0:02 left".
    std::string Text(int64_t now_ms) const;

  private:
    TransferRate rate_;
    bool running_ = false;
    uint32_t confirmed_ = 0;
    uint32_t total_ = 0;
};
