#pragma once

// How an open Access database is queried.
//
// - Opening reads the catalog only (table names, column names and types), through the isolated
//   reader (the quillwort-mdbreader child process, see MdbReaderClient.h); SQL runs in a private
//   in-memory SQLite database.
// - A table's rows are read the first time a statement reads it and kept until the connection
//   closes, compactly in memory (TableRows); SQLite reads them in place through a virtual table with
//   the table's own name and columns (TableRowsModule.h), read-only. The tables a statement names,
//   subqueries included, are loaded before it is prepared.
// - Column declared types name the field type ("<ftName> <affinity>", e.g. "ftInteger INTEGER"),
//   so a result column maps back to its TFieldType through sqlite3_column_decltype; computed columns
//   take a type from their values.
// - Text and Memo columns use the Access text collation of JetSql.h, so =, <, ORDER BY and GROUP BY
//   ignore case as Access does for every letter, not only ASCII, and sort in its General order.
// - System tables (MSysObjects, ...) and the hidden tables of multi-value and attachment fields are
//   not listed but are loaded when a statement reads them. The translator sees the database through
//   a JetSql::Catalog kept here (fields, tables to load, crosstab headings, domain aggregates).
// - Booleans are stored as -1 and 0. Date/Time values are ISO text 'YYYY-MM-DD HH:MM:SS' (the time
//   part always present). Currency is REAL, Single REAL holding its exact value (declared
//   with SqlCursor::kSingleDeclared, so that it is shown to seven digits), Decimal NUMERIC, OLE and Binary
//   BLOB, Replication ID text.
// - Statements are Access SQL: JetSql translates them to SQLite SQL, and the Access functions,
//   aggregates and collation are registered on the database.
// - Read-only always: the file is opened for reading only, and a statement that would change data
//   or schema is refused before it runs with ReadOnlyMessage (by the Access SQL parser, then by the
//   authorizer and sqlite3_stmt_readonly for anything that slipped through).
// - Every failure is an Exception with a message for the user.
// - Damage is reported, not hidden: what the file says is checked against what could be read (row
//   counts, the reader's own checks of pages, catalog and text, names) and every mismatch becomes a
//   warning naming its table, while the data that could be read stays available. A table that cannot
//   be used at all is listed with its problem; the others open.
// - Tables and columns whose Access names SQLite cannot take (names it reserves, duplicate or empty
//   column names) are stored under internal names; statements keep using the Access names.

#include "dataaccess/SavedQueries.h"
#include "dataaccess/SavedQueryResolver.h"
#include "dataaccess/TADOConnection.h"
#include "dataaccess/TFieldType.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;
class SqlCursor;
class MdbReaderClient;
class TableRows;
class TableRowsModule;
namespace JetSql {
class Catalog;
}

class AccessEngine {
public:
    static const QString ReadOnlyMessage;

    struct Column {
        QString name;
        int mdbType = 0;
        TFieldType type = ftUnknown;
        int size = 0;
    };
    struct Table {
        QString name;
        QList<Column> columns;
        qint64 expectedRows = 0;
        bool loaded = false;
        QString sqlName;        // the SQLite table's name
        QStringList sqlColumns; // its columns' names, in column order
        QString problem;        // why the table cannot be read; empty when it can
        bool created = false;   // the SQLite table is made when the table is first loaded
    };
    // Damage found in the file; table is empty when it concerns the whole file.
    struct Warning {
        QString table;
        QString message;
        // "table "Orders": <message>; the file may be damaged"
        QString Text() const;
    };

    // Opens the file: checks it (and PASSWORD against the one it keeps, if any), starts the reader,
    // reads the catalog. Throws Exception; EDatabasePassword when a password is missing or wrong.
    // STOP, when given, is watched while the catalog and tables are read (see SetStopFlag).
    AccessEngine(const QString& fileName, int stallTimeoutMs, const QString& password = QString(),
                 const std::atomic_bool* stop = nullptr);
    ~AccessEngine();
    AccessEngine(const AccessEngine&) = delete;
    AccessEngine& operator=(const AccessEngine&) = delete;

    const QString& FileName() const { return fileName_; }
    // User table names, sorted ignoring case.
    QStringList TableNames() const;
    // Case-insensitive lookup; null when absent.
    const Table* FindTable(const QString& name) const;

    // The value of a parameter (name as written, declared type or empty), or none when not given.
    using ParameterValues = SavedQueryResolver::ParameterValues;

    // Checks the text is read-only, translates it, loads the tables and saved queries it reads,
    // prepares it and binds its parameters. A name that is neither a field nor a function is a
    // parameter, as in Access; one without a value is an error naming it.
    std::unique_ptr<SqlCursor> Prepare(const QString& accessSql, const ParameterValues& values = {});

    // Saved queries (see SavedQueries.h), read from the system tables on first use. Each runs as a
    // common table expression of the statements that read it, translated in its database's query mode.
    // Visible ones, sorted ignoring case.
    QStringList QueryNames();
    // Case-insensitive lookup, hidden ones included; null when absent.
    const SavedQuery* FindQuery(const QString& name);
    // True when the file is set to ANSI-92 query mode (% and _ in saved queries).
    bool Ansi92Database();
    // Replaces what the file says, for tests: these queries in this mode.
    void SetSavedQueries(const QList<SavedQuery>& queries, bool ansi92);
    SavedQueryResolver& Resolver() { return *resolver_; }
    // Typed statements use * ? # as wildcards instead of % and _.
    bool Ansi89Wildcards() const { return ansi89Typed_; }
    void SetAnsi89Wildcards(bool value) { ansi89Typed_ = value; }
    // Reads a table's rows for SQLite unless done before.
    void LoadTable(const QString& name);
    // LoadTable for each, in order, with all of them asked of the reader at once: it goes from one
    // table to the next without waiting for the program.
    void LoadTables(const QStringList& names);
    // Reads a system table (MSysObjects, MSysQueries...) for SQLite unless done before, so that
    // statements can read it as Access lets them; system tables are not among TableNames.
    void LoadSystemTable(const QString& name);

    void SetStallTimeout(int ms);
    // Every warning so far, in the order found; reading more tables may add to them.
    const QList<Warning>& Warnings() const { return warnings_; }
    // Once the flag is true, loads and statements in progress end with StoppedMessage.
    void SetStopFlag(const std::atomic_bool* stop);
    // From another thread: interrupts the running statement and ends the reader child.
    void Interrupt();
    static const QString StoppedMessage;
    std::function<void(const QString& table, qint64 rowsRead, qint64 rowsExpected)> OnProgress;

    sqlite3* Db() const { return db_; }
    // Memory the rows of the loaded tables hold, indexes included.
    std::size_t LoadedBytes() const;

private:
    // Opens the in-memory SQL engine with the Access functions.
    void openEngine();
    void createTables();
    void loadSavedQueries();
    void readSystemTable(const QString& name,
                         const std::function<void(const QHash<QString, QVariant>&)>& onRow);
    // The virtual table SQLNAME over empty kept rows of COLUMNS (names and field types), which a load
    // then fills; null, with SQLite's message in ERROR and nothing left registered, when SQLite refuses
    // it.
    std::shared_ptr<TableRows> makeRowsTable(const QString& sqlName,
                                             const QList<QPair<QString, TFieldType>>& columns, QString& error,
                                             const std::vector<bool>& singles = {});
    void takeReaderWarnings();
    // Makes TABLE's SQLite table; false (with its problem said) when SQLite refuses it.
    bool createRowsTable(Table& table);
    // The part of a load after the reader was asked for the table's rows. REFUSED: its SQLite table
    // could not be made, and the answer is read only to be dropped.
    void loadRequested(Table& table, bool refused);
    void warn(const QString& table, const QString& message);
    void checkStop() const;

    QString fileName_;
    int stallTimeoutMs_;
    const std::atomic_bool* stop_ = nullptr;
    sqlite3* db_ = nullptr;
    std::unique_ptr<MdbReaderClient> reader_;
    std::shared_ptr<TableRowsModule> rowsModule_; // the rows of loaded tables, read in place
    std::unique_ptr<JetSql::Catalog> catalog_;    // what the translator asks of this database
    QList<Table> tables_;
    QHash<QString, int> byName_; // folded name -> index in tables_
    QList<Warning> warnings_;
    QSet<QString> systemTables_; // folded names of the system tables loaded
    bool ansi89Typed_ = false;
    bool queriesRead_ = false;
    bool ansi92Database_ = false;
    QList<SavedQuery> queries_;
    QHash<QString, int> queryByName_; // folded name -> index in queries_
    std::unique_ptr<SavedQueryResolver> resolver_;
};
