/*
 * Formats field values for a data grid and hooks that formatting into item views. GridCellText
 * turns a value and its field type into display text and flags nulls. GridCellToolTip returns a
 * memo's full text only when it is long or spans lines. TGridDelegate applies both, looking up
 * each column's field type in the data source it was constructed with.
 */
#include "app/GridDisplay.h"

#include "dataaccess/TDataSource.h"
#include "dataaccess/TField.h"

#include <QAbstractItemView>
#include <QDateTime>
#include <QHelpEvent>
#include <QToolTip>

namespace {

// A memo longer than this, or one with a line break, is shown in full in its tooltip.
constexpr int kMemoShownChars = 60;

bool isMemo(TFieldType type) {
    return type == ftMemo || type == ftWideMemo || type == ftFmtMemo;
}

// The locale's short time, with seconds when the value has them (short formats drop them).
QString timeText(const QTime& time, const QLocale& locale) {
    // Seconds go in right after the last "mm" of the short format, so "h:mm AP" becomes "h:mm:ss
    // AP". A format without "mm", or a time whose seconds are zero, is left as it is.
    QString format = locale.timeFormat(QLocale::ShortFormat);
    if (time.second() != 0 && !format.contains(QLatin1Char('s'))) {
        const int at = format.lastIndexOf(QStringLiteral("mm"));
        if (at >= 0)
            format.insert(at + 2, QStringLiteral(":ss"));
    }
    return locale.toString(time, format);
}

} // namespace

TGridCellText GridCellText(const QVariant& value, TFieldType type, const QLocale& locale) {
    // A null gets the text (Null) with IsNull set, which the delegate paints in grey italics.
    if (value.isNull())
        return {QStringLiteral("(Null)"), true};
    if (value.typeId() == QMetaType::QDateTime) {
        const QDateTime dt = value.toDateTime();
        // As Access writes them: a date without a time of day shows the date only, a time on the
        // zero day (30 December 1899) the time only.
        const bool noTime = dt.time() == QTime(0, 0);
        const bool noDate = dt.date() == QDate(1899, 12, 30);
        // The checks run in order: an ftTime column always shows the time only, and a time of day
        // on the zero day shows the time only unless the column is ftDate. An ftDate column, or
        // any value at midnight, shows the date only, so midnight on the zero day shows as a date.
        // Anything else shows both.
        if (type == ftTime || (noDate && !noTime && type != ftDate))
            return {timeText(dt.time(), locale)};
        if (type == ftDate || noTime)
            return {locale.toString(dt.date(), QLocale::ShortFormat)};
        return {locale.toString(dt.date(), QLocale::ShortFormat) + QLatin1Char(' ') +
                timeText(dt.time(), locale)};
    }
    // Numeric currency values use the locale's grouping and two decimals, so 1234.5 becomes
    // 1,234.50 in an English locale; a currency value held as a string falls through to
    // FormatValue.
    if (type == ftCurrency && value.canConvert<double>() && value.typeId() != QMetaType::QString)
        return {locale.toString(value.toDouble(), 'f', 2)};
    return {TField::FormatValue(value, type)};
}

QString GridCellToolTip(const QVariant& value, TFieldType type) {
    if (!isMemo(type) || value.isNull())
        return QString();
    const QString text = TField::FormatValue(value, type);
    // A memo of at most 60 characters on a single line gets no tooltip; at 61 characters, or with
    // any CR or LF, the full text is the tip.
    if (text.size() <= kMemoShownChars && !text.contains(QLatin1Char('\n')) &&
        !text.contains(QLatin1Char('\r')))
        return QString();
    return text;
}

TGridDelegate::TGridDelegate(const TDataSource& rows, QObject* parent)
    : QStyledItemDelegate(parent), rows_(rows) {}

void TGridDelegate::initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const {
    QStyledItemDelegate::initStyleOption(option, index);
    // The raw value comes from EditRole. If both EditRole and DisplayRole are invalid, the base
    // class's text is kept.
    const QVariant value = index.data(Qt::EditRole);
    if (!value.isValid() && !index.data(Qt::DisplayRole).isValid())
        return; // a row not read yet
    const TGridCellText cell = GridCellText(value, rows_.ColumnType(index.column()), option->locale);
    option->text = cell.Text;
    if (cell.IsNull) {
        option->font.setItalic(true);
        option->palette.setColor(QPalette::Text, Qt::gray);
        option->palette.setColor(QPalette::HighlightedText, Qt::lightGray);
    }
}

bool TGridDelegate::helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                              const QModelIndex& index) {
    // It returns true only after a tooltip has been shown; every other event, and a cell with no
    // tip, goes to the base class.
    if (event && event->type() == QEvent::ToolTip && index.isValid()) {
        const QString tip = GridCellToolTip(index.data(Qt::EditRole), rows_.ColumnType(index.column()));
        if (!tip.isEmpty()) {
            QToolTip::showText(event->globalPos(), tip, view);
            return true;
        }
    }
    return QStyledItemDelegate::helpEvent(event, view, option, index);
}
