#pragma once

#include "Fixtures.h"
#include "NwindFixture.h"
#include "builder/TatMetaSqlDefs.h"
#include "builder/TatQueryTree.h"
#include "builder/TatVisualQuery.h"
#include "dataaccess/TADOQuery.h"
#include "dataaccess/TDataSet.h"
#include "dataaccess/TField.h"
#include "markup/MarkupText.h"
#include "metadata/TatADODatabase.h"
#include "platform/ScriptedPrompts.h"

#include <QList>
#include <QSize>
#include <QStringList>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>
#include <memory>

namespace bqtest {

// An editor dialog over a query on nwind.mdb, answering prompts by script.
class DialogOverNwind : public qwtest::NwindTest {
protected:
    void SetUp() override {
        NwindTest::SetUp();
        if (IsSkipped() || HasFailure())
            return;
        database.SetConnection(connection_.get());
        query.SetSQLSyntax(ssAccessADO);
    }
    // Shows a dialog of that kind over the query.
    template <class D> std::unique_ptr<D> open() {
        auto d = std::make_unique<D>();
        d->SetCurrentQuery(&query);
        d->SetDatabase(&database);
        d->SetPrompts(&prompts);
        d->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(d.get()));
        return d;
    }

    TatADODatabase database;
    TatMetaSQL query;
    ScriptedPrompts prompts;
};

// A visual query over nwind.mdb that writes to a target query and answers prompts by script.
class VisualQueryOverNwind : public qwtest::NwindTest {
protected:
    // Makes the visual query of that size (shown when asked); false when the test is skipped or failed.
    bool makeVisualQuery(QSize size, bool show, TatMetaSQL* targetModel = nullptr) {
        NwindTest::SetUp();
        if (IsSkipped() || HasFailure())
            return false;
        database.SetConnection(connection_.get());
        target.SetConnection(connection_.get());
        vq = std::make_unique<TatVisualQuery>();
        vq->SetPrompts(&prompts);
        vq->SetSQLSyntax(ssAccessADO);
        vq->SetDatabase(&database);
        vq->SetTargetDataset(&target);
        if (targetModel)
            vq->SetTargetMetaSQL(targetModel);
        vq->resize(size);
        if (show) {
            vq->show();
            if (!QTest::qWaitForWindowExposed(vq.get())) {
                ADD_FAILURE() << "the visual query was not shown";
                return false;
            }
        }
        return true;
    }
    void TearDown() override { vq.reset(); }

    TatADODatabase database;
    TADOQuery target;
    ScriptedPrompts prompts;
    std::unique_ptr<TatVisualQuery> vq;
};

// Every row of an open data set as text; nothing when it is closed.
inline QList<QStringList> rowsOf(TDataSet& data) {
    QList<QStringList> out;
    if (!data.Active())
        return out;
    for (data.First(); !data.Eof(); data.Next()) {
        QStringList row;
        for (int i = 0; i < data.FieldCount(); ++i)
            row << data.Fields(i)->AsString();
        out << row;
    }
    return out;
}

// Fires the builder's pending apply as its timer would.
inline void fireApply(TatVisualQuery& vq) {
    ASSERT_TRUE(vq.ApplyTimer()->isActive());
    vq.ApplyTimer()->stop();
    vq.ApplyTimerFired();
}

inline TatSqlTable* addTable(TatMetaSQL& q, const QString& name, const QString& alias) {
    TatSqlTable* t = q.SQLTables().Add();
    t->SetTableName(name);
    t->SetTableAlias(alias);
    return t;
}

inline TatSqlField* addField(TatMetaSQL& q, const QString& table, const QString& name, const QString& alias,
                             TFieldType type = ftString, const QString& label = {}) {
    TatSqlField* f = q.SQLFields().Add();
    f->SetTableAlias(table);
    f->SetFieldName(name);
    f->SetFieldAlias(alias);
    f->SetDataType(type);
    f->SetDisplayLabel(label);
    return f;
}

inline TatSQLCondition* addCondition(TatSQLConditions& list, TatConditionType type, const QString& alias,
                                     const QString& op, const QVariant& value) {
    TatSQLCondition* c = list.Add();
    c->SetConditionType(type);
    c->SetFieldAlias(alias);
    c->SetOperator(op);
    c->SetValue(value);
    return c;
}

// Orders o joined with Customers c (the join names only its foreign table, as the builder leaves it),
// showing country, company and an order count per customer of one country, most orders first.
inline void buildCustomerOrders(TatMetaSQL& q) {
    addTable(q, QStringLiteral("Orders"), QStringLiteral("o"));
    addTable(q, QStringLiteral("Customers"), QStringLiteral("c"));
    for (TatSqlField* key :
         {addField(q, QStringLiteral("o"), QStringLiteral("CustomerID"), QStringLiteral("OCust")),
          addField(q, QStringLiteral("c"), QStringLiteral("CustomerID"), QStringLiteral("CCust"))}) {
        key->SetActive(false);
        TatSQLFieldOptions options = key->Options();
        options.Include(foHiddenFromUser);
        key->SetOptions(options);
    }
    addField(q, QStringLiteral("c"), QStringLiteral("Country"), QStringLiteral("Country"));
    addField(q, QStringLiteral("c"), QStringLiteral("CompanyName"), QStringLiteral("Company"), ftString,
             QStringLiteral("Company name"));
    TatSqlField* count = addField(q, QStringLiteral("o"), QStringLiteral("OrderID"), QStringLiteral("Orders"),
                                  ftInteger, QStringLiteral("Order count"));
    count->SetGroupFunction(agfCount);
    TatSQLJoin* join = q.TableJoins().Add();
    join->SetForeignTableAlias(QStringLiteral("c"));
    addCondition(join->JoinConditions(), ctFieldCompare, QStringLiteral("OCust"), QStringLiteral("="),
                 QStringLiteral("CCust"));
    addCondition(q.Conditions(), ctParamCompare, QStringLiteral("Country"), QStringLiteral("="),
                 QStringLiteral("country"));
    q.SyncGroupFields();
    TatSQLOrderField* order = q.OrderFields().Add();
    order->SetFieldAlias(QStringLiteral("Orders"));
    order->SetSortType(ortDescending);
}

// Each line as "<indent><state>|<plain text>", two spaces per level.
inline void flatten(const std::vector<TQueryTreeNode>& nodes, QStringList& out, int level = 0) {
    for (const TQueryTreeNode& n : nodes) {
        out << QString(level * 2, u' ') + QString::number(n.StateIndex) + u'|' +
                   DecodeMarkupText(StripMarkup(n.Text));
        flatten(n.Children, out, level + 1);
    }
}

inline QStringList flatten(const std::vector<TQueryTreeNode>& nodes) {
    QStringList out;
    flatten(nodes, out);
    return out;
}

// The first line (depth first) whose plain text starts with the prefix.
inline const TQueryTreeNode* findLine(const std::vector<TQueryTreeNode>& nodes, const QString& prefix) {
    for (const TQueryTreeNode& n : nodes) {
        if (DecodeMarkupText(StripMarkup(n.Text)).startsWith(prefix))
            return &n;
        if (const TQueryTreeNode* found = findLine(n.Children, prefix))
            return found;
    }
    return nullptr;
}

} // namespace bqtest
