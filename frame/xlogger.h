#pragma once

#include <QMutex>
#include <QStringList>
#include <QtGlobal>

class XInfoStream;

// The process-wide in-memory log: the newest lines of everything that passed through
// Qt's message handler, oldest first.
class XLogger
{
public:
    static constexpr int MaxLines = 1000;

    XLogger();
    ~XLogger();
    XLogger(const XLogger &) = delete;
    XLogger &operator=(const XLogger &) = delete;

    // force > 0 replaces an existing log by an empty one.
    static XLogger *createInstance(int force);
    static XLogger *instance();
    // 1 when a log was deleted, 0 when there was none.
    static int destroyInstance();

    void append(const QString &line);
    QStringList lines() const;

private:
    QStringList logLines;
    mutable QMutex mutex;
};

// Formats one message as a log line and appends it to the log, when one exists.
void messageHandler(QtMsgType type, const QMessageLogContext &context, const QString &message);

// The log line of one message: "yyyy-MM-dd hh:mm:ss ", the type's tag and the text.
QString formatLogLine(int type, const QString &message);

// The program's own info-level stream; what is streamed into it in one statement
// becomes one message.
XInfoStream infoLog();
// The same at the warning level.
XInfoStream warnLog();
