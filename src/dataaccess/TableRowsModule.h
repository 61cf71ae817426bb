#pragma once

// The SQLite virtual-table module through which statements read the rows of loaded tables in place
// (TableRows). A table is made with CREATE VIRTUAL TABLE <name> USING qw_rows after its rows object is
// added under the same name; its columns and declared types are the rows object's declaration, so
// type affinity, collations and pragma_table_info are those of an ordinary table of the same columns.
// The tables are read-only: SQLite refuses any change to them.
//
// Plans: a scan in row order; a rowid; or an equality on any column through the column's hash index
// (TableRows::IndexOn). A constraint is never omitted, so SQLite checks every row a look-up returns.

#include <QString>
#include <map>
#include <memory>
#include <string>

struct sqlite3;
class TableRows;

class TableRowsModule {
public:
    static constexpr const char* kName = "qw_rows";

    // Registers the module on DB; what it holds lives until DB is closed.
    static std::shared_ptr<TableRowsModule> Register(sqlite3* db);

    // The rows the table SQL_NAME will read.
    void Add(const QString& sqlName, std::shared_ptr<TableRows> rows);
    void Remove(const QString& sqlName);
    std::shared_ptr<TableRows> Find(const std::string& sqlName) const;
    // Memory the rows of every table hold.
    std::size_t Bytes() const;

private:
    std::map<std::string, std::shared_ptr<TableRows>> tables_;
};
