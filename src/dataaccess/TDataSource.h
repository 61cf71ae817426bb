#pragma once

#include "dataaccess/TDataSet.h"

#include <QAbstractTableModel>
#include <QPointer>
#include <atomic>
#include <functional>
#include <list>
#include <memory>
#include <set>
#include <unordered_map>
#include <vector>

class QueryWorker;

// The grid's view of a data set: a table model over an open data set that reads the data set's own
// rows forward in batches as the view asks for more (canFetchMore/fetchMore), so the statement runs
// once. Only a bounded window of rows stays in memory: pages far from what the view last read are
// moved to a temporary table of the data set's engine (kept on disk by SQLite beyond its small page
// cache) and read back by row position when the view returns to them. Empty while the data set is
// closed; follows it opening and closing, except while its controls are disabled (then it refreshes
// once on EnableControls).
//
// With a worker set (the window's), no row is read on the model's thread: fetchMore and a page the
// view needs back ask the worker, which steps the statement (or reads the temporary table) and
// hands the rows back; they are inserted when they arrive, and RowsArrived follows. Without one
// (tests, tools) the same work runs at once on the caller's thread.
class TDataSource : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit TDataSource(QObject* parent = nullptr);
    ~TDataSource() override;

    TDataSet* DataSet() const { return dataSet_.data(); }
    void SetDataSet(TDataSet* dataSet);

    // The worker that reads rows for this model; null reads them on the caller's thread.
    void SetWorker(QueryWorker* worker);
    // What a worker job of this model is called (QueryWorker::What), so others can tell it apart.
    static const QString FetchJob;
    // True while rows or pages asked of the worker have not arrived yet.
    bool Fetching() const { return inFlight_ || wantRows_ || !wantPages_.empty(); }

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
    // True once no more rows will be read: every row of the result was, or reading was stopped or
    // failed (then Complete is false).
    bool AtEnd() const { return atEnd_; }
    bool Complete() const { return atEnd_ && !cut_; }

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

signals:
    // Rows or pages asked of the worker arrived (or the request ended without them).
    void RowsArrived();

private:
    using Row = std::vector<QVariant>;
    using Page = std::vector<Row>;
    class Store;
    struct Request;

    void refresh();
    void clear();
    void reset(bool keepError);
    // Reads the data set's next row into `row` and moves on; false at the end.
    static bool takeRow(TDataSet* dataSet, size_t columns, Row& row);
    Page* page(int index) const;
    void touch(int index) const;
    void evict() const;
    void markStored(int pageIndex, bool stored) const;
    bool isStored(int pageIndex) const;
    // Appends rows read from the data set to the row window.
    void append(Page& batch);
    // Sends what the model waits for to the worker, unless a request is out already.
    void pump();
    void schedulePump() const;
    // On the worker: does what REQUEST asks.
    static void serve(Request& request, const std::atomic_bool& stop);
    // Back on the model's thread.
    void arrive(Request& request, bool stopped);

    QPointer<TDataSet> dataSet_;
    QPointer<QueryWorker> worker_;
    std::vector<TFieldType> types_;
    qint64 rows_ = 0;      // rows the model shows
    qint64 readAhead_ = 0; // rows read in the background, not yet shown
    bool atEnd_ = true;
    bool cut_ = false; // reading ended before the last row
    std::atomic_bool reading_{false};
    QString lastError_;
    int batchSize_ = 256;
    int maxCachedRows_ = 16384;

    // The row window: pages by index, most recently used first.
    mutable std::unordered_map<int, Page> pages_;
    mutable std::list<int> recent_;
    // Pages written to the temporary table (or on their way there).
    mutable std::vector<bool> stored_;
    // The temporary table of the current result; shared with a request in flight.
    mutable std::shared_ptr<Store> store_;
    // Worker mode: pages put away but not sent yet, pages wanted back, more rows wanted.
    mutable std::unordered_map<int, Page> outgoing_;
    mutable std::set<int> wantPages_;
    bool wantRows_ = false;
    bool inFlight_ = false;
    bool fetchingRows_ = false;
    mutable bool pumpScheduled_ = false;
    // Rows handed to the store before reading to the end.
    std::vector<std::pair<int, Page>> handoff_;
    // Bumped on every reset; a request of an older result is dropped when it arrives.
    quint64 generation_ = 0;
};
