#include "dataaccess/MdbReaderClient.h"

#include "dataaccess/AccessDate.h"
#include "dataaccess/MdbReaderProtocol.h"
#include "platform/Exception.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <algorithm>
#include <array>
#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <sched.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace mdbreader;

namespace {

const QString kProgramName = QStringLiteral("quillwort-mdbreader");

// Reads the payload of a frame; running past its end clears ok().
class PayloadReader {
public:
    PayloadReader(const char* data, qsizetype size) : p_(data), end_(data + size) {}
    bool ok() const { return ok_; }
    bool atEnd() const { return p_ == end_; }
    template <class T> T get() {
        T v{};
        if (end_ - p_ < static_cast<qsizetype>(sizeof v)) {
            ok_ = false;
            p_ = end_;
            return v;
        }
        std::memcpy(&v, p_, sizeof v);
        p_ += sizeof v;
        return v;
    }
    // Bytes of a length-prefixed string or blob.
    const char* bytes(int& size) {
        const auto n = get<std::uint32_t>();
        const char* at = raw(static_cast<qsizetype>(n));
        size = at ? static_cast<int>(n) : 0;
        return at;
    }
    // N bytes, unprefixed.
    const char* raw(qsizetype n) {
        if (!ok_ || end_ - p_ < n) {
            ok_ = false;
            p_ = end_;
            return nullptr;
        }
        const char* at = p_;
        p_ += n;
        return at;
    }
    QString string() {
        int n = 0;
        const char* s = bytes(n);
        return s ? QString::fromUtf8(s, n) : QString();
    }

private:
    const char* p_;
    const char* end_;
    bool ok_ = true;
};

std::atomic<MdbReaderClient::ReaderEntry> g_forkedReader{nullptr};
std::atomic_int g_forkedStarts{0};

// fork without exec copies only the calling thread: any other thread may hold a lock (malloc's, stdio's)
// that the child would wait on for ever.
bool singleThreaded() {
    DIR* dir = ::opendir("/proc/self/task");
    if (!dir)
        return false;
    int threads = 0;
    while (const dirent* entry = ::readdir(dir))
        if (entry->d_name[0] != '.')
            ++threads;
    ::closedir(dir);
    return threads == 1;
}

// Killed readers not yet seen to end: a reader's end takes the kernel a while (its copy of the whole
// program goes), and nothing waits for it. Reaped whenever a forked reader starts or ends; any left
// when the program ends go to init.
std::mutex g_unreapedLock;
std::vector<pid_t> g_unreaped;

void reapEnded(pid_t more = 0) {
    const std::lock_guard<std::mutex> hold(g_unreapedLock);
    if (more > 0)
        g_unreaped.push_back(more);
    std::erase_if(g_unreaped, [](pid_t pid) {
        int status = 0;
        const pid_t r = ::waitpid(pid, &status, WNOHANG);
        return r == pid || (r < 0 && errno != EINTR);
    });
}

// Address space the calling process has mapped, in bytes; 0 when unknown.
std::uint64_t addressSpaceInUse() {
    FILE* statm = std::fopen("/proc/self/statm", "r");
    if (!statm)
        return 0;
    unsigned long long pages = 0;
    const bool read = std::fscanf(statm, "%llu", &pages) == 1;
    std::fclose(statm);
    return read ? pages * static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE)) : 0;
}

} // namespace

// The running reader, whichever way it was started.
class MdbReaderClient::Child {
public:
    virtual ~Child() = default;
    virtual qint64 pid() const = 0;
    virtual bool running() = 0;
    // Whether it ended by a signal or with a status other than 0; asked once it is not running.
    virtual bool crashed() = 0;
    virtual bool write(const QByteArray& bytes) = 0;
    // Appends what it has written and was not read yet to BUFFER, without waiting; the bytes added.
    virtual qint64 readInto(QByteArray& buffer) = 0;
    virtual void waitForReadyRead(int ms) = 0;
    // Ends it; a forked child is not waited for.
    virtual void end() = 0;
    // It has answered: where it runs is the system's choice from now on.
    virtual void settled() {}
};

// The reader program, started by QProcess.
class MdbReaderClient::ProgramChild final : public Child {
public:
    qint64 pid() const override { return process_.processId(); }
    bool running() override { return process_.state() == QProcess::Running; }
    bool crashed() override {
        return process_.exitStatus() == QProcess::CrashExit || process_.exitCode() != 0;
    }
    bool write(const QByteArray& bytes) override {
        if (process_.write(bytes) != bytes.size())
            return false;
        // QProcess only buffers what is written; sent now, the reader starts on it at once.
        process_.waitForBytesWritten(0);
        return true;
    }
    qint64 readInto(QByteArray& buffer) override {
        // Straight into BUFFER: readAll would copy it once more.
        const qint64 available = process_.bytesAvailable();
        if (available <= 0)
            return 0;
        const qsizetype old = buffer.size();
        buffer.resize(old + available);
        const qint64 got = process_.read(buffer.data() + old, available);
        buffer.resize(old + std::max<qint64>(got, 0));
        return std::max<qint64>(got, 0);
    }
    void waitForReadyRead(int ms) override { process_.waitForReadyRead(ms); }
    void end() override {
        if (process_.state() != QProcess::NotRunning) {
            process_.kill();
            process_.waitForFinished(5000);
        }
    }
    // Empty when started, else why not.
    QString start(const QString& program, const QString& file, int timeoutMs) {
        process_.setStandardErrorFile(QProcess::nullDevice());
        process_.start(program, {file});
        return process_.waitForStarted(timeoutMs) ? QString() : process_.errorString();
    }

private:
    QProcess process_;
};

// The reader entry run in a forked copy of this process, which has everything loaded already.
class MdbReaderClient::ForkedChild final : public Child {
public:
    ~ForkedChild() override {
        end();
        closeFd(toChild_);
        closeFd(fromChild_);
        closeFd(pidFd_);
    }
    qint64 pid() const override { return pid_; }
    bool running() override {
        if (reaped_)
            return false;
        int status = 0;
        const pid_t r = ::waitpid(pid_, &status, WNOHANG);
        if (r == pid_ || (r < 0 && errno == ECHILD)) {
            reaped_ = true;
            status_ = r == pid_ ? status : -1;
        }
        return !reaped_;
    }
    bool crashed() override { return !WIFEXITED(status_) || WEXITSTATUS(status_) != 0; }
    bool write(const QByteArray& bytes) override {
        // A reader that has ended would raise SIGPIPE here; it is held back and consumed, and the
        // failed write tells the rest.
        sigset_t pipe, old;
        sigemptyset(&pipe);
        sigaddset(&pipe, SIGPIPE);
        sigset_t pending;
        sigpending(&pending);
        const bool wasPending = sigismember(&pending, SIGPIPE) == 1;
        pthread_sigmask(SIG_BLOCK, &pipe, &old);
        const char* p = bytes.constData();
        qsizetype n = bytes.size();
        bool ok = true;
        while (n > 0) {
            const ssize_t w = ::write(toChild_, p, static_cast<size_t>(n));
            if (w < 0 && errno == EINTR)
                continue;
            if (w <= 0) {
                ok = false;
                break;
            }
            p += w;
            n -= w;
        }
        if (!ok && !wasPending) {
            const timespec none{0, 0};
            while (sigtimedwait(&pipe, nullptr, &none) < 0 && errno == EINTR) {
            }
        }
        pthread_sigmask(SIG_SETMASK, &old, nullptr);
        return ok;
    }
    qint64 readInto(QByteArray& buffer) override {
        if (atEnd_)
            return 0;
        constexpr qsizetype chunk = 64 * 1024;
        qint64 total = 0;
        for (;;) {
            const qsizetype old = buffer.size();
            buffer.resize(old + chunk);
            const ssize_t r = ::read(fromChild_, buffer.data() + old, static_cast<size_t>(chunk));
            buffer.resize(old + std::max<qsizetype>(r, 0));
            if (r > 0) {
                total += r;
                continue;
            }
            if (r < 0 && errno == EINTR)
                continue;
            if (r == 0)
                atEnd_ = true;
            return total;
        }
    }
    void waitForReadyRead(int ms) override {
        pollfd fds[2];
        nfds_t n = 0;
        if (!atEnd_)
            fds[n++] = {fromChild_, POLLIN, 0};
        if (pidFd_ >= 0)
            fds[n++] = {pidFd_, POLLIN, 0};
        if (n == 0) {
            // Its output has ended and its end cannot be watched: a short nap until it is reaped.
            const timespec nap{0, std::min(ms, 10) * 1000000L};
            ::nanosleep(&nap, nullptr);
            return;
        }
        ::poll(fds, n, ms);
    }
    void end() override {
        if (pid_ <= 0 || reaped_)
            return;
        ::kill(pid_, SIGKILL);
        reaped_ = true;
        status_ = SIGKILL; // ended by the signal, as far as anyone asks
        reapEnded(pid_);
    }
    void settled() override {
        if (placed_ && !reaped_)
            ::sched_setaffinity(pid_, sizeof allowed_, &allowed_);
        placed_ = false;
    }

    // Forks the reader for file; false when that is not possible here (the caller starts the program).
    bool start(ReaderEntry entry, const QString& file) {
        if (!singleThreaded())
            return false;
        const QByteArray path = QFile::encodeName(file);
        int toChild[2];
        int fromChild[2];
        if (::pipe2(toChild, O_CLOEXEC) != 0)
            return false;
        if (::pipe2(fromChild, O_CLOEXEC) != 0) {
            ::close(toChild[0]);
            ::close(toChild[1]);
            return false;
        }
        reapEnded();
        // Output buffered here would otherwise be written by the child too.
        std::fflush(nullptr);
        const pid_t pid = ::fork();
        if (pid == 0)
            runChild(entry, toChild[0], fromChild[1], path.constData());
        place(pid);
        ::close(toChild[0]);
        ::close(fromChild[1]);
        if (pid < 0) {
            ::close(toChild[1]);
            ::close(fromChild[0]);
            return false;
        }
        pid_ = pid;
        toChild_ = toChild[1];
        fromChild_ = fromChild[0];
        ::fcntl(fromChild_, F_SETFL, ::fcntl(fromChild_, F_GETFL) | O_NONBLOCK);
#ifdef SYS_pidfd_open
        pidFd_ = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
#endif
        return true;
    }

private:
    // In the child: as the reader program would be started, stdin and stdout are the pipes, stderr
    // goes nowhere, no other descriptor of the program stays open, signals are as at a fresh start.
    [[noreturn]] static void runChild(ReaderEntry entry, int requests, int frames,
                                      const char* path) noexcept {
        const int in = ::fcntl(requests, F_DUPFD, 3);
        const int out = ::fcntl(frames, F_DUPFD, 3);
        const int devnull = ::open("/dev/null", O_WRONLY);
        if (in < 0 || out < 0 || devnull < 0 || ::dup2(in, STDIN_FILENO) < 0 ||
            ::dup2(out, STDOUT_FILENO) < 0 || ::dup2(devnull, STDERR_FILENO) < 0)
            ::_exit(2);
        if (::syscall(SYS_close_range, 3u, ~0u, 0u) != 0) {
            for (int fd = 3; fd < 1024; ++fd)
                ::close(fd);
        }
        for (int sig = 1; sig < NSIG; ++sig)
            std::signal(sig, SIG_DFL);
        sigset_t all;
        sigemptyset(&all);
        pthread_sigmask(SIG_SETMASK, &all, nullptr);
        // The program set the user's locale; a program starts in "C", and libmdb's text conversion
        // depends on it.
        std::setlocale(LC_ALL, "C");
        // Named as the reader program is, for ps and top (the kernel keeps 15 characters).
        ::prctl(PR_SET_NAME, "quillwort-mdbreader", 0, 0, 0);
        char name[] = "quillwort-mdbreader";
        char* argv[] = {name, const_cast<char*>(path), nullptr};
        // Never back into the program's code: the reader's status is the child's end.
        ::_exit(entry(2, argv, addressSpaceInUse()));
    }
    // A new child waits on this process's core until it is moved, while this process goes on starting:
    // it is put on another core from the start, and may go anywhere once the catalog has come
    // (settled).
    void place(pid_t pid) {
        if (pid <= 0 || ::sched_getaffinity(0, sizeof allowed_, &allowed_) != 0)
            return;
        cpu_set_t others = allowed_;
        const int here = ::sched_getcpu();
        if (here < 0 || !CPU_ISSET(here, &others))
            return;
        CPU_CLR(here, &others);
        placed_ = CPU_COUNT(&others) > 0 && ::sched_setaffinity(pid, sizeof others, &others) == 0;
    }
    static void closeFd(int& fd) {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }

    pid_t pid_ = 0;
    int toChild_ = -1;
    int fromChild_ = -1;
    int pidFd_ = -1;
    bool reaped_ = false;
    bool atEnd_ = false;
    bool placed_ = false;
    cpu_set_t allowed_{};
    int status_ = 0;
};

MdbReaderClient::MdbReaderClient(QString fileName, int stallTimeoutMs)
    : fileName_(std::move(fileName)), stallTimeoutMs_(stallTimeoutMs) {}

std::unique_ptr<MdbReaderClient> MdbReaderClient::Replaying(const QByteArray& stream) {
    auto client = std::make_unique<MdbReaderClient>(QStringLiteral("replay"), 0);
    client->replaying_ = true;
    client->buffer_ = stream;
    return client;
}

MdbReaderClient::~MdbReaderClient() {
    stop();
}

QString MdbReaderClient::ReaderProgram() {
    if (QCoreApplication::instance()) {
        const QString beside = QDir(QCoreApplication::applicationDirPath()).filePath(kProgramName);
        if (QFileInfo(beside).isExecutable())
            return beside;
    }
#ifdef QW_MDBREADER_PATH
    const QString built = QStringLiteral(QW_MDBREADER_PATH);
    if (QFileInfo(built).isExecutable())
        return built;
#endif
    const QString env = qEnvironmentVariable("QUILLWORT_MDBREADER");
    if (!env.isEmpty() && QFileInfo(env).isExecutable())
        return env;
    return QString();
}

void MdbReaderClient::SetForkedReader(ReaderEntry entry) {
    g_forkedReader = entry;
}

int MdbReaderClient::ForkedStarts() {
    return g_forkedStarts;
}

namespace {

// The reader StartEarly forked, until a client takes it.
struct EarlyReader {
    std::mutex lock; // clients may start readers from any thread
    QString fileName;
    std::unique_ptr<MdbReaderClient::Child> child;
};

EarlyReader& earlyReader() {
    static EarlyReader early;
    return early;
}

} // namespace

void MdbReaderClient::StartEarly(const QString& fileName) {
    const ReaderEntry entry = g_forkedReader;
    EarlyReader& early = earlyReader();
    const std::lock_guard<std::mutex> hold(early.lock);
    if (!entry || early.child)
        return;
    auto forked = std::make_unique<ForkedChild>();
    if (!forked->start(entry, fileName))
        return;
    ++g_forkedStarts;
    early.fileName = fileName;
    early.child = std::move(forked);
}

void MdbReaderClient::start(const QString& what) {
    // A reader ended by Kill may not be seen as ended yet; it is replaced.
    if (process_ && process_->running() && !killed_)
        return;
    stop();
    // A reader that ended on its own before it was asked (a crash on opening) reports it in its stream
    // as a fresh one would.
    {
        EarlyReader& early = earlyReader();
        const std::lock_guard<std::mutex> hold(early.lock);
        if (early.child && early.fileName == fileName_) {
            process_ = std::move(early.child);
            pid_ = process_->pid();
            killed_ = false;
            return;
        }
    }
    if (const ReaderEntry entry = g_forkedReader) {
        auto forked = std::make_unique<ForkedChild>();
        if (forked->start(entry, fileName_)) {
            ++g_forkedStarts;
            process_ = std::move(forked);
            pid_ = process_->pid();
            killed_ = false;
            return;
        }
    }
    const QString program = ReaderProgram();
    if (program.isEmpty())
        throw Exception(
            QStringLiteral("Cannot read \"%1\": the helper program %2 was not found beside Quillwort.")
                .arg(fileName_, kProgramName));
    auto child = std::make_unique<ProgramChild>();
    const QString error = child->start(program, fileName_, stallTimeoutMs_);
    process_ = std::move(child);
    if (!error.isEmpty())
        fail(what,
             QStringLiteral("the helper program %1 could not be started (%2)").arg(kProgramName, error));
    pid_ = process_->pid();
    killed_ = false;
}

void MdbReaderClient::Kill() {
    const qint64 pid = pid_.exchange(0);
    if (pid > 0) {
        killed_ = true;
        ::kill(static_cast<pid_t>(pid), SIGKILL);
    }
}

void MdbReaderClient::stop() {
    if (replaying_)
        return; // the rest of the recording answers the next request
    pid_ = 0;
    buffer_.clear();
    consumed_ = 0;
    tablesRequested_.clear();
    requestLost_ = false;
    if (!process_)
        return;
    process_->end();
    process_.reset();
}

void MdbReaderClient::fail(const QString& what, const QString& reason) {
    stop();
    throw Exception(QStringLiteral("Reading %1 of \"%2\" failed: %3.").arg(what, fileName_, reason));
}

void MdbReaderClient::send(const QByteArray& request, const QString& what) {
    progressCount_ = -1;
    sinceProgress_.start();
    if (replaying_)
        return;
    start(what);
    // A reader that ended on its own (on a file it cannot open) may have said why before it went: what
    // it wrote is read before the request is called lost.
    if (!process_->write(request))
        requestLost_ = true;
}

std::uint8_t MdbReaderClient::nextFrame(QByteArray& payload, const QString& what) {
    constexpr qsizetype header = 5;
    // The watchdog measures rows and catalog entries read, not frames: a reader that only says it is
    // alive is as stuck as a silent one.
    QElapsedTimer& sinceProgress = sinceProgress_;
    if (!sinceProgress.isValid())
        sinceProgress.start();
    for (;;) {
        const qsizetype waiting = buffer_.size() - consumed_;
        if (waiting >= header) {
            std::uint32_t len = 0;
            std::memcpy(&len, buffer_.constData() + consumed_ + 1, sizeof len);
            if (len > MaxFrameBytes)
                fail(what, QStringLiteral("the reader sent a frame of %1 bytes, larger than any value an "
                                          "Access file can hold (the file may be damaged)")
                               .arg(len));
            if (waiting >= header + static_cast<qsizetype>(len)) {
                // The payload is read in place (valid until the next call), not copied out.
                const auto kind = static_cast<std::uint8_t>(buffer_[consumed_]);
                if (process_)
                    process_->settled();
                payload = QByteArray::fromRawData(buffer_.constData() + consumed_ + header, len);
                consumed_ += header + len;
                if (kind == FrameWarning) {
                    PayloadReader r(payload.constData(), payload.size());
                    Warning warning;
                    warning.table = r.string();
                    warning.message = r.string();
                    if (!r.ok() || !r.atEnd())
                        fail(what, QStringLiteral("the reader sent a malformed stream"));
                    warnings_.append(warning);
                    continue;
                }
                if (kind == FrameFatal) {
                    PayloadReader r(payload.constData(), payload.size());
                    const QString message = r.string();
                    fail(what, r.ok() ? message : QStringLiteral("the reader sent a malformed stream"));
                }
                if (kind == FrameProgress) {
                    PayloadReader r(payload.constData(), payload.size());
                    const auto count = static_cast<qint64>(r.get<std::uint64_t>());
                    if (r.ok() && count > progressCount_) {
                        progressCount_ = count;
                        sinceProgress.restart();
                    }
                } else {
                    sinceProgress.restart();
                }
                return kind;
            }
        }
        // Frames already taken go before more bytes are added.
        if (consumed_ > 0) {
            buffer_.remove(0, consumed_);
            consumed_ = 0;
        }
        if (replaying_)
            fail(what, QStringLiteral("the reader's stream ended early"));
        if (process_->readInto(buffer_) > 0)
            continue;
        if ((stop_ && *stop_) || killed_) {
            stop();
            throw Exception(QStringLiteral("Query stopped."));
        }
        if (!process_->running()) {
            // Take what it wrote before it ended; a frame cut short by its end is no frame.
            if (process_->readInto(buffer_) > 0)
                continue;
            const bool crashed = process_->crashed();
            fail(what, crashed
                           ? QStringLiteral("the reader crashed; it stopped on damaged data in %1").arg(what)
                       : requestLost_ ? QStringLiteral("the reader does not accept requests")
                                      : QStringLiteral("the reader stopped unexpectedly"));
        }
        const qint64 left = stallTimeoutMs_ - sinceProgress.elapsed();
        if (left <= 0)
            fail(what,
                 QStringLiteral("the reader made no progress for %1 seconds and was stopped (the file may "
                                "be damaged)")
                     .arg(QString::number(stallTimeoutMs_ / 1000.0, 'g', 3)));
        // Short waits, so that a stop request is seen promptly.
        process_->waitForReadyRead(static_cast<int>(qMin<qint64>(left, stop_ ? 50 : 1000)));
    }
}

std::uint8_t MdbReaderClient::nextAnswer(QByteArray& payload, const QString& what) {
    std::uint8_t kind = FrameProgress;
    while (kind == FrameProgress)
        kind = nextFrame(payload, what);
    return kind;
}

void MdbReaderClient::RequestCatalog() {
    send(QByteArray(1, static_cast<char>(mdbreader::RequestCatalog)), QStringLiteral("the table list"));
    catalogRequested_ = true;
}

QList<MdbReaderClient::Table> MdbReaderClient::ReadCatalog() {
    const QString what = QStringLiteral("the table list");
    if (!catalogRequested_) {
        dropUnread();
        RequestCatalog();
    }
    catalogRequested_ = false;
    QByteArray payload;
    const std::uint8_t kind = nextAnswer(payload, what);
    if (kind == FrameError) {
        PayloadReader r(payload.constData(), payload.size());
        const QString message = r.string();
        stop();
        throw Exception(
            QStringLiteral("\"%1\" cannot be opened as an Access database: %2.").arg(fileName_, message));
    }
    if (kind != FrameCatalog)
        fail(what, QStringLiteral("the reader sent a malformed stream"));
    QList<Table> tables;
    if (!parseTables(payload, tables))
        fail(what, QStringLiteral("the reader sent a malformed stream"));
    return tables;
}

bool MdbReaderClient::parseTables(const QByteArray& payload, QList<Table>& tables) {
    PayloadReader r(payload.constData(), payload.size());
    const auto count = r.get<std::uint32_t>();
    for (std::uint32_t t = 0; t < count && r.ok(); ++t) {
        Table table;
        table.name = r.string();
        table.expectedRows = static_cast<qint64>(r.get<std::uint64_t>());
        const auto columns = r.get<std::uint16_t>();
        for (std::uint16_t c = 0; c < columns && r.ok(); ++c) {
            Column column;
            column.name = r.string();
            column.mdbType = r.get<std::uint8_t>();
            column.autoNumber = (r.get<std::uint8_t>() & ColumnAutoNumber) != 0;
            column.size = static_cast<int>(r.get<std::uint32_t>());
            table.columns.append(column);
        }
        tables.append(table);
    }
    return r.ok() && r.atEnd();
}

void MdbReaderClient::sendNamed(std::uint8_t kind, const QString& tableName, const QString& what) {
    const QByteArray name = tableName.toUtf8();
    QByteArray request(1, static_cast<char>(kind));
    const auto len = static_cast<std::uint32_t>(name.size());
    request.append(reinterpret_cast<const char*>(&len), sizeof len);
    request.append(name);
    send(request, what);
}

void MdbReaderClient::ReadSystemTable(const QString& tableName,
                                      const std::function<void(const QList<Column>&)>& onColumns,
                                      const RowCallback& onRow) {
    const QString what = QStringLiteral("table \"%1\"").arg(tableName);
    dropUnread();
    sendNamed(RequestSystemTable, tableName, what);
    QByteArray payload;
    const std::uint8_t kind = nextAnswer(payload, what);
    if (kind == FrameError) {
        PayloadReader r(payload.constData(), payload.size());
        throw Exception(QStringLiteral("Reading %1 of \"%2\" failed: %3.").arg(what, fileName_, r.string()));
    }
    QList<Table> tables;
    if (kind != FrameCatalog || !parseTables(payload, tables) || tables.size() != 1)
        fail(what, QStringLiteral("the reader sent a malformed stream"));
    onColumns(tables.front().columns);
    readRows(what, static_cast<int>(tables.front().columns.size()), onRow, nullptr);
}

void MdbReaderClient::RequestTable(const QString& tableName) {
    sendNamed(mdbreader::RequestTable, tableName, QStringLiteral("table \"%1\"").arg(tableName));
    tablesRequested_ << tableName;
}

void MdbReaderClient::dropUnread() {
    if (!tablesRequested_.isEmpty())
        stop();
}

void MdbReaderClient::ReadTable(const QString& tableName, int columns, const RowCallback& onRow,
                                const ProgressCallback& onProgress) {
    const QString what = QStringLiteral("table \"%1\"").arg(tableName);
    if (!tablesRequested_.isEmpty() && tablesRequested_.front() == tableName) {
        tablesRequested_.removeFirst();
        // The watchdog counts from here: the reader may have been on it a while.
        progressCount_ = -1;
        sinceProgress_.start();
    } else {
        dropUnread();
        sendNamed(mdbreader::RequestTable, tableName, what);
    }
    readRows(what, columns, onRow, onProgress);
}

void MdbReaderClient::readRows(const QString& what, int columns, const RowCallback& onRow,
                               const ProgressCallback& onProgress) {
    std::vector<Value> row(static_cast<size_t>(columns));
    // The text of each column's date, written here from the day number the reader sends.
    std::vector<std::array<char, 20>> dates(static_cast<size_t>(columns));
    accessdate::CachedFormat formatDate;
    QByteArray payload;
    for (;;) {
        const std::uint8_t kind = nextFrame(payload, what);
        PayloadReader r(payload.constData(), payload.size());
        switch (kind) {
        case FrameRows: {
            const auto rows = r.get<std::uint32_t>();
            if (rows > MaxRowsPerFrame)
                fail(what, QStringLiteral("the reader sent a malformed stream"));
            for (std::uint32_t i = 0; i < rows && r.ok(); ++i) {
                for (size_t c = 0; c < row.size(); ++c) {
                    Value& v = row[c];
                    v.tag = r.get<std::uint8_t>();
                    switch (v.tag) {
                    case ValueNull:
                        break;
                    case ValueInt:
                        v.integer = r.get<qint64>();
                        break;
                    case ValueInt32:
                        v.tag = ValueInt;
                        v.integer = r.get<std::int32_t>();
                        break;
                    case ValueReal:
                        v.real = r.get<double>();
                        break;
                    case ValueText:
                    case ValueBlob:
                        v.bytes = r.bytes(v.size);
                        break;
                    case ValueShortText:
                        v.tag = ValueText;
                        v.size = r.get<std::uint8_t>();
                        v.bytes = r.raw(v.size);
                        break;
                    case ValueDate: {
                        const double day = r.get<double>();
                        if (r.ok() && !accessdate::InRange(day))
                            fail(what, QStringLiteral("the reader sent a malformed stream"));
                        formatDate(day, dates[c].data());
                        v.tag = ValueText;
                        v.bytes = dates[c].data();
                        v.size = 19;
                        break;
                    }
                    default:
                        fail(what, QStringLiteral("the reader sent a malformed stream"));
                    }
                }
                if (!r.ok())
                    break;
                try {
                    onRow(row);
                } catch (...) {
                    stop(); // the rest of the stream is not wanted
                    throw;
                }
            }
            if (!r.ok() || !r.atEnd())
                fail(what, QStringLiteral("the reader sent a malformed stream"));
            break;
        }
        case FrameProgress: {
            const auto read = static_cast<qint64>(r.get<std::uint64_t>());
            const auto expected = static_cast<qint64>(r.get<std::uint64_t>());
            if (onProgress && r.ok())
                onProgress(read, expected);
            break;
        }
        case FrameDone:
            return;
        case FrameError:
            throw Exception(
                QStringLiteral("Reading %1 of \"%2\" failed: %3.").arg(what, fileName_, r.string()));
        default:
            fail(what, QStringLiteral("the reader sent a malformed stream"));
        }
    }
}
