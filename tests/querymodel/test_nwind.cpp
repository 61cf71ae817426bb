// Generated Access SQL run through the data-access layer over the Northwind sample database.
#include "QueryModelTestUtil.h"
#include "common/NwindFixture.h"

#include "dataaccess/TADOConnection.h"
#include "dataaccess/TADOQuery.h"
#include "dataaccess/TField.h"

#include <QMap>
#include <gtest/gtest.h>
#include <memory>

using namespace qmtest;

namespace {

// Inherits NwindTest unchanged; the connection_ member used in the first test comes from it.
class Northwind : public qwtest::NwindTest {};

// Orders joined with their customers, counted per country, from a date on.
void ordersPerCountry(TatMetaSQL& q, const QDate& from) {
    // Access syntax is what puts date values between # signs, which the first test checks in the
    // generated text.
    q.SetSQLSyntax(ssAccessADO);
    addTable(q, QStringLiteral("Orders"), QStringLiteral("o"));
    addTable(q, QStringLiteral("Customers"), QStringLiteral("c"));
    addField(q, QStringLiteral("c"), QStringLiteral("Country"), QStringLiteral("Country"), ftString);
    // The COUNT over OrderID is the second output column, so the tests sum row[1] to get order
    // totals.
    addField(q, QStringLiteral("o"), QStringLiteral("OrderID"), QStringLiteral("Orders"))
        ->SetGroupFunction(agfCount);
    // Both CustomerID fields and OrderDate are inactive, so they stay out of the select list but
    // can still be named by alias in the join and the condition.
    addField(q, QStringLiteral("o"), QStringLiteral("CustomerID"), QStringLiteral("oc"), ftString)
        ->SetActive(false);
    addField(q, QStringLiteral("c"), QStringLiteral("CustomerID"), QStringLiteral("cc"), ftString)
        ->SetActive(false);
    addField(q, QStringLiteral("o"), QStringLiteral("OrderDate"), QStringLiteral("Ordered"), ftDateTime)
        ->SetActive(false);
    // The join names its two sides by the field aliases oc and cc, not by column names.
    addJoin(q, QStringLiteral("o"), QStringLiteral("c"), QStringLiteral("oc"), QStringLiteral("cc"));
    // The condition finds the date field by its alias "Ordered"; it is Conditions()[0], whose
    // value the test later changes.
    addValueCondition(q.Conditions(), QStringLiteral("Ordered"), QStringLiteral(">="), from);
    // This runs after every field is added, so grouping can take in the non-aggregated Country
    // column; the hand-written query below groups by c.Country.
    q.SyncGroupFields();
    // Ordering by the Country alias is what lets the test compare the first and last rows' country
    // names.
    TatSQLOrderField* order = q.OrderFields().Add();
    order->SetFieldAlias(QStringLiteral("Country"));
}

} // namespace

TEST_F(Northwind, JoinCountAndDateConditionRun) {
    // The US locale is held for the whole test; the literal checked below is in month/day/year
    // order.
    UsLocale us;
    TatMetaSQL q;
    // 1900 is earlier than every order, so no order is filtered out.
    ordersPerCountry(q, QDate(1900, 1, 1));
    const QString all = q.SQL();
    ASSERT_TRUE(all.contains(QStringLiteral("#01/01/1900#"))) << all.toStdString();
    const QList<QStringList> everyOrder = rows(all);
    ASSERT_FALSE(everyOrder.isEmpty());
    int total = 0;
    for (const QStringList& row : everyOrder)
        total += row[1].toInt();
    // Every order belongs to exactly one country group, so the per-country counts add up to the
    // table's 830 orders.
    EXPECT_EQ(total, 830);
    // A plain string comparison of the first and last country names checks the ORDER BY.
    EXPECT_LE(everyOrder.first()[0], everyOrder.last()[0]);

    // The date condition keeps only the later orders; the rows match the same count written by hand.
    TatSqlField* ordered = q.SQLFields().FindByAlias(QStringLiteral("Ordered"));
    // The inactive date field is still found by its alias.
    ASSERT_NE(ordered, nullptr);
    // The value is changed in place; the next SQL() call regenerates the text with the new date.
    q.Conditions()[0]->SetValue(QDate(1996, 1, 1));
    const QList<QStringList> later = rows(q.SQL());
    const QList<QStringList> expected =
        rows(QStringLiteral("SELECT c.Country, COUNT(o.OrderID) FROM Orders o INNER JOIN Customers c ON "
                            "o.CustomerID = c.CustomerID WHERE o.OrderDate >= #1/1/1996# GROUP BY c.Country "
                            "ORDER BY c.Country"));
    // Whole row lists are compared, so countries, counts and their order must all agree with the
    // hand-written query.
    EXPECT_EQ(later, expected);
    int laterTotal = 0;
    for (const QStringList& row : later)
        laterTotal += row[1].toInt();
    EXPECT_EQ(laterTotal, 318); // the orders of 1996

    // Column captions come from the fields' labels.
    q.SQLFields()[1]->SetDisplayLabel(QStringLiteral("Number of orders"));
    TADOQuery query;
    query.SetConnection(connection_.get());
    query.SetSQLText(q.SQL());
    query.Open();
    // This is called after Open, once the query has its result fields to take the labels.
    q.ApplyDisplayLabels(query);
    EXPECT_EQ(query.Fields(1)->DisplayLabel(), QStringLiteral("Number of orders"));
}

TEST_F(Northwind, NamesWithApostrophesFindTheirRows) {
    TatMetaSQL q;
    q.SetSQLSyntax(ssAccessADO);
    addTable(q, QStringLiteral("Customers"));
    addField(q, {}, QStringLiteral("CompanyName"), QStringLiteral("Company"), ftString);
    TatSQLCondition* c = addValueCondition(q.Conditions(), QStringLiteral("Company"), QStringLiteral("="),
                                           QStringLiteral("B's Beverages"));
    // The apostrophe in the value must not end the string literal early; exactly one row comes
    // back.
    EXPECT_EQ(rows(q.SQL()), (QList<QStringList>{{"B's Beverages"}}));

    // CONTAINS with the fragment "maison d'" matches part of a name, apostrophe included.
    c->SetOperator(QStringLiteral("CONTAINS"));
    c->SetValue(QStringLiteral("maison d'"));
    EXPECT_EQ(rows(q.SQL()), (QList<QStringList>{{"La maison d'Asie"}}));
}

TEST_F(Northwind, CraftedParameterMatchesNoRow) {
    TatMetaSQL q;
    q.SetSQLSyntax(ssAccessADO);
    addTable(q, QStringLiteral("Customers"));
    addField(q, {}, QStringLiteral("CompanyName"), QStringLiteral("Company"), ftString);
    // A custom expression with the named parameter :name; after SetExpression the parameter is
    // read at index 0 of Params().
    TatSQLCondition* c = q.Conditions().Add();
    c->SetConditionType(ctCustomExpr);
    c->SetExpression(QStringLiteral("Customers.CompanyName = :name"));
    // The value holds quotes and an OR; an empty result shows that the whole string is compared as
    // one name.
    q.Params()[0]->SetAsString(QStringLiteral("x' OR '1'='1"));
    EXPECT_TRUE(rows(q.SQL()).isEmpty());
    q.Params()[0]->SetAsString(QStringLiteral("B's Beverages"));
    // The same parameter with a real company name, apostrophe included, finds its single row.
    EXPECT_EQ(rows(q.SQL()).size(), 1);
}
