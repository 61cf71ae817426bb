#pragma once

#include "metadata/TatDatabase.h"
#include "platform/Exception.h"
#include "platform/TColor.h"

#include <QDialog>
#include <QPointer>

class IPrompts;
class QComboBox;
class QLabel;
class QVBoxLayout;
class QWidget;

class TatMetaSQL;
class TStrings;

// A failed validation rule: the message for the user and the box that holds the fault.
class EEditorRequire : public Exception {
public:
    EEditorRequire(const QString& message, QWidget* control) : Exception(message), control_(control) {}
    QWidget* Control() const { return control_; }

private:
    QWidget* control_;
};

// The frame of the modal editors that add an element to a query: rows of labelled inputs, an
// explanation, Ok and Cancel. Ok validates; a failed rule shows its message and keeps the dialog open
// with everything the user typed.
class TfmCustomEditor : public QDialog {
    Q_OBJECT
public:
    explicit TfmCustomEditor(QWidget* parent = nullptr);

    // The query the element goes into.
    TatMetaSQL* CurrentQuery() const { return query_; }
    void SetCurrentQuery(TatMetaSQL* query) { query_ = query; }
    TatDatabase* Database() const { return database_.data(); }
    void SetDatabase(TatDatabase* database);
    void SetPrompts(IPrompts* prompts) { prompts_ = prompts; }
    IPrompts& Prompts() const;
    void SetColors(TColor color, TColor editorColor);
    TColor Color() const { return color_; }
    TColor EditorColor() const { return editorColor_; }

    // On entry the collection the element goes into (or null); after Ok the new element.
    void* Subject() const { return subject_; }
    virtual void SetSubject(void* subject) { subject_ = subject; }

    // Shows the dialog modally at (left, top), centred when it would not fit on the screen. Returns
    // the new element, or null when cancelled.
    void* Open(int left, int top);

    QPushButton* OkButton() const { return ok_; }
    QPushButton* CancelButton() const { return cancel_; }
    QLabel* InfoLabel() const { return info_; }

    // Raises the rule's failure when `failed`; a "%s" in the message takes the control's text. An empty
    // message fails silently (the user has just been told why, or has cancelled).
    static void Require(bool failed, const QString& message, QWidget* control);

    void accept() override;

protected:
    // A labelled row of inputs, added in order.
    void AddRow(const QString& caption, std::initializer_list<QWidget*> inputs);
    // A row laid out by the dialog itself, growing with the dialog by the stretch factor.
    void AddPanel(QWidget* panel, int stretch = 0);
    void SetInformation(const QString& text);
    // The explanation above the rows rather than below them.
    void SetInformationFirst(bool first) { infoFirst_ = first; }
    // Called once before showing: fills the lists.
    virtual void Prepare() {}
    // Leaves every input as the user would, so that fill-ins on leaving (default aliases) happen.
    virtual void LeaveInputs() {}
    // Validates and creates the element (the subject); raises EEditorRequire or Exception.
    virtual void DoOk() = 0;
    // Makes every combo box that has items and no selection select its first one.
    void SelectFirstItems();
    void FillTableNames(QComboBox* box);

    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void placeOnScreen();
    void layoutOnce();
    void fitContents();

    TatMetaSQL* query_ = nullptr;
    QPointer<TatDatabase> database_;
    IPrompts* prompts_ = nullptr;
    void* subject_ = nullptr;
    TColor color_ = clWindow;
    TColor editorColor_ = clWindow;
    QVBoxLayout* rows_ = nullptr;
    QLabel* info_ = nullptr;
    QWidget* infoPanel_ = nullptr;
    QPushButton* ok_ = nullptr;
    QPushButton* cancel_ = nullptr;
    bool infoFirst_ = false;
    bool laidOut_ = false;
    bool prepared_ = false;
};

// Type-ahead of a drop-down list: a printable key or Backspace picks the first entry that starts with
// the typed text and selects its untyped rest. Returns whether the key was consumed.
bool ComboTypeAhead(QComboBox* box, QKeyEvent* key);
