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
    if (!opened)
        return;
    TStrings::UpdateGuard update(AList);
    std::unique_ptr<TDataSet> rows = std::move(opened); // freed before the update ends, errors included
    int i = 0;
    for (; !rows->Eof(); rows->Next()) {
        ++i;
        TField* first = rows->Fields(0);
        const TFieldType type = first->DataType();
        if (type == ftInteger || type == ftFloat || type == ftAutoInc)
            AList.AddObject(rows->Fields(1)->AsString(), first->AsInteger());
        else
            AList.AddObject(first->AsString(), i);
    }
}

void SetTargetSQL(TDataSet* dataSet, QObject* database, const QString& sql) {
    if (auto* adapter = qobject_cast<TatDatabase*>(database))
        adapter->SetDatasetSQL(dataSet, sql);
}
