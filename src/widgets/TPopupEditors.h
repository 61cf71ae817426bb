#pragma once

#include <QDateTimeEdit>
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
};

class TPopupEdit : public QLineEdit, public TPopupEditorLink {
    Q_OBJECT
public:
    explicit TPopupEdit(QWidget* parent = nullptr);
    // The width grows with the text (plus 16 pixels) and never shrinks.
    bool AutoWidth = false;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void showEvent(QShowEvent* event) override;
};

// Delphi-style edit masks ("!99/99/0000;1;_") turned into Qt input masks.
QString QtInputMask(const QString& editMask);

class TPopupMaskEdit : public QLineEdit, public TPopupEditorLink {
    Q_OBJECT
public:
    explicit TPopupMaskEdit(QWidget* parent = nullptr);
    void SetEditMask(const QString& editMask) { setInputMask(QtInputMask(editMask)); }
    // Whether the text fills the mask; Enter and focus loss commit nothing otherwise.
    bool ValidateEdit() const { return hasAcceptableInput(); }

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void showEvent(QShowEvent* event) override;
};

class TPopupSpinEdit : public QSpinBox, public TPopupEditorLink {
    Q_OBJECT
public:
    explicit TPopupSpinEdit(QWidget* parent = nullptr);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void showEvent(QShowEvent* event) override;
};

// Dates in the locale's short date format, times in its long time format.
class TPopupDatePicker : public QDateTimeEdit, public TPopupEditorLink {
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
    void keyPressEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void showEvent(QShowEvent* event) override;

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
