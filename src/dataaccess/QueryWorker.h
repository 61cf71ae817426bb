#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <atomic>
#include <functional>
#include <memory>

class QThread;
class TADOConnection;

// The one thread on which a window's data work runs (opening a database, loading tables, running
// statements, reading rows ahead), so the window stays live. One job at a time: Start refuses a
// second while one runs. Stop ends the running job promptly: it raises the job's stop flag, which the
// data-access layer checks between rows, interrupts the statement running in SQLite and ends the
// reader child; the connection stays usable for the next job. The data-access objects a job uses are
// left alone by the window's thread until Finished arrives.
class QueryWorker : public QObject {
    Q_OBJECT
public:
    using Job = std::function<void()>;
    // Called on the owner's thread once the job ended, just before Finished.
    using Done = std::function<void(bool ok, bool stopped, const QString& error)>;

    explicit QueryWorker(QObject* parent = nullptr);
    // Stops a running job and waits for it, then ends the thread.
    ~QueryWorker() override;

    // The connection whose work Stop interrupts; its stop flag is the worker's.
    void SetConnection(TADOConnection* connection);

    // Starts JOB on the worker thread; false, and nothing started, while another job runs. An
    // exception the job throws ends it with that message (or as stopped, after Stop).
    bool Start(const QString& what, Job job, Done done = nullptr);
    // Runs JOB on the worker thread and waits for it; for short work (closing the connection) when
    // no job runs. Exceptions reach the caller.
    void RunNow(const Job& job);
    bool Busy() const { return busy_; }
    const QString& What() const { return what_; }

    // Asks the running job to stop; returns at once. Safe from any thread.
    void Stop();
    bool StopRequested() const { return stop_; }
    const std::atomic_bool& StopFlag() const { return stop_; }

    // For jobs: reports progress from the worker thread (maximum 0: busy without a measure).
    void ReportProgress(const QString& text, qint64 value, qint64 maximum);

signals:
    // On the owner's thread, as a job is started.
    void Started(const QString& what);
    void Progress(const QString& text, qint64 value, qint64 maximum);
    // On the worker's owning thread, after the job ended: ok, or stopped, or failed with `error`.
    void Finished(bool ok, bool stopped, const QString& error);

private:
    void finish(bool ok, const QString& error);

    Done done_;
    std::unique_ptr<QThread> thread_;
    QObject* context_ = nullptr; // lives on the worker thread; jobs are posted to it
    QPointer<TADOConnection> connection_;
    std::atomic_bool busy_{false};
    std::atomic_bool stop_{false};
    QString what_;
};
