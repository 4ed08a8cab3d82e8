// 1 ms timer resolution while a run lasts. A stock system runs its waits
// and its serial driver's time-outs off a 15.6 ms tick; what still waits
// on the clock during a run would take that long.
#include <windows.h>

#include <timeapi.h>

#include "platform/platform.h"

PlatFineTimer::PlatFineTimer() : granted_(timeBeginPeriod(1) == TIMERR_NOERROR) {}

PlatFineTimer::~PlatFineTimer() {
    if (granted_)
        timeEndPeriod(1);
}
