#pragma once

#include "dataaccess/TFieldType.h"

#include <QDateTime>
#include <QString>
#include <QVariant>
#include <optional>

// Values as users type them, read one way for the tree, the dialogs and the statement.
namespace atValueText {

bool IsNumberType(TFieldType type);

// A date typed the ways Access accepts: "#m/d/yyyy#", ISO "yyyy-mm-dd", the locale's short date,
// "m/d/yyyy", "d.m.yyyy", "Jan 2 1995" or "2 Jan 1995", each with or without a time. Invalid when it
// is none of them.
QDateTime ReadDateTime(const QString& text);

// A number typed with a point or the locale's decimal separator; nothing when it is not one.
std::optional<double> ReadNumber(const QString& text);

// A text without the matching quotes it was typed in ('USA' or "USA" gives USA).
QString Unquoted(const QString& text);

// The value typed for a field of that type, as kept: a text without its quotes, a date in ISO form, a
// number written with a point. Raises Exception with a message naming the value when it is not one of
// the type (a date for a date field, a number for a number field).
QString ReadTypedValue(const QString& text, TFieldType type);

} // namespace atValueText
