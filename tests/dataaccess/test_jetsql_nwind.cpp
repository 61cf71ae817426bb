// Access statements run through the whole engine over nwind.mdb. Expected rows were worked out from
// the data itself (exported with the mdbtools tools and counted apart from Quillwort).
#include "DataAccessTestSupport.h"

#include "dataaccess/AccessEngine.h"
#include "platform/Exception.h"

#include <gtest/gtest.h>

using namespace qwtest;

namespace {

// Fixture shared by every test here and by NwindStatements: one static connection to nwind.mdb,
// opened in SetUpTestSuite and deleted in TearDownTestSuite. Each test suite that uses this class
// runs that pair once for itself.
class NwindAccessSql : public ::testing::Test {
protected:
    // An empty path from requireFixture means the file is absent, so connection stays null and
    // SetUp skips each test instead of failing it. release() passes ownership of the returned
    // connection to the static raw pointer, which only TearDownTestSuite deletes.
    static void SetUpTestSuite() {
        const QString file = requireFixture("nwind.mdb");
        if (!file.isEmpty())
            connection = connectTo(file).release();
    }
    // Setting the pointer back to null matters because NwindStatements shares this static. After
    // one suite ends, a later suite whose fixture is missing then finds null and skips, rather
    // than using a deleted connection.
    static void TearDownTestSuite() {
        delete connection;
        connection = nullptr;
    }
    // GTEST_SKIP in SetUp stops the test body from running, so no test ever dereferences a null
    // connection.
    void SetUp() override {
        if (!connection)
            GTEST_SKIP() << "nwind.mdb missing";
    }
    // Flattens a statement's result into one comparable string, with rows joined by "; ". An
    // Exception thrown while opening or reading comes back as "error: " plus its message, so
    // expected strings can also state failures. Exceptions of any other type are not caught and
    // still fail the test.
    static QString run(const QString& sql) {
        try {
            return queryRows(*connection, sql).join(QStringLiteral("; "));
        } catch (const Exception& e) {
            return QStringLiteral("error: ") + e.Message();
        }
    }
    // Static so it outlives each test object and is opened only once per suite; it is null
    // whenever nwind.mdb was not found.
    static TADOConnection* connection;
};

TADOConnection* NwindAccessSql::connection = nullptr;

// One case: the statement text and the exact string run() must return for it, including the
// "error: " form for failures.
struct Statement {
    const char* access;
    const char* expected; // rows joined by "; ", fields by "|"
};

// gtest calls this PrintTo to show a parameter, so failure output names the statement text rather
// than dumping the struct's bytes.
void PrintTo(const Statement& s, std::ostream* os) {
    *os << s.access;
}

// Parameterised over kStatements; it inherits the shared connection and the skip when the file is
// missing.
class NwindStatements : public NwindAccessSql, public ::testing::WithParamInterface<Statement> {};

// Both sides are compared as std::string so a mismatch prints readable text. The statement is
// decoded as UTF-8 because some entries hold non-ASCII names such as Umsätze and Côte de Blaye.
TEST_P(NwindStatements, GiveTheRowsAccessGives) {
    EXPECT_EQ(run(QString::fromUtf8(GetParam().access)).toStdString(), GetParam().expected);
}

// Several entries pin Access rules. & treats Null as empty text, so employee 5's Null Region gives
// "Steven ", while + yields Null, so that row is empty. 'alfki' finds ALFKI because text
// comparisons ignore case. The RIGHT OUTER JOIN counts 832, which is 830 orders plus FISSA and
// PARIS, the two customers the LEFT JOIN case shows without orders. TOP 5 PERCENT of 77 products
// is 3.85, and four rows come back. DLookup with no matching row leaves an empty last field.
const Statement kStatements[] = {
    // Joins, nested in parentheses as Access writes them
    {"SELECT Orders.OrderID, Customers.CompanyName, Employees.LastName, Shippers.CompanyName "
     "FROM ((Orders INNER JOIN Customers ON Orders.CustomerID = Customers.CustomerID) "
     "INNER JOIN Employees ON Orders.EmployeeID = Employees.EmployeeID) "
     "INNER JOIN Shippers ON Orders.ShipVia = Shippers.ShipperID WHERE Orders.OrderID = 10248",
     "10248|Vins et alcools Chevalier|Buchanan|Federal Shipping"},
    {"SELECT Customers.CustomerID FROM Customers LEFT JOIN Orders ON Customers.CustomerID = "
     "Orders.CustomerID "
     "WHERE Orders.OrderID Is Null ORDER BY Customers.CustomerID",
     "FISSA; PARIS"},
    {"SELECT Count(*) FROM Orders RIGHT OUTER JOIN Customers ON Orders.CustomerID = Customers.CustomerID",
     "832"},
    {"SELECT Count(*) FROM Orders AS o, Customers AS c WHERE o.CustomerID = c.CustomerID AND c.Country = "
     "'Norway'",
     "6"},
    // Text
    {"SELECT [FirstName] & \" \" & [LastName] AS FullName FROM Employees WHERE EmployeeID = 1",
     "Nancy Davolio"},
    {"SELECT [FirstName] & \" \" & Region FROM Employees WHERE EmployeeID = 5", "Steven "},
    {"SELECT [FirstName] + \" \" + Region FROM Employees WHERE EmployeeID = 5", ""},
    {"SELECT CompanyName FROM Customers WHERE CompanyName Like 'Ch%'", "Chop-suey Chinese"},
    {"SELECT Count(*) FROM Customers WHERE CompanyName Not Like '[A-C]%'", "75"},
    {"SELECT CustomerID FROM Customers WHERE CustomerID = 'alfki'", "ALFKI"},
    {"SELECT Left(CompanyName, 4), Mid(CompanyName, 6, 3), InStr(CompanyName, 'Futter'), UCase(City), "
     "Len(City) "
     "FROM Customers WHERE CustomerID = 'ALFKI'",
     "Alfr|ds |9|BERLIN|6"},
    // Dates
    {"SELECT Count(*) FROM Orders WHERE OrderDate Between #8/1/1994# And #8/31/1994#", "22"},
    {"SELECT Count(*) FROM Orders WHERE OrderDate >= #1994-08-01# And OrderDate < #1994-09-01 00:00#", "22"},
    {"SELECT Year(OrderDate) AS Y, Count(*) FROM Orders GROUP BY Year(OrderDate) ORDER BY Year(OrderDate)",
     "1994|121; 1995|391; 1996|318"},
    {"SELECT DateDiff('d', OrderDate, ShippedDate), DatePart('q', OrderDate), Format(OrderDate, "
     "'yyyy-mm-dd'), "
     "Month(OrderDate), Weekday(OrderDate) FROM Orders WHERE OrderID = 10248",
     "12|3|1994-08-04|8|5"},
    // Numbers, grouping, top values
    {"SELECT OrderID, Sum(CCur([UnitPrice]*[Quantity]*(1-[Discount])/100)*100) AS Subtotal FROM [Order "
     "Details] "
     "WHERE OrderID IN (10248, 10250) GROUP BY OrderID ORDER BY OrderID",
     "10248|440; 10250|1552.6"},
    {"SELECT TOP 10 ProductName, UnitPrice FROM Products ORDER BY UnitPrice DESC",
     "Côte de Blaye|263.5; Thüringer Rostbratwurst|123.79; Mishi Kobe Niku|97; Sir Rodney's Marmalade|81; "
     "Carnarvon Tigers|62.5; Raclette Courdavault|55; Manjimup Dried Apples|53; Tarte au sucre|49.3; "
     "Ipoh Coffee|46; Rössle Sauerkraut|45.6"},
    {"SELECT TOP 5 PERCENT ProductName FROM Products ORDER BY UnitPrice DESC",
     "Côte de Blaye; Thüringer Rostbratwurst; Mishi Kobe Niku; Sir Rodney's Marmalade"},
    {"SELECT Count(*) FROM Products WHERE Discontinued = True", "8"},
    {"SELECT Count(*) FROM Products WHERE Not Discontinued", "69"},
    {"SELECT ProductName, IIf(UnitsInStock = 0, \"Out\", \"In\") FROM Products WHERE ProductID IN (1, 5) "
     "ORDER BY ProductID",
     "Chai|In; Chef Anton's Gumbo Mix|Out"},
    {"SELECT Count(*) FROM Employees WHERE Nz(Region, 'none') = 'none'", "4"},
    {"SELECT CategoryID, Count(*) AS N FROM Products GROUP BY CategoryID HAVING Count(*) >= 12 ORDER BY "
     "CategoryID",
     "1|12; 2|12; 3|13; 8|12"},
    // Subqueries and unions
    {"SELECT Count(*) FROM Products WHERE UnitPrice > (SELECT Avg(UnitPrice) FROM Products)", "25"},
    {"SELECT Count(*) FROM Customers WHERE EXISTS "
     "(SELECT * FROM Orders WHERE Orders.CustomerID = Customers.CustomerID AND Orders.EmployeeID = 5)",
     "29"},
    {"SELECT Count(*) FROM Customers WHERE CustomerID IN (SELECT CustomerID FROM Orders WHERE ShipVia = 3) "
     "AND Country IN ('Germany', 'France')",
     "18"},
    {"SELECT Count(*) FROM (SELECT DISTINCT Country FROM Customers)", "21"},
    {"SELECT City FROM Customers WHERE Country = 'Norway' UNION SELECT City FROM Suppliers WHERE Country = "
     "'Norway' ORDER BY City",
     "Sandvika; Stavern"},
    {"SELECT Count(*) FROM (SELECT Country FROM Customers UNION ALL SELECT Country FROM Suppliers)", "120"},
    // A table named with a letter outside ASCII
    {"SELECT Count(*), Min([Umsätze].OrderID) FROM [Umsätze]", "830|10248"},
    // Saved queries of the database, as Access stores them
    {"SELECT DISTINCTROW Products.ProductName, Products.UnitPrice FROM Products "
     "WHERE (((Products.UnitPrice)>(SELECT AVG([UnitPrice]) From Products))) AND Products.UnitPrice > 60 "
     "ORDER BY Products.UnitPrice DESC",
     "Côte de Blaye|263.5; Thüringer Rostbratwurst|123.79; Mishi Kobe Niku|97; Sir Rodney's Marmalade|81; "
     "Carnarvon Tigers|62.5"},
    {"PARAMETERS [Beginning Date] DateTime, [Ending Date] DateTime; SELECT Count(*) FROM Orders "
     "WHERE ShippedDate Between [Beginning Date] And [Ending Date]",
     // Never a silent Null for a parameter nobody gave.
     "error: No value given for parameter [Beginning Date]."},
    // DISTINCTROW: nothing changes over one table or when every table gives fields; over a join whose
    // output comes from Customers alone, one row per customer that has orders (89 of 91), where
    // DISTINCT would leave one per country
    {"SELECT Count(*) FROM (SELECT DISTINCTROW Country FROM Customers)", "91"},
    {"SELECT Count(*) FROM (SELECT DISTINCTROW Customers.Country FROM Customers INNER JOIN Orders "
     "ON Customers.CustomerID = Orders.CustomerID)",
     "89"},
    {"SELECT Count(*) FROM (SELECT DISTINCTROW Country FROM Customers INNER JOIN Orders "
     "ON Customers.CustomerID = Orders.CustomerID)",
     "89"},
    {"SELECT Count(*) FROM (SELECT DISTINCTROW Customers.Country, Orders.ShipVia FROM Customers INNER JOIN "
     "Orders ON Customers.CustomerID = Orders.CustomerID)",
     "830"},
    {"SELECT Count(*) FROM (SELECT DISTINCT Customers.Country FROM Customers INNER JOIN Orders "
     "ON Customers.CustomerID = Orders.CustomerID)",
     "21"},
    // TOP keeps the rows tied with the last one: two products cost 9.5 (ranks 9 and 9), three cost 10
    // (ranks 12 to 14); 15 percent of 77 rows is 12 rows
    {"SELECT TOP 9 ProductName FROM Products ORDER BY UnitPrice, ProductName",
     "Geitost; Guaraná Fantástica; Konbu; Filo Mix; Tourtière; Rhönbräu Klosterbier; Tunnbröd; "
     "Teatime Chocolate Biscuits; Røgede sild"},
    {"SELECT Count(*) FROM (SELECT TOP 9 ProductName FROM Products ORDER BY UnitPrice)", "10"},
    {"SELECT Count(*) FROM (SELECT TOP 12 ProductName FROM Products ORDER BY UnitPrice)", "14"},
    {"SELECT Count(*) FROM (SELECT TOP 15 PERCENT ProductName FROM Products ORDER BY UnitPrice)", "14"},
    {"SELECT Count(*) FROM (SELECT TOP 9 ProductName FROM Products)", "9"},
    // An alias reused later in the select list and in ORDER BY
    {"SELECT TOP 2 UnitPrice * 2 AS Twice, Twice + 1 AS More, ProductName FROM Products "
     "ORDER BY More DESC",
     "527|528|Côte de Blaye; 247.58|248.58|Thüringer Rostbratwurst"},
    // Crosstabs: headings sorted with the Null pivot first as "<>", or in the order of the IN list
    {"TRANSFORM Count(*) SELECT ShipVia FROM Orders WHERE ShipCountry = 'UK' GROUP BY ShipVia "
     "PIVOT ShipRegion",
     "1|8|1|2; 2|9|8|6; 3|16|4|2"},
    {"TRANSFORM Count(*) SELECT ShipRegion FROM Orders WHERE ShipCountry = 'UK' GROUP BY ShipRegion "
     "PIVOT ShipVia IN (3, 1, 4)",
     "|16|8|; Essex|4|1|; Isle of Wight|2|2|"},
    {"TRANSFORM Count(*) SELECT ShipVia FROM Orders GROUP BY ShipVia PIVOT Year(OrderDate)",
     "1|31|124|94; 2|48|145|133; 3|42|122|91"},
    // Domain aggregates, with criteria written out or built from each row
    {"SELECT DLookup(\"CompanyName\", \"Customers\", \"CustomerID = 'ALFKI'\"), "
     "DCount(\"*\", \"Orders\", \"CustomerID = 'QUICK'\"), DSum(\"Freight\", \"Orders\", \"ShipVia = 1\"), "
     "DMax(\"UnitPrice\", \"Products\"), DLookup(\"CompanyName\", \"Customers\", \"CustomerID = 'NONE'\")",
     "Alfreds Futterkiste|28|16185.33|263.5|"},
    {"SELECT CustomerID, DCount(\"OrderID\", \"[Orders]\", \"CustomerID = '\" & CustomerID & \"'\") FROM "
     "Customers WHERE CustomerID IN ('ALFKI', 'FISSA', 'QUICK') ORDER BY CustomerID",
     "ALFKI|6; FISSA|0; QUICK|28"},
    // A derived table first inside a parenthesised join, and texts as Access saves them
    {"SELECT C.CustomerID, C.N, Customers.CompanyName, Employees.LastName FROM ((SELECT CustomerID, "
     "Count(*) AS N, Min(EmployeeID) AS E FROM Orders GROUP BY CustomerID) AS C INNER JOIN Customers ON "
     "C.CustomerID = Customers.CustomerID) INNER JOIN Employees ON C.E = Employees.EmployeeID "
     "WHERE C.CustomerID IN ('ALFKI', 'QUICK') ORDER BY C.CustomerID",
     "ALFKI|6|Alfreds Futterkiste|Davolio; QUICK|28|QUICK-Stop|Davolio"},
    {"SELECT City FROM Customers WHERE Country = 'Norway';\r\nUNION ALL SELECT City FROM Suppliers WHERE "
     "Country = 'Norway'",
     "Stavern; Sandvika"},
    {"SELECT Count(*) FROM (SELECT OrderID FROM Orders WHERE ShipVia = 1;) AS X", "249"},
    {"SELECT Count(*) FROM [SELECT OrderID FROM Orders WHERE ShipVia = 1]. AS X WITH OWNERACCESS OPTION;",
     "249"},
};

// Creates one test per kStatements entry under the prefix Nwind, each one labelled by PrintTo with
// its statement.
INSTANTIATE_TEST_SUITE_P(Nwind, NwindStatements, ::testing::ValuesIn(kStatements));

// Field names of a statement's result.
QStringList fieldNames(TADOConnection& connection, const QString& sql) {
    // Opens the statement on its own query object over the given connection and collects the
    // result's field names in order. Nothing here catches exceptions, so a failing statement
    // throws straight out of the calling test.
    TADOQuery query;
    query.SetConnection(&connection);
    query.SetSQLText(sql);
    query.Open();
    QStringList names;
    // Field indexes run from 0 to FieldCount() - 1, giving the result's column order.
    for (int i = 0; i < query.FieldCount(); ++i)
        names << query.Fields(i)->FieldName();
    return names;
}

// Field naming for * over a join: a name stays bare while only one table gives it, and takes a
// "Table." prefix once two tables share it.
TEST_F(NwindAccessSql, RepeatedFieldsOfAStarAreNamedByTheirTable) {
    const QStringList names =
        fieldNames(*connection, QStringLiteral("SELECT * FROM Shippers INNER JOIN Orders ON "
                                               "Shippers.ShipperID = Orders.ShipVia"));
    // The first four names are the three Shippers fields and then the first Orders field. This
    // shows * keeps the table order and each table's own field order, and that ShipperID and
    // ShipVia stay bare because their names differ.
    EXPECT_EQ(names.mid(0, 4), QStringList({"ShipperID", "CompanyName", "Phone", "OrderID"}));
    // With an alias, the prefix is the alias C rather than the table name. CompanyName appears
    // only in Customers, so it keeps its bare name.
    const QStringList both = fieldNames(
        *connection, QStringLiteral("SELECT C.*, Orders.* FROM Customers AS C INNER JOIN Orders ON "
                                    "C.CustomerID = Orders.CustomerID"));
    // The streamed list prints every name when the check fails, which shows what prefix was
    // actually used.
    EXPECT_TRUE(both.contains(QStringLiteral("C.CustomerID"))) << both.join(QLatin1Char(',')).toStdString();
    EXPECT_TRUE(both.contains(QStringLiteral("Orders.CustomerID")));
    EXPECT_TRUE(both.contains(QStringLiteral("CompanyName")));
    // Once both copies of CustomerID carry a prefix, no bare CustomerID remains.
    EXPECT_FALSE(both.contains(QStringLiteral("CustomerID")));
    // Duplicates listed explicitly are prefixed the same way. OrderID and CompanyName each come
    // from one table only, so they stay bare.
    EXPECT_EQ(fieldNames(*connection,
                         QStringLiteral("SELECT Orders.CustomerID, Customers.CustomerID, Orders.OrderID, "
                                        "CompanyName FROM Customers INNER JOIN Orders ON "
                                        "Customers.CustomerID = Orders.CustomerID")),
              QStringList({"Orders.CustomerID", "Customers.CustomerID", "OrderID", "CompanyName"}));
    // 830 joined rows, one per order. This matches 832 in the RIGHT OUTER JOIN case minus its two
    // customers without orders.
    EXPECT_EQ(queryRows(*connection, QStringLiteral("SELECT * FROM Customers INNER JOIN Orders ON "
                                                    "Customers.CustomerID = Orders.CustomerID"))
                  .size(),
              830);
}

// Crosstab columns after the row heading are named by the pivot values themselves.
TEST_F(NwindAccessSql, CrosstabColumnsAreNamedByTheirHeadings) {
    // Without an IN list the headings are sorted, and the Null ShipRegion is named "<>" and comes
    // before Essex and Isle of Wight.
    EXPECT_EQ(fieldNames(*connection, QStringLiteral("TRANSFORM Count(*) SELECT ShipVia FROM Orders WHERE "
                                                     "ShipCountry = 'UK' GROUP BY ShipVia PIVOT ShipRegion")),
              QStringList({"ShipVia", "<>", "Essex", "Isle of Wight"}));
    // With an IN list the columns follow the list order, 1996 before 1994, and a year not listed
    // (1995) gets no column.
    EXPECT_EQ(fieldNames(*connection,
                         QStringLiteral("TRANSFORM Sum(Freight) SELECT ShipVia FROM Orders GROUP BY "
                                        "ShipVia PIVOT Format(OrderDate, 'yyyy') IN ('1996', '1994')")),
              QStringList({"ShipVia", "1996", "1994"}));
}

// System tables are read-only tables that statements may read, as Access allows; they stay out of
// the table list. Counts from mdb-export of MSysObjects.
TEST_F(NwindAccessSql, SystemTablesCanBeRead) {
    // Going through run() turns a failure into an "error:" string, which makes the mismatch
    // readable.
    EXPECT_EQ(run(QStringLiteral("SELECT Count(*) FROM MSysObjects")), QStringLiteral("106"));
    // The lower-case name msysobjects still resolves to the system table, because table names are
    // matched without regard to case.
    EXPECT_EQ(run(QStringLiteral("SELECT Count(*) FROM msysobjects WHERE Type = 5 AND Name Not Like '~%'")),
              QStringLiteral("22"));
    // Left(Name, 4) <> 'MSys' drops the rows whose names start with MSys; ORDER BY Name with TOP 2
    // then gives the first two alphabetically.
    EXPECT_EQ(
        run(QStringLiteral("SELECT TOP 2 Name FROM MSysObjects WHERE Type = 1 AND Left(Name, 4) <> 'MSys' "
                           "ORDER BY Name")),
        QStringLiteral("Categories; Customers"));
    // Only checks that the two system tables link for Catalog, since no exact count is pinned. An
    // "error:" string converts to 0 with toInt(), so an error also fails this check.
    EXPECT_EQ(run(QStringLiteral("SELECT Count(*) FROM MSysObjects AS O INNER JOIN MSysQueries AS Q ON "
                                 "O.Id = Q.ObjectId WHERE O.Name = 'Catalog'"))
                      .toInt() > 0,
              true);
    // A missing MSys-style name gets the ordinary missing-table error.
    EXPECT_EQ(run(QStringLiteral("SELECT * FROM MSysNoSuch")),
              QStringLiteral("error: The database has no table named \"MSysNoSuch\"."));
    // TableNames() leaves the system tables out even though statements can read them.
    EXPECT_FALSE(connection->Engine().TableNames().contains(QStringLiteral("MSysObjects")));
    // Domain aggregates must reach system tables the same way FROM does, so both counts have to
    // agree.
    EXPECT_EQ(run(QStringLiteral("SELECT DCount('*', 'MSysObjects', 'Type = 5')")),
              run(QStringLiteral("SELECT Count(*) FROM MSysObjects WHERE Type = 5")));
}

// Access's General sort order: case ignored, accented letters beside their base letter.
TEST_F(NwindAccessSql, TextSortsInAccessGeneralOrder) {
    // Pâté sorts before Pavlova because â compares beside a, and then t precedes v. An ordinal
    // comparison would put â after every ASCII letter and make Pâté last.
    EXPECT_EQ(run(QStringLiteral("SELECT ProductName FROM Products WHERE ProductName Like 'P%' ORDER BY "
                                 "ProductName")),
              QStringLiteral("Pâté chinois; Pavlova; Perth Pasties"));
    // Århus falls after Anchorage because Å sorts beside A and then r follows n; Bräcke falls
    // between Boise and Brandenburg the same way. City < 'C' uses the same collation, which is why
    // Århus is included at all.
    EXPECT_EQ(run(QStringLiteral("SELECT DISTINCT City FROM Customers WHERE City < 'C' ORDER BY City")),
              QStringLiteral("Aachen; Albuquerque; Anchorage; Århus; Barcelona; Barquisimeto; Bergamo; "
                             "Berlin; Bern; Boise; Bräcke; Brandenburg; Bruxelles; Buenos Aires; Butte"));
    // Grouping keeps accented texts apart but joins texts that differ only in case; = does the same.
    EXPECT_EQ(
        run(QStringLiteral("SELECT Count(*) FROM (SELECT UCase(City) FROM Customers GROUP BY UCase(City))")),
        run(QStringLiteral("SELECT Count(*) FROM (SELECT City FROM Customers GROUP BY City)")));
    // Only 'århus' matches, since = ignores case but not accents. 'ARHUS' has no ring and matches
    // nothing, so the count is 1 rather than 2.
    EXPECT_EQ(run(QStringLiteral("SELECT Count(*) FROM Customers WHERE City = 'ARHUS' OR City = 'århus'")),
              QStringLiteral("1"));
}

TEST_F(NwindAccessSql, ErrorsNameTheirPlace) {
    // Reuses Statement as a plain pair of SQL text and expected run() output.
    const Statement cases[] = {
        {"SELECT * FORM Orders", "error: Syntax error in query near 'FORM' (line 1, column 10)"},
        {"SELECT * FROM Orders\nWHERE OrderDate > #1/2/1994",
         "error: Unterminated date in query near '#1/2/1994' (line 2, column 19)"},
        {"SELECT 'open FROM Orders",
         "error: Unterminated text in query near ''open FROM Orders' (line 1, column 8)"},
        {"SELECT [Order ID FROM Orders",
         "error: Unterminated name in brackets in query near '[Order ID FROM Orders' (line 1, column 8)"},
        {"SELECT * FROM Orders WHERE (OrderID = 1))",
         "error: Syntax error in query near ')' (line 1, column 41)"},
        // A name no field answers to is a parameter, as in Access.
        {"SELECT NoSuchColumn FROM Orders", "error: No value given for parameter [NoSuchColumn]."},
        {"SELECT * FROM [No Such Table]", "error: The database has no table named \"No Such Table\"."},
        {"SELECT NoSuchFunction(1) FROM Orders",
         "error: Undefined function 'NoSuchFunction' in expression: it is not a built-in Access function, so "
         "it "
         "is probably defined in the database's own code (VBA), which Quillwort does not run."},
        {"SELECT * INTO Copy FROM Orders", "error: Quillwort opens Access databases read-only; this "
                                           "statement would change data and was not run."},
    };
    // All cases share one EXPECT, so SCOPED_TRACE adds the statement to any failure and shows
    // which case broke.
    for (const Statement& c : cases) {
        SCOPED_TRACE(c.access);
        EXPECT_EQ(run(QString::fromUtf8(c.access)).toStdString(), c.expected);
    }
    // The connection stays usable after every error.
    EXPECT_EQ(run(QStringLiteral("SELECT Count(*) FROM Shippers")), QStringLiteral("3"));
}

// Wraps the literal 1 in a thousand pairs of parentheses. The check accepts either one value per
// Shippers row (three rows) or any error text, so it fails only on some other result or if run()
// never returns.
TEST_F(NwindAccessSql, DeepNestingGivesAResultOrAClearError) {
    QString deep = QStringLiteral("SELECT ");
    deep += QString(1000, QLatin1Char('('));
    deep += QLatin1Char('1');
    deep += QString(1000, QLatin1Char(')'));
    deep += QStringLiteral(" FROM Shippers");
    const QString result = run(deep);
    EXPECT_TRUE(result == QLatin1String("1; 1; 1") || result.startsWith(QLatin1String("error: ")))
        << result.toStdString();
}

// Uses a fresh connection instead of the shared one, so tables loaded by earlier tests are not
// counted. Only the tables the statement names, including those inside IN and EXISTS subqueries,
// may end up marked loaded.
TEST_F(NwindAccessSql, LoadsOnlyTheTablesAStatementReads) {
    // No empty check is needed here: SetUp has already skipped the test unless the shared
    // connection, and so the file, was found.
    const QString file = requireFixture("nwind.mdb");
    auto c = connectTo(file);
    AccessEngine& engine = c->Engine();
    queryRows(*c, QStringLiteral("SELECT Count(*) FROM Shippers WHERE ShipperID IN "
                                 "(SELECT ShipVia FROM Orders WHERE EXISTS (SELECT * FROM [Umsätze]))"));
    QStringList loaded;
    // EXPECT_EQ compares the lists in order, so loaded follows the order in which TableNames()
    // returns the names.
    for (const QString& name : engine.TableNames())
        if (engine.FindTable(name)->loaded)
            loaded << name;
    EXPECT_EQ(loaded, QStringList({"Orders", "Shippers", "Umsätze"}));
}

} // namespace

// Multi-value and attachment fields opened into their values through the hidden tables behind them;
// expected rows from mdb-export of Products and of its hidden "Supplier IDs" table.
TEST(Northwind2007AccessSql, MultiValueFieldsOpenIntoOneRowPerValue) {
    // This test does not use the fixture, so it checks for its own file, skips when it is missing,
    // and frees its connection when the test ends.
    const QString file = requireFixture("northwind2007.accdb");
    if (file.isEmpty())
        GTEST_SKIP() << "northwind2007.accdb missing";
    auto connection = connectTo(file);
    // The same flattening as NwindAccessSql::run, written here because that helper is a member of
    // the fixture class.
    auto run = [&](const char* sql) {
        try {
            return queryRows(*connection, QString::fromUtf8(sql)).join(QStringLiteral("; "));
        } catch (const Exception& e) {
            return QStringLiteral("error: ") + e.Message();
        }
    };
    // .Value gives one row per stored value, so product 14 with two suppliers yields two rows;
    // ORDER BY 1 fixes their order.
    EXPECT_EQ(run("SELECT Products.[Supplier IDs].Value FROM Products WHERE Products.ID = 14 ORDER BY 1"),
              QStringLiteral("2; 6"));
    // Opening the values gives 50 rows over the 45 products counted next, so products with several
    // suppliers add rows.
    EXPECT_EQ(run("SELECT Count(*) FROM (SELECT P.ID, P.[Supplier IDs].Value FROM Products AS P)"),
              QStringLiteral("50"));
    EXPECT_EQ(run("SELECT Count(*) FROM Products"), QStringLiteral("45"));
    // The two counts being equal means that filtering on one supplier value yields at most one row
    // per product.
    EXPECT_EQ(run("SELECT Count(*) FROM Products WHERE Products.[Supplier IDs].Value = 6"),
              run("SELECT Count(*) FROM (SELECT DISTINCT P.ID FROM Products AS P WHERE P.[Supplier "
                  "IDs].Value = 6)"));
    // No employee has an attachment: each comes once, with Null file names.
    EXPECT_EQ(
        run("SELECT Count(*), Count(FileName) FROM (SELECT Employees.Attachments.FileName AS FileName FROM "
            "Employees)"),
        QStringLiteral("9|0"));
    // .Value on an ordinary field is an error that names both the table and the field.
    EXPECT_EQ(
        run("SELECT Products.[Product Name].Value FROM Products"),
        QStringLiteral("error: [Products].[Product Name] is not a multi-value or attachment field, so it has "
                       "no .Value."));
    // Opened directly rather than through run(), because the check is on the field name. That name
    // is "Supplier IDs.Value", without the table prefix.
    TADOQuery query;
    query.SetConnection(connection.get());
    query.SetSQLText(QStringLiteral("SELECT Products.[Supplier IDs].Value FROM Products"));
    query.Open();
    EXPECT_EQ(query.Fields(0)->FieldName(), QStringLiteral("Supplier IDs.Value"));
}
