#pragma once

#include <QString>

// Root is not stopped by file modes, so a test that needs a refused read or write must not
// run as root. When this process is root, runHere() runs the current test function again in
// a child process as the unprivileged user "nobody" (a copy of the test program in a directory
// that user can reach) and fails the test when the child fails.
class Unprivileged
{
public:
    // true: the caller goes on and runs its checks here (not root, or already the child);
    // false: the checks ran in the child and the caller returns at once.
    static bool runHere();

    // For a fixture only root can make, such as files of another user: the root parent makes
    // it, runs the current test function again as "nobody" with the supplementary group
    // `group`, handing it `fixture`, and then checks what the child left. True when the child
    // ran the function and passed; otherwise the test has failed already.
    static bool runChild(const QString &group, const QString &fixture);

    // Whether this process is the unprivileged re-run, and what its parent handed it.
    static bool isChild();
    static QString fixture();
};

// Use at the top of a test function that needs file modes to be obeyed.
#define KESTRUM_RUN_UNPRIVILEGED() \
    do { if (!Unprivileged::runHere()) return; } while (false)
