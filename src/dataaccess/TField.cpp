/*
 * Reads and formats the value of one column of a data set's current row. Value asks the data set
 * for the entry at this field's index, and the typed readers convert it: AsInteger directly,
 * AsString through the static FormatValue, which sends dates on to DateTimeText. A new caption is
 * reported to the data set as a change of its fields.
 */
#include "dataaccess/TField.h"

#include "dataaccess/JetSqlValues.h"
#include "dataaccess/TDataSet.h"
#include "platform/Exception.h"

#include <QDateTime>

TField::TField(TDataSet* dataSet, int index, QString fieldName, TFieldType dataType)
    : dataSet_(dataSet), index_(index), fieldName_(std::move(fieldName)), dataType_(dataType) {}

void TField::SetDisplayLabel(const QString& label) {
    // Setting the same label again returns before notifying, so the data set sees no change that
    // did not happen.
    if (label == displayLabel_)
        return;
    displayLabel_ = label;
    if (dataSet_)
        dataSet_->notifyFieldsChanged();
}

QVariant TField::Value() const {
    // A field without a data set always reads as Null, so AsInteger gives 0 and AsString gives "".
    return dataSet_ ? dataSet_->CurrentValue(index_) : QVariant();
}

int TField::AsInteger() const {
    const QVariant v = Value();
    if (v.isNull())
        return 0;
    // True reads as -1 and False as 0.
    if (v.typeId() == QMetaType::Bool)
        return v.toBool() ? -1 : 0;
    bool ok = false;
    const qlonglong whole = v.toLongLong(&ok);
    if (ok)
        return static_cast<int>(whole);
    const double real = v.toDouble(&ok);
    // Reached only when integer conversion fails; qRound64 rounds half away from zero, so 2.5
    // gives 3 and -2.5 gives -3.
    if (ok)
        return static_cast<int>(qRound64(real));
    throw Exception(
        QStringLiteral("'%1' is not a valid integer value for field '%2'").arg(v.toString(), fieldName_));
}

QString TField::FormatValue(const QVariant& value, TFieldType type) {
    if (value.isNull())
        return QString();
    // The branch follows the type stored in the variant; the field type only decides between
    // binary and UTF-8 text for byte arrays, and which parts of a date are shown.
    switch (value.typeId()) {
    case QMetaType::Bool:
        return value.toBool() ? QStringLiteral("True") : QStringLiteral("False");
    case QMetaType::QDateTime:
        return DateTimeText(value.toDateTime(), type);
    case QMetaType::Double:
        return JetSql::DoubleText(value.toDouble());
    case QMetaType::QByteArray:
        // Binary field types show only their size, so 1024 stored bytes give "(1024 bytes)"; other
        // byte arrays are decoded as UTF-8 text.
        if (type == ftBlob || type == ftBytes || type == ftVarBytes || type == ftGraphic)
            return QStringLiteral("(%1 bytes)").arg(value.toByteArray().size());
        return QString::fromUtf8(value.toByteArray());
    default:
        return value.toString();
    }
}

QString TField::DateTimeText(const QDateTime& dt, TFieldType type) {
    // Digits by hand: this runs for every date shown or exported, and QDateTime::toString is slow.
    const QDate d = dt.date();
    const QTime t = dt.time();
    // Holds all 19 characters of "YYYY-MM-DD hh:mm:ss": the date is the first 10 characters and
    // the time the 8 starting at 11, so each result is a slice of this one buffer.
    char out[20];
    const auto two = [](char* at, int v) {
        at[0] = static_cast<char>('0' + v / 10);
        at[1] = static_cast<char>('0' + v % 10);
    };
    const int year = d.year();
    two(out, year / 100);
    two(out + 2, year % 100);
    out[4] = '-';
    two(out + 5, d.month());
    out[7] = '-';
    two(out + 8, d.day());
    out[10] = ' ';
    two(out + 11, t.hour());
    out[13] = ':';
    two(out + 14, t.minute());
    out[16] = ':';
    two(out + 17, t.second());
    const bool midnight = t.hour() == 0 && t.minute() == 0 && t.second() == 0;
    // As Access shows a date: no time at midnight, and a time alone on day zero (1899-12-30).
    const bool dayZero = year == 1899 && d.month() == 12 && d.day() == 30;
    // ftDate always gives the date and ftTime always the time. For other types, 2024-03-05
    // 00:00:00 gives "2024-03-05", 1899-12-30 14:05:00 gives "14:05:00", and 1899-12-30 at
    // midnight gives "00:00:00", because day zero is excluded from the date-only case.
    if (type == ftDate || (type != ftTime && midnight && !dayZero))
        return QString::fromLatin1(out, 10);
    if (type == ftTime || dayZero)
        return QString::fromLatin1(out + 11, 8);
    return QString::fromLatin1(out, 19);
}
