/*
 * Tests the command-line modes from end to end, either by calling TCommandLine::Run in this
 * process with string-backed streams or by starting the built executable as a child process. Each
 * test passes an argument list and checks the exit status, standard output and standard error.
 * Most tests use the nwind.mdb fixture, which QW_REQUIRE_FIXTURE resolves first. The cases cover
 * listing tables, fields and saved queries, SQL to CSV, dialect conversion, passwords, damage
 * warnings, reader crashes and the choice of file. Output is compared through lines(), so line
 * endings and the final newline do not matter.
 */
#include "Fixtures.h"
#include "StatementRuns.h"
#include "TestFiles.h"
#include "app/TCommandLine.h"
#include "damage/Damage.h"
#include "dataaccess/AccessEngine.h"
#include "dataaccess/DatabaseHeader.h"
#include "dataaccess/MdbReaderProtocol.h"
#include "dataaccess/TADOConnection.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using qwtest::readFile;
using qwtest::ScopedEnv;
using qwtest::writeFile;

namespace {

// The exit status and the captured standard output and standard error text of one run.
struct Result {
    int status;
    QString out;
    QString err;
};

// Runs the command line in this process. When onConnected is given, it is passed to Run so that a
// test can reach the open connection; SqlRunsTheStatementOnce uses it to count statement runs.
// Both QTextStreams buffer their writes, so they are flushed before the strings are copied out;
// otherwise the last output could be missing from the Result.
Result run(const QStringList& args, const std::function<void(TADOConnection&)>& onConnected = {}) {
    QString out, err;
    QTextStream outStream(&out), errStream(&err);
    const int status = TCommandLine::Run(args, outStream, errStream, onConnected);
    outStream.flush();
    errStream.flush();
    return {status, out, err};
}

// Splits on LF or CRLF, so output compares the same on every platform. The empty element left by a
// final newline is dropped: "a\nb\n" gives {"a","b"} and "" gives an empty list. Only one empty
// element is dropped, so "a\n\n" gives {"a",""}.
QStringList lines(const QString& text) {
    QStringList out = text.split(QRegularExpression(QStringLiteral("\r?\n")));
    if (!out.isEmpty() && out.last().isEmpty())
        out.removeLast();
    return out;
}

} // namespace

// The tables mode prints one table name per line, in the order expected below, including a name
// with a non-ASCII letter.
TEST(CommandLine, ListsTablesAndFields) {
    QW_REQUIRE_FIXTURE(nwind, "nwind.mdb");
    const Result tables = run({QStringLiteral("--tables"), nwind});
    ASSERT_EQ(tables.status, 0) << tables.err.toStdString();
    EXPECT_EQ(lines(tables.out),
              (QStringList{"Categories", "Customers", "Employees", "Order Details", "Orders", "Products",
                           "Shippers", "Suppliers", QStringLiteral("Umsätze")}));

    // The fields mode prints each column of the named table as its name, a tab, then its field
    // type name.
    const Result fields = run({QStringLiteral("--fields"), QStringLiteral("Order Details"), nwind});
    ASSERT_EQ(fields.status, 0) << fields.err.toStdString();
    EXPECT_EQ(lines(fields.out),
              (QStringList{"OrderID\tftInteger", "ProductID\tftInteger", "UnitPrice\tftCurrency",
                           "Quantity\tftSmallint", "Discount\tftFloat"}));
}

// The sql mode writes CSV: a header of column names, then one line for each row.
TEST(CommandLine, SqlWritesCsv) {
    QW_REQUIRE_FIXTURE(nwind, "nwind.mdb");
    const Result r =
        run({QStringLiteral("--sql"),
             QStringLiteral("SELECT ShipperID, CompanyName, Phone FROM Shippers WHERE ShipperID < 3 "
                            "ORDER BY ShipperID"),
             nwind});
    ASSERT_EQ(r.status, 0) << r.err.toStdString();
    EXPECT_EQ(lines(r.out), (QStringList{"ShipperID,CompanyName,Phone", "1,Speedy Express,(503) 555-9831",
                                         "2,United Package,(503) 555-3199"}));

    // A date value comes out as year-month-day with no time part, and a null column comes out as
    // nothing after its comma.
    const Result dates = run(
        {QStringLiteral("--sql"),
         QStringLiteral("SELECT OrderID, OrderDate, ShipRegion FROM Orders WHERE OrderID = 10248"), nwind});
    ASSERT_EQ(dates.status, 0) << dates.err.toStdString();
    EXPECT_EQ(lines(dates.out), (QStringList{"OrderID,OrderDate,ShipRegion", "10248,1994-08-04,"}));

    // A value that holds a comma or a double quote is wrapped in double quotes, and each quote
    // inside it is doubled.
    const Result quoted = run(
        {QStringLiteral("--sql"),
         QStringLiteral("SELECT 'a,b' AS x, 'say \"hi\"' AS y FROM Shippers WHERE ShipperID = 1"), nwind});
    ASSERT_EQ(quoted.status, 0) << quoted.err.toStdString();
    EXPECT_EQ(lines(quoted.out), (QStringList{"x,y", "\"a,b\",\"say \"\"hi\"\"\""}));
}

// Each failure must exit with status 1 and write exactly one line to standard error that starts
// with the program's name prefix. The failures are a missing file, a directory, an empty file, an
// unknown table, a syntax error, an unknown table in SQL, an UPDATE, SQL with no file and an
// unknown option.
TEST(CommandLine, ErrorsAreOneLineAndExitOne) {
    QW_REQUIRE_FIXTURE(nwind, "nwind.mdb");
    QTemporaryDir dir;
    const QString empty = dir.filePath(QStringLiteral("empty.mdb"));
    // Opening the file for writing creates it with zero length; the temporary QFile is destroyed
    // at once, which closes it.
    QFile(empty).open(QIODevice::WriteOnly);
    const QList<QStringList> cases = {
        {QStringLiteral("--tables"), dir.filePath(QStringLiteral("missing.mdb"))},
        {QStringLiteral("--tables"), dir.path()},
        {QStringLiteral("--tables"), empty},
        {QStringLiteral("--fields"), QStringLiteral("NoSuchTable"), nwind},
        {QStringLiteral("--sql"), QStringLiteral("SELEC 1"), nwind},
        {QStringLiteral("--sql"), QStringLiteral("SELECT * FROM NoSuchTable"), nwind},
        {QStringLiteral("--sql"), QStringLiteral("UPDATE Shippers SET Phone = ''"), nwind},
        {QStringLiteral("--sql"), QStringLiteral("SELECT 1")},
        {QStringLiteral("--nonsense")},
    };
    for (const auto& args : cases) {
        const Result r = run(args);
        EXPECT_EQ(r.status, 1) << args.join(' ').toStdString();
        EXPECT_EQ(lines(r.err).size(), 1) << args.join(' ').toStdString() << ": " << r.err.toStdString();
        EXPECT_TRUE(r.err.startsWith(QStringLiteral("quillwort: "))) << r.err.toStdString();
    }
    // A DELETE is refused and not run, and the message says the database is opened read-only.
    EXPECT_TRUE(
        run({QStringLiteral("--sql"), QStringLiteral("DELETE FROM Orders"), nwind})
            .err.contains(QStringLiteral("read-only; this statement would change data and was not run.")));
}

// Starts the real executable with QT_QPA_PLATFORM, DISPLAY and WAYLAND_DISPLAY removed, so the sql
// and help modes must run without any display server.
TEST(CommandLine, TheProgramRunsWithoutADisplay) {
    QW_REQUIRE_FIXTURE(nwind, "nwind.mdb");
    QProcess program;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    program.setProcessEnvironment(env);
    // The executable is looked for in the same folder as the test binary.
    const QString exe = QCoreApplication::applicationDirPath() + QStringLiteral("/quillwort");
    program.start(
        exe, {QStringLiteral("--sql"), QStringLiteral("SELECT COUNT(*) AS N FROM [Order Details]"), nwind});
    ASSERT_TRUE(program.waitForFinished(60000));
    EXPECT_EQ(program.exitCode(), 0) << program.readAllStandardError().toStdString();
    // The count comes back as a header line, N, followed by the value the fixture holds for its
    // Order Details rows.
    EXPECT_EQ(lines(QString::fromUtf8(program.readAllStandardOutput())), (QStringList{"N", "2155"}));

    program.start(exe, {QStringLiteral("--help")});
    ASSERT_TRUE(program.waitForFinished(60000));
    EXPECT_EQ(program.exitCode(), 0);
    // The help text must list the usage of the sql mode; the exit code is 0.
    EXPECT_TRUE(program.readAllStandardOutput().contains("--sql TEXT FILE"));
}

// The queries mode prints one line for each saved query: its name, a tab and its kind (Union,
// Crosstab, ...). The fixture holds 22 of them.
TEST(CommandLine, SavedQueriesListedShownAndRun) {
    QW_REQUIRE_FIXTURE(nwind, "nwind.mdb");
    const Result list = run({QStringLiteral("--queries"), nwind});
    ASSERT_EQ(list.status, 0) << list.err.toStdString();
    const QStringList names = lines(list.out);
    EXPECT_EQ(names.size(), 22);
    EXPECT_TRUE(names.contains(QStringLiteral("Customers and Suppliers by City\tUnion")));
    EXPECT_TRUE(names.contains(QStringLiteral("Quarterly Orders by Product\tCrosstab")));

    // The query-sql mode prints the stored statement of one saved query as stored, across several
    // lines.
    const Result sql = run({QStringLiteral("--query-sql"), QStringLiteral("Order Subtotals"), nwind});
    ASSERT_EQ(sql.status, 0) << sql.err.toStdString();
    EXPECT_EQ(lines(sql.out),
              (QStringList{"SELECT DISTINCTROW [Order Details].OrderID, "
                           "Sum(CCur([UnitPrice]*[Quantity]*(1-[Discount])/100)*100) AS Subtotal",
                           "FROM [Order Details]", "GROUP BY [Order Details].OrderID;"}));

    // Options anywhere on the line; a bracketed reference names the same parameter.
    const Result rows =
        run({QStringLiteral("--param"), QStringLiteral("[Forms]![Orders]![OrderID]=10250"),
             QStringLiteral("--sql"),
             QStringLiteral("SELECT ProductID FROM [Invoices Filter] ORDER BY ProductID"), nwind});
    // Shows that --param may come before the mode and its file and still reaches the saved query's
    // parameter.
    ASSERT_EQ(rows.status, 0) << rows.err.toStdString();
    EXPECT_EQ(lines(rows.out), (QStringList{"ProductID", "41", "51", "65"}));

    // A saved query whose parameter has no value given fails with status 1 and a single message
    // that names the parameter.
    const Result missing =
        run({QStringLiteral("--sql"), QStringLiteral("SELECT * FROM [Sales by Year]"), nwind});
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.err,
              QStringLiteral(
                  "quillwort: No value given for parameter [Forms!Sales by Year Dialog!BeginningDate].\n"));
    // A --param value without '=' is rejected with a usage message.
    const Result bad = run({QStringLiteral("--sql"), QStringLiteral("SELECT 1"), QStringLiteral("--param"),
                            QStringLiteral("novalue"), nwind});
    EXPECT_EQ(bad.status, 1);
    EXPECT_TRUE(bad.err.contains(QLatin1String("--param takes NAME=VALUE")));
}

// With the default wildcards, the typed Like pattern matches no product; with --ansi89 the same
// text matches 6. Expr1000 is the name given to the unnamed count column.
TEST(CommandLine, Ansi89SwitchesTheWildcardsOfTypedSql) {
    QW_REQUIRE_FIXTURE(nwind, "nwind.mdb");
    const QString sql = QStringLiteral("SELECT Count(*) FROM Products WHERE ProductName Like 'Ch*'");
    EXPECT_EQ(lines(run({QStringLiteral("--sql"), sql, nwind}).out), (QStringList{"Expr1000", "0"}));
    EXPECT_EQ(lines(run({QStringLiteral("--ansi89"), QStringLiteral("--sql"), sql, nwind}).out),
              (QStringList{"Expr1000", "6"}));
}

// The onConnected hook attaches a StatementRuns counter to the engine's database for Customers.
// The test checks that the grouped SELECT ran exactly once while its CSV was written.
TEST(CommandLine, SqlRunsTheStatementOnce) {
    QW_REQUIRE_FIXTURE(nwind, "nwind.mdb");
    std::unique_ptr<qwtest::StatementRuns> runs;
    const Result r =
        run({QStringLiteral("--sql"),
             QStringLiteral("SELECT Country, Count(*) FROM Customers GROUP BY Country"), nwind},
            [&](TADOConnection& connection) {
                runs = std::make_unique<qwtest::StatementRuns>(connection.Engine().Db(), "Customers", true);
            });
    ASSERT_EQ(r.status, 0) << r.err.toStdString();
    // The header line plus one line for each of the 21 countries.
    EXPECT_EQ(lines(r.out).size(), 22); // the header and 21 countries
    ASSERT_TRUE(runs);
    EXPECT_EQ(runs->Count(), 1);
}

namespace {

// Starts the built executable and writes `input` to its standard input. The write channel is then
// closed, so a "-" argument sees end of input. If the run does not finish within 60 seconds, the
// result has status -1, empty output and "did not finish" as its error text.
Result runProgram(const QStringList& args, const QByteArray& input = QByteArray()) {
    QProcess program;
    const QString exe = QCoreApplication::applicationDirPath() + QStringLiteral("/quillwort");
    program.start(exe, args);
    program.write(input);
    program.closeWriteChannel();
    if (!program.waitForFinished(60000))
        return {-1, QString(), QStringLiteral("did not finish")};
    return {program.exitCode(), QString::fromUtf8(program.readAllStandardOutput()),
            QString::fromUtf8(program.readAllStandardError())};
}

} // namespace

// A statement imported into the model and written again in another dialect.
TEST(CommandLine, ConvertWritesTheStatementInTheDialect) {
    // One case: the dialect argument, the statement to convert, and the exact text expected on
    // standard output.
    struct Case {
        const char* dialect;
        const char* sql;
        const char* expected;
    };
    // The expected texts show how each dialect quotes names and writes aliases. ssAccess uses
    // brackets and AS, ssMySQL uses double quotes. ssFirebird and ssOracle put the alias after the
    // column with a space; ssFirebird groups and orders by position, and the Oracle LEFT JOIN
    // becomes a WHERE condition with (+).
    const Case cases[] = {
        // In Access SQL a double-quoted text is a string, named as Access names an unnamed expression.
        {"ssAccess", "SELECT [Order ID], \"Ship Name\" FROM [Order Details]",
         "SELECT\n   [Order Details].[Order ID] AS [Order ID],\n   \"Ship Name\" AS Expr1000\n"
         "FROM\n   [Order Details]  [Order Details]\n"},
        {"ssMySQL", "SELECT [Order ID], [Ship Name] FROM [Order Details]",
         "SELECT\n   \"Order Details\".\"Order ID\" AS \"Order ID\",\n"
         "   \"Order Details\".\"Ship Name\" AS \"Ship Name\"\nFROM\n   \"Order Details\"  \"Order "
         "Details\"\n"},
        {"ssFirebird",
         "SELECT CustomerID, COUNT(OrderID) FROM Orders GROUP BY CustomerID ORDER BY CustomerID",
         "SELECT\n   Orders.CustomerID  CustomerID,\n   COUNT(Orders.OrderID)  Expr1000\nFROM\n   Orders  "
         "Orders\n"
         "GROUP BY\n   1\nORDER BY\n   1\n"},
        {"ssOracle",
         "SELECT o.OrderID, c.CompanyName FROM Orders o LEFT JOIN Customers c ON o.CustomerID = c.CustomerID",
         "SELECT\n   o.OrderID  OrderID,\n   c.CompanyName  CompanyName\nFROM\n   Orders  o,\n   Customers  "
         "c\n"
         "WHERE\n   o.CustomerID = c.CustomerID(+)\n\n    AND 0=0\n"},
        // Aliases stay as written; an unnamed aggregate gets Access's name for it.
        {"ssAccessADO", "SELECT COUNT(OrderID), SUM(Freight) AS Total FROM Orders WHERE Freight > 10",
         "SELECT\n   COUNT(Orders.OrderID) AS Expr1000,\n   SUM(Orders.Freight) AS Total\nFROM\n"
         "   Orders  Orders\nWHERE\n   Freight > 10\n\n"},
        {"ssAccessADO", "SELECT Count(*) AS N FROM Products;",
         "SELECT\n   COUNT(*) AS N\nFROM\n   Products  Products\n"},
        // Access SQL as Access writes it: DISTINCTROW, TOP, &, IIf, aggregates of expressions, #dates#,
        // Like patterns kept as written, ORDER BY a position.
        {"ssAccessADO",
         "SELECT DISTINCTROW TOP 5 PERCENT ProductName & ' (' & QuantityPerUnit & ')' AS Label, "
         "Sum(CCur(UnitPrice*2)) AS S FROM Products WHERE ProductName Like 'C*' AND #1/1/1995# < Now() "
         "GROUP BY ProductName & ' (' & QuantityPerUnit & ')' ORDER BY 2 DESC;",
         "SELECT DISTINCTROW TOP 5 PERCENT\n   ProductName & ' (' & QuantityPerUnit & ')' AS Label,\n"
         "   SUM(CCur(UnitPrice * 2)) AS S\nFROM\n   Products  Products\nWHERE\n   ProductName Like 'C*'\n"
         "AND\n#1/1/1995# < Now()\n\nGROUP BY\n   ProductName & ' (' & QuantityPerUnit & ')'\nORDER BY\n"
         "   SUM(CCur(UnitPrice * 2)) DESC\n"},
        {"ssaccess", "SELECT a FROM t", "SELECT\n   t.a AS a\nFROM\n   t  t\n"},
    };
    // The convert mode opens no database. Each case must exit 0, write nothing to standard error
    // and match the expected text byte for byte. The last case, "ssaccess", shows that the dialect
    // name is matched without regard to case.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dialect);
        const Result r =
            run({QStringLiteral("--convert"), QString::fromUtf8(c.dialect), QString::fromUtf8(c.sql)});
        EXPECT_EQ(r.status, 0) << r.err.toStdString();
        EXPECT_EQ(r.err, QString());
        EXPECT_EQ(r.out, QString::fromUtf8(c.expected));
    }
}

// Statements the convert mode cannot handle end with status 1. An unknown dialect ends with status
// 2 and a list of the valid names. In every case the one error line is compared exactly.
TEST(CommandLine, ConvertRefusesWhatItCannotConvert) {
    struct Case {
        QStringList args;
        int status;
        const char* err;
    };
    const Case cases[] = {
        {{"--convert", "ssOracle", "SELECT a FROM"},
         1,
         "quillwort: Syntax error in query: incomplete statement (line 1, column 14)\n"},
        {{"--convert", "ssOracle", "SELECT a\r\nFROM t WHERE a = = 1"},
         1,
         "quillwort: Syntax error in query near '=' (line 2, column 18)\n"},
        {{"--convert", "ssOracle", "DELETE FROM t"},
         1,
         "quillwort: Quillwort opens Access databases read-only; this statement would change data and was "
         "not run.\n"},
        {{"--convert", "ssAccess", "SELECT a FROM t UNION SELECT b FROM u"},
         1,
         "quillwort: The builder cannot show a UNION query; it stays on the text page.\n"},
        {{"--convert", "ssAccess", "SELECT a, Count(*) FROM t GROUP BY a HAVING Count(*) > 1"},
         1,
         "quillwort: The builder cannot show a query with HAVING; it stays on the text page.\n"},
        {{"--convert", "ssAccess", "SELECT x.a FROM (SELECT a FROM t) AS x"},
         1,
         "quillwort: The builder cannot show a query with a derived table (a SELECT in FROM); it stays on "
         "the "
         "text page.\n"},
        {{"--convert", "ssAccess", "TRANSFORM Sum(a) SELECT b FROM t GROUP BY b PIVOT c"},
         1,
         "quillwort: The builder cannot show a crosstab query (TRANSFORM ... PIVOT); it stays on the text "
         "page.\n"},
        {{"--convert", "ssSQLite", "SELECT a FROM t"},
         2,
         "quillwort: unknown dialect ssSQLite; valid dialects: ssCustom, ssBdeLocal, ssAccess, ssOracle, "
         "ssInterbase, ssMSSQL, ssDBISAM, ssMySQL, ssNexus, ssAccessADO, ssDBISAM4, ssFirebird\n"},
        {{"--convert", "ssOracle"}, 1, "quillwort: --convert takes 2 argument(s); see quillwort --help\n"},
    };
    // Every case must leave standard output empty and match the error text exactly.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.join(' ').toStdString());
        const Result r = run(c.args);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.err, QString::fromUtf8(c.err));
        EXPECT_EQ(r.out, QString());
    }
}

// The program itself: the statement from standard input, and the refusal of too deep a nesting.
TEST(CommandLine, ConvertReadsStandardInput) {
    // With "-" as the statement argument, the statement is read from standard input. The CRLF line
    // ends in the input still give the usual LF-separated output.
    const Result r = runProgram({QStringLiteral("--convert"), QStringLiteral("ssMySQL"), QStringLiteral("-")},
                                "SELECT [Order ID]\r\nFROM [Order Details]\r\nWHERE [Order ID] > 3\r\n");
    EXPECT_EQ(r.status, 0) << r.err.toStdString();
    EXPECT_EQ(r.out, QStringLiteral("SELECT\n   \"Order Details\".\"Order ID\" AS \"Order ID\"\nFROM\n"
                                    "   \"Order Details\"  \"Order Details\"\nWHERE\n   [Order ID] > 3\n\n"));

    // 20000 opening parentheses before the condition and 20000 after it. The program must reject
    // this with status 1 and the message about nesting deeper than 200 levels.
    const QByteArray deep =
        "SELECT a FROM t WHERE " + QByteArray(20000, '(') + "a = 1" + QByteArray(20000, ')');
    const Result refused =
        runProgram({QStringLiteral("--convert"), QStringLiteral("ssAccess"), QStringLiteral("-")}, deep);
    EXPECT_EQ(refused.status, 1);
    EXPECT_TRUE(refused.err.startsWith(
        QStringLiteral("quillwort: The query is too complex: it nests more than 200 levels deep")))
        << refused.err.toStdString();

    // The help text must also list the usage of the convert mode.
    const Result help = runProgram({QStringLiteral("--help")});
    EXPECT_TRUE(help.out.contains(QStringLiteral("--convert DIALECT TEXT")));
}

TEST(CommandLine, DamageIsWarnedOnStandardErrorAndStrictFails) {
    QW_REQUIRE_FIXTURE(nwind, "nwind.mdb");
    QTemporaryDir dir;
    // No row of Order Details (its definition is on page 415) can be read; the file still says 2155.
    const QString file =
        writeFile(dir.filePath(QStringLiteral("damaged.mdb")), damage::ZeroedDataPages(readFile(nwind), 415));
    const QString sql = QStringLiteral("SELECT count(*) AS n FROM [Order Details]");
    const QString warning = QStringLiteral("warning: table \"Order Details\": the file says 2155 rows, 0 "
                                           "could be read; the file may be damaged");
    // Without --strict, reading the damaged table still succeeds with status 0. The count is 0
    // because no rows could be read, and the mismatch warning goes to standard error.
    const Result lenient = run({QStringLiteral("--sql"), sql, file});
    EXPECT_EQ(lenient.status, 0);
    EXPECT_EQ(lines(lenient.out), (QStringList{"n", "0"}));
    EXPECT_TRUE(lines(lenient.err).contains(warning)) << lenient.err.toStdString();

    // With --strict the same read ends with status 1, but the CSV that could be read is still
    // written to standard output.
    const Result strict = run({QStringLiteral("--strict"), QStringLiteral("--sql"), sql, file});
    EXPECT_EQ(strict.status, 1);
    EXPECT_EQ(lines(strict.out), (QStringList{"n", "0"})); // the data that could be read is still written
    EXPECT_TRUE(lines(strict.err).contains(warning)) << strict.err.toStdString();

    // A sound file stays quiet, strict or not.
    const Result sound = run({QStringLiteral("--sql"), sql, nwind, QStringLiteral("--strict")});
    // Here --strict comes after the file name; a sound file gives status 0 and an empty standard
    // error.
    EXPECT_EQ(sound.status, 0);
    EXPECT_TRUE(sound.err.isEmpty()) << sound.err.toStdString();
}

// DatabaseHeader::WithPassword produces a password-protected copy of the version-2003 fixture. The
// cases cover no password, the right text with a different letter case (rejected as wrong), the
// option after the file, the QUILLWORT_PASSWORD environment variable, and --password with no
// value.
TEST(CommandLine, PasswordFromTheOptionOrTheEnvironment) {
    QW_REQUIRE_FIXTURE(jet4, "testV2003.mdb");
    QTemporaryDir dir;
    const QString file = writeFile(dir.filePath(QStringLiteral("locked.mdb")),
                                   DatabaseHeader::WithPassword(readFile(jet4), QStringLiteral("Secret 1")));
    const QStringList tables = {"Table1", "Table2", "Table3", "Table4"};
    const struct {
        QStringList args;
        QByteArray environment;
        int status;
        const char* message;
    } cases[] = {
        {{QStringLiteral("--tables"), file}, {}, 1, "protected by a password"},
        {{QStringLiteral("--password"), QStringLiteral("secret 1"), QStringLiteral("--tables"), file},
         {},
         1,
         "is wrong"},
        {{QStringLiteral("--tables"), file, QStringLiteral("--password"), QStringLiteral("Secret 1")},
         {},
         0,
         ""},
        {{QStringLiteral("--tables"), file}, "Secret 1", 0, ""},
        {{QStringLiteral("--tables"), file, QStringLiteral("--password")}, {}, 1, "--password takes"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.join(QLatin1Char(' ')).toStdString());
        std::unique_ptr<ScopedEnv> env;
        // An empty environment field means the case sets no variable. The ScopedEnv lives only for
        // this loop pass.
        if (!c.environment.isEmpty())
            env = std::make_unique<ScopedEnv>("QUILLWORT_PASSWORD", c.environment);
        const Result r = run(c.args);
        EXPECT_EQ(r.status, c.status) << r.err.toStdString();
        // For the successful cases the message is empty, and QString::contains of an empty string
        // is always true, so only the status and the table list are checked.
        EXPECT_TRUE(r.err.contains(QLatin1String(c.message))) << r.err.toStdString();
        if (c.status == 0) {
            EXPECT_EQ(lines(r.out), tables);
        }
    }
}

// Each file name, with quotes, doubled quotes, a leading or trailing space or a semicolon, must
// open as given and list the fixture's 4 tables.
TEST(CommandLine, FileNamesAreTakenAsTheyStand) {
    QW_REQUIRE_FIXTURE(jet3, "testV1997.mdb");
    QTemporaryDir dir;
    const QByteArray bytes = readFile(jet3);
    for (const char* name : {"'quoted.mdb", "\"double\".mdb", " leading.mdb", "trailing.mdb ",
                             "semi;colon.mdb", "a \"\"b\"\" c.mdb"}) {
        SCOPED_TRACE(name);
        const QString file = writeFile(dir.filePath(QString::fromUtf8(name)), bytes);
        const Result r = run({QStringLiteral("--tables"), file});
        EXPECT_EQ(r.status, 0) << r.err.toStdString();
        EXPECT_EQ(lines(r.out).size(), 4);
    }
}

// The program forks its reader as soon as it knows the file; a crash there reads as it does with the
// reader program, which the modes run here, in the test, use.
TEST(CommandLine, ForkedReaderCrashesReadAsWithTheReaderProgram) {
    // For each mode, a crash is injected through mdbreader::FaultVariable. The in-process run and
    // the child process must then give the same exit code and the same standard error, and that
    // text must mention the crash.
    QW_REQUIRE_FIXTURE(nwind, "nwind.mdb");
    const QString exe = QCoreApplication::applicationDirPath() + QStringLiteral("/quillwort");
    const struct {
        const char* fault;
        QStringList args;
    } cases[] = {
        {"crash:#catalog", {QStringLiteral("--tables"), nwind}},
        {"crash:Orders", {QStringLiteral("--sql"), QStringLiteral("SELECT COUNT(*) FROM Orders"), nwind}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.join(' ').toStdString());
        ScopedEnv fault(mdbreader::FaultVariable, c.fault);
        const Result inProcess = run(c.args);
        QProcess program;
        program.start(exe, c.args);
        ASSERT_TRUE(program.waitForFinished(60000));
        EXPECT_EQ(program.exitCode(), inProcess.status);
        EXPECT_EQ(QString::fromUtf8(program.readAllStandardError()), inProcess.err);
        EXPECT_TRUE(inProcess.err.contains(QLatin1String("crashed"))) << inProcess.err.toStdString();
    }
    // Unharmed, the same modes answer.
    QProcess program;
    // The ScopedEnv for the fault belonged to the loop pass. This run sets no fault, so listing
    // the tables must succeed and include Orders.
    program.start(exe, {QStringLiteral("--tables"), nwind});
    ASSERT_TRUE(program.waitForFinished(60000));
    EXPECT_EQ(program.exitCode(), 0);
    EXPECT_TRUE(lines(QString::fromUtf8(program.readAllStandardOutput())).contains(QStringLiteral("Orders")));
}

// TCommandLine::FileOf returns the database file that a valid file-opening mode would open, with
// options in any position. It returns empty for a missing or extra argument, --fields without its
// table, help, convert, a malformed --param or no arguments.
TEST(CommandLine, FileOfNamesTheFileAModeOpens) {
    const struct {
        QStringList args;
        const char* file;
    } cases[] = {
        {{"--tables", "a.mdb"}, "a.mdb"},
        {{"--queries", "a.mdb", "--strict"}, "a.mdb"},
        {{"--password", "--tables", "--fields", "T", "b.accdb"}, "b.accdb"},
        {{"--sql", "SELECT 1", "c.mdb", "--param", "x=1"}, "c.mdb"},
        {{"--query-sql", "Q", "d.mdb"}, "d.mdb"},
        {{"--tables"}, ""},
        {{"--tables", "a.mdb", "extra"}, ""},
        {{"--fields", "a.mdb"}, ""},
        {{"--help"}, ""},
        {{"--convert", "MySQL", "SELECT 1"}, ""},
        {{"--tables", "a.mdb", "--param", "bad"}, ""},
        {{}, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TCommandLine::FileOf(c.args), QString::fromUtf8(c.file)) << c.args.join(' ').toStdString();
}
