#pragma once

#include "dataaccess/SavedQueries.h"
#include "dataaccess/ValueType.h"

#include <QHash>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <functional>
#include <optional>

struct sqlite3;
struct sqlite3_stmt;
namespace JetSql {
class Catalog;
}

// Makes saved queries readable like tables in a statement: each one a statement reads (directly or
// through others) becomes a common table expression of its translation, in its database's wildcard
// mode, after the ones it reads. Names no field answers to become parameters, as in Access. What
// tables and queries exist comes from the caller, so the rules run without a database file too.
class SavedQueryResolver {
public:
    struct Source {
        std::function<bool(const QString& name)> isTable;
        std::function<void(const QStringList& names)> loadTables; // the rows of these, in one go
        std::function<const SavedQuery*(const QString& name)> findQuery;
        std::function<bool()> ansi92;       // the database's query mode
        JetSql::Catalog* catalog = nullptr; // what the translator asks of the database, if anything
    };
    // The value of a parameter (name as written, declared type or empty), or none when not given.
    using ParameterValues = std::function<std::optional<QVariant>(const QString& name, const QString& type)>;

    SavedQueryResolver(sqlite3* db, Source source) : db_(db), source_(std::move(source)) {}

    // Loads the tables among `names`, resolves the saved queries and returns the WITH clause they need
    // ("" when none); `uses` gets every saved query read, each after those it reads. Throws Exception
    // for a name that is neither, a cycle, an action query, or a query that cannot be run.
    QString WithClause(const QStringList& names, QStringList& uses);
    // The output field names of a saved query; false when there is no such query. Throws as WithClause.
    bool Fields(const QString& name, QStringList& names);
    // The type of field FIELD of saved query NAME as far as known; false when there is no such query.
    // Throws as WithClause.
    bool FieldType(const QString& name, const QString& field, ValueType& type);
    // Adds the parameter names and declarations of the queries in `uses`.
    void AddParameters(const QStringList& uses, QStringList& names,
                       QList<QPair<QString, QString>>& declared) const;
    // Forgets what was resolved (the queries changed).
    void Clear() {
        resolved_.clear();
        inProgress_.clear();
    }

    // The name in SQLite's "no such column: X", else empty.
    static QString MissingColumn(const QString& message);
    // Binds every parameter of the statement: ?N is names[N-1], named markers are looked up in `names`.
    // Throws "No value given for parameter [X]." when `values` gives none, and for a value that does not
    // convert to its declared type.
    static void BindParameters(sqlite3_stmt* stmt, const QStringList& names,
                               const QList<QPair<QString, QString>>& declared, const ParameterValues& values);

    static constexpr int kMaxUndeclared = 64;
    static constexpr int kMaxDepth = 200;

private:
    struct Resolved {
        QString sql;      // SQLite text of the query's SELECT
        QStringList uses; // saved queries it reads, directly or not, each after those it reads
        QStringList parameters;
        QList<QPair<QString, QString>> declared;
        QStringList fields;
        std::vector<ValueType> types; // by field
    };
    const Resolved& resolve(const QString& name);

    sqlite3* db_;
    Source source_;
    QHash<QString, Resolved> resolved_; // folded name ->
    QStringList inProgress_;            // the chain of queries being resolved, outermost first
};
