#pragma once

#include "editor/TAdvCustomMemo.h"
#include "editor/TAdvCustomMemoStyler.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <functional>

// Kinds of completion entries: 0 identifier, 1 variable, 2 property, 3 event, 4 method, 5 function,
// 6 procedure.
struct TCompletionEntry {
    QString Text; // [kind word and a space] name [parameter list in parentheses]
    int Kind = 0;
    bool operator==(const TCompletionEntry&) const = default;
};

// Completion settings (the editor's AutoCompletion).
struct TAutoCompletion {
    bool Active = true;
    bool AutoDisplay = true;
    int Delay = 500;
    TColor Color = clWindow;
    int Height = 100;
    int Width = 200;
    bool SizeDropDown = true;
    bool ShowImages = false;
    TColor ColorIdentifier = clTeal, ColorVar = clBlue, ColorProp = clTeal, ColorEvent = clRed,
           ColorMethod = clNavy, ColorFunc = clNavy, ColorProc = clNavy;
    TColor KindColor(int kind) const;
};

// A parameter hint: the parameter list of the function whose argument the caret is in.
struct TParamHint {
    QString Before, Current, After;
    // The part drawn in bold: the current parameter when it is not empty, else the part before it.
    bool BoldCurrent = true;
};

enum class TAutoHintParameters { hpAuto, hpManual, hpNone };
enum class TAutoHintParameterPosition { hpBelowCode, hpAboveCode };

// The completion list and parameter hints of an editor, without a display: which entries are
// offered, how keys typed into the open list act on the editor, what an accepted entry inserts.
// The widget shows the list and the hint and passes the list's keys here.
class TMemoCompletion {
public:
    explicit TMemoCompletion(TAdvCustomMemo& memo) : memo_(memo) {}

    TAutoCompletion Settings;

    // Entries of the open database: table names, and after "Table." that table's field names.
    void SetDatabaseTables(const QStringList& tables) { tables_ = tables; }
    const QStringList& DatabaseTables() const { return tables_; }
    std::function<QStringList(const QString& table)> FieldsOfTable;

    // --- the list ---
    // Ctrl+Space (byTimer false) or the delay after "(" or "." (byTimer true). True when the
    // list has entries to show.
    bool Open(bool byTimer);
    bool IsOpen() const { return open_; }
    void Close();
    const QList<TCompletionEntry>& Candidates() const { return candidates_; }
    const QList<TCompletionEntry>& Visible() const { return visible_; }
    int Selected() const { return selected_; }
    void SetSelected(int index);
    bool MemberMode() const { return memberMode_; }
    void Filter(const QString& token);

    enum class TListAction { None, Navigated, Refiltered, Accepted, Closed, Cancelled };
    // A key pressed while the list has the focus: `key` is the key code, `text` the text it
    // types (which tells letters, digits and case apart).
    TListAction ListKey(int key, const QString& text, TShiftState shift);
    // Replaces the word at the caret by the selected entry. A click accepts without appending "()".
    // Returns true when "()" was appended (the caret now stands between them).
    bool Accept(bool byMouse = false);
    bool LastAcceptAddedParens() const { return parensAdded_; }

    // --- parameter hints ---
    // The function name and parameter index at the caret; false when the caret is in no call.
    static bool HintContext(const QString& line, int caretX, const THintParameter& chars, QString& name,
                            int& index);
    // Splits a hint entry such as name(a; b) at the parameter `index`; false when it has no such one.
    static bool SplitHint(const QString& entry, int index, const THintParameter& chars, TParamHint& hint);
    // The hint at the caret from the styler's Parameters and OnGetParameterHint.
    bool HintAtCaret(TParamHint& hint) const;

    // --- events ---
    std::function<void(TAdvCustomMemo*)> OnStartAutoCompletion;
    std::function<void(TAdvCustomMemo*, const QString& token, bool& show)> OnBeforeAutoCompletion;
    std::function<void(TAdvCustomMemo*, const QString& token, QList<TCompletionEntry>& list)>
        OnGetAutoCompletionList;
    std::function<void(TAdvCustomMemo*, QString& entry)> OnInsertAutoCompletionEntry;
    std::function<void(TAdvCustomMemo*)> OnAutoCompletion;
    std::function<void(TAdvCustomMemo*)> OnCancelAutoCompletion;
    std::function<void(TAdvCustomMemo*, const QString& token, QString& hint, bool& handled)>
        OnGetParameterHint;

private:
    QString caretLine() const;
    TMemoWord caretWord() const;
    QString filterToken() const;
    void addDatabaseEntries(const QString& token);

    TAdvCustomMemo& memo_;
    QStringList tables_;
    QList<TCompletionEntry> candidates_, visible_;
    int selected_ = -1;
    bool open_ = false;
    bool memberMode_ = false;
    int remembered_ = 0;
    bool parensAdded_ = false;
};
