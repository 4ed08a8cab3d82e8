// kyvasim: plays a KYVA device for kyvaprog on a serial line or a virtual
// USB HID device. See --help.
#include <csignal>
#include <cstdio>

#include "tools/kyvasim/sim_server.h"

namespace {

// Set only while the server object in main exists, so a signal that lands before or after that
// finds null and does nothing.
SimServer *g_server = nullptr;

void on_signal(int) {
    if (g_server) {
        g_server->Stop();
    }
}

} // namespace

int main(int argc, char **argv) {
    SimOptions options;
    std::string error;
    const int parsed = SimParseArgs(argc, argv, &options, &error);
    // The version result is negative too, so it has to be tested before the general help case
    // below, which would otherwise swallow it.
    if (parsed == -2) {
        printf("kyvasim %s\n", KYVA_VERSION_TEXT);
        return SIM_EXIT_OK;
    }
    if (parsed < 0) {
        fputs(SimHelpText(), stdout);
        return SIM_EXIT_OK;
    }
    if (parsed != SIM_EXIT_OK) {
        fprintf(stderr, "kyvasim: %s\nTry 'kyvasim --help'.\n", error.c_str());
        return parsed;
    }

    SimServer server(options);
    g_server = &server;
    struct sigaction action = {};
    action.sa_handler = on_signal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);

    if (!server.Open(&error)) {
        fprintf(stderr, "kyvasim: %s\n", error.c_str());
        return SIM_EXIT_FAILED;
    }
    printf("%s\n", server.Where().c_str());
    // Run blocks until the end, and a piped stdout is buffered, so without the flush a script
    // waiting for the path would see nothing.
    fflush(stdout);
    const int status = server.Run();
    g_server = nullptr;
    return status;
}
