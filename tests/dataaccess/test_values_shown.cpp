// How values come out as text: Currency sums exact to four decimals, computed dates shown as a date
// or a time as Access shows them. Expected sums were worked out with exact decimals from
// mdb-export's text of the tables.
#include "DataAccessTestSupport.h"

#include "dataaccess/TField.h"

#include <gtest/gtest.h>

using namespace qwtest;

namespace {

struct ShownCase {
    const char* sql;
    const char* expected;
};

class ValuesShown : public ::testing::TestWithParam<ShownCase> {};

TEST_P(ValuesShown, AsAccessShowsThem) {
    const QString file = requireFixture("nwind.mdb");
    if (file.isEmpty())
        GTEST_SKIP() << "nwind.mdb missing";
    static std::unique_ptr<TADOConnection> connection = connectTo(file);
    EXPECT_EQ(queryRows(*connection, QString::fromUtf8(GetParam().sql)).join(QLatin1Char(';')),
              QString::fromUtf8(GetParam().expected))
        << GetParam().sql;
}

INSTANTIATE_TEST_SUITE_P(
    Nwind, ValuesShown,
    ::testing::Values(
        ShownCase{"SELECT Sum(Freight) FROM Orders", "64942.69"},
        ShownCase{"SELECT Sum(UnitPrice * Quantity) FROM [Order Details]", "1354458.59"},
        ShownCase{"SELECT Sum(Freight) FROM Orders WHERE OrderID < 0", ""},
        // Integers stay integers; a value with more decimals than Currency falls back to real sums.
        ShownCase{"SELECT Sum(EmployeeID), Sum(1/3) FROM Orders WHERE OrderID <= 10250", "15|1"},
        ShownCase{
            "SELECT DateValue(OrderDate), TimeValue(#1/2/2000 13:30#) FROM Orders WHERE OrderID = 10248",
            "1994-08-04|13:30:00"},
        ShownCase{"SELECT Max(OrderDate), #2/3/2001 4:05:06# FROM Orders", "1996-06-05|2001-02-03 04:05:06"},
        ShownCase{"SELECT OrderDate FROM Orders WHERE OrderID = 10248", "1994-08-04"}));

TEST(DateTimeText, ByTypeAndValue) {
    struct Case {
        QDateTime value;
        TFieldType type;
        const char* expected;
    };
    const Case cases[] = {
        {QDateTime(QDate(1996, 7, 4), QTime(0, 0), Qt::UTC), ftDateTime, "1996-07-04"},
        {QDateTime(QDate(1996, 7, 4), QTime(9, 5, 3), Qt::UTC), ftDateTime, "1996-07-04 09:05:03"},
        {QDateTime(QDate(1899, 12, 30), QTime(23, 59, 59), Qt::UTC), ftDateTime, "23:59:59"},
        {QDateTime(QDate(1996, 7, 4), QTime(9, 5, 3), Qt::UTC), ftDate, "1996-07-04"},
        {QDateTime(QDate(1996, 7, 4), QTime(9, 5, 3), Qt::UTC), ftTime, "09:05:03"},
        {QDateTime(QDate(100, 1, 1), QTime(0, 0), Qt::UTC), ftDateTime, "0100-01-01"},
        // A wall-clock time that does not exist in some zones' daylight-saving change stays as stored.
        {QDateTime(QDate(2021, 3, 28), QTime(2, 30), Qt::UTC), ftDateTime, "2021-03-28 02:30:00"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TField::FormatValue(c.value, c.type), QString::fromUtf8(c.expected)) << c.expected;
}

} // namespace
