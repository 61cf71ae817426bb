/*
 * Reads values as users type them: dates in numeric, ISO, locale and named-month forms, numbers in
 * the C or current locale, and quoted texts. ReadTypedValue ties these together. It strips
 * matching quotes, then by field type turns the text into an ISO date, a shortest-form number, or
 * leaves it as text. It throws Exception when a date or number field gets anything else.
 * ReadDateTime tries its forms in a fixed order, so an ambiguous text takes the first form that
 * accepts it.
 */
#include "querymodel/TatValueText.h"

#include "platform/Exception.h"

#include <QLocale>
#include <QRegularExpression>

namespace atValueText {

bool IsNumberType(TFieldType t) {
    return t == ftSmallint || t == ftInteger || t == ftWord || t == ftFloat || t == ftCurrency ||
           t == ftBCD || t == ftAutoInc || t == ftLargeint;
}

namespace {

// Upper-casing lets a typed pm match the AP forms. A time that matches none of the 24-hour or
// AM/PM forms makes the whole result invalid rather than dropping the time.
QDateTime withTime(const QDate& date, const QString& timeText) {
    if (!date.isValid())
        return {};
    const QString t = timeText.trimmed();
    if (t.isEmpty())
        return QDateTime(date, QTime(0, 0));
    static const char* const formats[] = {"H:mm", "H:mm:ss", "h:mm AP", "h:mm:ss AP", "h:mmAP", "h:mm:ssAP"};
    for (const char* f : formats) {
        const QTime time = QLocale::c().toTime(t.toUpper(), QString::fromLatin1(f));
        if (time.isValid())
            return QDateTime(date, time);
    }
    return {};
}

// Numeric dates: year, month and day by the order the form puts them in.
QDateTime numericDate(const QString& text, const QRegularExpression& re, int dayGroup, int monthGroup) {
    const QRegularExpressionMatch m = re.match(text);
    if (!m.hasMatch())
        return {};
    // Group 3 is the year in both numeric forms: 95 becomes 1995 and 05 becomes 2005.
    int year = m.captured(3).toInt();
    if (m.captured(3).size() <= 2)
        year += year < 30 ? 2000 : 1900; // as Access reads two-digit years
    // An out-of-range month or day gives an invalid QDate, and withTime then returns an invalid
    // result, so the caller moves on to the next form.
    return withTime(QDate(year, m.captured(monthGroup).toInt(), m.captured(dayGroup).toInt()), m.captured(4));
}

} // namespace

QDateTime ReadDateTime(const QString& input) {
    QString text = input.trimmed();
    if (text.isEmpty())
        return {};
    // The size check keeps a lone # or ## from counting as a hashed text.
    const bool hashed = text.size() > 2 && text.startsWith(u'#') && text.endsWith(u'#');
    if (hashed)
        text = text.mid(1, text.size() - 2).trimmed();
    static const QRegularExpression slashed(
        QStringLiteral("^(\\d{1,2})/(\\d{1,2})/(\\d{2}|\\d{4})(?:\\s+(.+))?$"));
    static const QRegularExpression dotted(
        QStringLiteral("^(\\d{1,2})\\.(\\d{1,2})\\.(\\d{2}|\\d{4})(?:\\s+(.+))?$"));
    static const QRegularExpression iso(QStringLiteral("^(\\d{4})-(\\d{1,2})-(\\d{1,2})(?:[T\\s]+(.+))?$"));
    // Between #...# Access reads month first, whatever the locale.
    if (hashed)
        if (QDateTime dt = numericDate(text, slashed, 2, 1); dt.isValid())
            return dt;
    // ISO comes before the locale forms, so 2020-03-04 10:30 always reads as 4 March at 10:30.
    if (const QRegularExpressionMatch m = iso.match(text); m.hasMatch())
        return withTime(QDate(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt()),
                        m.captured(4));
    const QLocale locale;
    // The locale's short date-time form is tried before its date-only form, each as written and
    // with yy widened.
    for (const QString& f :
         {locale.dateTimeFormat(QLocale::ShortFormat), locale.dateFormat(QLocale::ShortFormat)}) {
        // A two-digit year pattern also takes four digits typed.
        for (const QString& form : {f, QString(f).replace(QLatin1String("yy"), QLatin1String("yyyy"))}) {
            // Widening a pattern that already has yyyy produces yyyyyyyy, which is skipped.
            if (form.contains(QLatin1String("yyyyyyyy")))
                continue;
            const QDateTime dt = locale.toDateTime(text, form);
            if (dt.isValid())
                return dt;
        }
    }
    // The locale's own short date came first; month first with slashes, day first with dots otherwise.
    if (QDateTime dt = numericDate(text, slashed, 2, 1); dt.isValid())
        return dt;
    // If the locale forms reject them, 03/04/2020 reads as March 4 and 03.04.2020 as 3 April.
    if (QDateTime dt = numericDate(text, dotted, 1, 2); dt.isValid())
        return dt;
    static const QRegularExpression named(
        QStringLiteral("^([A-Za-z]{3,9})\\.?\\s+(\\d{1,2}),?\\s+(\\d{4})(?:\\s+(.+))?$"));
    static const QRegularExpression namedDayFirst(
        QStringLiteral("^(\\d{1,2})[\\s-]+([A-Za-z]{3,9})\\.?,?[\\s-]+(\\d{4})(?:\\s+(.+))?$"));
    // Matches C-locale month names by a prefix of at least three letters: Sep, sept and September
    // all give 9. Anything else gives 0, and that form is skipped.
    auto month = [](const QString& name) {
        for (int m = 1; m <= 12; ++m)
            if (QLocale::c().monthName(m, QLocale::LongFormat).startsWith(name, Qt::CaseInsensitive) &&
                name.size() >= 3)
                return m;
        return 0;
    };
    if (const QRegularExpressionMatch m = named.match(text); m.hasMatch())
        if (const int mo = month(m.captured(1)))
            return withTime(QDate(m.captured(3).toInt(), mo, m.captured(2).toInt()), m.captured(4));
    if (const QRegularExpressionMatch m = namedDayFirst.match(text); m.hasMatch())
        if (const int mo = month(m.captured(2)))
            return withTime(QDate(m.captured(3).toInt(), mo, m.captured(1).toInt()), m.captured(4));
    return {};
}

std::optional<double> ReadNumber(const QString& input) {
    const QString text = input.trimmed();
    if (text.isEmpty())
        return std::nullopt;
    bool ok = false;
    // The C locale is tried first, so a point always works as the decimal separator; the user's
    // locale is tried only after that fails.
    double v = QLocale::c().toDouble(text, &ok);
    if (ok)
        return v;
    v = QLocale().toDouble(text, &ok);
    if (ok)
        return v;
    return std::nullopt;
}

QString Unquoted(const QString& input) {
    const QString text = input.trimmed();
    // Doubled quotes inside count as one: 'it''s' becomes it's. The check removes the doubled
    // pairs and looks for any quote still left.
    if (text.size() >= 2 && (text.front() == u'\'' || text.front() == u'"') && text.back() == text.front()) {
        const QString inner = text.mid(1, text.size() - 2);
        // Only a plain quoted text: 'a' or 'b' is two values, not one.
        const QString doubled = QString(2, text.front());
        if (!QString(inner).remove(doubled).contains(text.front()))
            return QString(inner).replace(doubled, QString(text.front()));
    }
    // A text that is not quoted comes back untrimmed, exactly as given.
    return input;
}

QString ReadTypedValue(const QString& typed, TFieldType type) {
    const QString text = Unquoted(typed);
    // A blank value, quoted or not, gives an empty string and never throws.
    if (text.trimmed().isEmpty())
        return {};
    if (type == ftDate || type == ftTime || type == ftDateTime) {
        const QDateTime dt = ReadDateTime(text);
        if (!dt.isValid())
            throw Exception(QStringLiteral("\"%1\" is not a date. Type it as %2, #m/d/yyyy# or yyyy-mm-dd.")
                                .arg(typed, QLocale().dateFormat(QLocale::ShortFormat).toLower()));
        // A midnight time keeps only the date, giving 1995-01-02 rather than 1995-01-02T00:00:00.
        return dt.time() == QTime(0, 0) ? dt.date().toString(Qt::ISODate) : dt.toString(Qt::ISODate);
    }
    if (IsNumberType(type)) {
        const std::optional<double> v = ReadNumber(text);
        if (!v)
            throw Exception(QStringLiteral("\"%1\" is not a number.").arg(typed));
        // The shortest round-trip form drops trailing zeros: 1.50 becomes 1.5.
        return QString::number(*v, 'g', QLocale::FloatingPointShortest);
    }
    return text;
}

} // namespace atValueText
