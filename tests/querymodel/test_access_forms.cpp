// What a statement imported from Access needs of the model: DISTINCTROW, TOP, PARAMETERS and the
// wildcard set kept; aggregates over expressions; grouping that the automatic grouping leaves alone.
#include "QueryModelTestUtil.h"

#include "querymodel/TatMetaSQLJson.h"

#include <gtest/gtest.h>

using namespace qmtest;

TEST(AccessForms, DistinctRowTopAndParametersAreWrittenAndKept) {
    TatMetaSQL q;
    q.SetSQLSyntax(ssAccess);
    addTable(q, QStringLiteral("Products"));
    addField(q, {}, QStringLiteral("ProductName"), QStringLiteral("ProductName"));
    q.SetDistinctRow(true);
    q.SetTop(QStringLiteral("10"));
    q.SetTopPercent(true);
    q.SetParameterDeclarations(QStringLiteral("[Least] Currency"));
    q.SetAnsi89Wildcards(true);
    const QString sql = q.SQL();
    EXPECT_TRUE(sql.startsWith(
        QStringLiteral("PARAMETERS [Least] Currency;\r\nSELECT DISTINCTROW TOP 10 PERCENT\r\n")))
        << sql.toStdString();

    TatMetaSQL loaded;
    MetaSQLFromJson(loaded, MetaSQLToJson(q));
    EXPECT_EQ(loaded.SQL(), sql);
    EXPECT_TRUE(loaded.Ansi89Wildcards());
    TatMetaSQL copied;
    copied.CopyFrom(q);
    EXPECT_EQ(copied.SQL(), sql);
    EXPECT_TRUE(copied.Ansi89Wildcards());
    // DISTINCT wins over DISTINCTROW when both are set.
    q.SetDistinct(true);
    EXPECT_TRUE(q.SQL().contains(QStringLiteral("SELECT DISTINCT TOP 10 PERCENT\r\n")));
}

TEST(AccessForms, AnAggregateOverAnExpressionWritesItsFunctionOnce) {
    TatMetaSQL q;
    q.SetSQLSyntax(ssAccess);
    addTable(q, QStringLiteral("Orders"));
    TatSqlField* total = q.SQLFields().Add();
    total->SetExpressionType(etCustomExpr);
    total->SetFieldExpression(QStringLiteral("CCur(Freight * 2)"));
    total->SetGroupFunction(agfSum);
    total->SetFieldAlias(QStringLiteral("Total"));
    EXPECT_EQ(total->FieldExpression(), QStringLiteral("SUM(CCur(Freight * 2))"));
    // A standard aggregate turned into an expression keeps its text and drops the function.
    TatSqlField* count = addField(q, {}, QStringLiteral("OrderID"), QStringLiteral("N"));
    count->SetGroupFunction(agfCount);
    count->SetExpressionType(etCustomExpr);
    EXPECT_EQ(count->FieldExpression(), QStringLiteral("COUNT(Orders.OrderID)"));
    EXPECT_EQ(count->GroupFunction(), agfNone);
}

TEST(AccessForms, AutomaticGroupingKnowsAggregateExpressionsAndKeepsHiddenGrouping) {
    TatMetaSQL q;
    addTable(q, QStringLiteral("T"));
    addField(q, {}, QStringLiteral("a"), QStringLiteral("A"));
    TatSqlField* ratio = q.SQLFields().Add();
    ratio->SetExpressionType(etCustomExpr);
    ratio->SetFieldExpression(QStringLiteral("Sum(x) / Nz(Count(y), 1)"));
    ratio->SetFieldAlias(QStringLiteral("R"));
    TatSqlField* inner = q.SQLFields().Add();
    inner->SetExpressionType(etCustomExpr);
    inner->SetFieldExpression(QStringLiteral("(SELECT Max(z) FROM U)"));
    inner->SetFieldAlias(QStringLiteral("M"));
    EXPECT_TRUE(ContainsAggregate(ratio->CustomExpression()));
    EXPECT_FALSE(ContainsAggregate(inner->CustomExpression())) << "a sub-select's aggregate is its own";
    EXPECT_FALSE(ContainsAggregate(QStringLiteral("'Sum(x)'")));
    EXPECT_TRUE(q.HasAggregates());

    // Grouping by a column that is not selected stays; the selected plain fields join it.
    TatSqlField* hidden = addField(q, {}, QStringLiteral("c"), QStringLiteral("C"));
    hidden->SetActive(false);
    q.GroupFields().Add()->SetFieldAlias(QStringLiteral("C"));
    EXPECT_TRUE(q.SyncGroupFields());
    QStringList groups;
    for (int i = 0; i < q.GroupFields().Count(); ++i)
        groups << q.GroupFields()[i]->FieldAlias();
    EXPECT_EQ(groups, (QStringList{QStringLiteral("C"), QStringLiteral("A"), QStringLiteral("M")}));
    EXPECT_FALSE(q.SyncGroupFields());

    // Without aggregates, grouping that includes a hidden column is kept as the user made it.
    q.SQLFields().Delete(ratio->Index());
    EXPECT_FALSE(q.HasAggregates());
    EXPECT_FALSE(q.SyncGroupFields());
    EXPECT_EQ(q.GroupFields().Count(), 3);
}
