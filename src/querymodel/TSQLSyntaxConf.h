#pragma once

#include "querymodel/TatSQLEnums.h"

#include <QDateTime>
#include <QLocale>
#include <QString>
#include <functional>

// The dialect settings of a query. Setters report a changed value through OnChange; loading a preset
// or copying another object does not.
class TSQLSyntaxConf {
public:
    TSQLSyntaxConf() = default;
    TSQLSyntaxConf(const TSQLSyntaxConf&) = delete;
    TSQLSyntaxConf& operator=(const TSQLSyntaxConf&) = delete;

    const QString& IDOpenDelim() const { return idOpenDelim_; }
    void SetIDOpenDelim(const QString& v) { set(idOpenDelim_, v); }
    const QString& IDCloseDelim() const { return idCloseDelim_; }
    void SetIDCloseDelim(const QString& v) { set(idCloseDelim_, v); }
    const QString& AsFieldOperator() const { return asFieldOperator_; }
    void SetAsFieldOperator(const QString& v) { set(asFieldOperator_, v); }
    const QString& AsTableOperator() const { return asTableOperator_; }
    void SetAsTableOperator(const QString& v) { set(asTableOperator_, v); }
    const QString& MaskChar() const { return maskChar_; }
    void SetMaskChar(const QString& v) { set(maskChar_, v); }
    const QString& DateFormat() const { return dateFormat_; }
    void SetDateFormat(const QString& v) { set(dateFormat_, v); }
    const QString& InnerJoinStr() const { return innerJoinStr_; }
    void SetInnerJoinStr(const QString& v) { set(innerJoinStr_, v); }
    const QString& LeftJoinStr() const { return leftJoinStr_; }
    void SetLeftJoinStr(const QString& v) { set(leftJoinStr_, v); }
    const QString& RightJoinStr() const { return rightJoinStr_; }
    void SetRightJoinStr(const QString& v) { set(rightJoinStr_, v); }
    bool ParentesisInJoins() const { return parentesisInJoins_; }
    void SetParentesisInJoins(bool v) { set(parentesisInJoins_, v); }
    TatSQLJoinSyntax JoinSyntax() const { return joinSyntax_; }
    void SetJoinSyntax(TatSQLJoinSyntax v) { set(joinSyntax_, v); }
    bool SortInnerJoins() const { return sortInnerJoins_; }
    void SetSortInnerJoins(bool v) { set(sortInnerJoins_, v); }
    bool CaseSensitive() const { return caseSensitive_; }
    void SetCaseSensitive(bool v) { set(caseSensitive_, v); }
    bool IndexInGroupBy() const { return indexInGroupBy_; }
    void SetIndexInGroupBy(bool v) { set(indexInGroupBy_, v); }
    bool IndexInOrderBy() const { return indexInOrderBy_; }
    void SetIndexInOrderBy(bool v) { set(indexInOrderBy_, v); }
    const QString& UpperFunction() const { return upperFunction_; }
    void SetUpperFunction(const QString& v) { set(upperFunction_, v); }

    // Loads the preset of a dialect (nothing for ssCustom), without OnChange.
    void ApplySyntax(TatSQLSyntax syntax);
    // Copies all sixteen values, without OnChange.
    void CopyFrom(const TSQLSyntaxConf& source);
    bool SameValues(const TSQLSyntaxConf& other) const;

    // The date-time written with DateFormat.
    QString FormatDate(const QDateTime& value, const QLocale& locale = QLocale()) const;

    std::function<void()> OnChange;

private:
    template <class T> void set(T& field, const T& value) {
        if (field == value)
            return;
        field = value;
        if (OnChange)
            OnChange();
    }

    QString idOpenDelim_, idCloseDelim_, asFieldOperator_, asTableOperator_, maskChar_, dateFormat_;
    QString innerJoinStr_, leftJoinStr_, rightJoinStr_;
    bool parentesisInJoins_ = false;
    TatSQLJoinSyntax joinSyntax_ = alsFrom;
    bool sortInnerJoins_ = false, caseSensitive_ = false, indexInGroupBy_ = false, indexInOrderBy_ = false;
    QString upperFunction_;
};

// Formats a date-time with a pattern of the dialect pattern language: d, dd, ddd, dddd, ddddd (the
// locale's short date), dddddd (long date), m, mm, mmm, mmmm (minutes right after an hour), yy,
// yyyy, h, hh, n, nn, s, ss, zzz, text in double quotes or apostrophes copied without them, "/" as
// the locale's date separator, anything else copied.
QString FormatSqlDateTime(const QString& pattern, const QDateTime& value, const QLocale& locale = QLocale());

// The locale's date separator, as its short date format shows it ("/" when it shows none).
QString LocaleDateSeparator(const QLocale& locale);

// Replaces the first "%s" of a format by the argument, as the dialect formats ("upper(%s)") expect.
QString FormatS(const QString& format, const QString& arg);
