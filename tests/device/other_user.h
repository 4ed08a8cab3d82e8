// Runs a check in a child process as the ordinary user "nobody", for opens
// that must fail for want of permission. Needs root to switch users.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

// The child's answer: 0 when `check` held, 1 when it did not, 100 when the
// user could not be switched, -1 when the child did not end normally.
template <class Check> int RunAsNobody(Check check) {
    const pid_t child = fork();
    if (child < 0)
        return -1;
    if (child == 0) {
        if (setresgid(65534, 65534, 65534) != 0 || setresuid(65534, 65534, 65534) != 0)
            _exit(100);
        _exit(check() ? 0 : 1);
    }
    int status = 0;
    if (waitpid(child, &status, 0) != child || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}
