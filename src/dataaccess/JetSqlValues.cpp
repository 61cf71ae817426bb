/*
 * Converts between the text, serial and double forms Access gives dates and numbers, with dates
 * held as UTC QDateTime values. ParseDateText first tries a fixed-position reader for the two
 * stored ISO forms. Otherwise it splits the text into number and word parts, each tagged with the
 * separator before it, takes out the time and any AM/PM, and assigns the remaining parts to year,
 * month and day. DateToSerial and SerialToDate count days from the same day zero. DoubleText
 * rebuilds %.15g text with ties rounded away from zero, and NumberToText, ToCurrency, SingleShown
 * and RoundHalfEven build on or sit beside it for Access's rounding rules.
 */
#include "JetSqlValues.h"

#include <QLocale>
#include <QTimeZone>
#include <algorithm>
#include <charconv>
#include <cmath>

namespace JetSql {

namespace {

// Serial day 0; a time given without a date falls on this day.
const QDate kDayZero(1899, 12, 30);

// Value of `count` ASCII digits starting at `from`, or -1 on any other character; the caller keeps
// `from + count` within `s`. For "1996-07-04", digitsAt(s, 5, 2) is 7.
int digitsAt(QStringView s, int from, int count) {
    int v = 0;
    for (int i = from; i < from + count; ++i) {
        const char16_t c = s[i].unicode();
        if (c < u'0' || c > u'9')
            return -1;
        v = v * 10 + (c - u'0');
    }
    return v;
}

// The stored forms 'yyyy-MM-dd' and 'yyyy-MM-dd HH:mm:ss' are by far the most common.
bool parseIsoFast(QStringView s, QDateTime& out) {
    // Only these exact lengths and dash positions take this path; "1996-7-4" goes to the general
    // parser.
    if (s.size() != 10 && s.size() != 19)
        return false;
    if (s[4] != u'-' || s[7] != u'-')
        return false;
    const int y = digitsAt(s, 0, 4), mo = digitsAt(s, 5, 2), d = digitsAt(s, 8, 2);
    if (y < 0 || mo < 0 || d < 0)
        return false;
    int h = 0, mi = 0, se = 0;
    if (s.size() == 19) {
        if ((s[10] != u' ' && s[10] != u'T') || s[13] != u':' || s[16] != u':')
            return false;
        h = digitsAt(s, 11, 2);
        mi = digitsAt(s, 14, 2);
        se = digitsAt(s, 17, 2);
        if (h < 0 || mi < 0 || se < 0)
            return false;
    }
    const QDate date(y, mo, d);
    const QTime time(h, mi, se);
    // A well-formed but impossible date such as 1996-02-30 returns false here, and the caller then
    // tries the general parser.
    if (!date.isValid() || !time.isValid())
        return false;
    out = QDateTime(date, time, Qt::UTC);
    return true;
}

// One token of the text: either a number, with its value and its full digit count, or a word.
// sepBefore is the separator seen since the previous token, null when there was none.
struct Part {
    bool number = false;
    int value = 0;
    int digits = 0;
    QStringView word;
    QChar sepBefore;
};

// Month 1 to 12 for a C-locale month name or a prefix of it at least three letters long, compared
// without case; otherwise 0. "Jul" and "July" give 7, "Ju" gives 0, and "Ma" is too short for
// either March or May.
int monthOfWord(QStringView w) {
    if (w.size() < 3)
        return 0;
    const QLocale c = QLocale::c();
    for (int m = 1; m <= 12; ++m) {
        const QString full = c.monthName(m, QLocale::LongFormat);
        if (w.compare(full, Qt::CaseInsensitive) == 0 ||
            (w.size() <= full.size() &&
             QStringView(full).left(w.size()).compare(w, Qt::CaseInsensitive) == 0))
            return m;
    }
    return 0;
}

// True for a prefix, of at least three letters, of a C-locale weekday name.
bool isWeekdayWord(QStringView w) {
    if (w.size() < 3)
        return false;
    const QLocale c = QLocale::c();
    for (int d = 1; d <= 7; ++d) {
        const QString full = c.dayName(d, QLocale::LongFormat);
        if (w.size() <= full.size() && QStringView(full).left(w.size()).compare(w, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

// Years of one or two digits: 0 to 29 become 2000 to 2029, and 30 to 99 become 1930 to 1999. "5"
// gives 2005 and "96" gives 1996, while "0096" keeps 96.
int fullYear(const Part& p) {
    return p.digits <= 2 ? (p.value < 30 ? 2000 + p.value : 1900 + p.value) : p.value;
}

} // namespace

bool ParseDateText(QStringView text, QDateTime& out) {
    text = text.trimmed();
    if (parseIsoFast(text, out))
        return true;
    std::vector<Part> parts;
    QChar sep;
    for (int i = 0; i < text.size();) {
        const QChar c = text[i];
        // Only ASCII digits start a number; any other character that is neither a letter nor a
        // listed separator rejects the text.
        if (c.isDigit() && c.unicode() < 128) {
            Part p;
            p.number = true;
            p.sepBefore = sep;
            int j = i;
            while (j < text.size() && text[j].unicode() >= u'0' && text[j].unicode() <= u'9') {
                // Only the first nine digits go into `value`, so the int cannot overflow; `digits`
                // still counts them all.
                if (j - i < 9)
                    p.value = p.value * 10 + (text[j].unicode() - u'0');
                ++j;
            }
            p.digits = j - i;
            parts.push_back(p);
            sep = QChar();
            i = j;
        } else if (c.isLetter()) {
            int j = i;
            while (j < text.size() && text[j].isLetter())
                ++j;
            const QStringView w = text.mid(i, j - i);
            // A lone "T", as in ISO text, is dropped. It still resets the separator, so the hour
            // that follows has none.
            if (w.compare(u"T", Qt::CaseInsensitive) != 0) {
                Part p;
                p.word = w;
                p.sepBefore = sep;
                parts.push_back(p);
            }
            sep = QChar();
            i = j;
        } else if (c == u' ' || c == u'/' || c == u'-' || c == u'.' || c == u',' || c == u':') {
            // The first separator after a token is kept, except that a space gives way to a later
            // mark. "10 :30" gives ':', while in "July 4, 1996" the ',' before 1996 stays.
            if (sep.isNull() || sep == u' ')
                sep = c;
            ++i;
        } else {
            return false;
        }
    }
    // The time: numbers joined by colons, then an optional AM/PM.
    int hour = 0, minute = 0, second = 0;
    bool haveTime = false;
    int ampm = 0;
    std::vector<Part> dateParts;
    for (size_t i = 0; i < parts.size(); ++i) {
        const Part& p = parts[i];
        // Only the first pair of numbers joined by ':' becomes the time. "7/4/1996 3:05:09 PM"
        // gives the time 3:05:09 and the date parts 7, 4 and 1996.
        if (!haveTime && p.number && i + 1 < parts.size() && parts[i + 1].number &&
            parts[i + 1].sepBefore == u':') {
            haveTime = true;
            hour = p.value;
            minute = parts[i + 1].value;
            i += 1;
            if (i + 1 < parts.size() && parts[i + 1].number && parts[i + 1].sepBefore == u':') {
                second = parts[i + 1].value;
                i += 1;
            }
            // Fractions of a second are dropped.
            if (i + 1 < parts.size() && parts[i + 1].number && parts[i + 1].sepBefore == u'.')
                i += 1;
            continue;
        }
        if (!p.number) {
            if (p.word.compare(u"AM", Qt::CaseInsensitive) == 0 ||
                p.word.compare(u"A", Qt::CaseInsensitive) == 0) {
                ampm = 1;
                continue;
            }
            if (p.word.compare(u"PM", Qt::CaseInsensitive) == 0 ||
                p.word.compare(u"P", Qt::CaseInsensitive) == 0) {
                ampm = 2;
                continue;
            }
            // Weekday names are skipped, so "Thursday, July 4, 1996" parses. A word that could
            // also be a month is kept.
            if (isWeekdayWord(p.word) && !monthOfWord(p.word))
                continue;
        }
        dateParts.push_back(p);
    }
    // "1 PM" alone gives 13:00 on day zero. "12 AM" gives hour 0 and "12 PM" stays 12. An hour
    // outside 1 to 12 with AM/PM is rejected.
    if (ampm) {
        if (!haveTime) {
            // "1 PM"
            if (dateParts.size() != 1 || !dateParts[0].number)
                return false;
            haveTime = true;
            hour = dateParts[0].value;
            dateParts.clear();
        }
        if (hour < 1 || hour > 12)
            return false;
        if (ampm == 1 && hour == 12)
            hour = 0;
        else if (ampm == 2 && hour < 12)
            hour += 12;
    }
    QDate date;
    int month = 0;
    std::vector<Part> numbers;
    for (const Part& p : dateParts) {
        if (p.number) {
            numbers.push_back(p);
        } else {
            // At most one month word is allowed, and any word that is not a month rejects the
            // text.
            if (month)
                return false;
            month = monthOfWord(p.word);
            if (!month)
                return false;
        }
    }
    // No date parts but a time gives day zero. Empty text has neither and returns false.
    if (dateParts.empty()) {
        if (!haveTime)
            return false;
        date = kDayZero;
    } else if (month) {
        // With a month word, a number of three or more digits placed first is the year.
        // "1996-Jul-04" gives 4 July 1996, "4-Jul-1996" gives the same, "Jul 1996" gives 1 July
        // 1996, and "Jul 4" falls in the current year.
        if (numbers.size() == 2) {
            if (numbers[0].digits >= 3)
                date = QDate(numbers[0].value, month, numbers[1].value);
            else
                date = QDate(fullYear(numbers[1]), month, numbers[0].value);
        } else if (numbers.size() == 1) {
            if (numbers[0].digits >= 3)
                date = QDate(numbers[0].value, month, 1);
            else
                date = QDate(QDate::currentDate().year(), month, numbers[0].value);
        } else {
            return false;
        }
    } else if (numbers.size() == 3) {
        // Three numbers are year/month/day when the first has three or more digits, and US
        // month/day/year otherwise. "25/12/96" is swapped to 12/25 and gives 25 December 1996.
        if (numbers[0].digits >= 3) {
            date = QDate(numbers[0].value, numbers[1].value, numbers[2].value);
        } else {
            int m = numbers[0].value, d = numbers[1].value;
            // Month and day the other way round when only that reading is a date.
            if (m > 12 && d <= 12)
                std::swap(m, d);
            date = QDate(fullYear(numbers[2]), m, d);
        }
    } else if (numbers.size() == 2 && numbers[0].digits <= 2 && numbers[1].digits <= 2) {
        // Two short numbers are month and day in the current year.
        date = QDate(QDate::currentDate().year(), numbers[0].value, numbers[1].value);
    } else {
        return false;
    }
    const QTime time(hour, minute, second);
    if (!date.isValid() || !time.isValid() || date.year() < 100 || date.year() > 9999)
        return false;
    out = QDateTime(date, time, Qt::UTC);
    return true;
}

QString DateToText(const QDateTime& dt) {
    return dt.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

// Before day zero, the fraction is subtracted. Noon on 1899-12-29 gives -1 - 0.5 = -1.5, so the
// whole part counts days and the fraction is always the time forward from midnight.
double DateToSerial(const QDateTime& dt) {
    const double days = double(kDayZero.daysTo(dt.date()));
    const double fraction = dt.time().msecsSinceStartOfDay() / 86400000.0;
    return days >= 0 ? days + fraction : days - fraction;
}

bool SerialToDate(double serial, QDateTime& out) {
    // Access's range: 1 Jan 100 to 31 Dec 9999.
    if (!std::isfinite(serial) || serial < -657434.0 || serial >= 2958466.0)
        return false;
    double days = std::trunc(serial);
    // Seconds are rounded from the absolute fraction. A result of 86400 carries into the next day
    // away from zero, so 0.999999999 becomes 1899-12-31 00:00:00.
    qint64 secs = std::llround(std::fabs(serial - days) * 86400.0);
    if (secs >= 86400) {
        secs -= 86400;
        days += serial >= 0 ? 1 : -1;
    }
    out = QDateTime(kDayZero.addDays(qint64(days)), QTime(0, 0).addSecs(int(secs)), Qt::UTC);
    return true;
}

// Whole numbers below 1e15 are written as integers. Other values use DoubleText with a capital
// exponent, so 1e20 becomes "1E+20".
QString NumberToText(double value) {
    if (std::isnan(value))
        return QStringLiteral("NaN");
    if (value == std::trunc(value) && std::fabs(value) < 1e15)
        return QString::number(qint64(value));
    QString s = DoubleText(value);
    s.replace(QLatin1Char('e'), QLatin1Char('E'));
    return s;
}

QString DoubleText(double value) {
    if (!std::isfinite(value))
        return QString::number(value, 'g', 15);
    if (value == 0)
        return QStringLiteral("0"); // -0 too, as QString::number writes it
    // Whole numbers below 1e15 are their digits (no exponent yet at 15 digits).
    if (std::fabs(value) < 1e15 && value == std::trunc(value))
        return QString::number(static_cast<qint64>(value));
    char text[64];
    // A value exactly halfway between two of 15 digits is rounded away from zero, as QString::number
    // does; to_chars would round it to even. Only a value whose shortest form has 16 digits ending in
    // 5 can be one.
    const auto shortest = std::to_chars(text, text + sizeof text, value, std::chars_format::scientific);
    int digits = 0;
    char last = 0;
    // Counts the significant digits before the exponent. "1.234567890123455e+00" has 16, ending in
    // 5.
    for (const char* p = text; p < shortest.ptr && *p != 'e'; ++p)
        if (*p >= '0' && *p <= '9') {
            ++digits;
            last = *p;
        }
    if (digits == 16 && last == '5') {
        const auto exact = std::to_chars(text, text + sizeof text, value, std::chars_format::scientific, 40);
        const char* e = std::find(text, exact.ptr, 'e');
        // 41 digits: the first, the point, then 40; a tie has only zeros after the 16th.
        const bool tie = std::all_of(static_cast<const char*>(text) + (text[0] == '-' ? 18 : 17), e,
                                     [](char c) { return c == '0'; });
        if (tie)
            value = std::nextafter(value, value > 0 ? HUGE_VAL : -HUGE_VAL);
    }
    // to_chars with a precision is printf's %.15g.
    const auto written = std::to_chars(text, text + sizeof text, value, std::chars_format::general, 15);
    return QString::fromLatin1(text, written.ptr - text);
}

double ToCurrency(double value) {
    // As the conversion to Currency computes it on x86: the product by 10,000 in extended precision,
    // then the nearest whole number, a tie to the even one. 1.00005 is stored a hair above the tie and
    // becomes 1.0001; 9.21375 a hair below and becomes 9.2137.
    const long double x = static_cast<long double>(value) * 10000.0L;
    const long double whole = std::floor(x);
    const long double diff = x - whole;
    const long double r = diff > 0.5L                   ? whole + 1
                          : diff < 0.5L                 ? whole
                          : std::fmod(whole, 2.0L) == 0 ? whole
                                                        : whole + 1;
    // The quotient is taken in long double and then narrowed to double.
    return static_cast<double>(r / 10000.0L);
}

double SingleShown(double value) {
    const float single = static_cast<float>(value);
    char text[32];
    const auto written =
        std::to_chars(text, text + sizeof text, static_cast<double>(single), std::chars_format::general, 7);
    double shown = value;
    // If the text cannot be written or read back, the value is returned unchanged.
    if (written.ec == std::errc())
        std::from_chars(text, written.ptr, shown);
    return shown;
}

double RoundHalfEven(double value, int digits) {
    if (!std::isfinite(value))
        return value;
    // digits may be negative: RoundHalfEven(25, -1) scales 25 to 2.5 and rounds it to 2, giving
    // 20. When the scaled value overflows, the input is returned as it was.
    const double scale = std::pow(10.0, digits);
    const double x = value * scale;
    if (!std::isfinite(x))
        return value;
    const double fl = std::floor(x);
    const double diff = x - fl;
    double r;
    // A binary fraction a hair off .5 still counts as a tie, as in Access.
    if (std::fabs(diff - 0.5) < 1e-9 * qMax(1.0, std::fabs(x)))
        r = std::fmod(fl, 2.0) == 0 ? fl : fl + 1;
    else
        r = std::round(x);
    return r / scale;
}

} // namespace JetSql
