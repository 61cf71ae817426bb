/*
 * Exercises the visual query widget against the nwind sample database. Each test builds a model
 * through the fixture helpers and refreshes the widget. It then drives the parameter editors or
 * the tree and fires the pending apply by hand. Finally it checks the scripted prompts shown, the
 * number of applies and the rows of the target dataset. The fixture counts applies through the
 * OnMetaSqlChange callback, so a held-back or dropped apply can be told apart from a performed
 * one.
 */
#include "BuilderTestUtil.h"
#include "NwindFixture.h"

#include "builder/TatVisualQuery.h"
#include "dataaccess/TADOQuery.h"
#include "metadata/TatADODatabase.h"
#include "platform/ScriptedPrompts.h"
#include "widgets/TPopupEditors.h"
#include "widgets/TatParamTreeView.h"

#include <QLabel>
#include <QMenu>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

using namespace bqtest;

namespace {

// A visual query over nwind.mdb with a target query and a target model, answering prompts by script.
class VisualQueryTest : public bqtest::VisualQueryOverNwind {
protected:
    // The apply counter is hooked only when makeVisualQuery reports success. The widget is also
    // given targetModel, which later receives the same SQL as the current model.
    void SetUp() override {
        if (makeVisualQuery(QSize(600, 400), false, &targetModel))
            vq->OnMetaSqlChange = [this](TatMetaSQL*) { ++applies; };
    }

    // CurrentDefinition is read on every call, so after NewDefinition, SelectDefinition or a
    // delete, def() and model() follow the newly current definition.
    TatMetaSqlDef& def() { return *vq->CurrentDefinition(); }
    TatMetaSQL& model() { return *def().MetaSql(); }
    // Fires the pending apply as the timer would.
    void fire() { bqtest::fireApply(*vq); }
    // Rows of the target dataset as strings, in the same shape as rows(sql), so the two can be
    // compared directly.
    QList<QStringList> targetRows() { return bqtest::rowsOf(target); }
    // Appends a parameter definition to the current definition, with the caption equal to the
    // name. The SQL defaults to empty and is only given for query lists; callers may override the
    // caption afterwards.
    TatParamDef* addParamDef(const QString& name, TatParamType type, const QString& sql = {}) {
        TatParamDef* p = def().ParamDefs().Add();
        p->SetName(name);
        p->SetCaption(name);
        p->SetParamType(type);
        p->SetMetaSqlStr(sql);
        return p;
    }

    // Receives the applied model; compared with the current model's SQL after an apply.
    TatMetaSQL targetModel;
    // Incremented once per apply; a failed apply leaves it unchanged.
    int applies = 0;
};

} // namespace

// Typing into a free-edit editor only schedules an apply: the count stays 0 until fire() runs the
// pending one.
TEST_F(VisualQueryTest, OneApplyFillsTheTargetWithTheRowsOfTheGeneratedSql) {
    buildCustomerOrders(model());
    TatParamDef* country = addParamDef(QStringLiteral("country"), ptFreeEdit);
    vq->RefreshAll(false);
    auto* edit = qobject_cast<QLineEdit*>(vq->ParamEditor(country));
    ASSERT_NE(edit, nullptr);
    QTest::keyClicks(edit, QStringLiteral("Germany"));
    EXPECT_EQ(applies, 0);
    fire();
    EXPECT_EQ(applies, 1);
    // value(0) yields an empty entry when no prompt was shown, so the failure message is safe to
    // build either way.
    EXPECT_TRUE(prompts.shown.isEmpty()) << prompts.shown.value(0).text.toStdString();

    // The join was completed, the grouping follows the aggregate, the parameter reached the text.
    EXPECT_EQ(model().TableJoins()[0]->PrimaryTableAlias(), QStringLiteral("o"));
    // The current model's SQL after the apply is the reference: the target model and the dataset's
    // text must both equal it character for character.
    const QString sql = model().SQL();
    EXPECT_EQ(targetModel.SQL(), sql);
    EXPECT_EQ(target.SQLText(), sql);
    EXPECT_TRUE(sql.contains(QStringLiteral("c.Country = 'Germany'"))) << sql.toStdString();
    ASSERT_TRUE(target.Active());
    const QList<QStringList> got = targetRows();
    // The target's rows must match a direct run of the same SQL; with the Germany filter that is
    // 11 rows, each with Germany in the first column.
    EXPECT_EQ(got, rows(sql));
    EXPECT_EQ(got.size(), 11);
    for (const QStringList& row : got)
        EXPECT_EQ(row[0], QStringLiteral("Germany"));
    // The dataset field takes its display label from the model rather than from the field name.
    EXPECT_EQ(target.FieldByName(QStringLiteral("Orders"))->DisplayLabel(), QStringLiteral("Order count"));

    // The tree shows the completed model; the editor keeps its text.
    EXPECT_EQ(edit, vq->ParamEditor(country));
    // The editor object is the same before and after the apply, so the text shown is the one
    // typed, not one written back.
    EXPECT_EQ(edit->text(), QStringLiteral("Germany"));
}

// Three Changed() calls before the single-shot 1500 ms timer fires collapse into one apply;
// Shippers then yields 3 rows.
TEST_F(VisualQueryTest, ABurstOfChangesAppliesOnceAndAnEmptyModelClosesTheTarget) {
    addTable(model(), QStringLiteral("Shippers"), QStringLiteral("s"));
    vq->RefreshAll(false);
    EXPECT_EQ(vq->ApplyTimer()->interval(), 1500);
    EXPECT_TRUE(vq->ApplyTimer()->isSingleShot());
    for (int i = 0; i < 3; ++i)
        vq->Changed();
    fire();
    // Nothing stays pending once the apply has run.
    EXPECT_FALSE(vq->ApplyTimer()->isActive());
    EXPECT_EQ(applies, 1);
    EXPECT_EQ(targetRows().size(), 3);

    // A new, empty definition: selecting it applies at once and closes the target.
    vq->NewDefinition();
    // The new definition's title is the default one with a " (1)" suffix; the first definition
    // holds the plain default title, as the delete test shows.
    EXPECT_EQ(def().Title(), QStringLiteral("(New visual query) (1)"));
    // Selecting the new definition applies without waiting for the timer, taking the count from 1
    // to 2, and its empty model leaves the target closed.
    EXPECT_EQ(applies, 2);
    EXPECT_FALSE(target.Active());
}

// The widget must be shown and exposed so that a popup can be placed on it and become the active
// popup widget.
TEST_F(VisualQueryTest, TheTimerWaitsWhileAMenuIsOpen) {
    addTable(model(), QStringLiteral("Shippers"), QStringLiteral("s"));
    vq->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(vq.get()));
    // Reset so that anything done while showing the widget is not counted.
    applies = 0;
    vq->Changed();
    QMenu menu;
    menu.addAction(QStringLiteral("open"));
    menu.popup(vq->mapToGlobal(QPoint(10, 10)));
    ASSERT_NE(QApplication::activePopupWidget(), nullptr);
    // With a popup open the timeout does not apply; the timer is started again, so the change is
    // still pending.
    fire();
    EXPECT_EQ(applies, 0);
    EXPECT_TRUE(vq->ApplyTimer()->isActive()) << "restarted, not dropped";
    // Once the menu is closed, the next timeout performs the held-back apply.
    menu.close();
    fire();
    EXPECT_EQ(applies, 1);

    // An inline editor open on an anchor holds the apply back until it closes.
    TatParamTreeView* tree = vq->TreeView();
    // The tree line is found by the model item it carries, here the first table.
    TTreeNode* line = tree->FindNodeByData(model().SQLTables()[0]);
    ASSERT_NE(line, nullptr);
    tree->SetSelected(line);
    // Clicking the TALI anchor on the selected line opens an inline editor, which counts as an
    // open editor for the hold-back rule.
    tree->ClickAnchor(line, QStringLiteral("TALI"));
    ASSERT_TRUE(tree->Editing());
    // A change made while the inline editor is open waits: the timeout restarts the timer instead
    // of applying.
    vq->Changed();
    fire();
    EXPECT_EQ(applies, 1);
    EXPECT_TRUE(vq->ApplyTimer()->isActive());
    // Escape closes the editor without applying by itself; the pending change is applied on the
    // next timeout, making the count 2.
    QTest::keyClick(tree->Edit(), Qt::Key_Escape);
    EXPECT_FALSE(tree->Editing());
    fire();
    EXPECT_EQ(applies, 2);
}

// A third table joined through a field comparison on the first join makes generation fail. The
// error must arrive as one scripted prompt, with no apply counted.
TEST_F(VisualQueryTest, AFailedApplyFromTheTimerIsShownAndTheModelKept) {
    buildCustomerOrders(model());
    addTable(model(), QStringLiteral("Employees"), QStringLiteral("e"));
    addField(model(), QStringLiteral("e"), QStringLiteral("Country"), QStringLiteral("ECountry"));
    // The condition is added to the first join's conditions, comparing Country with ECountry.
    addCondition(model().TableJoins()[0]->JoinConditions(), ctFieldCompare, QStringLiteral("Country"),
                 QStringLiteral("="), QStringLiteral("ECountry"));
    TatParamDef* country = addParamDef(QStringLiteral("country"), ptFreeEdit);
    vq->RefreshAll(false);
    auto* edit = qobject_cast<QLineEdit*>(vq->ParamEditor(country));
    QTest::keyClicks(edit, QStringLiteral("Spain"));
    fire();
    ASSERT_EQ(prompts.shown.size(), 1);
    EXPECT_EQ(prompts.shown[0].kind, QStringLiteral("error"));
    EXPECT_EQ(prompts.shown[0].text,
              QStringLiteral("Capability not supported on join conditions linking table \"c\" to \"e\""));
    EXPECT_EQ(applies, 0);
    EXPECT_EQ(model().SQLTables().Count(), 3);
    // The primary table alias that a successful apply fills in stays empty, so a failure leaves
    // the model as it was, with all three tables.
    EXPECT_EQ(model().TableJoins()[0]->PrimaryTableAlias(), QString());
    // The parameter editor and its typed text survive the failed apply.
    EXPECT_EQ(vq->ParamEditor(country), edit);
    EXPECT_EQ(edit->text(), QStringLiteral("Spain"));

    // A data error (a table the database lacks) goes the same way.
    prompts.shown.clear();
    // Freeing the added join condition removes the join error; a table name the database lacks
    // then makes the data layer fail instead. The sixth field is deactivated as it stands.
    model().TableJoins()[0]->JoinConditions()[1]->Free();
    model().SQLTables()[2]->SetTableName(QStringLiteral("NoSuchTable"));
    model().SQLFields()[5]->SetActive(false);
    vq->Changed();
    fire();
    ASSERT_EQ(prompts.shown.size(), 1);
    EXPECT_EQ(prompts.shown[0].kind, QStringLiteral("error"));
    // No override cursor remains once the error has been shown.
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

// Distinct-list and query-list parameters both get a key/value drop-down editor; the conditions
// tie them to the parameters named country and id.
TEST_F(VisualQueryTest, ValueListEditorsShowTheirValuesAndTheChoiceReachesTheSql) {
    addTable(model(), QStringLiteral("Customers"), QStringLiteral("c"));
    addField(model(), QStringLiteral("c"), QStringLiteral("CompanyName"), QStringLiteral("Company"));
    addField(model(), QStringLiteral("c"), QStringLiteral("Country"), QStringLiteral("Country"));
    addField(model(), QStringLiteral("c"), QStringLiteral("CustomerID"), QStringLiteral("Id"));
    addCondition(model().Conditions(), ctParamCompare, QStringLiteral("Country"), QStringLiteral("="),
                 QStringLiteral("country"));
    addCondition(model().Conditions(), ctParamCompare, QStringLiteral("Id"), QStringLiteral("="),
                 QStringLiteral("id"));
    TatParamDef* country = addParamDef(QStringLiteral("country"), ptDistinctList);
    TatParamDef* id =
        addParamDef(QStringLiteral("id"), ptQueryList,
                    QStringLiteral("SELECT CustomerID, CompanyName FROM Customers WHERE Country = "
                                   "'Norway' ORDER BY CompanyName"));
    vq->RefreshAll(false);
    auto* countries = qobject_cast<TParamKeyValueDropDown*>(vq->ParamEditor(country));
    auto* customers = qobject_cast<TParamKeyValueDropDown*>(vq->ParamEditor(id));
    ASSERT_NE(countries, nullptr);
    ASSERT_NE(customers, nullptr);
    // Entries are filled only by Load, so a fresh editor is empty.
    EXPECT_EQ(countries->count(), 0) << "entries load when the list opens";
    countries->Load();
    customers->Load();
    // The distinct list holds 21 countries, starting with Argentina.
    ASSERT_EQ(countries->count(), 21);
    EXPECT_EQ(countries->itemText(0), QStringLiteral("Argentina"));
    // A query list shows the second column as text and keeps the first column as the item's data,
    // here the customer key.
    EXPECT_EQ(customers->EntryTexts(), QStringList{"Santé Gourmet"});
    EXPECT_EQ(customers->itemData(0).toString(), QStringLiteral("SANTG")) << "the key, not the row number";

    // Choosing Norway with no customer chosen yields the one Norwegian customer.
    countries->setCurrentIndex(countries->findText(QStringLiteral("Norway")));
    fire();
    EXPECT_EQ(targetRows(), (QList<QStringList>{{"Santé Gourmet", "Norway", "SANTG"}}));
    // With the customer key set as well, Sweden excludes that customer, so both conditions apply
    // together and the result is empty.
    customers->setCurrentIndex(0);
    countries->setCurrentIndex(countries->findText(QStringLiteral("Sweden")));
    fire();
    EXPECT_TRUE(targetRows().isEmpty()) << "a Norwegian customer is not in Sweden";
    const QString sql = target.SQLText();
    // The SQL carries the key from the item data, not the shown company name.
    EXPECT_TRUE(sql.contains(QStringLiteral("c.CustomerID = 'SANTG'"))) << sql.toStdString();
    // The entries widen the editor to the longest one.
    EXPECT_GE(countries->width(),
              QFontMetrics(countries->font()).horizontalAdvance(QStringLiteral("Switzerland")));
}

// Choose and check lists carry items whose values are assignments of the form name=value. Choosing
// an item or ticking a box sets those parameters before the apply.
TEST_F(VisualQueryTest, ChooseAndCheckListsApplyTheirAssignments) {
    addTable(model(), QStringLiteral("Products"), QStringLiteral("p"));
    addField(model(), QStringLiteral("p"), QStringLiteral("ProductName"), QStringLiteral("Name"));
    addField(model(), QStringLiteral("p"), QStringLiteral("CategoryID"), QStringLiteral("Category"),
             ftInteger);
    addField(model(), QStringLiteral("p"), QStringLiteral("UnitPrice"), QStringLiteral("Price"), ftCurrency);
    addCondition(model().Conditions(), ctParamCompare, QStringLiteral("Category"), QStringLiteral("="),
                 QStringLiteral("cat"));
    addCondition(model().Conditions(), ctParamCompare, QStringLiteral("Price"), QStringLiteral(">"),
                 QStringLiteral("min"));
    // Typed parameters, so that cat=1 and min=40 compare as numbers against the integer and
    // currency fields.
    model().Params().FindParam(QStringLiteral("cat"))->SetDataType(ftInteger);
    model().Params().FindParam(QStringLiteral("min"))->SetDataType(ftFloat);
    // The parameter names "-" and "+" are used as they stand; the items assign the parameters cat
    // and min.
    TatParamDef* choose = addParamDef(QStringLiteral("-"), ptChooseList);
    for (const char* text : {"Beverages|cat=1", "Seafood|cat=8"}) {
        // For example, "Seafood|cat=8" splits into the item text "Seafood" and the assignment
        // "cat=8".
        const QStringList parts = QString::fromLatin1(text).split(u'|');
        TatParamListItem* item = choose->ListItems().Add();
        item->SetText(parts[0]);
        item->ParamValues().Add()->SetText(parts[1]);
    }
    TatParamDef* check = addParamDef(QStringLiteral("+"), ptCheckList);
    TatParamListItem* dear = check->ListItems().Add();
    dear->SetText(QStringLiteral("Dear"));
    dear->ParamValues().Add()->SetText(QStringLiteral("min=40"));
    vq->RefreshAll(false);

    auto* chooser = qobject_cast<TParamKeyValueDropDown*>(vq->ParamEditor(choose));
    auto* checker = qobject_cast<TParamCheckListEdit*>(vq->ParamEditor(check));
    ASSERT_NE(chooser, nullptr);
    ASSERT_NE(checker, nullptr);
    EXPECT_EQ(chooser->EntryTexts(), (QStringList{"Beverages", "Seafood"}));
    EXPECT_EQ(checker->Items(), QStringList{"Dear"});
    // Index 1 is Seafood, so cat=8 gives the 12 Seafood products.
    chooser->setCurrentIndex(1);
    fire();
    QList<QStringList> got = targetRows();
    EXPECT_EQ(got.size(), 12);
    // Ticking Dear adds min=40, narrowing the result to one product, whose values read back as the
    // strings "8" and "62.5".
    checker->SetChecked(0, true);
    fire();
    got = targetRows();
    EXPECT_EQ(got, (QList<QStringList>{{"Carnarvon Tigers", "8", "62.5"}}));
}

// The typed value survives a full refresh; the second keyClicks appends to it, giving "Speedy
// Express".
TEST_F(VisualQueryTest, EditorValuesSurviveRebuildsAndDefinitionSwitches) {
    addTable(model(), QStringLiteral("Shippers"), QStringLiteral("s"));
    TatParamDef* p = addParamDef(QStringLiteral("name"), ptFreeEdit);
    // The first definition is kept, so the test can select it again after NewDefinition.
    TatMetaSqlDef* first = &def();
    vq->RefreshAll(false);
    QTest::keyClicks(qobject_cast<QLineEdit*>(vq->ParamEditor(p)), QStringLiteral("Speedy"));
    vq->RefreshAll(false);
    EXPECT_EQ(qobject_cast<QLineEdit*>(vq->ParamEditor(p))->text(), QStringLiteral("Speedy"));

    QTest::keyClicks(qobject_cast<QLineEdit*>(vq->ParamEditor(p)), QStringLiteral(" Express"));
    vq->NewDefinition();
    // The parameter belongs to the first definition, so the new one shows no editor for it.
    EXPECT_EQ(vq->ParamEditor(p), nullptr);
    // Selecting the first definition again recreates its editor with the text typed before the
    // switch.
    vq->SelectDefinition(first);
    ASSERT_NE(vq->ParamEditor(p), nullptr);
    EXPECT_EQ(qobject_cast<QLineEdit*>(vq->ParamEditor(p))->text(), QStringLiteral("Speedy Express"));

    // Read-only and hidden editors.
    vq->SetParamEditorsReadOnly(true);
    // Read-only editors show as disabled.
    EXPECT_FALSE(vq->ParamEditor(p)->isEnabled());
    // Hidden editors leave the editor panel with a height of 0.
    vq->SetShowParamEditors(false);
    EXPECT_TRUE(vq->ParamEditor(p)->isHidden());
    EXPECT_EQ(vq->ParamEditorPanel()->height(), 0);

    // The saved file keeps what the editor holds.
    const QByteArray json = vq->SaveDefinitionsToJson();
    // The JSON holds the editor's text, so the typed value is stored with the definition.
    EXPECT_TRUE(json.contains("Speedy Express"));
}

// Each scripted Answer is consumed by the next prompt: a title for the duplicate, then a
// confirmation for each delete.
TEST_F(VisualQueryTest, DefinitionActionsThroughPrompts) {
    addTable(model(), QStringLiteral("Shippers"), QStringLiteral("s"));
    vq->RefreshAll(false);
    prompts.Answer(QStringLiteral("Shippers"));
    vq->DuplicateDefinition();
    // The duplicate becomes current, takes the answered title and copies the one table.
    EXPECT_EQ(def().Title(), QStringLiteral("Shippers"));
    EXPECT_EQ(vq->MetaSqlDefs().Count(), 2);
    EXPECT_EQ(model().SQLTables().Count(), 1);
    // The tree shows the selected definition's title.
    ASSERT_GT(vq->TreeView()->TopLevelCount(), 0);
    // The node text carries markup, so it is stripped before its start is compared.
    EXPECT_TRUE(StripMarkup(vq->TreeView()->TopLevel(0)->Text()).startsWith(QStringLiteral("Shippers")));

    prompts.Answer(true);
    // Deleting the duplicate leaves the original definition current.
    vq->DeleteDefinition();
    EXPECT_EQ(vq->MetaSqlDefs().Count(), 1);
    EXPECT_EQ(def().Title(), QStringLiteral("(New visual query)"));
    prompts.Answer(true);
    // Deleting the last definition still leaves one definition, but empty, and the target is
    // closed.
    vq->DeleteDefinition();
    EXPECT_EQ(vq->MetaSqlDefs().Count(), 1);
    EXPECT_EQ(model().SQLTables().Count(), 0);
    EXPECT_FALSE(target.Active());
}

// The table list is read from the database's current connection on each call. Empty results from
// an unopened or closed connection are not kept.
TEST_F(VisualQueryTest, TableNamesAreNotCachedEmptyAndFollowTheConnection) {
    TADOConnection later;
    later.SetConnectionString(connection_->ConnectionString());
    database.SetConnection(&later);
    EXPECT_TRUE(vq->TableNames().isEmpty()) << "no database open yet";
    later.Open();
    const QStringList names = vq->TableNames();
    EXPECT_TRUE(names.contains(QStringLiteral("Customers")));
    later.Close();
    EXPECT_TRUE(vq->TableNames().isEmpty()) << "the closed connection offers nothing";
    // Back on the fixture's connection, the earlier list comes back unchanged.
    database.SetConnection(connection_.get());
    EXPECT_EQ(vq->TableNames(), names);

    // A second database's tables, not the first one's: through another connection or another adapter.
    QW_REQUIRE_FIXTURE(datesPath, "DateTestDatabase.mdb");
    // A second database file through its own Jet OLE DB connection offers only its own table.
    TADOConnection dates;
    dates.SetConnectionString(QStringLiteral("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=") + datesPath);
    dates.Open();
    database.SetConnection(&dates);
    EXPECT_EQ(vq->TableNames(), QStringList{"DateTest"});
    // A second adapter over the first connection, set on the widget, brings back the first
    // database's tables, so the widget asks the adapter it currently holds.
    TatADODatabase other;
    other.SetConnection(connection_.get());
    vq->SetDatabase(&other);
    EXPECT_EQ(vq->TableNames(), names);

    // The menu of a table name offers them as the database spells them, sorted.
    addTable(model(), QStringLiteral("Orders"), QStringLiteral("o"));
    vq->RefreshAll(false);
    TTreeNode* tableLine = vq->TreeView()->FindNodeByData(model().SQLTables()[0]);
    ASSERT_NE(tableLine, nullptr);
    // The TNAM anchor's menu offers the names as the database spells them, spaces included, sorted
    // without regard to case.
    const QStringList offered = vq->ParamPopupValues(tableLine, QStringLiteral("TNAM"));
    EXPECT_TRUE(offered.contains(QStringLiteral("Order Details")));
    EXPECT_TRUE(std::is_sorted(offered.begin(), offered.end(), [](const QString& a, const QString& b) {
        return a.compare(b, Qt::CaseInsensitive) < 0;
    }));
}

// Tree nodes carry their model items as data, and the tree draws its state images from the
// widget's image list of 11 images.
TEST_F(VisualQueryTest, TreeNodesCarryTheirItemsAndSelectionSurvivesARebuild) {
    buildCustomerOrders(model());
    vq->RefreshAll(false);
    TatParamTreeView* tree = vq->TreeView();
    EXPECT_EQ(tree->StateImages(), &vq->Images());
    EXPECT_EQ(vq->Images().Count(), 11);
    TatSqlField* country = model().SQLFields()[2];
    TTreeNode* line = tree->FindNodeByData(country);
    ASSERT_NE(line, nullptr);
    // The ticked field's line has state index 2, and its FNAM anchor has the class MENU.
    EXPECT_EQ(line->StateIndex(), 2);
    EXPECT_EQ(GetAnchorAttributes(line->Text(), QStringLiteral("FNAM")).Class, QStringLiteral("MENU"));
    tree->SetSelected(line);
    // The apply rebuilds the tree (the join gets its primary table) and keeps the selection.
    vq->ApplyChanges();
    ASSERT_NE(tree->Selected(), nullptr);
    // The selected node is a new object, yet it carries the same field, so the selection is
    // restored by data rather than by node.
    EXPECT_NE(tree->Selected(), line);
    EXPECT_EQ(tree->Selected()->Data(), country);
}

// With every option set empty and the title hidden, the tree has no top-level lines.
TEST_F(VisualQueryTest, AutoAdjustedHeightOfAnEmptyTree) {
    vq->SetOptionsForSourceTables({});
    vq->SetOptionsForDataFields({});
    vq->SetOptionsForFilterConditions({});
    vq->SetOptionsForGroupingFields({});
    vq->SetOptionsForOrderingFields({});
    vq->SetOptionsForParameterEditors({});
    vq->SetShowQueryTitle(false);
    vq->RefreshAll(false);
    EXPECT_EQ(vq->TreeView()->TopLevelCount(), 0);
    vq->SetAutoAdjustHeight(true);
    // Auto-adjusted, the empty widget is its frame on both sides plus 5 pixels.
    EXPECT_EQ(vq->height(), 5 + 2 * vq->frameWidth());
}

// At a width of 300, four editors with long captions cannot share one row.
TEST_F(VisualQueryTest, EditorsWrapToANewRow) {
    addTable(model(), QStringLiteral("Shippers"), QStringLiteral("s"));
    vq->resize(300, 400);
    for (int i = 0; i < 4; ++i)
        addParamDef(QStringLiteral("p%1").arg(i), ptFreeEdit)
            ->SetCaption(QStringLiteral("A rather long caption %1").arg(i));
    vq->RefreshAll(false);
    QList<QRect> rects;
    for (int i = 0; i < 4; ++i)
        rects << vq->ParamEditor(def().ParamDefs()[i])->geometry();
    // Every row starts 6 pixels from the left edge.
    EXPECT_EQ(rects[0].left(), 6);
    for (int i = 1; i < 4; ++i) {
        // Editors count as being in the same row when their tops are equal.
        const bool sameRow = rects[i].top() == rects[i - 1].top();
        // In the same row, an editor starts 5 pixels after the previous one: right()+1 is the
        // first pixel past its edge.
        if (sameRow)
            EXPECT_EQ(rects[i].left(), rects[i - 1].right() + 1 + 5);
        else
            EXPECT_EQ(rects[i].left(), 6);
        // No editor extends past the widget's width.
        EXPECT_LE(rects[i].right(), 300);
    }
    EXPECT_GT(rects[3].top(), rects[0].top());
    // The panel reaches 8 pixels below the last editor; for example, a bottom() of 60 requires a
    // height of 69.
    EXPECT_EQ(vq->ParamEditorPanel()->height(), rects[3].bottom() + 1 + 8);
    QLabel* label = vq->ParamLabel(def().ParamDefs()[0]);
    ASSERT_NE(label, nullptr);
    // Each editor's caption label has that editor as its buddy.
    EXPECT_EQ(label->buddy(), vq->ParamEditor(def().ParamDefs()[0]));
}

// Syntax and alias settings set on the widget reach every definition's model, including a
// parameter's own list model and models added later.
TEST_F(VisualQueryTest, SettingsReachEveryModelAndEditorsShowWhetherTheyHoldAValue) {
    TatMetaSqlDef* first = &def();
    TatParamDef* list =
        addParamDef(QStringLiteral("p"), ptQueryList, QStringLiteral("SELECT ShipperID FROM Shippers"));
    TatParamDef* free = addParamDef(QStringLiteral("q"), ptFreeEdit);
    TatMetaSqlDef* second = vq->MetaSqlDefs().Add();
    vq->SetSQLSyntax(ssMSSQL);
    vq->SetQualifiedFieldAliases(true);
    vq->SetFieldAliasSeparator(QStringLiteral("__"));
    // The casts give the braced list one element type, which a range-for over an initializer list
    // needs.
    for (TatMetaSQL* m : {static_cast<TatMetaSQL*>(first->MetaSql()),
                          static_cast<TatMetaSQL*>(second->MetaSql()), list->MetaSql()}) {
        EXPECT_EQ(m->SQLSyntax(), ssMSSQL);
        EXPECT_TRUE(m->QualifiedFieldAliases());
        EXPECT_EQ(m->FieldAliasSeparator(), QStringLiteral("__"));
    }
    // A change made through the widget's syntax configuration shows up in the existing second
    // model.
    vq->SyntaxConf().SetIDOpenDelim(QStringLiteral("<"));
    EXPECT_EQ(second->MetaSql()->SyntaxConf().IDOpenDelim(), QStringLiteral("<"));
    // A model created later gets the same settings.
    EXPECT_EQ(vq->MetaSqlDefs().Add()->MetaSql()->SyntaxConf().IDOpenDelim(), QStringLiteral("<"));

    vq->SetEditorColor(clYellow);
    vq->SetColor(clSilver);
    free->SetText(QStringLiteral("x"));
    vq->RefreshAll(false);
    auto background = [&](const TatParamDef* p) {
        return vq->ParamEditor(p)->palette().color(QPalette::Base);
    };
    // The free edit holds text and takes the editor colour; the query list holds no value and
    // shows the widget's silver.
    EXPECT_EQ(background(free), QColor(Qt::yellow));
    EXPECT_EQ(background(list), QColor(0xC0, 0xC0, 0xC0));
    // Changing the editor colour repaints editors that already exist, without a refresh.
    vq->SetEditorColor(clAqua);
    EXPECT_EQ(background(free), QColor(Qt::cyan));
}

// Two definitions are saved, the first with a title, a parameter value and applied SQL.
TEST_F(VisualQueryTest, DefinitionsSurviveAFileRoundTrip) {
    buildCustomerOrders(model());
    def().SetTitle(QStringLiteral("Customer orders"));
    TatParamDef* country = addParamDef(QStringLiteral("country"), ptFreeEdit);
    vq->NewDefinition();
    addTable(model(), QStringLiteral("Shippers"), QStringLiteral("s"));
    vq->SelectDefinition(vq->MetaSqlDefs()[0]);
    QTest::keyClicks(qobject_cast<QLineEdit*>(vq->ParamEditor(country)), QStringLiteral("France"));
    vq->ApplyChanges();
    const QString expectedSql = model().SQL();

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("queries.json"));
    vq->SaveDefinitionsToFile(path);

    // The second widget is set up like the fixture's before loading, because its generated SQL is
    // compared with the SQL produced here.
    TatVisualQuery other;
    other.SetPrompts(&prompts);
    other.SetSQLSyntax(ssAccessADO);
    other.SetDatabase(&database);
    other.SetTargetDataset(&target);
    other.LoadDefinitionsFromFile(path);
    ASSERT_EQ(other.MetaSqlDefs().Count(), 2);
    EXPECT_EQ(other.CurrentDefinition()->Title(), QStringLiteral("Customer orders"));
    EXPECT_EQ(other.CurrentDefinition()->MetaSql()->SQL(), expectedSql);
    TatParamDef* loaded = other.CurrentDefinition()->ParamDefs()[0];
    EXPECT_EQ(qobject_cast<QLineEdit*>(other.ParamEditor(loaded))->text(), QStringLiteral("France"));
    // Loading applies the current definition, so the shared target now holds SQL with the saved
    // value.
    EXPECT_TRUE(target.SQLText().contains(QStringLiteral("'France'"))) << "loading applies";
    EXPECT_EQ(other.MetaSqlDefs()[1]->MetaSql()->SQLTables()[0]->TableName(), QStringLiteral("Shippers"));

    // A broken file keeps what was there.
    QFile broken(dir.filePath(QStringLiteral("broken.json")));
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    // A definitions array holding a number instead of an object makes loading throw, as does a
    // missing file. Either way the two loaded definitions and the tree stay in place.
    broken.write("{\"MetaSqlDefs\": [7]}");
    broken.close();
    EXPECT_THROW(other.LoadDefinitionsFromFile(broken.fileName()), Exception);
    EXPECT_THROW(other.LoadDefinitionsFromFile(dir.filePath(QStringLiteral("missing.json"))), Exception);
    EXPECT_EQ(other.MetaSqlDefs().Count(), 2);
    EXPECT_GT(other.TreeView()->TopLevelCount(), 0);
}

// A value condition on Company plus the country parameter set to Mexico gives 2 rows before the
// change.
TEST_F(VisualQueryTest, UntickingATableDropsItsFieldsAndConditionsAndTheSqlStillRuns) {
    buildCustomerOrders(model());
    addCondition(model().Conditions(), ctValueCompare, QStringLiteral("Company"), QStringLiteral("starts"),
                 QStringLiteral("A"));
    TatParamDef* country = addParamDef(QStringLiteral("country"), ptFreeEdit);
    country->SetText(QStringLiteral("Mexico"));
    vq->RefreshAll(false);
    vq->ApplyChanges();
    ASSERT_TRUE(prompts.shown.isEmpty());
    EXPECT_EQ(targetRows().size(), 2) << target.SQLText().toStdString();

    // Unticking the second table must also drop its fields and its conditions. Otherwise the SQL
    // would still name c. or keep a WHERE clause and fail to run.
    model().SQLTables()[1]->SetActive(false);
    vq->Changed();
    fire();
    ASSERT_TRUE(prompts.shown.isEmpty()) << prompts.shown.value(0).text.toStdString();
    const QString sql = target.SQLText();
    EXPECT_FALSE(sql.contains(QStringLiteral("c."))) << sql.toStdString();
    EXPECT_FALSE(sql.contains(QStringLiteral("WHERE"))) << sql.toStdString();
    ASSERT_TRUE(target.Active());
    // What remains is a count over Orders alone, checked against a direct run of that SQL.
    EXPECT_EQ(targetRows(), rows(QStringLiteral("SELECT COUNT(OrderID) FROM Orders")));
    // The unticked table's line shows an empty box.
    vq->RefreshAll(false);
    TTreeNode* line = vq->TreeView()->FindNodeByData(model().SQLTables()[1]);
    ASSERT_NE(line, nullptr);
    // The unticked table's line has state index 1, against 2 on a ticked field's line.
    EXPECT_EQ(line->StateIndex(), 1);
}
