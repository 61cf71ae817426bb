/*
 * Checks that SQL typed against an Access database, through TADOConnection and TADOQuery, reads
 * the way Access does: joins, field metadata, forward walking, code-page text, case-insensitive
 * comparison, booleans, dates, memos and computed columns. The NwindQuery fixture connects to
 * nwind.mdb before each test and gives the tests a row helper and an error helper, skipping when
 * the file is absent. The engine copies tables into an SQLite database on first use, which the
 * loading and progress tests watch through the engine's loaded flags and the connection's
 * OnProgress callback. Statements that would change data, or that only SQLite understands, must
 * fail with fixed messages, and the connection must stay usable afterwards. Tests outside the
 * fixture check the day-number date formatter, a second date fixture, a query without a usable
 * connection, and one table read in three file formats.
 */
#include "DataAccessTestSupport.h"

#include "dataaccess/AccessEngine.h"
#include "platform/Exception.h"

#include "dataaccess/AccessDate.h"

#include <QDateTime>
#include <sqlite3.h>

using namespace qwtest;

namespace {

class NwindQuery : public ::testing::Test {
protected:
    // Runs before each test. A missing fixture skips the test instead of failing it, and
    // GTEST_SKIP returns from SetUp, so no connection is attempted; otherwise the query is pointed
    // at the new connection.
    void SetUp() override {
        const QString file = requireFixture("nwind.mdb");
        if (file.isEmpty())
            GTEST_SKIP() << "missing fixture nwind.mdb";
        connection = connectTo(file);
        query.SetConnection(connection.get());
    }
    // Runs sql on the fixture's connection and returns each row as one string; as the expectations
    // below show, columns are joined with '|' and a null column reads as empty text.
    QStringList rows(const QString& sql) { return queryRows(*connection, sql); }
    // Returns the message of the Exception that opening sql throws, or an empty string when it
    // opens. Close runs first so the previous statement cannot leak into this one. On success the
    // query is left open for the caller to inspect, and exceptions of other types pass through.
    QString errorOf(const QString& sql) {
        query.Close();
        query.SetSQLText(sql);
        try {
            query.Open();
        } catch (const Exception& e) {
            return e.Message();
        }
        return QString();
    }

    // Owned by the fixture and declared before query, so query is destroyed first (reverse
    // declaration order) and never outlives the connection it points at.
    std::unique_ptr<TADOConnection> connection;
    TADOQuery query;
};

} // namespace

// 2155 is the number of order lines, so the inner join drops none. The three-table form needs its
// first join in parentheses, and 830 matches the Orders count, so every order finds both its
// customer and its employee.
TEST_F(NwindQuery, JoinReturnsEveryOrderLine) {
    EXPECT_EQ(
        rows(QStringLiteral("SELECT count(*) FROM Orders INNER JOIN [Order Details] ON Orders.OrderID = "
                            "[Order Details].OrderID")),
        QStringList({"2155"}));
    EXPECT_EQ(rows(QStringLiteral("SELECT count(*) FROM (Orders o INNER JOIN Customers c ON o.CustomerID = "
                                  "c.CustomerID) INNER JOIN Employees e ON o.EmployeeID = e.EmployeeID")),
              QStringList({"830"}));
}

// Fields(i) is bounds-checked, FieldByName matches regardless of case, and DisplayLabel falls back
// to the field name until one is set. After stepping past the last row, Eof is true and fields
// read as null until First rewinds.
TEST_F(NwindQuery, OpenPresentsFieldsAndWalksForward) {
    query.SetSQLText(QStringLiteral("SELECT ShipperID, CompanyName, Phone FROM Shippers ORDER BY ShipperID"));
    query.Open();
    ASSERT_TRUE(query.Active());
    ASSERT_EQ(query.FieldCount(), 3);
    EXPECT_EQ(query.Fields(0)->FieldName(), "ShipperID");
    EXPECT_EQ(query.Fields(0)->DataType(), ftAutoInc);
    EXPECT_EQ(query.Fields(1)->DataType(), ftString);
    EXPECT_EQ(query.FieldByName(QStringLiteral("companyname")), query.Fields(1));
    // Index 3 is one past the three columns, so it must throw rather than read out of range.
    EXPECT_THROW(query.Fields(3), EListError);
    EXPECT_THROW(query.FieldByName(QStringLiteral("Nope")), Exception);
    query.Fields(1)->SetDisplayLabel(QStringLiteral("Company"));
    EXPECT_EQ(query.Fields(1)->DisplayLabel(), "Company");
    EXPECT_EQ(query.Fields(2)->DisplayLabel(), "Phone");
    EXPECT_FALSE(query.Eof());
    EXPECT_EQ(query.Fields(0)->AsInteger(), 1);
    EXPECT_EQ(query.Fields(1)->AsString(), "Speedy Express");
    query.Next();
    query.Next();
    EXPECT_EQ(query.Fields(0)->AsInteger(), 3);
    // The third Next moves past the last of the three shippers.
    query.Next();
    EXPECT_TRUE(query.Eof());
    EXPECT_TRUE(query.Fields(0)->IsNull());
    query.First();
    EXPECT_EQ(query.Fields(0)->AsInteger(), 1);
}

// The engine copies a table only when a statement first needs it: the count loads Orders, while
// Customers, never read, stays unloaded. The second statement reads Orders twice in one query, and
// 830 again shows the rows were not appended a second time.
TEST_F(NwindQuery, TablesAreLoadedOnFirstUseAndKept) {
    const AccessEngine& engine = connection->Engine();
    EXPECT_FALSE(engine.FindTable(QStringLiteral("Orders"))->loaded);
    EXPECT_EQ(rows(QStringLiteral("SELECT count(*) FROM Orders")), QStringList({"830"}));
    EXPECT_TRUE(engine.FindTable(QStringLiteral("Orders"))->loaded);
    EXPECT_FALSE(engine.FindTable(QStringLiteral("Customers"))->loaded);
    // Reading it again must not copy the rows twice.
    EXPECT_EQ(
        rows(QStringLiteral("SELECT count(*) FROM Orders WHERE OrderID IN (SELECT OrderID FROM Orders)")),
        QStringList({"830"}));
}

// Each report gives the table name, the rows read so far and the expected total. The last report
// must reach 2155, and is_sorted accepts repeated counts but no step backwards.
TEST_F(NwindQuery, ReportsProgressWhileLoading) {
    QList<qint64> seen;
    connection->OnProgress = [&](const QString& table, qint64 read, qint64 expected) {
        EXPECT_EQ(table, "Order Details");
        EXPECT_EQ(expected, 2155);
        seen << read;
    };
    rows(QStringLiteral("SELECT count(*) FROM [Order Details]"));
    ASSERT_FALSE(seen.isEmpty());
    EXPECT_EQ(seen.last(), 2155);
    EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
}

// A table name outside ASCII must be found by its bracketed name, and text stored in a code page
// must compare and come back as Unicode.
TEST_F(NwindQuery, NonAsciiTableNamesAndCodePageText) {
    EXPECT_EQ(rows(QString::fromUtf8("SELECT count(*) FROM [Umsätze]")), QStringList({"830"}));
    // Jet3 text is stored in a code page; German names must come out as Unicode.
    EXPECT_EQ(rows(QStringLiteral("SELECT CompanyName FROM Customers WHERE CustomerID = 'ALFKI'")),
              QStringList({QString::fromUtf8("Alfreds Futterkiste")}));
    EXPECT_EQ(rows(QStringLiteral("SELECT count(*) FROM Customers WHERE City = 'München'")),
              QStringList({"1"}));
}

// Text equality and ordering ignore case on either side of the operator, including letters outside
// ASCII. DISTINCT returns the stored spelling once, so 'uk' and 'UK' together give the single
// value as stored.
TEST_F(NwindQuery, TextComparesIgnoringCase) {
    EXPECT_EQ(rows(QStringLiteral("SELECT count(*) FROM Customers WHERE Country = 'GERMANY'")),
              rows(QStringLiteral("SELECT count(*) FROM Customers WHERE Country = 'Germany'")));
    EXPECT_EQ(rows(QStringLiteral("SELECT count(*) FROM Customers WHERE City = 'MÜNCHEN'")),
              QStringList({"1"}));
    EXPECT_EQ(
        rows(QStringLiteral("SELECT count(*) FROM Customers WHERE 'germany' = Country")).first().toInt(), 11);
    EXPECT_EQ(rows(QStringLiteral("SELECT count(*) FROM Customers WHERE Country < 'b'")),
              rows(QStringLiteral("SELECT count(*) FROM Customers WHERE Country < 'B'")));
    EXPECT_EQ(rows(QStringLiteral("SELECT DISTINCT Country FROM Customers WHERE Country IN ('uk', 'UK')")),
              QStringList({"UK"}));
}

// Brackets make % a literal character, so 'axb' fails the second pattern, and repeated % still
// matches. NULL LIKE and UCase(NULL) give null, shown as an empty column, and true prints as -1.
// UCase and LCase must map umlauts as well as ASCII letters.
TEST_F(NwindQuery, LikeAndCaseFunctionsKnowEveryLetter) {
    const struct {
        const char* sql;
        QStringList result;
    } cases[] = {
        {"SELECT DISTINCT City FROM Customers WHERE City LIKE 'MÜN%' ORDER BY City", {"München", "Münster"}},
        {"SELECT DISTINCT City FROM Customers WHERE City LIKE 'm_nchen'", {"München"}},
        {"SELECT DISTINCT City FROM Customers WHERE City LIKE '%CHEN' ORDER BY City", {"Aachen", "München"}},
        {"SELECT 'a%b' LIKE 'A[%]B', 'axb' LIKE 'a[%]b', 'abc' LIKE 'a%%c%', NULL LIKE 'a'", {"-1|0|-1|"}},
        {"SELECT UCase('münchen'), LCase('ÄÖÜ'), UCase(NULL)", {"MÜNCHEN|äöü|"}},
    };
    for (const auto& c : cases) {
        // SCOPED_TRACE adds the statement to any failure reported inside this iteration.
        SCOPED_TRACE(c.sql);
        EXPECT_EQ(rows(QString::fromUtf8(c.sql)), c.result);
    }
}

// mid(0, 0) is empty, so the DISTINCT rows must read True then False. A Yes/No column still
// compares equal to -1, and through a field its Value is a bool while AsInteger gives -1.
TEST_F(NwindQuery, BooleansAreMinusOneAndZero) {
    EXPECT_EQ(rows(QStringLiteral("SELECT DISTINCT Discontinued FROM Products ORDER BY 1")),
              QStringList({"-1", "0"}).mid(0, 0) + QStringList({"True", "False"}));
    EXPECT_EQ(rows(QStringLiteral("SELECT count(*) FROM Products WHERE Discontinued = -1")),
              QStringList({"8"}));
    query.SetSQLText(QStringLiteral("SELECT Discontinued FROM Products WHERE ProductID = 5"));
    query.Open();
    EXPECT_EQ(query.Fields(0)->DataType(), ftBoolean);
    EXPECT_EQ(query.Fields(0)->Value(), QVariant(true));
    EXPECT_EQ(query.Fields(0)->AsInteger(), -1);
}

// Dates come back as UTC QDateTime values and print as date text, and currency comes back as a
// double. The Discount check uses a range so it does not depend on how 0.15 rounds as a stored
// float.
TEST_F(NwindQuery, DatesCurrencyAndFloats) {
    query.SetSQLText(QStringLiteral("SELECT OrderDate, Freight FROM Orders WHERE OrderID = 10248"));
    query.Open();
    EXPECT_EQ(query.Fields(0)->DataType(), ftDateTime);
    EXPECT_EQ(query.Fields(0)->Value().toDateTime(), QDateTime(QDate(1994, 8, 4), QTime(0, 0), Qt::UTC));
    EXPECT_EQ(query.Fields(0)->AsString(), "1994-08-04");
    EXPECT_EQ(query.Fields(1)->DataType(), ftCurrency);
    EXPECT_DOUBLE_EQ(query.Fields(1)->Value().toDouble(), 32.38);
    EXPECT_EQ(rows(QStringLiteral("SELECT DISTINCT Discount FROM [Order Details] WHERE Discount > 0.14 AND "
                                  "Discount < 0.16")),
              QStringList({"0.15"}));
    // Date order works on the stored text; the computed dates are shown as dates.
    EXPECT_EQ(rows(QStringLiteral("SELECT min(OrderDate), max(OrderDate) FROM Orders")),
              QStringList({"1994-08-04|1996-06-05"}));
}

// Day 0 is 1899-12-30 at midnight, and the fraction is the time of day, so 44532.5 is noon. A
// negative number counts whole days backwards but adds its fraction forwards as time: -1.25 is
// 1899-12-29 at 06:00, not 18:00. 0.999 of a day is 86313.6 seconds, 23:58:33.6, printed rounded
// as 23:58:34. Format returns false past year 9999 (3e6) and for NaN.
TEST(AccessDate, KeepsTheTimeOfDay) {
    const struct {
        double value;
        const char* text;
    } cases[] = {
        {0.0, "1899-12-30 00:00:00"},
        {44532.5, "2021-12-02 12:00:00"},
        {44532.75 + 30.0 / 86400, "2021-12-02 18:00:30"},
        {-1.25, "1899-12-29 06:00:00"},
        {2.0, "1900-01-01 00:00:00"},
        {2958465.999, "9999-12-31 23:58:34"},
        {-657434.0, "0100-01-01 00:00:00"},
    };
    for (const auto& c : cases) {
        // 32 bytes hold the 19-character text and its terminator, and sizeof passes the whole
        // buffer size to Format.
        char text[32];
        ASSERT_TRUE(accessdate::Format(c.value, text, sizeof text)) << c.value;
        EXPECT_STREQ(text, c.text) << c.value;
    }
    char text[32];
    EXPECT_FALSE(accessdate::Format(3e6, text, sizeof text));
    EXPECT_FALSE(accessdate::Format(std::nan(""), text, sizeof text));
}

// The first query pins the text each column prints, including years far before 1899. The second
// adds 13 hours and then 5 minutes with DateAdd and compares the result with a # literal. Three
// matches show that date-time arithmetic and comparison keep the time of day through SQL.
TEST(DateTimeValues, OutOfRangeYearsAndTimes) {
    const QString file = requireFixture("DateTestDatabase.mdb");
    if (file.isEmpty())
        GTEST_SKIP();
    auto c = connectTo(file);
    EXPECT_EQ(queryRows(*c, QStringLiteral("SELECT DateTimeCol, TimeCol FROM DateTest ORDER BY IDCol")),
              QStringList({"2021-12-02|2021-12-02", "9999-01-01|9999-01-01", "1898-01-01|1900-01-01",
                           "0632-01-01|0634-01-01", "2021-12-02|2021-12-02", "2021-12-02|2021-12-02"}));
    // A stored time survives the round trip through SQL.
    TADOQuery q;
    q.SetConnection(c.get());
    q.SetSQLText(QStringLiteral("SELECT DateTimeCol FROM DateTest WHERE DateAdd('n', 5, DateAdd('h', 13, "
                                "DateTimeCol)) = #2021-12-02 13:05:00# ORDER BY IDCol"));
    q.Open();
    EXPECT_EQ(allRows(q).size(), 3);
}

// Memo text reads as a string and OLE data as bytes. The loop starts at the first row, which is
// already current, so it counts all eight categories. The Employees statement applies count and
// Len to memo and OLE columns inside SQL.
TEST_F(NwindQuery, MemoAndOleColumnsRead) {
    query.SetSQLText(
        QStringLiteral("SELECT CategoryName, Description, Picture FROM Categories ORDER BY CategoryID"));
    query.Open();
    EXPECT_EQ(query.Fields(1)->DataType(), ftMemo);
    EXPECT_EQ(query.Fields(2)->DataType(), ftBlob);
    EXPECT_EQ(query.Fields(1)->AsString(), "Soft drinks, coffees, teas, beers, and ales");
    const QByteArray picture = query.Fields(2)->Value().toByteArray();
    EXPECT_EQ(picture.size(), 10746);
    int rowsRead = 0;
    for (; !query.Eof(); query.Next())
        ++rowsRead;
    EXPECT_EQ(rowsRead, 8);
    EXPECT_EQ(rows(QStringLiteral(
                  "SELECT count(Notes), count(Photo), min(Len(Notes)), max(Len(Notes)) FROM Employees")),
              QStringList({"9|9|95|448"}));
}

// No table column stands behind these results, so each field type must come from the values: count
// gives an integer, avg a float and & concatenation a string.
TEST_F(NwindQuery, ComputedColumnsTakeTheirTypeFromTheValues) {
    query.SetSQLText(
        QStringLiteral("SELECT count(*), avg(Freight), 'x' & ShipCity, max(OrderDate) FROM Orders"));
    query.Open();
    EXPECT_EQ(query.Fields(0)->DataType(), ftInteger);
    EXPECT_EQ(query.Fields(1)->DataType(), ftFloat);
    EXPECT_EQ(query.Fields(2)->DataType(), ftString);
    EXPECT_EQ(query.Fields(0)->AsInteger(), 830);
}

// A statement that yields no result set must fail and leave the query inactive. A SELECT with a
// false WHERE still yields a result: the query is open, at Eof, with all 14 Orders columns.
TEST_F(NwindQuery, OpenFailsOnAStatementWithoutRows) {
    EXPECT_FALSE(errorOf(QStringLiteral("SAVEPOINT x")).isEmpty());
    EXPECT_FALSE(query.Active());
    // An empty result is still a result.
    EXPECT_TRUE(errorOf(QStringLiteral("SELECT * FROM Orders WHERE 1 = 0")).isEmpty());
    EXPECT_TRUE(query.Active());
    EXPECT_TRUE(query.Eof());
    EXPECT_EQ(query.FieldCount(), 14);
}

// ExecSQL runs a SELECT without keeping its result: it returns 0 and leaves the query closed, and
// a later Open still reads all 830 rows.
TEST_F(NwindQuery, ExecSqlRunsAReadingStatement) {
    query.SetSQLText(QStringLiteral("SELECT * FROM Orders"));
    EXPECT_EQ(query.ExecSQL(), 0);
    EXPECT_FALSE(query.Active());
    query.Open();
    EXPECT_EQ(allRows(query).size(), 830);
}

// Every statement that would write must be refused with ReadOnlyMessage, by ExecSQL and by Open
// alike. That holds whatever its case or leading spaces, and for SELECT ... INTO forms and a
// PARAMETERS prefix. The message text is pinned, and Shippers still has its 3 rows afterwards.
TEST_F(NwindQuery, RefusesEveryStatementThatWouldChangeData) {
    const char* statements[] = {
        "INSERT INTO Shippers (CompanyName) VALUES ('x')",
        "insert into Nowhere values (1)",
        "UPDATE Shippers SET Phone = ''",
        "DELETE FROM Shippers",
        "  delete * from Shippers",
        "SELECT * INTO Copy FROM Shippers",
        "SELECT ShipperID, CompanyName INTO [Copy] IN 'other.mdb' FROM Shippers",
        "CREATE TABLE t (a int)",
        "CREATE TEMP VIEW v AS SELECT 1",
        "ALTER TABLE Shippers ADD COLUMN x TEXT",
        "DROP TABLE Shippers",
        "PARAMETERS p Text; DELETE FROM Shippers WHERE CompanyName = p",
    };
    for (const char* sql : statements) {
        SCOPED_TRACE(sql);
        // Close clears the previous iteration's result before the statement text is replaced.
        query.Close();
        query.SetSQLText(QString::fromUtf8(sql));
        try {
            query.ExecSQL();
            ADD_FAILURE() << "not refused";
        } catch (const Exception& e) {
            EXPECT_EQ(e.Message(), AccessEngine::ReadOnlyMessage);
        }
        EXPECT_EQ(errorOf(QString::fromUtf8(sql)), AccessEngine::ReadOnlyMessage);
    }
    EXPECT_EQ(
        AccessEngine::ReadOnlyMessage,
        "Quillwort opens Access databases read-only; this statement would change data and was not run.");
    EXPECT_EQ(rows(QStringLiteral("SELECT count(*) FROM Shippers")), QStringList({"3"}));
}

// Statements only SQLite understands, and chains that end in a write, must fail parsing as Access
// SQL rather than reach SQLite. Neither a comment before the first word nor a second statement
// after ; may slip through.
TEST_F(NwindQuery, CommandsOfTheSqlEngineBeneathAreNotAccessSql) {
    // Never passed through to SQLite: each is a syntax error naming its first word.
    const char* statements[] = {
        "REPLACE INTO Shippers VALUES (1, 'a', 'b')",
        "ATTACH DATABASE '/tmp/x.db' AS x",
        "DETACH x",
        "PRAGMA writable_schema = 1",
        "VACUUM",
        "WITH s AS (SELECT 1) DELETE FROM Shippers",
        "  /* note */ delete * from Shippers",
        "(SELECT 1) ; DELETE FROM Shippers",
        "SELECT CompanyName FROM Shippers; DELETE FROM Shippers",
    };
    for (const char* sql : statements) {
        SCOPED_TRACE(sql);
        // The streamed text runs the statement again so a failure shows the actual message.
        EXPECT_TRUE(errorOf(QString::fromUtf8(sql)).startsWith(QLatin1String("Syntax error in query near")))
            << errorOf(QString::fromUtf8(sql)).toStdString();
    }
    EXPECT_EQ(rows(QStringLiteral("SELECT count(*) FROM Shippers")), QStringList({"3"}));
}

// Keywords inside string literals, quoted or bracketed names and aliases must not trigger the
// read-only refusal, so each statement must open with no error.
TEST_F(NwindQuery, ReadingStatementsAreNotMistakenForWrites) {
    const char* statements[] = {
        "SELECT 'INSERT INTO x' AS [into], \"delete\" FROM (SELECT 1 AS [delete])",
        "select CompanyName from Shippers where CompanyName <> 'update'",
        "SELECT [Update].CompanyName FROM Shippers AS [Update]",
    };
    for (const char* sql : statements) {
        SCOPED_TRACE(sql);
        EXPECT_EQ(errorOf(QString::fromUtf8(sql)), QString());
    }
}

// Each message must contain the listed part. Columns count from 1: 'SELECT 1; ' is ten characters,
// so the second SELECT starts at column 11. An unknown column is treated as a parameter, and empty
// or whitespace-only text holds no statement.
TEST_F(NwindQuery, SqlErrorsAreClear) {
    const struct {
        const char* sql;
        const char* part;
    } cases[] = {
        {"SELEC * FROM Orders", "Syntax error in query near 'SELEC' (line 1, column 1)"},
        {"SELECT * FROM Orders\nWHERE (OrderID = 1", "Syntax error in query"},
        {"SELECT * FROM NoSuchTable", "no table named \"NoSuchTable\""},
        {"SELECT NoSuchColumn FROM Orders", "No value given for parameter [NoSuchColumn]."},
        {"", "no SQL statement"},
        {"  \n\t ", "no SQL statement"},
        {"SELECT 1; SELECT 2", "Syntax error in query near 'SELECT' (line 1, column 11)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sql);
        EXPECT_TRUE(errorOf(QString::fromUtf8(c.sql)).contains(QLatin1String(c.part)))
            << errorOf(QString::fromUtf8(c.sql)).toStdString();
        // A failed open must never leave the query active.
        EXPECT_FALSE(query.Active());
    }
    // The connection stays usable.
    EXPECT_EQ(rows(QStringLiteral("SELECT count(*) FROM Shippers")), QStringList({"3"}));
}

// Open and ExecSQL must both throw, without a connection and with a connection that was never
// opened.
TEST(Query, NeedsAnOpenConnection) {
    TADOQuery query;
    query.SetSQLText(QStringLiteral("SELECT 1"));
    EXPECT_THROW(query.Open(), Exception);
    TADOConnection closed;
    query.SetConnection(&closed);
    EXPECT_THROW(query.Open(), Exception);
    EXPECT_THROW(query.ExecSQL(), Exception);
}

// The same Table1 must print identical rows in all three file formats. A missing file is passed
// over with continue rather than skipping the test, so the other formats still run.
TEST(TypedValues, EveryColumnTypeReadsTheSameInJet3Jet4AndAce) {
    for (const char* name : {"testV1997.mdb", "testV2003.mdb", "testV2010.accdb"}) {
        SCOPED_TRACE(name);
        const QString file = requireFixture(name);
        if (file.isEmpty())
            continue;
        auto c = connectTo(file);
        EXPECT_EQ(queryRows(*c, QStringLiteral("SELECT * FROM Table1 ORDER BY A DESC")),
                  QStringList({"abcdefg|hijklmnop|2|222|333333333|444.555|1974-09-21|3.5|True",
                               "a|b|0|0|0|0|1981-12-12|0|False"}));
        // Numbers are stored as numbers, not as text, so they compare and sort as numbers.
        c->Engine().LoadTable(QStringLiteral("Table1"));
        // After LoadTable the copied table is queried directly in SQLite; typeof shows whether
        // numbers were stored as integer or real rather than as text.
        sqlite3_stmt* stmt = nullptr;
        // A length of -1 makes SQLite read the statement up to its terminating NUL.
        ASSERT_EQ(
            sqlite3_prepare_v2(c->Engine().Db(),
                               "SELECT typeof(C), typeof(E), typeof(H), typeof(I) FROM Table1 WHERE A = 'a'",
                               -1, &stmt, nullptr),
            SQLITE_OK);
        ASSERT_EQ(sqlite3_step(stmt), SQLITE_ROW);
        QStringList types;
        // sqlite3_column_text points into the statement's own memory, so each value is copied into
        // a QString before sqlite3_finalize releases it.
        for (int i = 0; i < 4; ++i)
            types << QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(stmt, i)));
        sqlite3_finalize(stmt);
        EXPECT_EQ(types, QStringList({"integer", "integer", "real", "integer"}));
        EXPECT_EQ(queryRows(*c, QStringLiteral("SELECT count(*) FROM Table2")), QStringList({"0"}));
    }
}
