/*
 * Checks how TADOConnection reads an Access file: the Data Source it parses from the connection
 * string, the table and field lists it returns, the mapping of column types to TFieldType names,
 * and when tables are made in its SQLite engine. One test builds its expectation straight from
 * libmdb's catalog for every fixture; the others use known nwind row counts and column lists. The
 * helpers in the anonymous namespace turn table lists, field definitions and sqlite_master into
 * string lists, so the tests can compare them whole.
 */
#include "DataAccessTestSupport.h"
#include "TestFiles.h"

#include "dataaccess/AccessEngine.h"
#include "dataaccess/MdbReaderProtocol.h"
#include "dataaccess/TADOTable.h"
#include "platform/TStrings.h"

#include <sqlite3.h>
// glib first: mdbtools.h includes it inside extern "C", where its C++ parts do not compile.
#include <glib.h>
#include <mdbtools.h>

using namespace qwtest;

namespace {

// The list starts with a "left over" entry; the tests expect only table names back, which shows
// that GetTableNames clears the list before filling it.
QStringList tableNames(TADOConnection& connection) {
    TStrings list;
    list.Add(QStringLiteral("left over"));
    connection.GetTableNames(list);
    return list.ToStringList();
}

// Each field is given as "name type", with the type from FieldTypeName; the definitions come from
// FieldDefs().Update() alone.
QStringList fieldsWithTypes(TADOConnection& connection, const QString& table) {
    TADOTable t;
    t.SetConnection(&connection);
    t.SetTableName(table);
    t.FieldDefs().Update();
    QStringList out;
    for (int i = 0; i < t.FieldDefs().Count(); ++i)
        out << t.FieldDefs()[i].Name + QLatin1Char(' ') + FieldTypeName(t.FieldDefs()[i].DataType);
    return out;
}

// The tables made in the SQL engine so far.
QStringList sqliteTables(TADOConnection& connection) {
    // Reads the connection's SQLite database directly; sqlite_master lists every table that the
    // engine has made so far.
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(connection.Engine().Db(), "SELECT name FROM sqlite_master WHERE type = 'table'", -1,
                       &stmt, nullptr);
    QStringList names;
    while (sqlite3_step(stmt) == SQLITE_ROW)
        names << QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0)));
    sqlite3_finalize(stmt);
    return names;
}

} // namespace

// Pins the enumeration: ftAutoInc is 14, there are 42 names in all, every name maps back to its
// index, and an out-of-range value such as 99 is named ftUnknown.
TEST(FieldType, NamesFollowTheEnumerationOrder) {
    EXPECT_EQ(FieldTypeName(ftUnknown), "ftUnknown");
    EXPECT_EQ(FieldTypeName(ftInteger), "ftInteger");
    EXPECT_EQ(static_cast<int>(ftAutoInc), 14);
    EXPECT_EQ(FieldTypeName(ftGuid), "ftGuid");
    EXPECT_EQ(FieldTypeName(ftOraInterval), "ftOraInterval");
    EXPECT_EQ(FieldTypeCount, 42);
    for (int i = 0; i < FieldTypeCount; ++i)
        EXPECT_EQ(FieldTypeFromName(FieldTypeName(static_cast<TFieldType>(i))), i);
    EXPECT_EQ(FieldTypeName(static_cast<TFieldType>(99)), "ftUnknown");
}

TEST(Connection, DataSourceIsTakenFromTheConnectionString) {
    TADOConnection c;
    c.SetConnectionString(
        QStringLiteral("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=/tmp/a b;c.mdb;Persist "
                       "Security Info=False"));
    EXPECT_EQ(c.DataSource(), "/tmp/a b"); // ';' ends the value unless quoted
    // Quotes keep the ';' inside the value and are themselves dropped.
    c.SetConnectionString(QStringLiteral("Provider=X;Data Source=\"/tmp/a;b.mdb\";Mode=Share Deny None"));
    EXPECT_EQ(c.DataSource(), "/tmp/a;b.mdb");
    // The key matches regardless of case, and the spaces around '=' are trimmed from the value.
    c.SetConnectionString(QStringLiteral("data source = /x/y.mdb"));
    EXPECT_EQ(c.DataSource(), "/x/y.mdb");
    c.SetConnectionString(QStringLiteral("Provider=Microsoft.Jet.OLEDB.4.0"));
    EXPECT_TRUE(c.DataSource().isEmpty());
    // With no Data Source, Open throws and the connection stays closed.
    EXPECT_THROW(c.Open(), Exception);
    EXPECT_FALSE(c.Connected());
}

TEST(Connection, ListsTheTablesOfNwindSortedWithoutSystemTables) {
    QW_REQUIRE_FIXTURE(file, "nwind.mdb");
    auto c = connectTo(file);
    EXPECT_TRUE(c->Connected());
    // The names are sorted, MSys system tables are left out, and the non-ASCII name Umsätze comes
    // last.
    EXPECT_EQ(tableNames(*c),
              QStringList({"Categories", "Customers", "Employees", "Order Details", "Orders", "Products",
                           "Shippers", "Suppliers", QString::fromUtf8("Umsätze")}));
}

// Listing the tables (as --tables does) makes nothing in the SQL engine; a table is made there
// when a statement first reads it.
TEST(Connection, ListingTablesMakesNoEngineTables) {
    QW_REQUIRE_FIXTURE(file, "nwind.mdb");
    auto c = connectTo(file);
    EXPECT_EQ(tableNames(*c).size(), 9);
    EXPECT_TRUE(c->Engine().Warnings().isEmpty());
    // Before any statement sqlite_master is empty; one count on Shippers makes exactly that one
    // table.
    EXPECT_EQ(sqliteTables(*c), QStringList());
    EXPECT_EQ(queryRows(*c, QStringLiteral("SELECT Count(*) FROM Shippers")), QStringList({"3"}));
    EXPECT_EQ(sqliteTables(*c), QStringList({"Shippers"}));
}

// The reader reads the catalog in a pass of its own: it lists every fixture's user tables as libmdb's
// own catalog does, each with the row count and columns libmdb reads for it.
TEST(Connection, ListsWhatLibmdbsOwnCatalogLists) {
    for (const char* name : kAllFixtures) {
        SCOPED_TRACE(name);
        const QString file = requireFixture(name);
        if (file.isEmpty())
            continue;
        QStringList expected;
        // Builds the expected list from libmdb: for each user table, "name rowcount: col,col,...",
        // the same shape as the engine's listing below.
        MdbHandle* mdb = mdb_open(QFile::encodeName(file).constData(), MDB_NOFLAGS);
        ASSERT_NE(mdb, nullptr);
        ASSERT_NE(mdb_read_catalog(mdb, MDB_TABLE), nullptr);
        for (unsigned i = 0; i < mdb->num_catalog; ++i) {
            auto* entry = static_cast<MdbCatalogEntry*>(g_ptr_array_index(mdb->catalog, i));
            if (entry->object_type != MDB_TABLE || !mdb_is_user_table(entry))
                continue;
            MdbTableDef* table = mdb_read_table(entry);
            ASSERT_NE(table, nullptr);
            ASSERT_TRUE(mdb_read_columns(table));
            QStringList columns;
            for (unsigned c = 0; c < table->columns->len; ++c)
                columns << QString::fromUtf8(
                    static_cast<MdbColumn*>(g_ptr_array_index(table->columns, c))->name);
            expected << QStringLiteral("%1 %2: %3")
                            .arg(QString::fromUtf8(entry->object_name))
                            .arg(table->num_rows)
                            .arg(columns.join(QLatin1Char(',')));
            mdb_free_tabledef(table);
        }
        mdb_close(mdb);
        // Only empty.mdb may give an empty expected list, so a libmdb read that found nothing
        // cannot pass as a match.
        EXPECT_FALSE(expected.isEmpty() && QLatin1String(name) != QLatin1String("empty.mdb"));
        auto c = connectTo(file);
        QStringList listed;
        for (const QString& table : c->Engine().TableNames()) {
            const AccessEngine::Table* t = c->Engine().FindTable(table);
            QStringList columns;
            for (const AccessEngine::Column& column : t->columns)
                columns << column.name;
            listed << QStringLiteral("%1 %2: %3")
                          .arg(t->name)
                          .arg(t->expectedRows)
                          .arg(columns.join(QLatin1Char(',')));
        }
        // Both lists are sorted the same way, so only their entries are compared, not the order in
        // which each side lists them.
        expected.sort(Qt::CaseInsensitive);
        listed.sort(Qt::CaseInsensitive);
        EXPECT_EQ(listed, expected);
        EXPECT_TRUE(c->Engine().Warnings().isEmpty());
    }
}

// A statement over several tables asks the reader for all of them at once. One that fails on the way
// fails the statement; the answers asked for after it are dropped, and every table still loads later,
// system tables too.
TEST(Connection, TablesAskedForTogetherLoadInOrderAndSurviveOneFailing) {
    QW_REQUIRE_FIXTURE(nwind, "nwind.mdb");
    for (const ReaderStart start : kReaderStarts) {
        ScopedReaderStart readers(start);
        auto c = connectTo(nwind);
        // Three tables are read in one statement through two subqueries; 3,2155,8 is the count of
        // Shippers, Order Details and Categories, in that order.
        EXPECT_EQ(
            queryRows(*c, QStringLiteral("SELECT (SELECT Count(*) FROM Shippers) & ',' & (SELECT "
                                         "Count(*) FROM [Order Details]) & ',' & Count(*) FROM Categories")),
            QStringList{"3,2155,8"});
        {
            ScopedEnv fault(mdbreader::FaultVariable, "crash:Orders");
            auto broken = connectTo(nwind);
            // The crash on Orders fails the whole statement, even though Customers and Employees
            // are named in the same FROM list.
            EXPECT_THROW(
                queryRows(*broken, QStringLiteral("SELECT Count(*) FROM Customers, Orders, Employees")),
                Exception);
            // Every table from the failed statement still loads afterwards, and so does the system
            // table MSysObjects.
            EXPECT_EQ(queryRows(*broken, QStringLiteral("SELECT Count(*) FROM Employees")), QStringList{"9"});
            EXPECT_EQ(queryRows(*broken, QStringLiteral("SELECT Count(*) FROM Customers")),
                      QStringList{"91"});
            EXPECT_EQ(queryRows(*broken, QStringLiteral("SELECT Count(*) FROM MSysObjects WHERE Type = 1 AND "
                                                        "Name = 'Shippers'")),
                      QStringList{"1"});
        }
    }
}

TEST(Connection, SortsTableNamesIgnoringCase) {
    QW_REQUIRE_FIXTURE(file, "testV2003.mdb");
    auto c = connectTo(file);
    EXPECT_EQ(tableNames(*c), QStringList({"Table1", "Table2", "Table3", "Table4"}));
}

TEST(Connection, FieldNamesAreAppendedInColumnOrder) {
    QW_REQUIRE_FIXTURE(file, "nwind.mdb");
    auto c = connectTo(file);
    TStrings list;
    list.Add(QStringLiteral("kept"));
    // The lowercase "order details" still finds the table, and its names are appended after the
    // existing "kept" entry instead of replacing it.
    c->GetFieldNames(QStringLiteral("order details"), list);
    EXPECT_EQ(list.ToStringList(),
              QStringList({"kept", "OrderID", "ProductID", "UnitPrice", "Quantity", "Discount"}));
    // An unknown table throws instead of leaving the list unchanged.
    EXPECT_THROW(c->GetFieldNames(QStringLiteral("No Such Table"), list), Exception);
}

TEST(Connection, MapsColumnTypesAcrossJetVersions) {
    const QStringList expected = {"A ftString", "B ftString",   "C ftWord",     "D ftSmallint", "E ftInteger",
                                  "F ftFloat",  "G ftDateTime", "H ftCurrency", "I ftBoolean"};
    // Each of the three files must give the same types for Table1 and Table4 and 89 columns for
    // Table2; a missing file is skipped, or counts as a failure under CI.
    for (const char* name : {"testV1997.mdb", "testV2003.mdb", "testV2010.accdb"}) {
        SCOPED_TRACE(name);
        const QString file = requireFixture(name);
        if (file.isEmpty())
            continue;
        auto c = connectTo(file);
        EXPECT_EQ(fieldsWithTypes(*c, QStringLiteral("Table1")), expected);
        EXPECT_EQ(fieldsWithTypes(*c, QStringLiteral("Table4")),
                  QStringList({"name ftString", "data ftGuid"}));
        EXPECT_EQ(fieldsWithTypes(*c, QStringLiteral("Table2")).size(), 89);
    }
}

TEST(Connection, MapsAutoNumberMemoOleAndDecimal) {
    QW_REQUIRE_FIXTURE(nwind, "nwind.mdb");
    auto c = connectTo(nwind);
    EXPECT_EQ(fieldsWithTypes(*c, QStringLiteral("Categories")),
              QStringList(
                  {"CategoryID ftAutoInc", "CategoryName ftString", "Description ftMemo", "Picture ftBlob"}));
    QW_REQUIRE_FIXTURE(numeric, "fixedNumericTestV2000.mdb");
    auto n = connectTo(numeric);
    // Only the first two columns of test are checked.
    EXPECT_EQ(fieldsWithTypes(*n, QStringLiteral("test")).mid(0, 2),
              QStringList({"col1 ftMemo", "col2 ftBCD"}));
}

TEST(Connection, FieldDefinitionsNeedNoRows) {
    QW_REQUIRE_FIXTURE(file, "nwind.mdb");
    auto c = connectTo(file);
    // Field definitions come from the catalog alone: Orders stays unloaded and none of its rows
    // are read.
    c->GetFieldDefs(QStringLiteral("Orders"));
    EXPECT_FALSE(c->Engine().FindTable(QStringLiteral("Orders"))->loaded);
}

TEST(Connection, EmptyDatabaseHasNoTables) {
    QW_REQUIRE_FIXTURE(file, "empty.mdb");
    auto c = connectTo(file);
    EXPECT_TRUE(tableNames(*c).isEmpty());
}

TEST(Connection, AccdbFileWithSpacesInNames) {
    QW_REQUIRE_FIXTURE(file, "ASampleDatabase.accdb");
    auto c = connectTo(file);
    EXPECT_EQ(tableNames(*c), QStringList({"Asset Items"}));
    // Brackets quote the names that contain spaces, both the table name and the column name.
    EXPECT_EQ(queryRows(*c, QStringLiteral("SELECT count(*) FROM [Asset Items]")), QStringList({"65"}));
    EXPECT_EQ(queryRows(*c, QStringLiteral("SELECT count([Asset No]) FROM [Asset Items]")),
              QStringList({"65"}));
}

TEST(Connection, ClosingClosesItsQueriesAndDestroyingClearsReferences) {
    QW_REQUIRE_FIXTURE(file, "nwind.mdb");
    auto c = connectTo(file);
    TADOQuery query;
    query.SetConnection(c.get());
    query.SetSQLText(QStringLiteral("SELECT * FROM Shippers"));
    query.Open();
    // Close closes every open query on the connection; after reopening it, the same query opens
    // again without being attached anew.
    c->Close();
    EXPECT_FALSE(c->Connected());
    EXPECT_FALSE(query.Active());
    EXPECT_THROW(query.Open(), Exception);
    c->Open();
    query.Open();
    EXPECT_EQ(allRows(query).size(), 3);
    // Destroying the connection clears the query's pointer to it and leaves the query closed.
    c.reset();
    EXPECT_EQ(query.Connection(), nullptr);
    EXPECT_FALSE(query.Active());
}
