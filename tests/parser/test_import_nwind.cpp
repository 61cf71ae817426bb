// Import then generation over the Northwind sample database: the generated Access SQL returns the
// rows of the statement it came from.
#include "common/Fixtures.h"
#include "common/NwindFixture.h"
#include "dataaccess/TADOConnection.h"
#include "dataaccess/TADOQuery.h"
#include "dataaccess/TField.h"
#include "parser/TatSqlParser.h"
#include "querymodel/TatMetaSQL.h"

#include <QLocale>
#include <algorithm>
#include <gtest/gtest.h>
#include <memory>

namespace {

// Adds nothing to the shared Northwind fixture; it only gives the suite its own name.
class ImportNorthwind : public qwtest::NwindTest {};

// One statement for the round trip. ordered decides whether rows must match in sequence or only as
// the same collection.
struct RoundTrip {
    const char* sql;
    bool ordered; // the statement fixes the order of its rows
};

// The statements cover both outer join sides, nested joins, a join on two conditions, and
// aggregates with and without aliases. They also cover AND/OR precedence, parentheses,
// sub-selects, bracketed names with spaces or non-ASCII letters, and a self-join. true marks an
// ORDER BY that fixes the row order, or a result of a single row.
const RoundTrip kStatements[] = {
    {"SELECT * FROM Shippers ORDER BY ShipperID", true},
    {"SELECT DISTINCT Country FROM Customers ORDER BY Country", true},
    {"SELECT c.CompanyName, c.City AS Town FROM Customers c WHERE c.Country = 'Germany' ORDER BY "
     "c.CompanyName",
     true},
    {"SELECT ProductName, UnitPrice * 2 AS Twice, 1 FROM Products WHERE UnitPrice > 50", false},
    {"SELECT o.OrderID, c.CompanyName FROM Orders o INNER JOIN Customers c ON o.CustomerID = c.CustomerID "
     "WHERE o.ShipCountry = 'France' ORDER BY o.OrderID",
     true},
    {"SELECT c.CustomerID, o.OrderID FROM Customers c LEFT JOIN Orders o ON c.CustomerID = o.CustomerID "
     "WHERE o.OrderID IS NULL",
     false},
    {"SELECT c.CustomerID, o.OrderID FROM Orders o RIGHT JOIN Customers c ON c.CustomerID = o.CustomerID "
     "WHERE o.OrderID IS NULL",
     false},
    {"SELECT o.OrderID, c.CompanyName, e.LastName FROM (Orders o INNER JOIN Customers c ON "
     "o.CustomerID = c.CustomerID) INNER JOIN Employees e ON o.EmployeeID = e.EmployeeID "
     "WHERE o.Freight > 500 ORDER BY o.OrderID",
     true},
    {"SELECT od.OrderID, p.ProductName FROM [Order Details] od INNER JOIN Products p ON "
     "od.ProductID = p.ProductID AND od.UnitPrice = p.UnitPrice WHERE od.Quantity >= 100",
     false},
    {"SELECT c.Country, COUNT(o.OrderID) AS Orders, SUM(o.Freight), MAX(o.Freight), COUNT(*) FROM Orders o "
     "INNER JOIN Customers c ON o.CustomerID = c.CustomerID GROUP BY c.Country ORDER BY c.Country",
     true},
    {"SELECT CategoryID, AVG(UnitPrice), MIN(UnitPrice) AS Cheapest FROM Products GROUP BY CategoryID "
     "ORDER BY CategoryID DESC",
     true},
    {"SELECT ProductName FROM Products WHERE CategoryID = 1 OR CategoryID = 2 AND UnitPrice > 20", false},
    {"SELECT ProductName FROM Products WHERE UnitsInStock = 0 AND (CategoryID = 2 OR UnitPrice < 20)", false},
    {"SELECT ProductName FROM Products WHERE (CategoryID = 1 OR CategoryID = 3)", false},
    {"SELECT o.OrderID FROM Orders o WHERE o.ShippedDate > o.RequiredDate ORDER BY o.OrderID", true},
    {"SELECT CompanyName FROM Customers WHERE Country IN ('UK', 'USA') AND NOT City = 'London' "
     "AND CompanyName LIKE '%a%'",
     false},
    {"SELECT ProductName FROM Products ORDER BY UnitPrice DESC, ProductName", true},
    {"SELECT ProductName AS Name FROM Products WHERE Discontinued = TRUE ORDER BY ProductName", true},
    {"SELECT ShipperID FROM Shippers WHERE 0=0 AND ShipperID <> 2", false},
    {"SELECT YEAR(OrderDate) AS Y, MONTH(OrderDate), COUNT(OrderID) FROM Orders WHERE YEAR(OrderDate) = 1995 "
     "GROUP BY YEAR(OrderDate), MONTH(OrderDate) ORDER BY MONTH(OrderDate)",
     true},
    {"SELECT MIN(OrderDate), MAX(o.OrderDate) AS Last FROM Orders o", true},
    {"SELECT ProductName FROM Products WHERE SupplierID IN (SELECT SupplierID FROM Suppliers WHERE Country = "
     "'Japan')",
     false},
    {"SELECT c.CompanyName FROM Customers c WHERE EXISTS (SELECT * FROM Orders o WHERE o.CustomerID = "
     "c.CustomerID "
     "AND o.Freight > 800)",
     false},
    {"SELECT ProductName FROM Products WHERE UnitPrice > (SELECT AVG(UnitPrice) FROM Products)", false},
    {"SELECT [Order Details].OrderID, [Order Details].Quantity FROM [Order Details] "
     "WHERE [Order Details].Quantity > 100",
     false},
    {"SELECT [Umsätze].OrderID FROM [Umsätze] WHERE [Umsätze].Freight > 800", false},
    {"SELECT e.LastName, b.LastName AS Boss FROM Employees e INNER JOIN Employees b ON "
     "e.ReportsTo = b.EmployeeID ORDER BY e.LastName",
     true},
};

} // namespace

// Each statement is imported into an Access-over-ADO model and regenerated, and then both texts
// are run against the database. A failure to run either one is recorded and the loop moves on, so
// one bad statement does not hide the others.
TEST_F(ImportNorthwind, GeneratedAccessSqlReturnsTheSameRows) {
    for (const RoundTrip& c : kStatements) {
        const QString original = QString::fromUtf8(c.sql);
        SCOPED_TRACE(c.sql);
        TatMetaSQL q;
        q.SetSQLSyntax(ssAccessADO);
        TatSqlParser::ImportSQL(original, q);
        const QString generated = q.SQL();
        // The generated text joins the trace, so a mismatch shows both statements.
        SCOPED_TRACE(generated.toStdString());
        QList<QStringList> expected, actual;
        try {
            expected = rows(original);
            actual = rows(generated);
        } catch (const Exception& e) {
            ADD_FAILURE() << e.Message().toStdString();
            continue;
        }
        // An empty original result would let the comparison pass without testing anything.
        EXPECT_FALSE(expected.isEmpty());
        // Sorting compares the rows as text, field by field, so an unordered pair matches whatever
        // order the database returns.
        if (!c.ordered) {
            std::sort(expected.begin(), expected.end());
            std::sort(actual.begin(), actual.end());
        }
        EXPECT_EQ(actual, expected);
    }
}
