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

// The text QString::number(value, 'g', 15) gives, without its slow path for values that need all
// their digits: 15 significant digits, no trailing zeros, an exponent below 1e-4 and from 1e15.
QString DoubleText(double value);

// A number as Currency holds it: four decimals, a tie to the even one (CCur).
double ToCurrency(double value);

// A Single (given exactly, as a double) as it is shown: the double of its seven-digit text, so 0.05
// stays 0.05 and not 0.0500000007450581.
double SingleShown(double value);

// Rounds half to even at `digits` decimals, as Access's Round and CCur do.
double RoundHalfEven(double value, int digits = 0);

} // namespace JetSql
