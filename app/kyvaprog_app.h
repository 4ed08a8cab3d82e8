// The application: reads the command line, picks the front end (window or
// terminal), runs the update dialog once and turns its outcome into the
// exit status.
#pragma once

class CKYVAprogApp {
  public:
    // The whole program; returns its exit status: the outcome of the last
    // run (0 complete, 1 aborted, 2 open failed, 3 transfer failed, 10 any
    // other ending or none), 64 for a usage error, 0 for --help, --version
    // and --list.
    int InitInstance(int argc, char **argv);
};
