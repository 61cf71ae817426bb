/*
 * Keeps the rows of one table as tagged, variable-width values packed one after another in heap
 * blocks, and hands them to SQLite without copying. Append decides for each value whether it can
 * be written as received or must first go through stored, which mimics the column affinity, partly
 * by running SQLite's own conversions through a prepared SELECT ?1. The encode helpers then write
 * the value into space from reserve, and rows_ records where each row begins. Readers find a row's
 * values with Locate or the cached ColumnOffsets, and read one with Decode or Result. IndexOn
 * builds chained hash indexes from KeyOf's normalised keys and caches them per column and key
 * kind, including a null entry for a column that cannot be keyed; Finish moves the last block's
 * bytes and Take replaces every block, so pointers into those bytes taken earlier stop being
 * valid.
 */
#include "dataaccess/TableRows.h"

#include "dataaccess/MdbReaderProtocol.h"

#include <QChar>
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <sqlite3.h>

namespace {

// One tag byte per value, then its content.
enum Tag : unsigned char {
    // The tags below TagTextTiny are consecutive from zero; the decoders switch on them, read any
    // byte from TagTextTiny up as tiny text, and read any other unknown byte as Null.
    TagNull,
    TagInt8,
    TagInt16,
    TagInt32,
    TagInt64,
    TagReal,
    TagRealInt8, // a real with a small whole value, stored as a whole number
    TagRealInt32,
    TagText, // u32 length
    TagBlobShort,
    TagBlob,
    TagTextWithNul,     // u32 length: text holding a NUL character, which SQLite must not measure itself
    TagTextTiny = 0x20, // and up: text whose length is the tag's distance from here
};
// The largest text length the tag byte itself can carry: TagTextTiny plus this reaches 0xff, so 5
// bytes of text get the tag 0x25.
constexpr int kTinyText = 0xff - TagTextTiny;
// Text is followed by a NUL, so SQLite takes it as it is instead of copying it to add one.

constexpr std::size_t kFirstBlock = 4096;
// Blocks are sized between these two bounds; only a single row larger than the upper bound gets a
// block of its own exact size.
constexpr std::size_t kLargestBlock = 1 << 20;

// Scrambles all 64 bits so that inputs differing only in high bits still differ in the low bits,
// which the index uses both to pick a bucket and as each row's stored 32-bit check.
std::uint64_t mix(std::uint64_t x) {
    x ^= x >> 30;
    x *= 0xbf58476d1ce4e5b9ull;
    x ^= x >> 27;
    x *= 0x94d049bb133111ebull;
    x ^= x >> 31;
    return x;
}

// Every number SQLite would call equal to D gets the same key: whole numbers and reals alike are
// taken by their value as a double (large integers that round together only share a bucket).
std::uint64_t numberKey(double d) {
    // True for both +0.0 and -0.0, and the assignment leaves +0.0, so the two get one key, as
    // SQLite compares them equal.
    if (d == 0)
        d = 0; // -0.0
    // KeyOf turns integers into doubles before calling this, so 5 and 5.0 hash from the same bits.
    return mix(std::bit_cast<std::uint64_t>(d));
}

// FNV-1a over code points, a different start for text so that it never meets a number's key by
// design (a chance meeting only costs a row that SQLite then rejects).
struct TextHash {
    std::uint64_t h = 0xcbf29ce484222325ull;
    void add(char32_t c) { h = (h ^ c) * 0x100000001b3ull; }
    // The final mix spreads the result so that the low bits taken by the index's mask depend on
    // the whole text.
    std::uint64_t done() const { return mix(h ^ 0x7465787400000000ull); }
};

// Hashes UTF-8 TEXT by its code points, case folded when FOLD (as QString's case-insensitive compare
// folds them); false when the bytes are not valid UTF-8, whose conversion SQLite does its own way.
bool textKey(const unsigned char* s, int n, bool fold, std::uint64_t& key) {
    TextHash hash;
    int i = 0;
    while (i < n) {
        const unsigned char c = s[i];
        // ASCII takes this short path; folding here only lowers A to Z by adding 32, so 'Q' (81)
        // hashes as 'q' (113).
        if (c < 0x80) {
            hash.add(fold && c >= 'A' && c <= 'Z' ? char32_t(c + 32) : char32_t(c));
            ++i;
            continue;
        }
        char32_t cp = 0;
        int extra = 0;
        char32_t least = 0;
        // The lead byte gives the sequence length and its payload bits; least is the smallest code
        // point that length may carry, so an overlong form such as 0xC0 0x80 (giving 0) is
        // refused.
        if ((c & 0xe0) == 0xc0) {
            cp = c & 0x1f;
            extra = 1;
            least = 0x80;
        } else if ((c & 0xf0) == 0xe0) {
            cp = c & 0x0f;
            extra = 2;
            least = 0x800;
        } else if ((c & 0xf8) == 0xf0) {
            cp = c & 0x07;
            extra = 3;
            least = 0x10000;
        } else {
            // A stray continuation byte or a lead byte from 0xF8 up starts no valid sequence.
            return false;
        }
        for (int k = 1; k <= extra; ++k) {
            // Also catches a sequence cut off by the end of the text: a 3-byte lead in the last
            // byte fails at k = 1.
            if (i + k >= n || (s[i + k] & 0xc0) != 0x80)
                return false;
            cp = (cp << 6) | (s[i + k] & 0x3f);
        }
        // Refuses overlong forms, values above the Unicode range and UTF-16 surrogate halves, all
        // of which SQLite may read differently.
        if (cp < least || cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff))
            return false;
        // Non-ASCII code points are folded one at a time, so only foldings that keep one code
        // point per code point are matched.
        hash.add(fold ? QChar::toCaseFolded(cp) : cp);
        i += extra + 1;
    }
    // KEY is written only on success; on false the caller's value is left as it was.
    key = hash.done();
    return true;
}

// Values inside a packed row sit at arbitrary byte offsets, so they are copied out instead of
// being read through a cast pointer, which could be misaligned.
template <class T> T readAt(const unsigned char* p) {
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// A whole number held exactly by D, as SQLite's integer affinity takes it.
bool wholeNumber(double d, std::int64_t& out) {
    // Keeps the cast below inside the int64 range; the negated test also refuses NaN, for which
    // both comparisons are false.
    if (!(d > -9.2233720368547758e18 && d < 9.2233720368547758e18))
        return false;
    const auto i = static_cast<std::int64_t>(d);
    // Refuses fractions by round-tripping: 2.5 casts to 2, which reads back as 2.0 and so differs,
    // while 1e10 passes and gives 10000000000.
    if (static_cast<double>(i) != d || i == INT64_MIN || i == INT64_MAX)
        return false;
    out = i;
    return true;
}

} // namespace

// Chains link every row of a bucket, and only the low 32 bits of each key are kept, so this skips
// rows of other keys sharing the bucket; a match can still be a different key, which the caller's
// own comparison rejects.
std::uint32_t TableRows::Index::matching(std::uint32_t row, std::uint64_t hash) const {
    const auto low = static_cast<std::uint32_t>(hash);
    while (row != kNone && hash_[row] != low)
        row = next_[row];
    return row;
}

std::uint32_t TableRows::Index::First(std::uint64_t hash) const {
    // An index from IndexOn always has at least 16 buckets, so an empty head_ only means one that
    // was never built.
    return head_.empty() ? kNone : matching(head_[hash & mask_], hash);
}

// ROW must be a row that First or Next returned, not kNone, as it indexes next_.
std::uint32_t TableRows::Index::Next(std::uint32_t row, std::uint64_t hash) const {
    return matching(next_[row], hash);
}

std::size_t TableRows::Index::Bytes() const {
    // Counts capacity, not size, so that Bytes reports what is actually allocated.
    return (head_.capacity() + next_.capacity() + hash_.capacity()) * sizeof(std::uint32_t);
}

// One scratch string per column, reused by stored for text made from numbers; Append copies that
// text into the block before the next use.
TableRows::TableRows(QString declaration, std::vector<Affinity> affinities, sqlite3* db)
    : declaration_(std::move(declaration)), affinities_(std::move(affinities)), db_(db),
      scratch_(affinities_.size()) {}

TableRows::~TableRows() {
    // Finish releases the prepared statement; the blocks are freed by their unique_ptrs.
    Finish();
}

void TableRows::Finish() {
    if (convert_) {
        // Loading is over, so the statement is released; converter would prepare it again if
        // Append were called later.
        sqlite3_finalize(convert_);
        convert_ = nullptr;
    }
    rows_.shrink_to_fit();
    // The last block is cut to what it holds: blocks grow by doubling, so it may be mostly free.
    if (!blocks_.empty() && freeLeft_ > 0) {
        // Only the last block is trimmed; earlier blocks are never written after a newer one is
        // opened, and their unused tail stays allocated.
        unsigned char* last = blocks_.back().get();
        const std::size_t used = static_cast<std::size_t>(free_ - last);
        const std::size_t size = used + freeLeft_;
        // At least one byte, so that a block that received nothing still owns a distinct
        // allocation.
        auto cut = std::make_unique_for_overwrite<unsigned char[]>(std::max<std::size_t>(used, 1));
        std::memcpy(cut.get(), last, used);
        // Blocks are filled in order, so the rows in the last block are the last entries of rows_;
        // walking backwards stops at the first row outside it. A row at last + 40 becomes cut +
        // 40.
        for (auto it = rows_.rbegin(); it != rows_.rend() && *it >= last && *it < last + size; ++it)
            *it = cut.get() + (*it - last);
        blocks_.back() = std::move(cut);
        // blockBytes_ now counts the trimmed size, so Bytes stays exact.
        blockBytes_ -= freeLeft_;
        // With no free space left, the next reserve opens a new block instead of writing into the
        // trimmed one.
        free_ = nullptr;
        freeLeft_ = 0;
    }
}

sqlite3_stmt* TableRows::converter() {
    // Prepared once and kept; if preparing fails this returns null and a later call tries again,
    // while stored leaves values it cannot convert to its other paths.
    if (!convert_ && sqlite3_prepare_v2(db_, "SELECT ?1", -1, &convert_, nullptr) != SQLITE_OK) {
        sqlite3_finalize(convert_);
        convert_ = nullptr;
    }
    return convert_;
}

// Integers keep their class except in Real columns (42 becomes 42.0) and Text columns (42 becomes
// "42" in SCRATCH); Integer, Numeric and Blob columns store them unchanged.
TableRows::Cell TableRows::stored(const MdbReaderClient::Value& v, Affinity affinity, std::string& scratch) {
    Cell cell;
    switch (v.tag) {
    case mdbreader::ValueInt:
        if (affinity == Affinity::Real) {
            cell.type = SQLITE_FLOAT;
            cell.real = static_cast<double>(v.integer);
        } else if (affinity == Affinity::Text) {
            scratch = std::to_string(v.integer);
            cell.type = SQLITE_TEXT;
            cell.bytes = scratch.data();
            cell.size = static_cast<int>(scratch.size());
        } else {
            cell.type = SQLITE_INTEGER;
            cell.integer = v.integer;
        }
        return cell;
    case mdbreader::ValueReal:
        if (std::isnan(v.real))
            return cell; // SQLite keeps no NaN: it stores Null
        if (affinity == Affinity::Text) {
            // SQLite's own text for a real.
            if (sqlite3_stmt* st = converter()) {
                sqlite3_bind_double(st, 1, v.real);
                if (sqlite3_step(st) == SQLITE_ROW) {
                    // column_text is read before column_bytes, so the length is that of the UTF-8
                    // text just produced.
                    scratch.assign(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)),
                                   static_cast<size_t>(sqlite3_column_bytes(st, 0)));
                    cell.type = SQLITE_TEXT;
                    cell.bytes = scratch.data();
                    cell.size = static_cast<int>(scratch.size());
                }
                // Reset so the statement can be stepped again for the next value; a bound double
                // holds no pointer to clear.
                sqlite3_reset(st);
            }
            return cell;
        }
        // Integer and Numeric columns store a whole real as an integer: 3.0 becomes 3, while 3.5
        // stays a real.
        if ((affinity == Affinity::Integer || affinity == Affinity::Numeric) &&
            wholeNumber(v.real, cell.integer)) {
            cell.type = SQLITE_INTEGER;
            return cell;
        }
        cell.type = SQLITE_FLOAT;
        // Writes -0.0 as +0.0.
        cell.real = v.real == 0 ? 0.0 : v.real;
        return cell;
    // The cell points at the caller's bytes; nothing is copied here, as Append encodes the cell
    // before the value goes away.
    case mdbreader::ValueText:
        cell.type = SQLITE_TEXT;
        cell.bytes = v.bytes;
        cell.size = v.size;
        if (affinity == Affinity::Integer || affinity == Affinity::Real || affinity == Affinity::Numeric) {
            // Numeric affinity turns well-formed numbers into numbers; SQLite decides what is one.
            if (sqlite3_stmt* st = converter()) {
                // SQLITE_STATIC is enough because the statement is reset and its bindings cleared
                // before stored returns, so SQLite keeps no pointer to these bytes.
                sqlite3_bind_text(st, 1, v.bytes, v.size, SQLITE_STATIC);
                Cell number;
                if (sqlite3_step(st) == SQLITE_ROW && NumberOf(sqlite3_column_value(st, 0), number)) {
                    if (number.type == SQLITE_INTEGER) {
                        cell.type = SQLITE_INTEGER;
                        cell.integer = number.integer;
                        // A Real column stores integer-looking text as a real: "7" becomes 7.0.
                        if (affinity == Affinity::Real) {
                            cell.type = SQLITE_FLOAT;
                            cell.real = static_cast<double>(cell.integer);
                        }
                    } else if (affinity != Affinity::Real && wholeNumber(number.real, cell.integer)) {
                        cell.type = SQLITE_INTEGER;
                    } else {
                        cell.type = SQLITE_FLOAT;
                        cell.real = number.real == 0 ? 0.0 : number.real;
                    }
                }
                sqlite3_reset(st);
                sqlite3_clear_bindings(st);
            }
        }
        return cell;
    // Blobs are stored unchanged whatever the affinity.
    case mdbreader::ValueBlob:
        cell.type = SQLITE_BLOB;
        cell.bytes = v.bytes;
        cell.size = v.size;
        return cell;
    // Any other tag gives the default cell, which is Null.
    default:
        return cell;
    }
}

unsigned char* TableRows::reserve(std::size_t bytes) {
    if (bytes > freeLeft_) {
        // Blocks grow with the table, so a small table wastes little and a large one allocates seldom.
        const std::size_t size = std::max(bytes, std::min(kLargestBlock, std::max(kFirstBlock, blockBytes_)));
        blocks_.push_back(std::make_unique_for_overwrite<unsigned char[]>(size));
        blockBytes_ += size;
        free_ = blocks_.back().get();
        freeLeft_ = size;
    }
    unsigned char* at = free_;
    free_ += bytes;
    freeLeft_ -= bytes;
    return at;
}

namespace {

unsigned char* encodeInteger(unsigned char* p, std::int64_t i) {
    // Picks the narrowest width that holds the value exactly, in native byte order: 100 takes 2
    // bytes, 300 takes 3, 70000 takes 5, 2^40 takes 9.
    if (i == static_cast<std::int8_t>(i)) {
        *p++ = TagInt8;
        *p++ = static_cast<unsigned char>(static_cast<std::int8_t>(i));
    } else if (i == static_cast<std::int16_t>(i)) {
        *p++ = TagInt16;
        const auto v = static_cast<std::int16_t>(i);
        std::memcpy(p, &v, sizeof v);
        p += sizeof v;
    } else if (i == static_cast<std::int32_t>(i)) {
        *p++ = TagInt32;
        const auto v = static_cast<std::int32_t>(i);
        std::memcpy(p, &v, sizeof v);
        p += sizeof v;
    } else {
        *p++ = TagInt64;
        std::memcpy(p, &i, sizeof i);
        p += sizeof i;
    }
    return p;
}

unsigned char* encodeReal(unsigned char* p, double d) {
    std::int64_t whole = 0;
    // A whole real within int32 is stored as a whole number under a real tag, so it is read back
    // as a double: 2.0 takes 2 bytes instead of 9, 100000.0 takes 5, and 0.5 or 1e12 take the full
    // 9.
    if (!wholeNumber(d, whole) || whole != static_cast<std::int32_t>(whole)) {
        *p++ = TagReal;
        std::memcpy(p, &d, sizeof d);
        p += sizeof d;
    } else if (whole == static_cast<std::int8_t>(whole)) {
        *p++ = TagRealInt8;
        *p++ = static_cast<unsigned char>(static_cast<std::int8_t>(whole));
    } else {
        *p++ = TagRealInt32;
        const auto v = static_cast<std::int32_t>(whole);
        std::memcpy(p, &v, sizeof v);
        p += sizeof v;
    }
    return p;
}

unsigned char* encodeBytes(unsigned char* p, bool text, const char* bytes, int size) {
    // Text holding a NUL must carry its length, so it never gets the tiny form.
    const bool nul = text && size > 0 && std::memchr(bytes, 0, static_cast<size_t>(size));
    // Tiny text puts its length in the tag and has no length field; blobs under 256 bytes use a
    // one-byte length; everything else a tag and a u32 length.
    if (text && size <= kTinyText && !nul) {
        *p++ = static_cast<unsigned char>(TagTextTiny + size);
    } else if (!text && size < 256) {
        *p++ = TagBlobShort;
        *p++ = static_cast<unsigned char>(size);
    } else {
        *p++ = nul ? TagTextWithNul : text ? TagText : TagBlob;
        const auto n = static_cast<std::uint32_t>(size);
        std::memcpy(p, &n, sizeof n);
        p += sizeof n;
    }
    // Guards the copy when the text or blob is empty, where BYTES may be null.
    if (size > 0)
        std::memcpy(p, bytes, static_cast<size_t>(size));
    p += size;
    // Every text form ends in a NUL, which Locate counts: "abc" becomes 0x23, 'a', 'b', 'c', 0,
    // five bytes in all.
    if (text)
        *p++ = 0;
    return p;
}

} // namespace

// ROW must hold at least Columns() values, in column order.
void TableRows::Append(const std::vector<MdbReaderClient::Value>& row) {
    const size_t columns = affinities_.size();
    // Room for the row as encoded at most (text made from numbers is short), taken in the block and
    // what is not used given back: the row is written in place.
    std::size_t most = 0;
    // 6 covers a tag, a u32 length and a trailing NUL; 32 covers a 9-byte number or text stored
    // makes from one. A row of an integer and 10 bytes of text reserves 32 + 16 = 48 bytes.
    for (size_t c = 0; c < columns; ++c)
        most += row[c].tag == mdbreader::ValueText || row[c].tag == mdbreader::ValueBlob
                    ? 6 + static_cast<std::size_t>(row[c].size)
                    : 32;
    unsigned char* const begin = reserve(most);
    unsigned char* p = begin;
    for (size_t c = 0; c < columns; ++c) {
        const MdbReaderClient::Value& v = row[c];
        const Affinity affinity = affinities_[c];
        // The values a column of its own kind receives go in as they are; others are converted as an
        // insert would convert them.
        if (v.tag == mdbreader::ValueNull) {
            *p++ = TagNull;
            continue;
        }
        // Integers go into Integer, Numeric and Blob columns unchanged.
        if (v.tag == mdbreader::ValueInt && affinity != Affinity::Real && affinity != Affinity::Text) {
            p = encodeInteger(p, v.integer);
            continue;
        }
        // Reals go into Real columns unchanged except for the sign of zero; NaN is left to stored,
        // which makes it Null.
        if (v.tag == mdbreader::ValueReal && affinity == Affinity::Real && !std::isnan(v.real)) {
            p = encodeReal(p, v.real == 0 ? 0.0 : v.real);
            continue;
        }
        // Text into Text or Blob columns, and blobs into any column, are stored byte for byte.
        if ((v.tag == mdbreader::ValueText && (affinity == Affinity::Text || affinity == Affinity::Blob)) ||
            v.tag == mdbreader::ValueBlob) {
            p = encodeBytes(p, v.tag == mdbreader::ValueText, v.bytes, v.size);
            continue;
        }
        // What remains needs converting: integers into Real or Text, reals into other columns,
        // text into numeric columns.
        const Cell cell = stored(v, affinity, scratch_[c]);
        switch (cell.type) {
        case SQLITE_INTEGER:
            p = encodeInteger(p, cell.integer);
            break;
        case SQLITE_FLOAT:
            p = encodeReal(p, cell.real);
            break;
        case SQLITE_TEXT:
        case SQLITE_BLOB:
            p = encodeBytes(p, cell.type == SQLITE_TEXT, cell.bytes, cell.size);
            break;
        // A Null from stored, such as one made from NaN.
        default:
            *p++ = TagNull;
            break;
        }
    }
    // Nothing else has reserved space since this row, so moving free_ back makes the next row
    // begin right after this one.
    const std::size_t unused = most - static_cast<std::size_t>(p - begin);
    free_ -= unused;
    freeLeft_ += unused;
    // Only the row's start is kept; its values are found by walking the tags.
    rows_.push_back(begin);
}

void TableRows::Take(TableRows& loaded) {
    // Trims the loaded table's last block first, so the blocks taken over hold no spare room.
    loaded.Finish();
    // Replacing blocks_ frees the blocks this table held, so any pointer into its old rows stops
    // being valid.
    blocks_ = std::move(loaded.blocks_);
    blockBytes_ = std::exchange(loaded.blockBytes_, 0);
    free_ = std::exchange(loaded.free_, nullptr);
    freeLeft_ = std::exchange(loaded.freeLeft_, 0);
    rows_ = std::move(loaded.rows_);
    // A moved-from vector is valid but of unspecified content, so it is cleared to make LOADED
    // certainly empty.
    loaded.rows_.clear();
    // Indexes and offsets were built over the old rows and would point at the wrong values.
    indexes_.clear();
    offsets_.clear();
}

std::size_t TableRows::Bytes() const {
    // Counts whole blocks as allocated, including free tails, plus the row pointers, every built
    // index and every offset table; null index entries add nothing.
    std::size_t bytes = blockBytes_ + rows_.capacity() * sizeof(const unsigned char*);
    for (const auto& [key, index] : indexes_)
        if (index)
            bytes += index->Bytes();
    for (const auto& column : offsets_)
        bytes += column.capacity() * sizeof(std::uint16_t);
    return bytes;
}

const std::uint16_t* TableRows::ColumnOffsets(int column) {
    if (offsets_.empty())
        offsets_.resize(affinities_.size());
    // Each column's table is built on its own, on first request.
    std::vector<std::uint16_t>& made = offsets_[static_cast<size_t>(column)];
    // Rebuilt whenever rows were appended since it was made, walking every row with Locate, so
    // each rebuild costs rows times columns.
    if (made.size() != rows_.size()) {
        made.resize(rows_.size());
        std::vector<const unsigned char*> at(affinities_.size());
        for (size_t r = 0; r < rows_.size(); ++r) {
            Locate(static_cast<std::int64_t>(r), at.data());
            const std::ptrdiff_t offset = at[static_cast<size_t>(column)] - rows_[r];
            // A value starting 0xffff or more bytes into its row, such as one after a 70000-byte
            // blob, is marked kFar, and the caller must Locate it.
            made[r] = offset < kFar ? static_cast<std::uint16_t>(offset) : kFar;
        }
    }
    return made.data();
}

// VALUE must point at a tag written by the encoders.
void TableRows::Result(const unsigned char* p, sqlite3_context* ctx) {
    // The bytes stay where they are while the table is loaded, so SQLite need not copy them.
    switch (*p) {
    case TagNull:
        sqlite3_result_null(ctx);
        break;
    case TagInt8:
        sqlite3_result_int64(ctx, static_cast<std::int8_t>(p[1]));
        break;
    case TagInt16:
        sqlite3_result_int64(ctx, readAt<std::int16_t>(p + 1));
        break;
    case TagInt32:
        sqlite3_result_int64(ctx, readAt<std::int32_t>(p + 1));
        break;
    case TagInt64:
        sqlite3_result_int64(ctx, readAt<std::int64_t>(p + 1));
        break;
    case TagReal:
        sqlite3_result_double(ctx, readAt<double>(p + 1));
        break;
    case TagRealInt8:
        sqlite3_result_double(ctx, static_cast<std::int8_t>(p[1]));
        break;
    case TagRealInt32:
        sqlite3_result_double(ctx, readAt<std::int32_t>(p + 1));
        break;
    // Given with its length, so SQLite keeps the NUL inside as part of the text.
    case TagTextWithNul:
        sqlite3_result_text(ctx, reinterpret_cast<const char*>(p + 5),
                            static_cast<int>(readAt<std::uint32_t>(p + 1)), SQLITE_STATIC);
        break;
    case TagText:
        // Measured by SQLite, so that it knows the NUL is there and need not copy the text to add one.
        sqlite3_result_text(ctx, reinterpret_cast<const char*>(p + 5), -1, SQLITE_STATIC);
        break;
    case TagBlobShort:
        // The short blob's length is its one length byte.
        sqlite3_result_blob(ctx, p + 2, p[1], SQLITE_STATIC);
        break;
    case TagBlob:
        sqlite3_result_blob(ctx, p + 5, static_cast<int>(readAt<std::uint32_t>(p + 1)), SQLITE_STATIC);
        break;
    default:
        // Tiny text is measured by SQLite, which relies on the NUL every text form ends with.
        if (*p >= TagTextTiny)
            sqlite3_result_text(ctx, reinterpret_cast<const char*>(p + 1), -1, SQLITE_STATIC);
        else
            sqlite3_result_null(ctx);
        break;
    }
}

// AT must have room for Columns() pointers; each one points at a value's tag.
void TableRows::Locate(std::int64_t row, const unsigned char** at) const {
    const unsigned char* p = rows_[static_cast<size_t>(row)];
    const int columns = Columns();
    for (int c = 0; c < columns; ++c) {
        at[c] = p;
        // Each step skips the tag and its payload; text forms add one byte for the trailing NUL,
        // blobs have none.
        switch (*p) {
        case TagInt8:
        case TagRealInt8:
            p += 2;
            break;
        case TagInt16:
            p += 3;
            break;
        case TagInt32:
        case TagRealInt32:
            p += 5;
            break;
        case TagInt64:
        case TagReal:
            p += 9;
            break;
        case TagBlobShort:
            p += 2 + p[1];
            break;
        case TagText:
        case TagTextWithNul:
            p += 6 + readAt<std::uint32_t>(p + 1);
            break;
        case TagBlob:
            p += 5 + readAt<std::uint32_t>(p + 1);
            break;
        default:
            // Tiny text skips its tag, its length and its NUL, so "abc" advances 5; TagNull and
            // unknown tags advance 1.
            p += *p >= TagTextTiny ? 2 + (*p - TagTextTiny) : 1;
            break;
        }
    }
}

// Text and blob cells point into the block, so they last as long as the rows do.
TableRows::Cell TableRows::Decode(const unsigned char* p) {
    Cell cell;
    switch (*p) {
    case TagInt8:
        cell.type = SQLITE_INTEGER;
        cell.integer = static_cast<std::int8_t>(p[1]);
        break;
    case TagInt16:
        cell.type = SQLITE_INTEGER;
        cell.integer = readAt<std::int16_t>(p + 1);
        break;
    case TagInt32:
        cell.type = SQLITE_INTEGER;
        cell.integer = readAt<std::int32_t>(p + 1);
        break;
    case TagInt64:
        cell.type = SQLITE_INTEGER;
        cell.integer = readAt<std::int64_t>(p + 1);
        break;
    case TagReal:
        cell.type = SQLITE_FLOAT;
        cell.real = readAt<double>(p + 1);
        break;
    case TagRealInt8:
        cell.type = SQLITE_FLOAT;
        cell.real = static_cast<std::int8_t>(p[1]);
        break;
    case TagRealInt32:
        cell.type = SQLITE_FLOAT;
        cell.real = readAt<std::int32_t>(p + 1);
        break;
    case TagBlobShort:
        cell.type = SQLITE_BLOB;
        cell.size = p[1];
        cell.bytes = reinterpret_cast<const char*>(p + 2);
        break;
    case TagText:
    case TagTextWithNul:
    case TagBlob:
        // TagText, TagTextWithNul and TagBlob share one layout: tag, u32 length, bytes.
        cell.type = *p == TagBlob ? SQLITE_BLOB : SQLITE_TEXT;
        // Text holding a NUL is not marked terminated, though it ends in one, as its length cannot
        // be found by measuring.
        cell.terminated = *p == TagText;
        cell.size = static_cast<int>(readAt<std::uint32_t>(p + 1));
        cell.bytes = reinterpret_cast<const char*>(p + 5);
        break;
    default:
        // Other tags below TagTextTiny, TagNull among them, leave the default Null cell.
        if (*p >= TagTextTiny) {
            cell.type = SQLITE_TEXT;
            cell.terminated = true;
            cell.size = *p - TagTextTiny;
            cell.bytes = reinterpret_cast<const char*>(p + 1);
        }
        break;
    }
    return cell;
}

// Number keys accept only numbers and text keys only text; a value of the other class, or a blob,
// returns false, since SQLite may still call it equal by rules the hash does not follow.
bool TableRows::KeyOf(const Cell& value, Keys keys, std::uint64_t& hash, bool& nullValue) {
    nullValue = false;
    switch (value.type) {
    case SQLITE_NULL:
        nullValue = true;
        return true;
    case SQLITE_INTEGER:
        if (keys != Keys::Numbers)
            return false;
        // The integer is taken as a double, so 5 and 5.0 get one key.
        hash = numberKey(static_cast<double>(value.integer));
        return true;
    case SQLITE_FLOAT:
        if (keys != Keys::Numbers)
            return false;
        hash = numberKey(value.real);
        return true;
    // BinaryText hashes code points as stored; FoldedText folds them first.
    case SQLITE_TEXT:
        if (keys == Keys::Numbers)
            return false;
        return textKey(reinterpret_cast<const unsigned char*>(value.bytes), value.size,
                       keys == Keys::FoldedText, hash);
    default:
        return false;
    }
}

bool TableRows::NumberOf(sqlite3_value* text, Cell& number) {
    // A copy, as reading it as a number may change the value SQLite handed over.
    sqlite3_value* value = sqlite3_value_dup(text);
    // A failed copy counts as text, so the call reports no number.
    const int type = value ? sqlite3_value_numeric_type(value) : SQLITE_TEXT;
    if (type == SQLITE_INTEGER) {
        number.type = SQLITE_INTEGER;
        number.integer = sqlite3_value_int64(value);
    } else if (type == SQLITE_FLOAT) {
        number.type = SQLITE_FLOAT;
        number.real = sqlite3_value_double(value);
    }
    sqlite3_value_free(value);
    // On false NUMBER is left untouched.
    return type == SQLITE_INTEGER || type == SQLITE_FLOAT;
}

double TableRows::RowsPerKey(int column, Keys keys) const {
    const auto found = indexes_.find(indexSlot(column, keys));
    // -1 means no index has been built for this column and key kind yet.
    if (found == indexes_.end())
        return -1;
    // A column that cannot be keyed is scanned for every look-up.
    return found->second ? found->second->RowsPerKey() : static_cast<double>(Rows());
}

// Both outcomes are cached: the map entry is created null before building, so a build that gives
// up leaves a null entry and later calls return null at once.
const TableRows::Index* TableRows::IndexOn(int column, Keys keys) {
    const int slot = indexSlot(column, keys);
    if (const auto found = indexes_.find(slot); found != indexes_.end())
        return found->second.get();
    std::unique_ptr<Index>& made = indexes_[slot];
    const std::size_t n = rows_.size();
    // Row numbers must stay below kNone, which marks the end of a chain.
    if (n >= Index::kNone)
        return nullptr;
    auto index = std::make_unique<Index>();
    // A power of two at least twice the rows, and at least 16, so masking picks the bucket: 1000
    // rows get 2048 buckets and mask 2047.
    std::size_t buckets = 16;
    while (buckets < n * 2)
        buckets *= 2;
    index->mask_ = buckets - 1;
    index->head_.assign(buckets, Index::kNone);
    index->next_.assign(n, Index::kNone);
    index->hash_.assign(n, 0);
    std::vector<const unsigned char*> at(static_cast<size_t>(Columns()));
    std::size_t keyed = 0, distinct = 0;
    // Backwards, so that each chain lists its rows in row order.
    for (std::size_t r = n; r-- > 0;) {
        // Each row is walked from its start, so building costs rows times columns.
        Locate(static_cast<std::int64_t>(r), at.data());
        const Cell cell = Decode(at[static_cast<size_t>(column)]);
        std::uint64_t hash = 0;
        bool nullValue = false;
        if (!KeyOf(cell, keys, hash, nullValue)) {
            // A value that may equal a key by other rules than these (text in a numeric column, text
            // that is not valid UTF-8): only scanning is safe. Blobs equal no number nor text.
            if (cell.type == SQLITE_BLOB)
                continue;
            // One value that cannot be keyed makes the whole column unusable, and the null entry
            // stays cached.
            return nullptr;
        }
        // Null rows join no chain, as Null equals nothing.
        if (nullValue)
            continue;
        // Distinct counts non-empty buckets, so keys colliding in one bucket count once.
        const std::uint64_t bucket = hash & index->mask_;
        if (index->head_[bucket] == Index::kNone)
            ++distinct;
        index->next_[r] = index->head_[bucket];
        index->head_[bucket] = static_cast<std::uint32_t>(r);
        // Only the low 32 bits are kept, which matching compares.
        index->hash_[r] = static_cast<std::uint32_t>(hash);
        ++keyed;
    }
    // 600 keyed rows spread over 200 buckets give 3.0; an index with no keyed rows reports 1.
    index->rowsPerKey_ = distinct > 0 ? static_cast<double>(keyed) / static_cast<double>(distinct) : 1.0;
    made = std::move(index);
    return made.get();
}
