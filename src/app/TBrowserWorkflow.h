#pragma once

#include "dataaccess/QueryWorker.h"
#include "dataaccess/TADOConnection.h"
#include "dataaccess/TADOQuery.h"
#include "dataaccess/TDataSource.h"
#include "platform/Prompts.h"
#include "platform/TStrings.h"

#include <QDateTime>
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

    // Parameters declared as dates are asked for with DatePromptHint under their name, and the answer
    // is read by ReadDateAnswer: the locale's short date, or Access's #m/d/yyyy# (any form Access
    // reads between the #). Nothing when it is neither; the text then goes to the engine as typed.
    static bool IsDateType(const QString& type);
    static QString DatePromptHint();
    static std::optional<QDateTime> ReadDateAnswer(const QString& answer);

    // The password to try first (from the command line or the environment).
    void SetPassword(const QString& password) { password_ = password; }
    // Damage found in the open file so far, as lines for the user.
    QStringList Warnings() const;
    // Called when warnings were added by opening a file or running a statement.
    std::function<void(const QStringList& warnings)> OnWarnings;
    // A click in the table list: the clicked table's fields replace the field list.
    void lstTablesClick(int selectedIndex);

    // The window's jobs, run on the worker.
    // "Open Database": asks for a file and opens it as StartOpenFile does. A cancelled dialog changes
    // nothing: the open database, its lists and its result stay.
    bool StartOpenDatabase();
    // Connects to FILE as if chosen in the dialog; the confirmation (ConnectedStatus, as a status)
    // only when asked for. The file is opened beside the open database, which it replaces only once
    // it opened: a file that fails leaves everything as it was. A file with a database password is
    // tried with the password set first; one the file refuses asks the user (on this thread) and
    // starts again with the answer, until it is right or cancelled.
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
    // How long the last job took, and how long the running one has taken so far.
    qint64 LastElapsedMs() const { return lastElapsedMs_; }
    qint64 ElapsedMs() const { return elapsed_.isValid() ? elapsed_.elapsed() : 0; }
    // A job of the window runs (not the grid reading rows for itself).
    bool JobRunning() const { return bool(then_); }

    static const QString StoppedStatus;
    static const QString BusyStatus;
    static const QString ConnectedStatus;
    // The database label while none is open.
    static const QString NoDatabaseCaption;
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
    // Runs TEXT into the working query on the worker: checked as a command first when EXEC is set.
    bool startWorkingQuery(const QString& what, const QString& text, bool exec, Job job);
    // Reports warnings added since the last report.
    void reportWarnings();
    // The open job on CANDIDATE, which replaces con1 once it opened (again, after a password).
    bool startOpen(const std::shared_ptr<TADOConnection>& candidate, const QString& file, bool confirm);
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
    std::optional<QVariant> askParameter(const QString& name, const QString& type);
    void askParameters(bool on);

    IPrompts& prompts_;
    std::unique_ptr<TADOConnection> con1_;
    std::unique_ptr<TADOQuery> qryWorking_;
    std::unique_ptr<TDataSource> ds1_;
    QString databaseCaption_ = NoDatabaseCaption;
    QString password_;
    qsizetype warningsShown_ = 0;
    std::unique_ptr<QueryWorker> worker_;
    std::function<void(bool, bool, const QString&)> then_;
    std::optional<QString> pendingApply_;
    bool applyAnsi89_ = false;
    std::function<void()> deferred_;
    QString lastError_;
    QHash<QString, QVariant> answers_;
    QElapsedTimer elapsed_;
    qint64 lastElapsedMs_ = 0;
};
