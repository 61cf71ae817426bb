/*
 * Exercises the popup menus of the query tree, first through TatQueryMenuBuilder on a plain model,
 * then through the TreeCommandsTest fixture. The fixture drives the visual query widget vq with
 * keys, clicks and drags. IncludeMenu and Build return TQueryMenu values whose entries carry a
 * command, a model item or a dialog id, and whose Collection names the list a chosen entry acts
 * on. In the fixture tests every change goes from a menu or dialog into the model and shows in its
 * SQL at once; it reaches the target dataset when fire() runs the pending apply. prompts queues
 * answers for message boxes and records each one shown.
 */
#include "TreeCommandsFixture.h"

#include "builder/TatQueryTreeCommands.h"
#include "dialogs/TfmCustomConditionEditor.h"
#include "dialogs/TfmCustomFieldEditor.h"
#include "dialogs/TfmCustomGroupEditor.h"
#include "dialogs/TfmCustomParamEditor.h"
#include "dialogs/TfmCustomTableEditor.h"
#include "dialogs/TfmSingleFieldEditor.h"

#include <QComboBox>
#include <QLineEdit>
#include <QToolTip>

using namespace bqtest;

namespace {

// Writes captions depth-first, adding two spaces per submenu level and a trailing ">" on entries
// that open a submenu, so a whole menu compares as one string list.
void flattenMenu(const std::vector<TQueryMenuEntry>& entries, QStringList& out, const QString& indent = {}) {
    for (const TQueryMenuEntry& e : entries) {
        out << indent + e.Caption + (e.Submenu ? QStringLiteral(">") : QString());
        flattenMenu(e.Children, out, indent + QStringLiteral("  "));
    }
}

// Flattens a whole menu from depth zero; the menu's own caption is not included.
QStringList flattenMenu(const TQueryMenu& menu) {
    QStringList out;
    flattenMenu(menu.Entries, out);
    return out;
}

// Customers and an inactive Orders table; fields on and off, hidden, aggregated and computed.
struct MenuModel {
    TatMetaSqlDefs defs;
    TatMetaSqlDef* def = defs.Add();
    TatMetaSQL& q = *def->MetaSql();
    // The single subconditions condition, kept so that its tree line can be found by Data.
    TatSQLCondition* group = nullptr;

    // Only Customers, Company, the counted Orders field, the ordering item and the condition group
    // are active. Everything else is switched off, Key is also hidden from users, and Total is an
    // expression with no table.
    MenuModel() {
        addTable(q, QStringLiteral("Customers"), QStringLiteral("c"));
        addTable(q, QStringLiteral("Orders"), QStringLiteral("o"))->SetActive(false);
        addField(q, QStringLiteral("c"), QStringLiteral("CompanyName"), QStringLiteral("Company"), ftString,
                 QStringLiteral("Company name"));
        addField(q, QStringLiteral("c"), QStringLiteral("Country"), QStringLiteral("Country"))
            ->SetActive(false);
        addField(q, QStringLiteral("o"), QStringLiteral("OrderID"), QStringLiteral("OrderId"), ftInteger,
                 QStringLiteral("Order id"))
            ->SetActive(false);
        TatSqlField* key =
            addField(q, QStringLiteral("o"), QStringLiteral("CustomerID"), QStringLiteral("Key"));
        key->SetActive(false);
        // The option set is read, extended with foHiddenFromUser and written back through
        // SetOptions.
        TatSQLFieldOptions hidden = key->Options();
        hidden.Include(foHiddenFromUser);
        key->SetOptions(hidden);
        TatSqlField* total = q.SQLFields().Add();
        total->SetExpressionType(etCustomExpr);
        total->SetFieldExpression(QStringLiteral("[UnitPrice]*[Quantity]"));
        total->SetFieldAlias(QStringLiteral("Total"));
        total->SetActive(false);
        // The same OrderID column a second time, counted under the alias Orders; the ordering item
        // refers to it by that alias.
        addField(q, QStringLiteral("o"), QStringLiteral("OrderID"), QStringLiteral("Orders"), ftInteger)
            ->SetGroupFunction(agfCount);
        TatSQLGroupField* g = q.GroupFields().Add();
        g->SetFieldAlias(QStringLiteral("Company"));
        g->SetActive(false);
        q.OrderFields().Add()->SetFieldAlias(QStringLiteral("Orders"));
        TatParamDef* p = def->ParamDefs().Add();
        p->SetCaption(QStringLiteral("Country pick"));
        p->SetActive(false);
        group = q.Conditions().Add();
        group->SetConditionType(ctSubConditions);
    }
    // Maps a section to the list its menus act on. The result is untyped because IncludeMenu takes
    // the collection that way and the tests compare Collection by address; unknown sections give
    // null.
    void* collection(TQuerySection s) {
        switch (s) {
        case qsSourceTables:
            return &q.SQLTables();
        case qsDataFields:
            return &q.SQLFields();
        case qsFilterConditions:
            return &q.Conditions();
        case qsGroupingFields:
            return &q.GroupFields();
        case qsOrderingFields:
            return &q.OrderFields();
        case qsParameterEditors:
            return &def->ParamDefs();
        default:
            return nullptr;
        }
    }
};

} // namespace

TEST(IncludeMenuTest, EachSectionOffersItsInactiveItemsFieldsByTableAndItsDialogs) {
    MenuModel m;
    TatQueryTreeSettings settings;
    const TatQueryMenuBuilder builder(settings);
    // Grouping and ordering offer the same fields grouped by table: Company name, Country and
    // Order id under their tables, and Total on its own for lack of a table. The hidden Key and
    // the aggregated Orders are left out.
    const QStringList customersThenOrders{QStringLiteral("Customers (c)>"), QStringLiteral("  Company name"),
                                          QStringLiteral("  Country"),      QStringLiteral("Orders (o)>"),
                                          QStringLiteral("  Order id"),     QStringLiteral("Total")};
    struct Case {
        TQuerySection section;
        QStringList expected;
    };
    // Sources offer the inactive Orders table, and data fields only their inactive fields. Filters
    // offer only dialogs, since the one condition is active. Parameter editors list the inactive
    // definition before one dialog per editor kind.
    const Case cases[] = {
        {qsSourceTables, {QStringLiteral("Orders (o)"), QStringLiteral("Table ...")}},
        {qsDataFields,
         {QStringLiteral("Customers (c)>"), QStringLiteral("  Country"), QStringLiteral("Orders (o)>"),
          QStringLiteral("  Order id"), QStringLiteral("Total"), QStringLiteral("Single field"),
          QStringLiteral("Expression")}},
        {qsFilterConditions,
         {QStringLiteral("Field comparing"), QStringLiteral("Custom expression"),
          QStringLiteral("Nested subconditions")}},
        // The inactive grouping item first, then the fields without aggregate that none refers to.
        {qsGroupingFields, customersThenOrders + QStringList{QStringLiteral("Grouping field ...")}},
        {qsOrderingFields, customersThenOrders + QStringList{QStringLiteral("Ordering field ...")}},
        {qsParameterEditors,
         {QStringLiteral("Country pick"), QStringLiteral("Free typing editor"),
          QStringLiteral("Automatic-list editor"), QStringLiteral("Query-list editor"),
          QStringLiteral("Choose-list editor"), QStringLiteral("Check-list editor")}},
    };
    for (const Case& c : cases) {
        // Labels any failure inside the loop with the section's caption.
        SCOPED_TRACE(TatQueryTreeBuilder::SectionCaption(c.section).toStdString());
        // Mode 1 puts the entries at the top level of the returned menu.
        const TQueryMenu direct =
            builder.IncludeMenu(c.section, m.collection(c.section), DefaultClauseOptions, 1, *m.def);
        EXPECT_EQ(direct.Caption, QStringLiteral("Include ..."));
        EXPECT_EQ(direct.Collection, m.collection(c.section));
        EXPECT_EQ(flattenMenu(direct), c.expected);
        // Mode 0: the same entries under one "Include ..." entry.
        QStringList nested{QStringLiteral("Include ...>")};
        for (const QString& e : c.expected)
            nested << QStringLiteral("  ") + e;
        EXPECT_EQ(flattenMenu(builder.IncludeMenu(c.section, m.collection(c.section), DefaultClauseOptions, 0,
                                                  *m.def)),
                  nested);
        // Only visible: nothing to offer, so no popup.
        EXPECT_TRUE(
            builder.IncludeMenu(c.section, m.collection(c.section), TClauseOptions{coVisible}, 1, *m.def)
                .IsEmpty());
    }

    // Entries carry what they stand for.
    const TQueryMenu order = builder.IncludeMenu(qsOrderingFields, m.collection(qsOrderingFields),
                                                 DefaultClauseOptions, 1, *m.def);
    // Find also searches submenus; Country sits under its table header.
    const TQueryMenuEntry* country = order.Find(QStringLiteral("Country"));
    ASSERT_NE(country, nullptr);
    // A field that nothing is ordered by yet appends a new ordering item pointing at that data
    // field.
    EXPECT_EQ(country->Command, qmAppendOrderField);
    EXPECT_EQ(country->Item, m.q.SQLFields().FindByAlias(QStringLiteral("Country")));
    const TQueryMenu group = builder.IncludeMenu(qsGroupingFields, m.collection(qsGroupingFields),
                                                 DefaultClauseOptions, 1, *m.def);
    // Company name here is the inactive grouping item itself, so choosing it reactivates that item
    // instead of adding one.
    EXPECT_EQ(group.Find(QStringLiteral("Company name"))->Command, qmActivate);
    EXPECT_EQ(group.Find(QStringLiteral("Company name"))->Item, m.q.GroupFields()[0]);
    // A dialog entry names the dialog to open.
    EXPECT_EQ(group.Find(QStringLiteral("Grouping field ..."))->Dialog, idGroupField);

    // While grouping is automatic the grouping section offers nothing at all.
    settings.AutoGrouping = true;
    EXPECT_TRUE(
        builder.IncludeMenu(qsGroupingFields, m.collection(qsGroupingFields), DefaultClauseOptions, 1, *m.def)
            .IsEmpty());
}

TEST(IncludeMenuTest, TheTargetLineChoosesTheMenu) {
    MenuModel m;
    const TatQueryTreeSettings settings;
    const std::vector<TQueryTreeNode> lines = TatQueryTreeBuilder(settings).Build(*m.def);
    const TQueryTreeNode& title = lines[0];
    const TQueryTreeNode* fields = findLine(lines, QStringLiteral("Data fields"));
    // A depth-first search for the first line whose Data is the given pointer; std::function lets
    // the lambda call itself.
    std::function<const TQueryTreeNode*(const std::vector<TQueryTreeNode>&, const void*)> byData =
        [&](const std::vector<TQueryTreeNode>& nodes, const void* data) -> const TQueryTreeNode* {
        for (const TQueryTreeNode& n : nodes) {
            if (n.Data == data)
                return &n;
            if (const TQueryTreeNode* found = byData(n.Children, data))
                return found;
        }
        return nullptr;
    };
    const TQueryTreeNode* company = byData(lines, m.q.SQLFields()[0]);
    const TQueryTreeNode* groupLine = byData(lines, m.group);
    ASSERT_TRUE(fields && company && groupLine);
    const TatQueryMenuBuilder builder(settings);
    // The query menu lists every definition's title, then a separator and the three definition
    // commands with their & accelerators.
    const QStringList queryMenu{m.def->Title(), QStringLiteral("-"), QStringLiteral("&New query..."),
                                QStringLiteral("Du&plicate this query as..."),
                                QStringLiteral("&Delete this query")};
    // With no line and mode 0 the builder gives the query menu, the same one the title line gets.
    EXPECT_EQ(flattenMenu(builder.Build(nullptr, 0, m.defs, *m.def)), queryMenu);
    EXPECT_EQ(flattenMenu(builder.Build(&title, 1, m.defs, *m.def)), queryMenu);
    // A section line's menu acts on that section's collection.
    EXPECT_EQ(builder.Build(fields, 1, m.defs, *m.def).Collection, &m.q.SQLFields());
    // An item line in mode 0 gets an empty menu.
    EXPECT_TRUE(builder.Build(company, 0, m.defs, *m.def).IsEmpty()) << "an item line has no menu";
    // The subconditions line acts like a section: its menu targets the group's own list and offers
    // three entries.
    const TQueryMenu sub = builder.Build(groupLine, 1, m.defs, *m.def);
    EXPECT_EQ(sub.Collection, &m.group->SubConditions());
    EXPECT_EQ(sub.Entries.size(), 3u);
    // CanHoldNewItems separates lines that own a list from lines of single items.
    EXPECT_TRUE(CanHoldNewItems(*groupLine));
    EXPECT_FALSE(CanHoldNewItems(*company));
}

TEST_F(TreeCommandsTest, TheQueryMenuSelectsAddsDuplicatesAndDeletesDefinitions) {
    vq->CurrentDefinition()->SetTitle(QStringLiteral("Customers & orders"));
    // first is the definition the widget starts with; its title is set before its model is filled.
    TatMetaSqlDef* first = vq->CurrentDefinition();
    buildCustomerOrders(model());
    vq->RefreshAll(false);
    // The title every new definition gets, used below to recognize the second definition.
    const QString fresh = NewVisualQueryTitle();
    // Popup entries are compared without the & marks that the builder's captions carry.
    auto queryMenu = [&](const QStringList& titles) {
        return titles + QStringList{QStringLiteral("-"), QStringLiteral("New query..."),
                                    QStringLiteral("Duplicate this query as..."),
                                    QStringLiteral("Delete this query")};
    };
    // F1 on the title line opens the query menu. ASSERT inside the lambda ends only the lambda, so
    // the caller carries on.
    auto openOnTitle = [&] {
        key(tree()->TopLevel(0), Qt::Key_F1);
        ASSERT_NE(shownPopup(), nullptr);
    };

    openOnTitle();
    EXPECT_EQ(entries(shownPopup()), queryMenu({QStringLiteral("Customers & orders")}));
    // New query adds a definition, selects it and shows its empty model.
    choose({QStringLiteral("New query...")});
    ASSERT_EQ(vq->MetaSqlDefs().Count(), 2);
    TatMetaSqlDef* second = vq->CurrentDefinition();
    EXPECT_EQ(second->Title(), fresh);
    EXPECT_EQ(model().SQLTables().Count(), 0);

    // A right click keeps the mode last set; choosing a title selects that definition.
    rightClick(tree()->TopLevel(0));
    ASSERT_NE(shownPopup(), nullptr);
    EXPECT_EQ(vq->PopupMode(), 0);
    // Titles are listed in definition order.
    EXPECT_EQ(entries(shownPopup()), queryMenu({QStringLiteral("Customers & orders"), fresh}));
    choose({QStringLiteral("Customers & orders")});
    EXPECT_EQ(vq->CurrentDefinition(), first);

    // Duplicate under a new title: a copy, selected.
    prompts.Answer(QStringLiteral("Germany"));
    openOnTitle();
    choose({QStringLiteral("Duplicate this query as...")});
    ASSERT_EQ(vq->MetaSqlDefs().Count(), 3);
    EXPECT_EQ(vq->CurrentDefinition()->Title(), QStringLiteral("Germany"));
    // The copy becomes current and has the same SQL as its source.
    EXPECT_EQ(model().SQL(), first->MetaSql()->SQL());
    ASSERT_EQ(prompts.shown.size(), 1);
    EXPECT_EQ(prompts.shown[0].kind, QStringLiteral("input"));
    EXPECT_EQ(prompts.shown[0].text, QStringLiteral("Query title"));

    // Onto an existing title: asked first; refusing keeps the other definition as it was.
    prompts.shown.clear();
    // Two answers: the existing title, then an empty QVariant that refuses the overwrite
    // confirmation.
    prompts.Answer(fresh);
    prompts.Answer(QVariant());
    openOnTitle();
    choose({QStringLiteral("Duplicate this query as...")});
    ASSERT_EQ(prompts.shown.size(), 2);
    EXPECT_EQ(prompts.shown[1].kind, QStringLiteral("confirm"));
    EXPECT_EQ(prompts.shown[1].text,
              QStringLiteral("Query '%1' already exists. Confirm overwriting?").arg(fresh));
    // The second definition keeps its empty model, and no new copy is made.
    EXPECT_EQ(second->MetaSql()->SQLTables().Count(), 0);
    EXPECT_EQ(vq->MetaSqlDefs().Count(), 3);
    prompts.Answer(fresh);
    // This time the overwrite is confirmed. The second definition takes the first one's SQL in
    // place and becomes current, so the count stays three.
    prompts.Answer(true);
    openOnTitle();
    choose({QStringLiteral("Duplicate this query as...")});
    EXPECT_EQ(vq->CurrentDefinition(), second);
    EXPECT_EQ(second->MetaSql()->SQL(), first->MetaSql()->SQL());
    EXPECT_EQ(vq->MetaSqlDefs().Count(), 3);

    // Delete asks; Cancel keeps the definition, Yes removes it and selects another.
    prompts.shown.clear();
    openOnTitle();
    // No answer is queued for this confirmation, and the definition stays.
    choose({QStringLiteral("Delete this query")});
    EXPECT_EQ(vq->MetaSqlDefs().Count(), 3);
    prompts.Answer(true);
    openOnTitle();
    choose({QStringLiteral("Delete this query")});
    // Both delete attempts asked; the text names the current definition, titled fresh.
    ASSERT_EQ(prompts.shown.size(), 2);
    EXPECT_EQ(prompts.shown[1].text,
              QStringLiteral("Confirm to exclude all definitions of query '%1'?").arg(fresh));
    EXPECT_EQ(vq->MetaSqlDefs().Count(), 2);
    // After the delete the first definition is current, and its title line heads the tree.
    EXPECT_EQ(vq->CurrentDefinition(), first);
    EXPECT_EQ(lineOf(first), tree()->TopLevel(0)) << "the tree shows the selected definition";
}

TEST_F(TreeCommandsTest, KeysAndClicksOpenTheMenuOfTheLineTheyAimAt) {
    buildCustomerOrders(model());
    vq->RefreshAll(false);
    TatSqlField* company = model().SQLFields().FindByAlias(QStringLiteral("Company"));
    // Every data field is active, so the data fields' include menu offers only its two dialogs.
    const QStringList fieldDialogs{QStringLiteral("Single field"), QStringLiteral("Expression")};

    // Insert on a field line climbs to its section and shows the include entries directly.
    key(lineOf(company), Qt::Key_Insert);
    ASSERT_NE(shownPopup(), nullptr);
    // Insert uses mode 1: the entries stand directly in a popup titled "Include ...", acting on
    // the field's section.
    EXPECT_EQ(vq->PopupMode(), 1);
    EXPECT_EQ(shownPopup()->title(), QStringLiteral("Include ..."));
    EXPECT_EQ(vq->Popup().Collection, &model().SQLFields());
    EXPECT_EQ(entries(shownPopup()), fieldDialogs);
    const TRect label = tree()->LabelRect(lineOf(company));
    // A popup opened from the keyboard appears at the bottom left of the line's label, in screen
    // coordinates.
    EXPECT_EQ(vq->PopupPoint(), viewport()->mapToGlobal(QPoint(label.Left, label.Bottom)));
    QTest::keyClick(shownPopup(), Qt::Key_Escape);
    EXPECT_EQ(shownPopup(), nullptr);

    // F1 on the field line: no menu; on the section line: the include entries as a submenu.
    key(lineOf(company), Qt::Key_F1);
    // F1 on an item line shows nothing and sets mode 0.
    EXPECT_EQ(shownPopup(), nullptr);
    EXPECT_EQ(vq->PopupMode(), 0);
    key(sectionLine(qsDataFields), Qt::Key_F1);
    ASSERT_NE(shownPopup(), nullptr);
    // In mode 0 the same entries sit under one "Include ..." submenu.
    EXPECT_EQ(entries(shownPopup()),
              (QStringList{QStringLiteral("Include ...>"), QStringLiteral("  Single field"),
                           QStringLiteral("  Expression")}));
    QTest::keyClick(shownPopup(), Qt::Key_Escape);

    // A right click acts on the line clicked, not on the one selected before.
    tree()->SetSelected(sectionLine(qsDataFields));
    rightClick(sectionLine(qsFilterConditions));
    ASSERT_NE(shownPopup(), nullptr);
    EXPECT_EQ(vq->Popup().Collection, &model().Conditions());
    // mid(1) skips that submenu header; the entries belong to the clicked Filter conditions line.
    EXPECT_EQ(entries(shownPopup()).mid(1),
              (QStringList{QStringLiteral("  Field comparing"), QStringLiteral("  Custom expression"),
                           QStringLiteral("  Nested subconditions")}));
    QTest::keyClick(shownPopup(), Qt::Key_Escape);

    // A click beside the text of a new-item line opens the include menu of its section.
    TTreeNode* tables = sectionLine(qsSourceTables);
    // The last child of Source tables is its new-item line.
    click(tables->Item(tables->Count() - 1));
    ASSERT_NE(shownPopup(), nullptr);
    EXPECT_EQ(vq->PopupMode(), 1);
    // No table is inactive, so the only entry is the table dialog.
    EXPECT_EQ(entries(shownPopup()), QStringList{QStringLiteral("Table ...")});
    QTest::keyClick(shownPopup(), Qt::Key_Escape);
    // None of these menus raised a message box.
    EXPECT_TRUE(prompts.shown.isEmpty());
}

TEST_F(TreeCommandsTest, TheMouseSwitchesItemsAndOpensOneSectionAtATime) {
    buildCustomerOrders(model());
    vq->RefreshAll(false);
    TatSqlField* company = model().SQLFields().FindByAlias(QStringLiteral("Company"));
    TatSqlField* country = model().SQLFields().FindByAlias(QStringLiteral("Country"));
    // ApplyChanges pushes the model to the target now, so the column count after the toggle can be
    // compared.
    vq->ApplyChanges();
    ASSERT_EQ(target.FieldCount(), 3);

    // The check box of the clicked line, though another line was selected.
    tree()->SetSelected(lineOf(company));
    // onStateIcon gives the point of a line's check box; clicking it toggles that line whatever
    // the selection.
    QTest::mouseClick(viewport(), Qt::LeftButton, {}, onStateIcon(lineOf(country)));
    EXPECT_FALSE(country->Active());
    EXPECT_TRUE(company->Active());
    // State 1 draws an unchecked box and state 2 a checked one.
    EXPECT_EQ(lineOf(country)->StateIndex(), 1);
    // fire runs the pending apply, which drops the column from the target.
    fire();
    EXPECT_EQ(target.FieldCount(), 2);
    EXPECT_FALSE(selectList().contains(QStringLiteral("Country"))) << selectList().toStdString();
    QTest::mouseClick(viewport(), Qt::LeftButton, {}, onStateIcon(lineOf(country)));
    EXPECT_TRUE(country->Active());
    EXPECT_EQ(lineOf(country)->StateIndex(), 2);

    // A click on an open section closes it; on a closed one opens it and closes its open siblings.
    TTreeNode* tables = sectionLine(qsSourceTables);
    TTreeNode* fields = sectionLine(qsDataFields);
    // Both sections start open.
    ASSERT_TRUE(tables->Expanded() && fields->Expanded());
    click(tables);
    EXPECT_FALSE(tables->Expanded());
    // A closed section line carries state 4, an open one 10.
    EXPECT_EQ(tables->StateIndex(), 4);
    click(tables);
    EXPECT_TRUE(tables->Expanded());
    EXPECT_EQ(tables->StateIndex(), 10);
    // Opening Source tables closed the other open sections.
    EXPECT_FALSE(fields->Expanded());
    EXPECT_FALSE(sectionLine(qsOrderingFields)->Expanded());
    EXPECT_TRUE(prompts.shown.isEmpty());
}

TEST_F(TreeCommandsTest, DraggingAFieldReordersTheColumnsAndOtherCollectionsRefuse) {
    buildCustomerOrders(model());
    vq->RefreshAll(false);
    TatSqlField* company = model().SQLFields().FindByAlias(QStringLiteral("Company"));
    TatSqlField* country = model().SQLFields().FindByAlias(QStringLiteral("Country"));
    TatSQLOrderField* order = model().OrderFields()[0];
    // Presses beside the source line's text, moves through the midpoint to beside the target line,
    // and releases there.
    auto drag = [&](const void* from, const void* to) {
        const QPoint a = besideText(lineOf(from));
        const QPoint b = besideText(lineOf(to));
        QTest::mousePress(viewport(), Qt::LeftButton, {}, a);
        QTest::mouseMove(viewport(), (a + b) / 2);
        QTest::mouseMove(viewport(), b);
        QTest::mouseRelease(viewport(), Qt::LeftButton, {}, b);
    };
    EXPECT_EQ(
        selectList(),
        QStringLiteral("SELECT c.Country AS Country, c.CompanyName AS Company, COUNT(o.OrderID) AS Orders"));

    // Dropping Company on Country moves it ahead of Country in the field list and in the SELECT.
    drag(company, country);
    EXPECT_LT(company->Index(), country->Index());
    EXPECT_EQ(
        selectList(),
        QStringLiteral("SELECT c.CompanyName AS Company, c.Country AS Country, COUNT(o.OrderID) AS Orders"));
    // The reorder schedules an apply instead of pushing it at once.
    EXPECT_TRUE(vq->ApplyTimer()->isActive());
    fire();
    ASSERT_EQ(target.FieldCount(), 3);
    EXPECT_EQ(target.Fields(0)->FieldName(), QStringLiteral("Company"));

    // A field dropped on an ordering item, or a condition on a join condition, stays where it was.
    const int at = company->Index();
    drag(company, order);
    EXPECT_EQ(company->Index(), at);
    EXPECT_EQ(model().OrderFields()[0], order);
    TatSQLCondition* where = model().Conditions()[0];
    // A filter condition dropped on a join condition stays in the filter list.
    drag(where, model().TableJoins()[0]->JoinConditions()[0]);
    EXPECT_EQ(model().Conditions().Count(), 1);
    EXPECT_EQ(model().Conditions()[0], where);
}

namespace {

// Sorts rows so that results of queries without ORDER BY compare regardless of row order.
QList<QStringList> sorted(QList<QStringList> rows) {
    std::sort(rows.begin(), rows.end());
    return rows;
}

} // namespace

TEST_F(TreeCommandsTest, EachDialogOfTheIncludeMenusCreatesItsItemAndTheSqlShowsIt) {
    // Grouping stays manual, so the item made by the grouping dialog is not replaced by automatic
    // grouping.
    vq->SetAutoGrouping(false);
    addTable(model(), QStringLiteral("Order Details"), QStringLiteral("od"));
    vq->RefreshAll(false);
    // Opens the section's include menu with Insert and picks one entry; dialogSeen reports whether
    // whenDialog's handler ran.
    auto include = [&](TQuerySection section, const QString& entry) {
        key(sectionLine(section), Qt::Key_Insert);
        choose({entry});
        EXPECT_TRUE(dialogSeen) << entry.toStdString();
    };
    // Fills the single-field dialog by typing the start of the table name, the field name, an
    // optional aggregation prefix and the alias.
    auto singleField = [&](const QString& name, const QString& aggregation, const QString& alias) {
        whenDialog<TfmSingleFieldEditor>([=](TfmSingleFieldEditor& d) {
            QTest::keyClicks(d.edTable, QStringLiteral("Order"));
            QTest::keyClicks(d.edFieldName->lineEdit(), name);
            if (!aggregation.isEmpty())
                QTest::keyClicks(d.edAggregation, aggregation);
            QTest::keyClicks(d.edFieldAlias, alias);
        });
        include(qsDataFields, QStringLiteral("Single field"));
    };

    // A single field and an expression field.
    singleField(QStringLiteral("OrderID"), QString(), QStringLiteral("OrderNo"));
    // The expression dialog gets the expression, keystrokes for its data type, and the alias.
    whenDialog<TfmExpressionFieldEditor>([](TfmExpressionFieldEditor& d) {
        QTest::keyClicks(d.edExpression, QStringLiteral("[UnitPrice]*[Quantity]"));
        QTest::keyClicks(d.edDataType, QStringLiteral("ftF"));
        QTest::keyClicks(d.edFieldAlias, QStringLiteral("Total"));
    });
    include(qsDataFields, QStringLiteral("Expression"));
    // The dialogs made exactly two fields: the single field and the expression.
    ASSERT_EQ(model().SQLFields().Count(), 2);
    TatSqlField* total = model().SQLFields()[1];
    // Each item made by a dialog becomes the tree's selection.
    EXPECT_EQ(tree()->Selected(), lineOf(total)) << "the new item is selected";
    EXPECT_EQ(selectList(), QStringLiteral("SELECT od.OrderID AS OrderNo, [UnitPrice]*[Quantity] AS Total"));
    fire();
    // After fire the target holds the same rows as the equivalent SQL run directly, compared
    // without regard to order.
    EXPECT_EQ(sorted(targetRows()),
              sorted(rows(QStringLiteral("SELECT OrderID, [UnitPrice]*[Quantity] FROM [Order Details]"))));

    // The expression goes again (Delete); a sum per order, grouped by order, most first.
    key(lineOf(total), Qt::Key_Delete);
    // "S" picks the aggregation that the SQL check below expects as SUM(od.Quantity) under the
    // alias Qty.
    singleField(QStringLiteral("Quantity"), QStringLiteral("S"), QStringLiteral("Qty"));
    whenDialog<TfmCustomGroupEditor>([](TfmCustomGroupEditor& d) {
        // The group and order dialogs start with text in the field box, which is cleared before
        // the alias is typed.
        d.edFieldExpr->setEditText(QString());
        QTest::keyClicks(d.edFieldExpr->lineEdit(), QStringLiteral("OrderNo"));
    });
    include(qsGroupingFields, QStringLiteral("Grouping field ..."));
    whenDialog<TfmCustomOrderEditor>([](TfmCustomOrderEditor& d) {
        d.edFieldExpr->setEditText(QString());
        QTest::keyClicks(d.edFieldExpr->lineEdit(), QStringLiteral("Qty"));
        // "D" picks descending, checked below as ortDescending.
        QTest::keyClicks(d.edAggregation, QStringLiteral("D"));
    });
    include(qsOrderingFields, QStringLiteral("Ordering field ..."));
    ASSERT_EQ(model().GroupFields().Count(), 1);
    ASSERT_EQ(model().OrderFields().Count(), 1);
    EXPECT_EQ(model().GroupFields()[0]->FieldAlias(), QStringLiteral("OrderNo"));
    EXPECT_EQ(model().OrderFields()[0]->SortType(), ortDescending);
    // The SQL groups by the column behind the alias OrderNo and orders by the sum expression, not
    // by its alias.
    const QString sql = model().SQL().simplified();
    EXPECT_TRUE(sql.contains(QStringLiteral("SUM(od.Quantity) AS Qty"))) << sql.toStdString();
    EXPECT_TRUE(sql.contains(QStringLiteral("GROUP BY od.OrderID"))) << sql.toStdString();
    EXPECT_TRUE(sql.endsWith(QStringLiteral("ORDER BY SUM(od.Quantity) DESC"))) << sql.toStdString();
    fire();
    const QList<QStringList> got = targetRows();
    EXPECT_EQ(
        sorted(got),
        sorted(rows(QStringLiteral("SELECT OrderID, Sum(Quantity) FROM [Order Details] GROUP BY OrderID"))));
    // Each row must have a quantity at least as large as the row after it.
    for (int i = 1; i < got.size(); ++i)
        ASSERT_GE(got[i - 1][1].toInt(), got[i][1].toInt()) << "most first";

    // A parameter editor for a parameter of the WHERE clause: its value reaches the rows.
    addCondition(model().Conditions(), ctParamCompare, QStringLiteral("OrderNo"), QStringLiteral("="),
                 QStringLiteral("wanted"));
    vq->RefreshAll(true);
    whenDialog<TfmFreeEditParamEditor>([](TfmFreeEditParamEditor& d) {
        d.edParamName->setEditText(QString());
        QTest::keyClicks(d.edParamName->lineEdit(), QStringLiteral("wanted"));
        QTest::keyClicks(d.edCaption, QStringLiteral("Order"));
    });
    include(qsParameterEditors, QStringLiteral("Free typing editor"));
    ASSERT_EQ(vq->CurrentDefinition()->ParamDefs().Count(), 1);
    TatParamDef* param = vq->CurrentDefinition()->ParamDefs()[0];
    EXPECT_EQ(param->ParamType(), ptFreeEdit);
    // The free-typing editor is a QLineEdit on the panel; the typed text filters the rows at the
    // next apply.
    auto* editor = qobject_cast<QLineEdit*>(vq->ParamEditor(param));
    ASSERT_NE(editor, nullptr);
    QTest::keyClicks(editor, QStringLiteral("10248"));
    fire();
    EXPECT_EQ(targetRows(), rows(QStringLiteral("SELECT OrderID, Sum(Quantity) FROM [Order Details] WHERE "
                                                "OrderID = 10248 GROUP BY OrderID")));
    EXPECT_TRUE(prompts.shown.isEmpty()) << prompts.shown.value(0).text.toStdString();

    // Deleting the definition takes its editor off the panel.
    key(lineOf(param), Qt::Key_Delete);
    EXPECT_EQ(vq->CurrentDefinition()->ParamDefs().Count(), 0);
    EXPECT_TRUE(vq->ParamEditorPanel()->findChildren<QLineEdit*>().isEmpty());

    // A cancelled dialog adds nothing and closes the section it was opened from.
    whenDialog<TfmCustomTableEditor>(
        [](TfmCustomTableEditor& d) { QTest::mouseClick(d.CancelButton(), Qt::LeftButton); }, false);
    include(qsSourceTables, QStringLiteral("Table ..."));
    EXPECT_EQ(model().SQLTables().Count(), 1);
    // Nothing was added, and the Source tables section is left closed.
    EXPECT_FALSE(sectionLine(qsSourceTables)->Expanded());
}

TEST_F(TreeCommandsTest, ManualGroupingOnlyWhileGroupingIsNotAutomatic) {
    buildCustomerOrders(model());
    vq->RefreshAll(true);
    ASSERT_EQ(model().GroupFields().Count(), 2) << "automatic: country and company";
    TTreeNode* grouping = sectionLine(qsGroupingFields);
    ASSERT_NE(grouping, nullptr);
    EXPECT_EQ(grouping->Count(), 2) << "no new-item line";
    // The section line carries the automatic-grouping hint, which the viewport shows as its
    // tooltip on a help event beside the text.
    EXPECT_EQ(vq->NodeInfo(grouping)->Hint, TatQueryTreeBuilder::AutoGroupingHint());
    const QPoint at = besideText(grouping);
    QHelpEvent help(QEvent::ToolTip, at, viewport()->mapToGlobal(at));
    QApplication::sendEvent(viewport(), &help);
    EXPECT_EQ(QToolTip::text(), TatQueryTreeBuilder::AutoGroupingHint());
    // Insert finds nothing to include and shows no popup.
    key(grouping, Qt::Key_Insert);
    EXPECT_EQ(shownPopup(), nullptr) << "nothing to include";

    // Off: a grouping of the user's own choice stays through the apply.
    vq->SetAutoGrouping(false);
    TatSqlField* country = model().SQLFields().FindByAlias(QStringLiteral("Country"));
    // Country leaves the SELECT, so the grouping chosen below covers Company only.
    QTest::mouseClick(viewport(), Qt::LeftButton, {}, onStateIcon(lineOf(country)));
    ASSERT_FALSE(country->Active());
    // The same index is deleted twice, because the second item moves to index 0 after the first
    // goes.
    key(lineOf(model().GroupFields()[0]), Qt::Key_Delete);
    key(lineOf(model().GroupFields()[0]), Qt::Key_Delete);
    ASSERT_EQ(model().GroupFields().Count(), 0);
    // The section line is fetched again because the tree changed.
    grouping = sectionLine(qsGroupingFields);
    EXPECT_TRUE(vq->NodeInfo(grouping)->Hint.isEmpty());
    key(grouping, Qt::Key_Insert);
    ASSERT_NE(shownPopup(), nullptr);
    // Both non-aggregated Customers fields are offered, Country although inactive, followed by the
    // dialog.
    EXPECT_EQ(entries(shownPopup()),
              (QStringList{QStringLiteral("Customers (c)>"), QStringLiteral("  Country"),
                           QStringLiteral("  Company name"), QStringLiteral("Grouping field ...")}));
    // choose follows the path through the submenu: the table header, then the field.
    choose({QStringLiteral("Customers (c)"), QStringLiteral("Company name")});
    ASSERT_EQ(model().GroupFields().Count(), 1);
    EXPECT_EQ(tree()->Selected(), lineOf(model().GroupFields()[0]));
    // After the apply, the manual item is still the only grouping item.
    fire();
    ASSERT_EQ(model().GroupFields().Count(), 1);
    EXPECT_EQ(model().GroupFields()[0]->FieldAlias(), QStringLiteral("Company"));
    EXPECT_EQ(
        sorted(targetRows()),
        sorted(rows(QStringLiteral("SELECT c.CompanyName, Count(o.OrderID) FROM Orders o INNER JOIN "
                                   "Customers c ON o.CustomerID = c.CustomerID GROUP BY c.CompanyName"))));
    EXPECT_TRUE(prompts.shown.isEmpty()) << prompts.shown.value(0).text.toStdString();
}

TEST_F(TreeCommandsTest, IncludeEntriesSwitchItemsOnOrOrderByAFieldAndTheSqlFollows) {
    buildCustomerOrders(model());
    TatSqlField* country = model().SQLFields().FindByAlias(QStringLiteral("Country"));
    TatParamDef* note = vq->CurrentDefinition()->ParamDefs().Add();
    note->SetName(QStringLiteral("country"));
    note->SetCaption(QStringLiteral("Country of the customer"));
    note->SetActive(false);
    vq->RefreshAll(false);
    // Space on an item line toggles its Active flag, and the SELECT loses Country at once.
    key(lineOf(country), Qt::Key_Space);
    ASSERT_FALSE(country->Active());
    EXPECT_FALSE(selectList().contains(QStringLiteral("Country")));

    // Insert on the inactive field offers it again under its table. Choosing it reactivates the
    // same field, which keeps its place at the start of the SELECT.
    key(lineOf(country), Qt::Key_Insert);
    choose({QStringLiteral("Customers (c)"), QStringLiteral("Country")});
    EXPECT_TRUE(country->Active());
    EXPECT_EQ(tree()->Selected(), lineOf(country));
    EXPECT_TRUE(selectList().startsWith(QStringLiteral("SELECT c.Country AS Country")))
        << selectList().toStdString();
    // The change waits on the apply timer.
    EXPECT_TRUE(vq->ApplyTimer()->isActive());

    // Company name is appended as a second ordering item, after the existing count ordering.
    key(sectionLine(qsOrderingFields), Qt::Key_Insert);
    choose({QStringLiteral("Customers (c)"), QStringLiteral("Company name")});
    ASSERT_EQ(model().OrderFields().Count(), 2);
    EXPECT_EQ(model().OrderFields()[1]->FieldAlias(), QStringLiteral("Company"));
    EXPECT_TRUE(
        model().SQL().simplified().endsWith(QStringLiteral("ORDER BY COUNT(o.OrderID) DESC, c.CompanyName")))
        << model().SQL().toStdString();

    // An editor switched off comes back on the panel.
    EXPECT_FALSE(vq->ParamEditor(note)->isVisibleTo(vq.get()));
    key(sectionLine(qsParameterEditors), Qt::Key_Insert);
    // The inactive definition comes first in the parameter editors' include menu.
    EXPECT_EQ(entries(shownPopup()).value(0), QStringLiteral("Country of the customer"));
    choose({QStringLiteral("Country of the customer")});
    EXPECT_TRUE(note->Active());
    EXPECT_TRUE(vq->ParamEditor(note)->isVisibleTo(vq.get()));
    // No message box appeared along the way.
    EXPECT_TRUE(prompts.shown.isEmpty());
}
