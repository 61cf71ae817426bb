// Long wrapped lines edited in place, pasting many lines, selections and hit tests on wrapped rows.
#include "MemoTestUtil.h"

#include <QRandomGenerator>
#include <gtest/gtest.h>

namespace {

QString words(int count, quint32 seed) {
    QRandomGenerator rng(seed);
    QString out;
    for (int i = 0; i < count; ++i) {
        const int len = 1 + rng.bounded(12);
        for (int k = 0; k < len; ++k)
            out += QChar('a' + rng.bounded(26));
        out += QLatin1Char(' ');
    }
    return out;
}

QStringList rows(const TAdvCustomMemo& memo) {
    return memo.Lines().ToStringList();
}

} // namespace

// Cutting only the rows around an edit must give the rows that cutting the whole line gives.
TEST(WrapEdit, RowsAfterEachEditMatchAWholeLineCut) {
    for (const int width : {7, 20, 33}) {
        SCOPED_TRACE(width);
        TestMemo memo({"first", words(300, width), "last"});
        memo.SetRightMargin(width);
        memo.SetWordWrap(TWordWrapStyle::wwRightMargin);
        QRandomGenerator rng(42 + width);
        for (int step = 0; step < 400; ++step) {
            // A random place inside the long line.
            const int first = 1, last = memo.Lines().Count() - 2;
            const int row = first + rng.bounded(last - first + 1);
            memo.CaretTo(rng.bounded(static_cast<int>(memo.Lines().Get(row).size()) + 1), row);
            const int action = rng.bounded(10);
            if (action < 5)
                TypeKeys(memo, QString(QChar(action == 0 ? ' ' : 'a' + rng.bounded(26))));
            else if (action < 8)
                TypeKeys(memo, "{Back}");
            else
                TypeKeys(memo, "{Del}");
            const QStringList whole = memo.Lines().WholeText().split(QStringLiteral("\r\n"));
            ASSERT_EQ(whole.size(), 4) << step;
            QStringList expected{whole[0]};
            expected << TAdvCustomMemo::WrapText(whole[1], width) << whole[2];
            ASSERT_EQ(rows(memo), expected) << "step " << step;
            qsizetype longest = 0;
            for (const QString& r : expected)
                longest = std::max(longest, r.size());
            ASSERT_EQ(memo.Lines().MaxLength(), longest) << "step " << step;
            // Only the first row of the line starts it.
            for (int k = 1; k < memo.Lines().Count() - 1; ++k)
                ASSERT_EQ(memo.Lines().IsContinuation(k), k > 1) << step;
        }
    }
}

TEST(WrapEdit, CaretFollowsTheTypedTextAcrossRowEnds) {
    TestMemo memo({words(200, 7)});
    memo.SetRightMargin(15);
    memo.SetWordWrap(TWordWrapStyle::wwRightMargin);
    const QString original = memo.Lines().WholeText();
    memo.CaretTo(3, 10);
    const QPoint record = memo.ToRecordPos(3, 10);
    TypeKeys(memo, "xyzxyzxyzxyzxyzxyz");
    // The caret stands after what was typed, wherever the rows now end.
    const QPoint now = memo.ToRecordPos(memo.CaretX(), memo.CaretY());
    EXPECT_EQ(now, QPoint(record.x() + 18, 0));
    EXPECT_EQ(memo.Lines().WholeText(), QString(original).insert(record.x(), "xyzxyzxyzxyzxyzxyz"));
}

TEST(Paste, ManyLinesGoInAtOnceWithBookmarksAndUndo) {
    TestMemo memo({"head", "tail"});
    memo.SetBookmark(1, 1);
    QStringList block;
    for (int i = 0; i < 5000; ++i)
        block << QStringLiteral("row %1").arg(i);
    memo.CaretTo(2, 0);
    memo.InsertText(block.join("\r\n"));
    const QStringList text = memo.Text();
    ASSERT_EQ(text.size(), 5001);
    EXPECT_EQ(text.first(), QStringLiteral("herow 0"));
    EXPECT_EQ(text[4999], QStringLiteral("row 4999ad"));
    EXPECT_EQ(text.last(), QStringLiteral("tail"));
    EXPECT_EQ(memo.Bookmark(1), 5000);
    EXPECT_EQ(memo.Caret(), QPoint(8, 4999));
    EXPECT_EQ(memo.Lines().MaxLength(), 10);
    memo.Undo();
    EXPECT_EQ(memo.Text(), QStringList({"head", "tail"}));
}

TEST(Paste, InsertTextEndsAlikeWithAndWithoutWrap) {
    for (const bool wrap : {false, true}) {
        SCOPED_TRACE(wrap);
        TestMemo memo({"one two three four five six seven"});
        if (wrap) {
            memo.SetRightMargin(10);
            memo.SetWordWrap(TWordWrapStyle::wwRightMargin);
        }
        memo.CaretTo(4, 0);
        memo.InsertText("new ");
        EXPECT_EQ(memo.Lines().WholeText(), QStringLiteral("one new two three four five six seven\r\n"));
        EXPECT_FALSE(memo.SelAvail());
        EXPECT_EQ(memo.ToRecordPos(memo.CaretX(), memo.CaretY()), QPoint(8, 0));
    }
}

TEST(Selection, EndsPastAWrappedRowStopAtItsEnd) {
    TestMemo memo({"aaaa bbbb cccc dddd"});
    memo.SetRightMargin(10);
    memo.SetWordWrap(TWordWrapStyle::wwRightMargin);
    ASSERT_GT(memo.Lines().Count(), 1);
    const int rowEnd = static_cast<int>(memo.Lines().Get(0).size());
    memo.SetSelection(2, 0, 40, 0);
    EXPECT_EQ(memo.SelEndX(), rowEnd);
    memo.SetSelection(1, 0, 3, 50);
    EXPECT_EQ(memo.SelEndY(), memo.Lines().Count() - 1);
    // Deleting such a selection and undoing it gives the text back, without padded spaces.
    memo.SetSelection(rowEnd + 20, 0, 2, 0);
    memo.ClearSelection();
    memo.Undo();
    EXPECT_EQ(memo.Lines().WholeText(), QStringLiteral("aaaa bbbb cccc dddd\r\n"));
}

TEST(HitTest, CellsMapToTextPositions) {
    TestMemo memo({"short", "0123456789 0123456789", "end"});
    memo.SetRightMargin(12);
    memo.SetWordWrap(TWordWrapStyle::wwRightMargin);
    ASSERT_EQ(memo.Lines().Count(), 4); // "0123456789 " continues on the next row
    struct Case {
        int column, row;
        QPoint pos;
    };
    const Case cases[] = {
        {2, 0, {2, 0}},   {9, 0, {9, 0}},   // past a whole line's end: the column (AutoExpand)
        {30, 1, {11, 1}},                   // past a row that continues: its end
        {3, 2, {3, 2}},   {-4, -2, {0, 0}}, // negative parts count as 0
        {1, 40, {1, 3}},                    // below the text: the last line
    };
    for (const Case& c : cases)
        EXPECT_EQ(memo.CellToPos(c.column, c.row), c.pos) << c.column << "," << c.row;
    memo.AutoExpand = false;
    EXPECT_EQ(memo.CellToPos(9, 0), QPoint(5, 0));
}
