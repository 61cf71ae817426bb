// Saved queries: their SQL rebuilt from the system tables, run by name (stacked, with parameters),
// wildcards by origin, action queries refused.
//
// Expected row counts and values were worked out apart from Quillwort: each fixture's tables were
// exported with mdb-export into a plain sqlite3 database and the query written out by hand in SQLite's
// SQL over them (joins, groups, unions, date ranges). Where a figure was not rechecked that way the
// case says so.

#include "DataAccessTestSupport.h"
#include "dataaccess/AccessEngine.h"
#include "dataaccess/SavedQueries.h"
#include "platform/Exception.h"
#include "platform/TStrings.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QFile>

using namespace qwtest;

namespace {

// Runs the callable and returns the message of any Exception it throws, or an empty string when it
// completes; exceptions of other types pass through.
QString errorOf(const std::function<void()>& run) {
    try {
        run();
    } catch (const Exception& e) {
        return e.Message();
    }
    return QString();
}

// One parameter name and its value as text, both UTF-8, for run.
struct Param {
    const char* name;
    const char* value;
};

// Runs SQL with the given parameter values; the rows as text.
QStringList run(TADOConnection& connection, const QString& sql, std::initializer_list<Param> params = {}) {
    // Each value is created with type ftUnknown and set as text, so converting it to the declared
    // type is left to the engine. ParametersGivenAskedMissingAndRefused shows that conversion:
    // text dates are accepted and "later" is refused as a DateTime.
    TADOQuery query;
    query.SetConnection(&connection);
    query.SetSQLText(sql);
    for (const Param& p : params)
        query.Parameters()
            .CreateParam(ftUnknown, QString::fromUtf8(p.name))
            ->SetValue(QString::fromUtf8(p.value));
    query.Open();
    return allRows(query);
}

// Hashes the whole file with SHA-256 so any changed byte shows; a file that cannot be opened gives
// an empty array.
QByteArray checksum(const QString& file) {
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256);
}

// Builds one MSysQueries row, with empty names and expression and flag 0 by default, so each case
// lists only the fields that matter.
SavedQueryRow row(int attribute, const char* name1 = "", const char* name2 = "", const char* expression = "",
                  int flag = 0) {
    return SavedQueryRow{attribute, QString::fromUtf8(name1), QString::fromUtf8(name2),
                         QString::fromUtf8(expression), flag};
}

} // namespace

// ---- the SQL text, from MSysQueries rows ----

TEST(SavedQuerySql, RebuildsEachKindAsAccessShowsIt) {
    // Rows as MSysQueries holds them (attribute, Name1, Name2, Expression, Flag); the texts are what the
    // SQL view shows for such a query.
    const struct {
        // Label shown by SCOPED_TRACE when the case fails.
        const char* what;
        // The rows in the order they are handed to RebuildSavedQuery.
        QList<SavedQueryRow> rows;
        SavedQueryKind kind;
        const char* sql;
    } cases[] = {
        {"joins nest the groups they connect; a repeated pair adds to its ON",
         {row(1, "", "", "", 1), row(3, "", "", "", 2), row(5, "Table1"), row(5, "Table2"), row(5, "Table3"),
          row(6, "", "", "Table1.*"), row(6, "Total", "", "Sum(Table2.col2)"),
          row(7, "Table1", "Table3", "Table1.col1 = Table3.col1", 2),
          row(7, "Table3", "Table2", "Table3.col1 = Table2.col1", 1),
          row(7, "Table3", "Table2", "Table3.col1 = Table2.col2", 1),
          row(8, "", "", "(((Table2.col2)=\"foo\"))"), row(9, "", "", "Table1.*"),
          row(10, "", "", "Sum(Table2.col2)>1"), row(11, "D", "", "Table2.col1"),
          row(11, "", "", "Table1.col1")},
         SavedQueryKind::Select,
         "SELECT DISTINCT Table1.*, Sum(Table2.col2) AS Total\n"
         "FROM (Table1 LEFT JOIN Table3 ON Table1.col1 = Table3.col1) INNER JOIN Table2 ON (Table3.col1 = "
         "Table2.col1) AND (Table3.col1 = Table2.col2)\n"
         "WHERE (((Table2.col2)=\"foo\"))\nGROUP BY Table1.*\nHAVING Sum(Table2.col2)>1\n"
         "ORDER BY Table2.col1 DESC, Table1.col1;"},
        {"TOP n PERCENT, DISTINCTROW, aliases, parameters, unjoined tables",
         {row(1, "", "", "", 1), row(2, "Beginning Date", "", "", 8),
          row(2, "Forms!Orders!OrderID", "", "", 4), row(3, "25", "", "", 8 | 16 | 32),
          row(5, "Order Details", "OD"), row(5, "Shippers"), row(6, "", "", "OD.OrderID"),
          row(6, "Sale Amount", "", "OD.UnitPrice")},
         SavedQueryKind::Select,
         "PARAMETERS [Beginning Date] DateTime, [Forms]![Orders]![OrderID] Long;\n"
         "SELECT DISTINCTROW TOP 25 PERCENT OD.OrderID, OD.UnitPrice AS [Sale Amount]\n"
         "FROM [Order Details] AS OD, Shippers;"},
        {"all fields",
         {row(1, "", "", "", 1), row(3, "", "", "", 9), row(5, "Strings")},
         SavedQueryKind::Select,
         "SELECT DISTINCTROW *\nFROM Strings;"},
        {"union: the arms as saved, UNION when distinct",
         {row(1, "", "", "", 9), row(3, "", "", "", 3),
          row(5, "", "X7YZ_____1", "SELECT City FROM Customers\n"),
          row(5, "", "X7YZ_____2", "SELECT City FROM Suppliers"), row(11, "", "", "City")},
         SavedQueryKind::Union,
         "SELECT City FROM Customers\nUNION SELECT City FROM Suppliers\nORDER BY City;"},
        {"union all",
         {row(1, "", "", "", 9), row(3, "", "", "", 1), row(5, "", "X7YZ_____1", "SELECT a FROM t"),
          row(5, "", "X7YZ_____2", "SELECT b FROM u")},
         SavedQueryKind::Union,
         "SELECT a FROM t\nUNION ALL SELECT b FROM u;"},
        {"crosstab: value, row headings, pivot with its IN list",
         {row(1, "", "", "", 6), row(5, "Orders"), row(6, "", "", "Orders.ShipCountry", 2),
          row(6, "Freight", "", "Sum(Orders.Freight)", 0),
          row(6, "Years", "", "Year(OrderDate) In (1995,1996)", 1), row(9, "", "", "Orders.ShipCountry", 2),
          row(9, "", "", "Year(OrderDate)", 1)},
         SavedQueryKind::Crosstab,
         "TRANSFORM Sum(Orders.Freight) AS Freight\nSELECT Orders.ShipCountry\nFROM Orders\n"
         "GROUP BY Orders.ShipCountry\nPIVOT Year(OrderDate) In (1995,1996);"},
        {"update",
         {row(1, "", "", "", 4), row(5, "Table1"), row(6, "", "Table1.col1", "\"foo\""),
          row(8, "", "", "(((Table1.col2) Is Null))")},
         SavedQueryKind::Update,
         "UPDATE Table1 SET Table1.col1 = \"foo\"\nWHERE (((Table1.col2) Is Null));"},
        {"append",
         {row(1, "Table3", "", "", 3), row(5, "Table1"), row(6, "", "col2", "[Table1].[col2]")},
         SavedQueryKind::Append,
         "INSERT INTO Table3 ( col2 )\nSELECT [Table1].[col2]\nFROM Table1;"},
        {"delete",
         {row(1, "", "", "", 5), row(5, "Table1"), row(6, "", "", "Table1.col1")},
         SavedQueryKind::Delete,
         "DELETE Table1.col1\nFROM Table1;"},
        {"make-table",
         {row(1, "New Table", "", "", 2), row(5, "Table1"), row(6, "", "", "Table1.col1")},
         SavedQueryKind::MakeTable,
         "SELECT Table1.col1 INTO [New Table]\nFROM Table1;"},
        {"data definition: the statement as saved",
         {row(1, "", "", "CREATE TABLE T (a CHAR);", 7)},
         SavedQueryKind::DataDefinition,
         "CREATE TABLE T (a CHAR);"},
    };
    // In the first case the two join rows between Table3 and Table2 share one pair of tables, so
    // their conditions are ANDed into a single ON, and the Table1–Table3 join becomes the inner,
    // parenthesized group. The ORDER BY row whose Name1 is "D" becomes DESC. Union arms come from
    // each row's Expression: the first arm's trailing newline is not doubled, and a newline is
    // added before UNION ALL when an arm has none.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Every case uses the name Q; only the kind and the rebuilt text are compared.
        const SavedQuery q = RebuildSavedQuery(QStringLiteral("Q"), c.rows);
        EXPECT_EQ(q.kind, c.kind);
        EXPECT_EQ(q.sql, QString::fromUtf8(c.sql));
    }
}

// A name starting with ~ is hidden here with flags 3, and the second case shows a flags value
// alone hiding an ordinary name. Flags 0 and 262144 leave a query visible.
TEST(SavedQuerySql, HiddenQueries) {
    EXPECT_TRUE(IsHiddenQuery(QStringLiteral("~sq_fHome"), 3));
    EXPECT_TRUE(IsHiddenQuery(QStringLiteral("qryAttachments_DF13"), 0x80020000LL));
    EXPECT_FALSE(IsHiddenQuery(QStringLiteral("Invoices"), 0));
    EXPECT_FALSE(IsHiddenQuery(QStringLiteral("Customers Extended"), 262144));
}

namespace {

// A property blob: header, the name chunk, one property chunk holding "ANSI Query Mode" = value.
QByteArray propertyBlob(bool wide, qint32 value,
                        const QString& propertyName = QStringLiteral("ANSI Query Mode")) {
    // Encodes a name as the UTF-16 code units of QString's storage when wide, otherwise as Latin-1
    // bytes.
    auto text = [&](const QString& s) {
        return wide ? QByteArray(reinterpret_cast<const char*>(s.utf16()), s.size() * 2) : s.toLatin1();
    };
    // Writes v as two bytes, low byte first.
    auto u16 = [](int v) { return QByteArray(1, char(v & 0xff)) + QByteArray(1, char((v >> 8) & 0xff)); };
    // Writes v as two 16-bit halves, low half first, giving four little-endian bytes.
    auto u32 = [&](qint64 v) { return u16(int(v & 0xffff)) + u16(int((v >> 16) & 0xffff)); };
    QByteArray names;
    // The names chunk lists each property name once, each preceded by its byte length. For wide
    // text that is 2 + 26 bytes for AccessVersion and 2 + 30 for the 15-character property name,
    // 60 in all; narrow gives 32.
    for (const QString& n : {QStringLiteral("AccessVersion"), propertyName})
        names += u16(int(text(n).size())) + text(n);
    // The first four bytes differ between the wide and the narrow form.
    QByteArray blob = wide ? QByteArray("MR2\0", 4) : QByteArray("KKD\0", 4);
    // The chunk length counts its own four bytes and the two-byte type as well as the names: 6 +
    // 60 = 66 for the wide blob.
    blob += u32(6 + names.size()) + u16(0x80) + names;
    const QByteArray objectName = text(QStringLiteral("MSysDb"));
    QByteArray entries;
    // Each entry starts with its total length, 8 bytes of fixed fields plus the data: here 8 + 2,
    // with name index 0 (AccessVersion), data size 2 and a two-byte value.
    entries += u16(8 + 2) + QByteArray(1, 0) + QByteArray(1, 3) + u16(0) + u16(2) + u16(7); // AccessVersion
    // Name index 1 selects the second name in the names chunk, and the four-byte value that
    // follows is what Ansi92QueryMode reads.
    entries += u16(8 + 4) + QByteArray(1, 0) + QByteArray(1, 4) + u16(1) + u16(4) + u32(value);
    // The value chunk opens with the object name, preceded by a length that includes its own four
    // bytes.
    const QByteArray body = u32(4 + objectName.size()) + objectName + entries;
    // Same chunk form as the names: 6 bytes of length and type, then the body.
    blob += u32(6 + body.size()) + u16(0) + body;
    return blob;
}

} // namespace

// A value of 1 under the property name reads as ANSI-92 in both widths, and 0 does not. A
// different property name gives false, and so does a blob cut to 30 bytes, which ends inside the
// wide names chunk (bytes 10 to 70). Unrelated bytes or an empty array give false too.
TEST(SavedQuerySql, QueryModeFromTheDatabaseProperties) {
    EXPECT_TRUE(Ansi92QueryMode(propertyBlob(true, 1)));
    EXPECT_FALSE(Ansi92QueryMode(propertyBlob(true, 0)));
    EXPECT_TRUE(Ansi92QueryMode(propertyBlob(false, 1)));
    // Absent, truncated or not a property blob: the designer's default, ANSI-89.
    EXPECT_FALSE(Ansi92QueryMode(propertyBlob(true, 1, QStringLiteral("Row Limit"))));
    EXPECT_FALSE(Ansi92QueryMode(propertyBlob(true, 1).left(30)));
    EXPECT_FALSE(Ansi92QueryMode(QByteArray("garbage")));
    EXPECT_FALSE(Ansi92QueryMode(QByteArray()));
}

// Each value converts to the declared type or is refused with a message naming the value, the
// parameter and the type as written. Spaces around a Long are trimmed. 12.5 is not whole,
// 3000000000 lies beyond a 32-bit Long, 40000 beyond a 16-bit Short, and a Byte cannot be
// negative. Bit Yes becomes -1 and dates read month first into UTC, while a sized Text type or no
// type passes the text through.
TEST(SavedQueryParameters, ValuesConvertToTheDeclaredType) {
    const struct {
        const char* type;
        QVariant given;
        QVariant expected; // null: refused
    } cases[] = {
        {"DateTime", QStringLiteral("1/15/1995"), QDateTime(QDate(1995, 1, 15), QTime(0, 0), Qt::UTC)},
        {"DateTime", QStringLiteral("1995-07-04 10:30"),
         QDateTime(QDate(1995, 7, 4), QTime(10, 30), Qt::UTC)},
        {"DateTime", QStringLiteral("soon"), QVariant()},
        {"Long", QStringLiteral(" 10250 "), qlonglong(10250)},
        {"Long", QStringLiteral("12.5"), QVariant()},
        {"Long", QStringLiteral("3000000000"), QVariant()},
        {"Short", QStringLiteral("40000"), QVariant()},
        {"Byte", QStringLiteral("-1"), QVariant()},
        {"Currency", QStringLiteral("12.3456"), 12.3456},
        {"Currency", QStringLiteral("twelve"), QVariant()},
        {"Bit", QStringLiteral("Yes"), qlonglong(-1)},
        {"Bit", QStringLiteral("maybe"), QVariant()},
        {"Text ( 255 )", QStringLiteral("Madrid"), QStringLiteral("Madrid")},
        {"", QStringLiteral("as given"), QStringLiteral("as given")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.type) + " " + c.given.toString().toStdString());
        // A null expected value marks a refused case, and the message is rebuilt from the case so
        // the type appears exactly as written, spaces included.
        if (c.expected.isNull()) {
            EXPECT_EQ(errorOf([&] {
                          ConvertParameterValue(QStringLiteral("P"), QString::fromUtf8(c.type), c.given);
                      }),
                      QStringLiteral("The value \"%1\" given for parameter [P] is not a valid %2.")
                          .arg(c.given.toString(), QString::fromUtf8(c.type)));
        } else {
            EXPECT_EQ(ConvertParameterValue(QStringLiteral("P"), QString::fromUtf8(c.type), c.given),
                      c.expected);
        }
    }
}

// ---- over the fixtures ----

namespace {

// One saved query to run by name in one fixture, with the parameter values it needs.
struct ByName {
    const char* fixture;
    const char* query;
    int rows; // -1: not rechecked apart, only that it runs
    // Values handed to run; empty when the query asks for none.
    std::initializer_list<Param> params;
};

// Every visible saved select (and union) query of the fixtures, run by name. Those needing parameters
// get values; the row counts come from the sqlite3 oracle described at the top unless -1.
const ByName kRunByName[] = {
    {"nwind.mdb", "Alphabetical List of Products", 69, {}},
    {"nwind.mdb", "Catalog", 69, {}},
    {"nwind.mdb", "Category Sales for 1995", 8, {}}, // on Product Sales for 1995, on tables
    {"nwind.mdb", "Current Product List", 69, {}},
    {"nwind.mdb", "Customers and Suppliers by City", 120, {}},
    {"nwind.mdb",
     "Employee Sales by Country",
     186,
     {{"Beginning Date", "1/1/1995"}, {"Ending Date", "6/30/1995"}}},
    {"nwind.mdb", "Invoices", 2155, {}},
    {"nwind.mdb", "Invoices Filter", 3, {{"[Forms]![Orders]![OrderID]", "10250"}}}, // on Invoices
    {"nwind.mdb", "Order Details Extended", 2155, {}},
    {"nwind.mdb", "Order Subtotals", 830, {}},
    {"nwind.mdb", "Orders Qry", 830, {}},
    {"nwind.mdb", "Product Sales for 1995", 77, {}},
    {"nwind.mdb", "Products Above Average Price", 25, {}},
    {"nwind.mdb", "Products by Category", 69, {}},
    {"nwind.mdb", "Quarterly Orders", 84, {}},             // DISTINCTROW over Customers only: 84, not 391
    {"nwind.mdb", "Quarterly Orders by Product", 914, {}}, // crosstab: one row per row heading
    {"nwind.mdb", "Sales by Category", 77, {}},
    {"nwind.mdb",
     "Sales by Year",
     393,
     {{"Forms!Sales by Year Dialog!BeginningDate", "1/1/1995"},
      {"Forms!Sales by Year Dialog!EndingDate", "12/31/1995"}}},
    {"nwind.mdb", "Sales Totals by Amount", 61, {}},
    {"nwind.mdb", "Summary of Sales by Quarter", 809, {}},
    {"nwind.mdb", "Summary of Sales by Year", 809, {}},
    {"nwind.mdb", "Ten Most Expensive Products", 10, {}},
    {"queryTestV2000.mdb", "SelectQuery", 0, {}},
    // Its arms have no FROM, so Access itself asks for Table1.col1 and the others.
    {"queryTestV2000.mdb",
     "UnionQuery",
     -1,
     {{"Table1.col1", "foo"},
      {"Table1.col2", "x"},
      {"Table2.col1", "a"},
      {"Table2.col2", "b"},
      {"Table3.col1", "c"},
      {"Table3.col2", "d"},
      {"Table3.col3", "e"}}},
    {"northwind2007.accdb", "Customers Extended", 29, {}},
    {"northwind2007.accdb", "Employees Extended", 9, {}},
    {"northwind2007.accdb", "Inventory on Hold", 6, {}},
    {"northwind2007.accdb", "Inventory on Order", -1, {}},
    {"northwind2007.accdb", "Inventory Purchased", 28, {}},
    {"northwind2007.accdb", "Inventory Sold", 23, {}},
    {"northwind2007.accdb", "Invoice Data", 66, {}},
    {"northwind2007.accdb", "Order Details Extended", 58, {}},
    {"northwind2007.accdb", "Order Price Totals", 40, {}},
    {"northwind2007.accdb", "Order Subtotals", 40, {}},
    {"northwind2007.accdb", "Order Summary", 48, {}}, // [Sub Total] reused in the list
    {"northwind2007.accdb", "Product Category Sales by Date", 47, {}},
    {"northwind2007.accdb", "Product Orders", 58, {}},
    {"northwind2007.accdb", "Product Purchases", 43, {}},
    {"northwind2007.accdb", "Product Sales by Category", 58, {}},
    {"northwind2007.accdb", "Product Sales Qty by Employee and Date", 56, {}},
    {"northwind2007.accdb", "Product Sales Total by Date", 55, {}},
    {"northwind2007.accdb", "Product Transactions", 100, {}}, // a union of two stacked queries
    {"northwind2007.accdb", "Products on Back Order", 0, {}},
    {"northwind2007.accdb", "Purchase Details Extended", 55, {}},
    {"northwind2007.accdb", "Purchase Price Totals", 28, {}},
    {"northwind2007.accdb", "Sales Analysis", 49, {}},
    {"northwind2007.accdb", "Shippers Extended", 3, {}},
    {"northwind2007.accdb", "Suppliers Extended", 10, {}},
    {"northwind2007.accdb", "Top Ten Orders by Sales Amount", 10, {}},
    {"daoExamples2007.accdb", "qryCustomerAttachmentsSingle", 27, {}},
    {"daoExamples2007.accdb",
     "qryCustomersForCountry",
     27,
     {{"Forms!frmCustomersForCountry!txtCountry", "USA"}}},
    {"daoExamples2007.accdb", "qryCustomersInCA", 2, {}},
    {"daoExamples2007.accdb", "qryGetCustomersForState", 2, {{"TheStateProvince", "CA"}}},
    {"daoExamples2007.accdb", "qryListCustomersChangedInCode", 2, {}},
    {"daoExamples2007.accdb", "qryMVExample1", 2, {}},
    // One row per attachment or value, and customers without attachments once: the hidden tables'
    // keys counted with mdb-export (13 attachments of 5 customers, 22 without; 7 product values).
    {"daoExamples2007.accdb", "qryAttachments", 35, {}},
    {"daoExamples2007.accdb", "qryCustomerAttachmentsMultiples", 35, {}},
    {"daoExamples2007.accdb", "qryMVExample2", 7, {}},
    // Aliases named before they are defined ([Current Level], [Sub Total]): one row per product, and
    // one per purchase order with details (28 distinct orders in Purchase Order Details).
    {"northwind2007.accdb", "Inventory", 45, {}},
    {"northwind2007.accdb", "Purchase Summary", 28, {}},
    {"claims2018.mdb", "'segmentos' no coincidente con 'calles'", 0, {}},
    {"claims2018.mdb", "Consulta Informe", 12, {}},
    {"claims2018.mdb", "Consulta Subform Formulario 3", 4, {{"Texto1", "600503"}}}, // a form's text box
    {"claims2018.mdb", "Consulta Subformulario2", 175, {}},
    {"claims2018.mdb", "CRUZADA", 22, {}}, // crosstab over DatosCruzada
    {"claims2018.mdb", "DatosCruzada", 32, {}},
    {"claims2018.mdb", "HojaSecu1", 32, {}},
    {"claims2018.mdb", "HojaSecu2", 118, {}},
    {"musicStore.accdb", "AvgSalary_Query6", 1, {}},
    {"musicStore.accdb", "COGS_Query2", 1, {}},
    {"musicStore.accdb", "Delaware_Query4", 4, {}},
    {"musicStore.accdb", "Employee_Resp_for_Loblaw_Query10", 1, {}},
    {"musicStore.accdb", "GrossMargin_Query7", 1, {}},
    // Columns renamed since the query was saved: Access asks for them too.
    {"musicStore.accdb",
     "ItemPurchaseDate",
     -1,
     {{"Purchase.Purchase ID", "1"}, {"PurchaseLine.Purchase ID", "1"}}},
    {"musicStore.accdb", "Items_Returned", 4, {}},
    {"musicStore.accdb",
     "ItemSaleDate",
     -1,
     {{"Sale.Invoice Number", "1"}, {"InvoiceLine.Invoice Number", "1"}}},
    {"musicStore.accdb", "Itemtype_Sold_the_Most_Query8", 1, {}},
    {"musicStore.accdb", "Managers_Query12", 2, {}},
    {"musicStore.accdb", "profit_inwork", 1, {}},
    {"musicStore.accdb", "query12inwork", 8, {}},
    {"musicStore.accdb", "ReturnPerc_Query5", 1, {}},
    {"musicStore.accdb", "Revenue_Query1", 1, {}},
    {"musicStore.accdb", "subqueryToQuery3", 70, {}},
    {"musicStore.accdb", "TotalPurchased", 42, {}},
    {"musicStore.accdb", "TotalSold", 36, {}},
};

// Saved select queries that need what the other half of this work brings (crosstabs, DISTINCTROW over
// two tables, aliases reused in the same SELECT list, attachment and multi-value fields). Today each
// fails or gives other rows than Access; once those features are merged, move a case that passes to
// kRunByName above (the rows are Access's where known, -1 otherwise).
const ByName kAwaitingOtherFeatures[] = {
    {"queryTestV2000.mdb", "CrosstabQuery", -1, {}}, // Avg() in its WHERE: Access refuses it too
};

// Parameterized over fixture file names; each instance checks that fixture's entries in both
// tables.
class SavedQueriesByName : public ::testing::TestWithParam<const char*> {};

} // namespace

// Lists the fixture's queries whose kind, held in each item's object, is Select or Union, then
// runs every kRunByName case for this fixture as SELECT * FROM [name]. Each must run without error
// and, unless rows is -1, return that many rows. kAwaitingOtherFeatures cases must still fail or
// differ, so one that starts passing is noticed. Every listed query must appear in one of the
// tables, so a new visible query cannot go unchecked.
TEST_P(SavedQueriesByName, EveryVisibleSelectQueryRuns) {
    const QString file = requireFixture(GetParam());
    if (file.isEmpty())
        GTEST_SKIP() << "missing fixture";
    auto connection = connectTo(file);
    TStrings names;
    connection->GetQueryNames(names);
    QStringList selectNames;
    for (const auto& item : names)
        if (item.object.toString() == QLatin1String("Select") ||
            item.object.toString() == QLatin1String("Union"))
            selectNames << item.text;
    QStringList covered;
    for (const ByName& c : kRunByName) {
        // Both tables hold every fixture's cases, so entries for other fixtures are skipped.
        if (QLatin1String(c.fixture) != QLatin1String(GetParam()))
            continue;
        SCOPED_TRACE(c.query);
        covered << QString::fromUtf8(c.query);
        QStringList rows;
        // error stays empty on success, and rows is assigned only when run returns.
        const QString error = errorOf([&] {
            rows = run(*connection, QStringLiteral("SELECT * FROM [%1]").arg(QString::fromUtf8(c.query)),
                       c.params);
        });
        EXPECT_EQ(error, QString());
        if (c.rows >= 0) {
            EXPECT_EQ(rows.size(), c.rows);
        }
    }
    for (const ByName& c : kAwaitingOtherFeatures) {
        if (QLatin1String(c.fixture) != QLatin1String(GetParam()))
            continue;
        SCOPED_TRACE(c.query);
        covered << QString::fromUtf8(c.query);
        QStringList rows;
        const QString error = errorOf([&] {
            rows = run(*connection, QStringLiteral("SELECT * FROM [%1]").arg(QString::fromUtf8(c.query)));
        });
        // Without a known count only an error means the case is still waiting; with a count, an
        // error or a different number of rows does.
        if (c.rows < 0) {
            EXPECT_FALSE(error.isEmpty()) << "now runs: check it against Access and move it to kRunByName";
        } else {
            EXPECT_TRUE(!error.isEmpty() || rows.size() != c.rows)
                << "now runs as Access does: move it to kRunByName";
        }
    }
    // No visible select query is left out of the tables above.
    for (const QString& name : selectNames)
        EXPECT_TRUE(covered.contains(name)) << name.toStdString();
}

// One instance per fixture; a fixture missing on disk skips inside the test body.
INSTANTIATE_TEST_SUITE_P(Fixtures, SavedQueriesByName,
                         ::testing::Values("nwind.mdb", "queryTestV2000.mdb", "northwind2007.accdb",
                                           "daoExamples2007.accdb", "claims2018.mdb", "musicStore.accdb"));

// queryTestV2000 holds one query of each kind, and GetQueryNames must list all nine with the
// kind's display text, in this alphabetical order. GetTableNames still lists only the three
// tables. For the other fixtures the visible count is pinned, and no listed name may start with ~.
TEST(SavedQueries, ListedWithTheirKindsHiddenOnesLeftOut) {
    const QString file = requireFixture("queryTestV2000.mdb");
    if (file.isEmpty())
        GTEST_SKIP();
    auto connection = connectTo(file);
    TStrings names;
    connection->GetQueryNames(names);
    QStringList listed;
    for (const auto& item : names)
        listed << item.text + QLatin1Char(':') + item.object.toString();
    EXPECT_EQ(listed, QStringList({"AppendQuery:Append", "CrosstabQuery:Crosstab",
                                   "DataDefinitionQuery:Data-Definition", "DeleteQuery:Delete",
                                   "MakeTableQuery:Make-Table", "PassthroughQuery:Pass-Through",
                                   "SelectQuery:Select", "UnionQuery:Union", "UpdateQuery:Update"}));
    // Tables stay tables only.
    TStrings tables;
    connection->GetTableNames(tables);
    EXPECT_EQ(tables.Count(), 3);

    const struct {
        const char* fixture;
        int visible;
    } counts[] = {
        {"northwind2007.accdb", 27}, {"claims2018.mdb", 21}, {"musicStore.accdb", 17}, {"nwind.mdb", 22}};
    for (const auto& c : counts) {
        const QString path = requireFixture(c.fixture);
        if (path.isEmpty())
            continue;
        auto con = connectTo(path);
        TStrings list;
        con->GetQueryNames(list);
        EXPECT_EQ(list.Count(), c.visible) << c.fixture;
        for (const auto& item : list)
            EXPECT_FALSE(item.text.startsWith(QLatin1Char('~'))) << item.text.toStdString();
    }
}

// GetQuerySQL must return each saved query's text as the SQL view shows it. The lookup ignores
// case, as the lowercase name shows, and an unknown name throws a message naming it. For Invoices
// only the nested FROM clause is compared.
TEST(SavedQueries, RebuiltTextOfFixtureQueries) {
    // Worked out from the fixtures' MSysQueries rows (dumped with mdb-export): the join rows give the
    // nesting, attribute 3's flag 8 the DISTINCTROW these Access 95 queries carry, attribute 2 the
    // PARAMETERS line; the texts agree with the Northwind sample's SQL view.
    const QString file = requireFixture("nwind.mdb");
    if (file.isEmpty())
        GTEST_SKIP();
    auto connection = connectTo(file);
    EXPECT_EQ(
        connection->GetQuerySQL(QStringLiteral("Employee Sales by Country")),
        QStringLiteral("PARAMETERS [Beginning Date] DateTime, [Ending Date] DateTime;\n"
                       "SELECT DISTINCTROW Employees.Country, Employees.LastName, Employees.FirstName, "
                       "Orders.ShippedDate, Orders.OrderID, [Order Subtotals].Subtotal AS SaleAmount\n"
                       "FROM Employees INNER JOIN (Orders INNER JOIN [Order Subtotals] ON Orders.OrderID = "
                       "[Order Subtotals].OrderID) ON Employees.EmployeeID = Orders.EmployeeID\n"
                       "WHERE (((Orders.ShippedDate) Between [Beginning Date] And [Ending Date]));"));
    EXPECT_EQ(connection->GetQuerySQL(QStringLiteral("ten most expensive products")),
              QStringLiteral("SELECT DISTINCTROW TOP 10 Products.ProductName AS TenMostExpensiveProducts, "
                             "Products.UnitPrice\nFROM Products\nORDER BY Products.UnitPrice DESC;"));
    // The union keeps each arm as saved, including the space before the line break after
    // [Relationship].
    EXPECT_EQ(connection->GetQuerySQL(QStringLiteral("Customers and Suppliers by City")),
              QStringLiteral("SELECT City, CompanyName, ContactName, \"Customers\" AS [Relationship] \n"
                             "FROM Customers\nUNION SELECT City, CompanyName, ContactName, \"Suppliers\"\n"
                             "FROM Suppliers\nORDER BY City, CompanyName;"));
    EXPECT_TRUE(
        connection->GetQuerySQL(QStringLiteral("Invoices"))
            .contains(QLatin1String(
                "FROM Shippers INNER JOIN (Products INNER JOIN ((Employees INNER JOIN (Customers INNER JOIN "
                "Orders ON Customers.CustomerID = Orders.CustomerID) ON Employees.EmployeeID = "
                "Orders.EmployeeID) INNER JOIN [Order Details] ON Orders.OrderID = [Order Details].OrderID) "
                "ON Products.ProductID = [Order Details].ProductID) ON Shippers.ShipperID = "
                "Orders.ShipVia")));
    EXPECT_EQ(errorOf([&] { connection->GetQuerySQL(QStringLiteral("Nowhere")); }),
              QStringLiteral("The database has no saved query named \"Nowhere\"."));
}

// Typed SQL reads saved queries like tables: through several levels, in a join with aliases,
// inside an IN sub-select and as a union arm. The union gives 8 rows because the 8 categories of
// both arms repeat each other and UNION removes repeats.
TEST(SavedQueries, StackedQueriesGiveTheOraclesValues) {
    const QString file = requireFixture("nwind.mdb");
    if (file.isEmpty())
        GTEST_SKIP();
    auto connection = connectTo(file);
    // Invoices joins six tables; order 10248 has three lines sold by Steven Buchanan.
    EXPECT_EQ(
        run(*connection, QStringLiteral("SELECT Salesperson, Count(*) FROM Invoices WHERE OrderID = 10248 "
                                        "GROUP BY Salesperson")),
        QStringList({"Steven Buchanan|3"}));
    // A saved query in a join, a sub-select and a union, beside tables.
    EXPECT_EQ(run(*connection,
                  QStringLiteral("SELECT O.CustomerID, S.Subtotal FROM Orders AS O INNER JOIN "
                                 "[Order Subtotals] AS S ON O.OrderID = S.OrderID WHERE O.OrderID = 10248")),
              QStringList({"VINET|440"}));
    // 61 is also the row count kRunByName pins for Sales Totals by Amount, so each of its orders
    // is found once in Orders.
    EXPECT_EQ(
        run(*connection, QStringLiteral("SELECT Count(*) FROM Orders WHERE OrderID IN (SELECT OrderID FROM "
                                        "[Sales Totals by Amount])")),
        QStringList({"61"}));
    EXPECT_EQ(
        run(*connection, QStringLiteral("SELECT CategoryName FROM [Category Sales for 1995] UNION SELECT "
                                        "CategoryName FROM Categories"))
            .size(),
        8);
    // Category Sales for 1995 reads Product Sales for 1995, which reads four tables.
    const QStringList categories =
        run(*connection, QStringLiteral("SELECT CategoryName, Round(CategorySales, 0) "
                                        "FROM [Category Sales for 1995] ORDER BY 1"));
    // value() returns an empty string past the end, so a short result fails the comparison instead
    // of reading out of range.
    EXPECT_EQ(categories.value(0), QStringLiteral("Beverages|104738"));
    EXPECT_EQ(categories.value(7), QStringLiteral("Seafood|62435"));
    // Neither a table nor a query.
    EXPECT_EQ(errorOf([&] { run(*connection, QStringLiteral("SELECT * FROM [No Such Thing]")); }),
              QStringLiteral("The database has no table named \"No Such Thing\"."));
}

// A parameter without a value fails with a message naming it: here only Beginning Date is given,
// so Ending Date is named. A value that does not convert fails with its declared type.
TEST(SavedQueries, ParametersGivenAskedMissingAndRefused) {
    const QString file = requireFixture("nwind.mdb");
    if (file.isEmpty())
        GTEST_SKIP();
    auto connection = connectTo(file);
    const QString sql = QStringLiteral("SELECT * FROM [Employee Sales by Country]");
    EXPECT_EQ(errorOf([&] {
                  run(*connection, sql, {{"Beginning Date", "1/1/1995"}});
              }),
              QStringLiteral("No value given for parameter [Ending Date]."));
    EXPECT_EQ(
        errorOf([&] {
            run(*connection, sql, {{"Beginning Date", "1/1/1995"}, {"Ending Date", "later"}});
        }),
        QStringLiteral("The value \"later\" given for parameter [Ending Date] is not a valid DateTime."));

    // Asked once per name, with its declared type; a cancelled prompt stops the query.
    QStringList asked;
    // The callback gets the name and the declared type and returns a value, or nullopt to cancel.
    // Each missing parameter must be asked for once, and a QDate is accepted as readily as text.
    connection->OnAskParameter = [&](const QString& name, const QString& type) -> std::optional<QVariant> {
        asked << name + QLatin1Char(':') + type;
        if (name == QLatin1String("Beginning Date"))
            return QVariant(QStringLiteral("1/1/1995"));
        if (name == QLatin1String("Ending Date"))
            return QVariant(QDate(1995, 6, 30));
        return std::nullopt;
    };
    // 186 rows, the count kRunByName expects when the same dates are passed directly.
    EXPECT_EQ(run(*connection, sql).size(), 186);
    EXPECT_EQ(asked, QStringList({"Beginning Date:DateTime", "Ending Date:DateTime"}));
    // A cancelled prompt ends the query with the missing-value message, naming the parameter
    // without the brackets its declaration uses.
    EXPECT_EQ(errorOf([&] { run(*connection, QStringLiteral("SELECT * FROM [Invoices Filter]")); }),
              QStringLiteral("No value given for parameter [Forms!Orders!OrderID]."));

    // Typed SQL: a name that is no field is a parameter too, declared or not.
    connection->OnAskParameter = nullptr;
    // The undeclared bracketed name is filled from the parameter of the same name; ShipVia 2 has
    // 326 orders.
    EXPECT_EQ(run(*connection, QStringLiteral("SELECT Count(*) FROM Orders WHERE ShipVia = [Which Shipper]"),
                  {{"Which Shipper", "2"}}),
              QStringList({"326"}));
    // A declared Currency parameter next to an undeclared form reference, whose value is given
    // under the name without brackets.
    EXPECT_EQ(
        run(*connection,
            QStringLiteral("PARAMETERS [Min Freight] Currency; SELECT Count(*) FROM Orders WHERE Freight >= "
                           "[Min Freight] AND ShipVia = [Forms]![Pick]![Shipper]"),
            {{"Min Freight", "500"}, {"Forms!Pick!Shipper", "3"}}),
        QStringList({"3"}));
    // With no callback, an unknown column name is still reported as an unfilled parameter.
    EXPECT_EQ(errorOf([&] { run(*connection, QStringLiteral("SELECT NoSuchColumn FROM Orders")); }),
              QStringLiteral("No value given for parameter [NoSuchColumn]."));
}

// Action queries may be shown but must never run: run by name or as their own rebuilt text, each
// is refused with ReadOnlyMessage. The connection lives in an inner scope, so it is destroyed
// before the file is hashed again, and an unchanged hash shows nothing was written.
TEST(SavedQueries, ActionQueriesAreShownButNeverRun) {
    const QString file = requireFixture("queryTestV2000.mdb");
    if (file.isEmpty())
        GTEST_SKIP();
    const QByteArray before = checksum(file);
    {
        auto connection = connectTo(file);
        // The rebuilt text keeps the PARAMETERS line and all three assignments, one of them to a
        // column of another table.
        EXPECT_EQ(
            connection->GetQuerySQL(QStringLiteral("UpdateQuery")),
            QStringLiteral("PARAMETERS [User Name] Text ( 255 );\nUPDATE Table1 SET Table1.col1 = \"foo\", "
                           "Table1.col2 = [Table2].[col3], [Table2].[col1] = [User Name]\n"
                           "WHERE ((([Table2].[col1]) Is Not Null));"));
        // These five kinds change data or the schema; the Select, Union, Crosstab and Pass-Through
        // queries are left out of this loop.
        for (const char* name :
             {"AppendQuery", "UpdateQuery", "DeleteQuery", "MakeTableQuery", "DataDefinitionQuery"}) {
            SCOPED_TRACE(name);
            EXPECT_EQ(errorOf([&] {
                          run(*connection, QStringLiteral("SELECT * FROM [%1]").arg(QLatin1String(name)));
                      }),
                      AccessEngine::ReadOnlyMessage);
            // Its own text, run as typed SQL, is refused the same way.
            EXPECT_EQ(errorOf([&] { run(*connection, connection->GetQuerySQL(QLatin1String(name))); }),
                      AccessEngine::ReadOnlyMessage);
        }
    }
    EXPECT_EQ(checksum(file), before);
}

namespace {

// Sets only name and sql; every other SavedQuery member keeps its default.
SavedQuery selectQuery(const QString& name, const QString& sql) {
    SavedQuery q;
    q.name = name;
    q.sql = sql;
    return q;
}

} // namespace

// SetSavedQueries replaces the engine's saved queries with these four, and false marks the
// database as not ANSI-92. Alpha reaches itself through Beta (via a join) and Gamma, and Self
// reaches itself through its own sub-select. The message lists the whole path back to the starting
// query, and an ordinary statement still runs afterwards.
TEST(SavedQueries, ACycleIsAnErrorNamingTheQueries) {
    const QString file = requireFixture("nwind.mdb");
    if (file.isEmpty())
        GTEST_SKIP();
    auto connection = connectTo(file);
    connection->Engine().SetSavedQueries(
        {selectQuery(QStringLiteral("Alpha"), QStringLiteral("SELECT * FROM Beta")),
         selectQuery(QStringLiteral("Beta"), QStringLiteral("SELECT * FROM Shippers INNER JOIN Gamma ON "
                                                            "Shippers.ShipperID = Gamma.ShipperID")),
         selectQuery(QStringLiteral("Gamma"), QStringLiteral("SELECT * FROM Alpha")),
         selectQuery(QStringLiteral("Self"),
                     QStringLiteral("SELECT * FROM Shippers WHERE ShipperID IN (SELECT "
                                    "ShipperID FROM Self)"))},
        false);
    EXPECT_EQ(errorOf([&] { run(*connection, QStringLiteral("SELECT * FROM Alpha")); }),
              QStringLiteral("The saved query \"Alpha\" cannot be run: it reads itself through \"Alpha\" -> "
                             "\"Beta\" -> \"Gamma\" -> \"Alpha\"."));
    EXPECT_EQ(errorOf([&] { run(*connection, QStringLiteral("SELECT * FROM Self")); }),
              QStringLiteral(
                  "The saved query \"Self\" cannot be run: it reads itself through \"Self\" -> \"Self\"."));
    // The connection stays usable.
    EXPECT_EQ(run(*connection, QStringLiteral("SELECT Count(*) FROM Shippers")), QStringList({"3"}));
}

// Q(i) reads Q(i-1) and keeps ShipperID < 50 - i, so Q39 keeps ShipperID < 11 and all three
// shippers pass. Top reads Q39, Q0 and Q1, so Q0 and Q1 are reached by more than one path and must
// not be taken for a cycle.
TEST(SavedQueries, StackedDeepAndSharedInputs) {
    const QString file = requireFixture("nwind.mdb");
    if (file.isEmpty())
        GTEST_SKIP();
    auto connection = connectTo(file);
    // Forty queries each reading the one below; Q0 and Q1 are both read by the top through two paths.
    QList<SavedQuery> queries{
        selectQuery(QStringLiteral("Q0"), QStringLiteral("SELECT ShipperID, CompanyName FROM Shippers"))};
    for (int i = 1; i < 40; ++i)
        queries << selectQuery(QStringLiteral("Q%1").arg(i),
                               QStringLiteral("SELECT ShipperID, CompanyName FROM Q%1 WHERE ShipperID < %2")
                                   .arg(i - 1)
                                   .arg(50 - i));
    queries << selectQuery(
        QStringLiteral("Top"),
        QStringLiteral("SELECT Q39.CompanyName FROM Q39 INNER JOIN Q0 ON Q39.ShipperID = Q0.ShipperID "
                       "WHERE Q0.ShipperID IN (SELECT ShipperID FROM Q1) ORDER BY 1"));
    // false: the list is matched as an ANSI-89 database, as nwind is.
    connection->Engine().SetSavedQueries(queries, false);
    EXPECT_EQ(run(*connection, QStringLiteral("SELECT * FROM [Top]")),
              QStringList({"Federal Shipping", "Speedy Express", "United Package"}));

    // Far deeper than any real stack: a clear error, not an exhausted stack.
    QList<SavedQuery> tower{selectQuery(QStringLiteral("T0"), QStringLiteral("SELECT * FROM Shippers"))};
    for (int i = 1; i <= 5000; ++i)
        tower << selectQuery(QStringLiteral("T%1").arg(i), QStringLiteral("SELECT * FROM T%1").arg(i - 1));
    // Replacing the list again drops the Q chain; T5000 sits atop 5001 queries, far past the limit
    // of 200.
    connection->Engine().SetSavedQueries(tower, false);
    EXPECT_EQ(
        errorOf([&] { run(*connection, QStringLiteral("SELECT * FROM T5000")); }),
        QStringLiteral("The saved query \"T5000\" cannot be run: it stacks more than 200 saved queries on "
                       "each other."));
    // T150 reads down through 151 queries, within the limit, and ends at Shippers' 3 rows.
    EXPECT_EQ(run(*connection, QStringLiteral("SELECT Count(*) FROM T150")), QStringList({"3"}));
}

// Wildcards in a saved query follow the database mode, which is SetSavedQueries' second argument,
// while typed SQL follows SetAnsi89Wildcards. In ANSI-89, # matches one digit, ? one character and
// [!3] any character but 3. So Digits keeps five-digit postal codes starting 050 whose fourth
// character is not 3.
TEST(SavedQueries, WildcardsFollowWhereTheTextComesFrom) {
    const QString file = requireFixture("nwind.mdb");
    if (file.isEmpty())
        GTEST_SKIP();
    auto connection = connectTo(file);
    const QList<SavedQuery> queries = {
        selectQuery(QStringLiteral("Star"),
                    QStringLiteral("SELECT ProductName FROM Products WHERE ProductName Like 'Ch*'")),
        selectQuery(QStringLiteral("Pct"),
                    QStringLiteral("SELECT ProductName FROM Products WHERE ProductName Like 'Ch%'")),
        selectQuery(QStringLiteral("Digits"),
                    QStringLiteral("SELECT CustomerID FROM Orders WHERE ShipPostalCode Like "
                                   "'#####' AND ShipPostalCode Like '050[!3]?'"))};
    // The six products whose names begin with Ch, sorted.
    const QStringList ch = {
        "Chai",     "Chang", "Chartreuse verte", "Chef Anton's Cajun Seasoning", "Chef Anton's Gumbo Mix",
        "Chocolade"};
    // Appended where a list is compared, so row order is fixed.
    const QString order = QStringLiteral(" ORDER BY 1");
    // An ANSI-89 database (nwind's own mode): its saved queries match with * ? #, whatever mode typed SQL
    // uses.
    connection->Engine().SetSavedQueries(queries, false);
    for (bool typed89 : {false, true}) {
        SCOPED_TRACE(typed89 ? "typed ANSI-89" : "typed ANSI-92");
        // Changes only typed SQL; the saved queries below must still match the same way in both
        // passes.
        connection->SetAnsi89Wildcards(typed89);
        EXPECT_EQ(run(*connection, QStringLiteral("SELECT * FROM Star") + order), ch);
        // Under ANSI-89, % has no special meaning, and no product name literally contains Ch%.
        EXPECT_TRUE(
            run(*connection, QStringLiteral("SELECT * FROM Pct")).isEmpty()); // % is a plain character
        EXPECT_EQ(run(*connection, QStringLiteral("SELECT DISTINCT CustomerID FROM Digits") + order),
                  QStringList({"ANATR", "ANTON", "CENTC"}));
    }
    // Typed SQL: % and _ by default, * ? # when asked.
    connection->SetAnsi89Wildcards(false);
    // Typed SQL in ANSI-92, the default: % matches any run and * is literal.
    EXPECT_EQ(run(*connection,
                  QStringLiteral("SELECT ProductName FROM Products WHERE ProductName Like 'Ch%'") + order),
              ch);
    EXPECT_TRUE(
        run(*connection, QStringLiteral("SELECT ProductName FROM Products WHERE ProductName Like 'Ch*'"))
            .isEmpty());
    // Asking for ANSI-89 swaps the two: * matches and % is literal.
    connection->SetAnsi89Wildcards(true);
    EXPECT_EQ(run(*connection,
                  QStringLiteral("SELECT ProductName FROM Products WHERE ProductName Like 'Ch*'") + order),
              ch);
    EXPECT_TRUE(
        run(*connection, QStringLiteral("SELECT ProductName FROM Products WHERE ProductName Like 'Ch%'"))
            .isEmpty());
    // An ANSI-92 database: the other way round.
    connection->Engine().SetSavedQueries(queries, true);
    // With the ANSI-92 flag the saved queries swap too: * is literal and % matches.
    EXPECT_TRUE(run(*connection, QStringLiteral("SELECT * FROM Star")).isEmpty());
    EXPECT_EQ(run(*connection, QStringLiteral("SELECT * FROM Pct") + order), ch);
    // nwind itself records no ANSI-92 mode.
    auto fresh = connectTo(file);
    // A new connection takes the mode from the file, which records no ANSI-92 mode for nwind,
    // whatever SetSavedQueries did on the other connection.
    EXPECT_FALSE(fresh->Engine().Ansi92Database());
}

// Rows are joined with ; so a result of several rows cannot match a one-value expectation. A
// missing fixture is passed over, and the final union text check returns early when its fixture is
// absent.
TEST(SavedQueries, SpotValuesOfTheRealWorldDatabases) {
    // Values from the sqlite3 oracle (see the top of this file).
    const struct {
        const char* fixture;
        const char* sql;
        const char* rows;
    } cases[] = {
        {"northwind2007.accdb", "SELECT [Quantity Sold] FROM [Inventory Sold] WHERE [Product ID] = 1", "15"},
        {"northwind2007.accdb", "SELECT [Quantity Sold] FROM [Inventory Sold] WHERE [Product ID] = 17", "40"},
        {"northwind2007.accdb", "SELECT Count(*) FROM [Product Transactions] WHERE Transaction = 'Purchase'",
         "42"}, // UNION drops one repeat
        {"musicStore.accdb", "SELECT SumOfquantity FROM TotalSold WHERE Item = '102552437'", "10"},
        {"claims2018.mdb", "SELECT Count(*) FROM HojaSecu2 WHERE id_solicit IS NOT NULL", "118"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sql);
        const QString file = requireFixture(c.fixture);
        if (file.isEmpty())
            continue;
        auto connection = connectTo(file);
        // The whole result as one string, compared with the single expected value.
        EXPECT_EQ(run(*connection, QString::fromUtf8(c.sql)).join(QLatin1Char(';')),
                  QString::fromUtf8(c.rows));
    }
    const QString file = requireFixture("northwind2007.accdb");
    if (file.isEmpty())
        return;
    auto connection = connectTo(file);
    // The union's ORDER BY row says "d": descending.
    EXPECT_EQ(
        connection->GetQuerySQL(QStringLiteral("Product Transactions")),
        QStringLiteral("SELECT [Product ID], [Order Date], [Company Name], [Transaction], [Quantity]\n"
                       "FROM [Product Orders]\nUNION SELECT [Product ID], [Creation Date], [Company Name], "
                       "[Transaction], [Quantity]\nFROM [Product Purchases]\nORDER BY [Order Date] DESC;"));
}
