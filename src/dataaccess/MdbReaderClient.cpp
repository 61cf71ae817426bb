#include "dataaccess/MdbReaderClient.h"

#include "dataaccess/MdbReaderProtocol.h"
#include "platform/Exception.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <csignal>
#include <cstring>
#include <sys/types.h>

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
        if (!ok_ || end_ - p_ < static_cast<qsizetype>(n)) {
            ok_ = false;
            p_ = end_;
            size = 0;
            return nullptr;
        }
        const char* at = p_;
        p_ += n;
        size = static_cast<int>(n);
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

} // namespace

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

void MdbReaderClient::start(const QString& what) {
    // A reader ended by Kill may not be seen as ended yet; it is replaced.
    if (process_ && process_->state() == QProcess::Running && !killed_)
        return;
    stop();
    const QString program = ReaderProgram();
    if (program.isEmpty())
        throw Exception(
            QStringLiteral("Cannot read \"%1\": the helper program %2 was not found beside Quillwort.")
                .arg(fileName_, kProgramName));
    process_ = std::make_unique<QProcess>();
    process_->setStandardErrorFile(QProcess::nullDevice());
    process_->start(program, {fileName_});
    if (!process_->waitForStarted(stallTimeoutMs_))
        fail(what, QStringLiteral("the helper program %1 could not be started (%2)")
                       .arg(kProgramName, process_->errorString()));
    pid_ = process_->processId();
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
    if (!process_)
        return;
    if (process_->state() != QProcess::NotRunning) {
        process_->kill();
        process_->waitForFinished(5000);
    }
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
    if (process_->write(request) != request.size())
        fail(what, QStringLiteral("the reader does not accept requests"));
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
        if (process_->bytesAvailable() > 0) {
            buffer_.append(process_->readAll());
            continue;
        }
        if ((stop_ && *stop_) || killed_) {
            stop();
            throw Exception(QStringLiteral("Query stopped."));
        }
        if (process_->state() != QProcess::Running) {
            // Take what it wrote before it ended; a frame cut short by its end is no frame.
            const QByteArray last = process_->readAll();
            buffer_.append(last);
            if (!last.isEmpty())
                continue;
            const bool crashed = process_->exitStatus() == QProcess::CrashExit || process_->exitCode() != 0;
            fail(what, crashed
                           ? QStringLiteral("the reader crashed; it stopped on damaged data in %1").arg(what)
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

void MdbReaderClient::RequestCatalog() {
    send(QByteArray(1, static_cast<char>(mdbreader::RequestCatalog)), QStringLiteral("the table list"));
    catalogRequested_ = true;
}

QList<MdbReaderClient::Table> MdbReaderClient::ReadCatalog() {
    const QString what = QStringLiteral("the table list");
    if (!std::exchange(catalogRequested_, false))
        send(QByteArray(1, static_cast<char>(mdbreader::RequestCatalog)), what);
    QByteArray payload;
    std::uint8_t kind = FrameProgress;
    while (kind == FrameProgress)
        kind = nextFrame(payload, what);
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
    sendNamed(RequestSystemTable, tableName, what);
    QByteArray payload;
    std::uint8_t kind = FrameProgress;
    while (kind == FrameProgress)
        kind = nextFrame(payload, what);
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

void MdbReaderClient::ReadTable(const QString& tableName, int columns, const RowCallback& onRow,
                                const ProgressCallback& onProgress) {
    const QString what = QStringLiteral("table \"%1\"").arg(tableName);
    sendNamed(RequestTable, tableName, what);
    readRows(what, columns, onRow, onProgress);
}

void MdbReaderClient::readRows(const QString& what, int columns, const RowCallback& onRow,
                               const ProgressCallback& onProgress) {
    std::vector<Value> row(static_cast<size_t>(columns));
    QByteArray payload;
    for (;;) {
        const std::uint8_t kind = nextFrame(payload, what);
        PayloadReader r(payload.constData(), payload.size());
        switch (kind) {
        case FrameRows: {
            const auto rows = r.get<std::uint32_t>();
            for (std::uint32_t i = 0; i < rows && r.ok(); ++i) {
                for (Value& v : row) {
                    v.tag = r.get<std::uint8_t>();
                    switch (v.tag) {
                    case ValueNull:
                        break;
                    case ValueInt:
                        v.integer = r.get<qint64>();
                        break;
                    case ValueReal:
                        v.real = r.get<double>();
                        break;
                    case ValueText:
                    case ValueBlob:
                        v.bytes = r.bytes(v.size);
                        break;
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
