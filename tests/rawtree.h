#pragma once

#include <QByteArray>
#include <QByteArrayList>
#include <QString>
#include <QTemporaryDir>

// A temporary directory for fixtures named by bytes, such as names that are not UTF-8. QTemporaryDir
// cannot name those to remove them: this tree is removed by bytes, links not followed.
class RawTree
{
public:
    RawTree();
    ~RawTree();
    RawTree(const RawTree &) = delete;
    RawTree &operator=(const RawTree &) = delete;

    bool isValid() const { return dir.isValid(); }
    QString errorString() const { return dir.errorString(); }
    QString path() const { return dir.path(); }
    QByteArray bytes() const;

    // Makes entries below the directory, and the directories above them: files, directories
    // ("name/") and symbolic links ("link=target"). false when one could not be made.
    bool make(const QByteArrayList &entries) const;

private:
    QTemporaryDir dir;
};
