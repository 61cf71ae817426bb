// The check list's text is read in one pass over its cut points: the same checks as weighing every
// pair of cut points, on random lists whose items hold delimiters, end characters and letter case.
#include "widgets/TatCheckListEdit.h"

#include <QRandomGenerator>
#include <gtest/gtest.h>

namespace {

// Every pair of cut points weighed: the plain statement of what the text means.
QList<bool> byAllPairs(const QStringList& items, const QString& text, QChar start, QChar end,
                       QChar delimiter) {
    // One flag per item, all false; this is what comes back for an empty body.
    QList<bool> checks(items.size(), false);
    QString body = text;
    // At most one start character and one end character are stripped, each only if present.
    if (body.startsWith(start))
        body.remove(0, 1);
    if (body.endsWith(end))
        body.chop(1);
    if (body.isEmpty())
        return checks;
    // Letter case is ignored, and the first equal item wins, so of "a" and "A" the earlier one is
    // checked.
    auto itemOf = [&](const QString& part) {
        for (int i = 0; i < items.size(); ++i)
            if (items[i].compare(part, Qt::CaseInsensitive) == 0)
                return i;
        return -1;
    };
    // Cut -1 stands before the first character, then each delimiter, then body.size() after the
    // last character; a part runs from cuts[k] + 1 up to cuts[j].
    QList<qsizetype> cuts{-1};
    for (qsizetype i = 0; i < body.size(); ++i)
        if (body[i] == delimiter)
            cuts << i;
    cuts << body.size();
    const int n = int(cuts.size());
    // best[k] is the most characters that known items can cover from cut k to the end; best[n - 1]
    // stays 0.
    QList<qsizetype> best(n, 0);
    QList<int> next(n, n - 1), match(n, -1);
    for (int k = n - 2; k >= 0; --k) {
        best[k] = -1;
        for (int j = k + 1; j < n; ++j) {
            const qsizetype from = cuts[k] + 1;
            const int item = itemOf(body.mid(from, cuts[j] - from));
            // A known part scores its length plus one for its delimiter, and an unknown part
            // scores 0. For items "a,b" and "x" in "a,b,x", the cuts are -1, 1, 3, 5, and from cut
            // 0 the part "a,b" scores 4 plus 2 for "x", making 6.
            const qsizetype score = (item >= 0 ? cuts[j] - from + 1 : 0) + best[j];
            // The comparison is strict, so on a tie the earliest j found is kept.
            if (score > best[k]) {
                best[k] = score;
                next[k] = j;
                match[k] = item;
            }
        }
    }
    // Follows next from cut 0 to the end, checking each item matched along that path.
    for (int k = 0; k < n - 1; k = next[k])
        if (match[k] >= 0)
            checks[match[k]] = true;
    return checks;
}

} // namespace

TEST(CheckListParse, SameChecksAsWeighingEveryPairOfCuts) {
    // The fixed seed makes all 400 rounds the same on every run.
    QRandomGenerator random(30);
    // The pieces differ only in case ("a", "A"), hold a space, or hold the end character, so items
    // test those cases.
    const QStringList pieces{"a", "b", "A", "ab", "x y", "]", "c]d"};
    for (int round = 0; round < 400; ++round) {
        QStringList items;
        const int count = 1 + int(random.bounded(6));
        for (int i = 0; i < count; ++i) {
            QString item = pieces[int(random.bounded(pieces.size()))];
            // Some items hold the delimiter once or twice.
            for (int d = int(random.bounded(3)); d > 0 && random.bounded(2) == 0; --d)
                item += QLatin1Char(',') + pieces[int(random.bounded(pieces.size()))];
            items << item;
        }
        QStringList parts;
        for (int p = int(random.bounded(7)); p > 0; --p)
            parts << (random.bounded(4) == 0 ? QStringLiteral("zz")
                                             : items[int(random.bounded(items.size()))]);
        const QString text = QLatin1Char('[') + parts.join(QLatin1Char(',')) + QLatin1Char(']');
        SCOPED_TRACE(text.toStdString() + " in " + items.join(QLatin1Char('|')).toStdString());
        EXPECT_EQ(CheckListFromText(items, text, '[', ']', ','), byAllPairs(items, text, '[', ']', ','));
    }
}

TEST(CheckListParse, ThousandsOfItemsAndAPartMapper) {
    QStringList items;
    for (int i = 0; i < 3000; ++i)
        items << QStringLiteral("Field%1").arg(i);
    QStringList parts;
    for (int i = 0; i < 3000; i += 3)
        parts << QStringLiteral("\"field%1\"").arg(i);
    const auto unquote = [](const QString& part) { return part.mid(1, part.size() - 2); };
    const QList<bool> checks = CheckListFromText(
        items, QLatin1Char('[') + parts.join(QLatin1Char(',')) + QLatin1Char(']'), '[', ']', ',', unquote);
    for (int i = 0; i < 3000; ++i)
        ASSERT_EQ(checks[i], i % 3 == 0) << i;
}
