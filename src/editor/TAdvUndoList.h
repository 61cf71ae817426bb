#pragma once

#include <QString>
#include <memory>
#include <vector>

class TAdvCustomMemo;
class TMemoDocumentOwner;

// One undoable change. Positions are the caret's before and after the change, as the editor's
// ToRecordPos gives them: column within the whole line and line index, rows of a wrapped line
// counting as one line (without word wrap, the caret position itself).
class TUndo {
public:
    TUndo(int beforeX, int beforeY, int afterX, int afterY, QString text)
        : BeforeX(beforeX), BeforeY(beforeY), AfterX(afterX), AfterY(afterY), Text(std::move(text)) {}
    virtual ~TUndo() = default;

    // Absorbs a newer record into this one when they belong together.
    virtual bool Merge(TUndo* /*newer*/) { return false; }
    virtual void Undo() {}
    virtual void Redo() {}

    TAdvCustomMemo* Editor = nullptr;
    int BeforeX, BeforeY, AfterX, AfterY;
    QString Text;
};

class TInsertCharUndo : public TUndo {
public:
    using TUndo::TUndo;
    bool Merge(TUndo* newer) override;
    void Undo() override;
    void Redo() override;
    // Per character of Text, the character it replaced in overwrite mode (null when none).
    QString Overwritten;
};

class TDeleteCharUndo : public TUndo {
public:
    TDeleteCharUndo(int beforeX, int beforeY, int afterX, int afterY, QString text, bool isBackspace)
        : TUndo(beforeX, beforeY, afterX, afterY, std::move(text)), IsBackspace(isBackspace) {}
    bool Merge(TUndo* newer) override;
    void Undo() override;
    void Redo() override;
    bool IsBackspace;
};

class TDeleteLineUndo : public TUndo {
public:
    TDeleteLineUndo(int beforeX, int beforeY, int afterX, int afterY, QString text, bool emptied)
        : TUndo(beforeX, beforeY, afterX, afterY, std::move(text)), Emptied(emptied) {}
    void Undo() override;
    void Redo() override;
    // The text had only this line, which was emptied rather than removed.
    bool Emptied;
    // For a row of a wrapped line, which goes without a line break: the column within its line
    // where the row's text stood; -1 for a line of its own.
    int WrapColumn = -1;
};

class TSelUndo : public TUndo {
public:
    TSelUndo(int beforeX, int beforeY, int afterX, int afterY, QString text, int selFromX, int selFromY,
             int selToX, int selToY)
        : TUndo(beforeX, beforeY, afterX, afterY, std::move(text)), SelFromX(selFromX), SelFromY(selFromY),
          SelToX(selToX), SelToY(selToY) {}
    int SelFromX, SelFromY, SelToX, SelToY;
};

class TDeleteBufUndo : public TSelUndo {
public:
    using TSelUndo::TSelUndo;
    void Undo() override;
    void Redo() override;
};

class TPasteUndo : public TUndo {
public:
    using TUndo::TUndo;
    void Undo() override;
    void Redo() override;
};

// A checker's word correction on one line: undo and redo swap the line's text.
class TCorrectUndo : public TUndo {
public:
    TCorrectUndo(int beforeX, int beforeY, int afterX, int afterY, QString text, int line)
        : TUndo(beforeX, beforeY, afterX, afterY, std::move(text)), Line(line) {}
    void Undo() override;
    void Redo() override { Undo(); }
    int Line;
};

// Records, newest first. Position counts the newest records that are currently undone.
class TAdvUndoList {
public:
    explicit TAdvUndoList(TAdvCustomMemo* editor = nullptr, TMemoDocumentOwner* hooks = nullptr)
        : editor_(editor), hooks_(hooks) {}
    TAdvUndoList(const TAdvUndoList&) = delete;
    TAdvUndoList& operator=(const TAdvUndoList&) = delete;

    void Add(std::unique_ptr<TUndo> record);
    void Undo();
    void Redo();
    void Clear();
    // Values of 0 or less become 10; at most 100. A new limit clears the list.
    void SetLimit(int limit);

    int Count() const { return static_cast<int>(records_.size()); }
    TUndo* Items(int index) const { return records_.at(static_cast<size_t>(index)).get(); }
    int Position() const { return position_; }
    bool Performing() const { return performing_; }
    int Limit() const { return limit_; }
    TAdvCustomMemo* Editor() const { return editor_; }
    void SetEditor(TAdvCustomMemo* editor, TMemoDocumentOwner* hooks) {
        editor_ = editor;
        hooks_ = hooks;
    }

private:
    void changed();

    std::vector<std::unique_ptr<TUndo>> records_;
    int position_ = 0;
    bool performing_ = false;
    int limit_ = 100;
    TAdvCustomMemo* editor_;
    TMemoDocumentOwner* hooks_; // the same editor
};
