#pragma once

#include "dataaccess/TADOConnection.h"
#include "dataaccess/TDataSet.h"

#include <QList>
#include <QPointer>
#include <QString>

class TADOTable;

// The field definitions of a table, fetched by Update without reading rows.
class TFieldDefs {
public:
    explicit TFieldDefs(TADOTable* table) : table_(table) {}
    void Update();
    int Count() const { return static_cast<int>(defs_.size()); }
    // Throws EListError when out of range.
    const TFieldDef& Items(int index) const;
    const TFieldDef& operator[](int index) const { return Items(index); }
    void Clear() { defs_.clear(); }

private:
    TADOTable* table_;
    QList<TFieldDef> defs_;
};

// A whole table of a connection. Usually made for a moment to read its field definitions; Open reads
// all its rows like "SELECT * FROM [table]".
class TADOTable : public TDataSet {
    Q_OBJECT
public:
    explicit TADOTable(QObject* parent = nullptr);
    ~TADOTable() override;

    TADOConnection* Connection() const { return connection_.data(); }
    void SetConnection(TADOConnection* connection);
    const QString& TableName() const { return tableName_; }
    void SetTableName(const QString& name);

    TFieldDefs& FieldDefs() { return fieldDefs_; }

protected:
    std::unique_ptr<SqlCursor> CreateCursor() override;
    void DoAfterClose() override;

private:
    friend class TFieldDefs;
    QPointer<TADOConnection> connection_;
    QString tableName_;
    TFieldDefs fieldDefs_;
};
