#include "DataAccessTestSupport.h"

#include "dataaccess/TDataSource.h"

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

TEST_F(DataSourceTest, LeavesTheDataSetPositionAlone) {
    openOrders();
    query->Next();
    fetchAll();
    EXPECT_EQ(query->Fields(0)->AsInteger(), 10249);
}

TEST_F(DataSourceTest, HeadersShowDisplayLabels) {
    openOrders();
    EXPECT_EQ(source.headerData(1, Qt::Horizontal).toString(), "ShipCity");
    const int* headerChanges = countSignal(source, &QAbstractItemModel::headerDataChanged);
    query->Fields(1)->SetDisplayLabel(QStringLiteral("City"));
    EXPECT_EQ(*headerChanges, 1);
    EXPECT_EQ(source.headerData(1, Qt::Horizontal).toString(), "City");
}

TEST_F(DataSourceTest, EmptiesWhenTheQueryClosesOrGoesAway) {
    openOrders();
    fetchAll();
    const int* resets = countSignal(source, &QAbstractItemModel::modelReset);
    query->Close();
    EXPECT_EQ(*resets, 1);
    EXPECT_EQ(source.rowCount(), 0);
    EXPECT_EQ(source.columnCount(), 0);
    EXPECT_FALSE(source.canFetchMore(QModelIndex()));
    openOrders();
    source.fetchMore(QModelIndex());
    EXPECT_EQ(source.rowCount(), 100);
    query.reset();
    EXPECT_EQ(source.DataSet(), nullptr);
    EXPECT_EQ(source.rowCount(), 0);
    EXPECT_EQ(source.columnCount(), 0);
}

TEST_F(DataSourceTest, DisabledControlsRefreshOnceWhenEnabled) {
    openOrders();
    source.fetchMore(QModelIndex());
    query->DisableControls();
    query->Close();
    query->SetSQLText(QStringLiteral("SELECT * FROM Shippers"));
    query->Open();
    EXPECT_EQ(source.columnCount(), 0);
    const int* resets = countSignal(source, &QAbstractItemModel::modelReset);
    query->EnableControls();
    EXPECT_EQ(*resets, 1);
    EXPECT_EQ(source.columnCount(), 3);
    fetchAll();
    EXPECT_EQ(source.rowCount(), 3);
}
