#include "app/TForm1.h"

#include "app/GridCopy.h"
#include "app/GridDisplay.h"
#include "app/TCommandLine.h"
#include "builder/TatVisualQuery.h"
#include "editor/view/TAdvMemo.h"
#include "metadata/TatADODatabase.h"
#include "platform/Exception.h"
#include "platform/gui/TApplication.h"
#include "querymodel/TatMetaSQL.h"
#include "widgets/TCaptionedPanel.h"
#include "widgets/THTMListBox.h"

#include <QAction>
#include <QClipboard>
#include <QCloseEvent>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QSaveFile>
#include <QSettings>
#include <QShortcut>
#include <QSplitter>
#include <QStatusBar>
#include <QTabBar>
#include <QTabWidget>
#include <QTableView>
#include <QTextStream>
#include <QToolButton>
#include <QVBoxLayout>
#include <sqlite3.h>

// Resources of a static library are registered by hand; outside any namespace, as Qt requires.
static void initResources() {
    Q_INIT_RESOURCE(app);
}

namespace {

const QString sqlFilter = QStringLiteral("SQL Files (*.sql)");
const QString csvFilter = QStringLiteral("CSV files (*.csv)");
const QString allFilter = QStringLiteral("All files (*)");
const QString mainCaption = QStringLiteral("Quillwort SQL Browser for Access Databases");

QIcon applicationIcon() {
    QIcon icon;
    for (int size : {32, 64, 256})
        icon.addFile(QStringLiteral(":/app/quillwort-%1.png").arg(size), QSize(size, size));
    return icon;
}

QLabel* headingLabel(const QString& text, int pointSize) {
    auto* label = new QLabel(text);
    QFont font(QStringLiteral("Tahoma"), pointSize);
    font.setBold(true);
    label->setFont(font);
    label->setAlignment(Qt::AlignCenter);
    return label;
}

// Names are plain text in a markup list: characters the markup reads are written as entities.
QString markupOf(const QString& name) {
    return name.toHtmlEscaped();
}

void fillList(THTMListBox* list, const TStrings& items) {
    list->clear();
    for (const QString& name : items.ToStringList())
        list->AddItem(markupOf(name));
}

// Saved queries follow the tables, in italics with their kind, so that they read apart.
void addQueries(THTMListBox* list, const TStrings& queries) {
    for (int i = 0; i < queries.Count(); ++i)
        list->AddItem(QStringLiteral("<i>%1</i> <font color=\"#808080\">(%2 query)</font>")
                          .arg(markupOf(queries[i]), markupOf(queries.Objects(i).toString().toLower())),
                      queries[i]);
}

void setUpList(THTMListBox* list) {
    list->SetItemHeight(16);
    list->SetMultiline(false);
    list->SetShowSelection(true);
    list->SetSorted(false);
    list->SetSortWithHTML(false);
    list->SetEllipsis(false);
}

// The settings of the Access dialect the program's engine runs. The window's layout stores the custom
// dialect with every text setting empty, which writes joins without join keywords and dates without
// a format, SQL that no engine runs; the custom choice stays, with these settings filled in.
void setEngineSyntax(TSQLSyntaxConf& conf) {
    conf.ApplySyntax(ssAccessADO);
}

// The builder's adapter: value lists are read on the query worker, where the connection's reader
// lives, and never while another job runs there.
class TWorkerADODatabase : public TatADODatabase {
public:
    TWorkerADODatabase(TBrowserWorkflow& workflow, QObject* parent)
        : TatADODatabase(parent), workflow_(workflow) {}

    void GetValueList(const QString& sql, TStrings& AList) override {
        // A page of the grid being read is short work: the list is read right after it.
        if (workflow_.Busy() && workflow_.Worker().What() != TDataSource::FetchJob)
            throw Exception(TBrowserWorkflow::BusyStatus);
        TStrings read;
        workflow_.Worker().RunNow([&] { TatADODatabase::GetValueList(sql, read); });
        TStrings::UpdateGuard update(AList);
        for (const auto& item : read)
            AList.AddObject(item.text, item.object);
    }

private:
    TBrowserWorkflow& workflow_;
};

} // namespace

TForm1::TForm1(IPrompts& prompts, QSettings* settings, QWidget* parent)
    : QMainWindow(parent), workflow_(prompts), prompts_(prompts), settings_(settings) {
    initResources();
    setWindowIcon(applicationIcon());
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(mainCaption);
    QFont font(QStringLiteral("Tahoma"));
    font.setPointSize(8);
    setFont(font);
    buildLayout();
    buildBuilder();
    buildMenus();
    bindLists();
    showProgress();
    showWarnings();
    resize(683, 488 + menuBar()->sizeHint().height());
    RestoreLayout();
}

TForm1::~TForm1() {
    atvslqry1->ApplyTimer()->stop();
    atvslqry1->OnApplySQL = nullptr;
    mmo1->SetSyntaxStyles(nullptr);
    advm1->SetSyntaxStyles(nullptr);
    dbgrd1->setModel(nullptr);
}

void TForm1::setUpEditor(TAdvMemo* memo, bool wordWrap) {
    memo->SetSyntaxStyles(&advsqlmstylr1);
    memo->SetUseStyler(true);
    memo->SetFont(QFont(QStringLiteral("COURIER NEW"), 10));
    memo->FontColor = clBlack;
    memo->Gutter.DigitCount = 4;
    memo->Gutter.Font = QFont(QStringLiteral("Courier New"), 10);
    memo->ActiveLineSettings.ShowActiveLine = false;
    memo->ActiveLineSettings.ShowActiveLineIndicator = false;
    memo->AutoCorrect.Active = true;
    memo->SetTabSize(4);
    memo->SmartTabs = false;
    memo->SetUndoLimit(100);
    memo->ShowRightMargin = true;
    memo->RightMarginColor = 14869218;
    memo->SetWordWrap(wordWrap ? TWordWrapStyle::wwRightMargin : TWordWrapStyle::wwNone);
    memo->SelColor = clWhite;
    memo->SelBkColor = clNavy;
    memo->UrlStyle = {clBlue, clWhite, fsUnderline};
    memo->AutoHintParameterPosition = TAutoHintParameterPosition::hpBelowCode;
    memo->SetPrompts(&prompts_);
    memo->SetLines({QString()});
    memo->LookChanged();
}

void TForm1::buildBuilder() {
    atdtbs1 = new TWorkerADODatabase(workflow_, this);
    atdtbs1->setObjectName(QStringLiteral("atdtbs1"));
    atdtbs1->SetConnection(&workflow_.con1());
    atmtsql1 = new TatMetaSQL(this);
    atmtsql1->setObjectName(QStringLiteral("atmtsql1"));
    atmtsql1->SetSQLSyntax(ssCustom);
    setEngineSyntax(atmtsql1->SyntaxConf());

    atvslqry1 = new TatVisualQuery;
    atvslqry1->setObjectName(QStringLiteral("atvslqry1"));
    atvslqry1->SetPrompts(&prompts_);
    atvslqry1->SetSQLSyntax(ssCustom);
    atvslqry1->SetSyntaxConf(atmtsql1->SyntaxConf());
    atvslqry1->SetOptionsForDataFields({coVisible, coCheckBoxes, coChangePosition});
    atvslqry1->SetQualifiedFieldAliases(false);
    atvslqry1->SetFieldAliasSeparator(QStringLiteral("_"));
    atvslqry1->SetAutoUpdateFieldAliases(false);
    atvslqry1->SetItemHeight(20);
    atvslqry1->SetResizeHeight(71);
    atvslqry1->SetTargetMetaSQL(atmtsql1);
    atvslqry1->SetTargetDataset(&workflow_.qryWorking());
    atvslqry1->SetDatabase(atdtbs1);
    atvslqry1->OnMetaSqlChange = [this](TatMetaSQL*) { atvslqry1MetaSqlChange(); };
    // The apply runs on the query worker like Process Query, so the window stays live; the workflow
    // hands the text to qryWorking once no job uses it.
    atvslqry1->OnApplySQL = [this](const QString& sql) {
        setWorking(workflow_.StartApplySQL(sql) || workflow_.Busy());
    };
    // What the builder's query leaves out is named, never dropped in silence.
    atvslqry1->OnLeftOut = [this](const QStringList& leftOut) {
        if (!leftOut.isEmpty())
            statusBar()->showMessage(QStringLiteral("Left out of the query: ") +
                                     leftOut.join(QStringLiteral("; ")));
    };

    advm1 = new TAdvMemo;
    advm1->setObjectName(QStringLiteral("advm1"));
    setUpEditor(advm1, false);
    auto* advspltr6 = new QSplitter(Qt::Horizontal);
    advspltr6->setObjectName(QStringLiteral("advspltr6"));
    advspltr6->addWidget(atvslqry1);
    advspltr6->addWidget(advm1);
    advspltr6->setStretchFactor(0, 1);
    advspltr6->setStretchFactor(1, 0);
    advspltr6->setSizes({562, 121});
    auto* layout = new QHBoxLayout(tsr1);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(advspltr6);
}

QString TForm1::SqlText() const {
    QString text = mmo1->Lines().WholeText();
    // The line store ends every line with a break; the last one is not part of the text.
    if (text.endsWith(QStringLiteral("\r\n")))
        text.chop(2);
    return text;
}

void TForm1::SetSqlText(const QString& text) {
    mmo1->Lines().SetText(text);
}

void TForm1::updateCompletion() {
    QStringList tables;
    if (workflow_.con1().Connected())
        tables = workflow_.TableNames.ToStringList() + workflow_.QueryNames.ToStringList();
    mmo1->SetDatabaseEntries(tables, [this](const QString& table) {
        TStrings fields;
        try {
            if (workflow_.con1().Connected())
                workflow_.con1().GetFieldNames(table, fields);
        } catch (...) {
            return QStringList(); // not a table of this database: nothing to offer
        }
        return fields.ToStringList();
    });
}

void TForm1::showErrorPosition(const QString& error) {
    static const QRegularExpression position(QStringLiteral("\\(line (\\d+), column (\\d+)\\)"));
    const QRegularExpressionMatch match = position.match(error);
    if (!match.hasMatch())
        return;
    pgs1->setCurrentWidget(tsQueryText);
    mmo1->ShowErrorPosition(match.captured(1).toInt(), match.captured(2).toInt());
}

void TForm1::buildLayout() {
    // pnl1: the pager with the text query page and the builder page.
    pgs1 = new QTabWidget;
    pgs1->setObjectName(QStringLiteral("pgs1"));
    pgs1->setMovable(false);
    tsQueryText = new QWidget;
    tsQueryText->setObjectName(QStringLiteral("tsQueryText"));
    auto* advspltr1 = new QSplitter(Qt::Horizontal, tsQueryText);
    advspltr1->setObjectName(QStringLiteral("advspltr1"));
    mmo1 = new TAdvMemo;
    mmo1->setObjectName(QStringLiteral("mmo1"));
    setUpEditor(mmo1, true);
    btnProcessQuery = new QPushButton(QStringLiteral("Process Query"));
    btnProcessQuery->setObjectName(QStringLiteral("btnProcessQuery"));
    btnProcessQuery->setMinimumWidth(100);
    btnProcessQuery->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    btnProcessQuery->setToolTip(QStringLiteral("Run the SQL (F5 or Ctrl+Return)"));
    connect(btnProcessQuery, &QPushButton::clicked, this, [this] { guarded([this] { btnProcessClick(); }); });
    advspltr1->addWidget(mmo1);
    advspltr1->addWidget(btnProcessQuery);
    advspltr1->setStretchFactor(0, 1);
    advspltr1->setStretchFactor(1, 0);
    auto* textLayout = new QHBoxLayout(tsQueryText);
    textLayout->setContentsMargins(0, 0, 0, 0);
    textLayout->addWidget(advspltr1);
    tsr1 = new QWidget;
    tsr1->setObjectName(QStringLiteral("tsr1"));
    pgs1->addTab(tsQueryText, QStringLiteral("Text Based Query"));
    pgs1->addTab(tsr1, QStringLiteral("Query Builder"));
    pgs1->setCurrentWidget(tsr1);

    // advpnl1: database name, table list and field list.
    advpnl1 = new TCaptionedPanel(QStringLiteral("Table And Field Names"));
    advpnl1->setObjectName(QStringLiteral("advpnl1"));
    auto* pnl2 = new QWidget;
    pnl2->setObjectName(QStringLiteral("pnl2"));
    pnl2->setMinimumHeight(81);
    lblDatabase = headingLabel(QStringLiteral("Current Database:"), 12);
    lblDatabase->setObjectName(QStringLiteral("lblDatabase"));
    lblDatabaseName = new QLabel(workflow_.DatabaseCaption());
    lblDatabaseName->setObjectName(QStringLiteral("lblDatabaseName"));
    lblDatabaseName->setWordWrap(true);
    lblDatabaseName->setTextInteractionFlags(Qt::TextSelectableByMouse);
    lblTableNames = headingLabel(QStringLiteral("Table Names:"), 12);
    lblTableNames->setObjectName(QStringLiteral("lblTableNames"));
    auto* pnl2Layout = new QVBoxLayout(pnl2);
    pnl2Layout->setContentsMargins(2, 2, 2, 2);
    pnl2Layout->addWidget(lblDatabase);
    pnl2Layout->addWidget(lblDatabaseName, 1);
    pnl2Layout->addWidget(lblTableNames);

    lstTables = new THTMListBox;
    lstTables->setObjectName(QStringLiteral("lstTables"));
    setUpList(lstTables);
    lbl1 = headingLabel(QStringLiteral("Field Names:"), 12);
    lbl1->setObjectName(QStringLiteral("lbl1"));
    lstFields = new THTMListBox;
    lstFields->setObjectName(QStringLiteral("lstFields"));
    setUpList(lstFields);
    lblTableNames->setBuddy(lstTables);
    lbl1->setBuddy(lstFields);
    // A click, or moving the selection with the keyboard, shows the table's fields.
    connect(lstTables, &QListWidget::currentRowChanged, this, [this](int row) {
        if (row >= 0)
            guarded([this] { lstTablesClick(); });
    });
    connect(lstTables, &QListWidget::itemDoubleClicked, this, [this](QListWidgetItem* item) {
        guarded([this, item] { lstTablesDblClick(lstTables->row(item)); });
    });

    auto* pnl4 = new QWidget;
    pnl4->setObjectName(QStringLiteral("pnl4"));
    auto* pnl4Layout = new QVBoxLayout(pnl4);
    pnl4Layout->setContentsMargins(0, 0, 0, 0);
    pnl4Layout->addWidget(lbl1);
    pnl4Layout->addWidget(lstFields, 1);

    auto* pnl3 = new QSplitter(Qt::Vertical); // pnl3 with advspltr4 between pnl5 and pnl4
    pnl3->setObjectName(QStringLiteral("pnl3"));
    pnl3->addWidget(lstTables);
    pnl3->addWidget(pnl4);
    pnl3->setSizes({96, 200});
    pnl3->setStretchFactor(1, 1);

    auto* advspltr5 = new QSplitter(Qt::Vertical);
    advspltr5->setObjectName(QStringLiteral("advspltr5"));
    advspltr5->addWidget(pnl2);
    advspltr5->addWidget(pnl3);
    advspltr5->setStretchFactor(1, 1);
    auto* bodyLayout = new QVBoxLayout(advpnl1->Body());
    bodyLayout->setContentsMargins(0, 0, 0, 0);
    bodyLayout->addWidget(advspltr5);

    // pgs2: one page with its tab hidden, holding the grid.
    pgs2 = new QTabWidget;
    pgs2->setObjectName(QStringLiteral("pgs2"));
    pgs2->tabBar()->hide();
    auto* tsr = new QWidget;
    tsr->setObjectName(QStringLiteral("tsr"));
    dbgrd1 = new QTableView;
    dbgrd1->setObjectName(QStringLiteral("dbgrd1"));
    dbgrd1->setModel(&workflow_.ds1());
    dbgrd1->setItemDelegate(new TGridDelegate(workflow_.ds1(), dbgrd1));
    dbgrd1->installEventFilter(this);
    // Fit the columns to the first rows of each new result.
    connect(&workflow_.ds1(), &QAbstractItemModel::rowsInserted, dbgrd1,
            [this](const QModelIndex&, int first) {
                if (first == 0)
                    dbgrd1->resizeColumnsToContents();
            });
    dbgrd1->setSelectionMode(QAbstractItemView::ExtendedSelection);
    auto* copy = new QAction(QStringLiteral("Copy"), dbgrd1);
    copy->setObjectName(QStringLiteral("actCopyCells"));
    copy->setShortcut(QKeySequence::Copy);
    copy->setShortcutContext(Qt::WidgetShortcut);
    dbgrd1->addAction(copy);
    connect(copy, &QAction::triggered, this, [this] {
        QGuiApplication::clipboard()->setText(
            SelectionAsTabSeparated(*dbgrd1->model(), dbgrd1->selectionModel()->selectedIndexes()));
    });
    dbgrd1->verticalHeader()->setDefaultSectionSize(dbgrd1->fontMetrics().height() + 6);
    auto* gridLayout = new QVBoxLayout(tsr);
    gridLayout->setContentsMargins(0, 0, 0, 0);
    gridLayout->addWidget(dbgrd1);
    pgs2->addTab(tsr, QString());

    auto* advspltr3 = new QSplitter(Qt::Horizontal);
    advspltr3->setObjectName(QStringLiteral("advspltr3"));
    advspltr3->addWidget(advpnl1);
    advspltr3->addWidget(pgs2);
    advspltr3->setSizes({200, 483});
    advspltr3->setStretchFactor(1, 1);
    connect(advpnl1, &TCaptionedPanel::minimizedChanged, this, [advspltr3, this](bool minimized) {
        const int captionWidth = advpnl1->MinimizeButton()->sizeHint().width() + 8;
        const int total = advspltr3->width();
        advspltr3->setSizes(minimized ? QList<int>{captionWidth, total - captionWidth}
                                      : QList<int>{200, total - 200});
    });

    auto* advspltr2 = new QSplitter(Qt::Vertical);
    advspltr2->setObjectName(QStringLiteral("advspltr2"));
    advspltr2->setHandleWidth(3);
    advspltr2->addWidget(pgs1);
    advspltr2->addWidget(advspltr3);
    advspltr2->setSizes({105, 383});
    advspltr2->setStretchFactor(1, 1);
    setCentralWidget(advspltr2);
}

void TForm1::showProgress() {
    lblRows = new QLabel;
    lblRows->setObjectName(QStringLiteral("lblRows"));
    lblTime = new QLabel;
    lblTime->setObjectName(QStringLiteral("lblTime"));
    lblFile = new QLabel;
    lblFile->setObjectName(QStringLiteral("lblFile"));
    progress_ = new QProgressBar;
    progress_->setObjectName(QStringLiteral("progress"));
    progress_->setMaximumWidth(200);
    progress_->hide();
    btnStop = new QToolButton;
    btnStop->setObjectName(QStringLiteral("btnStop"));
    btnStop->setText(QStringLiteral("Stop"));
    btnStop->setToolTip(QStringLiteral("Stop the running query (Esc)"));
    btnStop->hide();
    connect(btnStop, &QToolButton::clicked, this, [this] { workflow_.Stop(); });
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    connect(escape, &QShortcut::activated, this, [this] { workflow_.Stop(); });
    statusBar()->addPermanentWidget(lblRows);
    statusBar()->addPermanentWidget(lblTime);
    statusBar()->addPermanentWidget(lblFile);
    statusBar()->addPermanentWidget(progress_);
    statusBar()->addPermanentWidget(btnStop);

    QueryWorker& worker = workflow_.Worker();
    connect(&worker, &QueryWorker::Progress, this, [this](const QString& text, qint64 value, qint64 maximum) {
        if (!workflow_.Busy())
            return;
        progress_->setRange(0, maximum > 0 ? int(qMin<qint64>(maximum, INT_MAX)) : 0);
        progress_->setValue(int(qMin<qint64>(value, INT_MAX)));
        statusBar()->showMessage(maximum > 0 || value == 0 ? text
                                                           : QStringLiteral("%1 %2").arg(text).arg(value));
    });
    workflow_.OnStatus = [this](const QString& text) {
        if (text.isEmpty())
            statusBar()->clearMessage();
        else
            statusBar()->showMessage(text);
    };
    workflow_.OnJobStart = [this] { setWorking(true); };
    workflow_.OnJobEnd = [this](TBrowserWorkflow::Job job) {
        if (job == TBrowserWorkflow::jobOpen)
            databaseOpened();
        if (job == TBrowserWorkflow::jobApply && workflow_.qryWorking().Active())
            atmtsql1->ApplyDisplayLabels(workflow_.qryWorking());
        if (job == TBrowserWorkflow::jobQuery && !workflow_.LastError().isEmpty())
            showErrorPosition(workflow_.LastError());
        setWorking(false);
        lblTime->setText(QStringLiteral("%1 s").arg(double(workflow_.LastElapsedMs()) / 1000.0, 0, 'f', 2));
        lblFile->setText(workflow_.con1().Connected() ? QFileInfo(workflow_.con1().DataSource()).fileName()
                                                      : QString());
        showRows();
        if (job == TBrowserWorkflow::jobReadToEnd && dbgrd1->model()->rowCount() > 0) {
            const QModelIndex last = dbgrd1->model()->index(dbgrd1->model()->rowCount() - 1,
                                                            qMax(0, dbgrd1->currentIndex().column()));
            dbgrd1->setCurrentIndex(last);
            dbgrd1->scrollTo(last);
        }
    };
    TDataSource* rows = &workflow_.ds1();
    connect(rows, &QAbstractItemModel::rowsInserted, this, &TForm1::showRows);
    connect(rows, &QAbstractItemModel::modelReset, this, &TForm1::showRows);
}

void TForm1::setWorking(bool working) {
    progress_->setVisible(working);
    btnStop->setVisible(working);
    if (working) {
        progress_->setRange(0, 0);
        lblTime->clear();
    }
}

void TForm1::showRows() {
    const TDataSource& rows = workflow_.ds1();
    if (rows.columnCount() == 0)
        lblRows->clear();
    else if (rows.Complete())
        lblRows->setText(QStringLiteral("%1 rows").arg(rows.rowCount()));
    else
        lblRows->setText(QStringLiteral("%1 rows fetched so far").arg(rows.rowCount()));
}

bool TForm1::eventFilter(QObject* watched, QEvent* event) {
    if (watched == dbgrd1 && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_End && (key->modifiers() & Qt::ControlModifier)) {
            // The real last row: read to the end in the background first.
            bool started = false;
            guarded([&] { started = workflow_.StartReadToEnd(); });
            if (started) {
                setWorking(true);
                return true;
            }
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

void TForm1::showWarnings() {
    warningsButton = new QPushButton(QStringLiteral("Warnings..."));
    warningsButton->setObjectName(QStringLiteral("warningsButton"));
    warningsButton->setFlat(true);
    warningsButton->hide();
    statusBar()->addPermanentWidget(warningsButton);
    connect(warningsButton, &QPushButton::clicked, this,
            [this] { guarded([this] { ShowWarningDetails(); }); });
    // Damage is never silent: the latest warning stays in the status bar, all of them one click away.
    workflow_.OnWarnings = [this](const QStringList& warnings) {
        const QString all =
            warnings.size() > 1 ? QStringLiteral(" (%1 warnings in all)").arg(warnings.size()) : QString();
        statusBar()->showMessage(QStringLiteral("Warning: ") + warnings.last() + all);
        warningsButton->setVisible(true);
    };
}

void TForm1::ShowWarningDetails() {
    const QStringList warnings = workflow_.Warnings();
    if (warnings.isEmpty())
        return;
    prompts_.Information(QStringLiteral("Quillwort found damage in the file; the data that could be read "
                                        "is shown.\n\n") +
                         warnings.join(QLatin1Char('\n')));
}

void TForm1::bindLists() {
    workflow_.TableNames.OnChange = [this] {
        fillList(lstTables, workflow_.TableNames);
        addQueries(lstTables, workflow_.QueryNames);
        updateCompletion();
    };
    workflow_.FieldNames.OnChange = [this] { fillList(lstFields, workflow_.FieldNames); };
    workflow_.OnDatabaseCaptionChange = [this](const QString& caption) { lblDatabaseName->setText(caption); };
}

void TForm1::guarded(const std::function<void()>& handler) {
    try {
        handler();
    } catch (...) {
        if (auto* app = dynamic_cast<TApplication*>(QCoreApplication::instance()))
            app->HandleException();
        else
            throw;
    }
}

void TForm1::OpenDatabase1Click() {
    warningsButton->hide();
    statusBar()->clearMessage();
    const bool started = workflow_.StartOpenDatabase();
    setWorking(started);
    if (!started)
        databaseOpened();
}

void TForm1::lstTablesClick() {
    const int row = lstTables->currentRow();
    const int tables = workflow_.TableNames.Count();
    if (row >= tables && row - tables < workflow_.QueryNames.Count())
        setWorking(workflow_.StartQueryFields(workflow_.QueryNames[row - tables]));
    else
        workflow_.lstTablesClick(row);
}

void TForm1::lstTablesDblClick(int row) {
    const int query = row - workflow_.TableNames.Count();
    if (query < 0 || query >= workflow_.QueryNames.Count())
        return;
    SetSqlText(workflow_.con1().GetQuerySQL(workflow_.QueryNames[query]));
    pgs1->setCurrentWidget(tsQueryText);
    btnProcessClick();
}

void TForm1::btnProcessClick() {
    // The text as typed: a wrap point is no line break, so a wrapped string literal stays whole.
    setWorking(workflow_.StartProcessQuery(SqlText()));
}

void TForm1::OpenAtStart(const QString& file) {
    warningsButton->hide();
    statusBar()->clearMessage();
    guarded([&] { setWorking(workflow_.StartOpenFile(file, false)); });
}

void TForm1::buildMenus() {
    QMenu* file = menuBar()->addMenu(QStringLiteral("&File"));
    file->setObjectName(QStringLiteral("mmFile"));
    OpenDatabase1 = file->addAction(QStringLiteral("Open Database"));
    OpenDatabase1->setObjectName(QStringLiteral("OpenDatabase1"));
    OpenDatabase1->setShortcut(QKeySequence::Open);
    connect(OpenDatabase1, &QAction::triggered, this, [this] { guarded([this] { OpenDatabase1Click(); }); });
    mnuRecent = file->addMenu(QStringLiteral("Recent Databases"));
    mnuRecent->setObjectName(QStringLiteral("mnuRecent"));
    file->addSeparator();
    actExportCsv = file->addAction(QStringLiteral("Export Result as CSV..."));
    actExportCsv->setObjectName(QStringLiteral("actExportCsv"));
    connect(actExportCsv, &QAction::triggered, this, [this] { guarded([this] { ExportResultAsCsv(); }); });
    file->addSeparator();
    actQuit = file->addAction(QStringLiteral("Quit"));
    actQuit->setObjectName(QStringLiteral("actQuit"));
    actQuit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    actQuit->setMenuRole(QAction::QuitRole);
    connect(actQuit, &QAction::triggered, this, &QWidget::close);

    QMenu* query = menuBar()->addMenu(QStringLiteral("&Query"));
    query->setObjectName(QStringLiteral("mnuQuery"));
    actRun = query->addAction(QStringLiteral("Run"));
    actRun->setObjectName(QStringLiteral("actRun"));
    actRun->setShortcuts({QKeySequence(Qt::Key_F5), QKeySequence(Qt::CTRL | Qt::Key_Return),
                          QKeySequence(Qt::CTRL | Qt::Key_Enter)});
    connect(actRun, &QAction::triggered, this, [this] { guarded([this] { btnProcessClick(); }); });
    query->addSeparator();
    actOpenSql = query->addAction(QStringLiteral("Open SQL..."));
    actOpenSql->setObjectName(QStringLiteral("actOpenSql"));
    connect(actOpenSql, &QAction::triggered, this, [this] { guarded([this] { OpenSql(); }); });
    actSaveSql = query->addAction(QStringLiteral("Save SQL..."));
    actSaveSql->setObjectName(QStringLiteral("actSaveSql"));
    connect(actSaveSql, &QAction::triggered, this, [this] { guarded([this] { SaveSql(); }); });

    QMenu* help = menuBar()->addMenu(QStringLiteral("&Help"));
    help->setObjectName(QStringLiteral("mnuHelp"));
    actAbout = help->addAction(QStringLiteral("About Quillwort"));
    actAbout->setObjectName(QStringLiteral("actAbout"));
    actAbout->setMenuRole(QAction::AboutRole);
    connect(actAbout, &QAction::triggered, this, [this] { guarded([this] { ShowAbout(); }); });

    if (settings_)
        recent_.Load(*settings_);
    fillRecentMenu();
}

void TForm1::fillRecentMenu() {
    mnuRecent->clear();
    int number = 1;
    for (const QString& file : recent_.Files()) {
        // The number is the menu's mnemonic; a "&" in the name stays a character.
        QString label = QFileInfo(file).fileName();
        label.replace(QLatin1Char('&'), QStringLiteral("&&"));
        QAction* action = mnuRecent->addAction(QStringLiteral("&%1 %2").arg(number++).arg(label));
        action->setToolTip(file);
        action->setStatusTip(file);
        connect(action, &QAction::triggered, this,
                [this, file] { guarded([this, file] { OpenRecent(file); }); });
    }
    mnuRecent->setEnabled(!recent_.Files().isEmpty());
}

void TForm1::databaseOpened() {
    TADOConnection& connection = workflow_.con1();
    if (connection.Connected()) {
        const QString file = connection.DataSource();
        setWindowTitle(QStringLiteral("%1 - Quillwort").arg(QFileInfo(file).fileName()));
        recent_.Add(file);
        if (settings_)
            recent_.Save(*settings_);
        fillRecentMenu();
    } else {
        setWindowTitle(mainCaption);
    }
}

void TForm1::OpenRecent(const QString& file) {
    if (!QFileInfo::exists(file)) {
        recent_.Remove(file);
        if (settings_)
            recent_.Save(*settings_);
        fillRecentMenu();
        prompts_.Error(QStringLiteral("The database \"%1\" no longer exists.").arg(file));
        return;
    }
    setWorking(workflow_.StartOpenFile(file, false));
}

void TForm1::ExportResultAsCsv() {
    TADOQuery& working = workflow_.qryWorking();
    if (!working.Active()) {
        prompts_.Information(QStringLiteral("There is no result to export: run a query first."));
        return;
    }
    const auto target = prompts_.SaveFile(QStringLiteral("Export Result as CSV"), {csvFilter, allFilter},
                                          QStringLiteral("result.csv"));
    if (!target)
        return;
    // The grid holds only a window of the rows, so the statement runs again, on the worker.
    setWorking(workflow_.StartExportCsv(*target));
}

void TForm1::SaveSql() {
    const auto target =
        prompts_.SaveFile(QStringLiteral("Save SQL"), {sqlFilter, allFilter}, QStringLiteral("query.sql"));
    if (!target)
        return;
    QSaveFile file(*target);
    if (!file.open(QIODevice::WriteOnly))
        throw Exception(QStringLiteral("Cannot write \"%1\": %2").arg(*target, file.errorString()));
    file.write(SqlText().toUtf8());
    if (!file.commit())
        throw Exception(QStringLiteral("Cannot write \"%1\": %2").arg(*target, file.errorString()));
}

void TForm1::OpenSql() {
    const auto source = prompts_.OpenFile(QStringLiteral("Open SQL"), {sqlFilter, allFilter});
    if (!source)
        return;
    QFile file(*source);
    if (!file.open(QIODevice::ReadOnly))
        throw Exception(QStringLiteral("Cannot read \"%1\": %2").arg(*source, file.errorString()));
    SetSqlText(TAdvMemoStrings::DecodeText(file.readAll()));
    pgs1->setCurrentWidget(tsQueryText);
    mmo1->setFocus();
}

QString TForm1::AboutText() {
    return QStringLiteral("Quillwort %1\n"
                          "A browser for Microsoft Access databases: tables, fields, Access SQL.\n\n"
                          "Qt %2\nSQLite %3\nlibmdb (mdbtools) %4")
        .arg(QStringLiteral(QW_VERSION), QString::fromLatin1(qVersion()),
             QString::fromLatin1(sqlite3_libversion()), QStringLiteral(QW_LIBMDB_VERSION));
}

void TForm1::ShowAbout() {
    QMessageBox::about(this, QStringLiteral("About Quillwort"), AboutText());
}

void TForm1::SaveLayout() {
    if (!settings_)
        return;
    settings_->setValue(QStringLiteral("window/geometry"), saveGeometry());
    settings_->setValue(QStringLiteral("window/state"), saveState());
    settings_->setValue(QStringLiteral("window/page"), pgs1->currentIndex());
    for (QSplitter* splitter : findChildren<QSplitter*>())
        if (!splitter->objectName().isEmpty())
            settings_->setValue(QStringLiteral("splitters/") + splitter->objectName(), splitter->saveState());
    recent_.Save(*settings_);
}

void TForm1::RestoreLayout() {
    if (!settings_)
        return;
    // The first run keeps the stored layout's geometry set up in the constructor.
    const QByteArray geometry = settings_->value(QStringLiteral("window/geometry")).toByteArray();
    if (!geometry.isEmpty())
        restoreGeometry(geometry);
    restoreState(settings_->value(QStringLiteral("window/state")).toByteArray());
    const int page = settings_->value(QStringLiteral("window/page"), -1).toInt();
    if (page >= 0 && page < pgs1->count())
        pgs1->setCurrentIndex(page);
    for (QSplitter* splitter : findChildren<QSplitter*>())
        if (!splitter->objectName().isEmpty())
            splitter->restoreState(
                settings_->value(QStringLiteral("splitters/") + splitter->objectName()).toByteArray());
}

void TForm1::closeEvent(QCloseEvent* event) {
    SaveLayout();
    QMainWindow::closeEvent(event);
}
