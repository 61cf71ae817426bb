/*
 * Drives the connection and query layers with inputs that must end in a clear error instead of a
 * hang: missing, empty, non-database, unreadable, truncated, password-set and randomly damaged
 * files, and readers that the fault variable makes crash or hang. Several tests run once for each
 * reader start under ScopedReaderStart, whose destructor also checks that the fork run really
 * forked. Errors are checked by fragments of their message, often including the file path. After
 * most failures the same connection is used again, to show that it still reads other tables.
 */
#include "DataAccessTestSupport.h"
#include "TestFiles.h"

#include "dataaccess/AccessEngine.h"
#include "dataaccess/MdbReaderProtocol.h"
#include "platform/Exception.h"

#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <cstring>
#include <future>
#include <thread>

using namespace qwtest;

TEST(BadInput, FilesThatAreNotAccessDatabasesFailClearly) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString missing = dir.filePath(QStringLiteral("missing.mdb"));
    const QString empty = dir.filePath(QStringLiteral("empty.mdb"));
    const QString text = dir.filePath(QStringLiteral("notes.mdb"));
    writeFile(empty, QByteArray());
    writeFile(text, QByteArray("This is a text file, not a database.\n").repeated(200));
    const struct {
        QString file;
        const char* part;
    } cases[] = {
        {missing, "does not exist"},
        {dir.path(), "is a folder"},
        {empty, "is empty"},
        {text, "is not an Access database"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file.toStdString());
        // openError gives an empty string when the file opens, and an empty message contains
        // neither the fragment nor the path, so an unexpected success fails both checks.
        const QString message = openError(c.file);
        EXPECT_TRUE(message.contains(QLatin1String(c.part))) << message.toStdString();
        EXPECT_TRUE(message.contains(c.file)) << message.toStdString();
    }
}

TEST(BadInput, UnreadableFileFailsClearly) {
    // Root ignores the permission bits cleared below, so the copy would open and the check could
    // not hold.
    if (::geteuid() == 0)
        GTEST_SKIP() << "root reads every file";
    QW_REQUIRE_FIXTURE(nwind, "nwind.mdb");
    QTemporaryDir dir;
    const QString copy = dir.filePath(QStringLiteral("locked.mdb"));
    ASSERT_TRUE(QFile::copy(nwind, copy));
    // An empty Permissions set clears every read, write and execute bit on the copy.
    QFile::setPermissions(copy, QFileDevice::Permissions());
    EXPECT_TRUE(openError(copy).contains(QLatin1String("cannot be read")));
}

TEST(BadInput, TruncatedDatabaseFailsClearly) {
    QW_REQUIRE_FIXTURE(nwind, "nwind.mdb");
    QTemporaryDir dir;
    const QByteArray bytes = readFile(nwind);
    const QString head = dir.filePath(QStringLiteral("head.mdb"));
    // Two cut points: the first 4096 bytes alone, and a little more than half the file; both must
    // be reported as truncated.
    writeFile(head, bytes.left(4096));
    EXPECT_TRUE(openError(head).contains(QLatin1String("truncated")));
    const QString cut = dir.filePath(QStringLiteral("cut.mdb"));
    writeFile(cut, bytes.left(bytes.size() / 2 + 100));
    EXPECT_TRUE(openError(cut).contains(QLatin1String("truncated")));
}

TEST(BadInput, PasswordProtectedDatabaseIsRefused) {
    QW_REQUIRE_FIXTURE(jet4, "testV2003.mdb");
    QTemporaryDir dir;
    QByteArray bytes = readFile(jet4);
    // The stored password is the plain one XOR a mask (header stream and creation date), and the fixture's
    // plain password is empty, so XOR-ing a password into the stored bytes sets it.
    // Set a password the way Access stores it: masked by the creation date, then by the header's RC4 stream.
    // Masking is its own inverse, so unmasking, writing and masking again is the same XOR on the stored
    // bytes.
    const QByteArray password = QByteArray("s\0e\0c\0r\0e\0t\0", 12);
    // XORs the twelve bytes of the UTF-16LE password into the stored bytes starting at offset
    // 0x42; every second password byte is zero, so those file bytes stay unchanged.
    for (int i = 0; i < password.size(); ++i)
        bytes[0x42 + i] = static_cast<char>(bytes[0x42 + i] ^ password[i]);
    const QString locked = dir.filePath(QStringLiteral("locked.mdb"));
    writeFile(locked, bytes);
    // openError is called a second time only to print the message when the check fails.
    EXPECT_TRUE(openError(locked).contains(QLatin1String("password"))) << openError(locked).toStdString();
    // The untouched file opens.
    EXPECT_EQ(openError(jet4), QString());
}

TEST(BadInput, ReaderCrashIsReportedAndTheConnectionRecovers) {
    QW_REQUIRE_FIXTURE(nwind, "nwind.mdb");
    // The fault is set before the loop so that every reader started under it, program or fork,
    // crashes when it reads Orders.
    ScopedEnv fault(mdbreader::FaultVariable, "crash:Orders");
    for (const ReaderStart start : kReaderStarts) {
        ScopedReaderStart readers(start);
        auto c = connectTo(nwind);
        TADOQuery q;
        q.SetConnection(c.get());
        q.SetSQLText(QStringLiteral("SELECT * FROM Orders"));
        // Two attempts show that the failure repeats: the first crash leaves Orders unloaded, so
        // the second Open asks a reader for it again.
        for (int attempt = 0; attempt < 2; ++attempt) {
            try {
                q.Open();
                ADD_FAILURE() << "no error";
            } catch (const Exception& e) {
                EXPECT_TRUE(e.Message().contains(QLatin1String("table \"Orders\"")))
                    << e.Message().toStdString();
                EXPECT_TRUE(e.Message().contains(nwind)) << e.Message().toStdString();
                EXPECT_TRUE(e.Message().contains(QLatin1String("crashed"))) << e.Message().toStdString();
            }
            EXPECT_FALSE(q.Active());
            // After a crash the engine still marks the table as not loaded, which is what lets a
            // later statement try it again.
            EXPECT_FALSE(c->Engine().FindTable(QStringLiteral("Orders"))->loaded);
            // Other tables still load, through a fresh reader.
            EXPECT_EQ(queryRows(*c, QStringLiteral("SELECT count(*) FROM Shippers")), QStringList({"3"}));
        }
    }
}

TEST(BadInput, HangingReaderIsEndedAfterTheStallTimeout) {
    QW_REQUIRE_FIXTURE(nwind, "nwind.mdb");
    ScopedEnv fault(mdbreader::FaultVariable, "hang:Customers");
    for (const ReaderStart start : kReaderStarts) {
        ScopedReaderStart readers(start);
        auto c = connectTo(nwind);
        // A 1000 ms stall timeout, so the hung reader must be ended well inside the 5000 ms bound
        // checked below.
        c->SetReaderStallTimeout(1000);
        QElapsedTimer timer;
        timer.start();
        try {
            queryRows(*c, QStringLiteral("SELECT count(*) FROM Customers"));
            ADD_FAILURE() << "no error";
        } catch (const Exception& e) {
            EXPECT_TRUE(e.Message().contains(QLatin1String("table \"Customers\"")))
                << e.Message().toStdString();
            EXPECT_TRUE(e.Message().contains(QLatin1String("no progress"))) << e.Message().toStdString();
        }
        EXPECT_LT(timer.elapsed(), 5000);
        // Products has 77 rows; reading them shows the connection still works after its hung
        // reader was ended.
        EXPECT_EQ(queryRows(*c, QStringLiteral("SELECT count(*) FROM Products")), QStringList({"77"}));
    }
}

TEST(BadInput, CrashWhileReadingTheCatalogFailsTheConnect) {
    QW_REQUIRE_FIXTURE(nwind, "nwind.mdb");
    // The "#catalog" target makes the reader fail on the table list that Open reads, so the
    // connect fails instead of a later query.
    ScopedEnv fault(mdbreader::FaultVariable, "crash:#catalog");
    for (const ReaderStart start : kReaderStarts) {
        ScopedReaderStart readers(start);
        const QString message = openError(nwind);
        EXPECT_TRUE(message.contains(QLatin1String("table list"))) << message.toStdString();
        EXPECT_TRUE(message.contains(QLatin1String("crashed"))) << message.toStdString();
    }
}

// The forked reader runs inside a copy of the program, but what a crash there tells is word for word
// what the reader program tells.
TEST(BadInput, ForkedReaderCrashTellsWhatTheProgramTells) {
    QW_REQUIRE_FIXTURE(nwind, "nwind.mdb");
    QStringList messages;
    for (const char* fault : {"crash:Orders", "crash:#catalog"}) {
        SCOPED_TRACE(fault);
        ScopedEnv env(mdbreader::FaultVariable, fault);
        // Indexed by whether the start was a fork, since bool converts to 0 or 1: told[0] is the
        // program's message, told[1] the fork's.
        QString told[2];
        for (const ReaderStart start : kReaderStarts) {
            ScopedReaderStart readers(start);
            try {
                // connectTo sits inside the try because with the catalog fault Open throws, while
                // with the Orders fault the query does.
                auto c = connectTo(nwind);
                queryRows(*c, QStringLiteral("SELECT count(*) FROM Orders"));
                ADD_FAILURE() << "no error";
            } catch (const Exception& e) {
                told[start == ReaderStart::Fork] = e.Message();
            }
        }
        EXPECT_TRUE(told[0].contains(QLatin1String("crashed; it stopped on damaged data in")))
            << told[0].toStdString();
        EXPECT_EQ(told[1], told[0]);
    }
}

// A reader forked before the program knows what it will read is taken by the first client of its
// file, with whatever it did meanwhile; a client of another file starts its own.
TEST(BadInput, EarlyForkedReaderIsTakenByAClientOfItsFile) {
    QW_REQUIRE_FIXTURE(nwind, "nwind.mdb");
    QW_REQUIRE_FIXTURE(jet4, "testV2003.mdb");
    // An empty fault value leaves the reader unharmed, so the early fork is checked both on a
    // clean open and on a catalog crash.
    for (const char* fault : {"", "crash:#catalog"}) {
        SCOPED_TRACE(fault);
        ScopedEnv env(mdbreader::FaultVariable, fault);
        QString expected;
        {
            ScopedReaderStart readers(ReaderStart::Program);
            // The reader program sets the expected text, which is empty for the clean run; the
            // forked early reader must give the same text.
            expected = openError(nwind);
        }
        ScopedReaderStart readers(ReaderStart::Fork);
        const int before = MdbReaderClient::ForkedStarts();
        // StartEarly forks one reader for nwind at once; the open that follows takes that reader,
        // so the count stays at before + 1.
        MdbReaderClient::StartEarly(nwind);
        EXPECT_EQ(MdbReaderClient::ForkedStarts(), before + 1);
        EXPECT_EQ(openError(nwind), expected);
        EXPECT_EQ(MdbReaderClient::ForkedStarts(), before + 1);
    }
    ScopedReaderStart readers(ReaderStart::Fork);
    const int before = MdbReaderClient::ForkedStarts();
    // An early reader for jet4 does not serve nwind: the nwind connect forks a second reader
    // (before + 2), and the later jet4 open takes the early one without a third fork.
    MdbReaderClient::StartEarly(jet4);
    auto c = connectTo(nwind);
    EXPECT_EQ(queryRows(*c, QStringLiteral("SELECT count(*) FROM Shippers")), QStringList{"3"});
    EXPECT_EQ(MdbReaderClient::ForkedStarts(), before + 2);
    EXPECT_EQ(openError(jet4), QString());
    EXPECT_EQ(MdbReaderClient::ForkedStarts(), before + 2);
}

// fork copies only the calling thread; while another runs, the reader program starts instead.
TEST(BadInput, ReaderIsNotForkedWhileAnotherThreadRuns) {
    QW_REQUIRE_FIXTURE(nwind, "nwind.mdb");
    // Forking is asked for here, but the thread started below must keep it from happening during
    // the first connect.
    MdbReaderClient::SetForkedReader(&mdbreader::RunReader);
    const int forked = MdbReaderClient::ForkedStarts();
    std::promise<void> release;
    // The thread blocks on the future until release is set, so it is alive for the whole first
    // connect and query.
    std::thread other([done = release.get_future()]() mutable { done.wait(); });
    try {
        auto c = connectTo(nwind);
        EXPECT_EQ(queryRows(*c, QStringLiteral("SELECT count(*) FROM Shippers")), QStringList{"3"});
    } catch (const Exception& e) {
        ADD_FAILURE() << e.Message().toStdString();
    }
    release.set_value();
    other.join();
    // No fork happened while the other thread ran, yet the query still returned its rows.
    EXPECT_EQ(MdbReaderClient::ForkedStarts(), forked);
    // Alone again, it forks.
    auto c = connectTo(nwind);
    EXPECT_EQ(queryRows(*c, QStringLiteral("SELECT count(*) FROM Shippers")), QStringList{"3"});
    EXPECT_GT(MdbReaderClient::ForkedStarts(), forked);
    // Resets the forked-reader entry to nullptr, the same state that ScopedReaderStart leaves
    // behind.
    MdbReaderClient::SetForkedReader(nullptr);
}

// Random bytes in the middle of a real file make libmdb hang or crash on some seeds; every case must end
// in rows or a clear error, within the stall timeout.
TEST(BadInput, DamagedCopiesEndInRowsOrClearErrors) {
    QW_REQUIRE_FIXTURE(nwind, "nwind.mdb");
    QTemporaryDir dir;
    const QByteArray original = readFile(nwind);
    for (const ReaderStart start : kReaderStarts) {
        ScopedReaderStart readers(start);
        int failures = 0;
        // A fixed seed makes the damage the same on every run, so a failing seed can be
        // reproduced.
        for (quint32 seed = 1; seed <= 12; ++seed) {
            SCOPED_TRACE(seed);
            QByteArray bytes = original;
            QRandomGenerator random(seed);
            // Overwrites 4000 random bytes anywhere from offset 4096 to the end of the file; the
            // first 4096 bytes are never touched.
            for (int i = 0; i < 4000; ++i)
                bytes[random.bounded(4096, static_cast<int>(bytes.size()))] =
                    static_cast<char>(random.bounded(256));
            const QString file = dir.filePath(QStringLiteral("damaged%1.mdb").arg(seed));
            writeFile(file, bytes);

            TADOConnection c;
            c.SetConnectionString(connectionStringFor(file));
            // The stall timeout is set per connection; the 10000 ms bound below applies to each
            // table on its own.
            c.SetReaderStallTimeout(1500);
            try {
                c.Open();
            } catch (const Exception& e) {
                // A failed Open must name the damaged file; it counts as a failure and the test
                // moves on to the next seed.
                EXPECT_TRUE(e.Message().contains(file)) << e.Message().toStdString();
                ++failures;
                continue;
            }
            TStrings tables;
            c.GetTableNames(tables);
            for (const auto& table : tables) {
                QElapsedTimer timer;
                timer.start();
                try {
                    TADOQuery q;
                    q.SetConnection(&c);
                    q.SetSQLText(QStringLiteral("SELECT * FROM [%1]").arg(table.text));
                    q.Open();
                    allRows(q);
                } catch (const Exception& e) {
                    // A query error must either name the file or contain "SQL".
                    EXPECT_TRUE(e.Message().contains(file) || e.Message().contains(QLatin1String("SQL")))
                        << e.Message().toStdString();
                    ++failures;
                }
                EXPECT_LT(timer.elapsed(), 10000);
            }
        }
        // failures is only printed; any number of failures is accepted, as long as each error is
        // clear and each table finishes in time.
        std::printf("damaged copies: %d failures reported\n", failures);
    }
}
