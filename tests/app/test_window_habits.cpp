/*
 * Tests of the main window's habits: the recent-files list and the title, the layout kept between
 * runs, CSV export, saving and opening SQL, the About text and copying a grid block. The fixture
 * hands the application a ScriptedPrompts, so each dialog takes its answer from the script and
 * each message is recorded for shownOf. Every window a test makes reads and writes the same ini
 * file in the test's temporary folder, so a second window sees what the first one kept. Windows
 * belong to the test's unique_ptrs and go before TearDown puts the earlier prompts back.
 */
#include "Fixtures.h"
#include "GridRows.h"
#include "app/GridCopy.h"
#include "app/TCommandLine.h"
#include "app/TForm1.h"
#include "app/TRecentFiles.h"
#include "editor/view/TAdvMemo.h"
#include "platform/ScriptedPrompts.h"
#include "platform/gui/TApplication.h"
#include "widgets/THTMListBox.h"

#include <QAction>
#include <QClipboard>
#include <QFile>
#include <QGuiApplication>
#include <QMenu>
#include <QSettings>
#include <QSplitter>
#include <QStandardItemModel>
#include <QTabWidget>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// Windows that keep their layout in a settings file of the test's own.
class WindowHabitsTest : public ::testing::Test {
protected:
    // The application's prompts are saved here so that TearDown can restore them for later tests.
    void SetUp() override {
        app = dynamic_cast<TApplication*>(QCoreApplication::instance());
        ASSERT_NE(app, nullptr);
        previous = app->Prompts();
        app->SetPrompts(&prompts);
        // The ini file lives inside dir, so it starts empty in every test and goes away with the
        // fixture.
        settings = std::make_unique<QSettings>(dir.filePath(QStringLiteral("q.ini")), QSettings::IniFormat);
    }
    void TearDown() override { app->SetPrompts(previous); }
    // Ownership passes to the caller; resetting it and calling again gives a fresh window over the
    // same settings.
    std::unique_ptr<TForm1> newWindow() {
        auto form = std::make_unique<TForm1>(prompts, settings.get());
        form->show();
        return form;
    }
    QStringList shownOf(const QString& kind) const { return prompts.ShownOf(kind); }
    // Lets the window's background job end, running the event loop meanwhile.
    static void waitIdle(TForm1& form) {
        // Waits at most 60 seconds while running the event loop, so queued slots and finished jobs
        // are handled before the test checks anything.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !form.Workflow().Busy(); }, 60000));
    }
    // Gives an empty array when the file cannot be opened, so a missing export fails the
    // comparison instead of stopping the test.
    static QByteArray readAll(const QString& path) {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    QTemporaryDir dir;
    TApplication* app = nullptr;
    IPrompts* previous = nullptr;
    ScriptedPrompts prompts;
    std::unique_ptr<QSettings> settings;
};

} // namespace

// Adds db0 to db(MaxCount+2), newest first, so the oldest three fall off; adding db5 again must
// move it to the front without a second copy and keep the count at MaxCount.
TEST(RecentFiles, NewestFirstWithoutRepeatsAndBounded) {
    TRecentFiles recent;
    for (int i = 0; i < TRecentFiles::MaxCount + 3; ++i)
        recent.Add(QStringLiteral("/nowhere/db%1.mdb").arg(i));
    recent.Add(QStringLiteral("/nowhere/db5.mdb"));
    ASSERT_EQ(recent.Files().size(), TRecentFiles::MaxCount);
    EXPECT_EQ(recent.Files().first(), QStringLiteral("/nowhere/db5.mdb"));
    EXPECT_EQ(recent.Files().count(QStringLiteral("/nowhere/db5.mdb")), 1);
    EXPECT_FALSE(recent.Files().contains(QStringLiteral("/nowhere/db0.mdb")));
    recent.Remove(QStringLiteral("/nowhere/db5.mdb"));
    EXPECT_FALSE(recent.Files().contains(QStringLiteral("/nowhere/db5.mdb")));
}

TEST_F(WindowHabitsTest, TitleAndRecentMenuFollowTheOpenDatabase) {
    QW_REQUIRE_FIXTURE(nwind, "nwind.mdb");
    auto form = newWindow();
    // The settings file is new, so the recent list starts empty and its menu is disabled.
    EXPECT_FALSE(form->mnuRecent->isEnabled());
    form->OpenAtStart(nwind);
    waitIdle(*form);
    EXPECT_EQ(form->windowTitle(), QStringLiteral("nwind.mdb - Quillwort"));
    ASSERT_EQ(form->mnuRecent->actions().size(), 1);
    // Each entry gets an accelerator from its position, so the first one reads "&1" before the
    // file name.
    EXPECT_EQ(form->mnuRecent->actions()[0]->text(), QStringLiteral("&1 nwind.mdb"));

    // A new window offers the same list, and the entry reopens the file.
    form.reset();
    // This window reads the list that the first one left in the shared settings.
    auto again = newWindow();
    ASSERT_EQ(again->mnuRecent->actions().size(), 1);
    again->mnuRecent->actions()[0]->trigger();
    waitIdle(*again);
    EXPECT_TRUE(again->Workflow().con1().Connected());
    EXPECT_TRUE(shownOf(QStringLiteral("error")).isEmpty());

    // A failed open leaves the open database, and so the title, as they were.
    const QString junk = dir.filePath(QStringLiteral("junk.mdb"));
    // A file that is not a database, so the open must fail.
    QFile file(junk);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("not a database");
    file.close();
    prompts.Answer(junk);
    again->OpenDatabase1->trigger();
    waitIdle(*again);
    // After the failed open, the old connection and its title are still there, and exactly one
    // error is recorded.
    EXPECT_EQ(again->windowTitle(), QStringLiteral("nwind.mdb - Quillwort"));
    EXPECT_TRUE(again->Workflow().con1().Connected());
    EXPECT_EQ(shownOf(QStringLiteral("error")).size(), 1);
}

TEST_F(WindowHabitsTest, RecentEntryOfAMissingFileIsDroppedWithAMessage) {
    TRecentFiles recent;
    // The entry is stored before the window is built, so the new window's menu lists a file that
    // does not exist.
    recent.Add(dir.filePath(QStringLiteral("gone.mdb")));
    recent.Save(*settings);
    auto form = newWindow();
    ASSERT_EQ(form->mnuRecent->actions().size(), 1);
    form->mnuRecent->actions()[0]->trigger();
    EXPECT_EQ(shownOf(QStringLiteral("error")).size(), 1);
    // The dropped entry was the only one, so the emptied menu is disabled again.
    EXPECT_FALSE(form->mnuRecent->isEnabled());
}

TEST_F(WindowHabitsTest, LayoutIsRememberedBetweenRuns) {
    {
        auto form = newWindow();
        form->resize(900, 640);
        form->pgs1->setCurrentWidget(form->tsQueryText);
        auto* splitter = form->findChild<QSplitter*>(QStringLiteral("advspltr3"));
        ASSERT_NE(splitter, nullptr);
        splitter->setSizes({300, 600});
        // Closing stores size, current page and splitter sizes; the scope's end then destroys the
        // window before the second one reads them.
        form->close();
    }
    auto form = newWindow();
    EXPECT_EQ(form->size(), QSize(900, 640));
    EXPECT_EQ(form->pgs1->currentWidget(), form->tsQueryText);
    auto* splitter = form->findChild<QSplitter*>(QStringLiteral("advspltr3"));
    ASSERT_NE(splitter, nullptr);
    EXPECT_EQ(splitter->sizes().value(0), 300);
}

TEST_F(WindowHabitsTest, ExportedCsvEqualsTheCommandLinesOutput) {
    QW_REQUIRE_FIXTURE(nwind, "nwind.mdb");
    auto form = newWindow();
    const QString sql =
        QStringLiteral("SELECT CustomerID, CompanyName, Fax FROM Customers ORDER BY CustomerID");

    // Nothing to export before a query ran.
    form->actExportCsv->trigger();
    // With no query run yet, export gives one information message and no file dialog.
    EXPECT_EQ(shownOf(QStringLiteral("information")).size(), 1);

    form->OpenAtStart(nwind);
    waitIdle(*form);
    form->SetSqlText(sql);
    form->pgs1->setCurrentWidget(form->tsQueryText); // F5 and Save SQL act on the page shown
    form->actRun->trigger();
    waitIdle(*form);
    const QString target = dir.filePath(QStringLiteral("out.csv"));
    prompts.Answer(target);
    form->actExportCsv->trigger();
    waitIdle(*form);
    ASSERT_TRUE(shownOf(QStringLiteral("error")).isEmpty());

    QString expected;
    QTextStream out(&expected);
    QString errors;
    QTextStream err(&errors);
    // The command line runs the same statement and writes its CSV to out; exit code 0 means
    // success, and any error text is shown on failure.
    ASSERT_EQ(TCommandLine::Run({QStringLiteral("--sql"), sql, nwind}, out, err), 0) << errors.toStdString();
    // QTextStream buffers its output, so expected stays incomplete until it is flushed.
    out.flush();
    EXPECT_EQ(QString::fromUtf8(readAll(target)), expected);
}

TEST_F(WindowHabitsTest, SqlSavedAndOpenedAgainIsTheSameText) {
    auto form = newWindow();
    // CRLF line ends and non-ASCII names check that line breaks and encoding survive the round
    // trip.
    const QString text = QStringLiteral("SELECT *\r\nFROM [Umsätze]\r\nWHERE ShipCity = 'Århus'");
    form->SetSqlText(text);
    const QString path = dir.filePath(QStringLiteral("q.sql"));
    prompts.Answer(path);
    form->pgs1->setCurrentWidget(form->tsQueryText); // F5 and Save SQL act on the page shown
    form->actSaveSql->trigger();
    form->SetSqlText(QString());
    // The builder page is made current so the test can see that opening SQL brings the text page
    // forward.
    form->pgs1->setCurrentWidget(form->tsr1);
    prompts.Answer(path);
    form->actOpenSql->trigger();
    EXPECT_EQ(form->SqlText(), text);
    EXPECT_EQ(form->pgs1->currentWidget(), form->tsQueryText);

    // A cancelled dialog changes nothing; an unreadable file is an error, not a crash.
    prompts.Answer(QVariant());
    form->actOpenSql->trigger();
    EXPECT_EQ(form->SqlText(), text);
    prompts.Answer(dir.filePath(QStringLiteral("missing.sql")));
    form->actOpenSql->trigger();
    EXPECT_EQ(shownOf(QStringLiteral("error")).size(), 1);
    EXPECT_EQ(form->SqlText(), text);
}

TEST(WindowAbout, NamesTheLibrariesVersions) {
    const QString text = TForm1::AboutText();
    // qVersion gives the Qt version loaded at run time, so the About text must name it.
    EXPECT_TRUE(text.contains(QStringLiteral("Qt ") + QString::fromLatin1(qVersion())));
    EXPECT_TRUE(text.contains(QStringLiteral("SQLite 3.")));
    EXPECT_TRUE(text.contains(QStringLiteral("libmdb")));
}

TEST(GridCopy, SelectedBlockAsTabSeparatedText) {
    QStandardItemModel model(3, 3);
    const char* texts[3][3] = {{"a", "b", "c"}, {"tab\there", "say \"hi\"", ""}, {"x", "two\nlines", "z"}};
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            model.setItem(r, c, new QStandardItem(QString::fromUtf8(texts[r][c])));
    // The block spans rows 0 to 2 and columns 0 to 1; unselected cells in it come out empty.
    QModelIndexList selected{model.index(0, 1), model.index(1, 0), model.index(1, 1), model.index(2, 1)};
    // Row 0 gives an empty cell, a tab and b; cells holding a tab, quote or newline are quoted
    // with inner quotes doubled, e.g. say "hi" becomes "say ""hi""", and each row ends with a
    // newline.
    EXPECT_EQ(SelectionAsTabSeparated(model, selected),
              QStringLiteral("\tb\n\"tab\there\"\t\"say \"\"hi\"\"\"\n\t\"two\nlines\"\n"));
    EXPECT_EQ(SelectionAsTabSeparated(model, {}), QString());
}

TEST_F(WindowHabitsTest, CtrlCInTheGridCopiesTheSelectedBlock) {
    QW_REQUIRE_FIXTURE(nwind, "nwind.mdb");
    auto form = newWindow();
    form->OpenAtStart(nwind);
    waitIdle(*form);
    form->SetSqlText(QStringLiteral("SELECT ShipperID, CompanyName FROM Shippers ORDER BY ShipperID"));
    form->pgs1->setCurrentWidget(form->tsQueryText); // F5 and Save SQL act on the page shown
    form->actRun->trigger();
    waitIdle(*form);
    QAbstractItemModel* grid = form->dbgrd1->model();
    // All shipper rows are fetched into the grid first, so the count of 3 does not depend on
    // fetching in batches.
    qwtest::fetchAllGridRows(form->Workflow().ds1());
    ASSERT_EQ(grid->rowCount(), 3);
    // Rows 0 to 1 and columns 0 to 1: two IDs with their names, one line each.
    form->dbgrd1->selectionModel()->select(QItemSelection(grid->index(0, 0), grid->index(1, 1)),
                                           QItemSelectionModel::Select);
    form->dbgrd1->setFocus();
    // Clearing first means leftover clipboard text cannot make the check pass.
    QGuiApplication::clipboard()->clear();
    QTest::keyClick(form->dbgrd1, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("1\tSpeedy Express\n2\tUnited Package\n"));
}
