/*
 * Stores an editor's lines, each with an optional property record that holds a user object and a
 * cached parse state. When an owner is set, most public mutators hand the edit to its Store*
 * methods, while the Raw* methods change the vector directly. The Raw* methods keep three derived
 * structures current: a histogram of line lengths for the longest line, a lazily extended map from
 * rows to lines, and an edit summary in cache_. LineStartState reads that summary to judge which
 * cached parse states can still be trusted.
 */
#include "editor/TAdvMemoStrings.h"

#include "editor/TMemoDocumentOwner.h"
#include "editor/TMemoSyntax.h"
#include "platform/Exception.h"

#include <QFile>
#include <QIODevice>
#include <QStringConverter>
#include <QStringDecoder>
#include <QStringEncoder>
#include <algorithm>
#include <climits>
#include <cstring>

TAdvMemoStrings::Line& TAdvMemoStrings::at(int i) {
    if (i < 0 || i >= Count())
        throw EListError(QStringLiteral("List index out of bounds (%1)").arg(i));
    return lines_[static_cast<size_t>(i)];
}

const QString& TAdvMemoStrings::Get(int i) const {
    return at(i).text;
}

void TAdvMemoStrings::Put(int i, const QString& s) {
    at(i);
    if (owner_) {
        owner_->StorePut(i, s);
        return;
    }
    RawPut(i, s);
    Changed();
}

QVariant TAdvMemoStrings::GetObject(int i) const {
    const TLineProp* p = Prop(i);
    return p ? p->UserObject : QVariant();
}

void TAdvMemoStrings::PutObject(int i, const QVariant& object) {
    if (i < 0 || i >= Count())
        return;
    EnsureProp(i)->UserObject = object;
}

int TAdvMemoStrings::Add(const QString& s) {
    // Without an owner the text becomes one line as given, breaks included. With an owner, tabs
    // are expanded, LF is removed and the text is split at CR, so "a\r\nb" adds the lines "a" and
    // "b". The result is the index of the last line added.
    if (!owner_) {
        RawInsert(Count(), s);
        Changed();
        return Count() - 1;
    }
    QString text = ExpandTabs(s);
    text.remove(QLatin1Char('\n'));
    for (const QString& piece : text.split(QLatin1Char('\r')))
        RawInsert(Count(), piece);
    Changed();
    return Count() - 1;
}

int TAdvMemoStrings::AddObject(const QString& s, const QVariant& object) {
    auto prop = std::make_unique<TLineProp>();
    prop->UserObject = object;
    // Inserted directly even when an owner is set, and not split at line breaks.
    RawInsert(Count(), ExpandTabs(s), std::move(prop));
    Changed();
    return Count() - 1;
}

void TAdvMemoStrings::Insert(int i, const QString& s) {
    if (i < 0 || i > Count())
        throw EListError(QStringLiteral("List index out of bounds (%1)").arg(i));
    if (owner_) {
        owner_->StoreInsert(i, s);
        return;
    }
    RawInsert(i, s);
    Changed();
}

void TAdvMemoStrings::Delete(int i) {
    if (i < 0 || i >= Count())
        return;
    // With deleteGuard_ set, the owner is bypassed and the line is removed here.
    if (owner_ && !deleteGuard_) {
        owner_->StoreDelete(i);
        return;
    }
    RawDelete(i);
    Changed();
}

void TAdvMemoStrings::Clear() {
    if (owner_) {
        owner_->StoreClear();
        return;
    }
    RawClear();
    Changed();
}

void TAdvMemoStrings::AddStrings(const QStringList& list) {
    for (const QString& s : list)
        RawInsert(Count(), ExpandTabs(s));
    Changed();
}

void TAdvMemoStrings::Assign(const QStringList& list) {
    // Every line starts without a property record, so user objects and cached parse states are
    // dropped.
    std::vector<Line> lines;
    lines.reserve(static_cast<size_t>(list.size()));
    for (const QString& s : list)
        lines.push_back({s, nullptr});
    replaceAll(std::move(lines), false);
}

void TAdvMemoStrings::replaceAll(std::vector<Line>&& lines, bool loading) {
    if (owner_) {
        owner_->StoreReplaceAll(std::move(lines), loading);
        return;
    }
    RawAssign(std::move(lines));
    Changed();
}

QStringList TAdvMemoStrings::ToStringList() const {
    QStringList out;
    out.reserve(Count());
    for (const Line& line : lines_)
        out << line.text;
    return out;
}

QString TAdvMemoStrings::Text() const {
    QString out;
    qsizetype size = 0;
    // Every line, the last one included, is followed by CR LF, so the size is counted first with
    // two extra characters per line. An empty list gives an empty string.
    for (const Line& line : lines_)
        size += line.text.size() + 2;
    out.reserve(size);
    for (const Line& line : lines_) {
        out += line.text;
        out += QLatin1String("\r\n");
    }
    return out;
}

void TAdvMemoStrings::SetText(const QString& text) {
    Assign(SplitLines(text));
}

namespace {

// Calls piece(start, length) for every line of a text held as code units of type Char: lines end
// at CR LF, CR or LF; a final line break ends the last line and does not start an empty one.
template <typename Char, typename Find, typename Piece>
void forEachLine(const Char* data, qsizetype n, Find find, Piece piece) {
    qsizetype start = 0;
    // A search is repeated only when its last hit has fallen behind start, so each kind of break
    // is searched for once rather than once per line.
    qsizetype lf = -2, cr = -2; // next LF and CR at or after start; -1 when none is left
    while (start < n) {
        if (lf != -1 && lf < start)
            lf = find(start, Char('\n'));
        if (cr != -1 && cr < start)
            cr = find(start, Char('\r'));
        // The nearer break ends the line, or the end of the text when neither break is left.
        // Tracing "a\r\nb": LF is at 2 and CR at 1, so stop is 1 and "a" is passed; the LF after
        // that CR moves start to 3, both searches then give -1, and "b" runs to the end.
        const qsizetype stop = lf < 0 ? (cr < 0 ? n : cr) : (cr < 0 ? lf : std::min(lf, cr));
        if (!piece(start, stop - start))
            return;
        start = stop + 1;
        if (stop == cr && stop + 1 < n && data[stop + 1] == Char('\n'))
            ++start;
    }
}

bool isAscii(const char* p, qsizetype n) {
    // ORs the bytes together eight at a time and then singly; any set high bit marks a non-ASCII
    // byte. An empty run counts as ASCII.
    quint64 bits = 0;
    qsizetype i = 0;
    for (; i + 8 <= n; i += 8) {
        quint64 word;
        std::memcpy(&word, p + i, 8);
        bits |= word;
    }
    for (; i < n; ++i)
        bits |= static_cast<unsigned char>(p[i]);
    return (bits & 0x8080808080808080ull) == 0;
}

} // namespace

QStringList TAdvMemoStrings::SplitLines(const QString& text) {
    QStringList lines;
    forEachLine(
        text.constData(), text.size(), [&text](qsizetype from, QChar c) { return text.indexOf(c, from); },
        [&](qsizetype start, qsizetype length) {
            lines << text.mid(start, length);
            return true;
        });
    return lines;
}

bool TAdvMemoStrings::splitUtf8(QByteArrayView bytes, std::vector<Line>& out) {
    // A UTF-8 byte order mark is skipped. Any other encoding that Qt recognises from the data
    // makes this return false, so the caller decodes the whole text instead.
    if (bytes.startsWith("\xEF\xBB\xBF"))
        bytes = bytes.sliced(3);
    else if (QStringConverter::encodingForData(bytes))
        return false; // a mark of another encoding
    // Each line is decoded on its own: no copy of the whole text is made and cut up again.
    const char* data = bytes.data();
    const qsizetype n = bytes.size();
    // Only LF is counted, so lines ended by a lone CR are not reserved for.
    size_t breaks = 0;
    for (const char* p = data;
         (p = static_cast<const char*>(std::memchr(p, '\n', static_cast<size_t>(data + n - p)))); ++p)
        ++breaks;
    out.reserve(breaks + 1);
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    bool valid = true;
    forEachLine(
        data, n,
        [data, n](qsizetype from, char c) -> qsizetype {
            const void* hit = std::memchr(data + from, c, static_cast<size_t>(n - from));
            return hit ? static_cast<const char*>(hit) - data : -1;
        },
        [&](qsizetype start, qsizetype length) {
            const char* line = data + start;
            QString text;
            // Pure ASCII decodes the same under Latin-1, which avoids the UTF-8 decoder.
            if (isAscii(line, length)) {
                text = QString::fromLatin1(line, length);
            } else {
                text = utf8.decode(QByteArrayView(line, length));
                // An invalid sequence stops the walk and makes the whole call fail. Lines already
                // pushed stay in out for the caller to discard.
                if (utf8.hasError())
                    return valid = false;
            }
            out.push_back({std::move(text), nullptr});
            return true;
        });
    return valid;
}

QStringList TAdvMemoStrings::SplitBreaks(const QString& text) {
    // Unlike SplitLines, a piece always follows the last break. So "a\n" gives "a" and an empty
    // piece, and an empty text gives one empty piece.
    QStringList pieces;
    qsizetype start = 0;
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = text[i];
        if (c == QLatin1Char('\r') || c == QLatin1Char('\n')) {
            pieces << text.mid(start, i - start);
            if (c == QLatin1Char('\r') && i + 1 < n && text[i + 1] == QLatin1Char('\n'))
                ++i;
            start = i + 1;
        }
    }
    pieces << text.mid(start);
    return pieces;
}

QString TAdvMemoStrings::DecodeText(const QByteArray& bytes) {
    // Detection by Qt comes first, then strict UTF-8. Only when that reports an error is an 8-bit
    // decoding used: windows-1252 if Qt supports it, Latin-1 otherwise.
    if (auto encoding = QStringConverter::encodingForData(bytes)) {
        QStringDecoder decoder(*encoding);
        return decoder.decode(bytes);
    }
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8.decode(bytes);
    if (!utf8.hasError())
        return text;
    // Not UTF-8: the 8-bit Windows code page that Access users write in.
    QStringDecoder cp1252("windows-1252");
    if (cp1252.isValid())
        return cp1252.decode(bytes);
    return QString::fromLatin1(bytes);
}

void TAdvMemoStrings::LoadFromFile(const QString& fileName) {
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        throw Exception(QStringLiteral("Cannot open file \"%1\". %2").arg(fileName, file.errorString()));
    // Read in place where the file can be mapped: the lines are copied out of it anyway.
    if (file.size() > 0)
        if (const uchar* mapped = file.map(0, file.size())) {
            loadBytes(QByteArrayView(mapped, file.size()));
            return;
        }
    // Reached for an empty file or when mapping fails; the bytes are then read through the stream.
    LoadFromStream(file);
}

void TAdvMemoStrings::LoadFromStream(QIODevice& stream) {
    loadBytes(stream.readAll());
}

void TAdvMemoStrings::loadBytes(QByteArrayView bytes) {
    std::vector<Line> lines;
    // A failed UTF-8 pass may have left lines behind, so they are cleared before the whole text is
    // decoded and split by the same line rules.
    if (!splitUtf8(bytes, lines)) {
        lines.clear();
        const QString text = DecodeText(bytes.toByteArray());
        forEachLine(
            text.constData(), text.size(), [&text](qsizetype from, QChar c) { return text.indexOf(c, from); },
            [&](qsizetype start, qsizetype length) {
                lines.push_back({text.mid(start, length), nullptr});
                return true;
            });
    }
    replaceAll(std::move(lines), true);
}

QString TAdvMemoStrings::WholeText() const {
    QString text;
    for (int i = 0; i < Count(); ++i) {
        text += lines_[static_cast<size_t>(i)].text;
        // A row followed by a continuation row is joined to it without a break.
        if (!IsContinuation(i + 1))
            text += QLatin1String("\r\n");
    }
    return text;
}

void TAdvMemoStrings::SaveToFile(const QString& fileName) const {
    // Wrapped lines are one line of the file.
    const QString text = WholeText();
    QFile file(fileName);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw Exception(QStringLiteral("Cannot create file \"%1\". %2").arg(fileName, file.errorString()));
    // Written as UTF-8 without a byte order mark; a short write throws.
    QStringEncoder encoder(QStringEncoder::Utf8);
    const QByteArray bytes = encoder.encode(text);
    if (file.write(bytes) != bytes.size())
        throw Exception(QStringLiteral("Cannot write file \"%1\". %2").arg(fileName, file.errorString()));
}

void TAdvMemoStrings::SetUpdateState(bool updating) {
    // Updates nest. OnChanging fires only when the outermost update starts, and an end with no
    // open update is ignored. A change recorded meanwhile is reported once, when the count drops
    // back to zero.
    if (updating) {
        if (updateCount_ == 0 && OnChanging)
            OnChanging();
        ++updateCount_;
        return;
    }
    if (updateCount_ == 0)
        return;
    if (--updateCount_ == 0 && pendingChange_) {
        pendingChange_ = false;
        Changed();
    }
}

void TAdvMemoStrings::Changed() {
    // Inside an update only a flag is set. Otherwise the owner's StoreChanged is called in place
    // of OnChange.
    if (updateCount_ > 0) {
        pendingChange_ = true;
        return;
    }
    if (owner_)
        owner_->StoreChanged();
    else if (OnChange)
        OnChange();
}

TLineProp* TAdvMemoStrings::EnsureProp(int i) {
    Line& line = at(i);
    if (!line.prop)
        line.prop = std::make_unique<TLineProp>();
    return line.prop.get();
}

QString TAdvMemoStrings::ExpandTabs(const QString& s) const {
    // Tabs are expanded only when an owner supplies the size. Each tab becomes a fixed run of
    // StoreTabSize spaces whatever its column, so "a\tb" with size 4 gives "a    b".
    if (!owner_ || !s.contains(QLatin1Char('\t')))
        return s;
    // Built in one pass: replacing in place moves the rest of the text per batch of matches.
    const qsizetype tab = owner_->StoreTabSize();
    QString out;
    out.reserve(s.size() + s.count(QLatin1Char('\t')) * (tab - 1));
    for (QChar c : s) {
        if (c == QLatin1Char('\t'))
            out.append(QString(tab, QLatin1Char(' ')));
        else
            out.append(c);
    }
    return out;
}

void TAdvMemoStrings::countLength(int len, int delta) {
    // Keeps a count of lines per length. Adding a length only raises the maximum; removing one
    // walks down to the next length that still has lines. With lines of length 3 and 9, removing
    // the 9 steps the maximum from 9 down to 3.
    if (len >= static_cast<int>(lengthCount_.size()))
        lengthCount_.resize(static_cast<size_t>(len) + 1, 0);
    lengthCount_[static_cast<size_t>(len)] += delta;
    if (delta > 0) {
        maxLength_ = std::max(maxLength_, len);
    } else {
        while (maxLength_ > 0 && lengthCount_[static_cast<size_t>(maxLength_)] == 0)
            --maxLength_;
    }
}

void TAdvMemoStrings::RawPut(int i, const QString& s) {
    Line& line = at(i);
    // The new length counted first: the search for the longest line then stops at it, instead of
    // walking down from a megabyte-long line's old length to nothing.
    const int old = static_cast<int>(line.text.size());
    line.text = s;
    countLength(static_cast<int>(s.size()), +1);
    countLength(old, -1);
    noteChanged(i);
    if (owner_)
        owner_->RowsTouched(i, i);
}

void TAdvMemoStrings::RawInsert(int i, const QString& s, std::unique_ptr<TLineProp> prop) {
    if (i < 0 || i > Count())
        throw EListError(QStringLiteral("List index out of bounds (%1)").arg(i));
    // A property record carried in keeps its user object but loses its cached parse state.
    if (prop)
        prop->ParseStateValid = false;
    lines_.insert(lines_.begin() + i, Line{s, std::move(prop)});
    countLength(static_cast<int>(s.size()), +1);
    noteInserted(i, 1);
    // Every row from i down moves, so the owner is told that the touched range runs to the end.
    if (owner_)
        owner_->RowsTouched(i, INT_MAX);
}

void TAdvMemoStrings::RawDelete(int i, int n) {
    if (n <= 0)
        return;
    // Both ends are bounds-checked before anything changes, so a bad range throws and leaves the
    // list intact.
    at(i);
    at(i + n - 1);
    for (int k = i; k < i + n; ++k)
        countLength(static_cast<int>(lines_[static_cast<size_t>(k)].text.size()), -1);
    lines_.erase(lines_.begin() + i, lines_.begin() + i + n);
    noteDeleted(i, n);
    if (owner_)
        owner_->RowsTouched(i, INT_MAX);
}

void TAdvMemoStrings::RawClear() {
    lines_.clear();
    rebuild();
}

void TAdvMemoStrings::RawAssign(std::vector<Line>&& lines) {
    lines_ = std::move(lines);
    rebuild();
}

std::unique_ptr<TLineProp> TAdvMemoStrings::TakeProp(int i) {
    return std::move(at(i).prop);
}

// Replaces count lines at first with the given lines. The overlap is assigned in place and only
// the surplus is inserted or erased. Replacing 2 lines by 3, for example, assigns two and reports
// one insertion at first + 2.
void TAdvMemoStrings::RawReplace(int first, int count, std::vector<Line>&& lines) {
    dropLineOfRow(first);
    const int newCount = static_cast<int>(lines.size());
    // The old range is bounds-checked through at while its lengths are uncounted, before any line
    // moves.
    for (int k = first; k < first + count; ++k)
        countLength(static_cast<int>(at(k).text.size()), -1);
    for (const Line& line : lines)
        countLength(static_cast<int>(line.text.size()), +1);
    const int common = std::min(count, newCount);
    for (int k = 0; k < common; ++k)
        lines_[static_cast<size_t>(first + k)] = std::move(lines[static_cast<size_t>(k)]);
    if (newCount > count)
        lines_.insert(lines_.begin() + first + count, std::make_move_iterator(lines.begin() + count),
                      std::make_move_iterator(lines.end()));
    else if (newCount < count)
        lines_.erase(lines_.begin() + first + newCount, lines_.begin() + first + count);
    if (common > 0)
        noteChanged(first);
    if (newCount > count)
        noteInserted(first + count, newCount - count);
    else if (newCount < count)
        noteDeleted(first + newCount, count - newCount);
    // Line first's start state depends only on the lines above it, so only it may keep its cached
    // state; every later replaced line loses its own.
    for (int k = first; k < first + newCount; ++k) {
        TLineProp* p = Prop(k);
        if (p)
            p->ParseStateValid = p->ParseStateValid && k == first;
    }
    auto& c = cache_;
    if (!c.clean)
        c.dirtyTo = std::max(c.dirtyTo, first + newCount - 1);
    if (owner_)
        owner_->RowsTouched(first, newCount != count ? INT_MAX : first + newCount - 1);
}

void TAdvMemoStrings::rebuild() {
    // After a wholesale change, the row map is reset, the length histogram is rebuilt and every
    // parse state is dropped.
    dropLineOfRow(0);
    lengthCount_.clear();
    maxLength_ = 0;
    for (const Line& line : lines_)
        countLength(static_cast<int>(line.text.size()), +1);
    DropParseStates();
}

void TAdvMemoStrings::DropParseStates() {
    for (Line& line : lines_)
        if (line.prop)
            line.prop->ParseStateValid = false;
    // With no valid state left, the edit summary goes back to clean, since it has nothing left to
    // distrust.
    cache_ = {};
}

void TAdvMemoStrings::noteChanged(int i) {
    auto& c = cache_;
    // The first edit after a clean state starts a fresh summary.
    if (c.clean)
        c = {false, INT_MAX, -1, 0};
    // A changed line does not affect its own start state. So states up to line i stay trusted,
    // while line i joins the dirty range.
    c.trustedBelow = std::min(c.trustedBelow, i + 1);
    c.dirtyTo = std::max(c.dirtyTo, i);
}

void TAdvMemoStrings::noteInserted(int i, int n) {
    dropLineOfRow(i);
    auto& c = cache_;
    if (c.clean)
        c = {false, INT_MAX, -1, 0};
    // Positions below the insertion point move down by n. For example, dirtyTo 10 with 3 lines
    // inserted at 5 becomes 13, and the new lines themselves count as dirty.
    if (c.convergeFrom > i)
        c.convergeFrom += n;
    if (c.dirtyTo >= i)
        c.dirtyTo += n;
    c.dirtyTo = std::max(c.dirtyTo, i + n - 1);
    c.trustedBelow = std::min(c.trustedBelow, i);
}

void TAdvMemoStrings::noteDeleted(int i, int n) {
    dropLineOfRow(i);
    auto& c = cache_;
    if (c.clean)
        c = {false, INT_MAX, -1, 0};
    // Positions after the removed block move up by n, and a dirtyTo inside the block collapses
    // onto i - 1. Deleting 3 lines at 5 takes dirtyTo 6 to 4, and the floor at i then makes it 5.
    if (c.convergeFrom > i)
        c.convergeFrom = std::max(i, c.convergeFrom - n);
    if (c.dirtyTo >= i + n)
        c.dirtyTo -= n;
    else if (c.dirtyTo >= i)
        c.dirtyTo = i - 1;
    c.dirtyTo = std::max(c.dirtyTo, i);
    c.trustedBelow = std::min(c.trustedBelow, i);
}

void TAdvMemoStrings::extendLineOfRow(int row) const {
    // A row's line number is the previous row's plus one, or the same when the row continues the
    // previous line. Only the part beyond the valid prefix is computed.
    lineOfRow_.resize(lines_.size());
    for (int r = lineOfRowValid_; r <= row && r < Count(); ++r)
        lineOfRow_[static_cast<size_t>(r)] =
            r == 0 ? 0 : lineOfRow_[static_cast<size_t>(r) - 1] + (IsContinuation(r) ? 0 : 1);
    lineOfRowValid_ = std::max(lineOfRowValid_, std::min(row + 1, Count()));
}

int TAdvMemoStrings::LineOfRow(int row) const {
    // Rows out of range are returned unchanged.
    if (row < 0 || row >= Count())
        return row;
    if (row >= lineOfRowValid_)
        extendLineOfRow(row);
    return lineOfRow_[static_cast<size_t>(row)];
}

int TAdvMemoStrings::FirstRowOfLine(int line) const {
    if (line <= 0 || IsEmpty())
        return line;
    // Every line has at least one row: line n starts at row n or below.
    if (line >= lineOfRowValid_)
        extendLineOfRow(line);
    // The mapped prefix doubles until its last row reaches the wanted line or all rows are mapped,
    // so finding a far line takes few extensions.
    while (lineOfRowValid_ < Count() && lineOfRow_[static_cast<size_t>(lineOfRowValid_) - 1] < line)
        extendLineOfRow(std::min(Count() - 1, 2 * lineOfRowValid_));
    const auto end = lineOfRow_.begin() + lineOfRowValid_;
    const auto it = std::lower_bound(lineOfRow_.begin(), end, line);
    if (it != end)
        return static_cast<int>(it - lineOfRow_.begin());
    return Count() + line - lineOfRow_[static_cast<size_t>(lineOfRowValid_) - 1] - 1;
}

TParseState TAdvMemoStrings::LineStartState(int n, const TMemoSyntax& syntax) {
    n = std::min(n, Count());
    if (n <= 0)
        return {};
    auto& cache = cache_;
    auto trusted = [&cache](int k) { return cache.clean || k < cache.trustedBelow; };
    auto cached = [this](int k) -> const TLineProp* {
        const TLineProp* p = Prop(k);
        return p && p->ParseStateValid ? p : nullptr;
    };
    auto store = [this](int k, const TParseState& st) {
        TLineProp* p = EnsureProp(k);
        p->ParseState = st;
        p->ParseStateValid = true;
    };

    // A trusted cached state answers at once. When n equals Count there is no line to hold a
    // state, so it is always computed.
    if (n < Count())
        if (const TLineProp* p = cached(n); p && trusted(n))
            return p->ParseState;

    // Start from the nearest cached state that edits have not made doubtful.
    int k = cache.clean ? n - 1 : std::min(n - 1, cache.trustedBelow - 1);
    TParseState st;
    int start = 0;
    for (; k >= 0; --k)
        if (const TLineProp* p = cached(k)) {
            st = p->ParseState;
            start = k;
            break;
        }
    const bool fromCache = k >= 0;
    bool converged = cache.clean;

    for (k = start;;) {
        // The starting line is skipped when its state came from the cache, since that state is the
        // scan's input.
        if (k != start || !fromCache) {
            const TLineProp* p = cached(k);
            // Inside the doubtful region, each fresh state is compared with the old one. Stale
            // states and checkpoints are overwritten as the scan passes.
            if (!converged && k >= cache.trustedBelow) {
                if (p && k >= cache.convergeFrom && k > cache.dirtyTo && p->ParseState == st) {
                    // Same state as before the edits, and the text below is unchanged: all cached
                    // states from here on are right again.
                    converged = true;
                    cache = {};
                    // The scan then jumps to the nearest cached state between here and n, instead
                    // of rescanning lines whose states are good again.
                    for (int j = n - 1; j > k; --j)
                        if (const TLineProp* q = cached(j)) {
                            k = j;
                            st = q->ParseState;
                            break;
                        }
                } else if (p || k % 20 == 0) {
                    // k reaches Count when the end of the text is asked for, and no line exists
                    // there to store on.
                    if (k < Count())
                        store(k, st);
                }
            } else if (!p && k % 20 == 0 && k < Count()) {
                // In the trusted region, only missing checkpoints are laid down.
                store(k, st);
            }
        }
        if (k >= n)
            break;
        st = syntax.ScanLine(Get(k), st);
        ++k;
    }
    if (n < Count())
        store(n, st);
    if (!converged) {
        // Lines up to n now hold fresh states. So the trusted prefix, and the point from which
        // convergence may be checked, both move past n for later calls.
        cache.trustedBelow = std::max(cache.trustedBelow, n + 1);
        cache.convergeFrom = std::max(cache.convergeFrom, n + 1);
    }
    return st;
}
