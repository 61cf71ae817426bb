#include "app/TBrowserWorkflow.h"

#include "dataaccess/AccessEngine.h"
#include "dataaccess/DatabaseHeader.h"

#include "app/TCommandLine.h"
#include "platform/Exception.h"

#include <QDir>
#include <QSaveFile>
#include <QTextStream>
#include <optional>

TBrowserWorkflow::TBrowserWorkflow(IPrompts& prompts)
    : prompts_(prompts), con1_(std::make_unique<TADOConnection>()),
      qryWorking_(std::make_unique<TADOQuery>()), ds1_(std::make_unique<TDataSource>()) {
    qryWorking_->SetConnection(con1_.get());
    ds1_->SetDataSet(qryWorking_.get());
}

const QString TBrowserWorkflow::StoppedStatus = QStringLiteral("Query stopped.");
const QString TBrowserWorkflow::BusyStatus =
    QStringLiteral("A query is still running; press Stop or Esc to end it first.");

TBrowserWorkflow::~TBrowserWorkflow() {
    if (worker_) {
        // The running job ends first; the connection's reader belongs to the worker's thread.
        worker_->Stop();
        worker_->RunNow([] {});
    }
    ds1_->SetDataSet(nullptr);
    qryWorking_->Close();
    if (worker_) {
        worker_->RunNow([this] { con1_->Close(); });
        worker_.reset();
    }
}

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

QueryWorker& TBrowserWorkflow::Worker() {
    if (!worker_) {
        worker_ = std::make_unique<QueryWorker>();
        worker_->SetConnection(con1_.get());
        QObject::connect(worker_.get(), &QueryWorker::Finished, worker_.get(),
                         [this](bool ok, bool stopped, const QString& error) {
                             // The grid's own reads are not the window's jobs.
                             auto then = std::move(then_);
                             then_ = nullptr;
                             if (then) {
                                 lastElapsedMs_ = elapsed_.elapsed();
                                 lastError_ = ok || stopped ? QString() : error;
                                 then(ok, stopped, error);
                             }
                             if (auto deferred = std::move(deferred_); deferred && !Busy()) {
                                 deferred_ = nullptr;
                                 deferred();
                             } else if (deferred) {
                                 deferred_ = std::move(deferred);
                             }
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

bool TBrowserWorkflow::start(const QString& what, QueryWorker::Job job,
                             std::function<void(bool ok, bool stopped, const QString& error)> then) {
    QueryWorker& worker = Worker();
    if (worker.Busy()) {
        status(BusyStatus);
        return false;
    }
    then_ = std::move(then);
    elapsed_.start();
    if (!worker.Start(what, std::move(job))) {
        then_ = nullptr;
        status(BusyStatus);
        return false;
    }
    if (OnJobStart)
        OnJobStart();
    return true;
}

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

void TBrowserWorkflow::closeDatabase() {
    // A builder apply still waiting belongs to the database being closed.
    pendingApply_.reset();
    qryWorking_->Close();
    Worker().RunNow([this] { con1_->Close(); });
    clearLists();
}

void TBrowserWorkflow::clearLists() {
    QueryNames.Clear();
    TableNames.Clear();
    FieldNames.Clear();
}

bool TBrowserWorkflow::StartOpenDatabase() {
    if (givesWay([this] { StartOpenDatabase(); }))
        return true;
    if (Busy()) {
        status(BusyStatus);
        return false;
    }
    closeDatabase();
    const auto file = prompts_.OpenFile(
        QStringLiteral("Open Database"),
        {QStringLiteral("Access databases (*.mdb *.accdb)"), QStringLiteral("All files (*)")});
    if (!file) {
        // Not connected: the label names no database.
        setDatabaseCaption(QString());
        return false;
    }
    return StartOpenFile(*file, true);
}

bool TBrowserWorkflow::StartOpenFile(const QString& file, bool confirm) {
    if (givesWay([this, file, confirm] { StartOpenFile(file, confirm); }))
        return true;
    if (Busy()) {
        status(BusyStatus);
        return false;
    }
    closeDatabase();
    setDatabaseCaption(file);
    con1_->SetConnectionString(ConnectionStringFor(file));
    con1_->SetPassword(password_);
    warningsShown_ = 0;
    return startOpen(file, confirm);
}

bool TBrowserWorkflow::startOpen(const QString& file, bool confirm) {
    status(QStringLiteral("Opening %1...").arg(file));
    // Set on the worker when the file refused the password; read here once the job is over.
    auto refusal = std::make_shared<std::optional<bool>>();
    // The saved queries are read from the file's system tables, through the reader: on the worker.
    auto queries = std::make_shared<TStrings>();
    return start(
        QStringLiteral("Open Database"),
        [this, refusal, queries] {
            try {
                con1_->Open();
            } catch (const EDatabasePassword& e) {
                *refusal = e.Wrong();
                throw;
            }
            con1_->GetQueryNames(*queries);
        },
        [this, file, confirm, refusal, queries](bool ok, bool stopped, const QString& error) {
            if (!ok && !stopped && refusal->has_value()) {
                // The user is asked here, on this thread, and the open starts again with the answer.
                if (**refusal)
                    prompts_.Error(error);
                const auto password =
                    prompts_.InputText(QStringLiteral("Database Password"),
                                       QStringLiteral("Password for %1:").arg(file), QString());
                if (password) {
                    con1_->SetPassword(*password);
                    if (startOpen(file, confirm))
                        return;
                }
            }
            if (!ok) {
                // A database that did not open is not shown as the current one.
                setDatabaseCaption(QString());
                clearLists();
                status(stopped ? QStringLiteral("Opening stopped.") : QString());
                if (!stopped)
                    prompts_.Error(error);
                if (OnJobEnd)
                    OnJobEnd(jobOpen);
                return;
            }
            status(QString());
            reportWarnings();
            if (confirm)
                prompts_.Information(QStringLiteral("Database connected - now type in your SQL"));
            {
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
        pendingApply_ = sql;
        return false;
    }
    pendingApply_.reset();
    if (sql.isEmpty()) {
        qryWorking_->Close();
        if (OnJobEnd)
            OnJobEnd(jobApply);
        return false;
    }
    return startWorkingQuery(QStringLiteral("Query Builder"), sql, false, jobApply);
}

bool TBrowserWorkflow::startWorkingQuery(const QString& what, const QString& text, bool exec, Job job) {
    qryWorking_->Close();
    qryWorking_->SetSQLText(text);
    // The grid follows the query once the job is over, on this thread.
    qryWorking_->DisableControls();
    status(QStringLiteral("Running the query..."));
    answers_.clear();
    // Set on the worker, where statements are translated; an export of the result runs in the same mode.
    const bool ansi89 = job == jobApply && applyAnsi89_;
    const bool started = start(
        what,
        [this, exec, ansi89] {
            con1_->SetAnsi89Wildcards(ansi89);
            askParameters(true);
            struct Forget {
                TBrowserWorkflow& workflow;
                ~Forget() { workflow.askParameters(false); }
            } forget{*this};
            if (exec)
                qryWorking_->ExecSQL();
            qryWorking_->Open();
        },
        [this, job](bool ok, bool stopped, const QString& error) {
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
        con1_->OnAskParameter = [this](const QString& name, const QString&) { return askParameter(name); };
    else
        con1_->OnAskParameter = nullptr;
}

std::optional<QVariant> TBrowserWorkflow::askParameter(const QString& name) {
    const QString key = name.toCaseFolded();
    if (const auto known = answers_.constFind(key); known != answers_.constEnd())
        return QVariant(*known);
    std::optional<QString> answer;
    QMetaObject::invokeMethod(
        worker_.get(),
        [this, &answer, &name] {
            answer = prompts_.InputText(QStringLiteral("Enter Parameter Value"), name, QString());
        },
        Qt::BlockingQueuedConnection);
    if (!answer)
        return std::nullopt;
    answers_.insert(key, *answer);
    return QVariant(*answer);
}

bool TBrowserWorkflow::StartQueryFields(const QString& query) {
    if (givesWay([this, query] { StartQueryFields(query); }, false))
        return true;
    if (Busy()) {
        status(BusyStatus);
        return false;
    }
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

void TBrowserWorkflow::lstTablesClick(int selectedIndex) {
    FieldNames.Clear();
    const QString table = TableNames.Strings(selectedIndex);
    con1_->GetFieldNames(table, FieldNames);
}

QStringList TBrowserWorkflow::Warnings() const {
    QStringList lines;
    if (con1_->Connected())
        for (const AccessEngine::Warning& w : con1_->Engine().Warnings())
            lines << w.Text();
    return lines;
}

void TBrowserWorkflow::reportWarnings() {
    const QStringList warnings = Warnings();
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
    const QString sql = qryWorking_->SQLText();
    status(QStringLiteral("Exporting..."));
    return start(
        QStringLiteral("Export"),
        [this, sql, target] {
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
            QSaveFile file(target);
            if (!file.open(QIODevice::WriteOnly))
                throw Exception(QStringLiteral("Cannot write \"%1\": %2").arg(target, file.errorString()));
            {
                QTextStream out(&file);
                TCommandLine::WriteCsv(query, out);
            }
            if (!file.commit())
                throw Exception(QStringLiteral("Cannot write \"%1\": %2").arg(target, file.errorString()));
        },
        [this, target](bool ok, bool stopped, const QString& error) {
            if (ok)
                status(QStringLiteral("Exported to %1").arg(QDir::toNativeSeparators(target)));
            else
                status(stopped ? QStringLiteral("Export stopped.") : QString());
            reportWarnings();
            if (!ok && !stopped)
                prompts_.Error(error);
            if (OnJobEnd)
                OnJobEnd(jobExport);
        });
}
