#pragma once

#include <QByteArray>

// Switches on, for its lifetime, the system's refusal to follow another user's link in a sticky,
// world-writable folder (Linux's fs.protected_symlinks, on by default on Debian but not in every
// container), and puts the setting back afterwards. Switching it needs root.
class ProtectedLinks
{
public:
    ProtectedLinks();
    ~ProtectedLinks();
    ProtectedLinks(const ProtectedLinks &) = delete;
    ProtectedLinks &operator=(const ProtectedLinks &) = delete;

    // Whether the system refuses such links now.
    bool on() const { return active; }

private:
    QByteArray previous;
    bool active = false;
};
