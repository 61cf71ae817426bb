#pragma once

#include "builder/TatParamDefs.h"
#include "platform/TColor.h"

#include "widgets/TatCheckListEdit.h"
#include <QComboBox>
#include <QLineEdit>
#include <functional>

class QLabel;
class TStrings;

// The look shared by the parameter editors: background and text colours for a value or none.
struct TParamEditorColors {
    TColor Active = clWindow;   // EditorColor
    TColor Inactive = clWindow; // the component's Color
};

// Free typing.
class TParamFreeEdit : public QLineEdit, public IParamEditor {
    Q_OBJECT
public:
    explicit TParamFreeEdit(QWidget* parent = nullptr);
    QVariant Value() const override;
    void SetValue(const QVariant& value) override;
    QString Text() const override { return text(); }
    void SetText(const QString& text) override { setText(text); }
    void SetActiveLook(bool active) override;
    TParamEditorColors Colors;
};

// A drop-down of (caption, key) entries; distinct and query lists load theirs when first opened.
class TParamKeyValueDropDown : public QComboBox, public IParamEditor {
    Q_OBJECT
public:
    explicit TParamKeyValueDropDown(QWidget* parent = nullptr);
    QVariant Value() const override;
    void SetValue(const QVariant& value) override;
    QString Text() const override { return currentText(); }
    void SetText(const QString& text) override;
    void SetActiveLook(bool active) override;
    // Replaces the entries, keeping the chosen key when it is still there.
    void SetEntries(const TStrings& entries);
    int EntryCount() const { return loaded_ ? count() : 0; }
    QStringList EntryTexts() const;
    // Fills the entries on demand; the list is cleared before the call.
    std::function<void(TStrings& entries)> OnLoad;
    // After the entries were replaced (the editor's width may follow them).
    std::function<void()> OnEntriesChanged;
    // Loads the entries now (as opening the list does).
    void Load();
    TParamEditorColors Colors;

protected:
    void showPopup() override;

private:
    bool loaded_ = false;
};

// The check-list drop-down; its value is its text, the ticked choices as "[a,b]", or null for none.
class TParamCheckListEdit : public TatCheckListEdit, public IParamEditor {
    Q_OBJECT
public:
    explicit TParamCheckListEdit(QWidget* parent = nullptr);
    QVariant Value() const override;
    void SetValue(const QVariant& value) override;
    QString Text() const override { return TatCheckListEdit::Text(); }
    void SetText(const QString& text) override { TatCheckListEdit::SetText(text); }
    void SetActiveLook(bool active) override;
    TParamEditorColors Colors;
};

void ColorParamEditor(QWidget* editor, QLabel* label, bool active, const TParamEditorColors& colors);
