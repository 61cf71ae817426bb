#pragma once

#include "builder/TatQueryTree.h"
#include "builder/TatQueryTreeCommands.h"

#include <QHash>
#include <QObject>
#include <QPoint>
#include <functional>
#include <memory>
#include <vector>

class QMenu;
class TTreeNode;
class TatParamTreeView;
class TatVisualQuery;
class TfmCustomEditor;

// The controller of the builder's tree: builds its lines from the current definition, keeps what each
// line stands for, and turns the user's clicks, keys, drags and menu picks into edits of the query.
// The builder owns it and forwards its tree calls to it.
class TatQueryTreeController : public QObject {
public:
    explicit TatQueryTreeController(TatVisualQuery& owner);
    ~TatQueryTreeController() override;
    TatQueryTreeController(const TatQueryTreeController&) = delete;
    TatQueryTreeController& operator=(const TatQueryTreeController&) = delete;

    // Hooks the tree view's events to this controller.
    void Attach(TatParamTreeView* tree);

    // --- lines ---
    void RebuildTree(void* selectItem);
    // Drops every line, before the definitions they point into go.
    void Clear();
    const std::vector<TQueryTreeNode>& TreeNodes() const { return nodes_; }
    const TQueryTreeNode* NodeInfo(const TTreeNode* node) const { return nodeInfo_.value(node); }
    int VisibleNodeCount() const { return visibleNodeCount(); }

    // --- edits ---
    QStringList ParamPopupValues(TTreeNode* node, const QString& href);
    void TreeParamChanged(TTreeNode* node, const QString& href, const QString& oldvalue,
                          const QString& newvalue);
    bool DeleteSelectedItem();
    bool CanDrop(TTreeNode* source, TTreeNode* target) const;
    bool ToggleSelectedItem();
    bool ToggleItem(TTreeNode* node);
    void TreeMouseDown(int x, int y);

    // --- popup menu ---
    int PopupMode() const { return popupMode_; }
    QPoint PopupPoint() const { return popupPoint_; }
    bool OpenPopup(int mode);
    const TQueryMenu& Popup() const { return popup_; }
    QMenu* PopupMenu() const { return popupMenu_; }
    bool RunMenuEntry(const TQueryMenuEntry& entry, void* collection);

private:
    TatParamTreeView* tree() const;
    void copyNodes(TTreeNode* parent, const std::vector<TQueryTreeNode>& nodes);
    // Visits every line of the tree with a key that names it across rebuilds.
    void forEachLine(const std::function<void(TTreeNode*, const QString&)>& visit);
    int visibleNodeCount() const;
    std::unique_ptr<TfmCustomEditor> createDialog(TIncludeDialog dialog, void* collection);
    void* openDialog(TIncludeDialog dialog, void* collection);
    void fillMenu(QMenu* menu, const std::vector<TQueryMenuEntry>& entries, void* collection);
    bool eventFilter(QObject* watched, QEvent* event) override;

    // The tree view's events.
    void onParamPopup(TatParamTreeView* sender, TTreeNode* node, const QString& href, QStringList& values,
                      bool& doPopup);
    void onExpandedOrCollapsed(TatParamTreeView* sender, TTreeNode* node);
    void onParamChanged(TatParamTreeView* sender, TTreeNode* node, const QString& href,
                        const QString& oldvalue, const QString& newvalue);
    void onParamEditDone(TatParamTreeView* sender, TTreeNode* node, const QString& href, QString& value);
    void onKeyDown(TatParamTreeView* sender, int& key, Qt::KeyboardModifiers modifiers);
    void onMouseDown(TatParamTreeView* sender, Qt::MouseButton button, Qt::KeyboardModifiers modifiers, int x,
                     int y);
    void onDblClick(TatParamTreeView* sender, Qt::MouseButton button, Qt::KeyboardModifiers modifiers, int x,
                    int y);
    void onContextPopup(TatParamTreeView* sender, const QPoint& pos, bool& handled);
    void onDragOver(TatParamTreeView* sender, TTreeNode* source, TTreeNode* target, bool& accept);
    void onDragDrop(TatParamTreeView* sender, TTreeNode* source, TTreeNode* target);
    // The query anchor and a new-item line without a menu act once the click is handled.
    void editNestedQueryLater(TTreeNode* node);
    void createNewItemLater(TTreeNode* node);

    TatVisualQuery& owner_;
    std::vector<TQueryTreeNode> nodes_;
    QHash<const TTreeNode*, const TQueryTreeNode*> nodeInfo_;
    bool expansionRunning_ = false;
    bool treeChangeRunning_ = false;
    bool paramChangeRunning_ = false;
    int popupMode_ = 0;
    QPoint popupPoint_;
    TQueryMenu popup_;
    QMenu* popupMenu_ = nullptr;
};
