#pragma once

#include "dataaccess/TFieldType.h"

#include <QDateTime>
#include <QString>
#include <QVariant>

class TDataSet;

// A column of an open data set; its value is the one of the data set's current row.
class TField {
public:
    TField(TDataSet* dataSet, int index, QString fieldName, TFieldType dataType);

    TDataSet* DataSet() const { return dataSet_; }
    int Index() const { return index_; }
    const QString& FieldName() const { return fieldName_; }
    // The column caption; the field name until set.
    QString DisplayLabel() const { return displayLabel_.isEmpty() ? fieldName_ : displayLabel_; }
    void SetDisplayLabel(const QString& label);
    TFieldType DataType() const { return dataType_; }

    // Null QVariant for Null. Booleans as bool, dates as QDateTime, text as QString, OLE/binary as
    // QByteArray, numbers as qlonglong or double.
    QVariant Value() const;
    bool IsNull() const { return Value().isNull(); }
    // Text of the value: "" for Null, "True"/"False", dates as DateTimeText, numbers in C locale.
    QString AsString() const { return FormatValue(Value(), dataType_); }
    // 0 for Null; throws when the value is not a number.
    int AsInteger() const;

    // The text AsString gives for a value of a field of the given type.
    static QString FormatValue(const QVariant& value, TFieldType type);
    // A date as shown: 'YYYY-MM-DD', with ' hh:mm:ss' unless midnight; only the time on 1899-12-30.
    static QString DateTimeText(const QDateTime& dt, TFieldType type);

private:
    TDataSet* dataSet_;
    int index_;
    QString fieldName_;
    QString displayLabel_;
    TFieldType dataType_;
};
