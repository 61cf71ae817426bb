// Values as Access computes them: a Single takes part in expressions as its exact binary value while
// it is shown to seven digits, Currency expressions stay Currency, names after nested joins are
// Access's, and statements of any length and size run or fail with a clear message.
#include "DataAccessTestSupport.h"
#include "dataaccess/JetSql.h"
#include "dataaccess/JetSqlValues.h"

// glib first: mdbtools.h includes it inside extern "C".
#include <glib.h>
#include <mdbtools.h>

#include <QCollator>
#include <QHash>
#include <QRandomGenerator>
#include <cfenv>
#include <cmath>
#include <cstring>
#include <sqlite3.h>

namespace {

using qwtest::connectTo;
using qwtest::queryRows;

// Each test gets a connection to the nwind.mdb fixture. The file path is also kept in nwind so
// that storedOrderDetails can read the same file directly, without going through the connection.
class ExactValues : public ::testing::Test {
protected:
    void SetUp() override {
        QW_REQUIRE_FIXTURE(path, "nwind.mdb");
        nwind = path;
        connection = connectTo(path);
    }
    // Runs the statement on the shared connection and returns its rows as strings, one per row. A
    // one-column count therefore compares to a single-entry list, such as {"830"}.
    QStringList rows(const QString& sql) { return queryRows(*connection, sql); }
    QString nwind;
    std::unique_ptr<TADOConnection> connection;
};

// Order Details read straight from the file with libmdb, each value from its stored bytes: the Single
// Discount as its four bytes, UnitPrice as Currency's ten-thousandths. Key: OrderID * 1000 + ProductID.
struct StoredLine {
    // This is the raw Currency integer, counting ten-thousandths: a stored 213500 is 21.35.
    std::int64_t unitPrice = 0; // ten-thousandths
    int quantity = 0;
    // Kept as a float, so the Single's exact binary value enters the formula below rather than the
    // decimal it is shown as.
    float discount = 0;
};

// Returns an empty hash if the file can't be opened, if the table or its columns can't be read, or
// if any of the five columns is missing. The caller's size check then fails. Example key: OrderID
// 10605 and ProductID 71 give 10605071, which stays unique while ProductID is below 1000.
QHash<qint64, StoredLine> storedOrderDetails(const QString& file) {
    QHash<qint64, StoredLine> lines;
    MdbHandle* mdb = mdb_open(file.toLocal8Bit().constData(), MDB_NOFLAGS);
    if (!mdb)
        return lines;
    // The table catalog must be read before a table can be looked up by name.
    mdb_read_catalog(mdb, MDB_TABLE);
    MdbTableDef* table = mdb_read_table_by_name(mdb, const_cast<char*>("Order Details"), MDB_TABLE);
    if (table && mdb_read_columns(table)) {
        const unsigned n = table->columns->len;
        std::vector<int> lens(n);
        // Each column is bound by its 1-based number with no value buffer, only a length slot. The
        // values are then copied straight from the page bytes at each column's cur_value_start.
        for (unsigned c = 0; c < n; ++c)
            mdb_bind_column(table, int(c + 1), nullptr, &lens[c]);
        // Linear, case-sensitive lookup by exact name; returns nullptr when no column matches.
        auto column = [&](const char* name) {
            for (unsigned c = 0; c < n; ++c)
                if (std::strcmp(static_cast<MdbColumn*>(g_ptr_array_index(table->columns, c))->name, name) ==
                    0)
                    return static_cast<MdbColumn*>(g_ptr_array_index(table->columns, c));
            return static_cast<MdbColumn*>(nullptr);
        };
        MdbColumn* order = column("OrderID");
        MdbColumn* product = column("ProductID");
        MdbColumn* price = column("UnitPrice");
        MdbColumn* quantity = column("Quantity");
        MdbColumn* discount = column("Discount");
        // Rewinds so that fetching starts at the table's first row.
        mdb_rewind_table(table);
        // The column pointers are checked on every pass. If one is null, no row is read and the
        // hash stays empty.
        while (order && product && price && quantity && discount && mdb_fetch_row(table)) {
            // After each fetch, pg_buf holds the page of the current row, and cur_value_start is
            // the offset of a column's bytes within it.
            const unsigned char* page = mdb->pg_buf;
            std::int32_t o = 0, p = 0;
            std::int16_t q = 0;
            StoredLine line;
            // Fixed widths per type: Long Integer 4 bytes, Currency 8, Integer 2, Single 4. memcpy
            // copies the bytes without needing aligned reads from the page.
            std::memcpy(&o, page + order->cur_value_start, 4);
            std::memcpy(&p, page + product->cur_value_start, 4);
            std::memcpy(&line.unitPrice, page + price->cur_value_start, 8);
            std::memcpy(&q, page + quantity->cur_value_start, 2);
            std::memcpy(&line.discount, page + discount->cur_value_start, 4);
            line.quantity = q;
            // A repeated key would replace the earlier line, since QHash::insert overwrites.
            lines.insert(qint64(o) * 1000 + p, line);
        }
    }
    // The table definition and the handle are released on every path once mdb_open has succeeded.
    if (table)
        mdb_free_tabledef(table);
    mdb_close(mdb);
    return lines;
}

// CCur(UnitPrice * Quantity * (1 - Discount) / 100) * 100 in cents, in double arithmetic over the exact
// Single. CCur keeps four decimals as the conversion to Currency does on x86: the product by 10,000 in
// extended precision, rounded to nearest, ties to even; its four decimals of a hundredth are the cents.
qint64 extendedPriceCents(const StoredLine& line) {
    // Everything here is double arithmetic. With unitPrice 213500, quantity 1 and discount 0, x is
    // 21.35 / 100 = 0.2135.
    const double x = double(line.unitPrice) / 10000.0 * line.quantity * (1.0 - double(line.discount)) / 100.0;
    // Sets round-to-nearest so that llrint rounds ties to even, whatever rounding mode was left
    // set before.
    std::fesetround(FE_TONEAREST);
    // The product by 10,000 in long double keeps CCur's four decimals of x. Because x is the price
    // divided by 100, those ten-thousandths are the cents of the final result: x = 3.0637 gives
    // 30637, shown as 306.37.
    return std::llrint(static_cast<long double>(x) * 10000.0L);
}

TEST_F(ExactValues, ASingleEntersExpressionsAsItsExactValueAndIsShownToSevenDigits) {
    TADOQuery query;
    query.SetConnection(connection.get());
    query.SetSQLText(QStringLiteral("SELECT Discount*100000000, Discount, Min(Discount) AS Least FROM [Order "
                                    "Details] WHERE OrderID=10605 AND ProductID=71 GROUP BY Discount"));
    query.Open();
    ASSERT_FALSE(query.Eof());
    EXPECT_EQ(QString::number(query.Fields(0)->Value().toDouble(), 'f', 6), "5000000.074506");
    EXPECT_EQ(query.Fields(1)->AsString(), "0.05");
    EXPECT_EQ(query.Fields(2)->AsString(), "0.05"); // Min of a Single is a Single
    // A crosstab over a Single heads its columns as the values are shown.
    TADOQuery crosstab;
    crosstab.SetConnection(connection.get());
    crosstab.SetSQLText(
        QStringLiteral("TRANSFORM Count(*) SELECT OrderID FROM [Order Details] WHERE OrderID = 10605 "
                       "GROUP BY OrderID PIVOT Discount"));
    // PIVOT makes one column per distinct Discount of order 10605, named by its displayed text.
    // FieldCount 2 means OrderID plus that single column, and it counts 4 lines.
    crosstab.Open();
    ASSERT_EQ(crosstab.FieldCount(), 2);
    EXPECT_EQ(crosstab.Fields(1)->FieldName(), "0.05");
    EXPECT_EQ(crosstab.Fields(1)->AsString(), "4");
    // Compared as its exact value, as Jet compares it: 0.05 the Double is not 0.05 the Single.
    EXPECT_EQ(rows(QStringLiteral("SELECT Count(*) FROM [Order Details] WHERE Discount = 0.05")),
              QStringList{"0"});
    EXPECT_EQ(rows(QStringLiteral("SELECT Count(*) FROM [Order Details] WHERE Discount = CSng(0.05)")),
              QStringList{"0"});
    // A narrow range around 0.05 finds the 185 lines with that discount, where both equality tests
    // above find none.
    EXPECT_EQ(rows(QStringLiteral("SELECT Count(*) FROM [Order Details] WHERE Discount > 0.0499 AND Discount "
                                  "< 0.0501")),
              QStringList{"185"});
}

// Every line of the saved Invoices query is compared with the formula over the bytes stored in the
// file. A mismatch is counted each time, but only the first five produce a failure message. The
// final check covers the rest.
TEST_F(ExactValues, EveryExtendedPriceOfInvoicesIsTheFormulaOverTheExactSingle) {
    const QHash<qint64, StoredLine> stored = storedOrderDetails(nwind);
    ASSERT_EQ(stored.size(), 2155);
    // Spot check of the formula on the line that the last assertion reads back as 306.37.
    EXPECT_EQ(extendedPriceCents(stored.value(10605 * 1000 + 71)), 30637);

    TADOQuery query;
    query.SetConnection(connection.get());
    query.SetSQLText(QStringLiteral("SELECT OrderID, ProductID, ExtendedPrice FROM Invoices"));
    query.Open();
    EXPECT_EQ(query.Fields(2)->DataType(), ftCurrency);
    int compared = 0, differing = 0;
    for (; !query.Eof(); query.Next()) {
        const qint64 key =
            query.Fields(0)->Value().toLongLong() * 1000 + query.Fields(1)->Value().toLongLong();
        // Each Invoices line must have a matching stored line, keyed the same way as in
        // storedOrderDetails.
        ASSERT_TRUE(stored.contains(key)) << key;
        // The Currency value arrives as a double. Rounding its product by 100 recovers the cents
        // even when that product lies a hair below the whole number, for example 30636.9999…
        // becomes 30637.
        const qint64 cents = std::llround(query.Fields(2)->Value().toDouble() * 100.0);
        const qint64 expected = extendedPriceCents(stored.value(key));
        // Short-circuiting means differing is only incremented when the cents differ.
        if (cents != expected && ++differing <= 5)
            ADD_FAILURE() << "order line " << key << ": " << cents << " cents, not " << expected;
        ++compared;
    }
    EXPECT_EQ(compared, 2155);
    EXPECT_EQ(differing, 0);
    EXPECT_EQ(rows(QStringLiteral("SELECT ExtendedPrice FROM Invoices WHERE OrderID=10605 AND ProductID=71")),
              QStringList{"306.37"});
}

// Currency combined with numbers, CCur, Sum and Max stays Currency. Multiplying by the Single
// Discount gives ftFloat, and a date plus a number stays a date. Saved queries keep the same
// types.
TEST_F(ExactValues, CurrencyExpressionsAreCurrencyInTypedAndSavedQueries) {
    struct Case {
        const char* sql;
        TFieldType type;
    };
    const Case cases[] = {
        {"SELECT UnitPrice*Quantity FROM [Order Details]", ftCurrency},
        {"SELECT UnitPrice+1 FROM [Order Details]", ftCurrency},
        {"SELECT CCur(Quantity/3) FROM [Order Details]", ftCurrency},
        {"SELECT Sum(UnitPrice) FROM [Order Details]", ftCurrency},
        {"SELECT Max(Freight) AS M FROM Orders", ftCurrency},
        {"SELECT UnitPrice*Discount FROM [Order Details]", ftFloat},
        {"SELECT Subtotal FROM [Order Subtotals]", ftCurrency},
        {"SELECT * FROM [Order Subtotals]", ftCurrency}, // its second column
        {"SELECT OrderDate+1 FROM Orders", ftDateTime},
    };
    for (const Case& c : cases) {
        TADOQuery query;
        query.SetConnection(connection.get());
        query.SetSQLText(QString::fromUtf8(c.sql));
        query.Open();
        // Only the last field is checked. For SELECT * on [Order Subtotals], that is Subtotal, its
        // second column.
        EXPECT_EQ(query.Fields(query.FieldCount() - 1)->DataType(), c.type) << c.sql;
    }
    TADOQuery sales;
    sales.SetConnection(connection.get());
    sales.SetSQLText(QStringLiteral("SELECT * FROM [Employee Sales by Country]"));
    // Both parameters of the saved query get text dates with an unknown type. SaleAmount must
    // still come out as Currency.
    sales.Parameters()
        .CreateParam(ftUnknown, QStringLiteral("Beginning Date"))
        ->SetValue(QStringLiteral("1/1/1995"));
    sales.Parameters()
        .CreateParam(ftUnknown, QStringLiteral("Ending Date"))
        ->SetValue(QStringLiteral("12/31/1995"));
    sales.Open();
    EXPECT_EQ(sales.FieldByName(QStringLiteral("SaleAmount"))->DataType(), ftCurrency);
}

// A table-qualified column comes out under its bare name, unless two selected columns share that
// name. In that case both keep their table prefix, as in the third case.
TEST_F(ExactValues, NamesAfterNestedJoinsAreAccesss) {
    const QString from = QStringLiteral(" FROM Shippers INNER JOIN (Customers INNER JOIN Orders ON "
                                        "Customers.CustomerID = Orders.CustomerID) ON Shippers.ShipperID = "
                                        "Orders.ShipVia");
    struct Case {
        QString select;
        QStringList names;
    };
    const Case cases[] = {
        {QStringLiteral("SELECT Orders.CustomerID"), {"CustomerID"}},
        {QStringLiteral("SELECT Orders.CustomerID, Shippers.CompanyName"), {"CustomerID", "CompanyName"}},
        {QStringLiteral("SELECT Customers.CustomerID, Orders.CustomerID"),
         {"Customers.CustomerID", "Orders.CustomerID"}},
        {QStringLiteral("SELECT Orders.OrderID, Customers.Address, Orders.ShipAddress"),
         {"OrderID", "Address", "ShipAddress"}},
    };
    for (const Case& c : cases) {
        TADOQuery query;
        query.SetConnection(connection.get());
        query.SetSQLText(c.select + from);
        query.Open();
        QStringList names;
        for (int i = 0; i < query.FieldCount(); ++i)
            names << query.Fields(i)->FieldName();
        EXPECT_EQ(names, c.names) << c.select.toStdString();
    }
    // The SQL of Invoices typed in gives the names the saved query gives.
    QStringList typed, saved;
    TADOQuery query;
    query.SetConnection(connection.get());
    // The saved query's own SQL, run as typed text, must name its fields exactly as SELECT * over
    // the saved query does. No name may contain a colon.
    query.SetSQLText(connection->GetQuerySQL(QStringLiteral("Invoices")));
    query.Open();
    for (int i = 0; i < query.FieldCount(); ++i)
        typed << query.Fields(i)->FieldName();
    // The query is closed before its text changes and is then reopened on the new statement.
    query.Close();
    query.SetSQLText(QStringLiteral("SELECT * FROM Invoices"));
    query.Open();
    for (int i = 0; i < query.FieldCount(); ++i)
        saved << query.Fields(i)->FieldName();
    EXPECT_EQ(typed, saved);
    EXPECT_FALSE(typed.join(QLatin1Char(',')).contains(QLatin1Char(':')))
        << typed.join(QLatin1Char(',')).toStdString();
}

// 5000 equalities over OrderID 10000 to 14999 cover every order from 10248 to 11077, so the count
// is 830.
TEST_F(ExactValues, LongChainsOfOrdRunAsOneCondition) {
    QStringList sameColumn, mixed;
    for (int i = 0; i < 5000; ++i) {
        sameColumn << QStringLiteral("OrderID = %1").arg(10000 + i);
        // Only the odd-i terms select rows, as the expected count shows. Each even term also asks
        // for an EmployeeID of zero or below. The odd OrderIDs from 10249 to 11077 number (11077 −
        // 10249) / 2 + 1 = 415. The join uses " Or " to exercise mixed-case keywords.
        mixed << (i % 2 ? QStringLiteral("OrderID = %1").arg(10000 + i)
                        : QStringLiteral("(EmployeeID = %1 And OrderID = %2)").arg(-i).arg(10000 + i));
    }
    EXPECT_EQ(
        rows(QStringLiteral("SELECT Count(*) FROM Orders WHERE ") + sameColumn.join(QStringLiteral(" OR "))),
        QStringList{"830"});
    // Odd numbers from 10001 to 11077 of the orders 10248 to 11077.
    EXPECT_EQ(rows(QStringLiteral("SELECT Count(*) FROM Orders WHERE ") + mixed.join(QStringLiteral(" Or "))),
              QStringList{"415"});
    QStringList ands;
    // 3000 inequalities against 0 to 2999 exclude none of the orders, so all 830 remain.
    for (int i = 0; i < 3000; ++i)
        ands << QStringLiteral("OrderID <> %1").arg(i);
    EXPECT_EQ(rows(QStringLiteral("SELECT Count(*) FROM Orders WHERE ") + ands.join(QStringLiteral(" AND "))),
              QStringList{"830"});
}

// Each expression builds a text longer than 16777216 characters, and the message must name the
// function that built it. Space(9000000) & Space(9000000) makes 18,000,000 characters, so & is
// named. In the Format case, the & that joins the two format strings fails first.
TEST_F(ExactValues, EveryFunctionThatBuildsTextIsHeldToOneLimit) {
    struct Case {
        const char* expression;
        const char* function;
    };
    const Case cases[] = {
        {"Len(Replace(Space(1000000),' ',Space(999)))", "Replace"},
        {"Len(Space(20000000))", "Space"},
        {"Len(String(20000000, 'x'))", "String"},
        {"Len(Space(9000000) & Space(9000000))", "&"},
        {"Len(Format(1, String(9000000, '0') & String(9000000, '0')))", "&"},
    };
    for (const Case& c : cases) {
        QString message;
        // A failing statement throws an Exception that carries the message. If nothing is thrown,
        // message stays empty, the check fails, and the expression is printed.
        try {
            rows(QStringLiteral("SELECT ") + QString::fromUtf8(c.expression));
        } catch (const Exception& e) {
            message = e.Message();
        }
        EXPECT_TRUE(
            message.contains(QStringLiteral("The result of %1 would be larger than 16777216 characters.")
                                 .arg(QString::fromUtf8(c.function))))
            << c.expression << ": " << message.toStdString();
    }
    // Under the limit all is well.
    EXPECT_EQ(rows(QStringLiteral("SELECT Len(Replace(Space(1000),' ',Space(999)))")), QStringList{"999000"});
}

// DoubleText must match Qt's 15-digit 'g' text for a set of edge values. On top of those come
// 200000 rounds of three random values: raw 64-bit patterns read as doubles (skipping non-finite
// ones), amounts with two decimals below 10000, and floats widened to double.
TEST(NumberText, DoublesAreWrittenAsQtWritesThemToFifteenDigits) {
    std::vector<double> values = {0.0,
                                  -0.0,
                                  1.0,
                                  0.1,
                                  1.0 / 3,
                                  1e15,
                                  1e16,
                                  999999999999999.9,
                                  123456789012345.0,
                                  1234567890123456.0,
                                  1e-4,
                                  1e-5,
                                  1.5e-5,
                                  5e-324,
                                  1.7976931348623157e308,
                                  -2.5e-7,
                                  0.30000000000000004,
                                  32.38,
                                  9210.9,
                                  100.5};
    // A fixed seed gives the same values on every run, so a failure can be repeated.
    QRandomGenerator random(32);
    for (int i = 0; i < 200000; ++i) {
        const quint64 bits = random.generate64();
        double d;
        std::memcpy(&d, &bits, sizeof d);
        if (std::isfinite(d))
            values.push_back(d);
        values.push_back(double(random.bounded(1000000)) / 100.0);
        values.push_back(double(float(random.generateDouble() * 1000.0)));
    }
    for (double d : values)
        ASSERT_EQ(JetSql::DoubleText(d), QString::number(d, 'g', 15)) << d;
}

// The collation's own path for plain ASCII orders texts exactly as the collator does.
TEST(TextCollation, PlainTextSortsAsTheCollatorSortsIt) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(":memory:", &db), SQLITE_OK);
    // Registers the functions and the JETTEXT collation on the in-memory database.
    JetSql::RegisterFunctions(db);
    sqlite3_exec(db, "CREATE TABLE t(x TEXT)", nullptr, nullptr, nullptr);
    QRandomGenerator random(7);
    QStringList texts;
    // ASCII punctuation, digits and both letter cases. Every tenth text also gets a trailing é,
    // which sends it through the collator instead of the ASCII path.
    const QString alphabet = QStringLiteral(" !\"#$%&'()*+,-./09:;<=>?@AZ[\\]^_`az{|}~aAbBmM");
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO t VALUES (?1)", -1, &insert, nullptr);
    for (int i = 0; i < 3000; ++i) {
        QString t;
        // Lengths from 0 to 5, so empty texts and duplicates both occur.
        const int n = int(random.bounded(6));
        for (int k = 0; k < n; ++k)
            t += alphabet[int(random.bounded(int(alphabet.size())))];
        if (i % 10 == 0)
            t += QStringLiteral("é"); // some go through the collator
        texts << t;
        const QByteArray utf8 = t.toUtf8();
        // SQLITE_TRANSIENT makes SQLite copy the bytes, because utf8 is destroyed at the end of
        // each iteration.
        sqlite3_bind_text(insert, 1, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
        sqlite3_step(insert);
        // Reset so the same statement can be stepped again with the next binding.
        sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    QStringList sorted;
    sqlite3_stmt* select = nullptr;
    sqlite3_prepare_v2(db, "SELECT x FROM t ORDER BY x COLLATE JETTEXT", -1, &select, nullptr);
    while (sqlite3_step(select) == SQLITE_ROW)
        sorted << QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(select, 0)));
    sqlite3_finalize(select);
    sqlite3_close(db);
    QCollator collator(QLocale(QLocale::English, QLocale::UnitedStates));
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    // The reference order. Texts equal apart from case compare equal. Otherwise the
    // case-insensitive US English collator decides, and the case-folded comparison settles what it
    // calls equal. For example, "a" against "A" gives 0.
    auto order = [&](const QString& a, const QString& b) {
        const int folded = a.compare(b, Qt::CaseInsensitive);
        if (folded == 0)
            return 0;
        const int c = collator.compare(a, b);
        return c != 0 ? c : folded;
    };
    ASSERT_EQ(sorted.size(), texts.size());
    // Every adjacent pair in the collation's output must be non-decreasing under the reference
    // order.
    for (qsizetype i = 1; i < sorted.size(); ++i)
        ASSERT_LE(order(sorted[i - 1], sorted[i]), 0)
            << sorted[i - 1].toStdString() << " / " << sorted[i].toStdString();
}

} // namespace
