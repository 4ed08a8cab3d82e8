// What the fault matrix needs beside the e2e runner: waiting for a text to
// show up in a file that another process writes, and finding the process
// id of a program that this process started.
#pragma once

#include <sys/types.h>

#include <string>

// Waits until the file holds `text` or timeout_ms has passed; true when it
// does.
bool WaitForFileText(const std::string &path, const std::string &text, int timeout_ms);

// The id of a running child of this process whose executable is `program`,
// or -1 when there is none.
pid_t ChildRunning(const std::string &program);
