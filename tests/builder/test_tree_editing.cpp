/*
 * Tests editing a visual query over the nwind database through its tree view. Each step clicks an
 * anchor on a tree line, then either triggers the named entry of the menu that opens or types into
 * the inline editor and presses Enter. The test then checks the TatMetaSQL model, the generated
 * SQL text or the apply timer. Most tests end by firing the apply and comparing the target
 * dataset's rows with the rows that equivalent SQL returns directly. Scripted prompts record every
 * confirmation shown and supply the next answer. FindUndefined and AnchorValue are also tested on
 * their own, without a view.
 */
#include "BuilderTestUtil.h"
#include "NwindFixture.h"

#include "builder/TatQueryTreeEdit.h"
#include "builder/TatVisualQuery.h"
#include "builder/TfmQueryEditor.h"
#include "dataaccess/TADOQuery.h"
#include "metadata/TatADODatabase.h"
#include "platform/ScriptedPrompts.h"
#include "widgets/TPopupEditors.h"
#include "widgets/TatParamTreeView.h"

#include <QDialog>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

using namespace bqtest;

namespace {

// A visual query over nwind.mdb edited through its tree: menus are answered by picking an entry,
// inline editors by typing.
class TreeEditingTest : public bqtest::VisualQueryOverNwind {
protected:
    // The change hook is set only when makeVisualQuery returns true. applies counts every
    // OnMetaSqlChange call, and tests reset it to zero before firing so they can check for exactly
    // one apply.
    void SetUp() override {
        if (makeVisualQuery(QSize(700, 500), true))
            vq->OnMetaSqlChange = [this](TatMetaSQL*) { ++applies; };
    }

    // Both accessors go through the view on every call, so a test always reaches the definition
    // and tree that are current at that moment, even after a rebuild.
    TatMetaSQL& model() { return *vq->CurrentDefinition()->MetaSql(); }
    TatParamTreeView* tree() { return vq->TreeView(); }
    TTreeNode* lineOf(void* item) {
        // A line is found by the model item pointer it carries. A missing line is a non-fatal
        // failure that returns nullptr, which the helpers below then stop on with ASSERT.
        TTreeNode* n = tree()->FindNodeByData(item);
        EXPECT_NE(n, nullptr);
        return n;
    }
    // The new-item line of a section or item line (its last child).
    TTreeNode* newLineUnder(void* owner) {
        TTreeNode* n = lineOf(owner);
        // Returns nullptr when the owner has no line or the line has no children; otherwise it
        // takes the last child.
        return n && n->Count() > 0 ? n->Item(n->Count() - 1) : nullptr;
    }
    // Clicks the anchor and picks the menu entry with that text.
    void pick(TTreeNode* line, const QString& href, const QString& entry) {
        ASSERT_NE(line, nullptr);
        bool picked = false;
        QStringList offered;
        // The popup is replaced so no real menu opens. Every offered text is collected for the
        // failure message, and only the first action whose text matches exactly is triggered, so
        // duplicate entries fire once.
        tree()->ShowMenu = [&](QMenu* menu, const QPoint&) {
            for (QAction* a : menu->actions()) {
                offered << a->text();
                if (!picked && a->text() == entry) {
                    picked = true;
                    a->trigger();
                }
            }
        };
        // picked is read straight after the click, so the check passes only if the menu is shown
        // during this call.
        tree()->ClickAnchor(line, href);
        EXPECT_TRUE(picked) << entry.toStdString() << " not in " << offered.join(u'|').toStdString();
    }
    // Clicks an inline-edited anchor, replaces its text and presses Enter.
    void type(TTreeNode* line, const QString& href, const QString& text) {
        ASSERT_NE(line, nullptr);
        tree()->ClickAnchor(line, href);
        // An ASSERT failure here returns only from this helper, not from the calling test, so the
        // test's later checks still run and report.
        ASSERT_TRUE(tree()->Editing()) << href.toStdString();
        QLineEdit* edit = tree()->Edit();
        // Selecting all first makes the typed text replace the old value instead of being appended
        // to it; Return commits the edit.
        edit->selectAll();
        QTest::keyClicks(edit, text);
        QTest::keyClick(edit, Qt::Key_Return);
    }
    void fire() { bqtest::fireApply(*vq); }
    QList<QStringList> targetRows() { return bqtest::rowsOf(target); }

    int applies = 0;
};

} // namespace

TEST_F(TreeEditingTest, ATablePickedFromTheMenuBringsItsFieldsAndTheQueryRuns) {
    vq->RefreshAll(false);
    // The NEW anchor sits on a section's last child line, which is reached through newLineUnder.
    pick(newLineUnder(&model().SQLTables()), QStringLiteral("NEW"), QStringLiteral("Single table"));
    ASSERT_EQ(model().SQLTables().Count(), 1);
    TatSqlTable* t = model().SQLTables()[0];
    // A table with no name yet counts as unfinished, so the apply timer is not started.
    EXPECT_FALSE(vq->ApplyTimer()->isActive()) << "an unfinished table holds the apply back";

    // Picking a name also sets the alias to that name and adds each Shippers column as an inactive
    // field. That gives three fields, with CompanyName second.
    pick(lineOf(t), QStringLiteral("TNAM"), QStringLiteral("Shippers"));
    EXPECT_EQ(t->TableName(), QStringLiteral("Shippers"));
    EXPECT_EQ(t->TableAlias(), QStringLiteral("Shippers"));
    ASSERT_EQ(model().SQLFields().Count(), 3);
    for (int i = 0; i < 3; ++i)
        EXPECT_FALSE(model().SQLFields()[i]->Active());
    EXPECT_EQ(model().SQLFields()[1]->FieldName(), QStringLiteral("CompanyName"));

    // Renamed again to a table whose fields are already there: nothing more is added.
    pick(lineOf(t), QStringLiteral("TNAM"), QStringLiteral("Shippers"));
    EXPECT_EQ(model().SQLFields().Count(), 3);

    // Only CompanyName is switched on, so the generated SELECT lists just that column.
    model().SQLFields()[1]->SetActive(true);
    applies = 0;
    fire();
    EXPECT_EQ(applies, 1);
    EXPECT_EQ(targetRows(), rows(QStringLiteral("SELECT Shippers.CompanyName FROM Shippers")));
    // The whole flow completes without showing any prompt.
    EXPECT_TRUE(prompts.shown.isEmpty());
}

TEST_F(TreeEditingTest, EachAnchorKindChangesTheModelInPlace) {
    addTable(model(), QStringLiteral("Customers"), QStringLiteral("c"));
    TatSqlField* company =
        addField(model(), QStringLiteral("c"), QStringLiteral("CompanyName"), QStringLiteral("Company"));
    TatSqlField* country =
        addField(model(), QStringLiteral("c"), QStringLiteral("Country"), QStringLiteral("Country"));
    TatSQLCondition* c1 = addCondition(model().Conditions(), ctValueCompare, QStringLiteral("Country"),
                                       QStringLiteral("="), QStringLiteral("UK"));
    vq->RefreshAll(false);

    // FALI edits the field alias and FDSP the display label. The angle brackets are kept as typed
    // text in the label.
    type(lineOf(company), QStringLiteral("FALI"), QStringLiteral("Firm"));
    EXPECT_EQ(company->FieldAlias(), QStringLiteral("Firm"));
    type(lineOf(company), QStringLiteral("FDSP"), QStringLiteral("Firm <name>"));
    EXPECT_EQ(company->DisplayLabel(), QStringLiteral("Firm <name>"));
    // The FKND menu offers group functions under long descriptive texts. Bring maps back to
    // agfNone.
    pick(lineOf(country), QStringLiteral("FKND"),
         QStringLiteral("Count (count field value occurencies on a group of records)"));
    EXPECT_EQ(country->GroupFunction(), agfCount);
    pick(lineOf(country), QStringLiteral("FKND"),
         QStringLiteral("Bring (bring individual field value from database table)"));
    EXPECT_EQ(country->GroupFunction(), agfNone);

    pick(lineOf(c1), QStringLiteral("COPR"), QStringLiteral("greater or equal"));
    EXPECT_EQ(c1->Operator(), QStringLiteral(">="));
    // The operator is set back to equal so that the later SQL check can expect "=".
    pick(lineOf(c1), QStringLiteral("COPR"), QStringLiteral("equal"));
    // A value with a quote and the word undefined in it round-trips and reaches the SQL quoted.
    type(lineOf(c1), QStringLiteral("CVAL"), QStringLiteral("O'Brien undefined"));
    EXPECT_EQ(c1->Value().toString(), QStringLiteral("O'Brien undefined"));
    // Reopening the editor shows the stored value. Escape then leaves without committing anything.
    tree()->ClickAnchor(lineOf(c1), QStringLiteral("CVAL"));
    ASSERT_TRUE(tree()->Editing());
    EXPECT_EQ(tree()->Edit()->text(), QStringLiteral("O'Brien undefined")) << "opens with its text";
    QTest::keyClick(tree()->Edit(), Qt::Key_Escape);
    type(lineOf(c1), QStringLiteral("CVAL"), QStringLiteral("O'Brien"));
    // The single quote in the value is doubled in the generated SQL literal.
    EXPECT_TRUE(model().SQL().contains(QStringLiteral("c.Country = 'O''Brien'")))
        << model().SQL().toStdString();

    // A parameter comparison takes a parameter named after the field, numbered when taken.
    TatSQLCondition* c2 =
        addCondition(model().Conditions(), ctValueCompare, QString(), QStringLiteral("="), QString());
    TatSQLCondition* c3 =
        addCondition(model().Conditions(), ctParamCompare, QString(), QStringLiteral("="), QString());
    // c2 takes the parameter name Country first, so the parameter chosen for c3 below has to be
    // numbered.
    c2->SetConditionType(ctParamCompare);
    c2->SetValue(QStringLiteral("Country"));
    // The model was changed directly rather than through the tree, so the tree is rebuilt before
    // its lines are used.
    vq->RebuildTree(nullptr);
    pick(lineOf(c3), QStringLiteral("CFLD"), QStringLiteral("Country"));
    EXPECT_EQ(c3->FieldAlias(), QStringLiteral("Country"));
    EXPECT_EQ(c3->Value().toString(), QStringLiteral("Country1"));

    // Connectors: with three conditions a change of operator asks; No changes nothing.
    prompts.Answer(false);
    // With three conditions, "Or not" would change the group's connector from And to Or. After the
    // No, both the connector and c3's negation stay as they were.
    pick(lineOf(c3), QStringLiteral("CNT"), QStringLiteral("Or not"));
    EXPECT_EQ(model().Conditions().LogicalOper(), lgAnd);
    EXPECT_FALSE(c3->Negate());
    ASSERT_EQ(prompts.shown.size(), 1);
    EXPECT_EQ(prompts.shown[0].text,
              QStringLiteral("Confirm to change logical conector of the grouped conditions?"));
    // "And not" keeps the current connector, so no prompt is shown and only c3's negation is set.
    pick(lineOf(c3), QStringLiteral("CNT"), QStringLiteral("And not"));
    EXPECT_TRUE(c3->Negate());
    EXPECT_EQ(prompts.shown.size(), 1) << "the same operator does not ask";
    prompts.Answer(true);
    // After Yes, the whole group switches to Or, and plain "Or" leaves c2 not negated.
    pick(lineOf(c2), QStringLiteral("CNT"), QStringLiteral("Or"));
    EXPECT_EQ(model().Conditions().LogicalOper(), lgOr);
    EXPECT_FALSE(c2->Negate());
}

TEST_F(TreeEditingTest, RenamingATableAliasRenamesItsFieldsAndTheSqlFollows) {
    // Both switches are on, so renaming a table alias can rewrite field aliases that are built
    // from the table alias.
    vq->SetQualifiedFieldAliases(true);
    vq->SetAutoUpdateFieldAliases(true);
    TatSqlTable* t = addTable(model(), QStringLiteral("Shippers"), QStringLiteral("s"));
    // s_CompanyName follows the table-alias prefix pattern and is renamed with the table. The
    // field aliased Tel is not.
    TatSqlField* name = addField(model(), QStringLiteral("s"), QStringLiteral("CompanyName"),
                                 QStringLiteral("s_CompanyName"));
    TatSqlField* other =
        addField(model(), QStringLiteral("s"), QStringLiteral("Phone"), QStringLiteral("Tel"));
    TatSQLOrderField* order = model().OrderFields().Add();
    // The ordering item refers to its field by alias, so it must follow that field's rename.
    order->SetFieldAlias(QStringLiteral("s_CompanyName"));
    vq->RefreshAll(false);

    type(lineOf(t), QStringLiteral("TALI"), QStringLiteral("ship"));
    EXPECT_EQ(t->TableAlias(), QStringLiteral("ship"));
    EXPECT_EQ(name->TableAlias(), QStringLiteral("ship"));
    EXPECT_EQ(name->FieldAlias(), QStringLiteral("ship_CompanyName"));
    EXPECT_EQ(other->FieldAlias(), QStringLiteral("Tel")) << "an alias of its own stays";
    EXPECT_EQ(order->FieldAlias(), QStringLiteral("ship_CompanyName"));
    const QString sql = model().SQL();
    EXPECT_TRUE(sql.contains(QStringLiteral("ship.CompanyName AS ship_CompanyName"))) << sql.toStdString();
    // simplified collapses line breaks and runs of spaces, so the ORDER BY check does not depend
    // on how the SQL is laid out.
    EXPECT_TRUE(sql.simplified().contains(QStringLiteral("ORDER BY ship.CompanyName"))) << sql.toStdString();
    fire();
    EXPECT_EQ(targetRows().size(), 3);

    // Without the automatic update only the table's alias and its fields' table alias change.
    vq->SetAutoUpdateFieldAliases(false);
    type(lineOf(t), QStringLiteral("TALI"), QStringLiteral("sh"));
    EXPECT_EQ(name->TableAlias(), QStringLiteral("sh"));
    EXPECT_EQ(name->FieldAlias(), QStringLiteral("ship_CompanyName"));
}

TEST_F(TreeEditingTest, AnUnfinishedItemBlocksNewOnesAndTheApply) {
    addTable(model(), QStringLiteral("Customers"), QStringLiteral("c"));
    addField(model(), QStringLiteral("c"), QStringLiteral("Country"), QStringLiteral("Country"));
    vq->RefreshAll(false);
    // The new value comparison has neither field nor value yet, so it is unfinished and no apply
    // is scheduled.
    pick(newLineUnder(&model().Conditions()), QStringLiteral("NEW"),
         QStringLiteral("Compare a field to a specific value"));
    ASSERT_EQ(model().Conditions().Count(), 1);
    TatSQLCondition* c = model().Conditions()[0];
    EXPECT_EQ(c->ConditionType(), ctValueCompare);
    EXPECT_EQ(tree()->Selected(), lineOf(c)) << "the new item is selected";
    EXPECT_FALSE(vq->ApplyTimer()->isActive());

    // A second NEW is refused while an unfinished item exists. The count stays at one, a prompt
    // explains why, and the selection stays on the unfinished line.
    pick(newLineUnder(&model().Conditions()), QStringLiteral("NEW"),
         QStringLiteral("Custom expression (SQL syntax)"));
    EXPECT_EQ(model().Conditions().Count(), 1);
    ASSERT_EQ(prompts.shown.size(), 1);
    EXPECT_EQ(prompts.shown[0].text,
              QStringLiteral("You must complete the undefined item definition to add new one"));
    EXPECT_EQ(tree()->Selected(), lineOf(c));

    pick(lineOf(c), QStringLiteral("CFLD"), QStringLiteral("Country"));
    // Choosing the field is not enough, because the comparison value is still empty.
    EXPECT_FALSE(vq->ApplyTimer()->isActive()) << "the value is still missing";
    type(lineOf(c), QStringLiteral("CVAL"), QStringLiteral("Mexico"));
    fire();
    EXPECT_EQ(targetRows(),
              rows(QStringLiteral("SELECT c.Country FROM Customers c WHERE c.Country = 'Mexico'")));
}

TEST_F(TreeEditingTest, ALinkedTableGetsItsJoinThroughTheTree) {
    addTable(model(), QStringLiteral("Orders"), QStringLiteral("Orders"));
    TatSqlField* oid =
        addField(model(), QStringLiteral("Orders"), QStringLiteral("OrderID"), QStringLiteral("OrderID"));
    // Counting OrderID makes the query aggregate, so the other active columns end up in GROUP BY.
    oid->SetGroupFunction(agfCount);
    // CustomerID is kept inactive under the alias OCust, so it is absent from SELECT but can still
    // be picked as the other side of the join.
    addField(model(), QStringLiteral("Orders"), QStringLiteral("CustomerID"), QStringLiteral("OCust"))
        ->SetActive(false);
    vq->RefreshAll(false);
    // The linked-table entry adds a second table together with one join whose condition is still
    // unfinished.
    pick(newLineUnder(&model().SQLTables()), QStringLiteral("NEW"),
         QStringLiteral("Table linked to another"));
    ASSERT_EQ(model().SQLTables().Count(), 2);
    ASSERT_EQ(model().TableJoins().Count(), 1);
    TatSqlTable* t = model().SQLTables()[1];
    // Naming the table sets the join's foreign alias and adds the Customers columns as fields.
    pick(lineOf(t), QStringLiteral("TNAM"), QStringLiteral("Customers"));
    TatSQLJoin* j = model().TableJoins()[0];
    EXPECT_EQ(j->ForeignTableAlias(), QStringLiteral("Customers"));
    TatSQLCondition* jc = j->JoinConditions()[0];
    TatSqlField* key = nullptr;
    // The Customers.CustomerID field added by that pick is searched for, because the CFLD menu
    // lists fields by their display label.
    for (int i = 0; i < model().SQLFields().Count(); ++i)
        if (model().SQLFields()[i]->TableAlias() == QStringLiteral("Customers") &&
            model().SQLFields()[i]->FieldName() == QStringLiteral("CustomerID"))
            key = model().SQLFields()[i];
    ASSERT_NE(key, nullptr);
    pick(lineOf(jc), QStringLiteral("CFLD"), key->DisplayLabel());
    pick(lineOf(jc), QStringLiteral("CFL2"), QStringLiteral("OCust"));
    // The JOIN anchor's "with" entry selects an inner join.
    pick(lineOf(t), QStringLiteral("JOIN"), QStringLiteral("with"));
    EXPECT_EQ(j->LinkType(), altInnerJoin);
    ASSERT_NE(model().SQLFields().FindByAlias(QStringLiteral("Country")), nullptr);
    model().SQLFields().FindByAlias(QStringLiteral("Country"))->SetActive(true);
    // Moving the count to the last index puts Customers.Country first in SELECT, matching the
    // column order of the comparison query.
    oid->SetIndex(model().SQLFields().Count() - 1);
    fire();
    EXPECT_TRUE(prompts.shown.isEmpty()) << prompts.shown.value(0).text.toStdString();
    EXPECT_EQ(targetRows(),
              rows(QStringLiteral("SELECT Customers.Country, Count(Orders.OrderID) AS OrderID FROM Orders "
                                  "INNER JOIN Customers ON Customers.CustomerID = Orders.CustomerID "
                                  "GROUP BY Customers.Country")));
}

TEST(FindUndefinedTest, EachKindOfUnfinishedItem) {
    TatMetaSQL q;
    addTable(q, QStringLiteral("Orders"), QStringLiteral("o"));
    // A reference to a whole section, with its kind, section and collection, is what FindUndefined
    // searches.
    const TQueryObjectRef fields{nkSection, qsDataFields, &q.SQLFields()};
    TatSqlField* f = addField(q, QStringLiteral("o"), QStringLiteral("OrderID"), QStringLiteral("Id"));
    EXPECT_EQ(FindUndefined(fields), nullptr);
    f->SetExpressionType(etCustomExpr);
    f->SetFieldExpression(QString());
    // A custom-expression field with an empty expression is unfinished; setting any expression
    // finishes it.
    EXPECT_EQ(FindUndefined(fields), f) << "an expression field without expression";
    f->SetFieldExpression(QStringLiteral("1"));
    EXPECT_EQ(FindUndefined(fields), nullptr);

    const TQueryObjectRef conds{nkSection, qsFilterConditions, &q.Conditions()};
    TatSQLCondition* group = addCondition(q.Conditions(), ctSubConditions, {}, {}, {});
    // A sub-condition group with no members is finished; only its members are checked.
    EXPECT_EQ(FindUndefined(conds), nullptr) << "an empty group is finished";
    TatSQLCondition* inner = addCondition(group->SubConditions(), ctValueCompare, QStringLiteral("Id"),
                                          QStringLiteral("="), QString());
    // The search descends into the group and returns the inner condition whose value is empty.
    EXPECT_EQ(FindUndefined(conds), inner) << "found depth first";
    inner->SetValue(5);
    EXPECT_EQ(FindUndefined(conds), nullptr);

    const TQueryObjectRef orders{nkSection, qsOrderingFields, &q.OrderFields()};
    TatSQLOrderField* o = q.OrderFields().Add();
    // A freshly added ordering item has no field alias and is reported as unfinished.
    EXPECT_EQ(FindUndefined(orders), o);
}

TEST(AnchorValueTest, OnlyThePlaceholderIsEmpty) {
    // The placeholder markup and the bare word "undefined" both read as empty. Any other text is
    // returned with HTML entities decoded.
    EXPECT_EQ(AnchorValue(TatQueryTreeBuilder::UndefinedMarkup()), QString());
    EXPECT_EQ(AnchorValue(QStringLiteral("undefined")), QString());
    EXPECT_EQ(AnchorValue(QStringLiteral("still undefined")), QStringLiteral("still undefined"));
    EXPECT_EQ(AnchorValue(QStringLiteral("a &lt; b")), QStringLiteral("a < b"));
}

TEST_F(TreeEditingTest, TheNestedQueryEditorWritesBackOnOkOnly) {
    TatParamDef* p = vq->CurrentDefinition()->ParamDefs().Add();
    p->SetName(QStringLiteral("ship"));
    p->SetCaption(QStringLiteral("Shipper"));
    // A query-list parameter holds its own meta SQL, parsed from the string, which the nested
    // editor edits.
    p->SetParamType(ptQueryList);
    p->SetMetaSqlStr(QStringLiteral("SELECT s.CompanyName FROM Shippers s"));
    ASSERT_NE(p->MetaSql(), nullptr);
    const QString before = p->MetaSql()->SQL();
    vq->RefreshAll(false);

    // Renames the nested table's alias through the nested tree, applies it, and leaves with `button`.
    auto editAndLeave = [&](bool accept) {
        // The zero-delay shot runs inside the modal loop of EditNestedQuery. That is why it can
        // reach the open dialog, and why the by-reference captures stay valid while that call
        // blocks.
        QTimer::singleShot(0, vq.get(), [&, accept] {
            TfmQueryEditor* dialog = vq->QueryEditor();
            EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Query editor for parameter: ship"));
            TatVisualQuery* nested = dialog->VisualQuery();
            TatMetaSQL& m = *nested->CurrentDefinition()->MetaSql();
            // The nested view starts from a copy of the parameter's query.
            EXPECT_EQ(m.SQL(), p->MetaSql()->SQL()) << "the parent's query is copied in";
            TTreeNode* line = nested->TreeView()->FindNodeByData(m.SQLTables()[0]);
            EXPECT_NE(line, nullptr);
            if (line) {
                nested->TreeView()->ClickAnchor(line, QStringLiteral("TALI"));
                QLineEdit* edit = nested->TreeView()->Edit();
                edit->selectAll();
                QTest::keyClicks(edit, QStringLiteral("sh"));
                QTest::keyClick(edit, Qt::Key_Return);
            }
            // Any pending nested apply is stopped and run at once, so the rename reaches the
            // nested model before the dialog is left.
            if (nested->ApplyTimer()->isActive()) {
                nested->ApplyTimer()->stop();
                nested->ApplyTimerFired();
            }
            QTest::mouseClick(accept ? dialog->OkButton() : dialog->CancelButton(), Qt::LeftButton);
        });
        return vq->EditNestedQuery(p);
    };
    // Cancel makes EditNestedQuery return false, leaves the parameter's SQL unchanged and
    // schedules no apply in the parent.
    EXPECT_FALSE(editAndLeave(false));
    EXPECT_EQ(p->MetaSql()->SQL(), before) << "Cancel leaves the parent as it was";
    EXPECT_FALSE(vq->ApplyTimer()->isActive());

    EXPECT_TRUE(editAndLeave(true));
    const QString after = p->MetaSql()->SQL();
    EXPECT_NE(after, before);
    EXPECT_TRUE(after.contains(QStringLiteral("sh.CompanyName"))) << after.toStdString();
    // The stored meta SQL string matches the edited SQL, and the caption survives the write-back.
    EXPECT_EQ(p->StoredMetaSqlStr(), after) << "a duplicate keeps the edit";
    EXPECT_EQ(p->Caption(), QStringLiteral("Shipper"));
    EXPECT_TRUE(prompts.shown.isEmpty()) << prompts.shown.value(0).text.toStdString();
}

TEST_F(TreeEditingTest, ADeletedJoinConditionCanBeAddedAgainAndADialogHoldsTheApplyBack) {
    buildCustomerOrders(model());
    TatSQLJoin* join = model().TableJoins()[0];
    // Freeing the only condition leaves the join with an empty condition list.
    join->JoinConditions()[0]->Free();
    vq->RefreshAll(false);
    TatSqlTable* customers = model().SQLTables()[1];
    // The new-item line under the joined table's line adds a condition to that table's join.
    pick(newLineUnder(customers), QStringLiteral("NEW"), QStringLiteral("Compare a field to another field"));
    ASSERT_EQ(join->JoinConditions().Count(), 1);
    TatSQLCondition* c = join->JoinConditions()[0];
    EXPECT_EQ(c->ConditionType(), ctFieldCompare);
    EXPECT_FALSE(vq->ApplyTimer()->isActive()) << "unfinished";
    pick(lineOf(c), QStringLiteral("CFLD"), QStringLiteral("CCust"));
    pick(lineOf(c), QStringLiteral("CFL2"), QStringLiteral("OCust"));
    EXPECT_EQ(c->FieldAlias(), QStringLiteral("CCust"));
    EXPECT_EQ(c->Value().toString(), QStringLiteral("OCust"));
    // Once both sides of the comparison are set, the condition is finished and the apply timer
    // starts.
    ASSERT_TRUE(vq->ApplyTimer()->isActive());

    // While a dialog is open the timer is restarted, not fired.
    applies = 0;
    QDialog dialog(vq.get());
    // The shot runs inside dialog.exec. Firing while a dialog is open applies nothing and leaves
    // the timer running; the dialog is then rejected so exec returns.
    QTimer::singleShot(0, &dialog, [&] {
        fire();
        EXPECT_EQ(applies, 0);
        EXPECT_TRUE(vq->ApplyTimer()->isActive());
        dialog.reject();
    });
    dialog.exec();
    // With the dialog closed, the same fire applies exactly once.
    fire();
    EXPECT_EQ(applies, 1);
    EXPECT_TRUE(prompts.shown.isEmpty()) << prompts.shown.value(0).text.toStdString();
}

TEST_F(TreeEditingTest, DeleteAndSpaceOnTreeLines) {
    buildCustomerOrders(model());
    vq->RefreshAll(false);
    QList<void*> deleting;
    int deleted = 0;
    // The deleting hook records each item before it goes; the deleted hook counts the deletions.
    vq->OnItemDeleting = [&](QObject*, void* item) { deleting << item; };
    vq->OnItemDeleted = [&](QObject*) { ++deleted; };
    auto key = [&](void* item, Qt::Key k) {
        // A null item selects the first top-level line, which is the title line. Focus is set so
        // the key press reaches the tree.
        TTreeNode* line = item ? lineOf(item) : tree()->TopLevel(0);
        ASSERT_NE(line, nullptr);
        tree()->SetSelected(line);
        tree()->setFocus();
        QTest::keyClick(tree(), k);
    };

    // Space switches a field off and the SQL drops it; again switches it on.
    TatSqlField* company = model().SQLFields().FindByAlias(QStringLiteral("Company"));
    key(company, Qt::Key_Space);
    EXPECT_FALSE(company->Active());
    // The part of the SQL before FROM is the select list, so this checks that the column left
    // SELECT.
    EXPECT_FALSE(model().SQL().section(QStringLiteral("FROM"), 0, 0).contains(QStringLiteral("CompanyName")))
        << model().SQL().toStdString();
    // Switching a field off schedules an apply.
    EXPECT_TRUE(vq->ApplyTimer()->isActive());
    key(company, Qt::Key_Space);
    EXPECT_TRUE(company->Active());

    // Delete on the title line deletes nothing.
    const int definitions = vq->MetaSqlDefs().Count();
    // Delete on the title line removes no definition and calls no hook.
    key(nullptr, Qt::Key_Delete);
    EXPECT_EQ(vq->MetaSqlDefs().Count(), definitions);
    EXPECT_TRUE(deleting.isEmpty());

    // An ordering item goes, and every line left points at a live item.
    TatSQLOrderField* order = model().OrderFields()[0];
    key(order, Qt::Key_Delete);
    EXPECT_EQ(deleting, QList<void*>{order});
    EXPECT_EQ(deleted, 1);
    EXPECT_EQ(model().OrderFields().Count(), 0);
    // No tree line still points at the freed ordering item.
    EXPECT_EQ(tree()->FindNodeByData(order), nullptr);

    // A table goes with its join.
    TatSqlTable* customers = model().SQLTables()[1];
    // Deleting the joined table also removes its join, yet the deleted count rises by only one.
    key(customers, Qt::Key_Delete);
    EXPECT_EQ(model().SQLTables().Count(), 1);
    EXPECT_EQ(model().TableJoins().Count(), 0);
    EXPECT_EQ(deleted, 2);
    EXPECT_TRUE(prompts.shown.isEmpty());
}

TEST_F(TreeEditingTest, DraggingReordersWithinOneCollectionOnly) {
    addTable(model(), QStringLiteral("Shippers"), QStringLiteral("s"));
    TatSqlField* id =
        addField(model(), QStringLiteral("s"), QStringLiteral("ShipperID"), QStringLiteral("Id"));
    TatSqlField* name =
        addField(model(), QStringLiteral("s"), QStringLiteral("CompanyName"), QStringLiteral("Name"));
    TatSQLOrderField* order = model().OrderFields().Add();
    order->SetFieldAlias(QStringLiteral("Id"));
    TatParamDef* p1 = vq->CurrentDefinition()->ParamDefs().Add();
    TatParamDef* p2 = vq->CurrentDefinition()->ParamDefs().Add();
    // Two choose-list parameters, each given a choice, provide lists whose items must not be mixed
    // by dragging.
    for (TatParamDef* p : {p1, p2}) {
        p->SetName(QStringLiteral("x"));
        p->SetCaption(QStringLiteral("x"));
        p->SetParamType(ptChooseList);
        p->ListItems().Add()->SetText(QStringLiteral("one"));
    }
    vq->RefreshAll(false);
    auto canDrop = [&](void* from, void* to) {
        // accept starts out true, so a false result means the drag-over handler rejected the drop.
        bool accept = true;
        tree()->OnDragOver(tree(), lineOf(from), lineOf(to), accept);
        return accept;
    };
    EXPECT_FALSE(canDrop(id, order)) << "a field on an ordering item";
    EXPECT_FALSE(canDrop(p1->ListItems()[1], p2->ListItems()[1])) << "choices of two editors";
    EXPECT_FALSE(canDrop(id, id));
    ASSERT_TRUE(canDrop(name, id));

    // Dropping CompanyName onto ShipperID moves it to the first position. The ordering item still
    // sorts by Id.
    tree()->OnDragDrop(tree(), lineOf(name), lineOf(id));
    EXPECT_EQ(name->Index(), 0);
    const QString select = model().SQL().section(QStringLiteral("FROM"), 0, 0).simplified();
    EXPECT_EQ(select, QStringLiteral("SELECT s.CompanyName AS Name, s.ShipperID AS Id"));
    fire();
    EXPECT_EQ(targetRows(),
              rows(QStringLiteral("SELECT CompanyName, ShipperID FROM Shippers ORDER BY ShipperID")));
}
