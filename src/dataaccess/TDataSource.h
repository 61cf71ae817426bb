#pragma once

#include "dataaccess/TDataSet.h"

#include <QAbstractTableModel>
#include <QPointer>
#include <memory>
#include <vector>

// The grid's view of a data set: a table model over an open data set that reads rows in batches as
// the view asks for more (canFetchMore/fetchMore), through its own cursor, so the data set's current
// row is left alone. Empty while the data set is closed; follows it opening and closing, except while
// its controls are disabled (then it refreshes once on EnableControls).
class TDataSource : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit TDataSource(QObject* parent = nullptr);
    ~TDataSource() override;

    TDataSet* DataSet() const { return dataSet_.data(); }
    void SetDataSet(TDataSet* dataSet);

    // Rows read per fetchMore.
    int BatchSize() const { return batchSize_; }
    void SetBatchSize(int rows) { batchSize_ = rows > 0 ? rows : 1; }

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    // The error that stopped reading rows, if any (fetchMore runs inside the view and cannot throw).
    const QString& LastError() const { return lastError_; }

    bool canFetchMore(const QModelIndex& parent) const override;
    void fetchMore(const QModelIndex& parent) override;

private:
    void refresh();
    void clear();

    QPointer<TDataSet> dataSet_;
    std::unique_ptr<SqlCursor> cursor_;
    std::vector<std::vector<QVariant>> rows_;
    std::vector<TFieldType> types_;
    bool atEnd_ = true;
    QString lastError_;
    int batchSize_ = 256;
};
