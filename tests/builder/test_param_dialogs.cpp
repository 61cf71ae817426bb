/*
 * GUI tests that drive the parameter editor dialogs with QTest keystrokes and clicks. Each test
 * opens a dialog through open<D>, fills it and presses Ok. It then checks the captured prompts and
 * the draft the dialog left behind. define<Editor> turns that draft into a parameter definition
 * and fetches the editor the builder shows for it. After working that editor, expectWhere runs the
 * builder's apply and compares both the executed statement and its rows with a hand-written query.
 * Prompts go into prompts.shown instead of appearing on screen, so refusals can be asserted.
 * File-level helpers work the list dialogs' tree widgets through their in-place editors.
 */
#include "BuilderTestUtil.h"
#include "NwindFixture.h"

#include "builder/TatMetaSqlDefs.h"
#include "builder/TatParamDefs.h"
#include "builder/TatParamEditors.h"
#include "builder/TatVisualQuery.h"
#include "dataaccess/TADOQuery.h"
#include "dialogs/TfmCustomConditionEditor.h"
#include "dialogs/TfmCustomParamEditor.h"
#include "metadata/TatADODatabase.h"
#include "platform/ScriptedPrompts.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTreeWidget>
#include <gtest/gtest.h>

using namespace bqtest;

namespace {

// The parameter editor dialogs over the current definition of a visual query on nwind.mdb whose query
// reads the customers. Each created definition gets its editor in the builder; a value picked there
// must reach the WHERE clause of the statement the builder runs.
class ParamDialogTest : public bqtest::VisualQueryOverNwind {
protected:
    // When makeVisualQuery returns false, setup stops here and the query never gets its Customers
    // fields.
    void SetUp() override {
        if (!makeVisualQuery(QSize(600, 400), false, &targetModel))
            return;
        addTable(query(), QStringLiteral("Customers"), QStringLiteral("c"));
        addField(query(), QStringLiteral("c"), QStringLiteral("CustomerID"), QStringLiteral("Customer"));
        // Company and Country get captions. The tests expect "Land" to be copied into the dialogs
        // as the compared field's caption.
        addField(query(), QStringLiteral("c"), QStringLiteral("CompanyName"), QStringLiteral("Company"),
                 ftString, QStringLiteral("Company name"));
        addField(query(), QStringLiteral("c"), QStringLiteral("Country"), QStringLiteral("Country"), ftString,
                 QStringLiteral("Land"));
        addField(query(), QStringLiteral("c"), QStringLiteral("City"), QStringLiteral("City"));
    }

    // Reads through the current definition on every call, so it follows whatever definition the
    // builder holds.
    TatMetaSQL& query() { return *vq->CurrentDefinition()->MetaSql(); }
    // Every dialog works on the same query, database and captured prompts. It is shown and must
    // become the active window before keystrokes and focus checks can reach it. EXPECT is used
    // rather than ASSERT because gtest's ASSERT macros need a function returning void.
    template <class D> std::unique_ptr<D> open() {
        auto d = std::make_unique<D>();
        d->SetCurrentQuery(&query());
        d->SetDatabase(&database);
        d->SetPrompts(&prompts);
        d->show();
        d->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(d.get()));
        return d;
    }
    // Clicks Ok with the mouse, so the button's own handler runs just as it would for a user.
    static void ok(TfmCustomEditor& d) { QTest::mouseClick(d.OkButton(), Qt::LeftButton); }
    void addParamCondition(const QString& alias, const QString& param) {
        addCondition(query().Conditions(), ctParamCompare, alias, QStringLiteral("="), param);
    }
    // The definition made of the dialog's draft, with its editor shown by the builder.
    template <class Editor> std::pair<TatParamDef*, Editor*> define(const TfmCustomParamEditor& d) {
        // Subject points at the draft only after Ok was accepted; the refusal tests expect it to
        // stay null.
        EXPECT_EQ(d.Subject(), &d.Draft());
        TatParamDef* p = AddParamDef(vq->CurrentDefinition()->ParamDefs(), d.Draft());
        // The builder has to refresh before ParamEditor can find an editor for the new definition.
        vq->RefreshAll(false);
        // qobject_cast gives null if the builder made a different kind of editor, and the next
        // line reports that.
        auto* editor = qobject_cast<Editor*>(vq->ParamEditor(p));
        EXPECT_NE(editor, nullptr);
        return {p, editor};
    }
    // Runs the builder's pending apply; the statement it ran must hold the clause and give the rows of
    // the same query typed by hand with the given WHERE clause.
    void expectWhere(const QString& clause, const QString& handWhere, int count) {
        fireApply(*vq);
        const QString sql = target.SQLText();
        // simplified collapses whitespace and line breaks, so the clause matches however the
        // statement was laid out.
        EXPECT_TRUE(sql.simplified().contains(clause)) << sql.toStdString();
        const QList<QStringList> got = rowsOf(target);
        EXPECT_EQ(got.size(), count) << sql.toStdString();
        // The rows are compared too, not just the statement text, against the same columns
        // selected by hand with the given WHERE clause.
        EXPECT_EQ(got,
                  rows(QStringLiteral("SELECT CustomerID, CompanyName, Country, City FROM Customers WHERE ") +
                       handWhere));
    }

    // Passed by address to makeVisualQuery in SetUp.
    TatMetaSQL targetModel;
};

// Types into the in-place editor a list view has just opened and commits it with Enter.
void typeInPlace(const QString& text) {
    // The caller must already have opened an in-place editor; its QLineEdit is expected to hold
    // the focus.
    auto* editor = qobject_cast<QLineEdit*>(QApplication::focusWidget());
    ASSERT_NE(editor, nullptr) << "an in-place editor has the focus";
    // Selecting everything first makes the typed text replace the existing text instead of being
    // added to it.
    editor->selectAll();
    QTest::keyClicks(editor, text);
    QTest::keyClick(editor, Qt::Key_Return);
    QCoreApplication::processEvents(); // the view commits the editor's text after the key
}

// Returns the first top-level row whose text in the given column matches, or null. In the value
// list, column 1 holds the parameter name and column 0 its value.
QTreeWidgetItem* rowOf(QTreeWidget* list, const QString& text, int column = 0) {
    for (int i = 0; i < list->topLevelItemCount(); ++i)
        if (list->topLevelItem(i)->text(column) == text)
            return list->topLevelItem(i);
    return nullptr;
}

// Gives the parameter row its value through the keyboard: F2, the text, Enter.
void setValue(TfmCustomListParamEditor& d, const QString& param, const QString& value) {
    // The tree needs the focus first so that F2 reaches it and opens the editor on the current
    // row.
    d.edParamValues->setFocus();
    QTreeWidgetItem* row = rowOf(d.edParamValues, param, 1);
    ASSERT_NE(row, nullptr) << param.toStdString();
    d.edParamValues->setCurrentItem(row);
    QTest::keyClick(d.edParamValues, Qt::Key_F2);
    typeInPlace(value);
}

void selectChoice(TfmCustomListParamEditor& d, const QString& text) {
    d.edListItems->setFocus();
    QTreeWidgetItem* row = rowOf(d.edListItems, text);
    ASSERT_NE(row, nullptr) << text.toStdString();
    d.edListItems->setCurrentItem(row);
}

// A new choice through the placeholder (Enter on it, or a click) with its values.
void addChoice(TfmCustomListParamEditor& d, const QString& text, const QList<QPair<QString, QString>>& values,
               bool click = false) {
    // Entering the placeholder row opens an in-place editor, and the typed text becomes a new
    // choice. The new row is then selected by its text, so the values that follow are stored on
    // it.
    selectChoice(d, TfmCustomListParamEditor::PlaceholderText());
    if (click)
        QTest::mouseClick(d.edListItems->viewport(), Qt::LeftButton, {},
                          d.edListItems->visualItemRect(d.edListItems->currentItem()).center());
    else
        QTest::keyClick(d.edListItems, Qt::Key_Return);
    typeInPlace(text);
    selectChoice(d, text);
    for (const auto& [param, value] : values)
        setValue(d, param, value);
}

} // namespace

// With a name that no comparison uses yet, Ok opens a comparison dialog through
// RunConditionDialog. The lambda checks where it is placed and what it shows, then clicks Cancel
// or Ok.
TEST_F(ParamDialogTest, FreeTypingMakesItsParameterThroughAComparisonAndTheTypedTextReachesTheWhereClause) {
    auto d = open<TfmFreeEditParamEditor>();
    // The dialog starts in its first box, with Ok as the default button.
    EXPECT_TRUE(QApplication::focusWidget() == d->edParamName ||
                QApplication::focusWidget() == d->edParamName->lineEdit());
    EXPECT_TRUE(d->OkButton()->isDefault());
    // Sorted: the field aliases, as no parameter exists yet.
    EXPECT_EQ(d->edParamName->itemText(0), QStringLiteral("City"));
    // Typing "country" in lower case completes to the item "Country".
    QTest::keyClicks(d->edParamName->lineEdit(), QStringLiteral("country"));
    EXPECT_EQ(d->edParamName->currentText(), QStringLiteral("Country"));

    int opened = 0;
    bool confirm = false;
    d->RunConditionDialog = [&](TfmCompareConditionEditor& c) {
        ++opened;
        // Right of this dialog when it fits on the screen, else below it.
        const QRect here = d->frameGeometry();
        // With this dialog at (10, 10) there is room to the right, so the comparison goes at its
        // right edge less 3, at the same top. After the move near the screen's right edge it goes
        // under the dialog at its left, at the bottom edge less 2.
        EXPECT_EQ(c.pos(), confirm ? QPoint(here.left(), here.bottom() + 1 - 3)
                                   : QPoint(here.left() + here.width() - 3, here.top()));
        c.show();
        EXPECT_EQ(c.edValue->currentText(), QStringLiteral(":Country"));
        EXPECT_FALSE(c.edValue->isEnabled()) << "the value stays the parameter";
        EXPECT_EQ(c.edField->currentText(), QStringLiteral("Land")) << "the field the name entry carries";
        EXPECT_FALSE(c.edField->isEnabled());
        QTest::mouseClick(confirm ? c.OkButton() : c.CancelButton(), Qt::LeftButton);
        // The dialog reads false as a cancelled comparison.
        return c.result() == QDialog::Accepted;
    };
    // Cancelling the comparison keeps this dialog open, silently, with its input.
    d->move(10, 10);
    ok(*d);
    EXPECT_EQ(opened, 1);
    EXPECT_TRUE(prompts.shown.isEmpty()) << prompts.shown.value(0).text.toStdString();
    EXPECT_TRUE(d->isVisible());
    EXPECT_EQ(d->Subject(), nullptr);
    EXPECT_EQ(d->edParamName->currentText(), QStringLiteral("Country"));
    // The caption is filled from the field's caption even though the comparison was cancelled.
    EXPECT_EQ(d->edCaption->text(), QStringLiteral("Land")) << "the field's label, filled on Ok";
    EXPECT_EQ(query().Conditions().Count(), 0);

    confirm = true;
    // Leaves 20 pixels between the dialog's frame and the screen's right edge, too little for the
    // comparison to sit to the right.
    d->move(d->screen()->geometry().width() - d->frameGeometry().width() - 20, 10);
    ok(*d);
    EXPECT_EQ(opened, 2);
    EXPECT_TRUE(prompts.shown.isEmpty()) << prompts.shown.value(0).text.toStdString();
    EXPECT_FALSE(d->isVisible());
    ASSERT_EQ(query().Conditions().Count(), 1);
    EXPECT_EQ(query().Conditions()[0]->ConditionType(), ctParamCompare);
    // The accepted comparison created both the condition and the parameter "Country".
    EXPECT_NE(query().Params().FindParam(QStringLiteral("Country")), nullptr);
    EXPECT_EQ(d->Draft().ParamType, ptFreeEdit);
    EXPECT_EQ(d->Draft().Name, QStringLiteral("Country"));

    auto [p, edit] = define<TParamFreeEdit>(*d);
    ASSERT_NE(edit, nullptr);
    EXPECT_EQ(p->Caption(), QStringLiteral("Land"));
    // The typed text becomes the parameter value the apply sends, matching 11 customers.
    QTest::keyClicks(edit, QStringLiteral("Germany"));
    expectWhere(QStringLiteral("c.Country = 'Germany'"), QStringLiteral("Country = 'Germany'"), 11);

    // A name the query already has needs no comparison.
    auto again = open<TfmFreeEditParamEditor>();
    // The same counting lambda is reused, so any comparison would raise opened above 2.
    again->RunConditionDialog = d->RunConditionDialog;
    QTest::keyClicks(again->edParamName->lineEdit(), QStringLiteral("Country"));
    QTest::keyClicks(again->edCaption, QStringLiteral("Other"));
    ok(*again);
    EXPECT_EQ(opened, 2);
    EXPECT_FALSE(again->isVisible());
}

// Each case sets the name and types the caption, then expects exactly one prompt, with the dialog
// and its input unchanged. The caption is checked before the name, since the case with both empty
// reports the caption. A leading digit or a hyphen makes a name invalid. The distinct-list dialog
// refuses "city" because that parameter comes from a custom expression, not a field comparison.
TEST_F(ParamDialogTest, NameAndCaptionRulesKeepTheDialogOpenWithItsInput) {
    addParamCondition(QStringLiteral("Country"), QStringLiteral("country"));
    query().Conditions().Add()->SetConditionType(ctCustomExpr);
    // The ":city" in the expression is what creates the parameter "city".
    query().Conditions()[1]->SetExpression(QStringLiteral("c.City = :city"));
    ASSERT_NE(query().Params().FindParam(QStringLiteral("city")), nullptr);
    const struct {
        bool distinct;
        const char* name;
        const char* caption;
        QString message;
    } cases[] = {
        {false, "", "", QStringLiteral("Param caption not specified")},
        {false, "", "Where", QStringLiteral("Param name not indicated")},
        {false, "1abc", "Where", QStringLiteral("Param name is not valid.")},
        {false, "a-b", "Where", QStringLiteral("Param name is not valid.")},
        {true, "city", "Where", QStringLiteral("Param name not refer to a field comparing condition")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message.toStdString());
        // Cleared for every case, so a size of 1 counts only this case's prompt.
        prompts.shown.clear();
        std::unique_ptr<TfmNamedParamEditor> d;
        if (c.distinct)
            d = open<TfmDistinctListParamEditor>();
        else
            d = open<TfmFreeEditParamEditor>();
        d->RunConditionDialog = [](TfmCompareConditionEditor&) {
            ADD_FAILURE() << "no comparison for a refused name";
            return false;
        };
        d->edParamName->setEditText(QString::fromLatin1(c.name));
        QTest::keyClicks(d->edCaption, QString::fromLatin1(c.caption));
        ok(*d);
        ASSERT_EQ(prompts.shown.size(), 1);
        EXPECT_EQ(prompts.shown[0].text, c.message);
        EXPECT_TRUE(d->isVisible());
        EXPECT_EQ(d->Subject(), nullptr);
        EXPECT_EQ(d->edParamName->currentText(), QString::fromLatin1(c.name)) << "input kept";
        EXPECT_EQ(d->edCaption->text(), QString::fromLatin1(c.caption));
    }
}

TEST_F(ParamDialogTest, ADistinctListOffersTheColumnsValuesAndThePickedOneReachesTheWhereClause) {
    addParamCondition(QStringLiteral("Country"), QStringLiteral("country"));
    auto d = open<TfmDistinctListParamEditor>();
    // In the name box, existing parameters come before the field aliases.
    EXPECT_EQ(d->edParamName->itemText(0), QStringLiteral("country")) << "parameters come first";
    d->edParamName->setCurrentIndex(0);
    // Entering the caption box names it after the field the parameter is compared with.
    d->edCaption->setFocus();
    EXPECT_EQ(d->edCaption->text(), QStringLiteral("Land"));
    ok(*d);
    EXPECT_TRUE(prompts.shown.isEmpty()) << prompts.shown.value(0).text.toStdString();
    EXPECT_EQ(d->Draft().ParamType, ptDistinctList);

    auto [p, list] = define<TParamKeyValueDropDown>(*d);
    ASSERT_NE(list, nullptr);
    list->Load();
    // The count is the number of distinct Country values; the statement is printed on failure.
    EXPECT_EQ(list->count(), 21) << p->MetaSqlStr().toStdString();
    list->setCurrentIndex(list->findText(QStringLiteral("Germany")));
    expectWhere(QStringLiteral("c.Country = 'Germany'"), QStringLiteral("Country = 'Germany'"), 11);
}

TEST_F(ParamDialogTest, AQueryListNeedsAKeyAndACaptionAndItsChosenKeyReachesTheWhereClause) {
    // The query-list dialog refuses a one-column query, and also unparsable text, whose message
    // starts "Invalid Meta-SQL:". Each time the text stays and the focus returns to the SQL box.
    addParamCondition(QStringLiteral("Customer"), QStringLiteral("customer"));
    const struct {
        const char* sql;
        QString message;
    } refusals[] = {
        {"SELECT CustomerID FROM Customers",
         QStringLiteral(
             "Invalid query. First field should be the key and the second field should be a caption")},
        {"SELECT FROM WHERE", QStringLiteral("Invalid Meta-SQL:\r\n")},
    };
    for (const auto& r : refusals) {
        SCOPED_TRACE(r.message.toStdString());
        prompts.shown.clear();
        auto d = open<TfmQueryListParamEditor>();
        d->edParamName->setEditText(QStringLiteral("customer"));
        QTest::keyClicks(d->edMetaSql, QString::fromLatin1(r.sql));
        ok(*d);
        ASSERT_EQ(prompts.shown.size(), 1);
        EXPECT_TRUE(prompts.shown[0].text.startsWith(r.message)) << prompts.shown[0].text.toStdString();
        EXPECT_TRUE(d->isVisible());
        EXPECT_EQ(d->Subject(), nullptr);
        EXPECT_EQ(d->edMetaSql->toPlainText(), QString::fromLatin1(r.sql));
        EXPECT_TRUE(d->edMetaSql->hasFocus());
    }
    // prompts.shown still holds the last refusal, the unparsable text, whose message must go on
    // past its prefix.
    EXPECT_GT(prompts.shown[0].text.size(), QStringLiteral("Invalid Meta-SQL:\r\n").size())
        << "with the reason";
    prompts.shown.clear();

    auto d = open<TfmQueryListParamEditor>();
    EXPECT_FALSE(d->btWizard->isEnabled());
    d->edParamName->setEditText(QStringLiteral("customer"));
    QTest::keyClicks(d->edCaption, QStringLiteral("Customer"));
    d->edMetaSql->setFocus();
    // Enter makes a new line in the statement.
    QTest::keyClicks(d->edMetaSql, QStringLiteral("SELECT CustomerID, CompanyName"));
    // Return inserts a new line in the statement instead of triggering the default Ok button; the
    // focus check below confirms this.
    QTest::keyClick(d->edMetaSql, Qt::Key_Return);
    QTest::keyClicks(d->edMetaSql, QStringLiteral("FROM Customers ORDER BY CompanyName"));
    EXPECT_TRUE(d->edMetaSql->hasFocus());
    ok(*d);
    EXPECT_TRUE(prompts.shown.isEmpty()) << prompts.shown.value(0).text.toStdString();
    EXPECT_EQ(d->Draft().ParamType, ptQueryList);

    auto [p, list] = define<TParamKeyValueDropDown>(*d);
    ASSERT_NE(list, nullptr);
    list->Load();
    // The list shows captions from the second column in CompanyName order. Picking the first one
    // applies its key, ALFKI, from the first column.
    ASSERT_EQ(list->count(), 91);
    EXPECT_EQ(list->itemText(0), QStringLiteral("Alfreds Futterkiste")) << "captions from the second column";
    list->setCurrentIndex(0);
    expectWhere(QStringLiteral("c.CustomerID = 'ALFKI'"), QStringLiteral("CustomerID = 'ALFKI'"), 1);
}

// The placeholder row holds the values used when no choice is picked, and the label above the
// values names whichever row is selected.
TEST_F(ParamDialogTest, AChooseListKeepsValuesPerRowAndItsChoiceReachesTheWhereClause) {
    addParamCondition(QStringLiteral("Country"), QStringLiteral("country"));
    addParamCondition(QStringLiteral("City"), QStringLiteral("city"));
    auto d = open<TfmChooseListParamEditor>();
    QTest::keyClicks(d->edCaption, QStringLiteral("Country"));
    ASSERT_EQ(d->edListItems->topLevelItemCount(), 1);
    EXPECT_EQ(d->edListItems->currentItem()->text(0), TfmCustomListParamEditor::PlaceholderText());
    // The two parameters are listed with city before country.
    ASSERT_EQ(d->edParamValues->topLevelItemCount(), 2);
    EXPECT_EQ(d->edParamValues->topLevelItem(0)->text(1), QStringLiteral("city")) << "sorted by name";
    EXPECT_EQ(d->lbParamValues->text(), QStringLiteral("Values to be applied when no item is selected:"));

    addChoice(*d, QStringLiteral("Germany"), {{QStringLiteral("country"), QStringLiteral("Germany")}});
    EXPECT_EQ(d->lbParamValues->text(),
              QStringLiteral("Values to be applied when item 'Germany' is selected:"));
    addChoice(*d, QStringLiteral("France"),
              {{QStringLiteral("country"), QStringLiteral("France")},
               {QStringLiteral("city"), QStringLiteral("Paris")}});
    // F4 clears a value again: it is not kept.
    d->edParamValues->setCurrentItem(rowOf(d->edParamValues, QStringLiteral("city"), 1));
    // Clears France's city value, so France keeps only country=France.
    QTest::keyClick(d->edParamValues, Qt::Key_F4);
    // Insert adds a choice, Delete takes it away with its values.
    d->edListItems->setFocus();
    // Insert adds a row and opens its in-place editor.
    QTest::keyClick(d->edListItems, Qt::Key_Insert);
    typeInPlace(QStringLiteral("Spain"));
    selectChoice(*d, QStringLiteral("Spain"));
    // Delete removes the selected choice together with its values.
    QTest::keyClick(d->edListItems, Qt::Key_Delete);
    EXPECT_EQ(rowOf(d->edListItems, QStringLiteral("Spain")), nullptr);
    // The values for no choice.
    selectChoice(*d, TfmCustomListParamEditor::PlaceholderText());
    setValue(*d, QStringLiteral("country"), QStringLiteral("UK"));
    // The three rows are the placeholder, Germany and France.
    EXPECT_EQ(d->edListItems->topLevelItemCount(), 3) << "selecting the placeholder adds nothing";

    // Each row shows its own values again.
    selectChoice(*d, QStringLiteral("Germany"));
    EXPECT_EQ(rowOf(d->edParamValues, QStringLiteral("country"), 1)->text(0), QStringLiteral("Germany"));
    EXPECT_EQ(rowOf(d->edParamValues, QStringLiteral("city"), 1)->text(0), QString());
    // Renaming Germany to Deutschland keeps its values, as the draft check below shows.
    QTest::keyClick(d->edListItems, Qt::Key_Return); // edits the row's text, never closes the dialog
    typeInPlace(QStringLiteral("Deutschland"));
    EXPECT_TRUE(d->isVisible());

    ok(*d);
    EXPECT_TRUE(prompts.shown.isEmpty()) << prompts.shown.value(0).text.toStdString();
    const TatParamDefDraft& draft = d->Draft();
    EXPECT_EQ(draft.ParamType, ptChooseList);
    // A choose list needs no name of its own.
    EXPECT_TRUE(draft.Name.isEmpty());
    ASSERT_EQ(draft.ListItems.size(), 3);
    // Item 0 holds the placeholder's values.
    EXPECT_EQ(draft.ListItems[0].ParamValues, QStringList{QStringLiteral("country=UK")});
    EXPECT_EQ(draft.ListItems[1].Text, QStringLiteral("Deutschland"));
    EXPECT_EQ(draft.ListItems[1].ParamValues, QStringList{QStringLiteral("country=Germany")});
    EXPECT_EQ(draft.ListItems[2].Text, QStringLiteral("France"));
    EXPECT_EQ(draft.ListItems[2].ParamValues, QStringList{QStringLiteral("country=France")});

    auto [p, list] = define<TParamKeyValueDropDown>(*d);
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(p->ListItems().Count(), 3);
    EXPECT_EQ(p->ListItems()[0]->ParamValues()[0]->Text(), QStringLiteral("country=UK"));
    // The drop-down lists only the real choices, not item 0.
    EXPECT_EQ(list->EntryTexts(), (QStringList{QStringLiteral("Deutschland"), QStringLiteral("France")}));
    // Gives fireApply something to run while nothing is picked, so item 0's country=UK applies and
    // 7 rows are expected.
    vq->Changed();
    expectWhere(QStringLiteral("c.Country = 'UK'"), QStringLiteral("Country = 'UK'"), 7);
    list->setCurrentIndex(list->findText(QStringLiteral("Deutschland")));
    expectWhere(QStringLiteral("c.Country = 'Germany'"), QStringLiteral("Country = 'Germany'"), 11);
}

// Without a caption, Ok is refused. After the caption and two choices are added, the second Ok
// adds no prompt.
TEST_F(ParamDialogTest, ACheckListAppliesEveryTickedChoice) {
    addParamCondition(QStringLiteral("Country"), QStringLiteral("country"));
    addParamCondition(QStringLiteral("City"), QStringLiteral("city"));
    auto d = open<TfmCheckListParamEditor>();
    // Without a caption nothing is made.
    ok(*d);
    ASSERT_EQ(prompts.shown.size(), 1);
    EXPECT_EQ(prompts.shown[0].text, QStringLiteral("Param caption not specified"));
    EXPECT_TRUE(d->isVisible());
    QTest::keyClicks(d->edCaption, QStringLiteral("Where"));
    addChoice(*d, QStringLiteral("Germany"), {{QStringLiteral("country"), QStringLiteral("Germany")}});
    // The second choice is added by clicking the placeholder instead of pressing Enter.
    addChoice(*d, QStringLiteral("Berlin"), {{QStringLiteral("city"), QStringLiteral("Berlin")}}, true);
    ok(*d);
    EXPECT_EQ(prompts.shown.size(), 1);
    EXPECT_EQ(d->Draft().ParamType, ptCheckList);

    auto [p, checks] = define<TParamCheckListEdit>(*d);
    ASSERT_NE(checks, nullptr);
    EXPECT_EQ(checks->Items(), (QStringList{QStringLiteral("Germany"), QStringLiteral("Berlin")}));
    checks->SetChecked(0, true);
    checks->SetChecked(1, true);
    // With both boxes ticked, country=Germany and city=Berlin both apply, giving one row.
    expectWhere(QStringLiteral("c.City = 'Berlin'"),
                QStringLiteral("Country = 'Germany' AND City = 'Berlin'"), 1);
    // Unticking Berlin leaves only the country assignment.
    checks->SetChecked(1, false);
    expectWhere(QStringLiteral("c.Country = 'Germany'"), QStringLiteral("Country = 'Germany'"), 11);
}
