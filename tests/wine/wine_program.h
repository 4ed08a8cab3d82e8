// kyvaprog.exe as the Wine tests run it: through the wrapper, in a prefix
// of the tests' own.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/update_row.h"

// The program in `prefix`, whose COM7 becomes the simulator's
// pseudo-terminal for a run.
ProgramUnderTest WineProgram(const std::string &prefix = KYVA_WINE_PREFIX);

// Makes the prefix's port `name` (lower case, "com7") lead to `target`.
void LinkComPort(const std::string &prefix, const std::string &name, const std::string &target);

// One run of the program with args, its output and errors together; `seen`
// as RunProgram has it.
ProgramRun RunWine(const std::vector<std::string> &args,
                   const std::function<void(ChildProcess &, const std::string &)> &seen = nullptr,
                   const ProgramUnderTest &program = WineProgram());
