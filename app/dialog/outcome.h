// How an update run ended, as the dialog judges it from the worker's exit
// report. The program exits with it.
#pragma once

#include <cstdint>

enum DlgOutcome : int32_t {
    OUTCOME_COMPLETE = 0,
    OUTCOME_ABORTED = 1,
    OUTCOME_OPEN_FAILED = 2,
    OUTCOME_TRANSFER_FAILED = 3,
    OUTCOME_OTHER = 10, // none of these, or no run has ended yet
};
