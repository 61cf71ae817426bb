#include "app/TBrowserWorkflow.h"

#include "dataaccess/AccessEngine.h"
#include "dataaccess/DatabaseHeader.h"

#include "app/TCommandLine.h"
#include "platform/Exception.h"

#include <QDir>
#include <QHash>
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
                             lastElapsedMs_ = elapsed_.elapsed();
                             auto then = std::move(then_);
                             then_ = nullptr;
                             if (then)
                                 then(ok, stopped, error);
                         });
        // Table loads report from the worker; the worker hands it on to the window's thread.
        con1_->OnProgress = [worker = worker_.get()](const QString& table, qint64 read, qint64 expected) {
            worker->ReportProgress(QStringLiteral("Reading %1...").arg(table), read, expected);
        };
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
    return true;
}

void TBrowserWorkflow::Stop() {
    if (worker_)
        worker_->Stop();
}

void TBrowserWorkflow::clearLists() {
    TableNames.Clear();
    FieldNames.Clear();
}

bool TBrowserWorkflow::StartOpenDatabase() {
    if (Busy()) {
        status(BusyStatus);
        return false;
    }
    qryWorking_->Close();
    Worker().RunNow([this] { con1_->Close(); });
    clearLists();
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
    if (Busy()) {
        status(BusyStatus);
        return false;
    }
    qryWorking_->Close();
    Worker().RunNow([this] { con1_->Close(); });
    clearLists();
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
    return start(
        QStringLiteral("Open Database"),
        [this, refusal] {
            try {
                con1_->Open();
            } catch (const EDatabasePassword& e) {
                *refusal = e.Wrong();
                throw;
            }
        },
        [this, file, confirm, refusal](bool ok, bool stopped, const QString& error) {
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
            con1_->GetTableNames(TableNames);
            if (OnJobEnd)
                OnJobEnd(jobOpen);
        });
}

bool TBrowserWorkflow::StartProcessQuery(const QString& text) {
    if (Busy()) {
        status(BusyStatus);
        return false;
    }
    qryWorking_->Close();
    qryWorking_->SetSQLText(text);
    // The grid follows the query once the job is over, on this thread.
    qryWorking_->DisableControls();
    status(QStringLiteral("Running the query..."));
    const bool started = start(
        QStringLiteral("Process Query"),
        [this] {
            qryWorking_->ExecSQL();
            qryWorking_->Open();
        },
        [this](bool ok, bool stopped, const QString& error) {
            if (!ok)
                qryWorking_->Close();
            qryWorking_->EnableControls();
            status(stopped ? StoppedStatus : QString());
            reportWarnings();
            if (!ok && !stopped)
                prompts_.Error(error);
            if (OnJobEnd)
                OnJobEnd(jobQuery);
        });
    if (!started)
        qryWorking_->EnableControls();
    return started;
}

bool TBrowserWorkflow::StartReadToEnd() {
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

void TBrowserWorkflow::OpenDatabase1Click() {
    qryWorking_->Close();
    con1_->Close();
    TableNames.Clear();
    FieldNames.Clear();
    const auto file = prompts_.OpenFile(
        QStringLiteral("Open Database"),
        {QStringLiteral("Access databases (*.mdb *.accdb)"), QStringLiteral("All files (*)")});
    if (!file)
        return;
    OpenFile(*file, true);
}

void TBrowserWorkflow::OpenFile(const QString& file, bool confirm) {
    qryWorking_->Close();
    con1_->Close();
    TableNames.Clear();
    FieldNames.Clear();
    setDatabaseCaption(file);
    con1_->SetConnectionString(ConnectionStringFor(file));
    warningsShown_ = 0;
    reportingWarnings([&] { connectAskingPassword(file); });
    if (confirm)
        prompts_.Information(QStringLiteral("Database connected - now type in your SQL"));
    con1_->GetTableNames(TableNames);
}

void TBrowserWorkflow::lstTablesClick(int selectedIndex) {
    FieldNames.Clear();
    const QString table = TableNames.Strings(selectedIndex);
    con1_->GetFieldNames(table, FieldNames);
}

void TBrowserWorkflow::btnProcessClick(const QString& text) {
    qryWorking_->Close();
    qryWorking_->SetSQLText(text);
    // A parameter the statement does not give is asked for as Access does, once per name and run.
    QHash<QString, QString> answers;
    con1_->OnAskParameter = [this, &answers](const QString& name, const QString&) -> std::optional<QVariant> {
        const QString key = name.toCaseFolded();
        if (!answers.contains(key)) {
            const std::optional<QString> answer =
                prompts_.InputText(QStringLiteral("Enter Parameter Value"), name, QString());
            if (!answer)
                return std::nullopt;
            answers.insert(key, *answer);
        }
        return QVariant(answers.value(key));
    };
    struct Forget {
        TADOConnection& connection;
        ~Forget() { connection.OnAskParameter = nullptr; }
    } forget{*con1_};
    reportingWarnings([&] {
        qryWorking_->ExecSQL();
        qryWorking_->Open();
    });
}

void TBrowserWorkflow::connectAskingPassword(const QString& file) {
    con1_->SetPassword(password_);
    for (;;) {
        try {
            con1_->Open();
            return;
        } catch (const EDatabasePassword& e) {
            if (e.Wrong())
                prompts_.Error(e.Message());
            const auto password = prompts_.InputText(QStringLiteral("Database Password"),
                                                     QStringLiteral("Password for %1:").arg(file), QString());
            if (!password)
                throw;
            con1_->SetPassword(*password);
        }
    }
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

void TBrowserWorkflow::reportingWarnings(const std::function<void()>& work) {
    try {
        work();
    } catch (...) {
        reportWarnings();
        throw;
    }
    reportWarnings();
}

void TBrowserWorkflow::setDatabaseCaption(const QString& caption) {
    databaseCaption_ = caption;
    if (OnDatabaseCaptionChange)
        OnDatabaseCaptionChange(caption);
}

bool TBrowserWorkflow::StartExportCsv(const QString& target) {
    if (Busy()) {
        status(BusyStatus);
        return false;
    }
    const QString sql = qryWorking_->SQLText();
    status(QStringLiteral("Exporting..."));
    return start(
        QStringLiteral("Export"),
        [this, sql, target] {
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
