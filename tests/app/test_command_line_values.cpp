// The command line and the grid with computed values: a statement of any size from standard input,
// and Currency expressions shown as stored Currency is.
#include "Fixtures.h"
#include "app/GridDisplay.h"
#include "app/TCommandLine.h"
#include "dataaccess/TADOConnection.h"
#include "dataaccess/TADOQuery.h"

#include <QCoreApplication>
#include <QProcess>
#include <QRegularExpression>
#include <gtest/gtest.h>

namespace {

QStringList csvLines(const QByteArray& out) {
    QStringList lines = QString::fromUtf8(out).split(QRegularExpression(QStringLiteral("\r?\n")));
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

TEST(CommandLineValues, TheStatementIsReadFromStandardInputWhateverItsSize) {
    QW_REQUIRE_FIXTURE(nwind, "nwind.mdb");
    // Over a megabyte: far more than one argument may hold.
    QString sql = QStringLiteral("SELECT Count(*) AS N FROM Orders WHERE EmployeeID > 0 AND (");
    for (int i = 0; sql.size() < (1 << 20); ++i)
        sql += QStringLiteral("OrderID = %1 OR ").arg(10000 + i % 5000);
    sql += QStringLiteral("OrderID = 0)");
    QProcess program;
    program.start(QCoreApplication::applicationDirPath() + QStringLiteral("/quillwort"),
                  {QStringLiteral("--sql"), QStringLiteral("-"), nwind});
    ASSERT_TRUE(program.waitForStarted(30000));
    program.write(sql.toUtf8());
    program.closeWriteChannel();
    ASSERT_TRUE(program.waitForFinished(120000));
    EXPECT_EQ(program.exitCode(), 0) << program.readAllStandardError().toStdString();
    EXPECT_EQ(csvLines(program.readAllStandardOutput()), (QStringList{"N", "830"}));
}

TEST(CommandLineValues, ComputedCurrencyIsShownAsStoredCurrency) {
    QW_REQUIRE_FIXTURE(nwind, "nwind.mdb");
    const QString sql =
        QStringLiteral("SELECT UnitPrice, UnitPrice*Quantity AS Amount, CCur(Quantity/4) AS Q "
                       "FROM [Order Details] WHERE OrderID=10248 AND ProductID=11");
    TADOConnection connection;
    connection.SetConnectionString(QStringLiteral("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=") + nwind);
    connection.Open();
    TADOQuery query;
    query.SetConnection(&connection);
    query.SetSQLText(sql);
    query.Open();
    const QLocale us(QLocale::English, QLocale::UnitedStates);
    QStringList grid;
    for (int i = 0; i < query.FieldCount(); ++i) {
        EXPECT_EQ(query.Fields(i)->DataType(), ftCurrency) << i;
        grid << GridCellText(query.Fields(i)->Value(), query.Fields(i)->DataType(), us).Text;
    }
    EXPECT_EQ(grid, (QStringList{"14.00", "168.00", "3.00"}));

    // The CSV writes a computed Currency as it writes a stored one, so a file holds one form of each.
    QString out, err;
    QTextStream outStream(&out), errStream(&err);
    ASSERT_EQ(TCommandLine::Run({QStringLiteral("--sql"), sql, nwind}, outStream, errStream), 0)
        << err.toStdString();
    outStream.flush();
    EXPECT_EQ(csvLines(out.toUtf8()), (QStringList{"UnitPrice,Amount,Q", "14,168,3"}));
}

} // namespace
