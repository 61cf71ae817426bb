// quillwort-mdbreader FILE: reads an Access file with libmdb and streams its catalog and table rows to
// the program (see MdbReaderProtocol.h). libmdb reads untrusted bytes and can crash or loop on damaged
// files, so it runs here, in a child process that the program can end.

#include "dataaccess/AccessDate.h"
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
#include <fcntl.h>
#include <memory>
#include <string>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

using namespace mdbreader;

namespace {

constexpr size_t kFlushBytes = 256 * 1024;
constexpr std::uint32_t kRowsPerFrame = 512;

// The protocol's own descriptor: libmdb prints diagnostics on stdout, which must not reach the stream.
int g_out = STDOUT_FILENO;

class Writer {
public:
    void u8(std::uint8_t v) { buf_.push_back(static_cast<char>(v)); }
    void u16(std::uint16_t v) { raw(&v, sizeof v); }
    void u32(std::uint32_t v) { raw(&v, sizeof v); }
    void u64(std::uint64_t v) { raw(&v, sizeof v); }
    void i64(std::int64_t v) { raw(&v, sizeof v); }
    void f64(double v) { raw(&v, sizeof v); }
    void str(const char* s, size_t n) {
        u32(static_cast<std::uint32_t>(n));
        raw(s, n);
    }
    void str(const char* s) { str(s, std::strlen(s)); }
    void raw(const void* p, size_t n) { buf_.append(static_cast<const char*>(p), n); }
    size_t size() const { return buf_.size(); }
    const char* data() const { return buf_.data(); }
    void clear() { buf_.clear(); }

    // Sends the bytes gathered as one frame of `kind`.
    void sendFrame(std::uint8_t kind) {
        std::string header(1, static_cast<char>(kind));
        const auto len = static_cast<std::uint32_t>(buf_.size());
        header.append(reinterpret_cast<const char*>(&len), sizeof len);
        writeAll(header.data(), header.size());
        writeAll(buf_.data(), buf_.size());
        buf_.clear();
    }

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
    std::string buf_;
};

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

// Test hook: crash or hang when asked for `what`.
void maybeFault(const std::string& what) {
    const char* fault = std::getenv(FaultVariable);
    if (!fault)
        return;
    const std::string spec(fault);
    const size_t colon = spec.find(':');
    if (colon == std::string::npos)
        return;
    const std::string mode = spec.substr(0, colon);
    const std::string target = spec.substr(colon + 1);
    if (target != what && !(target == "*" && what != "#catalog"))
        return;
    if (mode == "crash")
        std::raise(SIGSEGV);
    if (mode == "hang")
        for (;;)
            ::pause();
}

MdbCatalogEntry* findTable(MdbHandle* mdb, const std::string& name) {
    for (unsigned i = 0; i < mdb->num_catalog; ++i) {
        auto* entry = static_cast<MdbCatalogEntry*>(g_ptr_array_index(mdb->catalog, i));
        if (entry->object_type == MDB_TABLE && mdb_is_user_table(entry) && name == entry->object_name)
            return entry;
    }
    return nullptr;
}

void sendCatalog(MdbHandle* mdb) {
    maybeFault("#catalog");
    Writer w;
    std::vector<MdbCatalogEntry*> tables;
    for (unsigned i = 0; i < mdb->num_catalog; ++i) {
        auto* entry = static_cast<MdbCatalogEntry*>(g_ptr_array_index(mdb->catalog, i));
        if (entry->object_type == MDB_TABLE && mdb_is_user_table(entry))
            tables.push_back(entry);
    }
    w.u32(static_cast<std::uint32_t>(tables.size()));
    std::uint64_t done = 0;
    for (MdbCatalogEntry* entry : tables) {
        Writer progress; // a heartbeat, for files with very many tables
        progress.u64(done++);
        progress.u64(tables.size());
        progress.sendFrame(FrameProgress);
        MdbTableDef* table = mdb_read_table(entry);
        if (!table || !mdb_read_columns(table)) {
            if (table)
                mdb_free_tabledef(table);
            sendError(std::string("the definition of table \"") + entry->object_name + "\" cannot be read");
            return;
        }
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
        mdb_free_tabledef(table);
    }
    w.sendFrame(FrameCatalog);
}

void sendTable(MdbHandle* mdb, const std::string& name) {
    MdbCatalogEntry* entry = findTable(mdb, name);
    if (!entry) {
        sendError("there is no table \"" + name + "\"");
        return;
    }
    maybeFault(name);
    MdbTableDef* table = mdb_read_table(entry);
    if (!table || !mdb_read_columns(table)) {
        if (table)
            mdb_free_tabledef(table);
        sendError("the definition of table \"" + name + "\" cannot be read");
        return;
    }
    const unsigned ncols = std::min<unsigned>(table->columns->len, 0xffff);
    std::vector<MdbColumn*> cols(ncols);
    bool hasLongValues = false;
    for (unsigned c = 0; c < ncols; ++c) {
        cols[c] = static_cast<MdbColumn*>(g_ptr_array_index(table->columns, c));
        hasLongValues = hasLongValues || cols[c]->col_type == MDB_MEMO;
    }
    // Memo values longer than the bind size would be cut short. The buffers are not cleared, so only
    // the pages actually written cost memory.
    const size_t bindSize =
        hasLongValues ? std::clamp<size_t>((64u << 20) / ncols, MDB_BIND_SIZE, 4u << 20) : MDB_BIND_SIZE;
    mdb_set_bind_size(mdb, bindSize);
    std::vector<std::unique_ptr<char[]>> bound(ncols);
    std::vector<int> lens(ncols, 0);
    for (unsigned c = 0; c < ncols; ++c) {
        bound[c].reset(new char[bindSize + 1]);
        bound[c][0] = '\0';
        mdb_bind_column(table, static_cast<int>(c + 1), bound[c].get(), &lens[c]);
    }
    mdb_rewind_table(table);

    const std::uint64_t expected = table->num_rows;
    // A damaged page map can make the scan go round for ever.
    const std::uint64_t limit = expected * 4 + 100000;
    std::uint64_t done = 0;
    std::uint32_t inBatch = 0;
    Writer batch;
    auto sendBatch = [&] {
        if (inBatch > 0) {
            Writer frame;
            frame.u32(inBatch);
            frame.raw(batch.data(), batch.size());
            frame.sendFrame(FrameRows);
            batch.clear();
            inBatch = 0;
        }
        Writer progress;
        progress.u64(done);
        progress.u64(expected);
        progress.sendFrame(FrameProgress);
    };
    char text[128];
    while (mdb_fetch_row(table)) {
        for (unsigned c = 0; c < ncols; ++c) {
            MdbColumn* col = cols[c];
            const char* value = bound[c].get();
            const int len = lens[c];
            switch (col->col_type) {
            case MDB_BOOL:
                batch.u8(ValueInt);
                batch.i64(len > 0 && value[0] != '0' ? -1 : 0);
                break;
            case MDB_BYTE:
            case MDB_INT:
            case MDB_LONGINT:
            case MDB_COMPLEX:
                if (len <= 0) {
                    batch.u8(ValueNull);
                } else {
                    batch.u8(ValueInt);
                    batch.i64(std::strtoll(value, nullptr, 10));
                }
                break;
            case MDB_MONEY:
            case MDB_DOUBLE:
                if (len <= 0) {
                    batch.u8(ValueNull);
                } else {
                    batch.u8(ValueReal);
                    batch.f64(std::strtod(value, nullptr));
                }
                break;
            case MDB_FLOAT:
                if (len <= 0 || col->cur_value_len < 4) {
                    batch.u8(ValueNull);
                } else {
                    // Through the single's shortest text, so 0.15 stays 0.15 and not 0.150000006.
                    std::snprintf(text, sizeof text, "%.7g",
                                  mdb_get_single(mdb->pg_buf, col->cur_value_start));
                    batch.u8(ValueReal);
                    batch.f64(std::strtod(text, nullptr));
                }
                break;
            case MDB_DATETIME:
                if (len > 0 && col->cur_value_len >= 8 &&
                    accessdate::Format(mdb_get_double(mdb->pg_buf, col->cur_value_start), text,
                                       sizeof text)) {
                    batch.u8(ValueText);
                    batch.str(text);
                } else {
                    batch.u8(ValueNull);
                }
                break;
            case MDB_OLE: {
                size_t size = 0;
                void* data = len > 0 ? mdb_ole_read_full(mdb, col, &size) : nullptr;
                if (data) {
                    batch.u8(ValueBlob);
                    batch.str(static_cast<const char*>(data), size);
                    std::free(data);
                } else {
                    batch.u8(ValueNull);
                }
                break;
            }
            case MDB_BINARY:
                if (len <= 0 || col->cur_value_len <= 0) {
                    batch.u8(ValueNull);
                } else {
                    batch.u8(ValueBlob);
                    batch.str(reinterpret_cast<const char*>(mdb->pg_buf) + col->cur_value_start,
                              static_cast<size_t>(col->cur_value_len));
                }
                break;
            default: // text, memo, replication id, decimal
                if (len <= 0) {
                    batch.u8(ValueNull);
                } else {
                    batch.u8(ValueText);
                    batch.str(value, std::strlen(value));
                }
                break;
            }
        }
        ++done;
        ++inBatch;
        if (done > limit) {
            batch.clear();
            inBatch = 0;
            sendError("the rows of table \"" + name + "\" go on past the row count; the file is damaged");
            mdb_free_tabledef(table);
            return;
        }
        if (inBatch >= kRowsPerFrame || batch.size() >= kFlushBytes)
            sendBatch();
    }
    sendBatch();
    Writer end;
    end.sendFrame(FrameDone);
    mdb_free_tabledef(table);
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: quillwort-mdbreader FILE\n");
        return 2;
    }
    std::signal(SIGPIPE, SIG_IGN);
    g_out = ::dup(STDOUT_FILENO);
    const int devnull = ::open("/dev/null", O_WRONLY);
    if (g_out < 0 || devnull < 0 || ::dup2(devnull, STDOUT_FILENO) < 0)
        return 2;
    ::close(devnull);
    struct rlimit none = {0, 0};
    setrlimit(RLIMIT_CORE, &none);

    MdbHandle* mdb = mdb_open(argv[1], MDB_NOFLAGS);
    if (!mdb) {
        sendError("libmdb cannot open it");
        return 1;
    }
    mdb_set_date_fmt(mdb, "%Y-%m-%d %H:%M:%S");
    mdb_set_boolean_fmt_numbers(mdb);
    if (!mdb_read_catalog(mdb, MDB_ANY)) {
        sendError("its catalog cannot be read");
        return 1;
    }
    for (;;) {
        std::uint8_t request = 0;
        if (!readAll(&request, 1) || request == RequestQuit)
            break;
        if (request == RequestCatalog) {
            sendCatalog(mdb);
        } else if (request == RequestTable) {
            std::uint32_t len = 0;
            if (!readAll(&len, sizeof len) || len > 4096)
                break;
            std::string name(len, '\0');
            if (!readAll(name.data(), len))
                break;
            sendTable(mdb, name);
        } else {
            break;
        }
    }
    mdb_close(mdb);
    return 0;
}
