/*
 * Collects the pieces in text and hands all of it to qt_message_output only when the stream is
 * destroyed, so one statement gives one message.
 */
#include "xinfostream.h"

#include <QtGlobal>

XInfoStream::~XInfoStream()
{
    const QMessageLogContext context;
    qt_message_output(type, context, text);
}

XInfoStream &XInfoStream::operator<<(const char *piece)
{
    text += QString::fromUtf8(piece);
    text += QLatin1Char(' ');
    return *this;
}

XInfoStream &XInfoStream::operator<<(const QString &piece)
{
    text += QLatin1Char('"');
    text += piece;
    text += QLatin1String("\" ");
    return *this;
}

XInfoStream &XInfoStream::operator<<(const void *pointer)
{
    text += QLatin1String("0x");
    // Lower-case digits without leading zeros: address 496 gives 0x1f0.
    text += QString::number(reinterpret_cast<quintptr>(pointer), 16);
    text += QLatin1Char(' ');
    return *this;
}

XInfoStream &XInfoStream::operator<<(int number)
{
    text += QString::number(number);
    text += QLatin1Char(' ');
    return *this;
}
