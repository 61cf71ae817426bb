/*
 * Runs TatADODatabase against a real TADOConnection opened on the nwind.mdb fixture. The tests
 * cover table and field listing, the retrieval events, attaching SQL to datasets, value lists, and
 * ownership of the queries the adapter opens. The fixture opens the connection first and then
 * hands it to the adapter, which keeps the pointer without owning it. The connection sits in a
 * unique_ptr, so a test can destroy it while the adapter lives on. Each TStrings entry carries a
 * text and an object, used here for field types and value keys.
 */
#include "Fixtures.h"
#include "dataaccess/TADOConnection.h"
#include "dataaccess/TADOQuery.h"
#include "dataaccess/TADOTable.h"
#include "metadata/TatADODatabase.h"
#include "platform/Exception.h"

#include <gtest/gtest.h>

namespace {

// Builds an OLE DB connection string for a database file path.
QString connectionStringFor(const QString& file) {
    return QStringLiteral("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=") + file +
           QStringLiteral(";Persist Security Info=False");
}

class AdoDatabaseTest : public ::testing::Test {
protected:
    void SetUp() override {
        QW_REQUIRE_FIXTURE(nwind, "nwind.mdb");
        connection = std::make_unique<TADOConnection>();
        connection->SetConnectionString(connectionStringFor(nwind));
        connection->Open();
        database.SetConnection(connection.get());
    }

    // Declared before the adapter, so the adapter is destroyed first and never outlives the
    // connection at teardown.
    std::unique_ptr<TADOConnection> connection;
    TatADODatabase database;
};

// Flattens a list into text and integer-object pairs, so a whole list of field types can be
// compared in one expectation.
QList<QPair<QString, int>> entries(const TStrings& list) {
    QList<QPair<QString, int>> out;
    for (const auto& item : list)
        out.append({item.text, item.object.toInt()});
    return out;
}

} // namespace

TEST_F(AdoDatabaseTest, TableNamesReplaceTheListAndSkipSystemTables) {
    TStrings list;
    list.Add(QStringLiteral("stale"));
    int changes = 0;
    list.OnChange = [&] { ++changes; };
    QStringList seenByEvent;
    database.OnRetrieveTablenameListEvent = [&](TStrings& l) { seenByEvent = l.ToStringList(); };
    // The stale entry is replaced by the listed user tables, with no system tables, and the event
    // receives the finished list.
    database.GetTableNames(list);
    EXPECT_EQ(list.ToStringList(),
              (QStringList{"Categories", "Customers", "Employees", "Order Details", "Orders", "Products",
                           "Shippers", "Suppliers", QStringLiteral("Umsätze")}));
    EXPECT_EQ(seenByEvent, list.ToStringList());
    EXPECT_EQ(changes, 1); // one update around clearing and filling
}

TEST_F(AdoDatabaseTest, FieldNamesCarryTheirTypes) {
    TStrings list;
    list.Add(QStringLiteral("stale"));
    // Field names replace the list, each with its field type stored as an integer object. A second
    // call on another table replaces the list again, leaving that table's 14 fields.
    database.GetFieldNames(QStringLiteral("Order Details"), list);
    EXPECT_EQ(entries(list), (QList<QPair<QString, int>>{{"OrderID", ftInteger},
                                                         {"ProductID", ftInteger},
                                                         {"UnitPrice", ftCurrency},
                                                         {"Quantity", ftSmallint},
                                                         {"Discount", ftFloat}}));
    database.GetFieldNames(QStringLiteral("Umsätze"), list);
    ASSERT_EQ(list.Count(), 14);
    EXPECT_EQ(list[3], QStringLiteral("OrderDate"));
    EXPECT_EQ(list.Objects(3).toInt(), ftDateTime);
    EXPECT_EQ(list.Objects(1).toInt(), ftString);
}

TEST_F(AdoDatabaseTest, EmptyTableNameGivesAnEmptyListBeforeTheEvent) {
    TStrings list;
    list.Add(QStringLiteral("stale"));
    int countSeen = -1;
    QString nameSeen = QStringLiteral("unset");
    database.OnRetrieveFieldNameListEvent = [&](const QString& name, TStrings& l) {
        nameSeen = name;
        countSeen = l.Count();
        l.Add(QStringLiteral("added by the event"));
    };
    // An empty table name clears the list and still calls the event, with the empty name and an
    // empty list; whatever the event adds stays in the result.
    database.GetFieldNames(QString(), list);
    EXPECT_EQ(countSeen, 0);
    EXPECT_TRUE(nameSeen.isEmpty());
    EXPECT_EQ(list.ToStringList(), QStringList{QStringLiteral("added by the event")});
}

TEST(AdoDatabase, WithoutConnectionTablesStayAndFieldsClear) {
    TatADODatabase database;
    TStrings tables, fields;
    tables.Add(QStringLiteral("kept"));
    fields.Add(QStringLiteral("dropped"));
    int tableEvents = 0, fieldEvents = 0;
    int tablesSeen = -1, fieldsSeen = -1;
    database.OnRetrieveTablenameListEvent = [&](TStrings& l) {
        ++tableEvents;
        tablesSeen = l.Count();
    };
    database.OnRetrieveFieldNameListEvent = [&](const QString&, TStrings& l) {
        ++fieldEvents;
        fieldsSeen = l.Count();
    };
    // Without a connection the table list is left untouched while the field list is cleared. Each
    // event still fires once, seeing 1 and 0 entries.
    database.GetTableNames(tables);
    database.GetFieldNames(QStringLiteral("Orders"), fields);
    EXPECT_EQ(tableEvents, 1);
    EXPECT_EQ(tablesSeen, 1);
    EXPECT_EQ(tables.ToStringList(), QStringList{QStringLiteral("kept")});
    EXPECT_EQ(fieldEvents, 1);
    EXPECT_EQ(fieldsSeen, 0);
}

TEST_F(AdoDatabaseTest, DestroyedConnectionLeavesTheAdapterUsable) {
    // Destroying the connection clears the adapter's pointer to it. Listing tables then leaves the
    // list as it was instead of failing.
    connection.reset();
    EXPECT_EQ(database.Connection(), nullptr);
    TStrings tables;
    tables.Add(QStringLiteral("kept"));
    database.GetTableNames(tables);
    EXPECT_EQ(tables.Count(), 1);
}

TEST_F(AdoDatabaseTest, DatasetSqlNeedsAnAdoQueryAndKeepsItsConnection) {
    TADOTable table;
    try {
        // A dataset other than an ADO query is rejected for both setting and reading SQL; setting
        // fails with this exact message.
        database.SetDatasetSQL(&table, QStringLiteral("SELECT 1"));
        FAIL() << "expected an error";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(),
                  QStringLiteral("Target dataset not compatible with current TatDatabase component."));
    }
    EXPECT_THROW(database.GetDatasetSQL(&table), Exception);

    TADOQuery unconnected;
    // An unconnected query is given the adapter's connection, while a query already connected
    // elsewhere keeps its own.
    database.SetDatasetSQL(&unconnected, QStringLiteral("SELECT * FROM Shippers"));
    EXPECT_EQ(unconnected.Connection(), connection.get());
    EXPECT_EQ(database.GetDatasetSQL(&unconnected), QStringLiteral("SELECT * FROM Shippers"));

    TADOConnection other;
    TADOQuery connected;
    connected.SetConnection(&other);
    database.SetDatasetSQL(&connected, QStringLiteral("SELECT 2"));
    EXPECT_EQ(connected.Connection(), &other);

    TStrings viaFreeFunction;
    // SetTargetSQL passes the SQL through the adapter; with a null adapter it changes nothing, and
    // the query keeps 'SELECT 3'.
    SetTargetSQL(&unconnected, &database, QStringLiteral("SELECT 3"));
    EXPECT_EQ(unconnected.SQLText(), QStringLiteral("SELECT 3"));
    SetTargetSQL(&unconnected, nullptr, QStringLiteral("SELECT 4"));
    EXPECT_EQ(unconnected.SQLText(), QStringLiteral("SELECT 3"));
}

TEST_F(AdoDatabaseTest, ValueListsKeyedByTheFirstColumnAndAppended) {
    TStrings list;
    list.Add(QStringLiteral("already there"));
    // Rows are appended after the existing entries, taking their text from the second column and
    // their key object from the first. 8 categories plus the entry already there give 9.
    database.GetValueList(
        QStringLiteral("SELECT CategoryID, CategoryName FROM Categories ORDER BY CategoryID"), list);
    ASSERT_EQ(list.Count(), 9);
    EXPECT_EQ(list[0], QStringLiteral("already there"));
    EXPECT_EQ(list[1], QStringLiteral("Beverages"));
    EXPECT_EQ(list.Objects(1).toInt(), 1);
    EXPECT_EQ(list[8], QStringLiteral("Seafood"));
    EXPECT_EQ(list.Objects(8).toInt(), 8);

    // A text key stays the text, not the row number.
    TStrings customers;
    // A text key column stores the text itself, 'ALFKI', as the object.
    database.GetValueList(QStringLiteral("SELECT CustomerID, CompanyName FROM Customers ORDER BY CustomerID"),
                          customers);
    ASSERT_GT(customers.Count(), 1);
    EXPECT_EQ(customers[0], QStringLiteral("Alfreds Futterkiste"));
    EXPECT_EQ(customers.Objects(0).toString(), QStringLiteral("ALFKI"));
}

TEST_F(AdoDatabaseTest, OneColumnValueListsAreKeyedByTheirOwnValue) {
    struct Case {
        const char* sql;
        int count;
        QString firstText;
        QVariant firstKey;
    };
    const Case cases[] = {
        {"SELECT DISTINCT Country FROM Customers ORDER BY Country", 21, "Argentina",
         QStringLiteral("Argentina")},
        {"SELECT CategoryID FROM Categories ORDER BY CategoryID", 8, "1", 1},
        {"SELECT DISTINCT Quantity FROM [Order Details] ORDER BY Quantity", -1, "1", 1},
    };
    // One-column queries use the value as both text and key. A count of -1 skips the count check
    // for the quantity list. UpdateCount must be back at 0 after each call.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sql);
        TStrings list;
        database.GetValueList(QString::fromLatin1(c.sql), list);
        if (c.count >= 0) {
            ASSERT_EQ(list.Count(), c.count);
        }
        ASSERT_GT(list.Count(), 0);
        EXPECT_EQ(list[0], c.firstText);
        EXPECT_EQ(list.Objects(0).toString(), c.firstKey.toString());
        EXPECT_EQ(list.UpdateCount(), 0);
    }
    // The adapter owns no leftover query.
    EXPECT_TRUE(database.findChildren<TADOQuery*>().isEmpty());
}

TEST_F(AdoDatabaseTest, QueryOutlivesTheAdapterThatOpenedIt) {
    std::unique_ptr<TDataSet> rows;
    {
        // The dataset returned by OpenQuery belongs to the caller through unique_ptr and stays
        // valid after the adapter that opened it is destroyed; Shippers has 3 columns.
        TatADODatabase shortLived;
        shortLived.SetConnection(database.Connection());
        rows = shortLived.OpenQuery(QStringLiteral("SELECT * FROM Shippers"));
    }
    ASSERT_NE(rows, nullptr);
    EXPECT_EQ(rows->FieldCount(), 3);
    rows.reset(); // freed once, by its owner
}

TEST_F(AdoDatabaseTest, OpenQueryFailureFreesTheQuery) {
    // A failing query throws without leaving a child query behind, and the adapter can still open
    // another query afterwards.
    EXPECT_THROW(database.OpenQuery(QStringLiteral("SELECT * FROM NoSuchTable")), Exception);
    EXPECT_TRUE(database.findChildren<TADOQuery*>().isEmpty());
    auto rows = database.OpenQuery(QStringLiteral("SELECT * FROM Shippers"));
    ASSERT_NE(rows, nullptr);
    EXPECT_EQ(rows->FieldCount(), 3);
}
