/*
 * Serves the rows of TableRows objects to SQLite as read-only virtual tables; each table's rows
 * are found by name in the module's map when SQLite connects. bestIndex picks one equality
 * constraint, preferring the rowid and otherwise the column whose index promises the fewest rows
 * per key, and packs the plan, key kind and column into idxNum. filter unpacks idxNum and falls
 * back to a full scan when the value cannot be keyed or no index is given. next, eof, column and
 * rowid then follow the cursor's plan: a row counter for a scan or a rowid, or the hash chain of
 * Index::First and Index::Next for a look-up.
 */
#include "dataaccess/TableRowsModule.h"

#include "dataaccess/JetSql.h"
#include "dataaccess/TableRows.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <sqlite3.h>
#include <strings.h>
#include <vector>

namespace {

// The plan sits in the low two bits of idxNum, the key kind in bits 2–3 and the column from bit 4
// up; for example, a look-up on column 3 whose keys convert to 1 packs as 2 | 1<<2 | 3<<4 = 54.
enum Plan : int { PlanScan = 0, PlanRowid = 1, PlanLookup = 2, PlanMask = 3 };

// 1<<20 = 1048576 rows, used both as the scan estimate and as the row count from which a look-up's
// match count is estimated.
constexpr sqlite3_int64 kAssumedRows = 1 << 20;

// base must stay the first member: SQLite hands back a sqlite3_vtab*, which is cast straight to
// RowsTable*. The shared_ptr keeps the rows alive while connected, even after Remove.
struct RowsTable {
    sqlite3_vtab base{};
    std::shared_ptr<TableRows> rows;
};

// base comes first for the same cast from sqlite3_vtab_cursor*.
struct RowsCursor {
    sqlite3_vtab_cursor base{};
    TableRows* rows = nullptr;
    // May differ from the plan in idxNum, because filter falls back to PlanScan.
    int plan = PlanScan;
    std::int64_t row = 0; // the current row (scan, rowid)
    // Read by eof only under PlanRowid.
    bool done = true;
    const TableRows::Index* index = nullptr;
    // Under PlanLookup this is the current row, and kNone ends the walk.
    std::uint32_t match = TableRows::Index::kNone;
    std::uint64_t hash = 0;
    std::int64_t located = -1; // the row `at` points into
    std::vector<const unsigned char*> at;
    // A cursor that scans again and again (the inner side of a join) finds its values through offsets
    // kept per column.
    int scans = 0;
    // True from the cursor's second scan on, because scans stops counting at 2.
    bool offsets = false;
    std::vector<const std::uint16_t*> columnOffsets;

    // Rows are 0-based here, while rowid reports this value plus 1.
    std::int64_t current() const { return plan == PlanLookup ? std::int64_t(match) : row; }
};

// SQLite calls these from C: nothing may be thrown through it, and running out of memory is its own
// error code.
template <typename Work> int guarded(Work&& work) noexcept {
    try {
        // Any exception becomes a return code; bad_alloc maps to SQLITE_NOMEM.
        return work();
    } catch (const std::bad_alloc&) {
        return SQLITE_NOMEM;
    } catch (...) {
        return SQLITE_ERROR;
    }
}

// aux is the heap shared_ptr made by Register. By SQLite's convention argv[2] is the virtual
// table's name, so Add must come before CREATE VIRTUAL TABLE, or the connect fails with a message.
int connectUnguarded(sqlite3* db, void* aux, const char* const* argv, sqlite3_vtab** out, char** error) {
    auto* module = static_cast<std::shared_ptr<TableRowsModule>*>(aux);
    std::shared_ptr<TableRows> rows = (*module)->Find(argv[2]);
    if (!rows) {
        *error = sqlite3_mprintf("no rows are kept for table %s", argv[2]);
        return SQLITE_ERROR;
    }
    // The schema has to be declared before the vtab is handed back.
    const int rc = sqlite3_declare_vtab(db, rows->Declaration().toUtf8().constData());
    if (rc != SQLITE_OK)
        return rc;
    // nothrow new turns an allocation failure into SQLITE_NOMEM instead of an exception.
    auto* table = new (std::nothrow) RowsTable;
    if (!table)
        return SQLITE_NOMEM;
    table->rows = std::move(rows);
    *out = &table->base;
    return SQLITE_OK;
}

// Serves as both xCreate and xConnect, so creating a table stores nothing of its own.
int connect(sqlite3* db, void* aux, int, const char* const* argv, sqlite3_vtab** out, char** error) {
    return guarded([&] { return connectUnguarded(db, aux, argv, out, error); });
}

// Drops only this connection's reference; the module's map still holds the rows.
int disconnect(sqlite3_vtab* vtab) {
    delete reinterpret_cast<RowsTable*>(vtab);
    return SQLITE_OK;
}

// How the keys of COLUMN compare under the constraint's collation; false when no index serves it.
bool keysFor(const TableRows& rows, int column, const char* collation, TableRows::Keys& keys) {
    switch (rows.ColumnAffinity(column)) {
    case TableRows::Affinity::Integer:
    case TableRows::Affinity::Real:
    case TableRows::Affinity::Numeric:
        keys = TableRows::Keys::Numbers; // numbers compare alike under any collation
        return true;
    case TableRows::Affinity::Text:
        if (collation && strcasecmp(collation, JetSql::kTextCollation) == 0) {
            keys = TableRows::Keys::FoldedText;
            return true;
        }
        if (!collation || strcasecmp(collation, "BINARY") == 0) {
            keys = TableRows::Keys::BinaryText;
            return true;
        }
        return false;
    default:
        return false;
    }
}

// Only usable equality constraints count. A rowid constraint wins at once. Among columns the
// lowest rows-per-key wins, and on a tie the earlier one stays; a built index at 50 per key loses
// to an unbuilt one, which is taken as 2.
int bestIndex(sqlite3_vtab* vtab, sqlite3_index_info* info) {
    TableRows& rows = *reinterpret_cast<RowsTable*>(vtab)->rows;
    const double n = static_cast<double>(kAssumedRows);
    int chosen = -1, plan = PlanScan, column = 0;
    TableRows::Keys chosenKeys = TableRows::Keys::Numbers;
    double matches = n;
    for (int i = 0; i < info->nConstraint; ++i) {
        const auto& c = info->aConstraint[i];
        if (!c.usable || c.op != SQLITE_INDEX_CONSTRAINT_EQ)
            continue;
        if (c.iColumn < 0) {
            chosen = i;
            plan = PlanRowid;
            matches = 1;
            break;
        }
        TableRows::Keys keys;
        if (!keysFor(rows, c.iColumn, sqlite3_vtab_collation(info, i), keys))
            continue;
        // Until the index is built, a key is taken to match a couple of rows.
        const double built = rows.RowsPerKey(c.iColumn, keys);
        const double perKey = built >= 0 ? built : std::min(n, 2.0);
        if (chosen < 0 || perKey < matches) {
            chosen = i;
            plan = PlanLookup;
            column = c.iColumn;
            chosenKeys = keys;
            matches = perKey;
        }
    }
    if (chosen >= 0) {
        // The chosen value reaches filter as argv[0], with argc 1.
        info->aConstraintUsage[chosen].argvIndex = 1;
        info->aConstraintUsage[chosen].omit = 0; // SQLite checks each row again
        // The plan bits let filter recover the plan, and the column is shifted past the key bits.
        info->idxNum = plan | (static_cast<int>(chosenKeys) << 2) | (column << 4);
        // A fractional estimate such as 0.3 rows is raised to 1.
        info->estimatedRows = static_cast<sqlite3_int64>(std::max(1.0, matches));
        // The costs are 1 for a rowid, 1 + matches for a look-up and 1048576 for a scan.
        info->estimatedCost = 1.0 + (plan == PlanRowid ? 0.0 : matches);
        if (plan == PlanRowid)
            info->idxFlags |= SQLITE_INDEX_SCAN_UNIQUE;
    } else {
        // Every table is taken to be of the size SQLite assumes for an ordinary table it has no
        // statistics of, so that joins are planned as they were over ordinary tables (in the order
        // written) and give their rows in the same order.
        info->idxNum = PlanScan;
        info->estimatedRows = kAssumedRows;
        info->estimatedCost = static_cast<double>(kAssumedRows);
    }
    return SQLITE_OK;
}

// at and columnOffsets are sized to the column count so that column(i) can index them. The resize
// may throw, so it is guarded, and the cursor is deleted on failure.
int openCursor(sqlite3_vtab* vtab, sqlite3_vtab_cursor** out) {
    auto* cursor = new (std::nothrow) RowsCursor;
    if (!cursor)
        return SQLITE_NOMEM;
    cursor->rows = reinterpret_cast<RowsTable*>(vtab)->rows.get();
    const int rc = guarded([&] {
        cursor->at.resize(static_cast<size_t>(cursor->rows->Columns()));
        cursor->columnOffsets.assign(static_cast<size_t>(cursor->rows->Columns()), nullptr);
        return SQLITE_OK;
    });
    if (rc != SQLITE_OK) {
        delete cursor;
        return rc;
    }
    *out = &cursor->base;
    return SQLITE_OK;
}

int closeCursor(sqlite3_vtab_cursor* cur) {
    delete reinterpret_cast<RowsCursor*>(cur);
    return SQLITE_OK;
}

// The look-up value as SQLite will compare it against a column of KEYS: text given for a number is
// taken as SQLite's numeric affinity takes it. False when unsure.
bool lookupKey(sqlite3_value* arg, TableRows::Keys keys, std::uint64_t& hash, bool& nullValue) {
    // Integers and floats pass unchanged, and text for a Numbers column goes through NumberOf. A
    // blob, or text that does not convert, returns false, and filter then scans. A NULL leaves the
    // cell NULL for KeyOf to report through nullValue.
    TableRows::Cell cell;
    cell.type = sqlite3_value_type(arg);
    switch (cell.type) {
    case SQLITE_INTEGER:
        cell.integer = sqlite3_value_int64(arg);
        break;
    case SQLITE_FLOAT:
        cell.real = sqlite3_value_double(arg);
        break;
    case SQLITE_TEXT:
        if (keys == TableRows::Keys::Numbers) {
            if (!TableRows::NumberOf(arg, cell))
                return false;
        } else {
            cell.bytes = reinterpret_cast<const char*>(sqlite3_value_text(arg));
            cell.size = sqlite3_value_bytes(arg);
        }
        break;
    case SQLITE_NULL:
        break;
    default:
        return false;
    }
    return TableRows::KeyOf(cell, keys, hash, nullValue);
}

int filter(sqlite3_vtab_cursor* cur, int idxNum, const char*, int argc, sqlite3_value** argv) {
    auto& c = *reinterpret_cast<RowsCursor*>(cur);
    // A new filter may give a different row, so the cached Locate pointers are dropped.
    c.located = -1;
    c.plan = idxNum & PlanMask;
    c.row = 0;
    c.done = false;
    // An integer rowid r selects row r-1; r = 5 in a 3-row table is already done. NULL matches
    // nothing, and any other type scans, because SQLite rechecks the constraint on every row.
    if (c.plan == PlanRowid && argc == 1) {
        const int type = sqlite3_value_type(argv[0]);
        std::int64_t rowid = 0;
        if (type == SQLITE_INTEGER) {
            rowid = sqlite3_value_int64(argv[0]);
        } else if (type == SQLITE_NULL) {
            c.done = true;
            return SQLITE_OK;
        } else {
            c.plan = PlanScan; // a value compared by other rules: every row
            return SQLITE_OK;
        }
        c.row = rowid - 1;
        c.done = rowid < 1 || rowid > c.rows->Rows();
        return SQLITE_OK;
    }
    if (c.plan == PlanLookup && argc == 1) {
        const auto keys = static_cast<TableRows::Keys>((idxNum >> 2) & 3);
        const int column = idxNum >> 4;
        std::uint64_t hash = 0;
        bool nullValue = false;
        const TableRows::Index* index = nullptr;
        // The index is built on first use.
        bool keyed = false;
        const int rc = guarded([&] {
            keyed = lookupKey(argv[0], keys, hash, nullValue);
            if (keyed && !nullValue)
                index = c.rows->IndexOn(column, keys);
            return SQLITE_OK;
        });
        if (rc != SQLITE_OK)
            return rc;
        // A NULL key yields no rows, since = NULL is never true. An index that could not be made
        // falls through to the scan below.
        if (keyed && (nullValue || index)) {
            c.index = index;
            c.hash = hash;
            c.match = nullValue ? TableRows::Index::kNone : index->First(hash);
            return SQLITE_OK;
        }
    }
    c.plan = PlanScan;
    // A cursor scanned only once, such as the outer side of a join, never asks for column offsets.
    c.scans = std::min(c.scans + 1, 2);
    c.offsets = c.scans > 1;
    return SQLITE_OK;
}

int next(sqlite3_vtab_cursor* cur) {
    auto& c = *reinterpret_cast<RowsCursor*>(cur);
    switch (c.plan) {
    case PlanLookup:
        // Index::Next walks the chain of this hash; SQLite's recheck drops collisions.
        c.match = c.index->Next(c.match, c.hash);
        break;
    case PlanRowid:
        // A rowid matches at most one row.
        c.done = true;
        break;
    default:
        ++c.row;
        break;
    }
    return SQLITE_OK;
}

int eof(sqlite3_vtab_cursor* cur) {
    const auto& c = *reinterpret_cast<RowsCursor*>(cur);
    switch (c.plan) {
    case PlanLookup:
        return c.match == TableRows::Index::kNone;
    case PlanRowid:
        return c.done;
    default:
        // A scan ends once row reaches Rows().
        return c.row >= c.rows->Rows();
    }
}

// During repeated scans, each column's offsets are fetched once per cursor and read directly. An
// offset of kFar, or any other plan, falls back to Locate, which fills at for every column;
// located caches it so a row is located only once.
int column(sqlite3_vtab_cursor* cur, sqlite3_context* ctx, int i) {
    auto& c = *reinterpret_cast<RowsCursor*>(cur);
    const std::int64_t row = c.current();
    if (c.offsets && c.plan == PlanScan) {
        const std::uint16_t*& offsets = c.columnOffsets[static_cast<size_t>(i)];
        if (!offsets) {
            const int rc = guarded([&] {
                offsets = c.rows->ColumnOffsets(i);
                return SQLITE_OK;
            });
            if (rc != SQLITE_OK)
                return rc;
        }
        const std::uint16_t at = offsets[row];
        if (at != TableRows::kFar) {
            TableRows::Result(c.rows->Row(row) + at, ctx);
            return SQLITE_OK;
        }
    }
    if (c.located != row) {
        c.rows->Locate(row, c.at.data());
        c.located = row;
    }
    TableRows::Result(c.at[static_cast<size_t>(i)], ctx);
    return SQLITE_OK;
}

int rowid(sqlite3_vtab_cursor* cur, sqlite3_int64* out) {
    *out = reinterpret_cast<RowsCursor*>(cur)->current() + 1;
    return SQLITE_OK;
}

// iVersion 0 with xUpdate null makes every table read-only.
const sqlite3_module kModule = {
    0,           // iVersion
    connect,     // xCreate
    connect,     // xConnect
    bestIndex,   // xBestIndex
    disconnect,  // xDisconnect
    disconnect,  // xDestroy
    openCursor,  // xOpen
    closeCursor, // xClose
    filter,      // xFilter
    next,        // xNext
    eof,         // xEof
    column,      // xColumn
    rowid,       // xRowid
    nullptr,     // xUpdate: read-only
    nullptr,     // xBegin
    nullptr,     // xSync
    nullptr,     // xCommit
    nullptr,     // xRollback
    nullptr,     // xFindFunction
    nullptr,     // xRename
    nullptr,     // xSavepoint
    nullptr,     // xRelease
    nullptr,     // xRollbackTo
    nullptr,     // xShadowName
};

} // namespace

// SQLite owns held and deletes it through the destructor callback. The returned pointer shares the
// module so the caller can keep adding tables.
std::shared_ptr<TableRowsModule> TableRowsModule::Register(sqlite3* db) {
    auto module = std::make_shared<TableRowsModule>();
    auto* held = new std::shared_ptr<TableRowsModule>(module);
    sqlite3_create_module_v2(db, kName, &kModule, held,
                             [](void* p) { delete static_cast<std::shared_ptr<TableRowsModule>*>(p); });
    return module;
}

// Replaces any rows kept under the same name; tables already connected keep the rows they took.
void TableRowsModule::Add(const QString& sqlName, std::shared_ptr<TableRows> rows) {
    tables_[sqlName.toStdString()] = std::move(rows);
}

// Tables already connected keep their rows, but later connects under this name fail.
void TableRowsModule::Remove(const QString& sqlName) {
    tables_.erase(sqlName.toStdString());
}

// The name is matched exactly, and an unknown name gives null.
std::shared_ptr<TableRows> TableRowsModule::Find(const std::string& sqlName) const {
    const auto it = tables_.find(sqlName);
    return it == tables_.end() ? nullptr : it->second;
}

// Sums TableRows::Bytes over every table in the map, including rows whose tables are not
// connected.
std::size_t TableRowsModule::Bytes() const {
    std::size_t bytes = 0;
    for (const auto& [name, rows] : tables_)
        bytes += rows->Bytes();
    return bytes;
}
