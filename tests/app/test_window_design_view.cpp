// One query, two views, in the window: built on the builder page by mouse and keyboard, shown as SQL,
// copied to the text page, opened from a statement or a saved query, and kept between runs.
#include "Fixtures.h"
#include "GridRows.h"
#include "app/TForm1.h"
#include "app/VisualQueryStore.h"
#include "builder/TatQueryTree.h"
#include "builder/TatVisualQuery.h"
#include "dialogs/TfmCustomConditionEditor.h"
#include "dialogs/TfmCustomGroupEditor.h"
#include "dialogs/TfmCustomTableEditor.h"
#include "dialogs/TfmSingleFieldEditor.h"
#include "editor/view/TAdvMemo.h"
#include "markup/MarkupText.h"
#include "platform/ScriptedPrompts.h"
#include "platform/gui/TApplication.h"
#include "querymodel/TatMetaSQL.h"
#include "widgets/THTMListBox.h"
#include "widgets/TatParamTreeView.h"

#include <QAction>
#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QSettings>
#include <QSplitter>
#include <QTabBar>
#include <QTabWidget>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <algorithm>
#include <gtest/gtest.h>

namespace {

class WindowDesignViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        app = dynamic_cast<TApplication*>(QCoreApplication::instance());
        ASSERT_NE(app, nullptr);
        previous = app->Prompts();
        app->SetPrompts(&prompts);
        // The builder's definitions go to a folder of the test's own, never the user's.
        qputenv("QUILLWORT_DATA_DIR", dir.path().toUtf8());
        settings = std::make_unique<QSettings>(dir.filePath(QStringLiteral("q.ini")), QSettings::IniFormat);
        newWindow();
    }
    void TearDown() override {
        form.reset();
        qunsetenv("QUILLWORT_DATA_DIR");
        app->SetPrompts(previous);
    }
    void newWindow() {
        form = std::make_unique<TForm1>(prompts, settings.get());
        // Statements run, not the grid's reads of their rows.
        QObject::connect(&form->Workflow().Worker(), &QueryWorker::Started, form.get(),
                         [this](const QString& what) {
                             if (what != TDataSource::FetchJob)
                                 ++runs;
                         });
        form->resize(1200, 900);
        form->show();
        // Room for the builder's lines on its page.
        if (auto* split = form->findChild<QSplitter*>(QStringLiteral("advspltr2")))
            split->setSizes({520, 380});
    }
    void open() {
        QW_REQUIRE_FIXTURE(nwind, "nwind.mdb");
        form->OpenAtStart(nwind);
        waitIdle();
        ASSERT_TRUE(form->Workflow().con1().Connected());
    }
    void waitIdle() {
        ASSERT_TRUE(QTest::qWaitFor(
            [this] { return !form->Workflow().Busy() && !form->Workflow().ApplyPending(); }, 60000));
    }
    void showPage(QWidget* page) {
        QTabBar* tabs = form->pgs1->tabBar();
        QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(form->pgs1->indexOf(page)).center());
        ASSERT_EQ(form->pgs1->currentWidget(), page);
        waitIdle();
    }
    void press(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        // The window is the active one again once a dialog has closed, as after a user's click on it.
        form->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
        QTest::keyClick(form.get(), Qt::Key(key), modifiers);
        waitIdle();
    }
    QList<QStringList> gridRows() {
        return qwtest::allGridRows(form->Workflow().ds1(), *form->dbgrd1->model());
    }
    QStringList gridHeaders() {
        QStringList out;
        QAbstractItemModel* grid = form->dbgrd1->model();
        for (int c = 0; c < grid->columnCount(); ++c)
            out << grid->headerData(c, Qt::Horizontal).toString();
        return out;
    }
    static QList<QStringList> sorted(QList<QStringList> rows) {
        std::sort(rows.begin(), rows.end());
        return rows;
    }
    QStringList shownOf(const QString& kind) const { return prompts.ShownOf(kind); }

    // --- the builder's tree, worked with the mouse ---
    TatVisualQuery* vq() { return form->atvslqry1; }
    TatMetaSQL& model() { return *vq()->CurrentDefinition()->MetaSql(); }
    TatParamTreeView* tree() { return vq()->TreeView(); }
    QWidget* viewport() { return tree()->viewport(); }
    static QString lineText(TTreeNode* n) { return DecodeMarkupText(StripMarkup(n->Text())); }
    TTreeNode* lineByText(const QString& prefix) {
        for (int i = 0; i < tree()->NodeCount(); ++i)
            if (lineText(tree()->NodeAt(i)).startsWith(prefix))
                return tree()->NodeAt(i);
        ADD_FAILURE() << "no line " << prefix.toStdString();
        return nullptr;
    }
    TTreeNode* newLineOf(TQuerySection section) {
        TTreeNode* s = lineByText(TatQueryTreeBuilder::SectionCaption(section));
        return s ? s->Item(s->Count() - 1) : nullptr;
    }
    QPoint besideText(TTreeNode* line) {
        const QRect r = tree()->visualItemRect(line);
        return {std::min(r.right(), viewport()->width()) - 6, r.center().y()};
    }
    QPoint onStateIcon(TTreeNode* line) {
        const TRect r = tree()->LabelRect(line);
        return {r.Left - 8, (r.Top + r.Bottom) / 2};
    }
    void click(TTreeNode* line) {
        ASSERT_NE(line, nullptr);
        tree()->scrollToItem(line);
        QTest::mouseClick(viewport(), Qt::LeftButton, {}, besideText(line));
    }
    static QString plain(QString caption) {
        caption.replace(QLatin1String("&&"), QString(QChar(1)));
        caption.remove(u'&');
        return caption.replace(QChar(1), u'&');
    }
    static QStringList entries(QMenu* menu) {
        QStringList out;
        for (QAction* a : menu->actions())
            out << plain(a->text());
        return out;
    }
    // Picks an entry of the shown popup by its path of captions.
    void choose(const QStringList& path) {
        QMenu* menu = vq()->PopupMenu();
        ASSERT_TRUE(menu && menu->isVisible()) << "no popup for " << path.join(u'/').toStdString();
        for (int level = 0; level < path.size(); ++level) {
            QAction* found = nullptr;
            for (QAction* a : menu->actions())
                if (!a->isSeparator() && plain(a->text()) == path[level])
                    found = a;
            ASSERT_NE(found, nullptr)
                << path[level].toStdString() << " not in " << entries(menu).join(u'|').toStdString();
            const QPoint at = menu->actionGeometry(found).center();
            if (found->menu()) {
                QTest::mouseMove(menu, at);
                menu->setActiveAction(found);
                QTest::keyClick(menu, Qt::Key_Right);
                menu = found->menu();
                ASSERT_TRUE(menu->isVisible()) << path[level].toStdString();
            } else {
                QTest::mouseClick(menu, Qt::LeftButton, {}, at);
            }
        }
    }
    void include(TQuerySection section, const QStringList& path) {
        click(newLineOf(section));
        choose(path);
    }
    // Fills the dialog of that class once it shows modally, then presses its Ok button.
    template <class D> void whenDialog(std::function<void(D&)> fill) {
        QTimer::singleShot(0, vq(), [this, fill] {
            D* d = nullptr;
            for (D* candidate : vq()->findChildren<D*>())
                if (candidate->isVisible())
                    d = candidate;
            if (!d) {
                ADD_FAILURE() << "the dialog did not open";
                if (auto* other = qobject_cast<QDialog*>(QApplication::activeModalWidget()))
                    other->reject();
                return;
            }
            fill(*d);
            QTest::mouseClick(d->OkButton(), Qt::LeftButton);
            if (d->isVisible()) {
                ADD_FAILURE() << "the dialog stayed open: "
                              << (prompts.shown.isEmpty() ? std::string()
                                                          : prompts.shown.last().text.toStdString());
                d->reject();
            }
        });
    }

    QTemporaryDir dir;
    TApplication* app = nullptr;
    IPrompts* previous = nullptr;
    ScriptedPrompts prompts;
    std::unique_ptr<QSettings> settings;
    std::unique_ptr<TForm1> form;
    int runs = 0;
};

const char* const kGermanyTyped =
    "SELECT Customers.CompanyName, Count(Orders.OrderID) AS OrderCount FROM Customers INNER JOIN Orders ON "
    "Orders.CustomerID = Customers.CustomerID WHERE Customers.Country = 'Germany' GROUP BY "
    "Customers.CompanyName ORDER BY Count(Orders.OrderID) DESC, Customers.CompanyName";

} // namespace

// "Customers of Germany by number of orders", built with the mouse and the keyboard on the builder
// page: the grid, the SQL view, Copy SQL to Text Page and F5 there, the headers and the CSV export.
TEST_F(WindowDesignViewTest, GermanCustomersByOrdersBuiltShownCopiedAndRunAgain) {
    open();
    showPage(form->tsr1);

    // The table menu and the field lists keep the database's spelling.
    ASSERT_NE(vq()->TreeView()->NodeCount(), 0);
    whenDialog<TfmCustomTableEditor>([](TfmCustomTableEditor& d) {
        QTest::keyClicks(d.edTableName->lineEdit(), QStringLiteral("Customers"));
    });
    include(qsSourceTables, {QStringLiteral("Table ...")});
    whenDialog<TfmCustomTableEditor>([](TfmCustomTableEditor& d) {
        QTest::keyClicks(d.edTableName->lineEdit(), QStringLiteral("Orders"));
        QTest::keyClicks(d.edJoinType, QStringLiteral("I"));
        QTest::keyClicks(d.edJoinCondition, QStringLiteral("Orders.CustomerID = Customers.CustomerID"));
    });
    include(qsSourceTables, {QStringLiteral("Table ...")});
    ASSERT_EQ(model().SQLTables().Count(), 2);

    // The data-field section offers the tables' fields, by their own names, and the dialogs.
    include(qsDataFields, {QStringLiteral("Customers (Customers)"), QStringLiteral("CompanyName")});
    whenDialog<TfmSingleFieldEditor>([](TfmSingleFieldEditor& d) {
        QTest::keyClicks(d.edTable, QStringLiteral("Orders"));
        QTest::keyClicks(d.edFieldName->lineEdit(), QStringLiteral("OrderID"));
        QTest::keyClicks(d.edAggregation, QStringLiteral("R"));
        QTest::keyClicks(d.edFieldAlias, QStringLiteral("OrderCount"));
    });
    include(qsDataFields, {QStringLiteral("Single field")});
    whenDialog<TfmCompareConditionEditor>([](TfmCompareConditionEditor& d) {
        QTest::keyClicks(d.edField, QStringLiteral("Country"));
        QTest::keyClicks(d.edValue->lineEdit(), QStringLiteral("Germany"));
    });
    include(qsFilterConditions, {QStringLiteral("Field comparing")});
    whenDialog<TfmCustomOrderEditor>([](TfmCustomOrderEditor& d) {
        d.edFieldExpr->lineEdit()->selectAll();
        QTest::keyClicks(d.edFieldExpr->lineEdit(), QStringLiteral("OrderCount"));
        QTest::keyClicks(d.edAggregation, QStringLiteral("D"));
    });
    include(qsOrderingFields, {QStringLiteral("Ordering field ...")});
    // The join's key fields came in switched on: their check boxes switch them off.
    for (int i = 0; i < model().SQLFields().Count(); ++i) {
        TatSqlField* f = model().SQLFields()[i];
        const bool wanted = f->FieldName() == QLatin1String("CompanyName") || f->FieldAlias() == "OrderCount";
        if (f->Active() && !wanted) {
            TTreeNode* line = tree()->FindNodeByData(f);
            ASSERT_NE(line, nullptr);
            tree()->scrollToItem(line);
            QTest::mouseClick(viewport(), Qt::LeftButton, {}, onStateIcon(line));
        }
    }
    EXPECT_TRUE(vq()->ParamPopupValues(lineByText(QStringLiteral("Customers")), QStringLiteral("TNAM"))
                    .contains(QStringLiteral("Order Details")));

    // F5 on the builder page applies at once, without the timer's wait.
    ASSERT_TRUE(vq()->ApplyTimer()->isActive());
    press(Qt::Key_F5);
    EXPECT_FALSE(vq()->ApplyTimer()->isActive());
    EXPECT_TRUE(prompts.shown.isEmpty()) << prompts.shown.value(0).text.toStdString();
    const QList<QStringList> built = gridRows();
    ASSERT_EQ(built.size(), 11);
    EXPECT_EQ(built.first(), (QStringList{QStringLiteral("QUICK-Stop"), QStringLiteral("28")}));
    EXPECT_EQ(gridHeaders(), (QStringList{QStringLiteral("CompanyName"), QStringLiteral("OrderCount")}));
    EXPECT_EQ(sorted(built), sorted([&] {
                  showPage(form->tsQueryText);
                  form->SetSqlText(QString::fromUtf8(kGermanyTyped));
                  press(Qt::Key_F5);
                  return gridRows();
              }()));

    // Back on the builder page the grid shows the builder's rows again, and the SQL view the statement
    // that ran; the text page's run changed neither.
    showPage(form->tsr1);
    EXPECT_EQ(gridRows(), built);
    const QString sql = form->BuilderSql();
    EXPECT_EQ(form->advm1->Lines().WholeText(), sql);
    EXPECT_TRUE(form->advm1->ReadOnly());
    EXPECT_TRUE(sql.contains(QStringLiteral("GROUP BY"))) << sql.toStdString();
    EXPECT_TRUE(sql.contains(QStringLiteral("'Germany'"))) << sql.toStdString();

    // An apply of the builder while the text page is shown leaves the text page's rows alone.
    showPage(form->tsQueryText);
    form->SetSqlText(QStringLiteral("SELECT CompanyName FROM Shippers"));
    press(Qt::Key_F5);
    vq()->Changed();
    vq()->ApplyTimer()->stop();
    vq()->ApplyTimerFired();
    waitIdle();
    EXPECT_EQ(gridRows().size(), 3);
    showPage(form->tsr1);
    EXPECT_EQ(gridRows(), built);

    // Copy SQL to Text Page, then F5 there: the same rows.
    QTest::mouseClick(form->btnCopySql, Qt::LeftButton);
    EXPECT_EQ(form->pgs1->currentWidget(), form->tsQueryText);
    EXPECT_EQ(form->SqlText() + QStringLiteral("\r\n"), sql);
    press(Qt::Key_F5);
    const QList<QStringList> typed = gridRows();
    EXPECT_EQ(sorted(typed), sorted(built));
    EXPECT_EQ(typed.first(), built.first());

    // The CSV export keeps the database's spelling in its header.
    const QString csv = dir.filePath(QStringLiteral("germany.csv"));
    prompts.Answer(csv);
    form->actExportCsv->trigger();
    waitIdle();
    QFile file(csv);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_TRUE(file.readLine().startsWith("CompanyName,OrderCount")) << csv.toStdString();

    // Save SQL on the builder page saves the builder's statement.
    showPage(form->tsr1);
    const QString saved = dir.filePath(QStringLiteral("builder.sql"));
    prompts.Answer(saved);
    form->actSaveSql->trigger();
    QFile sqlFile(saved);
    ASSERT_TRUE(sqlFile.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(sqlFile.readAll()), sql);
}

// Ctrl+B on the text page and "Open in Builder" on a saved query's context menu: the builder's result
// is the text's; what the builder cannot show is refused with a message naming it.
TEST_F(WindowDesignViewTest, OpenInBuilderFromTheTextPageAndFromASavedQuery) {
    open();
    showPage(form->tsQueryText);
    form->SetSqlText(
        QStringLiteral("SELECT c.CompanyName, Count(o.OrderID) AS N FROM Customers AS c INNER JOIN "
                       "Orders AS o ON c.CustomerID = o.CustomerID WHERE c.Country = 'Germany' "
                       "GROUP BY c.CompanyName ORDER BY Count(o.OrderID) DESC, c.CompanyName;"));
    press(Qt::Key_F5);
    const QList<QStringList> typed = gridRows();
    const QStringList typedHeaders = gridHeaders();
    ASSERT_EQ(typed.size(), 11);
    const int before = vq()->MetaSqlDefs().Count();
    press(Qt::Key_B, Qt::ControlModifier);
    EXPECT_TRUE(prompts.shown.isEmpty()) << prompts.shown.value(0).text.toStdString();
    EXPECT_EQ(form->pgs1->currentWidget(), form->tsr1);
    EXPECT_EQ(vq()->MetaSqlDefs().Count(), before + 1);
    EXPECT_EQ(gridRows(), typed);
    EXPECT_EQ(gridHeaders(), typedHeaders);
    EXPECT_EQ(form->advm1->Lines().WholeText(), form->BuilderSql());
    // Ctrl+Return on the builder page runs the builder's query again, not the text page's.
    const int jobsBefore = runs;
    press(Qt::Key_Return, Qt::ControlModifier);
    EXPECT_EQ(runs, jobsBefore + 1);
    EXPECT_EQ(gridRows(), typed);

    // A UNION stays on the text page, and the builder as it was.
    showPage(form->tsQueryText);
    form->SetSqlText(QStringLiteral("SELECT City FROM Customers UNION SELECT City FROM Suppliers"));
    press(Qt::Key_B, Qt::ControlModifier);
    EXPECT_EQ(
        shownOf(QStringLiteral("error")),
        QStringList{QStringLiteral("The builder cannot show a UNION query; it stays on the text page.")});
    EXPECT_EQ(form->pgs1->currentWidget(), form->tsQueryText);
    EXPECT_EQ(vq()->MetaSqlDefs().Count(), before + 1);

    // A saved query, from its context menu in the table list.
    const QString name = QStringLiteral("Ten Most Expensive Products");
    form->SetSqlText(QStringLiteral("SELECT * FROM [%1]").arg(name));
    press(Qt::Key_F5);
    const QList<QStringList> saved = gridRows();
    ASSERT_EQ(saved.size(), 10);
    const int row = form->Workflow().TableNames.Count() + form->Workflow().QueryNames.IndexOf(name);
    QListWidgetItem* item = form->lstTables->item(row);
    ASSERT_NE(item, nullptr);
    form->lstTables->scrollToItem(item);
    const QPoint at = form->lstTables->visualItemRect(item).center();
    QContextMenuEvent menuEvent(QContextMenuEvent::Mouse, at, form->lstTables->viewport()->mapToGlobal(at));
    QApplication::sendEvent(form->lstTables->viewport(), &menuEvent);
    ASSERT_TRUE(form->mnuTableContext->isVisible());
    QTest::mouseClick(form->mnuTableContext, Qt::LeftButton, {},
                      form->mnuTableContext->actionGeometry(form->actOpenQueryInBuilder).center());
    waitIdle();
    EXPECT_EQ(shownOf(QStringLiteral("error")).size(), 1);
    EXPECT_TRUE(shownOf(QStringLiteral("information")).isEmpty())
        << shownOf(QStringLiteral("information")).join(u'\n').toStdString();
    EXPECT_FALSE(form->mnuTableContext->isVisible());
    EXPECT_EQ(form->pgs1->currentWidget(), form->tsr1);
    EXPECT_EQ(vq()->CurrentDefinition()->Title(), name);
    EXPECT_EQ(gridRows(), saved);
    EXPECT_TRUE(form->BuilderSql().startsWith(QStringLiteral("SELECT DISTINCTROW TOP 10")))
        << form->BuilderSql().toStdString();
}

// The definitions come back when the window starts again on the same database; Save and Open Visual
// Queries round-trip; a file naming a missing table loads with that line marked; a broken one changes
// nothing.
TEST_F(WindowDesignViewTest, DefinitionsAreKeptPerDatabaseSavedOpenedAndMarked) {
    open();
    showPage(form->tsQueryText);
    form->SetSqlText(QStringLiteral("SELECT ProductName, UnitPrice FROM Products WHERE UnitPrice > 50 "
                                    "ORDER BY UnitPrice DESC"));
    press(Qt::Key_B, Qt::ControlModifier);
    vq()->CurrentDefinition()->SetTitle(QStringLiteral("Dear products"));
    const QByteArray before = vq()->SaveDefinitionsToJson();
    QTest::keyClick(form.get(), Qt::Key_Q, Qt::ControlModifier); // File > Quit
    ASSERT_FALSE(form->isVisible());
    EXPECT_TRUE(QFile::exists(VisualQueryStore::FileFor(form->Workflow().con1().DataSource())));

    newWindow();
    EXPECT_NE(vq()->SaveDefinitionsToJson(), before) << "nothing before the database is open";
    open();
    EXPECT_EQ(vq()->SaveDefinitionsToJson(), before);
    QStringList titles;
    for (int i = 0; i < vq()->MetaSqlDefs().Count(); ++i)
        titles << vq()->MetaSqlDefs()[i]->Title();
    EXPECT_TRUE(titles.contains(QStringLiteral("Dear products")));

    // File > Save Visual Queries As..., a new definition, File > Open Visual Queries...
    const QString file = dir.filePath(QStringLiteral("mine.json"));
    prompts.Answer(file);
    form->actSaveVisualQueries->trigger();
    vq()->NewDefinition();
    EXPECT_NE(vq()->SaveDefinitionsToJson(), before);
    prompts.Answer(file);
    form->actOpenVisualQueries->trigger();
    EXPECT_EQ(vq()->SaveDefinitionsToJson(), before);
    EXPECT_TRUE(shownOf(QStringLiteral("information")).isEmpty());

    // A file naming a table this database lacks: kept, its line marked, the name told once.
    QByteArray missing = before;
    missing.replace("\"Products\"", "\"Produkte\"");
    const QString other = dir.filePath(QStringLiteral("missing.json"));
    {
        QFile out(other);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(missing);
    }
    prompts.Answer(other);
    form->actOpenVisualQueries->trigger();
    const QStringList told = shownOf(QStringLiteral("information"));
    ASSERT_EQ(told.size(), 1);
    EXPECT_TRUE(told[0].contains(QStringLiteral("\nProdukte"))) << told[0].toStdString();
    bool kept = false;
    for (int i = 0; i < vq()->MetaSqlDefs().Count(); ++i)
        kept = kept || vq()->MetaSqlDefs()[i]->Title() == QLatin1String("Dear products");
    ASSERT_TRUE(kept);
    vq()->SelectDefinition(vq()->MetaSqlDefs()[vq()->MetaSqlDefs().Count() - 1]);
    waitIdle();
    TTreeNode* table = lineByText(QStringLiteral("Produkte"));
    ASSERT_NE(table, nullptr);
    EXPECT_TRUE(lineText(table).contains(QStringLiteral("(undefined)"))) << lineText(table).toStdString();

    // A broken file changes nothing.
    const QByteArray loaded = vq()->SaveDefinitionsToJson();
    const QString broken = dir.filePath(QStringLiteral("broken.json"));
    {
        QFile out(broken);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write("{\"MetaSqlDefs\": [ {\"Title\": 1, ");
    }
    const qsizetype errors = shownOf(QStringLiteral("error")).size();
    prompts.Answer(broken);
    form->actOpenVisualQueries->trigger();
    EXPECT_EQ(shownOf(QStringLiteral("error")).size(), errors + 1)
        << shownOf(QStringLiteral("error")).join(u'\n').toStdString();
    EXPECT_EQ(vq()->SaveDefinitionsToJson(), loaded);
}
