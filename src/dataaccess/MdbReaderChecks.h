#pragma once

// Checks of a table's rows against the redundancy an Access file keeps beside them: the pieces of
// long values (memo, OLE) and the keys its indexes hold for each row. Reader side: plain C++ over
// libmdb. The pages are read from the file on a descriptor of their own, so libmdb's page buffers and
// its idea of the current page are never disturbed.

// glib first: mdbtools.h includes it inside extern "C", where its C++ parts do not compile.
#include <glib.h>
#include <mdbtools.h>

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace mdbreader {

// Pages of the file, read as stored. Not usable (every check stays silent) when the pages are
// encoded with the database key.
class PageSource {
public:
    PageSource(const char* path, MdbHandle* mdb);
    ~PageSource();
    PageSource(const PageSource&) = delete;
    PageSource& operator=(const PageSource&) = delete;

    bool usable() const { return fd_ >= 0; }
    // Pages come from a mapping of the file: a page stays valid while the source lives.
    bool mapped() const { return map_ != nullptr; }
    bool jet3() const { return jet3_; }
    int pageSize() const { return pageSize_; }
    // Page `n`, or null past the end of the file. Valid until the next few calls (for good, when
    // mapped).
    const unsigned char* page(std::uint32_t n) {
        if (map_) {
            const std::uint64_t at = static_cast<std::uint64_t>(n) * static_cast<std::uint64_t>(pageSize_);
            return at + static_cast<std::uint64_t>(pageSize_) <= mapSize_ ? map_ + at : nullptr;
        }
        return readPage(n);
    }
    // The bytes of row `row` of data page `n` (start and length within the page); false when the page
    // is not a data page or has no such row.
    bool row(std::uint32_t n, unsigned row, int& start, int& length, const unsigned char*& bytes);

private:
    const unsigned char* readPage(std::uint32_t n);

    int fd_ = -1;
    bool jet3_ = false;
    int pageSize_ = 4096;
    static constexpr size_t kSlots = 4;
    std::array<std::uint32_t, kSlots> cached_{};
    size_t next_ = 0;
    std::vector<unsigned char> buf_;
    // The file mapped, so that checking a page libmdb has read costs no second read.
    const unsigned char* map_ = nullptr;
    std::uint64_t mapSize_ = 0;
};

// A memo or OLE value's field (the 12 bytes of length and pointer, or the value in line): true when
// its pieces are rows of long-value pages that add up to the length it gives.
bool SoundLongValue(PageSource& pages, const unsigned char* field, int length);

// A data page's row table against itself: row starts from the page's end down, none inside the
// table, rows in use not empty, and the free space the page gives is what lies between.
bool SoundDataPage(PageSource& pages, std::uint32_t page);

// A row's layout against itself: the offsets of its variable-length values in order and inside the
// row.
bool SoundRow(PageSource& pages, const MdbTableDef* table, std::uint32_t page, unsigned row);

// The keys of a table's indexes against its rows: per row read, the key each index should hold
// (where the columns' encoding is known), then the index's leaf pages compared with them.
class IndexCheck {
public:
    // Before the scan: reads the table's definition again (libmdb's page buffer changes).
    IndexCheck(PageSource& pages, MdbHandle* mdb, MdbTableDef* table);
    ~IndexCheck();
    IndexCheck(const IndexCheck&) = delete;
    IndexCheck& operator=(const IndexCheck&) = delete;

    bool active() const { return !indexes_.empty(); }
    // The positions of the text columns the keys are made of: the only entries of addRow's `text` read.
    const std::vector<std::uint32_t>& textColumns() const { return textColumns_; }
    // The row libmdb has just fetched (its values still in mdb->pg_buf); `text` gives the converted
    // text of the column at each position of the table's column array (null for Null or not bound).
    void addRow(const std::vector<const char*>& text);
    // After the scan, while the table's definition is still there: the rows (ordinal numbers in reading
    // order) whose keys an index holds differently or not at all, and the number of index entries that name
    // no row read.
    struct Result {
        std::vector<std::uint64_t> mismatchedRows;
        std::uint64_t strayEntries = 0;
        std::string index; // the first index that disagreed
    };
    Result finish();

private:
    struct Index {
        MdbIndex* idx;
        std::vector<size_t> positions; // in the table's column array
        // Per key column, what making its part of a key needs (see keyFor).
        struct Part {
            const MdbColumn* col;
            std::uint32_t position; // in the table's column array
            std::uint8_t size;      // bytes of a number; 0 for text
            bool floating;          // double or date/time
        };
        std::vector<Part> parts;
        // Per row read, its key: keys[ends[r - 1] .. ends[r]), empty when not known. The first `used`
        // bytes of `keys` are keys; it grows ahead of them.
        std::string keys;
        size_t used = 0;
        size_t maxKey = 0; // the longest key
        std::vector<std::uint32_t> ends;
        size_t textAt; // where a text key's flag byte is
        bool textLast; // the last column is text
        // An earlier index of the same columns, whose keys are this one's too (a relationship's index
        // often repeats one); -1 when none.
        int sameKeysAs = -1;
    };
    // Writes the row's key at OUT (index.maxKey bytes of room); its length, 0 when it is not known.
    [[gnu::always_inline]] size_t keyFor(const Index& index, const std::vector<const char*>& text,
                                         char* out) const;
    void walk(Index& index, Result& result);
    std::uint32_t movedTo(std::uint32_t page, unsigned row);

    PageSource& pages_;
    MdbHandle* mdb_;
    MdbTableDef* table_;
    MdbTableDef* own_ = nullptr; // the definition the indexes were read from
    std::vector<Index> indexes_;
    std::vector<std::uint32_t> textColumns_;
    // Per row read, page << 8 | row; found by its ordinal's place once sorted.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> rowAt_;
    bool rowsSorted_ = true;
    std::uint32_t firstPage_ = 0;
    std::vector<std::uint32_t> pageStarts_; // per page from firstPage_, where its rows begin in rowAt_
    [[gnu::always_inline]] const std::pair<std::uint32_t, std::uint32_t>* find(std::uint32_t pageRow) const;
    std::uint32_t rows_ = 0;
};

} // namespace mdbreader
