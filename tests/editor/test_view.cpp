// The editor on screen: keys, mouse, scrolling, completion, hints, menus, drops and pixels, driven
// by QTest events under the offscreen platform.
#include "MemoTestUtil.h"
#include "editor/TAdvSQLMemoStyler.h"
#include "editor/view/TAdvMemo.h"
#include "editor/view/TAdvMemoPopups.h"
#include "platform/ScriptedPrompts.h"
#include "platform/gui/ColorMap.h"
#include "platform/gui/TImageList.h"

#include <QAction>
#include <QDesktopServices>
#include <QDropEvent>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>
#include <gtest/gtest.h>

namespace {

// Runs a pending timer's work at once: the timer must already be running, it is stopped so it
// cannot fire a second time later, and its timeout signal is emitted by hand so the test never
// waits for the real interval.
void fire(QTimer* timer) {
    ASSERT_TRUE(timer->isActive());
    timer->stop();
    QMetaObject::invokeMethod(timer, "timeout");
}

// A shown, focused memo wired to a styler, an in-memory clipboard and scripted prompts. The
// helpers convert between text cells and viewport pixels so each test can drive the editor by
// column and row.
struct View {
    // The optional lines are set only after the styler, clipboard and prompts are attached. The
    // constructor waits for the window to become active so that key events go to the focused memo.
    explicit View(const QStringList& lines = {}, QSize size = QSize(500, 240)) {
        memo.resize(size);
        memo.SetSyntaxStyles(&styler);
        memo.SetClipboard(&clipboard);
        memo.SetPrompts(&prompts);
        if (!lines.isEmpty())
            memo.SetLines(lines);
        memo.show();
        memo.activateWindow();
        memo.setFocus();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&memo));
    }
    QWidget* vp() { return memo.viewport(); }
    // Centre of the cell at a text column and display row, in viewport coordinates. Mouse events
    // aimed here land inside that character.
    QPoint cell(int column, int row) const { return memo.Layout().Cell(column, row).center(); }
    // Renders the viewport alone, without the frame, so pixel positions match the layout's
    // coordinates.
    QImage grab() { return memo.viewport()->grab().toImage(); }
    QStringList text() const { return memo.Lines().ToStringList(); }
    QPoint caret() const { return QPoint(memo.CaretX(), memo.CaretY()); }

    // The styler, clipboard and prompts are declared before the memo, so they are built before it
    // and destroyed after it; the memo holds pointers to all three.
    TAdvSQLMemoStyler styler;
    TMemoryClipboard clipboard;
    ScriptedPrompts prompts;
    TAdvMemo memo;
};

QStringList numbered(int n) {
    QStringList lines;
    for (int i = 0; i < n; ++i)
        lines << QStringLiteral("line %1").arg(i);
    return lines;
}

} // namespace

TEST(MemoView, TypingEditsTheTextAndControlKeysRunCommands) {
    View v;
    QTest::keyClicks(&v.memo, "select a");
    QTest::keyClick(&v.memo, Qt::Key_Return);
    QTest::keyClicks(&v.memo, "from b");
    EXPECT_EQ(v.text(), QStringList({"select a", "from b"}));
    // Backspace removes the "b", leaving "from " as the last line; Ctrl+A then Ctrl+C copies both
    // lines joined by CRLF.
    QTest::keyClick(&v.memo, Qt::Key_Backspace);
    QTest::keyClick(&v.memo, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(&v.memo, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(v.clipboard.Text(), QStringLiteral("select a\r\nfrom "));
    // Ctrl+Space opens the list and does not type a space.
    QTest::keyClick(&v.memo, Qt::Key_End);
    // The caret is at the end of "from ", so a typed space would have made it "from  ".
    QTest::keyClick(&v.memo, Qt::Key_Space, Qt::ControlModifier);
    EXPECT_EQ(v.text().last(), QStringLiteral("from "));
}

TEST(MemoView, MouseAndShiftArrowsSelect) {
    View v({"SELECT Name FROM Customers", "WHERE Country = 'DE'"});
    // Drag from column 7 of line 0 to column 5 of line 1.
    QTest::mousePress(v.vp(), Qt::LeftButton, {}, v.cell(7, 0));
    // A one-pixel nudge away from the press point comes before the long move to the target cell.
    QTest::mouseMove(v.vp(), v.cell(7, 0) + QPoint(1, 0));
    // Aims just inside the left half of cell 5, so the position rounds to column 5 and the
    // selection ends before the "R" of "WHERE".
    QTest::mouseMove(v.vp(), v.cell(5, 1) - QPoint(v.memo.Layout().CharWidth / 2 - 1, 0));
    QTest::mouseRelease(v.vp(), Qt::LeftButton, {},
                        v.cell(5, 1) - QPoint(v.memo.Layout().CharWidth / 2 - 1, 0));
    EXPECT_EQ(v.memo.SelText(), QStringLiteral("Name FROM Customers\r\nWHERE"));

    // A click inside the selection without moving collapses it at the click.
    QTest::mouseClick(v.vp(), Qt::LeftButton, {}, v.cell(10, 0));
    EXPECT_FALSE(v.memo.SelAvail());
    EXPECT_EQ(v.caret(), QPoint(10, 0));

    // Shift+click extends from the caret; Shift+arrows extend further.
    QTest::mouseClick(v.vp(), Qt::LeftButton, Qt::ShiftModifier, v.cell(16, 0));
    EXPECT_EQ(v.memo.SelText(), QStringLiteral("e FROM"));
    QTest::keyClick(&v.memo, Qt::Key_Right, Qt::ShiftModifier);
    QTest::keyClick(&v.memo, Qt::Key_Right, Qt::ShiftModifier);
    EXPECT_EQ(v.memo.SelText(), QStringLiteral("e FROM C"));

    // Double click selects a word; a press right after it selects the line.
    QTest::mouseDClick(v.vp(), Qt::LeftButton, {}, v.cell(1, 1));
    EXPECT_EQ(v.memo.SelText(), QStringLiteral("WHERE"));
    // This press comes right after the double click on the same cell, so it counts as a triple
    // click and takes the whole line.
    QTest::mousePress(v.vp(), Qt::LeftButton, {}, v.cell(1, 1));
    QTest::mouseRelease(v.vp(), Qt::LeftButton, {}, v.cell(1, 1));
    EXPECT_EQ(v.memo.SelText(), QStringLiteral("WHERE Country = 'DE'"));

    // Double click on a space selects nothing.
    QTest::mouseClick(v.vp(), Qt::LeftButton, {}, v.cell(0, 0));
    QTest::mouseDClick(v.vp(), Qt::LeftButton, {}, v.cell(6, 0));
    EXPECT_FALSE(v.memo.SelAvail());
}

TEST(MemoView, ClicksPastALineEndAndOnWrappedRows) {
    View v({"abc", "0123456789 0123456789 0123456789"});
    // With a margin of 12, "0123456789 " fills a row of 11 characters, so the long line wraps into
    // three rows and the memo counts four display lines.
    v.memo.SetRightMargin(12);
    v.memo.SetWordWrap(TWordWrapStyle::wwRightMargin);
    ASSERT_EQ(v.memo.Lines().Count(), 4);
    // Past the end of a whole line the caret stands where clicked (AutoExpand)...
    QTest::mouseClick(v.vp(), Qt::LeftButton, {}, v.cell(8, 0));
    EXPECT_EQ(v.caret(), QPoint(8, 0));
    // ...and leaving the line removes the spaces it needed.
    QTest::mouseClick(v.vp(), Qt::LeftButton, {}, v.cell(2, 1));
    EXPECT_EQ(v.text().first(), QStringLiteral("abc"));
    // Past the end of a row that continues: the row's end, no spaces padded into the line.
    QTest::mouseClick(v.vp(), Qt::LeftButton, {}, v.cell(20, 1));
    // Row 1 is a wrapped row holding "0123456789 ", 11 characters, so the caret is clamped to
    // column 11 instead of padding the row out to column 20.
    EXPECT_EQ(v.caret(), QPoint(11, 1));
    // The wrapped rows join back into the original two lines, with no added spaces and no breaks
    // at the wrap points.
    EXPECT_EQ(v.memo.Lines().WholeText(), QStringLiteral("abc\r\n0123456789 0123456789 0123456789\r\n"));
}

TEST(MemoView, DragSelectionAutoScrollsWhileHeldBelowTheText) {
    View v(numbered(100));
    const int rows = v.memo.Layout().RowsThatFit();
    QTest::mousePress(v.vp(), Qt::LeftButton, {}, v.cell(0, 0));
    QTest::mouseMove(v.vp(), v.cell(0, 0) + QPoint(1, 0));
    const QPoint below(v.cell(2, 0).x(), v.vp()->height() + 20);
    // QTest::mouseMove carries no held buttons, so a raw move event is sent with the left button
    // held and a position 20 pixels below the viewport. This starts the auto-scroll.
    QMouseEvent move(QEvent::MouseMove, below, v.vp()->mapToGlobal(below), Qt::NoButton, Qt::LeftButton, {});
    QApplication::sendEvent(v.vp(), &move);
    const int afterMove = v.memo.TopLine();
    EXPECT_GT(afterMove, 0);
    ASSERT_TRUE(v.memo.AutoScrollTimer()->isActive());
    // Each timeout is one auto-scroll step, run directly rather than waiting for the timer's
    // interval.
    for (int i = 0; i < 5; ++i)
        QMetaObject::invokeMethod(v.memo.AutoScrollTimer(), "timeout");
    EXPECT_GT(v.memo.CaretY(), rows + 3);
    EXPECT_GE(v.memo.CaretY(), v.memo.TopLine());
    EXPECT_LT(v.memo.CaretY(), v.memo.TopLine() + rows);
    EXPECT_EQ(v.memo.SelStartY(), 0);
    QTest::mouseRelease(v.vp(), Qt::LeftButton, {}, below);
    // Releasing the button ends the drag and stops the auto-scroll timer.
    EXPECT_FALSE(v.memo.AutoScrollTimer()->isActive());
}

TEST(MemoView, CaretStaysInViewInBothScrollModes) {
    struct Case {
        TScrollMode mode;
        TScrollStyle bars;
        bool scrolls; // else the caret is held inside the window
    };
    const Case cases[] = {
        {TScrollMode::smAuto, TScrollStyle::ssBoth, true},
        {TScrollMode::smAuto, TScrollStyle::ssNone, true},
        {TScrollMode::smStrict, TScrollStyle::ssBoth, true},
        {TScrollMode::smStrict, TScrollStyle::ssNone, false},
    };
    // Each case starts from a fresh view of 60 lines and presses Down five rows more than fit, so
    // only a window that scrolls can keep the caret at line rows + 5.
    for (const Case& c : cases) {
        View v(numbered(60));
        v.memo.ScrollMode = c.mode;
        v.memo.ScrollBars = c.bars;
        v.memo.CaretTo(0, 0);
        const int rows = v.memo.Layout().RowsThatFit();
        for (int i = 0; i < rows + 5; ++i)
            QTest::keyClick(&v.memo, Qt::Key_Down);
        // The failure trace packs the case into one number: the mode in the tens digit and the
        // scroll-bar style in the units digit.
        SCOPED_TRACE(static_cast<int>(c.mode) * 10 + static_cast<int>(c.bars));
        EXPECT_GE(v.memo.CaretY(), v.memo.TopLine());
        EXPECT_LT(v.memo.CaretY(), v.memo.TopLine() + rows);
        // Only strict mode without scroll bars keeps the top line at 0; there the caret is held
        // inside the window instead of moving past it.
        EXPECT_EQ(v.memo.TopLine() > 0, c.scrolls);
        if (c.scrolls) {
            EXPECT_EQ(v.memo.CaretY(), rows + 5);
            if (c.bars == TScrollStyle::ssBoth) {
                EXPECT_TRUE(v.memo.verticalScrollBar()->isVisible());
                // When bars are shown, the vertical bar's value is the top line itself, counted in
                // lines.
                EXPECT_EQ(v.memo.verticalScrollBar()->value(), v.memo.TopLine());
            }
        }
    }
}

TEST(MemoView, ScrollBarsWheelAndShortText) {
    View small({"a", "b", "c", "d", "e"}, QSize(400, 400));
    // Five lines fit in a 400-pixel view, so no vertical bar is shown and nothing scrolls.
    EXPECT_FALSE(small.memo.verticalScrollBar()->isVisible());
    EXPECT_EQ(small.memo.TopLine(), 0);

    View v(numbered(100));
    EXPECT_TRUE(v.memo.verticalScrollBar()->isVisible());
    // A delta of -120 is one wheel notch downwards, and it moves the top line by four lines.
    QWheelEvent down(v.cell(1, 1), v.vp()->mapToGlobal(v.cell(1, 1)), {}, QPoint(0, -120), Qt::NoButton, {},
                     Qt::NoScrollPhase, false);
    QApplication::sendEvent(v.vp(), &down);
    EXPECT_EQ(v.memo.TopLine(), 4);
    EXPECT_EQ(v.caret(), QPoint(0, 0)); // the wheel does not move the caret
    // Setting the bar's value scrolls the text to that line. One notch up then goes from 30 to 26,
    // again four lines.
    v.memo.verticalScrollBar()->setValue(30);
    EXPECT_EQ(v.memo.TopLine(), 30);
    QWheelEvent up(v.cell(1, 1), v.vp()->mapToGlobal(v.cell(1, 1)), {}, QPoint(0, 120), Qt::NoButton, {},
                   Qt::NoScrollPhase, false);
    QApplication::sendEvent(v.vp(), &up);
    EXPECT_EQ(v.memo.TopLine(), 26);
}

TEST(MemoView, AnActiveLineSetOutsideTheWindowIsScrolledIntoView) {
    View v(numbered(100));
    const int rows = v.memo.Layout().RowsThatFit();
    v.memo.ActiveLineSettings.ShowActiveLine = true;
    v.memo.SetActiveLine(5); // in view: nothing moves
    EXPECT_EQ(v.memo.TopLine(), 0);
    v.memo.SetActiveLine(60);
    EXPECT_EQ(v.memo.TopLine(), 60);
    // Following the caret, the window scrolls with the caret only.
    v.memo.ActiveLineSettings.ActiveLineAtCursor = true;
    v.memo.CaretTo(0, 60 + rows - 1);
    QTest::keyClick(&v.memo, Qt::Key_Down);
    EXPECT_EQ(v.memo.ActiveLine(), 60 + rows);
    EXPECT_EQ(v.memo.TopLine(), 61);
}

TEST(MemoView, DraggingTheThumbShowsTheRowHintBesideThePointer) {
    View v(numbered(200));
    QScrollBar* bar = v.memo.verticalScrollBar();
    // Off by default: dragging scrolls without a hint.
    bar->setSliderDown(true);
    bar->setSliderPosition(10);
    bar->setSliderDown(false);
    EXPECT_EQ(v.memo.TopLine(), 10);
    EXPECT_EQ(v.memo.ScrollHintWindow(), nullptr);

    v.memo.ScrollHint = true;
    int asked = -1;
    // The handler receives the 0-based top line and may extend the default text. Row 41 is shown
    // as "Row : 42", so the displayed number is 1-based.
    v.memo.OnScrollHint = [&](TAdvMemo*, int row, QString& hint) {
        asked = row;
        hint += QStringLiteral(" of 200");
    };
    // The pointer is placed at a known spot so the hint's position can be checked as 10 pixels to
    // the right of it.
    QCursor::setPos(QPoint(300, 280));
    bar->setSliderDown(true);
    bar->setSliderPosition(41);
    EXPECT_EQ(v.memo.TopLine(), 41);
    EXPECT_EQ(asked, 41);
    QLabel* hint = v.memo.ScrollHintWindow();
    ASSERT_NE(hint, nullptr);
    EXPECT_TRUE(hint->isVisible());
    EXPECT_EQ(hint->text(), QStringLiteral("Row : 42 of 200"));
    EXPECT_EQ(hint->pos(), QCursor::pos() + QPoint(10, 0));
    EXPECT_EQ(hint->palette().color(QPalette::Window), ToQColor(clInfoBk));
    bar->setSliderPosition(60);
    EXPECT_EQ(hint->text(), QStringLiteral("Row : 61 of 200"));
    // Releasing the slider ends the scroll and hides the hint window, which is kept rather than
    // deleted.
    bar->setSliderDown(false); // the end of scrolling
    EXPECT_FALSE(hint->isVisible());
}

TEST(MemoView, CompletionOpensAfterADotWithTheDelayAndInsertsTheChoice) {
    View v;
    v.memo.Completion().Settings.Delay = 300;
    // The completion entries are table names plus a callback giving each table's fields. Here only
    // Orders has fields; every other table gets an empty list.
    v.memo.SetDatabaseEntries({"Orders", "Customers"}, [](const QString& table) {
        return table == QLatin1String("Orders") ? QStringList{"OrderID", "OrderDate", "Freight"}
                                                : QStringList{};
    });
    // The dot after a table name starts the completion timer with the configured delay. The popup
    // stays closed until the timer runs.
    QTest::keyClicks(&v.memo, "select Orders.");
    QTimer* timer = v.memo.CompletionTimer();
    ASSERT_TRUE(timer->isActive());
    EXPECT_EQ(timer->interval(), 300);
    EXPECT_FALSE(v.memo.CompletionVisible());
    fire(timer);
    ASSERT_TRUE(v.memo.CompletionVisible());
    QListWidget* list = v.memo.CompletionPopup()->List();
    ASSERT_EQ(list->count(), 3);
    // Fields are offered qualified with their table name.
    EXPECT_EQ(list->item(0)->text(), QStringLiteral("Orders.OrderID"));
    // Typing narrows the list, with the case typed; Enter inserts the chosen field.
    QTest::keyClicks(list, "Or");
    EXPECT_EQ(v.text(), QStringList({"select Orders.Or"}));
    EXPECT_EQ(list->count(), 2);
    // Down moves from the first match to the second, so Return inserts OrderDate. The caret ends
    // at 23, the length of "select Orders.OrderDate".
    QTest::keyClick(list, Qt::Key_Down);
    QTest::keyClick(list, Qt::Key_Return);
    EXPECT_FALSE(v.memo.CompletionVisible());
    EXPECT_EQ(v.text(), QStringList({"select Orders.OrderDate"}));
    EXPECT_EQ(v.caret(), QPoint(23, 0));
    // Undo takes the insertion back, then gives the replaced word back.
    QTest::keyClick(&v.memo, Qt::Key_Backspace, Qt::AltModifier);
    EXPECT_EQ(v.text(), QStringList({"select "}));
    QTest::keyClick(&v.memo, Qt::Key_Backspace, Qt::AltModifier);
    EXPECT_EQ(v.text(), QStringList({"select Orders.Or"}));

    // Ctrl+Space on a table prefix offers the styler's words and the tables.
    QTest::keyClick(&v.memo, Qt::Key_End);
    QTest::keyClicks(&v.memo, " c");
    // Ctrl+Space after " c" yields a single entry. Accepting it replaces the typed "c" with
    // "Customers" in the entry's case.
    QTest::keyClick(&v.memo, Qt::Key_Space, Qt::ControlModifier);
    ASSERT_TRUE(v.memo.CompletionVisible());
    ASSERT_EQ(list->count(), 1);
    QTest::keyClick(list, Qt::Key_Return);
    EXPECT_EQ(v.text(), QStringList({"select Orders.Or Customers"}));
}

TEST(MemoView, CompletionListKeysGoByTheTypedText) {
    View v;
    // All three words start with "s"; only the third matches once a digit is typed.
    v.styler.AutoCompletion = QStringList{"SELECT", "SET", "S5"};
    QTest::keyClicks(&v.memo, "s");
    QTest::keyClick(&v.memo, Qt::Key_Space, Qt::ControlModifier);
    QListWidget* list = v.memo.CompletionPopup()->List();
    ASSERT_EQ(list->count(), 3);
    // The 5 key types a 5 and narrows the list; it does not accept.
    QTest::keyClick(list, Qt::Key_5, {}, 5);
    EXPECT_TRUE(v.memo.CompletionVisible());
    EXPECT_EQ(v.text(), QStringList({"s5"}));
    EXPECT_EQ(list->count(), 1);
    // Caps Lock or Shift: the upper-case letter the key types.
    QTest::keyClick(list, Qt::Key_Backspace);
    // Sends the text "E" with no modifier, as Caps Lock would. "sE" keeps SELECT and SET.
    QTest::sendKeyEvent(QTest::Click, list, Qt::Key_E, QStringLiteral("E"), Qt::NoModifier);
    EXPECT_EQ(v.text(), QStringList({"sE"}));
    EXPECT_EQ(list->count(), 2);
    // Escape closes the list and leaves the typed text as it is.
    QTest::keyClick(list, Qt::Key_Escape);
    EXPECT_FALSE(v.memo.CompletionVisible());
    EXPECT_EQ(v.text(), QStringList({"sE"}));
}

TEST(MemoView, ParameterHintBoldsTheParameterAtTheCaret) {
    View v;
    // The definition separates parameters with semicolons, while the typed call uses commas. The
    // hint opens as soon as "iif(" is followed by an argument.
    v.styler.HintParameter.Parameters = QStringList{"IIf(expr; truepart; falsepart)"};
    QTest::keyClicks(&v.memo, "select iif(a");
    ASSERT_TRUE(v.memo.HintVisible());
    struct Step {
        const char* type;
        const char* bold;
        bool visible;
    };
    // Each step types more of the call. Each comma moves the bold part to the next parameter, and
    // the closing parenthesis hides the hint.
    const Step steps[] = {
        {"", "expr", true}, {", b", "truepart", true}, {", c", "falsepart", true}, {")", "", false}};
    for (const Step& s : steps) {
        QTest::keyClicks(&v.memo, s.type);
        SCOPED_TRACE(s.type);
        ASSERT_EQ(v.memo.HintVisible(), s.visible);
        if (s.visible) {
            const TParamHint& h = v.memo.HintWindow()->Hint();
            EXPECT_TRUE(h.BoldCurrent);
            EXPECT_EQ(h.Current.trimmed(), QString::fromLatin1(s.bold));
        }
    }
    // Walking back over a comma moves the bold part back.
    QTest::keyClick(&v.memo, Qt::Key_Left);
    QTest::keyClick(&v.memo, Qt::Key_Left);
    QTest::keyClick(&v.memo, Qt::Key_Left);
    QTest::keyClick(&v.memo, Qt::Key_Left);
    ASSERT_TRUE(v.memo.HintVisible());
    EXPECT_EQ(v.memo.HintWindow()->Hint().Current.trimmed(), QStringLiteral("truepart"));
    // The hide timer runs with the set delay.
    EXPECT_EQ(v.memo.HintTimer()->interval(), 2500);
    fire(v.memo.HintTimer());
    EXPECT_FALSE(v.memo.HintVisible());
}

TEST(MemoView, AutoCorrectReplacesAWordAndUndoGivesItBack) {
    View v;
    v.memo.AutoCorrect.OldValue = QStringList{"teh", "slect"};
    v.memo.AutoCorrect.NewValue = QStringList{"the", "SELECT"};
    // Each word is corrected when the following space ends it. The caret ends at 12, the length of
    // "SELECT the x".
    QTest::keyClicks(&v.memo, "slect teh x");
    EXPECT_EQ(v.text(), QStringList({"SELECT the x"}));
    EXPECT_EQ(v.caret(), QPoint(12, 0));
    // Each undo step finds the text it left: no step removes characters that are not its own.
    QString previous = v.text().first();
    // Undo is capped at 20 steps so that an undo that never runs out cannot hang the test. Every
    // step must change the text, and the last one must leave it empty.
    for (int i = 0; i < 20 && v.memo.CanUndo(); ++i) {
        v.memo.Undo();
        EXPECT_NE(v.text().first(), previous);
        previous = v.text().first();
    }
    EXPECT_EQ(v.text(), QStringList({""}));

    // The word-complete event sees every word and may change it.
    View w;
    QStringList seen;
    // The handler sees each finished word and can swap it by setting the replacement.
    w.memo.OnWordComplete = [&seen](TAdvCustomMemo*, const QString& word, QString& replacement) {
        seen << word;
        if (word == QLatin1String("frm"))
            replacement = QStringLiteral("FROM");
    };
    // A space and an opening parenthesis both end a word, so "a", "frm" and "b" are reported;
    // "frm" becomes "FROM".
    QTest::keyClicks(&w.memo, "a frm b(");
    EXPECT_EQ(w.text(), QStringList({"a FROM b("}));
    EXPECT_EQ(seen, QStringList({"a", "frm", "b"}));
}

TEST(MemoView, ContextMenuOffersTheEditingCommands) {
    View v({"SELECT 1"});
    QMenu* menu = v.memo.BuiltInMenu();
    QStringList captions;
    QStringList enabled;
    for (QAction* a : menu->actions()) {
        // The captions include the shortcut after a tab, and separators are recorded as "-".
        captions << (a->isSeparator() ? QStringLiteral("-") : a->text());
        if (a->isEnabled() && !a->isSeparator())
            enabled << a->text().section(QLatin1Char('\t'), 0, 0);
    }
    EXPECT_EQ(captions, QStringList({"Undo\tCtrl-Z", "Redo\tCtrl-Shift-Z", "-", "Copy\tCtrl-C", "Cut\tCtrl-X",
                                     "Paste\tCtrl-V", "Delete", "-", "Select All\tCtrl-A"}));
    // With no selection and nothing to undo or paste yet, only Select All is enabled.
    EXPECT_EQ(enabled, QStringList({"Select All"}));

    // Finds an action by the start of its caption, requires it to be enabled and triggers it. A
    // missing caption fails the test; a failed ASSERT only returns from this lambda.
    auto run = [&v](const QString& caption) {
        for (QAction* a : v.memo.BuiltInMenu()->actions())
            if (a->text().startsWith(caption)) {
                ASSERT_TRUE(a->isEnabled()) << caption.toStdString();
                a->trigger();
                return;
            }
        FAIL() << caption.toStdString();
    };
    run("Select All");
    run("Copy");
    EXPECT_EQ(v.clipboard.Text(), QStringLiteral("SELECT 1"));
    run("Cut");
    EXPECT_EQ(v.text(), QStringList({""}));
    run("Undo");
    EXPECT_EQ(v.text(), QStringList({"SELECT 1"}));
    run("Redo");
    EXPECT_EQ(v.text(), QStringList({""}));
    // Paste inserts at the caret each time, so two pastes of "SELECT 1" give "SELECT 1SELECT 1".
    run("Paste");
    run("Paste");
    EXPECT_EQ(v.text(), QStringList({"SELECT 1SELECT 1"}));
    v.memo.SetSelection(0, 0, 7, 0);
    run("Delete");
    EXPECT_EQ(v.text(), QStringList({"1SELECT 1"}));

    // A right click on the text pops the menu up; on the gutter it does not.
    QContextMenuEvent onText(QContextMenuEvent::Mouse, v.cell(1, 0), v.vp()->mapToGlobal(v.cell(1, 0)));
    QApplication::sendEvent(v.vp(), &onText);
    ASSERT_NE(v.memo.findChild<QMenu*>(), nullptr);
    EXPECT_TRUE(v.memo.findChild<QMenu*>()->isVisible());
    // The menu is hidden so that no open popup is left behind.
    v.memo.findChild<QMenu*>()->hide();
}

TEST(MemoView, GutterClicksMoveTheCaretOrCallTheHandler) {
    View v(numbered(10));
    const QPoint gutter(10, v.cell(0, 3).y());
    QTest::mouseClick(v.vp(), Qt::LeftButton, {}, gutter);
    EXPECT_EQ(v.caret(), QPoint(0, 3));
    int clicked = -1;
    // Once a handler is set, a gutter click reports its line, here 5.
    v.memo.OnGutterClick = [&clicked](TAdvMemo*, int line) { clicked = line; };
    QTest::mouseClick(v.vp(), Qt::LeftButton, {}, QPoint(10, v.cell(0, 5).y()));
    EXPECT_EQ(clicked, 5);
    EXPECT_EQ(v.vp()->cursor().shape(), Qt::IBeamCursor);
    // Two moves inside the gutter, one pixel apart, after which the viewport cursor is the arrow
    // rather than the text I-beam.
    QTest::mouseMove(v.vp(), QPoint(10, v.cell(0, 6).y()));
    QTest::mouseMove(v.vp(), QPoint(11, v.cell(0, 6).y()));
    EXPECT_EQ(v.vp()->cursor().shape(), Qt::ArrowCursor);
}

namespace {
// Receives the URLs that QDesktopServices would open for the schemes it is registered for, so the
// test records them instead of launching anything.
class UrlRecorder : public QObject {
    Q_OBJECT
public slots:
    // Slot named in setUrlHandler; it records each URL as text.
    void open(const QUrl& url) { opened << url.toString(); }

public:
    QStringList opened;
};
} // namespace

TEST(MemoView, UrlsOpenOnCtrlClickWithSafeSchemesOnly) {
    View v({"see http://example.org/a here", "or ftp://example.org/b"});
    UrlRecorder recorder;
    QDesktopServices::setUrlHandler(QStringLiteral("http"), &recorder, "open");
    QDesktopServices::setUrlHandler(QStringLiteral("ftp"), &recorder, "open");
    // A plain click on the http URL only moves the caret. A Ctrl+click opens it through the
    // registered handler.
    QTest::mouseClick(v.vp(), Qt::LeftButton, {}, v.cell(8, 0));
    EXPECT_TRUE(recorder.opened.isEmpty());
    QTest::mouseClick(v.vp(), Qt::LeftButton, Qt::ControlModifier, v.cell(8, 0));
    EXPECT_EQ(recorder.opened, QStringList({"http://example.org/a"}));
    // Column 6 of the second line is inside the ftp URL. A Ctrl+click there opens nothing,
    // although a handler for ftp is registered.
    QTest::mouseClick(v.vp(), Qt::LeftButton, Qt::ControlModifier, v.cell(6, 1));
    EXPECT_EQ(recorder.opened.size(), 1);
    // The handlers are removed so later tests do not deliver URLs to a recorder that no longer
    // exists.
    QDesktopServices::unsetUrlHandler(QStringLiteral("http"));
    QDesktopServices::unsetUrlHandler(QStringLiteral("ftp"));
}

TEST(MemoView, DroppedTextMovesAndDroppedFilesLoad) {
    View v({"SELECT a, b FROM t"});
    // Move "a, " behind "b ": the drop point counts in the text before the move.
    v.memo.SetSelection(7, 0, 10, 0);
    auto drop = [&v](QMimeData* data, QPoint at, Qt::KeyboardModifiers mods = {}) {
        // Qt delivers a drop only to the widget that accepted the drag's entry.
        QDragEnterEvent enter(at, Qt::CopyAction | Qt::MoveAction, data, Qt::LeftButton, mods);
        QApplication::sendEvent(v.vp(), &enter);
        QDropEvent e(at, Qt::CopyAction | Qt::MoveAction, data, Qt::LeftButton, mods);
        QApplication::sendEvent(v.vp(), &e);
    };
    {
        QMimeData data;
        data.setText(v.memo.SelText());
        // The memo's own MIME format carries the memo's address, which marks the drop as a move of
        // text within this memo.
        data.setData(QStringLiteral("application/x-quillwort-memo"),
                     QByteArray::number(reinterpret_cast<quintptr>(&v.memo)));
        // Column 12 in the text before the move is just before "FROM". Moving "a, " there gives
        // "SELECT b a, FROM t".
        drop(&data, v.cell(12, 0));
    }
    EXPECT_EQ(v.text(), QStringList({"SELECT b a, FROM t"}));

    QTemporaryDir dir;
    // A file name longer than 255 characters loads whole.
    const QString longName = dir.path() + QLatin1Char('/') + QString(120, QLatin1Char('n')) +
                             QLatin1Char('/') + QString(140, QLatin1Char('m')) + QStringLiteral(".sql");
    ASSERT_TRUE(QDir().mkpath(QFileInfo(longName).path()));
    ASSERT_GT(longName.size(), 255);
    {
        QFile f(longName);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("SELECT *\r\nFROM Orders\r\n");
    }
    v.memo.AcceptFiles = true;
    QMimeData files;
    files.setUrls({QUrl::fromLocalFile(longName)});
    // Unsaved changes: asked first; No keeps the text.
    ASSERT_TRUE(v.memo.Modified());
    v.prompts.Answer(false);
    drop(&files, v.cell(0, 0));
    EXPECT_EQ(v.text(), QStringList({"SELECT b a, FROM t"}));
    ASSERT_EQ(v.prompts.shown.size(), 1);
    EXPECT_EQ(v.prompts.shown[0].kind, QStringLiteral("confirm"));
    // Answering Yes loads the file. Its trailing CRLF does not add an empty last line.
    v.prompts.Answer(true);
    drop(&files, v.cell(0, 0));
    EXPECT_EQ(v.text(), QStringList({"SELECT *", "FROM Orders"}));
    // Saved text (nothing to undo) loads without a question.
    v.memo.SetLines({"x"});
    drop(&files, v.cell(0, 0));
    EXPECT_EQ(v.prompts.shown.size(), 2);
    EXPECT_EQ(v.text(), QStringList({"SELECT *", "FROM Orders"}));
    // The handler may take over.
    QString handled;
    // Setting byDefault to false stops the default load; the handler receives the full long file
    // name.
    v.memo.OnFileDrop = [&handled](TAdvMemo*, const QString& name, bool& byDefault) {
        handled = name;
        byDefault = false;
    };
    v.memo.SetLines({"kept"});
    drop(&files, v.cell(0, 0));
    EXPECT_EQ(handled, longName);
    EXPECT_EQ(v.text(), QStringList({"kept"}));
}

TEST(MemoView, WordAndTokenHintsAskTheHandlers) {
    View v({"SELECT Orders.Freight FROM Orders"});
    QStringList asked;
    // The handler receives the hovered column and row with the word under them. It may set the
    // hint text and decide whether to show it.
    v.memo.OnHintForWord = [&asked](TAdvMemo*, int x, int y, const QString& word, QString& hint, bool& show) {
        asked << QStringLiteral("word %1 %2,%3").arg(word).arg(x).arg(y);
        hint = QStringLiteral("column of ") + word;
        show = word != QLatin1String("FROM");
    };
    // Tooltip events go to the memo itself, so the viewport cell is mapped into the memo's
    // coordinates before the event is built.
    auto ask = [&v](int column) {
        const QPoint p = v.memo.viewport()->mapTo(&v.memo, v.cell(column, 0));
        QHelpEvent e(QEvent::ToolTip, p, v.memo.mapToGlobal(p));
        QApplication::sendEvent(&v.memo, &e);
    };
    // Column 16 lies inside "Freight" and column 23 inside "FROM". The reported x is the hovered
    // column, not the start of the word.
    ask(16);
    ask(23);
    EXPECT_EQ(asked, QStringList({"word Freight 16,0", "word FROM 23,0"}));
    // Without a word handler the token handler answers.
    v.memo.OnHintForWord = nullptr;
    QString token;
    v.memo.OnHintForToken = [&token](TAdvMemo*, int, int, const QString& value, QString&, bool&) {
        token = value;
    };
    ask(9);
    EXPECT_EQ(token, QStringLiteral("Orders"));
}

TEST(MemoView, ErrorPositionsPlaceTheCaretAlsoOnWrappedLines) {
    View v({"SELECT a,", "FROM t WHERE x = 1 AND y = 2 AND z = 3"});
    v.memo.SetRightMargin(12);
    v.memo.SetWordWrap(TWordWrapStyle::wwRightMargin);
    // Row 2, character 20 of the statement as the message counts them.
    v.memo.ShowErrorPosition(2, 20);
    EXPECT_EQ(v.memo.ToRecordPos(v.memo.CaretX(), v.memo.CaretY()), QPoint(19, 1));
    EXPECT_TRUE(v.memo.hasFocus());
}

// ---------------------------------------------------------------- pixels

namespace {
// Reads the pixel at a logical point, scaled by the image's device pixel ratio, so the same
// coordinates work on grabs of any density.
QColor at(const QImage& img, QPoint p) {
    return img.pixelColor(p * img.devicePixelRatio());
}
// Text is drawn antialiased: the ink of a cell is its pixel farthest from the white background,
// and it must be nearer to the expected colour than to any other colour of the palette in use.
bool cellHas(const QImage& img, const QRect& cell, const QColor& colour) {
    // Squared RGB distance, used both to find the ink and to compare it with the palette colours.
    auto dist = [](const QColor& a, const QColor& b) {
        const int dr = a.red() - b.red(), dg = a.green() - b.green(), db = a.blue() - b.blue();
        return dr * dr + dg * dg + db * db;
    };
    const QColor white(255, 255, 255);
    QColor ink = white;
    for (int y = cell.top(); y <= cell.bottom(); ++y)
        for (int x = cell.left(); x <= cell.right(); ++x) {
            const QColor c = at(img, QPoint(x, y));
            if (dist(c, white) > dist(ink, white))
                ink = c;
        }
    // Asking for white means the cell must be free of any ink.
    if (colour == white)
        return ink == white;
    const QColor palette[] = {QColor(0, 0, 0),
                              QColor(0, 128, 0),
                              QColor(0, 0, 255),
                              QColor(0, 0, 128),
                              QColor(255, 0, 255),
                              QColor(0, 128, 128),
                              white};
    // The check fails if some other palette colour is strictly nearer to the ink than the expected
    // one; a tie counts as a match.
    for (const QColor& other : palette)
        if (other != colour && dist(ink, other) < dist(ink, colour))
            return false;
    return true;
}
} // namespace

TEST(MemoViewPixels, StylerColoursSelectionAndMarginLine) {
    View v({"SELECT \"txt\" ' note", "x { c } y", "abcdefghijklmnopqrstuvwxyz"}, QSize(600, 200));
    v.memo.SetRightMargin(30);
    v.memo.CaretTo(0, 2);
    v.memo.SetSelection(3, 2, 6, 2);
    // Pending paint and layout events are processed before the grab.
    QApplication::processEvents();
    const QImage img = v.grab();
    const TMemoLayout& l = v.memo.Layout();
    struct Case {
        int column, row;
        QColor colour;
        const char* what;
    };
    const Case cases[] = {
        {1, 0, QColor(0, 128, 0), "keyword green"}, {8, 0, QColor(0, 0, 255), "string blue"},
        {15, 0, QColor(0, 0, 128), "comment navy"}, {4, 1, QColor(0, 0, 128), "block comment navy"},
        {0, 1, QColor(0, 0, 0), "plain black"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_TRUE(cellHas(img, l.Cell(c.column, c.row), c.colour));
    }
    // Selection background navy over the selected cells only.
    EXPECT_EQ(at(img, l.Cell(4, 2).topLeft() + QPoint(0, 1)), QColor(0, 0, 128));
    EXPECT_EQ(at(img, l.Cell(2, 2).topLeft() + QPoint(0, 1)), QColor(255, 255, 255));
    EXPECT_EQ(at(img, l.Cell(6, 2).topLeft() + QPoint(0, 1)), QColor(255, 255, 255));
    // The margin line: 2 pixels at the text left + 30 character widths, in 14869218.
    const int x = l.TextLeft() + 30 * l.CharWidth;
    const QColor margin(0xE2, 0xE2, 0xE2);
    EXPECT_EQ(at(img, QPoint(x, 5 * l.LineHeight)), margin);
    EXPECT_EQ(at(img, QPoint(x + 1, 5 * l.LineHeight)), margin);
    EXPECT_NE(at(img, QPoint(x + 2, 5 * l.LineHeight)), margin);
    // Without focus the selection is not drawn but stays.
    QWidget other;
    other.show();
    other.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
    QApplication::processEvents();
    const QImage unfocused = v.grab();
    EXPECT_EQ(at(unfocused, l.Cell(4, 2).topLeft() + QPoint(0, 1)), QColor(255, 255, 255));
    EXPECT_TRUE(v.memo.SelAvail());
}

TEST(MemoViewPixels, ActiveLineAndBreakpointOverridesAndTheirSelection) {
    View v({"plain line", "active line", "break line"}, QSize(500, 160));
    v.memo.ActiveLineSettings.ShowActiveLine = true;
    v.memo.SetActiveLine(1);
    v.memo.Lines().EnsureProp(2)->Breakpoint = true;
    v.memo.SetSelection(2, 1, 4, 2);
    v.memo.CaretTo(4, 2);
    QApplication::processEvents();
    const QImage img = v.grab();
    const TMemoLayout& l = v.memo.Layout();
    auto bg = [&](int column, int row) { return at(img, l.Cell(column, row).topLeft() + QPoint(0, 1)); };
    const QColor navy(0, 0, 128), yellow(255, 255, 0), red(255, 0, 0), white(255, 255, 255);
    EXPECT_EQ(bg(0, 1), navy);   // active line background
    // Column 5 of the active line lies inside the selection, and there the colours appear swapped:
    // yellow instead of navy.
    EXPECT_EQ(bg(5, 1), yellow); // selected on the active line: colours exchanged
    // Column 30 is past the end of the text, and the active line's background still reaches it.
    EXPECT_EQ(bg(30, 1), navy);  // the rest of the active line
    EXPECT_EQ(bg(2, 2), white);  // selected on the breakpoint line: its text colour as background
    EXPECT_EQ(bg(6, 2), red);    // breakpoint background
    EXPECT_EQ(bg(30, 2), red);
    EXPECT_EQ(bg(1, 0), white);
}

TEST(MemoViewPixels, ScrolledMarginMovesLeftAndGutterNumbersOnlyFirstRows) {
    View v({QString(100, QLatin1Char('x')), "b"}, QSize(600, 200));
    const TMemoLayout& l = v.memo.Layout();
    v.memo.SetRightMargin(20);
    // With the view scrolled 10 columns right, a margin at column 20 is drawn 10 character widths
    // from the text left. RightMarginX gives the same x.
    v.memo.SetLeftColumn(10);
    QApplication::processEvents();
    const QImage img = v.grab();
    const QColor margin(0xE2, 0xE2, 0xE2);
    EXPECT_EQ(at(img, QPoint(l.TextLeft() + 10 * l.CharWidth, 4 * l.LineHeight)), margin);
    EXPECT_EQ(l.RightMarginX(20, 10), l.TextLeft() + 10 * l.CharWidth);

    // A wrapped line shows one number; its second row has an empty gutter.
    v.memo.SetLines({"0123456789 0123456789 0123456789", "b"});
    v.memo.SetRightMargin(25);
    v.memo.SetWordWrap(TWordWrapStyle::wwRightMargin);
    ASSERT_EQ(v.memo.Lines().Count(), 3);
    QApplication::processEvents();
    const QImage wrapped = v.grab();
    auto gutterInk = [&](int row) {
        // The sampled area stays two pixels inside each side of the gutter, so only the number ink
        // is seen, not the gutter's edges.
        const QRect r(2, l.Row(row).top(), l.GutterWidth - 4, l.LineHeight);
        return cellHas(wrapped, r, QColor(0, 0, 0));
    };
    EXPECT_TRUE(gutterInk(0));
    EXPECT_FALSE(gutterInk(1));
    EXPECT_TRUE(gutterInk(2));
}

TEST(MemoViewPixels, GutterMarkersDrawTheirImagesAndTheApplicationMayDrawRows) {
    View v({"one", "two", "three", "four", "five"}, QSize(500, 200));
    auto solid = [](QColor c) {
        QImage img(16, 16, QImage::Format_RGB32);
        img.fill(c);
        return img;
    };
    TImageList images;
    images.Add(solid(QColor(255, 0, 255)));
    // Image 1 is teal on its left half and lime on its right half; lime is set as the marker's
    // transparent colour below.
    QImage half = solid(QColor(0, 128, 128));
    for (int y = 0; y < 16; ++y)
        for (int x = 8; x < 16; ++x)
            half.setPixelColor(x, y, QColor(0, 255, 0)); // the transparent colour
    images.Add(half);
    v.memo.MarkerImageList = &images;
    v.memo.MarkerList.ImageTransparentColor = clLime;
    v.memo.MarkerList.Markers.Add()->LineNumber = 1;
    v.memo.MarkerList.Markers.Items(0)->ImageIndex = 0;
    v.memo.Lines().EnsureProp(3)->Breakpoint = true;
    QApplication::processEvents();
    const TMemoLayout& l = v.memo.Layout();
    auto px = [&](const QImage& img, int row, int x, int y) {
        return at(img, QPoint(x, l.Row(row).top() + y));
    };
    QImage img = v.grab();
    EXPECT_EQ(px(img, 1, 1 + 4, 2 + 4), QColor(255, 0, 255)); // the marker's image at (1, 2)
    EXPECT_NE(px(img, 0, 1 + 4, 2 + 4), QColor(255, 0, 255));
    // (7, 9) in row 3, the breakpoint line, falls inside the red breakpoint dot.
    EXPECT_EQ(px(img, 3, 7, 9), QColor(255, 0, 0)); // the breakpoint's red dot

    // The default image for every marker, with its transparent colour left out.
    v.memo.MarkerList.UseDefaultMarkerImageIndex = true;
    v.memo.MarkerList.DefaultMarkerImageIndex = 1;
    v.memo.viewport()->update();
    QApplication::processEvents();
    img = v.grab();
    EXPECT_EQ(px(img, 1, 1 + 3, 2 + 4), QColor(0, 128, 128));
    EXPECT_NE(px(img, 1, 1 + 12, 2 + 4), QColor(0, 255, 0));

    // An application handler draws the rows itself, with logical line numbers under word wrap.
    v.memo.SetLines({"0123456789 0123456789 0123456789", "b", "c"});
    v.memo.SetRightMargin(25);
    v.memo.SetWordWrap(TWordWrapStyle::wwRightMargin);
    // Three logical lines become four display rows, because the first line wraps.
    ASSERT_EQ(v.memo.Lines().Count(), 4);
    std::vector<std::pair<int, QRect>> drawn;
    v.memo.OnGutterDraw = [&](TAdvMemo* memo, QPainter& canvas, int line, const QRect& rct) {
        drawn.push_back({line, rct});
        if (line == 1)
            canvas.fillRect(rct, QColor(255, 128, 0));
        else
            memo->DefaultGutterDraw(canvas, line, rct);
    };
    v.memo.viewport()->update();
    QApplication::processEvents();
    // Calls from the paint just processed are discarded, so only the calls from the grab's paint
    // are counted.
    drawn.clear();
    img = v.grab();
    ASSERT_EQ(drawn.size(), 3u);
    EXPECT_EQ(drawn[1].first, 1);
    EXPECT_EQ(drawn[1].second, QRect(0, l.Row(2).top(), l.GutterWidth - 2, l.LineHeight));
    EXPECT_EQ(px(img, 2, 10, 5), QColor(255, 128, 0));
    EXPECT_NE(px(img, 1, 10, 5), QColor(255, 128, 0));
    EXPECT_NE(px(img, 3, 10, 5), QColor(255, 128, 0));

    // A handler that throws neither escapes the paint nor fails on every repaint: its message is
    // shown once and the default drawing takes over.
    int calls = 0;
    v.memo.OnGutterDraw = [&](TAdvMemo*, QPainter&, int, const QRect&) {
        ++calls;
        throw Exception(QStringLiteral("gutter broke"));
    };
    v.memo.viewport()->update();
    // Both a processed repaint and a grab happen here, and still the handler is called once in
    // total. After the first exception the default drawing is used, and the error is shown as a
    // single prompt with the exception's text.
    QApplication::processEvents();
    img = v.grab();
    QApplication::processEvents();
    EXPECT_EQ(calls, 1);
    ASSERT_EQ(v.prompts.shown.size(), 1);
    EXPECT_EQ(v.prompts.shown[0].kind, QStringLiteral("error"));
    EXPECT_EQ(v.prompts.shown[0].text, QStringLiteral("gutter broke"));
}

TEST(MemoViewPixels, DoubleDensityPaintsCrispTextOnTheSameGrid) {
    View v({"SELECT x", "' note", QString(70, QLatin1Char(' ')) + "SELECT"}, QSize(800, 160));
    v.memo.SetRightMargin(20);
    v.memo.CaretTo(0, 1);
    QApplication::processEvents();
    // Renders the viewport into an image at twice the pixel density, filled white first, to check
    // drawing at double density.
    QImage img(v.vp()->size() * 2, QImage::Format_ARGB32_Premultiplied);
    img.setDevicePixelRatio(2);
    img.fill(Qt::white);
    v.vp()->render(&img);
    const TMemoLayout& l = v.memo.Layout();
    // Keyword cells have green ink, the space after them none; the comment is navy.
    for (int c = 0; c < 6; ++c)
        EXPECT_TRUE(cellHas(img, l.Cell(c, 0), QColor(0, 128, 0))) << c;
    // Column 6 is the space after SELECT, and it must show no ink.
    EXPECT_TRUE(cellHas(img, l.Cell(6, 0), QColor(255, 255, 255)));
    EXPECT_TRUE(cellHas(img, l.Cell(2, 1), QColor(0, 0, 128)));
    // Far along a line the glyphs still stand in their cells: advances do not drift.
    EXPECT_TRUE(cellHas(img, l.Cell(69, 2), QColor(255, 255, 255)));
    for (int c = 70; c < 76; ++c)
        EXPECT_TRUE(cellHas(img, l.Cell(c, 2), QColor(0, 128, 0))) << c;
    EXPECT_TRUE(cellHas(img, l.Cell(76, 2), QColor(255, 255, 255)));
    // Crisp: the strokes reach the full colour at device pixels, as they do at single density.
    int solid = 0;
    const QRect cell = l.Cell(0, 0);
    // Counts device pixels inside the first cell whose colour is exactly keyword green, not
    // blended by antialiasing.
    for (int y = cell.top() * 2; y < cell.bottom() * 2; ++y)
        for (int x = cell.left() * 2; x < cell.right() * 2; ++x)
            solid += img.pixelColor(x, y) == QColor(0, 128, 0);
    EXPECT_GT(solid, 8);
    // The margin line covers exactly its two pixels, four device pixels.
    const int x = l.RightMarginX(20, 0) * 2, y = 3 * l.LineHeight * 2;
    const QColor margin(0xE2, 0xE2, 0xE2);
    for (int dx = 0; dx < 4; ++dx)
        EXPECT_EQ(img.pixelColor(x + dx, y), margin) << dx;
    EXPECT_NE(img.pixelColor(x - 1, y), margin);
    EXPECT_NE(img.pixelColor(x + 4, y), margin);
}

TEST(MemoViewPixels, FlatOr3DBorderAndGutterColoursFromTheDesktop) {
    View v({"a", "b"}, QSize(300, 120));
    // Grabs the whole memo with its frame. It returns the pixel at the right edge halfway down and
    // the pixel at the bottom edge halfway across, each moved inward by inset.
    auto edge = [&](int inset) {
        const QImage img = v.memo.grab().toImage();
        return std::pair(img.pixelColor(img.width() - 1 - inset, img.height() / 2),
                         img.pixelColor(img.width() / 2, img.height() - 1 - inset));
    };
    // Flat: one pixel of BorderColor around the window.
    v.memo.SetBorderColor(clMaroon);
    // A flat border is one pixel, so the viewport starts at (1, 1).
    EXPECT_EQ(v.memo.viewport()->geometry().topLeft(), QPoint(1, 1));
    EXPECT_EQ(edge(0), std::pair(QColor(128, 0, 0), QColor(128, 0, 0)));
    // 3D: white on the bottom and right edges, light grey one pixel inside, two pixels of frame.
    v.memo.SetCtl3D(true);
    // The 3D frame is two pixels thick, which moves the viewport to (2, 2). bsNone removes the
    // frame altogether.
    EXPECT_EQ(v.memo.viewport()->geometry().topLeft(), QPoint(2, 2));
    EXPECT_EQ(edge(0), std::pair(QColor(255, 255, 255), QColor(255, 255, 255)));
    EXPECT_EQ(edge(1), std::pair(QColor(0xD0, 0xD0, 0xD0), QColor(0xD0, 0xD0, 0xD0)));
    v.memo.SetBorderStyle(TBorderStyle::bsNone);
    EXPECT_EQ(v.memo.viewport()->geometry().topLeft(), QPoint(0, 0));

    // Following the desktop: white to button face, again after every palette change.
    v.memo.Gutter.GutterColor = clRed;
    // Turning theme adaptation on replaces the gutter colours at once: white fading to button
    // face.
    v.memo.SetAutoThemeAdapt(true);
    EXPECT_EQ(v.memo.Gutter.GutterColor, clWhite);
    EXPECT_EQ(v.memo.Gutter.GutterColorTo, clBtnFace);
    v.memo.Gutter.GutterColor = clRed;
    QPalette pal = v.memo.palette();
    pal.setColor(QPalette::Button, QColor(200, 220, 240));
    // A palette change reapplies the theme colours, overriding the red set just before.
    v.memo.setPalette(pal);
    EXPECT_EQ(v.memo.Gutter.GutterColor, clWhite);
    QApplication::processEvents();
    const QImage img = v.grab();
    // x = 0 in the viewport is the left end of the gutter, which is white.
    EXPECT_EQ(img.pixelColor(0, 30), QColor(255, 255, 255));
    v.memo.SetAutoThemeAdapt(false);
    v.memo.Gutter.GutterColor = clRed;
    // With adaptation off, a palette change leaves the gutter colour as set.
    v.memo.setPalette(QPalette());
    EXPECT_EQ(v.memo.Gutter.GutterColor, clRed);
}

TEST(MemoViewPixels, CompletionListDrawsTheApplicationsKindImages) {
    View v;
    v.styler.AutoCompletion = QStringList{"SELECT"};
    // The application's list adds three entries with kinds 1, 4 and 5 next to the styler's word.
    v.memo.Completion().OnGetAutoCompletionList = [](TAdvCustomMemo*, const QString&,
                                                     QList<TCompletionEntry>& list) {
        list << TCompletionEntry{"var Total", 1} << TCompletionEntry{"method Run()", 4}
             << TCompletionEntry{"function Sum(a)", 5};
    };
    v.memo.Completion().Settings.ShowImages = true;
    const QColor colours[] = {QColor(255, 0, 255), QColor(0, 255, 255), QColor(255, 128, 0),
                              QColor(128, 0, 255), QColor(0, 160, 0)};
    TImageList images;
    for (const QColor& c : colours) {
        QImage img(16, 16, QImage::Format_RGB32);
        img.fill(c);
        images.Add(img);
    }
    // Opens the list, samples each entry whose UserRole kind is positive at (6, 6) from its
    // top-left, then closes the list with Escape.
    auto imageColours = [&] {
        QTest::keyClick(&v.memo, Qt::Key_Space, Qt::ControlModifier);
        EXPECT_TRUE(v.memo.CompletionVisible());
        QListWidget* list = v.memo.CompletionPopup()->List();
        const QImage img = list->viewport()->grab().toImage();
        std::vector<QColor> out;
        for (int row = 0; row < list->count(); ++row)
            if (list->item(row)->data(Qt::UserRole).toInt() > 0)
                out.push_back(at(img, list->visualItemRect(list->item(row)).topLeft() + QPoint(6, 6)));
        QTest::keyClick(list, Qt::Key_Escape);
        return out;
    };
    // Built in: blocks in the kind colours; with the application's list, its images by kind.
    EXPECT_EQ(imageColours(), (std::vector<QColor>{QColor(0, 0, 255), QColor(0, 0, 128), QColor(0, 0, 128)}));
    v.memo.AutoCompletionListImages = &images;
    EXPECT_EQ(imageColours(), (std::vector<QColor>{colours[0], colours[4], colours[3]}));
}

TEST(MemoViewPixels, ProportionalFontBecomesFixedSysOnTheGrid) {
    View v({"iiii", "WWWW"});
    QFont proportional(QStringLiteral("DejaVu Sans"));
    proportional.setPixelSize(13);
    // A proportional font is replaced by a fixed-pitch family, so that text stays on the grid.
    v.memo.SetFont(proportional);
    EXPECT_EQ(v.memo.Font().family(), QStringLiteral("FixedSys"));
    const QFontMetrics fm(v.memo.Font());
    // Four thin and four wide letters have the same advance only in a fixed-pitch font.
    EXPECT_EQ(fm.horizontalAdvance(QStringLiteral("iiii")), fm.horizontalAdvance(QStringLiteral("WWWW")));
}

#include "test_view.moc"
