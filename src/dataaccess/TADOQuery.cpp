#include "dataaccess/TADOQuery.h"

#include "dataaccess/AccessEngine.h"
#include "dataaccess/SqlCursor.h"
#include "platform/Exception.h"

TADOQuery::TADOQuery(QObject* parent) : TDataSet(parent) {}

TADOQuery::~TADOQuery() {
    Close();
}

void TADOQuery::SetConnection(TADOConnection* connection) {
    if (connection == connection_)
        return;
    Close();
    connection_ = connection;
}

void TADOQuery::SetSQLText(const QString& text) {
    if (text == sql_)
        return;
    Close();
    sql_ = text;
}

AccessEngine& TADOQuery::engine() const {
    if (!connection_)
        throw Exception(QStringLiteral("The query has no connection."));
    if (!connection_->Connected())
        throw Exception(QStringLiteral("The connection is not open; open a database first."));
    return connection_->Engine();
}

std::function<std::optional<QVariant>(const QString&, const QString&)> TADOQuery::parameterValues() const {
    return [this](const QString& name, const QString& type) -> std::optional<QVariant> {
        if (const TParam* p = parameters_.FindParam(name))
            return p->Value();
        // [Forms]![Orders]![OrderID] names the parameter Forms!Orders!OrderID.
        for (int i = 0; i < parameters_.Count(); ++i) {
            QString given = parameters_[i]->Name();
            given.remove(QLatin1Char('[')).remove(QLatin1Char(']'));
            if (given.compare(name, Qt::CaseInsensitive) == 0)
                return parameters_[i]->Value();
        }
        if (connection_ && connection_->OnAskParameter)
            return connection_->OnAskParameter(name, type);
        return std::nullopt;
    };
}

int TADOQuery::ExecSQL() {
    std::unique_ptr<SqlCursor> cursor = engine().Prepare(sql_, parameterValues());
    // Only reads get this far, so one step shows any run-time error without walking every row.
    cursor->Step();
    return 0;
}

std::unique_ptr<SqlCursor> TADOQuery::CreateCursor() {
    AccessEngine& e = engine();
    std::unique_ptr<SqlCursor> cursor = e.Prepare(sql_, parameterValues());
    connection_->RegisterDataSet(this);
    return cursor;
}

void TADOQuery::DoAfterClose() {
    if (connection_)
        connection_->UnregisterDataSet(this);
}
