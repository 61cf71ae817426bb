/*
 * Drives the single-field editor dialog through its widgets and checks the field it adds, the SQL
 * the query then writes, and the rows that SQL returns. SetUp starts every test from a query
 * holding one Customers table aliased c and one CompanyName field aliased Company. open creates a
 * dialog on that query, and fill uses open to pick a table entry, type the field name, optionally
 * choose an aggregation, type the alias and click Ok. Tests read the scripted prompts to see
 * whether an error was raised, and use the dialog's Subject and visibility to tell an accepted
 * field from a refused one.
 */
#include "BuilderTestUtil.h"
#include "NwindFixture.h"

#include "dialogs/TfmSingleFieldEditor.h"
#include "metadata/TatADODatabase.h"
#include "platform/ScriptedPrompts.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

using namespace bqtest;

namespace {

// The single-field dialog over a query on nwind.mdb, filled with key events and closed with the mouse.
class SingleFieldDialogTest : public bqtest::DialogOverNwind {
protected:
    // The base SetUp runs first so that the fixture's query and database exist before anything is
    // added to them.
    void SetUp() override {
        DialogOverNwind::SetUp();
        // If the base skipped or failed, this returns before touching the query, so the failure
        // reported is the base's own.
        if (IsSkipped() || HasFailure())
            return;
        // With one table and one field in place, each test expects a field count of 1 before Ok
        // and 2 after an accepted field. The alias Company is the one the alias-uniqueness cases
        // collide with.
        addTable(query, QStringLiteral("Customers"), QStringLiteral("c"));
        addField(query, QStringLiteral("c"), QStringLiteral("CompanyName"), QStringLiteral("Company"));
    }
    // Creates the dialog through the fixture's generic opener, typed as the single-field editor.
    // The caller owns the dialog through the returned pointer.
    std::unique_ptr<TfmSingleFieldEditor> open() { return DialogOverNwind::open<TfmSingleFieldEditor>(); }
    // Picks the table by its entry, types the field name and the alias, and presses Ok.
    std::unique_ptr<TfmSingleFieldEditor> fill(const QString& table, const QString& field,
                                               const QString& aggregation = {}, const QString& alias = {}) {
        // Each call opens a fresh dialog, so no input carries over from an earlier call.
        auto d = open();
        // findText gives -1 for an entry that is not listed, and index -1 clears the selection. An
        // empty table name therefore leaves no table picked, which produces the "Table not
        // indicated" case.
        d->edTable->setCurrentIndex(d->edTable->findText(table));
        // Typing into the editable combo's line edit sends real key events, so the dialog's
        // completion sees the text as user input. An empty name types nothing.
        QTest::keyClicks(d->edFieldName->lineEdit(), field);
        // The aggregation is set only when one is given, so the dialog's own default is kept
        // otherwise.
        if (!aggregation.isEmpty())
            d->edAggregation->setCurrentIndex(d->edAggregation->findText(aggregation));
        // An empty alias types nothing, leaving the dialog to derive the alias from the name on
        // Ok.
        QTest::keyClicks(d->edFieldAlias, alias);
        // After Ok the dialog is either hidden, with the field added, or still open after raising
        // an error prompt.
        QTest::mouseClick(d->OkButton(), Qt::LeftButton);
        // The dialog is returned so that the test can inspect it after Ok.
        return d;
    }
};

} // namespace

// The column name is typed in lower case. The expectations below show it completed to the column's
// own spelling and copied into the alias and the label.
TEST_F(SingleFieldDialogTest, APickedColumnBecomesAFieldThatTheSqlSelects) {
    auto d = fill(QStringLiteral("Customers (c)"), QStringLiteral("country"));
    // value(0) yields a default entry when the list is empty, so the failure message can be built
    // whether or not a prompt was shown.
    EXPECT_TRUE(prompts.shown.isEmpty()) << prompts.shown.value(0).text.toStdString();
    EXPECT_FALSE(d->isVisible());
    // The count is the starting Company field plus the new one at index 1.
    ASSERT_EQ(query.SQLFields().Count(), 2);
    TatSqlField* f = query.SQLFields()[1];
    // Subject must point at the very field that was added to the query.
    EXPECT_EQ(d->Subject(), f);
    EXPECT_EQ(f->ExpressionType(), etStandard);
    EXPECT_EQ(f->TableAlias(), QStringLiteral("c"));
    EXPECT_EQ(f->FieldName(), QStringLiteral("Country")) << "completed from the table's columns";
    EXPECT_EQ(f->FieldAlias(), QStringLiteral("Country")) << "the alias follows the name on Ok";
    EXPECT_EQ(f->DisplayLabel(), QStringLiteral("Country"));
    EXPECT_EQ(f->DataType(), ftString) << "a text column of the file is a wide string";
    EXPECT_TRUE(f->Options().Contains(foCanOrderBy));
    EXPECT_TRUE(f->Options().Contains(foCanUseInCondition));

    const QString sql = query.SQL();
    // The field is written qualified by its table alias, c.Country.
    EXPECT_TRUE(sql.contains(QStringLiteral("c.Country"))) << sql.toStdString();
    // The built SQL must return the same rows as the equivalent hand-written statement.
    EXPECT_EQ(rows(sql), rows(QStringLiteral("SELECT CompanyName, Country FROM Customers")));

    // A maximum over a money column, under an alias of its own.
    query.SQLTables()[0]->Free();
    // This loop relies on Free removing the field from the list; otherwise index 0 would never
    // change and the loop would not end.
    while (query.SQLFields().Count() > 0)
        query.SQLFields()[0]->Free();
    addTable(query, QStringLiteral("Products"), QStringLiteral("p"));
    // The "Maximum" aggregation is chosen under the alias Dearest, with the name typed in its
    // exact spelling.
    auto m = fill(QStringLiteral("Products (p)"), QStringLiteral("UnitPrice"), QStringLiteral("Maximum"),
                  QStringLiteral("Dearest"));
    EXPECT_TRUE(prompts.shown.isEmpty()) << prompts.shown.value(0).text.toStdString();
    ASSERT_EQ(query.SQLFields().Count(), 1);
    // The Maximum entry maps to agfMax, and the field keeps the column's currency type.
    EXPECT_EQ(query.SQLFields()[0]->GroupFunction(), agfMax);
    EXPECT_EQ(query.SQLFields()[0]->DataType(), ftCurrency);
    const QString max = query.SQL();
    // The check ignores case, so only the shape Max(p.UnitPrice) AS Dearest is fixed, not how the
    // function name is spelled.
    EXPECT_TRUE(max.contains(QStringLiteral("Max(p.UnitPrice) AS Dearest"), Qt::CaseInsensitive))
        << max.toStdString();
    // The hand-written query has no alias; the comparison covers values only.
    EXPECT_EQ(rows(max), rows(QStringLiteral("SELECT Max(UnitPrice) FROM Products")));
}

// Checks that choosing a column from the list preselects its type, that switching tables
// repopulates the list, and that leaving the name or alias fills the next box.
TEST_F(SingleFieldDialogTest, TheColumnTypeIsPreselectedAndFillInsHappenOnLeaving) {
    addTable(query, QStringLiteral("Products"), QStringLiteral("p"));
    auto d = open();
    d->edTable->setCurrentIndex(d->edTable->findText(QStringLiteral("Products (p)")));
    // Each case pairs a Products column with the type-combo text expected once that column is
    // chosen.
    const struct {
        const char* field;
        const char* type;
    } cases[] = {
        {"ProductName", "ftString"},    {"UnitPrice", "ftCurrency"}, {"Discontinued", "ftBoolean"},
        {"UnitsInStock", "ftSmallint"}, {"ProductID", "ftAutoInc"},
    };
    for (const auto& c : cases) {
        const int i = d->edFieldName->findText(QString::fromLatin1(c.field));
        // A missing column stops the test here; otherwise setCurrentIndex(-1) would make the type
        // check that follows meaningless.
        ASSERT_GE(i, 0) << c.field;
        d->edFieldName->setCurrentIndex(i);
        EXPECT_EQ(d->edDataType->currentText(), QString::fromLatin1(c.type)) << c.field;
    }
    // Another table lists its own columns.
    d->edTable->setCurrentIndex(d->edTable->findText(QStringLiteral("Customers (c)")));
    EXPECT_GE(d->edFieldName->findText(QStringLiteral("ContactTitle")), 0);
    EXPECT_LT(d->edFieldName->findText(QStringLiteral("UnitPrice")), 0);

    // Leaving the name fills the alias, leaving the alias fills the label.
    d->edFieldName->lineEdit()->setFocus();
    d->edFieldName->setEditText(QStringLiteral("City"));
    // Tab moves focus away from the name, and this triggers the alias fill-in.
    QTest::keyClick(d->edFieldName->lineEdit(), Qt::Key_Tab);
    EXPECT_EQ(d->edFieldAlias->text(), QStringLiteral("City"));
    // The same focus-then-Tab sequence on the alias fills the display label.
    d->edFieldAlias->setFocus();
    QTest::keyClick(d->edFieldAlias, Qt::Key_Tab);
    EXPECT_EQ(d->edDisplayLabel->text(), QStringLiteral("City"));
}

// Each rule is checked by a case that should fail it. The dialog must stay open with the input
// kept and add nothing to the query.
TEST_F(SingleFieldDialogTest, EachRuleKeepsTheDialogOpenWithItsInput) {
    const struct {
        const char* table;
        const char* field;
        const char* aggregation;
        const char* alias;
        // Each message is compared exactly with the error prompt's text.
        QString message;
    } cases[] = {
        {"", "Country", "", "Land", QStringLiteral("Table not indicated")},
        {"Customers (c)", "", "", "Land", QStringLiteral("Field name not indicated")},
        {"Customers (c)", "Country", "Sum", "Land",
         QStringLiteral("Aggregation function 'Sum' not allowed with data type 'ftString'")},
        {"Customers (c)", "Country", "", "COMPANY", QStringLiteral("Field alias is not unique on meta-sql")},
        {"Customers (c)", "Country", "", "company", QStringLiteral("Field alias is not unique on meta-sql")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message.toStdString());
        // Clearing the prompts makes each case see only its own error.
        prompts.shown.clear();
        // Each case opens a new dialog; the previous case's dialog is destroyed when d is
        // reassigned.
        auto d = fill(QString::fromLatin1(c.table), QString::fromLatin1(c.field),
                      QString::fromLatin1(c.aggregation), QString::fromLatin1(c.alias));
        // Exactly one prompt must appear; a second one would mean more than one rule fired.
        ASSERT_EQ(prompts.shown.size(), 1);
        EXPECT_EQ(prompts.shown[0].kind, QStringLiteral("error"));
        EXPECT_EQ(prompts.shown[0].text, c.message);
        EXPECT_TRUE(d->isVisible());
        // The alias box still holds what was typed, so the user can correct the input without
        // retyping it.
        EXPECT_EQ(d->edFieldAlias->text(), QString::fromLatin1(c.alias)) << "input kept";
        EXPECT_EQ(d->Subject(), nullptr);
        // The query still holds only the starting field. COMPANY and company both collide with
        // Company, which shows the uniqueness check ignores case.
        EXPECT_EQ(query.SQLFields().Count(), 1);
    }
    // A row count goes with a text column.
    prompts.shown.clear();
    // Unlike Sum, a row count is accepted on a text column and becomes agfCount.
    auto d = fill(QStringLiteral("Customers (c)"), QStringLiteral("Country"), QStringLiteral("Row count"),
                  QStringLiteral("Countries"));
    EXPECT_TRUE(prompts.shown.isEmpty());
    ASSERT_EQ(query.SQLFields().Count(), 2);
    EXPECT_EQ(query.SQLFields()[1]->GroupFunction(), agfCount);
}
