/*
 * Base adapter that gives empty answers: the listings go only to the optional event handlers, and
 * OpenQuery yields null. GetValueList is built on the virtual OpenQuery, so a subclass that opens
 * queries gets value lists with no further code.
 */
#include "metadata/TatDatabase.h"

#include "dataaccess/TDataSet.h"

TatDatabase::TatDatabase(QObject* parent) : QObject(parent) {}

TatDatabase::~TatDatabase() = default;

std::unique_ptr<TDataSet> TatDatabase::OpenQuery(const QString&) {
    return nullptr;
}

void TatDatabase::GetTableNames(TStrings& AList) {
    if (OnRetrieveTablenameListEvent)
        OnRetrieveTablenameListEvent(AList);
}

void TatDatabase::GetFieldNames(const QString& ATableName, TStrings& AList) {
    if (OnRetrieveFieldNameListEvent)
        OnRetrieveFieldNameListEvent(ATableName, AList);
}

QString TatDatabase::GetDatasetSQL(TDataSet*) {
    return QString();
}

void TatDatabase::SetDatasetSQL(TDataSet*, const QString&) {}

void TatDatabase::GetValueList(const QString& sql, TStrings& AList) {
    std::unique_ptr<TDataSet> opened = OpenQuery(sql);
    // A null data set, as the base gives, leaves AList untouched.
    if (!opened)
        return;
    TStrings::UpdateGuard update(AList);
    std::unique_ptr<TDataSet> rows = std::move(opened); // freed before the update ends, errors included
    // Example: "SELECT ID, Name ..." adds each Name with its ID as the key; "SELECT Name ..." adds
    // each Name keyed by itself.
    const bool keyed = rows->FieldCount() > 1;
    for (; !rows->Eof(); rows->Next()) {
        // The first column is the key whatever its type; a second column, when there is one, is shown.
        const QVariant key = rows->Fields(0)->Value();
        AList.AddObject(keyed ? rows->Fields(1)->AsString() : rows->Fields(0)->AsString(), key);
    }
}

void SetTargetSQL(TDataSet* dataSet, QObject* database, const QString& sql) {
    // qobject_cast yields null for a null or non-adapter object, and then nothing is set.
    if (auto* adapter = qobject_cast<TatDatabase*>(database))
        adapter->SetDatasetSQL(dataSet, sql);
}
