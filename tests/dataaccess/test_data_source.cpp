#include "DataAccessTestSupport.h"

#include "StatementRuns.h"
#include "dataaccess/AccessEngine.h"
#include "dataaccess/QueryWorker.h"
#include "dataaccess/TDataSource.h"

#include <QEventLoop>
#include <QThread>
#include <QTimer>
#include <atomic>
#include <sqlite3.h>
#include <thread>

using namespace qwtest;

namespace {

// Counts the rows SQLite hands out on the thread that made this (the model's thread).
class RowsSteppedHere {
public:
    explicit RowsSteppedHere(sqlite3* db) : db_(db), here_(QThread::currentThread()) {
        sqlite3_trace_v2(db_, SQLITE_TRACE_ROW, &RowsSteppedHere::onTrace, this);
    }
    ~RowsSteppedHere() { sqlite3_trace_v2(db_, 0, nullptr, nullptr); }
    int Count() const { return count_; }

private:
    static int onTrace(unsigned, void* self, void*, void*) {
        auto* counter = static_cast<RowsSteppedHere*>(self);
        if (QThread::currentThread() == counter->here_)
            ++counter->count_;
        return 0;
    }
    sqlite3* db_;
    QThread* here_;
    std::atomic_int count_{0};
};

// The model reads its rows on the caller's thread, or on a worker (as in the window).
class DataSourceTest : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override {
        const QString file = requireFixture("nwind.mdb");
        if (file.isEmpty())
            GTEST_SKIP() << "missing fixture nwind.mdb";
        connection = connectTo(file);
        query = std::make_unique<TADOQuery>();
        query->SetConnection(connection.get());
        if (GetParam()) {
            worker = std::make_unique<QueryWorker>();
            source.SetWorker(worker.get());
        }
        source.SetBatchSize(100);
        source.SetDataSet(query.get());
    }
    void TearDown() override {
        if (worker)
            waitForRows();
    }
    void openOrders() {
        query->SetSQLText(QStringLiteral("SELECT OrderID, ShipCity, OrderDate FROM Orders ORDER BY OrderID"));
        query->Open();
    }
    // With a worker: runs the event loop until what the model asked for has arrived.
    void waitForRows() {
        while (source.Fetching()) {
            QEventLoop loop;
            QObject::connect(&source, &TDataSource::RowsArrived, &loop, &QEventLoop::quit);
            QTimer::singleShot(60000, &loop, [&loop] {
                ADD_FAILURE() << "rows did not arrive";
                loop.exit(1);
            });
            if (loop.exec() != 0)
                return;
        }
    }
    // One fetchMore, as the view makes it, until its rows are in.
    void fetch() {
        source.fetchMore(QModelIndex());
        waitForRows();
    }
    int fetchAll() {
        int calls = 0;
        while (source.canFetchMore(QModelIndex())) {
            fetch();
            ++calls;
        }
        return calls;
    }
    // A cell as the view shows it, once its page is back in memory.
    QString cell(int row, int column) {
        QString text = source.data(source.index(row, column)).toString();
        if (source.Fetching()) {
            waitForRows();
            text = source.data(source.index(row, column)).toString();
        }
        return text;
    }

    std::unique_ptr<TADOConnection> connection;
    std::unique_ptr<TADOQuery> query;
    std::unique_ptr<QueryWorker> worker;
    TDataSource source;
};

std::string modeName(const ::testing::TestParamInfo<bool>& info) {
    return info.param ? "OnAWorker" : "OnTheCallersThread";
}

} // namespace

INSTANTIATE_TEST_SUITE_P(Modes, DataSourceTest, ::testing::Bool(), modeName);

TEST_P(DataSourceTest, FetchesRowsInBatchesOnDemand) {
    EXPECT_EQ(source.rowCount(), 0);
    EXPECT_FALSE(source.canFetchMore(QModelIndex()));
    openOrders();
    EXPECT_EQ(source.columnCount(), 3);
    EXPECT_EQ(source.rowCount(), 0);
    ASSERT_TRUE(source.canFetchMore(QModelIndex()));
    fetch();
    EXPECT_EQ(source.rowCount(), 100);
    EXPECT_EQ(fetchAll(), 8); // 730 more rows: seven full batches and the short last one
    EXPECT_EQ(source.rowCount(), 830);
    EXPECT_EQ(cell(0, 0), "10248");
    EXPECT_EQ(cell(0, 2), "1994-08-04");
    EXPECT_EQ(cell(829, 0), "11077");
    EXPECT_EQ(source.data(source.index(0, 0), Qt::EditRole), QVariant(10248LL));
    EXPECT_FALSE(source.data(source.index(830, 0)).isValid());
    EXPECT_TRUE(source.LastError().isEmpty());
}

TEST_P(DataSourceTest, ReadsTheQuerysOwnRowsSoTheStatementRunsOnce) {
    StatementRuns runs(connection->Engine().Db(), "Orders");
    query->SetSQLText(QStringLiteral("SELECT OrderID FROM Orders ORDER BY OrderID"));
    query->ExecSQL();
    EXPECT_EQ(runs.Count(), 0); // prepared and checked, not run
    query->Open();
    fetchAll();
    EXPECT_EQ(runs.Count(), 1);
    EXPECT_EQ(source.rowCount(), 830);
    EXPECT_EQ(cell(1, 0), "10249");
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
    QString rowText(int row) {
        QStringList fields;
        for (int c = 0; c < source.columnCount(); ++c)
            fields << cell(row, c);
        return fields.join(QLatin1Char('|'));
    }
    QStringList expected;
};

INSTANTIATE_TEST_SUITE_P(Modes, RowWindowTest, ::testing::Bool(), modeName);

TEST_P(RowWindowTest, StaysBoundedScrollingToTheEndAndBack) {
    ASSERT_EQ(expected.size(), 6465);
    int most = 0;
    // With a worker, every row comes from it: none is stepped on this thread.
    const RowsSteppedHere steppedHere(connection->Engine().Db());
    // Down, reading each batch as a view scrolling through it would.
    while (source.canFetchMore(QModelIndex())) {
        const int first = source.rowCount();
        fetch();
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
    if (GetParam()) {
        EXPECT_EQ(steppedHere.Count(), 0);
    }
    query->Close();
    EXPECT_EQ(source.CachedRows(), 0);
}

TEST_P(RowWindowTest, ReadsToTheEndOnAnotherThread) {
    fetch();
    fetch(); // 128 rows shown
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

TEST_P(RowWindowTest, ReadingToTheEndStopsWhenAsked) {
    fetch();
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
    fetchAll();
    ASSERT_EQ(source.rowCount(), 6465);
    for (int r = 0; r < 6465; ++r)
        ASSERT_EQ(rowText(r), expected[r]) << r;
}
