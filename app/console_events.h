// What wakes the terminal front end's loop: a post to its queue (from any
// thread) or an interrupt (Ctrl-C, SIGTERM). Signals are turned into events
// that the loop reads on its own thread; the signal handler only counts.
#pragma once

#include <memory>

class ConsoleEvents {
  public:
    enum : int { WOKEN = 1, INTERRUPTED = 2 };

    ConsoleEvents();
    ~ConsoleEvents(); // restores the previous signal handling
    ConsoleEvents(const ConsoleEvents &) = delete;
    ConsoleEvents &operator=(const ConsoleEvents &) = delete;

    // Diverts SIGINT and SIGTERM of the whole process to this object; one
    // object at a time.
    bool Open();
    // From any thread: makes a Wait return WOKEN.
    void Wake();
    // Waits for events; returns the WOKEN and INTERRUPTED bits that are set,
    // and consumes them.
    int Wait();

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};
