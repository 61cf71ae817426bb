#include "app/TBrowserWorkflow.h"

#include <QHash>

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
    return QStringLiteral("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=") + file +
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
    con1_->Open();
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
    // A parameter the statement does not give is asked for as Access does, once per run although the
    // text is prepared twice below.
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
    qryWorking_->ExecSQL();
    qryWorking_->Open();
}

void TBrowserWorkflow::setDatabaseCaption(const QString& caption) {
    databaseCaption_ = caption;
    if (OnDatabaseCaptionChange)
        OnDatabaseCaptionChange(caption);
}
