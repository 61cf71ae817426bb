#pragma once

// The database's saved queries, rebuilt from its system tables.
//
// MSysObjects lists each query (Type 5) with its Id; MSysQueries holds one row per part of a query,
// keyed by ObjectId and told apart by Attribute:
//   0 start; 255 end
//   1 kind (Flag: 1 select, 2 make-table, 3 append, 4 update, 5 delete, 6 crosstab,
//     7 data definition, 8 pass-through, 9 union); Name1 the target table, Expression the text of
//     data-definition and pass-through queries
//   2 parameter (Name1 name, Flag data type)
//   3 options (Flag: 1 all fields, 2 DISTINCT / plain UNION, 8 DISTINCTROW, 16 TOP, 32 PERCENT;
//     Name1 the TOP count)
//   5 input table or query (Name1, Name2 alias; union arms as Expression with Name2 "X7YZ_____n")
//   6 output column (Expression, Name1 alias, Name2 the target column of append and update queries;
//     crosstabs: Flag 0 value, 1 column heading, 2 row heading)
//   7 join (Name1 left, Name2 right, Expression the ON condition; Flag 1 inner, 2 left, 3 right)
//   8 WHERE; 9 GROUP BY (crosstab Flag as for 6); 10 HAVING; 11 ORDER BY (Name1 "D" descending)
// Rows of one attribute keep their order in the table.

#include <QByteArray>
#include <QList>
#include <QString>
#include <QVariant>

enum class SavedQueryKind {
    Select,
    MakeTable,
    Append,
    Update,
    Delete,
    Crosstab,
    DataDefinition,
    PassThrough,
    Union
};

// "Select", "Union", "Crosstab", "Make-Table", "Append", "Update", "Delete", "Data-Definition",
// "Pass-Through".
QString SavedQueryKindName(SavedQueryKind kind);
// Select, union and crosstab queries return rows; the others change data or talk to a server.
bool ReturnsRows(SavedQueryKind kind);

struct SavedQueryRow {
    int attribute = 0;
    QString name1;
    QString name2;
    QString expression;
    int flag = 0;
};

struct SavedQuery {
    QString name;
    SavedQueryKind kind = SavedQueryKind::Select;
    QString sql; // as Access shows it in its SQL view
    bool hidden = false;
};

// Rebuilds one query's SQL text and kind from its MSysQueries rows, in table order.
SavedQuery RebuildSavedQuery(const QString& name, const QList<SavedQueryRow>& rows);

// Queries Access keeps out of sight: form and report row sources (~sq_...) and its own helpers
// (MSysObjects flag 0x80000000).
bool IsHiddenQuery(const QString& name, qint64 objectFlags);

// The ANSI-92 query mode of a database from the property blob of MSysObjects' "MSysDb" row; false
// (ANSI-89) when the property is absent or the blob unreadable.
bool Ansi92QueryMode(const QByteArray& properties);

// Converts a parameter value to its declared type (type text as in PARAMETERS: DateTime, Long,
// Currency, Text (255)...; empty for none). Throws Exception naming the parameter when it does not convert.
QVariant ConvertParameterValue(const QString& name, const QString& type, const QVariant& value);
