/*
 * Probes what the machine can run and answers in words that serve as the reason for a skip.
 * Programs are looked up on PATH, root is read from the effective user id, and FUSE is tried with
 * a real mount.
 */
#include "tests/support/machine.h"

// Must come before the include, since the header picks its interface by it.
#define FUSE_USE_VERSION 35
#include <fuse_lowlevel.h>
#include <unistd.h>

#include <cstdlib>

#include "tests/support/temp_dir.h"

namespace {

bool OnPath(const std::string &program) {
    const char *path = getenv("PATH");
    std::string dirs = path ? path : "";
    // With "/bin:/usr/bin" the first round tests /bin, then goes on at 5, just past the colon.
    // Empty entries are passed over.
    for (size_t from = 0; from <= dirs.size();) {
        size_t to = dirs.find(':', from);
        if (to == std::string::npos)
            to = dirs.size();
        const std::string file = dirs.substr(from, to - from) + "/" + program;
        if (to > from && access(file.c_str(), X_OK) == 0)
            return true;
        from = to + 1;
    }
    return false;
}

// Mounts an empty file system of its own: /dev/fuse may be there and still
// refuse a mount (no permission, a container without the right).
bool CanMountFuse() {
    // Declared first so that it is destroyed last, after the file system on it has been unmounted.
    TempDir dir;
    if (dir.Path().empty())
        return false;
    char name[] = "kyva-fuse-probe";
    char *argv[] = {name};
    fuse_args args = FUSE_ARGS_INIT(1, argv);
    const fuse_lowlevel_ops ops = {};
    fuse_session *session = fuse_session_new(&args, &ops, sizeof ops, nullptr);
    fuse_opt_free_args(&args); // the option parser may have copied them
    if (!session)
        return false;
    const bool mounted = fuse_session_mount(session, dir.Path().c_str()) == 0;
    if (mounted)
        fuse_session_unmount(session);
    fuse_session_destroy(session);
    return mounted;
}

} // namespace

std::string MachineLacks(MachinePart part) {
    switch (part) {
    case MachinePart::Fuse: {
        // The mount is tried once per process; later calls reuse the answer.
        static const bool fuse = CanMountFuse();
        return fuse ? "" : "no usable FUSE here (/dev/fuse), so no virtual HID device";
    }
    case MachinePart::Display:
        return OnPath("Xvfb") ? "" : "no Xvfb here for a display";
    case MachinePart::Wine:
        return OnPath("wine") ? "" : "no Wine here";
    case MachinePart::Root:
        return geteuid() == 0 ? "" : "not root, so no program can run as another user";
    }
    return "an unknown machine part";
}

bool MachineMustRunAll() {
    const char *all = getenv("KYVA_REQUIRE_ALL");
    return all && std::string(all) == "1";
}
