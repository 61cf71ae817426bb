#include "app/TForm1.h"

#include "platform/Exception.h"
#include "platform/gui/TApplication.h"
#include "widgets/TCaptionedPanel.h"

#include <QAction>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSplitter>
#include <QStatusBar>
#include <QTabBar>
#include <QTabWidget>
#include <QTableView>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

QLabel* headingLabel(const QString& text, int pointSize) {
    auto* label = new QLabel(text);
    QFont font(QStringLiteral("Tahoma"), pointSize);
    font.setBold(true);
    label->setFont(font);
    label->setAlignment(Qt::AlignCenter);
    return label;
}

void fillList(QListWidget* list, const TStrings& items) {
    list->clear();
    list->addItems(items.ToStringList());
}

} // namespace

TForm1::TForm1(IPrompts& prompts, QWidget* parent)
    : QMainWindow(parent), workflow_(prompts), prompts_(prompts) {
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(QStringLiteral("Quillwort SQL Browser for Access Databases"));
    QFont font(QStringLiteral("Tahoma"));
    font.setPointSize(8);
    setFont(font);
    buildLayout();
    bindLists();
    showProgress();
    showWarnings();
    resize(683, 488 + menuBar()->sizeHint().height());
}

TForm1::~TForm1() {
    dbgrd1->setModel(nullptr);
}

void TForm1::buildLayout() {
    OpenDatabase1 = menuBar()->addAction(QStringLiteral("Open Database"));
    OpenDatabase1->setObjectName(QStringLiteral("OpenDatabase1"));
    OpenDatabase1->setShortcut(QKeySequence::Open);
    connect(OpenDatabase1, &QAction::triggered, this, [this] { guarded([this] { OpenDatabase1Click(); }); });

    // pnl1: the pager with the text query page and the builder page.
    pgs1 = new QTabWidget;
    pgs1->setObjectName(QStringLiteral("pgs1"));
    pgs1->setMovable(false);
    tsQueryText = new QWidget;
    tsQueryText->setObjectName(QStringLiteral("tsQueryText"));
    auto* advspltr1 = new QSplitter(Qt::Horizontal, tsQueryText);
    advspltr1->setObjectName(QStringLiteral("advspltr1"));
    mmo1 = new QPlainTextEdit;
    mmo1->setObjectName(QStringLiteral("mmo1"));
    QFont mono(QStringLiteral("Courier New"), 10);
    mono.setStyleHint(QFont::Monospace);
    mmo1->setFont(mono);
    btnProcessQuery = new QPushButton(QStringLiteral("Process Query"));
    btnProcessQuery->setObjectName(QStringLiteral("btnProcessQuery"));
    btnProcessQuery->setMinimumWidth(100);
    btnProcessQuery->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    btnProcessQuery->setToolTip(QStringLiteral("Run the SQL (Ctrl+Return)"));
    btnProcessQuery->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Return));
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

    lstTables = new QListWidget;
    lstTables->setObjectName(QStringLiteral("lstTables"));
    lstTables->setSortingEnabled(false);
    lbl1 = headingLabel(QStringLiteral("Field Names:"), 12);
    lbl1->setObjectName(QStringLiteral("lbl1"));
    lstFields = new QListWidget;
    lstFields->setObjectName(QStringLiteral("lstFields"));
    lstFields->setSortingEnabled(false);
    lblTableNames->setBuddy(lstTables);
    lbl1->setBuddy(lstFields);
    // A click, or moving the selection with the keyboard, shows the table's fields.
    connect(lstTables, &QListWidget::currentRowChanged, this, [this](int row) {
        if (row >= 0)
            guarded([this] { lstTablesClick(); });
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
    // Fit the columns to the first rows of each new result.
    connect(&workflow_.ds1(), &QAbstractItemModel::rowsInserted, dbgrd1,
            [this](const QModelIndex&, int first) {
                if (first == 0)
                    dbgrd1->resizeColumnsToContents();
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
    progress_ = new QProgressBar;
    progress_->setMaximumWidth(200);
    progress_->hide();
    statusBar()->addPermanentWidget(progress_);
    // Reading a large table takes a while: show how far it got and keep the window painted.
    workflow_.con1().OnProgress = [this](const QString& table, qint64 read, qint64 expected) {
        const bool done = expected > 0 && read >= expected;
        progress_->setVisible(!done);
        progress_->setRange(0, expected > 0 ? int(qMin<qint64>(expected, INT_MAX)) : 0);
        progress_->setValue(int(qMin<qint64>(read, INT_MAX)));
        if (done)
            statusBar()->clearMessage();
        else
            statusBar()->showMessage(QStringLiteral("Reading %1...").arg(table));
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    };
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
    workflow_.TableNames.OnChange = [this] { fillList(lstTables, workflow_.TableNames); };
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
    workflow_.OpenDatabase1Click();
}

void TForm1::lstTablesClick() {
    workflow_.lstTablesClick(lstTables->currentRow());
}

void TForm1::btnProcessClick() {
    QString text = mmo1->toPlainText();
    text.replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
    workflow_.btnProcessClick(text);
}

void TForm1::OpenAtStart(const QString& file) {
    warningsButton->hide();
    statusBar()->clearMessage();
    guarded([&] { workflow_.OpenFile(file, false); });
}
