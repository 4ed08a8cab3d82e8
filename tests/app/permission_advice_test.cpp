// The advice for a denied device follows what is true of the node and the
// user: the group to join, a login to renew, the rule to install or the
// cable to replug, and never a step that would not help.
#include <gtest/gtest.h>

#include "app/dialog/permission_hint.h"

// Each row hands PermissionAdvice one state of node and user, and pins the short advice in full
// and a part of the longer hint. Read beside the row names, the three flags after the group tell
// whether the group gives access, whether this login already has it, and whether the user has been
// added to it. So true, false, true is a user added since the login, who needs a new login and not
// usermod.
TEST(PermissionAdvice, SaysTheStepThatHelpsThisUser) {
    const std::string rule = "/lib/udev/rules.d/60-kyvaprog.rules";
    const struct {
        const char *what;
        // True for the programming cable, whose rows also weigh the udev rule; false for a serial
        // port, where only group and owner count.
        bool hid;
        NodeAccess access;
        const char *advice;
        // Matched as a substring, so the hint's other wording can change without failing the row.
        const char *inHint;
    } cases[] = {
        {"serial, not in the group",
         false,
         {"dialout", true, false, false, ""},
         "Add yourself to the 'dialout' group, then log in again.",
         "sudo usermod -aG dialout \"$USER\""},
        {"serial, added since this login",
         false,
         {"dialout", true, false, true, ""},
         "Log out and in again to use the 'dialout' group.",
         "newgrp dialout"},
        {"serial, in the group and still denied",
         false,
         {"dialout", true, true, true, ""},
         "You are in the 'dialout' group; ask the administrator.",
         "an ACL"},
        {"serial, owner only",
         false,
         {"root", false, false, false, ""},
         "Only the owner of /dev/x may use it.",
         "only its owner"},
        {"cable, no rule",
         true,
         {"root", false, false, false, ""},
         "Install the udev rule 60-kyvaprog.rules, then replug the cable.",
         "install the kyvaprog package"},
        {"cable, rule not applied",
         true,
         {"root", false, false, false, rule},
         "Plug the cable in again: the udev rule has not reached it.",
         "/lib/udev/rules.d/60-kyvaprog.rules is installed"},
        {"cable, not in plugdev",
         true,
         {"plugdev", true, false, false, rule},
         "Add yourself to the 'plugdev' group, then log in again.",
         "local seat"},
        {"cable, added to plugdev since this login",
         true,
         {"plugdev", true, false, true, rule},
         "Log out and in again to use the 'plugdev' group.",
         "newgrp plugdev"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const OpenFailureText text = PermissionAdvice(c.hid, "/dev/x", c.access);
        // rfind from position 0 can match only at the very start, so this is a prefix test: the
        // reason has to open with the node's path.
        EXPECT_EQ(text.reason.rfind("/dev/x: no permission", 0), 0u) << text.reason;
        EXPECT_EQ(text.advice, c.advice);
        EXPECT_NE(text.hint.find(c.inHint), std::string::npos) << text.hint;
        EXPECT_EQ(text.hint.find("README"), std::string::npos) << text.hint;
    }
}
