#pragma once

#include "platform/Exception.h"

#include <QString>
#include <QStringList>
#include <functional>

class TatMetaSQL;
class TSQLSyntaxConf;

// A statement that is valid SQL but holds what the query model cannot (UNION, a crosstab, a derived
// table in FROM, HAVING); the message names the construct.
class EBuilderCannotShow : public Exception {
public:
    using Exception::Exception;
};

// Access SQL as Access writes it, into the query model: the design view of a statement. It is the
// import of "Open in Builder" and of --convert; generating the model's SQL again gives a statement
// with the same rows and column names. The statement is read by the engine's own Access SQL parser,
// so whatever runs on the text page reads the same way here.
class TatAccessSqlImport {
public:
    // Replaces MODEL's query with STATEMENT's. Aliases stay as written; an unnamed expression gets the
    // name Access gives it (Expr1000, Expr1001, ...). Raises Exception for text that does not parse
    // and EBuilderCannotShow for what the model cannot hold; MODEL is then left as it was.
    // FIELDSOF, when given, lists a table's fields (empty when unknown): with it a column selected
    // beside a * keeps the name Access gives it without writing one.
    static void Import(const QString& statement, TatMetaSQL& model,
                       const std::function<QStringList(const QString& table)>& fieldsOf = {});
    // "The builder cannot show CONSTRUCT; it stays on the text page."
    static QString CannotShowMessage(const QString& construct);
    // The settings the window's builder writes its SQL with: Access SQL as the engine runs it, with
    // joins nested as they were written (sorting inner joins first would change outer joins' rows).
    static void UseEngineSyntax(TSQLSyntaxConf& conf);
};
