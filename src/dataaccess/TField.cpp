#include "dataaccess/TField.h"

#include "dataaccess/TDataSet.h"
#include "platform/Exception.h"

#include <QDateTime>

TField::TField(TDataSet* dataSet, int index, QString fieldName, TFieldType dataType)
    : dataSet_(dataSet), index_(index), fieldName_(std::move(fieldName)), dataType_(dataType) {}

void TField::SetDisplayLabel(const QString& label) {
    if (label == displayLabel_)
        return;
    displayLabel_ = label;
    if (dataSet_)
        dataSet_->notifyFieldsChanged();
}

QVariant TField::Value() const {
    return dataSet_ ? dataSet_->CurrentValue(index_) : QVariant();
}

int TField::AsInteger() const {
    const QVariant v = Value();
    if (v.isNull())
        return 0;
    if (v.typeId() == QMetaType::Bool)
        return v.toBool() ? -1 : 0;
    bool ok = false;
    const qlonglong whole = v.toLongLong(&ok);
    if (ok)
        return static_cast<int>(whole);
    const double real = v.toDouble(&ok);
    if (ok)
        return static_cast<int>(qRound64(real));
    throw Exception(
        QStringLiteral("'%1' is not a valid integer value for field '%2'").arg(v.toString(), fieldName_));
}

QString TField::FormatValue(const QVariant& value, TFieldType type) {
    if (value.isNull())
        return QString();
    switch (value.typeId()) {
    case QMetaType::Bool:
        return value.toBool() ? QStringLiteral("True") : QStringLiteral("False");
    case QMetaType::QDateTime: {
        const QDateTime dt = value.toDateTime();
        if (type == ftDate || (type != ftTime && dt.time() == QTime(0, 0)))
            return dt.date().toString(Qt::ISODate);
        return dt.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
    }
    case QMetaType::Double:
        return QString::number(value.toDouble(), 'g', 15);
    case QMetaType::QByteArray:
        if (type == ftBlob || type == ftBytes || type == ftVarBytes || type == ftGraphic)
            return QStringLiteral("(%1 bytes)").arg(value.toByteArray().size());
        return QString::fromUtf8(value.toByteArray());
    default:
        return value.toString();
    }
}
