#pragma once

#include "dataaccess/TADOConnection.h"
#include "dataaccess/TDataSet.h"
#include "dataaccess/TParams.h"

#include <QPointer>
#include <QString>
#include <memory>

// A query over a connection: SQL text (Access SQL) run by Open (rows) or ExecSQL (command).
class TADOQuery : public TDataSet {
    Q_OBJECT
public:
    explicit TADOQuery(QObject* parent = nullptr);
    ~TADOQuery() override;

    // Clears itself when the connection is destroyed.
    TADOConnection* Connection() const { return connection_.data(); }
    void SetConnection(TADOConnection* connection);

    // The whole statement text; setting it closes the query.
    const QString& SQLText() const { return sql_; }
    void SetSQLText(const QString& text);

    // Values of the statement's parameters by name, converted to their declared types when it runs;
    // a parameter not here is asked of the connection's OnAskParameter.
    TParams& Parameters() { return parameters_; }

    // Runs the text as a command. A statement returning rows is prepared (its errors show here) and
    // kept for the next Open, which then runs it: ExecSQL then Open runs it once. Returns the number
    // of rows changed (always 0: the database is read-only).
    int ExecSQL();

protected:
    std::unique_ptr<SqlCursor> CreateCursor() override;
    void DoAfterClose() override;

private:
    AccessEngine& engine() const;
    std::function<std::optional<QVariant>(const QString&, const QString&)> parameterValues() const;

    QPointer<TADOConnection> connection_;
    QString sql_;
    TParams parameters_;
    std::unique_ptr<SqlCursor> prepared_;
};
