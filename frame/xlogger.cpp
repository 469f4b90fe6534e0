#include "xlogger.h"

#include <QDateTime>
#include <QMutexLocker>

#include "xinfostream.h"

namespace {
// Created before any other thread exists and cleared before it is deleted, so a message
// arriving during destruction finds no log (see destroyInstance).
XLogger *logInstance = nullptr;

QLatin1String tagFor(int type)
{
    switch (type) {
    case QtDebugMsg: return QLatin1String("d ");
    case QtWarningMsg: return QLatin1String("w ");
    case QtCriticalMsg: return QLatin1String("c ");
    case QtFatalMsg: return QLatin1String("f ");
    case QtInfoMsg: return QLatin1String("i ");
    default: return QLatin1String("u ");
    }
}
} // namespace

XLogger::XLogger() = default;

XLogger::~XLogger() = default;

XLogger *XLogger::createInstance(int force)
{
    if (force > 0 && logInstance) {
        XLogger *old = logInstance;
        logInstance = nullptr;
        delete old;
    }
    if (!logInstance)
        logInstance = new XLogger;
    return logInstance;
}

XLogger *XLogger::instance()
{
    return logInstance;
}

int XLogger::destroyInstance()
{
    if (!logInstance)
        return 0;
    XLogger *old = logInstance;
    logInstance = nullptr;
    delete old;
    return 1;
}

void XLogger::append(const QString &line)
{
    QMutexLocker locker(&mutex);
    logLines.append(line);
    if (logLines.size() > MaxLines)
        logLines.removeFirst();
}

QStringList XLogger::lines() const
{
    QMutexLocker locker(&mutex);
    return logLines;
}

QString formatLogLine(int type, const QString &message)
{
    return QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss "))
            + tagFor(type) + message;
}

void messageHandler(QtMsgType type, const QMessageLogContext &, const QString &message)
{
    // The line is built before the lock is taken; only the append is serialized.
    const QString line = formatLogLine(type, message);
    if (XLogger *log = XLogger::instance())
        log->append(line);
}

XInfoStream infoLog()
{
    return XInfoStream();
}

XInfoStream warnLog()
{
    return XInfoStream(QtWarningMsg);
}
