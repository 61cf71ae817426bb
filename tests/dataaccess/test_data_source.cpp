#include "DataAccessTestSupport.h"

#include "StatementRuns.h"
#include "dataaccess/AccessEngine.h"
#include "dataaccess/TDataSource.h"

#include <atomic>
#include <thread>

using namespace qwtest;

namespace {

// Counts the emissions of a model signal.
template <class Signal> int* countSignal(TDataSource& source, Signal signal) {
    auto* count = new int(0);
    QObject::connect(&source, signal, &source, [count] { ++*count; });
    QObject::connect(&source, &QObject::destroyed, [count] { delete count; });
    return count;
}

class DataSourceTest : public ::testing::Test {
protected:
    void SetUp() override {
        const QString file = requireFixture("nwind.mdb");
        if (file.isEmpty())
            GTEST_SKIP() << "missing fixture nwind.mdb";
        connection = connectTo(file);
        query = std::make_unique<TADOQuery>();
        query->SetConnection(connection.get());
        source.SetBatchSize(100);
        source.SetDataSet(query.get());
    }
    void openOrders() {
        query->SetSQLText(QStringLiteral("SELECT OrderID, ShipCity, OrderDate FROM Orders ORDER BY OrderID"));
        query->Open();
    }
    int fetchAll() {
        int calls = 0;
        while (source.canFetchMore(QModelIndex())) {
            source.fetchMore(QModelIndex());
            ++calls;
        }
        return calls;
    }

    std::unique_ptr<TADOConnection> connection;
    std::unique_ptr<TADOQuery> query;
    TDataSource source;
};

} // namespace

TEST_F(DataSourceTest, FetchesRowsInBatchesOnDemand) {
    EXPECT_EQ(source.rowCount(), 0);
    EXPECT_FALSE(source.canFetchMore(QModelIndex()));
    openOrders();
    EXPECT_EQ(source.columnCount(), 3);
    EXPECT_EQ(source.rowCount(), 0);
    ASSERT_TRUE(source.canFetchMore(QModelIndex()));
    source.fetchMore(QModelIndex());
    EXPECT_EQ(source.rowCount(), 100);
    EXPECT_EQ(fetchAll(), 8); // 730 more rows: seven full batches and the short last one
    EXPECT_EQ(source.rowCount(), 830);
    EXPECT_EQ(source.data(source.index(0, 0)).toString(), "10248");
    EXPECT_EQ(source.data(source.index(0, 2)).toString(), "1994-08-04");
    EXPECT_EQ(source.data(source.index(829, 0)).toString(), "11077");
    EXPECT_EQ(source.data(source.index(0, 0), Qt::EditRole), QVariant(10248LL));
    EXPECT_FALSE(source.data(source.index(830, 0)).isValid());
    EXPECT_TRUE(source.LastError().isEmpty());
}

TEST_F(DataSourceTest, ReadsTheQuerysOwnRowsSoTheStatementRunsOnce) {
    StatementRuns runs(connection->Engine().Db(), "Orders");
    query->SetSQLText(QStringLiteral("SELECT OrderID FROM Orders ORDER BY OrderID"));
    query->ExecSQL();
    EXPECT_EQ(runs.Count(), 0); // prepared and checked, not run
    query->Open();
    fetchAll();
    EXPECT_EQ(runs.Count(), 1);
    EXPECT_EQ(source.rowCount(), 830);
    EXPECT_EQ(source.data(source.index(1, 0)).toString(), "10249");
    EXPECT_TRUE(query->Eof());
}

// A result of 6465 rows read through a window of a few pages: the rows read back after their pages
// were put away match a separate run of the statement.
class RowWindowTest : public DataSourceTest {
protected:
    static constexpr const char* kSql =
        "SELECT d.OrderID, d.UnitPrice, s.CompanyName, o.OrderDate "
        "FROM [Order Details] d, Shippers s, Orders o "
        "WHERE o.OrderID = d.OrderID ORDER BY d.OrderID, d.ProductID, s.ShipperID";
    void SetUp() override {
        DataSourceTest::SetUp();
        if (IsSkipped())
            return;
        expected = queryRows(*connection, QString::fromLatin1(kSql));
        source.SetBatchSize(64);
        source.SetMaxCachedRows(512);
        query->SetSQLText(QString::fromLatin1(kSql));
        query->Open();
    }
    QString rowText(int row) const {
        QStringList fields;
        for (int c = 0; c < source.columnCount(); ++c)
            fields << source.data(source.index(row, c)).toString();
        return fields.join(QLatin1Char('|'));
    }
    QStringList expected;
};

TEST_F(RowWindowTest, StaysBoundedScrollingToTheEndAndBack) {
    ASSERT_EQ(expected.size(), 6465);
    int most = 0;
    // Down, reading each batch as a view scrolling through it would.
    while (source.canFetchMore(QModelIndex())) {
        const int first = source.rowCount();
        source.fetchMore(QModelIndex());
        for (int r = first; r < source.rowCount(); ++r)
            ASSERT_EQ(rowText(r), expected[r]) << r;
        most = qMax(most, source.CachedRows());
    }
    ASSERT_EQ(source.rowCount(), 6465);
    // And back up to the top, then a jump into the middle.
    for (int r = source.rowCount() - 1; r >= 0; --r) {
        ASSERT_EQ(rowText(r), expected[r]) << r;
        most = qMax(most, source.CachedRows());
    }
    EXPECT_EQ(rowText(3333), expected[3333]);
    EXPECT_LE(most, 512 + 64);
    EXPECT_TRUE(source.LastError().isEmpty());
    query->Close();
    EXPECT_EQ(source.CachedRows(), 0);
}

TEST_F(RowWindowTest, ReadsToTheEndOnAnotherThread) {
    source.fetchMore(QModelIndex());
    source.fetchMore(QModelIndex()); // 128 rows shown
    StatementRuns runs(connection->Engine().Db(), "Order Details");
    ASSERT_TRUE(source.StartReadToEnd());
    EXPECT_FALSE(source.canFetchMore(QModelIndex()));
    qint64 lastReport = 0;
    std::atomic_bool stop{false};
    std::thread reader([&] { source.ReadToEnd([&](qint64 rows) { lastReport = rows; }, stop); });
    reader.join();
    source.FinishReadToEnd();
    EXPECT_EQ(runs.Count(), 0); // the same run, read on
    EXPECT_EQ(lastReport, 6465);
    ASSERT_EQ(source.rowCount(), 6465);
    EXPECT_FALSE(source.canFetchMore(QModelIndex()));
    for (int r : {6464, 127, 128, 0, 4000, 6400})
        EXPECT_EQ(rowText(r), expected[r]) << r;
    EXPECT_LE(source.CachedRows(), 512 + 64);
}

TEST_F(RowWindowTest, ReadingToTheEndStopsWhenAsked) {
    source.fetchMore(QModelIndex());
    ASSERT_TRUE(source.StartReadToEnd());
    std::atomic_bool stop{false};
    qint64 stoppedAt = 0;
    // Stopped in the middle of a page, which fetchMore then completes.
    source.ReadToEnd(
        [&](qint64 rows) {
            stoppedAt = rows;
            stop = true;
        },
        stop, 1000);
    source.FinishReadToEnd();
    ASSERT_GT(stoppedAt, 64);
    ASSERT_LT(stoppedAt, 6465);
    EXPECT_EQ(source.rowCount(), stoppedAt);
    EXPECT_TRUE(source.canFetchMore(QModelIndex()));
    const int last = source.rowCount() - 1;
    EXPECT_EQ(rowText(last), expected[last]);
    while (source.canFetchMore(QModelIndex()))
        source.fetchMore(QModelIndex());
    ASSERT_EQ(source.rowCount(), 6465);
    for (int r = 0; r < 6465; ++r)
        ASSERT_EQ(rowText(r), expected[r]) << r;
}
