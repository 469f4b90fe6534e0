#pragma once

#include <QString>

// Holds a file open as another program can on Windows, where file modes cannot refuse a
// read: sharing nothing, no one else can open the file at all; sharing everything but
// deletion, it can be read and written but not deleted or renamed over. Elsewhere a hold
// refuses nothing and isOpen() is false.
class HeldOpen
{
public:
    enum Sharing { ShareNothing, ShareAllButDelete };

    HeldOpen(const QString &path, Sharing sharing);
    ~HeldOpen();
    HeldOpen(const HeldOpen &) = delete;
    HeldOpen &operator=(const HeldOpen &) = delete;

    bool isOpen() const;
    void release();

private:
    void *handle = nullptr;
};
