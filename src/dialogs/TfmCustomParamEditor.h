#pragma once

#include "dialogs/TfmCustomEditor.h"
#include "querymodel/TatParamType.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

class QComboBox;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;
class TfmCompareConditionEditor;

// The contents of a new parameter definition, as a parameter editor dialog gives them.
struct TatParamDefDraft {
    struct Choice {
        QString Text;
        QStringList ParamValues; // "name=value", only those with a value
    };
    QString Name;
    QString Caption;
    TatParamType ParamType = ptFreeEdit;
    QString MetaSqlStr;
    // Choose and check lists: item 0 holds the values applied whatever is picked, the choices follow.
    QList<Choice> ListItems;
};

// Adds a definition with the draft's contents to a collection of parameter definitions (the
// builder's TatParamDefs) and returns it.
template <class TDefs> auto* AddParamDef(TDefs& defs, const TatParamDefDraft& draft) {
    auto* def = defs.Add();
    def->SetName(draft.Name);
    def->SetCaption(draft.Caption);
    def->SetParamType(draft.ParamType);
    def->SetMetaSqlStr(draft.MetaSqlStr);
    for (int i = 0; i < draft.ListItems.size(); ++i) {
        auto* item = i < def->ListItems().Count() ? def->ListItems()[i] : def->ListItems().Add();
        item->SetText(draft.ListItems[i].Text);
        for (const QString& value : draft.ListItems[i].ParamValues)
            item->ParamValues().Add()->SetText(value);
    }
    return def;
}

// The base of the parameter editor dialogs: the caption row and the draft that Ok makes.
class TfmCustomParamEditor : public TfmCustomEditor {
    Q_OBJECT
public:
    explicit TfmCustomParamEditor(QWidget* parent = nullptr);

    QLineEdit* edCaption = nullptr;

    // Shows the dialog modally at (left, top); the new definition's contents unless cancelled.
    std::optional<TatParamDefDraft> Execute(int left, int top);
    // The contents made by the last successful Ok (the subject then points at it).
    const TatParamDefDraft& Draft() const { return draft_; }

protected:
    void AddCaptionRow();
    // Caption given.
    void RequireCaption();
    // A fresh draft of that kind, the subject from now on.
    TatParamDefDraft& NewDraft(TatParamType type);

private:
    TatParamDefDraft draft_;
};

// The dialogs that fill one named parameter: the name must be a parameter of the query, or becomes
// one through a comparison condition made on the spot.
class TfmNamedParamEditor : public TfmCustomParamEditor {
    Q_OBJECT
public:
    explicit TfmNamedParamEditor(QWidget* parent = nullptr);
    ~TfmNamedParamEditor() override;

    // The query's parameters, then the aliases of its fields.
    QComboBox* edParamName = nullptr;

    // Runs the comparison dialog that makes a condition for a new parameter name; true when it
    // created one. Shows it modally unless replaced (tests drive it with events instead).
    std::function<bool(TfmCompareConditionEditor& dialog)> RunConditionDialog;

protected:
    void Prepare() override;
    void LeaveInputs() override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    // Name given, an identifier, and a parameter of the query (after the comparison dialog, maybe).
    void RequireName();
    void FillParamNames();
    // The caption an empty caption box takes when entered.
    QString DefaultCaption() const;

    bool sortedNames_ = false;
};

// A text box in which the user types the value.
class TfmFreeEditParamEditor : public TfmNamedParamEditor {
    Q_OBJECT
public:
    explicit TfmFreeEditParamEditor(QWidget* parent = nullptr);

protected:
    void DoOk() override;
};

// A drop-down of the distinct values of the column the parameter is compared with.
class TfmDistinctListParamEditor : public TfmNamedParamEditor {
    Q_OBJECT
public:
    explicit TfmDistinctListParamEditor(QWidget* parent = nullptr);

protected:
    void DoOk() override;
};

// A drop-down filled by a query of its own: the first column the key, the second the caption.
class TfmQueryListParamEditor : public TfmNamedParamEditor {
    Q_OBJECT
public:
    explicit TfmQueryListParamEditor(QWidget* parent = nullptr);

    QPlainTextEdit* edMetaSql = nullptr;
    QPushButton* btWizard = nullptr;

protected:
    void DoOk() override;
};

// A drop-down of fixed choices, each giving values to any parameters of the query.
class TfmCustomListParamEditor : public TfmCustomParamEditor {
    Q_OBJECT
public:
    explicit TfmCustomListParamEditor(QWidget* parent = nullptr);
    ~TfmCustomListParamEditor() override;

    // The choices; the last row is the placeholder that adds a new one.
    QTreeWidget* edListItems = nullptr;
    // One row per parameter of the query: the value the selected choice gives it, and its name.
    QTreeWidget* edParamValues = nullptr;
    QLabel* lbParamValues = nullptr;

    static QString PlaceholderText();
    // Turns the placeholder into a new choice being named, with a new placeholder after it.
    void IncludeNewItem();
    // The "name=value" lines of a choice row, or of no choice for the placeholder or null.
    QStringList ValuesOf(QTreeWidgetItem* row) const;

protected:
    void Prepare() override;
    void DoOk() override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    virtual TatParamType ListType() const { return ptChooseList; }

private:
    QTreeWidgetItem* addPlaceholder();
    bool isPlaceholder(QTreeWidgetItem* row) const;
    void showValues();
    void storeValue(QTreeWidgetItem* paramRow);
    bool listItemsKey(int key);
    bool paramValuesKey(int key);

    QStringList noItemValues_;
    bool filling_ = false;
};

class TfmChooseListParamEditor : public TfmCustomListParamEditor {
    Q_OBJECT
public:
    explicit TfmChooseListParamEditor(QWidget* parent = nullptr);

protected:
    TatParamType ListType() const override { return ptChooseList; }
};

class TfmCheckListParamEditor : public TfmCustomListParamEditor {
    Q_OBJECT
public:
    explicit TfmCheckListParamEditor(QWidget* parent = nullptr);

protected:
    TatParamType ListType() const override { return ptCheckList; }
};
