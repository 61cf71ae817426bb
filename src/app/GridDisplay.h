#pragma once

#include "dataaccess/TFieldType.h"

#include <QLocale>
#include <QString>
#include <QStyledItemDelegate>
#include <QVariant>

class TDataSource;

// What a grid cell shows for a value of a field of the given type. Null is shown apart from an empty
// text: as the placeholder "(Null)", drawn grey and italic by the grid, because an empty cell reads as
// an empty string and the two mean different things in a query's result.
struct TGridCellText {
    QString Text;
    bool IsNull = false;
};
TGridCellText GridCellText(const QVariant& value, TFieldType type, const QLocale& locale = QLocale());

// The tooltip of a cell: a memo longer than a grid cell usefully shows, in full; otherwise empty.
QString GridCellToolTip(const QVariant& value, TFieldType type);

// The grid's delegate: draws each cell as GridCellText says and gives long memos their tooltip.
class TGridDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    explicit TGridDelegate(const TDataSource& rows, QObject* parent = nullptr);

    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override;

private:
    const TDataSource& rows_;
};
