#pragma once

#include <QString>
#include <QStringList>
#include <vector>

class TatMetaSQL;
class TatSqlTable;
class TatSqlField;
class TatSQLCondition;
class TatSqlBaseField;

// What deleting a table takes with it. A table that other tables are joined through takes its fields,
// the conditions and the grouping and ordering items that name them, and leaves those tables without
// their join; the user is asked first.
class TatTableRemoval {
public:
    TatTableRemoval(TatMetaSQL& model, TatSqlTable& table);

    // Other tables are joined through this one.
    bool JoinedThrough() const { return !unjoined_.isEmpty(); }
    // The question to ask before deleting, naming what goes with the table.
    QString Question() const;
    // Frees the table, its own join, and when other tables are joined through it, what goes with it.
    void Apply();

private:
    TatMetaSQL& model_;
    TatSqlTable& table_;
    QStringList unjoined_;
    std::vector<TatSqlField*> fields_;
    std::vector<TatSQLCondition*> conditions_;
    std::vector<TatSqlBaseField*> items_;
};
