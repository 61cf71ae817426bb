#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QList>
#include <QString>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

// The program's side of the isolated reader: starts quillwort-mdbreader for one file, asks it for the
// catalog and for tables, and decodes its stream. A reader that crashes, breaks the stream or stays
// silent longer than the stall timeout is ended; the request fails with a message naming the file and
// the table, and the next request starts a fresh reader.
// A program that links the reader's entry may fork it instead (SetForkedReader): the same stream, limits
// and failures, without loading a program.
class MdbReaderClient {
public:
    struct Column {
        QString name;
        int mdbType = 0;
        bool autoNumber = false;
        int size = 0;
    };
    struct Table {
        QString name;
        qint64 expectedRows = 0;
        QList<Column> columns;
    };
    // One value of a row; text and blob bytes point into the stream buffer, valid during the callback.
    struct Value {
        std::uint8_t tag = 0; // mdbreader::Value
        qint64 integer = 0;
        double real = 0;
        const char* bytes = nullptr;
        int size = 0;
    };
    // Damage the reader found, in the order reported; table is empty for the whole file.
    struct Warning {
        QString table;
        QString message;
    };
    using RowCallback = std::function<void(const std::vector<Value>& row)>;
    using ProgressCallback = std::function<void(qint64 read, qint64 expected)>;

    MdbReaderClient(QString fileName, int stallTimeoutMs);
    // Decodes a stream the reader sent once, without starting one: requests are answered from it in
    // turn (for fuzzing and tests of the decoder).
    static std::unique_ptr<MdbReaderClient> Replaying(const QByteArray& stream);
    ~MdbReaderClient();

    // Asks for the catalog without waiting for it, so the reader works while the caller does;
    // ReadCatalog then takes the answer.
    void RequestCatalog();
    QList<Table> ReadCatalog();
    // Asks for a table's rows without waiting, so the reader starts while the caller prepares;
    // ReadTable for the same table then takes the answer. Several may be asked for in a row, then
    // read in the same order. Asking for anything else first drops the answers not read (the reader
    // is ended and the next request starts another).
    void RequestTable(const QString& table);
    // Streams the table's rows (each with `columns` values) to onRow.
    void ReadTable(const QString& table, int columns, const RowCallback& onRow,
                   const ProgressCallback& onProgress);

    // Streams the rows of a system table (MSysObjects, MSysQueries...) after telling its columns.
    void ReadSystemTable(const QString& table, const std::function<void(const QList<Column>&)>& onColumns,
                         const RowCallback& onRow);

    void SetStallTimeout(int ms) { stallTimeoutMs_ = ms; }
    // Warnings received since the last call.
    QList<Warning> TakeWarnings() { return std::exchange(warnings_, {}); }
    // Once the flag is true, a request waiting for the reader ends it and fails as stopped.
    void SetStopFlag(const std::atomic_bool* stop) { stop_ = stop; }
    // Ends the reader child at once; safe from any thread. The request in progress fails.
    void Kill();

    // Where the reader program is: beside the running program, else the path built in, else
    // QUILLWORT_MDBREADER.
    static QString ReaderProgram();

    // The reader's entry, as its program's main calls it; addressSpaceInUse is added to its memory
    // limit, so that a reader started inside a larger process has the same room.
    using ReaderEntry = int (*)(int argc, char** argv, std::uint64_t addressSpaceInUse);
    // A program that links the reader starts it by fork alone, without loading the reader program,
    // whenever it is single-threaded at that moment; otherwise, and when entry is null, the reader
    // program is started. Set before any reader starts.
    static void SetForkedReader(ReaderEntry entry);
    // Readers started by fork alone in this process so far.
    static int ForkedStarts();
    // Forks the reader for fileName at once, so that it opens the file while the program starts; the
    // first client for the same file takes it, and one no client took is ended when the program ends.
    // Needs SetForkedReader; does nothing where a fork is not possible.
    static void StartEarly(const QString& fileName);

    // The running reader, however started (defined where it is used).
    class Child;

private:
    class ProgramChild;
    class ForkedChild;

    void start(const QString& what);
    void stop();
    void send(const QByteArray& request, const QString& what);
    // Waits for the next complete frame; returns its kind and points payload at its bytes, which stay
    // valid until the next call.
    std::uint8_t nextFrame(QByteArray& payload, const QString& what);
    // The next frame that is not progress: the answer to a request.
    std::uint8_t nextAnswer(QByteArray& payload, const QString& what);
    void sendNamed(std::uint8_t request, const QString& name, const QString& what);
    void readRows(const QString& what, int columns, const RowCallback& onRow,
                  const ProgressCallback& onProgress);
    static bool parseTables(const QByteArray& payload, QList<Table>& tables);
    [[noreturn]] void fail(const QString& what, const QString& reason);

    QString fileName_;
    int stallTimeoutMs_;
    const std::atomic_bool* stop_ = nullptr;
    std::atomic<qint64> pid_{0};
    std::atomic_bool killed_{false};
    std::unique_ptr<Child> process_;
    QByteArray buffer_;
    QList<Warning> warnings_;
    bool replaying_ = false;
    bool catalogRequested_ = false;
    bool requestLost_ = false;    // a request could not be written: the reader has ended
    QStringList tablesRequested_; // asked for by RequestTable, not read yet, in order
    // Ends the reader when answers asked for earlier would come before the next one's.
    void dropUnread();
    // Highest count of rows (or catalog entries) a progress frame reported for the current request:
    // only a higher one is progress.
    qint64 progressCount_ = -1;
    QElapsedTimer sinceProgress_; // since the last progress of the current request
    qsizetype consumed_ = 0;      // bytes at the front of buffer_ already handed out as frames
};
