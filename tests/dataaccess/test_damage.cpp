// Damaged files: damage is reported as warnings naming the table, the data that could be read stays
// readable, one bad table never closes the file, and a misbehaving reader ends with a message.
// Damaged copies are made here, at test time, from the fixtures by the damage tool's functions with
// fixed seeds (tools/damage/Damage.h).

#include "DataAccessTestSupport.h"
#include "TestFiles.h"
#include "damage/Damage.h"

#include "dataaccess/AccessEngine.h"
#include "dataaccess/MdbReaderClient.h"
#include "dataaccess/MdbReaderProtocol.h"
#include "platform/Exception.h"

#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <cmath>
#include <thread>
#include <unistd.h>

using namespace qwtest;

namespace {

// The definition page of "Order Details" in nwind.mdb.
constexpr int kOrderDetailsPage = 415;

QString writeCopy(const QTemporaryDir& dir, const QString& name, const QByteArray& bytes) {
    return writeFile(dir.filePath(name), bytes);
}

QStringList warningTexts(TADOConnection& c) {
    QStringList out;
    for (const AccessEngine::Warning& w : c.Engine().Warnings())
        out << w.Text();
    return out;
}

// What reading every table of FILE gives: per table a digest of its rows or "!" and the error; the
// tables warnings name ("" for the file); the error when the file does not open.
struct Reading {
    QString error;
    QMap<QString, QString> tables;
    QSet<QString> warned;
};

Reading readAll(const QString& file) {
    Reading r;
    TADOConnection c;
    c.SetConnectionString(connectionStringFor(file));
    c.SetReaderStallTimeout(5000);
    try {
        c.Open();
    } catch (const Exception& e) {
        r.error = e.Message();
        return r;
    }
    TStrings names;
    c.GetTableNames(names);
    for (const auto& name : names) {
        try {
            QStringList rows = queryRows(c, QStringLiteral("SELECT * FROM [%1]").arg(name.text));
            rows.sort();
            r.tables.insert(
                name.text, QString::fromLatin1(QCryptographicHash::hash(rows.join(QLatin1Char('\n')).toUtf8(),
                                                                        QCryptographicHash::Sha1)
                                                   .toHex()));
        } catch (const Exception& e) {
            r.tables.insert(name.text, QStringLiteral("!") + e.Message());
        }
    }
    for (const AccessEngine::Warning& w : c.Engine().Warnings())
        r.warned.insert(w.table);
    return r;
}

} // namespace

TEST(Damage, EmptiedTableIsReportedAndTheOtherTablesOpen) {
    QW_REQUIRE_FIXTURE(nwind, "nwind.mdb");
    QTemporaryDir dir;
    const QString file = writeCopy(dir, QStringLiteral("emptied.mdb"),
                                   damage::ZeroedDataPages(readFile(nwind), kOrderDetailsPage));
    auto c = connectTo(file);
    EXPECT_EQ(queryRows(*c, QStringLiteral("SELECT count(*) FROM [Order Details]")), QStringList{"0"});
    EXPECT_EQ(queryRows(*c, QStringLiteral("SELECT count(*) FROM Shippers")), QStringList{"3"});
    const QStringList warnings = warningTexts(*c);
    EXPECT_TRUE(warnings.contains(QStringLiteral(
        "table \"Order Details\": the file says 2155 rows, 0 could be read; the file may be damaged")))
        << warnings.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(warnings.contains(QStringLiteral("table \"Order Details\": 28 of the 28 pages listed for its "
                                                 "rows are not data pages of this table; the file may be "
                                                 "damaged")))
        << warnings.join(QLatin1Char('\n')).toStdString();
    for (const AccessEngine::Warning& w : c->Engine().Warnings())
        EXPECT_EQ(w.table, QStringLiteral("Order Details"));
}

// Every check is weighed against every sound file: none may cry wolf (control characters stored on
// purpose, sort orders of other languages, rows moved to other pages, long values across pages).
TEST(Damage, SoundFilesGiveNoWarnings) {
    for (const char* name : kAllFixtures) {
        SCOPED_TRACE(name);
        const QString file = requireFixture(name);
        if (file.isEmpty())
            continue;
        const Reading r = readAll(file);
        EXPECT_TRUE(r.error.isEmpty()) << r.error.toStdString();
        EXPECT_TRUE(r.warned.isEmpty())
            << QStringList(r.warned.values()).join(QLatin1Char(',')).toStdString();
    }
}

// Seeded damage of the kinds met in the field: each copy ends in a clear error, or its data differ
// from the original's only in tables a warning or an error names. (Damage that only changes a stored
// value, say one number, cannot be seen: the format keeps no checksums. The driver counts those.)
TEST(Damage, SeededCopiesEndInErrorsOrNamedWarnings) {
    QW_REQUIRE_FIXTURE(nwind, "nwind.mdb");
    const QByteArray original = readFile(nwind);
    const Reading sound = readAll(nwind);
    QTemporaryDir dir;
    const struct {
        damage::Kind kind;
        quint32 seed;
        bool opens;
    } cases[] = {
        {damage::Kind::ZeroedPage, 0, false}, // the catalog's page
        {damage::Kind::Truncated, 2, false},
        {damage::Kind::RandomBytes, 16, true}, // libmdb's own catalog reading went round in it
        {damage::Kind::RandomBytes, 4, true},
        {damage::Kind::RandomBytes, 24, true},
        {damage::Kind::RandomBytes, 36, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(damage::KindName(c.kind)) + " " + std::to_string(c.seed));
        const QString file =
            writeCopy(dir, QStringLiteral("%1-%2.mdb").arg(damage::KindName(c.kind)).arg(c.seed),
                      damage::Damaged(original, c.kind, c.seed));
        const Reading r = readAll(file);
        if (!c.opens) {
            EXPECT_TRUE(r.error.contains(QLatin1String("damaged")) ||
                        r.error.contains(QLatin1String("truncated")))
                << r.error.toStdString();
            continue;
        }
        ASSERT_TRUE(r.error.isEmpty()) << r.error.toStdString();
        EXPECT_FALSE(r.warned.isEmpty());
        QSet<QString> names(sound.tables.keyBegin(), sound.tables.keyEnd());
        for (auto it = r.tables.cbegin(); it != r.tables.cend(); ++it)
            names.insert(it.key());
        for (const QString& name : names) {
            const QString now = r.tables.value(name);
            if (now == sound.tables.value(name))
                continue;
            const bool told = now.startsWith(QLatin1Char('!')) || r.warned.contains(name) ||
                              (now.isEmpty() && r.warned.contains(QString()));
            EXPECT_TRUE(told) << "silent difference in " << name.toStdString();
        }
    }
}

// Damage the file's own redundancy shows: index keys against the rows, the catalog's index of names
// against the names, long values against the lengths their rows give. Each copy's data differ from the
// original's, and the warning names the table.
TEST(Damage, RedundancyNamesTheDamagedTable) {
    QTemporaryDir dir;
    const struct {
        const char* fixture;
        damage::Kind kind;
        quint32 seed;
        const char* table;
        const char* part;
    } cases[] = {
        // An OrderID changed (10750 to 16126): the primary key still holds 10750.
        {"nwind.mdb", damage::Kind::FewBytes, 21, "Order Details", "not match the keys its index"},
        // A page of a photo's chain zeroed: the photo is shorter than its row says.
        {"nwind.mdb", damage::Kind::ZeroedPage, 11, "Employees", "long value (memo or OLE object) is not"},
        // A letter of a table's name changed (Table4 to Tabye4): the catalog's index holds the old one.
        {"testV2003.mdb", damage::Kind::RandomBytes, 4, "Tabye4", "its entry in the catalog does not match"},
        // A byte of a data page's header changed: its free space no longer fits its rows.
        {"nwind.mdb", damage::Kind::FewBytes, 32, "Umsätze", "row table that disagrees"},
        // Offsets inside a row out of order.
        {"nwind.mdb", damage::Kind::RandomBytes, 30, "Employees", "laid out wrongly"},
        // Catalog flags changed: Access's own tables listed as user tables.
        {"testV2003.mdb", damage::Kind::RandomBytes, 9, "MSysQueries", "system table as a user table"},
        // A key in an index page changed, the rows intact.
        {"nwind.mdb", damage::Kind::FewBytes, 5, "Order Details",
         "not match the keys its index \"PrimaryKey\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.fixture) + " " + damage::KindName(c.kind) + " " + std::to_string(c.seed));
        const QString fixture = requireFixture(c.fixture);
        if (fixture.isEmpty())
            continue;
        const QString file = writeCopy(dir,
                                       QStringLiteral("%1-%2-%3")
                                           .arg(damage::KindName(c.kind))
                                           .arg(c.seed)
                                           .arg(QLatin1String(c.fixture)),
                                       damage::Damaged(readFile(fixture), c.kind, c.seed));
        TADOConnection connection;
        connection.SetConnectionString(connectionStringFor(file));
        connection.Open();
        TStrings names;
        connection.GetTableNames(names);
        for (const auto& name : names)
            queryRows(connection, QStringLiteral("SELECT count(*) FROM [%1]").arg(name.text));
        bool named = false;
        for (const AccessEngine::Warning& w : connection.Engine().Warnings())
            named =
                named || (w.table == QString::fromUtf8(c.table) && w.Text().contains(QLatin1String(c.part)));
        EXPECT_TRUE(named) << warningTexts(connection).join(QLatin1Char('\n')).toStdString();
    }
}

TEST(Damage, AwkwardNamesDoNotStopTheOtherTables) {
    QW_REQUIRE_FIXTURE(nwind, "nwind.mdb");
    QByteArray bytes = readFile(nwind);
    // The catalog (rows of the table defined on page 2) names Shippers "sqlite_x", a name SQLite keeps
    // for itself; every table definition with a ContactName column now has two CompanyName columns.
    bytes = damage::Renamed(bytes, 1, 2, "Shippers", "sqlite_x");
    bytes = damage::Renamed(bytes, 2, -1, "ContactName", "CompanyName");
    QTemporaryDir dir;
    auto c = connectTo(writeCopy(dir, QStringLiteral("names.mdb"), bytes));
    TStrings tables;
    c->GetTableNames(tables);
    EXPECT_TRUE(tables.IndexOf(QStringLiteral("sqlite_x")) >= 0);
    EXPECT_EQ(queryRows(*c, QStringLiteral("SELECT count(*) FROM sqlite_x")), QStringList{"3"});
    EXPECT_EQ(queryRows(*c, QStringLiteral("SELECT sqlite_x.CompanyName FROM sqlite_x WHERE ShipperID = 1")),
              QStringList{"Speedy Express"});
    EXPECT_EQ(queryRows(*c, QStringLiteral("SELECT s.Phone FROM [sqlite_x] AS s WHERE s.ShipperID = 3")),
              QStringList{"(503) 555-9931"});

    TStrings fields;
    c->GetFieldNames(QStringLiteral("Customers"), fields);
    EXPECT_EQ(fields.Strings(1), QStringLiteral("CompanyName"));
    EXPECT_EQ(fields.Strings(2), QStringLiteral("CompanyName"));
    EXPECT_EQ(queryRows(*c, QStringLiteral("SELECT count(*) FROM Customers WHERE Country = 'Germany'")),
              QStringList{"11"});
    EXPECT_EQ(queryRows(*c, QStringLiteral("SELECT count(*) FROM Orders")), QStringList{"830"});
    EXPECT_TRUE(warningTexts(*c).contains(QStringLiteral(
        "table \"Customers\": it has more than one column named \"CompanyName\"; the file may be damaged")));
}

TEST(Damage, MisbehavingReaderEndsWithAMessageAndTheNextTableLoads) {
    QW_REQUIRE_FIXTURE(nwind, "nwind.mdb");
    const struct {
        const char* fault;
        const char* table;
        const char* part;
    } cases[] = {
        // A loop that allocates without end meets the memory limit.
        {"alloc:Orders", "Orders", "the file is damaged: reading table \"Orders\" needed more than"},
        // Progress frames that never advance are no progress.
        {"progress:Customers", "Customers", "made no progress"},
        {"bigframe:Employees", "Employees", "larger than any value an Access file can hold"},
        {"crash:Suppliers", "Suppliers", "stopped on damaged data in table \"Suppliers\""},
    };
    for (const ReaderStart start : kReaderStarts)
        for (const auto& c : cases) {
            ScopedReaderStart readers(start);
            SCOPED_TRACE(c.fault);
            ScopedEnv fault(mdbreader::FaultVariable, c.fault);
            auto connection = connectTo(nwind);
            connection->SetReaderStallTimeout(1000);
            QElapsedTimer timer;
            timer.start();
            try {
                queryRows(*connection,
                          QStringLiteral("SELECT count(*) FROM [%1]").arg(QLatin1String(c.table)));
                ADD_FAILURE() << "no error";
            } catch (const Exception& e) {
                EXPECT_TRUE(e.Message().contains(QLatin1String(c.part))) << e.Message().toStdString();
            }
            EXPECT_LT(timer.elapsed(), 20000);
            EXPECT_EQ(queryRows(*connection, QStringLiteral("SELECT count(*) FROM Shippers")),
                      QStringList{"3"});
        }
}

// The reader gathers the end of an answer while the next is asked for: a crash on the next table still
// lets the answer before it arrive whole.
TEST(Damage, AnswerBeforeACrashArrivesWhole) {
    QW_REQUIRE_FIXTURE(nwind, "nwind.mdb");
    for (const ReaderStart start : kReaderStarts) {
        ScopedReaderStart readers(start);
        ScopedEnv fault(mdbreader::FaultVariable, "crash:Orders");
        MdbReaderClient client(nwind, 5000);
        int columns = 0;
        for (const MdbReaderClient::Table& table : client.ReadCatalog())
            if (table.name == QLatin1String("Customers"))
                columns = static_cast<int>(table.columns.size());
        client.RequestTable(QStringLiteral("Customers"));
        client.RequestTable(QStringLiteral("Orders"));
        int rows = 0;
        client.ReadTable(
            QStringLiteral("Customers"), columns, [&](const std::vector<MdbReaderClient::Value>&) { ++rows; },
            nullptr);
        EXPECT_EQ(rows, 91);
        try {
            client.ReadTable(
                QStringLiteral("Orders"), 14, [](const std::vector<MdbReaderClient::Value>&) {}, nullptr);
            ADD_FAILURE() << "no error";
        } catch (const Exception& e) {
            EXPECT_TRUE(e.Message().contains(QLatin1String("stopped on damaged data in table \"Orders\"")))
                << e.Message().toStdString();
        }
    }
}

// The stream decoder refuses what the reader can never send, with an error, whatever the bytes.
TEST(Damage, ReplayedStreamsEndInRowsOrErrors) {
    using namespace mdbreader;
    auto frame = [](char kind, const QByteArray& payload) {
        QByteArray f(1, kind);
        const auto len = static_cast<std::uint32_t>(payload.size());
        f.append(reinterpret_cast<const char*>(&len), 4);
        return f + payload;
    };
    auto str = [](const QByteArray& s) {
        const auto len = static_cast<std::uint32_t>(s.size());
        return QByteArray(reinterpret_cast<const char*>(&len), 4) + s;
    };
    // One table "T" with one text column, then two rows.
    QByteArray catalog = QByteArray("\x01\0\0\0", 4) + str("T") + QByteArray(8, '\0') +
                         QByteArray("\x01\0", 2) + str("c") + QByteArray("\x0a\0", 2) + QByteArray(4, '\0');
    QByteArray rows =
        QByteArray("\x02\0\0\0", 4) + QByteArray(1, ValueText) + str("ab") + QByteArray(1, ValueNull);
    const QByteArray sound = frame(FrameCatalog, catalog) + frame(FrameWarning, str("T") + str("odd")) +
                             frame(FrameRows, rows) + frame(FrameDone, {});
    auto client = MdbReaderClient::Replaying(sound);
    ASSERT_EQ(client->ReadCatalog().size(), 1);
    int seen = 0;
    client->ReadTable(QStringLiteral("T"), 1, [&](const std::vector<MdbReaderClient::Value>&) { ++seen; },
                      {});
    EXPECT_EQ(seen, 2);
    const auto warnings = client->TakeWarnings();
    ASSERT_EQ(warnings.size(), 1);
    EXPECT_EQ(warnings[0].table, QStringLiteral("T"));

    const QByteArray broken[] = {
        frame(FrameCatalog, catalog.left(catalog.size() - 1)),           // cut short
        frame(FrameCatalog, catalog + "x"),                              // trailing bytes
        QByteArray(1, FrameCatalog) + QByteArray("\xff\xff\xff\xff", 4), // larger than any frame
        frame('?', {}),                                                  // unknown kind
        frame(FrameWarning, str("T")),                                   // warning without text
    };
    for (const QByteArray& stream : broken) {
        auto c = MdbReaderClient::Replaying(stream);
        EXPECT_THROW(c->ReadCatalog(), Exception);
    }

    // A table of no columns whose rows frame claims four billion rows: refused, not counted through.
    const QByteArray empty =
        QByteArray("\x01\0\0\0", 4) + str("E") + QByteArray(8, '\0') + QByteArray(2, '\0');
    auto endless = MdbReaderClient::Replaying(frame(FrameCatalog, empty) +
                                              frame(FrameRows, QByteArray("\xff\xff\xff\xff", 4)) +
                                              frame(FrameDone, {}));
    ASSERT_EQ(endless->ReadCatalog().size(), 1);
    seen = 0;
    EXPECT_THROW(endless->ReadTable(QStringLiteral("E"), 0,
                                    [&](const std::vector<MdbReaderClient::Value>&) { ++seen; }, {}),
                 Exception);
    EXPECT_EQ(seen, 0);
}

// The short forms the reader sends numbers, text and dates in are read as the long ones; a short form
// that is cut off, or a date outside the years an Access date can hold, is a malformed stream.
TEST(Damage, ShortValueFormsReadAsTheLongOnes) {
    using namespace mdbreader;
    auto bytes = [](auto v) { return QByteArray(reinterpret_cast<const char*>(&v), sizeof v); };
    auto frame = [&](char kind, const QByteArray& payload) {
        return QByteArray(1, kind) + bytes(static_cast<std::uint32_t>(payload.size())) + payload;
    };
    auto str = [&](const QByteArray& s) { return bytes(static_cast<std::uint32_t>(s.size())) + s; };
    // One table "T" of one column (its type does not matter to the stream), one row.
    const QByteArray catalog = bytes(std::uint32_t{1}) + str("T") + QByteArray(8, '\0') +
                               bytes(std::uint16_t{1}) + str("c") + QByteArray("\x04\0", 2) +
                               QByteArray(4, '\0');
    // The one value of the one row VALUE makes, with its bytes (valid during the callback only) as TEXT.
    auto read = [&](const QByteArray& value, MdbReaderClient::Value& out, QByteArray& text) {
        auto client = MdbReaderClient::Replaying(frame(FrameCatalog, catalog) +
                                                 frame(FrameRows, bytes(std::uint32_t{1}) + value) +
                                                 frame(FrameDone, {}));
        client->ReadCatalog();
        client->ReadTable(QStringLiteral("T"), 1,
                          [&](const std::vector<MdbReaderClient::Value>& row) {
                              out = row[0];
                              if (out.bytes)
                                  text = QByteArray(out.bytes, out.size);
                          },
                          {});
    };
    struct Case {
        QByteArray value;
        std::uint8_t tag;
        qint64 integer;
        QByteArray text;
    };
    const Case cases[] = {
        {QByteArray(1, ValueInt32) + bytes(std::int32_t{-7}), ValueInt, -7, {}},
        {QByteArray(1, ValueInt32) + bytes(std::int32_t{2147483647}), ValueInt, 2147483647, {}},
        {QByteArray(1, ValueShortText) + QByteArray(1, 3) + "abc", ValueText, 0, "abc"},
        {QByteArray(1, ValueShortText) + QByteArray(1, 0), ValueText, 0, ""},
        // 1996-07-04 12:00:00, and a day before 1899-12-30 with its time counted forward.
        {QByteArray(1, ValueDate) + bytes(35250.5), ValueText, 0, "1996-07-04 12:00:00"},
        {QByteArray(1, ValueDate) + bytes(-1.25), ValueText, 0, "1899-12-29 06:00:00"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value.toHex().toStdString());
        QByteArray text;
        MdbReaderClient::Value v;
        read(c.value, v, text);
        EXPECT_EQ(v.tag, c.tag);
        if (c.tag == ValueInt)
            EXPECT_EQ(v.integer, c.integer);
        else
            EXPECT_EQ(text, c.text);
    }
    const QByteArray malformed[] = {
        QByteArray(1, ValueInt32) + QByteArray(3, '\0'),         // cut off
        QByteArray(1, ValueShortText) + QByteArray(1, 5) + "ab", // shorter than it says
        QByteArray(1, ValueDate) + bytes(1e9),                   // no year Access can hold
        QByteArray(1, ValueDate) + bytes(std::nan("")),
        QByteArray(1, ValueDate) + QByteArray(7, '\0'), // cut off
    };
    for (const QByteArray& value : malformed) {
        SCOPED_TRACE(value.toHex().toStdString());
        MdbReaderClient::Value v;
        QByteArray text;
        EXPECT_THROW(read(value, v, text), Exception);
    }
}

// True once every child of this thread has ended (is a zombie or gone), waiting two seconds at most.
bool childrenEnded() {
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < 2000) {
        QFile list(QStringLiteral("/proc/self/task/%1/children").arg(gettid()));
        if (!list.open(QIODevice::ReadOnly))
            return false;
        bool running = false;
        for (const QByteArray& pid : list.readAll().split(' ')) {
            QFile stat(QStringLiteral("/proc/%1/stat").arg(QString::fromLatin1(pid.trimmed())));
            if (!pid.trimmed().isEmpty() && stat.open(QIODevice::ReadOnly)) {
                const QByteArray line = stat.readAll();
                running = running || line.mid(line.lastIndexOf(')') + 2, 1) != "Z";
            }
        }
        if (!running)
            return true;
        std::this_thread::yield();
    }
    return false;
}

// A reader that cannot read the catalog says why and ends, often before the program's request comes (a
// reader forked early always): the reason is what the user reads, not that the request was lost.
TEST(Damage, ReaderThatEndedOnOpeningIsHeardOut) {
    QW_REQUIRE_FIXTURE(nwind, "nwind.mdb");
    QTemporaryDir dir;
    // Seeded so that the catalog's own rows cannot be read, past the program's checks of the header.
    const QString file = writeCopy(dir, QStringLiteral("catalog.mdb"),
                                   damage::Damaged(readFile(nwind), damage::Kind::RandomBytes, 149));
    const QString reason = QStringLiteral("the file is damaged: its catalog cannot be read");
    for (const ReaderStart start : kReaderStarts) {
        ScopedReaderStart readers(start);
        for (int round = 0; round < 10; ++round) {
            if (start == ReaderStart::Fork) {
                MdbReaderClient::StartEarly(file);
                ASSERT_TRUE(childrenEnded());
            }
            const QString error = openError(file);
            EXPECT_TRUE(error.endsWith(reason + QLatin1Char('.'))) << error.toStdString();
        }
    }
}

TEST(Damage, HeaderFollowedByJunkIsDamagedNotPasswordProtected) {
    QTemporaryDir dir;
    for (const char* name : {"testV1997.mdb", "testV2003.mdb"}) {
        const QString fixture = requireFixture(name);
        if (fixture.isEmpty())
            continue;
        const QByteArray original = readFile(fixture);
        QByteArray random(original.size() - 0x18, '\0');
        QRandomGenerator generator(7);
        for (char& b : random)
            b = static_cast<char>(generator.bounded(256));
        const int page = damage::PageSize(original);
        // After the header's first bytes, or after the whole header page: zeros or random bytes.
        const QByteArray copies[] = {original.left(0x18) + QByteArray(original.size() - 0x18, '\0'),
                                     original.left(0x18) + random,
                                     original.left(page) + QByteArray(original.size() - page, '\0'),
                                     original.left(page) + random.right(original.size() - page)};
        for (const QByteArray& bytes : copies) {
            SCOPED_TRACE(name);
            const QString error = openError(writeCopy(dir, QStringLiteral("junk.mdb"), bytes));
            EXPECT_TRUE(error.contains(QLatin1String("damaged"))) << error.toStdString();
            EXPECT_FALSE(error.contains(QLatin1String("password"))) << error.toStdString();
        }
    }
}

// The forked reader starts inside a copy of the program, with its locale, heap and signal handlers; what
// it reads, warns about and refuses is what the reader program does.
TEST(Damage, ForkedReaderReadsWhatTheProgramReads) {
    QTemporaryDir dir;
    QStringList files;
    for (const char* name : {"nwind.mdb", "testUnicodeCompV2003.mdb", "northwind2007.accdb"}) {
        const QString file = requireFixture(name);
        if (!file.isEmpty())
            files << file;
    }
    if (const QString nwind = requireFixture("nwind.mdb"); !nwind.isEmpty()) {
        // Random bytes over the catalog and data pages, as found on failing disks.
        for (quint32 seed : {3u, 7u}) {
            QByteArray bytes = readFile(nwind);
            QRandomGenerator random(seed);
            for (int i = 0; i < 4000; ++i)
                bytes[random.bounded(4096, static_cast<int>(bytes.size()))] =
                    static_cast<char>(random.bounded(256));
            files << writeCopy(dir, QStringLiteral("random%1.mdb").arg(seed), bytes);
        }
    }
    for (const QString& file : files) {
        SCOPED_TRACE(file.toStdString());
        Reading read[2];
        for (const ReaderStart start : kReaderStarts) {
            ScopedReaderStart readers(start);
            read[start == ReaderStart::Fork] = readAll(file);
        }
        EXPECT_EQ(read[1].error, read[0].error);
        EXPECT_EQ(read[1].tables, read[0].tables);
        EXPECT_EQ(read[1].warned, read[0].warned);
    }
}
