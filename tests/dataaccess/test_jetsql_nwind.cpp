// Access statements run through the whole engine over nwind.mdb. Expected rows were worked out from
// the data itself (exported with the mdbtools tools and counted apart from Quillwort).
#include "DataAccessTestSupport.h"

#include "dataaccess/AccessEngine.h"
#include "platform/Exception.h"

#include <gtest/gtest.h>

using namespace qwtest;

namespace {

class NwindAccessSql : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        const QString file = requireFixture("nwind.mdb");
        if (!file.isEmpty())
            connection = connectTo(file).release();
    }
    static void TearDownTestSuite() {
        delete connection;
        connection = nullptr;
    }
    void SetUp() override {
        if (!connection)
            GTEST_SKIP() << "nwind.mdb missing";
    }
    static QString run(const QString& sql) {
        try {
            return queryRows(*connection, sql).join(QStringLiteral("; "));
        } catch (const Exception& e) {
            return QStringLiteral("error: ") + e.Message();
        }
    }
    static TADOConnection* connection;
};

TADOConnection* NwindAccessSql::connection = nullptr;

struct Statement {
    const char* access;
    const char* expected; // rows joined by "; ", fields by "|"
};

void PrintTo(const Statement& s, std::ostream* os) {
    *os << s.access;
}

class NwindStatements : public NwindAccessSql, public ::testing::WithParamInterface<Statement> {};

TEST_P(NwindStatements, GiveTheRowsAccessGives) {
    EXPECT_EQ(run(QString::fromUtf8(GetParam().access)).toStdString(), GetParam().expected);
}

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
};

INSTANTIATE_TEST_SUITE_P(Nwind, NwindStatements, ::testing::ValuesIn(kStatements));

TEST_F(NwindAccessSql, ErrorsNameTheirPlace) {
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
        {"SELECT NoSuchFunction(1) FROM Orders", "error: Undefined function 'NoSuchFunction' in expression."},
        {"TRANSFORM Count(*) SELECT ShipVia FROM Orders GROUP BY ShipVia PIVOT Year(OrderDate)",
         "error: Crosstab queries (TRANSFORM ... PIVOT) are not supported."},
        {"SELECT * INTO Copy FROM Orders", "error: Quillwort opens Access databases read-only; this "
                                           "statement would change data and was not run."},
    };
    for (const Statement& c : cases) {
        SCOPED_TRACE(c.access);
        EXPECT_EQ(run(QString::fromUtf8(c.access)).toStdString(), c.expected);
    }
    // The connection stays usable after every error.
    EXPECT_EQ(run(QStringLiteral("SELECT Count(*) FROM Shippers")), QStringLiteral("3"));
}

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

TEST_F(NwindAccessSql, LoadsOnlyTheTablesAStatementReads) {
    const QString file = requireFixture("nwind.mdb");
    auto c = connectTo(file);
    AccessEngine& engine = c->Engine();
    queryRows(*c, QStringLiteral("SELECT Count(*) FROM Shippers WHERE ShipperID IN "
                                 "(SELECT ShipVia FROM Orders WHERE EXISTS (SELECT * FROM [Umsätze]))"));
    QStringList loaded;
    for (const QString& name : engine.TableNames())
        if (engine.FindTable(name)->loaded)
            loaded << name;
    EXPECT_EQ(loaded, QStringList({"Orders", "Shippers", "Umsätze"}));
}

} // namespace
