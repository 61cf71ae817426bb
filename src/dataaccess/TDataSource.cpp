#include "dataaccess/TDataSource.h"

#include "dataaccess/SqlCursor.h"
#include "platform/Exception.h"

#include <QDateTime>
#include <sqlite3.h>

namespace {

std::atomic<unsigned> g_stores{0};

void bindValue(sqlite3_stmt* stmt, int at, const QVariant& value) {
    if (value.isNull()) {
        sqlite3_bind_null(stmt, at);
        return;
    }
    switch (value.typeId()) {
    case QMetaType::Bool:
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
        sqlite3_bind_blob(stmt, at, bytes.constData(), static_cast<int>(bytes.size()), SQLITE_TRANSIENT);
        return;
    }
    case QMetaType::QDateTime: {
        // Back to the engine's stored form, which SqlCursor reads again.
        const QDateTime dt = value.toDateTime();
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
        const QByteArray text = value.toString().toUtf8();
        sqlite3_bind_text(stmt, at, text.constData(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
        return;
    }
    }
}

} // namespace

TDataSource::TDataSource(QObject* parent) : QAbstractTableModel(parent) {}

TDataSource::~TDataSource() {
    releaseStore();
}

void TDataSource::SetDataSet(TDataSet* dataSet) {
    if (dataSet == dataSet_)
        return;
    if (dataSet_)
        disconnect(dataSet_, nullptr, this, nullptr);
    dataSet_ = dataSet;
    if (dataSet) {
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
        connect(dataSet, &QObject::destroyed, this, &TDataSource::clear);
    }
    refresh();
}

void TDataSource::releaseStore() {
    sqlite3_finalize(insert_);
    insert_ = nullptr;
    if (db_ && !storeName_.isEmpty()) {
        // Emptied at once; dropped too unless a statement still runs (the data set's, while it
        // closes), in which case the empty table stays until the connection closes.
        const QByteArray table = "temp.\"" + storeName_ + '"';
        sqlite3_exec(db_, ("DELETE FROM " + table).constData(), nullptr, nullptr, nullptr);
        sqlite3_exec(db_, ("DROP TABLE " + table).constData(), nullptr, nullptr, nullptr);
        sqlite3_db_release_memory(db_);
    }
    db_ = nullptr;
    storeName_.clear();
    stored_.clear();
}

void TDataSource::clear() {
    beginResetModel();
    pages_.clear();
    recent_.clear();
    releaseStore();
    types_.clear();
    rows_ = 0;
    readAhead_ = 0;
    atEnd_ = true;
    endResetModel();
}

void TDataSource::refresh() {
    beginResetModel();
    pages_.clear();
    recent_.clear();
    releaseStore();
    types_.clear();
    rows_ = 0;
    readAhead_ = 0;
    atEnd_ = true;
    lastError_.clear();
    if (dataSet_ && dataSet_->Active()) {
        for (int i = 0; i < dataSet_->FieldCount(); ++i)
            types_.push_back(dataSet_->Fields(i)->DataType());
        atEnd_ = dataSet_->Eof();
    }
    endResetModel();
}

int TDataSource::CachedRows() const {
    int n = 0;
    for (const auto& [index, rows] : pages_)
        n += static_cast<int>(rows.size());
    return n;
}

int TDataSource::rowCount(const QModelIndex& parent) const {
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
        const Page* rows = page(index.row() / batchSize_);
        if (!rows)
            return QVariant();
        const size_t at = static_cast<size_t>(index.row() % batchSize_);
        if (at >= rows->size())
            return QVariant();
        const QVariant& value = (*rows)[at][static_cast<size_t>(index.column())];
        return role == Qt::DisplayRole ? QVariant(TField::FormatValue(value, type)) : value;
    }
    case Qt::TextAlignmentRole:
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
    if (!dataSet_ || section < 0 || section >= columnCount() || section >= dataSet_->FieldCount())
        return QVariant();
    return dataSet_->Fields(section)->DisplayLabel();
}

bool TDataSource::canFetchMore(const QModelIndex& parent) const {
    return !parent.isValid() && !atEnd_ && !reading_ && rows_ < INT_MAX;
}

bool TDataSource::takeRow(Row& row) {
    if (!dataSet_ || !dataSet_->Active() || dataSet_->Eof())
        return false;
    const size_t columns = types_.size();
    row.resize(columns);
    for (size_t c = 0; c < columns; ++c)
        row[c] = dataSet_->CurrentValue(static_cast<int>(c));
    dataSet_->Next();
    return true;
}

void TDataSource::fetchMore(const QModelIndex& parent) {
    if (parent.isValid() || atEnd_ || reading_ || !dataSet_)
        return;
    Page batch;
    while (static_cast<int>(batch.size()) < batchSize_) {
        Row row;
        try {
            if (!takeRow(row)) {
                atEnd_ = true;
                break;
            }
        } catch (const Exception& e) {
            // Called from inside the view: keep the rows read so far and stop, never throw through Qt.
            lastError_ = e.Message();
            atEnd_ = true;
            break;
        }
        batch.push_back(std::move(row));
    }
    if (batch.empty())
        return;
    // Rows go onto the page rows_ is on; a batch can start in the middle of one.
    const qint64 first = rows_;
    beginInsertRows(QModelIndex(), static_cast<int>(first),
                    static_cast<int>(first + qint64(batch.size()) - 1));
    for (Row& row : batch) {
        const int index = static_cast<int>(rows_ / batchSize_);
        Page* target = page(index);
        if (!target) {
            target = &pages_[index];
            recent_.push_front(index);
        }
        target->push_back(std::move(row));
        ++rows_;
    }
    touch(static_cast<int>((rows_ - 1) / batchSize_));
    evict();
    endInsertRows();
}

TDataSource::Page* TDataSource::page(int index) const {
    auto it = pages_.find(index);
    if (it == pages_.end()) {
        if (index < 0 || static_cast<size_t>(index) >= stored_.size() || !stored_[static_cast<size_t>(index)])
            return nullptr;
        try {
            Page rows = load(index);
            it = pages_.emplace(index, std::move(rows)).first;
            recent_.push_front(index);
        } catch (const Exception&) {
            return nullptr;
        }
        evict();
        it = pages_.find(index);
        if (it == pages_.end())
            return nullptr;
    }
    touch(index);
    return &it->second;
}

void TDataSource::touch(int index) const {
    if (!recent_.empty() && recent_.front() == index)
        return;
    recent_.remove(index);
    recent_.push_front(index);
}

void TDataSource::evict() const {
    const size_t limit = static_cast<size_t>(qMax(2, (maxCachedRows_ + batchSize_ - 1) / batchSize_));
    while (pages_.size() > limit && !recent_.empty()) {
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
            if (recent_.size() == 1)
                return;
            continue;
        }
        const bool already =
            static_cast<size_t>(victim) < stored_.size() && stored_[static_cast<size_t>(victim)];
        try {
            if (!already)
                store(victim, it->second);
        } catch (const Exception&) {
            return; // keep the rows in memory rather than lose them
        }
        pages_.erase(it);
    }
}

void TDataSource::ensureStore() const {
    if (!storeName_.isEmpty())
        return;
    if (!dataSet_ || !dataSet_->Database())
        throw Exception(QStringLiteral("The result has no engine to keep its rows in."));
    db_ = dataSet_->Database();
    const QByteArray name = "qw_rows_" + QByteArray::number(++g_stores);
    QByteArray columns;
    for (size_t c = 0; c < types_.size(); ++c)
        columns += (c ? ", c" : "c") + QByteArray::number(static_cast<qulonglong>(c));
    if (columns.isEmpty())
        columns = "c0";
    const QByteArray create = "CREATE TEMP TABLE \"" + name + "\" (" + columns + ")";
    char* error = nullptr;
    if (sqlite3_exec(db_, create.constData(), nullptr, nullptr, &error) != SQLITE_OK) {
        const QString message = QString::fromUtf8(error);
        sqlite3_free(error);
        db_ = nullptr;
        throw Exception(QStringLiteral("The rows cannot be kept: %1").arg(message));
    }
    storeName_ = name;
    QByteArray marks = "?";
    for (size_t c = 0; c < types_.size(); ++c)
        marks += ",?";
    const QByteArray insert = "INSERT OR REPLACE INTO temp.\"" + name + "\" (rowid, " + columns +
                              ") VALUES (" + (types_.empty() ? QByteArray("?,?") : marks) + ")";
    if (sqlite3_prepare_v2(db_, insert.constData(), -1, &insert_, nullptr) != SQLITE_OK)
        throw Exception(
            QStringLiteral("The rows cannot be kept: %1").arg(QString::fromUtf8(sqlite3_errmsg(db_))));
}

void TDataSource::storeRow(qint64 position, const Row& row) const {
    sqlite3_bind_int64(insert_, 1, position + 1);
    for (size_t c = 0; c < row.size(); ++c)
        bindValue(insert_, static_cast<int>(c) + 2, row[c]);
    const int rc = sqlite3_step(insert_);
    sqlite3_reset(insert_);
    if (rc != SQLITE_DONE)
        throw Exception(
            QStringLiteral("The rows cannot be kept: %1").arg(QString::fromUtf8(sqlite3_errmsg(db_))));
}

void TDataSource::store(int pageIndex, const Page& rows) const {
    ensureStore();
    sqlite3_exec(db_, "SAVEPOINT qw_rows", nullptr, nullptr, nullptr);
    try {
        const qint64 first = qint64(pageIndex) * batchSize_;
        for (size_t i = 0; i < rows.size(); ++i)
            storeRow(first + qint64(i), rows[i]);
    } catch (...) {
        sqlite3_exec(db_, "ROLLBACK TO qw_rows", nullptr, nullptr, nullptr);
        sqlite3_exec(db_, "RELEASE qw_rows", nullptr, nullptr, nullptr);
        throw;
    }
    sqlite3_exec(db_, "RELEASE qw_rows", nullptr, nullptr, nullptr);
    if (stored_.size() <= static_cast<size_t>(pageIndex))
        stored_.resize(static_cast<size_t>(pageIndex) + 1, false);
    stored_[static_cast<size_t>(pageIndex)] = true;
}

TDataSource::Page TDataSource::load(int pageIndex) const {
    const QByteArray select =
        "SELECT * FROM temp.\"" + storeName_ + "\" WHERE rowid BETWEEN ?1 AND ?2 ORDER BY rowid";
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db_, select.constData(), -1, &stmt, nullptr) != SQLITE_OK) {
        sqlite3_finalize(stmt);
        throw Exception(QString::fromUtf8(sqlite3_errmsg(db_)));
    }
    SqlCursor cursor(stmt);
    const qint64 first = qint64(pageIndex) * batchSize_;
    sqlite3_bind_int64(stmt, 1, first + 1);
    sqlite3_bind_int64(stmt, 2, first + batchSize_);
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

bool TDataSource::StartReadToEnd() {
    if (atEnd_ || reading_ || !dataSet_)
        return false;
    try {
        ensureStore();
        // The page being filled goes to the store whole; the rows read next are added after it.
        const int frontier = static_cast<int>(rows_ / batchSize_);
        const auto it = pages_.find(frontier);
        if (it != pages_.end()) {
            store(frontier, it->second);
            pages_.erase(it);
            recent_.remove(frontier);
        }
    } catch (const Exception& e) {
        lastError_ = e.Message();
        return false;
    }
    readAhead_ = 0;
    reading_ = true;
    return true;
}

void TDataSource::ReadToEnd(const std::function<void(qint64 rows)>& progress, const std::atomic_bool& stop,
                            int reportEvery) {
    Row row;
    sqlite3_exec(db_, "SAVEPOINT qw_rows_end", nullptr, nullptr, nullptr);
    try {
        while (!stop && takeRow(row)) {
            storeRow(rows_ + readAhead_, row);
            ++readAhead_;
            if (progress && readAhead_ % qMax(1, reportEvery) == 0)
                progress(rows_ + readAhead_);
        }
    } catch (...) {
        sqlite3_exec(db_, "RELEASE qw_rows_end", nullptr, nullptr, nullptr);
        throw;
    }
    sqlite3_exec(db_, "RELEASE qw_rows_end", nullptr, nullptr, nullptr);
    if (progress)
        progress(rows_ + readAhead_);
}

void TDataSource::FinishReadToEnd() {
    if (!reading_)
        return;
    reading_ = false;
    const qint64 total = qMin<qint64>(rows_ + readAhead_, INT_MAX);
    atEnd_ = !dataSet_ || !dataSet_->Active() || dataSet_->Eof();
    const size_t pages = static_cast<size_t>((total + batchSize_ - 1) / batchSize_);
    // Every page from the one that was being filled is in the store now.
    const size_t from = static_cast<size_t>(rows_ / batchSize_);
    if (stored_.size() < pages)
        stored_.resize(pages, false);
    for (size_t p = from; p < pages; ++p)
        stored_[p] = true;
    // A last page cut short by Stop is filled further by fetchMore: it comes back into memory and
    // is written again once complete.
    const int last = static_cast<int>(total / batchSize_);
    if (!atEnd_ && total % batchSize_ != 0 && pages_.find(last) == pages_.end()) {
        try {
            pages_.emplace(last, load(last));
            recent_.push_front(last);
            stored_[static_cast<size_t>(last)] = false;
        } catch (const Exception& e) {
            lastError_ = e.Message();
        }
    }
    if (total > rows_) {
        beginInsertRows(QModelIndex(), static_cast<int>(rows_), static_cast<int>(total - 1));
        rows_ = total;
        endInsertRows();
    }
    readAhead_ = 0;
}
