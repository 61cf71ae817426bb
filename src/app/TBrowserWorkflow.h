#pragma once

#include "dataaccess/QueryWorker.h"
#include "dataaccess/TADOConnection.h"
#include "dataaccess/TADOQuery.h"
#include "dataaccess/TDataSource.h"
#include "platform/Prompts.h"
#include "platform/TStrings.h"

#include <QElapsedTimer>
#include <QHash>
#include <QString>
#include <QVariant>
#include <functional>
#include <memory>
#include <optional>

// The main window's browsing workflow without the window: open a database, list its tables and a
// table's fields, run typed SQL into the working query. Errors propagate to the caller unhandled.
//
// The window drives the same steps through the Start... methods, whose data work runs on the
// worker thread (QueryWorker) so that the window stays live; their outcome arrives later, on the
// window's thread: errors through the prompts, everything else through the callbacks. While a job
// runs, a second Start is refused with a status message, and the objects below stay untouched.
class TBrowserWorkflow {
public:
    explicit TBrowserWorkflow(IPrompts& prompts);
    ~TBrowserWorkflow();

    static QString ConnectionStringFor(const QString& file);

    // The password to try first (from the command line or the environment).
    void SetPassword(const QString& password) { password_ = password; }
    // Damage found in the open file so far, as lines for the user.
    QStringList Warnings() const;
    // Called when warnings were added by opening a file or running a statement.
    std::function<void(const QStringList& warnings)> OnWarnings;
    // A click in the table list: the clicked table's fields replace the field list.
    void lstTablesClick(int selectedIndex);

    // The window's jobs, run on the worker.
    // "Open Database": closes, disconnects and empties the lists, asks for a file, connects and
    // lists the tables. A cancelled dialog stops after the lists are emptied.
    bool StartOpenDatabase();
    // Connects to FILE as if chosen in the dialog; the confirmation message only when asked for. A
    // file with a database password is tried with the password set first; one the file refuses asks
    // the user (on this thread) and starts again with the answer, until it is right or cancelled.
    bool StartOpenFile(const QString& file, bool confirm);
    // "Process Query": runs TEXT once, checked as a command, then opened for its rows. Parameters the
    // statement does not give are asked for, once per name and run.
    bool StartProcessQuery(const QString& text);
    // The builder's apply: runs SQL into the working query (reading, no command run first); an empty
    // text only closes it. While a job runs, the newest text waits and runs once that job has ended,
    // so a burst of applies runs the last one only.
    bool StartApplySQL(const QString& sql);
    // The wildcard set of the builder's runs: a definition keeps its database's query mode (ANSI-89
    // * ? #, or ANSI-92 % _); typed text runs with % _.
    void SetApplyWildcards(bool ansi89) { applyAnsi89_ = ansi89; }
    bool ApplyPending() const { return pendingApply_.has_value(); }
    // A click on a saved query in the table list: its result's column names replace the field list,
    // read on the worker without asking for parameter values.
    bool StartQueryFields(const QString& query);
    // Ctrl+End: reads the grid's rows to the end; false when they all are read already.
    bool StartReadToEnd();
    // Runs the working query's text again and writes all its rows as CSV to TARGET.
    bool StartExportCsv(const QString& target);
    // Stops the running job (Stop button, Esc).
    void Stop();
    bool Busy() const { return worker_ && worker_->Busy(); }
    // The worker; created on first use. It owns the connection's reader once it opened it.
    QueryWorker& Worker();
    // The error message of the last job that failed (empty after one that did not).
    const QString& LastError() const { return lastError_; }
    // How long the last job took.
    qint64 LastElapsedMs() const { return lastElapsedMs_; }

    static const QString StoppedStatus;
    static const QString BusyStatus;
    std::function<void(const QString&)> OnStatus;
    // A job ended (successfully or not).
    enum Job { jobOpen, jobQuery, jobReadToEnd, jobExport, jobApply, jobFields };
    std::function<void(Job job)> OnJobEnd;
    // A background job started (also one started by the workflow itself, such as a waiting apply).
    std::function<void()> OnJobStart;

    TADOConnection& con1() { return *con1_; }
    TADOQuery& qryWorking() { return *qryWorking_; }
    TDataSource& ds1() { return *ds1_; }

    TStrings TableNames;
    // The database's saved queries, listed after the tables (filled before TableNames changes).
    TStrings QueryNames;
    TStrings FieldNames;
    const QString& DatabaseCaption() const { return databaseCaption_; }
    std::function<void(const QString&)> OnDatabaseCaptionChange;

private:
    void setDatabaseCaption(const QString& caption);
    // Closes the working query and the connection and empties the lists, before another open.
    void closeDatabase();
    // Runs TEXT into the working query on the worker: checked as a command first when EXEC is set.
    bool startWorkingQuery(const QString& what, const QString& text, bool exec, Job job);
    // Reports warnings added since the last report.
    void reportWarnings();
    // The open job (again, after the user gave a password).
    bool startOpen(const QString& file, bool confirm);
    void clearLists();
    // Starts JOB; THEN runs on this thread with the outcome.
    bool start(const QString& what, QueryWorker::Job job,
               std::function<void(bool ok, bool stopped, const QString& error)> then);
    void status(const QString& text);
    // While the grid reads a page on the worker: keeps REQUEST to run once that read ended (stopping
    // it first when REPLACESRESULT); true when it did so.
    bool givesWay(std::function<void()> request, bool replacesResult = true);
    // On the worker's thread while a statement is prepared: a parameter the statement does not give
    // is asked for on the window's thread, which stays free while a job runs; once per name and run.
    std::optional<QVariant> askParameter(const QString& name);
    void askParameters(bool on);

    IPrompts& prompts_;
    std::unique_ptr<TADOConnection> con1_;
    std::unique_ptr<TADOQuery> qryWorking_;
    std::unique_ptr<TDataSource> ds1_;
    QString databaseCaption_ = QStringLiteral("lblDatabaseName");
    QString password_;
    qsizetype warningsShown_ = 0;
    std::unique_ptr<QueryWorker> worker_;
    std::function<void(bool, bool, const QString&)> then_;
    std::optional<QString> pendingApply_;
    bool applyAnsi89_ = false;
    std::function<void()> deferred_;
    QString lastError_;
    QHash<QString, QString> answers_;
    QElapsedTimer elapsed_;
    qint64 lastElapsedMs_ = 0;
};
