/*
 * Exposes one named table of a connection as a data set and fetches its column definitions on
 * demand. TFieldDefs reaches the table's private connection and name through friendship and caches
 * the list it gets from the connection. The table clears that cache whenever the connection or the
 * name changes. CreateCursor looks the name up in the engine, quotes it in brackets, and prepares
 * a select of every column.
 */
#include "dataaccess/TADOTable.h"

#include "dataaccess/AccessEngine.h"
#include "dataaccess/SqlCursor.h"
#include "platform/Exception.h"

void TFieldDefs::Update() {
    if (!table_->connection_)
        throw Exception(QStringLiteral("The table has no connection."));
    // The whole list is replaced in one assignment, so if GetFieldDefs throws, the earlier list
    // stays as it was.
    defs_ = table_->connection_->GetFieldDefs(table_->tableName_);
}

const TFieldDef& TFieldDefs::Items(int index) const {
    if (index < 0 || index >= Count())
        throw EListError(QStringLiteral("List index out of bounds (%1)").arg(index));
    return defs_[index];
}

TADOTable::TADOTable(QObject* parent) : TDataSet(parent), fieldDefs_(this) {}

TADOTable::~TADOTable() {
    Close();
}

void TADOTable::SetConnection(TADOConnection* connection) {
    if (connection == connection_)
        return;
    Close();
    // The cached definitions described the old connection's table, so they are cleared along with
    // closing.
    fieldDefs_.Clear();
    connection_ = connection;
}

void TADOTable::SetTableName(const QString& name) {
    if (name == tableName_)
        return;
    Close();
    fieldDefs_.Clear();
    tableName_ = name;
}

std::unique_ptr<SqlCursor> TADOTable::CreateCursor() {
    if (!connection_)
        throw Exception(QStringLiteral("The table has no connection."));
    AccessEngine& e = connection_->Engine();
    const AccessEngine::Table* table = e.FindTable(tableName_);
    if (!table)
        throw Exception(QStringLiteral("The database has no table named \"%1\".").arg(tableName_));
    // The engine's own spelling of the name is used, not tableName_ as typed.
    QString quoted = table->name;
    // Doubling ']' keeps the name inside the brackets: A]B becomes [A]]B].
    quoted.replace(QLatin1Char(']'), QLatin1String("]]"));
    std::unique_ptr<SqlCursor> cursor = e.Prepare(QStringLiteral("SELECT * FROM [%1]").arg(quoted));
    // Runs only once Prepare has succeeded. DoAfterClose undoes it.
    connection_->RegisterDataSet(this);
    return cursor;
}

void TADOTable::DoAfterClose() {
    if (connection_)
        connection_->UnregisterDataSet(this);
}
