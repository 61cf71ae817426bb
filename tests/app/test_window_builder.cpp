/*
 * Exercises the window's query builder, SQL editor, grid display and value lists.
 * WindowBuilderTest builds TForm1 over scripted prompts and counts statement runs by listening to
 * the worker's Started signal, leaving out the grid's row reads. Its helpers edit the builder's
 * TatMetaSQL model directly, call RefreshAll and Changed, and then use fireApply to run the
 * pending apply at once instead of waiting for its timer. The GridDisplay tests check cell text
 * and tooltips as plain functions, and DelegateProbe reads the text and font the grid's delegate
 * would set for a cell.
 */
#include "Fixtures.h"
#include "GridRows.h"
#include "app/GridDisplay.h"
#include "app/TForm1.h"
#include "builder/TatVisualQuery.h"
#include "dataaccess/TADOQuery.h"
#include "editor/view/TAdvMemo.h"
#include "metadata/TatADODatabase.h"
#include "platform/Exception.h"
#include "platform/ScriptedPrompts.h"
#include "platform/gui/TApplication.h"
#include "querymodel/TatMetaSQL.h"
#include "widgets/THTMListBox.h"

#include <QAction>
#include <QPushButton>
#include <QTabWidget>
#include <QTableView>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// The window's builder page and SQL editor over nwind.mdb, prompts answered by script.
class WindowBuilderTest : public ::testing::Test {
protected:
    void SetUp() override {
        app = dynamic_cast<TApplication*>(QCoreApplication::instance());
        ASSERT_NE(app, nullptr);
        previous = app->Prompts();
        app->SetPrompts(&prompts);
        form = std::make_unique<TForm1>(prompts);
        form->show();
        // Statements run, not the grid's reads of their rows.
        QObject::connect(&form->Workflow().Worker(), &QueryWorker::Started, form.get(),
                         [this](const QString& what) {
                             // The argument names the job; fetch jobs are skipped so jobs counts
                             // only statements run.
                             if (what != TDataSource::FetchJob)
                                 ++jobs;
                         });
    }
    void TearDown() override {
        form.reset();
        app->SetPrompts(previous);
    }
    void open() {
        QW_REQUIRE_FIXTURE(nwind, "nwind.mdb");
        form->OpenAtStart(nwind);
        waitIdle();
        // A fatal assert here leaves only this helper; the calling test carries on after it.
        ASSERT_TRUE(form->Workflow().con1().Connected());
    }
    void waitIdle() {
        ASSERT_TRUE(QTest::qWaitFor([this] { return !form->Workflow().Busy(); }, 60000));
    }
    // The builder's current definition's model, which addTable, addField and the tests edit
    // directly.
    TatMetaSQL& model() { return *form->atvslqry1->CurrentDefinition()->MetaSql(); }
    // Fires the builder's pending apply as its timer would, then lets the run end.
    void fireApply() {
        // Changed() must have armed the timer first; stopping it stops a second apply when it
        // would expire.
        ASSERT_TRUE(form->atvslqry1->ApplyTimer()->isActive());
        form->atvslqry1->ApplyTimer()->stop();
        form->atvslqry1->ApplyTimerFired();
        waitIdle();
    }
    QList<QStringList> gridRows() {
        // Every row of the result as display text, fetched to the end.
        return qwtest::allGridRows(form->Workflow().ds1(), *form->dbgrd1->model());
    }
    QList<QStringList> typedRows(const QString& sql) {
        form->SetSqlText(sql);
        QTest::mouseClick(form->btnProcessQuery, Qt::LeftButton);
        waitIdle();
        return gridRows();
    }
    TatSqlTable* addTable(const QString& name, const QString& alias) {
        TatSqlTable* t = model().SQLTables().Add();
        t->SetTableName(name);
        t->SetTableAlias(alias);
        return t;
    }
    TatSqlField* addField(const QString& table, const QString& name) {
        TatSqlField* f = model().SQLFields().Add();
        f->SetTableAlias(table);
        f->SetFieldName(name);
        // The field alias is set to the name, since joins and order fields refer to fields by
        // alias.
        f->SetFieldAlias(name);
        return f;
    }

    TApplication* app = nullptr;
    IPrompts* previous = nullptr;
    ScriptedPrompts prompts;
    std::unique_ptr<TForm1> form;
    int jobs = 0;
};

} // namespace

TEST_F(WindowBuilderTest, BeforeOpeningTheBuilderOffersNoTablesAndTheGridStaysEmpty) {
    EXPECT_TRUE(form->atvslqry1->TableNames().isEmpty());
    EXPECT_EQ(form->dbgrd1->model()->columnCount(), 0);
    EXPECT_EQ(form->dbgrd1->model()->rowCount(), 0);
    open();
    EXPECT_TRUE(form->atvslqry1->TableNames().contains(QStringLiteral("Shippers")));
    // Opening runs no query, so the grid still has no columns.
    EXPECT_EQ(form->dbgrd1->model()->columnCount(), 0);
}

TEST_F(WindowBuilderTest, OneTableOneFieldFillsTheGridOnceAfterABurstAndClearingEmptiesIt) {
    open();
    addTable(QStringLiteral("Shippers"), QStringLiteral("Shippers"));
    addField(QStringLiteral("Shippers"), QStringLiteral("CompanyName"));
    form->atvslqry1->RefreshAll(false);
    const int before = jobs;
    for (int i = 0; i < 3; ++i)
        form->atvslqry1->Changed();
    // Three Changed calls within the 1500 ms interval leave one pending apply, so only one
    // statement runs.
    EXPECT_EQ(form->atvslqry1->ApplyTimer()->interval(), 1500);
    fireApply();
    EXPECT_EQ(jobs, before + 1) << "a burst of edits runs once";
    EXPECT_FALSE(form->atvslqry1->ApplyTimer()->isActive());
    EXPECT_EQ(gridRows(), (QList<QStringList>{{QStringLiteral("Speedy Express")},
                                              {QStringLiteral("United Package")},
                                              {QStringLiteral("Federal Shipping")}}));
    // The window's own SQL model holds the same text the builder generated.
    EXPECT_EQ(form->atmtsql1->SQL(), model().SQL()) << "the window's model follows the builder";
    EXPECT_TRUE(prompts.shown.isEmpty()) << prompts.shown.value(0).text.toStdString();

    // Clearing the last table closes the query and empties the grid, without a run.
    model().SQLFields().Clear();
    model().SQLTables().Clear();
    form->atvslqry1->RefreshAll(false);
    form->atvslqry1->Changed();
    fireApply();
    // Clearing adds no job: the count stays at before + 1.
    EXPECT_EQ(jobs, before + 1);
    EXPECT_FALSE(form->Workflow().qryWorking().Active());
    EXPECT_EQ(form->dbgrd1->model()->columnCount(), 0);
    EXPECT_EQ(form->dbgrd1->model()->rowCount(), 0);
}

TEST_F(WindowBuilderTest, AnApplyDuringARunWaitsAndRunsTheNewestTextAfterIt) {
    open();
    form->SetSqlText(
        QStringLiteral("SELECT * FROM [Order Details] a, [Order Details] b ORDER BY b.UnitPrice"));
    QTest::mouseClick(form->btnProcessQuery, Qt::LeftButton);
    ASSERT_TRUE(form->Workflow().Busy());
    addTable(QStringLiteral("Shippers"), QStringLiteral("Shippers"));
    addField(QStringLiteral("Shippers"), QStringLiteral("ShipperID"));
    form->atvslqry1->RefreshAll(false);
    form->atvslqry1->Changed();
    form->atvslqry1->ApplyTimer()->stop();
    // The apply arrives during a long run, so it is held as pending instead of starting a second
    // statement.
    form->atvslqry1->ApplyTimerFired();
    EXPECT_TRUE(form->Workflow().ApplyPending());
    // Escape on the form stops the long run; the held apply then runs the builder's newest SQL,
    // giving ShipperIDs 1, 2 and 3.
    QTest::keyClick(form.get(), Qt::Key_Escape);
    ASSERT_TRUE(QTest::qWaitFor(
        [this] { return !form->Workflow().Busy() && !form->Workflow().ApplyPending(); }, 60000));
    EXPECT_EQ(gridRows(), (QList<QStringList>{{"1"}, {"2"}, {"3"}}));
}

TEST_F(WindowBuilderTest, ValueListsAreReadOnTheWorkerAndRefusedWhileItRuns) {
    open();
    const QString sql = QStringLiteral("SELECT ShipperID, CompanyName FROM Shippers ORDER BY ShipperID");
    TStrings list;
    form->atdtbs1->GetValueList(sql, list);
    // The second column fills the strings and the first fills Objects, so "Speedy Express" carries
    // ShipperID 1.
    EXPECT_EQ(list.ToStringList(),
              (QStringList{QStringLiteral("Speedy Express"), QStringLiteral("United Package"),
                           QStringLiteral("Federal Shipping")}));
    EXPECT_EQ(list.Objects(0).toInt(), 1);

    form->SetSqlText(
        QStringLiteral("SELECT * FROM [Order Details] a, [Order Details] b ORDER BY b.UnitPrice"));
    QTest::mouseClick(form->btnProcessQuery, Qt::LeftButton);
    ASSERT_TRUE(form->Workflow().Busy());
    TStrings during;
    // While a statement runs the request throws and leaves the list empty.
    EXPECT_THROW(form->atdtbs1->GetValueList(sql, during), Exception);
    EXPECT_EQ(during.Count(), 0);
    QTest::keyClick(form.get(), Qt::Key_Escape);
    waitIdle();
}

TEST_F(WindowBuilderTest, ABuilderJoinGivesTheRowsOfTheSameSqlTyped) {
    open();
    addTable(QStringLiteral("Orders"), QStringLiteral("o"));
    addTable(QStringLiteral("Shippers"), QStringLiteral("s"));
    addField(QStringLiteral("o"), QStringLiteral("OrderID"));
    addField(QStringLiteral("s"), QStringLiteral("CompanyName"));
    // The keys take part in the join only, as the builder leaves them.
    for (TatSqlField* key : {addField(QStringLiteral("o"), QStringLiteral("ShipVia")),
                             addField(QStringLiteral("s"), QStringLiteral("ShipperID"))}) {
        // Inactive and hidden from the user, the keys stay out of the select list and serve only
        // the join.
        key->SetActive(false);
        TatSQLFieldOptions options = key->Options();
        options.Include(foHiddenFromUser);
        key->SetOptions(options);
    }
    TatSQLJoin* join = model().TableJoins().Add();
    join->SetPrimaryTableAlias(QStringLiteral("o"));
    join->SetForeignTableAlias(QStringLiteral("s"));
    TatSQLCondition* link = join->JoinConditions().Add();
    // A field compare: Value names the other table's field alias, giving o.ShipVia = s.ShipperID.
    link->SetConditionType(ctFieldCompare);
    link->SetFieldAlias(QStringLiteral("ShipVia"));
    link->SetOperator(QStringLiteral("="));
    link->SetValue(QStringLiteral("ShipperID"));
    model().OrderFields().Add()->SetFieldAlias(QStringLiteral("OrderID"));
    form->atvslqry1->RefreshAll(false);
    form->atvslqry1->Changed();
    fireApply();
    ASSERT_TRUE(prompts.shown.isEmpty()) << prompts.shown.value(0).text.toStdString();
    const QString sql = form->atmtsql1->SQL();
    EXPECT_EQ(form->atmtsql1->SQLSyntax(), ssCustom) << "the stored choice stays";
    EXPECT_TRUE(sql.contains(QStringLiteral("INNER JOIN"), Qt::CaseInsensitive)) << sql.toStdString();
    const QList<QStringList> built = gridRows();
    // Every one of the 830 orders has a shipper, so the inner join keeps all of them.
    EXPECT_EQ(built.size(), 830);
    // Typing the generated SQL must give the same rows in the same order.
    EXPECT_EQ(typedRows(sql), built);
}

TEST_F(WindowBuilderTest, AWrappedStringLiteralReachesTheQueryWhole) {
    open();
    const QString literal = QStringLiteral("a literal long enough to wrap at the editor right margin, with "
                                           "spaces   in   runs that must survive");
    form->SetSqlText(QStringLiteral("SELECT '%1' AS Said FROM Shippers WHERE ShipperID = 1").arg(literal));
    // The literal is long enough that the editor shows the statement on more than one line.
    ASSERT_GT(form->mmo1->Lines().Count(), 1) << "the statement wraps";
    // The one row equals the literal: runs of spaces survive and the wrap adds no line breaks.
    EXPECT_EQ(typedRows(form->SqlText()), (QList<QStringList>{{literal}}));
    EXPECT_TRUE(prompts.shown.isEmpty()) << prompts.shown.value(0).text.toStdString();
    // Run through F5 as well.
    form->SetSqlText(QStringLiteral("SELECT ShipperID FROM Shippers WHERE CompanyName <> '%1'").arg(literal));
    form->pgs1->setCurrentWidget(form->tsQueryText); // F5 and Save SQL act on the page shown
    QTest::keyClick(form.get(), Qt::Key_F5);
    waitIdle();
    EXPECT_EQ(gridRows().size(), 3);
}

TEST_F(WindowBuilderTest, AnErrorPutsTheCaretAtTheReportedLineAndColumn) {
    open();
    form->SetSqlText(QStringLiteral("SELECT *\r\nFROM Shippers\r\nWHERE ShipperID = ("));
    form->pgs1->setCurrentWidget(form->tsQueryText); // F5 and Save SQL act on the page shown
    form->actRun->trigger();
    waitIdle();
    ASSERT_EQ(prompts.shown.size(), 1);
    const QString error = prompts.shown[0].text;
    ASSERT_TRUE(error.contains(QStringLiteral("(line 3, column 20)"))) << error.toStdString();
    EXPECT_EQ(form->mmo1->CaretY(), 2);
    EXPECT_EQ(form->mmo1->CaretX(), 19);
    EXPECT_EQ(form->pgs1->currentWidget(), form->tsQueryText);
}

TEST_F(WindowBuilderTest, TheEditorCompletesTheOpenDatabasesNames) {
    EXPECT_TRUE(form->mmo1->Completion().DatabaseTables().isEmpty());
    open();
    EXPECT_TRUE(form->mmo1->Completion().DatabaseTables().contains(QStringLiteral("Order Details")));
    // FieldsOfTable is a callable set once a database is open, and for an unknown table it gives
    // an empty list.
    ASSERT_TRUE(form->mmo1->Completion().FieldsOfTable);
    EXPECT_TRUE(
        form->mmo1->Completion().FieldsOfTable(QStringLiteral("Shippers")).contains(QStringLiteral("Phone")));
    EXPECT_TRUE(form->mmo1->Completion().FieldsOfTable(QStringLiteral("NoSuchTable")).isEmpty());
}

TEST(GridDisplay, ShowsNullApartCurrencyWithTwoDecimalsAndDatesAsTheLocaleWrites) {
    const QLocale us(QLocale::English, QLocale::UnitedStates);
    const QLocale de(QLocale::German, QLocale::Germany);
    const QDateTime day(QDate(1996, 7, 4), QTime(0, 0));
    const QDateTime stamp(QDate(1996, 7, 4), QTime(13, 5, 9));
    const QDateTime clock(QDate(1899, 12, 30), QTime(8, 30));
    struct Case {
        QVariant value;
        TFieldType type;
        QLocale locale;
        QString text;
        bool null;
    };
    // Null shows as "(Null)" with IsNull set, while an empty string stays empty and not null.
    // Currency always has two decimals with the locale's separators, and a float gets none added.
    // A midnight time shows only the date, and a value on clock's day shows only the time.
    const Case cases[] = {
        {QVariant(), ftString, us, QStringLiteral("(Null)"), true},
        {QVariant(QString()), ftString, us, QString(), false},
        {QVariant(), ftCurrency, us, QStringLiteral("(Null)"), true},
        {QVariant(14.0), ftCurrency, us, QStringLiteral("14.00"), false},
        {QVariant(1234.5), ftCurrency, de, QStringLiteral("1.234,50"), false},
        {QVariant(14.0), ftFloat, us, QStringLiteral("14"), false},
        {QVariant(day), ftDateTime, us, QStringLiteral("7/4/96"), false},
        {QVariant(day), ftDateTime, de, QStringLiteral("04.07.96"), false},
        {QVariant(stamp), ftDateTime, us,
         us.toString(QDate(1996, 7, 4), QLocale::ShortFormat) + " " +
             us.toString(QTime(13, 5, 9), QStringLiteral("h:mm:ss AP")),
         false},
        {QVariant(stamp), ftDateTime, de, QStringLiteral("04.07.96 13:05:09"), false},
        {QVariant(clock), ftDateTime, de, QStringLiteral("08:30"), false},
        {QVariant(0), ftInteger, us, QStringLiteral("0"), false},
    };
    for (const Case& c : cases) {
        const TGridCellText cell = GridCellText(c.value, c.type, c.locale);
        EXPECT_EQ(cell.Text, c.text) << c.value.toString().toStdString() << " " << int(c.type);
        EXPECT_EQ(cell.IsNull, c.null) << c.text.toStdString();
    }
}

TEST(GridDisplay, ALongMemoIsShownInFullInItsTooltip) {
    const QString longMemo = QString(200, QLatin1Char('x'));
    // A memo gets a tooltip when it is long or spans lines; short memos, non-memo fields and null
    // get none.
    EXPECT_EQ(GridCellToolTip(longMemo, ftMemo), longMemo);
    EXPECT_EQ(GridCellToolTip(QStringLiteral("two\r\nlines"), ftWideMemo), QStringLiteral("two\r\nlines"));
    EXPECT_TRUE(GridCellToolTip(QStringLiteral("short"), ftMemo).isEmpty());
    EXPECT_TRUE(GridCellToolTip(longMemo, ftString).isEmpty());
    EXPECT_TRUE(GridCellToolTip(QVariant(), ftMemo).isEmpty());
}

namespace {

// The text the grid's delegate draws for a cell.
class DelegateProbe : public TGridDelegate {
public:
    using TGridDelegate::TGridDelegate;
    // Fills the option as the delegate does before drawing, which gives the text and font it would
    // use.
    QStyleOptionViewItem optionOf(const QModelIndex& index) const {
        QStyleOptionViewItem option;
        initStyleOption(&option, index);
        return option;
    }
};

} // namespace

TEST_F(WindowBuilderTest, TheGridDrawsNullCurrencyAndDatesOfARealResult) {
    open();
    const QLocale previousLocale;
    // A fixed default locale makes currency and date text predictable; the earlier one is put back
    // at the end.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    typedRows(QStringLiteral("SELECT p.UnitPrice, o.OrderDate, o.ShipRegion, '' AS Empty "
                             "FROM Products p, Orders o WHERE p.ProductID = 1 AND o.OrderID = 10248"));
    const DelegateProbe probe(form->Workflow().ds1());
    QAbstractItemModel* grid = form->dbgrd1->model();
    ASSERT_EQ(grid->rowCount(), 1);
    const QStringList expected = {QStringLiteral("18.00"), QStringLiteral("8/4/94"), QStringLiteral("(Null)"),
                                  QString()};
    for (int column = 0; column < 4; ++column) {
        const QStyleOptionViewItem option = probe.optionOf(grid->index(0, column));
        EXPECT_EQ(option.text, expected[column]) << column;
        // Only the null cell, ShipRegion, is drawn in italics.
        EXPECT_EQ(option.font.italic(), column == 2) << column;
    }
    QLocale::setDefault(previousLocale);
}

TEST_F(WindowBuilderTest, SavedQueriesAreListedApartShowTheirFieldsAndRunWhenDoubleClicked) {
    open();
    const TStrings& queries = form->Workflow().QueryNames;
    const int tables = form->Workflow().TableNames.Count();
    ASSERT_GT(queries.Count(), 0);
    ASSERT_EQ(form->lstTables->count(), tables + queries.Count());
    // Saved queries follow the tables, so a query's row is the table count plus its index among
    // the queries.
    const int row = tables + queries.IndexOf(QStringLiteral("Current Product List"));
    ASSERT_GE(row, tables);
    EXPECT_EQ(form->lstTables->GetItemText(row), QStringLiteral("Current Product List (select query)"));
    EXPECT_TRUE(form->mmo1->Completion().DatabaseTables().contains(QStringLiteral("Current Product List")));

    form->lstTables->setCurrentRow(row);
    // Picking a query row reads its fields as a background job, so the test waits before checking
    // lstFields.
    waitIdle();
    EXPECT_TRUE(prompts.shown.isEmpty()) << prompts.shown.value(0).text.toStdString();
    QStringList fields;
    for (int i = 0; i < form->lstFields->count(); ++i)
        fields << form->lstFields->GetItemText(i);
    EXPECT_EQ(fields, (QStringList{QStringLiteral("ProductID"), QStringLiteral("ProductName")}));

    form->pgs1->setCurrentWidget(form->tsr1);
    form->lstTables->scrollToItem(form->lstTables->item(row));
    const QPoint at = form->lstTables->visualItemRect(form->lstTables->item(row)).center();
    // QTest's double click is the second click of a pair, as a real one is.
    QTest::mouseClick(form->lstTables->viewport(), Qt::LeftButton, Qt::NoModifier, at);
    QTest::mouseDClick(form->lstTables->viewport(), Qt::LeftButton, Qt::NoModifier, at);
    waitIdle();
    // The double click switches to the text page, loads the query's stored SQL and runs it.
    EXPECT_EQ(form->pgs1->currentWidget(), form->tsQueryText);
    EXPECT_EQ(form->SqlText().simplified(),
              form->Workflow().con1().GetQuerySQL(QStringLiteral("Current Product List")).simplified());
    const QList<QStringList> got = gridRows();
    EXPECT_EQ(got, typedRows(QStringLiteral("SELECT ProductID, ProductName FROM Products "
                                            "WHERE Discontinued = False ORDER BY ProductName")));
    // The saved query returns 69 products.
    EXPECT_EQ(got.size(), 69);
}

TEST_F(WindowBuilderTest, ParametersAreAskedForBeforeTheRunAndACancelStopsIt) {
    open();
    prompts.Answer(QStringLiteral("1/1/1995"));
    prompts.Answer(QStringLiteral("6/30/1995"));
    form->SetSqlText(QStringLiteral("SELECT Count(*) FROM [Employee Sales by Country]"));
    form->pgs1->setCurrentWidget(form->tsQueryText); // F5 and Save SQL act on the page shown
    form->actRun->trigger();
    waitIdle();
    EXPECT_EQ(gridRows(), (QList<QStringList>{{QStringLiteral("186")}}));
    ASSERT_EQ(prompts.shown.size(), 2);
    EXPECT_TRUE(prompts.shown[0].text.startsWith(QStringLiteral("Beginning Date\n")));
    EXPECT_TRUE(prompts.shown[1].text.startsWith(QStringLiteral("Ending Date\n")));

    prompts.Answer(QVariant()); // cancel
    form->SetSqlText(QStringLiteral("SELECT * FROM [Invoices Filter]"));
    form->pgs1->setCurrentWidget(form->tsQueryText); // F5 and Save SQL act on the page shown
    form->actRun->trigger();
    waitIdle();
    // Four prompts: the two dates from before, the cancelled parameter prompt, and the refusal.
    ASSERT_EQ(prompts.shown.size(), 4);
    EXPECT_EQ(prompts.shown[3].text, QStringLiteral("No value given for parameter [Forms!Orders!OrderID]."));
    EXPECT_FALSE(form->Workflow().qryWorking().Active());
}
