/*
 * Checks how TatQueryTreeBuilder renders one query definition as a tree of sentence lines, and
 * what the other builder helpers answer about that tree. Build returns TQueryTreeNode trees whose
 * Text holds HTML anchors and whose Data points back at the model object a line shows, at its
 * collection, or at the shared new-item marker. Each test fills a model through the
 * BuilderTestUtil helpers and calls Build. It then compares flattened lines or probes one line
 * found by the start of its text. The builder reads the settings object it was built with, so each
 * Build reflects any settings changed since the previous call.
 */
#include "BuilderTestUtil.h"

#include <QLocale>
#include <gtest/gtest.h>

using namespace bqtest;

namespace {

// One definition inside its own collection, its query model q, and a builder bound to settings.
// Members initialize in declaration order, so defs must stay before def, def before q, and
// settings before builder; otherwise a reference would be taken from an object not yet built.
struct TreeFixture {
    TatMetaSqlDefs defs;
    TatMetaSqlDef* def = defs.Add();
    TatMetaSQL& q = *def->MetaSql();
    TatQueryTreeSettings settings;
    TatQueryTreeBuilder builder{settings};
};

} // namespace

TEST(QueryTree, SentencesOfAJoinedGroupedQuery) {
    TreeFixture f;
    buildCustomerOrders(f.q);
    // The parameter definition becomes the only item of the Parameter editors section, and the
    // last check below expects it as that item's Data.
    TatParamDef* p = f.def->ParamDefs().Add();
    p->SetName(QStringLiteral("country"));
    p->SetCaption(QStringLiteral("Country"));
    p->SetParamType(ptDistinctList);
    // Each flattened line is two spaces per depth, the line's state number, a bar and its text
    // without markup. The title carries 3, an open section 10, an active item 2, and the new-item
    // line that closes each list here carries 6. The join's own condition list also ends with such
    // a line.
    const QStringList expected{
        "3|(New visual query) ...",
        "  10|Source tables...",
        "    2|Orders alias O",
        "    2|Customers alias C joined with above tables, conditioned by ...",
        "      2|When OCust equal field CCust",
        "      6|(new condition)",
        "    6|(new table)",
        "  10|Data fields...",
        "    2|Bring C.Country alias Country, titled \"Country\"",
        "    2|Bring C.Companyname alias Company, titled \"Company name\"",
        "    2|Count O.Orderid alias Orders, titled \"Order count\"",
        "    6|(new field)",
        "  10|Filter conditions...",
        // No editor has given the parameter a value yet: the condition says it is ignored.
        "    2|When Country equal parameter:country (no value: ignored)",
        "    6|(new condition)",
        "  10|Grouping fields...",
        "    2|Country",
        "    2|Company name",
        "    6|(new group field)",
        "  10|Ordering fields...",
        "    2|Order count descending",
        "    6|(new order field)",
        "  10|Parameter editors...",
        "    2|Edit parameter:country with dropdown automatic-list editor, titled \"Country\"",
        "    6|(new editor)",
    };
    const std::vector<TQueryTreeNode> nodes = f.builder.Build(*f.def);
    EXPECT_EQ(flatten(nodes), expected);

    // What each line refers to.
    ASSERT_EQ(nodes.size(), 1u);
    // There is one top node for the single definition. The title's Data is the definition, a
    // section's Data is its collection, and an item's Data is its element.
    EXPECT_EQ(nodes[0].Data, f.def);
    const TQueryTreeNode& tables = nodes[0].Children[0];
    EXPECT_EQ(tables.Data, &f.q.SQLTables());
    // Children[1] is the Customers line, and its first child is the first condition of the first
    // join, so join conditions hang under the joined table rather than in a section of their own.
    EXPECT_EQ(tables.Children[1].Data, f.q.SQLTables()[1]);
    EXPECT_EQ(tables.Children[1].Children[0].Data, f.q.TableJoins()[0]->JoinConditions()[0]);
    // The trailing line of a list points at the shared NewItemMarker and reports itself as no
    // item, which tells it apart from real elements.
    EXPECT_EQ(tables.Children[2].Data, TQueryTreeNode::NewItemMarker());
    EXPECT_FALSE(tables.Children[2].IsItem());
    // Children[5] is the sixth section, Parameter editors, which comes after tables, fields,
    // filters, grouping and ordering.
    EXPECT_EQ(nodes[0].Children[5].Children[0].Data, p);
}

TEST(QueryTree, AnchorsAndTheirClasses) {
    TreeFixture f;
    buildCustomerOrders(f.q);
    // Rebuilds the tree on every call, so each lookup sees the settings as they are now. A missing
    // line records a failure and yields an empty text instead of dereferencing null.
    auto anchors = [&](const char* prefix) {
        const std::vector<TQueryTreeNode> nodes = f.builder.Build(*f.def);
        const TQueryTreeNode* n = findLine(nodes, QString::fromLatin1(prefix));
        EXPECT_NE(n, nullptr) << prefix;
        return n ? n->Text : QString();
    };
    // Each case names the line to search, the HREF code of one anchor on it, the CLASS expected
    // there (EDIT where the value is typed, MENU where it is picked) and the text the anchor
    // wraps.
    const struct {
        const char* line;
        const char* href;
        const char* cls;
        const char* text;
    } cases[] = {
        {"(New visual query)", "TIT", "EDIT", "(New visual query)"},
        {"Orders alias", "TNAM", "EDIT", "Orders"},
        {"Orders alias", "TALI", "EDIT", "O"},
        {"Customers alias", "JOIN", "MENU", "with"},
        {"Count O.", "FKND", "MENU", "Count"},
        {"Count O.", "FTAL", "MENU", "O"},
        {"Count O.", "FNAM", "EDIT", "Orderid"},
        {"Count O.", "FDSP", "EDIT", "Order count"},
        {"When Country", "CNT", "MENU", "When"},
        {"When Country", "CFLD", "MENU", "Country"},
        {"When Country", "COPR", "MENU", "equal"},
        {"When Country", "CTYP", "MENU", "parameter"},
        {"When Country", "CPAR", "EDIT", "country"},
        {"Order count desc", "FLD", "MENU", "Order count"},
        {"Order count desc", "SORT", "MENU", "descending"},
        {"(new table)", "NEW", "MENU", "(new table)"},
    };
    for (const auto& c : cases) {
        // GetAnchorAttributes searches the line's HTML for the anchor with that HREF and reports
        // whether it exists, its CLASS and its inner text.
        const TAnchorAttributes a = GetAnchorAttributes(anchors(c.line), QString::fromLatin1(c.href));
        EXPECT_TRUE(a.Found) << c.line << " " << c.href;
        EXPECT_EQ(a.Class, QString::fromLatin1(c.cls)) << c.href;
        EXPECT_EQ(a.Text, QString::fromLatin1(c.text)) << c.href;
    }
    // With a database, table and field names are picked from menus.
    f.settings.HasDatabase = true;
    EXPECT_EQ(GetAnchorAttributes(anchors("Orders alias"), QStringLiteral("TNAM")).Class,
              QStringLiteral("MENU"));
    EXPECT_EQ(GetAnchorAttributes(anchors("Count O."), QStringLiteral("FNAM")).Class, QStringLiteral("MENU"));
    // Without editing, the same sentences carry no anchors.
    f.settings.OptionsForDataFields.Exclude(coEditable);
    const QString plain = anchors("Count O.");
    EXPECT_FALSE(plain.contains(QStringLiteral("<A ")));
    const std::vector<TQueryTreeNode> nodes = f.builder.Build(*f.def);
    EXPECT_FALSE(findLine(nodes, QStringLiteral("(new field)")) == nullptr)
        << "coInsertCustom still offers new fields";
}

TEST(QueryTree, ConditionSentences) {
    TreeFixture f;
    addTable(f.q, QStringLiteral("Products"), QStringLiteral("p"));
    addField(f.q, QStringLiteral("p"), QStringLiteral("ProductName"), QStringLiteral("Name"));
    addField(f.q, QStringLiteral("p"), QStringLiteral("UnitPrice"), QStringLiteral("Price"), ftCurrency);
    TatSQLConditions& list = f.q.Conditions();
    // With lgOr the first condition starts with "When" and each later one with "Or". The nested
    // list below keeps its own operator and shows "And".
    list.SetLogicalOper(lgOr);
    addCondition(list, ctValueCompare, QStringLiteral("Name"), QStringLiteral("LIKE"), QStringLiteral("Ch*"));
    // SetNegate adds "not" right after the connective.
    addCondition(list, ctFieldCompare, QStringLiteral("Price"), QStringLiteral("<>"), QStringLiteral("Name"))
        ->SetNegate(true);
    // "~~" is no known operator, so the operator word becomes "(undefined)"; the integer 10 is
    // shown quoted as "10".
    addCondition(list, ctValueCompare, QStringLiteral("Price"), QStringLiteral("~~"), 10);
    // Custom expressions and the True and False constants have no field, which leaves two spaces
    // after the connective.
    addCondition(list, ctCustomExpr, {}, {}, {})->SetExpression(QStringLiteral("p.UnitPrice < 10"));
    addCondition(list, ctTrueExpr, {}, {}, {});
    // A subconditions item shows as "Or ...", with its own conditions one level deeper.
    TatSQLCondition* group = addCondition(list, ctSubConditions, {}, {}, {});
    addCondition(group->SubConditions(), ctValueCompare, QStringLiteral("Gone"), QStringLiteral("contains"),
                 QStringLiteral("x"));
    addCondition(group->SubConditions(), ctFalseExpr, {}, {}, {});
    // An empty value puts "(undefined)" in the value place and marks the whole condition as
    // ignored.
    addCondition(list, ctValueCompare, QStringLiteral("Name"), QStringLiteral("starts"), QString());

    // Children[2] of the title is the Filter conditions section; flattening its children starts
    // them at depth zero.
    const QStringList lines = flatten(f.builder.Build(*f.def)[0].Children[2].Children);
    const QStringList expected{
        "2|When Name like value \"Ch*\"",
        "2|Or not Price different field Name",
        "2|Or Price (undefined) value \"10\"",
        "2|Or  \"p.UnitPrice < 10\"",
        "2|Or  True",
        "2|Or ...",
        // "x" is no value for a yes/no field: left out, and drawn so.
        "  2|When Gone containning value \"x\" (undefined)",
        "  2|And  False",
        "2|Or Name starting with value \"(undefined)\" (no value: ignored)",
        "6|(new condition)",
    };
    EXPECT_EQ(lines, expected);
    // The undefined word is drawn in red, bold.
    const std::vector<TQueryTreeNode> nodes = f.builder.Build(*f.def);
    // Lines are found by the start of their text, so "Or Price" picks the line with the unknown
    // operator.
    const TQueryTreeNode* undefinedOp = findLine(nodes, QStringLiteral("Or Price"));
    ASSERT_NE(undefinedOp, nullptr);
    // The operator anchor keeps its COPR menu class while wrapping the red bold placeholder.
    EXPECT_TRUE(undefinedOp->Text.contains(QStringLiteral(
        "<A HREF=\"COPR\" CLASS=\"MENU\"><FONT color=\"#FF0000\">(<B>undefined</B>)</FONT></A>")));
    // The custom text is encoded inside its anchor.
    EXPECT_TRUE(findLine(nodes, QStringLiteral("Or  \"p."))
                    ->Text.contains(QStringLiteral(">p.UnitPrice &lt; 10</A>")));
}

TEST(QueryTree, CheckBoxesFollowActiveAndOptionsShapeTheTree) {
    TreeFixture f;
    TatSqlTable* t = addTable(f.q, QStringLiteral("Products"), QStringLiteral("p"));
    TatSqlField* field = addField(f.q, QStringLiteral("p"), QStringLiteral("ProductName"),
                                  QStringLiteral("Name"), ftString, QStringLiteral("Product"));
    TatSqlField* untitled = addField(f.q, QStringLiteral("p"), QStringLiteral("UnitPrice"), QString());
    // With default options the inactive table line carries state 1 instead of 2, and the alias "p"
    // is shown as "P" by the pretty-text rule.
    t->SetActive(false);
    field->SetActive(false);
    // mid(2, 1) takes the third flattened line: the first table, after the title and the Source
    // tables section line.
    EXPECT_EQ(flatten(f.builder.Build(*f.def)).mid(2, 1), QStringList{"    1|Products alias P"});

    // Short texts: titles only; a field without a title shows the red undefined word.
    f.settings.OptionsForDataFields.Include(coShortText);
    // Empty source-table options drop that section entirely, as does removing coVisible from the
    // other sections. That leaves only Data fields under the title.
    f.settings.OptionsForSourceTables = {};
    f.settings.OptionsForFilterConditions.Exclude(coVisible);
    f.settings.OptionsForGroupingFields.Exclude(coVisible);
    f.settings.OptionsForOrderingFields.Exclude(coVisible);
    f.settings.OptionsForParameterEditors.Exclude(coVisible);
    // Without coCheckBoxes every item line carries state 0 whatever its Active flag, and the
    // inactive field is still listed.
    f.settings.OptionsForDataFields.Exclude(coCheckBoxes);
    f.settings.DisablePrettyText = true;
    const std::vector<TQueryTreeNode> nodes = f.builder.Build(*f.def);
    EXPECT_EQ(flatten(nodes), (QStringList{"3|(New visual query) ...", "  10|Data fields...", "    0|Product",
                                           "    0|(undefined)", "    6|(new field)"}));
    // With the table section gone, Data fields is Children[0], and its second line is the untitled
    // field, drawn as "(undefined)".
    EXPECT_EQ(nodes[0].Children[0].Children[1].Data, untitled);

    // No title line without ShowQueryTitle; a title that cannot be edited is plain text.
    f.settings.ShowQueryTitle = false;
    // Without the title line, the sections become the top-level nodes.
    EXPECT_EQ(flatten(f.builder.Build(*f.def)).first(), QStringLiteral("10|Data fields..."));
    f.settings.ShowQueryTitle = true;
    f.settings.EditQueryTitle = false;
    f.def->SetTitle(QStringLiteral("Price < 10 & more"));
    // An uneditable title carries no anchor, and its "<" and "&" are HTML-escaped.
    EXPECT_EQ(f.builder.Build(*f.def)[0].Text, QStringLiteral("Price &lt; 10 &amp; more"));
}

TEST(QueryTree, PrettyNamesFollowTheLocale) {
    TatQueryTreeSettings settings;
    TatQueryTreeBuilder builder(settings);
    // Pretty lowercases the text and capitalizes only its first letter, non-ASCII letters
    // included. An empty text stays empty.
    EXPECT_EQ(builder.Pretty(QStringLiteral("ORDER DETAILS")), QStringLiteral("Order details"));
    EXPECT_EQ(builder.Pretty(QStringLiteral("ümlaut")), QStringLiteral("Ümlaut"));
    EXPECT_EQ(builder.Pretty(QString()), QString());
    settings.DisablePrettyText = true;
    // The builder reads DisablePrettyText at call time, and with it set the input comes back
    // unchanged.
    EXPECT_EQ(builder.Pretty(QStringLiteral("ORDER DETAILS")), QStringLiteral("ORDER DETAILS"));
}

TEST(QueryTree, ParameterEditorLinesWithChoicesAndNestedQuery) {
    TreeFixture f;
    addTable(f.q, QStringLiteral("Products"), QStringLiteral("p"));
    TatParamDef* choose = f.def->ParamDefs().Add();
    // A choose-list definition without a name reads "Edit parameters", and its items are listed
    // below it with their assignments.
    choose->SetParamType(ptChooseList);
    choose->SetCaption(QStringLiteral("Range"));
    TatParamListItem* cheap = choose->ListItems().Add();
    cheap->SetText(QStringLiteral("Cheap"));
    // Each value text of the form name=value is shown as parameter:name to "value", with state 9.
    // A new-assignment line follows the last one.
    cheap->ParamValues().Add()->SetText(QStringLiteral("low=0"));
    cheap->ParamValues().Add()->SetText(QStringLiteral("high=10"));

    TatParamDef* query = f.def->ParamDefs().Add();
    query->SetParamType(ptQueryList);
    query->SetName(QStringLiteral("cat"));
    query->SetCaption(QStringLiteral("Category"));
    // SetMetaSqlStr parses the statement into the nested query that MetaSql returns, with one
    // field per selected column.
    query->SetMetaSqlStr(QStringLiteral("SELECT CategoryID, CategoryName, Description FROM Categories WHERE "
                                        "CategoryID < 10 ORDER BY CategoryName"));
    TatMetaSQL* nested = query->MetaSql();
    ASSERT_NE(nested, nullptr);
    ASSERT_EQ(nested->SQLFields().Count(), 3);
    // The inactive Description field must not appear among the nested sentences.
    nested->SQLFields()[2]->SetActive(false);

    f.settings.OptionsForSourceTables.Exclude(coVisible);
    f.settings.OptionsForFilterConditions.Exclude(coVisible);
    f.settings.OptionsForGroupingFields.Exclude(coVisible);
    f.settings.OptionsForOrderingFields.Exclude(coVisible);
    const std::vector<TQueryTreeNode> nodes = f.builder.Build(*f.def);
    // A choose item carries state 8, an assignment 9, and every line of the nested query 7.
    const QStringList expected{
        "3|(New visual query) ...",
        "  10|Data fields...",
        "    6|(new field)",
        "  10|Parameter editors...",
        "    2|Edit parameters with dropdown choose-list editor, titled \"Range\" ...",
        "      8|item \"Cheap\" sets ...",
        "        9|parameter:low to \"0\"",
        "        9|parameter:high to \"10\"",
        "        6|(new parameter assignment)",
        "      6|(new choose item)",
        "    2|Edit parameter:cat with dropdown query-list editor, titled \"Category\" ...",
        "      7|Category",
        "        7|Data fields...",
        "          7|Bring Categories.Categoryid alias Categoryid, titled \"CategoryID\"",
        "          7|Bring Categories.Categoryname alias Categoryname, titled \"CategoryName\"",
        "    6|(new editor)",
    };
    // The nested query shows only its visible sections with active items and no new-item lines; the
    // sections the component hides stay hidden there too.
    EXPECT_EQ(flatten(nodes), expected);
    const TQueryTreeNode* nestedLine = findLine(nodes, QStringLiteral("Bring Categories."));
    ASSERT_NE(nestedLine, nullptr);
    // Nested lines point at no model object. Each is wrapped whole in one QUERY menu anchor, so no
    // other anchor opens after its start.
    EXPECT_EQ(nestedLine->Data, nullptr);
    EXPECT_TRUE(nestedLine->Text.startsWith(QStringLiteral("<A HREF=\"QUERY\" CLASS=\"MENU\">")));
    EXPECT_FALSE(nestedLine->Text.mid(30).contains(QStringLiteral("<A ")));
}

TEST(QueryTree, NestedQueryWithoutActiveFieldsHasNoDataFieldsLine) {
    TreeFixture f;
    TatParamDef* query = f.def->ParamDefs().Add();
    query->SetParamType(ptQueryList);
    query->SetCaption(QStringLiteral("Pick"));
    query->SetMetaSqlStr(QStringLiteral("SELECT ShipperID, CompanyName FROM Shippers WHERE ShipperID < 3"));
    TatMetaSQL* nested = query->MetaSql();
    // Every field of the nested query is switched off.
    for (int i = 0; i < nested->SQLFields().Count(); ++i)
        nested->SQLFields()[i]->SetActive(false);
    const QStringList lines = flatten(f.builder.Build(*f.def));
    // With default options the nested query still shows its table and filter sections; only the
    // Data fields line is left out.
    EXPECT_TRUE(lines.contains(QStringLiteral("          7|Shippers alias Shippers")));
    EXPECT_FALSE(lines.contains(QStringLiteral("        7|Data fields...")));
    EXPECT_TRUE(lines.contains(QStringLiteral("        7|Filter conditions...")));
    // The comparison's "<" is encoded in the nested line, whose whole text is one anchor.
    const std::vector<TQueryTreeNode> nodes = f.builder.Build(*f.def);
    // The parsed WHERE clause shows as a custom expression condition, hence the two spaces after
    // "When".
    const TQueryTreeNode* condition = findLine(nodes, QStringLiteral("When  \"ShipperID < 3\""));
    ASSERT_NE(condition, nullptr);
    // After StripMarkup removes the tags no "<" is left, so the comparison's "<" is still an
    // entity. Exactly one closing anchor ends the line.
    EXPECT_EQ(StripMarkup(condition->Text).count(u'<'), 0);
    EXPECT_TRUE(condition->Text.endsWith(QStringLiteral("</A>")));
    EXPECT_EQ(condition->Text.count(QStringLiteral("</A>")), 1);
}

TEST(QueryTree, MenuChoices) {
    TreeFixture f;
    buildCustomerOrders(f.q);
    const std::vector<TQueryTreeNode> nodes = f.builder.Build(*f.def);
    const TQueryTreeNode& title = nodes[0];
    const TQueryTreeNode& tables = title.Children[0];
    const TQueryTreeNode& customers = tables.Children[1];
    const TQueryTreeNode& joinCondition = customers.Children[0];
    const TQueryTreeNode& filter = title.Children[2].Children[0];
    const TQueryTreeNode* countField = findLine(nodes, QStringLiteral("Count O."));
    // ChoiceValues receives the database's table names and a callback that gives a table's field
    // names. Only ORDERS has fields here, so any other table gives none.
    auto choices = [&](const char* code, const TQueryTreeNode& node, const TQueryTreeNode* parent) {
        return f.builder.ChoiceValues(
            QString::fromLatin1(code), node, parent, f.q,
            {QStringLiteral("ORDERS"), QStringLiteral("customers"), QStringLiteral("Order Details")},
            [](const QString& table) {
                return table == QLatin1String("ORDERS") ? QStringList{"OrderID", "CustomerID"}
                                                        : QStringList{};
            });
    };
    // The new-item line of Source tables offers the two kinds of table to add.
    EXPECT_EQ(choices("NEW", tables.Children[2], &tables),
              (QStringList{"Single table", "Table linked to another"}));
    // The new-condition line of the filter section offers five choices, while the new-item line of
    // the grouping section offers none.
    EXPECT_EQ(choices("NEW", title.Children[2].Children[1], &title.Children[2]).size(), 5);
    EXPECT_EQ(choices("NEW", title.Children[3].Children.back(), &title.Children[3]), QStringList{});
    // CNT offers the connectives for the first condition of a list.
    EXPECT_EQ(choices("CNT", filter, &title.Children[2]), (QStringList{"When", "When not"}));
    // Fields grouped by table: a header per table and its fields as submenu entries.
    EXPECT_EQ(choices("CFL2", filter, &title.Children[2]),
              (QStringList{"o (Orders)", "#sm#OCust", "#sm#Order count", "c (Customers)", "#sm#CCust",
                           "#sm#Company name", "#sm#Country"}));
    // A join condition offers its foreign table's fields first, and only earlier tables to compare with.
    EXPECT_EQ(choices("CFLD", joinCondition, &customers), (QStringList{"CCust", "Country", "Company name"}));
    EXPECT_EQ(choices("CFL2", joinCondition, &customers), (QStringList{"OCust", "Order count"}));
    // Names to choose keep the database's spelling: the choice becomes the name in the SQL.
    EXPECT_EQ(choices("TNAM", tables.Children[0], &tables),
              (QStringList{"customers", "Order Details", "ORDERS"}));
    // Field names come from the callback for the field's own table and are ordered CustomerID
    // before OrderID, whatever order the callback gave. Table names likewise come back ordered
    // without regard to case.
    EXPECT_EQ(choices("FNAM", *countField, &title.Children[1]), (QStringList{"CustomerID", "OrderID"}));
    // Table aliases are offered in query order, as the pretty table name followed by "as" and the
    // alias.
    EXPECT_EQ(choices("FTAL", *countField, &title.Children[1]),
              (QStringList{"Orders as o", "Customers as c"}));
    // PNAM needs no parent line.
    EXPECT_EQ(choices("PNAM", filter, nullptr), QStringList{"Country"});
    // JOIN offers the three join words in alphabetical order.
    EXPECT_EQ(choices("JOIN", customers, &tables), (QStringList{"after", "before", "with"}));
    // COPR's list ends with the contains operator, spelled as the condition sentences spell it.
    EXPECT_EQ(choices("COPR", filter, nullptr).last(), QStringLiteral("containning"));
    // A code with no choices of its own gives an empty list.
    EXPECT_EQ(choices("QUERY", filter, nullptr), QStringList{});
}

// With one table, CFL2 has no table header or submenu prefix and lists the field titles sorted.
TEST(QueryTree, OneTableOffersFieldTitlesDirectly) {
    TreeFixture f;
    addTable(f.q, QStringLiteral("Products"), QStringLiteral("p"));
    addField(f.q, QStringLiteral("p"), QStringLiteral("UnitPrice"), QStringLiteral("Price"));
    addField(f.q, QStringLiteral("p"), QStringLiteral("ProductName"), QStringLiteral("Name"));
    TatSQLCondition* c = addCondition(f.q.Conditions(), ctFieldCompare, QStringLiteral("Price"),
                                      QStringLiteral("="), QStringLiteral("Name"));
    // A hand-made node needs only Kind, Section and Data here; no parent, table names or field
    // callback are passed.
    TQueryTreeNode node;
    node.Kind = nkCondition;
    node.Section = qsFilterConditions;
    node.Data = c;
    EXPECT_EQ(f.builder.ChoiceValues(QStringLiteral("CFL2"), node, nullptr, f.q, {}, {}),
              (QStringList{"Name", "Price"}));
}

TEST(JoinLinks, CompletedFromTheFieldComparisons) {
    TatMetaSQL q;
    buildCustomerOrders(q);
    TatSQLJoin* join = q.TableJoins()[0];
    // A second comparison with the same table is fine.
    addCondition(join->JoinConditions(), ctFieldCompare, QStringLiteral("CCust"), QStringLiteral("="),
                 QStringLiteral("OCust"));
    // CompleteJoinLinks returns true when it set something; here it took the primary alias "o"
    // from the table the comparisons link to. A second call has nothing left to set and returns
    // false.
    EXPECT_TRUE(CompleteJoinLinks(q));
    EXPECT_EQ(join->PrimaryTableAlias(), QStringLiteral("o"));
    EXPECT_FALSE(CompleteJoinLinks(q));

    // A subcondition comparing a Customers field with an Employees field makes the join link its
    // table to a second table, which CompleteJoinLinks rejects by throwing.
    TatMetaSQL bad;
    buildCustomerOrders(bad);
    addTable(bad, QStringLiteral("Employees"), QStringLiteral("e"));
    addField(bad, QStringLiteral("e"), QStringLiteral("Country"), QStringLiteral("ECountry"));
    TatSQLCondition* group = addCondition(bad.TableJoins()[0]->JoinConditions(), ctSubConditions, {}, {}, {});
    addCondition(group->SubConditions(), ctFieldCompare, QStringLiteral("Country"), QStringLiteral("="),
                 QStringLiteral("ECountry"));
    try {
        CompleteJoinLinks(bad);
        // Reached only if no exception was thrown.
        FAIL() << "two linked tables accepted";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(),
                  QStringLiteral("Capability not supported on join conditions linking table \"c\" to \"e\""));
    }
}
