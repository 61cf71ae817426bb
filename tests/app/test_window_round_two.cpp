#include "Fixtures.h"
#include "GridRows.h"
#include "TestFiles.h"
#include "app/TForm1.h"
#include "builder/TatVisualQuery.h"
#include "dataaccess/DatabaseHeader.h"
#include "editor/view/TAdvMemo.h"
#include "markup/MarkupText.h"
#include "platform/ScriptedPrompts.h"
#include "platform/gui/QtPrompts.h"
#include "platform/gui/TApplication.h"
#include "querymodel/TatMetaSQL.h"
#include "widgets/THTMListBox.h"
#include "widgets/TatParamTreeView.h"

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QFileDialog>
#include <QHelpEvent>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QStatusBar>
#include <QTabWidget>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QToolTip>
#include <functional>
#include <gtest/gtest.h>

using qwtest::readFile;
using qwtest::writeFile;

namespace {

QStringList items(const QListWidget* list) {
    QStringList out;
    for (int i = 0; i < list->count(); ++i)
        out << list->item(i)->text();
    return out;
}

double seconds(const QLabel* label) {
    QString text = label->text();
    text.chop(2); // " s"
    bool ok = false;
    const double value = text.toDouble(&ok);
    EXPECT_TRUE(ok) << label->text().toStdString();
    return value;
}

// Sets the default locale for a test, and the one before back afterwards.
struct LocaleGuard {
    explicit LocaleGuard(const QLocale& locale) { QLocale::setDefault(locale); }
    ~LocaleGuard() { QLocale::setDefault(before); }
    QLocale before;
};

// A window as a user meets it: prompts answered by script, or real dialogs handled by events.
class WindowRoundTwoTest : public ::testing::Test {
protected:
    void SetUp() override {
        app = dynamic_cast<TApplication*>(QCoreApplication::instance());
        ASSERT_NE(app, nullptr);
        previous = app->Prompts();
        app->SetPrompts(&prompts);
    }
    void TearDown() override {
        form.reset();
        app->SetPrompts(previous);
    }
    void newWindow(IPrompts& with) {
        form = std::make_unique<TForm1>(with);
        form->show();
        form->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    }
    void waitIdle() {
        ASSERT_TRUE(QTest::qWaitFor([this] { return !form->Workflow().Busy(); }, 60000));
    }
    void openNwind() {
        QW_REQUIRE_FIXTURE(nwind, "nwind.mdb");
        form->OpenAtStart(nwind);
        waitIdle();
        ASSERT_TRUE(form->Workflow().con1().Connected());
    }
    // Runs SQL as a click on "Process Query" does; then the grid reads every row, unless told not to.
    void run(const QString& sql, bool allRows = true) {
        form->SetSqlText(sql);
        QTest::mouseClick(form->btnProcessQuery, Qt::LeftButton);
        waitIdle();
        if (allRows)
            qwtest::fetchAllGridRows(form->Workflow().ds1());
        else
            qwtest::waitForGridRows(form->Workflow().ds1());
    }
    QStringList shownOf(const QString& kind) const { return prompts.ShownOf(kind); }
    // While the next modal dialog of type T is up, HANDLE gets it (to type into and close it).
    template <class T> void whenDialog(std::function<void(T*)> handle) {
        auto* poll = new QTimer(form.get());
        poll->setInterval(20);
        QObject::connect(poll, &QTimer::timeout, poll, [poll, handle] {
            if (auto* dialog = qobject_cast<T*>(QApplication::activeModalWidget());
                dialog && dialog->isVisible()) {
                poll->stop();
                poll->deleteLater();
                handle(dialog);
            }
        });
        poll->start();
    }

    TApplication* app = nullptr;
    IPrompts* previous = nullptr;
    ScriptedPrompts prompts;
    std::unique_ptr<TForm1> form;
};

} // namespace

TEST_F(WindowRoundTwoTest, TitleAndLabelWithoutADatabaseAndTheStatusAfterAnOpen) {
    QW_REQUIRE_FIXTURE(nwind, "nwind.mdb");
    newWindow(prompts);
    // Ending in the application's name, the title is not given it a second time.
    EXPECT_EQ(form->windowTitle(), QStringLiteral("Quillwort"));
    EXPECT_EQ(form->lblDatabaseName->text(), QStringLiteral("(no database)"));

    prompts.Answer(nwind);
    QTest::keyClick(form.get(), Qt::Key_O, Qt::ControlModifier);
    waitIdle();
    EXPECT_EQ(form->windowTitle(), QStringLiteral("nwind.mdb - Quillwort"));
    EXPECT_EQ(form->lblDatabaseName->text(), nwind);
    // No box to click away: the words are in the status bar.
    EXPECT_TRUE(shownOf(QStringLiteral("information")).isEmpty());
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    EXPECT_EQ(form->statusBar()->currentMessage(),
              QStringLiteral("Database connected - now type in your SQL"));
}

// With the real file dialog: Cancel changes nothing, the keyboard goes back to the editor and
// Ctrl+O opens the dialog again, every time.
TEST_F(WindowRoundTwoTest, CancelKeepsEverythingAndCtrlOWorksAfterIt) {
    QtPrompts real;
    newWindow(real);
    real.SetParent(form.get());
    openNwind();
    run(QStringLiteral("SELECT * FROM Shippers ORDER BY ShipperID"));
    form->lstTables->setCurrentRow(items(form->lstTables).indexOf(QStringLiteral("Shippers")));
    const QStringList tables = items(form->lstTables), fields = items(form->lstFields);
    const QString time = form->lblTime->text(), rows = form->lblRows->text(), title = form->windowTitle();
    ASSERT_EQ(fields.size(), 3);
    ASSERT_EQ(rows, QStringLiteral("3 rows"));

    form->pgs1->setCurrentWidget(form->tsQueryText);
    form->mmo1->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([this] { return form->mmo1->hasFocus(); }, 2000));
    for (int round = 0; round < 3; ++round) {
        int dialogs = 0;
        whenDialog<QFileDialog>([&](QFileDialog* dialog) {
            ++dialogs;
            QTest::keyClick(dialog, Qt::Key_Escape);
        });
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_O, Qt::ControlModifier);
        ASSERT_EQ(dialogs, 1) << "Ctrl+O did not open the dialog in round " << round;
        ASSERT_TRUE(QTest::qWaitFor([this] { return form->mmo1->hasFocus(); }, 2000)) << "round " << round;
        EXPECT_EQ(QApplication::activeWindow(), form.get());
    }
    EXPECT_TRUE(form->Workflow().con1().Connected());
    EXPECT_EQ(items(form->lstTables), tables);
    EXPECT_EQ(items(form->lstFields), fields);
    EXPECT_EQ(form->lblDatabaseName->text(), form->Workflow().con1().DataSource());
    EXPECT_EQ(form->windowTitle(), title);
    EXPECT_EQ(form->lblRows->text(), rows);
    EXPECT_EQ(form->lblTime->text(), time);
    EXPECT_EQ(form->dbgrd1->model()->rowCount(), 3);
    // Typing goes into the editor, and F5 still runs it.
    QTest::keyClick(form->mmo1, Qt::Key_End, Qt::ControlModifier);
    QTest::keyClicks(form->mmo1, QStringLiteral(" DESC"));
    EXPECT_TRUE(form->SqlText().endsWith(QStringLiteral("ORDER BY ShipperID DESC")));
    QTest::keyClick(form->mmo1, Qt::Key_F5);
    waitIdle();
    qwtest::fetchAllGridRows(form->Workflow().ds1());
    EXPECT_EQ(qwtest::gridCell(form->Workflow().ds1(), 0, 0), QStringLiteral("3"));
}

TEST_F(WindowRoundTwoTest, AFailedOpenKeepsTheOpenDatabaseAndItsResult) {
    QTemporaryDir dir;
    newWindow(prompts);
    openNwind();
    run(QStringLiteral("SELECT CompanyName FROM Shippers ORDER BY ShipperID"));
    const QString label = form->lblDatabaseName->text();
    const QStringList tables = items(form->lstTables);

    const QString junk = writeFile(dir.filePath(QStringLiteral("junk.mdb")), "not a database at all");
    prompts.Answer(junk);
    form->OpenDatabase1->trigger();
    waitIdle();
    ASSERT_EQ(shownOf(QStringLiteral("error")).size(), 1);
    EXPECT_TRUE(shownOf(QStringLiteral("error"))[0].contains(QLatin1String("junk.mdb")));
    EXPECT_TRUE(form->Workflow().con1().Connected());
    EXPECT_EQ(form->lblDatabaseName->text(), label);
    EXPECT_EQ(items(form->lstTables), tables);
    EXPECT_EQ(form->windowTitle(), QStringLiteral("nwind.mdb - Quillwort"));
    EXPECT_EQ(qwtest::gridCell(form->Workflow().ds1(), 2, 0), QStringLiteral("Federal Shipping"));
    EXPECT_EQ(form->lblRows->text(), QStringLiteral("3 rows"));
    // The database is still the one statements run on.
    run(QStringLiteral("SELECT Count(*) FROM Customers"));
    EXPECT_EQ(qwtest::gridCell(form->Workflow().ds1(), 0, 0), QStringLiteral("91"));
    EXPECT_EQ(form->lblRows->text(), QStringLiteral("1 row"));
    EXPECT_EQ(shownOf(QStringLiteral("error")).size(), 1);
}

TEST_F(WindowRoundTwoTest, FirstStartGeometryFollowsTheScreen) {
    struct Case {
        QRect available;
        QSize size;
    };
    const Case cases[] = {
        {QRect(0, 0, 1600, 1000), QSize(1280, 800)},    // four fifths
        {QRect(0, 0, 1920, 1050), QSize(1536, 840)},    // four fifths
        {QRect(0, 0, 1024, 768), QSize(1000, 700)},     // at least 1000 x 700 ...
        {QRect(0, 0, 1000, 700), QSize(980, 650)},      // ... where it fits, with its frame
        {QRect(0, 0, 800, 600), QSize(780, 550)},       // a small screen: all of it
        {QRect(1600, 30, 1280, 994), QSize(1024, 795)}, // a second screen under a panel
    };
    for (const Case& c : cases) {
        const QRect g = TForm1::FirstStartGeometry(c.available);
        EXPECT_EQ(g.size(), c.size) << c.available.width() << "x" << c.available.height();
        EXPECT_TRUE(c.available.contains(g)) << c.available.width() << "x" << c.available.height();
        // Centred, with the frame's title bar above it.
        EXPECT_LE(std::abs(g.center().x() - c.available.center().x()), 1);
        EXPECT_LE(std::abs(g.center().y() - c.available.center().y()), 16);
    }
}

// The real window on the screen the tests run on (the offscreen platform's small one), and, in a
// program of its own, on a large one.
TEST_F(WindowRoundTwoTest, FirstStartFillsTheScreenSensibly) {
    newWindow(prompts);
    const QRect available = form->screen()->availableGeometry();
    EXPECT_EQ(form->geometry().size(), TForm1::FirstStartGeometry(available).size());
    EXPECT_TRUE(available.contains(form->frameGeometry())) << available.width() << "x" << available.height();
}

TEST(FirstStartScreen, ALargeScreen) {
    if (qEnvironmentVariableIsSet("QW_LARGE_SCREEN_CHILD")) {
        // In the child: the window on the 1600 x 1000 screen.
        ScriptedPrompts prompts;
        TForm1 form(prompts);
        form.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
        ASSERT_EQ(form.screen()->availableGeometry(), QRect(0, 0, 1600, 1000));
        EXPECT_EQ(form.size(), QSize(1280, 800));
        EXPECT_TRUE(form.screen()->availableGeometry().contains(form.frameGeometry()));
        // The builder's tree shows a good dozen lines, the table list a screenful of names.
        EXPECT_GE(form.atvslqry1->TreeView()->height(), 12 * 20);
        EXPECT_GE(form.lstTables->height(), 13 * 16);
        EXPECT_GE(form.lstTables->width(), 240);
        EXPECT_GE(form.dbgrd1->width(), 800);
        EXPECT_GE(form.dbgrd1->height(), 300);
        // For a look at it: the window with nwind.mdb open, grabbed to the PNG named.
        if (const QString shot = qEnvironmentVariable("QW_LARGE_SCREEN_SHOT"); !shot.isEmpty()) {
            form.OpenAtStart(qwtest::fixturePath(QStringLiteral("nwind.mdb")));
            ASSERT_TRUE(QTest::qWaitFor([&] { return !form.Workflow().Busy(); }, 60000));
            form.lstTables->setCurrentRow(0);
            QTest::qWait(100);
            form.grab().save(shot);
            // And while a long statement runs.
            form.pgs1->setCurrentWidget(form.tsQueryText);
            form.SetSqlText(QStringLiteral(
                "SELECT * FROM [Order Details] a, [Order Details] b ORDER BY b.UnitPrice DESC"));
            form.btnProcessClick();
            QTest::qWait(1500);
            form.grab().save(QString(shot).replace(QStringLiteral(".png"), QStringLiteral("-running.png")));
            form.Workflow().Stop();
            ASSERT_TRUE(QTest::qWaitFor([&] { return !form.Workflow().Busy(); }, 60000));
        }
        return;
    }
    QTemporaryDir dir;
    const QString config = writeFile(dir.filePath(QStringLiteral("screens.json")),
                                     R"({"screens": [{"name": "large", "x": 0, "y": 0, "width": 1600,
                                         "height": 1000, "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})");
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen:configfile=") + config);
    env.insert(QStringLiteral("QW_LARGE_SCREEN_CHILD"), QStringLiteral("1"));
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_filter=FirstStartScreen.ALargeScreen")});
    ASSERT_TRUE(child.waitForFinished(60000));
    const QString output = QString::fromUtf8(child.readAll());
    EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
    EXPECT_TRUE(output.contains(QLatin1String("[  PASSED  ] 1 test"))) << output.toStdString();
}

TEST_F(WindowRoundTwoTest, LongTableNamesAreElidedWithTheWholeNameAsHint) {
    newWindow(prompts);
    openNwind();
    EXPECT_TRUE(form->lstTables->Ellipsis());
    EXPECT_TRUE(form->lstFields->Ellipsis());
    const QString name = QStringLiteral("Customers and Suppliers by City (union query)");
    const int row = form->Workflow().TableNames.Count() +
                    form->Workflow().QueryNames.IndexOf(QStringLiteral("Customers and Suppliers by City"));
    QListWidgetItem* item = form->lstTables->item(row);
    ASSERT_NE(item, nullptr);
    form->lstTables->scrollToItem(item);
    const QRect line = form->lstTables->visualItemRect(item);
    // One line high, however long the name.
    EXPECT_LT(line.height(), 2 * form->lstTables->fontMetrics().height());
    ASSERT_GT(form->lstTables->fontMetrics().horizontalAdvance(name), form->lstTables->viewport()->width())
        << "the name must be longer than the list is wide";
    // The hint over it shows it whole.
    const QPoint at = line.center();
    QHelpEvent help(QEvent::ToolTip, at, form->lstTables->viewport()->mapToGlobal(at));
    QApplication::sendEvent(form->lstTables->viewport(), &help);
    EXPECT_EQ(QToolTip::text(), name);
    QToolTip::hideText();
}

// The status bar tells what goes on: busy with the time counting while the statement runs, the
// count and the real time once the rows are all read.
TEST_F(WindowRoundTwoTest, StatusWhileAStatementRunsAndAfterCtrlEnd) {
    newWindow(prompts);
    openNwind();
    // About 4.6 million rows sorted before the first is ready.
    form->SetSqlText(
        QStringLiteral("SELECT * FROM [Order Details] a, [Order Details] b ORDER BY b.UnitPrice DESC"));
    QTest::mouseClick(form->btnProcessQuery, Qt::LeftButton);
    ASSERT_TRUE(form->Workflow().Busy());
    ASSERT_TRUE(form->Progress()->isVisible());
    QTest::qWait(1500);
    ASSERT_TRUE(form->Workflow().Busy()) << "the statement ended too soon to be watched";
    // The table is in: no table's progress, a busy bar and the statement's own status.
    EXPECT_EQ(form->Progress()->maximum(), 0);
    EXPECT_EQ(form->statusBar()->currentMessage(), QStringLiteral("Running the query..."));
    const double early = seconds(form->lblTime);
    EXPECT_GE(early, 1.0);
    QTest::qWait(400);
    EXPECT_GT(seconds(form->lblTime), early) << "the time counts on";
    QTest::keyClick(form->mmo1, Qt::Key_Escape);
    waitIdle();
    EXPECT_FALSE(form->Progress()->isVisible());

    // A statement whose first rows come before the last: the time after Ctrl+End is the whole of it.
    run(QStringLiteral("SELECT a.OrderID, b.ShipperID FROM [Order Details] a, Shippers b ORDER BY 1, 2"),
        false);
    EXPECT_TRUE(form->lblRows->text().endsWith(QLatin1String(" rows fetched so far")));
    const double statement = seconds(form->lblTime);
    form->dbgrd1->setFocus();
    QTest::keyClick(form->dbgrd1, Qt::Key_End, Qt::ControlModifier);
    waitIdle();
    EXPECT_EQ(form->lblRows->text(), QStringLiteral("6465 rows"));
    EXPECT_GE(seconds(form->lblTime), statement);
    EXPECT_EQ(form->dbgrd1->currentIndex().row(), 6464);

    // One row is one row.
    run(QStringLiteral("SELECT Count(*) FROM Shippers"));
    EXPECT_EQ(form->lblRows->text(), QStringLiteral("1 row"));
}

TEST_F(WindowRoundTwoTest, ExportSaysHowManyRowsAndHowLong) {
    QTemporaryDir dir;
    newWindow(prompts);
    openNwind();
    run(QStringLiteral("SELECT CompanyName, Phone FROM Shippers"));
    const QString target = dir.filePath(QStringLiteral("shippers.csv"));
    prompts.Answer(target);
    form->actExportCsv->trigger();
    waitIdle();
    const QString status = form->statusBar()->currentMessage();
    EXPECT_TRUE(status.startsWith(QStringLiteral("Exported 3 rows to ") + QDir::toNativeSeparators(target) +
                                  QStringLiteral(" in ")))
        << status.toStdString();
    EXPECT_TRUE(status.endsWith(QLatin1String(" s"))) << status.toStdString();
}

// The real password prompt: what is typed is not shown.
TEST_F(WindowRoundTwoTest, ThePasswordFieldHidesItsText) {
    QW_REQUIRE_FIXTURE(jet4, "testV2003.mdb");
    QTemporaryDir dir;
    const QString file = writeFile(dir.filePath(QStringLiteral("locked.mdb")),
                                   DatabaseHeader::WithPassword(readFile(jet4), QStringLiteral("Secret 1")));
    QtPrompts real;
    newWindow(real);
    real.SetParent(form.get());
    QLineEdit::EchoMode echo = QLineEdit::Normal;
    bool asked = false;
    whenDialog<QInputDialog>([&](QInputDialog* dialog) {
        asked = true;
        auto* field = dialog->findChild<QLineEdit*>();
        ASSERT_NE(field, nullptr);
        echo = field->echoMode();
        QTest::keyClicks(field, QStringLiteral("Secret 1"));
        QTest::keyClick(field, Qt::Key_Return);
    });
    form->OpenAtStart(file);
    waitIdle();
    EXPECT_TRUE(asked);
    EXPECT_EQ(echo, QLineEdit::Password);
    EXPECT_TRUE(form->Workflow().con1().Connected());
    EXPECT_EQ(items(form->lstTables), (QStringList{"Table1", "Table2", "Table3", "Table4"}));
}

// Date parameters are asked for naming their forms, and take both.
TEST(DatePrompt, TakesTheLocalesShortDateAndAccessForm) {
    const LocaleGuard british(QLocale(QLocale::English, QLocale::UnitedKingdom));
    EXPECT_EQ(TBrowserWorkflow::DatePromptHint(), QStringLiteral("A date as dd/MM/yyyy or as #m/d/yyyy#"));
    struct Case {
        const char* typed;
        QDate date;
    };
    const Case cases[] = {
        {"30/06/1995", QDate(1995, 6, 30)},
        {"#6/30/1995#", QDate(1995, 6, 30)},
        {"1/2/1995", QDate(1995, 2, 1)},
        {"#1/2/1995#", QDate(1995, 1, 2)},
        {" 01/02/95 ", QDate(1995, 2, 1)},
        {"1/2/05", QDate(2005, 2, 1)},
        {"#1995-07-04#", QDate(1995, 7, 4)},
        {"nonsense", QDate()},
        {"31/02/1995", QDate()},
        {"#13/45/1995#", QDate()},
    };
    for (const Case& c : cases) {
        const std::optional<QDateTime> read = TBrowserWorkflow::ReadDateAnswer(QString::fromLatin1(c.typed));
        if (c.date.isValid()) {
            ASSERT_TRUE(read.has_value()) << c.typed;
            EXPECT_EQ(read->date(), c.date) << c.typed;
            EXPECT_EQ(read->time(), QTime(0, 0)) << c.typed;
        } else {
            EXPECT_FALSE(read.has_value()) << c.typed;
        }
    }
}

TEST_F(WindowRoundTwoTest, ADatePromptAcceptsBothForms) {
    const LocaleGuard british(QLocale(QLocale::English, QLocale::UnitedKingdom));
    newWindow(prompts);
    openNwind();
    const auto count = [this](const char* from, const char* to) {
        prompts.shown.clear();
        prompts.Answer(QString::fromLatin1(from));
        prompts.Answer(QString::fromLatin1(to));
        run(QStringLiteral("SELECT Count(*) FROM [Employee Sales by Country]"));
        EXPECT_TRUE(shownOf(QStringLiteral("error")).isEmpty())
            << shownOf(QStringLiteral("error")).join(' ').toStdString();
        EXPECT_EQ(shownOf(QStringLiteral("input")).size(), 2);
        for (const QString& prompt : shownOf(QStringLiteral("input")))
            EXPECT_TRUE(prompt.endsWith(QLatin1String("\nA date as dd/MM/yyyy or as #m/d/yyyy#")))
                << prompt.toStdString();
        return qwtest::gridCell(form->Workflow().ds1(), 0, 0);
    };
    // 1 January to 30 June 1995, in either form or both.
    EXPECT_EQ(count("1/1/1995", "30/06/1995"), QStringLiteral("186"));
    EXPECT_EQ(count("#1/1/1995#", "#6/30/1995#"), QStringLiteral("186"));
    EXPECT_EQ(count("01/01/1995", "#6/30/1995#"), QStringLiteral("186"));
    // 1/2/1995 is the first of February here, and #1/2/1995# the second of January, as in SQL.
    const QString february = count("#1995-01-01#", "#1995-02-01#");
    const QString january = count("#1995-01-01#", "#1995-01-02#");
    ASSERT_NE(february, january);
    EXPECT_EQ(count("1/1/1995", "1/2/1995"), february);
    EXPECT_EQ(count("1/1/1995", "#1/2/1995#"), january);
}

TEST_F(WindowRoundTwoTest, DoubleClickOnATableRunsIt) {
    newWindow(prompts);
    openNwind();
    form->pgs1->setCurrentWidget(form->tsr1);
    const int row = items(form->lstTables).indexOf(QStringLiteral("Shippers"));
    ASSERT_GE(row, 0);
    QListWidgetItem* item = form->lstTables->item(row);
    form->lstTables->scrollToItem(item);
    const QPoint at = form->lstTables->visualItemRect(item).center();
    // QTest's double click is the second click of a pair, as a real one is.
    QTest::mouseClick(form->lstTables->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseDClick(form->lstTables->viewport(), Qt::LeftButton, {}, at);
    waitIdle();
    EXPECT_EQ(form->SqlText(), QStringLiteral("SELECT * FROM [Shippers]"));
    EXPECT_EQ(form->pgs1->currentWidget(), form->tsQueryText);
    qwtest::fetchAllGridRows(form->Workflow().ds1());
    EXPECT_EQ(form->dbgrd1->model()->rowCount(), 3);
    EXPECT_EQ(form->dbgrd1->model()->columnCount(), 3);
    EXPECT_TRUE(shownOf(QStringLiteral("error")).isEmpty());
}

// The builder's tree stays as the user left it: a closed section stays closed, the others open,
// and the view where it was scrolled, across an edit and an apply that rebuild it.
TEST_F(WindowRoundTwoTest, TheBuildersTreeKeepsItsSectionsAndScrollPosition) {
    newWindow(prompts);
    openNwind();
    form->pgs1->setCurrentWidget(form->tsr1);
    TatMetaSQL& model = *form->atvslqry1->CurrentDefinition()->MetaSql();
    TatSqlTable* table = model.SQLTables().Add();
    table->SetTableName(QStringLiteral("Products"));
    table->SetTableAlias(QStringLiteral("p"));
    const QStringList names = {"ProductID", "ProductName",  "SupplierID",   "CategoryID",   "QuantityPerUnit",
                               "UnitPrice", "UnitsInStock", "UnitsOnOrder", "ReorderLevel", "Discontinued"};
    QList<TatSqlField*> fields;
    for (const QString& name : names) {
        TatSqlField* f = model.SQLFields().Add();
        f->SetTableAlias(QStringLiteral("p"));
        f->SetFieldName(name);
        f->SetFieldAlias(name);
        fields << f;
    }
    form->atvslqry1->RefreshAll(false);
    TatParamTreeView* tree = form->atvslqry1->TreeView();
    auto section = [&](const QString& caption) -> TTreeNode* {
        for (int i = 0; i < tree->NodeCount(); ++i)
            if (DecodeMarkupText(StripMarkup(tree->NodeAt(i)->Text())).startsWith(caption))
                return tree->NodeAt(i);
        ADD_FAILURE() << "no section " << caption.toStdString();
        return nullptr;
    };
    auto click = [&](TTreeNode* line) {
        tree->scrollToItem(line);
        const QRect r = tree->visualItemRect(line);
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, {},
                          QPoint(std::min(r.right(), tree->viewport()->width()) - 6, r.center().y()));
    };
    TTreeNode* sources = section(QStringLiteral("Source tables"));
    ASSERT_TRUE(sources && sources->Expanded());
    click(sources);
    EXPECT_FALSE(section(QStringLiteral("Source tables"))->Expanded());
    // The other sections stay as they were.
    EXPECT_TRUE(section(QStringLiteral("Data fields"))->Expanded());
    EXPECT_TRUE(section(QStringLiteral("Ordering fields"))->Expanded());
    click(section(QStringLiteral("Ordering fields")));
    click(section(QStringLiteral("Ordering fields")));
    EXPECT_TRUE(section(QStringLiteral("Data fields"))->Expanded()) << "opening one closed no other";

    QScrollBar* bar = tree->verticalScrollBar();
    ASSERT_GT(bar->maximum(), 3) << "the tree must be taller than its view";
    bar->setValue(3);
    // An edit of a shown field's title, as its inline editor makes it.
    TTreeNode* line = tree->FindNodeByData(fields[5]);
    ASSERT_NE(line, nullptr);
    form->atvslqry1->TreeParamChanged(line, QStringLiteral("FDSP"), QStringLiteral("UnitPrice"),
                                      QStringLiteral("Price"));
    EXPECT_EQ(fields[5]->DisplayLabel(), QStringLiteral("Price"));
    EXPECT_FALSE(section(QStringLiteral("Source tables"))->Expanded());
    EXPECT_TRUE(section(QStringLiteral("Data fields"))->Expanded());
    EXPECT_EQ(bar->value(), 3);

    // An apply that rebuilds the tree: a count makes the other fields grouping fields.
    fields[0]->SetGroupFunction(agfCount);
    form->atvslqry1->ApplyChanges();
    waitIdle();
    EXPECT_FALSE(model.GroupFields().Count() == 0) << "the apply should have added grouping fields";
    EXPECT_FALSE(section(QStringLiteral("Source tables"))->Expanded());
    EXPECT_TRUE(section(QStringLiteral("Data fields"))->Expanded());
    EXPECT_TRUE(section(QStringLiteral("Parameter editors")) != nullptr);
    EXPECT_EQ(bar->value(), 3);
}
