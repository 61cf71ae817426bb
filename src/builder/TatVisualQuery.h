#pragma once

#include "builder/TatMetaSqlDefs.h"
#include "builder/TatParamEditors.h"
#include "builder/TatQueryTree.h"
#include "builder/TatQueryTreeCommands.h"
#include "builder/TatQueryTreeController.h"
#include "platform/TColor.h"
#include "platform/gui/TImageList.h"
#include "querymodel/TSQLSyntaxConf.h"

#include <QFrame>
#include <QPointer>
#include <QTimer>
#include <functional>
#include <memory>
#include <optional>

class IPrompts;
class QLabel;
class QMenu;
class TfmCustomEditor;
class TDataSet;
class TTreeNode;
class TatDatabase;
class TatParamTreeView;
class TatParamDef;
class TatParamEditorPanel;
class TfmQueryEditor;

using TVQTreeViewParamChangedEvent =
    std::function<void(QObject* Sender, TTreeNode* ANode, const QString& href, const QString& oldvalue,
                       const QString& newvalue, void* obj, void* colobj)>;
using TNotifyObjectEvent = std::function<void(QObject* Sender, void* AObject)>;

// The visual query builder: query definitions shown as a tree of sentences above a panel of parameter
// editors; 1.5 s after the last change the current model is applied to the target model and data set.
class TatVisualQuery : public QFrame {
    Q_OBJECT
public:
    explicit TatVisualQuery(QWidget* parent = nullptr);
    ~TatVisualQuery() override;

    // --- definitions ---
    TatMetaSqlDefs& MetaSqlDefs() { return defs_; }
    // The current definition; the first one (created when there is none) when none is set.
    TatMetaSqlDef* CurrentDefinition();
    void SelectDefinition(TatMetaSqlDef* def);
    void NewDefinition();
    void DuplicateDefinition();
    void DeleteDefinition();
    // Saves the editors first, so that the file holds what the user typed.
    QByteArray SaveDefinitionsToJson();
    void LoadDefinitionsFromJson(const QByteArray& json);
    void SaveDefinitionsToFile(const QString& path);
    void LoadDefinitionsFromFile(const QString& path);

    // --- work ---
    // Restarts the apply timer, unless the editors are being rebuilt.
    void Changed();
    void ApplyChanges();
    void RefreshAll(bool apply);
    void RebuildTree(void* selectItem);
    void UpdateLayout();
    // The timer's action: applies, or waits again while an editor, menu, dialog or drag is open.
    // Errors go to the prompts' error message; the model and editors stay as they are.
    void ApplyTimerFired();
    QTimer* ApplyTimer() { return &applyTimer_; }

    // --- parameter editors ---
    void CreateParamEditors();
    void SaveParamEditors();
    void RecreateParamEditors();
    void LayoutParamEditors();
    QWidget* ParamEditorPanel() const { return editorPanel_; }
    QWidget* ParamEditor(const TatParamDef* def) const;
    QLabel* ParamLabel(const TatParamDef* def) const;

    // --- the tree ---
    TatParamTreeView* TreeView() const { return tree_; }
    const std::vector<TQueryTreeNode>& TreeNodes() const { return controller_.TreeNodes(); }
    // The data behind a line of the tree view.
    const TQueryTreeNode* NodeInfo(const TTreeNode* node) const { return controller_.NodeInfo(node); }
    // The values of a menu anchor of a line, as the tree's menu gets them.
    QStringList ParamPopupValues(TTreeNode* node, const QString& href);
    // The database's table names, read once and kept until the database or its connection changes.
    QStringList TableNames();
    // A changed anchor of a tree line: applies the value to the query and rebuilds the tree.
    void TreeParamChanged(TTreeNode* node, const QString& href, const QString& oldvalue,
                          const QString& newvalue);
    // Edits a query-list editor's query in a builder of its own; true when it was changed.
    bool EditNestedQuery(TatParamDef* def);
    // The Delete key: frees the selected line's item (a table with its join) and rebuilds the tree.
    bool DeleteSelectedItem();
    // Whether a dragged line may be dropped on the target line: items of one collection, not conditions.
    bool CanDrop(TTreeNode* source, TTreeNode* target) const;
    // The Space key: switches the selected line's item on or off.
    bool ToggleSelectedItem();
    // The check box of a line: switches its item on or off.
    bool ToggleItem(TTreeNode* node);

    // --- popup menu ---
    // 1 after Insert or a click on a new-item line, 0 after F1; a right click keeps the last one.
    int PopupMode() const { return controller_.PopupMode(); }
    // Where popups and dialogs open: the left-bottom corner of the selected line's label, on screen.
    QPoint PopupPoint() const { return controller_.PopupPoint(); }
    // Opens the popup menu for the selected line in that mode; false when it has no entries.
    bool OpenPopup(int mode);
    // The menu last opened, as data and as the widget shown.
    const TQueryMenu& Popup() const { return controller_.Popup(); }
    QMenu* PopupMenu() const { return controller_.PopupMenu(); }
    // Runs an entry of the popup menu; `collection` is the include menu's. Returns whether an item
    // resulted (for the include entries) or the command ran.
    bool RunMenuEntry(const TQueryMenuEntry& entry, void* collection);
    // How the menu is shown (default: QMenu::popup at the point).
    std::function<void(QMenu* menu, const QPoint& screenPos)> ShowPopupMenu;
    // The left button went down on the tree (viewport coordinates): check boxes, sections, new lines.
    void TreeMouseDown(int x, int y);
    // The nested query editor, created on first use and kept.
    TfmQueryEditor* QueryEditor();
    const TImageList& Images() const { return images_; }

    // --- persisted properties ---
    TatMetaSQL* TargetMetaSQL() const { return targetMetaSQL_.data(); }
    void SetTargetMetaSQL(TatMetaSQL* model) { targetMetaSQL_ = model; }
    TDataSet* TargetDataset() const;
    void SetTargetDataset(TDataSet* dataSet);
    TatDatabase* Database() const;
    void SetDatabase(TatDatabase* database);
    TClauseOptions OptionsForSourceTables() const { return settings_.OptionsForSourceTables; }
    void SetOptionsForSourceTables(TClauseOptions o) { setOptions(settings_.OptionsForSourceTables, o); }
    TClauseOptions OptionsForDataFields() const { return settings_.OptionsForDataFields; }
    void SetOptionsForDataFields(TClauseOptions o) { setOptions(settings_.OptionsForDataFields, o); }
    TClauseOptions OptionsForFilterConditions() const { return settings_.OptionsForFilterConditions; }
    void SetOptionsForFilterConditions(TClauseOptions o) {
        setOptions(settings_.OptionsForFilterConditions, o);
    }
    TClauseOptions OptionsForGroupingFields() const { return settings_.OptionsForGroupingFields; }
    void SetOptionsForGroupingFields(TClauseOptions o) { setOptions(settings_.OptionsForGroupingFields, o); }
    TClauseOptions OptionsForOrderingFields() const { return settings_.OptionsForOrderingFields; }
    void SetOptionsForOrderingFields(TClauseOptions o) { setOptions(settings_.OptionsForOrderingFields, o); }
    TClauseOptions OptionsForParameterEditors() const { return settings_.OptionsForParameterEditors; }
    void SetOptionsForParameterEditors(TClauseOptions o) {
        setOptions(settings_.OptionsForParameterEditors, o);
    }
    bool ShowQueryTitle() const { return settings_.ShowQueryTitle; }
    void SetShowQueryTitle(bool on);
    bool EditQueryTitle() const { return settings_.EditQueryTitle; }
    void SetEditQueryTitle(bool on);
    // Tables and fields (table, field) the database lacks: lines naming them are marked undefined.
    void SetUndefinedNames(const QStringList& tables, const QList<QPair<QString, QString>>& fields);
    bool DisablePrettyText() const { return settings_.DisablePrettyText; }
    void SetDisablePrettyText(bool on) { settings_.DisablePrettyText = on; }
    int ResizeHeight() const { return resizeHeight_; }
    void SetResizeHeight(int h);
    TColor Color() const { return color_; }
    void SetColor(TColor c);
    TColor EditorColor() const { return editorColor_; }
    void SetEditorColor(TColor c);
    bool AutoAdjustHeight() const { return autoAdjustHeight_; }
    void SetAutoAdjustHeight(bool on);
    bool AutoGrouping() const { return autoGrouping_; }
    void SetAutoGrouping(bool on);
    bool AutoQueryOpen() const { return autoQueryOpen_; }
    void SetAutoQueryOpen(bool on);
    bool ParamEditorsReadOnly() const { return paramEditorsReadOnly_; }
    void SetParamEditorsReadOnly(bool on);
    bool ShowParamEditors() const { return showParamEditors_; }
    // Off (the default): a click on a section opens it and closes its open siblings, and every
    // rebuild opens every line. On: a click opens or closes its line alone, and a rebuild keeps the
    // lines the user closed closed and the view scrolled where it was.
    bool KeepTreeState() const { return keepTreeState_; }
    void SetKeepTreeState(bool on) { keepTreeState_ = on; }
    void SetShowParamEditors(bool on);
    TatSQLSyntax SQLSyntax() const { return sqlSyntax_; }
    void SetSQLSyntax(TatSQLSyntax syntax);
    TSQLSyntaxConf& SyntaxConf() { return syntaxConf_; }
    void SetSyntaxConf(const TSQLSyntaxConf& conf);
    bool QualifiedFieldAliases() const { return qualifiedFieldAliases_; }
    void SetQualifiedFieldAliases(bool on);
    QString FieldAliasSeparator() const { return fieldAliasSeparator_; }
    void SetFieldAliasSeparator(const QString& s);
    bool AutoUpdateFieldAliases() const { return autoUpdateFieldAliases_; }
    void SetAutoUpdateFieldAliases(bool on) { autoUpdateFieldAliases_ = on; }
    TColor SelectionColor() const { return selectionColor_; }
    void SetSelectionColor(TColor c);
    TColor SelectionFontColor() const { return selectionFontColor_; }
    void SetSelectionFontColor(TColor c);
    int ItemHeight() const { return itemHeight_; }
    void SetItemHeight(int h);

    // Where questions and errors go; the application's prompts by default.
    void SetPrompts(IPrompts* prompts) { prompts_ = prompts; }
    IPrompts& Prompts() const;

    // Busy flags.
    bool LayoutRunning() const { return layoutRunning_; }
    bool EditorsRebuilding() const { return editorsRebuilding_; }

    // --- events ---
    std::function<void(TatMetaSQL* Sender)> OnMetaSqlChange;
    // When set, an apply hands the generated SQL (empty: close the target) to this instead of opening
    // the target here, so an owner can run it away from the GUI thread and label the columns itself.
    std::function<void(const QString& sql)> OnApplySQL;
    // At each apply: every item switched on that the statement leaves out, as "what: why" (empty when
    // none); the window shows them in its status bar.
    std::function<void(const QStringList& leftOut)> OnLeftOut;
    TVQTreeViewParamChangedEvent OnTreeViewParamChanged;
    TNotifyObjectEvent OnItemDeleting;
    std::function<void(QObject* Sender)> OnItemDeleted;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    // The tree's controller works on the definitions, settings and widgets held here.
    friend class TatQueryTreeController;

    void setOptions(TClauseOptions& field, TClauseOptions value);
    void settingsChanged();
    void configureModel(TatMetaSQL& model) const;
    void forEachModel(const std::function<void(TatMetaSQL&)>& fn);
    void colorEditors();
    bool interactionOpen() const;
    void loadValueList(TatParamDef* def, TStrings& entries);

    TatMetaSqlDefs defs_{this};
    TatMetaSqlDef* current_ = nullptr;
    TatQueryTreeSettings settings_;

    QWidget* topPanel_ = nullptr;
    TatParamTreeView* tree_ = nullptr;
    QWidget* editorPanel_ = nullptr;
    std::unique_ptr<TatParamEditorPanel> panel_;
    TImageList images_;
    QTimer applyTimer_;

    QPointer<TatMetaSQL> targetMetaSQL_;
    QPointer<QObject> targetDataset_;
    QPointer<TatDatabase> database_;
    std::optional<QStringList> tableNames_;
    QPointer<QObject> tableNamesConnection_;
    QMetaObject::Connection connectionWatch_;

    int resizeHeight_ = 200;
    TColor color_ = clWindow;
    TColor editorColor_ = clWindow;
    bool autoAdjustHeight_ = false;
    bool autoGrouping_ = true;
    bool autoQueryOpen_ = true;
    bool paramEditorsReadOnly_ = false;
    bool showParamEditors_ = true;
    bool keepTreeState_ = false;
    TatSQLSyntax sqlSyntax_ = ssCustom;
    TSQLSyntaxConf syntaxConf_;
    bool qualifiedFieldAliases_ = false;
    QString fieldAliasSeparator_ = QStringLiteral("_");
    bool autoUpdateFieldAliases_ = false;
    TColor selectionColor_ = clHighlight;
    TColor selectionFontColor_ = clHighlightText;
    int itemHeight_ = 20;
    IPrompts* prompts_ = nullptr;

    bool layoutRunning_ = false;
    TfmQueryEditor* queryEditor_ = nullptr;
    bool editorsRebuilding_ = false;
    bool refreshedOnce_ = false;
    QStringList shownLeftOut_;
    TatQueryTreeController controller_{*this};
};

// Draws the 11 state images of the tree (none, boxes, title, sections, hand, plus, blank, dot, pencil).
void LoadVisualQueryImages(TImageList& images);
