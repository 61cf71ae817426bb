/*
 * Measures whole characters and grid cells on a UTF-16 line. Code units below U+0300 take fast
 * paths as one cell and one character each. Elsewhere QTextBoundaryFinder finds grapheme
 * boundaries within a small window of non-plain text, and regional indicators are paired into
 * flags by counting them. Widths come from a sorted table of wide ranges plus Unicode categories.
 * ColumnOf and IndexAtColumn step over runs of plain characters in bulk and over other characters
 * one cluster at a time.
 */
#include "editor/TMemoCells.h"

#include <QChar>
#include <QTextBoundaryFinder>
#include <algorithm>
#include <cstring>
#include <iterator>

namespace {

// Below this every character is one cell wide and a whole character by itself (Latin scripts
// before the combining diacritics), CR LF aside, which lines never hold.
constexpr char16_t kPlain = 0x0300;

// Both bounds are inclusive.
struct Range {
    char32_t first, last;
};

// East Asian wide and full-width characters and the emoji shown as pictures.
constexpr Range kWide[] = {
    {0x1100, 0x115F},   {0x231A, 0x231B},   {0x2329, 0x232A},   {0x23E9, 0x23EC},   {0x23F0, 0x23F0},
    {0x23F3, 0x23F3},   {0x25FD, 0x25FE},   {0x2614, 0x2615},   {0x2648, 0x2653},   {0x267F, 0x267F},
    {0x2693, 0x2693},   {0x26A1, 0x26A1},   {0x26AA, 0x26AB},   {0x26BD, 0x26BE},   {0x26C4, 0x26C5},
    {0x26CE, 0x26CE},   {0x26D4, 0x26D4},   {0x26EA, 0x26EA},   {0x26F2, 0x26F3},   {0x26F5, 0x26F5},
    {0x26FA, 0x26FA},   {0x26FD, 0x26FD},   {0x2705, 0x2705},   {0x270A, 0x270B},   {0x2728, 0x2728},
    {0x274C, 0x274C},   {0x274E, 0x274E},   {0x2753, 0x2755},   {0x2757, 0x2757},   {0x2795, 0x2797},
    {0x27B0, 0x27B0},   {0x27BF, 0x27BF},   {0x2B1B, 0x2B1C},   {0x2B50, 0x2B50},   {0x2B55, 0x2B55},
    {0x2E80, 0x303E},   {0x3041, 0x33FF},   {0x3400, 0x4DBF},   {0x4E00, 0x9FFF},   {0xA000, 0xA4CF},
    {0xA960, 0xA97F},   {0xAC00, 0xD7A3},   {0xF900, 0xFAFF},   {0xFE10, 0xFE19},   {0xFE30, 0xFE6F},
    {0xFF00, 0xFF60},   {0xFFE0, 0xFFE6},   {0x16FE0, 0x16FE4}, {0x17000, 0x18CFF}, {0x1B000, 0x1B2FF},
    {0x1F004, 0x1F004}, {0x1F0CF, 0x1F0CF}, {0x1F18E, 0x1F18E}, {0x1F191, 0x1F19A}, {0x1F1E6, 0x1F1FF},
    {0x1F200, 0x1F251}, {0x1F300, 0x1F320}, {0x1F32D, 0x1F335}, {0x1F337, 0x1F37C}, {0x1F37E, 0x1F393},
    {0x1F3A0, 0x1F3CA}, {0x1F3CF, 0x1F3D3}, {0x1F3E0, 0x1F3F0}, {0x1F3F4, 0x1F3F4}, {0x1F3F8, 0x1F43E},
    {0x1F440, 0x1F440}, {0x1F442, 0x1F4FC}, {0x1F4FF, 0x1F53D}, {0x1F54B, 0x1F54E}, {0x1F550, 0x1F567},
    {0x1F57A, 0x1F57A}, {0x1F595, 0x1F596}, {0x1F5A4, 0x1F5A4}, {0x1F5FB, 0x1F64F}, {0x1F680, 0x1F6C5},
    {0x1F6CC, 0x1F6CC}, {0x1F6D0, 0x1F6D2}, {0x1F6D5, 0x1F6D7}, {0x1F6DC, 0x1F6DF}, {0x1F6EB, 0x1F6EC},
    {0x1F6F4, 0x1F6FC}, {0x1F7E0, 0x1F7EB}, {0x1F7F0, 0x1F7F0}, {0x1F90C, 0x1F93A}, {0x1F93C, 0x1F945},
    {0x1F947, 0x1F9FF}, {0x1FA70, 0x1FAFF}, {0x20000, 0x2FFFD}, {0x30000, 0x3FFFD},
};

// Needs kWide sorted by first with no overlaps. Example: U+3042: the first range starting above it
// is the one at 0x3400, the one before it is {0x3041, 0x33FF}, and 0x3042 <= 0x33FF, so it is
// wide.
bool isWide(char32_t ucs) {
    const auto it = std::upper_bound(std::begin(kWide), std::end(kWide), ucs,
                                     [](char32_t c, const Range& r) { return c < r.first; });
    return it != std::begin(kWide) && ucs <= std::prev(it)->last;
}

// A lone surrogate is returned as its own value, one unit long.
char32_t codePointAt(QStringView text, int i, int* units) {
    const QChar c = text[i];
    if (c.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
        *units = 2;
        return QChar::surrogateToUcs4(c, text[i + 1]);
    }
    *units = 1;
    return c.unicode();
}

// Grapheme boundaries asked of Qt within a window around `index` that starts and ends where a
// plain character stands: every such place is a boundary, so the window sees what the line does.
struct Window {
    int start, end;
};

// Example: in "cafe" + U+0301 + "x", index 4 (the accent) moves start back to 3 ('e') and leaves
// end at 5 ('x'), so Qt sees "e" + U+0301. An index at or past the end is clamped to the last
// character.
Window windowAround(QStringView text, int index) {
    const int n = static_cast<int>(text.size());
    int start = std::min(index, n - 1);
    while (start > 0 && text[start].unicode() >= kPlain)
        --start;
    int end = std::max(index + 1, start + 1);
    while (end < n && text[end].unicode() >= kPlain)
        ++end;
    return {start, end};
}

// The first index in [from, to) whose character is not plain, or `to`. Four characters a step while
// they are all below U+0100, the common case of long SQL lines.
int plainUntil(QStringView text, int from, int to) {
    // kHigh keeps the high byte of each of four 16-bit units; any set bit means a unit of U+0100
    // or more, which ends the bulk steps. The last loop then takes units up to U+02FF one at a
    // time.
    const char16_t* p = reinterpret_cast<const char16_t*>(text.utf16());
    int i = from;
    constexpr quint64 kHigh = 0xFF00FF00FF00FF00ull;
    while (i + 16 <= to) {
        quint64 w[4];
        std::memcpy(w, p + i, sizeof w);
        if ((w[0] | w[1] | w[2] | w[3]) & kHigh)
            break;
        i += 16;
    }
    while (i + 4 <= to) {
        quint64 word;
        std::memcpy(&word, p + i, sizeof word);
        if (word & kHigh)
            break;
        i += 4;
    }
    while (i < to && p[i] < kPlain)
        ++i;
    return i;
}

// Regional indicators pair into flags; the boundary finder here breaks between them, so they are
// paired by counting the indicators before.
bool isIndicator(QStringView text, int i) {
    // Only a full surrogate pair at i and i + 1 in U+1F1E6..U+1F1FF counts; a negative i gives
    // false.
    if (i < 0 || i + 1 >= text.size() || !text[i].isHighSurrogate() || !text[i + 1].isLowSurrogate())
        return false;
    const char32_t ucs = QChar::surrogateToUcs4(text[i], text[i + 1]);
    return ucs >= 0x1F1E6 && ucs <= 0x1F1FF;
}

// Counts the indicators standing back to back just before i, two units each; an even count means i
// starts a new flag.
int indicatorsBefore(QStringView text, int i) {
    int count = 0;
    while (isIndicator(text, i - 2)) {
        ++count;
        i -= 2;
    }
    return count;
}

} // namespace

namespace MemoCells {

int CodePointWidth(char32_t ucs) {
    // NUL takes no cell, and every other unit below U+0300 takes one.
    if (ucs < kPlain)
        return ucs == 0 ? 0 : 1;
    if (ucs == 0x200B || ucs == 0x200C || ucs == 0x200D || ucs == 0x2060 || ucs == 0xFEFF)
        return 0;
    if (ucs >= 0x1160 && ucs <= 0x11FF) // Hangul vowels and finals joining the syllable
        return 0;
    // Non-spacing and enclosing marks and format characters take no cell; anything else not in
    // kWide takes one.
    switch (QChar::category(ucs)) {
    case QChar::Mark_NonSpacing:
    case QChar::Mark_Enclosing:
    case QChar::Other_Format:
        return 0;
    default:
        break;
    }
    return isWide(ucs) ? 2 : 1;
}

// The widest code point decides, clamped to 1..2. Example: "e" + U+0301 gives max(1, 0) = 1; a
// one-cell symbol followed by U+FE0F gives 2.
int ClusterWidth(QStringView text, int from, int to) {
    int width = 0;
    for (int i = from; i < to;) {
        int units = 1;
        const char32_t ucs = codePointAt(text, i, &units);
        // Emoji presentation turns the character before into a picture.
        width = std::max(width, ucs == 0xFE0F ? 2 : CodePointWidth(ucs));
        i += units;
    }
    return std::clamp(width, 1, 2);
}

int NextCluster(QStringView text, int index) {
    const int n = static_cast<int>(text.size());
    if (index < 0)
        return 0;
    // The last unit and anything past the end step by one unit.
    if (index >= n - 1)
        return index + 1;
    if (text[index].unicode() < kPlain && text[index + 1].unicode() < kPlain)
        return index + 1;
    const Window w = windowAround(text, index);
    const QString part = text.mid(w.start, w.end - w.start).toString();
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, part);
    finder.setPosition(index - w.start);
    const qsizetype found = finder.toNextBoundary();
    // A boundary the finder does not report falls at the window's end.
    const int next = found < 0 ? w.end : w.start + static_cast<int>(found);
    // Example: indicators at 0, 2, 4 and 6: from 0 the finder stops at 2, no indicators come
    // before, so 4 is returned. From 4, two come before (even), so 8 is returned.
    if (next == index + 2 && isIndicator(text, index) && isIndicator(text, next) &&
        indicatorsBefore(text, index) % 2 == 0)
        return next + 2; // a flag: two indicators
    return next;
}

int PrevCluster(QStringView text, int index) {
    const int n = static_cast<int>(text.size());
    if (index <= 0)
        return 0;
    // Past the end, each step back is one blank cell.
    if (index > n)
        return index - 1;
    if (text[index - 1].unicode() < kPlain && (index == n || text[index].unicode() < kPlain))
        return index - 1;
    const Window w = windowAround(text, index - 1);
    const QString part = text.mid(w.start, w.end - w.start).toString();
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, part);
    finder.setPosition(index - w.start);
    const qsizetype found = finder.toPreviousBoundary();
    const int prev = found < 0 ? w.start : w.start + static_cast<int>(found);
    // Example: indicators at 0, 2, 4 and 6 and index 8: the finder gives 6, three indicators stand
    // before it (odd), so 6 is a flag's second half and 4 is returned.
    if (prev == index - 2 && isIndicator(text, prev) && indicatorsBefore(text, prev) % 2 == 1)
        return prev - 2; // the second indicator of a flag
    return prev;
}

bool AtClusterBoundary(QStringView text, int index) {
    const int n = static_cast<int>(text.size());
    if (index <= 0 || index >= n)
        return true;
    // Between two indicators it is a boundary only after an even count. With indicators at 0, 2, 4
    // and 6, index 4 gives true and index 2 gives false.
    if (isIndicator(text, index) && isIndicator(text, index - 2))
        return indicatorsBefore(text, index) % 2 == 0;
    if (text[index].unicode() < kPlain && text[index - 1].unicode() < kPlain)
        return true;
    const Window w = windowAround(text, index);
    const QString part = text.mid(w.start, w.end - w.start).toString();
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, part);
    finder.setPosition(index - w.start);
    return finder.isAtBoundary();
}

// From inside a character, PrevCluster lands on that character's start.
int ClusterStart(QStringView text, int index) {
    if (AtClusterBoundary(text, index))
        return index;
    return PrevCluster(text, index);
}

int PlainPrefix(QStringView text) {
    const int n = static_cast<int>(text.size());
    return plainUntil(text, 0, n);
}

bool IsPlainGrid(QStringView text) {
    const int n = static_cast<int>(text.size());
    return plainUntil(text, 0, n) == n;
}

// Example: "e" + U+0301 + "x", index 3: the plain run stops at the accent, steps back so 'e' joins
// it, and the cluster [0, 2) adds 1. Then 'x' adds 1, giving column 2. An index past the end adds
// one column per extra position.
int ColumnOf(QStringView text, int index) {
    const int n = static_cast<int>(text.size());
    const int end = std::min(index, n);
    int column = 0;
    int i = 0;
    while (i < end) {
        // Plain characters a cell each; the last one before another may start a whole character.
        int k = plainUntil(text, i, end);
        // The plain character just before a non-plain one may start a whole character with it, so
        // it is left for the cluster step; k <= end keeps this to runs that reach the asked index.
        if (k < n && k > i && k < end + 1 && text[k].unicode() >= kPlain)
            --k;
        if (k > i) {
            column += k - i;
            i = k;
            continue;
        }
        const int next = NextCluster(text, i);
        if (next > end)
            break; // inside a character: its start's column
        column += ClusterWidth(text, i, next);
        i = next;
    }
    return column + std::max(0, index - n);
}

// Example: a two-cell character then "x", column 1: no plain run fits, the first cluster spans
// columns 0..1 and covers 1, so 0 is returned with startColumn 0.
int IndexAtColumn(QStringView text, int column, int* startColumn) {
    const int n = static_cast<int>(text.size());
    int col = 0;
    int i = 0;
    while (i < n && col < column) {
        // The plain run is bounded by the columns still wanted, so it stops on the target column.
        int k = plainUntil(text, i, std::min(n, i + (column - col)));
        if (k < n && k > i && text[k].unicode() >= kPlain)
            --k;
        if (k > i) {
            col += k - i;
            i = k;
            continue;
        }
        const int next = NextCluster(text, i);
        const int width = ClusterWidth(text, i, next);
        if (column < col + width)
            break;
        col += width;
        i = next;
    }
    if (i >= n) {
        // Past the text's cells the start column is the asked column itself.
        if (startColumn)
            *startColumn = std::max(column, col);
        return n + std::max(0, column - col);
    }
    if (startColumn)
        *startColumn = col;
    return i;
}

// Ties go to the later character. Example: a two-cell character at columns 4..5, asked column 5:
// its start is 1 away and the next character (column 6) is 1 away, so the next one wins.
int NearestIndexAtColumn(QStringView text, int column) {
    const int at = IndexAtColumn(text, column);
    if (at >= text.size())
        return at;
    const int start = ColumnOf(text, at);
    if (start == column)
        return at;
    const int next = NextCluster(text, at);
    return column - start >= ColumnOf(text, next) - column ? next : at;
}

} // namespace MemoCells
