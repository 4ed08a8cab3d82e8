// Linux's timers are fine already: nothing to ask for.
#include "platform/platform.h"

PlatFineTimer::PlatFineTimer() : granted_(false) {}

PlatFineTimer::~PlatFineTimer() = default;
