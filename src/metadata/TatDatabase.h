#pragma once

#include "platform/TStrings.h"

#include <QObject>
#include <QString>
#include <functional>
#include <memory>

class TDataSet;

using TatRetrieveTablenameListEvent = std::function<void(TStrings& AList)>;
using TatRetrieveFieldNameListEvent = std::function<void(const QString& ATableName, TStrings& AList)>;

// What the query builder asks of a database: table names, a table's fields, the rows of a query, and
// the SQL text of its target data set. The base answers through its events only.
class TatDatabase : public QObject {
    Q_OBJECT
public:
    explicit TatDatabase(QObject* parent = nullptr);
    ~TatDatabase() override;

    TatRetrieveTablenameListEvent OnRetrieveTablenameListEvent;
    TatRetrieveFieldNameListEvent OnRetrieveFieldNameListEvent;

    // An open data set of the statement's rows, or null; the caller owns it.
    virtual std::unique_ptr<TDataSet> OpenQuery(const QString& sql);
    virtual void GetTableNames(TStrings& AList);
    // Field names, each with its TFieldType (as an int) in the object slot.
    virtual void GetFieldNames(const QString& ATableName, TStrings& AList);
    virtual QString GetDatasetSQL(TDataSet* dataSet);
    virtual void SetDatasetSQL(TDataSet* dataSet, const QString& sql);

    // Appends the statement's rows to AList, each keyed by its first column's value: the second
    // column's text when there is one, else the first column's.
    virtual void GetValueList(const QString& sql, TStrings& AList);
};

// Hands SQL to a data set through the adapter, when there is one.
void SetTargetSQL(TDataSet* dataSet, QObject* database, const QString& sql);
