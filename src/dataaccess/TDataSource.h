#pragma once

#include "dataaccess/TDataSet.h"

#include <QAbstractTableModel>
#include <QPointer>
#include <atomic>
#include <functional>
#include <list>
#include <memory>
#include <unordered_map>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

// The grid's view of a data set: a table model over an open data set that reads the data set's own
// rows forward in batches as the view asks for more (canFetchMore/fetchMore), so the statement runs
// once. Only a bounded window of rows stays in memory: pages far from what the view last read are
// moved to a temporary table of the data set's engine (kept on disk by SQLite beyond its small page
// cache) and read back by row position when the view returns to them. Empty while the data set is
// closed; follows it opening and closing, except while its controls are disabled (then it refreshes
// once on EnableControls).
class TDataSource : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit TDataSource(QObject* parent = nullptr);
    ~TDataSource() override;

    TDataSet* DataSet() const { return dataSet_.data(); }
    void SetDataSet(TDataSet* dataSet);

    // Rows read per fetchMore, and the size of a page of the row window.
    int BatchSize() const { return batchSize_; }
    void SetBatchSize(int rows) { batchSize_ = rows > 0 ? rows : 1; }
    // At most this many rows (rounded up to whole pages) are held in memory.
    int MaxCachedRows() const { return maxCachedRows_; }
    void SetMaxCachedRows(int rows) { maxCachedRows_ = rows > 0 ? rows : 1; }
    // Rows held in memory now.
    int CachedRows() const;

    // The field type of a column of the current result (ftUnknown outside it).
    TFieldType ColumnType(int column) const {
        return column >= 0 && column < static_cast<int>(types_.size()) ? types_[static_cast<size_t>(column)]
                                                                       : ftUnknown;
    }
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    // The error that stopped reading rows, if any (fetchMore runs inside the view and cannot throw).
    const QString& LastError() const { return lastError_; }

    bool canFetchMore(const QModelIndex& parent) const override;
    void fetchMore(const QModelIndex& parent) override;
    // True once every row of the result has been read.
    bool AtEnd() const { return atEnd_; }

    // Reading to the end in the background (Ctrl+End): StartReadToEnd on the model's thread (false when
    // there is nothing to read); then ReadToEnd, which may run on another thread while the model stays
    // as it is (no fetchMore meanwhile): it stores every remaining row for reading back, reports the
    // rows read so far, and stops early when `stop` turns true; it throws on an SQL error. Always
    // FinishReadToEnd afterwards, on the model's thread: it shows the rows read.
    bool StartReadToEnd();
    // Progress is reported every `reportEvery` rows.
    void ReadToEnd(const std::function<void(qint64 rows)>& progress, const std::atomic_bool& stop,
                   int reportEvery = 4096);
    void FinishReadToEnd();

private:
    using Row = std::vector<QVariant>;
    using Page = std::vector<Row>;

    void refresh();
    void clear();
    void releaseStore();
    // Reads the data set's next row into `row` and moves on; false at the end.
    bool takeRow(Row& row);
    Page* page(int index) const;
    void touch(int index) const;
    void evict() const;
    void ensureStore() const;
    void store(int pageIndex, const Page& rows) const;
    void storeRow(qint64 position, const Row& row) const;
    Page load(int pageIndex) const;

    QPointer<TDataSet> dataSet_;
    std::vector<TFieldType> types_;
    qint64 rows_ = 0;      // rows the model shows
    qint64 readAhead_ = 0; // rows read in the background, not yet shown
    bool atEnd_ = true;
    std::atomic_bool reading_{false};
    QString lastError_;
    int batchSize_ = 256;
    int maxCachedRows_ = 16384;

    // The row window: pages by index, most recently used first.
    mutable std::unordered_map<int, Page> pages_;
    mutable std::list<int> recent_;
    // Pages written to the temporary table.
    mutable std::vector<bool> stored_;
    mutable sqlite3* db_ = nullptr;
    mutable QByteArray storeName_;
    mutable sqlite3_stmt* insert_ = nullptr;
};
