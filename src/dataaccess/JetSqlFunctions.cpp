/*
 * Implements the Access functions, operators, Like matching, text collation and aggregates that
 * translated queries call inside SQLite, plus the lookup table that maps each Access function name
 * to its call form, argument counts and SQLite name. RegisterAccessFunctions must run on a
 * connection before such SQL executes. It binds each jet_* scalar with its Access name as user
 * data, and error messages, the text limit and the Like wildcard mode read that name back.
 * Arguments enter through textOf, toNumber and toDate, and dates travel between functions as text,
 * recognised by its 19-character stored form. Results leave through resultText, resultNumber,
 * resultDate and resultBool, which apply the text limit and the range checks and report failures
 * as Access-style messages naming the function.
 */
#include "JetSqlFunctions.h"

#include <iterator>

#include "JetSql.h"
#include "JetSqlAst.h"
#include "JetSqlValues.h"

#include <QCollator>
#include <QLocale>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <algorithm>
#include <cmath>
#include <limits>
#include <sqlite3.h>
#include <vector>

namespace JetSql {

namespace {

// clang-format off
const FunctionInfo kFunctions[] = {
    {"IIf", "", 3, 3, CallForm::IIf, false},
    {"Nz", "", 1, 2, CallForm::Nz, false},
    {"Switch", "", 2, 126, CallForm::Switch, false},
    {"Choose", "", 2, 126, CallForm::Choose, false},
    {"IsNull", "", 1, 1, CallForm::IsNull, false},
    {"CVar", "", 1, 1, CallForm::Identity, false},
    {"Len", "jet_len", 1, 1, CallForm::Registered, false},
    {"Left", "jet_left", 2, 2, CallForm::Registered, false},
    {"Right", "jet_right", 2, 2, CallForm::Registered, false},
    {"Mid", "jet_mid", 2, 3, CallForm::Registered, false},
    {"InStr", "jet_instr", 2, 4, CallForm::Registered, false},
    {"InStrRev", "jet_instrrev", 2, 4, CallForm::Registered, false},
    {"UCase", "jet_ucase", 1, 1, CallForm::Registered, false},
    {"LCase", "jet_lcase", 1, 1, CallForm::Registered, false},
    {"Trim", "jet_trim", 1, 1, CallForm::Registered, false},
    {"LTrim", "jet_ltrim", 1, 1, CallForm::Registered, false},
    {"RTrim", "jet_rtrim", 1, 1, CallForm::Registered, false},
    {"Space", "jet_space", 1, 1, CallForm::Registered, false},
    {"String", "jet_string", 2, 2, CallForm::Registered, false},
    {"Replace", "jet_replace", 3, 6, CallForm::Registered, false},
    {"StrComp", "jet_strcomp", 2, 3, CallForm::Registered, false},
    {"StrReverse", "jet_strreverse", 1, 1, CallForm::Registered, false},
    {"Asc", "jet_asc", 1, 1, CallForm::Registered, false},
    {"AscW", "jet_ascw", 1, 1, CallForm::Registered, false},
    {"Chr", "jet_chr", 1, 1, CallForm::Registered, false},
    {"ChrW", "jet_chrw", 1, 1, CallForm::Registered, false},
    {"Val", "jet_val", 1, 1, CallForm::Registered, false},
    {"Str", "jet_str", 1, 1, CallForm::Registered, false},
    {"CStr", "jet_cstr", 1, 1, CallForm::Registered, false},
    {"CInt", "jet_cint", 1, 1, CallForm::Registered, false},
    {"CLng", "jet_clng", 1, 1, CallForm::Registered, false},
    {"CSng", "jet_csng", 1, 1, CallForm::Registered, false},
    {"CDbl", "jet_cdbl", 1, 1, CallForm::Registered, false},
    {"CCur", "jet_ccur", 1, 1, CallForm::Registered, false},
    {"CBool", "jet_cbool", 1, 1, CallForm::Registered, false},
    {"CDate", "jet_cdate", 1, 1, CallForm::Registered, false},
    {"Int", "jet_int", 1, 1, CallForm::Registered, false},
    {"Fix", "jet_fix", 1, 1, CallForm::Registered, false},
    {"Abs", "jet_abs", 1, 1, CallForm::Registered, false},
    {"Sgn", "jet_sgn", 1, 1, CallForm::Registered, false},
    {"Round", "jet_round", 1, 2, CallForm::Registered, false},
    {"Sqr", "jet_sqr", 1, 1, CallForm::Registered, false},
    {"Exp", "jet_exp", 1, 1, CallForm::Registered, false},
    {"Log", "jet_log", 1, 1, CallForm::Registered, false},
    {"Rnd", "jet_rnd", 0, 1, CallForm::Registered, false},
    {"Date", "jet_date", 0, 0, CallForm::Registered, false},
    {"Time", "jet_time", 0, 0, CallForm::Registered, false},
    {"Now", "jet_now", 0, 0, CallForm::Registered, false},
    {"Year", "jet_year", 1, 1, CallForm::Registered, false},
    {"Month", "jet_month", 1, 1, CallForm::Registered, false},
    {"Day", "jet_day", 1, 1, CallForm::Registered, false},
    {"Hour", "jet_hour", 1, 1, CallForm::Registered, false},
    {"Minute", "jet_minute", 1, 1, CallForm::Registered, false},
    {"Second", "jet_second", 1, 1, CallForm::Registered, false},
    {"Weekday", "jet_weekday", 1, 2, CallForm::Registered, false},
    {"DateSerial", "jet_dateserial", 3, 3, CallForm::Registered, false},
    {"TimeSerial", "jet_timeserial", 3, 3, CallForm::Registered, false},
    {"DateValue", "jet_datevalue", 1, 1, CallForm::Registered, false},
    {"TimeValue", "jet_timevalue", 1, 1, CallForm::Registered, false},
    {"DateAdd", "jet_dateadd", 3, 3, CallForm::Registered, false},
    {"DateDiff", "jet_datediff", 3, 5, CallForm::Registered, false},
    {"DatePart", "jet_datepart", 2, 4, CallForm::Registered, false},
    {"MonthName", "jet_monthname", 1, 2, CallForm::Registered, false},
    {"WeekdayName", "jet_weekdayname", 1, 3, CallForm::Registered, false},
    {"Format", "jet_format", 1, 4, CallForm::Registered, false},
    {"IsNumeric", "jet_isnumeric", 1, 1, CallForm::Registered, false},
    {"IsDate", "jet_isdate", 1, 1, CallForm::Registered, false},
    {"Partition", "jet_partition", 4, 4, CallForm::Registered, false},
    {"DLookup", "jet_domain", 2, 3, CallForm::Domain, false},
    {"DCount", "jet_domain", 2, 3, CallForm::Domain, false},
    {"DSum", "jet_domain", 2, 3, CallForm::Domain, false},
    {"DAvg", "jet_domain", 2, 3, CallForm::Domain, false},
    {"DMin", "jet_domain", 2, 3, CallForm::Domain, false},
    {"DMax", "jet_domain", 2, 3, CallForm::Domain, false},
    {"DFirst", "jet_domain", 2, 3, CallForm::Domain, false},
    {"DLast", "jet_domain", 2, 3, CallForm::Domain, false},
    {"Count", "count", 1, 1, CallForm::Builtin, true},
    {"Sum", "sum", 1, 1, CallForm::Builtin, true},
    {"Avg", "avg", 1, 1, CallForm::Builtin, true},
    {"Min", "min", 1, 1, CallForm::Builtin, true},
    {"Max", "max", 1, 1, CallForm::Builtin, true},
    {"First", "jet_first", 1, 1, CallForm::Registered, true},
    {"Last", "jet_last", 1, 1, CallForm::Registered, true},
    {"StDev", "jet_stdev", 1, 1, CallForm::Registered, true},
    {"StDevP", "jet_stdevp", 1, 1, CallForm::Registered, true},
    {"Var", "jet_var", 1, 1, CallForm::Registered, true},
    {"VarP", "jet_varp", 1, 1, CallForm::Registered, true},
};
// clang-format on

// ---- argument access ----

const char* const kTypeMismatch = "Type mismatch";
// Base texts of the error messages. error() appends " in " and the function's Access name, so a
// bad count given to Left reads "Invalid procedure call or argument in Left".
const char* const kInvalidCall = "Invalid procedure call or argument";
const char* const kInvalidNull = "Invalid use of Null";
const char* const kOverflow = "Overflow";

bool isNull(sqlite3_value* v) {
    return sqlite3_value_type(v) == SQLITE_NULL;
}

// True as soon as one of the first argc arguments is SQL NULL; with argc 0 the answer is false.
// Used by NULL_IN_NULL_OUT so that a function returns Null instead of reporting an error.
bool anyNull(int argc, sqlite3_value** argv) {
    for (int i = 0; i < argc; ++i)
        if (isNull(argv[i]))
            return true;
    return false;
}

// Integers become plain decimal text and reals go through NumberToText. Text and blobs are read as
// UTF-8 with their byte length, so the text need not be zero-terminated. NULL gives a null
// QString, which is also empty.
QString textOf(sqlite3_value* v) {
    switch (sqlite3_value_type(v)) {
    case SQLITE_NULL:
        return QString();
    case SQLITE_INTEGER:
        return QString::number(sqlite3_value_int64(v));
    case SQLITE_FLOAT:
        return NumberToText(sqlite3_value_double(v));
    default:
        return QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_value_text(v)),
                                 sqlite3_value_bytes(v));
    }
}

// Text as Access reads a number: spaces around, a sign, &H/&O prefixes, a stored date.
bool textToNumber(QStringView s, double& out) {
    // Leading and trailing whitespace is dropped first, so " 12 " reads as 12 and a text of spaces
    // alone is not a number.
    s = s.trimmed();
    if (s.isEmpty())
        return false;
    // &H and &O prefixes: "&HFF" gives 255 and "&O17" gives 15. Any other letter after '&' makes
    // the whole text fail, even when the rest would parse, because the prefix check below refuses
    // it.
    if (s.size() > 2 && s[0] == QLatin1Char('&')) {
        bool ok = false;
        const QChar k = s[1].toUpper();
        const qlonglong v = s.mid(2).toLongLong(&ok, k == QLatin1Char('H')   ? 16
                                                     : k == QLatin1Char('O') ? 8
                                                                             : 0);
        if (ok && (k == QLatin1Char('H') || k == QLatin1Char('O'))) {
            out = double(v);
            return true;
        }
        return false;
    }
    bool ok = false;
    // The C locale always reads '.' as the decimal point, whatever the machine's settings. A
    // parsed value that is infinite or NaN is refused rather than passed on.
    out = QLocale::c().toDouble(s, &ok);
    if (ok)
        return std::isfinite(out);
    QDateTime dt;
    // Only a 19-character text is tried as a date, the same rule isStoredDate applies. The date
    // then becomes its serial day number, so a stored date can take part in arithmetic.
    if (s.size() == 19 && ParseDateText(s, dt)) {
        out = DateToSerial(dt);
        return true;
    }
    return false;
}

// Integers and reals convert directly. NULL is never a number, and text or blobs go through
// textToNumber, so "&H10" gives 16 and "abc" gives false.
bool toNumber(sqlite3_value* v, double& out) {
    switch (sqlite3_value_type(v)) {
    case SQLITE_INTEGER:
        out = double(sqlite3_value_int64(v));
        return true;
    case SQLITE_FLOAT:
        out = sqlite3_value_double(v);
        return true;
    case SQLITE_NULL:
        return false;
    default:
        return textToNumber(textOf(v), out);
    }
}

// Numbers are taken as serial day numbers. Text of any length is handed to ParseDateText, unlike
// isStoredDate, which also requires 19 bytes. NULL gives false, and callers check for Null before
// calling so that Null is not reported as Type mismatch.
bool toDate(sqlite3_value* v, QDateTime& out) {
    switch (sqlite3_value_type(v)) {
    case SQLITE_INTEGER:
    case SQLITE_FLOAT:
        return SerialToDate(sqlite3_value_double(v), out);
    case SQLITE_NULL:
        return false;
    default:
        return ParseDateText(textOf(v), out);
    }
}

// The engine's stored date form only, so that plain text is never taken for a date.
bool isStoredDate(sqlite3_value* v, QDateTime& out) {
    // The byte count is checked before any parsing, so ordinary text values do not pay for a date
    // parse.
    if (sqlite3_value_type(v) != SQLITE_TEXT || sqlite3_value_bytes(v) != 19)
        return false;
    return ParseDateText(textOf(v), out);
}

// Declared ahead because fitsText, resultNumber and resultDate report errors before these two are
// defined.
void error(sqlite3_context* ctx, const char* what, const char* function);
const char* accessName(sqlite3_context* ctx);

// One limit on every text a function builds, so that a runaway Replace or & ends in a clear error
// at once instead of taking all memory.
constexpr qint64 kMaxText = 1 << 24;

// False, with the error set, when a result of SIZE characters would be over the limit.
bool fitsText(sqlite3_context* ctx, qint64 size) {
    // kMaxText is 16,777,216 characters. The message names the function from its user data;
    // jet_arith registers an empty name, so "+" is shown for it.
    if (size <= kMaxText)
        return true;
    const char* name = static_cast<const char*>(sqlite3_user_data(ctx));
    const QByteArray msg = QStringLiteral("The result of %1 would be larger than %2 characters.")
                               .arg(QLatin1StringView(name && *name ? name : "+"))
                               .arg(kMaxText)
                               .toUtf8();
    sqlite3_result_error(ctx, msg.constData(), int(msg.size()));
    return false;
}

// The byte length is twice the count of UTF-16 units. SQLITE_TRANSIENT makes SQLite copy the text,
// because s is destroyed when this returns.
void resultText(sqlite3_context* ctx, const QString& s) {
    if (!fitsText(ctx, s.size()))
        return;
    sqlite3_result_text16(ctx, s.utf16(), int(s.size() * 2), SQLITE_TRANSIENT);
}

// NaN or infinity becomes Overflow. Otherwise 3.0 is returned as the integer 3, 2.5 stays a real,
// and 1e16 also stays a real because it lies beyond the 9e15 bound.
void resultNumber(sqlite3_context* ctx, double d) {
    if (!std::isfinite(d)) {
        error(ctx, kOverflow, accessName(ctx));
        return;
    }
    // Whole numbers stay integers, as Access shows them.
    if (d == std::trunc(d) && std::fabs(d) < 9.0e15)
        sqlite3_result_int64(ctx, qint64(d));
    else
        sqlite3_result_double(ctx, d);
}

// Years outside 100..9999, or an invalid QDateTime, give Overflow. A valid date goes out as
// DateToText text, the form the other date functions read back.
void resultDate(sqlite3_context* ctx, const QDateTime& dt) {
    if (!dt.isValid() || dt.date().year() < 100 || dt.date().year() > 9999) {
        error(ctx, kOverflow, accessName(ctx));
        return;
    }
    resultText(ctx, DateToText(dt));
}

// True is -1, Access's value for True, not SQLite's 1. CBool, IsNumeric and IsDate all return
// through this.
void resultBool(sqlite3_context* ctx, bool b) {
    sqlite3_result_int(ctx, b ? -1 : 0);
}

// The message has the form "<what> in <function>". sqlite3_result_error copies the bytes, so the
// temporary QByteArray can go out of scope.
void error(sqlite3_context* ctx, const char* what, const char* function) {
    const QByteArray msg = QByteArray(what) + " in " + function;
    sqlite3_result_error(ctx, msg.constData(), int(msg.size()));
}

// Name of the Access function behind the registered one, for messages.
const char* accessName(sqlite3_context* ctx) {
    // The user data given at registration. Scalars always get a string from kScalars. The
    // aggregates are registered with null user data, and none of their code calls this.
    return static_cast<const char*>(sqlite3_user_data(ctx));
}

// Sets the error and returns from the calling void function. The do/while(0) makes the macro a
// single statement, so it can stand after an unbraced if.
#define FAIL(what)                                                                                           \
    do {                                                                                                     \
        error(ctx, what, accessName(ctx));                                                                   \
        return;                                                                                              \
    } while (0)

// Null gives "Invalid use of Null" and unconvertible text gives "Type mismatch". On false the
// error is already set, and the caller only has to return.
bool numberArg(sqlite3_context* ctx, sqlite3_value* v, double& out) {
    if (isNull(v)) {
        error(ctx, kInvalidNull, accessName(ctx));
        return false;
    }
    if (!toNumber(v, out)) {
        error(ctx, kTypeMismatch, accessName(ctx));
        return false;
    }
    return true;
}

// The number is rounded half to even first, so 2.5 becomes 2 and 3.5 becomes 4. Outside [lo, hi]
// the error is Overflow when the value also lies outside the int range, and Invalid procedure call
// otherwise. For example, Left(s, -1) with lo 0 gives Invalid procedure call, while 3e9 gives
// Overflow.
bool intArg(sqlite3_context* ctx, sqlite3_value* v, qint64& out, qint64 lo = std::numeric_limits<int>::min(),
            qint64 hi = std::numeric_limits<int>::max()) {
    double d;
    if (!numberArg(ctx, v, d))
        return false;
    d = RoundHalfEven(d);
    if (d < double(lo) || d > double(hi)) {
        error(ctx,
              d < double(std::numeric_limits<int>::min()) || d > double(std::numeric_limits<int>::max())
                  ? kOverflow
                  : kInvalidCall,
              accessName(ctx));
        return false;
    }
    out = qint64(d);
    return true;
}

// A Null argument also fails here as Type mismatch, because toDate returns false for it. Callers
// that must return Null for a Null date test that case first.
bool dateArg(sqlite3_context* ctx, sqlite3_value* v, QDateTime& out) {
    if (!toDate(v, out)) {
        error(ctx, kTypeMismatch, accessName(ctx));
        return false;
    }
    return true;
}

// Compare method argument: 0 binary, 1 text.
bool compareArg(sqlite3_context* ctx, sqlite3_value* v, Qt::CaseSensitivity& cs) {
    // Accepts -1 through 2. Only 0 selects a binary, case-sensitive comparison; -1, 1 and 2 all
    // ignore case.
    qint64 m;
    if (!intArg(ctx, v, m, -1, 2))
        return false;
    cs = m == 0 ? Qt::CaseSensitive : Qt::CaseInsensitive;
    return true;
}

// ---- Windows-1252, the code page of Asc and Chr ----

const char16_t k1252High[32] = {0x20AC, 0x81,   0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x8D,   0x017D, 0x8F,
                                0x90,   0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x9D,   0x017E, 0x0178};

// ASCII and the characters from 0xA0 to 0xFF keep their code. The rest are looked up in k1252High,
// where index i stands for code 0x80 + i. A character found nowhere becomes '?' (63).
int to1252(char16_t c) {
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF))
        return c;
    for (int i = 0; i < 32; ++i)
        if (k1252High[i] == c)
            return 0x80 + i;
    return '?';
}

// Codes 0x80..0x9F go through k1252High; every other code is taken directly as a UTF-16 unit.
char16_t from1252(int code) {
    return code >= 0x80 && code < 0xA0 ? k1252High[code - 0x80] : char16_t(code);
}

// ---- operators ----

void fnConcat(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
    // The & operator. Null operands are skipped, so "a" & Null & 1 gives "a1", and the result is
    // Null only when every operand is Null. The size is checked after each append, so a long chain
    // stops as soon as it passes the limit.
    QString s;
    bool any = false;
    for (int i = 0; i < argc; ++i) {
        if (isNull(argv[i]))
            continue;
        any = true;
        s += textOf(argv[i]);
        if (!fitsText(ctx, s.size()))
            return;
    }
    if (any)
        resultText(ctx, s);
    else
        sqlite3_result_null(ctx);
}

bool isText(sqlite3_value* v) {
    return sqlite3_value_type(v) == SQLITE_TEXT;
}

// An operand or intermediate result of an arithmetic chain.
struct Val {
    // A tagged value. Only the field matching `type` is meaningful: i for Int, d for Real, s for
    // Text.
    enum Type { Null, Int, Real, Text } type = Null;
    qint64 i = 0;
    double d = 0;
    QString s;

    // Maps SQLite's storage class. Blobs take the default branch and become Text through textOf.
    static Val of(sqlite3_value* v) {
        Val r;
        switch (sqlite3_value_type(v)) {
        case SQLITE_NULL:
            break;
        case SQLITE_INTEGER:
            r.type = Int;
            r.i = sqlite3_value_int64(v);
            break;
        case SQLITE_FLOAT:
            r.type = Real;
            r.d = sqlite3_value_double(v);
            break;
        default:
            r.type = Text;
            r.s = textOf(v);
        }
        return r;
    }
    static Val real(double x) {
        Val r;
        r.type = Real;
        r.d = x;
        return r;
    }
    static Val integer(qint64 x) {
        Val r;
        r.type = Int;
        r.i = x;
        return r;
    }
    static Val text(QString x) {
        Val r;
        r.type = Text;
        r.s = std::move(x);
        return r;
    }
    // The same rule as isStoredDate: 19 characters that ParseDateText accepts.
    bool storedDate(QDateTime& dt) const { return type == Text && s.size() == 19 && ParseDateText(s, dt); }
    // An empty text (an Nz() without default) counts as zero beside a number.
    bool number(double& out) const {
        // Null is never a number, and text that textToNumber refuses, such as "12abc", makes arith
        // report Type mismatch.
        switch (type) {
        case Int:
            out = double(i);
            return true;
        case Real:
            out = d;
            return true;
        case Text:
            if (s.isEmpty()) {
                out = 0;
                return true;
            }
            return textToNumber(s, out);
        case Null:
            break;
        }
        return false;
    }
};

// One step of a chain; `error` stays null on success.
Val arith(const Val& a, const Val& b, int op, const char*& error) {
    // Null in any step makes the rest of the chain Null, for + between texts too.
    if (a.type == Val::Null || b.type == Val::Null)
        return Val();
    // Only two texts join. "1" + "2" gives "12", but "1" + 2 reads the text as a number and gives
    // 3.
    if (op == OpAdd && a.type == Val::Text && b.type == Val::Text)
        return Val::text(a.s + b.s); // String + String joins them
    // Exact 64-bit arithmetic for two integers. On overflow the code falls through to the double
    // path, so the largest qint64 plus 1 yields the real 9.223372036854776e18 instead of wrapping.
    if ((op == OpAdd || op == OpSub || op == OpMul) && a.type == Val::Int && b.type == Val::Int) {
        qint64 r;
        const bool overflow = op == OpAdd   ? __builtin_add_overflow(a.i, b.i, &r)
                              : op == OpSub ? __builtin_sub_overflow(a.i, b.i, &r)
                                            : __builtin_mul_overflow(a.i, b.i, &r);
        if (!overflow)
            return Val::integer(r);
    }
    double x, y;
    // Empty text counts as 0 here (see Val::number). Any other text that is not a number stops the
    // chain with Type mismatch.
    if (!a.number(x) || !b.number(y)) {
        error = kTypeMismatch;
        return Val();
    }
    switch (op) {
    case OpAdd:
    case OpSub: {
        QDateTime da, db;
        // x and y already hold serials, because textToNumber turns a stored date into its day
        // number. For example, a date plus 1 gives the next day as date text, and a date minus a
        // date gives a real count of days. A number plus a date gives a date, but a number minus a
        // date stays a number.
        const bool dateA = a.storedDate(da), dateB = b.storedDate(db);
        const double r = op == OpSub ? x - y : x + y;
        // Date +/- days is a date; date - date is a number of days.
        if ((dateA && !dateB) || (dateB && !dateA && op == OpAdd)) {
            QDateTime out;
            // A serial outside what SerialToDate accepts becomes Overflow instead of an invalid
            // date.
            if (!SerialToDate(r, out)) {
                error = kOverflow;
                return Val();
            }
            return Val::text(DateToText(out));
        }
        return Val::real(r);
    }
    case OpMul:
        // Reached for reals, for text numbers, and after integer overflow, so the product is
        // always a real here.
        return Val::real(x * y);
    case OpDiv:
        // The result is always a real, even when the division is exact: 6 / 3 returns 2.0.
        if (y == 0) {
            error = "Division by zero";
            return Val();
        }
        return Val::real(x / y);
    case OpIntDiv:
    case OpMod: {
        // Both sides are rounded to whole numbers first.
        x = RoundHalfEven(x);
        y = RoundHalfEven(y);
        // Keeps both values inside qint64 before the casts below; 9e18 lies just under the qint64
        // maximum of about 9.22e18.
        if (std::fabs(x) > 9.0e18 || std::fabs(y) > 9.0e18) {
            error = kOverflow;
            return Val();
        }
        if (y == 0) {
            error = "Division by zero";
            return Val();
        }
        const qint64 xi = qint64(x), yi = qint64(y);
        if (yi == -1)
            return Val::integer(op == OpMod ? 0 : -xi);
        return Val::integer(op == OpMod ? xi % yi : xi / yi);
    }
    case OpPower:
        // A negative base with a fractional exponent has no real result, so it is an invalid call.
        // Zero raised to a negative power is reported as Division by zero.
        if (x < 0 && y != std::trunc(y)) {
            error = kInvalidCall;
            return Val();
        }
        if (x == 0 && y < 0) {
            error = "Division by zero";
            return Val();
        }
        return Val::real(std::pow(x, y));
    }
    // An operator code that no case above handles.
    error = kInvalidCall;
    return Val();
}

// Operator symbol for error messages. The default case names "^", so OpPower and any unknown code
// both show it.
const char* opName(int op) {
    switch (op) {
    case OpAdd:
        return "+";
    case OpSub:
        return "-";
    case OpMul:
        return "*";
    case OpDiv:
        return "/";
    case OpIntDiv:
        return "\\";
    case OpMod:
        return "Mod";
    default:
        return "^";
    }
}

// jet_arith(a, op1, b, op2, c, ...): left to right in one call, so that long sums do not nest.
void fnArith(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
    // The arguments alternate between operands and integer operator codes, and are applied
    // strictly left to right with no precedence. For example, (1, OpAdd, 2, OpMul, 3) gives 9, so
    // precedence must already be settled when the call is built. A trailing operator without an
    // operand is never read.
    Val acc = Val::of(argv[0]);
    // Starts as OpAdd so that an overflow error on a single operand still names an operator.
    int op = OpAdd;
    for (int k = 1; k + 1 < argc; k += 2) {
        op = sqlite3_value_int(argv[k]);
        const char* err = nullptr;
        acc = arith(acc, Val::of(argv[k + 1]), op, err);
        // The message names the failing operator, for example "Division by zero in /", and
        // processing stops at that step.
        if (err) {
            error(ctx, err, opName(op));
            return;
        }
    }
    switch (acc.type) {
    case Val::Null:
        sqlite3_result_null(ctx);
        break;
    case Val::Int:
        sqlite3_result_int64(ctx, acc.i);
        break;
    case Val::Real:
        // Real results that overflowed to infinity, such as 1e308 * 10, are reported here as
        // Overflow in the last operator.
        if (!std::isfinite(acc.d)) {
            error(ctx, kOverflow, opName(op));
            return;
        }
        sqlite3_result_double(ctx, acc.d);
        break;
    case Val::Text:
        resultText(ctx, acc.s);
        break;
    }
}

// ---- Like, with Access's wildcards and case-blind letters ----

struct LikeItem {
    // ch is used only by Char. negated and ranges are used only by Set, and each range is
    // inclusive, with a single character stored as (c, c).
    enum Kind { Char, Any, One, Digit, Set } kind = Char;
    char32_t ch = 0;
    bool negated = false;
    std::vector<std::pair<char32_t, char32_t>> ranges;
};

using LikePattern = std::vector<LikeItem>;

// Folds case and splits the text into code points. Pattern and text are both folded, so matching
// ignores case and treats a surrogate pair as one character.
std::u32string folded(const QString& s) {
    const QList<uint> ucs4 = s.toCaseFolded().toUcs4();
    return std::u32string(ucs4.begin(), ucs4.end());
}

// ANSI-92 patterns (typed SQL): % and _; ANSI-89 (the designer's): * ? and # for a digit. Each mode
// takes the other's wildcards literally.
bool compileLike(const QString& pattern, LikePattern& out, bool ansi89) {
    // The pattern is folded before it is parsed, so a set such as [A-Z] compares as [a-z] against
    // folded text.
    const std::u32string p = folded(pattern);
    for (size_t i = 0; i < p.size(); ++i) {
        LikeItem item;
        item.kind = LikeItem::Char;
        const char32_t c = p[i];
        // The wildcard characters depend on the mode. In ANSI-92 a '*' falls through to a literal
        // Char, and in ANSI-89 a '%' does.
        if (c == (ansi89 ? U'*' : U'%')) {
            item.kind = LikeItem::Any;
        } else if (c == (ansi89 ? U'?' : U'_')) {
            item.kind = LikeItem::One;
        } else if (ansi89 && c == U'#') {
            item.kind = LikeItem::Digit;
        } else if (c == U'[') {
            const size_t close = p.find(U']', i + 1);
            if (close == std::u32string::npos)
                return false;
            item.kind = LikeItem::Set;
            size_t j = i + 1;
            // '!' negates only when more follows it inside the brackets, so "[!]" is a set that
            // holds '!' itself.
            if (j < close && p[j] == U'!' && close > j + 1) {
                item.negated = true;
                ++j;
            }
            for (; j < close; ++j) {
                // A range needs a character after the '-' before the ']'. Thus "[a-]" holds 'a'
                // and '-' literally, and a reversed range such as "[z-a]" rejects the pattern.
                if (j + 2 < close && p[j + 1] == U'-') {
                    if (p[j] > p[j + 2])
                        return false;
                    item.ranges.emplace_back(p[j], p[j + 2]);
                    j += 2;
                } else {
                    item.ranges.emplace_back(p[j], p[j]);
                }
            }
            // Moves past the ']'. An empty "[]" gives a set with no ranges, which never matches.
            i = close;
        } else {
            item.ch = c;
        }
        out.push_back(std::move(item));
    }
    return true;
}

// Any is not handled here and returns false; likeMatch deals with it before calling this.
bool matchOne(const LikeItem& item, char32_t c) {
    switch (item.kind) {
    case LikeItem::Char:
        return item.ch == c;
    case LikeItem::One:
        return true;
    case LikeItem::Digit:
        return c >= U'0' && c <= U'9';
    case LikeItem::Set: {
        bool in = false;
        for (const auto& r : item.ranges)
            if (c >= r.first && c <= r.second)
                in = true;
        return in != item.negated;
    }
    case LikeItem::Any:
        break;
    }
    return false;
}

// Wildcard matching with one backtrack point: linear in practice, never exponential.
bool likeMatch(const LikePattern& p, const std::u32string& s) {
    // starP remembers the latest Any and starS the text position where it began. On a mismatch the
    // Any absorbs one more character and matching resumes after it. For example, "a*c" against
    // "abbc" retries at b and b until it reaches c.
    size_t pi = 0, si = 0, starP = std::string::npos, starS = 0;
    while (si < s.size()) {
        if (pi < p.size() && p[pi].kind == LikeItem::Any) {
            starP = pi++;
            starS = si;
        } else if (pi < p.size() && matchOne(p[pi], s[si])) {
            ++pi;
            ++si;
        } else if (starP != std::string::npos) {
            pi = starP + 1;
            si = ++starS;
        } else {
            return false;
        }
    }
    // Trailing Any items match the empty rest, so "abc*" matches "abc"; any other item left over
    // means no match.
    while (pi < p.size() && p[pi].kind == LikeItem::Any)
        ++pi;
    return pi == p.size();
}

// Null on either side gives Null, as for SQLite's own comparisons.
void fnLike(sqlite3_context* ctx, int, sqlite3_value** argv) {
    if (isNull(argv[0]) || isNull(argv[1])) {
        sqlite3_result_null(ctx);
        return;
    }
    // Only the jet_like89 registration has user data starting with '8'. "Like" and "ALike" start
    // with other letters and use ANSI-92 wildcards.
    const bool ansi89 =
        sqlite3_user_data(ctx) != nullptr && *static_cast<const char*>(sqlite3_user_data(ctx)) == '8';
    // Aux data in slot 1 is tied to the pattern argument. SQLite keeps it across rows while that
    // argument stays constant, so the pattern is compiled once per statement instead of once per
    // row.
    auto* pattern = static_cast<LikePattern*>(sqlite3_get_auxdata(ctx, 1));
    if (!pattern) {
        auto* compiled = new LikePattern;
        if (!compileLike(textOf(argv[1]), *compiled, ansi89)) {
            delete compiled;
            sqlite3_result_error(ctx, "Invalid pattern string in Like", -1);
            return;
        }
        // SQLite owns the compiled pattern from here and frees it through this deleter when it
        // drops it.
        sqlite3_set_auxdata(ctx, 1, compiled, [](void* p) { delete static_cast<LikePattern*>(p); });
        pattern = static_cast<LikePattern*>(sqlite3_get_auxdata(ctx, 1));
        if (!pattern) { // SQLite may drop it at once; use it for this row anyway
            LikePattern local;
            compileLike(textOf(argv[1]), local, ansi89);
            sqlite3_result_int(ctx, likeMatch(local, folded(textOf(argv[0]))));
            return;
        }
    }
    // A plain truth value, like SQLite's own comparisons.
    sqlite3_result_int(ctx, likeMatch(*pattern, folded(textOf(argv[0]))));
}

// Access's General sort order: ICU's ordering with case ignored, accented letters beside their base
// letter. Texts equal but for case are equal, as for =; texts the collator finds equal but that
// differ otherwise (accents at a level it ignores, ignorable characters) are told apart by their
// case-folded code points, so the order stays total and = keeps its meaning.
const QCollator& generalSortOrder() {
    // One collator per thread, built on first use, with English (US) rules and case ignored.
    thread_local const QCollator collator = [] {
        QCollator c(QLocale(QLocale::English, QLocale::UnitedStates));
        c.setCaseSensitivity(Qt::CaseInsensitive);
        return c;
    }();
    return collator;
}

int collateWide(QStringView a, QStringView b) {
    // Texts equal apart from case are equal without consulting ICU, so "abc" and "ABC" give 0.
    // Other ties the collator reports are broken by case-insensitive UTF-16 order, so no two texts
    // that = tells apart compare as equal.
    const int folded = a.compare(b, Qt::CaseInsensitive);
    if (folded == 0)
        return 0;
    const int c = generalSortOrder().compare(a, b);
    if (c != 0)
        return c < 0 ? -1 : 1;
    return folded < 0 ? -1 : 1;
}

// Printable ASCII by its place in the General sort order, case folded (0: not printable ASCII). Each
// such character weighs one place of its own there, so two texts of them compare as their ranks do,
// character by character, and ICU is left out.
struct AsciiRanks {
    // Indexed by ASCII code. 0 marks a character without a rank (controls, DEL and every code from
    // 0x7F up), which sends the comparison to the collator.
    unsigned char rank[128] = {};
};

const AsciiRanks& asciiRanks() {
    thread_local const AsciiRanks ranks = [] {
        AsciiRanks r;
        std::vector<char16_t> chars;
        // The 69 printable characters other than A-Z are ordered by the collator. Ranks are given
        // by position, so each gets a place of its own, and stable_sort keeps code order between
        // any the collator ties.
        for (char16_t c = 0x20; c < 0x7f; ++c)
            if (!(c >= u'A' && c <= u'Z'))
                chars.push_back(c);
        std::stable_sort(chars.begin(), chars.end(), [](char16_t x, char16_t y) {
            return generalSortOrder().compare(QStringView(&x, 1), QStringView(&y, 1)) < 0;
        });
        for (size_t i = 0; i < chars.size(); ++i)
            r.rank[chars[i]] = static_cast<unsigned char>(i + 1);
        // Capitals take the rank of their lower-case letter, which makes the fast path case-blind,
        // just as collateWide is.
        for (char c = 'A'; c <= 'Z'; ++c)
            r.rank[static_cast<unsigned char>(c)] = r.rank[static_cast<unsigned char>(c - 'A' + 'a')];
        return r;
    }();
    return ranks;
}

// The collation over SQLite's UTF-8 text: texts of printable ASCII (most keys) by their ranks without
// conversion, others through UTF-16 and the collator.
int collateText(void*, int n1, const void* s1, int n2, const void* s2) {
    // SQLite passes byte counts and unterminated UTF-8, so every loop here is bounded by n1 and
    // n2.
    const auto* a = static_cast<const unsigned char*>(s1);
    const auto* b = static_cast<const unsigned char*>(s2);
    const unsigned char* rank = asciiRanks().rank;
    // Both texts are plain ASCII from FROM on: nothing there can weigh in at another level.
    auto plainFrom = [&](int from) {
        for (int k = from; k < n1; ++k)
            if (a[k] >= 0x80 || !rank[a[k]])
                return false;
        for (int k = from; k < n2; ++k)
            if (b[k] >= 0x80 || !rank[b[k]])
                return false;
        return true;
    };
    // Walks both texts while each character is printable ASCII with a rank, and stops at the first
    // byte that needs the collator.
    const int n = std::min(n1, n2);
    int i = 0;
    for (; i < n; ++i) {
        const unsigned char x = a[i], y = b[i];
        if (x >= 0x80 || y >= 0x80 || !rank[x] || !rank[y])
            break;
        if (rank[x] != rank[y]) {
            // The first difference decides, unless something after it is not plain ASCII and may
            // weigh in at another level: then the whole texts go to the collator.
            if (plainFrom(i))
                return rank[x] < rank[y] ? -1 : 1;
            break;
        }
    }
    // One text is a prefix of the other, ignoring case. The shorter sorts first, so "ab" < "abc",
    // and "Abc" equals "aBC".
    if (i == n) {
        // One is a prefix of the other, ignoring case.
        if (plainFrom(i))
            return n1 == n2 ? 0 : n1 < n2 ? -1 : 1;
    }
    // Reused buffers per thread, so that the slow path does not allocate two new strings on every
    // comparison.
    thread_local QString wideA, wideB;
    wideA = QString::fromUtf8(reinterpret_cast<const char*>(a), n1);
    wideB = QString::fromUtf8(reinterpret_cast<const char*>(b), n2);
    return collateWide(wideA, wideB);
}

// ---- text functions ----

#define NULL_IN_NULL_OUT                                                                                     \
    if (anyNull(argc, argv)) {                                                                               \
        sqlite3_result_null(ctx);                                                                            \
        return;                                                                                              \
    }

// Counts UTF-16 units, so a character outside the Basic Multilingual Plane counts as 2. A number
// is measured as its text: Len(123) is 3.
void fnLen(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
    NULL_IN_NULL_OUT
    sqlite3_result_int64(ctx, textOf(argv[0]).size());
}

void fnLeftRight(sqlite3_context* ctx, int argc, sqlite3_value** argv, bool left) {
    // A Null text with a given count returns Null. A Null count is reported instead, as Invalid
    // use of Null from intArg.
    if (isNull(argv[0]) && !isNull(argv[1])) {
        sqlite3_result_null(ctx);
        return;
    }
    (void)argc;
    qint64 n;
    // A negative count is an invalid call. A count larger than the text returns the whole text.
    if (!intArg(ctx, argv[1], n, 0))
        return;
    const QString s = textOf(argv[0]);
    resultText(ctx, left ? s.left(n) : s.right(n));
}
void fnLeft(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
    fnLeftRight(ctx, argc, argv, true);
}
void fnRight(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
    fnLeftRight(ctx, argc, argv, false);
}

void fnMid(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
    // Start must be at least 1 and length at least 0. The length -1 stands for "to the end", which
    // QString::mid also takes as the rest. Both numbers are checked before the text, so Mid(Null,
    // 0) is an error, not Null.
    qint64 start, len = -1;
    if (!intArg(ctx, argv[1], start, 1) || (argc > 2 && !intArg(ctx, argv[2], len, 0)))
        return;
    if (isNull(argv[0])) {
        sqlite3_result_null(ctx);
        return;
    }
    // A start past the end returns the empty text.
    resultText(ctx, textOf(argv[0]).mid(start - 1, len));
}

void fnInStr(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
    // InStr([start,] text, sought [, compare]); a comparison in a query ignores case by default.
    qint64 start = 1;
    int i = 0;
    if (argc >= 3) {
        if (!intArg(ctx, argv[0], start, 1))
            return;
        i = 1;
    }
    Qt::CaseSensitivity cs = Qt::CaseInsensitive;
    // The compare argument is read only in the four-argument form.
    if (argc == 4 && !compareArg(ctx, argv[3], cs))
        return;
    if (isNull(argv[i]) || isNull(argv[i + 1])) {
        sqlite3_result_null(ctx);
        return;
    }
    const QString s = textOf(argv[i]), sought = textOf(argv[i + 1]);
    // A start past the end gives 0. An empty sought text is found at the start itself, for example
    // InStr(3, "abc", "") is 3.
    if (start > s.size()) {
        sqlite3_result_int(ctx, 0);
        return;
    }
    if (sought.isEmpty()) {
        sqlite3_result_int64(ctx, start);
        return;
    }
    // For example, InStr(2, "abcabc", "c") searches from index 1, finds index 2 and returns 3; not
    // found gives -1 + 1 = 0.
    sqlite3_result_int64(ctx, s.indexOf(sought, start - 1, cs) + 1);
}

void fnInStrRev(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
    // -1, the default, means "from the end"; 0 is an invalid call. Unlike InStr, the comparison
    // here is case-sensitive by default.
    qint64 start = -1;
    if (argc >= 3 && !intArg(ctx, argv[2], start, -1))
        return;
    if (start == 0)
        FAIL(kInvalidCall);
    Qt::CaseSensitivity cs = Qt::CaseSensitive;
    if (argc == 4 && !compareArg(ctx, argv[3], cs))
        return;
    if (isNull(argv[0]) || isNull(argv[1])) {
        sqlite3_result_null(ctx);
        return;
    }
    const QString s = textOf(argv[0]), sought = textOf(argv[1]);
    if (start == -1)
        start = s.size();
    if (start > s.size()) {
        sqlite3_result_int(ctx, 0);
        return;
    }
    if (sought.isEmpty()) {
        sqlite3_result_int64(ctx, start);
        return;
    }
    // from is the last index at which a match can begin and still end at or before start. For
    // InStrRev("abcabc", "bc"), start is 6 and from is 4, so the match at index 4 gives 5.
    const qsizetype from = start - sought.size();
    sqlite3_result_int64(ctx, from < 0 ? 0 : s.lastIndexOf(sought, from, cs) + 1);
}

void fnUCase(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
    NULL_IN_NULL_OUT
    resultText(ctx, textOf(argv[0]).toUpper());
}
void fnLCase(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
    NULL_IN_NULL_OUT
    resultText(ctx, textOf(argv[0]).toLower());
}

// Access trims spaces only, not tabs or line breaks.
void trim(sqlite3_context* ctx, int argc, sqlite3_value** argv, bool left, bool right) {
    // Only U+0020 is removed. Tabs and line breaks stay, because QString::trimmed is not used
    // here.
    NULL_IN_NULL_OUT
    const QString s = textOf(argv[0]);
    qsizetype b = 0, e = s.size();
    while (left && b < e && s[b] == QLatin1Char(' '))
        ++b;
    while (right && e > b && s[e - 1] == QLatin1Char(' '))
        --e;
    resultText(ctx, s.mid(b, e - b));
}
void fnTrim(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
    trim(ctx, argc, argv, true, true);
}
void fnLTrim(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
    trim(ctx, argc, argv, true, false);
}
void fnRTrim(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
    trim(ctx, argc, argv, false, true);
}

void fnSpace(sqlite3_context* ctx, int, sqlite3_value** argv) {
    qint64 n;
    // The size is checked before QString allocates n characters, so Space(1e9) fails at once
    // instead of building the text.
    if (!intArg(ctx, argv[0], n, 0) || !fitsText(ctx, n))
        return;
    resultText(ctx, QString(n, QLatin1Char(' ')));
}

// The count is checked before the character, so a bad count is reported even when the character is
// Null.
void fnString(sqlite3_context* ctx, int, sqlite3_value** argv) {
    qint64 n;
    if (!intArg(ctx, argv[0], n, 0) || !fitsText(ctx, n))
        return;
    if (isNull(argv[1])) {
        sqlite3_result_null(ctx);
        return;
    }
    QChar c;
    // A text argument contributes its first UTF-16 unit; an empty text is an invalid call.
    if (isText(argv[1])) {
        const QString s = textOf(argv[1]);
        if (s.isEmpty())
            FAIL(kInvalidCall);
        c = s[0];
    } else {
        qint64 code;
        if (!intArg(ctx, argv[1], code, 0, 0xFFFF))
            return;
        // A numeric code goes through the 1252 table after mod 256, so 321 gives the same
        // character as 65, "A".
        c = QChar(from1252(int(code % 256)));
    }
    resultText(ctx, QString(n, c));
}

void fnReplace(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
    // start defaults to 1, count to -1 (every match) and the comparison to binary.
    qint64 start = 1, count = -1;
    Qt::CaseSensitivity cs = Qt::CaseSensitive;
    if ((argc > 3 && !intArg(ctx, argv[3], start, 1)) || (argc > 4 && !intArg(ctx, argv[4], count, -1)) ||
        (argc > 5 && !compareArg(ctx, argv[5], cs)))
        return;
    // Only the first three arguments can make the result Null, and the numeric options are
    // validated before them.
    if (anyNull(3, argv)) {
        sqlite3_result_null(ctx);
        return;
    }
    const QString s = textOf(argv[0]), find = textOf(argv[1]), with = textOf(argv[2]);
    // Like Access, the result begins at `start`.
    QString rest = s.mid(start - 1);
    // An empty find text, or a count of 0, returns the trimmed rest unchanged.
    if (find.isEmpty() || count == 0) {
        resultText(ctx, rest);
        return;
    }
    // The result's size first: a replacement longer than what it replaces may grow it past the limit.
    if (with.size() > find.size()) {
        qint64 hits = 0;
        for (qsizetype at = rest.indexOf(find, 0, cs); at >= 0 && (count < 0 || hits < count);
             at = rest.indexOf(find, at + find.size(), cs))
            ++hits;
        if (!fitsText(ctx, rest.size() + hits * (with.size() - find.size())))
            return;
    }
    QString out;
    qsizetype at = 0;
    // Matches never overlap, because searching resumes after each one: Replace("aaa", "aa", "b")
    // gives "ba".
    for (qint64 done = 0; count < 0 || done < count; ++done) {
        const qsizetype hit = rest.indexOf(find, at, cs);
        if (hit < 0)
            break;
        out += QStringView(rest).mid(at, hit - at);
        out += with;
        at = hit + find.size();
    }
    out += QStringView(rest).mid(at);
    resultText(ctx, out);
}

void fnStrComp(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
    // Ignores case unless a compare argument of 0 is given. The sign of QString::compare becomes
    // -1, 0 or 1.
    Qt::CaseSensitivity cs = Qt::CaseInsensitive;
    if (argc > 2 && !compareArg(ctx, argv[2], cs))
        return;
    if (isNull(argv[0]) || isNull(argv[1])) {
        sqlite3_result_null(ctx);
        return;
    }
    const int c = textOf(argv[0]).compare(textOf(argv[1]), cs);
    sqlite3_result_int(ctx, c < 0 ? -1 : c > 0 ? 1 : 0);
}

void fnStrReverse(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
    NULL_IN_NULL_OUT
    const QList<uint> u = textOf(argv[0]).toUcs4();
    QString out;
    for (auto it = u.rbegin(); it != u.rend(); ++it)
        out += QString::fromUcs4(reinterpret_cast<const char32_t*>(&*it), 1);
    resultText(ctx, out);
}

// Only the first UTF-16 unit is used. Asc maps it through 1252, where a character outside that
// code page gives 63; AscW returns the unit itself.
void asc(sqlite3_context* ctx, sqlite3_value** argv, bool wide) {
    if (isNull(argv[0]))
        FAIL(kInvalidNull);
    const QString s = textOf(argv[0]);
    if (s.isEmpty())
        FAIL(kInvalidCall);
    sqlite3_result_int(ctx, wide ? s[0].unicode() : to1252(s[0].unicode()));
}
void fnAsc(sqlite3_context* ctx, int, sqlite3_value** argv) {
    asc(ctx, argv, false);
}
void fnAscW(sqlite3_context* ctx, int, sqlite3_value** argv) {
    asc(ctx, argv, true);
}

void fnChr(sqlite3_context* ctx, int, sqlite3_value** argv) {
    qint64 code;
    // Chr takes 0..255 and maps 128..159 through the 1252 table, while ChrW below takes any UTF-16
    // unit up to 0xFFFF as it is.
    if (!intArg(ctx, argv[0], code, 0, 255))
        return;
    resultText(ctx, QString(QChar(from1252(int(code)))));
}
void fnChrW(sqlite3_context* ctx, int, sqlite3_value** argv) {
    qint64 code;
    if (!intArg(ctx, argv[0], code, 0, 0xFFFF))
        return;
    resultText(ctx, QString(QChar(char16_t(code))));
}

// ---- conversions ----

// Val reads the leading number and ignores every space, as Access does.
void fnVal(sqlite3_context* ctx, int, sqlite3_value** argv) {
    // Null is an error here, not Null.
    if (isNull(argv[0]))
        FAIL(kInvalidNull);
    if (!isText(argv[0])) {
        double d;
        // Integers and reals always convert, and resultNumber keeps a whole number as an integer.
        toNumber(argv[0], d);
        resultNumber(ctx, d);
        return;
    }
    QString s = textOf(argv[0]);
    // Whitespace is removed everywhere, not just at the ends, so "1 2 3" reads as 123.
    s.remove(QLatin1Char(' ')).remove(QLatin1Char('\t')).remove(QLatin1Char('\n')).remove(QLatin1Char('\r'));
    // Hex or octal digits are read up to the first character outside the base: "&H1FZ" gives 31.
    // Any other letter after '&' gives 0.
    if (s.size() > 1 && s[0] == QLatin1Char('&')) {
        const QChar k = s[1].toUpper();
        const int base = k == QLatin1Char('H') ? 16 : k == QLatin1Char('O') ? 8 : 0;
        qsizetype j = 2;
        while (base && j < s.size() && QStringView(u"0123456789ABCDEF").left(base).contains(s[j].toUpper()))
            ++j;
        bool ok = false;
        const qlonglong v = base ? s.mid(2, j - 2).toLongLong(&ok, base) : 0;
        resultNumber(ctx, ok ? double(v) : 0);
        return;
    }
    // An optional sign, then digits with at most one '.', so "12.5.3" gives 12.5 and "abc" gives
    // 0.
    qsizetype j = 0;
    if (j < s.size() && (s[j] == QLatin1Char('-') || s[j] == QLatin1Char('+')))
        ++j;
    bool digits = false, dot = false;
    for (; j < s.size(); ++j) {
        if (s[j].isDigit() && s[j].unicode() < 128)
            digits = true;
        else if (s[j] == QLatin1Char('.') && !dot)
            dot = true;
        else
            break;
    }
    // An exponent may use E or D, and D becomes 'e' for the C-locale parser, so "1D3" gives 1000.
    // A letter without a digit after it is left out, and "2e" gives 2.
    if (digits && j < s.size() &&
        (s[j] == QLatin1Char('e') || s[j] == QLatin1Char('E') || s[j] == QLatin1Char('d') ||
         s[j] == QLatin1Char('D'))) {
        qsizetype k = j + 1;
        if (k < s.size() && (s[k] == QLatin1Char('-') || s[k] == QLatin1Char('+')))
            ++k;
        if (k < s.size() && s[k].isDigit()) {
            s[j] = QLatin1Char('e');
            j = k;
            while (j < s.size() && s[j].isDigit() && s[j].unicode() < 128)
                ++j;
        }
    }
    bool ok = false;
    // Without a digit, or when parsing fails, the value is 0, never an error.
    const double d = digits ? QLocale::c().toDouble(QStringView(s).left(j), &ok) : 0;
    resultNumber(ctx, ok ? d : 0);
}

void fnStr(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
    // Zero and positive numbers get a leading space where a minus sign would stand: Str(5) is " 5"
    // and Str(-5) is "-5".
    NULL_IN_NULL_OUT
    double d;
    if (!numberArg(ctx, argv[0], d))
        return;
    const QString s = NumberToText(d);
    resultText(ctx, d >= 0 ? QLatin1Char(' ') + s : s);
}

void fnCStr(sqlite3_context* ctx, int, sqlite3_value** argv) {
    // Null is an error; any other value becomes its textOf text, and a number gets no leading
    // space, unlike Str.
    if (isNull(argv[0]))
        FAIL(kInvalidNull);
    resultText(ctx, textOf(argv[0]));
}

// Rounds half to even before the range check: CInt(2.5) is 2, and CInt(32767.5) rounds to 32768
// and overflows.
void convertInt(sqlite3_context* ctx, sqlite3_value** argv, double lo, double hi) {
    double d;
    if (!numberArg(ctx, argv[0], d))
        return;
    d = RoundHalfEven(d);
    if (d < lo || d > hi)
        FAIL(kOverflow);
    sqlite3_result_int64(ctx, qint64(d));
}
void fnCInt(sqlite3_context* ctx, int, sqlite3_value** argv) {
    convertInt(ctx, argv, -32768, 32767);
}
void fnCLng(sqlite3_context* ctx, int, sqlite3_value** argv) {
    convertInt(ctx, argv, -2147483648.0, 2147483647.0);
}

void fnCSng(sqlite3_context* ctx, int, sqlite3_value** argv) {
    double d;
    if (!numberArg(ctx, argv[0], d))
        return;
    // Values beyond the largest float overflow. The rest are cut to seven significant digits, so
    // CSng(1/3) gives 0.3333333.
    if (std::fabs(d) > std::numeric_limits<float>::max())
        FAIL(kOverflow);
    // Single precision keeps about 7 significant digits.
    resultNumber(ctx, QString::number(float(d), 'g', 7).toDouble());
}

void fnCDbl(sqlite3_context* ctx, int, sqlite3_value** argv) {
    double d;
    // Always returns a real, so CDbl(3) is 3.0, not the integer 3.
    if (numberArg(ctx, argv[0], d))
        sqlite3_result_double(ctx, d);
}

void fnCCur(sqlite3_context* ctx, int, sqlite3_value** argv) {
    double d;
    if (!numberArg(ctx, argv[0], d))
        return;
    // The bound is the Currency range of about 922 trillion; the conversion itself is done by
    // ToCurrency.
    if (std::fabs(d) > 922337203685477.0)
        FAIL(kOverflow);
    sqlite3_result_double(ctx, ToCurrency(d));
}

void fnCBool(sqlite3_context* ctx, int, sqlite3_value** argv) {
    if (isNull(argv[0]))
        FAIL(kInvalidNull);
    // Trimmed text equal to true, yes or on, or false, no or off, is read in any case. Other text
    // must be a number, and "abc" gives Type mismatch.
    if (isText(argv[0])) {
        const QString s = textOf(argv[0]).trimmed();
        for (const char* t : {"true", "yes", "on"})
            if (s.compare(QLatin1StringView(t), Qt::CaseInsensitive) == 0) {
                resultBool(ctx, true);
                return;
            }
        for (const char* f : {"false", "no", "off"})
            if (s.compare(QLatin1StringView(f), Qt::CaseInsensitive) == 0) {
                resultBool(ctx, false);
                return;
            }
    }
    double d;
    if (numberArg(ctx, argv[0], d))
        resultBool(ctx, d != 0);
}

void fnCDate(sqlite3_context* ctx, int, sqlite3_value** argv) {
    // Numbers are read as serials and text is parsed; resultDate then applies the year range
    // 100..9999.
    if (isNull(argv[0]))
        FAIL(kInvalidNull);
    QDateTime dt;
    if (dateArg(ctx, argv[0], dt))
        resultDate(ctx, dt);
}

void fnIsNumeric(sqlite3_context* ctx, int, sqlite3_value** argv) {
    double d;
    QDateTime dt;
    // Stored-date text is not numeric. Other text must pass textToNumber, so " &H1F " counts, and
    // integers and reals always count. Null is False, not Null.
    const bool numeric = !isNull(argv[0]) && !isStoredDate(argv[0], dt) &&
                         (isText(argv[0]) ? textToNumber(textOf(argv[0]), d) : true);
    resultBool(ctx, numeric);
}

void fnIsDate(sqlite3_context* ctx, int, sqlite3_value** argv) {
    QDateTime dt;
    // Only text can be a date here; a number gives False even when it would be a valid serial.
    resultBool(ctx, isText(argv[0]) && ParseDateText(textOf(argv[0]), dt));
}

// ---- numbers ----

void unaryMath(sqlite3_context* ctx, int argc, sqlite3_value** argv, double (*f)(double)) {
    NULL_IN_NULL_OUT
    double d;
    if (!numberArg(ctx, argv[0], d))
        return;
    // An integer given to Int or Fix is returned unchanged, which avoids passing a large qint64
    // through a double. Abs still goes through f, and resultNumber turns whole results back into
    // integers below 9e15.
    if (sqlite3_value_type(argv[0]) == SQLITE_INTEGER && (f == static_cast<double (*)(double)>(std::floor) ||
                                                          f == static_cast<double (*)(double)>(std::trunc))) {
        sqlite3_result_int64(ctx, sqlite3_value_int64(argv[0]));
        return;
    }
    resultNumber(ctx, f(d));
}
void fnInt(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
    unaryMath(ctx, argc, argv, std::floor);
}
void fnFix(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
    unaryMath(ctx, argc, argv, std::trunc);
}
void fnAbs(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
    unaryMath(ctx, argc, argv, std::fabs);
}

void fnSgn(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
    NULL_IN_NULL_OUT
    double d;
    // Sign as -1, 0 or 1 on the converted value, so text such as "-3" gives -1.
    if (numberArg(ctx, argv[0], d))
        sqlite3_result_int(ctx, d > 0 ? 1 : d < 0 ? -1 : 0);
}

void fnRound(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
    // A Null number gives Null, while a Null digits argument is an error from intArg.
    if (isNull(argv[0])) {
        sqlite3_result_null(ctx);
        return;
    }
    double d;
    qint64 digits = 0;
    if (!numberArg(ctx, argv[0], d) || (argc > 1 && !intArg(ctx, argv[1], digits, 0, 22)))
        return;
    // Digits may be 0..22. Round(3.5) gives 4 and Round(2.5) gives 2. With digits above 0 the
    // result stays a real even when it is whole.
    const double r = RoundHalfEven(d, int(digits));
    if (digits == 0)
        resultNumber(ctx, r);
    else
        sqlite3_result_double(ctx, r);
}

void fnSqr(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
    NULL_IN_NULL_OUT
    double d;
    if (!numberArg(ctx, argv[0], d))
        return;
    // A negative number is an invalid call rather than NaN.
    if (d < 0)
        FAIL(kInvalidCall);
    sqlite3_result_double(ctx, std::sqrt(d));
}

void fnExp(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
    NULL_IN_NULL_OUT
    double d;
    if (!numberArg(ctx, argv[0], d))
        return;
    const double r = std::exp(d);
    // Large inputs such as Exp(710) exceed the double range and become Overflow.
    if (!std::isfinite(r))
        FAIL(kOverflow);
    sqlite3_result_double(ctx, r);
}

void fnLog(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
    NULL_IN_NULL_OUT
    double d;
    if (!numberArg(ctx, argv[0], d))
        return;
    // Zero and negative numbers are invalid calls.
    if (d <= 0)
        FAIL(kInvalidCall);
    sqlite3_result_double(ctx, std::log(d));
}

void fnRnd(sqlite3_context* ctx, int, sqlite3_value**) {
    // Any argument is ignored and each call draws a new value. The function is registered without
    // the deterministic flag, so SQLite does not reuse one result for several rows.
    sqlite3_result_double(ctx, QRandomGenerator::global()->generateDouble());
}

// ---- dates ----

QDateTime nowLocal() {
    // Keeps the local clock reading to the whole second and labels it UTC, as every date built in
    // this file is labelled.
    const QDateTime now = QDateTime::currentDateTime();
    return QDateTime(now.date(), QTime(now.time().hour(), now.time().minute(), now.time().second()), Qt::UTC);
}

void fnDate(sqlite3_context* ctx, int, sqlite3_value**) {
    // Date is today at midnight; Time is the current time on the serial zero day, the same day
    // generalDate treats as "no date".
    resultDate(ctx, QDateTime(nowLocal().date(), QTime(0, 0), Qt::UTC));
}
void fnTime(sqlite3_context* ctx, int, sqlite3_value**) {
    resultDate(ctx, QDateTime(QDate(1899, 12, 30), nowLocal().time(), Qt::UTC));
}
void fnNow(sqlite3_context* ctx, int, sqlite3_value**) {
    resultDate(ctx, nowLocal());
}

// Weekday number with `firstDay` (1 = Sunday ... 7 = Saturday) counted as 1.
int weekday(const QDate& d, int firstDay) {
    // Qt numbers Monday 1 to Sunday 7, and %7+1 turns that into Sunday 1 to Saturday 7. A
    // Wednesday (Qt 3) becomes 4; with firstDay 2 (Monday) it is (4 - 2 + 7) % 7 + 1 = 3.
    const int sundayBased = d.dayOfWeek() % 7 + 1; // Sunday 1 ... Saturday 7
    return (sundayBased - firstDay + 7) % 7 + 1;
}

bool firstDayArg(sqlite3_context* ctx, int argc, sqlite3_value** argv, int index, int& firstDay) {
    // A missing or Null argument means Sunday. 0 is also taken as Sunday, and values outside 0..7
    // are errors.
    firstDay = 1;
    if (argc <= index || isNull(argv[index]))
        return true;
    qint64 v;
    if (!intArg(ctx, argv[index], v, 0, 7))
        return false;
    firstDay = v == 0 ? 1 : int(v);
    return true;
}

void datePartOf(sqlite3_context* ctx, int argc, sqlite3_value** argv, int part) {
    NULL_IN_NULL_OUT
    QDateTime dt;
    if (!dateArg(ctx, argv[0], dt))
        return;
    // Indexed by part: 0 year, 1 month, 2 day, 3 hour, 4 minute, 5 second.
    const int values[] = {dt.date().year(), dt.date().month(),  dt.date().day(),
                          dt.time().hour(), dt.time().minute(), dt.time().second()};
    sqlite3_result_int(ctx, values[part]);
}
void fnYear(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
    datePartOf(ctx, argc, argv, 0);
}
void fnMonth(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
    datePartOf(ctx, argc, argv, 1);
}
void fnDay(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
    datePartOf(ctx, argc, argv, 2);
}
void fnHour(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
    datePartOf(ctx, argc, argv, 3);
}
void fnMinute(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
    datePartOf(ctx, argc, argv, 4);
}
void fnSecond(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
    datePartOf(ctx, argc, argv, 5);
}

void fnWeekday(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
    // Null returns Null; an invalid date or first-day argument sets an error instead.
    if (isNull(argv[0])) {
        sqlite3_result_null(ctx);
        return;
    }
    QDateTime dt;
    int firstDay;
    if (!dateArg(ctx, argv[0], dt) || !firstDayArg(ctx, argc, argv, 1, firstDay))
        return;
    sqlite3_result_int(ctx, weekday(dt.date(), firstDay));
}

// Two-digit years as Access reads them.
qint64 fullYear(qint64 y) {
    // 0..29 becomes 2000..2029 and 30..99 becomes 1930..1999. Other values pass unchanged, and
    // negative years then fail the range check in DateSerial.
    return y >= 0 && y < 30 ? 2000 + y : y >= 30 && y < 100 ? 1900 + y : y;
}

void fnDateSerial(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
    NULL_IN_NULL_OUT
    qint64 y, m, d;
    if (!intArg(ctx, argv[0], y) || !intArg(ctx, argv[1], m) || !intArg(ctx, argv[2], d))
        return;
    y = fullYear(y);
    // Bounds the counts before Qt's date arithmetic. A month of 14 gives February of the next
    // year, and a day of 0 gives the last day of the month before.
    if (y < 100 || y > 9999 || std::llabs(m) > 120000 || std::llabs(d) > 4000000)
        FAIL(kInvalidCall);
    // Months and days past their range roll over, as in Access.
    const QDate date = QDate(int(y), 1, 1).addMonths(int(m - 1)).addDays(d - 1);
    resultDate(ctx, QDateTime(date, QTime(0, 0), Qt::UTC));
}

void fnTimeSerial(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
    NULL_IN_NULL_OUT
    qint64 h, m, s;
    if (!intArg(ctx, argv[0], h) || !intArg(ctx, argv[1], m) || !intArg(ctx, argv[2], s))
        return;
    QDateTime dt;
    // The sum becomes a fraction of a day. TimeSerial(25, 0, 0) is 25/24, one day plus an hour;
    // negative parts subtract.
    if (!SerialToDate((h * 3600.0 + m * 60.0 + s) / 86400.0, dt))
        FAIL(kOverflow);
    resultDate(ctx, dt);
}

void fnDateValue(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
    NULL_IN_NULL_OUT
    QDateTime dt;
    if (dateArg(ctx, argv[0], dt))
        resultDate(ctx, QDateTime(dt.date(), QTime(0, 0), Qt::UTC));
}

void fnTimeValue(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
    NULL_IN_NULL_OUT
    QDateTime dt;
    if (dateArg(ctx, argv[0], dt))
        resultDate(ctx, QDateTime(QDate(1899, 12, 30), dt.time(), Qt::UTC));
}

// The order must match the names table in intervalOf, because the index found there is cast
// straight to this enum.
enum class Interval { Year, Quarter, Month, DayOfYear, Day, Weekday, Week, Hour, Minute, Second, Bad };

Interval intervalOf(sqlite3_value* v) {
    // Trimmed and case-blind. The names yyyy, q, m, y, d, w, ww, h, n and s map to Year through
    // Second, and anything else, including a Null interval, is Bad.
    const QString s = textOf(v).trimmed().toLower();
    static const char* const names[] = {"yyyy", "q", "m", "y", "d", "w", "ww", "h", "n", "s"};
    for (int i = 0; i < 10; ++i)
        if (s == QLatin1StringView(names[i]))
            return Interval(i);
    return Interval::Bad;
}

void fnDateAdd(sqlite3_context* ctx, int, sqlite3_value** argv) {
    // A Null amount or date gives Null; a Null or unknown interval text is an invalid call.
    if (isNull(argv[1]) || isNull(argv[2])) {
        sqlite3_result_null(ctx);
        return;
    }
    const Interval iv = intervalOf(argv[0]);
    if (iv == Interval::Bad)
        FAIL(kInvalidCall);
    double amount;
    QDateTime dt;
    if (!numberArg(ctx, argv[1], amount) || !dateArg(ctx, argv[2], dt))
        return;
    // Fractions are dropped toward zero, so adding 1.9 days adds 1. The 4e9 bound keeps n * 3600
    // well inside qint64.
    amount = std::trunc(amount);
    if (std::fabs(amount) > 4.0e9)
        FAIL(kInvalidCall);
    const qint64 n = qint64(amount);
    QDateTime out = dt;
    switch (iv) {
    case Interval::Year:
        // Years, quarters and months are clamped to bounds past any date resultDate accepts, so
        // too large an amount ends as Overflow, not as int overflow.
        out = dt.addYears(int(qBound(qint64(-10000), n, qint64(10000))));
        break;
    case Interval::Quarter:
        out = dt.addMonths(int(qBound(qint64(-40000), n, qint64(40000)) * 3));
        break;
    case Interval::Month:
        out = dt.addMonths(int(qBound(qint64(-120000), n, qint64(120000))));
        break;
    case Interval::DayOfYear:
    // "y" (day of year), "d" and "w" all add whole days.
    case Interval::Day:
    case Interval::Weekday:
        out = dt.addDays(n);
        break;
    case Interval::Week:
        out = dt.addDays(n * 7);
        break;
    case Interval::Hour:
        out = dt.addSecs(n * 3600);
        break;
    case Interval::Minute:
        out = dt.addSecs(n * 60);
        break;
    case Interval::Second:
        out = dt.addSecs(n);
        break;
    case Interval::Bad:
        break;
    }
    resultDate(ctx, out);
}

// Moves back to the most recent firstDay on or before d.
QDate startOfWeek(const QDate& d, int firstDay) {
    return d.addDays(-(weekday(d, firstDay) - 1));
}

// Week of the year: 1 = the week of 1 January, 2 = the first week of four days, 3 = the first full week.
int weekOfYear(const QDate& d, int firstDay, int firstWeek) {
    // The last days of December may already be week 1 of the next year.
    for (int year = d.year() + 1; year >= d.year() - 1; --year) {
        // Tries next year, then this year, then the year before, and the first week-1 start on or
        // before d wins. Week 1 begins at the start of the week holding the year's first day.
        // Under rule 2 it moves a week later when that week has fewer than four days in the new
        // year (wd 4 leaves 3), and under rule 3 whenever that first day is not the week's first
        // day.
        const QDate jan1(year, 1, 1);
        const int wd = weekday(jan1, firstDay) - 1;
        QDate week1 = jan1.addDays(-wd);
        if ((firstWeek == 2 && 7 - wd < 4) || (firstWeek == 3 && wd != 0))
            week1 = week1.addDays(7);
        if (d >= week1)
            return int(week1.daysTo(d) / 7) + 1;
    }
    return 1;
}

void fnDatePart(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
    // A Null date returns Null; only the interval, date, first-day and first-week arguments are
    // checked for errors.
    if (isNull(argv[1])) {
        sqlite3_result_null(ctx);
        return;
    }
    const Interval iv = intervalOf(argv[0]);
    if (iv == Interval::Bad)
        FAIL(kInvalidCall);
    QDateTime dt;
    int firstDay;
    qint64 firstWeek = 1;
    // First week 0 is taken as 1 by the Week case; values outside 0..3 are errors.
    if (!dateArg(ctx, argv[1], dt) || !firstDayArg(ctx, argc, argv, 2, firstDay) ||
        (argc > 3 && !isNull(argv[3]) && !intArg(ctx, argv[3], firstWeek, 0, 3)))
        return;
    const QDate d = dt.date();
    int r = 0;
    switch (iv) {
    case Interval::Year:
        r = d.year();
        break;
    case Interval::Quarter:
        r = (d.month() - 1) / 3 + 1;
        break;
    case Interval::Month:
        r = d.month();
        break;
    case Interval::DayOfYear:
        r = d.dayOfYear();
        break;
    case Interval::Day:
        r = d.day();
        break;
    case Interval::Weekday:
        r = weekday(d, firstDay);
        break;
    case Interval::Week:
        r = weekOfYear(d, firstDay, firstWeek == 0 ? 1 : int(firstWeek));
        break;
    case Interval::Hour:
        r = dt.time().hour();
        break;
    case Interval::Minute:
        r = dt.time().minute();
        break;
    case Interval::Second:
        r = dt.time().second();
        break;
    case Interval::Bad:
        break;
    }
    sqlite3_result_int(ctx, r);
}

// Counts the boundaries of the interval crossed between the two dates, as Access does.
void fnDateDiff(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
    // A Null date on either side gives Null; the interval is checked next.
    if (isNull(argv[1]) || isNull(argv[2])) {
        sqlite3_result_null(ctx);
        return;
    }
    const Interval iv = intervalOf(argv[0]);
    if (iv == Interval::Bad)
        FAIL(kInvalidCall);
    QDateTime a, b;
    int firstDay;
    if (!dateArg(ctx, argv[1], a) || !dateArg(ctx, argv[2], b) || !firstDayArg(ctx, argc, argv, 3, firstDay))
        return;
    const QDate da = a.date(), db = b.date();
    // Seconds since the serial zero day; milliseconds are dropped.
    const qint64 secsA = QDate(1899, 12, 30).daysTo(da) * 86400 + a.time().msecsSinceStartOfDay() / 1000;
    const qint64 secsB = QDate(1899, 12, 30).daysTo(db) * 86400 + b.time().msecsSinceStartOfDay() / 1000;
    // Rounds toward minus infinity, so -1 second lies in hour -1. Passing from -1 s to 0 s
    // therefore crosses one hour boundary.
    auto floorDiv = [](qint64 x, qint64 y) { return x >= 0 ? x / y : -((-x + y - 1) / y); };
    qint64 r = 0;
    switch (iv) {
    case Interval::Year:
        // Only the calendar fields are compared, so the year's last day and the next day are one
        // year apart.
        r = db.year() - da.year();
        break;
    case Interval::Quarter:
        r = (db.year() * 4 + (db.month() - 1) / 3) - (da.year() * 4 + (da.month() - 1) / 3);
        break;
    case Interval::Month:
        // Counts month boundaries: from the end of one month to the start of the next is 1.
        r = (db.year() * 12 + db.month()) - (da.year() * 12 + da.month());
        break;
    case Interval::DayOfYear:
    case Interval::Day:
        r = da.daysTo(db);
        break;
    case Interval::Weekday:
        // "w" counts whole weeks of days: 13 days give 1.
        r = da.daysTo(db) / 7;
        break;
    case Interval::Week:
        // "ww" counts firstDay boundaries crossed, by comparing the starts of the two weeks.
        r = startOfWeek(da, firstDay).daysTo(startOfWeek(db, firstDay)) / 7;
        break;
    case Interval::Hour:
        r = floorDiv(secsB, 3600) - floorDiv(secsA, 3600);
        break;
    case Interval::Minute:
        r = floorDiv(secsB, 60) - floorDiv(secsA, 60);
        break;
    case Interval::Second:
        r = secsB - secsA;
        break;
    case Interval::Bad:
        break;
    }
    sqlite3_result_int64(ctx, r);
}

// English (US) month and day names, whatever the system locale is.
const QLocale& usLocale() {
    static const QLocale locale(QLocale::English, QLocale::UnitedStates);
    return locale;
}

void fnMonthName(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
    qint64 m;
    if (!intArg(ctx, argv[0], m, 1, 12))
        return;
    // Any nonzero second argument abbreviates. Null reads as 0 through sqlite3_value_int, giving
    // the full name.
    const bool abbreviate = argc > 1 && sqlite3_value_int(argv[1]) != 0;
    resultText(ctx, usLocale().monthName(int(m), abbreviate ? QLocale::ShortFormat : QLocale::LongFormat));
}

void fnWeekdayName(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
    qint64 w;
    int firstDay;
    if (!intArg(ctx, argv[0], w, 1, 7) || !firstDayArg(ctx, argc, argv, 2, firstDay))
        return;
    const bool abbreviate = argc > 1 && sqlite3_value_int(argv[1]) != 0;
    // w counts from firstDay. With w 1 and firstDay 2 (Monday), (0 + 1) % 7 = 1, which is Qt's
    // Monday; 0 (Sunday) becomes Qt's 7.
    const int sundayBased = int((w - 1 + firstDay - 1) % 7); // 0 = Sunday
    const int qtDay = sundayBased == 0 ? 7 : sundayBased;    // Qt: 1 = Monday
    resultText(ctx, usLocale().dayName(qtDay, abbreviate ? QLocale::ShortFormat : QLocale::LongFormat));
}

// ---- Format ----

QString formatDate(const QDateTime& dt, QStringView fmt, int firstDay, int firstWeek);

// Midnight shows the date alone, and a time on the serial zero day shows the time alone. Midnight
// on that day counts as no time, so its date is shown.
QString generalDate(const QDateTime& dt) {
    const bool noTime = dt.time() == QTime(0, 0);
    const bool noDate = dt.date() == QDate(1899, 12, 30);
    if (noTime)
        return formatDate(dt, u"m/d/yyyy", 1, 1);
    if (noDate)
        return formatDate(dt, u"h:nn:ss AM/PM", 1, 1);
    return formatDate(dt, u"m/d/yyyy h:nn:ss AM/PM", 1, 1);
}

QString formatDate(const QDateTime& dt, QStringView fmt, int firstDay, int firstWeek) {
    const QDate d = dt.date();
    const QTime t = dt.time();
    const QLocale& loc = usLocale();
    QString out;
    bool afterHour = false;
    // AM/PM anywhere in the pattern makes the hours 12-hour.
    const bool twelve = fmt.contains(u"AM/PM", Qt::CaseInsensitive) ||
                        fmt.contains(u"A/P", Qt::CaseInsensitive) ||
                        fmt.contains(u"AMPM", Qt::CaseInsensitive);
    // Takes runs of the same letter in any case: "mmm" is one run of 3, and "Mm" is one run of 2.
    for (qsizetype i = 0; i < fmt.size();) {
        const QChar c = fmt[i];
        const QChar lc = c.toLower();
        qsizetype run = 1;
        while (i + run < fmt.size() && fmt[i + run].toLower() == lc)
            ++run;
        auto pad2 = [](int v) { return QStringLiteral("%1").arg(v, 2, 10, QLatin1Char('0')); };
        // Quoted text is copied as it stands; an unclosed quote runs to the end of the pattern.
        if (c == QLatin1Char('"')) {
            const qsizetype close = fmt.indexOf(QLatin1Char('"'), i + 1);
            const qsizetype end = close < 0 ? fmt.size() : close;
            out += fmt.mid(i + 1, end - i - 1);
            i = end + 1;
            continue;
        }
        // A backslash copies the next character literally; a backslash at the very end falls
        // through and is copied itself.
        if (c == QLatin1Char('\\') && i + 1 < fmt.size()) {
            out += fmt[i + 1];
            i += 2;
            continue;
        }
        // The case of the first letter decides: "AM/PM" gives "PM", "am/pm" gives "pm".
        if (fmt.mid(i, 5).compare(u"AM/PM", Qt::CaseInsensitive) == 0) {
            const bool upper = c.isUpper();
            out += t.hour() < 12 ? (upper ? u"AM" : u"am") : (upper ? u"PM" : u"pm");
            i += 5;
            continue;
        }
        if (fmt.mid(i, 4).compare(u"AMPM", Qt::CaseInsensitive) == 0) {
            // AMPM always prints upper-case AM or PM.
            out += t.hour() < 12 ? u"AM" : u"PM";
            i += 4;
            continue;
        }
        if (fmt.mid(i, 3).compare(u"A/P", Qt::CaseInsensitive) == 0) {
            const bool upper = c.isUpper();
            out += t.hour() < 12 ? (upper ? u"A" : u"a") : (upper ? u"P" : u"p");
            i += 3;
            continue;
        }
        const int hour12 = t.hour() % 12 == 0 ? 12 : t.hour() % 12;
        const int hour = twelve ? hour12 : t.hour();
        // d, dd, ddd, dddd, then ddddd for the short date and six or more for the long date.
        if (lc == QLatin1Char('d')) {
            if (run == 1)
                out += QString::number(d.day());
            else if (run == 2)
                out += pad2(d.day());
            else if (run == 3)
                out += loc.dayName(d.dayOfWeek(), QLocale::ShortFormat);
            else if (run == 4)
                out += loc.dayName(d.dayOfWeek(), QLocale::LongFormat);
            else if (run == 5)
                out += formatDate(dt, u"m/d/yyyy", firstDay, firstWeek);
            else
                out += formatDate(dt, u"dddd, mmmm d, yyyy", firstDay, firstWeek);
        } else if (lc == QLatin1Char('m')) {
            // m right after an hour means minutes.
            if (afterHour && run <= 2) {
                // Minutes only for m or mm. Since ':' and ' ' keep afterHour, "hh:mm" prints
                // minutes, while "mmm" after an hour is still a month name.
                out += run == 1 ? QString::number(t.minute()) : pad2(t.minute());
            } else if (run == 1) {
                out += QString::number(d.month());
            } else if (run == 2) {
                out += pad2(d.month());
            } else if (run == 3) {
                out += loc.monthName(d.month(), QLocale::ShortFormat);
            } else {
                out += loc.monthName(d.month(), QLocale::LongFormat);
            }
        } else if (lc == QLatin1Char('y')) {
            // y is the day of the year, yy the two-digit year, and three or more y the full year.
            if (run == 1)
                out += QString::number(d.dayOfYear());
            else if (run == 2)
                out += pad2(d.year() % 100);
            else
                out += QString::number(d.year());
        } else if (lc == QLatin1Char('q')) {
            // The run is reset so that each q prints the quarter again: "qq" prints it twice.
            out += QString::number((d.month() - 1) / 3 + 1);
            run = 1;
        } else if (lc == QLatin1Char('w')) {
            // w is the weekday number counted from firstDay; ww or longer is the week of the year.
            if (run == 1)
                out += QString::number(weekday(d, firstDay));
            else
                out += QString::number(weekOfYear(d, firstDay, firstWeek));
        } else if (lc == QLatin1Char('h')) {
            out += run == 1 ? QString::number(hour) : pad2(hour);
        } else if (lc == QLatin1Char('n')) {
            out += run == 1 ? QString::number(t.minute()) : pad2(t.minute());
        } else if (lc == QLatin1Char('s')) {
            out += run == 1 ? QString::number(t.second()) : pad2(t.second());
        } else if (lc == QLatin1Char('t') && run == 5) {
            out += formatDate(dt, u"h:nn:ss AM/PM", firstDay, firstWeek);
        } else {
            // Any other run, such as "/", "-" or a letter with no meaning, is copied unchanged.
            out += fmt.mid(i, run);
        }
        // afterHour survives only ':' and ' ', so in "h nn" or "hh:mm" the m still counts as
        // minutes.
        if (lc == QLatin1Char('h'))
            afterHour = true;
        else if (lc != QLatin1Char(':') && lc != QLatin1Char(' '))
            afterHour = false;
        i += run;
    }
    return out;
}

// One section of a number pattern such as "#,##0.00", "0%", "$#,##0.00" or "0.00E+00".
QString formatNumberSection(double v, QStringView fmt) {
    // Finds the span of digit placeholders. '.' and ',' join it once a digit has started, a '.'
    // followed by 0 or # may start it, and E+ or E- followed by 0 or # extends it. For
    // "$#,##0.00", first is 1 and last is 8, which leaves "$" as the prefix.
    qsizetype first = -1, last = -1;
    for (qsizetype i = 0; i < fmt.size(); ++i) {
        const QChar c = fmt[i];
        if (c == QLatin1Char('0') || c == QLatin1Char('#') ||
            ((c == QLatin1Char('.') || c == QLatin1Char(',')) && first >= 0)) {
            if (first < 0)
                first = i;
            last = i;
        } else if (c == QLatin1Char('.') && first < 0 && i + 1 < fmt.size() &&
                   (fmt[i + 1] == QLatin1Char('0') || fmt[i + 1] == QLatin1Char('#'))) {
            first = i;
            last = i;
        } else if ((c == QLatin1Char('E') || c == QLatin1Char('e')) && first >= 0 && i + 1 < fmt.size() &&
                   (fmt[i + 1] == QLatin1Char('+') || fmt[i + 1] == QLatin1Char('-'))) {
            last = i + 1;
            ++i;
            while (i + 1 < fmt.size() && (fmt[i + 1] == QLatin1Char('0') || fmt[i + 1] == QLatin1Char('#')))
                last = ++i;
        }
    }
    // Text outside the span loses its quotes and backslashes and otherwise stays as written.
    auto literal = [](QStringView s) {
        QString out;
        for (qsizetype i = 0; i < s.size(); ++i) {
            if (s[i] == QLatin1Char('"')) {
                const qsizetype close = s.indexOf(QLatin1Char('"'), i + 1);
                const qsizetype end = close < 0 ? s.size() : close;
                out += s.mid(i + 1, end - i - 1);
                i = end;
            } else if (s[i] == QLatin1Char('\\') && i + 1 < s.size()) {
                out += s[++i];
            } else {
                out += s[i];
            }
        }
        return out;
    };
    // A '%' anywhere scales the value by 100, and the '%' itself stays in the literal suffix: 0.25
    // with "0%" gives "25%".
    if (fmt.contains(QLatin1Char('%')))
        v *= 100;
    // A section without placeholders prints only its literal text.
    if (first < 0)
        return literal(fmt);
    const QStringView digits = fmt.mid(first, last - first + 1);
    const qsizetype ePos = digits.indexOf(QLatin1Char('E'), 0, Qt::CaseInsensitive);
    const QStringView mantissa = ePos >= 0 ? digits.left(ePos) : digits;
    const qsizetype dot = mantissa.indexOf(QLatin1Char('.'));
    const QStringView intPart = dot >= 0 ? mantissa.left(dot) : mantissa;
    const QStringView fracPart = dot >= 0 ? mantissa.mid(dot + 1) : QStringView();
    // For "#,##0.0#": minInt is 1, maxFrac 2, minFrac 1, and grouping is on.
    const int minInt = int(intPart.count(QLatin1Char('0')));
    const int maxFrac = int(fracPart.count(QLatin1Char('0')) + fracPart.count(QLatin1Char('#')));
    const int minFrac = int(fracPart.count(QLatin1Char('0')));
    const bool grouping = intPart.contains(QLatin1Char(','));
    QString body;
    if (ePos >= 0) {
        // Qt's E format gives maxFrac decimals, zeros beyond minFrac are trimmed, and the exponent
        // is padded to the count of 0 after its sign. '+' shows a sign on positive exponents, '-'
        // only on negative ones. For example, 12345 with "0.00E+00" gives "1.23E+04".
        QString s = QString::number(std::fabs(v), 'E', maxFrac);
        const qsizetype e = s.indexOf(QLatin1Char('E'));
        QString mant = s.left(e);
        int exponent = s.mid(e + 1).toInt();
        const QStringView expFmt = digits.mid(ePos + 2);
        const bool plus = digits[ePos + 1] == QLatin1Char('+');
        while (mant.contains(QLatin1Char('.')) &&
               mant.size() - mant.indexOf(QLatin1Char('.')) - 1 > minFrac && mant.endsWith(QLatin1Char('0')))
            mant.chop(1);
        if (mant.endsWith(QLatin1Char('.')))
            mant.chop(1);
        body = mant + digits[ePos] +
               (exponent < 0 ? QStringLiteral("-")
                : plus       ? QStringLiteral("+")
                             : QString()) +
               QStringLiteral("%1").arg(std::abs(exponent), int(expFmt.count(QLatin1Char('0'))), 10,
                                        QLatin1Char('0'));
    } else {
        QLocale loc = usLocale();
        // A comma anywhere in the integer part switches on US thousands separators for the whole
        // number.
        loc.setNumberOptions(grouping ? QLocale::DefaultNumberOptions : QLocale::OmitGroupSeparator);
        // Rounds half to even to maxFrac places before printing: 1234.5 with "#,##0.00" gives
        // "1,234.50".
        const double rounded = RoundHalfEven(std::fabs(v), maxFrac);
        body = loc.toString(rounded, 'f', maxFrac);
        // Drops optional '#' decimals that are zero: 1.5 with "0.##" gives "1.5", and 2 gives "2"
        // once the bare point goes too.
        if (maxFrac > minFrac) {
            while (body.endsWith(QLatin1Char('0')) &&
                   body.size() - body.indexOf(QLatin1Char('.')) - 1 > minFrac)
                body.chop(1);
            if (body.endsWith(QLatin1Char('.')))
                body.chop(1);
        }
        const qsizetype point = body.indexOf(QLatin1Char('.'));
        QString ip = point >= 0 ? body.left(point) : body;
        const QString fp = point >= 0 ? body.mid(point) : QString();
        // Without a required integer digit, a zero integer part disappears: 0.5 with "#.00" gives
        // ".50".
        if (ip == QLatin1String("0") && minInt == 0)
            ip.clear();
        // Pads with zeros up to minInt, not counting the group separators: 7 with "000" gives
        // "007".
        int digitCount = int(ip.size() - ip.count(QLatin1Char(',')));
        while (digitCount < minInt) {
            ip.prepend(QLatin1Char('0'));
            ++digitCount;
        }
        body = ip + fp;
    }
    // The body is always unsigned, because the sign is added by formatNumber.
    return literal(fmt.left(first)) + body + literal(fmt.mid(last + 1));
}

QString formatNumber(double v, QStringView fmt) {
    const QString f = fmt.toString();
    // A second section formats negatives (given -v, with no minus added) and a third formats zero.
    // An empty section falls back to the first.
    const QStringList sections = f.split(QLatin1Char(';'));
    if (sections.size() > 1 && v < 0 && !sections[1].isEmpty())
        return formatNumberSection(-v, sections[1]);
    if (sections.size() > 2 && v == 0 && !sections[2].isEmpty())
        return formatNumberSection(v, sections[2]);
    const QString s = formatNumberSection(v, sections[0]);
    // The first section gets a minus only when a nonzero digit shows, so -0.001 with "0.00" gives
    // "0.00", not "-0.00".
    return v < 0 && s.contains(QRegularExpression(QStringLiteral("[1-9]"))) ? QLatin1Char('-') + s : s;
}

// True if any date or time letter appears anywhere, quoted or not. Numeric input is then tried as
// a date by fnFormat.
bool looksLikeDatePattern(QStringView f) {
    for (const QChar c : f) {
        const QChar l = c.toLower();
        if (l == QLatin1Char('d') || l == QLatin1Char('m') || l == QLatin1Char('y') ||
            l == QLatin1Char('h') || l == QLatin1Char('n') || l == QLatin1Char('s') ||
            l == QLatin1Char('q') || l == QLatin1Char('w'))
            return true;
    }
    return false;
}

// Null gives Null. Otherwise the value is checked as a stored date, then as a number, and the
// pattern as a named or custom format.
void fnFormat(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
    if (isNull(argv[0])) {
        sqlite3_result_null(ctx);
        return;
    }
    int firstDay;
    qint64 firstWeek = 1;
    // The first-day and first-week options are validated even when the pattern will not use them.
    if (!firstDayArg(ctx, argc, argv, 2, firstDay) ||
        (argc > 3 && !isNull(argv[3]) && !intArg(ctx, argv[3], firstWeek, 0, 3)))
        return;
    // A missing, Null or empty pattern shows a stored date in general form and anything else as
    // its text.
    const QString fmt = argc > 1 && !isNull(argv[1]) ? textOf(argv[1]) : QString();
    QDateTime dt;
    // Only the stored form counts as a date here, so text such as "12" is formatted as a number,
    // not as a date.
    const bool storedDate = isStoredDate(argv[0], dt);
    double v = 0;
    const bool numeric = !storedDate && toNumber(argv[0], v);
    if (fmt.isEmpty()) {
        resultText(ctx, storedDate ? generalDate(dt) : textOf(argv[0]));
        return;
    }
    const QString named = fmt.toLower();
    auto number = [&](const char* pattern) {
        resultText(ctx, formatNumber(v, QString::fromLatin1(pattern)));
    };
    // Named numeric formats, compared case-blind; Currency puts negatives in parentheses.
    if (numeric) {
        if (named == QLatin1String("general number"))
            return resultText(ctx, NumberToText(v));
        if (named == QLatin1String("currency"))
            return resultText(ctx, v < 0
                                       ? QLatin1Char('(') + formatNumber(-v, u"$#,##0.00") + QLatin1Char(')')
                                       : formatNumber(v, u"$#,##0.00"));
        if (named == QLatin1String("fixed"))
            return number("0.00");
        if (named == QLatin1String("standard"))
            return number("#,##0.00");
        if (named == QLatin1String("percent"))
            return number("0.00%");
        if (named == QLatin1String("scientific"))
            return number("0.00E+00");
        if (named == QLatin1String("yes/no"))
            return resultText(ctx, v != 0 ? QStringLiteral("Yes") : QStringLiteral("No"));
        if (named == QLatin1String("true/false"))
            return resultText(ctx, v != 0 ? QStringLiteral("True") : QStringLiteral("False"));
        if (named == QLatin1String("on/off"))
            return resultText(ctx, v != 0 ? QStringLiteral("On") : QStringLiteral("Off"));
    }
    // The value is formatted as a number, or returned as text, unless it is a stored date, the
    // pattern has date letters and the value converts to a date, or the name ends in " date" or "
    // time".
    if (!storedDate && !(looksLikeDatePattern(fmt) && toDate(argv[0], dt)) &&
        !named.endsWith(QLatin1String(" date")) && !named.endsWith(QLatin1String(" time"))) {
        if (numeric)
            return resultText(ctx, formatNumber(v, fmt));
        return resultText(ctx, textOf(argv[0]));
    }
    // A named date or time format on a value that is not a date returns the value's text.
    if (!storedDate && !toDate(argv[0], dt))
        return resultText(ctx, textOf(argv[0]));
    if (named == QLatin1String("general date"))
        return resultText(ctx, generalDate(dt));
    // Named date and time formats written as custom patterns.
    static const struct {
        const char* name;
        const char16_t* pattern;
    } dateNames[] = {{"long date", u"dddd, mmmm d, yyyy"}, {"medium date", u"d-mmm-yy"},
                     {"short date", u"m/d/yyyy"},          {"long time", u"h:nn:ss AM/PM"},
                     {"medium time", u"hh:nn AM/PM"},      {"short time", u"hh:nn"}};
    for (const auto& dn : dateNames)
        if (named == QLatin1String(dn.name))
            return resultText(ctx, formatDate(dt, dn.pattern, firstDay, int(firstWeek)));
    resultText(ctx, formatDate(dt, fmt, firstDay, firstWeek == 0 ? 1 : int(firstWeek)));
}

// ---- helpers of the emitted SQL ----

// Partition(number, start, stop, interval): the range holding number, as "lower:upper" with both
// sides padded to the number of characters of stop, plus one.
void fnPartition(sqlite3_context* ctx, int, sqlite3_value** argv) {
    // A Null number gives Null; the other three arguments must be numbers.
    if (isNull(argv[0])) {
        sqlite3_result_null(ctx);
        return;
    }
    double values[4];
    for (int i = 0; i < 4; ++i) {
        if (!toNumber(argv[i], values[i])) {
            error(ctx, isNull(argv[i]) ? kInvalidNull : kTypeMismatch, "Partition");
            return;
        }
        // Each argument is rounded half to even and must fit in an int; otherwise the result is
        // Overflow, named Partition.
        values[i] = RoundHalfEven(values[i]);
        if (std::fabs(values[i]) > 2147483647.0) {
            error(ctx, kOverflow, "Partition");
            return;
        }
    }
    const qint64 number = qint64(values[0]), start = qint64(values[1]), stop = qint64(values[2]),
                 interval = qint64(values[3]);
    // start must be at least 0, stop above start, and interval at least 1.
    if (start < 0 || stop <= start || interval < 1) {
        error(ctx, kInvalidCall, "Partition");
        return;
    }
    // For Partition(23, 0, 100, 10), width is max(3 + 1, 2) = 4 and lower is 0 + 23 / 10 * 10 =
    // 20, giving "  20:  29". Below start the result is "    :  -1", above stop " 101:    ", and
    // the last range is cut at stop.
    const int width = int(qMax(QString::number(stop).size() + 1, QString::number(start - 1).size()));
    auto side = [width](qint64 v, bool blank) {
        return blank ? QString(width, QLatin1Char(' ')) : QString::number(v).rightJustified(width);
    };
    QString text;
    if (number < start) {
        text = side(0, true) + QLatin1Char(':') + side(start - 1, false);
    } else if (number > stop) {
        text = side(stop + 1, false) + QLatin1Char(':') + side(0, true);
    } else {
        const qint64 lower = start + (number - start) / interval * interval;
        text = side(lower, false) + QLatin1Char(':') + side(qMin(lower + interval - 1, stop), false);
    }
    resultText(ctx, text);
}

void fnTopPercent(sqlite3_context* ctx, int, sqlite3_value** argv) {
    // The number of rows for TOP n PERCENT, rounded up; the 1e-9 keeps exact products from
    // rounding up through float error. For example, 10 rows at 30% gives 3. Percentages outside
    // 0..100 are errors.
    const double rows = sqlite3_value_double(argv[0]);
    double percent = sqlite3_value_double(argv[1]);
    if (percent < 0 || percent > 100) {
        sqlite3_result_error(ctx, "TOP ... PERCENT must lie between 0 and 100", -1);
        return;
    }
    sqlite3_result_int64(ctx, qint64(std::ceil(rows * percent / 100.0 - 1e-9)));
}

// ---- aggregates ----

struct PickState {
    // Lives in SQLite's aggregate memory, which SQLite zeroes on the first step, so value starts
    // null and set false. value owns a duplicate of the chosen argument.
    sqlite3_value* value;
    bool set;
};

void pickStep(sqlite3_context* ctx, sqlite3_value** argv, bool last) {
    auto* s = static_cast<PickState*>(sqlite3_aggregate_context(ctx, sizeof(PickState)));
    if (!s)
        return;
    // First keeps the first row's value, Null included; Last replaces it on every row, freeing the
    // previous copy.
    if (s->set && !last)
        return;
    if (s->value)
        sqlite3_value_free(s->value);
    s->value = sqlite3_value_dup(argv[0]);
    s->set = true;
}
void firstStep(sqlite3_context* ctx, int, sqlite3_value** argv) {
    pickStep(ctx, argv, false);
}
void lastStep(sqlite3_context* ctx, int, sqlite3_value** argv) {
    pickStep(ctx, argv, true);
}
void pickFinal(sqlite3_context* ctx) {
    // Size 0 does not allocate, so a group with no rows gives a null context and a Null result.
    // sqlite3_result_value copies the value, so the duplicate can be freed here.
    auto* s = static_cast<PickState*>(sqlite3_aggregate_context(ctx, 0));
    if (s && s->value) {
        sqlite3_result_value(ctx, s->value);
        sqlite3_value_free(s->value);
        s->value = nullptr;
    } else {
        sqlite3_result_null(ctx);
    }
}

// Also zeroed by SQLite on the first step: n counts values, mean is the running mean, and m2 the
// running sum of squared deviations.
struct SpreadState {
    qint64 n;
    double mean;
    double m2;
};

void spreadStep(sqlite3_context* ctx, int, sqlite3_value** argv) {
    // Nulls are skipped; text that is not a number ends the aggregate with an error.
    if (isNull(argv[0]))
        return;
    double x;
    if (!toNumber(argv[0], x)) {
        sqlite3_result_error(ctx, "Type mismatch in StDev/Var", -1);
        return;
    }
    auto* s = static_cast<SpreadState*>(sqlite3_aggregate_context(ctx, sizeof(SpreadState)));
    if (!s)
        return;
    // Welford's running mean and sum of squares keep the error small.
    ++s->n;
    // For the values 2 and 4: after 2, n is 1, mean 2 and m2 0; after 4, delta is 2, mean 3 and m2
    // 2 * (4 - 3) = 2, so Var gives 2 / 1 = 2 and VarP gives 2 / 2 = 1.
    const double delta = x - s->mean;
    s->mean += delta / double(s->n);
    s->m2 += delta * (x - s->mean);
}

void spreadFinal(sqlite3_context* ctx, bool sample, bool root) {
    auto* s = static_cast<SpreadState*>(sqlite3_aggregate_context(ctx, 0));
    // Sample forms need at least two values and population forms one; fewer, or no rows at all,
    // give Null.
    const qint64 needed = sample ? 2 : 1;
    if (!s || s->n < needed) {
        sqlite3_result_null(ctx);
        return;
    }
    const double var = s->m2 / double(sample ? s->n - 1 : s->n);
    sqlite3_result_double(ctx, root ? std::sqrt(var) : var);
}
void stdevFinal(sqlite3_context* ctx) {
    spreadFinal(ctx, true, true);
}
void stdevpFinal(sqlite3_context* ctx) {
    spreadFinal(ctx, false, true);
}
void varFinal(sqlite3_context* ctx) {
    spreadFinal(ctx, true, false);
}
void varpFinal(sqlite3_context* ctx) {
    spreadFinal(ctx, false, false);
}

using ScalarFn = void (*)(sqlite3_context*, int, sqlite3_value**);

// One scalar: its SQL name, the Access name handed over as user data, its implementation, and
// whether SQLite may treat equal arguments as giving equal results.
struct Registration {
    const char* sqlName;
    const char* accessName;
    ScalarFn fn;
    bool deterministic;
};

// The Access names are read back as user data for messages, the text limit and the Like mode.
// jet_arith has an empty name, so its errors name the operator instead.
const Registration kScalars[] = {
    {"jet_concat", "&", fnConcat, true},
    {"jet_arith", "", fnArith, true},
    {"jet_like", "Like", fnLike, true},
    {"jet_like89", "89", fnLike, true}, // the user data tells the wildcard mode
    {"jet_alike", "ALike", fnLike, true},
    {"jet_partition", "Partition", fnPartition, true},
    {"jet_top_percent", "TOP", fnTopPercent, true},
    {"jet_len", "Len", fnLen, true},
    {"jet_left", "Left", fnLeft, true},
    {"jet_right", "Right", fnRight, true},
    {"jet_mid", "Mid", fnMid, true},
    {"jet_instr", "InStr", fnInStr, true},
    {"jet_instrrev", "InStrRev", fnInStrRev, true},
    {"jet_ucase", "UCase", fnUCase, true},
    {"jet_lcase", "LCase", fnLCase, true},
    {"jet_trim", "Trim", fnTrim, true},
    {"jet_ltrim", "LTrim", fnLTrim, true},
    {"jet_rtrim", "RTrim", fnRTrim, true},
    {"jet_space", "Space", fnSpace, true},
    {"jet_string", "String", fnString, true},
    {"jet_replace", "Replace", fnReplace, true},
    {"jet_strcomp", "StrComp", fnStrComp, true},
    {"jet_strreverse", "StrReverse", fnStrReverse, true},
    {"jet_asc", "Asc", fnAsc, true},
    {"jet_ascw", "AscW", fnAscW, true},
    {"jet_chr", "Chr", fnChr, true},
    {"jet_chrw", "ChrW", fnChrW, true},
    {"jet_val", "Val", fnVal, true},
    {"jet_str", "Str", fnStr, true},
    {"jet_cstr", "CStr", fnCStr, true},
    {"jet_cint", "CInt", fnCInt, true},
    {"jet_clng", "CLng", fnCLng, true},
    {"jet_csng", "CSng", fnCSng, true},
    {"jet_cdbl", "CDbl", fnCDbl, true},
    {"jet_ccur", "CCur", fnCCur, true},
    {"jet_cbool", "CBool", fnCBool, true},
    {"jet_cdate", "CDate", fnCDate, true},
    {"jet_int", "Int", fnInt, true},
    {"jet_fix", "Fix", fnFix, true},
    {"jet_abs", "Abs", fnAbs, true},
    {"jet_sgn", "Sgn", fnSgn, true},
    {"jet_round", "Round", fnRound, true},
    {"jet_sqr", "Sqr", fnSqr, true},
    {"jet_exp", "Exp", fnExp, true},
    {"jet_log", "Log", fnLog, true},
    {"jet_rnd", "Rnd", fnRnd, false},
    {"jet_date", "Date", fnDate, false},
    {"jet_time", "Time", fnTime, false},
    {"jet_now", "Now", fnNow, false},
    {"jet_year", "Year", fnYear, true},
    {"jet_month", "Month", fnMonth, true},
    {"jet_day", "Day", fnDay, true},
    {"jet_hour", "Hour", fnHour, true},
    {"jet_minute", "Minute", fnMinute, true},
    {"jet_second", "Second", fnSecond, true},
    {"jet_weekday", "Weekday", fnWeekday, true},
    {"jet_dateserial", "DateSerial", fnDateSerial, true},
    {"jet_timeserial", "TimeSerial", fnTimeSerial, true},
    {"jet_datevalue", "DateValue", fnDateValue, true},
    {"jet_timevalue", "TimeValue", fnTimeValue, true},
    {"jet_dateadd", "DateAdd", fnDateAdd, true},
    {"jet_datediff", "DateDiff", fnDateDiff, true},
    {"jet_datepart", "DatePart", fnDatePart, true},
    {"jet_monthname", "MonthName", fnMonthName, true},
    {"jet_weekdayname", "WeekdayName", fnWeekdayName, true},
    {"jet_format", "Format", fnFormat, true},
    {"jet_isnumeric", "IsNumeric", fnIsNumeric, true},
    {"jet_isdate", "IsDate", fnIsDate, true},
};

} // namespace

// Linear, case-blind search returning the first entry with that name, or nullptr when the name is
// not an Access function.
const FunctionInfo* FindFunction(QStringView name) {
    for (const FunctionInfo& f : kFunctions)
        if (name.compare(QLatin1StringView(f.name), Qt::CaseInsensitive) == 0)
            return &f;
    return nullptr;
}

// index must lie in 0..FunctionCount()-1, as FunctionIndex gives it.
const FunctionInfo& FunctionAt(int index) {
    return kFunctions[index];
}

// The position in kFunctions, so info must point into that table, such as a pointer returned by
// FindFunction.
int FunctionIndex(const FunctionInfo* info) {
    return int(info - kFunctions);
}

int FunctionCount() {
    return int(std::size(kFunctions));
}

// Must run on each connection before translated SQL is prepared on it, because that SQL calls
// these jet_* names and the text collation.
void RegisterAccessFunctions(sqlite3* db) {
    for (const Registration& r : kScalars) {
        const int flags = SQLITE_UTF8 | (r.deterministic ? SQLITE_DETERMINISTIC : 0);
        // nArg -1 lets SQLite pass any number of arguments. The const_cast only satisfies the
        // void* parameter, since the names are only read through accessName.
        sqlite3_create_function_v2(db, r.sqlName, -1, flags, const_cast<char*>(r.accessName), r.fn, nullptr,
                                   nullptr, nullptr);
    }
    // The aggregates take one argument, have no user data and are not marked deterministic.
    const int flags = SQLITE_UTF8;
    sqlite3_create_function_v2(db, "jet_first", 1, flags, nullptr, nullptr, firstStep, pickFinal, nullptr);
    sqlite3_create_function_v2(db, "jet_last", 1, flags, nullptr, nullptr, lastStep, pickFinal, nullptr);
    sqlite3_create_function_v2(db, "jet_stdev", 1, flags, nullptr, nullptr, spreadStep, stdevFinal, nullptr);
    sqlite3_create_function_v2(db, "jet_stdevp", 1, flags, nullptr, nullptr, spreadStep, stdevpFinal,
                               nullptr);
    sqlite3_create_function_v2(db, "jet_var", 1, flags, nullptr, nullptr, spreadStep, varFinal, nullptr);
    sqlite3_create_function_v2(db, "jet_varp", 1, flags, nullptr, nullptr, spreadStep, varpFinal, nullptr);
    // collateText is registered under kTextCollation for UTF-8 text.
    sqlite3_create_collation_v2(db, kTextCollation, SQLITE_UTF8, nullptr, collateText, nullptr);
    // DLookup and the other domain functions all map to jet_domain in kFunctions; that function is
    // set up by RegisterDomainFunction.
    RegisterDomainFunction(db, nullptr);
}

} // namespace JetSql
