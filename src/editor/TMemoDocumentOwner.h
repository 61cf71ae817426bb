#pragma once

#include "editor/TAdvMemoStrings.h"

#include <QString>
#include <vector>

// What the line store, the undo list and a shared document ask of the editor that shows them. The
// editor implements it privately, so these steps are reachable only from the pieces it owns.
class TMemoDocumentOwner {
public:
    // The list-style edits of the line store go through the editor (tabs, caret, undo).
    virtual void StorePut(int i, const QString& s) = 0;
    virtual void StoreInsert(int i, const QString& s) = 0;
    virtual void StoreDelete(int i) = 0;
    virtual void StoreClear() = 0;
    virtual void StoreReplaceAll(std::vector<TAdvMemoStrings::Line>&& lines, bool loading) = 0;
    // The text changed (reported once an update block ends).
    virtual void StoreChanged() = 0;
    // Rows [first, last] look different now (last INT_MAX when the rows below moved).
    virtual void RowsTouched(int first, int last) = 0;
    virtual int StoreTabSize() const = 0;

    // The undo list's count or position changed.
    virtual void UndoChanged() = 0;
    // Before a redo replays: the caret line loses the spaces the caret left behind.
    virtual void BeforeRedo() = 0;

    // The shared document's styler was replaced or freed.
    virtual void DocumentStylerChanged() = 0;

protected:
    ~TMemoDocumentOwner() = default;
};
