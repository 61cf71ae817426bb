/*
 * Checks the JSON form of a TatMetaSQL query: MetaSQLToJson and MetaSQLToJsonObject write it, and
 * MetaSQLFromJson and MetaSQLFromJsonObject read it back. The helper richQuery fills a query with
 * tables, fields, a join, nested conditions, parameters, grouping and ordering, so a round trip
 * has many settings it could lose. The tests compare the generated SQL and the re-written JSON.
 * They check which keys are written and in what order, and that dialect settings appear only for
 * the custom syntax. They also check that malformed input throws and leaves the target query's SQL
 * unchanged.
 */
#include "QueryModelTestUtil.h"

#include "querymodel/TatMetaSQLJson.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <gtest/gtest.h>

using namespace qmtest;

namespace {

// Sets non-default values on tables, fields, joins, conditions and parameters so each one has to
// survive the round trip. "minimum" and "id" are looked up only after the conditions that name
// them (":minimum" in the custom expression, "id" as a ParamCompare value) have been added.
void richQuery(TatMetaSQL& q) {
    addTable(q, QStringLiteral("Orders"), QStringLiteral("o"));
    addTable(q, QStringLiteral("Order Details"), QStringLiteral("od"))->SetActive(true);
    addTable(q, QStringLiteral("Spare"))->SetActive(false);
    addField(q, QStringLiteral("o"), QStringLiteral("OrderID"), QStringLiteral("oid"));
    addField(q, QStringLiteral("od"), QStringLiteral("OrderID"), QStringLiteral("did"));
    TatSqlField* n = addField(q, QStringLiteral("od"), QStringLiteral("Quantity"), QStringLiteral("Qty"));
    n->SetGroupFunction(agfSum);
    n->SetDisplayLabel(QStringLiteral("Quantity sold"));
    n->SetOptions({foAlwaysInSelect});
    TatSqlField* d =
        addField(q, QStringLiteral("o"), QStringLiteral("OrderDate"), QStringLiteral("When"), ftDateTime);
    d->SetVisible(false);
    // A field with no table and no name, defined only by its custom expression.
    TatSqlField* e = addField(q, {}, QString(), QStringLiteral("Calc"));
    e->SetExpressionType(etCustomExpr);
    e->SetFieldExpression(QStringLiteral("1+1"));
    addField(q, QStringLiteral("o"), QStringLiteral("ShipName"), QStringLiteral("Ship"), ftString);
    TatSQLJoin* j = addJoin(q, QStringLiteral("o"), QStringLiteral("od"), QStringLiteral("oid"),
                            QStringLiteral("did"), altLeftJoin);
    j->SetJoinConditionsLogicalOper(lgOr);
    addValueCondition(q.Conditions(), QStringLiteral("When"), QStringLiteral(">="), QDate(2008, 12, 24));
    // A negated OR group holding a value condition and a custom expression, so nesting and both
    // operators are serialised.
    TatSQLCondition* g = q.Conditions().Add();
    g->SetConditionType(ctSubConditions);
    g->SetSubConditionsLogicalOper(lgOr);
    g->SetNegate(true);
    g->SetText(QStringLiteral("either"));
    addValueCondition(g->SubConditions(), QStringLiteral("Ship"), QStringLiteral("CONTAINS"),
                      QStringLiteral("O'B"));
    TatSQLCondition* custom = g->SubConditions().Add();
    custom->SetConditionType(ctCustomExpr);
    custom->SetExpression(QStringLiteral("o.Freight > :minimum"));
    TatSQLCondition* pc =
        addValueCondition(q.Conditions(), QStringLiteral("oid"), QStringLiteral("="), QStringLiteral("id"));
    pc->SetConditionType(ctParamCompare);
    pc->SetActive(false);
    q.Params().FindParam(QStringLiteral("minimum"))->SetAsFloat(12.5);
    q.Params().FindParam(QStringLiteral("minimum"))->SetCaption(QStringLiteral("Least freight"));
    q.Params().FindParam(QStringLiteral("id"))->SetActive(false);
    // Qty is now an aggregate (Sum), so this fills the group fields from the plain fields.
    q.SyncGroupFields();
    TatSQLOrderField* o = q.OrderFields().Add();
    o->SetFieldAlias(QStringLiteral("Qty"));
    o->SetSortType(ortDescending);
    q.SetCustomFilter(QStringLiteral("o.ShipVia <> 2"));
    q.SetDistinct(true);
}

} // namespace

TEST(Json, RoundTripReproducesTheSqlInEveryDialect) {
    UsLocale us;
    // Covers every syntax from ssCustom to ssFirebird. For ssCustom the settings come from the
    // MySQL preset plus an AS table operator, so the custom dialect has values to write.
    for (int s = ssCustom; s <= ssFirebird; ++s) {
        TatMetaSQL q;
        q.SetSQLSyntax(static_cast<TatSQLSyntax>(s));
        if (s == ssCustom) {
            q.SyntaxConf().ApplySyntax(ssMySQL);
            q.SyntaxConf().SetAsTableOperator(QStringLiteral("AS"));
        }
        richQuery(q);
        const QByteArray json = MetaSQLToJson(q);
        TatMetaSQL back;
        MetaSQLFromJson(back, json);
        // Equal SQL shows nothing that affects the statement was lost. Byte-equal JSON from the
        // copy shows the output is deterministic.
        EXPECT_EQ(back.SQL(), q.SQL()) << s;
        EXPECT_EQ(MetaSQLToJson(back), json) << s;
        EXPECT_EQ(back.Params().FindParam(QStringLiteral("minimum"))->Caption(),
                  QStringLiteral("Least freight"));
        EXPECT_DOUBLE_EQ(back.Params().FindParam(QStringLiteral("minimum"))->AsFloat(), 12.5);
        EXPECT_FALSE(back.Params().FindParam(QStringLiteral("id"))->Active());
        // Index 2 is Qty and index 3 is When, in the order richQuery adds the fields.
        EXPECT_EQ(back.SQLFields()[2]->Options(), TatSQLFieldOptions{foAlwaysInSelect});
        EXPECT_FALSE(back.SQLFields()[3]->Visible());
    }
}

// QJsonObject::keys() is sorted, so the raw indexOf checks are what test the write order:
// SQLSyntax, SQLTables, SQLFields, CustomFilter. The table's alias equals its name, so only
// TableName is written for it.
TEST(Json, DefaultsLeftOutAndOrderKept) {
    TatMetaSQL q;
    q.SetSQLSyntax(ssAccess);
    addTable(q, QStringLiteral("Orders"));
    addField(q, {}, QStringLiteral("ID"));
    q.SetCustomFilter(QStringLiteral("x"));
    const QByteArray json = MetaSQLToJson(q);
    const QJsonObject o = QJsonDocument::fromJson(json).object();
    EXPECT_EQ(o.keys(), (QStringList{"CustomFilter", "SQLFields", "SQLSyntax", "SQLTables"}));
    EXPECT_LT(json.indexOf("SQLSyntax"), json.indexOf("SQLTables"));
    EXPECT_LT(json.indexOf("SQLTables"), json.indexOf("SQLFields"));
    EXPECT_LT(json.indexOf("SQLFields"), json.indexOf("CustomFilter"));
    const QJsonObject table = o.value(QStringLiteral("SQLTables")).toArray().at(0).toObject();
    EXPECT_EQ(table.keys(), (QStringList{"TableName"}));
    const QJsonObject field = o.value(QStringLiteral("SQLFields")).toArray().at(0).toObject();
    EXPECT_EQ(field.keys(), (QStringList{"DataType", "FieldName"}));
    // The object form must equal the parsed byte form.
    EXPECT_EQ(o, MetaSQLToJsonObject(q));
}

// Only MaskChar and CaseSensitive differ from the defaults, so only they are expected under
// SyntaxConf.
TEST(Json, SettingsOnlyForTheCustomDialect) {
    TatMetaSQL q;
    q.SetSQLSyntax(ssCustom);
    q.SyntaxConf().SetMaskChar(QStringLiteral("?"));
    q.SyntaxConf().SetCaseSensitive(true);
    const QJsonObject custom = MetaSQLToJsonObject(q);
    EXPECT_EQ(custom.value(QStringLiteral("SyntaxConf")).toObject(),
              (QJsonObject{{"MaskChar", "?"}, {"CaseSensitive", true}}));
    TatMetaSQL back;
    MetaSQLFromJsonObject(back, custom);
    EXPECT_TRUE(back.SyntaxConf().SameValues(q.SyntaxConf()));

    // For a preset dialect such as Oracle, SyntaxConf is left out entirely.
    q.SetSQLSyntax(ssOracle);
    EXPECT_FALSE(MetaSQLToJsonObject(q).contains(QStringLiteral("SyntaxConf")));
}

// The inputs are: not JSON, an array at the top level, an unknown syntax name, an unknown group
// function, SQLTables that is not an array, and a table that is not an object. Unchanged SQL
// afterwards shows that a failed read applies nothing to q.
TEST(Json, BadInputIsAnErrorAndLeavesTheQuery) {
    TatMetaSQL q;
    addTable(q, QStringLiteral("Orders"));
    const QString before = q.SQL();
    const char* bad[] = {
        "not json",
        "[1,2]",
        R"({"SQLSyntax": "ssNothing"})",
        R"({"SQLTables": [{"TableName": "A"}], "SQLFields": [{"GroupFunction": "agfMedian"}]})",
        R"({"SQLTables": 5})",
        R"({"SQLTables": [5]})",
    };
    for (const char* text : bad) {
        EXPECT_THROW(MetaSQLFromJson(q, QByteArray(text)), Exception) << text;
        EXPECT_EQ(q.SQL(), before) << text;
    }
}
