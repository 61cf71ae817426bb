#include "app/TBrowserWorkflow.h"

#include "dataaccess/AccessEngine.h"
#include "dataaccess/DatabaseHeader.h"

TBrowserWorkflow::TBrowserWorkflow(IPrompts& prompts)
    : prompts_(prompts), con1_(std::make_unique<TADOConnection>()),
      qryWorking_(std::make_unique<TADOQuery>()), ds1_(std::make_unique<TDataSource>()) {
    qryWorking_->SetConnection(con1_.get());
    ds1_->SetDataSet(qryWorking_.get());
}

TBrowserWorkflow::~TBrowserWorkflow() {
    ds1_->SetDataSet(nullptr);
    qryWorking_->Close();
}

QString TBrowserWorkflow::ConnectionStringFor(const QString& file) {
    // The name goes in double quotes when it would not survive as it stands (';', a leading quote,
    // spaces at either end); the file name is never trimmed.
    QString source = file;
    if (file.contains(QLatin1Char(';')) || file.startsWith(QLatin1Char('"')) ||
        file.startsWith(QLatin1Char('\'')) || file != file.trimmed())
        source = QLatin1Char('"') + QString(file).replace(QLatin1Char('"'), QLatin1String("\"\"")) +
                 QLatin1Char('"');
    return QStringLiteral("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=") + source +
           QStringLiteral(";Persist Security Info=False");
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

void TBrowserWorkflow::reportingWarnings(const std::function<void()>& work) {
    auto report = [this] {
        const QStringList warnings = Warnings();
        if (warnings.size() > warningsShown_ && OnWarnings)
            OnWarnings(warnings);
        warningsShown_ = warnings.size();
    };
    try {
        work();
    } catch (...) {
        report();
        throw;
    }
    report();
}

void TBrowserWorkflow::setDatabaseCaption(const QString& caption) {
    databaseCaption_ = caption;
    if (OnDatabaseCaptionChange)
        OnDatabaseCaptionChange(caption);
}
