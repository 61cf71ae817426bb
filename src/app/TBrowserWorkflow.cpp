/*
 * Runs the window's database work away from the window's thread. Each Start... method first lets a
 * grid page read give way (givesWay) or refuses while busy, then hands a job closure to start().
 * start() runs it on the lazily created QueryWorker and keeps the completion callback in then_.
 * The Finished handler wired in Worker() runs on the worker object's thread: first that callback,
 * then any request deferred by givesWay, then a builder apply left waiting in pendingApply_.
 * Opening tries the file on a separate candidate connection that con1_ takes over only on success.
 * Parameter prompts are cached per run in answers_.
 */
#include "app/TBrowserWorkflow.h"

#include "dataaccess/AccessEngine.h"
#include "dataaccess/DatabaseHeader.h"
#include "dataaccess/JetSqlValues.h"

#include "app/TCommandLine.h"
#include "platform/Exception.h"

#include <QDir>
#include <QLocale>
#include <QSaveFile>
#include <QTextStream>
#include <optional>

namespace {

// Writes on to TARGET, counting the CSV records written: line breaks outside quoted fields.
class CsvRecordCounter : public QIODevice {
public:
    // Opens itself write-only so a QTextStream can write through it; TARGET must already be open
    // and must outlive the counter.
    explicit CsvRecordCounter(QIODevice& target) : target_(target) { open(QIODevice::WriteOnly); }
    qint64 Records() const { return records_; }

protected:
    // Reading is never supported: -1 reports an error to any caller that tries.
    qint64 readData(char*, qint64) override { return -1; }
    // Scans byte by byte, and quoted_ persists across calls, so a quoted field split over two
    // writes is still tracked. Example: a,"x\ny"\r\n counts one record, because the \n inside the
    // quotes is skipped.
    qint64 writeData(const char* data, qint64 size) override {
        for (qint64 i = 0; i < size; ++i) {
            if (data[i] == '"')
                quoted_ = !quoted_; // a doubled quote inside a field turns it twice
            else if (data[i] == '\n' && !quoted_)
                ++records_;
        }
        // Passes on whatever the target reports, so a failed write reaches the stream writing into
        // this device.
        return target_.write(data, size);
    }

private:
    QIODevice& target_;
    // True between an opening and a closing quote; a doubled quote toggles it twice and leaves it
    // unchanged.
    bool quoted_ = false;
    // Counts every unquoted line feed, so the header line is included.
    qint64 records_ = 0;
};

} // namespace

// Wires the query to the connection and the data source to the query; the worker is not made here
// but on the first Worker() call.
TBrowserWorkflow::TBrowserWorkflow(IPrompts& prompts)
    : prompts_(prompts), con1_(std::make_unique<TADOConnection>()),
      qryWorking_(std::make_unique<TADOQuery>()), ds1_(std::make_unique<TDataSource>()) {
    qryWorking_->SetConnection(con1_.get());
    ds1_->SetDataSet(qryWorking_.get());
}

// Public constants, so the window can compare the status it was given.
const QString TBrowserWorkflow::StoppedStatus = QStringLiteral("Query stopped.");
const QString TBrowserWorkflow::BusyStatus =
    QStringLiteral("A query is still running; press Stop or Esc to end it first.");
const QString TBrowserWorkflow::ConnectedStatus = QStringLiteral("Database connected - now type in your SQL");
const QString TBrowserWorkflow::NoDatabaseCaption = QStringLiteral("(no database)");

// Teardown order: the running job is stopped and waited out, the data source lets go of the query,
// the query closes, and only then is the connection closed through the worker.
TBrowserWorkflow::~TBrowserWorkflow() {
    if (worker_) {
        // The running job ends first; the connection's reader belongs to the worker's thread.
        worker_->Stop();
        // The empty job returns once the worker gets to it, so the stopped job has ended before
        // anything is torn down.
        worker_->RunNow([] {});
    }
    ds1_->SetDataSet(nullptr);
    qryWorking_->Close();
    if (worker_) {
        // Closed through the worker, since the connection's reader belongs to the worker's thread.
        worker_->RunNow([this] { con1_->Close(); });
        worker_.reset();
    }
}

// A file name is left as it is only when it has no ';' or '=', does not start with a quote and has
// no edge whitespace. Otherwise it is wrapped in double quotes, or in single quotes when it holds
// a double quote. When it holds both, it is wrapped in double quotes with inner ones doubled:
// a"b'c becomes "a""b'c".
QString TBrowserWorkflow::ConnectionStringFor(const QString& file) {
    // Quoted as OLE DB quotes a value that holds a separator, a quote or edge spaces.
    QString value = file;
    const bool plain = !file.contains(QLatin1Char(';')) && !file.contains(QLatin1Char('=')) &&
                       !file.startsWith(QLatin1Char('"')) && !file.startsWith(QLatin1Char('\'')) &&
                       file.trimmed() == file;
    if (!plain) {
        if (!file.contains(QLatin1Char('"')))
            value = QLatin1Char('"') + file + QLatin1Char('"');
        else if (!file.contains(QLatin1Char('\'')))
            value = QLatin1Char('\'') + file + QLatin1Char('\'');
        else
            value = QLatin1Char('"') + QString(file).replace(QLatin1Char('"'), QStringLiteral("\"\"")) +
                    QLatin1Char('"');
    }
    return QStringLiteral("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=") + value +
           QStringLiteral(";Persist Security Info=False");
}

// Made once and kept. The same connection serves both the window's jobs and the grid's page reads.
QueryWorker& TBrowserWorkflow::Worker() {
    if (!worker_) {
        worker_ = std::make_unique<QueryWorker>();
        worker_->SetConnection(con1_.get());
        // The worker itself is the context object, so the handler goes away with the worker.
        QObject::connect(worker_.get(), &QueryWorker::Finished, worker_.get(),
                         [this](bool ok, bool stopped, const QString& error) {
                             // The grid's own reads are not the window's jobs.
                             auto then = std::move(then_);
                             then_ = nullptr;
                             // An empty then_ means the job that ended was the grid's own page
                             // read, so the elapsed time and the last error stay as they were.
                             if (then) {
                                 lastElapsedMs_ = elapsed_.elapsed();
                                 // Cleared after a success or a stop, so LastError only describes
                                 // a failure.
                                 lastError_ = ok || stopped ? QString() : error;
                                 then(ok, stopped, error);
                             }
                             // A deferred request runs only if the callback did not start a new
                             // job. Otherwise it is put back and waits for the next Finished.
                             if (auto deferred = std::move(deferred_); deferred && !Busy()) {
                                 deferred_ = nullptr;
                                 deferred();
                             } else if (deferred) {
                                 deferred_ = std::move(deferred);
                             }
                             // A waiting builder apply comes after the deferred request and runs
                             // only if the worker is still idle. The text is copied before the
                             // reset because StartApplySQL reads it.
                             if (pendingApply_ && !Busy()) {
                                 const QString sql = *pendingApply_;
                                 pendingApply_.reset();
                                 StartApplySQL(sql);
                             }
                         });
        // Table loads report from the worker; the worker hands it on to the window's thread.
        con1_->OnProgress = [worker = worker_.get()](const QString& table, qint64 read, qint64 expected) {
            worker->ReportProgress(QStringLiteral("Reading %1...").arg(table), read, expected);
        };
        ds1_->SetWorker(worker_.get());
    }
    return *worker_;
}

void TBrowserWorkflow::status(const QString& text) {
    if (OnStatus)
        OnStatus(text);
}

// then_ is set before the worker starts and cleared again if the worker refuses, so JobRunning
// never reports a job that did not start.
bool TBrowserWorkflow::start(const QString& what, QueryWorker::Job job,
                             std::function<void(bool ok, bool stopped, const QString& error)> then) {
    QueryWorker& worker = Worker();
    if (worker.Busy()) {
        status(BusyStatus);
        return false;
    }
    then_ = std::move(then);
    // Restarted for each window job; the Finished handler reads it into lastElapsedMs_.
    elapsed_.start();
    if (!worker.Start(what, std::move(job))) {
        then_ = nullptr;
        status(BusyStatus);
        return false;
    }
    // Called only after the worker accepted the job.
    if (OnJobStart)
        OnJobStart();
    return true;
}

// Only a running FetchJob (the data source reading a page) gives way; any other job makes this
// return false. Just one request is kept, so a later request replaces an earlier one. Query and
// apply leave replacesResult at its default of true and stop the read. Open, fields, read-to-end
// and export pass false and let it finish.
bool TBrowserWorkflow::givesWay(std::function<void()> request, bool replacesResult) {
    if (!worker_ || !worker_->Busy() || worker_->What() != TDataSource::FetchJob)
        return false;
    // The grid reading a page gives way to the user: the request runs right after it, and stops it
    // first when the rows being read are about to be replaced anyway.
    deferred_ = std::move(request);
    if (replacesResult)
        worker_->Stop();
    return true;
}

void TBrowserWorkflow::Stop() {
    if (worker_)
        worker_->Stop();
}

void TBrowserWorkflow::clearLists() {
    QueryNames.Clear();
    TableNames.Clear();
    FieldNames.Clear();
}

bool TBrowserWorkflow::StartOpenDatabase() {
    // The grid reading a page needs no waiting for: the dialog is shown meanwhile.
    if (Busy() && worker_->What() != TDataSource::FetchJob) {
        status(BusyStatus);
        return false;
    }
    // The open database stays until another one has opened: a cancelled dialog changes nothing.
    const auto file = prompts_.OpenFile(
        QStringLiteral("Open Database"),
        {QStringLiteral("Access databases (*.mdb *.accdb)"), QStringLiteral("All files (*)")});
    if (!file)
        return false;
    return StartOpenFile(*file, true);
}

bool TBrowserWorkflow::StartOpenFile(const QString& file, bool confirm) {
    // The retry lambda captures FILE and CONFIRM by value, since it runs after this call has
    // returned.
    if (givesWay([this, file, confirm] { StartOpenFile(file, confirm); }, false))
        return true;
    if (Busy()) {
        status(BusyStatus);
        return false;
    }
    // The file is tried on a connection of its own, so that a file that does not open leaves the
    // open database, its lists and its result as they were.
    auto candidate = std::make_shared<TADOConnection>();
    candidate->SetConnectionString(ConnectionStringFor(file));
    candidate->SetPassword(password_);
    // Uses the worker's stop flag, so Stop() also interrupts an open in progress.
    candidate->SetStopFlag(&Worker().StopFlag());
    return startOpen(candidate, file, confirm);
}

bool TBrowserWorkflow::startOpen(const std::shared_ptr<TADOConnection>& candidate, const QString& file,
                                 bool confirm) {
    status(QStringLiteral("Opening %1...").arg(file));
    // Set on the worker when the file refused the password; read here once the job is over.
    auto refusal = std::make_shared<std::optional<bool>>();
    // The saved queries are read from the file's system tables, through the reader: on the worker.
    auto queries = std::make_shared<TStrings>();
    return start(
        QStringLiteral("Open Database"),
        [candidate, refusal, queries] {
            try {
                candidate->Open();
            } catch (const EDatabasePassword& e) {
                *refusal = e.Wrong();
                // Rethrown, so the worker reports the failure and its message to the completion
                // callback.
                throw;
            }
            try {
                candidate->GetQueryNames(*queries);
            } catch (...) {
                // Its engine belongs to this thread: closed here, not where the candidate is freed.
                candidate->Close();
                throw;
            }
        },
        [this, candidate, file, confirm, refusal, queries](bool ok, bool stopped, const QString& error) {
            // Only a password refusal prompts. Each new refusal asks again. A cancelled prompt, or
            // a retry that does not start, falls through to the failure path below.
            if (!ok && !stopped && refusal->has_value()) {
                // The user is asked here, on this thread, and the open starts again with the answer.
                if (**refusal)
                    prompts_.Error(error);
                const auto password = prompts_.InputPassword(QStringLiteral("Database Password"),
                                                             QStringLiteral("Password for %1:").arg(file));
                if (password) {
                    candidate->SetPassword(*password);
                    if (startOpen(candidate, file, confirm))
                        return;
                }
            }
            if (!ok) {
                // Nothing changes: the open database, if any, stays the current one.
                status(stopped ? QStringLiteral("Opening stopped.") : QString());
                if (!stopped)
                    prompts_.Error(error);
                if (OnJobEnd)
                    OnJobEnd(jobOpen);
                return;
            }
            // The new database replaces the open one; a builder apply still waiting belonged to that.
            pendingApply_.reset();
            qryWorking_->Close();
            // TakeOver runs through the worker because the reader that now moves to con1_ belongs
            // to the worker's thread.
            Worker().RunNow([this, &candidate] { con1_->TakeOver(*candidate); });
            clearLists();
            setDatabaseCaption(file);
            // Reset so that reportWarnings reports every warning of the new file, not just those
            // beyond the old file's count.
            warningsShown_ = 0;
            status(confirm ? ConnectedStatus : QString());
            reportWarnings();
            {
                // The update guard batches the additions. QueryNames is filled before TableNames
                // changes.
                TStrings::UpdateGuard update(QueryNames);
                for (const auto& query : *queries)
                    QueryNames.AddObject(query.text, query.object);
            }
            con1_->GetTableNames(TableNames);
            if (OnJobEnd)
                OnJobEnd(jobOpen);
        });
}

bool TBrowserWorkflow::StartProcessQuery(const QString& text) {
    // Uses the default replacesResult, so a running page read is stopped, since its rows are about
    // to be replaced.
    if (givesWay([this, text] { StartProcessQuery(text); }))
        return true;
    if (Busy()) {
        status(BusyStatus);
        return false;
    }
    return startWorkingQuery(QStringLiteral("Process Query"), text, true, jobQuery);
}

bool TBrowserWorkflow::StartApplySQL(const QString& sql) {
    if (givesWay([this, sql] { StartApplySQL(sql); }))
        return true;
    if (Busy()) {
        // Only the newest text is kept: a second apply while busy overwrites the first. It returns
        // false even though the text will run later.
        pendingApply_ = sql;
        return false;
    }
    pendingApply_.reset();
    // An empty text starts no job but still reports jobApply as ended, so the window settles the
    // same way as after a run.
    if (sql.isEmpty()) {
        qryWorking_->Close();
        if (OnJobEnd)
            OnJobEnd(jobApply);
        return false;
    }
    return startWorkingQuery(QStringLiteral("Query Builder"), sql, false, jobApply);
}

bool TBrowserWorkflow::startWorkingQuery(const QString& what, const QString& text, bool exec, Job job) {
    // Close and SetSQLText happen on this thread before the job starts. DisableControls keeps the
    // grid from following the query until the completion callback, or the refused start below,
    // enables it again.
    qryWorking_->Close();
    qryWorking_->SetSQLText(text);
    // The grid follows the query once the job is over, on this thread.
    qryWorking_->DisableControls();
    status(QStringLiteral("Running the query..."));
    // Cleared for each run, so a parameter is asked for once per name and run.
    answers_.clear();
    // Set on the worker, where statements are translated; an export of the result runs in the same mode.
    const bool ansi89 = job == jobApply && applyAnsi89_;
    const bool started = start(
        what,
        [this, exec, ansi89] {
            // Set on every run because the mode stays on the connection; the export job does not
            // set it and so reuses it.
            con1_->SetAnsi89Wildcards(ansi89);
            askParameters(true);
            // The guard removes the parameter callback however the job ends, including when
            // ExecSQL or Open throws.
            struct Forget {
                TBrowserWorkflow& workflow;
                ~Forget() { workflow.askParameters(false); }
            } forget{*this};
            if (exec)
                qryWorking_->ExecSQL();
            qryWorking_->Open();
        },
        [this, job](bool ok, bool stopped, const QString& error) {
            // A failed run closes the query, so the grid does not show a partial result.
            if (!ok)
                qryWorking_->Close();
            qryWorking_->EnableControls();
            status(stopped ? StoppedStatus : QString());
            reportWarnings();
            if (!ok && !stopped)
                prompts_.Error(error);
            if (OnJobEnd)
                OnJobEnd(job);
        });
    if (!started)
        qryWorking_->EnableControls();
    return started;
}

void TBrowserWorkflow::askParameters(bool on) {
    if (on)
        con1_->OnAskParameter = [this](const QString& name, const QString& type) {
            return askParameter(name, type);
        };
    else
        con1_->OnAskParameter = nullptr;
}

// The key is case-folded, so Start and START share one answer.
std::optional<QVariant> TBrowserWorkflow::askParameter(const QString& name, const QString& type) {
    const QString key = name.toCaseFolded();
    if (const auto known = answers_.constFind(key); known != answers_.constEnd())
        return *known;
    const bool date = IsDateType(type);
    std::optional<QString> answer;
    // A blocking queued call: the worker thread waits until the prompt, run on the worker object's
    // thread, has been answered. That thread must not be the calling thread, or the call would
    // never return.
    QMetaObject::invokeMethod(
        worker_.get(),
        [this, &answer, &name, date] {
            answer = prompts_.InputText(QStringLiteral("Enter Parameter Value"),
                                        date ? name + QLatin1Char('\n') + DatePromptHint() : name, QString());
        },
        Qt::BlockingQueuedConnection);
    // A cancelled prompt is not cached and returns nothing.
    if (!answer)
        return std::nullopt;
    QVariant value(*answer);
    // A date answer that does not parse is kept as the typed text.
    if (date)
        if (const std::optional<QDateTime> read = ReadDateAnswer(*answer))
            value = *read;
    answers_.insert(key, value);
    return value;
}

bool TBrowserWorkflow::IsDateType(const QString& type) {
    // Compares the part before any '(' in lower case: DateTime(8) gives datetime and true;
    // Text(50) gives text and false.
    const QString t = type.section(QLatin1Char('('), 0, 0).trimmed().toLower();
    return t == QLatin1String("datetime") || t == QLatin1String("date") || t == QLatin1String("time");
}

namespace {

// The locale's short date form, and the same with one-digit days and months and two-digit years
// allowed, as people type them.
QStringList localeDateForms() {
    // Example: dd/MM/yyyy gives the forms dd/MM/yyyy, d/M/yyyy and d/M/yy. With M/d/yy the forms
    // are M/d/yy, M/d/yyyy and M/d/yy. The short form is tried first.
    const QString shortForm = QLocale().dateFormat(QLocale::ShortFormat);
    QString loose = shortForm;
    loose.replace(QStringLiteral("dd"), QStringLiteral("d"))
        .replace(QStringLiteral("MM"), QStringLiteral("M"));
    QString fourDigits = loose;
    // The check stops a form that already has yyyy from becoming yyyyyyyy.
    if (!fourDigits.contains(QStringLiteral("yyyy")))
        fourDigits.replace(QStringLiteral("yy"), QStringLiteral("yyyy"));
    QString twoDigits = fourDigits;
    twoDigits.replace(QStringLiteral("yyyy"), QStringLiteral("yy"));
    return {shortForm, fourDigits, twoDigits};
}

} // namespace

QString TBrowserWorkflow::DatePromptHint() {
    return QStringLiteral("A date as %1 or as #m/d/yyyy#").arg(QLocale().dateFormat(QLocale::ShortFormat));
}

std::optional<QDateTime> TBrowserWorkflow::ReadDateAnswer(const QString& answer) {
    const QString text = answer.trimmed();
    // At least two characters are needed. #1/2/1995# hands 1/2/1995 to ParseDateText, and ## hands
    // it an empty text.
    if (text.size() >= 2 && text.startsWith(QLatin1Char('#')) && text.endsWith(QLatin1Char('#'))) {
        // Access's own form, month first, as in SQL.
        QDateTime read;
        if (JetSql::ParseDateText(QStringView(text).mid(1, text.size() - 2), read))
            return read;
        return std::nullopt;
    }
    for (const QString& form : localeDateForms()) {
        QDate date = QLocale().toDate(text, form);
        if (!date.isValid())
            continue;
        // Two-digit years as Access reads them: 00 to 29 in this century, the rest in the last.
        if (!form.contains(QStringLiteral("yyyy")) && date.year() < 1930)
            date = date.addYears(100);
        return QDateTime(date, QTime(0, 0), Qt::UTC);
    }
    return std::nullopt;
}

// A saved query's columns are read by opening SELECT * FROM [name] WHERE 1 = 0, which yields the
// fields and no rows. Every parameter is answered with a null value, so nothing is asked.
bool TBrowserWorkflow::StartQueryFields(const QString& query) {
    if (givesWay([this, query] { StartQueryFields(query); }, false))
        return true;
    if (Busy()) {
        status(BusyStatus);
        return false;
    }
    // Cleared at once, before the job runs, so the list never shows the previous table's fields
    // while waiting.
    FieldNames.Clear();
    auto names = std::make_shared<QStringList>();
    return start(
        QStringLiteral("Fields"),
        [this, query, names] {
            // Only the columns are wanted: parameters stay empty, and no row is read.
            con1_->OnAskParameter = [](const QString&, const QString&) -> std::optional<QVariant> {
                return QVariant();
            };
            struct Forget {
                TBrowserWorkflow& workflow;
                ~Forget() { workflow.askParameters(false); }
            } forget{*this};
            TADOQuery probe;
            probe.SetConnection(con1_.get());
            probe.SetSQLText(QStringLiteral("SELECT * FROM [%1] WHERE 1 = 0").arg(query));
            probe.Open();
            for (int i = 0; i < probe.FieldCount(); ++i)
                *names << probe.Fields(i)->FieldName();
        },
        [this, names](bool ok, bool stopped, const QString& error) {
            if (ok) {
                TStrings::UpdateGuard update(FieldNames);
                for (const QString& name : *names)
                    FieldNames.Add(name);
            } else if (!stopped) {
                prompts_.Error(error);
            }
            if (OnJobEnd)
                OnJobEnd(jobFields);
        });
}

bool TBrowserWorkflow::StartReadToEnd() {
    if (givesWay([this] { StartReadToEnd(); }, false))
        return true;
    if (Busy()) {
        status(BusyStatus);
        return false;
    }
    // False from the data source means nothing is left to read: no job starts and no status is
    // shown.
    if (!ds1_->StartReadToEnd())
        return false;
    QueryWorker& worker = Worker();
    status(QStringLiteral("Reading rows..."));
    const bool started = start(
        QStringLiteral("Read to the end"),
        [this, &worker] {
            ds1_->ReadToEnd(
                [&worker](qint64 rows) { worker.ReportProgress(QStringLiteral("Reading rows..."), rows, 0); },
                worker.StopFlag());
        },
        [this](bool ok, bool stopped, const QString& error) {
            // FinishReadToEnd pairs with StartReadToEnd on every path, including the refused start
            // below.
            ds1_->FinishReadToEnd();
            status(stopped ? QStringLiteral("Reading stopped.") : QString());
            reportWarnings();
            if (!ok && !stopped)
                prompts_.Error(error);
            if (OnJobEnd)
                OnJobEnd(jobReadToEnd);
        });
    if (!started)
        ds1_->FinishReadToEnd();
    return started;
}

// Runs synchronously on the caller's thread, through con1_, with no worker job.
void TBrowserWorkflow::lstTablesClick(int selectedIndex) {
    FieldNames.Clear();
    const QString table = TableNames.Strings(selectedIndex);
    con1_->GetFieldNames(table, FieldNames);
}

QStringList TBrowserWorkflow::Warnings() const {
    QStringList lines;
    // An unconnected database has no warnings, so the list is empty.
    if (con1_->Connected())
        for (const AccessEngine::Warning& w : con1_->Engine().Warnings())
            lines << w.Text();
    return lines;
}

void TBrowserWorkflow::reportWarnings() {
    const QStringList warnings = Warnings();
    // The full list is passed only when it grew. Example: 2 shown and 3 now calls OnWarnings with
    // all 3 and records 3.
    if (warnings.size() > warningsShown_ && OnWarnings)
        OnWarnings(warnings);
    warningsShown_ = warnings.size();
}

void TBrowserWorkflow::setDatabaseCaption(const QString& caption) {
    databaseCaption_ = caption;
    if (OnDatabaseCaptionChange)
        OnDatabaseCaptionChange(caption);
}

bool TBrowserWorkflow::StartExportCsv(const QString& target) {
    if (givesWay([this, target] { StartExportCsv(target); }, false))
        return true;
    if (Busy()) {
        status(BusyStatus);
        return false;
    }
    // The export runs the working query's text again rather than reading the grid's rows. answers_
    // is not cleared, so the last run's parameter answers are used again.
    const QString sql = qryWorking_->SQLText();
    status(QStringLiteral("Exporting..."));
    auto rows = std::make_shared<qint64>(0);
    return start(
        QStringLiteral("Export"),
        [this, sql, target, rows] {
            // The answers of the run that gave the result are used again, and asked for if missing.
            askParameters(true);
            struct Forget {
                TBrowserWorkflow& workflow;
                ~Forget() { workflow.askParameters(false); }
            } forget{*this};
            TADOQuery query;
            query.SetConnection(con1_.get());
            query.SetSQLText(sql);
            query.Open();
            // QSaveFile replaces TARGET only on commit, so a failed export leaves any existing
            // file unchanged.
            QSaveFile file(target);
            if (!file.open(QIODevice::WriteOnly))
                throw Exception(QStringLiteral("Cannot write \"%1\": %2").arg(target, file.errorString()));
            CsvRecordCounter counted(file);
            {
                // The stream lives in its own scope so it flushes into the counter before
                // Records() is read and the file is committed.
                QTextStream out(&counted);
                TCommandLine::WriteCsv(query, out);
            }
            *rows = qMax<qint64>(0, counted.Records() - 1); // the first is the header
            if (!file.commit())
                throw Exception(QStringLiteral("Cannot write \"%1\": %2").arg(target, file.errorString()));
        },
        [this, target, rows](bool ok, bool stopped, const QString& error) {
            // lastElapsedMs_ was set by the Finished handler before this callback ran. Example:
            // Exported 1 row to C:\out.csv in 0.25 s.
            if (ok)
                status(QStringLiteral("Exported %1 to %2 in %3 s")
                           .arg(*rows == 1 ? QStringLiteral("1 row") : QStringLiteral("%1 rows").arg(*rows),
                                QDir::toNativeSeparators(target))
                           .arg(double(lastElapsedMs_) / 1000.0, 0, 'f', 2));
            else
                status(stopped ? QStringLiteral("Export stopped.") : QString());
            reportWarnings();
            if (!ok && !stopped)
                prompts_.Error(error);
            if (OnJobEnd)
                OnJobEnd(jobExport);
        });
}
