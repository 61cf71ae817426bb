#pragma once

#include "common/Fixtures.h"
#include "dataaccess/MdbReaderClient.h"
#include "dataaccess/MdbReaderEntry.h"
#include "dataaccess/TADOConnection.h"
#include "dataaccess/TADOQuery.h"
#include "platform/Exception.h"

#include <QStringList>
#include <memory>
#include <ostream>

namespace qwtest {

// The fixture's path, or empty (with a failure under CI) when it is missing.
inline QString requireFixture(const char* name) {
    const QString path = fixturePath(QString::fromUtf8(name));
    if (QFileInfo::exists(path))
        return path;
    if (underCi())
        ADD_FAILURE() << "missing fixture " << name;
    return QString();
}

inline QString connectionStringFor(const QString& file) {
    return QStringLiteral("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=") + file +
           QStringLiteral(";Persist Security Info=False");
}

inline std::unique_ptr<TADOConnection> connectTo(const QString& file) {
    auto connection = std::make_unique<TADOConnection>();
    connection->SetConnectionString(connectionStringFor(file));
    connection->Open();
    return connection;
}

// Why the file does not open; empty when it opens.
inline QString openError(const QString& file) {
    TADOConnection c;
    c.SetConnectionString(connectionStringFor(file));
    try {
        c.Open();
    } catch (const Exception& e) {
        EXPECT_FALSE(c.Connected());
        return e.Message();
    }
    return QString();
}

// Every row of an open query as text, fields separated by '|'.
inline QStringList allRows(TADOQuery& query) {
    QStringList rows;
    for (; !query.Eof(); query.Next()) {
        QStringList fields;
        for (int i = 0; i < query.FieldCount(); ++i)
            fields << query.Fields(i)->AsString();
        rows << fields.join(QLatin1Char('|'));
    }
    return rows;
}

inline QStringList queryRows(TADOConnection& connection, const QString& sql) {
    TADOQuery query;
    query.SetConnection(&connection);
    query.SetSQLText(sql);
    query.Open();
    return allRows(query);
}

// Every fixture file, sound and read by the program as a whole.
inline constexpr const char* kAllFixtures[] = {"nwind.mdb",
                                               "testV1997.mdb",
                                               "testV2003.mdb",
                                               "testUnicodeCompV2003.mdb",
                                               "claims2018.mdb",
                                               "DateTestDatabase.mdb",
                                               "empty.mdb",
                                               "fixedNumericTestV2000.mdb",
                                               "queryTestV2000.mdb",
                                               "testV2010.accdb",
                                               "northwind2007.accdb",
                                               "ASampleDatabase.accdb",
                                               "daoExamples2007.accdb",
                                               "musicStore.accdb"};

// The two ways a reader starts: its own program, or a fork of this process running its entry.
enum class ReaderStart { Program, Fork };
inline constexpr ReaderStart kReaderStarts[] = {ReaderStart::Program, ReaderStart::Fork};

// Readers start the given way for the life of the object.
class ScopedReaderStart {
public:
    explicit ScopedReaderStart(ReaderStart start)
        : start_(start),
          trace_(__FILE__, __LINE__, start == ReaderStart::Fork ? "forked reader" : "reader program"),
          forkedBefore_(MdbReaderClient::ForkedStarts()) {
        MdbReaderClient::SetForkedReader(start == ReaderStart::Fork ? &mdbreader::RunReader : nullptr);
    }
    ~ScopedReaderStart() {
        // A fork that silently fell back to the program would test the program twice.
        if (start_ == ReaderStart::Fork)
            EXPECT_GT(MdbReaderClient::ForkedStarts(), forkedBefore_) << "no reader was forked";
        else
            EXPECT_EQ(MdbReaderClient::ForkedStarts(), forkedBefore_);
        MdbReaderClient::SetForkedReader(nullptr);
    }
    ScopedReaderStart(const ScopedReaderStart&) = delete;
    ScopedReaderStart& operator=(const ScopedReaderStart&) = delete;

private:
    ReaderStart start_;
    ::testing::ScopedTrace trace_;
    int forkedBefore_;
};

} // namespace qwtest
