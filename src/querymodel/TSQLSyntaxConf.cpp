/*
 * Supplies the dialect settings a query's SQL text is written with, and turns date-times into a
 * dialect's literal text. ApplySyntax looks up the syntax in a fixed table of presets and
 * overwrites all sixteen settings from that row. CopyFrom and SameValues copy and compare the same
 * sixteen values, so a new setting must be added to all three. FormatDate hands the stored date
 * pattern to FormatSqlDateTime, which walks the pattern left to right and asks LocaleDateSeparator
 * for each "/". FormatS substitutes an argument into formats such as the upper-function one.
 */
#include "querymodel/TSQLSyntaxConf.h"

#include <array>

namespace {

// One row per dialect. ApplySyntax copies its fields into the settings by name, and the aggregate
// initialisers below must list their values in exactly this declared order.
struct Preset {
    TatSQLSyntax syntax;
    bool brackets;
    const char* asField;
    const char* mask;
    const char* left;
    const char* right;
    const char* upper;
    TatSQLJoinSyntax join;
    // ApplySyntax copies these into parentesisInJoins_, sortInnerJoins_, caseSensitive_,
    // indexInGroupBy_ and indexInOrderBy_, in that order; the table gives them as 1 and 0.
    bool p, s, c, g, o;
    // A pattern for FormatSqlDateTime, not a finished literal: quoted parts are copied as they are
    // and the rest is replaced by date parts, so the raw strings keep both quote kinds intact.
    const char* dateFormat;
};

// Written exactly as each dialect expects them.
const std::array<Preset, 11> kPresets = {{
    {ssBdeLocal, false, "", "%", "LEFT JOIN", "RIGHT JOIN", "upper(%s)", alsFrom, 1, 0, 1, 0, 0,
     R"x('"'mm/dd/yyyy'"')x"},
    {ssAccess, true, "AS", "*", "LEFT JOIN", "RIGHT JOIN", "", alsFrom, 1, 1, 0, 0, 0,
     R"x("#"mm"/"dd"/"yyyy"#")x"},
    {ssOracle, false, "", "%", "", "", "upper(%s)", alsWhere, 1, 0, 1, 0, 0,
     R"x("TO_DATE('"dd/mm/yyyy"', 'DD/MM/YYYY')")x"},
    {ssInterbase, false, "", "%", "LEFT JOIN", "RIGHT JOIN", "upper(%s)", alsFrom, 1, 0, 1, 0, 0,
     R"x("CAST('"mm"/"dd"/"yyyy"' AS DATE)")x"},
    {ssMSSQL, true, "AS", "%", "LEFT JOIN", "RIGHT JOIN", "", alsFrom, 1, 0, 0, 0, 0,
     R"x("CONVERT(DATETIME, '"mm/dd/yyyy"', 101)")x"},
    {ssDBISAM, false, "AS", "%", "LEFT OUTER JOIN", "RIGHT OUTER JOIN", "upper(%s)", alsFrom, 1, 0, 1, 0, 0,
     R"x('"'yyyy-mm-dd'"')x"},
    {ssMySQL, false, "AS", "%", "LEFT JOIN", "RIGHT JOIN", "", alsFrom, 1, 0, 0, 0, 0,
     R"x("CAST('"yyyy"-"mm"-"dd"' AS DATETIME)")x"},
    {ssNexus, false, "AS", "%", "LEFT JOIN", "RIGHT JOIN", "upper(%s)", alsFrom, 0, 0, 1, 0, 0,
     R"x("CAST('"ddddd"' AS DATETIME)")x"},
    {ssAccessADO, true, "AS", "%", "LEFT JOIN", "RIGHT JOIN", "", alsFrom, 1, 1, 0, 0, 0,
     R"x("#"mm"/"dd"/"yyyy"#")x"},
    {ssDBISAM4, false, "AS", "%", "LEFT OUTER JOIN", "RIGHT OUTER JOIN", "upper(%s)", alsFrom, 1, 0, 1, 0, 0,
     R"x("'"yyyy-mm-dd"'")x"},
    {ssFirebird, false, "", "%", "LEFT JOIN", "RIGHT JOIN", "upper(%s)", alsFrom, 1, 0, 1, 1, 1,
     R"x("CAST('"mm"/"dd"/"yyyy"' AS DATE)")x"},
}};

} // namespace

// A syntax with no row leaves every setting as it was. Values are assigned straight to the fields
// rather than through the setters, so OnChange is not raised.
void TSQLSyntaxConf::ApplySyntax(TatSQLSyntax syntax) {
    for (const Preset& p : kPresets) {
        if (p.syntax != syntax)
            continue;
        // Rows with brackets set delimit identifiers as [name]; all other rows use a double quote
        // on both sides.
        idOpenDelim_ = p.brackets ? QStringLiteral("[") : QStringLiteral("\"");
        idCloseDelim_ = p.brackets ? QStringLiteral("]") : QStringLiteral("\"");
        asFieldOperator_ = QString::fromLatin1(p.asField);
        // No row carries a table alias operator, so every preset clears it; the inner join text is
        // likewise the same for every row.
        asTableOperator_.clear();
        maskChar_ = QString::fromLatin1(p.mask);
        dateFormat_ = QString::fromLatin1(p.dateFormat);
        innerJoinStr_ = QStringLiteral("INNER JOIN");
        leftJoinStr_ = QString::fromLatin1(p.left);
        rightJoinStr_ = QString::fromLatin1(p.right);
        parentesisInJoins_ = p.p;
        joinSyntax_ = p.join;
        sortInnerJoins_ = p.s;
        caseSensitive_ = p.c;
        indexInGroupBy_ = p.g;
        indexInOrderBy_ = p.o;
        upperFunction_ = QString::fromLatin1(p.upper);
        return;
    }
}

// Guards against self-copy. Fields are assigned directly, so OnChange is not raised for any value
// that changes.
void TSQLSyntaxConf::CopyFrom(const TSQLSyntaxConf& s) {
    if (&s == this)
        return;
    idOpenDelim_ = s.idOpenDelim_;
    idCloseDelim_ = s.idCloseDelim_;
    asFieldOperator_ = s.asFieldOperator_;
    asTableOperator_ = s.asTableOperator_;
    maskChar_ = s.maskChar_;
    dateFormat_ = s.dateFormat_;
    innerJoinStr_ = s.innerJoinStr_;
    leftJoinStr_ = s.leftJoinStr_;
    rightJoinStr_ = s.rightJoinStr_;
    parentesisInJoins_ = s.parentesisInJoins_;
    joinSyntax_ = s.joinSyntax_;
    sortInnerJoins_ = s.sortInnerJoins_;
    caseSensitive_ = s.caseSensitive_;
    indexInGroupBy_ = s.indexInGroupBy_;
    indexInOrderBy_ = s.indexInOrderBy_;
    upperFunction_ = s.upperFunction_;
}

// Compares the sixteen settings only. OnChange plays no part, so two objects with different
// handlers can still compare equal.
bool TSQLSyntaxConf::SameValues(const TSQLSyntaxConf& s) const {
    return idOpenDelim_ == s.idOpenDelim_ && idCloseDelim_ == s.idCloseDelim_ &&
           asFieldOperator_ == s.asFieldOperator_ && asTableOperator_ == s.asTableOperator_ &&
           maskChar_ == s.maskChar_ && dateFormat_ == s.dateFormat_ && innerJoinStr_ == s.innerJoinStr_ &&
           leftJoinStr_ == s.leftJoinStr_ && rightJoinStr_ == s.rightJoinStr_ &&
           parentesisInJoins_ == s.parentesisInJoins_ && joinSyntax_ == s.joinSyntax_ &&
           sortInnerJoins_ == s.sortInnerJoins_ && caseSensitive_ == s.caseSensitive_ &&
           indexInGroupBy_ == s.indexInGroupBy_ && indexInOrderBy_ == s.indexInOrderBy_ &&
           upperFunction_ == s.upperFunction_;
}

// Uses the current date pattern as it stands; with an empty pattern the loop in FormatSqlDateTime
// never runs and the result is empty.
QString TSQLSyntaxConf::FormatDate(const QDateTime& value, const QLocale& locale) const {
    return FormatSqlDateTime(dateFormat_, value, locale);
}

// Takes the first character of the locale's short date format that is neither a letter, a space
// nor an apostrophe; for a format such as dd.MM.yyyy that is ".".
QString LocaleDateSeparator(const QLocale& locale) {
    const QString format = locale.dateFormat(QLocale::ShortFormat);
    for (const QChar c : format)
        if (!c.isLetter() && !c.isSpace() && c != u'\'')
            return QString(c);
    return QStringLiteral("/");
}

// Only the first "%s" is replaced; a format without one is returned unchanged and the argument is
// not used. For example, FormatS("upper(%s)", "Name") gives "upper(Name)".
QString FormatS(const QString& format, const QString& arg) {
    const qsizetype at = format.indexOf(QLatin1String("%s"));
    if (at < 0)
        return format;
    return format.left(at) + arg + format.mid(at + 2);
}

// Letters are matched case-insensitively, so "MM" and "mm" act alike. Each letter is read as a run
// of its repeats, and the length of the run selects the output.
QString FormatSqlDateTime(const QString& pattern, const QDateTime& value, const QLocale& locale) {
    const QDate date = value.date();
    const QTime time = value.time();
    QString out;
    // Set only by an hour run and cleared by every other letter run. Non-letter characters such as
    // ":" leave it set, which is how "h:mm" at 9:05 yields "9:05" rather than a month.
    bool afterHour = false; // "m" right after an hour means minutes
    const qsizetype n = pattern.size();
    qsizetype i = 0;
    // Counts how many characters from position i equal c after lowering, without moving i.
    auto run = [&](QChar c) {
        qsizetype k = i;
        while (k < n && pattern[k].toLower() == c)
            ++k;
        return k - i;
    };
    // Zero-pads to two digits: 7 becomes "07" and 12 stays "12".
    auto two = [](int v) { return QStringLiteral("%1").arg(v, 2, 10, QLatin1Char('0')); };
    while (i < n) {
        const QChar c = pattern[i];
        const QChar lc = c.toLower();
        // Text between matching quote marks is copied without the marks. A quote with no partner
        // copies the rest of the pattern and ends the loop, because i then passes n.
        if (c == u'"' || c == u'\'') {
            qsizetype close = pattern.indexOf(c, i + 1);
            if (close < 0)
                close = n;
            out += pattern.mid(i + 1, close - i - 1);
            i = close + 1;
            continue;
        }
        // Every "/" outside quotes becomes the locale's separator, so "mm/dd" gives "03.05" under
        // a locale using "." for month 3, day 5.
        if (c == u'/') {
            out += LocaleDateSeparator(locale);
            ++i;
            continue;
        }
        qsizetype len = 0;
        if (lc == u'd') {
            len = run(u'd');
            if (len == 1)
                out += QString::number(date.day());
            else if (len == 2)
                out += two(date.day());
            else if (len == 3)
                out += locale.dayName(date.dayOfWeek(), QLocale::ShortFormat);
            else if (len == 4)
                out += locale.dayName(date.dayOfWeek(), QLocale::LongFormat);
            else if (len == 5)
                out += locale.toString(date, QLocale::ShortFormat);
            else
                out += locale.toString(date, QLocale::LongFormat);
        } else if (lc == u'm') {
            len = run(u'm');
            // Only runs of one or two letters after an hour mean minutes; "mmm" after an hour
            // still gives a month name.
            if (afterHour && len <= 2) {
                out += len == 1 ? QString::number(time.minute()) : two(time.minute());
            } else if (len == 1) {
                out += QString::number(date.month());
            } else if (len == 2) {
                out += two(date.month());
            } else if (len == 3) {
                out += locale.monthName(date.month(), QLocale::ShortFormat);
            } else {
                out += locale.monthName(date.month(), QLocale::LongFormat);
            }
            afterHour = false;
            i += len;
            continue;
        } else if (lc == u'y') {
            len = run(u'y');
            // One or two y give the year modulo 100, padded to two digits. Three or more give four
            // digits, so "yyy" acts like "yyyy".
            out += len <= 2 ? two(date.year() % 100)
                            : QStringLiteral("%1").arg(date.year(), 4, 10, QLatin1Char('0'));
        } else if (lc == u'h') {
            len = run(u'h');
            out += len == 1 ? QString::number(time.hour()) : two(time.hour());
            i += len;
            afterHour = true;
            continue;
        } else if (lc == u'n') {
            len = run(u'n');
            out += len == 1 ? QString::number(time.minute()) : two(time.minute());
        } else if (lc == u's') {
            len = run(u's');
            out += len == 1 ? QString::number(time.second()) : two(time.second());
        } else if (lc == u'z') {
            len = run(u'z');
            // Fewer than three z print milliseconds without padding (5 gives "5"); three or more
            // pad to three digits ("005").
            out += len < 3 ? QString::number(time.msec())
                           : QStringLiteral("%1").arg(time.msec(), 3, 10, QLatin1Char('0'));
        } else {
            // Any other character, other letters included, is copied one at a time. Skipping the
            // reset at the end of the loop keeps an hour's minute meaning across separators.
            out += c;
            len = 1;
            i += len;
            continue; // separators between an hour and "mm" keep the minute meaning
        }
        afterHour = false;
        i += len;
    }
    return out;
}
