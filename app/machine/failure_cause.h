// The cause of a failure, when the machine shows one: a sentence for the
// failure's hint, or empty. The texts of the failure itself stay as they
// are; these only add what the facts tell.
#pragma once

#include <cstdint>
#include <string>

#include "app/machine/machine_facts.h"

// "cat (PID 4242)", "cat (PID 4242) and minicom (PID 4300)".
std::string HoldersText(const std::vector<PortHolder> &holders);

// An open that failed because `node` is in use: who holds it.
std::string BusyCause(const std::string &node);
// An open that found no `node`: that brltty took the adapter, when it did.
std::string MissingPortCause(const std::string &node);
// An open of `node` that failed with the system's `error`: the cause above
// that fits it (busy, missing), else empty. It looks at the whole machine,
// so only what shows the advice asks for it.
std::string OpenFailureCause(int32_t error, const std::string &node);
// A run that got no answer on `node` (nothingAnswered: not even to its
// first request): another program that has the port open and takes the
// answers, or ModemManager probing it.
std::string NoAnswerCause(const std::string &node, bool nothingAnswered);
