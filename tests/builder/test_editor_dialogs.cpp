/*
 * Tests the editor dialogs for tables, conditions, grouping, ordering and expression fields over a
 * query on the nwind connection, filled with key events and closed with the Ok button. Input a
 * rule refuses raises one error prompt and leaves the dialog open with no item added; accepted
 * input creates the item, which becomes the dialog's subject. Several tests then run the generated
 * SQL through rows() against the database and compare counts or rows with a statement written by
 * hand. tableDialog fills the table editor's four inputs in order and presses Ok.
 */
#include "BuilderTestUtil.h"
#include "NwindFixture.h"

#include "builder/TatQueryTree.h"
#include "dialogs/TfmCustomConditionEditor.h"
#include "dialogs/TfmCustomFieldEditor.h"
#include "dialogs/TfmCustomGroupEditor.h"
#include "dialogs/TfmCustomTableEditor.h"
#include "metadata/TatADODatabase.h"
#include "platform/ScriptedPrompts.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <algorithm>
#include <gtest/gtest.h>

using namespace bqtest;

namespace {

// The editor dialogs over a query on nwind.mdb, filled with key events and closed with the mouse.
class EditorDialogTest : public bqtest::DialogOverNwind {
protected:
    // Sends one key event per character, so the widgets' own type-ahead and completion run as they
    // would for a user.
    static void typeInto(QWidget* w, const QString& text) { QTest::keyClicks(w, text); }
    // A mouse click on Ok goes through the dialog's own checks, the same path as a user pressing
    // the button.
    static void ok(TfmCustomEditor& d) { QTest::mouseClick(d.OkButton(), Qt::LeftButton); }
    // Opens the table editor, fills it and presses Ok.
    std::unique_ptr<TfmCustomTableEditor> tableDialog(const QString& name, const QString& alias, int joinType,
                                                      const QString& condition) {
        // open sets the query, database and prompts before showing; the table name goes into the
        // combo's line edit so completion from the database's names applies.
        auto d = open<TfmCustomTableEditor>();
        typeInto(d->edTableName->lineEdit(), name);
        typeInto(d->edTableAlias, alias);
        // The join type is an index into edJoinType: these tests use 0 for no join, 1 for an inner
        // join, and 2 for a join that needs a condition.
        d->edJoinType->setCurrentIndex(joinType);
        typeInto(d->edJoinCondition, condition);
        ok(*d);
        return d;
    }
};

} // namespace

TEST_F(EditorDialogTest, AJoinTypedInTheTableEditorGivesTheRowsOfTheSameJoinTypedByHand) {
    // The existing table has no alias, so joins and fields refer to it as Customers.
    addTable(query, QStringLiteral("Customers"), QString());
    // The parsed fields would be named CustomerID too; the copies must not collide with this one.
    addField(query, QStringLiteral("Customers"), QStringLiteral("CustomerID"), QStringLiteral("CustomerID"));
    addField(query, QStringLiteral("Customers"), QStringLiteral("CompanyName"), QStringLiteral("Company"));

    // The name is typed in upper case; the dialog completes it to the database's spelling and
    // fills the default alias from it.
    auto d = tableDialog(QStringLiteral("ORDERS"), QString(), 1,
                         QStringLiteral("Orders.CustomerID = Customers.CustomerID"));
    EXPECT_TRUE(prompts.shown.isEmpty()) << prompts.shown.value(0).text.toStdString();
    EXPECT_EQ(d->result(), QDialog::Accepted);
    ASSERT_EQ(query.SQLTables().Count(), 2);
    TatSqlTable* orders = query.SQLTables()[1];
    // The dialog's subject is the table it added, the second one in the query.
    EXPECT_EQ(d->Subject(), orders);
    EXPECT_EQ(orders->TableName(), QStringLiteral("Orders")) << "completed from the database's names";
    EXPECT_EQ(orders->TableAlias(), QStringLiteral("Orders")) << "the default alias";
    ASSERT_EQ(query.TableJoins().Count(), 1);
    TatSQLJoin* join = query.TableJoins()[0];
    EXPECT_EQ(join->ForeignTableAlias(), QStringLiteral("Orders"));
    EXPECT_EQ(join->LinkType(), altInnerJoin);
    ASSERT_EQ(join->JoinConditions().Count(), 1);
    TatSQLCondition* c = join->JoinConditions()[0];
    EXPECT_EQ(c->ConditionType(), ctFieldCompare);
    // Customers.CustomerID is the existing field; Orders.CustomerID a new one of its own alias.
    EXPECT_EQ(c->Value().toString(), QStringLiteral("CustomerID"));
    // The condition's left side is a field added for Orders.CustomerID under an alias of its own,
    // while its value names the existing Customers field.
    TatSqlField* added = query.SQLFields().FindByAlias(c->FieldAlias());
    ASSERT_NE(added, nullptr);
    EXPECT_NE(c->FieldAlias(), QStringLiteral("CustomerID"));
    EXPECT_EQ(added->TableAlias(), QStringLiteral("Orders"));
    EXPECT_EQ(added->FieldName(), QStringLiteral("CustomerID"));
    // Both key fields are switched off so the select list holds only Company, like the statement
    // written by hand below.
    query.SQLFields().FindByAlias(QStringLiteral("CustomerID"))->SetActive(false);
    added->SetActive(false);

    // Filling the join's primary table from the condition's other side gives Customers.
    EXPECT_TRUE(CompleteJoinLinks(query));
    EXPECT_EQ(join->PrimaryTableAlias(), QStringLiteral("Customers"));
    const QString sql = query.SQL();
    EXPECT_TRUE(sql.contains(QStringLiteral("INNER JOIN"))) << sql.toStdString();
    QList<QStringList> got = rows(sql);
    QList<QStringList> expected = rows(QStringLiteral(
        "SELECT Customers.CompanyName AS Company FROM Customers INNER JOIN Orders ON Orders.CustomerID = "
        "Customers.CustomerID"));
    // Both row lists are sorted because neither statement has an ORDER BY, so the row order is not
    // fixed.
    std::sort(got.begin(), got.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(got.size(), 830) << sql.toStdString();
    EXPECT_EQ(got, expected);
}

TEST_F(EditorDialogTest, EachTableRuleKeepsTheDialogOpenWithTheInput) {
    addTable(query, QStringLiteral("Customers"), QString());
    struct Case {
        const char* name;
        const char* alias;
        int joinType;
        const char* condition;
        QString message;
    };
    // Cases: an empty name; the alias customers, which clashes with the Customers table despite
    // the case; join type 2 with no condition; and a condition with a doubled "=" that the parser
    // refuses, whose message starts with a prefix and a CR LF.
    const Case cases[] = {
        {"", "x", 0, "", QStringLiteral("Table name is empty")},
        {"Orders", "customers", 0, "",
         QStringLiteral("Table alias 'customers' already included in meta-sql")},
        {"Orders", "", 2, "", QStringLiteral("Join condition is empty")},
        {"Orders", "", 1, "Orders.CustomerID = = Customers.CustomerID",
         QStringLiteral("Join condition error:\r\n")},
    };
    for (const Case& k : cases) {
        prompts.shown.clear();
        auto d = tableDialog(QString::fromLatin1(k.name), QString::fromLatin1(k.alias), k.joinType,
                             QString::fromLatin1(k.condition));
        SCOPED_TRACE(k.message.toStdString());
        // Each refusal shows exactly one error prompt, keeps the dialog open with the typed
        // condition, and adds no table or join.
        ASSERT_EQ(prompts.shown.size(), 1);
        EXPECT_EQ(prompts.shown[0].kind, QStringLiteral("error"));
        EXPECT_TRUE(prompts.shown[0].text.startsWith(k.message)) << prompts.shown[0].text.toStdString();
        EXPECT_TRUE(d->isVisible()) << "still open";
        EXPECT_EQ(d->edJoinCondition->text(), QString::fromLatin1(k.condition)) << "input kept";
        EXPECT_EQ(d->Subject(), nullptr);
        EXPECT_EQ(query.SQLTables().Count(), 1);
        EXPECT_EQ(query.TableJoins().Count(), 0);
    }
    // The parse error names the parser's message on a second line.
    EXPECT_GT(prompts.shown[0].text.size(), QStringLiteral("Join condition error:\r\n").size());

    // Without a join only the table is added.
    auto d = tableDialog(QStringLiteral("Shippers"), QString(), 0, QString());
    // Join type 0 with an empty condition is accepted, so the dialog closes.
    EXPECT_FALSE(d->isVisible());
    EXPECT_EQ(query.SQLTables().Count(), 2);
    EXPECT_EQ(query.TableJoins().Count(), 0);
}

TEST_F(EditorDialogTest, ConnectorsOfferedByTheNumberOfConditions) {
    addTable(query, QStringLiteral("Customers"), QStringLiteral("c"));
    addField(query, QStringLiteral("c"), QStringLiteral("Country"), QStringLiteral("Country"));
    // Each call builds a new dialog over the current conditions and lists its connector choices in
    // order.
    auto entries = [&] {
        TfmSubconditionsEditor d0;
        TfmSubconditionsEditor* d = &d0;
        d->SetCurrentQuery(&query);
        d->SetTargetConditions(&query.Conditions());
        d->show();
        QStringList out;
        for (int i = 0; i < d->edLogicOper->count(); ++i)
            out << d->edLogicOper->itemText(i);
        return out;
    };
    // With no condition yet there is nothing to join, so only the empty connector and NOT are
    // offered.
    EXPECT_EQ(entries(), (QStringList{QString(), QStringLiteral("NOT")}));
    addCondition(query.Conditions(), ctValueCompare, QStringLiteral("Country"), QStringLiteral("="), 1);
    // With one condition both operators are offered, each with and without NOT.
    EXPECT_EQ(entries(), (QStringList{QStringLiteral("AND"), QStringLiteral("AND NOT"), QStringLiteral("OR"),
                                      QStringLiteral("OR NOT")}));
    addCondition(query.Conditions(), ctValueCompare, QStringLiteral("Country"), QStringLiteral("="), 2);
    // With two conditions joined by OR, only the list's own operator is offered.
    query.Conditions().SetLogicalOper(lgOr);
    EXPECT_EQ(entries(), (QStringList{QStringLiteral("OR"), QStringLiteral("OR NOT")}));
}

TEST_F(EditorDialogTest, ComparisonExpressionAndGroupReachTheWhereClauseQuotedSafely) {
    addTable(query, QStringLiteral("Customers"), QStringLiteral("c"));
    addField(query, QStringLiteral("c"), QStringLiteral("CompanyName"), QStringLiteral("Company"), ftString,
             QStringLiteral("Company name"));
    addField(query, QStringLiteral("c"), QStringLiteral("ContactName"), QStringLiteral("Contact"));
    addField(query, QStringLiteral("c"), QStringLiteral("Country"), QStringLiteral("Country"));

    // Picks the field by its shown text, optionally the connector, types the value into the
    // editable value combo and presses Ok.
    auto compare = [&](const QString& field, const QString& value, const QString& connector = {}) {
        auto d = std::make_unique<TfmCompareConditionEditor>();
        d->SetCurrentQuery(&query);
        d->SetPrompts(&prompts);
        d->SetTargetConditions(&query.Conditions());
        d->show();
        d->edField->setCurrentIndex(d->edField->findText(field));
        if (!connector.isEmpty())
            d->edLogicOper->setCurrentIndex(d->edLogicOper->findText(connector));
        QTest::keyClicks(d->edValue->lineEdit(), value);
        ok(*d);
        return d;
    };
    // An empty value is refused and nothing is added.
    auto refused = compare(QStringLiteral("Country"), QString());
    // The empty value raises one prompt, the dialog stays open, and no condition is added.
    ASSERT_EQ(prompts.shown.size(), 1);
    EXPECT_EQ(prompts.shown[0].text, QStringLiteral("Condition right side is not speciffied"));
    EXPECT_TRUE(refused->isVisible());
    EXPECT_EQ(query.Conditions().Count(), 0);

    // The value keeps its apostrophe as typed; quoting happens only when the SQL is built.
    auto d1 = compare(QStringLiteral("Contact"), QStringLiteral("O'Brien"));
    TatSQLCondition* c1 = query.Conditions()[0];
    EXPECT_EQ(d1->Subject(), c1);
    EXPECT_EQ(c1->ConditionType(), ctValueCompare);
    EXPECT_EQ(c1->Text(), QStringLiteral("Contact = O'Brien"));
    // A leading colon makes a parameter comparison: the value is stored without the colon and a
    // query parameter of that name is created, while OR NOT sets Negate and switches the list to
    // OR.
    auto d2 = compare(QStringLiteral("Company name"), QStringLiteral(":Customer"), QStringLiteral("OR NOT"));
    TatSQLCondition* c2 = query.Conditions()[1];
    EXPECT_EQ(c2->ConditionType(), ctParamCompare);
    EXPECT_EQ(c2->Value().toString(), QStringLiteral("Customer"));
    EXPECT_NE(query.Params().FindParam(QStringLiteral("Customer")), nullptr);
    EXPECT_TRUE(c2->Negate());
    EXPECT_EQ(query.Conditions().LogicalOper(), lgOr);

    // A field picked from the value list compares two fields; its label typed by hand is a value.
    auto d3 = std::make_unique<TfmCompareConditionEditor>();
    // Choosing Contact from the value list, rather than typing it, compares two fields.
    d3->SetCurrentQuery(&query);
    d3->SetPrompts(&prompts);
    d3->SetTargetConditions(&query.Conditions());
    d3->show();
    d3->edField->setCurrentIndex(d3->edField->findText(QStringLiteral("Country")));
    d3->edValue->setCurrentIndex(d3->edValue->findText(QStringLiteral("Contact")));
    ok(*d3);
    EXPECT_EQ(query.Conditions()[2]->ConditionType(), ctFieldCompare);
    EXPECT_EQ(query.Conditions()[2]->Value().toString(), QStringLiteral("Contact"));
    // The same text typed by hand is stored as a plain value, even though it matches a field's
    // label.
    compare(QStringLiteral("Country"), QStringLiteral("Company name"));
    EXPECT_EQ(query.Conditions()[3]->ConditionType(), ctValueCompare);
    EXPECT_EQ(query.Conditions()[3]->Value().toString(), QStringLiteral("Company name"));

    // Free text typed into the expression editor becomes a custom expression condition.
    auto e = std::make_unique<TfmExpressionConditionEditor>();
    e->SetCurrentQuery(&query);
    e->SetPrompts(&prompts);
    e->SetTargetConditions(&query.Conditions());
    e->show();
    QTest::keyClicks(e->edExpression, QStringLiteral("c.City <> 'Bern'"));
    ok(*e);
    EXPECT_EQ(query.Conditions()[4]->ConditionType(), ctCustomExpr);

    // Ok with no input adds an empty group of subconditions.
    auto g = std::make_unique<TfmSubconditionsEditor>();
    g->SetCurrentQuery(&query);
    g->SetPrompts(&prompts);
    g->SetTargetConditions(&query.Conditions());
    g->show();
    ok(*g);
    // Six conditions now exist, and the only prompt is still the one from the refused empty value.
    ASSERT_EQ(query.Conditions().Count(), 6);
    TatSQLCondition* group = query.Conditions()[5];
    EXPECT_EQ(group->ConditionType(), ctSubConditions);
    EXPECT_EQ(group->SubConditions().Count(), 0);
    EXPECT_EQ(prompts.shown.size(), 1);

    // The apostrophe is doubled inside the quoted literal, and the field comparison is written
    // with the column's name, not its alias.
    const QString sql = query.SQL().simplified();
    EXPECT_TRUE(sql.contains(QStringLiteral("c.ContactName = 'O''Brien'"))) << sql.toStdString();
    EXPECT_TRUE(sql.contains(QStringLiteral("c.City <> 'Bern'"))) << sql.toStdString();
    EXPECT_TRUE(sql.contains(QStringLiteral("c.Country = c.ContactName"))) << sql.toStdString();

    // The quoted value runs: O'Brien is no customer contact of nwind, and the statement is valid.
    query.Conditions()[1]->Free();
    query.Conditions()[2]->Free();
    query.Conditions()[1]->Free();
    const QString runnable = query.SQL();
    EXPECT_NO_THROW(rows(runnable)) << runnable.toStdString();
}

TEST_F(EditorDialogTest, TypeAheadAndEnterInTheFrame) {
    auto d = open<TfmCustomTableEditor>();
    d->edTableName->clear();
    // Two items share the prefix "Cu", so completion must pick one of them.
    d->edTableName->addItems({QStringLiteral("Customers"), QStringLiteral("CustomerID")});
    QLineEdit* edit = d->edTableName->lineEdit();
    d->edTableName->setCurrentIndex(-1);
    edit->clear();
    edit->setFocus();
    // Typing "cu" completes to the first match, with the letters not yet typed selected.
    QTest::keyClicks(edit, QStringLiteral("cu"));
    EXPECT_EQ(edit->text(), QStringLiteral("Customers"));
    EXPECT_EQ(edit->selectedText(), QStringLiteral("stomers"));
    // Backspace removes only the selected completion, and the typed letters remain in the item's
    // case.
    QTest::keyClick(edit, Qt::Key_Backspace);
    EXPECT_EQ(edit->text(), QStringLiteral("Cu"));

    // Enter moves to the next box and fills the default alias on the way out of the name.
    edit->setText(QStringLiteral("ORDERS.DB"));
    // Return moves focus rather than accepting; leaving the name with ORDERS.DB fills the alias
    // Orders, without the extension and in different case.
    QTest::keyClick(edit, Qt::Key_Return);
    EXPECT_TRUE(d->isVisible());
    EXPECT_EQ(d->edTableAlias->text(), QStringLiteral("Orders"));
}

TEST_F(EditorDialogTest, ADialogThatWouldLeaveTheScreenIsCentred) {
    TfmExpressionConditionEditor d;
    d.SetCurrentQuery(&query);
    d.SetTargetConditions(&query.Conditions());
    const QRect screen = d.screen()->geometry();
    // Placed near the bottom-right corner, the dialog would reach past the screen's edge once
    // shown.
    d.move(screen.width() - 10, screen.height() - 10);
    d.show();
    // Centred on each axis: with a 1920-pixel-wide screen and a 400-pixel frame, left is (1920 -
    // 400) / 2 = 760.
    EXPECT_EQ(d.frameGeometry().left(), (screen.width() - d.frameGeometry().width()) / 2);
    EXPECT_EQ(d.frameGeometry().top(), (screen.height() - d.frameGeometry().height()) / 2);
    // The condition dialogs explain first, then ask.
    EXPECT_EQ(d.windowTitle(), QStringLiteral("Query expression condition"));
}

TEST_F(EditorDialogTest, GroupingAndOrderingDialogsCreateTheirItems) {
    addTable(query, QStringLiteral("Orders"), QStringLiteral("o"));
    // One field to group by and one counted per group, so a grouped query returns one row per
    // country.
    addField(query, QStringLiteral("o"), QStringLiteral("ShipCountry"), QStringLiteral("Country"), ftString,
             QStringLiteral("Ship country"));
    TatSqlField* count =
        addField(query, QStringLiteral("o"), QStringLiteral("OrderID"), QStringLiteral("Orders"), ftInteger);
    count->SetGroupFunction(agfCount);

    // The group editor preselects the query's first field and shows it by display label.
    auto g = open<TfmCustomGroupEditor>();
    EXPECT_EQ(g->edFieldExpr->currentText(), QStringLiteral("Ship country")) << "the first field preselected";
    ok(*g);
    ASSERT_EQ(query.GroupFields().Count(), 1);
    EXPECT_EQ(g->Subject(), query.GroupFields()[0]);
    EXPECT_EQ(query.GroupFields()[0]->FieldAlias(), QStringLiteral("Country"));

    // An ordering item by the typed expression of a field, descending: Ok creates it.
    auto o = open<TfmCustomOrderEditor>();
    // The selection is cleared and the expression typed in lower case; it still resolves to the
    // Orders count field, and index 1 of edAggregation gives descending order.
    o->edFieldExpr->setCurrentIndex(-1);
    o->edFieldExpr->lineEdit()->clear();
    QTest::keyClicks(o->edFieldExpr->lineEdit(), QStringLiteral("count(o.orderid)"));
    o->edAggregation->setCurrentIndex(1);
    ok(*o);
    ASSERT_EQ(query.OrderFields().Count(), 1);
    EXPECT_EQ(o->Subject(), query.OrderFields()[0]);
    EXPECT_EQ(query.OrderFields()[0]->FieldAlias(), QStringLiteral("Orders"));
    EXPECT_EQ(query.OrderFields()[0]->SortType(), ortDescending);
    EXPECT_TRUE(prompts.shown.isEmpty()) << prompts.shown.value(0).text.toStdString();

    const QString sql = query.SQL();
    const QList<QStringList> got = rows(sql);
    ASSERT_FALSE(got.isEmpty()) << sql.toStdString();
    // Column 1 is the count, and each row's count must be at least the next one's.
    EXPECT_EQ(got.size(), 21) << "one row per country";
    for (int i = 1; i < got.size(); ++i)
        EXPECT_GE(got[i - 1][1].toInt(), got[i][1].toInt()) << "most orders first";
    EXPECT_TRUE(sql.simplified().contains(QStringLiteral("DESC"))) << sql.toStdString();

    // Anything else typed is said so and leaves an item without a field.
    auto unknown = open<TfmCustomGroupEditor>();
    // A column that is no field of the query raises one prompt, and the group item is still added
    // with an empty field alias.
    unknown->edFieldExpr->setCurrentIndex(-1);
    unknown->edFieldExpr->lineEdit()->clear();
    QTest::keyClicks(unknown->edFieldExpr->lineEdit(), QStringLiteral("o.Freight"));
    ok(*unknown);
    ASSERT_EQ(prompts.shown.size(), 1);
    EXPECT_EQ(prompts.shown[0].text, QStringLiteral("criar expressão de campo automaticamente"));
    EXPECT_EQ(query.GroupFields()[1]->FieldAlias(), QString());
}

TEST_F(EditorDialogTest, AnExpressionFieldWithItsRulesAndTypesPreselected) {
    addTable(query, QStringLiteral("Order Details"), QStringLiteral("d"));
    addField(query, QStringLiteral("d"), QStringLiteral("OrderID"), QStringLiteral("OrderID"), ftInteger);
    // Types the expression, picks the data type and aggregation by shown text, types the alias and
    // presses Ok.
    auto fill = [&](const QString& expr, const QString& type, const QString& aggregation,
                    const QString& alias) {
        auto d = open<TfmExpressionFieldEditor>();
        QTest::keyClicks(d->edExpression, expr);
        d->edDataType->setCurrentIndex(d->edDataType->findText(type));
        d->edAggregation->setCurrentIndex(d->edAggregation->findText(aggregation));
        QTest::keyClicks(d->edFieldAlias, alias);
        ok(*d);
        return d;
    };
    struct Refusal {
        const char* type;
        const char* aggregation;
        const char* alias;
        QString message;
    };
    // Sum on a string type, the alias orderid clashing with OrderID despite the case, and an empty
    // alias are each refused.
    const Refusal refusals[] = {
        {"ftString", "Sum", "Total",
         QStringLiteral("Aggregation function 'Sum' not allowed with data type 'ftString'")},
        {"ftFloat", "(none)", "orderid", QStringLiteral("Field alias is not unique on meta-sql")},
        {"ftFloat", "(none)", "", QStringLiteral("Field alias not indicated")},
    };
    for (const Refusal& r : refusals) {
        prompts.shown.clear();
        auto d = fill(QStringLiteral("[UnitPrice]*[Quantity]"), QString::fromLatin1(r.type),
                      QString::fromLatin1(r.aggregation), QString::fromLatin1(r.alias));
        // Each refusal shows one prompt, keeps the dialog open, and leaves only the OrderID field.
        ASSERT_EQ(prompts.shown.size(), 1) << r.message.toStdString();
        EXPECT_EQ(prompts.shown[0].text, r.message);
        EXPECT_TRUE(d->isVisible());
        EXPECT_EQ(query.SQLFields().Count(), 1);
    }
    prompts.shown.clear();
    // A row count is accepted with a string type; that field is then freed so the next field again
    // lands at index 1.
    auto rowCount = fill(QStringLiteral("[UnitPrice]*[Quantity]"), QStringLiteral("ftString"),
                         QStringLiteral("Row count"), QStringLiteral("Lines"));
    EXPECT_TRUE(prompts.shown.isEmpty()) << "a count goes with any type";
    query.SQLFields()[1]->Free();

    auto d = fill(QStringLiteral("[UnitPrice]*[Quantity]"), QStringLiteral("ftCurrency"),
                  QStringLiteral("(none)"), QStringLiteral("Total"));
    ASSERT_EQ(query.SQLFields().Count(), 2);
    TatSqlField* total = query.SQLFields()[1];
    EXPECT_EQ(d->Subject(), total);
    EXPECT_EQ(total->DisplayLabel(), QStringLiteral("Total")) << "the label follows the alias";
    const QString sql = query.SQL();
    EXPECT_TRUE(sql.contains(QStringLiteral("[UnitPrice]*[Quantity] AS Total"))) << sql.toStdString();
    // Without grouping the expression field keeps one row per order line, so the count equals the
    // table's.
    EXPECT_EQ(rows(sql).size(), rows(QStringLiteral("SELECT * FROM [Order Details]")).size());

    // Column types outside the list take the nearest entry.
    const std::pair<TFieldType, const char*> nearest[] = {{ftWideString, "ftString"},
                                                          {ftBCD, "ftCurrency"},
                                                          {ftInteger, "ftInteger"},
                                                          {ftDateTime, "ftDateTime"}};
    // Types not in the list map to the nearest entry (wide string to ftString, BCD to ftCurrency);
    // listed types map to themselves.
    for (const auto& [type, name] : nearest) {
        d->SelectDataType(type);
        EXPECT_EQ(d->edDataType->currentText(), QString::fromLatin1(name));
    }
}
