#pragma once

#include "dataaccess/TFieldType.h"

#include <QString>
#include <QVariant>
#include <vector>

struct sqlite3_stmt;

// A prepared SQLite statement stepped forward one row at a time. Owns the statement.
class SqlCursor {
public:
    explicit SqlCursor(sqlite3_stmt* stmt);
    ~SqlCursor();
    SqlCursor(const SqlCursor&) = delete;
    SqlCursor& operator=(const SqlCursor&) = delete;

    // Columns of the result; 0 for a statement that returns no rows.
    int ColumnCount() const;
    QString ColumnName(int column) const;
    // The type from the column's declared type; ftUnknown for computed columns.
    TFieldType DeclaredType(int column) const;
    // A type for a computed column from the value in the current row.
    TFieldType TypeOfValue(int column) const;

    // Steps to the next row; false at the end. Throws Exception on an SQL error.
    bool Step();
    // Restarts the statement (the next Step gives the first row again).
    void Reset();
    // The current row's value of `column`, converted for a field of `type`.
    QVariant Value(int column, TFieldType type) const;

    sqlite3_stmt* Statement() const { return stmt_; }

private:
    sqlite3_stmt* stmt_;
};
