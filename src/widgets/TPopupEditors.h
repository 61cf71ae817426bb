#pragma once

#include <QDateTimeEdit>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QSpinBox>
#include <functional>

// The inline editors that the markup tree view opens on an anchor. Each edits one href and reports
// through two callbacks set by the view: Commit (href, text) writes the value, Advance moves to the
// next anchor after Enter. Cancel tells the view that the editor closed without a value.
//
// Rules shared by all of them: Enter commits, closes and advances; Escape closes without committing;
// losing the focus while open commits (a click elsewhere keeps what was typed). The closing flag
// keeps the focus loss that hiding causes from committing a second time.
class TPopupEditorLink {
public:
    QString Href;
    bool Closing = false;
    std::function<void(const QString& href, const QString& text)> Commit;
    std::function<void()> Advance;
    std::function<void()> Cancel;
    // Where the focus goes back when the editor closes.
    QWidget* Owner = nullptr;

protected:
    void finish(QWidget* self, bool commit, const QString& text, bool advance);
    void focusLost(QWidget* self, bool commit, const QString& text);
    static bool isEnter(const QKeyEvent* e) {
        return e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter;
    }
    // A focus change to the editor's own popup (calendar, context menu) is not leaving the editor.
    static bool leftForGood(const QFocusEvent* e) { return e->reason() != Qt::PopupFocusReason; }
};

// The shared rules over one Qt editor: each editor says what its value is and whether it may be
// committed as it stands.
template <class Editor> class TPopupEditorShell : public Editor, public TPopupEditorLink {
public:
    explicit TPopupEditorShell(QWidget* parent) : Editor(parent) {}

protected:
    virtual QString editorValue() = 0;
    virtual bool acceptable() const { return true; }

    void keyPressEvent(QKeyEvent* event) override {
        if (isEnter(event)) {
            if (acceptable())
                finish(this, true, editorValue(), true);
            return;
        }
        if (event->key() == Qt::Key_Escape) {
            finish(this, false, {}, false);
            return;
        }
        Editor::keyPressEvent(event);
    }
    void focusOutEvent(QFocusEvent* event) override {
        Editor::focusOutEvent(event);
        if (leftForGood(event))
            focusLost(this, acceptable(), editorValue());
    }
    void showEvent(QShowEvent* event) override {
        Closing = false;
        Editor::showEvent(event);
    }
};

class TPopupEdit : public TPopupEditorShell<QLineEdit> {
    Q_OBJECT
public:
    explicit TPopupEdit(QWidget* parent = nullptr);
    // The width grows with the text (plus 16 pixels) and never shrinks.
    bool AutoWidth = false;

protected:
    QString editorValue() override { return text(); }
};

// Delphi-style edit masks ("!99/99/0000;1;_") turned into Qt input masks.
QString QtInputMask(const QString& editMask);

class TPopupMaskEdit : public TPopupEditorShell<QLineEdit> {
    Q_OBJECT
public:
    explicit TPopupMaskEdit(QWidget* parent = nullptr);
    void SetEditMask(const QString& editMask) { setInputMask(QtInputMask(editMask)); }
    // Whether the text fills the mask; Enter and focus loss commit nothing otherwise.
    bool ValidateEdit() const { return hasAcceptableInput(); }

protected:
    QString editorValue() override { return text(); }
    bool acceptable() const override { return ValidateEdit(); }
};

class TPopupSpinEdit : public TPopupEditorShell<QSpinBox> {
    Q_OBJECT
public:
    explicit TPopupSpinEdit(QWidget* parent = nullptr);

protected:
    QString editorValue() override {
        interpretText();
        return QString::number(value());
    }
};

// Dates in the locale's short date format, times in its long time format.
class TPopupDatePicker : public TPopupEditorShell<QDateTimeEdit> {
    Q_OBJECT
public:
    enum class Kind { dtkDate, dtkTime };
    explicit TPopupDatePicker(QWidget* parent = nullptr);
    void SetKind(Kind kind);
    Kind GetKind() const { return kind_; }
    // The value as text in the kind's format.
    QString ValueText() const;
    // Reads text in the kind's format; false (value unchanged) when it is not a date or time.
    bool SetValueText(const QString& text);

protected:
    QString editorValue() override { return ValueText(); }

private:
    Kind kind_ = Kind::dtkDate;
};

class TPopupListBox : public QListWidget, public TPopupEditorLink {
    Q_OBJECT
public:
    explicit TPopupListBox(QWidget* parent = nullptr);
    // Width of the widest entry plus 10 pixels, plus a scroll bar when the entries do not fit.
    void FitWidth();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void showEvent(QShowEvent* event) override;
};
