#include "app/gui/web_process.h"

#include <unistd.h>

bool WebProcessSandboxUsable() {
    // The sandbox (bubblewrap) needs unprivileged user namespaces; as root,
    // typically in a container, they are not on offer and the web process
    // would not start. Only then is it left off.
    return geteuid() != 0;
}
