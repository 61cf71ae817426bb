#pragma once

// The rows of one loaded table, kept compact in memory and read in place by SQLite through the
// virtual-table module of TableRowsModule.h. Values are stored as an ordinary SQLite table would keep
// them after its column affinity (so queries see exactly the same storage classes), one tagged value
// after another, rows packed into large blocks.
//
// Equality look-ups go through a hash index per column, built on first use and kept. It only has to
// return every row that could be equal (SQLite checks each row again), so keys are normalised to what
// SQLite calls equal: numbers by numeric value whatever their storage class, text as stored or case
// folded as the Access text collation compares it.

#include "dataaccess/MdbReaderClient.h"

#include <QString>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;
struct sqlite3_value;
struct sqlite3_context;

class TableRows {
public:
    enum class Affinity : std::uint8_t { Integer, Real, Numeric, Text, Blob };
    // How look-up keys are compared.
    enum class Keys : std::uint8_t { Numbers = 0, BinaryText = 1, FoldedText = 2 };
    // A value as read back: SQLite's storage class (SQLITE_INTEGER ... SQLITE_NULL) and its content.
    struct Cell {
        int type = 5; // SQLITE_NULL
        std::int64_t integer = 0;
        double real = 0;
        const char* bytes = nullptr;
        int size = 0;
        bool terminated = false; // text followed by a NUL and holding none
    };
    // Rows whose key may equal the one looked up, in row order.
    class Index {
    public:
        static constexpr std::uint32_t kNone = 0xffffffffu;
        // First candidate for HASH, or kNone; Next gives the following one.
        std::uint32_t First(std::uint64_t hash) const;
        std::uint32_t Next(std::uint32_t row, std::uint64_t hash) const;
        // Rows per distinct key, on average.
        double RowsPerKey() const { return rowsPerKey_; }
        std::size_t Bytes() const;

    private:
        friend class TableRows;
        // ROW or the first after it in its chain with the same HASH.
        std::uint32_t matching(std::uint32_t row, std::uint64_t hash) const;
        std::vector<std::uint32_t> head_, next_, hash_;
        std::uint64_t mask_ = 0;
        double rowsPerKey_ = 1;
    };

    // DECLARATION is the CREATE TABLE statement SQLite is given for the table's columns; DB converts
    // text for numeric columns as SQLite's own affinity does.
    TableRows(QString declaration, std::vector<Affinity> affinities, sqlite3* db);
    ~TableRows();
    TableRows(const TableRows&) = delete;
    TableRows& operator=(const TableRows&) = delete;

    const QString& Declaration() const { return declaration_; }
    int Columns() const { return static_cast<int>(affinities_.size()); }
    Affinity ColumnAffinity(int column) const { return affinities_[static_cast<size_t>(column)]; }
    const std::vector<Affinity>& Affinities() const { return affinities_; }
    std::int64_t Rows() const { return static_cast<std::int64_t>(rows_.size()); }

    // Adds a row of Columns() values as inserting it into a table of these columns would store it.
    void Append(const std::vector<MdbReaderClient::Value>& row);
    // Takes the rows of LOADED (same columns) in place of these; indexes are dropped.
    void Take(TableRows& loaded);
    // Memory held, in bytes.
    std::size_t Bytes() const;

    // Points AT[c] at each value of ROW.
    void Locate(std::int64_t row, const unsigned char** at) const;
    static Cell Decode(const unsigned char* value);
    // Gives SQLite the value at VALUE as the result of CTX, in place.
    static void Result(const unsigned char* value, sqlite3_context* ctx);

    // Where each row's value of COLUMN begins, from the row's start (kFar: further than an offset holds,
    // Locate finds it); made on first use and kept, for tables scanned again and again (the inner side
    // of a join), so that a value is found without walking the row.
    static constexpr std::uint16_t kFar = 0xffff;
    const std::uint16_t* ColumnOffsets(int column);
    const unsigned char* Row(std::int64_t row) const { return rows_[static_cast<size_t>(row)]; }

    // The index for COLUMN compared by KEYS; null when its values cannot be keyed safely (the caller
    // scans instead).
    const Index* IndexOn(int column, Keys keys);
    // Rows per key of the index on COLUMN by KEYS once built (every row when the column cannot be
    // keyed), else a negative number.
    double RowsPerKey(int column, Keys keys) const;
    // The key of a value as SQLite compares it by KEYS; false when it cannot say (scan instead).
    // NULL_VALUE is set for a value that equals nothing.
    static bool KeyOf(const Cell& value, Keys keys, std::uint64_t& hash, bool& nullValue);
    // TEXT as SQLite's numeric affinity reads it: NUMBER becomes an integer or a real; false when SQLite
    // sees no number there.
    static bool NumberOf(sqlite3_value* text, Cell& number);

    // Ends a load: drops what only loading needed.
    void Finish();

private:
    // VALUE as a column of AFFINITY stores it.
    Cell stored(const MdbReaderClient::Value& value, Affinity affinity, std::string& scratch);
    unsigned char* reserve(std::size_t bytes);
    sqlite3_stmt* converter();

    QString declaration_;
    std::vector<Affinity> affinities_;
    sqlite3* db_;
    sqlite3_stmt* convert_ = nullptr; // SELECT ?1, for SQLite's own text to number conversion
    std::vector<std::unique_ptr<unsigned char[]>> blocks_;
    std::size_t blockBytes_ = 0; // bytes in all blocks
    unsigned char* free_ = nullptr;
    std::size_t freeLeft_ = 0;
    std::vector<const unsigned char*> rows_;
    static int indexSlot(int column, Keys keys) { return column * 4 + static_cast<int>(keys); }
    std::map<int, std::unique_ptr<Index>> indexes_;   // by indexSlot; null entry: unusable
    std::vector<std::vector<std::uint16_t>> offsets_; // by column, empty until asked for
    std::vector<std::string> scratch_;                // text made from numbers for it
};
