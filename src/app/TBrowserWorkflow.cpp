#include "app/TBrowserWorkflow.h"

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
    qryWorking_->ExecSQL();
    qryWorking_->Open();
}

void TBrowserWorkflow::setDatabaseCaption(const QString& caption) {
    databaseCaption_ = caption;
    if (OnDatabaseCaptionChange)
        OnDatabaseCaptionChange(caption);
}
