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
