#pragma once

#include <QString>
#include <QStringList>

class TAdvCustomMemo;

// Word replacement pairs applied while typing (parallel lists, exact case-sensitive match).
struct TAutoCorrect {
    bool Active = true;
    QStringList OldValue;
    QStringList NewValue;
};

// Hooks that check or correct lines and words at the moments the editor names (Enter, Tab, space).
class TAdvMemoChecker {
public:
    virtual ~TAdvMemoChecker() = default;

    // 0 none, 1 line correction, 2 line check, 3 word correction, 4 word check.
    int CheckType = 0;
    TAdvCustomMemo* Memo = nullptr;

    // Default: clears the line's error marks.
    virtual void CheckLine(int line);
    virtual void CheckWord(int /*line*/, int /*column*/, const QString& /*word*/) {}
    virtual void CorrectLine(int /*line*/) {}
    virtual void CorrectWord(int /*line*/, int /*column*/, QString& /*word*/) {}

    void CheckAll();
    void CorrectAll();
    // Records the line's previous text so that undo brings it back.
    void AddUndo(int line, const QString& previousText);
};
