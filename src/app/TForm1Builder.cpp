// The main window's builder page: its SQL view, the design view of a statement or a saved query, and
// the builder's definitions kept per database.
#include "app/TForm1.h"

#include "app/VisualQueryStore.h"
#include "builder/TatVisualQuery.h"
#include "dataaccess/AccessEngine.h"
#include "editor/view/TAdvMemo.h"
#include "parser/TatAccessSqlImport.h"
#include "platform/Exception.h"
#include "querymodel/TatMetaSQL.h"
#include "widgets/THTMListBox.h"

#include <QAction>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QSplitter>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

const QString visualQueriesFilter = QStringLiteral("Visual queries (*.json)");
const QString allFilesFilter = QStringLiteral("All files (*)");

} // namespace

void TForm1::setUpBuilderPage() {
    // The SQL view: the exact text the builder runs, highlighted and read-only.
    advm1->SetReadOnly(true);
    advm1->setToolTip(QStringLiteral("The SQL the Query Builder runs"));
    btnCopySql = new QToolButton;
    btnCopySql->setObjectName(QStringLiteral("btnCopySql"));
    btnCopySql->setText(QStringLiteral("Copy SQL to Text Page"));
    btnCopySql->setToolTip(QStringLiteral("Put this SQL on the Text Based Query page"));
    connect(btnCopySql, &QToolButton::clicked, this, [this] { guarded([this] { CopySqlToTextPage(); }); });
    auto* sqlPane = new QWidget;
    sqlPane->setObjectName(QStringLiteral("pnlBuilderSql"));
    auto* paneLayout = new QVBoxLayout(sqlPane);
    paneLayout->setContentsMargins(0, 0, 0, 0);
    paneLayout->setSpacing(2);
    auto* paneHead = new QHBoxLayout;
    auto* paneCaption = new QLabel(QStringLiteral("SQL view"));
    paneHead->addWidget(paneCaption, 1);
    paneHead->addWidget(btnCopySql);
    paneLayout->addLayout(paneHead);
    auto* splitter = qobject_cast<QSplitter*>(advm1->parentWidget());
    if (splitter) {
        const int at = splitter->indexOf(advm1);
        paneLayout->addWidget(advm1, 1);
        splitter->insertWidget(at, sqlPane);
        splitter->setChildrenCollapsible(false);
        // Wide enough to read a line of SQL, and growing with the window; the splitter can be dragged.
        splitter->setStretchFactor(splitter->indexOf(sqlPane), 2);
        splitter->setStretchFactor(splitter->indexOf(atvslqry1), 3);
        splitter->setSizes({400, 283});
    }

    QMenu* query = menuBar()->findChild<QMenu*>(QStringLiteral("mnuQuery"));
    QMenu* file = menuBar()->findChild<QMenu*>(QStringLiteral("mmFile"));
    if (query) {
        query->addSeparator();
        actCopySqlToText = query->addAction(QStringLiteral("Copy SQL to Text Page"));
        actCopySqlToText->setObjectName(QStringLiteral("actCopySqlToText"));
        connect(actCopySqlToText, &QAction::triggered, this,
                [this] { guarded([this] { CopySqlToTextPage(); }); });
        actOpenInBuilder = query->addAction(QStringLiteral("Open in Builder"));
        actOpenInBuilder->setObjectName(QStringLiteral("actOpenInBuilder"));
        actOpenInBuilder->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_B));
        connect(actOpenInBuilder, &QAction::triggered, this,
                [this] { guarded([this] { OpenInBuilder(); }); });
    }
    if (file) {
        actOpenVisualQueries = new QAction(QStringLiteral("Open Visual Queries..."), this);
        actOpenVisualQueries->setObjectName(QStringLiteral("actOpenVisualQueries"));
        connect(actOpenVisualQueries, &QAction::triggered, this,
                [this] { guarded([this] { OpenVisualQueries(); }); });
        actSaveVisualQueries = new QAction(QStringLiteral("Save Visual Queries As..."), this);
        actSaveVisualQueries->setObjectName(QStringLiteral("actSaveVisualQueries"));
        connect(actSaveVisualQueries, &QAction::triggered, this,
                [this] { guarded([this] { SaveVisualQueriesAs(); }); });
        file->insertAction(actExportCsv, actOpenVisualQueries);
        file->insertAction(actExportCsv, actSaveVisualQueries);
        file->insertSeparator(actExportCsv);
    }

    connect(pgs1, &QTabWidget::currentChanged, this, [this] { guarded([this] { builderPageShown(); }); });

    // A saved query's context menu opens it in the builder.
    lstTables->setContextMenuPolicy(Qt::CustomContextMenu);
    mnuTableContext = new QMenu(this);
    mnuTableContext->setObjectName(QStringLiteral("mnuTableContext"));
    actOpenQueryInBuilder = mnuTableContext->addAction(QStringLiteral("Open in Builder"));
    actOpenQueryInBuilder->setObjectName(QStringLiteral("actOpenQueryInBuilder"));
    connect(actOpenQueryInBuilder, &QAction::triggered, this, [this] {
        const QString name = actOpenQueryInBuilder->data().toString();
        guarded([this, name] { OpenQueryInBuilder(name); });
    });
    connect(lstTables, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
        QListWidgetItem* item = lstTables->itemAt(pos);
        const int query = item ? lstTables->row(item) - workflow_.TableNames.Count() : -1;
        if (query < 0 || query >= workflow_.QueryNames.Count())
            return;
        // The selection stays: selecting would start reading the query's fields.
        actOpenQueryInBuilder->setData(workflow_.QueryNames[query]);
        mnuTableContext->popup(lstTables->viewport()->mapToGlobal(pos));
    });
}

bool TForm1::builderApplied(const QString& sql) {
    lastBuilderSql_ = sql;
    advm1->Lines().SetText(sql);
    const TatMetaSQL* model = atvslqry1->CurrentDefinition()->MetaSql();
    workflow_.SetApplyWildcards(model && model->Ansi89Wildcards());
    if (isVisible() && !OnBuilderPage()) {
        builderWaiting_ = true;
        return false;
    }
    builderWaiting_ = false;
    gridShowsBuilder_ = true;
    return true;
}

void TForm1::builderPageShown() {
    // The grid shows the page's own result: the builder's, run again when the text page's run
    // replaced it, or run for the first time when it waited.
    if (!OnBuilderPage() || (!builderWaiting_ && (gridShowsBuilder_ || lastBuilderSql_.isEmpty())))
        return;
    ApplyBuilderNow();
}

QString TForm1::BuilderSql() const {
    return lastBuilderSql_;
}

bool TForm1::OnBuilderPage() const {
    return pgs1->currentWidget() == tsr1;
}

void TForm1::ApplyBuilderNow() {
    atvslqry1->ApplyTimer()->stop();
    atvslqry1->ApplyChanges();
}

void TForm1::CopySqlToTextPage() {
    // An edit still waiting for the timer is applied first: the text copied is the text that runs.
    if (atvslqry1->ApplyTimer()->isActive())
        ApplyBuilderNow();
    if (lastBuilderSql_.isEmpty()) {
        prompts_.Information(QStringLiteral("The Query Builder has no SQL yet: add a table first."));
        return;
    }
    QString text = lastBuilderSql_;
    if (text.endsWith(QStringLiteral("\r\n")))
        text.chop(2);
    SetSqlText(text);
    pgs1->setCurrentWidget(tsQueryText);
    mmo1->setFocus();
}

void TForm1::importIntoNewDefinition(const QString& sql, const QString& title, bool ansi89) {
    // Checked on a scratch model first: a statement the builder cannot show leaves it as it was.
    TatMetaSQL scratch;
    scratch.SetSQLSyntax(atvslqry1->SQLSyntax());
    scratch.SyntaxConf().CopyFrom(atvslqry1->SyntaxConf());
    // The tables' fields tell which columns selected beside a * Access names by their table.
    std::function<QStringList(const QString&)> fieldsOf;
    if (workflow_.con1().Connected() &&
        (!workflow_.Busy() || workflow_.Worker().What() == TDataSource::FetchJob))
        fieldsOf = [this](const QString& table) {
            TStrings fields;
            try {
                workflow_.Worker().RunNow([&] { workflow_.con1().GetFieldNames(table, fields); });
            } catch (const Exception&) {
                return QStringList(); // a saved query, or no such table
            }
            return fields.ToStringList();
        };
    TatAccessSqlImport::Import(sql, scratch, fieldsOf);
    TatMetaSqlDef* def = atvslqry1->MetaSqlDefs().NewDefinition();
    if (!title.isEmpty())
        def->SetTitle(title);
    def->MetaSql()->CopyFrom(scratch);
    def->MetaSql()->SetAnsi89Wildcards(ansi89);
    // Selected first: its run waits for the builder page, and then runs once.
    atvslqry1->SelectDefinition(def);
    pgs1->setCurrentWidget(tsr1);
}

void TForm1::OpenInBuilder() {
    const QString sql = SqlText();
    if (sql.trimmed().isEmpty()) {
        prompts_.Information(
            QStringLiteral("There is no statement on the text page to open in the builder."));
        return;
    }
    // Typed text matches Like patterns with % and _, and keeps doing so in the builder.
    importIntoNewDefinition(sql, QString(), false);
}

void TForm1::OpenQueryInBuilder(const QString& query) {
    // A page of the grid being read is short work: the query is read right after it.
    if (workflow_.Busy() && workflow_.Worker().What() != TDataSource::FetchJob) {
        prompts_.Information(TBrowserWorkflow::BusyStatus);
        return;
    }
    QString sql;
    bool ansi92 = false;
    workflow_.Worker().RunNow([&] {
        sql = workflow_.con1().GetQuerySQL(query);
        ansi92 = workflow_.con1().Engine().Ansi92Database();
    });
    importIntoNewDefinition(sql, query, !ansi92);
}

bool TForm1::keepsDefinitions() const {
    return settings_ || !qEnvironmentVariable("QUILLWORT_DATA_DIR").isEmpty();
}

void TForm1::keepBuilderDefinitions() {
    if (builderDatabase_.isEmpty() || !keepsDefinitions())
        return;
    VisualQueryStore::Save(builderDatabase_, atvslqry1->SaveDefinitionsToJson());
}

void TForm1::restoreBuilderDefinitions() {
    const QString file = workflow_.con1().DataSource();
    if (!keepsDefinitions() || file == builderDatabase_)
        return;
    builderDatabase_ = file;
    const std::optional<QByteArray> kept = VisualQueryStore::Load(file);
    // Another database's definitions do not stay: a database without kept ones starts afresh.
    atvslqry1->LoadDefinitionsFromJson(kept ? *kept : QByteArray(R"({"MetaSqlDefs": []})"));
    // Marks of another database's names go too.
    markUndefinedNames(kept.has_value());
}

void TForm1::markUndefinedNames(bool tell) {
    if (!workflow_.con1().Connected()) {
        atvslqry1->SetUndefinedNames({}, {}); // nothing to check the names against
        return;
    }
    const QStringList tables = workflow_.TableNames.ToStringList() + workflow_.QueryNames.ToStringList();
    QHash<QString, QStringList> fields;
    auto fieldsOf = [&](const QString& table) {
        const QString key = table.toCaseFolded();
        if (!fields.contains(key)) {
            TStrings names;
            try {
                if (workflow_.TableNames.ToStringList().contains(table, Qt::CaseInsensitive))
                    workflow_.con1().GetFieldNames(table, names);
            } catch (const Exception&) {
                names.Clear();
            }
            fields.insert(key, names.ToStringList());
        }
        return fields.value(key);
    };
    VisualQueryStore::Missing missing =
        VisualQueryStore::MissingNames(atvslqry1->MetaSqlDefs(), tables, fieldsOf);
    // A saved query's columns are not read here: only tables' fields are checked.
    for (qsizetype i = missing.fields.size() - 1; i >= 0; --i)
        if (fieldsOf(missing.fields[i].first).isEmpty())
            missing.fields.removeAt(i);
    atvslqry1->SetUndefinedNames(missing.tables, missing.fields);
    if (tell && !missing.Empty())
        prompts_.Information(QStringLiteral("The visual queries name tables or fields that this database "
                                            "does not have; their lines are marked undefined:\n") +
                             missing.Lines().join(u'\n'));
}

void TForm1::SaveVisualQueriesAs() {
    const auto target =
        prompts_.SaveFile(QStringLiteral("Save Visual Queries As"), {visualQueriesFilter, allFilesFilter},
                          QStringLiteral("queries.json"));
    if (!target)
        return;
    atvslqry1->SaveDefinitionsToFile(*target);
}

void TForm1::OpenVisualQueries() {
    const auto source =
        prompts_.OpenFile(QStringLiteral("Open Visual Queries"), {visualQueriesFilter, allFilesFilter});
    if (!source)
        return;
    atvslqry1->LoadDefinitionsFromFile(*source);
    pgs1->setCurrentWidget(tsr1);
    markUndefinedNames(true);
}
