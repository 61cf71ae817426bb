#include "TreeCommandsFixture.h"

#include "dialogs/TfmCustomConditionEditor.h"
#include "dialogs/TfmCustomGroupEditor.h"
#include "dialogs/TfmCustomTableEditor.h"
#include "dialogs/TfmSingleFieldEditor.h"
#include "widgets/TPopupEditors.h"

#include <QComboBox>
#include <QLineEdit>
#include <algorithm>

using namespace bqtest;

namespace {

QStringList column(const QList<QStringList>& rows, int index) {
    QStringList out;
    for (const QStringList& row : rows)
        out << row.value(index);
    return out;
}

} // namespace

// A user builds "customers of Germany with their order count, most orders first" with the mouse, the
// keyboard and the dialogs only, and gets the rows of the same query typed by hand.
TEST_F(TreeCommandsTest, WalkThroughCustomersOfGermanyByOrderCount) {
    auto newLineOf = [&](TQuerySection section) {
        TTreeNode* s = sectionLine(section);
        return s ? s->Item(s->Count() - 1) : nullptr;
    };
    // A click beside the text of a section's new-item line opens its include menu.
    auto include = [&](TQuerySection section, const QStringList& path) {
        click(newLineOf(section));
        choose(path);
    };

    // The title: Enter on the title line edits it in place.
    tree()->setFocus();
    tree()->SetSelected(tree()->TopLevel(0));
    QTest::keyClick(tree(), Qt::Key_Return);
    ASSERT_TRUE(tree()->Editing());
    tree()->Edit()->selectAll();
    QTest::keyClicks(tree()->Edit(), QStringLiteral("German customers by orders"));
    QTest::keyClick(tree()->Edit(), Qt::Key_Return);
    EXPECT_EQ(vq->CurrentDefinition()->Title(), QStringLiteral("German customers by orders"));

    // Customers, then Orders joined to it.
    whenDialog<TfmCustomTableEditor>([](TfmCustomTableEditor& d) {
        QTest::keyClicks(d.edTableName->lineEdit(), QStringLiteral("Customers"));
    });
    include(qsSourceTables, {QStringLiteral("Table ...")});
    whenDialog<TfmCustomTableEditor>([](TfmCustomTableEditor& d) {
        QTest::keyClicks(d.edTableName->lineEdit(), QStringLiteral("Orders"));
        QTest::keyClicks(d.edJoinType, QStringLiteral("I"));
        QTest::keyClicks(d.edJoinCondition, QStringLiteral("Orders.CustomerID = Customers.CustomerID"));
    });
    include(qsSourceTables, {QStringLiteral("Table ...")});
    ASSERT_EQ(model().SQLTables().Count(), 2);
    ASSERT_EQ(model().TableJoins().Count(), 1);

    // The company name from the fields the tables brought, switched off until now.
    include(qsDataFields, {QStringLiteral("Customers (Customers)"), QStringLiteral("CompanyName")});
    // The number of orders.
    whenDialog<TfmSingleFieldEditor>([](TfmSingleFieldEditor& d) {
        QTest::keyClicks(d.edTable, QStringLiteral("Orders"));
        QTest::keyClicks(d.edFieldName->lineEdit(), QStringLiteral("OrderID"));
        QTest::keyClicks(d.edAggregation, QStringLiteral("R"));
        QTest::keyClicks(d.edFieldAlias, QStringLiteral("OrderCount"));
    });
    include(qsDataFields, {QStringLiteral("Single field")});

    // Country = 'Germany'.
    whenDialog<TfmCompareConditionEditor>([](TfmCompareConditionEditor& d) {
        QTest::keyClicks(d.edField, QStringLiteral("Country"));
        QTest::keyClicks(d.edValue->lineEdit(), QStringLiteral("Germany"));
    });
    include(qsFilterConditions, {QStringLiteral("Field comparing")});

    // Most orders first.
    whenDialog<TfmCustomOrderEditor>([](TfmCustomOrderEditor& d) {
        d.edFieldExpr->lineEdit()->selectAll();
        QTest::keyClicks(d.edFieldExpr->lineEdit(), QStringLiteral("OrderCount"));
        QTest::keyClicks(d.edAggregation, QStringLiteral("D"));
    });
    include(qsOrderingFields, {QStringLiteral("Ordering field ...")});

    // The join's key field came in switched on: its check box switches it off.
    for (int i = 0; i < model().SQLFields().Count(); ++i) {
        TatSqlField* f = model().SQLFields()[i];
        const bool wanted = f->FieldName() == QLatin1String("CompanyName") || f->FieldAlias() == "OrderCount";
        if (f->Active() && !wanted)
            QTest::mouseClick(viewport(), Qt::LeftButton, {}, onStateIcon(lineOf(f)));
    }

    // The grouping follows by itself at the apply.
    fire();
    EXPECT_TRUE(prompts.shown.isEmpty()) << prompts.shown.value(0).text.toStdString();
    const QString sql = model().SQL().simplified();
    EXPECT_TRUE(sql.contains(QStringLiteral("GROUP BY Customers.CompanyName"))) << sql.toStdString();
    const QList<QStringList> got = targetRows();
    const QList<QStringList> expected = rows(QStringLiteral(
        "SELECT Customers.CompanyName, Count(Orders.OrderID) AS OrderCount FROM Customers INNER JOIN Orders "
        "ON "
        "Orders.CustomerID = Customers.CustomerID WHERE Customers.Country = 'Germany' GROUP BY "
        "Customers.CompanyName ORDER BY Count(Orders.OrderID) DESC"));
    ASSERT_EQ(expected.size(), 11) << "every German customer has orders";
    ASSERT_EQ(target.FieldCount(), 2) << sql.toStdString();
    // Equal counts may come in either order; the counts themselves come in the same order.
    EXPECT_EQ(column(got, 1), column(expected, 1));
    QList<QStringList> a = got, b = expected;
    std::sort(a.begin(), a.end());
    std::sort(b.begin(), b.end());
    EXPECT_EQ(a, b);
}
