#include "TreeCommandsFixture.h"

#include "builder/TatQueryTreeCommands.h"
#include "dialogs/TfmCustomConditionEditor.h"
#include "dialogs/TfmCustomFieldEditor.h"
#include "dialogs/TfmCustomGroupEditor.h"
#include "dialogs/TfmCustomParamEditor.h"
#include "dialogs/TfmSingleFieldEditor.h"

#include <QComboBox>
#include <QLineEdit>
#include <QToolTip>

using namespace bqtest;

namespace {

void flattenMenu(const std::vector<TQueryMenuEntry>& entries, QStringList& out, const QString& indent = {}) {
    for (const TQueryMenuEntry& e : entries) {
        out << indent + e.Caption + (e.Submenu ? QStringLiteral(">") : QString());
        flattenMenu(e.Children, out, indent + QStringLiteral("  "));
    }
}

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
    TatSQLCondition* group = nullptr;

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
        TatSQLFieldOptions hidden = key->Options();
        hidden.Include(foHiddenFromUser);
        key->SetOptions(hidden);
        TatSqlField* total = q.SQLFields().Add();
        total->SetExpressionType(etCustomExpr);
        total->SetFieldExpression(QStringLiteral("[UnitPrice]*[Quantity]"));
        total->SetFieldAlias(QStringLiteral("Total"));
        total->SetActive(false);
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
    const QStringList customersThenOrders{QStringLiteral("Customers (c)>"), QStringLiteral("  Company name"),
                                          QStringLiteral("  Country"),      QStringLiteral("Orders (o)>"),
                                          QStringLiteral("  Order id"),     QStringLiteral("Total")};
    struct Case {
        TQuerySection section;
        QStringList expected;
    };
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
        SCOPED_TRACE(TatQueryTreeBuilder::SectionCaption(c.section).toStdString());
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
    const TQueryMenuEntry* country = order.Find(QStringLiteral("Country"));
    ASSERT_NE(country, nullptr);
    EXPECT_EQ(country->Command, qmAppendOrderField);
    EXPECT_EQ(country->Item, m.q.SQLFields().FindByAlias(QStringLiteral("Country")));
    const TQueryMenu group = builder.IncludeMenu(qsGroupingFields, m.collection(qsGroupingFields),
                                                 DefaultClauseOptions, 1, *m.def);
    EXPECT_EQ(group.Find(QStringLiteral("Company name"))->Command, qmActivate);
    EXPECT_EQ(group.Find(QStringLiteral("Company name"))->Item, m.q.GroupFields()[0]);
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
    const QStringList queryMenu{m.def->Title(), QStringLiteral("-"), QStringLiteral("&New query..."),
                                QStringLiteral("Du&plicate this query as..."),
                                QStringLiteral("&Delete this query")};
    EXPECT_EQ(flattenMenu(builder.Build(nullptr, 0, m.defs, *m.def)), queryMenu);
    EXPECT_EQ(flattenMenu(builder.Build(&title, 1, m.defs, *m.def)), queryMenu);
    EXPECT_EQ(builder.Build(fields, 1, m.defs, *m.def).Collection, &m.q.SQLFields());
    EXPECT_TRUE(builder.Build(company, 0, m.defs, *m.def).IsEmpty()) << "an item line has no menu";
    const TQueryMenu sub = builder.Build(groupLine, 1, m.defs, *m.def);
    EXPECT_EQ(sub.Collection, &m.group->SubConditions());
    EXPECT_EQ(sub.Entries.size(), 3u);
    EXPECT_TRUE(CanHoldNewItems(*groupLine));
    EXPECT_FALSE(CanHoldNewItems(*company));
}

TEST_F(TreeCommandsTest, TheQueryMenuSelectsAddsDuplicatesAndDeletesDefinitions) {
    vq->CurrentDefinition()->SetTitle(QStringLiteral("Customers & orders"));
    TatMetaSqlDef* first = vq->CurrentDefinition();
    buildCustomerOrders(model());
    vq->RefreshAll(false);
    const QString fresh = NewVisualQueryTitle();
    auto queryMenu = [&](const QStringList& titles) {
        return titles + QStringList{QStringLiteral("-"), QStringLiteral("New query..."),
                                    QStringLiteral("Duplicate this query as..."),
                                    QStringLiteral("Delete this query")};
    };
    auto openOnTitle = [&] {
        key(tree()->TopLevel(0), Qt::Key_F1);
        ASSERT_NE(shownPopup(), nullptr);
    };

    openOnTitle();
    EXPECT_EQ(entries(shownPopup()), queryMenu({QStringLiteral("Customers & orders")}));
    choose({QStringLiteral("New query...")});
    ASSERT_EQ(vq->MetaSqlDefs().Count(), 2);
    TatMetaSqlDef* second = vq->CurrentDefinition();
    EXPECT_EQ(second->Title(), fresh);
    EXPECT_EQ(model().SQLTables().Count(), 0);

    // A right click keeps the mode last set; choosing a title selects that definition.
    rightClick(tree()->TopLevel(0));
    ASSERT_NE(shownPopup(), nullptr);
    EXPECT_EQ(vq->PopupMode(), 0);
    EXPECT_EQ(entries(shownPopup()), queryMenu({QStringLiteral("Customers & orders"), fresh}));
    choose({QStringLiteral("Customers & orders")});
    EXPECT_EQ(vq->CurrentDefinition(), first);

    // Duplicate under a new title: a copy, selected.
    prompts.Answer(QStringLiteral("Germany"));
    openOnTitle();
    choose({QStringLiteral("Duplicate this query as...")});
    ASSERT_EQ(vq->MetaSqlDefs().Count(), 3);
    EXPECT_EQ(vq->CurrentDefinition()->Title(), QStringLiteral("Germany"));
    EXPECT_EQ(model().SQL(), first->MetaSql()->SQL());
    ASSERT_EQ(prompts.shown.size(), 1);
    EXPECT_EQ(prompts.shown[0].kind, QStringLiteral("input"));
    EXPECT_EQ(prompts.shown[0].text, QStringLiteral("Query title"));

    // Onto an existing title: asked first; refusing keeps the other definition as it was.
    prompts.shown.clear();
    prompts.Answer(fresh);
    prompts.Answer(QVariant());
    openOnTitle();
    choose({QStringLiteral("Duplicate this query as...")});
    ASSERT_EQ(prompts.shown.size(), 2);
    EXPECT_EQ(prompts.shown[1].kind, QStringLiteral("confirm"));
    EXPECT_EQ(prompts.shown[1].text,
              QStringLiteral("Query '%1' already exists. Confirm overwriting?").arg(fresh));
    EXPECT_EQ(second->MetaSql()->SQLTables().Count(), 0);
    EXPECT_EQ(vq->MetaSqlDefs().Count(), 3);
    prompts.Answer(fresh);
    prompts.Answer(true);
    openOnTitle();
    choose({QStringLiteral("Duplicate this query as...")});
    EXPECT_EQ(vq->CurrentDefinition(), second);
    EXPECT_EQ(second->MetaSql()->SQL(), first->MetaSql()->SQL());
    EXPECT_EQ(vq->MetaSqlDefs().Count(), 3);

    // Delete asks; Cancel keeps the definition, Yes removes it and selects another.
    prompts.shown.clear();
    openOnTitle();
    choose({QStringLiteral("Delete this query")});
    EXPECT_EQ(vq->MetaSqlDefs().Count(), 3);
    prompts.Answer(true);
    openOnTitle();
    choose({QStringLiteral("Delete this query")});
    ASSERT_EQ(prompts.shown.size(), 2);
    EXPECT_EQ(prompts.shown[1].text,
              QStringLiteral("Confirm to exclude all definitions of query '%1'?").arg(fresh));
    EXPECT_EQ(vq->MetaSqlDefs().Count(), 2);
    EXPECT_EQ(vq->CurrentDefinition(), first);
    EXPECT_EQ(lineOf(first), tree()->TopLevel(0)) << "the tree shows the selected definition";
}

TEST_F(TreeCommandsTest, KeysAndClicksOpenTheMenuOfTheLineTheyAimAt) {
    buildCustomerOrders(model());
    vq->RefreshAll(false);
    TatSqlField* company = model().SQLFields().FindByAlias(QStringLiteral("Company"));
    const QStringList fieldDialogs{QStringLiteral("Single field"), QStringLiteral("Expression")};

    // Insert on a field line climbs to its section and shows the include entries directly.
    key(lineOf(company), Qt::Key_Insert);
    ASSERT_NE(shownPopup(), nullptr);
    EXPECT_EQ(vq->PopupMode(), 1);
    EXPECT_EQ(shownPopup()->title(), QStringLiteral("Include ..."));
    EXPECT_EQ(vq->Popup().Collection, &model().SQLFields());
    EXPECT_EQ(entries(shownPopup()), fieldDialogs);
    const TRect label = tree()->LabelRect(lineOf(company));
    EXPECT_EQ(vq->PopupPoint(), viewport()->mapToGlobal(QPoint(label.Left, label.Bottom)));
    QTest::keyClick(shownPopup(), Qt::Key_Escape);
    EXPECT_EQ(shownPopup(), nullptr);

    // F1 on the field line: no menu; on the section line: the include entries as a submenu.
    key(lineOf(company), Qt::Key_F1);
    EXPECT_EQ(shownPopup(), nullptr);
    EXPECT_EQ(vq->PopupMode(), 0);
    key(sectionLine(qsDataFields), Qt::Key_F1);
    ASSERT_NE(shownPopup(), nullptr);
    EXPECT_EQ(entries(shownPopup()),
              (QStringList{QStringLiteral("Include ...>"), QStringLiteral("  Single field"),
                           QStringLiteral("  Expression")}));
    QTest::keyClick(shownPopup(), Qt::Key_Escape);

    // A right click acts on the line clicked, not on the one selected before.
    tree()->SetSelected(sectionLine(qsDataFields));
    rightClick(sectionLine(qsFilterConditions));
    ASSERT_NE(shownPopup(), nullptr);
    EXPECT_EQ(vq->Popup().Collection, &model().Conditions());
    EXPECT_EQ(entries(shownPopup()).mid(1),
              (QStringList{QStringLiteral("  Field comparing"), QStringLiteral("  Custom expression"),
                           QStringLiteral("  Nested subconditions")}));
    QTest::keyClick(shownPopup(), Qt::Key_Escape);

    // A click beside the text of a new-item line opens the include menu of its section.
    TTreeNode* tables = sectionLine(qsSourceTables);
    click(tables->Item(tables->Count() - 1));
    ASSERT_NE(shownPopup(), nullptr);
    EXPECT_EQ(vq->PopupMode(), 1);
    EXPECT_EQ(entries(shownPopup()), QStringList{QStringLiteral("Table ...")});
    QTest::keyClick(shownPopup(), Qt::Key_Escape);
    EXPECT_TRUE(prompts.shown.isEmpty());
}

TEST_F(TreeCommandsTest, TheMouseSwitchesItemsAndOpensOneSectionAtATime) {
    buildCustomerOrders(model());
    vq->RefreshAll(false);
    TatSqlField* company = model().SQLFields().FindByAlias(QStringLiteral("Company"));
    TatSqlField* country = model().SQLFields().FindByAlias(QStringLiteral("Country"));
    vq->ApplyChanges();
    ASSERT_EQ(target.FieldCount(), 3);

    // The check box of the clicked line, though another line was selected.
    tree()->SetSelected(lineOf(company));
    QTest::mouseClick(viewport(), Qt::LeftButton, {}, onStateIcon(lineOf(country)));
    EXPECT_FALSE(country->Active());
    EXPECT_TRUE(company->Active());
    EXPECT_EQ(lineOf(country)->StateIndex(), 1);
    fire();
    EXPECT_EQ(target.FieldCount(), 2);
    EXPECT_FALSE(selectList().contains(QStringLiteral("Country"))) << selectList().toStdString();
    QTest::mouseClick(viewport(), Qt::LeftButton, {}, onStateIcon(lineOf(country)));
    EXPECT_TRUE(country->Active());
    EXPECT_EQ(lineOf(country)->StateIndex(), 2);

    // A click on an open section closes it; on a closed one opens it and closes its open siblings.
    TTreeNode* tables = sectionLine(qsSourceTables);
    TTreeNode* fields = sectionLine(qsDataFields);
    ASSERT_TRUE(tables->Expanded() && fields->Expanded());
    click(tables);
    EXPECT_FALSE(tables->Expanded());
    EXPECT_EQ(tables->StateIndex(), 4);
    click(tables);
    EXPECT_TRUE(tables->Expanded());
    EXPECT_EQ(tables->StateIndex(), 10);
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

    drag(company, country);
    EXPECT_LT(company->Index(), country->Index());
    EXPECT_EQ(
        selectList(),
        QStringLiteral("SELECT c.CompanyName AS Company, c.Country AS Country, COUNT(o.OrderID) AS Orders"));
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
    drag(where, model().TableJoins()[0]->JoinConditions()[0]);
    EXPECT_EQ(model().Conditions().Count(), 1);
    EXPECT_EQ(model().Conditions()[0], where);
}
