/*
 * Turns a JSON object into the settings file's indented text by recursion. indented starts
 * writeObject at level 0, and writeValue hands each member or element to the writer for its type.
 * The level passed down sets the indent, four spaces per level. Object keys are sorted first, so
 * equal settings give equal bytes.
 */
#include "cfgjsonwriter.h"

#include <QLocale>
#include <QStringList>
#include <QVariant>

#include <algorithm>
#include <cmath>

QByteArray CfgJsonWriter::indented(const QJsonObject &root)
{
    QByteArray out;
    writeObject(out, root, 0);
    return out;
}

void CfgJsonWriter::writeValue(QByteArray &out, const QJsonValue &value, int level)
{
    switch (value.type()) {
    case QJsonValue::Bool:
        out += value.toBool() ? "true" : "false";
        break;
    case QJsonValue::Double:
        writeNumber(out, value);
        break;
    case QJsonValue::String:
        writeString(out, value.toString());
        break;
    case QJsonValue::Array:
        writeArray(out, value.toArray(), level);
        break;
    case QJsonValue::Object:
        writeObject(out, value.toObject(), level);
        break;
    case QJsonValue::Null:
    case QJsonValue::Undefined:
        out += "null";
        break;
    }
}

void CfgJsonWriter::writeObject(QByteArray &out, const QJsonObject &object, int level)
{
    out += "{\n";
    QStringList keys = object.keys();
    // QString's operator< compares UTF-16 code units, which is the order the file promises.
    std::sort(keys.begin(), keys.end());
    for (qsizetype i = 0; i < keys.size(); ++i) {
        // Separators go before every member but the first, so the last member has no trailing
        // comma.
        if (i > 0)
            out += ",\n";
        indent(out, level + 1);
        writeString(out, keys.at(i));
        out += ": ";
        writeValue(out, object.value(keys.at(i)), level + 1);
    }
    // With no members this line feed and the one after the brace leave an empty line.
    out += '\n';
    // The closing brace sits at the parent's level, one less than its members.
    indent(out, level);
    out += '}';
}

// Same layout as writeObject, but element order is kept, and an empty array also comes out as "[",
// an empty line, "]".
void CfgJsonWriter::writeArray(QByteArray &out, const QJsonArray &array, int level)
{
    out += "[\n";
    for (qsizetype i = 0; i < array.size(); ++i) {
        if (i > 0)
            out += ",\n";
        indent(out, level + 1);
        writeValue(out, array.at(i), level + 1);
    }
    out += '\n';
    indent(out, level);
    out += ']';
}

void CfgJsonWriter::writeNumber(QByteArray &out, const QJsonValue &value)
{
    // Whole numbers are held as 64-bit integers and must not pick up a fraction or exponent.
    const QVariant number = value.toVariant();
    // Printed as a double, 9007199254740993 (2^53 + 1) would round to 9007199254740992.
    if (number.typeId() == QMetaType::LongLong) {
        out += QByteArray::number(number.toLongLong());
        return;
    }
    const double d = value.toDouble();
    // NaN and infinities have no JSON form, so they are written as null.
    if (std::isfinite(d))
        out += QByteArray::number(d, 'g', QLocale::FloatingPointShortest);
    else
        out += "null";
}

void CfgJsonWriter::writeString(QByteArray &out, const QString &text)
{
    static const char hex[] = "0123456789abcdef";
    auto writeEscape = [&out](char16_t unit) {
        out += "\\u";
        out += hex[(unit >> 12) & 0xf];
        out += hex[(unit >> 8) & 0xf];
        out += hex[(unit >> 4) & 0xf];
        out += hex[unit & 0xf];
    };

    out += '"';
    const qsizetype size = text.size();
    for (qsizetype i = 0; i < size; ++i) {
        const char16_t unit = text.at(i).unicode();
        switch (unit) {
        case u'"': out += "\\\""; continue;
        case u'\\': out += "\\\\"; continue;
        case u'\b': out += "\\b"; continue;
        case u'\f': out += "\\f"; continue;
        case u'\n': out += "\\n"; continue;
        case u'\r': out += "\\r"; continue;
        case u'\t': out += "\\t"; continue;
        default: break;
        }
        // Remaining controls below 0x20 have no short escape. Every other ASCII unit, DEL and '/'
        // included, is copied as one byte.
        if (unit < 0x20) {
            writeEscape(unit);
        } else if (unit < 0x80) {
            out += char(unit);
        } else if (QChar::isHighSurrogate(unit) && i + 1 < size && text.at(i + 1).isLowSurrogate()) {
            out += QStringView(text).mid(i, 2).toUtf8();
            ++i;
        } else if (QChar::isSurrogate(unit)) {
            // A lone surrogate has no UTF-8 form; the escape keeps it and reads back as it was.
            writeEscape(unit);
        } else {
            // Any other unit becomes its two- or three-byte UTF-8 form.
            out += QStringView(text).mid(i, 1).toUtf8();
        }
    }
    out += '"';
}

void CfgJsonWriter::indent(QByteArray &out, int level)
{
    out += QByteArray(4 * level, ' ');
}
