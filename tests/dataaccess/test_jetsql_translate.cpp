// The translator on its own: what it refuses, how it reports bad text, what it tells the engine.
#include "test_jetsql_support.h"

#include <gtest/gtest.h>

using JetSql::ErrorKind;
using JetSql::JetSqlError;
using JetSql::Translate;
using jettest::Db;

namespace {

struct ErrorCase {
    const char* sql;
    ErrorKind kind;
    const char* message;
};

void PrintTo(const ErrorCase& c, std::ostream* os) {
    *os << c.sql;
}

class JetSqlErrors : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(JetSqlErrors, GiveOneClearMessage) {
    const ErrorCase& c = GetParam();
    try {
        const QString sql = Translate(QString::fromUtf8(c.sql)).sql;
        FAIL() << "translated to " << sql.toStdString();
    } catch (const JetSqlError& e) {
        EXPECT_EQ(e.Message().toStdString(), c.message);
        EXPECT_EQ(int(e.Kind()), int(c.kind));
    }
}

const char* const kReadOnly =
    "Quillwort opens Access databases read-only; this statement would change data and was not run.";

const ErrorCase kErrorCases[] = {
    {"SELECT * FORM Orders", ErrorKind::Syntax, "Syntax error in query near 'FORM' (line 1, column 10)"},
    {"SELECT *\nFROM Orders\nWHERE OrderID = = 1", ErrorKind::Syntax,
     "Syntax error in query near '=' (line 3, column 17)"},
    {"", ErrorKind::Syntax, "The query is empty."},
    {"  \n ", ErrorKind::Syntax, "The query is empty."},
    {"SELECT 'abc FROM t", ErrorKind::Syntax,
     "Unterminated text in query near ''abc FROM t' (line 1, column 8)"},
    {"SELECT \"abc", ErrorKind::Syntax, "Unterminated text in query near '\"abc' (line 1, column 8)"},
    {"SELECT #7/4/1996 FROM t", ErrorKind::Syntax,
     "Unterminated date in query near '#7/4/1996 FROM t' (line 1, column 8)"},
    {"SELECT [Order Details.* FROM t", ErrorKind::Syntax,
     "Unterminated name in brackets in query near '[Order Details.* FROM t' (line 1, column 8)"},
    {"SELECT #13/45/1996#", ErrorKind::Syntax,
     "Syntax error in query near '#13/45/1996#' (line 1, column 8)"},
    {"SELECT (1 + 2", ErrorKind::Syntax, "Syntax error in query: incomplete statement (line 1, column 14)"},
    {"SELECT 1 + 2)", ErrorKind::Syntax, "Syntax error in query near ')' (line 1, column 13)"},
    {"SELECT a FROM t WHERE", ErrorKind::Syntax,
     "Syntax error in query: incomplete statement (line 1, column 22)"},
    {"SELECT a FROM t; SELECT b FROM t", ErrorKind::Syntax,
     "Syntax error in query near 'SELECT' (line 1, column 18)"},
    {"SELECT a b FROM t", ErrorKind::Syntax, "Syntax error in query near 'b' (line 1, column 10)"},
    // Two aliases naming each other: Access refuses them rather than pick a value.
    {"SELECT FirstName AS LastName, LastName AS FirstName FROM Employees", ErrorKind::Syntax,
     "Circular reference caused by alias 'LastName' in query definition's SELECT list."},
    {"SELECT FROM t", ErrorKind::Syntax, "Syntax error in query near 'FROM' (line 1, column 8)"},
    {"SELECT a FROM t WHERE x = $", ErrorKind::Syntax, "Syntax error in query near '$' (line 1, column 27)"},
    {"VACUUM", ErrorKind::Syntax, "Syntax error in query near 'VACUUM' (line 1, column 1)"},
    {"SELECT Foo(1) FROM t", ErrorKind::UndefinedFunction,
     "Undefined function 'Foo' in expression: it is not a built-in Access function, so it is probably "
     "defined in the database's own code (VBA), which Quillwort does not run."},
    {"SELECT Left('a') FROM t", ErrorKind::Syntax,
     "Wrong number of arguments used with function 'Left' in query expression (line 1, column 8)"},
    {"SELECT Switch(1, 2, 3)", ErrorKind::Syntax,
     "Wrong number of arguments used with function 'Switch' in query expression (line 1, column 8)"},
    {"INSERT INTO Orders (OrderID) VALUES (1)", ErrorKind::ReadOnly, kReadOnly},
    {"update Orders SET Freight = 0", ErrorKind::ReadOnly, kReadOnly},
    {"DELETE * FROM Orders", ErrorKind::ReadOnly, kReadOnly},
    {"SELECT * INTO Backup FROM Orders", ErrorKind::ReadOnly, kReadOnly},
    {"CREATE TABLE x (a int)", ErrorKind::ReadOnly, kReadOnly},
    {"ALTER TABLE Orders ADD COLUMN x TEXT", ErrorKind::ReadOnly, kReadOnly},
    {"DROP TABLE Orders", ErrorKind::ReadOnly, kReadOnly},
    {"PARAMETERS [Which] Long; DELETE FROM Orders WHERE OrderID = [Which]", ErrorKind::ReadOnly, kReadOnly},
    {"TRANSFORM Count(*) SELECT ShipCountry FROM Orders GROUP BY ShipCountry PIVOT ShipVia",
     ErrorKind::Unsupported,
     "This crosstab query needs its column headings listed (PIVOT ... IN (...)) to be translated without a "
     "database."},
    {"SELECT Tracks.Artists.Value FROM Tracks", ErrorKind::Unsupported,
     "[Tracks].[Artists].Value names the values of a multi-value or attachment field, which only the "
     "database "
     "can list."},
    {"SELECT Tracks.Artists.Nope FROM Tracks", ErrorKind::Syntax,
     "Syntax error in query near 'Nope' (line 1, column 23)"},
    {"TRANSFORM Count(*) SELECT a FROM t GROUP BY a", ErrorKind::Syntax,
     "Syntax error in query: incomplete statement (line 1, column 46)"},
    {"TRANSFORM Count(*) SELECT a FROM t GROUP BY a PIVOT b IN (c)", ErrorKind::Syntax,
     "Syntax error in query near 'c' (line 1, column 59)"},
    {"SELECT a FROM t; ORDER BY a", ErrorKind::Syntax,
     "Syntax error in query near 'ORDER' (line 1, column 18)"},
    {"SELECT a FROM t WITH OWNERACCESS", ErrorKind::Syntax,
     "Syntax error in query: incomplete statement (line 1, column 33)"},
};

INSTANTIATE_TEST_SUITE_P(BadInput, JetSqlErrors, ::testing::ValuesIn(kErrorCases));

TEST(JetSqlTranslate, ParenthesesInFromTellDerivedTablesFromJoins) {
    Db db;
    db.exec("CREATE TABLE t (a INTEGER, b TEXT)");
    db.exec("CREATE TABLE u (a INTEGER, c TEXT)");
    db.exec("INSERT INTO t VALUES (1, 'x'), (2, 'y')");
    db.exec("INSERT INTO u VALUES (1, 'p'), (2, 'q')");
    const struct {
        const char* access;
        const char* expected;
    } cases[] = {
        {"SELECT Count(*) FROM ((SELECT a FROM t))", "2"},
        {"SELECT Count(*) FROM ((SELECT a FROM t) UNION (SELECT a FROM u))", "2"},
        {"SELECT Count(*) FROM ((SELECT a FROM t ORDER BY a))", "2"},
        {"SELECT v.b, u.c FROM ((SELECT a, b FROM t) AS v INNER JOIN u ON v.a = u.a) ORDER BY v.a",
         "x|p; y|q"},
        {"SELECT v.b, w.c FROM (((SELECT a, b FROM t) AS v INNER JOIN u ON v.a = u.a) INNER JOIN "
         "(SELECT a, c FROM u;) AS w ON w.a = u.a) WHERE v.a = 2",
         "y|q"},
        {"SELECT v.b FROM (SELECT * FROM t) v INNER JOIN u ON v.a = u.a WHERE u.c = 'p'", "x"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.access);
        EXPECT_EQ(db.rows(QString::fromUtf8(c.access)).join(QStringLiteral("; ")).toStdString(), c.expected)
            << db.lastSql.toStdString();
    }
}

TEST(JetSqlTranslate, DomainsWrittenOutAreReadWithTheStatement) {
    const JetSql::Translation t =
        Translate(QStringLiteral("SELECT DLookup('x', '[Order Details]'), DSum(\"y\", \"Orders\", 'z > 1'), "
                                 "DCount('*', [Name]) FROM t"));
    EXPECT_EQ(t.tables,
              (QStringList{QStringLiteral("Order Details"), QStringLiteral("Orders"), QStringLiteral("t")}));
}

QString repeat(const char* s, int n) {
    return QString::fromLatin1(s).repeated(n);
}

TEST(JetSqlNesting, AbsurdDepthIsRefusedNotOverflowed) {
    const QString deep[] = {
        QStringLiteral("SELECT ") + repeat("(", 1000) + QStringLiteral("1") + repeat(")", 1000),
        QStringLiteral("SELECT ") + repeat("(", 100000),
        QStringLiteral("SELECT ") + repeat("-", 1000) + QStringLiteral("1"),
        QStringLiteral("SELECT 1 WHERE ") + repeat("NOT ", 1000) + QStringLiteral("1 = 1"),
        QStringLiteral("SELECT ") + repeat("Abs(", 1000) + QStringLiteral("1") + repeat(")", 1000),
        QStringLiteral("SELECT ") + repeat("(SELECT ", 1000) + QStringLiteral("1") + repeat(")", 1000),
        QStringLiteral("SELECT * FROM ") + repeat("(", 1000) + QStringLiteral("t"),
        QStringLiteral("SELECT 1 WHERE 1") + repeat(" IN (1", 1000) + repeat(")", 1000),
        QStringLiteral("SELECT 1") + repeat(" = 1", 1000),
    };
    for (const QString& sql : deep) {
        try {
            Translate(sql);
            ADD_FAILURE() << "accepted " << sql.left(40).toStdString();
        } catch (const JetSqlError& e) {
            EXPECT_EQ(int(e.Kind()), int(ErrorKind::TooComplex)) << e.Message().toStdString();
            EXPECT_TRUE(e.Message().startsWith(QStringLiteral("The query is too complex")));
        }
    }
}

TEST(JetSqlNesting, ReasonableDepthRuns) {
    Db db;
    EXPECT_EQ(db.value(QStringLiteral("SELECT ") + repeat("(", 60) + QStringLiteral("1") + repeat(")", 60)),
              QStringLiteral("1"));
    // Long flat chains are no nesting: 300 conditions, 200 concatenations.
    QString where = QStringLiteral("1 = 1");
    for (int i = 0; i < 300; ++i)
        where += QStringLiteral(" AND %1 = %1").arg(i);
    EXPECT_EQ(db.value(QStringLiteral("SELECT 'ok' WHERE ") + where), QStringLiteral("ok"));
    EXPECT_EQ(db.value(QStringLiteral("SELECT 'a'") + repeat(" & 'a'", 199)), repeat("a", 200));
    EXPECT_EQ(db.value(QStringLiteral("SELECT 0") + repeat(" + 1", 500)), QStringLiteral("500"));
}

TEST(JetSqlTranslate, NamesEveryTableReadOnceSubqueriesIncluded) {
    const JetSql::Translation t = Translate(
        QStringLiteral("SELECT * FROM (Orders AS O INNER JOIN [Order Details] ON O.OrderID = "
                       "[Order Details].OrderID) LEFT JOIN orders AS o2 ON o2.OrderID = O.OrderID "
                       "WHERE ProductID IN (SELECT ProductID FROM Products WHERE EXISTS (SELECT * FROM "
                       "[Umsätze])) UNION SELECT * FROM (SELECT * FROM Customers) AS c"));
    EXPECT_EQ(t.tables, (QStringList{QStringLiteral("Orders"), QStringLiteral("Order Details"),
                                     QStringLiteral("Products"), QStringLiteral("Umsätze"),
                                     QStringLiteral("Customers")}));
}

TEST(JetSqlTranslate, ParametersBecomeNumberedPlaceholders) {
    Db db;
    db.exec("CREATE TABLE Orders (OrderID INTEGER, OrderDate TEXT)");
    db.exec("INSERT INTO Orders VALUES (1, '1996-07-04 00:00:00'), (2, '1996-08-01 00:00:00'),"
            " (3, '1996-09-01 00:00:00')");
    const QString sql =
        QStringLiteral("PARAMETERS [Beginning Date] DateTime, [Ending Date] DateTime;\n"
                       "SELECT OrderID FROM Orders WHERE OrderDate Between [Beginning Date] And "
                       "[ending date] AND OrderID <> :skip AND OrderID <> ?");
    const JetSql::Translation t = Translate(sql);
    EXPECT_EQ(t.parameters, (QStringList{QStringLiteral("Beginning Date"), QStringLiteral("Ending Date"),
                                         QStringLiteral("skip"), QString()}));
    EXPECT_EQ(
        db.rows(sql, {QStringLiteral("1996-07-01 00:00:00"), QStringLiteral("1996-08-31 00:00:00"), 1, 9}),
        QStringList{QStringLiteral("2")});
}

TEST(JetSqlTranslate, UnnamedExpressionsGetAccessColumnNames) {
    Db db;
    db.exec("CREATE TABLE Orders (OrderID INTEGER, OrderDate TEXT)");
    EXPECT_EQ(
        db.columns(QStringLiteral("SELECT Year(OrderDate), Orders.OrderID, OrderID * 2 AS Twice, Count(*) "
                                  "FROM Orders GROUP BY OrderDate, OrderID")),
        (QStringList{QStringLiteral("Expr1000"), QStringLiteral("OrderID"), QStringLiteral("Twice"),
                     QStringLiteral("Expr1001")}));
}

TEST(JetSqlTranslate, UnknownNamesAreErrorsNamingThem) {
    Db db;
    db.exec("CREATE TABLE Orders (OrderID INTEGER)");
    EXPECT_EQ(db.rows(QStringLiteral("SELECT \"OrderID\" FROM Orders")).size(), 0); // a string, not a column
    EXPECT_EQ(db.rows(QStringLiteral("SELECT Nonesuch FROM Orders")).value(0),
              QStringLiteral("error: no such column: Nonesuch"));
    EXPECT_EQ(db.rows(QStringLiteral("SELECT * FROM Nowhere")).value(0),
              QStringLiteral("error: no such table: Nowhere"));
}

TEST(JetSqlTranslate, StringsAndNamesCannotBreakOut) {
    Db db;
    db.exec("CREATE TABLE t (a TEXT)");
    db.exec("INSERT INTO t VALUES ('x')");
    EXPECT_EQ(db.value(QStringLiteral("SELECT \"it's\" & ' \"q\" ' & 'a''b' FROM t")),
              QStringLiteral("it's \"q\" a'b"));
    EXPECT_EQ(db.value(QStringLiteral("SELECT \"'); DROP TABLE t; --\" FROM t")),
              QStringLiteral("'); DROP TABLE t; --"));
    EXPECT_EQ(db.value(QStringLiteral("SELECT Count(*) FROM t")), QStringLiteral("1"));
}

} // namespace
