/*
 * A framed visual query builder: a tree view on a top panel shows the current definition through
 * controller_, and a parameter editor panel sits below it. Edits call Changed, which restarts a
 * single-shot timer; when it fires with no interaction open, ApplyChanges syncs grouping and join
 * links, pushes parameter values, reports left-out items and hands the SQL to OnApplySQL or sets
 * it on the target data set. Syntax and field-alias settings are held on the widget and pushed
 * through forEachModel to each model, parameter sub-queries included. UpdateLayout sizes both
 * panels from the visible node count and the editor panel's height.
 */
#include "builder/TatVisualQuery.h"

#include "builder/TFlagScope.h"
#include "builder/TatParamEditorPanel.h"
#include "builder/TfmQueryEditor.h"

#include "dataaccess/TDataSet.h"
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
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QResizeEvent>
#include <QScrollBar>

namespace {

// kPanelBorder is the margin around the tree in pixels; kApplyDelayMs is the wait after the last
// edit before applying.
constexpr int kPanelBorder = 5;
constexpr int kApplyDelayMs = 1500;

// Restores the cursor and the data set's controls however the apply ends.
class ApplyGuard {
public:
    // Controls are disabled only when asked. ds_ is a QPointer, so if the data set is destroyed
    // during the apply the destructor skips EnableControls, and the cursor is restored even when
    // the apply throws.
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

// Images are added in a fixed order, and their positions are the indexes in the comments below, so
// adding or reordering one shifts every later index.
void LoadVisualQueryImages(TImageList& images) {
    images.Clear();
    // Each image is 16 by 16 with a transparent background, and the painter is ended before the
    // image is added so that it holds the finished drawing.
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
    // The returned painter function copies checked and ink, so it stays valid after box returns.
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
    // The blank images at 0 and 7 are still added so that later indexes keep their positions.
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

// Wires the definitions, the syntax settings and the editor panel to this widget, then builds the
// tree on the top panel and the editor panel below it. When the syntax settings change, they are
// copied into each existing model.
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

    // Single-shot, so each Changed restarts the full wait and the apply runs once, after the last
    // edit.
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
    controller_.Attach(tree_);
    ShowPopupMenu = [](QMenu* menu, const QPoint& at) { menu->popup(at); };

    editorPanel_ = new QWidget(this);
    editorPanel_->setAutoFillBackground(true);
    // The panel is given editorsRebuilding_, which Changed checks, so changes raised while editors
    // are rebuilt do not start the timer.
    panel_ = std::make_unique<TatParamEditorPanel>(editorPanel_, editorsRebuilding_);
    panel_->OnChanged = [this] { Changed(); };
    panel_->OnEntriesChanged = [this] { UpdateLayout(); };
    panel_->LoadValueList = [this](TatParamDef& def, TStrings& entries) { loadValueList(&def, entries); };
    // Comes after the panel exists, since colorEditors colors its editors.
    SetColor(color_);
}

TatVisualQuery::~TatVisualQuery() {
    // Stopped first so no apply fires during teardown.
    applyTimer_.stop();
    // Editors go with the panel; the definitions must not read them afterwards.
    panel_.reset();
    defs_.Clear();
}

// Falls back to the application's current prompts when none were set.
IPrompts& TatVisualQuery::Prompts() const {
    return prompts_ ? *prompts_ : TApplication::CurrentPrompts();
}

TDataSet* TatVisualQuery::TargetDataset() const {
    // Null when the target is gone or is not a TDataSet.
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
    // Cached table names belong to the previous database.
    tableNames_.reset();
}

// Table names are cached per connection object and fetched again after the connection changes or
// connects or disconnects.
QStringList TatVisualQuery::TableNames() {
    TatDatabase* db = database_.data();
    if (!db)
        return {};
    // A different connection, or one that connected or disconnected since, gives other tables.
    QObject* connection = nullptr;
    if (auto* ado = qobject_cast<TatADODatabase*>(db))
        connection = ado->Connection();
    // On a new connection the cache is dropped, the watch on the old one is disconnected, and an
    // ADO connection is watched so that connecting or disconnecting drops the cache.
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
    // A disconnected ADO connection gives an empty list without asking the database.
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

// current_ is dropped once it no longer belongs to defs_. With no definitions, one is added and
// its model created, then the first definition becomes current.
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
    // A null def clears the selection without a refresh; CurrentDefinition then falls back to the
    // first definition.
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
    // The duplicate may be refused, giving null, or be the current definition itself, in which
    // case the tree is only redrawn.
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
    // Nothing was deleted: the saved editors are created and laid out again for the same
    // definition.
    if (!next) {
        CreateParamEditors();
        LayoutParamEditors();
        return;
    }
    // The tree is cleared while no definition is current, then the next one becomes current and
    // everything is rebuilt and applied.
    current_ = nullptr;
    controller_.Clear();
    current_ = next;
    RefreshAll(true);
}

QByteArray TatVisualQuery::SaveDefinitionsToJson() {
    // Values typed in the editors are stored first so the JSON carries them.
    panel_->SaveValues();
    return defs_.SaveToJson();
}

void TatVisualQuery::LoadDefinitionsFromJson(const QByteArray& json) {
    SaveParamEditors();
    // Nodes point into the definitions about to be replaced.
    controller_.Clear();
    try {
        defs_.LoadFromJson(json);
    } catch (...) {
        RefreshAll(false); // the old definitions stay, shown again
        throw;
    }
    // The first loaded definition becomes current.
    current_ = nullptr;
    RefreshAll(true);
}

void TatVisualQuery::SaveDefinitionsToFile(const QString& path) {
    panel_->SaveValues();
    defs_.SaveToFile(path);
}

void TatVisualQuery::LoadDefinitionsFromFile(const QString& path) {
    QFile file(path);
    // A file that cannot be opened raises an Exception naming the path; read errors in the content
    // come from LoadDefinitionsFromJson.
    if (!file.open(QIODevice::ReadOnly))
        throw Exception(QStringLiteral("Cannot read the visual queries from \"%1\".").arg(path));
    LoadDefinitionsFromJson(file.readAll());
}

void TatVisualQuery::Changed() {
    // Changes raised while editors are rebuilt do not schedule an apply.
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
    // While the user is busy, the timer is restarted and the apply waits another full delay.
    if (interactionOpen()) {
        applyTimer_.start();
        return;
    }
    // Errors are shown to the user, not passed on, because this runs from the timer.
    try {
        ApplyChanges();
    } catch (const Exception& e) {
        Prompts().Error(e.Message());
    } catch (const std::exception& e) {
        Prompts().Error(QString::fromUtf8(e.what()));
    }
}

// Syncs the model, pushes parameter values, reports what the statement leaves out, and then
// delivers the SQL; a blocking left-out item empties the target and throws instead.
void TatVisualQuery::ApplyChanges() {
    TatMetaSqlDef* def = CurrentDefinition();
    TatMetaSQL* model = def ? def->MetaSql() : nullptr;
    if (!model)
        return;
    applyTimer_.stop();
    // CompleteJoinLinks is called first in the next line's expression, so it runs even when
    // grouping already changed something.
    bool changed = autoGrouping_ && model->SyncGroupFields();
    changed = CompleteJoinLinks(*model) || changed;
    if (changed) {
        // The rebuilt tree selects the same item again when the selected line stood for one.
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
    // The tree is rebuilt only when the left-out list differs from the one last shown.
    if (leftOut != shownLeftOut_) {
        // Values typed in the editors change what takes part: the lines say so again.
        shownLeftOut_ = leftOut;
        const TQueryTreeNode* info = tree_->Selected() ? NodeInfo(tree_->Selected()) : nullptr;
        RebuildTree(info && info->IsItem() ? info->Data : nullptr);
        UpdateLayout();
    }
    if (OnLeftOut)
        OnLeftOut(leftOut);
    // The target is emptied, with an empty SQL to OnApplySQL or by closing the data set, and the
    // throw skips the copy to targetMetaSQL_ and OnMetaSqlChange.
    if (!blocking.isEmpty()) {
        if (OnApplySQL)
            OnApplySQL(QString());
        else if (TDataSet* ds = TargetDataset())
            ds->Close();
        throw Exception(QStringLiteral("The query was not run: running it would return every combination of "
                                       "rows of tables that are not joined.\n%1")
                            .arg(blocking.join(u'\n')));
    }
    // Lets a caller, such as EditNestedQuery, follow each applied model.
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
    // An empty statement closes the data set without setting SQL on it.
    if (sql.isEmpty()) {
        ds->Close();
        return;
    }
    // Data-aware controls are disabled only while this widget is visible.
    ApplyGuard guard(ds, isVisible());
    ds->Close();
    SetTargetSQL(ds, database_.data(), sql);
    // The query is opened only when autoQueryOpen_ is set, and display labels need the open data
    // set.
    if (autoQueryOpen_) {
        ds->Open();
        model->ApplyDisplayLabels(*ds);
    }
}

// The tree is rebuilt before the editors are recreated, and the layout follows both, since it
// depends on the node count and the editor panel height.
void TatVisualQuery::RefreshAll(bool apply) {
    RebuildTree(nullptr);
    RecreateParamEditors();
    UpdateLayout();
    if (apply)
        ApplyChanges();
}

void TatVisualQuery::UpdateLayout() {
    // setFixedHeight raises resizeEvent, which calls back here; the flag stops that recursion.
    if (layoutRunning_)
        return;
    const TFlagScope busy(layoutRunning_);
    const QRect client = contentsRect();
    const int nodes = controller_.VisibleNodeCount();
    int treeHeight = nodes * itemHeight_;
    if (tree_->horizontalScrollBar()->isVisible())
        treeHeight += tree_->horizontalScrollBar()->height();
    // With 6 visible nodes at item height 18 and no scroll bar, treeHeight is 108 and topHeight
    // 118; with no nodes the top panel is just kPanelBorder high.
    int topHeight = nodes > 0 ? treeHeight + 2 * kPanelBorder : kPanelBorder;
    topPanel_->setGeometry(client.left(), client.top(), client.width(), topHeight);
    editorPanel_->setGeometry(client.left(), client.top() + topHeight, client.width(),
                              editorPanel_->height());
    // Laying out the editors can change the editor panel's height, so it is read after this call.
    LayoutParamEditors();
    const int frame = height() - client.height();
    const int editorHeight = editorPanel_->height();
    const int allowed = resizeHeight_ - frame;
    // Say resizeHeight_ is 300 and the frame takes 2: allowed is 298, and 118 plus 150 of editors
    // gives 268, which fits, so the height becomes 270. Otherwise the height is fixed at
    // resizeHeight_ and the tree gets what the editors leave, at least kPanelBorder.
    if (autoAdjustHeight_ && topHeight + editorHeight <= allowed) {
        setFixedHeight(topHeight + editorHeight + frame);
    } else {
        if (autoAdjustHeight_)
            setFixedHeight(resizeHeight_);
        const int clientHeight = contentsRect().height();
        topHeight = std::max(kPanelBorder, clientHeight - editorHeight);
    }
    // Placed again from the final contents rectangle, after the height may have changed.
    const QRect c = contentsRect();
    topPanel_->setGeometry(c.left(), c.top(), c.width(), topHeight);
    tree_->setGeometry(kPanelBorder, kPanelBorder, std::max(0, c.width() - 2 * kPanelBorder),
                       std::max(0, topHeight - 2 * kPanelBorder));
    editorPanel_->setGeometry(c.left(), c.top() + topHeight, c.width(), editorHeight);
    // Keeps the selected line in view when the tree has focus.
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
    // Only the first show refreshes and applies; errors are shown, not passed on.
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

// A distinct-list parameter uses its stored SQL text, any other its sub-query's SQL; blank SQL
// asks nothing, and blank values are skipped.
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

// Saves first, so the values held by the old editors survive their recreation.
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
    // While hidden or inside a layout the change is only stored and takes effect at a later
    // refresh.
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
    // Turning it off lifts the limits that setFixedHeight set.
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
    // Switching to automatic grouping syncs the group fields at once and schedules an apply when
    // that changed something.
    if (on && CurrentDefinition()->MetaSql()->SyncGroupFields())
        Changed();
    // The grouping section offers manual additions only while grouping is not automatic.
    settingsChanged();
}

void TatVisualQuery::SetAutoQueryOpen(bool on) {
    const bool was = autoQueryOpen_;
    autoQueryOpen_ = on;
    // Applies at once only on a switch from off to on.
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

// Given to the definitions as ConfigureModel, so models they create get this widget's syntax and
// alias settings.
void TatVisualQuery::configureModel(TatMetaSQL& m) const {
    m.SetQualifiedFieldAliases(qualifiedFieldAliases_);
    m.SetFieldAliasSeparator(fieldAliasSeparator_);
    m.SetSQLSyntax(sqlSyntax_);
    m.SyntaxConf().CopyFrom(syntaxConf_);
}

// ExistingMetaSql and HasMetaSql leave models that do not exist yet uncreated; parameter
// sub-queries are included.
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
    // The syntax's defaults replace the syntax settings, then each model is configured again in
    // full.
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

TfmQueryEditor* TatVisualQuery::QueryEditor() {
    // Created once, owned by this widget, and reused for each nested edit.
    if (!queryEditor_)
        queryEditor_ = new TfmQueryEditor(this);
    return queryEditor_;
}

// Opens the nested query editor on a copy of the parameter's sub-query, with this widget's
// prompts, database and syntax settings and the parameter editor options minus coVisible. Returns
// false when the parameter has no sub-query or the dialog is cancelled; on Ok the parameter takes
// the edited model, its SQL text and the title as caption.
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
    // Receives a copy at each apply while the dialog is open, and is unset before it goes out of
    // scope.
    TatMetaSQL scratch;
    nested.SetTargetMetaSQL(&scratch);
    nested.RefreshAll(false);
    dialog->setWindowTitle(QStringLiteral("Query editor for parameter: %1").arg(def->Name()));
    if (tree_->Selected()) {
        const QRect r = tree_->visualItemRect(tree_->Selected());
        // The dialog is placed just below the selected line.
        dialog->PlaceAt(tree_->viewport()->mapToGlobal(QPoint(r.left(), r.bottom() + 1)));
    }
    const bool ok = dialog->exec() == QDialog::Accepted;
    // Stops an apply pending from the last edit in the dialog.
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

// --- mouse and popup menu ---

// --- the tree, through its controller ---

void TatVisualQuery::RebuildTree(void* selectItem) {
    // The tree's work is done by controller_; these methods pass calls on to it.
    controller_.RebuildTree(selectItem);
}

QStringList TatVisualQuery::ParamPopupValues(TTreeNode* node, const QString& href) {
    return controller_.ParamPopupValues(node, href);
}

void TatVisualQuery::TreeParamChanged(TTreeNode* node, const QString& href, const QString& oldvalue,
                                      const QString& newvalue) {
    controller_.TreeParamChanged(node, href, oldvalue, newvalue);
}

bool TatVisualQuery::DeleteSelectedItem() {
    return controller_.DeleteSelectedItem();
}

bool TatVisualQuery::CanDrop(TTreeNode* source, TTreeNode* target) const {
    return controller_.CanDrop(source, target);
}

bool TatVisualQuery::ToggleSelectedItem() {
    return controller_.ToggleSelectedItem();
}

bool TatVisualQuery::ToggleItem(TTreeNode* node) {
    return controller_.ToggleItem(node);
}

void TatVisualQuery::TreeMouseDown(int x, int y) {
    controller_.TreeMouseDown(x, y);
}

bool TatVisualQuery::OpenPopup(int mode) {
    return controller_.OpenPopup(mode);
}

bool TatVisualQuery::RunMenuEntry(const TQueryMenuEntry& entry, void* collection) {
    return controller_.RunMenuEntry(entry, collection);
}
