#include "dataaccess/TDataSource.h"

#include "dataaccess/SqlCursor.h"
#include "platform/Exception.h"

TDataSource::TDataSource(QObject* parent) : QAbstractTableModel(parent) {}

TDataSource::~TDataSource() = default;

void TDataSource::SetDataSet(TDataSet* dataSet) {
    if (dataSet == dataSet_)
        return;
    if (dataSet_)
        disconnect(dataSet_, nullptr, this, nullptr);
    dataSet_ = dataSet;
    if (dataSet) {
        connect(dataSet, &TDataSet::AfterOpen, this, [this] {
            if (!dataSet_->ControlsDisabled())
                refresh();
        });
        // Closing always empties the grid at once: its cursor must not outlive the data set's state.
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

void TDataSource::clear() {
    if (!cursor_ && rows_.empty() && types_.empty())
        return;
    beginResetModel();
    cursor_.reset();
    rows_.clear();
    types_.clear();
    atEnd_ = true;
    endResetModel();
}

void TDataSource::refresh() {
    beginResetModel();
    cursor_.reset();
    rows_.clear();
    types_.clear();
    atEnd_ = true;
    lastError_.clear();
    if (dataSet_ && dataSet_->Active()) {
        for (int i = 0; i < dataSet_->FieldCount(); ++i)
            types_.push_back(dataSet_->Fields(i)->DataType());
        cursor_ = dataSet_->OpenCursor();
        atEnd_ = cursor_ == nullptr;
    }
    endResetModel();
}

int TDataSource::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int TDataSource::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(types_.size());
}

QVariant TDataSource::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount() || index.column() >= columnCount())
        return QVariant();
    const QVariant& value = rows_[static_cast<size_t>(index.row())][static_cast<size_t>(index.column())];
    const TFieldType type = types_[static_cast<size_t>(index.column())];
    switch (role) {
    case Qt::DisplayRole:
        return TField::FormatValue(value, type);
    case Qt::EditRole:
        return value;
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
    return !parent.isValid() && !atEnd_;
}

void TDataSource::fetchMore(const QModelIndex& parent) {
    if (parent.isValid() || atEnd_ || !cursor_)
        return;
    std::vector<std::vector<QVariant>> batch;
    const int columns = columnCount();
    while (static_cast<int>(batch.size()) < batchSize_) {
        bool more = false;
        try {
            more = cursor_->Step();
        } catch (const Exception& e) {
            // Called from inside the view: keep the rows read so far and stop, never throw through Qt.
            lastError_ = e.Message();
            atEnd_ = true;
            cursor_.reset();
            break;
        }
        if (!more) {
            atEnd_ = true;
            cursor_.reset();
            break;
        }
        std::vector<QVariant> row(static_cast<size_t>(columns));
        for (int c = 0; c < columns; ++c)
            row[static_cast<size_t>(c)] = cursor_->Value(c, types_[static_cast<size_t>(c)]);
        batch.push_back(std::move(row));
    }
    if (batch.empty())
        return;
    const int first = rowCount();
    beginInsertRows(QModelIndex(), first, first + static_cast<int>(batch.size()) - 1);
    for (auto& row : batch)
        rows_.push_back(std::move(row));
    endInsertRows();
}
