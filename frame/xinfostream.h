#pragma once

#include <QString>
#include <QtGlobal>

// The stream that infoLog() and warnLog() return. Each piece is followed by one space: a text
// literal as it stands, a QString between double quotes with nothing escaped (QDebug would
// escape inner quotes and backslashes, which would garble paths), a pointer as 0x and
// lower-case hex. When the statement ends, the text goes to Qt's message handler as a message
// of the stream's type.
class XInfoStream
{
public:
    explicit XInfoStream(QtMsgType type = QtInfoMsg) : type(type) {}
    ~XInfoStream();
    XInfoStream(const XInfoStream &) = delete;
    XInfoStream &operator=(const XInfoStream &) = delete;

    XInfoStream &operator<<(const char *text);
    XInfoStream &operator<<(const QString &text);
    XInfoStream &operator<<(const void *pointer);
    XInfoStream &operator<<(int number);

private:
    QtMsgType type;
    QString text;
};
