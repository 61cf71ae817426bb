/*
 * Connects the parameter tree view to the visual query that owns it. Attach routes the view's
 * callbacks to handlers here. RebuildTree regenerates the line data with TatQueryTreeBuilder into
 * nodes_, copies it into the view, and maps each view node to its TQueryTreeNode in nodeInfo_.
 * Anchor edits go through TreeParamChanged to TatQueryTreeEditor; toggles, deletes and drops act
 * on items resolved from their lines; menus come from TatQueryMenuBuilder and run in RunMenuEntry.
 * Each successful change rebuilds the tree with the changed item selected, updates the owner's
 * layout and reports Changed. Flag scopes stop rebuilds, expansion handling and parameter changes
 * from re-entering themselves.
 */
#include "builder/TatQueryTreeController.h"

#include "builder/TFlagScope.h"
#include "builder/TatDialogFactory.h"
#include "builder/TatQueryItemRef.h"
#include "builder/TatQueryTreeEdit.h"
#include "builder/TatTableRemoval.h"
#include "builder/TatVisualQuery.h"

#include "dialogs/TfmCustomParamEditor.h"
#include "metadata/TatDatabase.h"
#include "platform/Exception.h"
#include "platform/Prompts.h"
#include "platform/TStrings.h"
#include "widgets/TatParamTreeView.h"

#include <QHelpEvent>
#include <QMenu>
#include <QScrollBar>
#include <QSet>
#include <QToolTip>

TatQueryTreeController::TatQueryTreeController(TatVisualQuery& owner) : owner_(owner) {}

TatQueryTreeController::~TatQueryTreeController() = default;

TatParamTreeView* TatQueryTreeController::tree() const {
    return owner_.tree_;
}

void TatQueryTreeController::Attach(TatParamTreeView* tree) {
    // Each handler is bound to this controller, so the controller must outlive the view's
    // callbacks.
    tree->OnParamPopup = std::bind_front(&TatQueryTreeController::onParamPopup, this);
    tree->OnExpanded = std::bind_front(&TatQueryTreeController::onExpandedOrCollapsed, this);
    tree->OnCollapsed = std::bind_front(&TatQueryTreeController::onExpandedOrCollapsed, this);
    tree->OnParamChanged = std::bind_front(&TatQueryTreeController::onParamChanged, this);
    // The inline editor starts from the anchor's bare value rather than its markup.
    tree->OnParamEditStart = [](TatParamTreeView*, TTreeNode*, const QString&, QString& value) {
        value = AnchorValue(value);
    };
    tree->OnParamEditDone = std::bind_front(&TatQueryTreeController::onParamEditDone, this);
    tree->OnKeyDown = std::bind_front(&TatQueryTreeController::onKeyDown, this);
    // Double-click does not expand a line; TreeMouseDown controls expansion with a single click.
    tree->setExpandsOnDoubleClick(false);
    // Tooltips on the viewport go through eventFilter, which shows line hints.
    tree->viewport()->installEventFilter(this);
    tree->OnMouseDown = std::bind_front(&TatQueryTreeController::onMouseDown, this);
    tree->OnDblClick = std::bind_front(&TatQueryTreeController::onDblClick, this);
    tree->OnContextPopup = std::bind_front(&TatQueryTreeController::onContextPopup, this);
    tree->OnDragOver = std::bind_front(&TatQueryTreeController::onDragOver, this);
    tree->OnDragDrop = std::bind_front(&TatQueryTreeController::onDragDrop, this);
}

void TatQueryTreeController::Clear() {
    // nodeInfo_ points into nodes_, so the map is emptied before the lines it points to are
    // released.
    nodeInfo_.clear();
    tree()->Clear();
    nodes_.clear();
}

// --- the tree view's events ---

void TatQueryTreeController::onParamPopup(TatParamTreeView*, TTreeNode* node, const QString& href,
                                          QStringList& values, bool& doPopup) {
    if (href == QLatin1String("QUERY")) {
        // After the click has been handled: the dialog is modal.
        values.clear();
        doPopup = false;
        editNestedQueryLater(node);
        return;
    }
    // ChoiceValues can throw; the error is shown and no popup opens.
    try {
        values = ParamPopupValues(node, href);
    } catch (const Exception& e) {
        values.clear();
        owner_.Prompts().Error(e.Message());
        doPopup = false;
        return;
    }
    // An empty list means no popup. For a NEW anchor it also means the item is created directly,
    // after the click has been handled.
    doPopup = !values.isEmpty();
    if (!doPopup && href == QLatin1String("NEW"))
        createNewItemLater(node);
}

void TatQueryTreeController::editNestedQueryLater(TTreeNode* node) {
    // Walks up to the nearest line that has data. The data pointer is kept rather than the node,
    // because a rebuild before the queued call would free the node; if the item is gone by then,
    // nothing happens.
    TTreeNode* owner = node;
    while (owner && !(NodeInfo(owner) && NodeInfo(owner)->Data))
        owner = owner->Parent();
    void* item = owner ? NodeInfo(owner)->Data : nullptr;
    QMetaObject::invokeMethod(
        this,
        [this, item] {
            // The line may have been rebuilt meanwhile: look the editor up again.
            if (TTreeNode* line = item ? tree()->FindNodeByData(item) : nullptr)
                TreeParamChanged(line, QStringLiteral("QUERY"), QString(), QString());
        },
        Qt::QueuedConnection);
}

void TatQueryTreeController::createNewItemLater(TTreeNode* node) {
    // A new-item line without a menu creates its item at once, once the click is handled; the line is
    // found again through its parent, since a rebuild may come first.
    const TQueryTreeNode* parent = node->Parent() ? NodeInfo(node->Parent()) : nullptr;
    void* context = parent ? parent->Data : nullptr;
    QMetaObject::invokeMethod(
        this,
        [this, context] {
            // Only the first nkNew line under the parent is used. When the parent has no data,
            // nothing is created.
            TTreeNode* owner = context ? tree()->FindNodeByData(context) : nullptr;
            for (int i = 0; owner && i < owner->Count(); ++i)
                if (const TQueryTreeNode* info = NodeInfo(owner->Item(i)); info && info->Kind == nkNew) {
                    TreeParamChanged(owner->Item(i), QStringLiteral("NEW"), QString(), QString());
                    return;
                }
        },
        Qt::QueuedConnection);
}

void TatQueryTreeController::onExpandedOrCollapsed(TatParamTreeView*, TTreeNode* node) {
    // Expanding or collapsing from inside this handler, or during copyNodes, would fire it again.
    if (expansionRunning_)
        return;
    const TFlagScope busy(expansionRunning_);
    if (const TQueryTreeNode* info = NodeInfo(node); info && info->Kind == nkSection)
        node->SetStateIndex(node->Expanded() && node->HasChildren() ? 10 : 4);
    owner_.UpdateLayout();
}

void TatQueryTreeController::onParamChanged(TatParamTreeView*, TTreeNode* node, const QString& href,
                                            const QString& oldvalue, const QString& newvalue) {
    TreeParamChanged(node, href, oldvalue, newvalue);
}

void TatQueryTreeController::onParamEditDone(TatParamTreeView*, TTreeNode*, const QString&, QString& value) {
    // The view's placeholder for an empty parameter is stored as an empty string, not as its own
    // text.
    if (value.isEmpty() || value == tree()->EmptyParam())
        value.clear();
}

void TatQueryTreeController::onKeyDown(TatParamTreeView*, int& key, Qt::KeyboardModifiers) {
    // While an inline editor is open, the keys go to that editor.
    if (tree()->Editing())
        return;
    try {
        if (key == Qt::Key_Delete) {
            // Setting the key to 0 consumes it. F1 opens the popup in mode 0 and Insert opens it
            // in mode 1.
            key = 0;
            DeleteSelectedItem();
        } else if (key == Qt::Key_Space) {
            key = 0;
            ToggleSelectedItem();
        } else if (key == Qt::Key_F1) {
            key = 0;
            OpenPopup(0);
        } else if (key == Qt::Key_Insert) {
            key = 0;
            OpenPopup(1);
        }
    } catch (const Exception& e) {
        owner_.Prompts().Error(e.Message());
    }
}

void TatQueryTreeController::onMouseDown(TatParamTreeView*, Qt::MouseButton button, Qt::KeyboardModifiers,
                                         int x, int y) {
    if (button != Qt::LeftButton)
        return;
    try {
        TreeMouseDown(x, y);
    } catch (const Exception& e) {
        owner_.Prompts().Error(e.Message());
    }
}

void TatQueryTreeController::onDblClick(TatParamTreeView*, Qt::MouseButton button, Qt::KeyboardModifiers, int,
                                        int) {
    const TQueryTreeNode* info = tree()->Selected() ? NodeInfo(tree()->Selected()) : nullptr;
    // Double-clicking a new-item line opens its include entries directly, as the menu's own
    // entries.
    if (button == Qt::LeftButton && info && info->Kind == nkNew && !tree()->Editing())
        OpenPopup(1);
}

void TatQueryTreeController::onContextPopup(TatParamTreeView*, const QPoint& pos, bool& handled) {
    // handled is always set, so the view never shows a menu of its own, even while editing.
    handled = true;
    if (tree()->Editing())
        return;
    // The menu is for the line under the mouse, not the one selected before.
    if (TTreeNode* node = tree()->GetNodeAt(pos.x(), pos.y()))
        tree()->SetSelected(node);
    // popupMode_ is the mode last passed to OpenPopup, so the context menu reuses whichever mode
    // the user opened last.
    OpenPopup(popupMode_);
}

void TatQueryTreeController::onDragOver(TatParamTreeView*, TTreeNode* source, TTreeNode* target,
                                        bool& accept) {
    accept = CanDrop(source, target);
}

void TatQueryTreeController::onDragDrop(TatParamTreeView*, TTreeNode* source, TTreeNode* target) {
    if (!CanDrop(source, target))
        return;
    // The key is taken before the move, so the rebuild can select the moved item again.
    void* key = NodeInfo(source)->Data;
    TCollectionItem* moved = LineRef(*NodeInfo(source)).Resolve(owner_.defs_);
    TCollectionItem* onto = LineRef(*NodeInfo(target)).Resolve(owner_.defs_);
    if (!moved || !onto)
        return;
    // The moved item takes the target's index, and the collection shifts the items between them.
    moved->SetIndex(onto->Index());
    RebuildTree(key);
    owner_.UpdateLayout();
    owner_.Changed();
}

bool TatQueryTreeController::eventFilter(QObject* watched, QEvent* event) {
    // Lines without anchors may still have something to say (why a section offers nothing).
    if (watched == tree()->viewport() && event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        TTreeNode* node = tree()->GetNodeAt(help->pos().x(), help->pos().y());
        const TQueryTreeNode* info = node ? NodeInfo(node) : nullptr;
        if (info && !info->Hint.isEmpty()) {
            // The offset keeps the tip clear of the cursor. Returning true consumes the event; any
            // other event goes to the default filter.
            QToolTip::showText(help->globalPos() + QPoint(10, -10), info->Hint, tree()->viewport());
            return true;
        }
    }
    return QObject::eventFilter(watched, event);
}

// --- lines ---

void TatQueryTreeController::copyNodes(TTreeNode* parent, const std::vector<TQueryTreeNode>& nodes) {
    for (const TQueryTreeNode& n : nodes) {
        // The node keeps the item's data pointer so that FindNodeByData can find the line again
        // after a rebuild.
        TTreeNode* t = tree()->AddChild(parent, n.Text, n.Data);
        t->SetStateIndex(n.StateIndex);
        // The map stores the address of the element inside nodes_, which stays valid only until
        // nodes_ is replaced.
        nodeInfo_.insert(t, &n);
        copyNodes(t, n.Children);
        // A line is expanded only after its children exist, and only when it has some.
        if (n.Expanded && !n.Children.empty())
            t->SetExpanded(true);
    }
}

void TatQueryTreeController::RebuildTree(void* selectItem) {
    // A change that triggers another rebuild while one runs is ignored.
    if (treeChangeRunning_)
        return;
    const TFlagScope busy(treeChangeRunning_);
    TatMetaSqlDef* def = owner_.CurrentDefinition();
    // The lines the user closed, by what they stand for, and where the view was scrolled.
    QSet<QString> closed;
    const int scrolled = tree()->verticalScrollBar()->value();
    // Closed lines are recorded only when the user's tree state is kept; otherwise every line
    // comes back as the builder set it.
    if (owner_.keepTreeState_)
        forEachLine([&](TTreeNode* node, const QString& key) {
            if (node->HasChildren() && !node->Expanded())
                closed.insert(key);
        });
    tree()->BeginUpdate();
    tree()->setVisible(false);
    // The map is emptied before nodes_ is replaced, since it points into the old lines.
    nodeInfo_.clear();
    tree()->Clear();
    nodes_ = TatQueryTreeBuilder(owner_.settings_).Build(*def);
    {
        // Expansion events during the copy are muted, so the expand handler does not update the
        // layout once per line.
        const TFlagScope copying(expansionRunning_);
        copyNodes(nullptr, nodes_);
        if (!closed.isEmpty())
            forEachLine([&](TTreeNode* node, const QString& key) {
                if (closed.contains(key) && node->Expanded()) {
                    node->SetExpanded(false);
                    if (const TQueryTreeNode* info = NodeInfo(node); info && info->Kind == nkSection)
                        node->SetStateIndex(4);
                }
            });
    }
    // The line for selectItem is found by its data pointer; when no line has it, the selection
    // stays empty.
    if (selectItem)
        if (TTreeNode* found = tree()->FindNodeByData(selectItem))
            tree()->SetSelected(found);
    tree()->setVisible(true);
    tree()->EndUpdate();
    if (owner_.keepTreeState_) {
        // The layout is done first so that the scroll range is known before the old position is
        // restored.
        tree()->doItemsLayout();
        tree()->verticalScrollBar()->setValue(scrolled);
    }
    // Focus moves to the tree only when an item was selected, the tree lacks focus and the owner
    // is visible.
    if (selectItem && !tree()->hasFocus() && owner_.isVisible())
        tree()->setFocus();
}

void TatQueryTreeController::forEachLine(const std::function<void(TTreeNode*, const QString&)>& visit) {
    // A line's key: what it and its parents stand for, so that it survives a rebuild of the tree.
    std::function<void(TTreeNode*, const QString&)> walk = [&](TTreeNode* node, const QString& parent) {
        const TQueryTreeNode* info = NodeInfo(node);
        const QString own = !info ? node->Text()
                            : info->Data
                                ? QStringLiteral("%1:%2").arg(int(info->Kind)).arg(quintptr(info->Data))
                                : QStringLiteral("%1:%2").arg(int(info->Kind)).arg(info->Caption);
        const QString key = parent + QLatin1Char('/') + own;
        visit(node, key);
        for (int i = 0; i < node->Count(); ++i)
            walk(node->Item(i), key);
    };
    for (int i = 0; i < tree()->TopLevelCount(); ++i)
        walk(tree()->TopLevel(i), QString());
}

QStringList TatQueryTreeController::ParamPopupValues(TTreeNode* node, const QString& href) {
    const TQueryTreeNode* info = NodeInfo(node);
    if (!info)
        return {};
    const TQueryTreeNode* parentInfo = node->Parent() ? NodeInfo(node->Parent()) : nullptr;
    // Requires a current definition, since its MetaSql is dereferenced.
    TatMetaSqlDef* def = owner_.CurrentDefinition();
    // Table names are fetched only for the TNAM and FNAM anchors. The field-name lookup returns an
    // empty list when there is no database.
    const QStringList tables =
        href == QLatin1String("TNAM") || href == QLatin1String("FNAM") ? owner_.TableNames() : QStringList();
    return TatQueryTreeBuilder(owner_.settings_)
        .ChoiceValues(href, *info, parentInfo, *def->MetaSql(), tables, [this](const QString& table) {
            TStrings list;
            if (owner_.database_)
                owner_.database_->GetFieldNames(table, list);
            return list.ToStringList();
        });
}

int TatQueryTreeController::visibleNodeCount() const {
    // Counts the top-level lines and, recursively, the children of expanded lines only. For
    // example, two top-level lines, one of them expanded with three children, give 5.
    int count = 0;
    std::function<void(TTreeNode*)> walk = [&](TTreeNode* n) {
        ++count;
        if (n->Expanded())
            for (int i = 0; i < n->Count(); ++i)
                walk(n->Item(i));
    };
    for (int i = 0; i < tree()->TopLevelCount(); ++i)
        walk(tree()->TopLevel(i));
    return count;
}

void TatQueryTreeController::TreeParamChanged(TTreeNode* node, const QString& href, const QString& oldvalue,
                                              const QString& newvalue) {
    // Rebuilding inside a change can report further parameter changes; these are dropped while
    // this one runs.
    if (paramChangeRunning_)
        return;
    const TFlagScope busy(paramChangeRunning_);
    try {
        // The item is the line's own data or, for a line of a nested query, the nearest line above.
        TTreeNode* itemNode = node;
        while (itemNode && !(NodeInfo(itemNode) && NodeInfo(itemNode)->Data))
            itemNode = itemNode->Parent();
        const TQueryTreeNode* info = itemNode ? NodeInfo(itemNode) : nullptr;
        const TQueryTreeNode* parentInfo =
            itemNode && itemNode->Parent() ? NodeInfo(itemNode->Parent()) : nullptr;
        TQueryObjectRef item;
        if (info)
            item = {info->Kind, info->Section, info->Data};
        // Kinds from nkTable onward, in enum order, are item kinds. Both the line and its parent
        // must still resolve in the definitions, or the change is refused with an exception.
        for (const TQueryTreeNode* line : {info, parentInfo})
            if (line && line->Kind >= nkTable && !LineRef(*line).Resolve(owner_.defs_))
                throw Exception(QStringLiteral("The item of this line no longer exists."));
        TQueryObjectRef context;
        if (parentInfo)
            context = {parentInfo->Kind, parentInfo->Section, parentInfo->Data};
        void* changed = nullptr;
        if (href == QLatin1String("QUERY")) {
            // QUERY edits only parameter definitions; the item counts as changed only when the
            // nested-query editor reports a change.
            if (item.Kind == nkParamDef)
                changed = owner_.EditNestedQuery(static_cast<TatParamDef*>(item.Data)) ? item.Data : nullptr;
        } else {
            TatQueryTreeEditor::Settings s;
            s.QualifiedFieldAliases = owner_.qualifiedFieldAliases_;
            s.AutoUpdateFieldAliases = owner_.autoUpdateFieldAliases_;
            s.FieldAliasSeparator = owner_.fieldAliasSeparator_;
            // The editor takes the owner's alias settings, reads field names from the database,
            // and saves or recreates the parameter editors around its changes.
            TatQueryTreeEditor editor(*owner_.CurrentDefinition(), owner_.Prompts(), s);
            editor.GetFieldNames = [this](const QString& table, TStrings& list) {
                if (owner_.database_)
                    owner_.database_->GetFieldNames(table, list);
            };
            editor.SaveParamEditors = [this] { owner_.SaveParamEditors(); };
            editor.RecreateParamEditors = [this] { owner_.RecreateParamEditors(); };
            changed = editor.ParamChanged(item, context, href, oldvalue, newvalue);
        }
        // The event reports the changed object or, when nothing changed, the line's own item,
        // together with the data of the parent line.
        void* obj = changed ? changed : item.Data;
        TTreeNode* shown = node;
        if (changed) {
            RebuildTree(changed);
            owner_.UpdateLayout();
            // The old line went with the rebuild.
            shown = tree()->Selected();
        }
        if (owner_.OnTreeViewParamChanged)
            owner_.OnTreeViewParamChanged(tree(), shown, href, oldvalue, newvalue, obj, context.Data);
        // Changed is skipped when FindUndefined finds something for the context.
        if (!FindUndefined(context))
            owner_.Changed();
    } catch (const Exception& e) {
        // After an error the tree is rebuilt from the model, so no line keeps showing the rejected
        // value.
        owner_.Prompts().Error(e.Message());
        RebuildTree(nullptr);
        owner_.UpdateLayout();
    } catch (const std::exception& e) {
        owner_.Prompts().Error(QString::fromUtf8(e.what()));
        RebuildTree(nullptr);
        owner_.UpdateLayout();
    }
}

bool TatQueryTreeController::CanDrop(TTreeNode* source, TTreeNode* target) const {
    const TQueryTreeNode* from = source ? NodeInfo(source) : nullptr;
    const TQueryTreeNode* to = target ? NodeInfo(target) : nullptr;
    // Both lines must be real items of the same kind, other than conditions, and the target's
    // section must allow coChangePosition.
    if (!from || !to || source == target || !from->IsItem() || !to->IsItem() || from->Kind != to->Kind ||
        from->Kind == nkCondition || !owner_.settings_.Options(to->Section).Contains(coChangePosition))
        return false;
    // Items of one class may sit in different collections (choices of two editors): only the same one.
    const TCollectionItem* a = LineRef(*from).Resolve(const_cast<TatMetaSqlDefs&>(owner_.defs_));
    const TCollectionItem* b = LineRef(*to).Resolve(const_cast<TatMetaSqlDefs&>(owner_.defs_));
    return a && b && a->Collection() == b->Collection();
}

bool TatQueryTreeController::DeleteSelectedItem() {
    TTreeNode* node = tree()->Selected();
    const TQueryTreeNode* info = node ? NodeInfo(node) : nullptr;
    // The title line is no item: a definition goes only through the query menu, which asks first.
    if (!info || !info->IsItem() || !owner_.settings_.Options(info->Section).Contains(coEditable))
        return false;
    TCollectionItem* item = LineRef(*info).Resolve(owner_.defs_);
    if (!item)
        return false;
    const TQueryNodeKind kind = info->Kind;
    auto* table = dynamic_cast<TatSqlTable*>(item);
    std::optional<TatTableRemoval> removal;
    // A table is removed through TatTableRemoval; when other tables are joined through it, the
    // user must confirm first.
    if (table && table->MetaSQL()) {
        removal.emplace(*table->MetaSQL(), *table);
        if (removal->JoinedThrough() &&
            !owner_.Prompts().Confirm(removal->Question(), IPrompts::TConfirmButtons::YesNo))
            return false;
    }
    // OnItemDeleting runs while the item still exists.
    if (owner_.OnItemDeleting)
        owner_.OnItemDeleting(&owner_, info->Data);
    // Parameter definitions, choices and assignments have live editors, which are recreated after
    // the rebuild.
    const bool editorsGo = kind == nkParamDef || kind == nkChoice || kind == nkAssignment;
    // The editors keep what they hold, and let go of their definitions, before one of these is freed.
    if (editorsGo)
        owner_.SaveParamEditors();
    if (removal)
        removal->Apply();
    else
        item->Free();
    // Rebuilt at once, so that no line keeps the freed item.
    RebuildTree(nullptr);
    if (editorsGo)
        owner_.CreateParamEditors();
    owner_.UpdateLayout();
    if (owner_.OnItemDeleted)
        owner_.OnItemDeleted(&owner_);
    owner_.Changed();
    return true;
}

bool TatQueryTreeController::ToggleSelectedItem() {
    return ToggleItem(tree()->Selected());
}

bool TatQueryTreeController::ToggleItem(TTreeNode* node) {
    const TQueryTreeNode* info = node ? NodeInfo(node) : nullptr;
    // Only item lines whose state index is 1 or 2 toggle.
    if (!info || !info->IsItem() || (info->StateIndex != 1 && info->StateIndex != 2))
        return false;
    void* key = info->Data;
    TCollectionItem* data = LineRef(*info).Resolve(owner_.defs_);
    if (dynamic_cast<TatSQLGroupField*>(data) && owner_.autoGrouping_) {
        // Grouping made by automatic grouping follows the fields; switching one item off would leave the
        // aggregates over all rows.
        owner_.Prompts().Information(TatQueryTreeBuilder::AutoGroupingItemHint());
        return false;
    }
    if (auto* t = dynamic_cast<TatSqlTable*>(data))
        t->SetActive(!t->Active());
    else if (auto* f = dynamic_cast<TatSqlBaseField*>(data))
        f->SetActive(!f->Active());
    else if (auto* c = dynamic_cast<TatSQLCondition*>(data))
        c->SetActive(!c->StoredActive());
    else if (auto* p = dynamic_cast<TatParamDef*>(data))
        p->SetActive(!p->Active());
    else
        return false;
    // The rebuild selects the toggled item again by its data pointer, captured before the toggle.
    RebuildTree(key);
    owner_.UpdateLayout();
    owner_.Changed();
    return true;
}

void TatQueryTreeController::TreeMouseDown(int x, int y) {
    // The press has selected the line under the mouse already; act on that line.
    TTreeNode* node = tree()->GetNodeAt(x, y);
    if (!node || tree()->Editing())
        return;
    const TQueryTreeNode* info = NodeInfo(node);
    const bool overAnchor = !tree()->HitTestNode(node, x, y).Href.isEmpty();
    // A click on the state icon toggles the line, and this test comes before the anchor test. Any
    // other click on an anchor is left to the view.
    if ((tree()->GetHitTestInfoAt(x, y) & htOnStateIcon) &&
        (node->StateIndex() == 1 || node->StateIndex() == 2)) {
        ToggleItem(node);
        return;
    }
    if (overAnchor)
        return;
    // With the tree state not kept, opening a line closes its open siblings first, whether they
    // are top-level lines or children of the same parent.
    if (node->HasChildren()) {
        // One section or group open at a time, unless the user's own choice is kept.
        if (node->Expanded()) {
            node->Collapse(false);
        } else if (owner_.keepTreeState_) {
            node->Expand(false);
        } else {
            const int count = node->Parent() ? node->Parent()->Count() : tree()->TopLevelCount();
            for (int i = 0; i < count; ++i) {
                TTreeNode* sibling = node->Parent() ? node->Parent()->Item(i) : tree()->TopLevel(i);
                if (sibling != node && sibling->Expanded())
                    sibling->Collapse(false);
            }
            node->Expand(false);
        }
        owner_.UpdateLayout();
        return;
    }
    // A childless new-item line opens its include entries as the menu's own.
    if (info && info->Kind == nkNew)
        OpenPopup(1);
}

bool TatQueryTreeController::OpenPopup(int mode) {
    popupMode_ = mode;
    TTreeNode* selected = tree()->Selected();
    if (selected) {
        // The menu opens below the left end of the selected line's label, or at the viewport's
        // corner when no line is selected. popupPoint_ also positions the dialogs opened from the
        // menu.
        const TRect r = tree()->LabelRect(selected);
        popupPoint_ = tree()->viewport()->mapToGlobal(QPoint(r.Left, r.Bottom));
    } else {
        popupPoint_ = tree()->viewport()->mapToGlobal(QPoint(0, 0));
    }
    TTreeNode* target = selected;
    // Mode 1 climbs to the nearest line that can hold new items; when none is found the target is
    // null, which gives the query menu.
    if (mode == 1)
        while (target && !(NodeInfo(target) && CanHoldNewItems(*NodeInfo(target))))
            target = target->Parent();
    popup_ = TatQueryMenuBuilder(owner_.settings_)
                 .Build(target ? NodeInfo(target) : nullptr, mode, owner_.defs_, *owner_.CurrentDefinition());
    // A menu may still be delivering its pick; the old one goes once that is done.
    if (popupMenu_)
        popupMenu_->deleteLater();
    // The QMenu is built and filled even when the menu turns out empty; in that case it is not
    // shown and false is returned.
    popupMenu_ = new QMenu(&owner_);
    popupMenu_->setTitle(popup_.Caption);
    fillMenu(popupMenu_, popup_.Entries, popup_.Collection);
    if (popup_.IsEmpty())
        return false;
    owner_.ShowPopupMenu(popupMenu_, popupPoint_);
    return true;
}

void TatQueryTreeController::fillMenu(QMenu* menu, const std::vector<TQueryMenuEntry>& entries,
                                      void* collection) {
    // Each entry is handled in order: separators become menu separators, submenus are filled
    // recursively with the same collection, and every other entry becomes an action.
    for (const TQueryMenuEntry& e : entries) {
        if (e.IsSeparator()) {
            menu->addSeparator();
            continue;
        }
        // Captions made of names show their ampersands; the fixed ones keep their mnemonics.
        QString caption = e.Caption;
        if (e.Item || (e.Submenu && e.Caption != QLatin1String("Include ...")))
            caption.replace(QLatin1Char('&'), QLatin1String("&&"));
        if (e.Submenu) {
            QMenu* sub = menu->addMenu(caption);
            fillMenu(sub, e.Children, collection);
            continue;
        }
        QAction* action = menu->addAction(caption);
        if (e.Checked) {
            action->setCheckable(true);
            action->setChecked(true);
        }
        // The entry is captured by value, because popup_ can be replaced before the action fires.
        // Errors are shown and the tree is rebuilt from the model.
        connect(action, &QAction::triggered, this, [this, e, collection] {
            try {
                RunMenuEntry(e, collection);
            } catch (const Exception& ex) {
                owner_.Prompts().Error(ex.Message());
                RebuildTree(nullptr);
                owner_.UpdateLayout();
            } catch (const std::exception& ex) {
                owner_.Prompts().Error(QString::fromUtf8(ex.what()));
                RebuildTree(nullptr);
                owner_.UpdateLayout();
            }
        });
    }
}

bool TatQueryTreeController::RunMenuEntry(const TQueryMenuEntry& entry, void* collection) {
    // The definition commands need no collection and return before the collection check.
    switch (entry.Command) {
    case qmNone:
        return false;
    case qmSelectDefinition: {
        // Looked up rather than trusted: the menu may outlive the definition it named.
        TatMetaSqlDef* def = nullptr;
        // The chosen definition is looked up by pointer among the current definitions; choosing
        // the current one, or one that no longer exists, does nothing.
        for (int i = 0; i < owner_.defs_.Count(); ++i)
            if (owner_.defs_[i] == entry.Item)
                def = owner_.defs_[i];
        if (!def || def == owner_.CurrentDefinition())
            return false;
        owner_.SelectDefinition(def);
        return true;
    }
    case qmNewDefinition:
        owner_.NewDefinition();
        return true;
    case qmDuplicateDefinition:
        owner_.DuplicateDefinition();
        return true;
    case qmDeleteDefinition:
        owner_.DeleteDefinition();
        return true;
    default:
        break;
    }
    // The menu may outlive what it named: items and collections are looked up, not trusted.
    if (collection && !HoldsCollection(*owner_.CurrentDefinition(), collection))
        return false;
    void* result = nullptr;
    switch (entry.Command) {
    case qmActivate: {
        // Conditions are not handled here, so activating a condition resolves to nothing and
        // returns false.
        TCollectionItem* item = TQueryItemRef(entry.ItemKind, entry.Item).Resolve(owner_.defs_);
        if (auto* t = dynamic_cast<TatSqlTable*>(item))
            t->SetActive(true);
        else if (auto* f = dynamic_cast<TatSqlBaseField*>(item))
            f->SetActive(true);
        else if (auto* p = dynamic_cast<TatParamDef*>(item))
            p->SetActive(true);
        else
            return false;
        result = entry.Item;
        break;
    }
    case qmAppendGroupField:
    case qmAppendOrderField: {
        // Requires both the field and the collection; the new grouping or ordering item is
        // appended with the field's alias.
        auto* field = TQueryItemRef(nkField, entry.Item).As<TatSqlField>(owner_.defs_);
        if (!field || !collection)
            return false;
        const QString alias = field->FieldAlias();
        TatSqlBaseField* item =
            entry.Command == qmAppendGroupField
                ? static_cast<TatSqlBaseField*>(static_cast<TatSQLGroupFields*>(collection)->Add())
                : static_cast<TatSQLOrderFields*>(collection)->Add();
        item->SetFieldAlias(alias);
        result = item;
        break;
    }
    case qmDialog:
        result = openDialog(entry.Dialog, collection);
        break;
    default:
        break;
    }
    // Success rebuilds the tree with the result selected. A failure or a cancelled dialog only
    // collapses the selected line.
    if (result) {
        RebuildTree(result);
        owner_.Changed();
    } else if (TTreeNode* selected = tree()->Selected()) {
        selected->Collapse(false);
    }
    owner_.UpdateLayout();
    return result != nullptr;
}

std::unique_ptr<TfmCustomEditor> TatQueryTreeController::createDialog(TIncludeDialog dialog,
                                                                      void* collection) {
    TatDialogContext context;
    context.Query = owner_.CurrentDefinition()->MetaSql();
    context.Database = owner_.database_.data();
    context.Prompts = &owner_.Prompts();
    context.Color = owner_.color_;
    context.EditorColor = owner_.editorColor_;
    // Tells the dialog whether a name, compared case-insensitively, belongs to a parameter that
    // has an editor.
    context.ParamHasValue = [this](const QString& name) {
        return ParamNamesWithEditor(owner_.CurrentDefinition()->ParamDefs())
            .contains(name, Qt::CaseInsensitive);
    };
    return CreateIncludeDialog(dialog, collection, &owner_, context);
}

void* TatQueryTreeController::openDialog(TIncludeDialog dialog, void* collection) {
    std::unique_ptr<TfmCustomEditor> d = createDialog(dialog, collection);
    if (!d)
        return nullptr;
    // A parameter dialog returns a draft rather than an object. The dialog is freed first, and the
    // editors are saved before the definition is added and created again afterwards.
    if (auto* param = qobject_cast<TfmCustomParamEditor*>(d.get())) {
        const std::optional<TatParamDefDraft> draft = param->Execute(popupPoint_.x(), popupPoint_.y());
        d.reset();
        if (!draft)
            return nullptr;
        owner_.SaveParamEditors();
        TatParamDef* def = AddParamDef(owner_.CurrentDefinition()->ParamDefs(), *draft);
        owner_.CreateParamEditors();
        return def;
    }
    // Other dialogs return the new object, or null when cancelled.
    void* created = d->Open(popupPoint_.x(), popupPoint_.y());
    d.reset();
    if (!created)
        return nullptr;
    if (dialog == idTable) {
        auto* table = static_cast<TatSqlTable*>(created);
        // A new table gets its fields added by an editor with default settings, reading the field
        // names from the database when there is one.
        TatQueryTreeEditor editor(*owner_.CurrentDefinition(), owner_.Prompts(), {});
        editor.GetFieldNames = [this](const QString& table, TStrings& list) {
            if (owner_.database_)
                owner_.database_->GetFieldNames(table, list);
        };
        if (TatMetaSQL* m = table->MetaSQL())
            editor.AddTableFields(*table, *m);
    }
    return created;
}
