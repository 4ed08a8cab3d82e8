// Which failed runs --retries starts again: those whose reason may pass on
// its own (the device did not answer in time, answered something else, or
// refused a request until the resends ran out). A failure code from the
// device, an interface that did not open, a lost cable and an abort are
// never retried: another try would fail the same way or undo the user's word.
#pragma once

#include <cstdint>

#include "app/dialog/outcome.h"

// `response` is the dialog's TransferResult() of that run.
bool MayPassOnRetry(DlgOutcome outcome, int32_t response);
