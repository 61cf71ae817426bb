/*
 * Drives the main window and its browser workflow from end to end. MainWindowTest builds a TForm1
 * over a ScriptedPrompts and installs the same prompts as the application's handler. Its queued
 * answers reply to file dialogs, password boxes and parameter prompts, and every box or error
 * shown is recorded by kind. Tests act through actions, clicks and keys, call waitIdle until the
 * workflow's background job ends, and then check the lists, the grid, the labels, the status bar
 * and the recorded prompts. The plain TBrowserWorkflow tests use the workflow with no window at
 * all.
 */
#include "Fixtures.h"
#include "GridRows.h"
#include "TestFiles.h"
#include "app/TForm1.h"
#include "damage/Damage.h"
#include "dataaccess/DatabaseHeader.h"
#include "dataaccess/TADOQuery.h"
#include "editor/view/TAdvMemo.h"
#include "platform/Exception.h"
#include "platform/ScriptedPrompts.h"
#include "platform/gui/TApplication.h"
#include "widgets/THTMListBox.h"
#include <QSignalSpy>

#include <QAction>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QStatusBar>
#include <QTabWidget>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTextCursor>
#include <QTimer>
#include <QToolButton>
#include <gtest/gtest.h>

using qwtest::readFile;
using qwtest::writeFile;

namespace {

// Collects each item's text in row order; an empty list gives an empty QStringList.
QStringList items(const QListWidget* list) {
    QStringList out;
    for (int i = 0; i < list->count(); ++i)
        out << list->item(i)->text();
    return out;
}

// A window whose prompts, and the application's error handler, answer from a script.
class MainWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The cast gives null when the running application is not a TApplication, and the fatal
        // assert then stops the test before any form is built.
        app = dynamic_cast<TApplication*>(QCoreApplication::instance());
        ASSERT_NE(app, nullptr);
        // The handler in place before this test is kept so TearDown can restore it; otherwise
        // later tests would report into prompts that no longer exist.
        previous = app->Prompts();
        app->SetPrompts(&prompts);
        // The form gets the same prompts the application now uses, so the window's own questions
        // and application-level reports draw from one queue and land in one record.
        form = std::make_unique<TForm1>(prompts);
        form->show();
    }
    void TearDown() override {
        // The form goes first, while its prompts are still installed, so anything reported as it
        // closes is still recorded here.
        form.reset();
        app->SetPrompts(previous);
    }
    QStringList shownOf(const QString& kind) const { return prompts.ShownOf(kind); }
    // Lets the window's background job end, running the event loop meanwhile.
    void waitIdle() {
        // qWaitFor keeps processing events while it polls, so the worker's queued signals reach
        // the window; the 60 s limit turns a hung job into a failure.
        ASSERT_TRUE(QTest::qWaitFor([this] { return !form->Workflow().Busy(); }, 60000));
    }
    // Runs SQL as a click on "Process Query" does, then lets the grid read every row.
    QAbstractItemModel* runSql(const QString& sql) {
        form->SetSqlText(sql);
        QTest::mouseClick(form->btnProcessQuery, Qt::LeftButton);
        waitIdle();
        // The grid reads rows lazily, so without this rowCount would hold only the rows fetched so
        // far, as the Ctrl+End test shows.
        qwtest::fetchAllGridRows(form->Workflow().ds1());
        return form->dbgrd1->model();
    }

    TApplication* app = nullptr;
    IPrompts* previous = nullptr;
    // Declared before form, so the form, which is handed these prompts, is destroyed first even
    // without TearDown.
    ScriptedPrompts prompts;
    std::unique_ptr<TForm1> form;
};

} // namespace

TEST_F(MainWindowTest, StartsNotConnectedWithTheLayoutsCaptions) {
    EXPECT_EQ(form->windowTitle(), QStringLiteral("Quillwort"));
    EXPECT_EQ(form->OpenDatabase1->text(), QStringLiteral("Open Database"));
    EXPECT_EQ(form->pgs1->tabText(0), QStringLiteral("Text Based Query"));
    EXPECT_EQ(form->pgs1->tabText(1), QStringLiteral("Query Builder"));
    EXPECT_EQ(form->pgs1->currentWidget(), form->tsr1);
    EXPECT_EQ(form->btnProcessQuery->text(), QStringLiteral("Process Query"));
    EXPECT_EQ(form->lblDatabaseName->text(), QStringLiteral("(no database)"));
    EXPECT_FALSE(form->Workflow().con1().Connected());
    EXPECT_EQ(form->lstTables->count(), 0);
    EXPECT_EQ(form->dbgrd1->model()->rowCount(), 0);
}

TEST_F(MainWindowTest, OpenClickAndProcessQueryFillListsAndGrid) {
    QW_REQUIRE_FIXTURE(nwind, "nwind.mdb");
    // The queued answer is the path the open dialog returns.
    prompts.Answer(nwind);
    form->OpenDatabase1->trigger();
    waitIdle();
    // The confirmation is a status, not a box to click away.
    EXPECT_TRUE(shownOf(QStringLiteral("information")).isEmpty());
    EXPECT_EQ(form->statusBar()->currentMessage(),
              QStringLiteral("Database connected - now type in your SQL"));
    EXPECT_TRUE(shownOf(QStringLiteral("error")).isEmpty());
    EXPECT_EQ(form->lblDatabaseName->text(), nwind);
    const QStringList tables = items(form->lstTables);
    // The saved queries follow the tables.
    EXPECT_EQ(tables.size(), 9 + form->Workflow().QueryNames.Count());
    ASSERT_TRUE(tables.contains(QStringLiteral("Order Details")));
    // A non-ASCII name checks that table names keep their characters.
    EXPECT_TRUE(tables.contains(QStringLiteral("Umsätze")));

    // Picking a table row fills lstFields with that table's fields in the listed order.
    form->lstTables->setCurrentRow(tables.indexOf(QStringLiteral("Order Details")));
    EXPECT_EQ(items(form->lstFields), (QStringList{QStringLiteral("OrderID"), QStringLiteral("ProductID"),
                                                   QStringLiteral("UnitPrice"), QStringLiteral("Quantity"),
                                                   QStringLiteral("Discount")}));
    form->lstTables->setCurrentRow(tables.indexOf(QStringLiteral("Shippers")));
    EXPECT_EQ(items(form->lstFields), (QStringList{QStringLiteral("ShipperID"), QStringLiteral("CompanyName"),
                                                   QStringLiteral("Phone")}));

    QAbstractItemModel* grid =
        runSql(QStringLiteral("SELECT CompanyName, Phone\nFROM Shippers\nORDER BY ShipperID"));
    EXPECT_TRUE(shownOf(QStringLiteral("error")).isEmpty());
    EXPECT_EQ(grid->columnCount(), 2);
    EXPECT_EQ(grid->rowCount(), 3);
    EXPECT_EQ(grid->headerData(0, Qt::Horizontal).toString(), QStringLiteral("CompanyName"));
    EXPECT_EQ(grid->index(0, 0).data().toString(), QStringLiteral("Speedy Express"));

    // A bad statement reports its error and leaves the window working.
    runSql(QStringLiteral("SELEC nonsense"));
    // Each failed statement adds exactly one error, and the grid empties instead of keeping the
    // three shipper rows from before.
    ASSERT_EQ(shownOf(QStringLiteral("error")).size(), 1);
    EXPECT_EQ(form->dbgrd1->model()->rowCount(), 0);
    // A statement that changes data is refused before it runs, and the refusal with its own
    // message is the second error.
    runSql(QStringLiteral("DELETE FROM Shippers"));
    ASSERT_EQ(shownOf(QStringLiteral("error")).size(), 2);
    EXPECT_EQ(
        shownOf(QStringLiteral("error")).last(),
        QStringLiteral(
            "Quillwort opens Access databases read-only; this statement would change data and was not run."));
    // The count stays at 2: after a refusal, a valid statement runs normally and adds no error.
    grid = runSql(QStringLiteral("SELECT COUNT(*) AS N FROM Shippers"));
    EXPECT_EQ(shownOf(QStringLiteral("error")).size(), 2);
    EXPECT_EQ(grid->index(0, 0).data().toInt(), 3);

    // The whole of a larger table reaches the grid as it scrolls.
    grid = runSql(QStringLiteral("SELECT * FROM [Order Details]"));
    // All 2155 rows arrive only because runSql fetches every row; the view alone would read just a
    // first part.
    EXPECT_EQ(grid->rowCount(), 2155);
}

TEST_F(MainWindowTest, CancelledOpenKeepsTheOpenDatabase) {
    QW_REQUIRE_FIXTURE(nwind, "nwind.mdb");
    form->OpenAtStart(nwind); // opened as from the command line: no confirmation
    waitIdle();
    EXPECT_TRUE(shownOf(QStringLiteral("information")).isEmpty());
    ASSERT_GT(form->lstTables->count(), 0);
    form->lstTables->setCurrentRow(0);
    ASSERT_GT(form->lstFields->count(), 0);

    const int tables = form->lstTables->count();
    const int fields = form->lstFields->count();

    // A null answer is how the script cancels the open dialog.
    prompts.Answer(QVariant()); // cancel the dialog
    form->OpenDatabase1->trigger();
    // These checks follow the trigger with no wait, so a cancel must leave the connection, the
    // lists and the label just as they were.
    EXPECT_TRUE(form->Workflow().con1().Connected());
    EXPECT_EQ(form->lstTables->count(), tables);
    EXPECT_EQ(form->lstFields->count(), fields);
    EXPECT_EQ(form->lblDatabaseName->text(), nwind);
    EXPECT_TRUE(shownOf(QStringLiteral("information")).isEmpty());
    EXPECT_TRUE(shownOf(QStringLiteral("error")).isEmpty());
}

TEST_F(MainWindowTest, FailedOpenShowsTheErrorAndKeepsGoing) {
    QTemporaryDir dir;
    // A text file with a database extension, so the open fails on its contents and not on a
    // missing file.
    const QString text = dir.filePath(QStringLiteral("notes.mdb"));
    QFile file(text);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("just some text, not a database\n");
    file.close();

    prompts.Answer(text);
    form->OpenDatabase1->trigger();
    waitIdle();
    const QStringList errors = shownOf(QStringLiteral("error"));
    ASSERT_EQ(errors.size(), 1);
    // The error names the file that could not be opened.
    EXPECT_TRUE(errors[0].contains(QStringLiteral("notes.mdb"))) << errors[0].toStdString();
    EXPECT_TRUE(shownOf(QStringLiteral("information")).isEmpty());
    EXPECT_EQ(form->lblDatabaseName->text(), QStringLiteral("(no database)"));
    EXPECT_EQ(form->lstTables->count(), 0);
    EXPECT_FALSE(form->Workflow().con1().Connected());

    // Running a query without a database is an error too, not a crash.
    runSql(QStringLiteral("SELECT 1"));
    EXPECT_EQ(shownOf(QStringLiteral("error")).size(), 2);
}

TEST(BrowserWorkflow, TableClickWithoutSelectionFailsWithTheListsIndexError) {
    ScriptedPrompts prompts;
    TBrowserWorkflow workflow(prompts);
    // Index -1 stands for no selection; the call throws EListError as a list does for an
    // out-of-range index, and FieldNames stays empty.
    EXPECT_THROW(workflow.lstTablesClick(-1), EListError);
    EXPECT_EQ(workflow.FieldNames.Count(), 0);
}

TEST(BrowserWorkflow, ConnectionStringHasTheProvidersForm) {
    // The path is placed in the string as given, with security info persistence turned off.
    EXPECT_EQ(
        TBrowserWorkflow::ConnectionStringFor(QStringLiteral("/data/nwind.mdb")),
        QStringLiteral(
            "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=/data/nwind.mdb;Persist Security Info=False"));
}

TEST(BrowserWorkflow, AsksOnceForEachParameterAndACancelStopsTheQuery) {
    QW_REQUIRE_FIXTURE(nwind, "nwind.mdb");
    ScriptedPrompts prompts;
    TBrowserWorkflow workflow(prompts);
    // Same as waitIdle, but it returns the result because this test has no fixture.
    const auto idle = [&workflow] {
        return QTest::qWaitFor([&workflow] { return !workflow.Busy(); }, 60000);
    };
    ASSERT_TRUE(workflow.StartOpenFile(nwind, false));
    ASSERT_TRUE(idle());
    // Answers are used in queue order: the first goes to Beginning Date and the second to Ending
    // Date.
    prompts.Answer(QStringLiteral("1/1/1995"));
    prompts.Answer(QStringLiteral("6/30/1995"));
    ASSERT_TRUE(
        workflow.StartProcessQuery(QStringLiteral("SELECT Count(*) FROM [Employee Sales by Country]")));
    ASSERT_TRUE(idle());
    ASSERT_TRUE(workflow.qryWorking().Active()) << workflow.LastError().toStdString();
    // Over this date range the fixture's saved query counts 186 rows.
    EXPECT_EQ(workflow.qryWorking().Fields(0)->AsString(), QStringLiteral("186"));
    // Exactly two prompts show that each parameter is asked for only once.
    ASSERT_EQ(prompts.shown.size(), 2);
    // Declared as dates, they say which forms they take.
    EXPECT_EQ(prompts.shown[0].text, QStringLiteral("Beginning Date\n") + TBrowserWorkflow::DatePromptHint());
    EXPECT_EQ(prompts.shown[1].text, QStringLiteral("Ending Date\n") + TBrowserWorkflow::DatePromptHint());

    // This single cancel answers the first parameter prompt, and the run stops there with a
    // refusal naming that parameter.
    prompts.Answer(QVariant()); // cancel
    ASSERT_TRUE(workflow.StartProcessQuery(QStringLiteral("SELECT * FROM [Invoices Filter]")));
    ASSERT_TRUE(idle());
    const QString refusal = QStringLiteral("No value given for parameter [Forms!Orders!OrderID].");
    EXPECT_EQ(workflow.LastError(), refusal);
    // The parameter prompt is recorded first and the refusal after it, so the error is the last
    // entry.
    ASSERT_FALSE(prompts.shown.isEmpty());
    EXPECT_EQ(prompts.shown.last().kind, QStringLiteral("error"));
    EXPECT_EQ(prompts.shown.last().text, refusal);
    EXPECT_FALSE(workflow.qryWorking().Active());
}

TEST_F(MainWindowTest, PasswordIsAskedForUntilItIsRight) {
    QW_REQUIRE_FIXTURE(jet4, "testV2003.mdb");
    QTemporaryDir dir;
    // A copy of the fixture with a password written into its header, so the open must ask for it.
    const QString file = writeFile(dir.filePath(QStringLiteral("locked.mdb")),
                                   DatabaseHeader::WithPassword(readFile(jet4), QStringLiteral("Secret 1")));
    // Three answers in order: the path, a wrong password, then the right one.
    prompts.Answer(file);
    prompts.Answer(QStringLiteral("secret"));
    prompts.Answer(QStringLiteral("Secret 1"));
    form->OpenDatabase1->trigger();
    waitIdle();
    // Two password prompts and one "is wrong" error, after which the second try connects.
    EXPECT_EQ(shownOf(QStringLiteral("password")).size(), 2);
    const QStringList errors = shownOf(QStringLiteral("error"));
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors[0].contains(QLatin1String("is wrong"))) << errors[0].toStdString();
    EXPECT_TRUE(form->Workflow().con1().Connected());
    EXPECT_EQ(items(form->lstTables), (QStringList{"Table1", "Table2", "Table3", "Table4"}));

    // Cancelled: the refusal says why, and the database open before stays.
    prompts.shown.clear();
    prompts.Answer(file);
    form->OpenDatabase1->trigger();
    waitIdle();
    EXPECT_EQ(shownOf(QStringLiteral("password")).size(), 1);
    ASSERT_EQ(shownOf(QStringLiteral("error")).size(), 1);
    EXPECT_TRUE(shownOf(QStringLiteral("error"))[0].contains(QLatin1String("protected by a password")));
    // The refused open leaves the earlier connection and its four tables in place.
    EXPECT_TRUE(form->Workflow().con1().Connected());
    EXPECT_EQ(items(form->lstTables), (QStringList{"Table1", "Table2", "Table3", "Table4"}));
}

TEST_F(MainWindowTest, DamageShowsInTheStatusBarWithDetails) {
    QW_REQUIRE_FIXTURE(nwind, "nwind.mdb");
    QTemporaryDir dir;
    // A copy of the fixture with some data pages zeroed, so table reads find rows missing.
    const QString file =
        writeFile(dir.filePath(QStringLiteral("damaged.mdb")), damage::ZeroedDataPages(readFile(nwind), 415));
    form->OpenAtStart(file);
    waitIdle();
    // Opening alone raises no warning; the damage shows only once a read reaches the lost pages.
    EXPECT_FALSE(form->warningsButton->isVisible());
    QAbstractItemModel* grid = runSql(QStringLiteral("SELECT * FROM [Order Details]"));
    // The lost rows leave an empty grid with no error box; the loss is reported in the status bar.
    EXPECT_EQ(grid->rowCount(), 0);
    EXPECT_TRUE(shownOf(QStringLiteral("error")).isEmpty());
    const QString status = form->statusBar()->currentMessage();
    EXPECT_TRUE(
        status.contains(QLatin1String("table \"Order Details\": the file says 2155 rows, 0 could be read")))
        << status.toStdString();
    ASSERT_TRUE(form->warningsButton->isVisible());
    // Clicking the warnings button shows the details as one information prompt.
    QTest::mouseClick(form->warningsButton, Qt::LeftButton);
    const QStringList details = shownOf(QStringLiteral("information"));
    ASSERT_EQ(details.size(), 1);
    EXPECT_TRUE(details[0].contains(QLatin1String("28 of the 28 pages"))) << details[0].toStdString();

    // A sound file clears it.
    form->OpenAtStart(nwind);
    waitIdle();
    EXPECT_FALSE(form->warningsButton->isVisible());
}

TEST_F(MainWindowTest, LongStatementLeavesTheWindowLiveAndStops) {
    QW_REQUIRE_FIXTURE(nwind, "nwind.mdb");
    form->OpenAtStart(nwind);
    waitIdle();
    ASSERT_TRUE(form->Workflow().con1().Connected());
    // The three shipper rows give the stopped run a result it must clear.
    runSql(QStringLiteral("SELECT * FROM Shippers")); // a previous result, cleared by the stopped run
    ASSERT_EQ(form->dbgrd1->model()->rowCount(), 3);

    // About 4.6 million rows sorted before the first is ready.
    form->SetSqlText(
        QStringLiteral("SELECT * FROM [Order Details] a, [Order Details] b ORDER BY b.UnitPrice DESC"));
    QTest::mouseClick(form->btnProcessQuery, Qt::LeftButton);
    // Busy straight after the click, with no wait, because the statement runs off the window's
    // thread.
    ASSERT_TRUE(form->Workflow().Busy());
    EXPECT_TRUE(form->btnStop->isVisible());
    EXPECT_TRUE(form->Progress()->isVisible());

    // The event loop keeps running: a timer fires while the statement runs, and typing is taken.
    bool fired = false, busyWhenFired = false;
    // The form is the timer's context, so the lambda is dropped if the form is gone before it
    // fires.
    QTimer::singleShot(20, form.get(), [&] {
        fired = true;
        busyWhenFired = form->Workflow().Busy();
    });
    ASSERT_TRUE(QTest::qWaitFor([&] { return fired; }, 2000));
    EXPECT_TRUE(busyWhenFired);
    // The text page is shown and the editor focused so the keys reach mmo1; Ctrl+End puts the
    // caret at the end before typing.
    form->pgs1->setCurrentWidget(form->tsQueryText);
    form->mmo1->setFocus();
    QTest::keyClick(form->mmo1, Qt::Key_End, Qt::ControlModifier);
    QTest::keyClicks(form->mmo1, QStringLiteral(" -- typed"));
    EXPECT_TRUE(form->SqlText().endsWith(QStringLiteral(" -- typed")));

    // A second run is refused while the first goes on.
    QTest::mouseClick(form->btnProcessQuery, Qt::LeftButton);
    // The refusal is a status message, not an error prompt.
    EXPECT_EQ(form->statusBar()->currentMessage(), TBrowserWorkflow::BusyStatus);
    EXPECT_TRUE(shownOf(QStringLiteral("error")).isEmpty());

    QElapsedTimer stopping;
    stopping.start();
    QTest::mouseClick(form->btnStop, Qt::LeftButton);
    waitIdle();
    // Under 3 s shows the stop interrupts the sort instead of waiting for it to finish.
    EXPECT_LT(stopping.elapsed(), 3000);
    EXPECT_EQ(form->statusBar()->currentMessage(), QStringLiteral("Query stopped."));
    // A stopped run clears the grid fully, both rows and columns of the earlier result.
    EXPECT_EQ(form->dbgrd1->model()->rowCount(), 0);
    EXPECT_EQ(form->dbgrd1->model()->columnCount(), 0);
    EXPECT_FALSE(form->btnStop->isVisible());
    EXPECT_TRUE(shownOf(QStringLiteral("error")).isEmpty());

    // Esc stops too, and the database stays usable afterwards.
    form->SetSqlText(
        QStringLiteral("SELECT * FROM [Order Details] a, [Order Details] b ORDER BY b.UnitPrice DESC"));
    QTest::mouseClick(form->btnProcessQuery, Qt::LeftButton);
    ASSERT_TRUE(form->Workflow().Busy());
    // Escape sent to the editor stops the run as btnStop does.
    QTest::keyClick(form->mmo1, Qt::Key_Escape);
    waitIdle();
    EXPECT_EQ(form->statusBar()->currentMessage(), QStringLiteral("Query stopped."));
    // After two stopped runs the connection still answers a query.
    QAbstractItemModel* grid = runSql(QStringLiteral("SELECT Count(*) FROM [Order Details]"));
    EXPECT_EQ(grid->index(0, 0).data().toString(), QStringLiteral("2155"));
    EXPECT_TRUE(shownOf(QStringLiteral("error")).isEmpty());
}

TEST_F(MainWindowTest, CtrlEndGoesToTheRealLastRow) {
    QW_REQUIRE_FIXTURE(nwind, "nwind.mdb");
    form->OpenAtStart(nwind);
    waitIdle();
    form->SetSqlText(
        QStringLiteral("SELECT OrderID, ProductID FROM [Order Details] ORDER BY OrderID, ProductID"));
    QTest::mouseClick(form->btnProcessQuery, Qt::LeftButton);
    waitIdle();
    QAbstractItemModel* grid = form->dbgrd1->model();
    // Without fetchAllGridRows the grid holds only the rows the view has asked for.
    ASSERT_LT(grid->rowCount(), 2155); // only what the view asked for so far
    form->dbgrd1->setFocus();
    // Ctrl+End makes the grid read to the end, and waitIdle covers that read; the current row then
    // becomes the last index, 2155 - 1 = 2154.
    QTest::keyClick(form->dbgrd1, Qt::Key_End, Qt::ControlModifier);
    waitIdle();
    ASSERT_EQ(grid->rowCount(), 2155);
    EXPECT_EQ(form->dbgrd1->currentIndex().row(), 2154);
    // Ordered by OrderID, the last row holds the highest order number, 11077.
    EXPECT_EQ(qwtest::gridCell(form->Workflow().ds1(), 2154, 0), QStringLiteral("11077"));
    EXPECT_EQ(form->lblRows->text(), QStringLiteral("2155 rows"));
    EXPECT_FALSE(form->lblTime->text().isEmpty());
    EXPECT_EQ(form->lblFile->text(), QStringLiteral("nwind.mdb"));
}

// The grid's rows come from the worker; a run asked for while it reads some waits for nothing:
// the read gives way and the new statement runs.
TEST_F(MainWindowTest, GridRowsArriveFromTheWorkerAndGiveWayToANewRun) {
    QW_REQUIRE_FIXTURE(nwind, "nwind.mdb");
    form->OpenAtStart(nwind);
    waitIdle();
    TDataSource& rows = form->Workflow().ds1();
    // A cross join of the table with itself leaves far more rows than one batch, so fetches
    // remain.
    form->SetSqlText(QStringLiteral("SELECT a.OrderID FROM [Order Details] a, [Order Details] b"));
    QTest::mouseClick(form->btnProcessQuery, Qt::LeftButton);
    waitIdle();
    // Waits for the first batch, so canFetchMore reflects a finished read.
    qwtest::waitForGridRows(rows);
    ASSERT_TRUE(rows.canFetchMore({}));
    const int before = rows.rowCount();
    QSignalSpy arrived(&rows, &TDataSource::RowsArrived);
    // fetchMore only starts a job; rowCount stays the same until RowsArrived, which adds exactly
    // one BatchSize.
    rows.fetchMore({});
    EXPECT_EQ(rows.rowCount(), before) << "no row is read on the window's thread";
    EXPECT_TRUE(form->Workflow().Busy());
    ASSERT_TRUE(arrived.wait(60000));
    EXPECT_EQ(rows.rowCount(), before + rows.BatchSize());

    // A second fetch is left in flight while a new run is requested.
    rows.fetchMore({});
    ASSERT_TRUE(rows.Fetching());
    form->SetSqlText(QStringLiteral("SELECT CompanyName FROM Shippers ORDER BY ShipperID"));
    QTest::mouseClick(form->btnProcessQuery, Qt::LeftButton);
    // The run is not refused with BusyStatus even though a fetch is in progress.
    EXPECT_NE(form->statusBar()->currentMessage(), TBrowserWorkflow::BusyStatus);
    waitIdle();
    qwtest::fetchAllGridRows(rows);
    ASSERT_EQ(rows.rowCount(), 3);
    EXPECT_EQ(qwtest::gridCell(rows, 2, 0), QStringLiteral("Federal Shipping"));
    EXPECT_TRUE(shownOf(QStringLiteral("error")).isEmpty());
}

// Ctrl+End while the grid reads a page waits for that page instead of cutting the rows short.
TEST_F(MainWindowTest, CtrlEndWhileRowsArriveReadsOnToTheRealEnd) {
    QW_REQUIRE_FIXTURE(nwind, "nwind.mdb");
    form->OpenAtStart(nwind);
    waitIdle();
    TDataSource& rows = form->Workflow().ds1();
    // A cross join of 2155 order lines with 3 shippers gives 2155 × 3 = 6465 rows.
    form->SetSqlText(QStringLiteral("SELECT a.OrderID, b.ShipperID FROM [Order Details] a, Shippers b"));
    QTest::mouseClick(form->btnProcessQuery, Qt::LeftButton);
    waitIdle();
    qwtest::waitForGridRows(rows);
    ASSERT_TRUE(rows.canFetchMore({}));
    // The page is still being read when Ctrl+End arrives, which is the case under test.
    rows.fetchMore({});
    ASSERT_TRUE(rows.Fetching());
    form->dbgrd1->setFocus();
    QTest::keyClick(form->dbgrd1, Qt::Key_End, Qt::ControlModifier);
    waitIdle(); // the page, then the read to the end started once it was in
    ASSERT_EQ(rows.rowCount(), 6465);
    EXPECT_EQ(form->lblRows->text(), QStringLiteral("6465 rows"));
    // The last row is 6465 - 1 = 6464.
    EXPECT_EQ(form->dbgrd1->currentIndex().row(), 6464);
}

TEST_F(MainWindowTest, OpensAFileWhoseNameHoldsSeparators) {
    QW_REQUIRE_FIXTURE(nwind, "nwind.mdb");
    QTemporaryDir dir;
    // Semicolons, equals signs and both kinds of quote are characters a connection string uses as
    // separators or quoting.
    const QString copy = dir.filePath(QStringLiteral("a;b=c 'd\".mdb"));
    ASSERT_TRUE(QFile::copy(nwind, copy));
    form->OpenAtStart(copy);
    waitIdle();
    EXPECT_TRUE(shownOf(QStringLiteral("error")).isEmpty());
    EXPECT_EQ(form->lblDatabaseName->text(), copy);
    EXPECT_EQ(form->Workflow().TableNames.Count(), 9);
    EXPECT_EQ(form->lstTables->count(), 9 + form->Workflow().QueryNames.Count());
    // The data source read back from the connection equals the path exactly.
    EXPECT_EQ(form->Workflow().con1().DataSource(), copy);
}

TEST(BrowserWorkflow, FileNamesComeBackFromTheConnectionString) {
    // The names cover separators, quotes and leading and trailing spaces, each of which must come
    // back unchanged through the connection string.
    const QStringList names = {QStringLiteral("/data/nwind.mdb"),   QStringLiteral("/data/a;b.mdb"),
                               QStringLiteral("/data/x=y.mdb"),     QStringLiteral("/data/it's \"q\";.mdb"),
                               QStringLiteral("/d/\"quoted\".mdb"), QStringLiteral(" /edge spaces.mdb ")};
    for (const QString& name : names) {
        TADOConnection connection;
        connection.SetConnectionString(TBrowserWorkflow::ConnectionStringFor(name));
        EXPECT_EQ(connection.DataSource(), name) << connection.ConnectionString().toStdString();
    }
}
