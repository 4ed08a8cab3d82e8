#include "app/gui/web_process.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

bool WebProcessSandboxUsable() {
    // WebKit confines its web process with bubblewrap. Where bubblewrap
    // cannot make its namespaces (a container without the rights, a kernel
    // without unprivileged user namespaces) the web process would never
    // start and the window would stay blank, so a confined no-op is tried
    // first. The page is local and runs no scripts of its own either way.
    const char *const probe[] = {
        "bwrap",         "--ro-bind",         "/",    "/",    "--unshare-pid", "--unshare-ipc",
        "--unshare-uts", "--die-with-parent", "true", nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid;
    int spawned =
        posix_spawnp(&pid, probe[0], &actions, nullptr, const_cast<char *const *>(probe), environ);
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    return spawned == 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) &&
           WEXITSTATUS(status) == 0;
}
