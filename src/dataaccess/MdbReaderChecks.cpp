#include "dataaccess/MdbReaderChecks.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_set>
#include <utility>

namespace mdbreader {

namespace {

std::uint32_t le16(const unsigned char* p) {
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8;
}

std::uint32_t le32(const unsigned char* p) {
    return le16(p) | le16(p + 2) << 16;
}

// "LVAL", the owner field of the pages that hold long values.
constexpr std::uint32_t kLongValueOwner = 0x4c41564c;

// Room the hash of a text key part is written in: zeroed past anything it writes for the longest text
// compared (100 letters), as a whole zeroed buffer would be.
constexpr size_t kHashRoom = 512;

// Bytes kept readable after a key, so that short keys are compared a word at a time.
constexpr size_t kPadding = 16;

// Letters, digits and space: the characters a text key is compared for.
constexpr auto kPlain = [] {
    std::array<bool, 256> plain{};
    for (int ch = 0; ch < 256; ++ch)
        plain[static_cast<size_t>(ch)] =
            (ch >= '0' && ch <= '9') || ((ch | 0x20) >= 'a' && (ch | 0x20) <= 'z') || ch == ' ';
    return plain;
}();

// Bytes of the fixed-size types an index key can hold.
int fixedSize(int type) {
    switch (type) {
    case MDB_INT:
        return 2;
    case MDB_LONGINT:
        return 4;
    default: // money, double, date/time
        return 8;
    }
}

} // namespace

PageSource::PageSource(const char* path, MdbHandle* mdb) {
    jet3_ = mdb->f->jet_version == MDB_VER_JET3;
    pageSize_ = static_cast<int>(mdb->fmt->pg_size);
    // Pages encoded with the database key are not what the layouts below describe.
    if (mdb->f->db_key != 0)
        return;
    fd_ = ::open(path, O_RDONLY | O_CLOEXEC);
    cached_.fill(0xffffffffu);
    struct stat st {};
    if (fd_ >= 0 && ::fstat(fd_, &st) == 0 && st.st_size > 0) {
        void* map = ::mmap(nullptr, static_cast<size_t>(st.st_size), PROT_READ, MAP_PRIVATE, fd_, 0);
        if (map != MAP_FAILED) {
            map_ = static_cast<const unsigned char*>(map);
            mapSize_ = static_cast<std::uint64_t>(st.st_size);
            return;
        }
    }
    buf_.resize(static_cast<size_t>(pageSize_) * kSlots);
}

PageSource::~PageSource() {
    if (map_)
        ::munmap(const_cast<unsigned char*>(map_), static_cast<size_t>(mapSize_));
    if (fd_ >= 0)
        ::close(fd_);
}

const unsigned char* PageSource::readPage(std::uint32_t n) {
    if (fd_ < 0)
        return nullptr;
    // A few pages kept: a row's page stays while its long values and index pages are read.
    for (size_t i = 0; i < kSlots; ++i)
        if (cached_[i] == n)
            return buf_.data() + i * static_cast<size_t>(pageSize_);
    const size_t slot = next_++ % kSlots;
    cached_[slot] = 0xffffffffu;
    unsigned char* into = buf_.data() + slot * static_cast<size_t>(pageSize_);
    const off_t at = static_cast<off_t>(n) * pageSize_;
    size_t got = 0;
    while (got < static_cast<size_t>(pageSize_)) {
        const ssize_t r =
            ::pread(fd_, into + got, static_cast<size_t>(pageSize_) - got, at + static_cast<off_t>(got));
        if (r <= 0)
            return nullptr;
        got += static_cast<size_t>(r);
    }
    cached_[slot] = n;
    return into;
}

bool PageSource::row(std::uint32_t n, unsigned row, int& start, int& length, const unsigned char*& bytes) {
    const unsigned char* p = page(n);
    if (!p || p[0] != MDB_PAGE_DATA)
        return false;
    const int countAt = jet3_ ? 8 : 12;
    const unsigned rows = le16(p + countAt);
    const int table = countAt + 2;
    if (row >= rows || table + 2 * static_cast<int>(rows) > pageSize_)
        return false;
    const std::uint32_t entry = le16(p + table + 2 * row);
    if (entry & 0xc000) // deleted, or a pointer to a row moved elsewhere
        return false;
    start = static_cast<int>(entry & 0x1fff);
    const int end = row == 0 ? pageSize_ : static_cast<int>(le16(p + table + 2 * (row - 1)) & 0x1fff);
    if (start < table + 2 * static_cast<int>(rows) || end > pageSize_ || start > end)
        return false;
    length = end - start;
    bytes = p;
    return true;
}

bool SoundLongValue(PageSource& pages, const unsigned char* field, int length) {
    if (!pages.usable() || length < 12)
        return true;
    const std::uint32_t head = le32(field);
    const std::uint32_t size = head & 0x3fffffff;
    if (head & 0x80000000u) // in line, after the field's 12 bytes
        return static_cast<std::uint32_t>(length - 12) == size;
    std::uint32_t pointer = le32(field + 4);
    if (head & 0x40000000u) { // one row of a long-value page
        int start = 0, len = 0;
        const unsigned char* p = nullptr;
        return pages.row(pointer >> 8, pointer & 0xff, start, len, p) && le32(p + 4) == kLongValueOwner &&
               static_cast<std::uint32_t>(len) == size;
    }
    // A chain of rows, each starting with the pointer to the next.
    std::uint64_t total = 0;
    for (int guard = 0; pointer != 0; ++guard) {
        int start = 0, len = 0;
        const unsigned char* p = nullptr;
        if (guard > (1 << 20) || !pages.row(pointer >> 8, pointer & 0xff, start, len, p) ||
            le32(p + 4) != kLongValueOwner || len < 4)
            return false;
        total += static_cast<std::uint64_t>(len - 4);
        pointer = le32(p + start);
        if (total > size)
            return false;
    }
    return total == size;
}

bool SoundDataPage(PageSource& pages, std::uint32_t page) {
    const unsigned char* p = pages.page(page);
    if (!p || p[0] != MDB_PAGE_DATA)
        return true; // the page type is checked where the pages are listed
    const int pageSize = pages.pageSize();
    const int countAt = pages.jet3() ? 8 : 12;
    const int rows = static_cast<int>(le16(p + countAt));
    const int tableEnd = countAt + 2 + 2 * rows;
    if (tableEnd > pageSize)
        return false;
    int end = pageSize;
    for (int r = 0; r < rows; ++r) {
        const std::uint32_t entry = le16(p + countAt + 2 + 2 * r);
        const int start = static_cast<int>(entry & 0x1fff);
        // Deleted rows may keep no bytes; others hold at least their column count.
        if (start < tableEnd || start > end || (start == end && !(entry & 0x8000)))
            return false;
        end = start;
    }
    return static_cast<int>(le16(p + 2)) == end - tableEnd;
}

bool SoundRow(PageSource& pages, const MdbTableDef* table, std::uint32_t page, unsigned row) {
    int start = 0, length = 0;
    const unsigned char* p = nullptr;
    if (!pages.usable() || !pages.row(page, row, start, length, p))
        return true; // a row libmdb found where this does not is not judged here
    const unsigned char* r = p + start;
    const bool jet3 = pages.jet3();
    const int countBytes = jet3 ? 1 : 2;
    if (length < countBytes)
        return false;
    const unsigned columns = jet3 ? r[0] : le16(r);
    const int maskBytes = static_cast<int>((columns + 7) / 8);
    if (countBytes + maskBytes > length)
        return false;
    // Jet 3 rows over 256 bytes carry a table of jumps among their offsets: not read here.
    if (table->num_var_cols == 0 || (jet3 && length > 256))
        return true;
    const int offsetBytes = jet3 ? 1 : 2;
    const int varCountAt = length - maskBytes - offsetBytes;
    if (varCountAt < countBytes)
        return false;
    const unsigned varCount = jet3 ? r[varCountAt] : le16(r + varCountAt);
    // The offsets (one more for the end of the data) run backwards from before the count.
    const int tableAt = varCountAt - static_cast<int>(varCount + 1) * offsetBytes;
    if (tableAt < countBytes)
        return false;
    // Each offset no smaller than the one before it and none past the table, read from the count down.
    int previous = countBytes;
    if (jet3) {
        for (const unsigned char* at = r + varCountAt - 1; at >= r + tableAt; --at) {
            const int o = *at;
            if (o < previous || o > tableAt)
                return false;
            previous = o;
        }
    } else {
        for (const unsigned char* at = r + varCountAt - 2; at >= r + tableAt; at -= 2) {
            const int o = static_cast<int>(le16(at));
            if (o < previous || o > tableAt)
                return false;
            previous = o;
        }
    }
    // Which null flag and which offset belong to a column is not compared: with deleted columns in
    // a definition, libmdb's numbering of them is not the row's.
    return true;
}

IndexCheck::IndexCheck(PageSource& pages, MdbHandle* mdb, MdbTableDef* table)
    : pages_(pages), mdb_(mdb), table_(table) {
    if (!pages.usable() || !table->entry || table->num_idxs == 0 || table->num_idxs > 256)
        return;
    // libmdb reads the indexes from where reading the columns left its page buffer, so from a
    // definition of their own, read afresh; its columns are those of `table`, position for position.
    own_ = mdb_read_table(table->entry);
    if (!own_ || !mdb_read_columns(own_) || own_->columns->len != table->columns->len)
        return;
    mdb_read_indices(own_);
    GPtrArray* all = own_->indices; // the return value is not the list
    for (unsigned i = 0; all && i < all->len; ++i) {
        auto* idx = static_cast<MdbIndex*>(g_ptr_array_index(all, i));
        // Type 2 entries describe the other side of a relationship and hold no pages of their own.
        if (idx->index_type == 2 || idx->num_keys == 0 || idx->num_keys > MDB_MAX_IDX_COLS ||
            idx->first_pg == 0)
            continue;
        Index index{idx, {}, {}, {}, 0, 0, {}, 0, false};
        bool known = true;
        for (unsigned k = 0; k < idx->num_keys && known; ++k) {
            const int n = idx->key_col_num[k];
            if (n < 1 || static_cast<unsigned>(n) > table->columns->len) {
                known = false;
                break;
            }
            auto* col = static_cast<MdbColumn*>(g_ptr_array_index(table->columns, n - 1));
            // Keys of descending columns and of bytes are left alone: no file at hand shows their form.
            if (idx->key_col_order[k] > 1) {
                known = false;
                break;
            }
            switch (col->col_type) {
            case MDB_INT:
            case MDB_LONGINT:
            case MDB_MONEY:
            case MDB_DOUBLE:
            case MDB_DATETIME:
                break;
            case MDB_TEXT:
                // Text only last (its key's end is not parsed), and in the one sort order whose
                // letters libmdb knows: Jet 3 and 4 "General" (later versions use another).
                known = k + 1 == idx->num_keys && mdb->f->lang_id == 1033 &&
                        (mdb->f->jet_version == MDB_VER_JET3 || mdb->f->jet_version == MDB_VER_JET4);
                break;
            default:
                known = false;
            }
            const bool text = col->col_type == MDB_TEXT;
            index.parts.push_back({col, static_cast<std::uint32_t>(n - 1),
                                   static_cast<std::uint8_t>(text ? 0 : fixedSize(col->col_type)),
                                   col->col_type == MDB_DOUBLE || col->col_type == MDB_DATETIME});
            index.positions.push_back(static_cast<size_t>(n - 1));
            // A text part's hash takes at most 4 bytes a letter and 16 more, of at most 100 letters;
            // a number's 8 bytes are written whole.
            index.maxKey += 1 + (text ? kHashRoom : 8);
        }
        index.textLast = !index.parts.empty() && index.parts.back().size == 0;
        for (size_t k = 0; k + 1 < index.parts.size(); ++k)
            index.textAt += 1 + static_cast<size_t>(index.parts[k].size);
        if (!known)
            continue;
        for (const Index::Part& part : index.parts)
            if (part.size == 0 &&
                std::find(textColumns_.begin(), textColumns_.end(), part.position) == textColumns_.end())
                textColumns_.push_back(part.position);
        for (size_t other = 0; other < indexes_.size() && index.sameKeysAs < 0; ++other)
            if (indexes_[other].sameKeysAs < 0 && indexes_[other].positions == index.positions)
                index.sameKeysAs = static_cast<int>(other);
        indexes_.push_back(std::move(index));
    }
}

IndexCheck::~IndexCheck() {
    if (own_)
        mdb_free_tabledef(own_);
}

inline size_t IndexCheck::keyFor(const Index& index, const std::vector<const char*>& text, char* out) const {
    // Written through a local cursor: stores through a char pointer may alias anything, and the fields
    // read for the next part would be loaded again after each.
    char* at = out;
    const unsigned char* const page = mdb_->pg_buf;
    const char* const* const texts = text.data();
    const size_t textCount = text.size();
    const Index::Part* const end = index.parts.data() + index.parts.size();
    for (const Index::Part* part = index.parts.data(); part != end; ++part) {
        const Index::Part k = *part;
        const int start = k.col->cur_value_start;
        const int length = k.col->cur_value_len;
        if (k.size == 0) {
            const char* s = k.position < textCount ? texts[k.position] : nullptr;
            if (!s || !*s)
                return 0;
            // Short, and letters, digits and spaces only: long keys are cut, and the order of the
            // other characters is not certain.
            size_t n = 0;
            for (; s[n] != '\0'; ++n)
                if (!kPlain[static_cast<unsigned char>(s[n])] || n >= 100)
                    return 0;
            char in[128];
            std::memcpy(in, s, n + 1);
            *at++ = 0x7f; // ascending, not Null
            // Cleared a word at a time: inline, a short clear of unknown length becomes a slow string
            // instruction. The room ends on a word (kHashRoom and the text's bound are multiples of 8).
            const size_t clear = std::min(kHashRoom, (4 * n + 16 + 7) & ~size_t{7});
            for (size_t i = 0; i < clear; i += 8)
                std::memset(at + i, 0, 8);
            mdb_index_hash_text(mdb_, in, at);
            at += std::strlen(at);
        } else {
            // Most significant byte first, so the bytes sort as the numbers: integers with their sign
            // bit flipped; floating point (dates too) the same when positive, every bit flipped when
            // negative.
            const int size = k.size;
            if (length != size || start < 0 || start + size > static_cast<int>(sizeof mdb_->pg_buf))
                return 0; // Null: its key is not compared
            const unsigned char* p = page + start;
            const unsigned bits = 8u * static_cast<unsigned>(size);
            const std::uint64_t mask = bits == 64 ? ~0ull : (1ull << bits) - 1;
            std::uint64_t v = 0; // little-endian, read at its own width
            if (size == 2) {
                std::uint16_t w;
                std::memcpy(&w, p, sizeof w);
                v = w;
            } else if (size == 4) {
                std::uint32_t w;
                std::memcpy(&w, p, sizeof w);
                v = w;
            } else {
                std::memcpy(&v, p, sizeof v);
            }
            const bool negative = k.floating && (v >> (bits - 1)) != 0;
            v = negative ? ~v & mask : v ^ (1ull << (bits - 1));
            const std::uint64_t bigEndian = __builtin_bswap64(v << (64 - bits));
            *at++ = 0x7f;                                  // ascending, not Null
            std::memcpy(at, &bigEndian, sizeof bigEndian); // all 8 bytes, of which SIZE are the key's
            at += size;
        }
    }
    return static_cast<size_t>(at - out);
}

void IndexCheck::addRow(const std::vector<const char*>& text) {
    if (indexes_.empty() || rows_ == 0xffffffffu)
        return;
    const std::uint32_t row = table_->cur_row > 0 ? table_->cur_row - 1 : 0;
    const std::uint32_t at = table_->cur_phys_pg << 8 | (row & 0xff);
    const size_t rows = static_cast<size_t>(std::min<std::uint64_t>(table_->num_rows, 1u << 24));
    if (rowAt_.empty())
        rowAt_.reserve(rows);
    else if (at < rowAt_.back().first)
        rowsSorted_ = false;
    rowAt_.emplace_back(at, rows_++);
    for (Index& index : indexes_) {
        if (index.sameKeysAs >= 0)
            continue;
        // Room for the longest key and kPadding bytes after it (see sameShort).
        if (index.keys.size() - index.used < index.maxKey + kPadding) {
            if (index.ends.empty()) {
                // Room for every row's key at once: most keys are numbers of known size.
                size_t perRow = 0;
                for (const Index::Part& part : index.parts)
                    perRow += 1 + (part.size == 0 ? 16 : part.size);
                index.ends.reserve(rows);
                index.keys.resize(perRow * rows + index.maxKey + kPadding);
            } else {
                index.keys.resize(std::max(index.keys.size() * 2, index.used + index.maxKey + kPadding));
            }
        }
        index.used += keyFor(index, text, index.keys.data() + index.used);
        index.ends.push_back(static_cast<std::uint32_t>(index.used));
    }
}

inline const std::pair<std::uint32_t, std::uint32_t>* IndexCheck::find(std::uint32_t pageRow) const {
    // The rows of the page, then the row among them.
    const std::uint32_t page = pageRow >> 8;
    if (rowAt_.empty() || page < firstPage_ || page - firstPage_ + 1 >= pageStarts_.size())
        return nullptr;
    const auto begin = rowAt_.begin() + pageStarts_[page - firstPage_];
    const auto end = rowAt_.begin() + pageStarts_[page - firstPage_ + 1];
    // Rows of a page are mostly numbered without gaps: the row's own number is the first guess.
    const std::uint32_t guess = pageRow & 0xff;
    if (guess < static_cast<std::uint32_t>(end - begin) && begin[guess].first == pageRow)
        return &begin[guess];
    const auto it = std::lower_bound(begin, end, std::make_pair(pageRow, 0u));
    return it != end && it->first == pageRow ? &*it : nullptr;
}

namespace {

// Whether bytes [0, N) of A and B are the same, N at most kPadding, with kPadding bytes readable at each.
[[gnu::always_inline]] inline bool sameShort(const char* a, const char* b, size_t n) {
    std::uint64_t a0, a1, b0, b1;
    std::memcpy(&a0, a, 8);
    std::memcpy(&a1, a + 8, 8);
    std::memcpy(&b0, b, 8);
    std::memcpy(&b1, b + 8, 8);
    const std::uint64_t low = n >= 8 ? ~0ull : (1ull << (8 * n)) - 1;
    const std::uint64_t high = n <= 8 ? 0 : n >= 16 ? ~0ull : (1ull << (8 * (n - 8))) - 1;
    return (((a0 ^ b0) & low) | ((a1 ^ b1) & high)) == 0;
}

// Whether an index entry holds the key WANT. The entry is HEAD then REST (the bytes it shares with its
// page's first entry, then its own). A number's key is its bytes. A text key holds one byte per letter or
// digit, then, from a byte below the letters' on, the case and accents; a space's byte differs between
// versions and is not compared (TEXTAT is where the text's part starts).
// Numbers' keys are short: when kPadding bytes can be read past the start of WANT's part, HEAD and REST
// (PADDED), they are compared a word at a time.
[[gnu::always_inline]] inline bool sameKey(bool text, size_t textAt, std::string_view want,
                                           std::string_view head, std::string_view rest, bool padded) {
    const size_t size = head.size() + rest.size();
    if (!text) {
        if (size != want.size())
            return false;
        if (padded && size <= kPadding)
            return (head.empty() || sameShort(want.data(), head.data(), head.size())) &&
                   sameShort(want.data() + head.size(), rest.data(), rest.size());
        return (head.empty() || std::memcmp(want.data(), head.data(), head.size()) == 0) &&
               (rest.empty() || std::memcmp(want.data() + head.size(), rest.data(), rest.size()) == 0);
    }
    if (size <= want.size())
        return false;
    auto at = [&](size_t i) { return i < head.size() ? head[i] : rest[i - head.size()]; };
    for (size_t i = 0; i < want.size(); ++i)
        if (want[i] != at(i) && !(i > textAt && want[i] == ' '))
            return false;
    return static_cast<unsigned char>(at(want.size())) <= 0x01;
}

} // namespace

// Where the row at `page`/`row` went when its slot holds a pointer (page << 8 | row), else 0.
std::uint32_t IndexCheck::movedTo(std::uint32_t page, unsigned row) {
    const unsigned char* p = pages_.page(page);
    const int countAt = pages_.jet3() ? 8 : 12;
    if (!p || p[0] != MDB_PAGE_DATA || row >= le16(p + countAt))
        return 0;
    const std::uint32_t entry = le16(p + countAt + 2 + 2 * row);
    const int start = static_cast<int>(entry & 0x1fff);
    if ((entry & 0xc000) != 0x4000 || start + 4 > pages_.pageSize())
        return 0;
    return (le32(p + start) >> 8) << 8 | p[start];
}

void IndexCheck::walk(Index& index, Result& result) {
    const bool jet3 = pages_.jet3();
    const int maskAt = jet3 ? 0x16 : 0x1b;
    const int entriesAt = jet3 ? 0xf8 : 0x1e0;
    const int pageSize = pages_.pageSize();
    // The keys of the rows, kept by this index or by the earlier one of the same columns.
    const Index& keyed = index.sameKeysAs >= 0 ? indexes_[static_cast<size_t>(index.sameKeysAs)] : index;
    // A byte per row, not a bit: set once per entry, on the hot path.
    std::vector<std::uint8_t> seen(keyed.ends.size(), 0);
    std::uint64_t mismatched = 0, stray = 0;
    auto disagree = [&](std::uint64_t ordinal) {
        ++mismatched;
        result.mismatchedRows.push_back(ordinal);
    };
    // Down the first entries to the first leaf, then along the leaves.
    std::uint32_t pg = index.idx->first_pg;
    std::unordered_set<std::uint32_t> visited;
    for (int depth = 0;; ++depth) {
        const unsigned char* p = pages_.page(pg);
        if (!p || depth > 16)
            return;
        if (p[0] == MDB_PAGE_LEAF)
            break;
        if (p[0] != MDB_PAGE_INDEX)
            return;
        // The first entry's end gives its child page (its last four bytes, most significant first).
        int end = -1;
        for (int i = 0; i < (entriesAt - maskAt) * 8 && end < 0; ++i)
            if (p[maskAt + i / 8] & (1 << (i % 8)))
                end = entriesAt + i;
        if (end < entriesAt + 4 || end > pageSize)
            return;
        pg = static_cast<std::uint32_t>(p[end - 4]) << 24 | static_cast<std::uint32_t>(p[end - 3]) << 16 |
             static_cast<std::uint32_t>(p[end - 2]) << 8 | p[end - 1];
    }
    std::uint64_t pagesWalked = 0;
    std::vector<unsigned char> leaf;
    // The page's first entry, with kPadding bytes after it.
    std::vector<char> first(static_cast<size_t>(pageSize) + kPadding);
    for (; pg != 0; ++pagesWalked) {
        if (pagesWalked > (1u << 22))
            break;
        const unsigned char* read = pages_.page(pg);
        if (!read || read[0] != MDB_PAGE_LEAF)
            break;
        // A copy unless mapped: looking up moved rows reads other pages.
        if (!pages_.mapped())
            leaf.assign(read, read + pageSize);
        const unsigned char* p = pages_.mapped() ? read : leaf.data();
        // Jet 4 pages have four more bytes before the page links.
        const std::uint32_t prefix = le16(p + (jet3 ? 0x14 : 0x18));
        int start = entriesAt;
        std::string_view shared; // of the page's first entry, what the others leave out
        // The set bits of the mask, a byte at a time: most of it is clear.
        bool ended = false;
        for (int byte = 0; byte < entriesAt - maskAt && !ended; ++byte) {
            for (unsigned bits = p[maskAt + byte]; bits != 0 && !ended; bits &= bits - 1) {
                const int i = byte * 8 + __builtin_ctz(bits);
                const int end = entriesAt + i;
                if (end > pageSize || end - start < 4) {
                    ended = true;
                    break;
                }
                // Entries after the first leave out the bytes they share with it.
                const auto* bytes = reinterpret_cast<const char*>(p + start);
                const auto length = static_cast<size_t>(end - 4 - start);
                const std::string_view rest(bytes, length);
                const std::string_view head = start == entriesAt ? std::string_view() : shared;
                if (start == entriesAt) {
                    std::memcpy(first.data(), bytes, length);
                    shared = std::string_view(first.data(), std::min<size_t>(prefix, length));
                }
                const bool padded = start + static_cast<int>(kPadding) <= pageSize;
                const std::uint32_t dataPage = static_cast<std::uint32_t>(p[end - 4]) << 16 |
                                               static_cast<std::uint32_t>(p[end - 3]) << 8 | p[end - 2];
                const auto* at = find(dataPage << 8 | p[end - 1]);
                // A row moved to another page leaves a pointer in its place; libmdb gives where it went.
                if (!at) {
                    const std::uint32_t moved = movedTo(dataPage, p[end - 1]);
                    if (moved != 0)
                        at = find(moved);
                }
                if (!at) {
                    ++stray;
                } else {
                    seen[at->second] = 1;
                    const std::uint32_t from = at->second == 0 ? 0 : keyed.ends[at->second - 1];
                    const std::string_view want(keyed.keys.data() + from, keyed.ends[at->second] - from);
                    if (!want.empty() && !sameKey(index.textLast, index.textAt, want, head, rest, padded)) {
                        disagree(at->second);
                    }
                }
                start = end;
            }
        }
        const std::uint32_t next = le32(p + (jet3 ? 0x0c : 0x10));
        visited.insert(pg);
        if (visited.count(next))
            break;
        pg = next;
    }
    // Rows no entry names (an index that leaves out Nulls has none for them).
    if (!(index.idx->flags & MDB_IDX_IGNORENULLS))
        for (size_t r = 0; r < seen.size(); ++r)
            if (!seen[r])
                disagree(r);
    result.strayEntries += stray;
    if ((mismatched > 0 || stray > 0) && result.index.empty())
        result.index = index.idx->name;
}

IndexCheck::Result IndexCheck::finish() {
    Result result;
    if (!rowsSorted_)
        std::sort(rowAt_.begin(), rowAt_.end());
    if (!rowAt_.empty()) {
        firstPage_ = rowAt_.front().first >> 8;
        const std::uint32_t pages = (rowAt_.back().first >> 8) - firstPage_ + 1;
        pageStarts_.assign(static_cast<size_t>(pages) + 1, 0);
        for (const auto& row : rowAt_)
            ++pageStarts_[(row.first >> 8) - firstPage_ + 1];
        for (size_t i = 1; i < pageStarts_.size(); ++i)
            pageStarts_[i] += pageStarts_[i - 1];
    }
    for (Index& index : indexes_)
        walk(index, result);
    std::sort(result.mismatchedRows.begin(), result.mismatchedRows.end());
    result.mismatchedRows.erase(std::unique(result.mismatchedRows.begin(), result.mismatchedRows.end()),
                                result.mismatchedRows.end());
    return result;
}

} // namespace mdbreader
