/*
 * Binds SQL text to a connection and turns it into a cursor for the base data set. ExecSQL
 * prepares the text ahead and keeps the statement. CreateCursor, which Open reaches, reuses that
 * statement only if it was prepared on the engine's current database handle, and otherwise
 * prepares the text again. Parameter values reach the engine's Prepare through a closure that
 * tries, in order, the exact name, the name with brackets removed, and then the connection's
 * OnAskParameter. Changing the connection or the text closes the set and drops any kept statement.
 */
#include "dataaccess/TADOQuery.h"

#include "dataaccess/AccessEngine.h"
#include "dataaccess/SqlCursor.h"
#include "platform/Exception.h"

#include <sqlite3.h>

TADOQuery::TADOQuery(QObject* parent) : TDataSet(parent) {}

TADOQuery::~TADOQuery() {
    // Close runs DoAfterClose, which unregisters from the connection while connection_ is still
    // set.
    Close();
    prepared_.reset();
}

void TADOQuery::SetConnection(TADOConnection* connection) {
    if (connection == connection_)
        return;
    // Closing first unregisters from the old connection. The kept statement was prepared on the
    // old engine, so it is dropped too.
    Close();
    prepared_.reset();
    connection_ = connection;
}

void TADOQuery::SetSQLText(const QString& text) {
    if (text == sql_)
        return;
    Close();
    prepared_.reset();
    sql_ = text;
}

// connection_ is a QPointer, so it reads null once the connection is destroyed. Both that case and
// a closed connection throw before any engine is handed out.
AccessEngine& TADOQuery::engine() const {
    if (!connection_)
        throw Exception(QStringLiteral("The query has no connection."));
    if (!connection_->Connected())
        throw Exception(QStringLiteral("The connection is not open; open a database first."));
    return connection_->Engine();
}

std::function<std::optional<QVariant>(const QString&, const QString&)> TADOQuery::parameterValues() const {
    // The closure captures this and reads parameters_ each time it is called, not when it is
    // built, so it must not outlive the query.
    return [this](const QString& name, const QString& type) -> std::optional<QVariant> {
        if (const TParam* p = parameters_.FindParam(name))
            return p->Value();
        // [Forms]![Orders]![OrderID] names the parameter Forms!Orders!OrderID.
        for (int i = 0; i < parameters_.Count(); ++i) {
            QString given = parameters_[i]->Name();
            given.remove(QLatin1Char('[')).remove(QLatin1Char(']'));
            // Case is ignored here, so a stored name that differs only in case still matches once
            // its brackets are removed.
            if (given.compare(name, Qt::CaseInsensitive) == 0)
                return parameters_[i]->Value();
        }
        // Returns nullopt only when there is no connection, no handler, and no matching parameter.
        if (connection_ && connection_->OnAskParameter)
            return connection_->OnAskParameter(name, type);
        return std::nullopt;
    };
}

int TADOQuery::ExecSQL() {
    // Only reads get past Prepare; such a statement is checked and kept for Open, not run, so that
    // ExecSQL followed by Open runs it once.
    prepared_.reset();
    // prepared_ was emptied just before, so a Prepare that throws leaves no stale statement for
    // Open to pick up.
    prepared_ = engine().Prepare(sql_, parameterValues());
    return 0;
}

std::unique_ptr<SqlCursor> TADOQuery::CreateCursor() {
    AccessEngine& e = engine();
    // The statement ExecSQL kept, unless the connection was opened anew since.
    std::unique_ptr<SqlCursor> kept = std::move(prepared_);
    // prepared_ is emptied in every case. A statement kept before the connection was reopened has
    // a different sqlite3 handle, so it is discarded here and the text is prepared again.
    std::unique_ptr<SqlCursor> cursor = kept && sqlite3_db_handle(kept->Statement()) == e.Db()
                                            ? std::move(kept)
                                            : e.Prepare(sql_, parameterValues());
    // Registration happens only after a cursor exists, so a failed Prepare leaves nothing
    // registered. DoAfterClose undoes it.
    connection_->RegisterDataSet(this);
    return cursor;
}

void TADOQuery::DoAfterClose() {
    if (connection_)
        connection_->UnregisterDataSet(this);
}
