#pragma once

#include "dialogs/TfmCustomEditor.h"

class QComboBox;
class QLineEdit;
class TatSQLConditions;
class TatSqlField;

// Adds a source table to the query, optionally joined to the others by a typed join condition.
class TfmCustomTableEditor : public TfmCustomEditor {
    Q_OBJECT
public:
    explicit TfmCustomTableEditor(QWidget* parent = nullptr);
    ~TfmCustomTableEditor() override;

    QComboBox* edTableName = nullptr;
    QLineEdit* edTableAlias = nullptr;
    QComboBox* edJoinType = nullptr;
    QLineEdit* edJoinCondition = nullptr;

    // The default alias of a table name: up to its first ".", first letter upper-cased, rest lower.
    static QString DefaultAlias(const QString& tableName);

protected:
    void Prepare() override;
    void LeaveInputs() override;
    void DoOk() override;

private:
    // Whether a condition of the parsed join compares a field of the new table with one of a table already
    // in the query.
    static bool linksTable(TatMetaSQL& parsed, const TatMetaSQL& query, const QString& alias);
    void repoint(TatSQLConditions& conditions, TatMetaSQL& parsed);
    QString currentFieldAlias(TatMetaSQL& parsed, const QString& parsedAlias);
};
