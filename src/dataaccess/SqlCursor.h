#pragma once

#include "dataaccess/TFieldType.h"
#include "dataaccess/ValueType.h"

#include <QString>
#include <QVariant>
#include <vector>

struct sqlite3_stmt;

// A prepared SQLite statement stepped forward one row at a time. Owns the statement.
class SqlCursor {
public:
    // The declared type of a Single column, after its field type's name.
    static constexpr const char* kSingleDeclared = "SINGLE REAL";

    explicit SqlCursor(sqlite3_stmt* stmt);
    ~SqlCursor();
    SqlCursor(const SqlCursor&) = delete;
    SqlCursor& operator=(const SqlCursor&) = delete;

    // Columns of the result; 0 for a statement that returns no rows.
    int ColumnCount() const;
    QString ColumnName(int column) const;
    // The type from the column's declared type, else the one given for a computed column; ftUnknown
    // when neither says.
    TFieldType DeclaredType(int column) const;
    // The type a declared column type names ("ftCurrency REAL", "INTEGER", ...).
    static ValueType TypeOfDeclaration(const char* decl);
    // Types of the computed columns as the statement's translation knows them, by column.
    void SetColumnTypes(const std::vector<ValueType>& types);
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
    std::vector<ValueType> given_;
    std::vector<char> single_; // by column: a Single, shown to seven digits
};
