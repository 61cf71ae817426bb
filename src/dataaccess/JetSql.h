#pragma once

#include "dataaccess/ValueType.h"
#include "platform/Exception.h"

#include <QString>
#include <QStringList>
#include <QVariantList>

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
    QList<QPair<QString, QString>> declared; // PARAMETERS declarations: name, type as written
    // The type of each output column where the expression gives one Access keeps (Currency, a Single,
    // a date); empty when the columns cannot be told before running.
    std::vector<ValueType> columns;
};

// What translation needs to know of the database: the fields of the sources a statement reads
// (to name duplicate fields, to find the records DISTINCTROW compares) and, for a crosstab, the
// values its pivot takes. Domain aggregates (DLookup, DSum, ...) resolve their domain through it too,
// so a domain name means what it means in FROM.
class Catalog {
public:
    explicit Catalog(sqlite3* db) : db_(db) {}
    virtual ~Catalog() = default;
    Catalog(const Catalog&) = delete;
    Catalog& operator=(const Catalog&) = delete;

    sqlite3* Db() const { return db_; }
    // Field names of a table of the database, in order; false when there is no such table.
    virtual bool Fields(const QString& source, QStringList& names);
    // The name a table is stored under in SQLite when SQLite cannot take its Access name (a name it
    // reserves, say), else empty; statements go on using the Access name.
    virtual QString StoredName(const QString& table) {
        (void)table;
        return QString();
    }
    // The type of field `field` of table or saved query `source`; ftUnknown when not known.
    virtual ValueType FieldType(const QString& source, const QString& field) {
        (void)source;
        (void)field;
        return ValueType();
    }
    // The hidden table holding the values of a multi-value or attachment field, or empty when
    // `field` of `table` is not one.
    virtual QString ComplexValues(const QString& table, const QString& field);
    // Makes what a translated statement reads ready (loads its tables) and gives the SQLite text to
    // run for it. Throws Exception.
    virtual QString Runnable(const Translation& query);
    // Values of the single column of a translated statement, in order. Throws Exception.
    QVariantList Values(const Translation& query);

private:
    sqlite3* db_;
};

struct Options {
    // Like patterns with * ? # (ANSI-89, the designer's mode in most files) instead of % _.
    bool ansi89Wildcards = false;
    // Parameters as named markers (ParameterMarker) instead of ?1, ?2..., so that texts translated
    // apart can be run together and share a parameter by name.
    bool namedParameters = false;
    // Names that no field answers to; they are parameters, as in Access.
    QStringList undeclared;
};

// The SQLite marker of a named parameter, and back (empty when not one of ours).
QString ParameterMarker(const QString& name);
QString ParameterOfMarker(const char* marker);

// Message of a statement refused because it would change data or schema.
QString ReadOnlyMessage();

// Name of the collation that compares text as Access does: equal when equal ignoring case, ordered
// by Access's General sort order (accented letters beside their base letter).
inline constexpr const char* kTextCollation = "JETTEXT";

// Translates one SELECT or TRANSFORM statement (optionally with a PARAMETERS declaration). Without a
// catalog, * is left to SQLite, DISTINCTROW compares only qualified fields' tables, and a crosstab
// needs an IN list. Throws JetSqlError, or the catalog's Exception.
Translation Translate(const QString& accessSql, Catalog* catalog = nullptr);
Translation Translate(const QString& accessSql, const Options& options, Catalog* catalog = nullptr);

// Registers the functions, aggregates and collation the translated SQL uses, and makes a
// double-quoted name that matches no column an error instead of a string.
void RegisterFunctions(sqlite3* db);

// Makes domain aggregates on `db` read their domains through `catalog` (which must outlive its use
// there); until then they read the tables of `db` as they are.
void SetDomainCatalog(sqlite3* db, Catalog* catalog);

} // namespace JetSql
