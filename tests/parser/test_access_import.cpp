// The import of Open in Builder and --convert: Access SQL as Access writes it into the model, and the
// SQL the model writes back; what the model cannot hold is refused by name and changes nothing.
#include "common/Fixtures.h"
#include "parser/TatAccessSqlImport.h"
#include "querymodel/TatMetaSQL.h"

#include <gtest/gtest.h>

namespace {

// The statement as the window's builder writes it, on one line.
QString roundTrip(const QString& sql, TatMetaSQL* out = nullptr) {
    TatMetaSQL local;
    TatMetaSQL& model = out ? *out : local;
    model.SetSQLSyntax(ssCustom);
    TatAccessSqlImport::UseEngineSyntax(model.SyntaxConf());
    TatAccessSqlImport::Import(sql, model);
    // The model ends each condition's line before the closing parenthesis.
    return model.SQL().simplified().replace(QStringLiteral(" )"), QStringLiteral(")"));
}

QString refusal(const QString& sql) {
    TatMetaSQL model;
    try {
        TatAccessSqlImport::Import(sql, model);
    } catch (const EBuilderCannotShow& e) {
        return e.Message();
    } catch (const Exception& e) {
        return QStringLiteral("not a refusal: ") + e.Message();
    }
    return QString();
}

} // namespace

TEST(AccessImport, AccessSqlComesBackWithItsMeaning) {
    struct Case {
        const char* sql;
        const char* written;
    };
    const Case cases[] = {
        // A trailing ;, brackets, aliases with and without AS, names kept as the statement spells them.
        {"SELECT [c].[CompanyName] AS [Company Name], o.OrderID FROM Customers c INNER JOIN [Orders] AS o ON "
         "c.CustomerID = o.CustomerID;",
         "SELECT c.CompanyName AS [Company Name], o.OrderID AS OrderID FROM (Customers c INNER JOIN Orders o "
         "ON (c.CustomerID = o.CustomerID)) ORDER BY"},
        // The user's alias of an aggregate stays as written; Count(*) is a count of everything.
        {"SELECT Count(*) AS N FROM Products", "SELECT COUNT(*) AS N FROM Products Products"},
        // Unnamed expressions get the names Access gives them.
        {"SELECT ProductName, UnitPrice * 2, Sum(UnitsInStock) FROM Products GROUP BY ProductName, UnitPrice",
         "SELECT Products.ProductName AS ProductName, UnitPrice * 2 AS Expr1000, SUM(Products.UnitsInStock) "
         "AS Expr1001 FROM Products Products GROUP BY Products.ProductName, Products.UnitPrice"},
        // DISTINCTROW, TOP n PERCENT, &, IIf, an aggregate over an expression, a #date#.
        {"SELECT DISTINCTROW TOP 25 PERCENT FirstName & ' ' & LastName AS Name, "
         "Sum(CCur(Freight*2)) AS Total FROM Employees INNER JOIN Orders ON Employees.EmployeeID = "
         "Orders.EmployeeID WHERE OrderDate >= #7/1/1995# GROUP BY FirstName & ' ' & LastName ORDER BY 2 "
         "DESC",
         "SELECT DISTINCTROW TOP 25 PERCENT FirstName & ' ' & LastName AS Name, SUM(CCur(Freight * 2)) AS "
         "Total FROM (Employees Employees INNER JOIN Orders Orders ON (Employees.EmployeeID = "
         "Orders.EmployeeID)) WHERE OrderDate >= #7/1/1995# GROUP BY FirstName & ' ' & LastName ORDER BY "
         "SUM(CCur(Freight * 2)) DESC"},
        // PARAMETERS and [Forms]! references stay parameters; Like patterns stay as written.
        {"PARAMETERS [Beginning Date] DateTime, [Ending Date] DateTime; SELECT OrderID FROM Orders WHERE "
         "ShippedDate Between [Beginning Date] And [Ending Date] AND ShipName Like 'A*' AND OrderID = "
         "[Forms]![Orders]![OrderID]",
         "PARAMETERS [Beginning Date] DateTime, [Ending Date] DateTime; SELECT Orders.OrderID AS OrderID "
         "FROM "
         "Orders Orders WHERE ShippedDate Between [Beginning Date] And [Ending Date] AND ShipName Like 'A*' "
         "AND OrderID = [Forms]![Orders]![OrderID]"},
        // Table.*, IN, Is Null, Not, a sub-select in WHERE, ORDER BY an alias.
        {"SELECT Products.*, UnitPrice AS Price FROM Products WHERE CategoryID IN (1, 2) AND Not "
         "Discontinued "
         "AND SupplierID Is Not Null AND UnitPrice > (SELECT Avg(UnitPrice) FROM Products) ORDER BY Price",
         "SELECT Products.*, Products.UnitPrice AS Price FROM Products Products WHERE CategoryID In (1, 2) "
         "AND "
         "Not Discontinued AND SupplierID Is Not Null AND UnitPrice > (SELECT Avg(UnitPrice) FROM Products) "
         "ORDER BY Products.UnitPrice"},
        // After a *, a position counts the star's fields: it stays the sort key as written.
        {"SELECT Shippers.*, Phone AS Tel FROM Shippers ORDER BY 2 DESC",
         "SELECT Shippers.*, Shippers.Phone AS Tel FROM Shippers Shippers ORDER BY 2 DESC"},
        // Grouping without aggregates over the selected fields is DISTINCT.
        {"SELECT Country FROM Customers GROUP BY Country",
         "SELECT DISTINCT Customers.Country AS Country FROM "
         "Customers Customers"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sql);
        QString written = QString::fromUtf8(c.written);
        if (written.endsWith(QLatin1String(" ORDER BY")))
            written.chop(9);
        EXPECT_EQ(roundTrip(QString::fromUtf8(c.sql)), written);
    }
}

TEST(AccessImport, JoinsKeepTheirNestingAndSides) {
    TatMetaSQL model;
    // The outer join stays outside the inner one: sorting inner joins first would keep customers
    // without orders the statement drops.
    const QString sql =
        roundTrip(QStringLiteral("SELECT c.CustomerID FROM (Customers c LEFT JOIN Orders o ON "
                                 "c.CustomerID = o.CustomerID) INNER JOIN Employees e ON "
                                 "o.EmployeeID = e.EmployeeID"),
                  &model);
    EXPECT_EQ(sql,
              QStringLiteral("SELECT c.CustomerID AS CustomerID FROM ((Customers c LEFT JOIN Orders o ON "
                             "(c.CustomerID = o.CustomerID)) INNER JOIN Employees e ON (o.EmployeeID = "
                             "e.EmployeeID))"));
    ASSERT_EQ(model.TableJoins().Count(), 2);
    EXPECT_EQ(model.TableJoins()[0]->LinkType(), altLeftJoin);
    EXPECT_EQ(model.TableJoins()[0]->PrimaryTableAlias(), QStringLiteral("c"));
    EXPECT_EQ(model.TableJoins()[0]->ForeignTableAlias(), QStringLiteral("o"));
    // A RIGHT JOIN keeps its sides as written.
    EXPECT_EQ(
        roundTrip(QStringLiteral("SELECT o.OrderID FROM Orders o RIGHT JOIN Customers c ON c.CustomerID = "
                                 "o.CustomerID")),
        QStringLiteral("SELECT o.OrderID AS OrderID FROM (Orders o RIGHT JOIN Customers c ON (c.CustomerID "
                       "= o.CustomerID))"));
}

TEST(AccessImport, WhatTheModelCannotHoldIsRefusedByNameAndChangesNothing) {
    struct Case {
        const char* sql;
        const char* construct;
    };
    const Case cases[] = {
        {"SELECT City FROM Customers UNION SELECT City FROM Suppliers", "a UNION query"},
        {"TRANSFORM Count(OrderID) SELECT CustomerID FROM Orders GROUP BY CustomerID PIVOT ShipVia",
         "a crosstab query (TRANSFORM ... PIVOT)"},
        {"SELECT x.City FROM (SELECT City FROM Customers) AS x",
         "a query with a derived table (a SELECT in FROM)"},
        {"SELECT Country, Count(*) FROM Customers GROUP BY Country HAVING Count(*) > 5",
         "a query with HAVING"},
        {"SELECT 1 + 1", "a query without FROM"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sql);
        EXPECT_EQ(refusal(QString::fromUtf8(c.sql)),
                  QStringLiteral("The builder cannot show %1; it stays on the text page.").arg(c.construct));
    }
    EXPECT_EQ(TatAccessSqlImport::CannotShowMessage(QStringLiteral("a UNION query")),
              QStringLiteral("The builder cannot show a UNION query; it stays on the text page."));

    // A refused or unparsable statement leaves the model as it was.
    TatMetaSQL model;
    TatAccessSqlImport::Import(QStringLiteral("SELECT ShipperID FROM Shippers WHERE ShipperID > 1"), model);
    const QString before = model.SQL();
    for (const char* sql : {"SELECT City FROM Customers UNION SELECT City FROM Suppliers",
                            "SELECT FROM WHERE", "DELETE FROM Shippers"}) {
        SCOPED_TRACE(sql);
        EXPECT_THROW(TatAccessSqlImport::Import(QString::fromUtf8(sql), model), Exception);
        EXPECT_EQ(model.SQL(), before);
    }
}

TEST(AccessImport, ColumnsBesideAStarKeepTheirAccessNames) {
    const auto fieldsOf = [](const QString& table) {
        if (table == QLatin1String("A"))
            return QStringList{QStringLiteral("id"), QStringLiteral("name")};
        if (table == QLatin1String("B"))
            return QStringList{QStringLiteral("id"), QStringLiteral("size")};
        return QStringList();
    };
    TatMetaSQL model;
    model.SetSQLSyntax(ssAccess);
    // B.id repeats a field of A.*: Access names it "B.id", so no alias is written for it.
    TatAccessSqlImport::Import(QStringLiteral("SELECT A.*, B.id, B.size FROM A INNER JOIN B ON A.id = B.id"),
                               model, fieldsOf);
    EXPECT_EQ(model.SQL().section(QStringLiteral("FROM"), 0, 0).simplified(),
              QStringLiteral("SELECT A.*, B.id, B.size AS size"));
    // Without the fields the star brings, no name is guessed.
    TatAccessSqlImport::Import(QStringLiteral("SELECT A.*, B.size FROM A INNER JOIN B ON A.id = B.id"),
                               model);
    EXPECT_EQ(model.SQL().section(QStringLiteral("FROM"), 0, 0).simplified(),
              QStringLiteral("SELECT A.*, B.size"));
}
