#pragma once

#include "editor/TAdvMemoStrings.h"
#include "editor/TAdvUndoList.h"
#include "editor/TFreeNotifier.h"

#include <QList>

class TAdvCustomMemo;
class TAdvCustomMemoStyler;
class TMemoDocumentOwner;

// A document that editors can share one at a time: its lines, undo list and styler, and the view
// state saved while no editor shows it.
class TAdvMemoSource : public TFreeNotifier {
public:
    TAdvMemoSource();
    ~TAdvMemoSource() override;

    TAdvMemoStrings& Lines() { return lines_; }
    TAdvUndoList& UndoList() { return undoList_; }
    TAdvCustomMemoStyler* SyntaxStyler() const { return styler_; }
    void SetSyntaxStyler(TAdvCustomMemoStyler* styler);
    // While attached, this is the editor's own flag.
    bool ReadOnly() const;
    void SetReadOnly(bool on);
    TAdvCustomMemo* Editor() const { return editor_; }

    // View state kept while detached.
    struct TSavedState {
        int CaretX = 0, CaretY = 0, LeftColumn = 0, TopLine = 0;
        int SelStartX = 0, SelStartY = 0, SelEndX = 0, SelEndY = 0;
        QList<int> Bookmarks;
        bool ReadOnly = false;
        bool Modified = false;
    };
    const TSavedState& Saved() const { return saved_; }

private:
    friend class TAdvCustomMemo;

    TAdvMemoStrings lines_;
    TAdvUndoList undoList_;
    TAdvCustomMemoStyler* styler_ = nullptr;
    TAdvCustomMemo* editor_ = nullptr;
    TMemoDocumentOwner* hooks_ = nullptr; // the same editor
    TSavedState saved_;
};
