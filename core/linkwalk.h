#pragma once

#include <QByteArray>

#include <sys/stat.h>

// A path followed the way the system follows it, one link at a time, to the directory that holds
// its last name (kept open) and that name: what a save writes, or where a new file would be made.
// Each link's target is used as the system's own bytes, from the link's own directory, and never
// named again by a text. A link the system would refuse to follow stops the walk as it stops an
// open: on Linux with fs.protected_symlinks, a link in a sticky, world-writable directory that
// is owned by neither this user nor the directory's owner.
class LinkWalk
{
public:
    LinkWalk() = default;
    ~LinkWalk();
    LinkWalk(const LinkWalk &) = delete;
    LinkWalk &operator=(const LinkWalk &) = delete;

    // What the walk does with a link at the path's last name.
    enum NameLink {
        FollowLink, // follows it, as an open does
        StopAtLink  // stops there, the link standing at the name: for a file made only anew
    };

    // Follows `path`, relative to the directory reached so far (the working directory at first),
    // and the links at its end. False, with errno set, where it leads nowhere: a loop or more
    // links than the system follows, a part that is no directory, a link refused.
    bool follow(const QByteArray &path, NameLink atName = FollowLink);

    // The directory that holds the name, open only to work in it.
    int directory() const { return dir; }
    const QByteArray &name() const { return fileName; }
    // Whether something other than a link followed stands at the name; status() says what.
    bool found() const { return present; }
    const struct stat &status() const { return there; }
    // The directory as the path first named it, for messages where the system names none.
    const QByteArray &givenDirectory() const { return givenDir; }
    // Whether the walk stopped at a link the system would refuse to follow.
    bool refusedLink() const { return refused; }

private:
    bool mayFollow(const struct stat &link) const;

    int dir = -1;
    int links = 0;
    QByteArray givenDir;
    QByteArray fileName;
    bool present = false;
    bool refused = false;
    struct stat there {};
};
