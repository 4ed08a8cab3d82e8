/*
 * Works out why Linux denied a device node and what the user can do about it. NoPermissionText
 * first has AskNodeAccess gather the facts: the node's group and mode, the user's membership and,
 * for the cable, the udev rule. PermissionAdvice then turns these facts into text without asking
 * the system again, and PermissionCommand picks the matching command. Both depend on the order of
 * their tests, since each case assumes that the earlier ones were ruled out.
 */
#include "app/dialog/permission_hint.h"

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

#include "app/machine/machine_facts.h"

// Serial ports belong to a group (dialout); the cable's node is given to
// the user at the local seat and to plugdev by the udev rule this program
// installs. A user who was just added to a group has it only from the next
// login, and a rule reaches a node only when it is plugged in again.
namespace {

const char kRuleName[] = "60-kyvaprog.rules";
// Where the package puts the rule; the others are where udev also reads.
const char *const kRuleDirs[] = {"/lib/udev/rules.d", "/usr/lib/udev/rules.d", "/etc/udev/rules.d",
                                 "/usr/local/lib/udev/rules.d"};

// The first directory that has the rule wins. MachinePath is applied only for the lookup; the path
// returned, which the advice shows, is the plain one.
std::string InstalledRule() {
    for (const char *dir : kRuleDirs) {
        const std::string path = std::string(dir) + "/" + kRuleName;
        if (access(MachinePath(path).c_str(), F_OK) == 0)
            return path;
    }
    return "";
}

// Asks what this process holds now, which is fixed at login. The effective group is tested apart
// because getgroups need not include it.
bool ProcessHasGroup(gid_t gid) {
    if (getegid() == gid)
        return true;
    const int count = getgroups(0, nullptr);
    std::vector<gid_t> groups(count > 0 ? size_t(count) : 0);
    const int got = count > 0 ? getgroups(count, groups.data()) : 0;
    for (int i = 0; i < got; i++) {
        if (groups[size_t(i)] == gid)
            return true;
    }
    return false;
}

// Asks the group database instead of the process, so a group added since login shows up here but
// not in ProcessHasGroup.
bool UserListedInGroup(gid_t gid) {
    const passwd *user = getpwuid(getuid());
    if (!user)
        return false;
    int count = 64;
    std::vector<gid_t> groups(static_cast<size_t>(count));
    // When 64 places are too few, getgrouplist fails and writes the needed number to count. For a
    // user in 70 groups the second call therefore runs with 70 places.
    if (getgrouplist(user->pw_name, user->pw_gid, groups.data(), &count) < 0) {
        groups.resize(size_t(count));
        if (getgrouplist(user->pw_name, user->pw_gid, groups.data(), &count) < 0)
            return false;
    }
    for (int i = 0; i < count; i++) {
        if (groups[size_t(i)] == gid)
            return true;
    }
    return false;
}

// The -a matters: without it, usermod -G would replace the user's other supplementary groups.
std::string JoinCommand(const std::string &group) {
    return "sudo usermod -aG " + group + " \"$USER\"";
}

std::string JoinAdvice(const std::string &group) {
    return "add yourself to the '" + group + "' group (" + JoinCommand(group) +
           "), then log out and in again";
}

} // namespace

OpenFailureText PermissionAdvice(bool hid, const std::string &path, const NodeAccess &access) {
    const std::string what = hid ? "the HID device " + path : path;
    const std::string denied = "No permission to use " + what + ": ";
    const std::string reason = hid ? path + ": no permission to read it (it may be the USB cable)"
                                   : path + ": no permission";
    const std::string &group = access.group;
    if (hid && access.rule.empty())
        return {reason,
                "Install the udev rule " + std::string(kRuleName) + ", then replug the cable.",
                denied + "the udev rule " + kRuleName +
                    " that gives the cable to you is not installed; install the kyvaprog "
                    "package (it puts the rule in /lib/udev/rules.d), then plug the cable in "
                    "again."};
    // The rule counts as applied only when the node belongs to plugdev and that group may read and
    // write it. A node still at root with mode 0600 ends here, although the rule is installed.
    if (hid && (group != "plugdev" || !access.groupMayUse))
        return {reason, "Plug the cable in again: the udev rule has not reached it.",
                denied + "the udev rule " + access.rule +
                    " is installed but has not been applied to this node; plug the cable in "
                    "again (or run 'sudo udevadm trigger')."};
    // Only serial ports get this far with such a node, as the test above has already returned for
    // the cable.
    if (group.empty() || !access.groupMayUse)
        return {reason, "Only the owner of " + path + " may use it.",
                denied + "its mode lets only its owner use it; ask the administrator to give it "
                         "to a group you are in."};
    // Must come before the inGroupListed test: a user who has the group now is normally listed
    // too, and would be told to log in again for nothing.
    if (access.inGroupNow)
        return {reason, "You are in the '" + group + "' group; ask the administrator.",
                denied + "you are in its group '" + group +
                    "' and still denied, so something else (an ACL, a security module) "
                    "refuses it; ask the administrator."};
    if (access.inGroupListed)
        return {reason, "Log out and in again to use the '" + group + "' group.",
                denied + "you were added to its group '" + group +
                    "' after this session started; log out and in again (or run 'newgrp " + group +
                    "')."};
    if (hid)
        return {reason, "Add yourself to the '" + group + "' group, then log in again.",
                denied + "the udev rule " + access.rule +
                    " gives the cable to the user at the local seat and to the group '" + group +
                    "'; " + JoinAdvice(group) + "."};
    return {reason, "Add yourself to the '" + group + "' group, then log in again.",
            denied + JoinAdvice(group) + "."};
}

NodeAccess AskNodeAccess(bool hid, const std::string &path) {
    NodeAccess access;
    struct stat node;
    // If stat fails, the group stays empty and the flags false, which leads to the replug advice
    // for a cable with its rule installed, and to the owner-only advice for a port.
    if (stat(path.c_str(), &node) == 0) {
        const group *entry = getgrgid(node.st_gid);
        // A group without a name is given by its number, so an empty group still means that the
        // node could not be read.
        access.group = entry ? entry->gr_name : std::to_string(node.st_gid);
        // Both bits are needed: mode 0660 passes, 0640 does not.
        access.groupMayUse = (node.st_mode & (S_IRGRP | S_IWGRP)) == (S_IRGRP | S_IWGRP);
        access.inGroupNow = ProcessHasGroup(node.st_gid);
        access.inGroupListed = UserListedInGroup(node.st_gid);
    }
    if (hid)
        access.rule = InstalledRule();
    return access;
}

// Follows the order of tests in PermissionAdvice, and the two must change together or the command
// will not fit the text. A port of group dialout with mode 0660 gives "newgrp dialout" if the user
// is listed but lacks the group now, and the usermod command if not listed.
std::string PermissionCommand(bool hid, const NodeAccess &access) {
    if (hid && access.rule.empty())
        return "";
    if (hid && (access.group != "plugdev" || !access.groupMayUse))
        return "sudo udevadm trigger";
    if (access.group.empty() || !access.groupMayUse || access.inGroupNow)
        return "";
    return access.inGroupListed ? "newgrp " + access.group : JoinCommand(access.group);
}

OpenFailureText NoPermissionText(bool hid, const std::string &path) {
    return PermissionAdvice(hid, path, AskNodeAccess(hid, path));
}

// errno is the system's code here, and DescribeOpenFailure tells it.
std::string SystemErrorText(int32_t) {
    return "";
}
