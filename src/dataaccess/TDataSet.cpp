/*
 * Implements the forward-reading data set shared by queries and tables. Open asks the subclass for
 * a prepared cursor, steps it once, builds one TField per column, and copies the first row into
 * row_. Next and First step or rewind that same cursor and copy the row again, so only one row of
 * values is ever held. Active means cursor_ is set; Close releases the cursor, fields and row
 * before the subclass unregisters. A counter suppresses FieldsChanged while controls are disabled
 * and emits ControlsEnabled when it falls back to zero.
 */
#include "dataaccess/TDataSet.h"

#include "dataaccess/SqlCursor.h"
#include "platform/Exception.h"

#include <sqlite3.h>

TDataSet::TDataSet(QObject* parent) : QObject(parent) {}

TDataSet::~TDataSet() = default;

void TDataSet::Open() {
    if (Active())
        return;
    // CreateCursor may throw. Nothing has been changed yet, so a failed Open leaves the set
    // closed.
    std::unique_ptr<SqlCursor> cursor = CreateCursor();
    if (cursor->ColumnCount() == 0)
        throw Exception(QStringLiteral("The query text does not return rows, so it cannot be opened."));
    // Stepping before the fields are built lets a column with no declared type take the type of
    // the first row's value. In an empty result such a column becomes a string.
    const bool hasRow = cursor->Step();
    std::vector<std::unique_ptr<TField>> fields;
    for (int i = 0; i < cursor->ColumnCount(); ++i) {
        TFieldType type = cursor->DeclaredType(i);
        if (type == ftUnknown)
            type = hasRow ? cursor->TypeOfValue(i) : ftString;
        fields.push_back(std::make_unique<TField>(this, i, cursor->ColumnName(i), type));
    }
    // State is set only after every field is built, so an exception in the loop leaves the set
    // closed and the local cursor released.
    cursor_ = std::move(cursor);
    fields_ = std::move(fields);
    eof_ = !hasRow;
    readRow();
    emit AfterOpen();
}

void TDataSet::Close() {
    if (!Active())
        return;
    // Emitted while the cursor and fields still exist, so receivers can still read them.
    emit BeforeClose();
    cursor_.reset();
    fields_.clear();
    row_.clear();
    eof_ = true;
    // Runs last, after the state is cleared. The shown subclasses unregister from their connection
    // here.
    DoAfterClose();
}

void TDataSet::SetActive(bool value) {
    if (value)
        Open();
    else
        Close();
}

void TDataSet::DisableControls() {
    ++disableCount_;
}

void TDataSet::EnableControls() {
    // Calls made at zero are ignored, so the count never goes negative. Only the step from 1 to 0
    // emits.
    if (disableCount_ > 0 && --disableCount_ == 0)
        emit ControlsEnabled();
}

TField* TDataSet::Fields(int index) const {
    if (index < 0 || index >= FieldCount())
        throw EListError(QStringLiteral("List index out of bounds (%1)").arg(index));
    return fields_[static_cast<size_t>(index)].get();
}

TField* TDataSet::FindField(const QString& name) const {
    for (const auto& field : fields_)
        if (field->FieldName().compare(name, Qt::CaseInsensitive) == 0)
            return field.get();
    return nullptr;
}

TField* TDataSet::FieldByName(const QString& name) const {
    if (TField* field = FindField(name))
        return field;
    throw Exception(QStringLiteral("Field '%1' not found").arg(name));
}

bool TDataSet::Eof() const {
    return eof_;
}

void TDataSet::Next() {
    if (!Active() || eof_)
        return;
    // Once Step returns false, eof_ stays true and further Next calls do nothing. readRow then
    // fills row_ with nulls.
    eof_ = !cursor_->Step();
    readRow();
}

void TDataSet::First() {
    if (!Active())
        return;
    cursor_->Reset();
    eof_ = !cursor_->Step();
    readRow();
}

std::unique_ptr<SqlCursor> TDataSet::OpenCursor() const {
    if (!Active())
        return nullptr;
    // CreateCursor is non-const, hence the cast. It prepares a fresh statement and leaves cursor_
    // untouched.
    return const_cast<TDataSet*>(this)->CreateCursor();
}

sqlite3* TDataSet::Database() const {
    return cursor_ ? sqlite3_db_handle(cursor_->Statement()) : nullptr;
}

QVariant TDataSet::CurrentValue(int index) const {
    if (index < 0 || index >= static_cast<int>(row_.size()))
        return QVariant();
    return row_[static_cast<size_t>(index)];
}

void TDataSet::notifyFieldsChanged() {
    if (!ControlsDisabled())
        emit FieldsChanged();
}

void TDataSet::readRow() {
    // row_ is always sized to the field count, so CurrentValue with a valid index returns null
    // past the end instead of failing.
    row_.assign(fields_.size(), QVariant());
    if (eof_)
        return;
    for (size_t i = 0; i < fields_.size(); ++i)
        row_[i] = cursor_->Value(static_cast<int>(i), fields_[i]->DataType());
}
