#pragma once

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>

// The indented text form of the settings file. Qt's own indented output is close but not the
// same: it ends with a line feed and leaves out the empty line inside an empty array or object.
class CfgJsonWriter
{
public:
    // UTF-8 without signature, four spaces per level, keys in UTF-16 code-unit order,
    // no line feed after the closing brace.
    static QByteArray indented(const QJsonObject &root);

private:
    static void writeValue(QByteArray &out, const QJsonValue &value, int level);
    static void writeObject(QByteArray &out, const QJsonObject &object, int level);
    static void writeArray(QByteArray &out, const QJsonArray &array, int level);
    static void writeNumber(QByteArray &out, const QJsonValue &value);
    static void writeString(QByteArray &out, const QString &text);
    static void indent(QByteArray &out, int level);
};
