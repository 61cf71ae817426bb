#include "builder/TatVisualQuery.h"

#include "builder/TFlagScope.h"
#include "builder/TatDialogFactory.h"
#include "builder/TatParamEditorPanel.h"
#include "builder/TatQueryItemRef.h"
#include "builder/TatQueryTreeEdit.h"
#include "builder/TatTableRemoval.h"
#include "builder/TfmQueryEditor.h"

#include "dataaccess/TDataSet.h"
#include "dialogs/TfmCustomParamEditor.h"
#include "metadata/TatADODatabase.h"
#include "metadata/TatDatabase.h"
#include "platform/Exception.h"
#include "platform/Prompts.h"
#include "platform/TStrings.h"
#include "platform/gui/ColorMap.h"
#include "platform/gui/TApplication.h"
#include "querymodel/TatLeftOut.h"
#include "widgets/TatParamTreeView.h"

#include <QApplication>
#include <QFile>
#include <QHelpEvent>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QResizeEvent>
#include <QScrollBar>
#include <QSet>
#include <QToolTip>

namespace {

constexpr int kPanelBorder = 5;
constexpr int kApplyDelayMs = 1500;

// Restores the cursor and the data set's controls however the apply ends.
class ApplyGuard {
public:
    ApplyGuard(TDataSet* ds, bool controls) : ds_(ds), controls_(controls) {
        if (controls_)
            ds_->DisableControls();
        QApplication::setOverrideCursor(Qt::WaitCursor);
    }
    ~ApplyGuard() {
        if (controls_ && ds_)
            ds_->EnableControls();
        QApplication::restoreOverrideCursor();
    }
    ApplyGuard(const ApplyGuard&) = delete;
    ApplyGuard& operator=(const ApplyGuard&) = delete;

private:
    QPointer<TDataSet> ds_;
    bool controls_;
};

} // namespace

void LoadVisualQueryImages(TImageList& images) {
    images.Clear();
    auto draw = [&](const std::function<void(QPainter&)>& fn) {
        QImage img(16, 16, QImage::Format_ARGB32);
        img.fill(Qt::transparent);
        QPainter p(&img);
        p.setRenderHint(QPainter::Antialiasing);
        fn(p);
        p.end();
        images.Add(img);
    };
    const QColor ink(0x40, 0x40, 0x40);
    auto box = [&](bool checked) {
        return [=](QPainter& p) {
            p.setPen(ink);
            p.setBrush(Qt::white);
            p.drawRect(2, 2, 11, 11);
            if (checked) {
                p.setPen(QPen(QColor(0, 0x80, 0), 2));
                p.drawPolyline(QPolygon({QPoint(4, 8), QPoint(7, 11), QPoint(12, 4)}));
            }
        };
    };
    draw([](QPainter&) {}); // 0 none
    draw(box(false));       // 1 unchecked
    draw(box(true));        // 2 checked
    draw([&](QPainter& p) { // 3 query title
        p.setPen(ink);
        p.setBrush(QColor(0xFF, 0xE0, 0x80));
        p.drawRect(2, 3, 12, 10);
        p.drawLine(4, 6, 12, 6);
        p.drawLine(4, 9, 10, 9);
    });
    draw([&](QPainter& p) { // 4 collapsed section
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0x30, 0x60, 0xC0));
        p.drawPolygon(QPolygon({QPoint(5, 3), QPoint(11, 8), QPoint(5, 13)}));
    });
    draw([&](QPainter& p) { // 5 pointing hand
        p.setPen(ink);
        p.setBrush(QColor(0xFF, 0xE8, 0xC0));
        p.drawRoundedRect(3, 7, 8, 7, 2, 2);
        p.drawRect(6, 2, 3, 6);
    });
    draw([&](QPainter& p) { // 6 plus
        p.setPen(QPen(QColor(0, 0x80, 0), 2));
        p.drawLine(8, 3, 8, 13);
        p.drawLine(3, 8, 13, 8);
    });
    draw([](QPainter&) {}); // 7 blank
    draw([&](QPainter& p) { // 8 dot
        p.setPen(Qt::NoPen);
        p.setBrush(ink);
        p.drawEllipse(QPointF(8, 8), 2.5, 2.5);
    });
    draw([&](QPainter& p) { // 9 pencil
        p.setPen(QPen(QColor(0xC0, 0x60, 0), 2));
        p.drawLine(3, 13, 12, 4);
        p.setPen(ink);
        p.drawLine(2, 14, 4, 12);
    });
    draw([&](QPainter& p) { // 10 expanded section
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0x30, 0x60, 0xC0));
        p.drawPolygon(QPolygon({QPoint(3, 5), QPoint(13, 5), QPoint(8, 11)}));
    });
}

TatVisualQuery::TatVisualQuery(QWidget* parent) : QFrame(parent) {
    setFrameStyle(QFrame::Box | QFrame::Plain);
    setLineWidth(1);
    resize(400, 200);
    settings_.AutoGrouping = autoGrouping_;
    defs_.ConfigureModel = [this](TatMetaSQL& m) { configureModel(m); };
    defs_.ShowError = [this](const QString& message) { Prompts().Error(message); };
    syntaxConf_.ApplySyntax(sqlSyntax_);
    syntaxConf_.OnChange = [this] {
        forEachModel([this](TatMetaSQL& m) { m.SyntaxConf().CopyFrom(syntaxConf_); });
    };

    applyTimer_.setSingleShot(true);
    applyTimer_.setInterval(kApplyDelayMs);
    connect(&applyTimer_, &QTimer::timeout, this, &TatVisualQuery::ApplyTimerFired);

    topPanel_ = new QWidget(this);
    LoadVisualQueryImages(images_);
    tree_ = new TatParamTreeView(topPanel_);
    tree_->SetStateImages(&images_);
    tree_->SetShowButtons(false);
    tree_->SetShowRoot(false);
    tree_->SetItemHeight(itemHeight_);
    tree_->SetSelectionColor(selectionColor_);
    tree_->SetSelectionFontColor(selectionFontColor_);
    tree_->setFrameShape(QFrame::NoFrame);
    tree_->OnParamPopup = [this](TatParamTreeView*, TTreeNode* node, const QString& href, QStringList& values,
                                 bool& doPopup) {
        if (href == QLatin1String("QUERY")) {
            // After the click has been handled: the dialog is modal.
            values.clear();
            doPopup = false;
            TTreeNode* owner = node;
            while (owner && !(NodeInfo(owner) && NodeInfo(owner)->Data))
                owner = owner->Parent();
            void* item = owner ? NodeInfo(owner)->Data : nullptr;
            QMetaObject::invokeMethod(
                this,
                [this, item] {
                    // The line may have been rebuilt meanwhile: look the editor up again.
                    if (TTreeNode* line = item ? tree_->FindNodeByData(item) : nullptr)
                        TreeParamChanged(line, QStringLiteral("QUERY"), QString(), QString());
                },
                Qt::QueuedConnection);
            return;
        }
        try {
            values = ParamPopupValues(node, href);
        } catch (const Exception& e) {
            values.clear();
            Prompts().Error(e.Message());
            doPopup = false;
            return;
        }
        doPopup = !values.isEmpty();
        if (!doPopup && href == QLatin1String("NEW")) {
            // A new-item line without a menu creates its item at once, once the click is handled; the
            // line is found again through its parent, since a rebuild may come first.
            const TQueryTreeNode* parent = node->Parent() ? NodeInfo(node->Parent()) : nullptr;
            void* context = parent ? parent->Data : nullptr;
            QMetaObject::invokeMethod(
                this,
                [this, context] {
                    TTreeNode* owner = context ? tree_->FindNodeByData(context) : nullptr;
                    for (int i = 0; owner && i < owner->Count(); ++i)
                        if (const TQueryTreeNode* info = NodeInfo(owner->Item(i));
                            info && info->Kind == nkNew) {
                            TreeParamChanged(owner->Item(i), QStringLiteral("NEW"), QString(), QString());
                            return;
                        }
                },
                Qt::QueuedConnection);
        }
    };
    auto relayout = [this](TatParamTreeView*, TTreeNode* node) {
        if (expansionRunning_)
            return;
        const TFlagScope busy(expansionRunning_);
        if (const TQueryTreeNode* info = NodeInfo(node); info && info->Kind == nkSection)
            node->SetStateIndex(node->Expanded() && node->HasChildren() ? 10 : 4);
        UpdateLayout();
    };
    tree_->OnExpanded = relayout;
    tree_->OnCollapsed = relayout;
    tree_->OnParamChanged = [this](TatParamTreeView*, TTreeNode* node, const QString& href,
                                   const QString& oldvalue, const QString& newvalue) {
        TreeParamChanged(node, href, oldvalue, newvalue);
    };
    tree_->OnParamEditStart = [](TatParamTreeView*, TTreeNode*, const QString&, QString& value) {
        value = AnchorValue(value);
    };
    tree_->OnParamEditDone = [this](TatParamTreeView*, TTreeNode*, const QString&, QString& value) {
        if (value.isEmpty() || value == tree_->EmptyParam())
            value.clear();
    };

    tree_->OnKeyDown = [this](TatParamTreeView*, int& key, Qt::KeyboardModifiers) {
        if (tree_->Editing())
            return;
        try {
            if (key == Qt::Key_Delete) {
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
            Prompts().Error(e.Message());
        }
    };

    tree_->setExpandsOnDoubleClick(false);
    tree_->viewport()->installEventFilter(this);
    tree_->OnMouseDown = [this](TatParamTreeView*, Qt::MouseButton button, Qt::KeyboardModifiers, int x,
                                int y) {
        if (button != Qt::LeftButton)
            return;
        try {
            TreeMouseDown(x, y);
        } catch (const Exception& e) {
            Prompts().Error(e.Message());
        }
    };
    tree_->OnDblClick = [this](TatParamTreeView*, Qt::MouseButton button, Qt::KeyboardModifiers, int, int) {
        const TQueryTreeNode* info = tree_->Selected() ? NodeInfo(tree_->Selected()) : nullptr;
        if (button == Qt::LeftButton && info && info->Kind == nkNew && !tree_->Editing())
            OpenPopup(1);
    };
    tree_->OnContextPopup = [this](TatParamTreeView*, const QPoint& pos, bool& handled) {
        handled = true;
        if (tree_->Editing())
            return;
        // The menu is for the line under the mouse, not the one selected before.
        if (TTreeNode* node = tree_->GetNodeAt(pos.x(), pos.y()))
            tree_->SetSelected(node);
        OpenPopup(popupMode_);
    };
    ShowPopupMenu = [](QMenu* menu, const QPoint& at) { menu->popup(at); };

    tree_->OnDragOver = [this](TatParamTreeView*, TTreeNode* source, TTreeNode* target, bool& accept) {
        accept = CanDrop(source, target);
    };
    tree_->OnDragDrop = [this](TatParamTreeView*, TTreeNode* source, TTreeNode* target) {
        if (!CanDrop(source, target))
            return;
        void* key = NodeInfo(source)->Data;
        TCollectionItem* moved = LineRef(*NodeInfo(source)).Resolve(defs_);
        TCollectionItem* onto = LineRef(*NodeInfo(target)).Resolve(defs_);
        if (!moved || !onto)
            return;
        moved->SetIndex(onto->Index());
        RebuildTree(key);
        UpdateLayout();
        Changed();
    };

    editorPanel_ = new QWidget(this);
    editorPanel_->setAutoFillBackground(true);
    panel_ = std::make_unique<TatParamEditorPanel>(editorPanel_, editorsRebuilding_);
    panel_->OnChanged = [this] { Changed(); };
    panel_->OnEntriesChanged = [this] { UpdateLayout(); };
    panel_->LoadValueList = [this](TatParamDef& def, TStrings& entries) { loadValueList(&def, entries); };
    SetColor(color_);
}

TatVisualQuery::~TatVisualQuery() {
    applyTimer_.stop();
    // Editors go with the panel; the definitions must not read them afterwards.
    panel_.reset();
    defs_.Clear();
}

IPrompts& TatVisualQuery::Prompts() const {
    return prompts_ ? *prompts_ : TApplication::CurrentPrompts();
}

TDataSet* TatVisualQuery::TargetDataset() const {
    return qobject_cast<TDataSet*>(targetDataset_.data());
}

void TatVisualQuery::SetTargetDataset(TDataSet* dataSet) {
    targetDataset_ = dataSet;
}

TatDatabase* TatVisualQuery::Database() const {
    return database_.data();
}

void TatVisualQuery::SetDatabase(TatDatabase* database) {
    database_ = database;
    settings_.HasDatabase = database != nullptr;
    tableNames_.reset();
}

QStringList TatVisualQuery::TableNames() {
    TatDatabase* db = database_.data();
    if (!db)
        return {};
    // A different connection, or one that connected or disconnected since, gives other tables.
    QObject* connection = nullptr;
    if (auto* ado = qobject_cast<TatADODatabase*>(db))
        connection = ado->Connection();
    if (connection != tableNamesConnection_.data()) {
        tableNames_.reset();
        QObject::disconnect(connectionWatch_);
        tableNamesConnection_ = connection;
        if (auto* ado = qobject_cast<TADOConnection*>(connection))
            connectionWatch_ =
                connect(ado, &TADOConnection::ConnectedChanged, this, [this] { tableNames_.reset(); });
    }
    if (tableNames_)
        return *tableNames_;
    if (auto* ado = qobject_cast<TADOConnection*>(connection); ado && !ado->Connected())
        return {};
    TStrings list;
    db->GetTableNames(list);
    const QStringList names = list.ToStringList();
    // An empty answer (no database open yet) is asked again next time.
    if (!names.isEmpty())
        tableNames_ = names;
    return names;
}

TatMetaSqlDef* TatVisualQuery::CurrentDefinition() {
    if (current_ && current_->Collection() != &defs_)
        current_ = nullptr;
    if (!current_) {
        if (defs_.Count() == 0)
            defs_.Add()->MetaSql();
        current_ = defs_[0];
    }
    return current_;
}

void TatVisualQuery::SelectDefinition(TatMetaSqlDef* def) {
    if (def == current_)
        return;
    // The old definition keeps what its editors hold before another one becomes current.
    SaveParamEditors();
    current_ = def;
    if (def)
        RefreshAll(true);
}

void TatVisualQuery::NewDefinition() {
    SelectDefinition(defs_.NewDefinition());
}

void TatVisualQuery::DuplicateDefinition() {
    SaveParamEditors();
    TatMetaSqlDef* target = defs_.DuplicateDefinition(*CurrentDefinition(), Prompts());
    if (!target)
        return;
    if (target == current_)
        RefreshAll(false);
    else
        SelectDefinition(target);
}

void TatVisualQuery::DeleteDefinition() {
    TatMetaSqlDef* old = CurrentDefinition();
    // The editors of the definition about to go are saved and dropped first.
    SaveParamEditors();
    TatMetaSqlDef* next = defs_.DeleteDefinition(*old, Prompts());
    if (!next) {
        CreateParamEditors();
        LayoutParamEditors();
        return;
    }
    current_ = nullptr;
    nodes_.clear();
    nodeInfo_.clear();
    tree_->Clear();
    current_ = next;
    RefreshAll(true);
}

QByteArray TatVisualQuery::SaveDefinitionsToJson() {
    panel_->SaveValues();
    return defs_.SaveToJson();
}

void TatVisualQuery::LoadDefinitionsFromJson(const QByteArray& json) {
    SaveParamEditors();
    // Nodes point into the definitions about to be replaced.
    nodeInfo_.clear();
    tree_->Clear();
    nodes_.clear();
    try {
        defs_.LoadFromJson(json);
    } catch (...) {
        RefreshAll(false); // the old definitions stay, shown again
        throw;
    }
    current_ = nullptr;
    RefreshAll(true);
}

void TatVisualQuery::SaveDefinitionsToFile(const QString& path) {
    panel_->SaveValues();
    defs_.SaveToFile(path);
}

void TatVisualQuery::LoadDefinitionsFromFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw Exception(QStringLiteral("Cannot read the visual queries from \"%1\".").arg(path));
    LoadDefinitionsFromJson(file.readAll());
}

void TatVisualQuery::Changed() {
    if (editorsRebuilding_)
        return;
    applyTimer_.start();
}

bool TatVisualQuery::interactionOpen() const {
    // An inline editor, a menu, a dialog or a drag still in the user's hands.
    return tree_->Editing() || QApplication::activePopupWidget() != nullptr ||
           (QApplication::activeModalWidget() != nullptr && QApplication::activeModalWidget() != window()) ||
           QApplication::mouseButtons() != Qt::NoButton;
}

void TatVisualQuery::ApplyTimerFired() {
    if (interactionOpen()) {
        applyTimer_.start();
        return;
    }
    try {
        ApplyChanges();
    } catch (const Exception& e) {
        Prompts().Error(e.Message());
    } catch (const std::exception& e) {
        Prompts().Error(QString::fromUtf8(e.what()));
    }
}

void TatVisualQuery::ApplyChanges() {
    TatMetaSqlDef* def = CurrentDefinition();
    TatMetaSQL* model = def ? def->MetaSql() : nullptr;
    if (!model)
        return;
    applyTimer_.stop();
    bool changed = autoGrouping_ && model->SyncGroupFields();
    changed = CompleteJoinLinks(*model) || changed;
    if (changed) {
        const TQueryTreeNode* info = tree_->Selected() ? NodeInfo(tree_->Selected()) : nullptr;
        RebuildTree(info && info->IsItem() ? info->Data : nullptr);
        UpdateLayout();
    }
    ApplyParamValues(def->ParamDefs(), *model);
    // What the statement leaves out is said, never dropped in silence; an unjoined table stops the run.
    QStringList leftOut;
    QStringList blocking;
    for (const TatLeftOutItem& item : LeftOutItems(*model)) {
        const QString text = item.What + QStringLiteral(": ") + item.Why;
        leftOut << text;
        if (item.Blocks)
            blocking << text;
    }
    if (leftOut != shownLeftOut_) {
        // Values typed in the editors change what takes part: the lines say so again.
        shownLeftOut_ = leftOut;
        const TQueryTreeNode* info = tree_->Selected() ? NodeInfo(tree_->Selected()) : nullptr;
        RebuildTree(info && info->IsItem() ? info->Data : nullptr);
        UpdateLayout();
    }
    if (OnLeftOut)
        OnLeftOut(leftOut);
    if (!blocking.isEmpty()) {
        if (OnApplySQL)
            OnApplySQL(QString());
        else if (TDataSet* ds = TargetDataset())
            ds->Close();
        throw Exception(QStringLiteral("The query was not run: running it would return every combination of "
                                       "rows of tables that are not joined.\n%1")
                            .arg(blocking.join(u'\n')));
    }
    if (targetMetaSQL_)
        targetMetaSQL_->CopyFrom(*model);
    if (OnMetaSqlChange)
        OnMetaSqlChange(model);
    if (OnApplySQL) {
        OnApplySQL(model->SQL());
        return;
    }
    TDataSet* ds = TargetDataset();
    if (!ds)
        return;
    const QString sql = model->SQL();
    if (sql.isEmpty()) {
        ds->Close();
        return;
    }
    ApplyGuard guard(ds, isVisible());
    ds->Close();
    SetTargetSQL(ds, database_.data(), sql);
    if (autoQueryOpen_) {
        ds->Open();
        model->ApplyDisplayLabels(*ds);
    }
}

void TatVisualQuery::RefreshAll(bool apply) {
    RebuildTree(nullptr);
    RecreateParamEditors();
    UpdateLayout();
    if (apply)
        ApplyChanges();
}

void TatVisualQuery::copyNodes(TTreeNode* parent, const std::vector<TQueryTreeNode>& nodes) {
    for (const TQueryTreeNode& n : nodes) {
        TTreeNode* t = tree_->AddChild(parent, n.Text, n.Data);
        t->SetStateIndex(n.StateIndex);
        nodeInfo_.insert(t, &n);
        copyNodes(t, n.Children);
        if (n.Expanded && !n.Children.empty())
            t->SetExpanded(true);
    }
}

void TatVisualQuery::RebuildTree(void* selectItem) {
    if (treeChangeRunning_)
        return;
    const TFlagScope busy(treeChangeRunning_);
    TatMetaSqlDef* def = CurrentDefinition();
    // The lines the user closed, by what they stand for, and where the view was scrolled.
    QSet<QString> closed;
    const int scrolled = tree_->verticalScrollBar()->value();
    if (keepTreeState_)
        forEachLine([&](TTreeNode* node, const QString& key) {
            if (node->HasChildren() && !node->Expanded())
                closed.insert(key);
        });
    tree_->BeginUpdate();
    tree_->setVisible(false);
    nodeInfo_.clear();
    tree_->Clear();
    nodes_ = TatQueryTreeBuilder(settings_).Build(*def);
    {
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
    if (selectItem)
        if (TTreeNode* found = tree_->FindNodeByData(selectItem))
            tree_->SetSelected(found);
    tree_->setVisible(true);
    tree_->EndUpdate();
    if (keepTreeState_) {
        tree_->doItemsLayout();
        tree_->verticalScrollBar()->setValue(scrolled);
    }
    if (selectItem && !tree_->hasFocus() && isVisible())
        tree_->setFocus();
}

void TatVisualQuery::forEachLine(const std::function<void(TTreeNode*, const QString&)>& visit) {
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
    for (int i = 0; i < tree_->TopLevelCount(); ++i)
        walk(tree_->TopLevel(i), QString());
}

QStringList TatVisualQuery::ParamPopupValues(TTreeNode* node, const QString& href) {
    const TQueryTreeNode* info = NodeInfo(node);
    if (!info)
        return {};
    const TQueryTreeNode* parentInfo = node->Parent() ? NodeInfo(node->Parent()) : nullptr;
    TatMetaSqlDef* def = CurrentDefinition();
    const QStringList tables =
        href == QLatin1String("TNAM") || href == QLatin1String("FNAM") ? TableNames() : QStringList();
    return TatQueryTreeBuilder(settings_).ChoiceValues(href, *info, parentInfo, *def->MetaSql(), tables,
                                                       [this](const QString& table) {
                                                           TStrings list;
                                                           if (database_)
                                                               database_->GetFieldNames(table, list);
                                                           return list.ToStringList();
                                                       });
}

int TatVisualQuery::visibleNodeCount() const {
    int count = 0;
    std::function<void(TTreeNode*)> walk = [&](TTreeNode* n) {
        ++count;
        if (n->Expanded())
            for (int i = 0; i < n->Count(); ++i)
                walk(n->Item(i));
    };
    for (int i = 0; i < tree_->TopLevelCount(); ++i)
        walk(tree_->TopLevel(i));
    return count;
}

void TatVisualQuery::UpdateLayout() {
    if (layoutRunning_)
        return;
    const TFlagScope busy(layoutRunning_);
    const QRect client = contentsRect();
    const int nodes = visibleNodeCount();
    int treeHeight = nodes * itemHeight_;
    if (tree_->horizontalScrollBar()->isVisible())
        treeHeight += tree_->horizontalScrollBar()->height();
    int topHeight = nodes > 0 ? treeHeight + 2 * kPanelBorder : kPanelBorder;
    topPanel_->setGeometry(client.left(), client.top(), client.width(), topHeight);
    editorPanel_->setGeometry(client.left(), client.top() + topHeight, client.width(),
                              editorPanel_->height());
    LayoutParamEditors();
    const int frame = height() - client.height();
    const int editorHeight = editorPanel_->height();
    const int allowed = resizeHeight_ - frame;
    if (autoAdjustHeight_ && topHeight + editorHeight <= allowed) {
        setFixedHeight(topHeight + editorHeight + frame);
    } else {
        if (autoAdjustHeight_)
            setFixedHeight(resizeHeight_);
        const int clientHeight = contentsRect().height();
        topHeight = std::max(kPanelBorder, clientHeight - editorHeight);
    }
    const QRect c = contentsRect();
    topPanel_->setGeometry(c.left(), c.top(), c.width(), topHeight);
    tree_->setGeometry(kPanelBorder, kPanelBorder, std::max(0, c.width() - 2 * kPanelBorder),
                       std::max(0, topHeight - 2 * kPanelBorder));
    editorPanel_->setGeometry(c.left(), c.top() + topHeight, c.width(), editorHeight);
    if (tree_->hasFocus() && tree_->Selected())
        tree_->scrollToItem(tree_->Selected());
}

void TatVisualQuery::resizeEvent(QResizeEvent* event) {
    QFrame::resizeEvent(event);
    if (layoutRunning_)
        return;
    // While the height follows the content, the height the user gave stays the limit.
    if (!autoAdjustHeight_)
        resizeHeight_ = event->size().height();
    UpdateLayout();
}

void TatVisualQuery::showEvent(QShowEvent* event) {
    QFrame::showEvent(event);
    if (!refreshedOnce_) {
        refreshedOnce_ = true;
        try {
            RefreshAll(true);
        } catch (const Exception& e) {
            Prompts().Error(e.Message());
        }
    }
}

// --- parameter editors ---

QWidget* TatVisualQuery::ParamEditor(const TatParamDef* def) const {
    return panel_->Editor(def);
}

QLabel* TatVisualQuery::ParamLabel(const TatParamDef* def) const {
    return panel_->Label(def);
}

void TatVisualQuery::loadValueList(TatParamDef* def, TStrings& entries) {
    if (!database_)
        return;
    QString sql;
    if (def->ParamType() == ptDistinctList)
        sql = def->MetaSqlStr();
    else if (TatMetaSQL* query = def->MetaSql())
        sql = query->SQL();
    if (sql.trimmed().isEmpty())
        return;
    TStrings list;
    database_->GetValueList(sql, list);
    for (const auto& item : list)
        if (!item.text.trimmed().isEmpty())
            entries.AddObject(item.text, item.object);
}

void TatVisualQuery::CreateParamEditors() {
    panel_->Create(*CurrentDefinition(), {editorColor_, color_}, paramEditorsReadOnly_);
}

void TatVisualQuery::SaveParamEditors() {
    panel_->Save();
}

void TatVisualQuery::RecreateParamEditors() {
    SaveParamEditors();
    CreateParamEditors();
}

void TatVisualQuery::LayoutParamEditors() {
    panel_->Layout(showParamEditors_, paramEditorsReadOnly_, {editorColor_, color_});
}

void TatVisualQuery::colorEditors() {
    if (panel_)
        panel_->Color({editorColor_, color_});
}

// --- properties ---

void TatVisualQuery::settingsChanged() {
    if (!isVisible() || layoutRunning_)
        return;
    RefreshAll(false);
}

void TatVisualQuery::setOptions(TClauseOptions& field, TClauseOptions value) {
    if (field == value)
        return;
    field = value;
    settingsChanged();
}

void TatVisualQuery::SetShowQueryTitle(bool on) {
    if (settings_.ShowQueryTitle == on)
        return;
    settings_.ShowQueryTitle = on;
    settingsChanged();
}

void TatVisualQuery::SetEditQueryTitle(bool on) {
    if (settings_.EditQueryTitle == on)
        return;
    settings_.EditQueryTitle = on;
    settingsChanged();
}

void TatVisualQuery::SetResizeHeight(int h) {
    resizeHeight_ = h;
    UpdateLayout();
}

void TatVisualQuery::SetColor(TColor c) {
    color_ = c;
    QPalette p = palette();
    p.setColor(QPalette::Window, ToQColor(c));
    p.setColor(QPalette::Base, ToQColor(c));
    setPalette(p);
    setAutoFillBackground(true);
    colorEditors();
}

void TatVisualQuery::SetEditorColor(TColor c) {
    editorColor_ = c;
    colorEditors();
}

void TatVisualQuery::SetAutoAdjustHeight(bool on) {
    autoAdjustHeight_ = on;
    if (!on) {
        setMinimumHeight(0);
        setMaximumHeight(QWIDGETSIZE_MAX);
    }
    UpdateLayout();
}

void TatVisualQuery::SetAutoGrouping(bool on) {
    if (autoGrouping_ == on)
        return;
    autoGrouping_ = on;
    settings_.AutoGrouping = on;
    if (on && CurrentDefinition()->MetaSql()->SyncGroupFields())
        Changed();
    // The grouping section offers manual additions only while grouping is not automatic.
    settingsChanged();
}

void TatVisualQuery::SetAutoQueryOpen(bool on) {
    const bool was = autoQueryOpen_;
    autoQueryOpen_ = on;
    if (on && !was)
        ApplyChanges();
}

void TatVisualQuery::SetParamEditorsReadOnly(bool on) {
    paramEditorsReadOnly_ = on;
    LayoutParamEditors();
}

void TatVisualQuery::SetShowParamEditors(bool on) {
    showParamEditors_ = on;
    UpdateLayout();
}

void TatVisualQuery::configureModel(TatMetaSQL& m) const {
    m.SetQualifiedFieldAliases(qualifiedFieldAliases_);
    m.SetFieldAliasSeparator(fieldAliasSeparator_);
    m.SetSQLSyntax(sqlSyntax_);
    m.SyntaxConf().CopyFrom(syntaxConf_);
}

void TatVisualQuery::forEachModel(const std::function<void(TatMetaSQL&)>& fn) {
    for (int i = 0; i < defs_.Count(); ++i) {
        TatMetaSqlDef* def = defs_[i];
        if (TatMetaSQL* m = def->ExistingMetaSql())
            fn(*m);
        for (int j = 0; j < def->ParamDefs().Count(); ++j)
            if (def->ParamDefs()[j]->HasMetaSql())
                fn(*def->ParamDefs()[j]->MetaSql());
    }
}

void TatVisualQuery::SetSQLSyntax(TatSQLSyntax syntax) {
    sqlSyntax_ = syntax;
    syntaxConf_.ApplySyntax(syntax);
    forEachModel([this](TatMetaSQL& m) { configureModel(m); });
}

void TatVisualQuery::SetSyntaxConf(const TSQLSyntaxConf& conf) {
    syntaxConf_.CopyFrom(conf);
    forEachModel([this](TatMetaSQL& m) { m.SyntaxConf().CopyFrom(syntaxConf_); });
}

void TatVisualQuery::SetQualifiedFieldAliases(bool on) {
    qualifiedFieldAliases_ = on;
    forEachModel([on](TatMetaSQL& m) { m.SetQualifiedFieldAliases(on); });
}

void TatVisualQuery::SetFieldAliasSeparator(const QString& s) {
    fieldAliasSeparator_ = s;
    forEachModel([&s](TatMetaSQL& m) { m.SetFieldAliasSeparator(s); });
}

void TatVisualQuery::SetSelectionColor(TColor c) {
    selectionColor_ = c;
    tree_->SetSelectionColor(c);
}

void TatVisualQuery::SetSelectionFontColor(TColor c) {
    selectionFontColor_ = c;
    tree_->SetSelectionFontColor(c);
}

void TatVisualQuery::SetItemHeight(int h) {
    itemHeight_ = h;
    tree_->SetItemHeight(h);
    UpdateLayout();
}

void TatVisualQuery::TreeParamChanged(TTreeNode* node, const QString& href, const QString& oldvalue,
                                      const QString& newvalue) {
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
        for (const TQueryTreeNode* line : {info, parentInfo})
            if (line && line->Kind >= nkTable && !LineRef(*line).Resolve(defs_))
                throw Exception(QStringLiteral("The item of this line no longer exists."));
        TQueryObjectRef context;
        if (parentInfo)
            context = {parentInfo->Kind, parentInfo->Section, parentInfo->Data};
        void* changed = nullptr;
        if (href == QLatin1String("QUERY")) {
            if (item.Kind == nkParamDef)
                changed = EditNestedQuery(static_cast<TatParamDef*>(item.Data)) ? item.Data : nullptr;
        } else {
            TatQueryTreeEditor::Settings s;
            s.QualifiedFieldAliases = qualifiedFieldAliases_;
            s.AutoUpdateFieldAliases = autoUpdateFieldAliases_;
            s.FieldAliasSeparator = fieldAliasSeparator_;
            TatQueryTreeEditor editor(*CurrentDefinition(), Prompts(), s);
            editor.GetFieldNames = [this](const QString& table, TStrings& list) {
                if (database_)
                    database_->GetFieldNames(table, list);
            };
            editor.SaveParamEditors = [this] { SaveParamEditors(); };
            editor.RecreateParamEditors = [this] { RecreateParamEditors(); };
            changed = editor.ParamChanged(item, context, href, oldvalue, newvalue);
        }
        void* obj = changed ? changed : item.Data;
        TTreeNode* shown = node;
        if (changed) {
            RebuildTree(changed);
            UpdateLayout();
            // The old line went with the rebuild.
            shown = tree_->Selected();
        }
        if (OnTreeViewParamChanged)
            OnTreeViewParamChanged(tree_, shown, href, oldvalue, newvalue, obj, context.Data);
        if (!FindUndefined(context))
            Changed();
    } catch (const Exception& e) {
        Prompts().Error(e.Message());
        RebuildTree(nullptr);
        UpdateLayout();
    } catch (const std::exception& e) {
        Prompts().Error(QString::fromUtf8(e.what()));
        RebuildTree(nullptr);
        UpdateLayout();
    }
}

TfmQueryEditor* TatVisualQuery::QueryEditor() {
    if (!queryEditor_)
        queryEditor_ = new TfmQueryEditor(this);
    return queryEditor_;
}

bool TatVisualQuery::EditNestedQuery(TatParamDef* def) {
    TatMetaSQL* query = def ? def->MetaSql() : nullptr;
    if (!query)
        return false;
    TfmQueryEditor* dialog = QueryEditor();
    TatVisualQuery& nested = *dialog->VisualQuery();
    TClauseOptions options = settings_.OptionsForParameterEditors;
    options.Exclude(coVisible);
    nested.SetOptionsForParameterEditors(options);
    nested.SetPrompts(prompts_);
    nested.SetDatabase(database_.data());
    nested.SetSyntaxConf(syntaxConf_);
    nested.SetSQLSyntax(query->SQLSyntax());
    nested.SetQualifiedFieldAliases(query->QualifiedFieldAliases());
    nested.SetFieldAliasSeparator(query->FieldAliasSeparator());
    // The nested builder edits a copy of this editor's query; the editor takes it back on Ok only.
    TatMetaSqlDef* nestedDef = nested.CurrentDefinition();
    nestedDef->MetaSql()->CopyFrom(*query);
    nestedDef->SetTitle(def->Caption());
    TatMetaSQL scratch;
    nested.SetTargetMetaSQL(&scratch);
    nested.RefreshAll(false);
    dialog->setWindowTitle(QStringLiteral("Query editor for parameter: %1").arg(def->Name()));
    if (tree_->Selected()) {
        const QRect r = tree_->visualItemRect(tree_->Selected());
        dialog->PlaceAt(tree_->viewport()->mapToGlobal(QPoint(r.left(), r.bottom() + 1)));
    }
    const bool ok = dialog->exec() == QDialog::Accepted;
    nested.ApplyTimer()->stop();
    nested.SetTargetMetaSQL(nullptr);
    if (!ok)
        return false;
    TatMetaSQL* result = nestedDef->MetaSql();
    const QString sql = result->SQL();
    def->SetMetaSql(*result);
    def->SetMetaSqlStr(sql);
    def->SetCaption(nestedDef->Title());
    return true;
}

bool TatVisualQuery::CanDrop(TTreeNode* source, TTreeNode* target) const {
    const TQueryTreeNode* from = source ? NodeInfo(source) : nullptr;
    const TQueryTreeNode* to = target ? NodeInfo(target) : nullptr;
    if (!from || !to || source == target || !from->IsItem() || !to->IsItem() || from->Kind != to->Kind ||
        from->Kind == nkCondition || !settings_.Options(to->Section).Contains(coChangePosition))
        return false;
    // Items of one class may sit in different collections (choices of two editors): only the same one.
    const TCollectionItem* a = LineRef(*from).Resolve(const_cast<TatMetaSqlDefs&>(defs_));
    const TCollectionItem* b = LineRef(*to).Resolve(const_cast<TatMetaSqlDefs&>(defs_));
    return a && b && a->Collection() == b->Collection();
}

bool TatVisualQuery::DeleteSelectedItem() {
    TTreeNode* node = tree_->Selected();
    const TQueryTreeNode* info = node ? NodeInfo(node) : nullptr;
    // The title line is no item: a definition goes only through the query menu, which asks first.
    if (!info || !info->IsItem() || !settings_.Options(info->Section).Contains(coEditable))
        return false;
    TCollectionItem* item = LineRef(*info).Resolve(defs_);
    if (!item)
        return false;
    const TQueryNodeKind kind = info->Kind;
    auto* table = dynamic_cast<TatSqlTable*>(item);
    std::optional<TatTableRemoval> removal;
    if (table && table->MetaSQL()) {
        removal.emplace(*table->MetaSQL(), *table);
        if (removal->JoinedThrough() &&
            !Prompts().Confirm(removal->Question(), IPrompts::TConfirmButtons::YesNo))
            return false;
    }
    if (OnItemDeleting)
        OnItemDeleting(this, info->Data);
    const bool editorsGo = kind == nkParamDef || kind == nkChoice || kind == nkAssignment;
    // The editors keep what they hold, and let go of their definitions, before one of these is freed.
    if (editorsGo)
        SaveParamEditors();
    if (removal)
        removal->Apply();
    else
        item->Free();
    // Rebuilt at once, so that no line keeps the freed item.
    RebuildTree(nullptr);
    if (editorsGo)
        CreateParamEditors();
    UpdateLayout();
    if (OnItemDeleted)
        OnItemDeleted(this);
    Changed();
    return true;
}

bool TatVisualQuery::ToggleSelectedItem() {
    return ToggleItem(tree_->Selected());
}

bool TatVisualQuery::ToggleItem(TTreeNode* node) {
    const TQueryTreeNode* info = node ? NodeInfo(node) : nullptr;
    if (!info || !info->IsItem() || (info->StateIndex != 1 && info->StateIndex != 2))
        return false;
    void* key = info->Data;
    TCollectionItem* data = LineRef(*info).Resolve(defs_);
    if (dynamic_cast<TatSQLGroupField*>(data) && autoGrouping_) {
        // Grouping made by automatic grouping follows the fields; switching one item off would leave the
        // aggregates over all rows.
        Prompts().Information(TatQueryTreeBuilder::AutoGroupingItemHint());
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
    RebuildTree(key);
    UpdateLayout();
    Changed();
    return true;
}

// --- mouse and popup menu ---

void TatVisualQuery::TreeMouseDown(int x, int y) {
    // The press has selected the line under the mouse already; act on that line.
    TTreeNode* node = tree_->GetNodeAt(x, y);
    if (!node || tree_->Editing())
        return;
    const TQueryTreeNode* info = NodeInfo(node);
    const bool overAnchor = !tree_->HitTestNode(node, x, y).Href.isEmpty();
    if ((tree_->GetHitTestInfoAt(x, y) & htOnStateIcon) &&
        (node->StateIndex() == 1 || node->StateIndex() == 2)) {
        ToggleItem(node);
        return;
    }
    if (overAnchor)
        return;
    if (node->HasChildren()) {
        // One section or group open at a time, unless the user's own choice is kept.
        if (node->Expanded()) {
            node->Collapse(false);
        } else if (keepTreeState_) {
            node->Expand(false);
        } else {
            const int count = node->Parent() ? node->Parent()->Count() : tree_->TopLevelCount();
            for (int i = 0; i < count; ++i) {
                TTreeNode* sibling = node->Parent() ? node->Parent()->Item(i) : tree_->TopLevel(i);
                if (sibling != node && sibling->Expanded())
                    sibling->Collapse(false);
            }
            node->Expand(false);
        }
        UpdateLayout();
        return;
    }
    if (info && info->Kind == nkNew)
        OpenPopup(1);
}

bool TatVisualQuery::OpenPopup(int mode) {
    popupMode_ = mode;
    TTreeNode* selected = tree_->Selected();
    if (selected) {
        const TRect r = tree_->LabelRect(selected);
        popupPoint_ = tree_->viewport()->mapToGlobal(QPoint(r.Left, r.Bottom));
    } else {
        popupPoint_ = tree_->viewport()->mapToGlobal(QPoint(0, 0));
    }
    TTreeNode* target = selected;
    if (mode == 1)
        while (target && !(NodeInfo(target) && CanHoldNewItems(*NodeInfo(target))))
            target = target->Parent();
    popup_ = TatQueryMenuBuilder(settings_).Build(target ? NodeInfo(target) : nullptr, mode, defs_,
                                                  *CurrentDefinition());
    // A menu may still be delivering its pick; the old one goes once that is done.
    if (popupMenu_)
        popupMenu_->deleteLater();
    popupMenu_ = new QMenu(this);
    popupMenu_->setTitle(popup_.Caption);
    fillMenu(popupMenu_, popup_.Entries, popup_.Collection);
    if (popup_.IsEmpty())
        return false;
    ShowPopupMenu(popupMenu_, popupPoint_);
    return true;
}

void TatVisualQuery::fillMenu(QMenu* menu, const std::vector<TQueryMenuEntry>& entries, void* collection) {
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
        connect(action, &QAction::triggered, this, [this, e, collection] {
            try {
                RunMenuEntry(e, collection);
            } catch (const Exception& ex) {
                Prompts().Error(ex.Message());
                RebuildTree(nullptr);
                UpdateLayout();
            } catch (const std::exception& ex) {
                Prompts().Error(QString::fromUtf8(ex.what()));
                RebuildTree(nullptr);
                UpdateLayout();
            }
        });
    }
}

bool TatVisualQuery::RunMenuEntry(const TQueryMenuEntry& entry, void* collection) {
    switch (entry.Command) {
    case qmNone:
        return false;
    case qmSelectDefinition: {
        // Looked up rather than trusted: the menu may outlive the definition it named.
        TatMetaSqlDef* def = nullptr;
        for (int i = 0; i < defs_.Count(); ++i)
            if (defs_[i] == entry.Item)
                def = defs_[i];
        if (!def || def == CurrentDefinition())
            return false;
        SelectDefinition(def);
        return true;
    }
    case qmNewDefinition:
        NewDefinition();
        return true;
    case qmDuplicateDefinition:
        DuplicateDefinition();
        return true;
    case qmDeleteDefinition:
        DeleteDefinition();
        return true;
    default:
        break;
    }
    // The menu may outlive what it named: items and collections are looked up, not trusted.
    if (collection && !HoldsCollection(*CurrentDefinition(), collection))
        return false;
    void* result = nullptr;
    switch (entry.Command) {
    case qmActivate: {
        TCollectionItem* item = TQueryItemRef(entry.ItemKind, entry.Item).Resolve(defs_);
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
        auto* field = TQueryItemRef(nkField, entry.Item).As<TatSqlField>(defs_);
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
    if (result) {
        RebuildTree(result);
        Changed();
    } else if (TTreeNode* selected = tree_->Selected()) {
        selected->Collapse(false);
    }
    UpdateLayout();
    return result != nullptr;
}

std::unique_ptr<TfmCustomEditor> TatVisualQuery::createDialog(TIncludeDialog dialog, void* collection) {
    TatDialogContext context;
    context.Query = CurrentDefinition()->MetaSql();
    context.Database = database_.data();
    context.Prompts = &Prompts();
    context.Color = color_;
    context.EditorColor = editorColor_;
    context.ParamHasValue = [this](const QString& name) {
        return ParamNamesWithEditor(CurrentDefinition()->ParamDefs()).contains(name, Qt::CaseInsensitive);
    };
    return CreateIncludeDialog(dialog, collection, this, context);
}

void* TatVisualQuery::openDialog(TIncludeDialog dialog, void* collection) {
    std::unique_ptr<TfmCustomEditor> d = createDialog(dialog, collection);
    if (!d)
        return nullptr;
    if (auto* param = qobject_cast<TfmCustomParamEditor*>(d.get())) {
        const std::optional<TatParamDefDraft> draft = param->Execute(popupPoint_.x(), popupPoint_.y());
        d.reset();
        if (!draft)
            return nullptr;
        SaveParamEditors();
        TatParamDef* def = AddParamDef(CurrentDefinition()->ParamDefs(), *draft);
        CreateParamEditors();
        return def;
    }
    void* created = d->Open(popupPoint_.x(), popupPoint_.y());
    d.reset();
    if (!created)
        return nullptr;
    if (dialog == idTable) {
        auto* table = static_cast<TatSqlTable*>(created);
        TatQueryTreeEditor editor(*CurrentDefinition(), Prompts(), {});
        editor.GetFieldNames = [this](const QString& table, TStrings& list) {
            if (database_)
                database_->GetFieldNames(table, list);
        };
        if (TatMetaSQL* m = table->MetaSQL())
            editor.AddTableFields(*table, *m);
    }
    return created;
}

bool TatVisualQuery::eventFilter(QObject* watched, QEvent* event) {
    // Lines without anchors may still have something to say (why a section offers nothing).
    if (watched == tree_->viewport() && event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        TTreeNode* node = tree_->GetNodeAt(help->pos().x(), help->pos().y());
        const TQueryTreeNode* info = node ? NodeInfo(node) : nullptr;
        if (info && !info->Hint.isEmpty()) {
            QToolTip::showText(help->globalPos() + QPoint(10, -10), info->Hint, tree_->viewport());
            return true;
        }
    }
    return QFrame::eventFilter(watched, event);
}
