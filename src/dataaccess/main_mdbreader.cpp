// quillwort-mdbreader FILE: reads an Access file with libmdb and streams its catalog and table rows to
// the program (see MdbReaderProtocol.h). libmdb reads untrusted bytes and can crash or loop on damaged
// files, so it runs here, in a child process that the program can end.

#include "dataaccess/AccessDate.h"
#include "dataaccess/MdbReaderChecks.h"
#include "dataaccess/MdbReaderEntry.h"
#include "dataaccess/MdbReaderProtocol.h"

// glib first: mdbtools.h includes it inside extern "C", where its C++ parts do not compile.
#include <glib.h>
#include <mdbtools.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <malloc.h>
#include <map>
#include <memory>
#include <new>
#include <poll.h>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>
#include <vector>

using namespace mdbreader;

// Sanitizer builds reserve far more address space than they use, so they run without a memory limit.
#if defined(__SANITIZE_ADDRESS__)
#define QW_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QW_SANITIZED 1
#endif
#endif

namespace {

// Writes no larger than the pipe holds, so the reader seldom waits for the program to read.
constexpr size_t kFlushBytes = 64 * 1024;
constexpr size_t kLastFlushBytes = 8 * 1024;
constexpr std::uint32_t kRowsPerFrame = MaxRowsPerFrame;
constexpr std::uint32_t kFirstRowsPerFrame = 32;
// Heap made ready while the reader waits (about what loading a table of many columns uses), in pieces
// short enough not to delay a request.
constexpr size_t kWarmHeapBytes = 1 << 20;
constexpr size_t kWarmPieceBytes = 64 << 10;

// The protocol's own descriptor: libmdb prints diagnostics on stdout, which must not reach the stream.
int g_out = STDOUT_FILENO;

class Writer {
public:
    void u8(std::uint8_t v) { *grow(1) = static_cast<char>(v); }
    void u16(std::uint16_t v) { put(v); }
    void u32(std::uint32_t v) { put(v); }
    void u64(std::uint64_t v) { put(v); }
    void str(const char* s, size_t n) {
        u32(static_cast<std::uint32_t>(n));
        raw(s, n);
    }
    void str(const char* s) { str(s, std::strlen(s)); }
    void raw(const void* p, size_t n) {
        if (n > 0)
            std::memcpy(grow(n), p, n);
    }
    // Drops what was gathered after the first SIZE bytes.
    void truncate(size_t size) { size_ = std::min(size_, size); }
    // Writes the bytes gathered as they are (frames built whole by the caller).
    void sendRaw() {
        writeAll(buf_.data(), size_);
        size_ = 0;
    }
    // A place to write many values at, kept by the caller in locals: stores through a char pointer may
    // alias the writer's own fields, which the compiler would otherwise load again after each value.
    struct Cursor {
        char* at;
        char* end;
    };
    Cursor cursor() { return {buf_.data() + size_, buf_.data() + buf_.size()}; }
    void commit(const Cursor& c) { size_ = static_cast<size_t>(c.at - buf_.data()); }
    // Room for N more bytes at the cursor.
    void room(Cursor& c, size_t n) {
        if (static_cast<size_t>(c.end - c.at) < n) [[unlikely]] {
            commit(c);
            more(n);
            c = cursor();
        }
    }
    // Overwrites the u32 at `at`, written before as a place holder.
    void patchU32(size_t at, std::uint32_t v) { std::memcpy(buf_.data() + at, &v, sizeof v); }
    size_t size() const { return size_; }
    const char* data() const { return buf_.data(); }
    // Room for N bytes gathered, made before they come.
    void reserve(size_t n) {
        if (buf_.size() < n)
            buf_.resize(n);
    }

    // Sends the bytes gathered as one frame of `kind`, after every frame gathered for the program
    // before it (see g_stream).
    void sendFrame(std::uint8_t kind);

private:
    static void writeAll(const char* p, size_t n) {
        while (n > 0) {
            const ssize_t w = ::write(g_out, p, n);
            if (w < 0) {
                if (errno == EINTR)
                    continue;
                std::_Exit(3); // the program has gone
            }
            p += w;
            n -= static_cast<size_t>(w);
        }
    }
    // Room for N more bytes, handed out; values of a known size are copied in place.
    [[gnu::always_inline]] char* grow(size_t n) {
        if (size_ + n > buf_.size()) [[unlikely]]
            more(n);
        char* at = buf_.data() + size_;
        size_ += n;
        return at;
    }
    [[gnu::noinline]] void more(size_t n) { buf_.resize(std::max(buf_.size() * 2, size_ + n + 4096)); }
    template <class T> void put(T v) { std::memcpy(grow(sizeof v), &v, sizeof v); }

    std::string buf_;
    size_t size_ = 0;
};

// Every frame goes to the program through this one buffer, in order. Each write wakes the program, which
// costs more than the bytes: so the rows of a table go out in large writes, and the end of an answer
// (its last rows, its warnings, its end) in one, held back while the program has asked for more, so
// that small tables share writes with the next.
Writer g_stream;
// Bytes of g_stream that are whole frames: written first by last words, so that no frame gathered before
// a crash is lost.
size_t g_whole = 0;
// While set, frames are gathered without being written.
bool g_holdFrames = false;

void flushStream() {
    if (g_stream.size() > 0)
        g_stream.sendRaw();
    g_whole = 0;
}

void Writer::sendFrame(std::uint8_t kind) {
    g_stream.u8(kind);
    g_stream.u32(static_cast<std::uint32_t>(size_));
    g_stream.raw(buf_.data(), size_);
    g_whole = g_stream.size();
    size_ = 0;
    if (!g_holdFrames)
        flushStream();
}

bool readAll(void* p, size_t n) {
    auto* c = static_cast<char*>(p);
    while (n > 0) {
        const ssize_t r = ::read(STDIN_FILENO, c, n);
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            return false;
        c += r;
        n -= static_cast<size_t>(r);
    }
    return true;
}

void sendError(const std::string& message) {
    Writer w;
    w.str(message.data(), message.size());
    w.sendFrame(FrameError);
}

void sendWarning(const std::string& table, const std::string& message) {
    Writer w;
    w.str(table.data(), table.size());
    w.str(message.data(), message.size());
    w.sendFrame(FrameWarning);
}

// "1 row", "2 rows".
std::string counted(std::uint64_t n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

// What the reader is reading, for the last words of a reader that crashes or runs out of memory:
// frames built beforehand, since a signal handler may not allocate.
std::string g_crashFrame;
std::string g_memoryFrame;
std::uint64_t g_memoryLimit = 0;

std::string fatalFrame(const std::string& message) {
    std::string frame(1, static_cast<char>(FrameFatal));
    const auto len = static_cast<std::uint32_t>(message.size() + 4);
    frame.append(reinterpret_cast<const char*>(&len), sizeof len);
    const auto n = static_cast<std::uint32_t>(message.size());
    frame.append(reinterpret_cast<const char*>(&n), sizeof n);
    frame.append(message);
    return frame;
}

void setReading(const std::string& table) {
    const std::string where = table.empty() ? std::string("its catalog") : "table \"" + table + "\"";
    g_crashFrame = fatalFrame("the reader crashed; it stopped on damaged data in " + where);
    g_memoryFrame = fatalFrame("the file is damaged: reading " + where + " needed more than the " +
                               std::to_string(g_memoryLimit >> 20) +
                               " MB of memory that a file of this size can need, and was stopped");
}

void lastWords(const std::string& frame, int status) {
    for (const std::string_view part :
         {std::string_view(g_stream.data(), std::min(g_whole, g_stream.size())), std::string_view(frame)}) {
        const char* p = part.data();
        size_t n = part.size();
        while (n > 0) {
            const ssize_t w = ::write(g_out, p, n);
            if (w <= 0)
                ::_exit(status);
            p += w;
            n -= static_cast<size_t>(w);
        }
    }
    ::_exit(status);
}

extern "C" void onCrash(int) {
    lastWords(g_crashFrame, 4);
}

// glib ends the process through an error-level message when an allocation fails.
void onGlibMessage(const gchar*, GLogLevelFlags level, const gchar*, gpointer) {
    if (level & G_LOG_LEVEL_ERROR)
        lastWords(g_memoryFrame, 5);
}

void installLastWords() {
    static char altStack[64 * 1024];
    stack_t ss{};
    ss.ss_sp = altStack;
    ss.ss_size = sizeof altStack;
    sigaltstack(&ss, nullptr);
    struct sigaction sa {};
    sa.sa_handler = onCrash;
    sa.sa_flags = SA_ONSTACK | SA_RESETHAND;
    sigemptyset(&sa.sa_mask);
    for (int sig : {SIGSEGV, SIGBUS, SIGABRT, SIGFPE, SIGILL})
        sigaction(sig, &sa, nullptr);
    g_log_set_default_handler(onGlibMessage, nullptr);
    g_log_set_handler("GLib", static_cast<GLogLevelFlags>(G_LOG_LEVEL_ERROR | G_LOG_FLAG_FATAL),
                      onGlibMessage, nullptr);
}

// Test hook: crash or hang when asked for `what`.
void maybeFault(const std::string& what) {
    const char* fault = std::getenv(FaultVariable);
    if (!fault)
        return;
    const std::string asked(fault);
    const size_t colon = asked.find(':');
    if (colon == std::string::npos)
        return;
    const std::string mode = asked.substr(0, colon);
    const std::string target = asked.substr(colon + 1);
    if (target != what && !(target == "*" && what != "#catalog"))
        return;
    if (mode == "crash")
        std::raise(SIGSEGV);
    if (mode == "hang")
        for (;;)
            ::pause();
    if (mode == "progress")
        for (;;) {
            Writer progress;
            progress.u64(0);
            progress.u64(1);
            progress.sendFrame(FrameProgress);
            ::usleep(20000);
        }
    if (mode == "alloc")
        for (;;) {
            // As libmdb allocates: through glib, which gives up when the limit is reached.
            auto* block = static_cast<char*>(g_malloc(256u << 20));
            block[0] = 1;
        }
    if (mode == "bigframe") {
        std::string header(1, static_cast<char>(FrameRows));
        const std::uint32_t len = 0xfffffff0u;
        header.append(reinterpret_cast<const char*>(&len), sizeof len);
        lastWords(header + std::string(64, '\0'), 0);
    }
}

bool readsRaw(const MdbColumn* col) {
    switch (col->col_type) {
    case MDB_BYTE:
    case MDB_INT:
    case MDB_LONGINT:
    case MDB_COMPLEX:
    case MDB_MONEY:
    case MDB_FLOAT:
    case MDB_DOUBLE:
    case MDB_DATETIME:
        return true;
    default:
        return false;
    }
}

template <class T> [[gnu::always_inline]] inline char* put(char* at, T v) {
    std::memcpy(at, &v, sizeof v);
    return at + sizeof v;
}

[[gnu::always_inline]] inline char* putTagged(char* at, Value tag, double v) {
    *at = static_cast<char>(tag);
    return put(at + 1, v);
}

[[gnu::always_inline]] inline char* putInt32(char* at, std::int32_t v) {
    *at = static_cast<char>(ValueInt32);
    return put(at + 1, v);
}

// A text or blob: its tag, its u32 length, its bytes.
[[gnu::always_inline]] inline char* putBytes(char* at, Value tag, const void* bytes, size_t n) {
    *at = static_cast<char>(tag);
    at = put(at + 1, static_cast<std::uint32_t>(n));
    std::memcpy(at, bytes, n);
    return at + n;
}

// Text in its short form where its length fits a byte.
[[gnu::always_inline]] inline char* putText(char* at, const char* text, size_t n) {
    if (n > 0xff)
        return putBytes(at, ValueText, text, n);
    at[0] = static_cast<char>(ValueShortText);
    at[1] = static_cast<char>(n);
    std::memcpy(at + 2, text, n);
    return at + 2 + n;
}

// Room a fixed-size number takes at most, written by writeFixed: a tag and 8 bytes.
constexpr size_t kFixedRoom = 1 + 8;

// Writes a fixed-size number of the current row from its stored bytes at AT (with kFixedRoom bytes of
// room), moving AT past it; Null when absent or malformed. False when a value was there but could not be
// decoded.
[[gnu::always_inline]] inline bool writeFixed(MdbHandle* mdb, const MdbColumn* col, int type, char*& at) {
    int size = 0;
    switch (type) {
    case MDB_BYTE:
        size = 1;
        break;
    case MDB_INT:
        size = 2;
        break;
    case MDB_LONGINT:
    case MDB_COMPLEX:
    case MDB_FLOAT:
        size = 4;
        break;
    default:
        size = 8;
        break;
    }
    const int start = col->cur_value_start;
    if (col->cur_value_len != size || start < 0 || start + size > static_cast<int>(sizeof mdb->pg_buf)) {
        *at++ = static_cast<char>(ValueNull);
        return col->cur_value_len == 0;
    }
    const unsigned char* p = mdb->pg_buf + start;
    switch (type) {
    case MDB_BYTE:
        at = putInt32(at, p[0]);
        return true;
    case MDB_INT: {
        std::int16_t v;
        std::memcpy(&v, p, sizeof v);
        at = putInt32(at, v);
        return true;
    }
    case MDB_LONGINT:
    case MDB_COMPLEX: {
        std::int32_t v;
        std::memcpy(&v, p, sizeof v);
        at = putInt32(at, v);
        return true;
    }
    case MDB_MONEY: {
        std::int64_t v; // ten-thousandths
        std::memcpy(&v, p, sizeof v);
        at = putTagged(at, ValueReal, static_cast<double>(v) / 10000.0);
        return true;
    }
    case MDB_FLOAT: {
        float v;
        std::memcpy(&v, p, sizeof v);
        // Exactly, as Jet widens a Single in expressions; the program shows it to seven digits.
        at = putTagged(at, ValueReal, static_cast<double>(v));
        return true;
    }
    case MDB_DOUBLE: {
        double v;
        std::memcpy(&v, p, sizeof v);
        at = putTagged(at, ValueReal, v);
        return true;
    }
    default: { // date/time, as stored: the program writes its text
        double v;
        std::memcpy(&v, p, sizeof v);
        if (accessdate::InRange(v)) {
            at = putTagged(at, ValueDate, v);
            return true;
        }
        *at++ = static_cast<char>(ValueNull);
        return false;
    }
    }
}

// A memo whose text may not fit the bind size is converted again with room for all of it. True when
// it was (the value is then written to `out`).
bool longMemo(MdbHandle* mdb, MdbColumn* col, size_t bindSize, Writer& out) {
    constexpr int memoHeader = 12;
    if (col->cur_value_len < memoHeader || col->cur_value_start < 0 ||
        col->cur_value_start + memoHeader > static_cast<int>(sizeof mdb->pg_buf))
        return false;
    const size_t stored = static_cast<size_t>(mdb_get_int32(mdb->pg_buf, col->cur_value_start)) & 0x3fffffff;
    // UTF-8 takes at most three bytes per stored byte.
    const size_t room = stored * 3 + 16;
    if (room <= bindSize)
        return false;
    mdb_set_bind_size(mdb, std::min<size_t>(room, 1u << 30));
    char* text = mdb_col_to_string(mdb, mdb->pg_buf, col->cur_value_start, MDB_MEMO, col->cur_value_len);
    mdb_set_bind_size(mdb, bindSize);
    if (!text)
        return false;
    out.u8(ValueText);
    out.str(text, std::strlen(text));
    g_free(text);
    return true;
}

// The file's pages as stored, for the checks against its own redundancy (MdbReaderChecks.h).
std::unique_ptr<PageSource> g_pages;

// Table definitions read for the catalog, kept for reading the rows.
std::map<std::string, MdbTableDef*> g_definitions;

// What a table's load needs before its rows, made ready while the reader waits for a request: the check
// of the pages its rows are listed on, and its index check, which reads the definition again.
struct Prepared {
    std::string pagesWarning;
    std::unique_ptr<IndexCheck> index;
};
std::map<std::string, Prepared> g_prepared;
// User tables, in catalog order, whose loads may be made ready; the next one to make ready.
std::vector<std::string> g_toPrepare;
size_t g_nextToPrepare = 0;

// User tables, or with `system` the MSys tables (saved queries and database properties live there)
// and the hidden f_..._ tables holding the values of attachment and multi-value fields.
MdbCatalogEntry* findTable(MdbHandle* mdb, const std::string& name, bool system = false) {
    if (system && name.compare(0, 4, "MSys") != 0 && name.compare(0, 2, "f_") != 0)
        return nullptr;
    for (unsigned i = 0; i < mdb->num_catalog; ++i) {
        auto* entry = static_cast<MdbCatalogEntry*>(g_ptr_array_index(mdb->catalog, i));
        if (entry->object_type == MDB_TABLE && mdb_is_user_table(entry) != system &&
            name == entry->object_name)
            return entry;
    }
    return nullptr;
}

// The checks of every row read against the file's own redundancy (MdbReaderChecks.h), counted: its long
// values, its page's row table, its own layout.
struct RowChecks {
    std::uint64_t badLongValues = 0;
    std::uint64_t badPages = 0;
    std::uint64_t badRows = 0;
    std::uint32_t lastPage = 0;
    // The memo and OLE columns, found at the first row.
    std::vector<size_t> longColumns;
    bool columnsFound = false;

    // The row libmdb has just fetched, before converting a long value moves its pages.
    void add(MdbHandle* mdb, MdbTableDef* table, const std::vector<MdbColumn*>& cols,
             const std::vector<int>& lens) {
        if (!columnsFound) {
            for (size_t c = 0; c < cols.size(); ++c)
                if (cols[c]->col_type == MDB_MEMO || cols[c]->col_type == MDB_OLE)
                    longColumns.push_back(c);
            columnsFound = true;
        }
        for (const size_t c : longColumns) {
            const MdbColumn* col = cols[c];
            if (lens[c] > 0 && col->cur_value_start >= 0 &&
                col->cur_value_start + col->cur_value_len <= static_cast<int>(sizeof mdb->pg_buf) &&
                !SoundLongValue(*g_pages, mdb->pg_buf + col->cur_value_start, col->cur_value_len))
                ++badLongValues;
        }
        if (table->cur_phys_pg != lastPage) {
            lastPage = table->cur_phys_pg;
            if (!SoundDataPage(*g_pages, lastPage))
                ++badPages;
        }
        if (!SoundRow(*g_pages, table, table->cur_phys_pg, table->cur_row > 0 ? table->cur_row - 1 : 0))
            ++badRows;
    }
};

// Reads the catalog (the tables MSysObjects lists) in one pass of our own, instead of libmdb's
// mdb_read_catalog: that one also parses every object's property list, which nothing here uses and
// which is most of its cost. The same pass checks MSysObjects against itself: the rows it says it holds
// against those read (fewer means entries, and perhaps tables, were lost to damage), and its index of
// names (by parent and name) against the names read, where a changed letter of a name shows, and each
// of its rows as a table's rows are checked. False when MSysObjects itself cannot be read.
bool readCatalog(MdbHandle* mdb) {
    MdbCatalogEntry own{};
    own.mdb = mdb;
    std::strcpy(own.object_name, "MSysObjects");
    own.object_type = MDB_TABLE;
    own.table_pg = 2;
    MdbTableDef* table = mdb_read_table(&own);
    if (!table)
        return false;
    const unsigned ncols = mdb_read_columns(table) && table->columns ? table->columns->len : 0;
    // Every text column is bound, for the index check; the numbers the catalog needs are bound as text,
    // as libmdb reads them.
    std::vector<std::unique_ptr<char[]>> bound(ncols);
    std::vector<int> lens(ncols, 0);
    std::vector<const char*> text(ncols, nullptr);
    std::vector<MdbColumn*> cols(ncols);
    int nameAt = -1, idAt = -1, typeAt = -1, flagsAt = -1;
    for (unsigned c = 0; c < ncols; ++c) {
        auto* col = cols[c] = static_cast<MdbColumn*>(g_ptr_array_index(table->columns, c));
        int* at = std::strcmp(col->name, "Name") == 0    ? &nameAt
                  : std::strcmp(col->name, "Id") == 0    ? &idAt
                  : std::strcmp(col->name, "Type") == 0  ? &typeAt
                  : std::strcmp(col->name, "Flags") == 0 ? &flagsAt
                                                         : nullptr;
        if (!at && col->col_type != MDB_TEXT && col->col_type != MDB_MEMO && col->col_type != MDB_OLE)
            continue;
        if (at)
            *at = static_cast<int>(c);
        bound[c].reset(new char[MDB_BIND_SIZE + 1]);
        bound[c][0] = '\0';
        mdb_bind_column(table, static_cast<int>(c + 1), bound[c].get(), &lens[c]);
    }
    if (nameAt < 0 || idAt < 0 || typeAt < 0 || flagsAt < 0) {
        mdb_free_tabledef(table);
        return false;
    }
    mdb_free_catalog(mdb);
    mdb->catalog = g_ptr_array_new();
    mdb->num_catalog = 0;
    const std::uint64_t stored = table->num_rows;
    std::uint64_t read = 0;
    IndexCheck index(*g_pages, mdb, table);
    std::vector<std::string> names;
    RowChecks checks;
    auto value = [&](int c) {
        return lens[static_cast<size_t>(c)] > 0 ? bound[static_cast<size_t>(c)].get() : "";
    };
    mdb_rewind_table(table);
    while (read <= stored && mdb_fetch_row(table)) {
        ++read;
        checks.add(mdb, table, cols, lens);
        for (unsigned c = 0; c < ncols; ++c)
            text[c] = bound[c] && lens[c] > 0 && cols[c]->col_type == MDB_TEXT ? bound[c].get() : nullptr;
        if (index.active()) {
            index.addRow(text);
            names.emplace_back(text[nameAt] ? text[nameAt] : "");
        }
        const int type = std::atoi(value(typeAt));
        if (type != MDB_TABLE)
            continue;
        auto* entry = static_cast<MdbCatalogEntry*>(g_malloc0(sizeof(MdbCatalogEntry)));
        entry->mdb = mdb;
        std::snprintf(entry->object_name, sizeof entry->object_name, "%s", value(nameAt));
        entry->object_type = type & 0x7f;
        entry->table_pg = static_cast<unsigned long>(std::atol(value(idAt))) & 0x00ffffff;
        entry->flags = static_cast<int>(std::atol(value(flagsAt)));
        g_ptr_array_add(mdb->catalog, entry);
    }
    mdb->num_catalog = mdb->catalog->len;
    // Before the definition goes: the check reads its columns.
    const IndexCheck::Result result = index.active() ? index.finish() : IndexCheck::Result{};
    mdb_free_tabledef(table);
    if (read != stored)
        sendWarning("", "the catalog says it holds " + std::to_string(stored) + " entries, " +
                            std::to_string(read) + " could be read; tables may be missing from the list");
    if (const std::uint64_t bad = checks.badLongValues + checks.badPages + checks.badRows; bad > 0)
        sendWarning("", counted(bad, "row or page of the catalog is", "rows or pages of the catalog are") +
                            " laid out wrongly; tables may be missing from the list or named wrongly");
    if (result.mismatchedRows.empty() && result.strayEntries == 0)
        return true;
    sendWarning("",
                counted(result.mismatchedRows.size() + result.strayEntries, "catalog entry does",
                        "catalog entries do") +
                    " not match the catalog's index; tables may be missing from the list or named wrongly");
    for (const std::uint64_t r : result.mismatchedRows)
        if (r < names.size() && findTable(mdb, names[r]))
            sendWarning(names[r],
                        "its entry in the catalog does not match the catalog's index; its name may be "
                        "damaged");
    return true;
}

void writeColumns(MdbHandle* mdb, MdbCatalogEntry* entry, MdbTableDef* table, Writer& w) {
    w.str(entry->object_name);
    w.u64(table->num_rows);
    // The column array, not the stored count: in a damaged file they can disagree.
    const unsigned ncols = std::min<unsigned>(table->columns->len, 0xffff);
    w.u16(static_cast<std::uint16_t>(ncols));
    for (unsigned c = 0; c < ncols; ++c) {
        auto* col = static_cast<MdbColumn*>(g_ptr_array_index(table->columns, c));
        w.str(col->name);
        w.u8(static_cast<std::uint8_t>(col->col_type));
        w.u8(col->is_long_auto ? ColumnAutoNumber : 0);
        int size = col->col_size;
        if (col->col_type == MDB_TEXT && mdb->f->jet_version != MDB_VER_JET3)
            size /= 2; // stored as UCS-2
        w.u32(static_cast<std::uint32_t>(size));
    }
}

void sendCatalog(MdbHandle* mdb) {
    setReading("");
    // Made from the definitions read before; these are read again.
    g_prepared.clear();
    g_toPrepare.clear();
    g_nextToPrepare = 0;
    maybeFault("#catalog");
    Writer w;
    std::vector<MdbCatalogEntry*> tables;
    for (unsigned i = 0; i < mdb->num_catalog; ++i) {
        auto* entry = static_cast<MdbCatalogEntry*>(g_ptr_array_index(mdb->catalog, i));
        if (entry->object_type == MDB_TABLE && mdb_is_user_table(entry))
            tables.push_back(entry);
    }
    // Access keeps the MSys names for its own tables, which the catalog flags as system tables: one
    // listed as a user table had its flags damaged.
    for (MdbCatalogEntry* entry : tables)
        if (std::strncmp(entry->object_name, "MSys", 4) == 0)
            sendWarning(entry->object_name,
                        "the catalog lists this system table as a user table; the catalog "
                        "may be damaged");
    w.u32(static_cast<std::uint32_t>(tables.size()));
    std::uint64_t done = 0;
    timespec lastBeat{};
    clock_gettime(CLOCK_MONOTONIC, &lastBeat);
    for (MdbCatalogEntry* entry : tables) {
        // A heartbeat for files with very many tables, at most every 100 ms: one per table would
        // wake the program for each.
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC, &now);
        if ((now.tv_sec - lastBeat.tv_sec) * 1000 + (now.tv_nsec - lastBeat.tv_nsec) / 1000000 >= 100) {
            lastBeat = now;
            Writer progress;
            progress.u64(done);
            progress.u64(tables.size());
            progress.sendFrame(FrameProgress);
        }
        ++done;
        setReading(entry->object_name);
        MdbTableDef* table = mdb_read_table(entry);
        if (!table || !mdb_read_columns(table)) {
            if (table)
                mdb_free_tabledef(table);
            // Listed without columns: the other tables still open.
            sendWarning(entry->object_name, "its definition cannot be read");
            w.str(entry->object_name);
            w.u64(0);
            w.u16(0);
            continue;
        }
        writeColumns(mdb, entry, table, w);
        g_definitions[entry->object_name] = table;
        g_toPrepare.emplace_back(entry->object_name);
    }
    setReading("");
    w.sendFrame(FrameCatalog);
}

// The pages the table's usage map lists for its rows must be data pages that name this table; libmdb
// skips any other without a word. The warning to give, or empty.
std::string checkDataPages(MdbHandle* mdb, MdbTableDef* table) {
    if (!table->usage_map || !table->entry)
        return {};
    unsigned listed = 0, wrong = 0;
    gint32 pg = 0;
    for (int guard = 0; guard < 1 << 22; ++guard) {
        pg = mdb_map_find_next(mdb, table->usage_map, static_cast<unsigned>(table->map_sz),
                               static_cast<guint32>(pg));
        if (pg <= 0)
            break;
        ++listed;
        // From the mapped file where there is one: libmdb reads each of these pages again for the rows.
        const unsigned char* page = nullptr;
        if (g_pages->mapped())
            page = g_pages->page(static_cast<std::uint32_t>(pg));
        else if (mdb_read_alt_pg(mdb, static_cast<unsigned long>(pg)) == mdb->fmt->pg_size)
            page = mdb->alt_pg_buf;
        if (!page || page[0] != MDB_PAGE_DATA ||
            static_cast<unsigned long>(mdb_get_int32(const_cast<unsigned char*>(page), 4)) !=
                table->entry->table_pg)
            ++wrong;
    }
    if (wrong == 0)
        return {};
    return std::to_string(wrong) + " of the " + std::to_string(listed) +
           " pages listed for its rows are not data pages of this table";
}

Prepared prepare(MdbHandle* mdb, MdbTableDef* table) {
    Prepared ready;
    ready.pagesWarning = checkDataPages(mdb, table);
    ready.index = std::make_unique<IndexCheck>(*g_pages, mdb, table);
    return ready;
}

// True when a request is waiting (or the program has gone), so that nothing else should be started.
bool requestWaiting() {
    pollfd in{STDIN_FILENO, POLLIN, 0};
    return ::poll(&in, 1, 0) != 0;
}

// Heap the loads will use, touched while the reader waits (each new page costs a fault) a piece at a
// time, and kept: the heap is not trimmed, so what a load allocates comes from pages already there.
char* g_warm = nullptr;
size_t g_warmed = 0;

// Gives back the block touched so far, so that what comes next is allocated in it.
void stopWarming() {
    if (!g_warm)
        return;
    // The writes are not to be dropped: the block is looked at before it goes.
    asm volatile("" : : "r"(g_warm) : "memory");
    std::free(g_warm);
    g_warm = nullptr;
    g_warmed = kWarmHeapBytes;
}

// One more piece; false once all are done.
bool warmHeap() {
    if (g_warmed >= kWarmHeapBytes)
        return false;
    if (!g_warm)
        g_warm = static_cast<char*>(std::malloc(kWarmHeapBytes));
    if (!g_warm) {
        g_warmed = kWarmHeapBytes;
        return false;
    }
    std::memset(g_warm + g_warmed, 0, kWarmPieceBytes);
    g_warmed += kWarmPieceBytes;
    if (g_warmed >= kWarmHeapBytes)
        stopWarming();
    return true;
}

// Makes the next table's load ready unless a request is waiting; false when there is none left to make
// ready, or a request waits. Once all are ready, nothing is asked of the system.
bool prepareNext(MdbHandle* mdb) {
    // First the room the rows are gathered in, which would otherwise grow during the first load.
    if (g_nextToPrepare == 0 && !g_toPrepare.empty() && !requestWaiting())
        g_stream.reserve(2 * kFlushBytes);
    while (g_nextToPrepare < g_toPrepare.size() && !requestWaiting()) {
        const std::string& name = g_toPrepare[g_nextToPrepare++];
        const auto known = g_definitions.find(name);
        if (known == g_definitions.end() || g_prepared.count(name))
            continue;
        // Named for the last words: a crash here is on damaged data of this table.
        setReading(name);
        g_prepared[name] = prepare(mdb, known->second);
        setReading("");
        return true;
    }
    return !requestWaiting() && warmHeap();
}

// Text that holds the replacement character was not decoded from sound data. (Control characters are
// no sign: Access stores them as typed, and sound files hold them.)
bool garbledText(const char* s, size_t n) {
    for (const char* end = s + n; n >= 3;) {
        const auto* at = static_cast<const char*>(std::memchr(s, 0xef, n - 2));
        if (!at)
            return false;
        if (static_cast<unsigned char>(at[1]) == 0xbf && static_cast<unsigned char>(at[2]) == 0xbd)
            return true;
        s = at + 1;
        n = static_cast<size_t>(end - s);
    }
    return false;
}

void sendTable(MdbHandle* mdb, const std::string& name, bool system = false) {
    MdbCatalogEntry* entry = findTable(mdb, name, system);
    if (!entry) {
        sendError("there is no table \"" + name + "\"");
        return;
    }
    setReading(name);
    maybeFault(name);
    // The definition read for the catalog, else a fresh one.
    const auto known = g_definitions.find(name);
    const bool cached = known != g_definitions.end();
    MdbTableDef* table = cached ? known->second : mdb_read_table(entry);
    if (!table || (!cached && !mdb_read_columns(table))) {
        if (table)
            mdb_free_tabledef(table);
        sendError("the definition of table \"" + name + "\" cannot be read");
        return;
    }
    if (system) {
        Writer head;
        head.u32(1);
        writeColumns(mdb, entry, table, head);
        head.sendFrame(FrameCatalog);
    }
    const unsigned ncols = std::min<unsigned>(table->columns->len, 0xffff);
    std::vector<MdbColumn*> cols(ncols);
    for (unsigned c = 0; c < ncols; ++c)
        cols[c] = static_cast<MdbColumn*>(g_ptr_array_index(table->columns, c));
    // libmdb converts each memo into a fresh buffer of the bind size, so a large bind size costs on every
    // row; memos too long for it are converted again on their own (see longMemo).
    const size_t bindSize = MDB_BIND_SIZE;
    mdb_set_bind_size(mdb, bindSize);
    std::vector<std::unique_ptr<char[]>> bound(ncols);
    std::vector<int> lens(ncols, 0);
    for (unsigned c = 0; c < ncols; ++c) {
        bound[c].reset(new char[bindSize + 1]);
        bound[c][0] = '\0';
        // Fixed-size numbers are taken from the row as stored: libmdb's text for them (money above all)
        // costs more than the whole rest of the scan.
        mdb_bind_column(table, static_cast<int>(c + 1), readsRaw(cols[c]) ? nullptr : bound[c].get(),
                        &lens[c]);
    }
    // Made ready while the reader waited, where it was; from the definition the catalog read.
    Prepared ready;
    if (const auto made = g_prepared.find(name); cached && made != g_prepared.end()) {
        ready = std::move(made->second);
        g_prepared.erase(made);
    } else {
        ready = prepare(mdb, table);
    }
    if (!ready.pagesWarning.empty())
        sendWarning(name, ready.pagesWarning);
    IndexCheck& index = *ready.index;
    std::vector<const char*> text(ncols, nullptr);
    // The columns' types at hand in one place, not each in its column's definition.
    std::vector<int> types(ncols);
    for (unsigned c = 0; c < ncols; ++c)
        types[c] = cols[c]->col_type;
    RowChecks checks;
    mdb_rewind_table(table);

    const std::uint64_t expected = table->num_rows;
    // A damaged page map can make the scan go round for ever.
    const std::uint64_t limit = expected * 4 + 100000;
    std::uint64_t done = 0;
    std::uint64_t garbled = 0;
    std::uint64_t undecodable = 0;
    std::uint32_t inBatch = 0;
    // Whole frames are gathered and written together, so the program is woken once for several. The
    // first write is small, so that the program starts on the rows while more are read, unless the end
    // of the last answer waits to go with them.
    Writer& batch = g_stream;
    // Made at once where it was not made while the reader waited, not grown in steps.
    batch.reserve(2 * kFlushBytes);
    bool first = batch.size() == 0;
    // What was gathered before this table's rows, kept if they are dropped.
    size_t before = batch.size();
    size_t frameAt = 0; // where the rows frame being gathered starts
    auto openFrame = [&] {
        frameAt = batch.size();
        batch.u8(FrameRows);
        batch.u32(0); // its length and row count, filled in when it ends
        batch.u32(0);
    };
    auto closeFrame = [&] {
        if (inBatch == 0) {
            batch.truncate(frameAt);
            return;
        }
        batch.patchU32(frameAt + 1, static_cast<std::uint32_t>(batch.size() - frameAt - 5));
        batch.patchU32(frameAt + 5, inBatch);
        g_whole = batch.size();
        inBatch = 0;
    };
    auto gatherProgress = [&] {
        closeFrame();
        batch.u8(FrameProgress);
        batch.u32(16);
        batch.u64(done);
        batch.u64(expected);
        g_whole = batch.size();
    };
    std::uint64_t sent = 0; // bytes of this answer written so far
    auto sendBatch = [&] {
        gatherProgress();
        sent += batch.size();
        flushStream();
        before = 0;
        first = false;
        openFrame();
    };
    // The end of the last table asked for goes out in smaller writes, so that the program keeps up
    // with it and has little left to do once the reader is done: from where the rows still expected
    // would take less than one large write, at their size so far.
    const bool last = !requestWaiting();
    auto nearEnd = [&] {
        const std::uint64_t rowBytes = (sent + batch.size()) / std::max<std::uint64_t>(done, 1);
        return expected <= done || (expected - done) * rowBytes < kFlushBytes;
    };
    openFrame();
    while (mdb_fetch_row(table)) {
        // The checks read the row as fetched, before converting a long value moves libmdb's pages.
        for (const std::uint32_t c : index.textColumns())
            if (c < ncols)
                text[c] = lens[c] > 0 ? bound[c].get() : nullptr;
        index.addRow(text);
        checks.add(mdb, table, cols, lens);
        // Room for the fixed-size values of the row at once; longer ones ask for theirs.
        Writer::Cursor out = batch.cursor();
        batch.room(out, kFixedRoom * ncols);
        for (unsigned c = 0; c < ncols; ++c) {
            MdbColumn* col = cols[c];
            const char* value = bound[c].get();
            const int len = lens[c];
            switch (types[c]) {
            case MDB_BOOL:
                out.at = putInt32(out.at, len > 0 && value[0] != '0' ? -1 : 0);
                break;
            case MDB_BYTE:
            case MDB_INT:
            case MDB_LONGINT:
            case MDB_COMPLEX:
            case MDB_MONEY:
            case MDB_FLOAT:
            case MDB_DOUBLE:
            case MDB_DATETIME:
                if (!writeFixed(mdb, col, types[c], out.at))
                    ++undecodable;
                break;
            case MDB_OLE: {
                size_t size = 0;
                void* data = len > 0 ? mdb_ole_read_full(mdb, col, &size) : nullptr;
                if (data) {
                    batch.room(out, 5 + size + kFixedRoom * ncols);
                    out.at = putBytes(out.at, ValueBlob, data, size);
                    std::free(data);
                } else {
                    if (len > 0)
                        ++undecodable;
                    *out.at++ = static_cast<char>(ValueNull);
                }
                break;
            }
            case MDB_BINARY:
                if (len <= 0 || col->cur_value_len <= 0) {
                    *out.at++ = static_cast<char>(ValueNull);
                } else {
                    const auto size = static_cast<size_t>(col->cur_value_len);
                    batch.room(out, 5 + size + kFixedRoom * ncols);
                    out.at = putBytes(out.at, ValueBlob, mdb->pg_buf + col->cur_value_start, size);
                }
                break;
            case MDB_MEMO:
                if (len > 0) {
                    batch.commit(out);
                    const bool whole = longMemo(mdb, col, bindSize, batch);
                    out = batch.cursor();
                    batch.room(out, kFixedRoom * ncols);
                    if (whole)
                        break;
                }
                [[fallthrough]];
            default: // text, short memos, replication id, decimal
                if (len <= 0) {
                    *out.at++ = static_cast<char>(ValueNull);
                } else {
                    const bool text = types[c] == MDB_TEXT || types[c] == MDB_MEMO;
                    // libmdb gives the length of the text it converted; anything else is measured.
                    const bool measured = text && static_cast<size_t>(len) <= bindSize && value[len] == '\0';
                    const size_t n = measured ? static_cast<size_t>(len) : std::strlen(value);
                    if (text && garbledText(value, n))
                        ++garbled;
                    // Longer than its column allows: the row's offsets are wrong.
                    if (types[c] == MDB_TEXT && col->col_size > 0 && col->cur_value_len > col->col_size)
                        ++undecodable;
                    batch.room(out, 5 + n + kFixedRoom * ncols);
                    out.at = putText(out.at, value, n);
                }
                break;
            }
        }
        batch.commit(out);
        ++done;
        ++inBatch;
        if (done > limit) {
            batch.truncate(before);
            g_whole = std::min(g_whole, before);
            inBatch = 0;
            sendError("the rows of table \"" + name + "\" go on past the row count; the file is damaged");
            if (!cached)
                mdb_free_tabledef(table);
            return;
        }
        if (inBatch >= kRowsPerFrame) {
            closeFrame();
            openFrame();
        }
        if ((first && inBatch >= kFirstRowsPerFrame) || batch.size() >= kFlushBytes ||
            (last && batch.size() >= kLastFlushBytes && nearEnd()))
            sendBatch();
    }
    // The end of the answer goes in one write: its last rows, its warnings and its end.
    gatherProgress();
    g_holdFrames = true;
    if (garbled > 0)
        sendWarning(name, counted(garbled, "text value holds", "text values hold") +
                              " characters that could not be decoded");
    if (undecodable > 0)
        sendWarning(name, std::to_string(undecodable) + " values could not be decoded");
    if (checks.badLongValues > 0)
        sendWarning(name, counted(checks.badLongValues, "long value (memo or OLE object) is",
                                  "long values (memo or OLE object) are") +
                              " not where its row says, or not as long as it says");
    if (checks.badPages > 0)
        sendWarning(name, counted(checks.badPages, "page of its rows has a row table that disagrees",
                                  "pages of its rows have row tables that disagree") +
                              " with the rows on them");
    if (checks.badRows > 0)
        sendWarning(name, counted(checks.badRows, "row is", "rows are") +
                              " laid out wrongly (value offsets out of order)");
    if (index.active()) {
        const IndexCheck::Result result = index.finish();
        if (!result.mismatchedRows.empty())
            sendWarning(name, counted(result.mismatchedRows.size(), "row does", "rows do") +
                                  " not match the keys its index \"" + result.index + "\" holds");
        if (result.strayEntries > 0)
            sendWarning(name, "its index \"" + result.index + "\" holds " +
                                  counted(result.strayEntries, "entry", "entries") +
                                  " for rows that could not be read");
    }
    Writer end;
    end.sendFrame(FrameDone);
    g_holdFrames = false;
    // Held back while the program has asked for more and it is small: it goes with what comes next.
    if (batch.size() >= kFlushBytes || !requestWaiting())
        flushStream();
    setReading("");
    if (!cached)
        mdb_free_tabledef(table);
}

} // namespace

int mdbreader::RunReader(int argc, char** argv, [[maybe_unused]] std::uint64_t addressSpaceInUse) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: quillwort-mdbreader FILE\n");
        return 2;
    }
    std::signal(SIGPIPE, SIG_IGN);
    // libmdb allocates a bind-size buffer per memo value; served from the heap they cost no page faults.
    mallopt(M_MMAP_THRESHOLD, 256 << 20);
    mallopt(M_TRIM_THRESHOLD, 512 << 20);
    g_out = ::dup(STDOUT_FILENO);
    const int devnull = ::open("/dev/null", O_WRONLY);
    if (g_out < 0 || devnull < 0 || ::dup2(devnull, STDOUT_FILENO) < 0)
        return 2;
    ::close(devnull);
    // Room for a few frames in the pipe, so the reader seldom waits for the program; the default
    // size is kept where a larger one is refused.
    ::fcntl(g_out, F_SETPIPE_SZ, 1 << 20);
    struct rlimit none = {0, 0};
    setrlimit(RLIMIT_CORE, &none);
    installLastWords();
    struct stat st {};
    if (::stat(argv[1], &st) == 0) {
        g_memoryLimit = MemoryLimitFor(static_cast<std::uint64_t>(st.st_size));
#if !defined(QW_SANITIZED)
        struct rlimit memory = {g_memoryLimit + addressSpaceInUse, g_memoryLimit + addressSpaceInUse};
        setrlimit(RLIMIT_AS, &memory);
#endif
    }
    setReading("");

    MdbHandle* mdb = mdb_open(argv[1], MDB_NOFLAGS);
    if (!mdb) {
        sendError("the file is damaged: libmdb cannot open it");
        return 1;
    }
    g_pages = std::make_unique<PageSource>(argv[1], mdb);
    mdb_set_date_fmt(mdb, "%Y-%m-%d %H:%M:%S");
    mdb_set_boolean_fmt_numbers(mdb);
    if (!readCatalog(mdb)) {
        sendError("the file is damaged: its catalog cannot be read");
        return 1;
    }
    try {
        for (;;) {
            // Nothing is held back while the reader waits.
            if (g_stream.size() > 0 && !requestWaiting())
                flushStream();
            // Loads are made ready, one table at a time, until the program asks for something.
            while (prepareNext(mdb)) {
            }
            std::uint8_t request = 0;
            if (!readAll(&request, 1) || request == RequestQuit)
                break;
            stopWarming();
            if (request == RequestCatalog) {
                sendCatalog(mdb);
            } else if (request == RequestTable || request == RequestSystemTable) {
                std::uint32_t len = 0;
                if (!readAll(&len, sizeof len) || len > 4096)
                    break;
                std::string name(len, '\0');
                if (!readAll(name.data(), len))
                    break;
                sendTable(mdb, name, request == RequestSystemTable);
            } else {
                break;
            }
        }
    } catch (const std::bad_alloc&) {
        lastWords(g_memoryFrame, 5);
    }
    flushStream();
    mdb_close(mdb);
    return 0;
}
