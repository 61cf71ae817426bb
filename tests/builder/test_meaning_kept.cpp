// Every edit keeps the query's meaning or says what it left out: rows compared with SQL written by
// hand on nwind.mdb, before and after each edit.

#include "BuilderTestUtil.h"
#include "NwindFixture.h"

#include "builder/TatParamDefs.h"
#include "builder/TatQueryTreeEdit.h"
#include "builder/TatVisualQuery.h"
#include "builder/TfmQueryEditor.h"
#include "markup/MarkupText.h"
#include "platform/Exception.h"
#include "querymodel/TatLeftOut.h"
#include "widgets/TPopupEditors.h"
#include "widgets/TatParamTreeView.h"

#include <QApplication>
#include <QLineEdit>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <gtest/gtest.h>

using namespace bqtest;

namespace {

// Sorts the rows lexicographically by their string lists, so two results can be compared without
// regard to row order when a statement has no ORDER BY.
QList<QStringList> sortedRows(QList<QStringList> rows) {
    std::sort(rows.begin(), rows.end());
    return rows;
}

class MeaningKeptTest : public bqtest::VisualQueryOverNwind {
protected:
    // The left-out hook is installed only when makeVisualQuery reports success. It replaces the
    // stored list on each call, so leftOut holds the most recent report.
    void SetUp() override {
        if (makeVisualQuery(QSize(800, 900), true))
            vq->OnLeftOut = [this](const QStringList& items) { leftOut = items; };
    }

    // Tests edit this meta-SQL model directly, then call RefreshAll or RebuildTree so the builder
    // picks up the changes.
    TatMetaSQL& model() { return *vq->CurrentDefinition()->MetaSql(); }
    TatParamTreeView* tree() { return vq->TreeView(); }
    TTreeNode* lineOf(const void* item) {
        // EXPECT_NE records a failure but still returns null, so each caller checks the node
        // itself.
        TTreeNode* n = tree()->FindNodeByData(item);
        EXPECT_NE(n, nullptr);
        return n;
    }
    QString lineText(const void* item) {
        TTreeNode* n = lineOf(item);
        // Markup is stripped and entities are decoded, so tests compare the line's text as the
        // user sees it.
        return n ? DecodeMarkupText(StripMarkup(n->Text())) : QString();
    }
    QString lineHint(const void* item) {
        TTreeNode* n = lineOf(item);
        // Returns an empty hint when the line is missing or carries no node info.
        return n && vq->NodeInfo(n) ? vq->NodeInfo(n)->Hint : QString();
    }
    // Sends the key as a user would: the item's line is selected and the tree is focused first, so
    // Delete and Space act on that item.
    void key(const void* item, Qt::Key k) {
        TTreeNode* n = lineOf(item);
        ASSERT_NE(n, nullptr);
        tree()->SetSelected(n);
        tree()->setFocus();
        QTest::keyClick(tree(), k);
    }
    // Clicks an inline-edited anchor, replaces its text and presses Enter.
    void type(const void* item, const QString& href, const QString& text) {
        TTreeNode* line = lineOf(item);
        ASSERT_NE(line, nullptr);
        // Clicking the anchor is what opens the inline editor; the assert stops the test if it did
        // not open.
        tree()->ClickAnchor(line, href);
        ASSERT_TRUE(tree()->Editing()) << href.toStdString();
        QLineEdit* edit = tree()->Edit();
        // Selecting all first makes the typed text replace the old value instead of being inserted
        // into it.
        edit->selectAll();
        QTest::keyClicks(edit, text);
        QTest::keyClick(edit, Qt::Key_Return);
    }
    // Applies now, as the timer would; errors go to the prompts.
    void apply() {
        // Stopping the timer first keeps the pending apply from running again later and mixing a
        // second result or prompt into the checks.
        vq->ApplyTimer()->stop();
        vq->ApplyTimerFired();
    }
    QList<QStringList> targetRows() { return bqtest::rowsOf(target); }
    QStringList errors() {
        QStringList out;
        // Only error prompts are kept, so confirm prompts shown along the way do not count as
        // errors.
        for (const auto& s : prompts.shown)
            if (s.kind == QLatin1String("error"))
                out << s.text;
        return out;
    }
    // Adds an integer key field that is switched off and hidden from the user. It is never
    // selected, but joins can refer to it by its alias.
    TatSqlField* hiddenKey(const QString& table, const QString& name, const QString& alias) {
        TatSqlField* f = addField(model(), table, name, alias, ftInteger);
        f->SetActive(false);
        TatSQLFieldOptions options = f->Options();
        options.Include(foHiddenFromUser);
        f->SetOptions(options);
        return f;
    }
    // Adds a join from the foreign alias to the primary alias with one field-compare condition, a
    // = b, written in terms of field aliases.
    TatSQLJoin* join(const QString& foreign, const QString& primary, const QString& a, const QString& b) {
        TatSQLJoin* j = model().TableJoins().Add();
        j->SetForeignTableAlias(foreign);
        j->SetPrimaryTableAlias(primary);
        addCondition(j->JoinConditions(), ctFieldCompare, a, QStringLiteral("="), b);
        return j;
    }

    QStringList leftOut;
};

} // namespace

// The definition "other" is referenced by no condition, so deleting it must leave the query
// working through the definition "name".
TEST_F(MeaningKeptTest, DeletingAParameterEditorDropsItsEntryBeforeItsDefinitionIsFreed) {
    addTable(model(), QStringLiteral("Customers"), QStringLiteral("c"));
    addField(model(), QStringLiteral("c"), QStringLiteral("CompanyName"), QStringLiteral("Company"));
    addCondition(model().Conditions(), ctParamCompare, QStringLiteral("Company"), QStringLiteral("LIKE"),
                 QStringLiteral("name"));
    TatParamDefs& defs = vq->CurrentDefinition()->ParamDefs();
    TatParamDef* gone = defs.Add();
    gone->SetName(QStringLiteral("other"));
    gone->SetCaption(QStringLiteral("Other"));
    TatParamDef* kept = defs.Add();
    kept->SetName(QStringLiteral("name"));
    kept->SetCaption(QStringLiteral("Name"));
    vq->RefreshAll(false);
    auto* goneEditor = qobject_cast<QLineEdit*>(vq->ParamEditor(gone));
    ASSERT_NE(goneEditor, nullptr);
    // Text is typed into the doomed editor so that it holds input when its definition goes.
    QTest::keyClicks(goneEditor, QStringLiteral("typed"));
    const TatParamDef::Ref goneRef(*gone);

    key(gone, Qt::Key_Delete);
    EXPECT_EQ(goneRef.get(), nullptr) << "the reference reads null once its definition is freed";
    ASSERT_EQ(defs.Count(), 1);
    // Only one line edit is left on the panel after the delete.
    EXPECT_EQ(vq->ParamEditorPanel()->findChildren<QLineEdit*>().size(), 1);
    auto* editor = qobject_cast<QLineEdit*>(vq->ParamEditor(kept));
    ASSERT_NE(editor, nullptr);
    // Typed with an asterisk, the value must give the same rows as LIKE 'B%', which shows that *
    // is read as the SQL wildcard.
    QTest::keyClicks(editor, QStringLiteral("B*"));
    apply();
    EXPECT_EQ(
        sortedRows(targetRows()),
        sortedRows(rows(QStringLiteral("SELECT CompanyName FROM Customers WHERE CompanyName LIKE 'B%'"))));
    EXPECT_TRUE(errors().isEmpty()) << errors().join(u'\n').toStdString();
}

// The three tables form a chain, Customers to Orders to Employees, so Employees reaches Customers
// only through Orders.
TEST_F(MeaningKeptTest, DeletingATableOthersAreJoinedThroughAsksFirstAndNeverCrossJoins) {
    addTable(model(), QStringLiteral("Customers"), QStringLiteral("c"));
    TatSqlTable* orders = addTable(model(), QStringLiteral("Orders"), QStringLiteral("o"));
    TatSqlTable* employees = addTable(model(), QStringLiteral("Employees"), QStringLiteral("e"));
    addField(model(), QStringLiteral("c"), QStringLiteral("CompanyName"), QStringLiteral("Company"));
    addField(model(), QStringLiteral("o"), QStringLiteral("OrderID"), QStringLiteral("OrderNo"), ftInteger);
    addField(model(), QStringLiteral("e"), QStringLiteral("LastName"), QStringLiteral("Seller"));
    hiddenKey(QStringLiteral("o"), QStringLiteral("CustomerID"), QStringLiteral("OCust"));
    hiddenKey(QStringLiteral("c"), QStringLiteral("CustomerID"), QStringLiteral("CCust"));
    hiddenKey(QStringLiteral("o"), QStringLiteral("EmployeeID"), QStringLiteral("OEmp"));
    hiddenKey(QStringLiteral("e"), QStringLiteral("EmployeeID"), QStringLiteral("EEmp"));
    join(QStringLiteral("o"), QStringLiteral("c"), QStringLiteral("OCust"), QStringLiteral("CCust"));
    join(QStringLiteral("e"), QStringLiteral("o"), QStringLiteral("EEmp"), QStringLiteral("OEmp"));
    model().OrderFields().Add()->SetFieldAlias(QStringLiteral("OrderNo"));
    vq->RefreshAll(true);
    const QList<QStringList> before = rows(QStringLiteral(
        "SELECT c.CompanyName, o.OrderID, e.LastName FROM (Customers c INNER JOIN Orders o ON o.CustomerID = "
        "c.CustomerID) INNER JOIN Employees e ON e.EmployeeID = o.EmployeeID ORDER BY o.OrderID"));
    // 830 is the row count of the three-way join; it shows the joins really restrict the rows.
    ASSERT_EQ(before.size(), 830);
    EXPECT_EQ(targetRows(), before);

    // Answered No: nothing goes, and the question named what would.
    prompts.Answer(false);
    key(orders, Qt::Key_Delete);
    ASSERT_EQ(prompts.shown.size(), 1);
    EXPECT_EQ(prompts.shown[0].kind, QStringLiteral("confirm"));
    // The question must name the table itself, the field that goes with it, and the table whose
    // join depends on it.
    for (const char* named : {"Orders (o)", "OrderNo", "Employees (e)"})
        EXPECT_TRUE(prompts.shown[0].text.contains(QLatin1String(named)))
            << prompts.shown[0].text.toStdString();
    EXPECT_EQ(model().SQLTables().Count(), 3);
    EXPECT_EQ(model().TableJoins().Count(), 2);

    // Answered Yes: the table goes with its fields; Employees is shown unjoined and the query is not run
    // as a cross join of Customers and Employees.
    prompts.shown.clear();
    prompts.Answer(true);
    // This time the answer is Yes, so the same Delete goes through.
    key(orders, Qt::Key_Delete);
    EXPECT_EQ(model().SQLTables().Count(), 2);
    EXPECT_EQ(model().SQLFields().FindByAlias(QStringLiteral("OrderNo")), nullptr);
    EXPECT_TRUE(lineText(employees).endsWith(QStringLiteral("(not joined)")))
        << lineText(employees).toStdString();
    EXPECT_TRUE(lineHint(employees).contains(QStringLiteral("no longer in the query")));
    // With Employees no longer linked to Customers, building the SQL throws instead of producing a
    // statement.
    EXPECT_THROW(model().SQL(), EMetaSQLException);
    prompts.shown.clear();
    apply();
    EXPECT_FALSE(target.Active()) << "no cross join of 91 x 9 rows";
    ASSERT_EQ(errors().size(), 1);
    EXPECT_TRUE(errors()[0].contains(QStringLiteral("Employees (e)")));
    ASSERT_FALSE(leftOut.isEmpty());
    // The first left-out item names Employees as not joined.
    EXPECT_TRUE(leftOut[0].startsWith(QStringLiteral("table Employees (e): not joined")))
        << leftOut[0].toStdString();
}

// Checks that the automatic grouping item cannot be switched off from the tree, and that switching
// it off in the model does not stick.
TEST_F(MeaningKeptTest, AnAutomaticGroupingItemCannotBeSwitchedOffAlone) {
    addTable(model(), QStringLiteral("Customers"), QStringLiteral("c"));
    addField(model(), QStringLiteral("c"), QStringLiteral("Country"), QStringLiteral("Country"));
    // A Count over CustomerID next to a plain Country field makes the builder group by Country.
    addField(model(), QStringLiteral("c"), QStringLiteral("CustomerID"), QStringLiteral("Customers"))
        ->SetGroupFunction(agfCount);
    vq->RefreshAll(true);
    const QList<QStringList> grouped =
        rows(QStringLiteral("SELECT Country, Count(CustomerID) FROM Customers GROUP BY Country"));
    // 21 is the number of distinct countries.
    ASSERT_EQ(grouped.size(), 21);
    EXPECT_EQ(sortedRows(targetRows()), sortedRows(grouped));
    ASSERT_EQ(model().GroupFields().Count(), 1);

    TatSQLGroupField* group = model().GroupFields()[0];
    EXPECT_EQ(lineHint(group), TatQueryTreeBuilder::AutoGroupingItemHint());
    // Space would switch the item off, but it stays active and the hint is shown as a prompt
    // instead.
    key(group, Qt::Key_Space);
    EXPECT_TRUE(group->Active());
    ASSERT_EQ(prompts.shown.size(), 1);
    EXPECT_EQ(prompts.shown[0].text, TatQueryTreeBuilder::AutoGroupingItemHint());
    apply();
    EXPECT_EQ(sortedRows(targetRows()), sortedRows(grouped));

    // Switched off by other means, the grouping comes back at the apply: GROUP BY stays while
    // aggregates remain.
    group->SetActive(false);
    vq->Changed();
    apply();
    EXPECT_TRUE(model().SQL().contains(QStringLiteral("GROUP BY")));
    EXPECT_EQ(sortedRows(targetRows()), sortedRows(grouped));
}

TEST_F(MeaningKeptTest, AJoinWithoutALinkingConditionIsMarkedAndNeverRunsAsACrossJoin) {
    addTable(model(), QStringLiteral("Orders"), QStringLiteral("o"));
    TatSqlTable* customers = addTable(model(), QStringLiteral("Customers"), QStringLiteral("c"));
    addField(model(), QStringLiteral("c"), QStringLiteral("Country"), QStringLiteral("Country"));
    addField(model(), QStringLiteral("o"), QStringLiteral("OrderID"), QStringLiteral("Orders"), ftInteger)
        ->SetGroupFunction(agfCount);
    hiddenKey(QStringLiteral("o"), QStringLiteral("CustomerID"), QStringLiteral("OCust"));
    hiddenKey(QStringLiteral("c"), QStringLiteral("CustomerID"), QStringLiteral("CCust"));
    TatSQLJoin* j =
        join(QStringLiteral("c"), QStringLiteral("o"), QStringLiteral("CCust"), QStringLiteral("OCust"));
    vq->RefreshAll(true);
    const QList<QStringList> joined =
        rows(QStringLiteral("SELECT c.Country, Count(o.OrderID) FROM Orders o INNER JOIN Customers c ON "
                            "c.CustomerID = o.CustomerID GROUP BY c.Country"));
    EXPECT_EQ(sortedRows(targetRows()), sortedRows(joined));

    // The join's last condition switched off, then one that links nothing: neither becomes ON (0=0).
    struct Case {
        const char* what;
        std::function<void()> edit;
    };
    TatSQLCondition* link = j->JoinConditions()[0];
    const std::vector<Case> cases{{"unticked", [&] { key(link, Qt::Key_Space); }},
                                  {"a constant",
                                   [&] {
                                       link->SetActive(true);
                                       link->SetConditionType(ctValueCompare);
                                       link->SetValue(QStringLiteral("ALFKI"));
                                   }},
                                  {"a field of neither table", [&] {
                                       link->SetConditionType(ctFieldCompare);
                                       link->SetValue(QStringLiteral("CCust"));
                                   }}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.edit();
        // Rebuilding the tree refreshes the "(not joined)" mark after each edit.
        vq->RebuildTree(nullptr);
        EXPECT_THROW(model().SQL(), EMetaSQLException);
        prompts.shown.clear();
        apply();
        // Each broken join leaves the target closed, with exactly one error.
        EXPECT_FALSE(target.Active());
        EXPECT_EQ(errors().size(), 1);
        EXPECT_TRUE(lineText(customers).endsWith(QStringLiteral("(not joined)")))
            << lineText(customers).toStdString();
    }
    // Pointing the condition back at OCust restores the join, the rows and the unmarked line.
    link->SetValue(QStringLiteral("OCust"));
    vq->RebuildTree(nullptr);
    apply();
    EXPECT_EQ(sortedRows(targetRows()), sortedRows(joined));
    EXPECT_FALSE(lineText(customers).contains(QStringLiteral("(not joined)")));
}

// A custom condition names the table c only inside its expression text. Switching c off must drop
// the condition as well and report it.
TEST_F(MeaningKeptTest, ATableSwitchedOffTakesTheCustomConditionsNamingItOutAndSaysSo) {
    addTable(model(), QStringLiteral("Orders"), QStringLiteral("o"));
    TatSqlTable* customers = addTable(model(), QStringLiteral("Customers"), QStringLiteral("c"));
    addField(model(), QStringLiteral("o"), QStringLiteral("OrderID"), QStringLiteral("OrderNo"), ftInteger);
    hiddenKey(QStringLiteral("o"), QStringLiteral("CustomerID"), QStringLiteral("OCust"));
    hiddenKey(QStringLiteral("c"), QStringLiteral("CustomerID"), QStringLiteral("CCust"));
    join(QStringLiteral("c"), QStringLiteral("o"), QStringLiteral("CCust"), QStringLiteral("OCust"));
    TatSQLCondition* imported = model().Conditions().Add();
    imported->SetConditionType(ctCustomExpr);
    imported->SetExpression(QStringLiteral("c.Country = 'Germany'"));
    vq->RefreshAll(true);
    EXPECT_EQ(sortedRows(targetRows()),
              sortedRows(rows(QStringLiteral("SELECT o.OrderID FROM Orders o INNER JOIN Customers c ON "
                                             "c.CustomerID = o.CustomerID WHERE c.Country = 'Germany'"))));

    // Space on the Customers line switches the table off.
    key(customers, Qt::Key_Space);
    ASSERT_FALSE(customers->Active());
    apply();
    EXPECT_TRUE(errors().isEmpty()) << errors().join(u'\n').toStdString();
    // Only the Orders rows remain, with no error: the join and the custom condition went together
    // with the table.
    EXPECT_EQ(sortedRows(targetRows()), sortedRows(rows(QStringLiteral("SELECT OrderID FROM Orders"))));
    EXPECT_TRUE(lineText(imported).endsWith(QStringLiteral("(undefined)")));
    EXPECT_TRUE(lineHint(imported).contains(QStringLiteral("switched off")));
    ASSERT_EQ(leftOut.size(), 1);
    // The single left-out item quotes the dropped condition's expression.
    EXPECT_TRUE(leftOut[0].startsWith(QStringLiteral("condition \"c.Country = 'Germany'\"")));
}

TEST_F(MeaningKeptTest, AParameterWithoutAValueDropsItsConditionInAnOrAndInAnAndGroup) {
    addTable(model(), QStringLiteral("Customers"), QStringLiteral("c"));
    addField(model(), QStringLiteral("c"), QStringLiteral("CompanyName"), QStringLiteral("Company"));
    const QList<QStringList> germany =
        rows(QStringLiteral("SELECT CompanyName FROM Customers WHERE Country = 'Germany'"));
    ASSERT_EQ(germany.size(), 11);
    // Both group operators are tried. In an OR group, an always-true term kept for the missing
    // value would widen the result to every customer. Matching the Germany rows and finding no 0=0
    // shows that the condition is removed rather than neutralised.
    for (TatLogicalOper oper : {lgOr, lgAnd}) {
        SCOPED_TRACE(oper == lgOr ? "OR" : "AND");
        model().Conditions().Clear();
        model().Conditions().SetLogicalOper(oper);
        TatSQLCondition* fixed = model().Conditions().Add();
        fixed->SetConditionType(ctCustomExpr);
        fixed->SetExpression(QStringLiteral("c.Country='Germany'"));
        TatSQLCondition* param = model().Conditions().Add();
        param->SetConditionType(ctCustomExpr);
        // :ctry refers to a parameter that has no definition and so no value.
        param->SetExpression(QStringLiteral("c.Country=:ctry"));
        vq->RefreshAll(true);
        EXPECT_EQ(sortedRows(targetRows()), sortedRows(germany));
        EXPECT_TRUE(lineText(param).endsWith(QStringLiteral("(no value: ignored)")))
            << lineText(param).toStdString();
        EXPECT_FALSE(model().SQL().contains(QStringLiteral("0=0")));
        ASSERT_EQ(leftOut.size(), 1);
    }
}

// Checks that a switched-off parameter editor hides itself and that its condition stops filtering
// and is reported.
TEST_F(MeaningKeptTest, ASwitchedOffEditorNoLongerFilters) {
    addTable(model(), QStringLiteral("Customers"), QStringLiteral("c"));
    addField(model(), QStringLiteral("c"), QStringLiteral("CompanyName"), QStringLiteral("Company"));
    addField(model(), QStringLiteral("c"), QStringLiteral("Country"), QStringLiteral("Country"));
    TatSQLCondition* c = addCondition(model().Conditions(), ctParamCompare, QStringLiteral("Country"),
                                      QStringLiteral("="), QStringLiteral("ctry"));
    TatParamDef* p = vq->CurrentDefinition()->ParamDefs().Add();
    p->SetName(QStringLiteral("ctry"));
    p->SetCaption(QStringLiteral("Country"));
    vq->RefreshAll(false);
    QTest::keyClicks(qobject_cast<QLineEdit*>(vq->ParamEditor(p)), QStringLiteral("USA"));
    apply();
    EXPECT_EQ(
        sortedRows(targetRows()),
        sortedRows(rows(QStringLiteral("SELECT CompanyName, Country FROM Customers WHERE Country = 'USA'"))));

    // Space on the definition's line switches the editor off and hides it.
    key(p, Qt::Key_Space);
    ASSERT_FALSE(p->Active());
    EXPECT_FALSE(vq->ParamEditor(p)->isVisible());
    apply();
    EXPECT_EQ(sortedRows(targetRows()),
              sortedRows(rows(QStringLiteral("SELECT CompanyName, Country FROM Customers"))));
    // Without an active editor the parameter has no value, so the condition is marked as ignored
    // and listed as left out.
    EXPECT_TRUE(lineText(c).endsWith(QStringLiteral("(no value: ignored)")));
    ASSERT_EQ(leftOut.size(), 1);
    EXPECT_TRUE(leftOut[0].contains(QStringLiteral("parameter ctry has no value")));
}

// Checks that values are read as the type of the field they compare against: dates, integers,
// text, and an expression field's text.
TEST_F(MeaningKeptTest, ValuesAreReadAsTheirFieldsTypeWhereTheyAreTyped) {
    addTable(model(), QStringLiteral("Orders"), QStringLiteral("o"));
    addField(model(), QStringLiteral("o"), QStringLiteral("OrderID"), QStringLiteral("OrderNo"), ftInteger);
    addField(model(), QStringLiteral("o"), QStringLiteral("OrderDate"), QStringLiteral("Ordered"), ftDateTime)
        ->SetActive(false);
    addField(model(), QStringLiteral("o"), QStringLiteral("EmployeeID"), QStringLiteral("Seller"), ftInteger)
        ->SetActive(false);
    addField(model(), QStringLiteral("o"), QStringLiteral("ShipCountry"), QStringLiteral("Country"))
        ->SetActive(false);
    // An expression field over ShipName with an unknown type. Values compared with it are taken as
    // text.
    TatSqlField* name = addField(model(), QStringLiteral("o"), QString(), QStringLiteral("Ship"), ftUnknown);
    name->SetExpressionType(etCustomExpr);
    name->SetFieldExpression(QStringLiteral("o.ShipName"));
    name->SetActive(false);
    TatSQLCondition* c = addCondition(model().Conditions(), ctValueCompare, QStringLiteral("Ordered"),
                                      QStringLiteral("<"), QStringLiteral("1995-01-02"));
    vq->RefreshAll(true);
    const QList<QStringList> early =
        rows(QStringLiteral("SELECT OrderID FROM Orders WHERE OrderDate < #1/2/1995#"));
    // The expected set must be neither empty nor the full 830 rows, or the date filter would show
    // nothing.
    ASSERT_FALSE(early.isEmpty());
    ASSERT_LT(early.size(), 830);
    EXPECT_EQ(sortedRows(targetRows()), sortedRows(early));

    // Each date form Access takes means the same day.
    for (const char* form :
         {"#1/2/1995#", "1/2/1995", "Jan 2 1995", "2.1.1995", "1995-01-02", "#1/2/1995 00:00#"}) {
        SCOPED_TRACE(form);
        // The value is first moved to another date, so each form must really rewrite it back to
        // 1995-01-02.
        c->SetValue(QStringLiteral("2000-01-01"));
        vq->RebuildTree(nullptr);
        type(c, QStringLiteral("CVAL"), QString::fromLatin1(form));
        // Every form is stored as the ISO date. 2.1.1995 is read as day.month and gives
        // 1995-01-02, the same day as 1/2/1995.
        EXPECT_EQ(c->Value().toString(), QStringLiteral("1995-01-02"));
        apply();
        EXPECT_EQ(sortedRows(targetRows()), sortedRows(early));
    }
    EXPECT_TRUE(errors().isEmpty()) << errors().join(u'\n').toStdString();

    // Not a date, not a number: refused where typed, the value stays, nothing reaches the statement.
    struct Refused {
        const char* alias;
        const char* typed;
    };
    for (const Refused& r :
         {Refused{"Ordered", "soon"}, Refused{"Seller", "1 OR 1=1"}, Refused{"Seller", "O'Brien"}}) {
        SCOPED_TRACE(r.typed);
        c->SetFieldAlias(QString::fromLatin1(r.alias));
        c->SetOperator(QStringLiteral("="));
        // The value is reset to 1 so that the check after typing shows the refused text was not
        // stored.
        c->SetValue(QStringLiteral("1"));
        vq->RebuildTree(nullptr);
        prompts.shown.clear();
        type(c, QStringLiteral("CVAL"), QString::fromLatin1(r.typed));
        EXPECT_EQ(errors().size(), 1);
        EXPECT_EQ(c->Value().toString(), QStringLiteral("1"));
    }
    // A value that came in unread (from a file) is left out and said, never written as it stands.
    c->SetValue(QStringLiteral("1 OR 1=1"));
    EXPECT_FALSE(model().SQL().contains(QStringLiteral("1=1")));
    vq->RebuildTree(nullptr);
    EXPECT_TRUE(lineText(c).endsWith(QStringLiteral("(undefined)")));

    // A number typed with a decimal separator; a text in quotes; a text for an expression field.
    struct Typed {
        const char* alias;
        const char* op;
        const char* typed;
        const char* sql;
    };
    for (const Typed& t :
         {Typed{"Seller", "=", "3.0", "SELECT OrderID FROM Orders WHERE EmployeeID = 3"},
          Typed{"Country", "=", "'USA'", "SELECT OrderID FROM Orders WHERE ShipCountry = 'USA'"},
          Typed{"Ship", "=", "Hungry Owl All-Night Grocers",
                "SELECT OrderID FROM Orders WHERE ShipName = 'Hungry Owl All-Night Grocers'"},
          Typed{"Ship", "=", "O'Brien", "SELECT OrderID FROM Orders WHERE ShipName = 'O''Brien'"}}) {
        SCOPED_TRACE(t.typed);
        c->SetFieldAlias(QString::fromLatin1(t.alias));
        c->SetOperator(QString::fromLatin1(t.op));
        vq->RebuildTree(nullptr);
        prompts.shown.clear();
        type(c, QStringLiteral("CVAL"), QString::fromLatin1(t.typed));
        EXPECT_TRUE(errors().isEmpty()) << errors().join(u'\n').toStdString();
        apply();
        EXPECT_TRUE(target.Active());
        EXPECT_EQ(sortedRows(targetRows()), sortedRows(rows(QString::fromLatin1(t.sql))));
    }
    // The stored value keeps the single quote as typed; only the SQL text doubles it.
    EXPECT_EQ(c->Value().toString(), QStringLiteral("O'Brien"));
}

TEST_F(MeaningKeptTest, NewLinesWithoutAMenuCreateTheirItemAtOnce) {
    addTable(model(), QStringLiteral("Customers"), QStringLiteral("c"));
    addField(model(), QStringLiteral("c"), QStringLiteral("Country"), QStringLiteral("Country"));
    TatParamDef* choose = vq->CurrentDefinition()->ParamDefs().Add();
    choose->SetName(QStringLiteral("pick"));
    choose->SetCaption(QStringLiteral("Pick"));
    choose->SetParamType(ptChooseList);
    TatParamListItem* choice = choose->ListItems().Add();
    choice->SetText(QStringLiteral("Germany"));
    vq->RefreshAll(false);
    // Clicks the NEW anchor on the owner's last child line, then lets queued events run so that
    // the item is created before the counts are read.
    auto clickNew = [&](const void* owner) {
        TTreeNode* line = lineOf(owner);
        ASSERT_NE(line, nullptr);
        TTreeNode* newLine = line->Item(line->Count() - 1);
        tree()->SetSelected(newLine);
        tree()->ClickAnchor(newLine, QStringLiteral("NEW"));
        QTest::qWait(0);
        QCoreApplication::processEvents();
    };
    clickNew(&model().OrderFields());
    EXPECT_EQ(model().OrderFields().Count(), 1) << "(new order field)";
    clickNew(choose);
    // The choice list had one item before the click; after it, index 2 exists and is given a text.
    ASSERT_EQ(choose->ListItems().Count(), 3) << "(new choose item)";
    choose->ListItems()[2]->SetText(QStringLiteral("France"));
    vq->RebuildTree(nullptr);
    clickNew(choice);
    ASSERT_EQ(choice->ParamValues().Count(), 1) << "(new parameter assignment)";
    // The new assignment takes its text in the form name=value.
    choice->ParamValues()[0]->SetText(QStringLiteral("ctry=Germany"));
    vq->RebuildTree(nullptr);
    clickNew(&vq->CurrentDefinition()->ParamDefs());
    EXPECT_EQ(vq->CurrentDefinition()->ParamDefs().Count(), 2) << "(new editor)";
    EXPECT_TRUE(errors().isEmpty()) << errors().join(u'\n').toStdString();
}

TEST_F(MeaningKeptTest, TheNestedQueryEditorStaysOnTheScreenAndFollowsItsBuildersHeight) {
    TfmQueryEditor* editor = vq->QueryEditor();
    const QRect screen = editor->screen()->availableGeometry();
    // Placed near the bottom-right corner, the editor would go off screen, so the frame must end
    // up fully on screen.
    editor->PlaceAt(screen.bottomRight() - QPoint(10, 10));
    EXPECT_TRUE(screen.contains(editor->frameGeometry())) << "centred when it would leave the screen";
    editor->PlaceAt(screen.topLeft() + QPoint(5, 5));
    // A place that fits is kept exactly.
    EXPECT_EQ(editor->pos(), screen.topLeft() + QPoint(5, 5));

    TatVisualQuery& nested = *editor->VisualQuery();
    editor->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(editor));
    // The dialog's height is the builder's plus its button panel's, whatever the builder's height.
    QList<int> rest;
    for (int h : {90, 140, 100}) {
        nested.SetResizeHeight(h);
        // Automatic height adjustment is turned off so the fixed height set next holds.
        nested.SetAutoAdjustHeight(false);
        nested.setFixedHeight(h);
        // A short wait lets the layout pass the builder's new height on to the dialog.
        QTest::qWait(20);
        EXPECT_EQ(nested.height(), h);
        rest << editor->height() - h;
    }
    // The dialog's extra height must be the same for all three builder heights, and under 60
    // pixels.
    EXPECT_EQ(rest.count(rest[0]), 3) << rest[0] << " " << rest[1] << " " << rest[2];
    EXPECT_LT(rest[0], 60);
    editor->hide();
}
