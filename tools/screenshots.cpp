// quillwort-screenshots: the README's pictures, grabbed from the real window (run it under
// QT_QPA_PLATFORM=offscreen). Usage: quillwort-screenshots NWIND.MDB OUTPUT-FOLDER
#include "app/TForm1.h"
#include "builder/TatVisualQuery.h"
#include "editor/view/TAdvMemo.h"
#include "editor/view/TAdvMemoPopups.h"
#include "platform/ScriptedPrompts.h"
#include "platform/gui/TApplication.h"
#include "querymodel/TatMetaSQL.h"

#include <QDir>
#include <QPainter>
#include <QSplitter>
#include <QTabWidget>
#include <QTableView>
#include <QTest>
#include <cstdio>

namespace {

// Polls the workflow's Busy flag while the event loop runs, giving up after 120000 ms (two
// minutes); a false result means it timed out, so callers treat it as a failure.
bool waitIdle(TForm1& form) {
    return QTest::qWaitFor([&] { return !form.Workflow().Busy(); }, 120000);
}

// Appends a field whose alias starts out equal to its name. For a hidden field it turns the field
// off and adds foHiddenFromUser, changing a local copy of the options and setting it back.
TatSqlField* addField(TatMetaSQL& model, const QString& table, const QString& name, bool shown = true) {
    TatSqlField* f = model.SQLFields().Add();
    f->SetTableAlias(table);
    f->SetFieldName(name);
    f->SetFieldAlias(name);
    if (!shown) {
        f->SetActive(false);
        TatSQLFieldOptions options = f->Options();
        options.Include(foHiddenFromUser);
        f->SetOptions(options);
    }
    return f;
}

// Orders with their customers' company and country, joined on the customer.
void buildJoin(TatMetaSQL& model) {
    // Each pair holds a table name and its alias; the fields and the join below refer to the
    // tables only by these aliases.
    for (auto [name, alias] : {std::pair{"Orders", "o"}, std::pair{"Customers", "c"}}) {
        TatSqlTable* t = model.SQLTables().Add();
        t->SetTableName(QString::fromLatin1(name));
        t->SetTableAlias(QString::fromLatin1(alias));
    }
    addField(model, QStringLiteral("o"), QStringLiteral("OrderID"));
    addField(model, QStringLiteral("o"), QStringLiteral("OrderDate"));
    addField(model, QStringLiteral("c"), QStringLiteral("CompanyName"));
    addField(model, QStringLiteral("c"), QStringLiteral("Country"));
    addField(model, QStringLiteral("o"), QStringLiteral("Freight"));
    model.SQLFields()[1]->SetFieldAlias(QStringLiteral("OrderDate"));
    // Both key columns are named CustomerID, so each gets its own alias (OCust, CCust); the join
    // condition needs them to tell the two apart.
    TatSqlField* key = addField(model, QStringLiteral("o"), QStringLiteral("CustomerID"), false);
    key->SetFieldAlias(QStringLiteral("OCust"));
    key = addField(model, QStringLiteral("c"), QStringLiteral("CustomerID"), false);
    key->SetFieldAlias(QStringLiteral("CCust"));
    TatSQLJoin* join = model.TableJoins().Add();
    join->SetPrimaryTableAlias(QStringLiteral("o"));
    join->SetForeignTableAlias(QStringLiteral("c"));
    TatSQLCondition* link = join->JoinConditions().Add();
    // With ctFieldCompare, the value CCust names the other field's alias, so the condition
    // compares OCust with CCust.
    link->SetConditionType(ctFieldCompare);
    link->SetFieldAlias(QStringLiteral("OCust"));
    link->SetOperator(QStringLiteral("="));
    link->SetValue(QStringLiteral("CCust"));
}

// The window with the top-level popups that belong to it painted in place.
QPixmap grabWithPopups(QWidget& window, const QList<QWidget*>& popups) {
    // A window grab leaves out top-level popups, so each visible one is grabbed and drawn at its
    // global position mapped into window coordinates; null or hidden entries are skipped.
    QPixmap shot = window.grab();
    QPainter painter(&shot);
    for (QWidget* popup : popups)
        if (popup && popup->isVisible())
            painter.drawPixmap(window.mapFromGlobal(popup->mapToGlobal(QPoint(0, 0))), popup->grab());
    return shot;
}

} // namespace

int main(int argc, char** argv) {
    TApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 3) {
        std::fprintf(stderr, "usage: quillwort-screenshots NWIND.MDB OUTPUT-FOLDER\n");
        return 2;
    }
    // When a step fails, the first entry of prompts.shown is printed as the reason; value(0) gives
    // an empty text if nothing was shown.
    ScriptedPrompts prompts;
    app.SetPrompts(&prompts);
    TForm1 form(prompts);
    form.resize(960, 640);
    form.show();
    form.OpenAtStart(args[1]);
    // Fails both on a timeout and when the wait ended without a connection.
    if (!waitIdle(form) || !form.Workflow().con1().Connected()) {
        std::fprintf(stderr, "cannot open %s\n", qPrintable(args[1]));
        return 1;
    }
    const QDir out(args[2]);

    // The builder page with a join, applied as after the builder's pause.
    form.pgs1->setCurrentWidget(form.tsr1);
    // The sizes are set only if a splitter with this object name is found.
    if (auto* split = form.findChild<QSplitter*>(QStringLiteral("advspltr2")))
        split->setSizes({330, 290});
    buildJoin(*form.atvslqry1->CurrentDefinition()->MetaSql());
    form.atvslqry1->RefreshAll(false);
    // Applies the built query at once, so the wait below can check that the working query became
    // active.
    form.atvslqry1->ApplyChanges();
    if (!waitIdle(form) || !form.Workflow().qryWorking().Active()) {
        std::fprintf(stderr, "the builder's query did not run: %s\n",
                     qPrintable(prompts.shown.value(0).text));
        return 1;
    }
    // Gives the event loop 50 ms to finish painting before the grab.
    QTest::qWait(50);
    if (!form.grab().save(out.filePath(QStringLiteral("window-builder.png"))))
        return 1;

    // The text page: highlighted SQL that ran, and completion of a table name being typed.
    form.pgs1->setCurrentWidget(form.tsQueryText);
    form.SetSqlText(
        QStringLiteral("SELECT p.ProductName, c.CategoryName, p.UnitPrice\r\n"
                       "FROM Products p INNER JOIN Categories c ON p.CategoryID = c.CategoryID\r\n"
                       "WHERE p.UnitPrice > 40\r\n"
                       "ORDER BY p.UnitPrice DESC\r\n"));
    form.btnProcessClick();
    if (!waitIdle(form) || !form.Workflow().qryWorking().Active()) {
        std::fprintf(stderr, "the typed query did not run: %s\n", qPrintable(prompts.shown.value(0).text));
        return 1;
    }
    form.mmo1->setFocus();
    // Puts the caret after the last character of the last line, so the typing below starts from
    // there.
    const int last = form.mmo1->Lines().Count() - 1;
    form.mmo1->CaretTo(form.mmo1->Lines().Get(last).size(), last);
    // Two Returns start a fresh statement, the partial table name "Or" is typed, and Ctrl+Space
    // asks for the completion list.
    QTest::keyClick(form.mmo1, Qt::Key_Return);
    QTest::keyClick(form.mmo1, Qt::Key_Return);
    QTest::keyClicks(form.mmo1, QStringLiteral("SELECT * FROM Or"));
    QTest::keyClick(form.mmo1, Qt::Key_Space, Qt::ControlModifier);
    QTest::qWait(50);
    // A missing completion list only prints a warning; the picture is still saved.
    if (!form.mmo1->CompletionVisible())
        std::fprintf(stderr, "no completion list shown\n");
    QList<QWidget*> popups;
    popups << form.mmo1->CompletionPopup();
    if (!grabWithPopups(form, popups).save(out.filePath(QStringLiteral("window-sql.png"))))
        return 1;
    return 0;
}
