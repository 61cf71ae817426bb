#pragma once

#include "editor/TMemoCompletion.h"

#include <QFrame>
#include <QListWidget>

class TAdvMemo;

// The completion popup: a borderless list of the entries TMemoCompletion offers. Keys typed into
// it go to TMemoCompletion, which edits the editor's text.
class TAdvAutoform : public QFrame {
    Q_OBJECT
public:
    explicit TAdvAutoform(TAdvMemo* memo);
    QListWidget* List() const { return list_; }
    // Fills the list from the visible entries and selects the current one.
    void Refresh();
    // Width that shows every entry (kind word, bold name, parameters) and a scroll bar.
    int ContentWidth() const;

protected:
    bool eventFilter(QObject* watched, QEvent* e) override;
    void hideEvent(QHideEvent* e) override;

private:
    void finish(TMemoCompletion::TListAction action);
    TAdvMemo* memo_;
    QListWidget* list_;
    bool closing_ = false;
};

// The parameter hint: the parameter list with the current parameter in bold.
class TAdvHintForm : public QWidget {
    Q_OBJECT
public:
    explicit TAdvHintForm(TAdvMemo* memo);
    void SetHint(const TParamHint& hint, TColor textColor, TColor bkColor);
    const TParamHint& Hint() const { return hint_; }
    QSize SizeFor() const;

protected:
    void paintEvent(QPaintEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;

private:
    TAdvMemo* memo_;
    TParamHint hint_;
    TColor text_ = clBlack, bk_ = clInfoBk;
};
