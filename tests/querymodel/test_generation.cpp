/*
 * Tests the SQL text a TatMetaSQL generates from its tables, fields, joins, conditions, group
 * entries and order entries. Joins must form one tree over the active tables; tables outside it
 * follow as a comma list. Two separate joined groups, or two joins over one pair that disagree,
 * raise EMetaSQLException. Generation also writes back into the model: it sets each field's
 * SelectIndex, and for Access it reorders TableJoins. The OnGetFieldExpression and
 * OnGetConditionExpression hooks rewrite each piece of text as it is built.
 */
#include "QueryModelTestUtil.h"

#include <gtest/gtest.h>

using namespace qmtest;

// With no active table nothing is generated, so the field hook never runs.
TEST(Generation, NoActiveTableGivesEmptyTextWithoutHooks) {
    TatMetaSQL q;
    int calls = 0;
    q.OnGetFieldExpression = [&](TatMetaSQL*, TatSqlField*, QString&) { ++calls; };
    addTable(q, QStringLiteral("Orders"))->SetActive(false);
    addField(q, {}, QStringLiteral("ID"));
    EXPECT_EQ(q.SQL(), QString());
    EXPECT_EQ(calls, 0);
}

// Each keyword stands on its own line and each item is indented three spaces. A table is written
// as name, two spaces, alias, and the name is repeated when no alias is set.
TEST(Generation, OneTableOneFieldLayout) {
    TatMetaSQL q;
    addTable(q, QStringLiteral("Orders"));
    addField(q, {}, QStringLiteral("ID"));
    EXPECT_EQ(q.SQL(), QStringLiteral("SELECT\r\n   Orders.ID\r\nFROM\r\n   Orders  Orders\r\n"));
}

TEST(Generation, AliasesDistinctAndStar) {
    TatMetaSQL q;
    q.SyntaxConf().SetAsFieldOperator(QStringLiteral("AS"));
    addTable(q, QStringLiteral("Orders"), QStringLiteral("o"));
    addField(q, QStringLiteral("o"), QStringLiteral("Freight"), QStringLiteral("Total"));
    q.SetDistinct(true);
    EXPECT_EQ(lines(q.SQL()),
              (QStringList{"SELECT DISTINCT", "   o.Freight AS Total", "FROM", "   Orders  o"}));

    // With no field at all, SELECT writes *.
    TatMetaSQL empty;
    addTable(empty, QStringLiteral("Orders"));
    EXPECT_EQ(lines(empty.SQL()), (QStringList{"SELECT", "   *", "FROM", "   Orders  Orders"}));
}

// SelectIndex counts from 1 over the fields actually written. A field of an inactive table or an
// inactive field gets 0, even after being set to 7.
TEST(Generation, SelectIndexCountsOnlyWrittenFields) {
    TatMetaSQL q;
    addTable(q, QStringLiteral("A"));
    addTable(q, QStringLiteral("B"))->SetActive(false);
    TatSqlField* a = addField(q, QStringLiteral("A"), QStringLiteral("x"));
    TatSqlField* b = addField(q, QStringLiteral("B"), QStringLiteral("y"));
    TatSqlField* c = addField(q, QStringLiteral("A"), QStringLiteral("z"));
    TatSqlField* off = addField(q, QStringLiteral("A"), QStringLiteral("w"));
    off->SetActive(false);
    b->SetSelectIndex(7);
    const QStringList l = lines(q.SQL());
    EXPECT_EQ(l, (QStringList{"SELECT", "   A.x,", "   A.z", "FROM", "   A  A"}));
    EXPECT_EQ(a->SelectIndex(), 1);
    EXPECT_EQ(b->SelectIndex(), 0);
    EXPECT_EQ(c->SelectIndex(), 2);
    EXPECT_EQ(off->SelectIndex(), 0);
}

// Access puts the joined pair in parentheses and opens another before the ON text, closing both
// after a line break.
TEST(Generation, TwoTablesInnerJoinWithParentheses) {
    TatMetaSQL q;
    q.SyntaxConf().ApplySyntax(ssAccess);
    addTable(q, QStringLiteral("Orders"), QStringLiteral("o"));
    addTable(q, QStringLiteral("Customers"), QStringLiteral("c"));
    addField(q, QStringLiteral("o"), QStringLiteral("CustomerID"), QStringLiteral("oc"));
    addField(q, QStringLiteral("c"), QStringLiteral("CustomerID"), QStringLiteral("cc"));
    addJoin(q, QStringLiteral("o"), QStringLiteral("c"), QStringLiteral("oc"), QStringLiteral("cc"));
    EXPECT_EQ(q.SQL(), QStringLiteral("SELECT\r\n"
                                      "   o.CustomerID AS oc,\r\n"
                                      "   c.CustomerID AS cc\r\n"
                                      "FROM\r\n"
                                      "   (Orders  o INNER JOIN Customers  c\r\n"
                                      "   ON (o.CustomerID = c.CustomerID\r\n"
                                      "))\r\n"));
}

// Each further join wraps everything before it in one more parenthesis, so a chain of two joins
// opens with ((.
TEST(Generation, ThreeTableChainNestsParentheses) {
    TatMetaSQL q;
    q.SyntaxConf().ApplySyntax(ssAccess);
    for (const char* t : {"A", "B", "C"}) {
        addTable(q, QString::fromLatin1(t));
        addField(q, QString::fromLatin1(t), QStringLiteral("id"),
                 QString::fromLatin1(t) + QStringLiteral("id"));
    }
    addJoin(q, QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("Aid"), QStringLiteral("Bid"));
    addJoin(q, QStringLiteral("B"), QStringLiteral("C"), QStringLiteral("Bid"), QStringLiteral("Cid"),
            altLeftJoin);
    const QStringList l = lines(q.SQL());
    const QStringList from = l.mid(l.indexOf(QStringLiteral("FROM")) + 1);
    EXPECT_EQ(from, (QStringList{"   ((A  A INNER JOIN B  B", "   ON (A.id = B.id", "))", "   LEFT JOIN C  C",
                                 "   ON (B.id = C.id", "))"}));
}

// C and D are outside the join tree, so they follow the joined pair as plain list entries.
TEST(Generation, UnjoinedTableFollowsTheTreeAndTwoGroupsFail) {
    TatMetaSQL q;
    q.SyntaxConf().ApplySyntax(ssMySQL);
    for (const char* t : {"A", "B", "C", "D"}) {
        addTable(q, QString::fromLatin1(t));
        addField(q, QString::fromLatin1(t), QStringLiteral("id"),
                 QString::fromLatin1(t) + QStringLiteral("id"));
    }
    addJoin(q, QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("Aid"), QStringLiteral("Bid"));
    const QStringList l = lines(q.SQL());
    const QStringList from = l.mid(l.indexOf(QStringLiteral("FROM")) + 1);
    EXPECT_EQ(from,
              (QStringList{"   (A  A INNER JOIN B  B", "   ON (A.id = B.id", ")),", "   C  C,", "   D  D"}));

    // A second join C to D makes two separate trees, and this raises an error instead of giving a
    // list.
    addJoin(q, QStringLiteral("C"), QStringLiteral("D"), QStringLiteral("Cid"), QStringLiteral("Did"));
    try {
        q.SQL();
        FAIL() << "no error";
    } catch (const EMetaSQLException& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("One or more tables not linked"));
    }
}

TEST(Generation, TwoTablesWithoutJoinAreAList) {
    TatMetaSQL q;
    q.SyntaxConf().ApplySyntax(ssMySQL);
    addTable(q, QStringLiteral("A"));
    addTable(q, QStringLiteral("B"));
    const QStringList l = lines(q.SQL());
    EXPECT_EQ(l.mid(l.indexOf(QStringLiteral("FROM"))), (QStringList{"FROM", "   A  A,", "   B  B"}));
}

// Two joins between the same pair with different types are ambiguous. Two inner joins, even with
// one written from B to A, merge into one ON with AND, the second keeping its own direction.
TEST(Generation, JoinsBetweenTheSamePair) {
    auto make = [](TatMetaSQL& q, TatSQLJoinType second, bool reversed) {
        q.SyntaxConf().ApplySyntax(ssMySQL);
        addTable(q, QStringLiteral("A"));
        addTable(q, QStringLiteral("B"));
        addField(q, QStringLiteral("A"), QStringLiteral("id"), QStringLiteral("Aid"));
        addField(q, QStringLiteral("B"), QStringLiteral("id"), QStringLiteral("Bid"));
        addField(q, QStringLiteral("A"), QStringLiteral("k"), QStringLiteral("Ak"));
        addField(q, QStringLiteral("B"), QStringLiteral("k"), QStringLiteral("Bk"));
        addJoin(q, QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("Aid"), QStringLiteral("Bid"));
        if (reversed)
            addJoin(q, QStringLiteral("B"), QStringLiteral("A"), QStringLiteral("Bk"), QStringLiteral("Ak"),
                    second);
        else
            addJoin(q, QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("Ak"), QStringLiteral("Bk"),
                    second);
    };
    {
        TatMetaSQL q;
        make(q, altLeftJoin, false);
        try {
            q.SQL();
            FAIL() << "no error";
        } catch (const EMetaSQLException& e) {
            EXPECT_EQ(e.Message(), QStringLiteral("AmbiguosError"));
        }
    }
    {
        TatMetaSQL q;
        make(q, altInnerJoin, true);
        const QStringList l = lines(q.SQL());
        const QStringList from = l.mid(l.indexOf(QStringLiteral("FROM")) + 1);
        EXPECT_EQ(from, (QStringList{"   (A  A INNER JOIN B  B", "   ON (A.id = B.id", "",
                                     "    AND B.k = A.k", "))"}));
    }
}

TEST(Generation, ReversedOuterJoinsMustMirror) {
    // A LEFT JOIN B agrees with B RIGHT JOIN A and with nothing else.
    const struct {
        TatSQLJoinType second;
        bool ok;
    } cases[] = {{altRightJoin, true}, {altLeftJoin, false}, {altInnerJoin, false}};
    for (const auto& c : cases) {
        TatMetaSQL q;
        q.SyntaxConf().ApplySyntax(ssMySQL);
        addTable(q, QStringLiteral("A"));
        addTable(q, QStringLiteral("B"));
        addField(q, QStringLiteral("A"), QStringLiteral("id"), QStringLiteral("Aid"));
        addField(q, QStringLiteral("B"), QStringLiteral("id"), QStringLiteral("Bid"));
        addJoin(q, QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("Aid"), QStringLiteral("Bid"),
                altLeftJoin);
        addJoin(q, QStringLiteral("B"), QStringLiteral("A"), QStringLiteral("Bid"), QStringLiteral("Aid"),
                c.second);
        if (c.ok)
            EXPECT_NO_THROW(q.SQL()) << c.second;
        else
            EXPECT_THROW(q.SQL(), EMetaSQLException) << c.second;
    }
}

// Oracle writes no JOIN words: the join moves into WHERE ahead of the filter, and (+) marks the
// side that may be missing, c for a left join.
TEST(Generation, WhereJoinsMarkTheOptionalSide) {
    TatMetaSQL q;
    q.SetSQLSyntax(ssOracle);
    addTable(q, QStringLiteral("Orders"), QStringLiteral("o"));
    addTable(q, QStringLiteral("Customers"), QStringLiteral("c"));
    addField(q, QStringLiteral("o"), QStringLiteral("CustomerID"), QStringLiteral("oc"));
    addField(q, QStringLiteral("c"), QStringLiteral("CustomerID"), QStringLiteral("cc"));
    addField(q, QStringLiteral("o"), QStringLiteral("Freight"), QStringLiteral("f"), ftFloat);
    addJoin(q, QStringLiteral("o"), QStringLiteral("c"), QStringLiteral("oc"), QStringLiteral("cc"),
            altLeftJoin);
    addValueCondition(q.Conditions(), QStringLiteral("f"), QStringLiteral(">"), 10);
    EXPECT_EQ(lines(q.SQL()),
              (QStringList{"SELECT", "   o.CustomerID  oc,", "   c.CustomerID  cc,", "   o.Freight  f",
                           "FROM", "   Orders  o,", "   Customers  c", "WHERE",
                           "   o.CustomerID = c.CustomerID(+)", "", "    AND o.Freight > 10", ""}));

    // A right join moves the (+) to the o side.
    q.TableJoins()[0]->SetLinkType(altRightJoin);
    EXPECT_TRUE(q.SQL().contains(QStringLiteral("o.CustomerID(+) = c.CustomerID")));
    EXPECT_FALSE(q.SQL().contains(QStringLiteral("JOIN")));
}

// With no conditions the filter slot becomes the neutral 0=0. The custom filter then follows with
// its own AND, in parentheses.
TEST(Generation, WhereJoinsWithoutFilterGiveNeutralCondition) {
    TatMetaSQL q;
    q.SetSQLSyntax(ssOracle);
    addTable(q, QStringLiteral("A"));
    addTable(q, QStringLiteral("B"));
    addField(q, QStringLiteral("A"), QStringLiteral("id"), QStringLiteral("Aid"));
    addField(q, QStringLiteral("B"), QStringLiteral("id"), QStringLiteral("Bid"));
    addJoin(q, QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("Aid"), QStringLiteral("Bid"));
    q.SetCustomFilter(QStringLiteral("A.x > 1"));
    const QStringList l = lines(q.SQL());
    EXPECT_EQ(l.mid(l.indexOf(QStringLiteral("WHERE"))),
              (QStringList{"WHERE", "   A.id = B.id", "", "    AND 0=0", "    AND ", "   (A.x > 1)"}));
}

// Access sorts inner joins first. Of ab, ac, bd and cd, the inner joins ac and cd come first and
// then the outer ab and bd, each set keeping its order.
TEST(Generation, SortInnerJoinsReordersTheModel) {
    TatMetaSQL q;
    q.SetSQLSyntax(ssAccess);
    for (const char* t : {"A", "B", "C", "D"}) {
        addTable(q, QString::fromLatin1(t));
        addField(q, QString::fromLatin1(t), QStringLiteral("id"),
                 QString::fromLatin1(t) + QStringLiteral("id"));
    }
    TatSQLJoin* ab = addJoin(q, QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("Aid"),
                             QStringLiteral("Bid"), altLeftJoin);
    TatSQLJoin* ac =
        addJoin(q, QStringLiteral("A"), QStringLiteral("C"), QStringLiteral("Aid"), QStringLiteral("Cid"));
    TatSQLJoin* bd = addJoin(q, QStringLiteral("B"), QStringLiteral("D"), QStringLiteral("Bid"),
                             QStringLiteral("Did"), altRightJoin);
    TatSQLJoin* cd =
        addJoin(q, QStringLiteral("C"), QStringLiteral("D"), QStringLiteral("Cid"), QStringLiteral("Did"));
    q.SQL();
    EXPECT_EQ(q.TableJoins()[0], ac);
    EXPECT_EQ(q.TableJoins()[1], cd);
    EXPECT_EQ(q.TableJoins()[2], ab);
    EXPECT_EQ(q.TableJoins()[3], bd);
}

// The group entry Nowhere names no field and is skipped, while the inactive City still groups and
// orders. Order entry n names the same field as N, so its repeat is dropped.
TEST(Generation, GroupAndOrderEntries) {
    TatMetaSQL q;
    addTable(q, QStringLiteral("Orders"));
    addField(q, {}, QStringLiteral("ShipCountry"), QStringLiteral("Country"), ftString);
    TatSqlField* n = addField(q, {}, QStringLiteral("OrderID"), QStringLiteral("N"));
    n->SetGroupFunction(agfCount);
    addField(q, {}, QStringLiteral("ShipCity"), QStringLiteral("City"), ftString)->SetActive(false);
    q.GroupFields().Add()->SetFieldAlias(QStringLiteral("Country"));
    q.GroupFields().Add()->SetFieldAlias(QStringLiteral("Nowhere"));
    q.GroupFields().Add()->SetFieldAlias(QStringLiteral("City"));
    auto order = [&](const char* alias, TatSortType type) {
        TatSQLOrderField* o = q.OrderFields().Add();
        o->SetFieldAlias(QString::fromLatin1(alias));
        o->SetSortType(type);
    };
    order("N", ortDescending);
    order("Country", ortAscending);
    order("n", ortAscending); // the same expression again
    order("City", ortAscending);
    EXPECT_EQ(lines(q.SQL()),
              (QStringList{"SELECT", "   Orders.ShipCountry  Country,", "   COUNT(Orders.OrderID)  N", "FROM",
                           "   Orders  Orders", "GROUP BY", "   Orders.ShipCountry,", "   Orders.ShipCity",
                           "ORDER BY", "   COUNT(Orders.OrderID) DESC,", "   Orders.ShipCountry,",
                           "   Orders.ShipCity"}));

    // Firebird writes positions instead of expressions, taken from SelectIndex: Country is 1, N is
    // 2 and the unwritten City is 0.
    q.SetSQLSyntax(ssFirebird);
    const QStringList l = lines(q.SQL());
    EXPECT_EQ(l.mid(l.indexOf(QStringLiteral("GROUP BY"))),
              (QStringList{"GROUP BY", "   1,", "   0", "ORDER BY", "   2 DESC,", "   1,", "   0"}));
}

// The field hook's text is used wherever the field appears, including inside the condition. The
// condition hook then wraps the whole condition.
TEST(Generation, HooksRewriteFieldsAndConditions) {
    TatMetaSQL q;
    addTable(q, QStringLiteral("T"));
    addField(q, {}, QStringLiteral("a"), QStringLiteral("A"));
    addValueCondition(q.Conditions(), QStringLiteral("A"), QStringLiteral("="), 1);
    q.OnGetFieldExpression = [](TatMetaSQL* sender, TatSqlField* f, QString& e) {
        EXPECT_NE(sender, nullptr);
        e = QStringLiteral("F(%1:%2)").arg(f->FieldName(), e);
    };
    q.OnGetConditionExpression = [](TatMetaSQL*, TatSQLCondition*, QString& e) { e = u'[' + e + u']'; };
    EXPECT_EQ(lines(q.SQL()),
              (QStringList{"SELECT", "   F(a:T.a)  A", "FROM", "   T  T", "WHERE", "   [F(a:T.a) = 1]", ""}));
}

TEST(Generation, JoinTreesAreFreedAfterErrors) {
    // Run under the address sanitizer build to see leaks; here the model must stay usable.
    TatMetaSQL q;
    q.SyntaxConf().ApplySyntax(ssMySQL);
    for (const char* t : {"A", "B", "C", "D"})
        addTable(q, QString::fromLatin1(t));
    addField(q, QStringLiteral("A"), QStringLiteral("id"), QStringLiteral("Aid"));
    addField(q, QStringLiteral("B"), QStringLiteral("id"), QStringLiteral("Bid"));
    addJoin(q, QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("Aid"), QStringLiteral("Bid"));
    addJoin(q, QStringLiteral("C"), QStringLiteral("D"), QStringLiteral("Aid"), QStringLiteral("Bid"));
    // Each failed run must leave the model usable for the next run.
    for (int i = 0; i < 3; ++i)
        EXPECT_THROW(q.SQL(), EMetaSQLException);
    // Removing the second join and its two tables leaves one tree. Tables are freed from the
    // highest index down, so index 2 still names C after D is gone.
    q.TableJoins()[1]->Free();
    q.SQLTables()[3]->Free();
    q.SQLTables()[2]->Free();
    EXPECT_NO_THROW(q.SQL());
}
