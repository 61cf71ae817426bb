// Loaded rows read in place through the virtual table: every query sees exactly what an ordinary
// table of the same columns holding the same values shows, look-ups through the hash index included;
// the tables cannot be written; a stopped load keeps nothing; closing frees the rows.

#include "DataAccessTestSupport.h"
#include "dataaccess/AccessEngine.h"
#include "dataaccess/JetSql.h"
#include "dataaccess/MdbReaderProtocol.h"
#include "dataaccess/SqlCursor.h"
#include "dataaccess/TableRows.h"
#include "dataaccess/TableRowsModule.h"
#include "platform/Exception.h"

#include <atomic>
#include <gtest/gtest.h>
#include <regex>
#include <sqlite3.h>
#include <string>
#include <variant>
#include <vector>

using namespace qwtest;

namespace {

using Value = MdbReaderClient::Value;

Value null() {
    return Value{};
}
Value integer(qint64 v) {
    Value value;
    value.tag = mdbreader::ValueInt;
    value.integer = v;
    return value;
}
Value real(double v) {
    Value value;
    value.tag = mdbreader::ValueReal;
    value.real = v;
    return value;
}
Value text(const char* s) {
    Value value;
    value.tag = mdbreader::ValueText;
    value.bytes = s;
    value.size = static_cast<int>(std::strlen(s));
    return value;
}

struct Column {
    const char* definition; // as the engine declares it
    TableRows::Affinity affinity;
};

// An in-memory database with the Access functions and the rows module; each table is made twice, as
// a virtual table over TableRows and as an ordinary table holding the same values (the reference).
class Tables {
public:
    // Each Tables owns a private in-memory database, so every test case starts with no tables and
    // no rows registered in the module.
    Tables() {
        sqlite3_open(":memory:", &db_);
        JetSql::RegisterFunctions(db_);
        module_ = TableRowsModule::Register(db_);
    }
    ~Tables() { sqlite3_close(db_); }
    sqlite3* db() const { return db_; }
    TableRowsModule& module() { return *module_; }

    // Builds the table twice from one column list. The virtual side is a TableRows that gets every
    // row through Append and then Finish before the module is given it under the name. The
    // reference side is an ordinary table with the same declaration, so both share column types
    // and the JETTEXT collation.
    void make(const std::string& name, const std::vector<Column>& columns,
              const std::vector<std::vector<Value>>& rows) {
        std::string defs, marks;
        std::vector<TableRows::Affinity> affinities;
        for (const Column& c : columns) {
            // Joins the definitions with commas; two columns give "k ftInteger INTEGER, k ftString
            // TEXT COLLATE JETTEXT" and marks "?,?".
            defs += (defs.empty() ? "" : ", ") + std::string(c.definition);
            marks += marks.empty() ? "?" : ",?";
            affinities.push_back(c.affinity);
        }
        auto kept = std::make_shared<TableRows>(QString::fromStdString("CREATE TABLE x(" + defs + ")"),
                                                affinities, db_);
        for (const auto& row : rows)
            kept->Append(row);
        kept->Finish();
        module_->Add(QString::fromStdString(name), kept);
        exec("CREATE VIRTUAL TABLE " + name + " USING qw_rows");
        exec("CREATE TABLE ref_" + name + " (" + defs + ")");
        sqlite3_stmt* insert = nullptr;
        // One statement is prepared and reused for every reference row: bind, step, reset.
        sqlite3_prepare_v2(db_, ("INSERT INTO ref_" + name + " VALUES (" + marks + ")").c_str(), -1, &insert,
                           nullptr);
        for (const auto& row : rows) {
            for (int i = 0; i < int(row.size()); ++i) {
                const Value& v = row[size_t(i)];
                // Each Value is bound by its tag. Text is bound with its explicit size, so text
                // holding a NUL byte keeps all its bytes. SQLITE_STATIC needs the bytes to outlive
                // the step, which holds because the rows vector outlives this loop.
                if (v.tag == mdbreader::ValueInt)
                    sqlite3_bind_int64(insert, i + 1, v.integer);
                else if (v.tag == mdbreader::ValueReal)
                    sqlite3_bind_double(insert, i + 1, v.real);
                else if (v.tag == mdbreader::ValueText)
                    sqlite3_bind_text(insert, i + 1, v.bytes, v.size, SQLITE_STATIC);
                else
                    sqlite3_bind_null(insert, i + 1);
            }
            EXPECT_EQ(sqlite3_step(insert), SQLITE_DONE);
            sqlite3_reset(insert);
        }
        sqlite3_finalize(insert);
    }

    void exec(const std::string& sql) {
        char* error = nullptr;
        // The error text is streamed only when the assertion fails, so a null message on success
        // is never printed.
        ASSERT_EQ(sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &error), SQLITE_OK)
            << sql << ": " << error;
    }

    // Every row of SQL as "type:value" cells.
    std::vector<std::string> rows(const std::string& sql) {
        std::vector<std::string> out;
        sqlite3_stmt* st = nullptr;
        EXPECT_EQ(sqlite3_prepare_v2(db_, sql.c_str(), -1, &st, nullptr), SQLITE_OK)
            << sql << ": " << sqlite3_errmsg(db_);
        // A failed prepare leaves st null, and the loop then returns no rows rather than stepping
        // a null statement; the EXPECT above has already reported it.
        while (st && sqlite3_step(st) == SQLITE_ROW) {
            std::string row;
            for (int c = 0; c < sqlite3_column_count(st); ++c) {
                // The cell keeps SQLite's storage class number (1 integer, 2 float, 3 text, 4
                // blob, 5 null) ahead of the text, so "1:2|" and "3:2|" differ. A Null reads as an
                // empty value after its type.
                const int type = sqlite3_column_type(st, c);
                const char* t = reinterpret_cast<const char*>(sqlite3_column_text(st, c));
                row += std::to_string(type) + ":" + (t ? t : "") + "|";
            }
            out.push_back(row);
        }
        sqlite3_finalize(st);
        return out;
    }

    // The plan SQLite chose, one line per step.
    std::string plan(const std::string& sql) {
        std::string out;
        // Each plan row comes back as its cells joined by "|", including the detail text that the
        // look-up check below searches.
        for (const std::string& row : rows("EXPLAIN QUERY PLAN " + sql))
            out += row + "\n";
        return out;
    }

private:
    sqlite3* db_ = nullptr;
    std::shared_ptr<TableRowsModule> module_;
};

// All four columns share the name k, so one can join against another in the same query; a test
// needing several of them at once renames them.
const Column kInteger{"k ftInteger INTEGER", TableRows::Affinity::Integer};
const Column kReal{"k ftFloat REAL", TableRows::Affinity::Real};
const Column kText{"k ftString TEXT COLLATE JETTEXT", TableRows::Affinity::Text};
const Column kNumeric{"k ftBCD NUMERIC", TableRows::Affinity::Numeric};

// The same statement on the kept rows and on the reference tables gives the same rows.
void expectSameAsReference(Tables& t, const std::string& sql) {
    std::string reference = sql;
    for (const char* name : {"a", "b"}) {
        reference = std::regex_replace(reference, std::regex(std::string("\\b") + name + "\\b(?= [ab]\\d)"),
                                       std::string("ref_") + name);
        reference = std::regex_replace(reference, std::regex(std::string("'") + name + "'"),
                                       std::string("'ref_") + name + "'");
    }
    SCOPED_TRACE(sql + "  vs  " + reference);
    // Every pair compared, not an automatic index: its order may disagree with the collation's
    // equality for a few characters (the Kelvin sign), where a look-up in it misses rows.
    t.exec("PRAGMA automatic_index = OFF");
    // Only the reference query runs with automatic indexes off. The virtual table query is then
    // run with them back on, so it is compared against the pairwise result.
    const std::vector<std::string> expected = t.rows(reference);
    t.exec("PRAGMA automatic_index = ON");
    EXPECT_EQ(t.rows(sql), expected);
}

} // namespace

TEST(TableRows, IndexedLookupsFindWhatAnOrdinaryTableFinds) {
    // Keys that SQLite calls equal across storage classes, case and Null.
    struct Case {
        const char* what;
        Column left, right;
        std::vector<std::vector<Value>> a, b;
    };
    const std::vector<Case> cases = {
        {"integer key against text digits",
         kInteger,
         kText,
         {{integer(1)}, {integer(2)}, {integer(3)}, {null()}, {integer(10248)}},
         {{text("1")}, {text("02")}, {text("3")}, {text("x")}, {null()}, {text("10248")}, {text(" 3")}}},
        {"real against integer",
         kReal,
         kInteger,
         {{real(1.0)}, {real(2.5)}, {real(-0.0)}, {real(3)}, {null()}},
         {{integer(1)}, {integer(0)}, {integer(2)}, {integer(3)}, {null()}}},
        {"text differing in case",
         kText,
         kText,
         {{text("abc")},
          {text("\xc3\x84rger")},
          {text("Stra\xc3\x9f"
                "e")},
          {text("K")},
          {null()}},
         {{text("ABC")},
          {text("\xc3\xa4RGER")},
          {text("STRA\xc3\x9f"
                "E")},
          {text("\xe2\x84\xaa")},
          {text("abd")}}},
        {"decimal text against numbers",
         kNumeric,
         kReal,
         {{text("12.50")}, {text("12.000")}, {text("abc")}, {text("-0.5")}, {null()}},
         {{real(12.5)}, {real(12)}, {real(-0.5)}, {null()}}},
        {"Null keys only",
         kInteger,
         kInteger,
         {{null()}, {null()}, {null()}, {null()}},
         {{null()}, {integer(1)}, {null()}, {integer(2)}}},
    };
    // Each case gets a fresh database. Its two sides are joined both ways round and to themselves,
    // then filtered by literals of every storage class.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Tables t;
        t.make("a", {c.left}, c.a);
        t.make("b", {c.right}, c.b);
        for (const char* join :
             {"SELECT a1.rowid, b1.rowid, a1.k, b1.k FROM a a1 JOIN b b1 ON a1.k = b1.k ORDER BY 1, 2",
              "SELECT a1.rowid, b1.rowid FROM b b1 JOIN a a1 ON b1.k = a1.k ORDER BY 1, 2",
              "SELECT a1.rowid, a2.rowid FROM a a1 JOIN a a2 ON a1.k = a2.k ORDER BY 1, 2"})
            expectSameAsReference(t, join);
        // The join goes through a look-up, not a scan of every pair.
        const std::string plan = t.plan("SELECT * FROM a a1 JOIN b b1 ON a1.k = b1.k");
        bool lookup = false;
        // The plan is taken to use a look-up when some virtual table step has an index number
        // whose low two bits are 2. Index 6 counts, since 6 & 3 = 2; index 0 or 3 does not.
        const std::regex step("VIRTUAL TABLE INDEX (\\d+):");
        for (auto it = std::sregex_iterator(plan.begin(), plan.end(), step); it != std::sregex_iterator();
             ++it)
            lookup = lookup || (std::stoi((*it)[1]) & 3) == 2;
        EXPECT_TRUE(lookup) << plan;
        // The literals cover integer, text digits with and without a leading zero, real, Null, a
        // blob and both cases of text, each compared against the reference.
        for (const char* literal : {"1", "'1'", "'01'", "1.0", "12.5", "'12.5'", "'ABC'", "'abc'", "NULL",
                                    "'\xc3\xa4rger'", "x'31'"})
            expectSameAsReference(t, std::string("SELECT a1.rowid FROM a a1 WHERE a1.k = ") + literal +
                                         " ORDER BY 1");
        expectSameAsReference(t, "SELECT a1.rowid FROM a a1 WHERE a1.k IN (1, '3', 'abc', 2.5) ORDER BY 1");
        // Without ORDER BY, the rows of a cross join come in the order ordinary tables give them (the
        // tables in the order written), whatever their sizes.
        expectSameAsReference(t, "SELECT a1.rowid, b1.rowid FROM a a1, b b1");
        expectSameAsReference(t, "SELECT b1.rowid, a1.rowid FROM b b1, a a1");
        // A rowid filter and an ORDER BY on the key check typeof as well as the value, so a key
        // returned in the wrong storage class fails even when it prints alike.
        expectSameAsReference(t, "SELECT a1.rowid, typeof(a1.k), a1.k FROM a a1 WHERE a1.rowid = 2");
        expectSameAsReference(t, "SELECT a1.rowid, typeof(a1.k), a1.k FROM a a1 ORDER BY a1.k, 1");
    }
}

TEST(TableRows, ValuesKeepTheStorageClassAnOrdinaryTableGivesThem) {
    Tables t;
    const std::vector<Column> columns = {
        kInteger, kReal, kText, kNumeric, {"k5 ftBlob BLOB", TableRows::Affinity::Blob}};
    std::vector<std::vector<Value>> rows;
    // A 300-character text and a text with an embedded NUL check values that are long or not
    // terminated where strlen would stop.
    std::string longText(300, 'x');
    Value withNul = text("a\0b");
    // strlen stops at the NUL and gives 1; setting size to 3 keeps "a", the NUL and "b".
    withNul.size = 3;
    for (const Value& v :
         {null(), integer(0), text(longText.c_str()), withNul, integer(-1), integer(300), integer(70000),
          integer(1ll << 40), real(0.15), real(-0.0), real(1e300), real(12.0), real(-7.0), text(""),
          text("12"), text("1e3"), text(" 4 "), text("x"), text("9223372036854775808")}) {
        // Each value fills all five columns of its row, so each row shows how one value fares
        // under every affinity.
        std::vector<Value> row;
        for (size_t c = 0; c < columns.size(); ++c)
            row.push_back(v);
        rows.push_back(row);
    }
    // The shared column name k is replaced by c1 to c5, because a table cannot declare one name
    // five times.
    std::vector<Column> named = columns;
    const char* names[] = {"c1 ftInteger INTEGER", "c2 ftFloat REAL", "c3 ftString TEXT COLLATE JETTEXT",
                           "c4 ftBCD NUMERIC", "c5 ftBlob BLOB"};
    for (size_t c = 0; c < named.size(); ++c)
        named[c].definition = names[c];
    t.make("a", named, rows);
    expectSameAsReference(
        t, "SELECT a1.rowid, typeof(c1), c1, typeof(c2), c2, typeof(c3), c3, length(c3), hex(c3), "
           "typeof(c4), c4, typeof(c5), quote(c5) FROM a a1 ORDER BY 1");
    // Comparing table_info checks the declared names, types and collation the virtual table
    // reports against the ordinary table's.
    expectSameAsReference(t, "SELECT * FROM pragma_table_info('a') a1");
}

TEST(TableRows, ClosingTheDatabaseFreesTheRows) {
    std::weak_ptr<TableRows> kept;
    {
        Tables t;
        t.make("a", {kInteger}, {{integer(1)}, {integer(2)}});
        // Only a weak reference is kept, so the test itself adds nothing that would keep the rows
        // alive.
        kept = t.module().Find("a");
        ASSERT_FALSE(kept.expired());
        t.module().Remove(QStringLiteral("a"));
        EXPECT_FALSE(kept.expired()) << "the table still reads them";
        // After Remove the table still answers: two rows give a count of "1:2|", an integer 2.
        EXPECT_EQ(t.rows("SELECT count(*) FROM a").front(), "1:2|");
    }
    // Leaving the scope destroys Tables, which closes the database; the rows are freed only then.
    EXPECT_TRUE(kept.expired());
}

TEST(TableRows, LoadedTablesCannotBeWritten) {
    const QString file = requireFixture("nwind.mdb");
    if (file.isEmpty())
        GTEST_SKIP() << "nwind.mdb missing";
    AccessEngine engine(file, 30000);
    engine.LoadTable(QStringLiteral("Shippers"));
    // The three kinds of write are each refused at Prepare with the engine's read-only message;
    // any statement that prepares counts as a failure.
    for (const char* sql : {"DELETE FROM Shippers", "UPDATE Shippers SET CompanyName = 'x'",
                            "INSERT INTO Shippers (ShipperID) VALUES (9)"}) {
        SCOPED_TRACE(sql);
        try {
            engine.Prepare(QString::fromUtf8(sql));
            ADD_FAILURE() << "the statement was accepted";
        } catch (const Exception& e) {
            EXPECT_EQ(e.Message(), AccessEngine::ReadOnlyMessage);
        }
    }
    // Below the engine's own refusal, SQLite refuses too.
    EXPECT_NE(sqlite3_exec(engine.Db(), "DELETE FROM Shippers", nullptr, nullptr, nullptr), SQLITE_OK);
    auto cursor = engine.Prepare(QStringLiteral("SELECT Count(*) FROM Shippers"));
    ASSERT_EQ(sqlite3_step(cursor->Statement()), SQLITE_ROW);
    // After the refused writes the table still holds its three rows.
    EXPECT_EQ(sqlite3_column_int(cursor->Statement(), 0), 3);
}

TEST(TableRows, AStoppedLoadKeepsNoRowsAndALaterLoadWorks) {
    const QString file = requireFixture("nwind.mdb");
    if (file.isEmpty())
        GTEST_SKIP() << "nwind.mdb missing";
    std::atomic_bool stop{false};
    AccessEngine engine(file, 30000, QString(), &stop);
    // The first progress report with rows read sets the stop flag, so the load is stopped partway
    // through.
    engine.OnProgress = [&](const QString&, qint64 read, qint64) {
        if (read > 0)
            stop = true;
    };
    const QString table = QStringLiteral("Order Details");
    try {
        engine.LoadTable(table);
        ADD_FAILURE() << "the load was not stopped";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), AccessEngine::StoppedMessage);
    }
    // The stopped table is not marked loaded, and counting it must give 0. A count of -1 would
    // mean the statement could not be prepared or stepped, so 0 shows the table is still there and
    // empty.
    EXPECT_FALSE(engine.FindTable(table)->loaded);
    auto count = [&] {
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(engine.Db(), "SELECT count(*) FROM \"Order Details\"", -1, &st, nullptr);
        const int n = sqlite3_step(st) == SQLITE_ROW ? sqlite3_column_int(st, 0) : -1;
        sqlite3_finalize(st);
        return n;
    };
    EXPECT_EQ(count(), 0);
    // Both the flag and the callback are cleared; otherwise the second load would stop again at
    // its first report.
    stop = false;
    engine.OnProgress = nullptr;
    engine.LoadTable(table);
    EXPECT_TRUE(engine.FindTable(table)->loaded);
    // The second load finds every row, so nothing from the stopped load is left or counted twice.
    EXPECT_EQ(count(), 2155);
}

// Tables asked for together have their SQLite tables made first; one SQLite refuses fails alone, with
// its answer from the reader dropped, and the tables asked for with it load.
TEST(TableRows, ATableSqliteRefusesFailsAloneAmongOthersLoadedWithIt) {
    const QString file = requireFixture("nwind.mdb");
    if (file.isEmpty())
        GTEST_SKIP() << "nwind.mdb missing";
    AccessEngine engine(file, 30000);
    // A table of that name already there: SQLite refuses to make the loaded one.
    ASSERT_EQ(sqlite3_exec(engine.Db(), "CREATE TABLE Customers(x)", nullptr, nullptr, nullptr), SQLITE_OK);
    try {
        engine.LoadTables(
            {QStringLiteral("Categories"), QStringLiteral("Customers"), QStringLiteral("Employees")});
        ADD_FAILURE() << "Customers loaded";
    } catch (const Exception& e) {
        EXPECT_TRUE(e.Message().contains(QLatin1String("cannot be prepared for queries")))
            << e.Message().toStdString();
    }
    // Categories loaded despite Customers failing in the same call.
    EXPECT_TRUE(engine.FindTable(QStringLiteral("Categories"))->loaded);
    EXPECT_FALSE(engine.FindTable(QStringLiteral("Customers"))->loaded);
    // Employees is loaded again on its own and must then count its nine rows.
    engine.LoadTable(QStringLiteral("Employees"));
    auto cursor = engine.Prepare(QStringLiteral("SELECT Count(*) FROM Employees"));
    ASSERT_EQ(sqlite3_step(cursor->Statement()), SQLITE_ROW);
    EXPECT_EQ(sqlite3_column_int(cursor->Statement(), 0), 9);
    bool warned = false;
    // The failure is also kept as a warning naming Customers, so it can be found after the
    // exception is gone.
    for (const AccessEngine::Warning& w : engine.Warnings())
        warned = warned ||
                 (w.table == QLatin1String("Customers") && w.message.contains(QLatin1String("prepared")));
    EXPECT_TRUE(warned);
}
