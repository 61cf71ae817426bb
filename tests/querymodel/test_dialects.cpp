/*
 * Tests TSQLSyntaxConf, the per-dialect settings that generation reads. ApplySyntax loads a preset
 * row without firing OnChange, while setters fire it only when a value actually changes. A
 * TatMetaSQL holds one such configuration: switching to ssCustom keeps the current values, and
 * generating SQL reloads a named dialect's preset. Dates are written through FormatSqlDateTime,
 * whose pattern language is also checked on its own.
 */
#include "QueryModelTestUtil.h"

#include <gtest/gtest.h>

using namespace qmtest;

// Oracle's row has empty outer-join words and alsWhere join syntax, and generation then writes
// outer joins in WHERE with (+). Loading presets never counts as a change.
TEST(Dialects, PresetRows) {
    TSQLSyntaxConf s;
    int changes = 0;
    s.OnChange = [&] { ++changes; };
    s.ApplySyntax(ssOracle);
    EXPECT_EQ(changes, 0);
    EXPECT_EQ(s.IDOpenDelim(), QStringLiteral("\""));
    EXPECT_EQ(s.IDCloseDelim(), QStringLiteral("\""));
    EXPECT_EQ(s.AsFieldOperator(), QString());
    EXPECT_EQ(s.AsTableOperator(), QString());
    EXPECT_EQ(s.MaskChar(), QStringLiteral("%"));
    EXPECT_EQ(s.DateFormat(), QStringLiteral("\"TO_DATE('\"dd/mm/yyyy\"', 'DD/MM/YYYY')\""));
    EXPECT_EQ(s.InnerJoinStr(), QStringLiteral("INNER JOIN"));
    EXPECT_EQ(s.LeftJoinStr(), QString());
    EXPECT_EQ(s.RightJoinStr(), QString());
    EXPECT_EQ(s.UpperFunction(), QStringLiteral("upper(%s)"));
    EXPECT_EQ(s.JoinSyntax(), alsWhere);
    EXPECT_TRUE(s.ParentesisInJoins());
    EXPECT_FALSE(s.SortInnerJoins());
    EXPECT_TRUE(s.CaseSensitive());

    s.ApplySyntax(ssAccess);
    EXPECT_EQ(s.IDOpenDelim(), QStringLiteral("["));
    EXPECT_EQ(s.IDCloseDelim(), QStringLiteral("]"));
    EXPECT_EQ(s.AsFieldOperator(), QStringLiteral("AS"));
    EXPECT_EQ(s.MaskChar(), QStringLiteral("*"));
    EXPECT_TRUE(s.SortInnerJoins());
    EXPECT_FALSE(s.CaseSensitive());
    s.ApplySyntax(ssFirebird);
    EXPECT_TRUE(s.IndexInGroupBy());
    EXPECT_TRUE(s.IndexInOrderBy());
    s.ApplySyntax(ssNexus);
    EXPECT_FALSE(s.ParentesisInJoins());
    s.ApplySyntax(ssDBISAM4);
    EXPECT_EQ(s.LeftJoinStr(), QStringLiteral("LEFT OUTER JOIN"));
    EXPECT_EQ(changes, 0);
    // ssCustom loads nothing, so DBISAM4's LEFT OUTER JOIN is still in place.
    s.ApplySyntax(ssCustom); // loads nothing
    EXPECT_EQ(s.LeftJoinStr(), QStringLiteral("LEFT OUTER JOIN"));
}

// Four setter calls give two notifications, and repeating the same mask never adds one. CopyFrom
// adds none even though the values change to MSSQL's.
TEST(Dialects, SettersReportOnlyChanges) {
    TSQLSyntaxConf s;
    int changes = 0;
    s.OnChange = [&] { ++changes; };
    s.SetMaskChar(QStringLiteral("%"));
    s.SetMaskChar(QStringLiteral("%"));
    s.SetCaseSensitive(true);
    s.SetJoinSyntax(alsFrom);
    EXPECT_EQ(changes, 2);
    TSQLSyntaxConf other;
    other.ApplySyntax(ssMSSQL);
    s.CopyFrom(other);
    EXPECT_EQ(changes, 2);
    EXPECT_TRUE(s.SameValues(other));
}

// ssCustom keeps what the previous dialect left, here Access's *. Returning to Access reloads the
// preset over a hand-set ?.
TEST(Dialects, SwitchingKeepsOrReloadsTheSettings) {
    TatMetaSQL q;
    q.SetSQLSyntax(ssAccess);
    q.SetSQLSyntax(ssCustom);
    EXPECT_EQ(q.SyntaxConf().MaskChar(), QStringLiteral("*"));
    q.SyntaxConf().SetMaskChar(QStringLiteral("?"));
    q.SetSQLSyntax(ssAccess);
    EXPECT_EQ(q.SyntaxConf().MaskChar(), QStringLiteral("*"));
    // Generation reloads the preset over hand-made settings.
    q.SyntaxConf().SetMaskChar(QStringLiteral("?"));
    addTable(q, QStringLiteral("T"));
    q.SQL();
    EXPECT_EQ(q.SyntaxConf().MaskChar(), QStringLiteral("*"));
}

// The 10:30 time is dropped in every dialect; Nexus alone writes a two-digit year.
TEST(Dialects, DatesInEveryDialect) {
    UsLocale us;
    const struct {
        TatSQLSyntax syntax;
        const char* expected;
    } cases[] = {
        {ssBdeLocal, "\"12/24/2008\""},
        {ssAccess, "#12/24/2008#"},
        {ssOracle, "TO_DATE('24/12/2008', 'DD/MM/YYYY')"},
        {ssInterbase, "CAST('12/24/2008' AS DATE)"},
        {ssMSSQL, "CONVERT(DATETIME, '12/24/2008', 101)"},
        {ssDBISAM, "\"2008-12-24\""},
        {ssMySQL, "CAST('2008-12-24' AS DATETIME)"},
        {ssNexus, "CAST('12/24/08' AS DATETIME)"},
        {ssAccessADO, "#12/24/2008#"},
        {ssDBISAM4, "'2008-12-24'"},
        {ssFirebird, "CAST('12/24/2008' AS DATE)"},
    };
    for (const auto& c : cases) {
        TatMetaSQL q;
        q.SetSQLSyntax(c.syntax);
        addTable(q, QStringLiteral("T"));
        addField(q, {}, QStringLiteral("d"), QStringLiteral("D"), ftDate);
        addValueCondition(q.Conditions(), QStringLiteral("D"), QStringLiteral("="),
                          QDateTime(QDate(2008, 12, 24), QTime(10, 30)));
        EXPECT_EQ(q.Conditions()[0]->GetSQLText(), QStringLiteral("T.d = ") + QString::fromLatin1(c.expected))
            << c.syntax;
    }
}

// mm right after hh means minutes, so hh:mm gives 07:05, and nn is minutes too. Text in double or
// single quotes is copied as is. / becomes the locale's date separator, so German turns dd/mm/yyyy
// into 04.03.2008, and ddddd is the locale's short date.
TEST(Dialects, DatePatternLanguage) {
    const QDateTime dt(QDate(2008, 3, 4), QTime(7, 5, 9));
    const QLocale german(QLocale::German, QLocale::Germany);
    const QLocale us(QLocale::English, QLocale::UnitedStates);
    const struct {
        const char* pattern;
        const QLocale& locale;
        const char* expected;
    } cases[] = {
        {"dd/mm/yyyy", german, "04.03.2008"},
        {"\"dd/mm\"yyyy", german, "dd/mm2008"},
        {"'x/'d-m-yy", us, "x/4-3-08"},
        {"yyyy-mm-dd hh:nn:ss", us, "2008-03-04 07:05:09"},
        {"hh:mm", us, "07:05"},
        {"ddddd", german, "04.03.08"},
        {"mmm mmmm", us, "Mar March"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FormatSqlDateTime(QString::fromLatin1(c.pattern), dt, c.locale),
                  QString::fromLatin1(c.expected))
            << c.pattern;
}

// DBISAM puts the join in parentheses and writes RIGHT OUTER JOIN. Nexus, with ParentesisInJoins
// off, writes RIGHT JOIN bare with ON on the next line.
TEST(Dialects, JoinKeywordsPerDialect) {
    TatMetaSQL q;
    q.SetSQLSyntax(ssDBISAM);
    addTable(q, QStringLiteral("A"));
    addTable(q, QStringLiteral("B"));
    addField(q, QStringLiteral("A"), QStringLiteral("id"), QStringLiteral("Aid"));
    addField(q, QStringLiteral("B"), QStringLiteral("id"), QStringLiteral("Bid"));
    addJoin(q, QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("Aid"), QStringLiteral("Bid"),
            altRightJoin);
    EXPECT_TRUE(q.SQL().contains(QStringLiteral("(A  A RIGHT OUTER JOIN B  B")));
    q.SetSQLSyntax(ssNexus);
    EXPECT_TRUE(q.SQL().contains(QStringLiteral("   A  A RIGHT JOIN B  B\r\n   ON A.id = B.id\r\n\r\n")));
}
