// A private X server for the window tests: Xvfb on a display number it
// picks itself (so parallel test runs never collide), ended with the object.
#pragma once

#include <sys/types.h>

#include <string>

class XvfbDisplay {
  public:
    XvfbDisplay() = default;
    ~XvfbDisplay();
    XvfbDisplay(const XvfbDisplay &) = delete;
    XvfbDisplay &operator=(const XvfbDisplay &) = delete;

    // Starts Xvfb and waits until it accepts clients; false when Xvfb is
    // missing or did not come up. Sets DISPLAY on success.
    bool Start();
    const std::string &Name() const { return name_; }

  private:
    pid_t pid_ = -1;
    std::string name_;
};
