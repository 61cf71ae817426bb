#include "Fixtures.h"
#include "app/TCommandLine.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

struct Result {
    int status;
    QString out;
    QString err;
};

Result run(const QStringList& args) {
    QString out, err;
    QTextStream outStream(&out), errStream(&err);
    const int status = TCommandLine::Run(args, outStream, errStream);
    outStream.flush();
    errStream.flush();
    return {status, out, err};
}

QStringList lines(const QString& text) {
    QStringList out = text.split(QRegularExpression(QStringLiteral("\r?\n")));
    if (!out.isEmpty() && out.last().isEmpty())
        out.removeLast();
    return out;
}

} // namespace

TEST(CommandLine, ListsTablesAndFields) {
    QW_REQUIRE_FIXTURE(nwind, "nwind.mdb");
    const Result tables = run({QStringLiteral("--tables"), nwind});
    ASSERT_EQ(tables.status, 0) << tables.err.toStdString();
    EXPECT_EQ(lines(tables.out),
              (QStringList{"Categories", "Customers", "Employees", "Order Details", "Orders", "Products",
                           "Shippers", "Suppliers", QStringLiteral("Umsätze")}));

    const Result fields = run({QStringLiteral("--fields"), QStringLiteral("Order Details"), nwind});
    ASSERT_EQ(fields.status, 0) << fields.err.toStdString();
    EXPECT_EQ(lines(fields.out),
              (QStringList{"OrderID\tftInteger", "ProductID\tftInteger", "UnitPrice\tftCurrency",
                           "Quantity\tftSmallint", "Discount\tftFloat"}));
}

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

    const Result dates = run(
        {QStringLiteral("--sql"),
         QStringLiteral("SELECT OrderID, OrderDate, ShipRegion FROM Orders WHERE OrderID = 10248"), nwind});
    ASSERT_EQ(dates.status, 0) << dates.err.toStdString();
    EXPECT_EQ(lines(dates.out), (QStringList{"OrderID,OrderDate,ShipRegion", "10248,1994-08-04,"}));

    const Result quoted = run(
        {QStringLiteral("--sql"),
         QStringLiteral("SELECT 'a,b' AS x, 'say \"hi\"' AS y FROM Shippers WHERE ShipperID = 1"), nwind});
    ASSERT_EQ(quoted.status, 0) << quoted.err.toStdString();
    EXPECT_EQ(lines(quoted.out), (QStringList{"x,y", "\"a,b\",\"say \"\"hi\"\"\""}));
}

TEST(CommandLine, ErrorsAreOneLineAndExitOne) {
    QW_REQUIRE_FIXTURE(nwind, "nwind.mdb");
    QTemporaryDir dir;
    const QString empty = dir.filePath(QStringLiteral("empty.mdb"));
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
    EXPECT_TRUE(
        run({QStringLiteral("--sql"), QStringLiteral("DELETE FROM Orders"), nwind})
            .err.contains(QStringLiteral("read-only; this statement would change data and was not run.")));
}

TEST(CommandLine, TheProgramRunsWithoutADisplay) {
    QW_REQUIRE_FIXTURE(nwind, "nwind.mdb");
    QProcess program;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    program.setProcessEnvironment(env);
    const QString exe = QCoreApplication::applicationDirPath() + QStringLiteral("/quillwort");
    program.start(
        exe, {QStringLiteral("--sql"), QStringLiteral("SELECT COUNT(*) AS N FROM [Order Details]"), nwind});
    ASSERT_TRUE(program.waitForFinished(60000));
    EXPECT_EQ(program.exitCode(), 0) << program.readAllStandardError().toStdString();
    EXPECT_EQ(lines(QString::fromUtf8(program.readAllStandardOutput())), (QStringList{"N", "2155"}));

    program.start(exe, {QStringLiteral("--help")});
    ASSERT_TRUE(program.waitForFinished(60000));
    EXPECT_EQ(program.exitCode(), 0);
    EXPECT_TRUE(program.readAllStandardOutput().contains("--sql TEXT FILE"));
}

TEST(CommandLine, SavedQueriesListedShownAndRun) {
    QW_REQUIRE_FIXTURE(nwind, "nwind.mdb");
    const Result list = run({QStringLiteral("--queries"), nwind});
    ASSERT_EQ(list.status, 0) << list.err.toStdString();
    const QStringList names = lines(list.out);
    EXPECT_EQ(names.size(), 22);
    EXPECT_TRUE(names.contains(QStringLiteral("Customers and Suppliers by City\tUnion")));
    EXPECT_TRUE(names.contains(QStringLiteral("Quarterly Orders by Product\tCrosstab")));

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
    ASSERT_EQ(rows.status, 0) << rows.err.toStdString();
    EXPECT_EQ(lines(rows.out), (QStringList{"ProductID", "41", "51", "65"}));

    const Result missing =
        run({QStringLiteral("--sql"), QStringLiteral("SELECT * FROM [Sales by Year]"), nwind});
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.err,
              QStringLiteral(
                  "quillwort: No value given for parameter [Forms!Sales by Year Dialog!BeginningDate].\n"));
    const Result bad = run({QStringLiteral("--sql"), QStringLiteral("SELECT 1"), QStringLiteral("--param"),
                            QStringLiteral("novalue"), nwind});
    EXPECT_EQ(bad.status, 1);
    EXPECT_TRUE(bad.err.contains(QLatin1String("--param takes NAME=VALUE")));
}

TEST(CommandLine, Ansi89SwitchesTheWildcardsOfTypedSql) {
    QW_REQUIRE_FIXTURE(nwind, "nwind.mdb");
    const QString sql = QStringLiteral("SELECT Count(*) FROM Products WHERE ProductName Like 'Ch*'");
    EXPECT_EQ(lines(run({QStringLiteral("--sql"), sql, nwind}).out), (QStringList{"Expr1000", "0"}));
    EXPECT_EQ(lines(run({QStringLiteral("--ansi89"), QStringLiteral("--sql"), sql, nwind}).out),
              (QStringList{"Expr1000", "6"}));
}
