// Access's functions as the translated SQL computes them, each against its Access result.
#include "test_jetsql_support.h"

#include <QDate>
#include <gtest/gtest.h>

using jettest::Db;

namespace {

// expr is a comma-separated select list. As the cases show, expected lists the results joined by
// '|', writes Null for a null value, and gives "error: " plus a message when the statement fails.
struct FnCase {
    const char* expr;
    const char* expected;
};

// Google Test uses this to print a parameter, so a failure shows the expression instead of the
// struct's bytes.
void PrintTo(const FnCase& c, std::ostream* os) {
    *os << c.expr;
}

// Each parameterized instance gets its own Db.
class JetSqlFunctions : public ::testing::TestWithParam<FnCase> {
protected:
    Db db;
};

TEST_P(JetSqlFunctions, ComputeAsAccess) {
    const FnCase& c = GetParam();
    // On a mismatch, prints lastSql, the statement that was actually run after translation.
    EXPECT_EQ(db.value(QStringLiteral("SELECT ") + QString::fromUtf8(c.expr)).toStdString(), c.expected)
        << db.lastSql.toStdString();
}

// Booleans read -1 and 0, and dates read yyyy-mm-dd hh:mm:ss, with a time alone falling on
// 1899-12-30. Whole-valued Doubles keep ".0" (Sqr(16) gives 4.0, 9 / 3 gives 3.0), while integer
// results don't. CInt rounds halves to even: 2.5 gives 2, 3.5 gives 4, -2.5 gives -2. Choose past
// its last choice gives Null, and Mid past the end gives empty text. The DateAdd('m', 1,
// #1/31/1996#) case clamps to the month's last day, 1996-02-29.
const FnCase kFunctionCases[] = {
    // Text
    {"Len('Straße'), Len(Null), Len(12.5)", "6|Null|4"},
    {"Left('Quillwort', 5), Right('Quillwort', 4), Left(Null, 2), Left('ab', 10)", "Quill|wort|Null|ab"},
    {"Mid('Quillwort', 3), Mid('Quillwort', 3, 2), Mid('abc', 10)", "illwort|il|"},
    {"InStr('Quillwort', 'WORT'), InStr(1, 'abcabc', 'c'), InStr(4, 'abcabc', 'c'), InStr('abc', 'z')",
     "6|3|6|0"},
    {"InStr(1, 'abcABC', 'C', 0), InStr('abc', ''), InStr(Null, 'a')", "6|1|Null"},
    {"InStrRev('abcabc', 'b'), InStrRev('abcabc', 'b', 4), InStrRev('abc', 'z')", "5|2|0"},
    {"UCase('straße é'), LCase('ÄÖÜ ABC')", "STRASSE É|äöü abc"},
    {"'[' & Trim('  a b  ') & '|' & LTrim('  a ') & '|' & RTrim(' a  ') & ']'", "[a b|a | a]"},
    {"Space(3) & 'x', String(3, 'ab'), String(2, 65)", "   x|aaa|AA"},
    {"Replace('aXbxc', 'x', '-'), Replace('aXbxc', 'x', '-', 1, -1, 1), Replace('abcabc', 'b', '', 3)",
     "aXb-c|a-b-c|cac"},
    {"StrComp('abc', 'ABC'), StrComp('abc', 'ABC', 0), StrComp('a', 'b'), StrComp(Null, 'a')", "0|1|-1|Null"},
    {"StrReverse('abc'), Asc('A'), Asc('€'), Chr(65), Chr(128), AscW('€'), ChrW(8364)",
     "cba|65|128|A|€|8364|€"},
    // Conversions
    {"Val('  12 34abc'), Val('1.5e2'), Val('&H1F'), Val('abc'), Val('-3.7')", "1234|150|31|0|-3.7"},
    {"Str(12), Str(-3.5), CStr(12.50), CStr(True)", " 12|-3.5|12.5|-1"},
    {"CInt(2.5), CInt(3.5), CInt(-2.5), CLng('12'), CInt('7.6')", "2|4|-2|12|8"},
    // CCur rounds the binary value: 1.00005 is stored a hair above the half, 9.21375 a hair below.
    {"CSng(1.23456789), CDbl('1.5'), CCur(1.23456), CCur(1.00005), CCur(9.21375)",
     "1.234568|1.5|1.2346|1.0001|9.2137"},
    {"CBool(5), CBool(0), CBool('True'), CBool('no')", "-1|0|-1|0"},
    {"CDate('7/4/1996 1:30 PM'), CDate(35250), CDate('1996-07-04')",
     "1996-07-04 13:30:00|1996-07-04 00:00:00|1996-07-04 00:00:00"},
    {"CVar(5), CVar(Null)", "5|Null"},
    {"IsNumeric('12.5'), IsNumeric('abc'), IsNumeric(Null), IsNumeric(3), IsDate('7/4/1996'), IsDate('x')",
     "-1|0|0|-1|-1|0"},
    // Numbers
    {"Int(-2.5), Fix(-2.5), Int(2.7), Abs(-3), Sgn(-0.5), Sgn(0)", "-3|-2|2|3|-1|0"},
    {"Round(2.5), Round(3.5), Round(-2.5), Round(2.345, 2), Round(2.355, 2), Round(1.005, 2)",
     "2|4|-2|2.34|2.36|1.0"},
    {"Sqr(16), Exp(0), Log(1), Rnd() < 1", "4.0|1.0|0.0|-1"},
    {"2 ^ 10, 2 ^ -1, 10 / 4, 9 / 3", "1024.0|0.5|2.5|3.0"},
    // Dates
    {"Year(#7/4/1996#), Month(#7/4/1996#), Day(#7/4/1996#), Hour(#1:02:03 PM#), Minute(#1:02:03 PM#), "
     "Second(#1:02:03 PM#)",
     "1996|7|4|13|2|3"},
    {"Year('1996-07-04 10:00:00'), Year(Null), Month('7/4/1996')", "1996|Null|7"},
    {"Weekday(#7/4/1996#), Weekday(#7/4/1996#, 2), Weekday(#7/7/1996#)", "5|4|1"},
    {"DateSerial(1996, 7, 4), DateSerial(1996, 13, 1), DateSerial(1996, 3, 0), DateSerial(96, 1, 1)",
     "1996-07-04 00:00:00|1997-01-01 00:00:00|1996-02-29 00:00:00|1996-01-01 00:00:00"},
    {"TimeSerial(13, 30, 0), TimeSerial(0, 90, 0)", "1899-12-30 13:30:00|1899-12-30 01:30:00"},
    {"DateValue('July 4, 1996 3:00 PM'), TimeValue('1996-07-04 15:00:00')",
     "1996-07-04 00:00:00|1899-12-30 15:00:00"},
    {"DateAdd('d', 30, #7/4/1996#), DateAdd('m', 1, #1/31/1996#), DateAdd('yyyy', -1, #2/29/1996#), "
     "DateAdd('h', 25, #7/4/1996#), DateAdd('ww', 2, #7/4/1996#), DateAdd('q', 1, #7/4/1996#)",
     "1996-08-03 00:00:00|1996-02-29 00:00:00|1995-02-28 00:00:00|1996-07-05 01:00:00|1996-07-18 "
     "00:00:00|1996-10-04 00:00:00"},
    {"DateDiff('d', #7/4/1996#, #8/3/1996#), DateDiff('yyyy', #12/31/1996#, #1/1/1997#), "
     "DateDiff('m', #1/31/1996#, #2/1/1996#), DateDiff('q', #3/31/1996#, #4/1/1996#), "
     "DateDiff('h', #7/4/1996 23:59#, #7/5/1996#), DateDiff('n', #1:00#, #1:30#), DateDiff('s', #1:00#, "
     "#1:01#)",
     "30|1|1|1|1|30|60"},
    {"DateDiff('ww', #7/6/1996#, #7/7/1996#), DateDiff('w', #7/1/1996#, #7/15/1996#), "
     "DateDiff('d', #7/5/1996#, #7/4/1996#)",
     "1|2|-1"},
    {"DatePart('yyyy', #7/4/1996#), DatePart('q', #7/4/1996#), DatePart('m', #7/4/1996#), "
     "DatePart('y', #7/4/1996#), DatePart('d', #7/4/1996#), DatePart('w', #7/4/1996#), "
     "DatePart('ww', #7/4/1996#), DatePart('h', #7/4/1996 13:05:09#), DatePart('n', #7/4/1996 13:05:09#), "
     "DatePart('s', #7/4/1996 13:05:09#)",
     "1996|3|7|186|4|5|27|13|5|9"},
    {"DatePart('ww', #1/1/2000#), DatePart('ww', #1/2/2000#), DatePart('ww', #12/31/1996#, 2, 2)", "1|2|1"},
    {"MonthName(7), MonthName(7, True), WeekdayName(1), WeekdayName(1, True, 2)", "July|Jul|Sunday|Mon"},
    {"Format(1234.5, 'Currency'), Format(-1234.5, 'Currency'), Format(1234.5, 'Fixed'), "
     "Format(1234.5, 'Standard'), Format(0.125, 'Percent'), Format(1234.5, 'Scientific')",
     "$1,234.50|($1,234.50)|1234.50|1,234.50|12.50%|1.23E+03"},
    {"Format(5, '000'), Format(1234.567, '#,##0.00'), Format(0.5, '0%'), Format(3.14159, '0.0#'), "
     "Format(-5, '0;(0)'), Format(0, '0;(0);\"zero\"')",
     "005|1,234.57|50%|3.14|(5)|zero"},
    {"Format(#7/4/1996 13:05:09#, 'yyyy-mm-dd hh:nn:ss'), Format(#7/4/1996#, 'dddd, mmmm d, yyyy'), "
     "Format(#7/4/1996#, 'mmm yy'), Format(#7/4/1996 13:05#, 'h:nn AM/PM'), Format(#7/4/1996#, 'q')",
     "1996-07-04 13:05:09|Thursday, July 4, 1996|Jul 96|1:05 PM|3"},
    {"Format(#7/4/1996#, 'Long Date'), Format(#7/4/1996#, 'Medium Date'), Format(#7/4/1996#, 'Short Date'), "
     "Format(#13:05:09#, 'Long Time'), Format(#13:05:09#, 'Short Time'), Format(#7/4/1996 13:05:09#)",
     "Thursday, July 4, 1996|4-Jul-96|7/4/1996|1:05:09 PM|13:05|7/4/1996 1:05:09 PM"},
    {"Format(True, 'Yes/No'), Format(0, 'On/Off'), Format(Null, '0'), Format('abc', '0')",
     "Yes|Off|Null|abc"},
    // Logic
    {"IIf(Null, 'y', 'n'), IIf(1 > 0, 'y', 'n'), Nz(Null, 5), Nz(3, 5)", "n|y|5|3"},
    {"Switch(False, 1, Null, 2, True, 3), Choose(2, 'a', 'b'), Choose(5, 'a', 'b')", "3|b|Null"},
    // Arithmetic on dates and text
    {"#7/4/1996# + 1, #7/4/1996# - 1, #7/5/1996# - #7/4/1996#, 1 + #7/4/1996#",
     "1996-07-05 00:00:00|1996-07-03 00:00:00|1.0|1996-07-05 00:00:00"},
    {"'3' * '4', '10' - 4, 7 \\ 2.5, 5 - 2 * 2 / 4 Mod 2", "12|6.0|3|4"},
};

// ValuesIn creates one test per entry of the table, and PrintTo labels each one by its expression.
INSTANTIATE_TEST_SUITE_P(Functions, JetSqlFunctions, ::testing::ValuesIn(kFunctionCases));

// Errors a function raises while rows are read reach the caller with Access's words.
TEST(JetSqlFunctionErrors, StopTheStatementWithAClearMessage) {
    // Each expected text names both the message and the operator or function that raised it, such
    // as "Division by zero in /". DateAdd('yyyy', 9000, #1/1/2000#) would land in year 11000,
    // beyond the date range of year 9999, so it overflows.
    const FnCase cases[] = {
        {"1 / 0", "error: Division by zero in /"},
        {"5 Mod 0", "error: Division by zero in Mod"},
        {"CInt(40000)", "error: Overflow in CInt"},
        {"CCur(Null)", "error: Invalid use of Null in CCur"},
        {"Left('abc', -1)", "error: Invalid procedure call or argument in Left"},
        {"Sqr(-1)", "error: Invalid procedure call or argument in Sqr"},
        {"Year('not a date')", "error: Type mismatch in Year"},
        {"1 + 'abc'", "error: Type mismatch in +"},
        {"DateAdd('x', 1, #1/1/2000#)", "error: Invalid procedure call or argument in DateAdd"},
        {"'a' Like '[b'", "error: Invalid pattern string in Like"},
        {"DateAdd('yyyy', 9000, #1/1/2000#)", "error: Overflow in DateAdd"},
    };
    // A single Db runs every case in turn, so each later case also shows that the earlier error
    // left the database usable.
    Db db;
    for (const FnCase& c : cases)
        EXPECT_EQ(db.value(QStringLiteral("SELECT ") + QString::fromUtf8(c.expr)).toStdString(), c.expected)
            << c.expr;
}

TEST(JetSqlFunctionErrors, DateTimeAndNowAreToday) {
    Db db;
    // Formatted as yyyy-MM-dd to match the date text that Db returns.
    const QString today = QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd"));
    // Date() is today at midnight. Now() only needs to start with today's date, since its time
    // keeps moving.
    EXPECT_EQ(db.value(QStringLiteral("SELECT Date()")), today + QStringLiteral(" 00:00:00"));
    EXPECT_TRUE(db.value(QStringLiteral("SELECT Now()")).startsWith(today));
    // Time() carries only a time, so its date part is 1899-12-30, day zero of the date serials, as
    // TimeSerial shows above.
    EXPECT_TRUE(db.value(QStringLiteral("SELECT Time()")).startsWith(QStringLiteral("1899-12-30 ")));
}

} // namespace
