#pragma once

#include "editor/TLineProp.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

class QIODevice;
class TAdvCustomMemo;
class TMemoDocumentOwner;
class TMemoSyntax;

// The editor's line store: one string and an optional TLineProp per line. Without an owner editor it
// behaves as a plain string list; with one, the list-style changes go through the editor (tabs,
// caret, undo). Only the owning editor edits the storage directly; the store alone decides which
// cached colouring states and row indexes are still right after such edits.
class TAdvMemoStrings {
public:
    struct Line {
        QString text;
        std::unique_ptr<TLineProp> prop;
    };

    explicit TAdvMemoStrings(TMemoDocumentOwner* owner = nullptr) : owner_(owner) {}
    TAdvMemoStrings(const TAdvMemoStrings&) = delete;
    TAdvMemoStrings& operator=(const TAdvMemoStrings&) = delete;

    int Count() const { return static_cast<int>(lines_.size()); }
    bool IsEmpty() const { return lines_.empty(); }
    const QString& Get(int i) const;
    const QString& operator[](int i) const { return Get(i); }
    void Put(int i, const QString& s);
    QVariant GetObject(int i) const;
    void PutObject(int i, const QVariant& object);
    int Add(const QString& s);
    int AddObject(const QString& s, const QVariant& object);
    void Insert(int i, const QString& s);
    void Delete(int i);
    void Clear();
    void AddStrings(const QStringList& list);
    // Replaces the whole text (the editor is reset: caret, scroll, selection, cached states).
    void Assign(const QStringList& list);
    QStringList ToStringList() const;
    // Every line followed by CR LF; wrap continuations appear as lines of their own.
    QString Text() const;
    // The same without the breaks at wrap points: the text as typed, whatever the wrap cut.
    QString WholeText() const;
    void SetText(const QString& text);

    void LoadFromFile(const QString& fileName);
    void LoadFromStream(QIODevice& stream);
    // Saves UTF-8, lines ended by CR LF; wrapped lines are saved joined.
    void SaveToFile(const QString& fileName) const;
    // UTF-8 (with or without byte-order mark), UTF-16 with a mark, else Windows-1252.
    static QString DecodeText(const QByteArray& bytes);
    static QStringList SplitLines(const QString& text);
    // Cut at every CR LF, CR or LF; a break at the end gives a last, empty piece.
    static QStringList SplitBreaks(const QString& text);

    void SetUpdateState(bool updating);
    void BeginUpdate() { SetUpdateState(true); }
    void EndUpdate() { SetUpdateState(false); }
    int UpdateCount() const { return updateCount_; }

    std::function<void()> OnChange;
    std::function<void()> OnChanging;

    // --- line records ---
    TLineProp* Prop(int i) const {
        return i >= 0 && i < Count() ? lines_[static_cast<size_t>(i)].prop.get() : nullptr;
    }
    // The record of line i, created when missing (breakpoints, marks, error marks, user objects).
    TLineProp* EnsureProp(int i);
    bool IsContinuation(int i) const {
        const TLineProp* p = Prop(i);
        return p && p->WrapContinuation;
    }
    // Index of the line that row `row` belongs to (the rows of a wrapped line share one), and the
    // first row of line `line` (Count() and beyond for lines past the end).
    int LineOfRow(int row) const;
    int FirstRowOfLine(int line) const;
    QString ExpandTabs(const QString& s) const;
    // Longest line length, kept up to date on every change.
    int MaxLength() const { return maxLength_; }

    // --- colouring states ---
    // The state in force at the start of line n under `syntax`: cached states are reused while the
    // edits since they were computed leave them right, and states met on the way are kept.
    TParseState LineStartState(int n, const TMemoSyntax& syntax);
    // Forgets every cached state (the colouring rules changed).
    void DropParseStates();

protected:
    friend class TAdvCustomMemo;
    void SetOwner(TMemoDocumentOwner* owner) { owner_ = owner; }
    void Changed();
    // Raw storage with bookkeeping (lengths, row indexes, colouring states) and row repaint
    // reports, without the editor's side effects.
    void RawPut(int i, const QString& s);
    void RawInsert(int i, const QString& s, std::unique_ptr<TLineProp> prop = nullptr);
    void RawDelete(int i, int n = 1);
    void RawClear();
    // Replaces lines [first, first + count) by the given ones in one step.
    void RawReplace(int first, int count, std::vector<Line>&& lines);
    // Replaces every line in one step.
    void RawAssign(std::vector<Line>&& lines);
    // Moves a line's properties out; its text stays in place until the line is replaced.
    std::unique_ptr<TLineProp> TakeProp(int i);
    Line TakeLine(int i) { return {Get(i), TakeProp(i)}; }

private:
    void replaceAll(std::vector<Line>&& lines, bool loading);
    void loadBytes(QByteArrayView bytes);
    // Cuts UTF-8 text (with or without its mark) into lines; false when it is not UTF-8.
    static bool splitUtf8(QByteArrayView bytes, std::vector<Line>& out);
    // Recounts lengths and forgets row indexes and colouring states after a wholesale change.
    void rebuild();
    Line& at(int i);
    const Line& at(int i) const { return const_cast<TAdvMemoStrings*>(this)->at(i); }
    void countLength(int len, int delta);
    void noteChanged(int i);
    void noteInserted(int i, int n);
    void noteDeleted(int i, int n);

    // Cached line-start states: which ones can be trusted after edits.
    struct TParseCacheState {
        bool clean = true;
        int trustedBelow = 0; // cached states of lines below this are right
        int dirtyTo = -1;     // last line whose text changed since the cache was last consistent
        int convergeFrom = 0; // first line whose cache dates from the last consistent moment
    };

    TMemoDocumentOwner* owner_;
    std::vector<Line> lines_;
    std::vector<int> lengthCount_;
    int maxLength_ = 0;
    int updateCount_ = 0;
    bool pendingChange_ = false;
    bool deleteGuard_ = false;
    TParseCacheState cache_;
    // Line index of each row, right for rows below lineOfRowValid_.
    void extendLineOfRow(int row) const;
    void dropLineOfRow(int from) { lineOfRowValid_ = std::min(lineOfRowValid_, std::max(0, from)); }
    mutable std::vector<int> lineOfRow_;
    mutable int lineOfRowValid_ = 0;
};
