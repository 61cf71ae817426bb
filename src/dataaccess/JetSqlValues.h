#pragma once

#include <QDateTime>
#include <QString>
#include <QStringView>

// Conversions between Access's value forms and the engine's storage (dates as ISO text).
namespace JetSql {

// Reads a date and/or time as Access accepts it in #...# and in date functions: US month/day/year,
// ISO year-month-day, month names ("4-Jul-1996", "July 4, 1996"), times with optional AM/PM.
// A time alone falls on 1899-12-30, Access's day zero. Result is in UTC (no time-zone shifts).
bool ParseDateText(QStringView text, QDateTime& out);

// 'yyyy-MM-dd HH:mm:ss', the engine's stored form.
QString DateToText(const QDateTime& dt);

// Access's serial date: days since 1899-12-30, the time as the fraction.
double DateToSerial(const QDateTime& dt);
bool SerialToDate(double serial, QDateTime& out);

// Access's text form of a number: up to 15 significant digits, no trailing zeros.
QString NumberToText(double value);

// Rounds half to even at `digits` decimals, as Access's Round and CCur do.
double RoundHalfEven(double value, int digits = 0);

} // namespace JetSql
