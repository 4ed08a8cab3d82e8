// What wakes the terminal front end's loop: a post to its queue (from any
// thread), an interrupt (Ctrl-C, SIGTERM) or a resized terminal (SIGWINCH). Signals are turned into
// events that the loop reads on its own thread; the signal handler only counts.
#pragma once

#include <memory>

class ConsoleEvents {
  public:
    enum : int { WOKEN = 1, INTERRUPTED = 2, RESIZED = 4, KEY = 8 };

    ConsoleEvents();
    ~ConsoleEvents(); // restores the previous signal handling
    ConsoleEvents(const ConsoleEvents &) = delete;
    ConsoleEvents &operator=(const ConsoleEvents &) = delete;

    // Diverts SIGINT, SIGTERM and SIGWINCH of the whole process to this
    // object; one object at a time.
    bool Open();
    // After Open: Enter or Space on the standard input makes a Wait return
    // KEY (a terminal is read key by key, without echo, until this object
    // goes; a pipe line by line; at its end the input is no longer read).
    void WatchKeys();
    // From any thread: makes a Wait return WOKEN.
    void Wake();
    // Waits for events, or timeout_ms (-1: no limit); returns the bits
    // that are set, and consumes them: 0 when the time ran out.
    int Wait(int timeout_ms = -1);

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};
