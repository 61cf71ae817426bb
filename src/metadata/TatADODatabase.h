#pragma once

#include "metadata/TatDatabase.h"

#include <QPointer>

#include "dataaccess/TADOConnection.h"

// The metadata adapter over an ADO connection. The connection is referenced, not owned; the
// reference clears itself when the connection is destroyed.
class TatADODatabase : public TatDatabase {
    Q_OBJECT
public:
    explicit TatADODatabase(QObject* parent = nullptr);
    ~TatADODatabase() override;

    TADOConnection* Connection() const { return connection_.data(); }
    void SetConnection(TADOConnection* connection) { connection_ = connection; }

    std::unique_ptr<TDataSet> OpenQuery(const QString& sql) override;
    void GetTableNames(TStrings& AList) override;
    void GetFieldNames(const QString& ATableName, TStrings& AList) override;
    QString GetDatasetSQL(TDataSet* dataSet) override;
    void SetDatasetSQL(TDataSet* dataSet, const QString& sql) override;

private:
    QPointer<TADOConnection> connection_;
};
