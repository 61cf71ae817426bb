// The worker thread that runs a window's data work: a long statement stopped from another thread
// ends promptly, and the connection serves the next statement.
#include "DataAccessTestSupport.h"

#include "dataaccess/AccessEngine.h"
#include "dataaccess/QueryWorker.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <condition_variable>
#include <gtest/gtest.h>
#include <mutex>
#include <sqlite3.h>

using namespace qwtest;

namespace {

struct Outcome {
    bool ok = false, stopped = false;
    QString error;
};

// Waits, running the event loop, for the worker's next Finished.
Outcome waitForFinished(QueryWorker& worker) {
    Outcome outcome;
    QEventLoop loop;
    QObject::connect(&worker, &QueryWorker::Finished, &loop,
                     [&](bool ok, bool stopped, const QString& error) {
                         outcome = {ok, stopped, error};
                         loop.quit();
                     });
    QTimer::singleShot(60000, &loop, &QEventLoop::quit); // a hang fails the test instead of blocking it
    loop.exec();
    return outcome;
}

// Signals, from the worker thread, when a statement reading the marker starts running.
struct StartWatch {
    std::mutex mutex;
    std::condition_variable changed;
    bool started = false;
    static int onTrace(unsigned, void* self, void* stmt, void*) {
        auto* watch = static_cast<StartWatch*>(self);
        const char* sql = sqlite3_sql(static_cast<sqlite3_stmt*>(stmt));
        if (sql && std::strncmp(sql, "SELECT", 6) == 0) {
            const std::lock_guard<std::mutex> lock(watch->mutex);
            watch->started = true;
            watch->changed.notify_all();
        }
        return 0;
    }
    void wait() {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [this] { return started; });
    }
};

} // namespace

TEST(QueryWorker, StopsALongStatementPromptlyAndTheConnectionStaysUsable) {
    const QString file = requireFixture("nwind.mdb");
    if (file.isEmpty())
        GTEST_SKIP() << "nwind.mdb missing";
    TADOConnection connection;
    QueryWorker worker;
    worker.SetConnection(&connection);
    connection.SetConnectionString(connectionStringFor(file));
    // Opened on the worker, which then owns the reader child.
    worker.RunNow([&] { connection.Open(); });
    TADOQuery query;
    query.SetConnection(&connection);
    // About 4.6 million rows sorted before the first one is ready: many seconds of work.
    query.SetSQLText(
        QStringLiteral("SELECT * FROM [Order Details] a, [Order Details] b ORDER BY b.UnitPrice DESC"));
    worker.RunNow([&] { query.ExecSQL(); }); // loads the table, so what follows is the statement alone

    StartWatch watch;
    sqlite3_trace_v2(connection.Engine().Db(), SQLITE_TRACE_STMT, &StartWatch::onTrace, &watch);
    ASSERT_TRUE(worker.Start(QStringLiteral("Process Query"), [&] { query.Open(); }));
    EXPECT_FALSE(worker.Start(QStringLiteral("second"), [] {})); // one job at a time
    watch.wait();
    QElapsedTimer stopping;
    stopping.start();
    worker.Stop();
    const Outcome outcome = waitForFinished(worker);
    EXPECT_LT(stopping.elapsed(), 2000);
    sqlite3_trace_v2(connection.Engine().Db(), 0, nullptr, nullptr);
    EXPECT_TRUE(outcome.stopped);
    EXPECT_FALSE(outcome.ok);
    EXPECT_FALSE(query.Active());
    EXPECT_FALSE(worker.Busy());

    // The next statement runs, on tables loaded before and on one loaded now.
    query.SetSQLText(QStringLiteral("SELECT Count(*) FROM [Order Details] d, Shippers s"));
    ASSERT_TRUE(worker.Start(QStringLiteral("Process Query"), [&] {
        query.ExecSQL();
        query.Open();
    }));
    const Outcome next = waitForFinished(worker);
    EXPECT_TRUE(next.ok) << next.error.toStdString();
    EXPECT_EQ(query.Fields(0)->AsString(), "6465");
    worker.RunNow([&] {
        query.Close();
        connection.Close();
    });
}

TEST(QueryWorker, StopEndsATableLoadAndTheReaderStartsAgain) {
    const QString file = requireFixture("nwind.mdb");
    if (file.isEmpty())
        GTEST_SKIP() << "nwind.mdb missing";
    TADOConnection connection;
    QueryWorker worker;
    worker.SetConnection(&connection);
    connection.SetConnectionString(connectionStringFor(file));
    worker.RunNow([&] { connection.Open(); });
    // Stop as soon as the first rows of the table arrive.
    connection.OnProgress = [&](const QString&, qint64, qint64) { worker.Stop(); };
    TADOQuery query;
    query.SetConnection(&connection);
    query.SetSQLText(QStringLiteral("SELECT Count(*) FROM [Order Details]"));
    ASSERT_TRUE(worker.Start(QStringLiteral("Process Query"), [&] { query.Open(); }));
    const Outcome outcome = waitForFinished(worker);
    EXPECT_TRUE(outcome.stopped);
    connection.OnProgress = nullptr;
    ASSERT_TRUE(worker.Start(QStringLiteral("Process Query"), [&] { query.Open(); }));
    const Outcome next = waitForFinished(worker);
    EXPECT_TRUE(next.ok) << next.error.toStdString();
    EXPECT_EQ(query.Fields(0)->AsString(), "2155");
    worker.RunNow([&] {
        query.Close();
        connection.Close();
    });
}
