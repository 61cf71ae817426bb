#pragma once

#include "platform/Exception.h"

#include <QString>
#include <QStringList>
#include <functional>

struct sqlite3;

// Access (Jet 4.0) SQL as users type it, run by SQLite with Access's meaning.
namespace JetSql {

// Why a statement was not translated.
enum class ErrorKind { Syntax, ReadOnly, Unsupported, TooComplex, UndefinedFunction };

class JetSqlError : public Exception {
public:
    JetSqlError(ErrorKind kind, QString message, int line = 0, int column = 0)
        : Exception(std::move(message)), kind_(kind), line_(line), column_(column) {}
    ErrorKind Kind() const { return kind_; }
    // 1-based position in the statement text; 0 when the error has no single place.
    int Line() const { return line_; }
    int Column() const { return column_; }

private:
    ErrorKind kind_;
    int line_;
    int column_;
};

struct Translation {
    QString sql;            // SQLite text, to run on a connection prepared by RegisterFunctions
    QStringList tables;     // tables the statement reads, subqueries included, each once, as written
    QStringList parameters; // names of the numbered parameters ?1, ?2, ... in order
};

// Message of a statement refused because it would change data or schema.
QString ReadOnlyMessage();

// Name of the collation that compares text as Access does, ignoring case for all letters.
inline constexpr const char* kTextCollation = "JETTEXT";

// The name a table is stored under in SQLite when that differs from its Access name, else empty.
using TableNameMap = std::function<QString(const QString& accessName)>;

// Translates one SELECT statement (optionally with a PARAMETERS declaration). Throws JetSqlError.
Translation Translate(const QString& accessSql, const TableNameMap& tableNames = {});

// Registers the functions, aggregates and collation the translated SQL uses, and makes a
// double-quoted name that matches no column an error instead of a string.
void RegisterFunctions(sqlite3* db);

} // namespace JetSql
