/*
 * Tests how parameter values are read from text and applied to a query, and how parameter
 * definitions build their list statements. ParamFixture builds one query over a single table with
 * four parameter comparisons of different types. The value tests feed text through SetParamValue
 * or ApplyParamValues, then check each parameter's Active flag, its Value and the SQL the query
 * renders. The remaining tests cover the text form of an assignment, the DISTINCT statement of a
 * distinct-list definition, one-time error reporting for unparsable query text, and round trips of
 * check-list values.
 */
#include "BuilderTestUtil.h"

#include "platform/Exception.h"

#include <QDate>
#include <QLocale>
#include <gtest/gtest.h>

using namespace bqtest;

namespace {

// A query with a text, an integer, a Boolean and a date parameter.
struct ParamFixture {
    // Members are initialised in declaration order: defs must exist before def is added to it, and
    // q refers into def's query, so these three lines must keep this order.
    TatMetaSqlDefs defs;
    TatMetaSqlDef* def = defs.Add();
    TatMetaSQL& q = *def->MetaSql();
    ParamFixture() {
        addTable(q, QStringLiteral("Products"), QStringLiteral("p"));
        addField(q, QStringLiteral("p"), QStringLiteral("ProductName"), QStringLiteral("Name"));
        addField(q, QStringLiteral("p"), QStringLiteral("UnitsInStock"), QStringLiteral("Stock"), ftInteger);
        addField(q, QStringLiteral("p"), QStringLiteral("Discontinued"), QStringLiteral("Gone"), ftBoolean);
        addField(q, QStringLiteral("p"), QStringLiteral("Added"), QStringLiteral("Added"), ftDateTime);
        // Each pair is a field alias and a parameter name. Each pair becomes one "=" parameter
        // comparison, added in the order name, stock, gone, added.
        const char* names[][2] = {{"Name", "name"}, {"Stock", "stock"}, {"Gone", "gone"}, {"Added", "added"}};
        for (auto& n : names)
            addCondition(q.Conditions(), ctParamCompare, QString::fromLatin1(n[0]), QStringLiteral("="),
                         QString::fromLatin1(n[1]));
        // The loop below pairs types[i] with Params()[i] by position. It therefore assumes the
        // parameters sit in the order of the names above. For example, index 3 has to be "added"
        // for that parameter to become a date.
        const TFieldType types[] = {ftString, ftInteger, ftBoolean, ftDate};
        for (int i = 0; i < 4; ++i)
            q.Params()[i]->SetDataType(types[i]);
    }
    // The case loop guards the result because "missing" has no parameter to find.
    TatSqlParam* param(const char* name) { return q.Params().FindParam(QString::fromLatin1(name)); }
};

} // namespace

// Each case gives the text, whether the parameter ends up active, and the expected value. Strings
// keep their spaces. "Off" in any case and with spaces, or an empty text, deactivates. "NULL"
// stays active with a null value. year, month and day become today's numbers. Integers are
// trimmed. Only "true" and "T" make a Boolean true, so "yes" gives false. "today" gives the date.
// An unknown name returns false.
TEST(ParamValues, SpecialWordsAndTypes) {
    ParamFixture f;
    const QDate today = QDate::currentDate();
    const struct {
        const char* name;
        QString text;
        bool active;
        QVariant value;
    } cases[] = {
        {"name", QStringLiteral("Chai"), true, QStringLiteral("Chai")},
        {"name", QStringLiteral("  Chai "), true, QStringLiteral("  Chai ")},
        {"name", QStringLiteral(" Off "), false, QVariant()},
        {"name", QString(), false, QVariant()},
        {"name", QStringLiteral("NULL"), true, QVariant()},
        {"name", QStringLiteral("year"), true, QString::number(today.year())},
        {"name", QStringLiteral("Month"), true, QString::number(today.month())},
        {"name", QStringLiteral("day"), true, QString::number(today.day())},
        {"stock", QStringLiteral(" 42 "), true, 42},
        {"gone", QStringLiteral("true"), true, true},
        {"gone", QStringLiteral("T"), true, true},
        {"gone", QStringLiteral("yes"), true, false},
        {"added", QStringLiteral("today"), true, today},
        {"missing", QStringLiteral("x"), false, QVariant()},
    };
    for (const auto& c : cases) {
        // Several cases share one parameter, so failures are labelled with both the text and the
        // name.
        SCOPED_TRACE(c.text.toStdString() + " for " + c.name);
        // The return value is expected to match the Active flag, including false for a name the
        // query does not have.
        EXPECT_EQ(SetParamValue(f.q, QString::fromLatin1(c.name), c.text), c.active);
        if (TatSqlParam* p = f.param(c.name)) {
            EXPECT_EQ(p->Active(), c.active);
            // Values of inactive parameters are not compared.
            if (c.active) {
                // Both sides go through toString so one QVariant column can hold strings, ints,
                // Booleans and dates. For example, the int 42 and the value read from " 42 " both
                // give "42", and a null QVariant gives an empty string.
                EXPECT_EQ(p->Value().toString(), c.value.toString());
            }
        }
    }
}

// Checks that "Today" and a date in the default locale's short format both parse, under US English
// and German defaults. 2031-02-03 has different day and month values, so a swapped reading would
// give 2 March and fail.
TEST(ParamValues, TodayIsTodayInShortDateLocales) {
    // setDefault is process-wide, so the previous default is kept here and restored at the end to
    // avoid leaking into later tests. A failed EXPECT does not stop the loop, so the restore still
    // runs.
    const QLocale saved;
    for (const QLocale& locale :
         {QLocale(QLocale::English, QLocale::UnitedStates), QLocale(QLocale::German)}) {
        QLocale::setDefault(locale);
        // Each locale gets a fresh fixture, so the value set under the previous locale does not
        // carry over.
        ParamFixture f;
        EXPECT_TRUE(SetParamValue(f.q, QStringLiteral("added"), QStringLiteral("Today")));
        EXPECT_EQ(f.param("added")->Value().toDate(), QDate::currentDate()) << locale.name().toStdString();
        EXPECT_TRUE(SetParamValue(f.q, QStringLiteral("added"),
                                  locale.toString(QDate(2031, 2, 3), QLocale::ShortFormat)));
        EXPECT_EQ(f.param("added")->Value().toDate(), QDate(2031, 2, 3));
    }
    QLocale::setDefault(saved);
}

// "=STOCK" copies another parameter's current value, with the name matched ignoring case. stock
// holding 7 gives name "7". Non-numeric text for an integer parameter throws Exception.
TEST(ParamValues, CopiesAnotherParameterAndRejectsBadNumbers) {
    ParamFixture f;
    // The result is ignored: the only purpose is to give stock a value to copy.
    SetParamValue(f.q, QStringLiteral("stock"), QStringLiteral("7"));
    EXPECT_TRUE(SetParamValue(f.q, QStringLiteral("name"), QStringLiteral("=STOCK")));
    EXPECT_EQ(f.param("name")->Value().toString(), QStringLiteral("7"));
    EXPECT_THROW(SetParamValue(f.q, QStringLiteral("stock"), QStringLiteral("seven")), Exception);
}

TEST(ParamValues, ApplyingDefinitionsReachesTheSql) {
    ParamFixture f;
    f.q.SetSQLSyntax(ssAccess);
    // A definition for "name" that carries its value as text.
    TatParamDef* name = f.def->ParamDefs().Add();
    name->SetName(QStringLiteral("name"));
    name->SetText(QStringLiteral("Chai"));
    TatParamDef* choose = f.def->ParamDefs().Add();
    // A new choose-list definition already has item 0, so it is used without Add.
    choose->SetParamType(ptChooseList);
    choose->ListItems()[0]->ParamValues().Add()->SetText(QStringLiteral("gone=F"));
    // Item 1, "Low", assigns stock twice, to show how duplicate names are resolved.
    TatParamListItem* low = choose->ListItems().Add();
    low->SetText(QStringLiteral("Low"));
    low->ParamValues().Add()->SetText(QStringLiteral("stock=5"));
    low->ParamValues().Add()->SetText(QStringLiteral("STOCK=9")); // the first assignment of a name wins
    // Item 2, "None", carries no values.
    TatParamListItem* none = choose->ListItems().Add();
    none->SetText(QStringLiteral("None"));

    // Nothing is chosen yet, so only the name text and item 0's gone=F apply. stock and added stay
    // inactive.
    ApplyParamValues(f.def->ParamDefs(), f.q);
    EXPECT_TRUE(f.param("name")->Active());
    EXPECT_TRUE(f.param("gone")->Active()) << "item 0 applies whatever is chosen";
    EXPECT_FALSE(f.param("stock")->Active());
    EXPECT_FALSE(f.param("added")->Active());
    QString sql = f.q.SQL();
    EXPECT_TRUE(sql.contains(QStringLiteral("p.ProductName = 'Chai'"))) << sql.toStdString();
    // The stock condition has no value: it drops out instead of standing as a constant.
    EXPECT_FALSE(sql.contains(QStringLiteral("0=0"))) << sql.toStdString();
    // section(..., 1) takes only the text after the first "WHERE", so the UnitsInStock column in
    // the SELECT list does not count.
    EXPECT_FALSE(sql.section(QStringLiteral("WHERE"), 1).contains(QStringLiteral("UnitsInStock")))
        << sql.toStdString();

    // The value is the item index: 1 picks "Low", and stock takes 5 rather than 9.
    choose->SetValue(1);
    ApplyParamValues(f.def->ParamDefs(), f.q);
    EXPECT_EQ(f.param("stock")->Value().toInt(), 5);
    sql = f.q.SQL();
    EXPECT_TRUE(sql.contains(QStringLiteral("p.UnitsInStock = 5"))) << sql.toStdString();

    // A check list applies every ticked choice in order.
    choose->SetParamType(ptCheckList);
    // CheckListValue turns item indices into the chosen texts in brackets, separated by commas:
    // {1, 2} gives "[Low,None]". ChosenChoices maps that back to the indices.
    choose->SetValue(CheckListValue(*choose, {1, 2}));
    EXPECT_EQ(choose->Value().toString(), QStringLiteral("[Low,None]"));
    EXPECT_EQ(ChosenChoices(*choose, choose->Value()), (QList<int>{1, 2}));
    // "off" deactivates the name definition, just as it does in SetParamValue.
    name->SetText(QStringLiteral("off"));
    ApplyParamValues(f.def->ParamDefs(), f.q);
    EXPECT_FALSE(f.param("name")->Active());
    // stock stays 5 because "Low" is ticked, and "None" adds nothing.
    EXPECT_EQ(f.param("stock")->Value().toInt(), 5);
    // Ticking nothing gives a null value rather than "[]".
    EXPECT_EQ(CheckListValue(*choose, {}), QVariant());
}

// Text is Name and Value joined by "=". Setting Text splits at the first "=" only, so name "a"
// with value "x=y" round-trips as "a=x=y". A text with no "=" becomes a name with an empty value,
// and an empty assignment reads "=".
TEST(ParamValues, AssignmentTexts) {
    TatParamListItem item;
    TatParamValue* v = item.ParamValues().Add();
    EXPECT_EQ(v->Text(), QStringLiteral("="));
    v->SetName(QStringLiteral("a"));
    v->SetValue(QStringLiteral("x=y"));
    EXPECT_EQ(v->Text(), QStringLiteral("a=x=y"));
    EXPECT_EQ(v->Value(), QStringLiteral("x=y"));
    v->SetText(QStringLiteral("alone"));
    EXPECT_EQ(v->Name(), QStringLiteral("alone"));
    EXPECT_EQ(v->Value(), QString());
    v->SetName(QStringLiteral("b"));
    EXPECT_EQ(v->Text(), QStringLiteral("b="));
}

TEST(ParamDefs, DistinctListTextGeneratedOnceWithQuotedNames) {
    TatMetaSqlDefs defs;
    TatMetaSqlDef* def = defs.Add();
    TatMetaSQL& q = *def->MetaSql();
    // Access syntax is what makes the names with a space and a hyphen come out in brackets in the
    // expected statements.
    q.SetSQLSyntax(ssAccess);
    addTable(q, QStringLiteral("Order Details"), QStringLiteral("od"));
    addField(q, QStringLiteral("od"), QStringLiteral("Unit-Price"), QStringLiteral("Price"), ftCurrency);
    // A field with no table or alias, given a custom expression. It is the second field, hence
    // SQLFields()[1] below.
    addField(q, {}, {}, QStringLiteral("Calc"))->SetExpressionType(etCustomExpr);
    q.SQLFields()[1]->SetFieldExpression(QStringLiteral("1+1"));
    TatSQLCondition* c = addCondition(q.Conditions(), ctParamCompare, QStringLiteral("Price"),
                                      QStringLiteral(">"), QStringLiteral("p"));
    addCondition(q.Conditions(), ctParamCompare, QStringLiteral("Calc"), QStringLiteral(">"),
                 QStringLiteral("calc"));

    TatParamDef* p = def->ParamDefs().Add();
    p->SetName(QStringLiteral("p"));
    p->SetParamType(ptDistinctList);
    // The distinct-list statement lists the field that the parameter "p" is compared with.
    EXPECT_EQ(p->MetaSqlStr(),
              QStringLiteral("SELECT DISTINCT [Unit-Price] FROM [Order Details] ORDER BY [Unit-Price]"));
    // Repointing the condition to Calc leaves the text unchanged. This shows the statement was
    // built on the first call and kept, not rebuilt.
    c->SetFieldAlias(QStringLiteral("Calc"));
    EXPECT_EQ(p->MetaSqlStr(),
              QStringLiteral("SELECT DISTINCT [Unit-Price] FROM [Order Details] ORDER BY [Unit-Price]"));

    // A calculated field has no table to list from.
    TatParamDef* calc = def->ParamDefs().Add();
    calc->SetName(QStringLiteral("calc"));
    calc->SetParamType(ptDistinctList);
    // Calc has no table, so no distinct statement is produced.
    EXPECT_EQ(calc->MetaSqlStr(), QString());
    calc->SetParamType(ptFreeEdit);
    // A free-edit definition has no query at all.
    EXPECT_EQ(calc->MetaSql(), nullptr);
}

TEST(ParamDefs, UnparsableQueryTextShowsItsErrorOnce) {
    TatMetaSqlDefs defs;
    QStringList errors;
    // Errors are collected instead of shown, so their number can be counted.
    defs.ShowError = [&](const QString& m) { errors << m; };
    TatParamDef* p = defs.Add()->ParamDefs().Add();
    p->SetParamType(ptQueryList);
    p->SetMetaSqlStr(QStringLiteral("SELECT FROM WHERE"));
    // MetaSql is still returned for text that fails to parse.
    ASSERT_NE(p->MetaSql(), nullptr);
    // The second call must not report the parse error again, so exactly one message is expected.
    p->MetaSql();
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors[0].startsWith(QStringLiteral("Syntax error at row"))) << errors[0].toStdString();
}

// The texts contain a comma and a closing bracket, the same characters the "[a,b]" value uses, and
// the ticked indices must still round-trip. The new definition already holds item 0, so these
// three texts are items 1 to 3.
TEST(ParamValues, CheckListChoicesWithDelimitersInTheirTexts) {
    TatParamDef def;
    def.SetParamType(ptCheckList);
    for (const char* text : {"Cheap, really", "Dear", "Odd]one"})
        def.ListItems().Add()->SetText(QString::fromLatin1(text));
    const struct { QList<int> checked; } cases[] = {{{1}}, {{1, 2}}, {{1, 3}}, {{3}}, {{1, 2, 3}}};
    for (const auto& c : cases) {
        const QVariant value = CheckListValue(def, c.checked);
        EXPECT_EQ(ChosenChoices(def, value), c.checked) << value.toString().toStdString();
    }
    // A null value means nothing is ticked.
    EXPECT_TRUE(ChosenChoices(def, QVariant()).isEmpty());
}
