// Access statements run on small tables built here, shaped as the data engine stores them:
// text with the case-blind collation, Booleans as -1/0, dates as ISO text.
#include "test_jetsql_support.h"

#include <gtest/gtest.h>

using jettest::Db;

namespace {

// Each test gets a new fixture object, so SetUp rebuilds every table in a fresh Db. Rows inserted
// by one test, such as the extra Orders below, never reach another test.
class JetSqlRun : public ::testing::Test {
protected:
    void SetUp() override {
        // The JETTEXT collation on text columns gives the case-blind matches that cases like
        // CustomerID = 'tomsp' finding TOMSP depend on.
        db.exec("CREATE TABLE Categories (CategoryID INTEGER, CategoryName TEXT COLLATE JETTEXT)");
        db.exec("INSERT INTO Categories VALUES (1,'Beverages'),(2,'Condiments'),(3,'Seafood')");
        db.exec(
            "CREATE TABLE Products (ProductID INTEGER, ProductName TEXT COLLATE JETTEXT, CategoryID INTEGER,"
            " UnitPrice REAL, Discontinued INTEGER)");
        // Product 6, ÉCLAIR, has Null CategoryID and UnitPrice. It is the row behind the LEFT JOIN
        // Null, the Null row heading in crosstabs and the Is Not Null filters. Discontinued is -1
        // for Chang and ÉCLAIR only.
        db.exec("INSERT INTO Products VALUES (1,'Chai',1,18.0,0),(2,'Chang',1,19.0,-1),(3,'Aniseed "
                "Syrup',2,10.0,0),"
                "(4,'Ikura',3,31.0,0),(5,'Château Lafite',1,263.5,0),(6,'ÉCLAIR',NULL,NULL,-1)");
        db.exec("CREATE TABLE Orders (OrderID INTEGER, CustomerID TEXT COLLATE JETTEXT, EmployeeID INTEGER,"
                " OrderDate TEXT, Freight REAL, ShipRegion TEXT COLLATE JETTEXT)");
        // Dates are stored as "YYYY-MM-DD HH:MM:SS" text. Only 10250 has a ShipRegion, which is
        // why Count(ShipRegion) gives 1 against Count(*) giving 4.
        db.exec("INSERT INTO Orders VALUES (10248,'VINET',1,'1996-07-04 00:00:00',32.38,NULL),"
                "(10249,'TOMSP',2,'1996-07-05 00:00:00',11.61,NULL),"
                "(10250,'HANAR',1,'1996-07-08 00:00:00',65.83,'RJ'),"
                "(10300,'MAGAA',2,'1996-09-09 00:00:00',17.68,NULL)");
        db.exec("CREATE TABLE [Order Details] (OrderID INTEGER, ProductID INTEGER, UnitPrice REAL,"
                " Quantity INTEGER, Discount REAL)");
        // Only the two 10250 lines carry a discount. Their subtotal is 7.7*10*0.85 = 65.45 plus
        // 42.4*35*0.85 = 1261.4, giving 1326.85; for 10248 it is 14*12 + 9.8*10 = 266.
        db.exec("INSERT INTO [Order Details] VALUES (10248,1,14.0,12,0),(10248,2,9.8,10,0),"
                "(10249,4,18.6,9,0),(10250,1,7.7,10,0.15),(10250,3,42.4,35,0.15),(10300,5,15.2,2,0)");
        db.exec("CREATE TABLE Employees (EmployeeID INTEGER, FirstName TEXT COLLATE JETTEXT,"
                " LastName TEXT COLLATE JETTEXT)");
        // Janet's LastName is Null, so & concatenation gives "Janet " with a trailing space.
        db.exec("INSERT INTO Employees VALUES (1,'Nancy','Davolio'),(2,'Andrew','Fuller'),(3,'Janet',NULL)");
        // A non-ASCII table name, queried both in brackets and bare.
        db.exec("CREATE TABLE [Umsätze] (OrderID INTEGER, Betrag REAL)");
        db.exec("INSERT INTO [Umsätze] VALUES (1, 10.5), (2, 20)");
    }
    // Recreated with each fixture object, so every test starts from the rows inserted above.
    Db db;
};

// In expected texts, fields within a row are separated by "|", Null appears as the word Null, and
// Booleans appear as -1 or 0.
struct Case {
    const char* access;
    const char* expected; // rows joined by "; "
};

// Lets gtest label each parameterised case with its statement text.
void PrintTo(const Case& c, std::ostream* os) {
    *os << c.access;
}

class JetSqlCases : public JetSqlRun, public ::testing::WithParamInterface<Case> {};

TEST_P(JetSqlCases, GivesAccessResult) {
    const Case& c = GetParam();
    const QStringList rows = db.rows(QString::fromUtf8(c.access));
    // lastSql is streamed on failure to show the SQL the Db last ran for this case.
    EXPECT_EQ(rows.join(QStringLiteral("; ")).toStdString(), c.expected) << db.lastSql.toStdString();
}

const Case kStatements[] = {
    // Select list, aliases, stars
    {"SELECT ProductName FROM Products WHERE ProductID = 1", "Chai"},
    {"SELECT [Products].[ProductName] AS [Name] FROM [Products] WHERE [ProductID] <= 2 ORDER BY 1",
     "Chai; Chang"},
    {"SELECT Products!ProductName FROM Products WHERE Products!ProductID=2", "Chang"},
    {"SELECT Categories.* FROM Categories WHERE CategoryID = 3", "3|Seafood"},
    {"SELECT * FROM Categories ORDER BY CategoryID DESC", "3|Seafood; 2|Condiments; 1|Beverages"},
    {"SELECT DISTINCT EmployeeID FROM Orders ORDER BY EmployeeID", "1; 2"},
    {"SELECT DISTINCTROW EmployeeID FROM Orders WHERE OrderID = 10248", "1"},
    {"SELECT TOP 2 ProductName FROM Products ORDER BY UnitPrice DESC", "Château Lafite; Ikura"},
    {"SELECT TOP 50 PERCENT ProductName FROM Products WHERE UnitPrice Is Not Null ORDER BY UnitPrice",
     "Aniseed Syrup; Chai; Chang"},
    {"SELECT TOP 10 PERCENT ProductID FROM Products ORDER BY ProductID", "1"},
    // Operators and precedence
    {"SELECT 2 + 3 * 4, 2 ^ 3 ^ 2, -2 ^ 2, 7 \\ 2, 7 Mod 3, -7 Mod 3, 10 / 4", "14|64.0|-4.0|3|1|-1|2.5"},
    {"SELECT 1 + 2 & 3 + 4, 1.5 & '', 2 ^ 2 & ''", "37|1.5|4"},
    {"SELECT 5.5 \\ 2, 6.5 \\ 2, 2.5 Mod 2", "3|3|0"},
    {"SELECT 'ab' + 'cd', 'ab' + Null, 'ab' & Null, Null & Null, 1 + '2'", "abcd|Null|ab|Null|3.0"},
    {"SELECT 3 > 2, 3 < 2, Not (3 > 2), True, False, Yes, Off", "-1|0|0|-1|0|-1|0"},
    {"SELECT True Xor False, True Xor True, True Eqv False, False Imp False, True Imp False", "-1|0|0|-1|0"},
    {"SELECT 1 = 1 And 2 = 2 Or 1 = 2", "-1"},
    {"SELECT 'abc' = 'ABC', 'a' < 'B', 'ä' = 'Ä'", "-1|-1|-1"},
    {"SELECT #7/4/1996#, #1996-07-04 13:00#, #13:30#, #4-Jul-96#, #July 4, 1996 1:05 PM#",
     "1996-07-04 00:00:00|1996-07-04 13:00:00|1899-12-30 13:30:00|1996-07-04 00:00:00|1996-07-04 13:05:00"},
    {"SELECT \"say \"\"hi\"\"\" & 'it''s', &H1F, .5 + 1.", "say \"hi\"it's|31|1.5"},
    {"SELECT OrderID FROM Orders WHERE OrderDate Between #7/1/1996# And #7/5/1996# ORDER BY OrderID",
     "10248; 10249"},
    {"SELECT OrderID FROM Orders WHERE OrderDate >= #7/5/1996# And OrderDate < #7/31/1996#", "10249; 10250"},
    {"SELECT OrderID FROM Orders WHERE OrderID Not Between 10249 And 10299", "10248; 10300"},
    {"SELECT OrderID FROM Orders WHERE CustomerID In ('vinet', 'hanar') ORDER BY OrderID", "10248; 10250"},
    {"SELECT OrderID FROM Orders WHERE CustomerID Not In ('VINET','HANAR','TOMSP')", "10300"},
    {"SELECT OrderID FROM Orders WHERE ShipRegion Is Null AND Not CustomerID = 'vinet'", "10249; 10300"},
    {"SELECT CustomerID FROM Orders WHERE CustomerID = 'tomsp'", "TOMSP"},
    // Like with Access's wildcards
    {"SELECT ProductName FROM Products WHERE ProductName Like 'Ch%' ORDER BY ProductID",
     "Chai; Chang; Château Lafite"},
    {"SELECT ProductName FROM Products WHERE ProductName Like 'c_a_' ORDER BY 1", "Chai"},
    {"SELECT ProductName FROM Products WHERE ProductName Like '[a-c]%' ORDER BY 1",
     "Aniseed Syrup; Chai; Chang; Château Lafite"},
    {"SELECT ProductName FROM Products WHERE ProductName Like '[!a-c]%' ORDER BY 1", "ÉCLAIR; Ikura"},
    {"SELECT ProductName FROM Products WHERE ProductName Like 'é%' OR ProductName Like '%TEAU%' ORDER BY 1",
     "Château Lafite; ÉCLAIR"},
    {"SELECT ProductName FROM Products WHERE ProductName Not Like '%I%'", "Chang"},
    {"SELECT 'a*b' Like 'a*b', 'axb' Like 'a*b', '50%' Like '50[%]', Null Like 'a'", "-1|0|-1|Null"},
    // Booleans
    {"SELECT ProductName FROM Products WHERE Discontinued = True ORDER BY 1", "Chang; ÉCLAIR"},
    {"SELECT ProductName FROM Products WHERE Discontinued ORDER BY 1", "Chang; ÉCLAIR"},
    {"SELECT Count(*) FROM Products WHERE Not Discontinued", "4"},
    // Joins
    {"SELECT Products.ProductName, Categories.CategoryName FROM Categories INNER JOIN Products ON "
     "Categories.CategoryID = Products.CategoryID WHERE Products.ProductID < 4 ORDER BY Products.ProductID",
     "Chai|Beverages; Chang|Beverages; Aniseed Syrup|Condiments"},
    {"SELECT P.ProductName, C.CategoryName FROM Products AS P LEFT JOIN Categories AS C ON P.CategoryID = "
     "C.CategoryID WHERE P.ProductID = 6",
     "ÉCLAIR|Null"},
    {"SELECT C.CategoryName, P.ProductName FROM Products P RIGHT OUTER JOIN Categories C ON P.CategoryID = "
     "C.CategoryID AND P.UnitPrice > 100 ORDER BY C.CategoryID",
     "Beverages|Château Lafite; Condiments|Null; Seafood|Null"},
    {"SELECT Orders.OrderID, Products.ProductName FROM (Orders INNER JOIN [Order Details] ON Orders.OrderID "
     "= "
     "[Order Details].OrderID) INNER JOIN Products ON [Order Details].ProductID = Products.ProductID "
     "WHERE Orders.CustomerID = 'VINET' ORDER BY Products.ProductName",
     "10248|Chai; 10248|Chang"},
    {"SELECT Orders.OrderID, Products.ProductName FROM Orders INNER JOIN ([Order Details] INNER JOIN "
     "Products ON "
     "[Order Details].ProductID = Products.ProductID) ON Orders.OrderID = [Order Details].OrderID "
     "WHERE Orders.OrderID = 10249",
     "10249|Ikura"},
    {"SELECT Count(*) FROM Orders, Employees WHERE Orders.EmployeeID = Employees.EmployeeID", "4"},
    // Grouping
    {"SELECT EmployeeID, Count(*) AS N, Sum(Freight) FROM Orders GROUP BY EmployeeID HAVING Count(*) > 1 "
     "ORDER BY EmployeeID",
     "1|2|98.21; 2|2|29.29"},
    {"SELECT OrderID, Sum(CCur([UnitPrice]*[Quantity]*(1-[Discount])/100)*100) AS Subtotal FROM [Order "
     "Details] "
     "GROUP BY OrderID ORDER BY OrderID",
     "10248|266.0; 10249|167.4; 10250|1326.85; 10300|30.4"},
    {"SELECT Year(OrderDate) AS Y, Month(OrderDate), Count(*) FROM Orders GROUP BY Year(OrderDate), "
     "Month(OrderDate) ORDER BY 2",
     "1996|7|3; 1996|9|1"},
    {"SELECT First(ProductName), Last(ProductName), Min(UnitPrice), Max(UnitPrice), Avg(UnitPrice) FROM "
     "(SELECT * FROM Products WHERE ProductID <= 3 ORDER BY ProductID)",
     "Chai|Aniseed Syrup|10.0|19.0|15.6666666666667"},
    {"SELECT StDev(Quantity), StDevP(Quantity), Var(Quantity), VarP(Quantity) FROM [Order Details] WHERE "
     "OrderID = 10248",
     "1.4142135623731|1.0|2.0|1.0"},
    {"SELECT Count(ShipRegion), Count(*) FROM Orders", "1|4"},
    {"SELECT Count(*) FROM Products GROUP BY ProductName = 'CHAI' ORDER BY 1", "1; 5"},
    // Unions and subqueries
    {"SELECT CategoryName FROM Categories WHERE CategoryID = 1 UNION SELECT ProductName FROM Products WHERE "
     "ProductID = 4 ORDER BY CategoryName",
     "Beverages; Ikura"},
    {"SELECT CategoryID FROM Categories UNION ALL SELECT CategoryID FROM Products WHERE ProductID < 3 ORDER "
     "BY "
     "Categories.CategoryID",
     "1; 1; 1; 2; 3"},
    {"(SELECT TOP 1 OrderID FROM Orders ORDER BY OrderID DESC) UNION (SELECT TOP 1 OrderID FROM Orders ORDER "
     "BY "
     "OrderID)",
     "10248; 10300"},
    {"SELECT ProductName FROM Products WHERE UnitPrice > (SELECT Avg(UnitPrice) FROM Products)",
     "Château Lafite"},
    {"SELECT ProductName FROM Products WHERE CategoryID In (SELECT CategoryID FROM Categories WHERE "
     "CategoryName "
     "Like 'S%')",
     "Ikura"},
    {"SELECT CategoryName FROM Categories AS C WHERE NOT EXISTS (SELECT * FROM Products P WHERE P.CategoryID "
     "= "
     "C.CategoryID AND P.UnitPrice > 15)",
     "Condiments"},
    {"SELECT T.N FROM (SELECT Count(*) AS N FROM Products) AS T", "6"},
    {"SELECT (SELECT Max(OrderID) FROM Orders) - 10000", "300"},
    {"SELECT Sum(Betrag) FROM [Umsätze]", "30.5"},
    {"SELECT Sum(Betrag) FROM Umsätze WHERE Umsätze.OrderID = 1", "10.5"},
    // Functions
    {"SELECT [FirstName] & \" \" & [LastName] FROM Employees ORDER BY EmployeeID",
     "Nancy Davolio; Andrew Fuller; Janet "},
    {"SELECT IIf(UnitPrice > 20, 'dear', 'cheap') FROM Products WHERE ProductID In (1, 4, 6) ORDER BY "
     "ProductID",
     "cheap; dear; cheap"},
    {"SELECT Nz(ShipRegion, '-'), Nz(ShipRegion) & '|' FROM Orders WHERE OrderID In (10248, 10250) ORDER BY "
     "1",
     "-||; RJ|RJ|"},
    {"SELECT Switch(UnitPrice < 15, 'low', UnitPrice < 50, 'mid'), Choose(CategoryID, 'B', 'C', 'S') FROM "
     "Products WHERE ProductID In (1, 3, 5) ORDER BY ProductID",
     "mid|B; low|C; Null|B"},
    {"SELECT IsNull(ShipRegion), IsNull(CustomerID) FROM Orders WHERE OrderID = 10248", "-1|0"},
    // Partition: both sides as wide as stop has characters, plus one
    {"SELECT Partition(267, 0, 500, 50), Partition(-5, 0, 500, 50), Partition(501, 0, 500, 50), "
     "Partition(500, 0, 500, 50), Partition(5, 0, 9, 1), Partition(Null, 0, 9, 1)",
     " 250: 299|    :  -1| 501:    | 500: 500| 5: 5|Null"},
    {"SELECT Partition(UnitPrice, 0, 100, 20) AS Band, Count(*) FROM Products WHERE UnitPrice Is Not Null "
     "GROUP BY Partition(UnitPrice, 0, 100, 20) ORDER BY 1",
     "   0:  19|3;   20:  39|1;  101:    |1"},
    // ALike reads % and _ as wildcards, never * and ?
    {"SELECT 'abc' ALike 'a%', 'abc' ALike 'a_c', 'abc' ALike 'a*', 'a*c' ALike 'a*c', 'abc' Not ALike 'b%'",
     "-1|-1|0|-1|-1"},
    // Aliases named by later expressions of the list and by ORDER BY; an alias never names itself
    {"SELECT UnitPrice AS P, P * 2 AS Twice, Twice + P AS Thrice FROM Products WHERE ProductID = 1",
     "18.0|36.0|54.0"},
    {"SELECT ProductName, UnitPrice * -1 AS Cheapest FROM Products WHERE UnitPrice Is Not Null "
     "ORDER BY Cheapest",
     "Château Lafite|-263.5; Ikura|-31.0; Chang|-19.0; Chai|-18.0; Aniseed Syrup|-10.0"},
    {"SELECT UnitPrice * 2 AS UnitPrice FROM Products WHERE ProductID = 1", "36.0"},
    // ... and by earlier ones, as real saved queries do
    {"SELECT Total - P AS Rest, UnitPrice AS P, P * 3 AS Total FROM Products WHERE ProductID = 1",
     "36.0|18.0|54.0"},
    // The old form of a derived table, and the owner-access option
    {"SELECT X.ProductName FROM [SELECT ProductName FROM Products WHERE ProductID = 4]. AS X "
     "WITH OWNERACCESS OPTION;",
     "Ikura"},
    {"SELECT ProductName FROM Products WHERE ProductID = 4 WITH OWNERACCESS OPTION", "Ikura"},
    // TOP ties over an alias and over groups
    {"SELECT T.EmployeeID, T.N FROM (SELECT TOP 1 EmployeeID, Count(*) AS N FROM Orders GROUP BY EmployeeID "
     "ORDER BY N DESC) AS T ORDER BY T.EmployeeID",
     "1|2; 2|2"},
    {"SELECT TOP 1 CategoryID FROM Products WHERE CategoryID Is Not Null ORDER BY CategoryID", "1; 1; 1"},
    {"SELECT TOP 50 PERCENT ProductID FROM Products WHERE CategoryID Is Not Null ORDER BY CategoryID",
     "1; 2; 5"},
    {"SELECT TOP 1 CategoryID FROM Products WHERE CategoryID Is Not Null ORDER BY 1", "1"},
    // A crosstab with a Null row heading and a listed heading no row has
    {"TRANSFORM Sum(UnitPrice) SELECT CategoryID FROM Products GROUP BY CategoryID PIVOT Discontinued "
     "IN (0, -1, 1)",
     "Null|Null|Null|Null; 1|281.5|19.0|Null; 2|10.0|Null|Null; 3|31.0|Null|Null"},
    {"TRANSFORM Nz(Count(*), 0) & '' SELECT CategoryID FROM Products GROUP BY CategoryID PIVOT Discontinued",
     "Null|1|0; 1|1|2; 2|0|1; 3|0|1"},
    {"TRANSFORM Count(ProductID) SELECT CategoryID, Count(*) AS Total FROM Products GROUP BY CategoryID "
     "PIVOT Left(ProductName, 1)",
     "Null|1|Null|Null|1|Null; 1|3|Null|3|Null|Null; 2|1|1|Null|Null|Null; 3|1|Null|Null|Null|1"},
};

// One test per kStatements entry of this file; this array is separate from the one in the nwind
// tests.
INSTANTIATE_TEST_SUITE_P(Statements, JetSqlCases, ::testing::ValuesIn(kStatements));

// Adds an order for employee 3 whose region is a lower-case 'rj', so the headings must merge 'rj'
// and 'RJ'.
TEST_F(JetSqlRun, CrosstabHeadingsAreSortedValuesWithNullAsAngles) {
    db.exec("INSERT INTO Orders VALUES (10301,'vinet',3,'1996-09-10 00:00:00',1.5,'rj')");
    // columns() gives the result's field names. The Null region is named "<>" and sorts before RJ.
    EXPECT_EQ(
        db.columns(QStringLiteral("TRANSFORM Count(*) SELECT EmployeeID FROM Orders GROUP BY EmployeeID "
                                  "PIVOT ShipRegion")),
        QStringList({"EmployeeID", "<>", "RJ"}));
    // Headings group as GROUP BY does: 'rj' and 'RJ' are one heading.
    EXPECT_EQ(db.rows(QStringLiteral("TRANSFORM Count(*) SELECT EmployeeID FROM Orders GROUP BY EmployeeID "
                                     "PIVOT ShipRegion")),
              QStringList({"1|1|1", "2|2|Null", "3|Null|1"}));
    // IN list values become column names as their text forms, in list order: the number 1997, the
    // text "1996", and the date in the stored ISO form.
    EXPECT_EQ(
        db.columns(QStringLiteral("TRANSFORM Count(*) SELECT EmployeeID FROM Orders GROUP BY EmployeeID "
                                  "PIVOT Year(OrderDate) IN (1997, \"1996\", #7/4/1996#)")),
        QStringList({"EmployeeID", "1997", "1996", "1996-07-04 00:00:00"}));
}

// The added employee 4, also named Nancy, gets one order, which makes five orders spread over
// employees 1, 2 and 4.
TEST_F(JetSqlRun, DistinctRowComparesWholeRecordsOfTheTablesThatGiveFields) {
    // Two employees share a first name; each still comes once per record, not once per name.
    db.exec("INSERT INTO Employees VALUES (4,'Nancy','Other')");
    db.exec("INSERT INTO Orders VALUES (10301,'VINET',4,'1996-09-10 00:00:00',1.5,NULL)");
    // A shared FROM and ORDER BY tail, appended to each select list below.
    const QString join = QStringLiteral(
        " FROM Employees INNER JOIN Orders ON Employees.EmployeeID = Orders.EmployeeID ORDER BY FirstName");
    // FirstName comes only from Employees, so DISTINCTROW keeps one row per Employees record that
    // has orders: Andrew, Nancy (1) and Nancy (4). DISTINCT merges the two Nancys into one row.
    EXPECT_EQ(db.rows(QStringLiteral("SELECT DISTINCTROW FirstName") + join),
              QStringList({"Andrew", "Nancy", "Nancy"}));
    EXPECT_EQ(db.rows(QStringLiteral("SELECT DISTINCT FirstName") + join), QStringList({"Andrew", "Nancy"}));
    // Without either keyword, the join gives one row per order, five in all.
    EXPECT_EQ(db.rows(QStringLiteral("SELECT FirstName") + join).size(), 5);
    // Employees.* also draws only on Employees, so the result is the same three records.
    EXPECT_EQ(db.rows(QStringLiteral("SELECT DISTINCTROW Employees.* ") + join).size(), 3);
    // Fields of both tables: every row is a distinct pair of records.
    EXPECT_EQ(db.rows(QStringLiteral("SELECT DISTINCTROW FirstName, OrderID") + join).size(), 5);
    // One table: DISTINCTROW changes nothing.
    EXPECT_EQ(db.rows(QStringLiteral("SELECT DISTINCTROW EmployeeID FROM Orders")).size(), 5);
}

// Each domain function reads its table with the criteria text as a filter. An empty domain gives 0
// for DCount and Null for DSum. DAvg over category 1 is (18 + 19 + 263.5) / 3 = 100.1666…, and
// DCount('CategoryID') gives 5 because ÉCLAIR's Null is skipped.
TEST_F(JetSqlRun, DomainAggregatesReadTheirDomainWithItsCriteria) {
    // A local pair of statement and expected text, shaped like Case.
    const struct {
        const char* access;
        const char* expected;
    } cases[] = {
        {"SELECT DLookup('ProductName', 'Products', 'ProductID = 4')", "Ikura"},
        {"SELECT DLookup('[FirstName] & \" \" & [LastName]', '[Employees]', 'EmployeeID = 2')",
         "Andrew Fuller"},
        {"SELECT DCount('*', 'Products'), DCount('CategoryID', 'Products'), DCount('*', 'Products', 'False')",
         "6|5|0"},
        {"SELECT DSum('Freight', 'Orders', 'EmployeeID = 1'), DAvg('UnitPrice', 'Products', 'CategoryID = "
         "1')",
         "98.21|100.166666666667"},
        {"SELECT DMin('OrderDate', 'Orders'), DMax('ProductName', 'Products', \"ProductName Like 'C%'\")",
         "1996-07-04 00:00:00|Château Lafite"},
        {"SELECT DFirst('ProductName', 'Products'), DLast('ProductName', 'Products')", "Chai|ÉCLAIR"},
        {"SELECT DSum('Freight', 'Orders', 'False')", "Null"},
        // Criteria built from each row, and a domain aggregate inside another's criteria
        {"SELECT CategoryName, DCount('*', 'Products', 'CategoryID = ' & CategoryID) FROM Categories "
         "ORDER BY CategoryID",
         "Beverages|3; Condiments|1; Seafood|1"},
        {"SELECT DLookup('CategoryName', 'Categories', 'CategoryID = DLookup(\"CategoryID\", \"Products\", "
         "\"ProductID = 3\")')",
         "Condiments"},
        // Errors name the function
        {"SELECT DLookup('x', 'NoTable')", "error: DLookup: no such table: NoTable"},
        {"SELECT DLookup('ProductName', 'Products', 'ProductID = ')",
         "error: DLookup: Syntax error in query: incomplete statement (line 1, column 56)"},
        {"SELECT DLookup(Null, 'Products')", "error: Invalid use of Null in DLookup"},
    };
    // SCOPED_TRACE labels each failure with its statement, because all cases share one EXPECT.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.access);
        // There is no try/catch here, so the expected "error:" texts must come back from db.rows
        // as the row text itself.
        EXPECT_EQ(db.rows(QString::fromUtf8(c.access)).join(QStringLiteral("; ")).toStdString(), c.expected);
    }
}

} // namespace
