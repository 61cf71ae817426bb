/*
 * Builds the program's main window and routes each user action to TBrowserWorkflow, which runs
 * long jobs on a query worker and reports back through callbacks. The window holds the text query
 * page, the Query Builder page, the table and field lists, a grid over the workflow's data source,
 * and status bar widgets for progress, timing and warnings. The workflow's OnJobStart, OnStatus,
 * OnWarnings and OnJobEnd callbacks drive setWorking and showBusy, which show or hide the progress
 * bar and the Stop button. On a job's end the form also refreshes the title, the recent list and
 * the row count. Menu, button and list handlers run through guarded, so an exception reaches the
 * application's handler instead of the event loop.
 */
#include "app/TForm1.h"

#include "app/GridCopy.h"
#include "app/GridDisplay.h"
#include "app/TCommandLine.h"
#include "builder/TatVisualQuery.h"
#include "editor/view/TAdvMemo.h"
#include "metadata/TatADODatabase.h"
#include "parser/TatAccessSqlImport.h"
#include "platform/Exception.h"
#include "platform/gui/TApplication.h"
#include "querymodel/TatMetaSQL.h"
#include "widgets/TCaptionedPanel.h"
#include "widgets/THTMListBox.h"

#include <QAction>
#include <QApplication>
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
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QSaveFile>
#include <QScreen>
#include <QSettings>
#include <QShortcut>
#include <QSplitter>
#include <QStatusBar>
#include <QTabBar>
#include <QTabWidget>
#include <QTableView>
#include <QTextStream>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <sqlite3.h>

// Resources of a static library are registered by hand; outside any namespace, as Qt requires.
static void initResources() {
    Q_INIT_RESOURCE(app);
}

namespace {

// File dialog filters: the SQL pair is used by Open SQL and Save SQL, the CSV pair by the CSV
// export.
const QString sqlFilter = QStringLiteral("SQL Files (*.sql)");
const QString csvFilter = QStringLiteral("CSV files (*.csv)");
const QString allFilter = QStringLiteral("All files (*)");
// The file's name comes first when one is open ("nwind.mdb - Quillwort"), as desktop windows do;
// ending in the application's name, the title is not given it a second time by the platform.
const QString mainCaption = QStringLiteral("Quillwort");

// Room kept for a window manager's frame and title bar around a window placed at first start.
const QMargins frameAllowance(10, 40, 10, 10);

// The images come from the resources that initResources registers, which is why the constructor
// calls initResources before it sets the icon.
QIcon applicationIcon() {
    QIcon icon;
    for (int size : {32, 64, 256})
        icon.addFile(QStringLiteral(":/app/quillwort-%1.png").arg(size), QSize(size, size));
    return icon;
}

// Bold, centred Tahoma heading. The caller owns the label until it is added to a layout.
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
    // For example, a table named "A&B" becomes "A&amp;B", so the list shows it as typed instead of
    // reading it as markup.
    return name.toHtmlEscaped();
}

// Clears the list and adds one item per name, in the order given. addQueries then appends after
// the tables, and lstTablesClick and lstTablesDblClick depend on that order.
void fillList(THTMListBox* list, const TStrings& items) {
    list->clear();
    for (const QString& name : items.ToStringList())
        list->AddItem(markupOf(name));
}

// Saved queries follow the tables, in italics with their kind, so that they read apart.
void addQueries(THTMListBox* list, const TStrings& queries) {
    // The object stored with each query name is its kind, shown in lower case. For example, a
    // query "Sales" with kind "Select" reads "Sales (select query)" in grey.
    for (int i = 0; i < queries.Count(); ++i)
        list->AddItem(QStringLiteral("<i>%1</i> <font color=\"#808080\">(%2 query)</font>")
                          .arg(markupOf(queries[i]), markupOf(queries.Objects(i).toString().toLower())),
                      queries[i]);
}

// Sorting stays off so that row N of the list is still name N of TableNames, or of QueryNames
// after the tables, as the click handlers compute.
void setUpList(THTMListBox* list) {
    list->SetItemHeight(16);
    list->SetMultiline(false);
    list->SetShowSelection(true);
    list->SetSorted(false);
    list->SetSortWithHTML(false);
    // A long name ends in "..." on its one line, and shows whole as the item's hint.
    list->SetEllipsis(true);
    list->SetItemHint(true);
}

// The builder's adapter: value lists are read on the query worker, where the connection's reader
// lives, and never while another job runs there.
class TWorkerADODatabase : public TatADODatabase {
public:
    // Holds a reference to the form's workflow, which it reads on every value list request.
    TWorkerADODatabase(TBrowserWorkflow& workflow, QObject* parent)
        : TatADODatabase(parent), workflow_(workflow) {}

    // Throws BusyStatus when any job other than a grid fetch is running. Otherwise it hands the
    // base class read to the worker through RunNow. The lambda captures locals by reference, so
    // the read must be done by the time RunNow returns.
    void GetValueList(const QString& sql, TStrings& AList) override {
        // A page of the grid being read is short work: the list is read right after it.
        if (workflow_.Busy() && workflow_.Worker().What() != TDataSource::FetchJob)
            throw Exception(TBrowserWorkflow::BusyStatus);
        // The worker fills this local list, not AList, so AList is only changed on the calling
        // thread.
        TStrings read;
        workflow_.Worker().RunNow([&] { TatADODatabase::GetValueList(sql, read); });
        // The items are appended to whatever AList already holds, inside one update of AList.
        TStrings::UpdateGuard update(AList);
        for (const auto& item : read)
            AList.AddObject(item.text, item.object);
    }

private:
    TBrowserWorkflow& workflow_;
};

} // namespace

// The order of these calls matters. buildLayout creates tsr1, mmo1 and pgs1, which buildBuilder
// and the later steps use. showProgress adds its status bar widgets before showWarnings adds its
// button, so the button comes last. firstStartLayout sets a default size and position, and
// RestoreLayout then replaces them with any stored layout.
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
    setUpBuilderPage();
    bindLists();
    showProgress();
    showWarnings();
    firstStartLayout();
    RestoreLayout();
}

// Returns the client area, with the frame allowance taken off all round and the framed window
// centred. For example, 1920 x 1080 gives 1536 x 864. 1024 x 768 gives 819 x 614, raised to 1000 x
// 700, which still fits inside 1004 x 718. 800 x 600 is raised to 1000 x 700 and then capped at
// 780 x 550.
QRect TForm1::FirstStartGeometry(const QRect& available) {
    // About four fifths of the screen, at least 1000 x 700 where the screen has room for that beside
    // the frame the window manager adds.
    const QSize room = available.size().shrunkBy(frameAllowance);
    const QSize size = (available.size() * 4 / 5).expandedTo(QSize(1000, 700)).boundedTo(room);
    QRect frame(QPoint(0, 0), size.grownBy(frameAllowance));
    frame.moveCenter(available.center());
    return frame.marginsRemoved(frameAllowance);
}

void TForm1::firstStartLayout() {
    // screen() can be null before the window is shown. In that case the primary screen is used,
    // and if there is none, a fixed 1280 x 800 area.
    const QScreen* shownOn = screen() ? screen() : QGuiApplication::primaryScreen();
    const QRect geometry =
        FirstStartGeometry(shownOn ? shownOn->availableGeometry() : QRect(0, 0, 1280, 800));
    resize(geometry.size());
    // move places the frame's corner, while the geometry describes the client area, so the left
    // and top allowance is taken back off.
    move(geometry.topLeft() - QPoint(frameAllowance.left(), frameAllowance.top()));
    // The splitters share the space out by the window's size: the builder's tree shows a dozen lines,
    // the table list a screenful of names, and the grid takes the rest.
    const int width = geometry.width();
    const int height = geometry.height() - menuBar()->sizeHint().height() - statusBar()->sizeHint().height();
    // With 1536 x 820 left over, the sizes are: top 328, left qBound(240, 307, 340) = 307, lists
    // 372, split as 248 and 124.
    const int top = height * 2 / 5;
    const int left = qBound(240, width / 5, 340);
    const int lists = height - top - 120; // below the panel's caption and the database's name
    auto sizes = [this](const char* name, const QList<int>& values) {
        // Splitters are found by object name; a name with no matching splitter is skipped.
        if (auto* splitter = findChild<QSplitter*>(QLatin1String(name)))
            splitter->setSizes(values);
    };
    sizes("advspltr2", {top, height - top});
    sizes("advspltr3", {left, width - left});
    sizes("pnl3", {lists * 2 / 3, lists - lists * 2 / 3});
    sizes("advspltr6", {width * 3 / 4, width - width * 3 / 4});
}

// Stops the builder's pending apply and removes its callback, so neither can call into a form
// being torn down. The grid's model belongs to workflow_, a member destroyed before the child
// widgets that QMainWindow deletes, so the grid lets go of it here.
TForm1::~TForm1() {
    atvslqry1->ApplyTimer()->stop();
    atvslqry1->OnApplySQL = nullptr;
    mmo1->SetSyntaxStyles(nullptr);
    advm1->SetSyntaxStyles(nullptr);
    dbgrd1->setModel(nullptr);
}

// Shared setup for both editors. Only mmo1, the text query editor, wraps at the right margin;
// advm1 beside the builder does not. The editor starts with a single empty line.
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
    // A click past a line's end stops at the end: no spaces are typed into the statement.
    memo->AutoExpand = false;
    memo->SmartTabs = false;
    memo->SetUndoLimit(100);
    memo->ShowRightMargin = true;
    memo->RightMarginColor = 14869218;
    // Word wrap is only a display setting here; SqlText reads the lines as stored, not as wrapped.
    memo->SetWordWrap(wordWrap ? TWordWrapStyle::wwRightMargin : TWordWrapStyle::wwNone);
    memo->SelColor = clWhite;
    memo->SelBkColor = clNavy;
    memo->UrlStyle = {clBlue, clWhite, fsUnderline};
    memo->AutoHintParameterPosition = TAutoHintParameterPosition::hpBelowCode;
    memo->SetPrompts(&prompts_);
    memo->SetLines({QString()});
    memo->LookChanged();
}

// Requires tsr1 from buildLayout, because the builder page's layout is installed on it. The value
// list adapter and the builder both use the workflow's connection, and the builder writes into
// qryWorking.
void TForm1::buildBuilder() {
    atdtbs1 = new TWorkerADODatabase(workflow_, this);
    atdtbs1->setObjectName(QStringLiteral("atdtbs1"));
    atdtbs1->SetConnection(&workflow_.con1());
    atmtsql1 = new TatMetaSQL(this);
    atmtsql1->setObjectName(QStringLiteral("atmtsql1"));
    atmtsql1->SetSQLSyntax(ssCustom);
    // The builder receives this same syntax configuration, so the SQL it writes and the SQL the
    // meta model reads follow one set of rules.
    TatAccessSqlImport::UseEngineSyntax(atmtsql1->SyntaxConf());

    atvslqry1 = new TatVisualQuery;
    atvslqry1->setObjectName(QStringLiteral("atvslqry1"));
    atvslqry1->SetPrompts(&prompts_);
    atvslqry1->SetSQLSyntax(ssCustom);
    atvslqry1->SetSyntaxConf(atmtsql1->SyntaxConf());
    // Every section with its full options, data fields too: single fields, expressions, aggregates.
    atvslqry1->SetOptionsForDataFields(DefaultClauseOptions);
    atvslqry1->SetQualifiedFieldAliases(false);
    atvslqry1->SetFieldAliasSeparator(QStringLiteral("_"));
    atvslqry1->SetAutoUpdateFieldAliases(false);
    atvslqry1->SetItemHeight(20);
    atvslqry1->SetResizeHeight(71);
    // The tree stays as the user left it across edits and applies.
    atvslqry1->SetKeepTreeState(true);
    atvslqry1->SetTargetMetaSQL(atmtsql1);
    atvslqry1->SetTargetDataset(&workflow_.qryWorking());
    atvslqry1->SetDatabase(atdtbs1);
    atvslqry1->OnMetaSqlChange = [this](TatMetaSQL*) { atvslqry1MetaSqlChange(); };
    // The apply runs on the query worker like Process Query, so the window stays live; the workflow
    // hands the text to qryWorking once no job uses it.
    atvslqry1->OnApplySQL = [this](const QString& sql) {
        // builderApplied decides whether the text goes on. When the start is refused because a job
        // is running, the bar is kept on show while the workflow holds the text for later.
        if (builderApplied(sql))
            setWorking(workflow_.StartApplySQL(sql) || workflow_.Busy());
    };
    // What the builder's query leaves out is named, never dropped in silence.
    atvslqry1->OnLeftOut = [this](const QStringList& leftOut) {
        // An empty list writes nothing, so an earlier message stays in the status bar.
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
    // These starting sizes are replaced by firstStartLayout and then by any stored splitter state.
    advspltr6->setSizes({562, 121});
    auto* layout = new QHBoxLayout(tsr1);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(advspltr6);
}

// Only one trailing line break is removed. For example, "SELECT 1\r\n" gives "SELECT 1", and
// "SELECT 1\r\n\r\n" keeps one break.
QString TForm1::SqlText() const {
    QString text = mmo1->Lines().WholeText();
    // The line store ends every line with a break; the last one is not part of the text.
    if (text.endsWith(QStringLiteral("\r\n")))
        text.chop(2);
    return text;
}

// Replaces the whole editor content; the editor's undo behaviour decides whether this can be
// undone.
void TForm1::SetSqlText(const QString& text) {
    mmo1->Lines().SetText(text);
}

// Completion offers tables, then saved queries, but only while connected. A closed database leaves
// an empty list.
void TForm1::updateCompletion() {
    QStringList tables;
    if (workflow_.con1().Connected())
        tables = workflow_.TableNames.ToStringList() + workflow_.QueryNames.ToStringList();
    // The field lambda runs later, once per table the editor asks about. It checks the connection
    // again, because the database may have closed since the list was set.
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

// Builds every widget the later setup steps look up by member or object name. The object names
// double as the keys SaveLayout and RestoreLayout use for splitters.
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
    // The builder page is shown at first start; RestoreLayout may switch to the stored page.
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
        // Clearing the list in fillList reports row -1; that is skipped so no empty selection
        // reaches the workflow.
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
    // The filter catches Ctrl+End in the grid; see eventFilter.
    dbgrd1->installEventFilter(this);
    // Fit the columns to the first rows of each new result.
    connect(&workflow_.ds1(), &QAbstractItemModel::rowsInserted, dbgrd1,
            [this](const QModelIndex&, int first) {
                // Only the first batch of a new result resizes the columns. Later pages keep any
                // widths the user has set.
                if (first == 0)
                    dbgrd1->resizeColumnsToContents();
            });
    dbgrd1->setSelectionMode(QAbstractItemView::ExtendedSelection);
    auto* copy = new QAction(QStringLiteral("Copy"), dbgrd1);
    copy->setObjectName(QStringLiteral("actCopyCells"));
    copy->setShortcut(QKeySequence::Copy);
    // WidgetShortcut limits Ctrl+C to the grid, so copying in the SQL editor is not taken over by
    // the cell copy.
    copy->setShortcutContext(Qt::WidgetShortcut);
    dbgrd1->addAction(copy);
    connect(copy, &QAction::triggered, this, [this] {
        QGuiApplication::clipboard()->setText(
            SelectionAsTabSeparated(*dbgrd1->model(), dbgrd1->selectionModel()->selectedIndexes()));
    });
    // Row height is the font's line height plus six pixels of padding.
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
        // Minimising leaves the panel as wide as its button plus 8 pixels. Restoring always gives
        // it 200 pixels, not the width it had before.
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
    // Starting sizes only; firstStartLayout and RestoreLayout replace them.
    advspltr2->setSizes({105, 383});
    advspltr2->setStretchFactor(1, 1);
    setCentralWidget(advspltr2);
}

// Puts the status bar widgets in order (rows, time, file, progress, Stop) and wires the worker's
// progress and the workflow's status and job callbacks to them. Esc and the Stop button both call
// Stop on the workflow.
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
        // Signals that arrive after the job has ended are ignored, so they cannot bring the bar
        // back.
        if (!workflow_.Busy())
            return;
        // Three cases. With 40 of 100, the bar shows 40 of 100. With 100 of 100, the table is read
        // and the bar goes back to busy. With no maximum, the bar is busy and the text carries the
        // count whenever the count is not zero.
        if (maximum > 0 && value < maximum) {
            // A table loading: its share read so far, for as long as it loads.
            progress_->setRange(0, int(qMin<qint64>(maximum, INT_MAX)));
            progress_->setValue(int(qMin<qint64>(value, INT_MAX)));
            statusBar()->showMessage(text);
            tableProgress_.start();
        } else if (maximum > 0) {
            showBusy(); // the table is in; the statement runs on
        } else {
            progress_->setRange(0, 0);
            statusBar()->showMessage(value == 0 ? text : QStringLiteral("%1 %2").arg(text).arg(value));
        }
    });
    workflow_.OnStatus = [this](const QString& text) {
        // The busy notice is not remembered, so showBusy brings back the job's own text, not that
        // notice.
        if (text != TBrowserWorkflow::BusyStatus)
            jobStatus_ = text;
        if (text.isEmpty())
            statusBar()->clearMessage();
        else
            statusBar()->showMessage(text);
    };
    ticker_ = new QTimer(this);
    // Every 100 ms the elapsed time refreshes with one decimal.
    ticker_->setInterval(100);
    connect(ticker_, &QTimer::timeout, this, [this] {
        lblTime->setText(SecondsText(workflow_.ElapsedMs(), 1));
        // A table whose count in the file was too high reports no end: quiet for a while, it is in.
        if (tableProgress_.isValid() && tableProgress_.elapsed() > 1000)
            showBusy();
    });
    workflow_.OnJobStart = [this] { setWorking(true); };
    // Runs the steps for the job that ended, then hides the bar. databaseOpened comes first so
    // that the title and lists are up to date before the row count shows.
    workflow_.OnJobEnd = [this](TBrowserWorkflow::Job job) {
        if (job == TBrowserWorkflow::jobOpen)
            databaseOpened();
        if (job == TBrowserWorkflow::jobApply && workflow_.qryWorking().Active())
            atmtsql1->ApplyDisplayLabels(workflow_.qryWorking());
        if (job == TBrowserWorkflow::jobQuery && !workflow_.LastError().isEmpty())
            showErrorPosition(workflow_.LastError());
        // The time of the result in the grid: its statement, and reading it to the end.
        if (job == TBrowserWorkflow::jobQuery || job == TBrowserWorkflow::jobApply)
            resultMs_ = workflow_.LastElapsedMs();
        else if (job == TBrowserWorkflow::jobReadToEnd)
            resultMs_ += workflow_.LastElapsedMs();
        setWorking(false);
        lblFile->setText(workflow_.con1().Connected() ? QFileInfo(workflow_.con1().DataSource()).fileName()
                                                      : QString());
        showRows();
        // After a read to the end, the last row is made current in the column the user was in, or
        // column 0 if there was none.
        if (job == TBrowserWorkflow::jobReadToEnd && dbgrd1->model()->rowCount() > 0) {
            const QModelIndex last = dbgrd1->model()->index(dbgrd1->model()->rowCount() - 1,
                                                            qMax(0, dbgrd1->currentIndex().column()));
            dbgrd1->setCurrentIndex(last);
            dbgrd1->scrollTo(last);
        }
    };
    TDataSource* rows = &workflow_.ds1();
    // The row count follows every page added and every new result.
    connect(rows, &QAbstractItemModel::rowsInserted, this, &TForm1::showRows);
    connect(rows, &QAbstractItemModel::modelReset, this, &TForm1::showRows);
}

// Shows the bar, the Stop button and the ticker while a job runs. When idle it shows the time of
// the result in the grid with two decimals, or nothing when no result is open.
void TForm1::setWorking(bool working) {
    // A start refused while a job runs leaves that job's bar and Stop button on show.
    if (!working && workflow_.JobRunning())
        return;
    progress_->setVisible(working);
    btnStop->setVisible(working);
    if (working) {
        showBusy();
        lblTime->setText(SecondsText(workflow_.ElapsedMs(), 1));
        ticker_->start();
    } else {
        ticker_->stop();
        tableProgress_.invalidate();
        lblTime->setText(workflow_.qryWorking().Active() ? SecondsText(resultMs_, 2) : QString());
    }
}

// Switches the bar to its busy, range-less form. Invalidating tableProgress_ also stops the ticker
// from calling here again.
void TForm1::showBusy() {
    tableProgress_.invalidate();
    progress_->setRange(0, 0);
    if (jobStatus_.isEmpty())
        statusBar()->clearMessage();
    else
        statusBar()->showMessage(jobStatus_);
}

// For example, (1, true) gives "1 row", and (250, false) gives "250 rows fetched so far".
QString TForm1::RowsText(qint64 rows, bool complete) {
    const QString counted = rows == 1 ? QStringLiteral("1 row") : QStringLiteral("%1 rows").arg(rows);
    return complete ? counted : counted + QStringLiteral(" fetched so far");
}

// For example, SecondsText(1500, 1) gives "1.5 s", and SecondsText(1234, 2) gives "1.23 s".
QString TForm1::SecondsText(qint64 ms, int decimals) {
    return QStringLiteral("%1 s").arg(double(ms) / 1000.0, 0, 'f', decimals);
}

void TForm1::showRows() {
    const TDataSource& rows = workflow_.ds1();
    // No columns means no result, so the label is blanked instead of reading "0 rows".
    if (rows.columnCount() == 0)
        lblRows->clear();
    else
        lblRows->setText(RowsText(rows.rowCount(), rows.Complete()));
}

// Only Ctrl+End in the grid is handled. When the read to the end starts, the key is consumed. When
// the read is refused, or guarded reports an error, started stays false and the grid handles the
// key as usual.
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

// The button stays hidden until the first warning and is hidden again when another database is
// opened.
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
        // For example, three warnings show "Warning: " followed by the last one and " (3 warnings
        // in all)".
        const QString all =
            warnings.size() > 1 ? QStringLiteral(" (%1 warnings in all)").arg(warnings.size()) : QString();
        statusBar()->showMessage(QStringLiteral("Warning: ") + warnings.last() + all);
        warningsButton->setVisible(true);
    };
}

// Reads the workflow's current warnings when clicked. With none, no dialog appears.
void TForm1::ShowWarningDetails() {
    const QStringList warnings = workflow_.Warnings();
    if (warnings.isEmpty())
        return;
    prompts_.Information(QStringLiteral("Quillwort found damage in the file; the data that could be read "
                                        "is shown.\n\n") +
                         warnings.join(QLatin1Char('\n')));
}

// Only a change to TableNames rebuilds the table list, and QueryNames is read at that moment and
// appended after the tables. The completion lists are refreshed at the same time.
void TForm1::bindLists() {
    workflow_.TableNames.OnChange = [this] {
        fillList(lstTables, workflow_.TableNames);
        addQueries(lstTables, workflow_.QueryNames);
        updateCompletion();
    };
    workflow_.FieldNames.OnChange = [this] { fillList(lstFields, workflow_.FieldNames); };
    workflow_.OnDatabaseCaptionChange = [this](const QString& caption) {
        lblDatabaseName->setText(caption);
        // Another database: the warnings shown were about the one before.
        warningsButton->hide();
    };
}

// Inside the application the exception is reported and swallowed. With any other QCoreApplication
// instance it is rethrown to the caller.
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

// The Return object's destructor runs on every way out, including an exception from
// StartOpenDatabase. Focus is only given back when the widget still exists and is in this window.
void TForm1::OpenDatabase1Click() {
    // The dialog is modal: once it is gone, the keyboard goes back where it was, and the window is
    // the active one again, so that its shortcuts work.
    const QPointer<QWidget> focused = QApplication::focusWidget();
    struct Return {
        TForm1* form;
        QPointer<QWidget> focused;
        ~Return() {
            form->activateWindow();
            if (focused && focused->window() == form)
                focused->setFocus(Qt::OtherFocusReason);
        }
    } back{this, focused};
    // The builder definitions are kept before any database switch, as in OpenRecent, OpenAtStart
    // and closeEvent.
    keepBuilderDefinitions();
    setWorking(workflow_.StartOpenDatabase());
}

void TForm1::lstTablesClick() {
    const int row = lstTables->currentRow();
    const int tables = workflow_.TableNames.Count();
    // For example, with 5 tables and 2 queries, row 6 is query 1, and its fields are read on the
    // worker. Rows 0 to 4, and any other row, go to the workflow's own handler.
    if (row >= tables && row - tables < workflow_.QueryNames.Count())
        setWorking(workflow_.StartQueryFields(workflow_.QueryNames[row - tables]));
    else
        workflow_.lstTablesClick(row);
}

void TForm1::lstTablesDblClick(int row) {
    const int tables = workflow_.TableNames.Count();
    const int query = row - tables;
    // A table becomes "SELECT * FROM [name]", and a saved query becomes its stored SQL. Any other
    // row returns before the page switch and the run.
    if (row >= 0 && row < tables)
        SetSqlText(QStringLiteral("SELECT * FROM [%1]").arg(workflow_.TableNames[row]));
    else if (query >= 0 && query < workflow_.QueryNames.Count())
        SetSqlText(workflow_.con1().GetQuerySQL(workflow_.QueryNames[query]));
    else
        return;
    pgs1->setCurrentWidget(tsQueryText);
    btnProcessClick();
}

void TForm1::btnProcessClick() {
    // The text as typed: a wrap point is no line break, so a wrapped string literal stays whole.
    gridShowsBuilder_ = false;
    setWorking(workflow_.StartProcessQuery(SqlText()));
}

// Errors are reported through guarded, so a bad file named at start does not stop the window from
// opening.
void TForm1::OpenAtStart(const QString& file) {
    guarded([&] {
        keepBuilderDefinitions();
        setWorking(workflow_.StartOpenFile(file, false));
    });
}

// Run chooses by page: on the builder page it applies the builder at once, otherwise it runs the
// typed text. The recent list loads only when there is a settings store.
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
    connect(actRun, &QAction::triggered, this,
            [this] { guarded([this] { OnBuilderPage() ? ApplyBuilderNow() : btnProcessClick(); }); });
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

// Rebuilds the whole menu. For example, "R&D.mdb" as the first entry becomes "&1 R&&D.mdb", which
// shows as "1 R&D.mdb" with 1 as its mnemonic. The full path is the tooltip, and the menu is
// disabled while the list is empty.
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

// Called when an open job ends. A connected database sets the title, goes into the stored recent
// list and gets its builder definitions back. A failed open resets the title.
void TForm1::databaseOpened() {
    TADOConnection& connection = workflow_.con1();
    if (connection.Connected()) {
        const QString file = connection.DataSource();
        setWindowTitle(QStringLiteral("%1 - Quillwort").arg(QFileInfo(file).fileName()));
        recent_.Add(file);
        if (settings_)
            recent_.Save(*settings_);
        fillRecentMenu();
        // guarded keeps an error here from escaping OnJobEnd, which would skip setWorking(false)
        // and leave the bar on show.
        guarded([this] { restoreBuilderDefinitions(); });
    } else {
        setWindowTitle(mainCaption);
    }
}

void TForm1::OpenRecent(const QString& file) {
    // A file that is gone is dropped from the list, the list is saved and the menu is rebuilt
    // before the error shows, so the entry does not come back.
    if (!QFileInfo::exists(file)) {
        recent_.Remove(file);
        if (settings_)
            recent_.Save(*settings_);
        fillRecentMenu();
        prompts_.Error(QStringLiteral("The database \"%1\" no longer exists.").arg(file));
        return;
    }
    keepBuilderDefinitions();
    setWorking(workflow_.StartOpenFile(file, true));
}

// Only an open result can be exported, and a cancelled dialog does nothing.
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
    // A pending builder apply is run first, so the saved text matches what the builder shows.
    if (OnBuilderPage() && atvslqry1->ApplyTimer()->isActive())
        ApplyBuilderNow();
    if (OnBuilderPage() && BuilderSql().isEmpty()) {
        prompts_.Information(QStringLiteral("The Query Builder has no SQL yet: add a table first."));
        return;
    }
    const auto target =
        prompts_.SaveFile(QStringLiteral("Save SQL"), {sqlFilter, allFilter}, QStringLiteral("query.sql"));
    if (!target)
        return;
    // QSaveFile writes elsewhere and replaces the target only on commit, so a failed write leaves
    // any earlier file as it was. The text is saved as UTF-8.
    QSaveFile file(*target);
    if (!file.open(QIODevice::WriteOnly))
        throw Exception(QStringLiteral("Cannot write \"%1\": %2").arg(*target, file.errorString()));
    file.write((OnBuilderPage() ? BuilderSql() : SqlText()).toUtf8());
    if (!file.commit())
        throw Exception(QStringLiteral("Cannot write \"%1\": %2").arg(*target, file.errorString()));
}

// The file is read whole and decoded by the editor's line store. The text replaces the editor
// content, switches to the text page and takes focus. A cancelled dialog does nothing.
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

// The program and libmdb versions come from build macros. The Qt and SQLite versions are read from
// the libraries at run time.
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

// Only named splitters are stored, under "splitters/" plus the name, which are the same keys
// RestoreLayout reads. The recent list is saved with the layout.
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
    // On a first run there is no stored geometry, so the size and position from firstStartLayout
    // stay.
    if (!geometry.isEmpty())
        restoreGeometry(geometry);
    restoreState(settings_->value(QStringLiteral("window/state")).toByteArray());
    const int page = settings_->value(QStringLiteral("window/page"), -1).toInt();
    // A missing page reads as -1, and a stored index past the last tab is ignored.
    if (page >= 0 && page < pgs1->count())
        pgs1->setCurrentIndex(page);
    for (QSplitter* splitter : findChildren<QSplitter*>())
        if (!splitter->objectName().isEmpty())
            splitter->restoreState(
                settings_->value(QStringLiteral("splitters/") + splitter->objectName()).toByteArray());
}

// The layout is saved first, and keeping the builder definitions is guarded, so an error there
// still lets the window close.
void TForm1::closeEvent(QCloseEvent* event) {
    SaveLayout();
    guarded([this] { keepBuilderDefinitions(); });
    QMainWindow::closeEvent(event);
}
