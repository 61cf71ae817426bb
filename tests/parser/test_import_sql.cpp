// SQL import into the query model: each clause's conversion rules, read back as compact text.
#include "common/Fixtures.h"
#include "parser/TatSqlParser.h"
#include "querymodel/TatMetaSQL.h"

#include <QRegularExpression>
#include <QStringList>
#include <gtest/gtest.h>
#include <memory>

namespace {

// Indexed directly by GroupFunction(); the empty first entry sits at index 0 so the other names
// line up with their values.
const char* const kFunctions[] = {"", "Cnt", "Sum", "Max", "Min", "Avg"};

// alias=table.name, alias=FN(table.name) or alias={custom}; a leading "-" marks an inactive field.
QString dumpFields(const TatMetaSQL& q) {
    QStringList out;
    for (int i = 0; i < q.SQLFields().Count(); ++i) {
        const TatSqlField* f = q.SQLFields()[i];
        QString s = f->Active() ? QString() : QStringLiteral("-");
        s += f->FieldAlias() + u'=';
        if (f->ExpressionType() == etCustomExpr) {
            s += u'{' + f->CustomExpression() + u'}';
        } else {
            // The column is prefixed by its stored table alias only when one is set, giving
            // "o.OrderID" or a bare "Ship Name".
            QString column = f->StoredTableAlias().isEmpty() ? f->FieldName()
                                                             : f->StoredTableAlias() + u'.' + f->FieldName();
            // An aggregated field is shown wrapped in its short function name, e.g. Sum(Freight)
            // or Cnt(OrderID).
            if (f->GroupFunction() != agfNone)
                column = QLatin1String(kFunctions[f->GroupFunction()]) + u'(' + column + u')';
            s += column;
        }
        out << s;
    }
    return out.join(QStringLiteral(" | "));
}

// Each table as its name, followed by a space and its alias when it has one ("Orders o"), joined
// with ", ".
QString dumpTables(const TatMetaSQL& q) {
    QStringList out;
    for (int i = 0; i < q.SQLTables().Count(); ++i) {
        const TatSqlTable* t = q.SQLTables()[i];
        out << (t->StoredTableAlias().isEmpty() ? t->TableName()
                                                : t->TableName() + u' ' + t->StoredTableAlias());
    }
    return out.join(QStringLiteral(", "));
}

// Name:kind; groups in parentheses with their operator; the list's operator in front when it has
// more than one condition.
QString dumpConditions(const TatSQLConditions& c) {
    QStringList out;
    for (int i = 0; i < c.Count(); ++i) {
        const TatSQLCondition* k = c[i];
        QString s = k->Name() + u':';
        switch (k->ConditionType()) {
        case ctCustomExpr:
            s += u'{' + k->CustomExpression() + u'}';
            break;
        case ctFieldCompare:
            s += k->FieldAlias() + u' ' + k->Operator() + u' ' + k->Value().toString();
            break;
        case ctTrueExpr:
            s += QStringLiteral("TRUE");
            break;
        case ctFalseExpr:
            s += QStringLiteral("FALSE");
            break;
        case ctSubConditions:
            // Recurses, so a group shows its own operator inside its parentheses, e.g. "(OR
            // Condition4:{b = 2}, Condition6:{c = 3})".
            s += u'(' + dumpConditions(k->SubConditions()) + u')';
            break;
        default:
            // Any other kind is shown by its number, so an unexpected condition type fails the
            // comparison visibly rather than matching.
            s += QStringLiteral("type %1").arg(k->ConditionType());
            break;
        }
        out << s;
    }
    // With zero or one condition there is no operator prefix; an empty list yields an empty
    // string.
    if (out.size() < 2)
        return out.join(QString());
    return (c.LogicalOper() == lgAnd ? QStringLiteral("AND ") : QStringLiteral("OR ")) +
           out.join(QStringLiteral(", "));
}

// Indexed directly by LinkType().
const char* const kJoinTypes[] = {"INNER", "LEFT", "RIGHT"};

QString dumpJoins(const TatMetaSQL& q) {
    QStringList out;
    for (int i = 0; i < q.TableJoins().Count(); ++i) {
        const TatSQLJoin* j = q.TableJoins()[i];
        // Written as "TYPE primary>foreign [conditions]", e.g. "INNER o>c [Condition1:CustomerID =
        // CustomerID1]"; the conditions compare field aliases.
        out << QStringLiteral("%1 %2>%3 [%4]")
                   .arg(QLatin1String(kJoinTypes[j->LinkType()]), j->PrimaryTableAlias(),
                        j->ForeignTableAlias(), dumpConditions(j->JoinConditions()));
    }
    return out.join(QStringLiteral(", "));
}

// Group fields by alias, order fields by alias with " DESC" when descending; an empty model yields
// "group ; order ".
QString dumpGroupAndOrder(const TatMetaSQL& q) {
    QStringList group, order;
    for (int i = 0; i < q.GroupFields().Count(); ++i)
        group << q.GroupFields()[i]->FieldAlias();
    for (int i = 0; i < q.OrderFields().Count(); ++i)
        order << q.OrderFields()[i]->FieldAlias() +
                     (q.OrderFields()[i]->SortType() == ortDescending ? QStringLiteral(" DESC") : QString());
    return QStringLiteral("group %1; order %2").arg(group.join(u','), order.join(u','));
}

// The expected dump of each section after import; an empty string means the section stays empty.
struct ImportCase {
    const char* sql;
    const char* fields;
    const char* tables;
    const char* joins;
    const char* where;
    const char* groupOrder;
};

// Imports with the static ImportSQL and checks each section against its expected dump, then
// imports again with an interpreting parser and requires the same concatenated dump as the first
// model.
void checkImport(const ImportCase& c) {
    SCOPED_TRACE(c.sql);
    const QString sql = QString::fromUtf8(c.sql);
    TatMetaSQL q;
    TatSqlParser::ImportSQL(sql, q);
    EXPECT_EQ(dumpFields(q), QString::fromUtf8(c.fields));
    EXPECT_EQ(dumpTables(q), QString::fromUtf8(c.tables));
    EXPECT_EQ(dumpJoins(q), QString::fromUtf8(c.joins));
    EXPECT_EQ(dumpConditions(q.Conditions()), QString::fromUtf8(c.where));
    EXPECT_EQ(dumpGroupAndOrder(q), QString::fromUtf8(c.groupOrder));
    // The plain interpretation of the grammar builds the same tree, so the same model.
    TatSqlParser interpreted;
    // The flag is set before Import so this parser reads the statement through the plain
    // interpretation of the grammar.
    interpreted.Parser()->Interpreted = true;
    TatMetaSQL r;
    interpreted.Import(sql, r);
    EXPECT_EQ(
        dumpFields(r) + dumpTables(r) + dumpJoins(r) + dumpConditions(r.Conditions()) + dumpGroupAndOrder(r),
        dumpFields(q) + dumpTables(q) + dumpJoins(q) + dumpConditions(q.Conditions()) + dumpGroupAndOrder(q));
}

} // namespace

// Column references become standard fields, anything else a custom expression named Expr1, Expr2
// and so on. Join comparisons add inactive fields ("-") with made-unique aliases, and their
// condition names are not contiguous, as the expected strings show.
TEST(ImportSql, FieldsTablesAndJoins) {
    const ImportCase cases[] = {
        {"SELECT * FROM Orders", "", "Orders", "", "", "group ; order "},
        // "*" first: no fields at all, even with more items after it.
        {"SELECT *, a FROM t", "", "t", "", "", "group ; order "},
        {"SELECT o.OrderID, o.CustomerID AS Cust, [Ship Name], \"Ship City\" Town FROM Orders o",
         "OrderID=o.OrderID | Cust=o.CustomerID | Ship Name=Ship Name | Town=Ship City", "Orders o", "", "",
         "group ; order "},
        // Constants, parameters, parenthesised and arithmetic items are custom expressions.
        {"SELECT 1, :p, (a), a + 1, 'x' AS Lit, %m, UPPER(a) FROM t",
         "Expr1={1} | Expr2={:p} | Expr3={(a)} | Expr4={a + 1} | Lit={'x'} | Expr5={%m} | Expr6={UPPER(a)}",
         "t", "", "", "group ; order "},
        {"SELECT SUM(Freight) AS Total, SUM(Freight), COUNT(OrderID), MAX(o.Freight), COUNT(*), "
         "SUM(Freight * 2), AVG(Freight) AS a, MIN(x), SUM(x) + 1 FROM Orders o",
         "Total_Sum=Sum(Freight) | Freight_Sum=Sum(Freight) | OrderID_Cnt=Cnt(OrderID) | "
         "Freight_Max=Max(o.Freight) | Expr1={COUNT(*)} | Expr2={SUM(Freight * 2)} | a_Avg=Avg(Freight) | "
         "x_Min=Min(x) | Expr3={SUM(x) + 1}",
         "Orders o", "", "", "group ; order "},
        // The model makes repeated names unique.
        {"SELECT a, a, t.a, SUM(a), SUM(a) FROM t", "a=a | a1=a | a2=t.a | a_Sum=Sum(a) | a_Sum1=Sum(a)", "t",
         "", "", "group ; order "},
        // Keywords are not aliases; a spaced alias keeps its spaces.
        {"SELECT a [my alias], b FROM t WHERE a = 1", "my alias=a | b=b", "t", "", "Condition1:{a = 1}",
         "group ; order "},
        {"SELECT a FROM t ORDER BY a", "a=a", "t", "", "", "group ; order a"},
        {"SELECT a FROM t1, [Order Details] od, t3 x", "a=a", "t1, Order Details od, t3 x", "", "",
         "group ; order "},
        {"SELECT o.OrderID FROM Orders o INNER JOIN Customers c ON o.CustomerID = c.CustomerID",
         "OrderID=o.OrderID | -CustomerID=o.CustomerID | -CustomerID1=c.CustomerID", "Orders o, Customers c",
         "INNER o>c [Condition1:CustomerID = CustomerID1]", "", "group ; order "},
        // The joined table named on the left of the first comparison is the foreign one.
        {"SELECT * FROM Orders o RIGHT JOIN Customers c ON c.CustomerID = o.CustomerID AND c.City = "
         "o.ShipCity",
         "-CustomerID=c.CustomerID | -CustomerID1=o.CustomerID | -City=c.City | -ShipCity=o.ShipCity",
         "Orders o, Customers c",
         "RIGHT o>c [AND Condition2:CustomerID = CustomerID1, Condition3:City = ShipCity]", "",
         "group ; order "},
        {"SELECT * FROM (Orders o INNER JOIN Customers c ON o.CustomerID = c.CustomerID) "
         "LEFT JOIN Employees e ON o.EmployeeID = e.EmployeeID",
         "-CustomerID=o.CustomerID | -CustomerID1=c.CustomerID | -EmployeeID=o.EmployeeID | "
         "-EmployeeID1=e.EmployeeID",
         "Orders o, Customers c, Employees e",
         "INNER o>c [Condition1:CustomerID = CustomerID1], LEFT o>e [Condition3:EmployeeID = EmployeeID1]",
         "", "group ; order "},
        {"SELECT * FROM [Order Details] INNER JOIN Products ON [Order Details].ProductID = "
         "Products.ProductID",
         "-ProductID=Order Details.ProductID | -ProductID1=Products.ProductID", "Order Details, Products",
         "INNER Order Details>Products [Condition1:ProductID = ProductID1]", "", "group ; order "},
        // A selected column of a table joined later is found once its table is there.
        {"SELECT t3.c, b FROM t1 INNER JOIN t2 ON t1.a = t2.a INNER JOIN t3 ON t2.b = t3.c",
         "c=t3.c | b=b | -a=t1.a | -a1=t2.a | -b1=t2.b", "t1, t2, t3",
         "INNER t1>t2 [Condition1:a = a1], INNER t2>t3 [Condition3:b1 = c]", "", "group ; order "},
    };
    // Each case is checked separately, under its own SQL as trace.
    for (const ImportCase& c : cases)
        checkImport(c);
}

// Only a comparison of two columns becomes a field comparison between aliases; a comparison with a
// constant, a parameter or an expression stays custom text. A single outer group is read as the
// filter itself.
TEST(ImportSql, ConditionsGroupingAndOrdering) {
    const ImportCase cases[] = {
        {"SELECT a FROM t WHERE a = b", "a=a | -b=b", "t", "", "Condition1:a = b", "group ; order "},
        {"SELECT a FROM t WHERE a LIKE b", "a=a | -b=b", "t", "", "Condition1:a LIKE b", "group ; order "},
        // ANDed comparisons: a flat list with AND.
        {"SELECT a FROM t WHERE a = 1 AND b = :p AND c IS NULL", "a=a", "t", "",
         "AND Condition2:{a = 1}, Condition3:{b = :p}, Condition4:{c IS NULL}", "group ; order "},
        {"SELECT a FROM t WHERE a = 1 OR b = 2", "a=a", "t", "", "OR Condition1:{a = 1}, Condition3:{b = 2}",
         "group ; order "},
        {"SELECT a FROM t WHERE (a = 1 OR b <> a)", "a=a | -b=b", "t", "",
         "OR Condition2:{a = 1}, Condition4:b <> a", "group ; order "},
        {"SELECT a FROM t WHERE a = 1 AND (b = 2 OR c = 3)", "a=a", "t", "",
         "AND Condition2:{a = 1}, Condition3:(OR Condition4:{b = 2}, Condition6:{c = 3})", "group ; order "},
        {"SELECT a FROM t WHERE ((a = 1))", "a=a", "t", "", "Condition1:{a = 1}", "group ; order "},
        {"SELECT a FROM t WHERE 0=0", "a=a", "t", "", "Condition1:TRUE", "group ; order "},
        {"SELECT a FROM t WHERE 0 = 1 OR true", "a=a", "t", "", "OR Condition1:FALSE, Condition3:TRUE",
         "group ; order "},
        {"SELECT a FROM t WHERE FALSE AND a = 1", "a=a", "t", "", "AND Condition2:FALSE, Condition3:{a = 1}",
         "group ; order "},
        // Everything that is no comparison of two columns stays text.
        {"SELECT a FROM t WHERE NOT a = 1 AND b IN (1, 2) AND EXISTS (SELECT * FROM u) AND c AND a + 1 = b "
         "AND a = (SELECT MAX(x) FROM u) AND a = %m",
         "a=a", "t", "",
         "AND Condition2:{NOT a = 1}, Condition3:{b IN (1, 2)}, Condition4:{EXISTS (SELECT * FROM u)}, "
         "Condition5:{c}, Condition6:{a + 1 = b}, Condition7:{a = (SELECT MAX(x) FROM u)}, Condition8:{a = "
         "%m}",
         "group ; order "},
        // A qualified reference finds the field by its expression.
        {"SELECT o.a AS x FROM t o WHERE o.a = o.b", "x=o.a | -b=o.b", "t o", "", "Condition1:x = b",
         "group ; order "},
        // Columns not selected become inactive fields; a column selected under another alias is named by
        // its column name; DESC marks only the field before it.
        {"SELECT c.Country AS Land, COUNT(o.OrderID) FROM Orders o INNER JOIN Customers c ON "
         "o.CustomerID = c.CustomerID GROUP BY c.Country HAVING COUNT(o.OrderID) > 5 "
         "ORDER BY Country DESC, o.OrderDate, 2",
         "Land=c.Country | OrderID_Cnt=Cnt(o.OrderID) | -CustomerID=o.CustomerID | -CustomerID1=c.CustomerID "
         "| "
         "-OrderDate=o.OrderDate | -Expr1={2}",
         "Orders o, Customers c", "INNER o>c [Condition1:CustomerID = CustomerID1]", "",
         "group Land; order Country DESC,OrderDate,Expr1"},
        {"SELECT a AS x FROM t GROUP BY a, b ORDER BY b DESC, x", "x=a | -b=b", "t", "", "",
         "group a,b; order b DESC,x"},
        // UNION is not read.
        {"SELECT a FROM t UNION SELECT b FROM u", "a=a", "t", "", "", "group ; order "},
        // Comments are skipped while parsing; one inside a condition stays in its text.
        {"SELECT a FROM t {comment} WHERE a = 1 {why}", "a=a", "t", "", "Condition1:{a = 1 {why}}",
         "group ; order "},
    };
    // Each case is checked separately, under its own SQL as trace.
    for (const ImportCase& c : cases)
        checkImport(c);
}

namespace {

// A model with something in every collection the import fills.
void fillModel(TatMetaSQL& q) {
    // DISTINCT, a join, two conditions, grouping and ordering, so a collection that an import
    // cleared or changed shows up in dumpAll.
    TatSqlParser::ImportSQL(QStringLiteral("SELECT DISTINCT o.a, b FROM t o INNER JOIN u ON o.k = u.k "
                                           "WHERE o.a = 1 AND b = 2 GROUP BY o.a, b ORDER BY b"),
                            q);
}

// All sections joined with " / ", ending in "distinct" or an empty last section.
QString dumpAll(const TatMetaSQL& q) {
    return QStringList{dumpFields(q),        dumpTables(q),
                       dumpJoins(q),         dumpConditions(q.Conditions()),
                       dumpGroupAndOrder(q), q.Distinct() ? QStringLiteral("distinct") : QString()}
        .join(QStringLiteral(" / "));
}

// Expected message and whether only the fields are cleared, with the rest of the filled model
// kept.
struct ErrorCase {
    const char* sql;
    const char* message; // empty: no error
    bool fieldsCleared;  // a statement that parses but is no SELECT
};

} // namespace

// Every case starts from a filled model. Empty text, a comment only and syntax errors must leave
// it exactly as it was; the error position is given as row and character, and an unexpected end is
// reported at the start of the next row. INSERT and DELETE parse but are not SELECT, and clear
// only the fields.
TEST(ImportSql, ErrorsAndEmptyStatementsLeaveTheModel) {
    const ErrorCase cases[] = {
        {"", "", false},
        {"  {only a comment}\r\n", "", false},
        // The parenthesised group is taken as the whole condition; AND is left over.
        {"SELECT a FROM t WHERE (a = 1 OR b = 2) AND c = 3", "Syntax error at row 1 character 40", false},
        {"SELECT a\r\nFROM t\r\nWHERE (a = 1 OR b = 2) AND c = 3", "Syntax error at row 3 character 24",
         false},
        {"SELECT a FROM", "Syntax error at row 2 character 1", false},
        {"SELECT a,, b FROM t", "Syntax error at row 1 character 10", false},
        {"DROP TABLE t", "Syntax error at row 1 character 2", false},
        {"INSERT INTO t VALUES (1)", "'INSERT INTO t VALUES (1)' is not a ntSelect node", true},
        {"DELETE FROM t WHERE a = 1", "'DELETE FROM t WHERE a = 1' is not a ntSelect node", true},
    };
    TatMetaSQL reference;
    fillModel(reference);
    const QString before = dumpAll(reference);
    for (const ErrorCase& c : cases) {
        SCOPED_TRACE(c.sql);
        TatMetaSQL q;
        fillModel(q);
        // Guards the reference: two fills must dump alike, or the comparisons below would mean
        // nothing.
        ASSERT_EQ(dumpAll(q), before);
        QString message;
        try {
            TatSqlParser::ImportSQL(QString::fromUtf8(c.sql), q);
        } catch (const Exception& e) {
            message = e.Message();
        }
        EXPECT_EQ(message, QString::fromUtf8(c.message));
        // The expected model is filled the same way with only its fields cleared, so every other
        // section must survive the refused statement.
        if (c.fieldsCleared) {
            EXPECT_EQ(q.SQLFields().Count(), 0);
            TatMetaSQL expected;
            fillModel(expected);
            expected.SQLFields().Clear();
            EXPECT_EQ(dumpAll(q), dumpAll(expected));
        } else {
            EXPECT_EQ(dumpAll(q), before);
        }
    }
}

// Nesting is refused with its own message at the place where it gets too deep, well past what
// statements need; anything within the limit imports and generates again.
TEST(ImportSql, NestingBeyondTheLimitIsRefusedAsSuch) {
    // Row 2 starts with "WHERE " (6 characters), so the first '(' is character 7 and a depth of
    // 10000 fills characters 7 to 10006.
    const auto nested = [](int depth) {
        return QStringLiteral("SELECT a FROM t\r\nWHERE ") + QString(depth, u'(') + QStringLiteral("a = 1") +
               QString(depth, u')');
    };
    struct Case {
        int depth;
        bool imports;
    };
    // Depths 300 and 2000 must import; 10000 and 200000 must be refused with the nesting message.
    for (const Case c : {Case{300, true}, Case{2000, true}, Case{10000, false}, Case{200000, false}}) {
        SCOPED_TRACE(c.depth);
        TatMetaSQL q;
        QString message;
        try {
            TatSqlParser::ImportSQL(nested(c.depth), q);
        } catch (const Exception& e) {
            message = e.Message();
        }
        if (c.imports) {
            EXPECT_EQ(message, QString());
            // All redundant parentheses collapse to one custom condition with the bare text "a =
            // 1", and that text must appear in the generated SQL.
            ASSERT_EQ(q.Conditions().Count(), 1);
            EXPECT_EQ(q.Conditions()[0]->ConditionType(), ctCustomExpr);
            EXPECT_EQ(q.Conditions()[0]->CustomExpression(), QStringLiteral("a = 1"));
            EXPECT_TRUE(q.SQL().contains(QStringLiteral("a = 1")));
            continue;
        }
        const QRegularExpressionMatch m =
            QRegularExpression(QStringLiteral("^Statement nested too deeply at row 2 character (\\d+)$"))
                .match(message);
        ASSERT_TRUE(m.hasMatch()) << message.toStdString();
        // Inside the run of parentheses, past the depth that still imports.
        EXPECT_GT(m.captured(1).toInt(), 2000);
        EXPECT_LE(m.captured(1).toInt(), 7 + TatSqlParser::MaxNesting);
        // A refused statement leaves the new model with no fields.
        EXPECT_EQ(q.SQLFields().Count(), 0);
    }
}

// Groups within groups are accepted hundreds of levels deep; the model holds them, generates them
// again and frees them on an ordinary stack.
TEST(ImportSql, DeepestAcceptedGroupsGenerateAndFree) {
    // Each level adds "(a = i OR " or "(a = i AND " (AND for odd i), closed at the end; two levels
    // give "SELECT a FROM t WHERE (a = 0 OR (a = 1 AND b = 1))".
    const auto groups = [](int levels) {
        QString sql = QStringLiteral("SELECT a FROM t WHERE ");
        for (int i = 0; i < levels; ++i)
            sql += QStringLiteral("(a = %1 %2 ").arg(i).arg(i % 2 ? "AND" : "OR");
        return sql + QStringLiteral("b = 1") + QString(levels, u')');
    };
    TatSqlParser p;
    // 1000 levels parse as valid, while MaxNesting levels set TooDeep instead.
    p.SetSQL(groups(1000));
    p.Parse();
    EXPECT_TRUE(p.Valid());
    p.SetSQL(groups(TatSqlParser::MaxNesting));
    p.Parse();
    EXPECT_TRUE(p.TooDeep());

    // Generation walks every group below each group it writes: a hundred levels are plenty here.
    const int levels = 100;
    const QString accepted = groups(levels);
    auto q = std::make_unique<TatMetaSQL>();
    TatSqlParser::ImportSQL(accepted, *q);
    int nesting = 0;
    // Follows the last condition of each level down while it is a group, counting the levels
    // passed.
    for (const TatSQLConditions* c = &q->Conditions(); c->Count() > 0; ++nesting) {
        const TatSQLCondition* last = (*c)[c->Count() - 1];
        if (last->ConditionType() != ctSubConditions)
            break;
        c = &last->SubConditions();
    }
    // The bound is loose: more than half of the levels must remain nested groups after import.
    EXPECT_GT(nesting, levels / 2);
    EXPECT_TRUE(q->SQL().contains(QStringLiteral("b = 1")));
    // Freeing the deep tree is part of what the test exercises, so the model is destroyed here and
    // not left to scope exit.
    q.reset();
}

// Imported column references are standard fields with no half-made custom text behind them; turning
// one into a custom expression starts from its full standard expression.
TEST(ImportSql, StandardFieldsCarryNoCustomText) {
    // Plain, qualified and aggregated columns, and columns taken from a join, a WHERE comparison
    // and ORDER BY.
    const char* statements[] = {
        "SELECT a, t.b, SUM(c) AS s FROM t",
        "SELECT x.a FROM t x INNER JOIN u ON x.id = u.id WHERE u.k = x.k ORDER BY u.z",
    };
    for (const char* sql : statements) {
        SCOPED_TRACE(sql);
        TatMetaSQL q;
        TatSqlParser::ImportSQL(QString::fromUtf8(sql), q);
        ASSERT_GT(q.SQLFields().Count(), 0);
        for (int i = 0; i < q.SQLFields().Count(); ++i) {
            TatSqlField* f = q.SQLFields()[i];
            ASSERT_EQ(f->ExpressionType(), etStandard);
            EXPECT_EQ(f->CustomExpression(), QString()) << f->FieldAlias().toStdString();
            const QString standard = f->FieldExpression();
            // Switching the type must seed the custom text with the field's standard expression,
            // captured just before.
            f->SetExpressionType(etCustomExpr);
            EXPECT_EQ(f->CustomExpression(), standard);
        }
    }
}

// Importing replaces everything, DISTINCT included (the last section is empty). Importing the same
// text again gives the same dump, so names restart at Expr1 and the same condition numbers instead
// of continuing.
TEST(ImportSql, ReplacesThePreviousQueryAndRestartsNames) {
    TatMetaSQL q;
    fillModel(q);
    ASSERT_TRUE(q.Distinct());
    const QString sql = QStringLiteral("SELECT 1, 2 FROM v WHERE x = 1 AND y = 2");
    TatSqlParser::ImportSQL(sql, q);
    const QString first = dumpAll(q);
    EXPECT_EQ(first,
              QStringLiteral("Expr1={1} | Expr2={2} / v /  / AND Condition2:{x = 1}, Condition3:{y = 2} / "
                             "group ; order  / "));
    TatSqlParser::ImportSQL(sql, q);
    EXPECT_EQ(dumpAll(q), first);
}

// A filter that is one group hands its conditions up to the filter itself. They arrive as the
// originals were, and each one that produces no SQL (here: a comparison of columns of tables the
// statement does not name) is switched off, down through nested groups.
TEST(ImportSql, ConditionsOfALoneGroupMoveUpSwitchedAsTheyTakeEffect) {
    // x and y are not in the FROM list, so both x.b = y.c comparisons are switched off: the top
    // one and the one inside the nested OR group. a = 1 stays active and appears exactly once in
    // the SQL.
    TatMetaSQL q;
    TatSqlParser::ImportSQL(
        QStringLiteral("SELECT a FROM t WHERE (x.b = y.c AND a = 1 AND (a = 2 OR x.b = y.c))"), q);
    const TatSQLConditions& c = q.Conditions();
    EXPECT_EQ(c.LogicalOper(), lgAnd);
    ASSERT_EQ(c.Count(), 3);
    EXPECT_EQ(dumpConditions(c), QStringLiteral("AND Condition3:b = c, Condition4:{a = 1}, "
                                                "Condition5:(OR Condition6:{a = 2}, Condition8:b1 = c1)"));
    EXPECT_FALSE(c[0]->StoredActive());
    EXPECT_TRUE(c[1]->StoredActive());
    EXPECT_TRUE(c[2]->StoredActive());
    ASSERT_EQ(c[2]->SubConditions().Count(), 2);
    EXPECT_TRUE(c[2]->SubConditions()[0]->StoredActive());
    EXPECT_FALSE(c[2]->SubConditions()[1]->StoredActive());
    EXPECT_EQ(q.SQL().count(QStringLiteral("a = 1")), 1);
}

// Parameters are taken from custom condition text in order of first appearance; low, used twice,
// is listed once.
TEST(ImportSql, ParametersOfCustomConditionsAreDerived) {
    TatMetaSQL q;
    TatSqlParser::ImportSQL(QStringLiteral("SELECT a FROM t WHERE a = :low OR a = :high AND b = :low"), q);
    ASSERT_EQ(q.Params().Count(), 2);
    EXPECT_EQ(q.Params()[0]->Name(), QStringLiteral("low"));
    EXPECT_EQ(q.Params()[1]->Name(), QStringLiteral("high"));
}

// With the ADO Access syntax the exact text is fixed: the CRLF line breaks, the double space
// between table and alias, the join in parentheses, and the alias Total written as Total_Sum.
TEST(ImportSql, GeneratedStatementReadsLikeTheImportedOne) {
    TatMetaSQL q;
    q.SetSQLSyntax(ssAccessADO);
    TatSqlParser::ImportSQL(
        QStringLiteral(
            "SELECT DISTINCT c.Country, SUM(o.Freight) AS Total FROM Orders o LEFT JOIN Customers c "
            "ON o.CustomerID = c.CustomerID WHERE o.Freight > 10 AND c.Country <> o.ShipCountry "
            "GROUP BY c.Country ORDER BY c.Country DESC"),
        q);
    EXPECT_EQ(q.SQL(), QStringLiteral("SELECT DISTINCT\r\n"
                                      "   c.Country AS Country,\r\n"
                                      "   SUM(o.Freight) AS Total_Sum\r\n"
                                      "FROM\r\n"
                                      "   (Orders  o LEFT JOIN Customers  c\r\n"
                                      "   ON (o.CustomerID = c.CustomerID\r\n"
                                      "))\r\n"
                                      "WHERE\r\n"
                                      "   o.Freight > 10\r\n"
                                      "AND\r\n"
                                      "c.Country <> o.ShipCountry\r\n"
                                      "\r\n"
                                      "GROUP BY\r\n"
                                      "   c.Country\r\n"
                                      "ORDER BY\r\n"
                                      "   c.Country DESC\r\n"));
}
