/*
 * Serves the query builder's metadata requests from an ADO connection. Queries open on it, table
 * names come from the connection, and field names come from a table's field definitions, each with
 * its type. Both listings fill the list first and then call the base, so the base's event handlers
 * see the filled list and may change it. SQL is read from and written to a target data set only
 * when that data set is an ADO query; any other kind throws.
 */
#include "metadata/TatADODatabase.h"

#include "dataaccess/TADOConnection.h"
#include "dataaccess/TADOQuery.h"
#include "dataaccess/TADOTable.h"
#include "platform/Exception.h"

namespace {

// Both SQL accessors share this, so any other kind of data set fails with the same message.
TADOQuery* compatibleQuery(TDataSet* dataSet) {
    auto* query = qobject_cast<TADOQuery*>(dataSet);
    if (!query)
        throw Exception(QStringLiteral("Target dataset not compatible with current TatDatabase component."));
    return query;
}

} // namespace

TatADODatabase::TatADODatabase(QObject* parent) : TatDatabase(parent) {}

TatADODatabase::~TatADODatabase() = default;

std::unique_ptr<TDataSet> TatADODatabase::OpenQuery(const QString& sql) {
    // Not parented: the caller owns it, and the adapter may go first.
    auto query = std::make_unique<TADOQuery>();
    query->SetConnection(connection_.data());
    query->SetSQLText(sql);
    query->Open();
    return query;
}

void TatADODatabase::GetTableNames(TStrings& AList) {
    // Without a connection the list is not cleared, so only the base's handler can change it.
    if (connection_) {
        TStrings::UpdateGuard update(AList);
        AList.Clear();
        connection_->GetTableNames(AList);
    }
    TatDatabase::GetTableNames(AList);
}

void TatADODatabase::GetFieldNames(const QString& ATableName, TStrings& AList) {
    {
        TStrings::UpdateGuard update(AList);
        AList.Clear();
        if (connection_ && !ATableName.isEmpty()) {
            TADOTable table;
            table.SetConnection(connection_.data());
            table.SetTableName(ATableName);
            TFieldDefs& defs = table.FieldDefs();
            defs.Update();
            for (int i = 0; i < defs.Count(); ++i)
                AList.AddObject(defs[i].Name, static_cast<int>(defs[i].DataType));
        }
    }
    TatDatabase::GetFieldNames(ATableName, AList);
}

QString TatADODatabase::GetDatasetSQL(TDataSet* dataSet) {
    return compatibleQuery(dataSet)->SQLText();
}

void TatADODatabase::SetDatasetSQL(TDataSet* dataSet, const QString& sql) {
    TADOQuery* query = compatibleQuery(dataSet);
    // A query that already has a connection keeps it; only one without a connection gets the
    // adapter's.
    if (!query->Connection())
        query->SetConnection(connection_.data());
    query->SetSQLText(sql);
}
