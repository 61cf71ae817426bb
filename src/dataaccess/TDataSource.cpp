/*
 * Serves a data set's rows to a Qt table view in pages of batchSize_ rows, read forward on demand
 * through fetchMore. Only a bounded number of pages stay in pages_, with recent_ holding their
 * least-recently-used order. Older complete pages are written to a temporary table in the data
 * set's own database (Store) and read back when the view shows them. With a QueryWorker, writes,
 * reads back and new rows travel together in one Request at a time, served on the worker and
 * applied in arrive; without one, the same work runs inline. A generation counter discards
 * requests belonging to a replaced result, and ReadToEnd drains the rest of the result straight
 * into the store.
 */
#include "dataaccess/TDataSource.h"

#include "dataaccess/QueryWorker.h"
#include "dataaccess/SqlCursor.h"
#include "platform/Exception.h"

#include <QDateTime>
#include <algorithm>
#ifdef __GLIBC__
#include <malloc.h>
#endif
#include <sqlite3.h>

namespace {

// Numbers the temporary tables so that every Store gets a distinct table name, whichever thread
// creates it.
std::atomic<unsigned> g_stores{0};

void bindValue(sqlite3_stmt* stmt, int at, const QVariant& value) {
    if (value.isNull()) {
        sqlite3_bind_null(stmt, at);
        return;
    }
    switch (value.typeId()) {
    case QMetaType::Bool:
        // Booleans are stored as -1 for true and 0 for false.
        sqlite3_bind_int(stmt, at, value.toBool() ? -1 : 0);
        return;
    case QMetaType::LongLong:
    case QMetaType::Int:
        sqlite3_bind_int64(stmt, at, value.toLongLong());
        return;
    case QMetaType::Double:
        sqlite3_bind_double(stmt, at, value.toDouble());
        return;
    case QMetaType::QByteArray: {
        const QByteArray bytes = value.toByteArray();
        // SQLITE_TRANSIENT makes SQLite copy the bytes, since the local array is freed on return.
        sqlite3_bind_blob(stmt, at, bytes.constData(), static_cast<int>(bytes.size()), SQLITE_TRANSIENT);
        return;
    }
    case QMetaType::QDateTime: {
        // Back to the engine's stored form, which SqlCursor reads again.
        const QDateTime dt = value.toDateTime();
        // Zero-padded year-month-day hour:minute:second, with a four-digit year. Milliseconds and
        // time zone are dropped.
        const QByteArray text = QStringLiteral("%1-%2-%3 %4:%5:%6")
                                    .arg(dt.date().year(), 4, 10, QLatin1Char('0'))
                                    .arg(dt.date().month(), 2, 10, QLatin1Char('0'))
                                    .arg(dt.date().day(), 2, 10, QLatin1Char('0'))
                                    .arg(dt.time().hour(), 2, 10, QLatin1Char('0'))
                                    .arg(dt.time().minute(), 2, 10, QLatin1Char('0'))
                                    .arg(dt.time().second(), 2, 10, QLatin1Char('0'))
                                    .toUtf8();
        sqlite3_bind_text(stmt, at, text.constData(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
        return;
    }
    default: {
        // Any other type is bound as its string form in UTF-8.
        const QByteArray text = value.toString().toUtf8();
        sqlite3_bind_text(stmt, at, text.constData(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
        return;
    }
    }
}

} // namespace

// The temporary table that keeps the pages put away, by row position (rowid = position + 1). Used
// by one thread at a time: the model's, or the worker's while a request is out.
class TDataSource::Store {
public:
    Store(sqlite3* db, std::vector<TFieldType> types) : db_(db), types_(std::move(types)) {}
    ~Store() {
        sqlite3_finalize(insert_);
        // A table exists only after ensure has run, so a store that never paged anything out
        // issues no SQL here.
        if (db_ && !name_.isEmpty()) {
            // Emptied at once; dropped too unless a statement still runs (the data set's, while it
            // closes), in which case the empty table stays until the connection closes.
            const QByteArray table = "temp.\"" + name_ + '"';
            sqlite3_exec(db_, ("DELETE FROM " + table).constData(), nullptr, nullptr, nullptr);
            sqlite3_exec(db_, ("DROP TABLE " + table).constData(), nullptr, nullptr, nullptr);
            // Returns SQLite's freed cache pages so the memory of a large dropped table goes back.
            sqlite3_db_release_memory(db_);
        }
    }
    Store(const Store&) = delete;
    Store& operator=(const Store&) = delete;

    void Put(qint64 first, const Page& rows) {
        ensure();
        // The savepoint makes a page land whole or not at all. A failing row rolls back the page's
        // earlier rows before the error propagates.
        sqlite3_exec(db_, "SAVEPOINT qw_rows", nullptr, nullptr, nullptr);
        try {
            for (size_t i = 0; i < rows.size(); ++i)
                PutRow(first + qint64(i), rows[i]);
        } catch (...) {
            sqlite3_exec(db_, "ROLLBACK TO qw_rows", nullptr, nullptr, nullptr);
            sqlite3_exec(db_, "RELEASE qw_rows", nullptr, nullptr, nullptr);
            throw;
        }
        sqlite3_exec(db_, "RELEASE qw_rows", nullptr, nullptr, nullptr);
    }

    void PutRow(qint64 position, const Row& row) {
        ensure();
        // rowid is position + 1: row 0 of page 2 with a batch of 100 has position 200 and rowid
        // 201.
        sqlite3_bind_int64(insert_, 1, position + 1);
        for (size_t c = 0; c < row.size(); ++c)
            bindValue(insert_, static_cast<int>(c) + 2, row[c]);
        const int rc = sqlite3_step(insert_);
        // Reset comes before the check so the reused insert statement is ready again even after a
        // failure.
        sqlite3_reset(insert_);
        if (rc != SQLITE_DONE)
            throw Exception(
                QStringLiteral("The rows cannot be kept: %1").arg(QString::fromUtf8(sqlite3_errmsg(db_))));
    }

    // Rowids missing from the range are simply absent, so a page stored short comes back short.
    Page Get(qint64 first, int count) {
        ensure();
        const QByteArray select =
            "SELECT * FROM temp.\"" + name_ + "\" WHERE rowid BETWEEN ?1 AND ?2 ORDER BY rowid";
        sqlite3_stmt* stmt = nullptr;
        if (sqlite3_prepare_v2(db_, select.constData(), -1, &stmt, nullptr) != SQLITE_OK) {
            sqlite3_finalize(stmt);
            throw Exception(QString::fromUtf8(sqlite3_errmsg(db_)));
        }
        SqlCursor cursor(stmt);
        sqlite3_bind_int64(stmt, 1, first + 1);
        // For first 200 and count 100 the range is rowid 201 to 300.
        sqlite3_bind_int64(stmt, 2, first + count);
        Page rows;
        const size_t columns = types_.size();
        while (cursor.Step()) {
            Row row(columns);
            for (size_t c = 0; c < columns; ++c)
                row[c] = cursor.Value(static_cast<int>(c), types_[c]);
            rows.push_back(std::move(row));
        }
        return rows;
    }

    sqlite3* Db() const { return db_; }

private:
    // Creates the table on first use, with untyped columns c0, c1 and so on, plus the reusable
    // insert statement.
    void ensure() {
        if (!name_.isEmpty())
            return;
        if (!db_)
            throw Exception(QStringLiteral("The result has no engine to keep its rows in."));
        const QByteArray name = "qw_rows_" + QByteArray::number(++g_stores);
        QByteArray columns;
        for (size_t c = 0; c < types_.size(); ++c)
            columns += (c ? ", c" : "c") + QByteArray::number(static_cast<qulonglong>(c));
        // SQLite needs at least one column, so a result without columns still gets c0.
        if (columns.isEmpty())
            columns = "c0";
        const QByteArray create = "CREATE TEMP TABLE \"" + name + "\" (" + columns + ")";
        char* error = nullptr;
        if (sqlite3_exec(db_, create.constData(), nullptr, nullptr, &error) != SQLITE_OK) {
            const QString message = QString::fromUtf8(error);
            sqlite3_free(error);
            throw Exception(QStringLiteral("The rows cannot be kept: %1").arg(message));
        }
        name_ = name;
        // One mark for the rowid plus one per column. With no columns, "?,?" matches rowid and c0.
        QByteArray marks = "?";
        for (size_t c = 0; c < types_.size(); ++c)
            marks += ",?";
        // OR REPLACE lets a page written again after being refilled overwrite its earlier rows at
        // the same rowids.
        const QByteArray insert = "INSERT OR REPLACE INTO temp.\"" + name + "\" (rowid, " + columns +
                                  ") VALUES (" + (types_.empty() ? QByteArray("?,?") : marks) + ")";
        if (sqlite3_prepare_v2(db_, insert.constData(), -1, &insert_, nullptr) != SQLITE_OK)
            throw Exception(
                QStringLiteral("The rows cannot be kept: %1").arg(QString::fromUtf8(sqlite3_errmsg(db_))));
    }

    // The data set's database; the store only runs statements on it and never closes it.
    sqlite3* db_;
    std::vector<TFieldType> types_;
    QByteArray name_;
    // Prepared once in ensure, reused for every row, and finalized in the destructor.
    sqlite3_stmt* insert_ = nullptr;
};

// One trip to the worker: pages to put away, pages to read back, and rows to read on.
struct TDataSource::Request {
    // Compared with generation_ in arrive, so a request sent before a reset is ignored there.
    quint64 generation = 0;
    TDataSet* dataSet = nullptr;
    // Copied from the model so the worker never reads the model's own fields.
    size_t columns = 0;
    int batch = 1;
    // Shared, so a Store dropped by reset lives until the worker releases it at the end of serve.
    std::shared_ptr<Store> store;
    // Pages to write, by page index. The rows are moved in and emptied on the worker once written.
    std::vector<std::pair<int, Page>> put;
    // Page indexes to read back from the store.
    std::vector<int> get;
    // How many new rows to read from the data set; 0 means none.
    int rows = 0;
    // Filled on the worker.
    std::vector<int> lost;
    std::vector<std::pair<int, Page>> got;
    Page fetched;
    // True when the data set ran out of rows or failed while reading.
    bool end = false;
    QString error;
};

const QString TDataSource::FetchJob = QStringLiteral("Reading rows");

TDataSource::TDataSource(QObject* parent) : QAbstractTableModel(parent) {}

TDataSource::~TDataSource() {
    if (inFlight_ && worker_) {
        // The request uses the data set and the store: let it end first.
        worker_->Stop();
        worker_->RunNow([] {});
    }
    // Dropped only after any request has ended, since a request holds its own reference to the
    // store.
    store_.reset();
}

void TDataSource::SetWorker(QueryWorker* worker) {
    // Stops the old worker's Finished from triggering this model's pump.
    if (worker_)
        disconnect(worker_, nullptr, this, nullptr);
    worker_ = worker;
    // A request refused while the worker was busy goes out once it is free.
    if (worker)
        connect(worker, &QueryWorker::Finished, this, [this] { schedulePump(); });
}

void TDataSource::SetDataSet(TDataSet* dataSet) {
    if (dataSet == dataSet_)
        return;
    if (dataSet_)
        disconnect(dataSet_, nullptr, this, nullptr);
    dataSet_ = dataSet;
    if (dataSet) {
        // While controls are disabled the refresh waits for ControlsEnabled, which is connected
        // below.
        connect(dataSet, &TDataSet::AfterOpen, this, [this] {
            if (dataSet_ && !dataSet_->ControlsDisabled())
                refresh();
        });
        // Closing always empties the grid at once: nothing may outlive the data set's cursor.
        connect(dataSet, &TDataSet::BeforeClose, this, &TDataSource::clear);
        connect(dataSet, &TDataSet::ControlsEnabled, this, &TDataSource::refresh);
        connect(dataSet, &TDataSet::FieldsChanged, this, [this] {
            if (columnCount() > 0)
                emit headerDataChanged(Qt::Horizontal, 0, columnCount() - 1);
        });
        // Clearing keeps the last error but takes no columns, since the data set is going away.
        connect(dataSet, &QObject::destroyed, this, &TDataSource::clear);
    }
    refresh();
}

// keepError true (clear) empties the grid, keeps the error and creates no store. keepError false
// (refresh) also clears the error; for an active data set it takes the column types, the Eof state
// and a new Store on the data set's database.
void TDataSource::reset(bool keepError) {
    // A request still out belongs to the old result and is dropped when it arrives.
    ++generation_;
    // Read before rows_ is zeroed below, to know whether there was memory worth trimming.
    const bool held = rows_ > 0;
    beginResetModel();
    pages_.clear();
    recent_.clear();
    outgoing_.clear();
    wantPages_.clear();
    wantRows_ = false;
    handoff_.clear();
    stored_.clear();
    // Drops only this model's share. A request still out frees the table on the worker.
    store_.reset();
    types_.clear();
    rows_ = 0;
    readAhead_ = 0;
    atEnd_ = true;
    cut_ = false;
    if (!keepError)
        lastError_.clear();
    if (!keepError && dataSet_ && dataSet_->Active()) {
        for (int i = 0; i < dataSet_->FieldCount(); ++i)
            types_.push_back(dataSet_->Fields(i)->DataType());
        // An empty result is at its end at once, so canFetchMore returns false from the start.
        atEnd_ = dataSet_->Eof();
        store_ = std::make_shared<Store>(dataSet_->Database(), types_);
    }
    endResetModel();
#ifdef __GLIBC__
    // The rows of a large result were many small blocks, spread over the arenas of both threads;
    // without this the process keeps their pages after the result is gone.
    if (held)
        malloc_trim(0);
#endif
}

void TDataSource::clear() {
    reset(true);
}

void TDataSource::refresh() {
    reset(false);
}

// Counts rows in memory, including pages moved out but not yet sent to the worker.
int TDataSource::CachedRows() const {
    int n = 0;
    for (const auto& [index, rows] : pages_)
        n += static_cast<int>(rows.size());
    for (const auto& [index, rows] : outgoing_)
        n += static_cast<int>(rows.size());
    return n;
}

int TDataSource::rowCount(const QModelIndex& parent) const {
    // rows_ is 64-bit, but Qt row numbers are int, so the count is capped at INT_MAX.
    return parent.isValid() ? 0 : static_cast<int>(qMin<qint64>(rows_, INT_MAX));
}

int TDataSource::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(types_.size());
}

QVariant TDataSource::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount() || index.column() >= columnCount())
        return QVariant();
    const TFieldType type = types_[static_cast<size_t>(index.column())];
    switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole: {
        // Row 250 with a batch of 100 is page 2, offset 50. A page still being fetched gives an
        // empty cell until dataChanged arrives.
        const Page* rows = page(index.row() / batchSize_);
        if (!rows)
            return QVariant();
        const size_t at = static_cast<size_t>(index.row() % batchSize_);
        if (at >= rows->size())
            return QVariant();
        const QVariant& value = (*rows)[at][static_cast<size_t>(index.column())];
        // Display shows the field's formatted text; Edit gives the raw value.
        return role == Qt::DisplayRole ? QVariant(TField::FormatValue(value, type)) : value;
    }
    case Qt::TextAlignmentRole:
        // Numeric field types are right-aligned; every other type uses the view's default.
        switch (type) {
        case ftSmallint:
        case ftInteger:
        case ftWord:
        case ftFloat:
        case ftCurrency:
        case ftBCD:
        case ftAutoInc:
        case ftLargeint:
        case ftFMTBcd:
            return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
        default:
            return QVariant();
        }
    default:
        return QVariant();
    }
}

QVariant TDataSource::headerData(int section, Qt::Orientation orientation, int role) const {
    if (role != Qt::DisplayRole)
        return QVariant();
    if (orientation == Qt::Vertical)
        return section + 1;
    // The data set's field count is checked separately from the model's columns, which can differ
    // until the next refresh.
    if (!dataSet_ || section < 0 || section >= columnCount() || section >= dataSet_->FieldCount())
        return QVariant();
    return dataSet_->Fields(section)->DisplayLabel();
}

bool TDataSource::canFetchMore(const QModelIndex& parent) const {
    // False while any read of rows is wanted, in flight or running to the end, so the view cannot
    // stack requests.
    return !parent.isValid() && !atEnd_ && !reading_ && !wantRows_ && !fetchingRows_ && rows_ < INT_MAX;
}

// Copies the current row and then advances the data set. It runs on the model thread or the
// worker, whichever holds the data set.
bool TDataSource::takeRow(TDataSet* dataSet, size_t columns, Row& row) {
    if (!dataSet || !dataSet->Active() || dataSet->Eof())
        return false;
    row.resize(columns);
    for (size_t c = 0; c < columns; ++c)
        row[c] = dataSet->CurrentValue(static_cast<int>(c));
    dataSet->Next();
    return true;
}

void TDataSource::fetchMore(const QModelIndex& parent) {
    if (parent.isValid() || atEnd_ || reading_ || !dataSet_)
        return;
    if (worker_) {
        // With a worker, the batch is read off the model's thread and arrives through arrive.
        wantRows_ = true;
        pump();
        return;
    }
    Page batch;
    // Without a worker, one batch is read right here, stopping early at the end of the result.
    while (static_cast<int>(batch.size()) < batchSize_) {
        Row row;
        try {
            if (!takeRow(dataSet_, types_.size(), row)) {
                atEnd_ = true;
                break;
            }
        } catch (const Exception& e) {
            // Called from inside the view: keep the rows read so far and stop, never throw through Qt.
            lastError_ = e.Message();
            atEnd_ = true;
            cut_ = true;
            break;
        }
        batch.push_back(std::move(row));
    }
    // A short or empty batch is appended as it is; an empty one changes nothing.
    append(batch);
}

void TDataSource::append(Page& batch) {
    if (batch.empty())
        return;
    // Rows go onto the page rows_ is on; a batch can start in the middle of one.
    const qint64 first = rows_;
    // With rows_ 250, a batch of 100 and 100 new rows, rows 250 to 299 fill page 2 and rows 300 to
    // 349 start page 3.
    beginInsertRows(QModelIndex(), static_cast<int>(first),
                    static_cast<int>(first + qint64(batch.size()) - 1));
    for (Row& row : batch) {
        const int index = static_cast<int>(rows_ / batchSize_);
        auto it = pages_.find(index);
        if (it == pages_.end()) {
            it = pages_.emplace(index, Page()).first;
            // A new page starts as most recent, so it is evicted last.
            recent_.push_front(index);
        }
        it->second.push_back(std::move(row));
        ++rows_;
    }
    // The page being filled is made most recent, so evict keeps it as long as it can.
    touch(static_cast<int>((rows_ - 1) / batchSize_));
    evict();
    endInsertRows();
}

// Several calls before the event loop runs collapse into one queued pump. It is const so that
// data(), through page(), can call it.
void TDataSource::schedulePump() const {
    if (pumpScheduled_ || !worker_)
        return;
    pumpScheduled_ = true;
    auto* self = const_cast<TDataSource*>(this);
    QMetaObject::invokeMethod(
        self,
        [self] {
            self->pumpScheduled_ = false;
            self->pump();
        },
        Qt::QueuedConnection);
}

// Sends at most one request at a time. A call made while one is out does nothing, and arrive calls
// pump again.
void TDataSource::pump() {
    if (!worker_ || inFlight_)
        return;
    // A wish for rows that can no longer be served is dropped here.
    if (wantRows_ && (atEnd_ || reading_ || !dataSet_ || !dataSet_->Active()))
        wantRows_ = false;
    if (!wantRows_ && wantPages_.empty() && outgoing_.empty())
        return;
    // Returns without clearing wantRows_, wantPages_ or outgoing_, so they go out on the next
    // pump.
    if (worker_->Busy() || reading_ || !store_)
        return; // asked again once the worker is free
    auto request = std::make_shared<Request>();
    request->generation = generation_;
    request->dataSet = dataSet_;
    request->columns = types_.size();
    request->batch = batchSize_;
    request->store = store_;
    for (auto& [index, rows] : outgoing_)
        request->put.emplace_back(index, std::move(rows));
    outgoing_.clear();
    for (int index : wantPages_)
        if (isStored(index) && pages_.find(index) == pages_.end())
            request->get.push_back(index);
    wantPages_.clear();
    if (wantRows_) {
        request->rows = batchSize_;
        // A page cut short by a stopped read to the end comes back before rows are added to it.
        const int frontier = static_cast<int>(rows_ / batchSize_);
        // With rows_ 250 and a batch of 100, frontier is page 2, holding 50 rows. If that page is
        // out of memory but stored, it is read back first.
        if (rows_ % batchSize_ != 0 && pages_.find(frontier) == pages_.end() && isStored(frontier) &&
            std::find(request->get.begin(), request->get.end(), frontier) == request->get.end())
            request->get.push_back(frontier);
    }
    wantRows_ = false;
    // Points to the worker's flag, read from the worker thread while the request runs.
    const std::atomic_bool* stop = &worker_->StopFlag();
    // The callback checks this QPointer so a model destroyed meanwhile is left alone.
    QPointer<TDataSource> self(this);
    inFlight_ = true;
    fetchingRows_ = request->rows > 0;
    const bool started = worker_->Start(
        FetchJob, [request, stop] { serve(*request, *stop); },
        [self, request](bool, bool stopped, const QString&) {
            if (self)
                self->arrive(*request, stopped);
        });
    // If the worker refused, everything taken from the queues goes back, so the next pump retries
    // the same work.
    if (!started) {
        inFlight_ = false;
        fetchingRows_ = false;
        for (auto& [index, rows] : request->put)
            outgoing_.emplace(index, std::move(rows));
        wantPages_.insert(request->get.begin(), request->get.end());
        wantRows_ = request->rows > 0;
    }
}

// Runs on the worker and touches only the request, its store and its data set. Order: writes, then
// reads back, then new rows.
void TDataSource::serve(Request& request, const std::atomic_bool& stop) {
    for (auto& [index, rows] : request.put) {
        try {
            request.store->Put(qint64(index) * request.batch, rows);
        } catch (const Exception& e) {
            request.lost.push_back(index);
            request.error = e.Message();
        }
        Page().swap(rows); // the memory goes back as soon as the rows are put away
    }
    for (int index : request.get) {
        // Stop cuts reads short but not writes, so every page sent is either written or listed in
        // lost.
        if (stop)
            break;
        try {
            request.got.emplace_back(index, request.store->Get(qint64(index) * request.batch, request.batch));
        } catch (const Exception& e) {
            request.error = e.Message();
        }
    }
    try {
        Row row;
        // Reads at most request.rows rows; the flag is checked before each one.
        while (static_cast<int>(request.fetched.size()) < request.rows && !stop) {
            if (!takeRow(request.dataSet, request.columns, row)) {
                request.end = true;
                break;
            }
            request.fetched.push_back(std::move(row));
        }
    } catch (const Exception& e) {
        request.error = e.Message();
        request.end = true;
    }
    // The store is let go here, on the worker: a result replaced meanwhile drops its table now,
    // never after its connection closed.
    request.store.reset();
}

// Runs on the model's thread and applies a finished request.
void TDataSource::arrive(Request& request, bool stopped) {
    inFlight_ = false;
    fetchingRows_ = false;
    // A stale request only frees the worker for whatever waits.
    if (request.generation != generation_) {
        emit RowsArrived();
        schedulePump();
        return;
    }
    for (int index : request.lost)
        markStored(index, false);
    // An error from a stopped request is not reported.
    if (!request.error.isEmpty() && !stopped)
        lastError_ = request.error;
    const int frontier = static_cast<int>(rows_ / batchSize_);
    for (auto& [index, rows] : request.got) {
        // Skips pages already back in memory, or pages no longer marked stored, whose memory copy
        // is the current one.
        if (pages_.find(index) != pages_.end() || !isStored(index))
            continue;
        const int count = static_cast<int>(rows.size());
        pages_.emplace(index, std::move(rows));
        recent_.push_front(index);
        // A short page is filled further and put away again once complete.
        if (index == frontier && rows_ % batchSize_ != 0)
            markStored(index, false);
        // Cells shown empty while the page was out are repainted.
        if (count > 0 && !types_.empty())
            emit dataChanged(this->index(index * batchSize_, 0),
                             this->index(index * batchSize_ + count - 1, columnCount() - 1));
    }
    if (request.rows > 0) {
        // A statement interrupted part-way cannot go on from where it was.
        if (request.end || stopped)
            atEnd_ = true;
        if (stopped || !request.error.isEmpty())
            cut_ = true;
        // New rows can be appended only onto a frontier page that is present, or at a page
        // boundary. Otherwise they would land in a page missing its earlier rows.
        const bool frontierHere = rows_ % batchSize_ == 0 || pages_.find(frontier) != pages_.end();
        if (frontierHere) {
            append(request.fetched);
        } else if (!request.fetched.empty()) {
            if (lastError_.isEmpty())
                lastError_ = QStringLiteral("The rows cannot be read back.");
            atEnd_ = true;
            cut_ = true;
        }
    }
    evict();
    emit RowsArrived();
    schedulePump();
}

// Looks in memory first, then among pages moved out but not sent, then in the store: through the
// worker (null for now) or inline.
TDataSource::Page* TDataSource::page(int index) const {
    auto it = pages_.find(index);
    if (it == pages_.end()) {
        if (const auto out = outgoing_.find(index); out != outgoing_.end()) {
            // Put away but not sent yet: it comes straight back.
            it = pages_.emplace(index, std::move(out->second)).first;
            outgoing_.erase(out);
            // It was never written, so it must not be asked of the store.
            markStored(index, false);
            recent_.push_front(index);
        } else if (!isStored(index)) {
            return nullptr;
        } else if (worker_) {
            // The view gets an empty cell now; arrive emits dataChanged when the page comes.
            wantPages_.insert(index);
            schedulePump();
            return nullptr;
        } else {
            try {
                if (!store_)
                    return nullptr;
                Page rows = store_->Get(qint64(index) * batchSize_, batchSize_);
                it = pages_.emplace(index, std::move(rows)).first;
                recent_.push_front(index);
            } catch (const Exception&) {
                return nullptr;
            }
            // Evicting may push out the page just read, so it is looked up again.
            evict();
            it = pages_.find(index);
            if (it == pages_.end())
                return nullptr;
        }
    }
    touch(index);
    return &it->second;
}

// The list removal walks the whole list, so the common case of the front page is skipped.
void TDataSource::touch(int index) const {
    if (!recent_.empty() && recent_.front() == index)
        return;
    recent_.remove(index);
    recent_.push_front(index);
}

// Indexes past the vector's end count as not stored.
bool TDataSource::isStored(int pageIndex) const {
    return pageIndex >= 0 && static_cast<size_t>(pageIndex) < stored_.size() &&
           stored_[static_cast<size_t>(pageIndex)];
}

// stored_ grows as needed, with new entries set to false.
void TDataSource::markStored(int pageIndex, bool stored) const {
    if (pageIndex < 0)
        return;
    if (stored_.size() <= static_cast<size_t>(pageIndex))
        stored_.resize(static_cast<size_t>(pageIndex) + 1, false);
    stored_[static_cast<size_t>(pageIndex)] = stored;
}

void TDataSource::evict() const {
    // maxCachedRows_ rounded up to whole pages, at least 2: 1000 rows with a batch of 100 gives 10
    // pages, and 1050 gives 11.
    const size_t limit = static_cast<size_t>(qMax(2, (maxCachedRows_ + batchSize_ - 1) / batchSize_));
    // Pages on their way to the store still count: the bound is on memory.
    while (pages_.size() + outgoing_.size() > limit && !recent_.empty()) {
        const int victim = recent_.back();
        recent_.pop_back();
        const auto it = pages_.find(victim);
        if (it == pages_.end())
            continue;
        // Only a complete page can be written away; the page being filled stays.
        const bool complete = static_cast<int>(it->second.size()) == batchSize_ ||
                              (atEnd_ && qint64(victim) == (rows_ - 1) / batchSize_);
        if (!complete) {
            recent_.push_front(victim);
            // Only incomplete pages are left, so eviction stops rather than loop.
            if (recent_.size() == 1)
                return;
            continue;
        }
        if (!isStored(victim)) {
            if (worker_) {
                // Written on the worker with the next request.
                outgoing_.emplace(victim, std::move(it->second));
                markStored(victim, true);
                schedulePump();
            } else {
                try {
                    if (!store_)
                        return;
                    store_->Put(qint64(victim) * batchSize_, it->second);
                    markStored(victim, true);
                } catch (const Exception&) {
                    // Goes back as the next victim and the bound is exceeded for now.
                    recent_.push_back(victim);
                    return; // keep the rows in memory rather than lose them
                }
            }
        }
        pages_.erase(it);
    }
}

bool TDataSource::StartReadToEnd() {
    // Refuses while a request is out, so until FinishReadToEnd only ReadToEnd uses the data set
    // and the store.
    if (atEnd_ || reading_ || !dataSet_ || inFlight_ || !store_)
        return false;
    // The page being filled goes to the store whole, with pages not sent yet; the rows read next are
    // added after it.
    const int frontier = static_cast<int>(rows_ / batchSize_);
    if (const auto it = pages_.find(frontier); it != pages_.end()) {
        handoff_.emplace_back(frontier, std::move(it->second));
        pages_.erase(it);
        recent_.remove(frontier);
    }
    for (auto& [index, rows] : outgoing_)
        handoff_.emplace_back(index, std::move(rows));
    outgoing_.clear();
    wantRows_ = false;
    readAhead_ = 0;
    // reading_ blocks fetchMore, canFetchMore and pump until FinishReadToEnd.
    reading_ = true;
    return true;
}

// Writes the handoff pages, then every remaining row, straight into the store. Rows are placed
// after rows_, but rows_ itself is untouched, so the model's row count changes only in
// FinishReadToEnd.
void TDataSource::ReadToEnd(const std::function<void(qint64 rows)>& progress, const std::atomic_bool& stop,
                            int reportEvery) {
    Store& store = *store_;
    sqlite3* db = store.Db();
    Row row;
    // On failure the savepoint is released, not rolled back, so rows already written stay in the
    // store.
    sqlite3_exec(db, "SAVEPOINT qw_rows_end", nullptr, nullptr, nullptr);
    try {
        for (auto& [index, rows] : handoff_) {
            store.Put(qint64(index) * batchSize_, rows);
            Page().swap(rows);
        }
        while (!stop && takeRow(dataSet_, types_.size(), row)) {
            store.PutRow(rows_ + readAhead_, row);
            ++readAhead_;
            // Reports every reportEvery rows; values below 1 count as 1.
            if (progress && readAhead_ % qMax(1, reportEvery) == 0)
                progress(rows_ + readAhead_);
        }
    } catch (...) {
        sqlite3_exec(db, "RELEASE qw_rows_end", nullptr, nullptr, nullptr);
        throw;
    }
    sqlite3_exec(db, "RELEASE qw_rows_end", nullptr, nullptr, nullptr);
    // One last report with the final total, whether or not it fell on a multiple.
    if (progress)
        progress(rows_ + readAhead_);
}

void TDataSource::FinishReadToEnd() {
    if (!reading_)
        return;
    reading_ = false;
    // The handoff pages were written by ReadToEnd, so they count as stored now.
    for (const auto& [index, rows] : handoff_)
        markStored(index, true);
    handoff_.clear();
    const qint64 total = qMin<qint64>(rows_ + readAhead_, INT_MAX);
    // Remains false only when Stop ended the reading before the data set's end.
    atEnd_ = !dataSet_ || !dataSet_->Active() || dataSet_->Eof();
    const int pages = static_cast<int>((total + batchSize_ - 1) / batchSize_);
    // Every page from the one that was being filled is in the store now.
    for (int p = static_cast<int>(rows_ / batchSize_); p < pages; ++p)
        markStored(p, true);
    // A last page cut short by Stop is filled further by fetchMore: it comes back into memory and
    // is written again once complete (with a worker, when the next rows are asked for).
    const int last = static_cast<int>(total / batchSize_);
    if (!worker_ && !atEnd_ && total % batchSize_ != 0 && pages_.find(last) == pages_.end() && store_) {
        try {
            pages_.emplace(last, store_->Get(qint64(last) * batchSize_, batchSize_));
            recent_.push_front(last);
            markStored(last, false);
        } catch (const Exception& e) {
            lastError_ = e.Message();
        }
    }
    if (total > rows_) {
        // All rows read ahead reach the view in one insertion.
        beginInsertRows(QModelIndex(), static_cast<int>(rows_), static_cast<int>(total - 1));
        rows_ = total;
        endInsertRows();
    }
    readAhead_ = 0;
}
