/*
 * Dialogs that each fill a parameter-definition draft, and list helpers for them.
 * TfmCustomParamEditor owns the caption box and the draft: NewDraft resets it and makes it the
 * subject, and Execute returns a copy of it after a successful Ok. The named editors fill their
 * name box from the current query's parameters and field aliases; RequireName can open a
 * comparison-condition dialog that creates a missing parameter. The list editors keep "name=value"
 * lines per choice row, plus a separate set for no choice. DoOk turns these lines into the draft's
 * ListItems, with the no-choice set first.
 */
#include "dialogs/TfmCustomParamEditor.h"

#include "dialogs/TfmCustomConditionEditor.h"
#include "parser/TatSqlParser.h"
#include "querymodel/TatMetaSQL.h"

#include <QComboBox>
#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>

namespace {

// What an entry of the parameter-name list stands for, and the alias of a field entry.
constexpr int kEntryKind = Qt::UserRole;
// The same role numbers are reused with other meanings below; the two sets apply to different
// widgets (the name combo box and the choice tree), so they never meet on one item.
constexpr int kEntryAlias = Qt::UserRole + 1;
enum EntryKind { ekNone, ekParam, ekField };

// Marks the placeholder row of the choice list.
constexpr int kPlaceholderRole = Qt::UserRole + 1;
// The "name=value" lines of a choice row.
constexpr int kValuesRole = Qt::UserRole;

// Checks for ASCII letters, digits and underscore, with no leading digit: "Cust_1" passes, "1st"
// and "a-b" fail.
bool isIdentifier(const QString& name) {
    static const QRegularExpression ident(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]*$"));
    return ident.match(name).hasMatch();
}

// The name is the text before the first '=': "Status=A" gives "Status"; a line without '=' is all
// name.
QString lineName(const QString& line) {
    const int eq = line.indexOf(u'=');
    return eq < 0 ? line : line.left(eq);
}

// The value is everything after the first '=': "Status=A=B" gives "A=B"; no '=' gives an empty
// value.
QString lineValue(const QString& line) {
    const int eq = line.indexOf(u'=');
    return eq < 0 ? QString() : line.mid(eq + 1);
}

// Case-insensitive, first match wins: "status" finds "Status=A"; -1 when no line has that name.
int indexOfName(const QStringList& lines, const QString& name) {
    for (int i = 0; i < lines.size(); ++i)
        if (lineName(lines[i]).compare(name, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

// Lines with an empty value ("Status=" or just "Status") are dropped; only these filtered lines
// reach the draft.
QStringList withValues(const QStringList& lines) {
    QStringList out;
    for (const QString& line : lines)
        if (!lineValue(line).isEmpty())
            out << line;
    return out;
}

// Only Shift, Ctrl, Alt and Meta count, so a keypad Enter (keypad modifier) is still plain.
bool plainKey(const QKeyEvent* key) {
    return (key->modifiers() &
            (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) == Qt::NoModifier;
}

} // namespace

// ---------------------------------------------------------------------------------------------------

TfmCustomParamEditor::TfmCustomParamEditor(QWidget* parent) : TfmCustomEditor(parent) {
    setWindowTitle(QStringLiteral("Custom parameter editor"));
    // Created here but laid out only by AddCaptionRow, so each subclass chooses where the caption
    // row sits.
    edCaption = new QLineEdit;
    edCaption->setObjectName(QStringLiteral("edCaption"));
}

void TfmCustomParamEditor::AddCaptionRow() {
    AddRow(QStringLiteral("Caption:"), {edCaption});
}

// The draft is returned only when Open succeeds; a cancel yields nullopt even if an earlier Ok had
// filled draft_.
std::optional<TatParamDefDraft> TfmCustomParamEditor::Execute(int left, int top) {
    if (!Open(left, top))
        return std::nullopt;
    return draft_;
}

void TfmCustomParamEditor::RequireCaption() {
    Require(edCaption->text().isEmpty(), QStringLiteral("Param caption not specified"), edCaption);
}

TatParamDefDraft& TfmCustomParamEditor::NewDraft(TatParamType type) {
    // Resetting discards anything from a previous Ok; the subject points at the member draft_, so
    // it stays valid while the dialog lives.
    draft_ = TatParamDefDraft();
    draft_.ParamType = type;
    draft_.Caption = edCaption->text();
    SetSubject(&draft_);
    return draft_;
}

// ---------------------------------------------------------------------------------------------------

TfmNamedParamEditor::TfmNamedParamEditor(QWidget* parent) : TfmCustomParamEditor(parent) {
    edParamName = new QComboBox;
    edParamName->setObjectName(QStringLiteral("edParamName"));
    edParamName->setEditable(true);
    // Typed names are not added as entries; the list is rebuilt from the query each time.
    edParamName->setInsertPolicy(QComboBox::NoInsert);
    AddRow(QStringLiteral("Param name:"), {edParamName});
    AddCaptionRow();
}

TfmNamedParamEditor::~TfmNamedParamEditor() {
    // Stops caption-box events from reaching this filter once the named part of the object is
    // being destroyed.
    edCaption->removeEventFilter(this);
}

void TfmNamedParamEditor::Prepare() {
    FillParamNames();
}

void TfmNamedParamEditor::FillParamNames() {
    // The typed text is saved first, because clear() empties the edit text too.
    const QString typed = edParamName->currentText();
    // Blocks change signals while the entries are rebuilt, so the interim states are not reported.
    const QSignalBlocker block(edParamName);
    edParamName->clear();
    if (TatMetaSQL* query = CurrentQuery()) {
        for (int i = 0; i < query->Params().Count(); ++i) {
            edParamName->addItem(query->Params()[i]->Name());
            edParamName->setItemData(edParamName->count() - 1, ekParam, kEntryKind);
        }
        for (int i = 0; i < query->SQLFields().Count(); ++i) {
            const QString alias = query->SQLFields()[i]->FieldAlias();
            // MatchFixedString compares case-insensitively, so a field alias equal to a parameter
            // name ("custid" against "CustId") is skipped and the parameter entry wins.
            if (alias.isEmpty() || edParamName->findText(alias, Qt::MatchFixedString) >= 0)
                continue;
            edParamName->addItem(alias);
            edParamName->setItemData(edParamName->count() - 1, ekField, kEntryKind);
            edParamName->setItemData(edParamName->count() - 1, alias, kEntryAlias);
        }
    }
    // Only the free-edit editor sorts; otherwise parameters come first, then field aliases.
    if (sortedNames_)
        edParamName->model()->sort(0);
    // Reselects the entry matching the old text; if none matches, setCurrentIndex(-1) clears the
    // text, so it is put back by hand.
    const int equal = typed.isEmpty() ? -1 : edParamName->findText(typed, Qt::MatchFixedString);
    edParamName->setCurrentIndex(equal);
    if (equal < 0)
        edParamName->setEditText(typed);
}

namespace {

// The kind of the name entry the box shows, when its text is still that entry's.
int selectedKind(const QComboBox* box) {
    // An entry whose text was edited afterwards (e.g. "CustId" changed to "CustIdX") counts as no
    // entry; only case differences are tolerated.
    const int i = box->currentIndex();
    if (i < 0 || box->itemText(i).compare(box->currentText(), Qt::CaseInsensitive) != 0)
        return ekNone;
    return box->itemData(i, kEntryKind).toInt();
}

} // namespace

QString TfmNamedParamEditor::DefaultCaption() const {
    const QString name = edParamName->currentText();
    TatMetaSQL* query = CurrentQuery();
    // Without a query, the caption is always the typed name.
    switch (query ? selectedKind(edParamName) : ekNone) {
    case ekField:
        // A field entry is looked up by the alias stored with it, not by its shown text.
        if (const TatSqlField* f = query->SQLFields().FindByAlias(
                edParamName->itemData(edParamName->currentIndex(), kEntryAlias).toString()))
            return f->DisplayLabel();
        return name;
    case ekParam:
        // For a parameter, the caption comes from the condition that uses it: its field's display
        // label when the field exists, else the condition's text.
        if (const TatSQLCondition* c = query->FindParamCondition(name)) {
            if (const TatSqlField* f = query->SQLFields().FindByAlias(c->FieldAlias()))
                return f->DisplayLabel();
            return c->Text();
        }
        return name;
    default:
        return name;
    }
}

void TfmNamedParamEditor::LeaveInputs() {
    // Ok enters every box on the way, the caption box too.
    if (edCaption->text().isEmpty() && !edParamName->currentText().isEmpty())
        edCaption->setText(DefaultCaption());
}

bool TfmNamedParamEditor::eventFilter(QObject* watched, QEvent* event) {
    // Focus entering the caption box triggers the default caption; the event still goes on to the
    // base filter.
    if (watched == edCaption && event->type() == QEvent::FocusIn)
        LeaveInputs();
    return TfmCustomParamEditor::eventFilter(watched, event);
}

void TfmNamedParamEditor::RequireName() {
    const QString name = edParamName->currentText();
    Require(name.isEmpty(), QStringLiteral("Param name not indicated"), edParamName);
    // Checked in order: empty name first, then identifier form, each stopping Ok with its own
    // message.
    Require(!isIdentifier(name), QStringLiteral("Param name is not valid."), edParamName);
    // The query is dereferenced without a check; each DoOk verifies CurrentQuery before calling
    // this.
    TatMetaSQL* query = CurrentQuery();
    if (query->Params().FindParam(name))
        return;

    // A name no condition uses yet: the user makes the condition that compares with it.
    TfmCompareConditionEditor dialog(this);
    dialog.SetCurrentQuery(query);
    dialog.SetDatabase(Database());
    dialog.SetPrompts(&Prompts());
    dialog.SetColors(Color(), EditorColor());
    dialog.SetTargetConditions(&query->Conditions());
    // The condition compares with ":name" and the value box is locked, so the new condition must
    // reference this parameter.
    dialog.PresetValue = u':' + name;
    dialog.edValue->setEnabled(false);
    // For a field entry the condition's field is fixed to that field as well.
    if (selectedKind(edParamName) == ekField) {
        dialog.PresetFieldAlias = edParamName->itemData(edParamName->currentIndex(), kEntryAlias).toString();
        dialog.edField->setEnabled(false);
    }
    // Placed 3 pixels into this dialog's right edge. Example: left 100, width 300, condition
    // dialog width 400, screen width 700: 100+300+400=800 >= 700, so it opens below instead, at
    // (100, top+height-3). With no screen the width is 0 and it always opens below.
    const QRect here = frameGeometry();
    const int screenWidth = screen() ? screen()->geometry().width() : 0;
    QPoint at(here.left() + here.width() - 3, here.top());
    if (here.left() + here.width() + dialog.frameGeometry().width() >= screenWidth)
        at = QPoint(here.left(), here.top() + here.height() - 3);
    bool created = false;
    // A replacement runner receives the already-positioned dialog; otherwise Open shows it modally
    // at that point.
    if (RunConditionDialog) {
        dialog.move(at);
        created = RunConditionDialog(dialog);
    } else {
        created = dialog.Open(at.x(), at.y()) != nullptr;
    }
    // Refills the names so a newly created parameter appears, keeping the typed text.
    FillParamNames();
    // Cancelling says nothing of its own; the name box keeps its text.
    Require(!created || !query->Params().FindParam(name), QString(), edParamName);
}

// ---------------------------------------------------------------------------------------------------

TfmFreeEditParamEditor::TfmFreeEditParamEditor(QWidget* parent) : TfmNamedParamEditor(parent) {
    setWindowTitle(QStringLiteral("Free parameter editor"));
    resize(291, 164);
    // Only this editor sorts its name list (see FillParamNames).
    sortedNames_ = true;
    SetInformation(QStringLiteral("This parameter editor allow user to type values that corresponds to the "
                                  "parameters used by query conditions."));
}

void TfmFreeEditParamEditor::DoOk() {
    if (!CurrentQuery())
        throw Exception(QStringLiteral("No query to add the parameter editor to"));
    RequireCaption();
    RequireName();
    // The draft is made only after every check passes, so a failed Ok leaves the previous draft
    // untouched.
    NewDraft(ptFreeEdit).Name = edParamName->currentText();
}

TfmDistinctListParamEditor::TfmDistinctListParamEditor(QWidget* parent) : TfmNamedParamEditor(parent) {
    setWindowTitle(QStringLiteral("Distinct list parameter editor"));
    resize(294, 177);
    SetInformation(QStringLiteral("This parameter brings to the user a list of all distinctive values "
                                  "contained on related table. The used table is the owner of field compared "
                                  "to this parameter."));
}

void TfmDistinctListParamEditor::DoOk() {
    if (!CurrentQuery())
        throw Exception(QStringLiteral("No query to add the parameter editor to"));
    RequireCaption();
    RequireName();
    const QString name = edParamName->currentText();
    // Beyond being a parameter, the name must be tied to a field through a comparison, since that
    // field supplies the distinct values.
    Require(CurrentQuery()->FindParamField(name) == nullptr,
            QStringLiteral("Param name not refer to a field comparing condition"), edParamName);
    NewDraft(ptDistinctList).Name = name;
}

TfmQueryListParamEditor::TfmQueryListParamEditor(QWidget* parent) : TfmNamedParamEditor(parent) {
    setWindowTitle(QStringLiteral("Query list parameter editor"));
    resize(391, 306);
    auto* panel = new QWidget;
    auto* column = new QVBoxLayout(panel);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    auto* caption = new QLabel(QStringLiteral("Meta-SQL:"), panel);
    column->addWidget(caption);
    auto* line = new QHBoxLayout;
    edMetaSql = new QPlainTextEdit(panel);
    edMetaSql->setObjectName(QStringLiteral("edMetaSql"));
    edMetaSql->setLineWrapMode(QPlainTextEdit::NoWrap);
    edMetaSql->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    edMetaSql->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // Tab leaves the box instead of inserting a tab character.
    edMetaSql->setTabChangesFocus(true);
    caption->setBuddy(edMetaSql);
    btWizard = new QPushButton(QStringLiteral("Wizard >>"), panel);
    btWizard->setObjectName(QStringLiteral("btWizard"));
    // The button starts disabled; nothing in this file enables it.
    btWizard->setEnabled(false);
    line->addWidget(edMetaSql, 1);
    line->addWidget(btWizard, 0, Qt::AlignTop);
    column->addLayout(line, 1);
    AddPanel(panel, 1);
    SetInformation(QStringLiteral("This parameter allow user to select a value from a drop down list. List "
                                  "items are fetched from this meta-sql query. The first field on such query "
                                  "should correspond to the field associated to this parameter."));
}

void TfmQueryListParamEditor::DoOk() {
    TatMetaSQL* query = CurrentQuery();
    if (!query)
        throw Exception(QStringLiteral("No query to add the parameter editor to"));
    RequireCaption();
    RequireName();
    const QString sql = edMetaSql->toPlainText();
    // The text is parsed into a throwaway query with the same SQL syntax as the current one, and
    // only its field count is used.
    TatMetaSQL parsed;
    parsed.SetSQLSyntax(query->SQLSyntax());
    try {
        TatSqlParser::ImportSQL(sql, parsed);
    } catch (const Exception& e) {
        // A parse error stops Ok and shows the parser's message under a heading.
        Require(true, QStringLiteral("Invalid Meta-SQL:\r\n") + e.Message(), edMetaSql);
    }
    // Fewer than two fields fails: one field gives no caption column.
    Require(parsed.SQLFields().Count() < 2,
            QStringLiteral("Invalid query. First field should be the key and the second field should be a "
                           "caption"),
            edMetaSql);
    TatParamDefDraft& draft = NewDraft(ptQueryList);
    draft.Name = edParamName->currentText();
    draft.MetaSqlStr = sql;
}

// ---------------------------------------------------------------------------------------------------

TfmCustomListParamEditor::TfmCustomListParamEditor(QWidget* parent) : TfmCustomParamEditor(parent) {
    setWindowTitle(QStringLiteral("Custom list parameter editor"));
    resize(450, 273);
    AddCaptionRow();

    auto* panel = new QWidget;
    // Captions on one line, lists side by side below them, even when the right caption wraps.
    auto* sides = new QGridLayout(panel);
    sides->setContentsMargins(0, 0, 0, 0);
    sides->setVerticalSpacing(2);
    auto* listCaption = new QLabel(QStringLiteral("Drop down list:"), panel);
    edListItems = new QTreeWidget(panel);
    edListItems->setObjectName(QStringLiteral("edListItems"));
    edListItems->setColumnCount(1);
    edListItems->setHeaderLabels({QStringLiteral("Item text")});
    edListItems->setColumnWidth(0, 150);
    edListItems->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    listCaption->setBuddy(edListItems);
    sides->addWidget(listCaption, 0, 0, Qt::AlignBottom);
    sides->addWidget(edListItems, 1, 0);
    lbParamValues = new QLabel(QStringLiteral("Corresponding condition parameters:"), panel);
    lbParamValues->setObjectName(QStringLiteral("lbParamValues"));
    // Long choice texts wrap instead of widening the dialog.
    lbParamValues->setWordWrap(true);
    edParamValues = new QTreeWidget(panel);
    edParamValues->setObjectName(QStringLiteral("edParamValues"));
    edParamValues->setColumnCount(2);
    edParamValues->setHeaderLabels({QStringLiteral("Value"), QStringLiteral("Param name")});
    edParamValues->setColumnWidth(0, 100);
    edParamValues->setColumnWidth(1, 130);
    lbParamValues->setBuddy(edParamValues);
    sides->addWidget(lbParamValues, 0, 1, Qt::AlignBottom);
    sides->addWidget(edParamValues, 1, 1);
    // Stretch factors 150:230 match the two lists' preset column widths, so both grow in that
    // ratio.
    sides->setColumnStretch(0, 150);
    sides->setColumnStretch(1, 230);
    sides->setRowStretch(1, 1);
    for (QTreeWidget* list : {edListItems, edParamValues}) {
        list->setRootIsDecorated(false);
        list->setItemsExpandable(false);
        list->setSelectionMode(QAbstractItemView::SingleSelection);
        list->setSelectionBehavior(QAbstractItemView::SelectRows);
        list->setEditTriggers(QAbstractItemView::NoEditTriggers);
        list->setAllColumnsShowFocus(true);
        list->installEventFilter(this);
        QPalette pal = list->palette();
        // The selection stays visible while the other list has the focus.
        pal.setColor(QPalette::Inactive, QPalette::Highlight,
                     pal.color(QPalette::Active, QPalette::Highlight));
        pal.setColor(QPalette::Inactive, QPalette::HighlightedText,
                     pal.color(QPalette::Active, QPalette::HighlightedText));
        list->setPalette(pal);
    }
    AddPanel(panel, 1);
    setTabOrder(edCaption, edListItems);
    setTabOrder(edListItems, edParamValues);

    // Moving between choices reloads the parameter values for the new choice.
    connect(edListItems, &QTreeWidget::currentItemChanged, this, [this] { showValues(); });
    // Renaming the current choice refreshes the label that quotes its text.
    connect(edListItems, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem* row) {
        if (row == edListItems->currentItem())
            showValues();
    });
    connect(edListItems, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem* row) {
        if (isPlaceholder(row))
            IncludeNewItem();
    });
    // Only edits of the value column are stored, and not those made while the lists are being
    // filled.
    connect(edParamValues, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem* row, int column) {
        if (column == 0 && !filling_)
            storeValue(row);
    });
    // Double-click is the only mouse way to edit, since edit triggers are off, and only the value
    // column can be edited.
    connect(edParamValues, &QTreeWidget::itemDoubleClicked, this,
            [this](QTreeWidgetItem* row) { edParamValues->editItem(row, 0); });
}

TfmCustomListParamEditor::~TfmCustomListParamEditor() {
    // The lists go before this part of the dialog; they must not call back into it.
    disconnect(edListItems, nullptr, this, nullptr);
    disconnect(edParamValues, nullptr, this, nullptr);
    edListItems->removeEventFilter(this);
    edParamValues->removeEventFilter(this);
}

QString TfmCustomListParamEditor::PlaceholderText() {
    return QStringLiteral("<include a new item>");
}

bool TfmCustomListParamEditor::isPlaceholder(QTreeWidgetItem* row) const {
    // Null-safe: a missing row is not a placeholder.
    return row && row->data(0, kPlaceholderRole).toBool();
}

QTreeWidgetItem* TfmCustomListParamEditor::addPlaceholder() {
    auto* row = new QTreeWidgetItem(edListItems, {PlaceholderText()});
    row->setData(0, kPlaceholderRole, true);
    // The placeholder row is not editable; it becomes a real choice only through IncludeNewItem.
    row->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    return row;
}

void TfmCustomListParamEditor::Prepare() {
    // filling_ keeps itemChanged from calling storeValue while the rows are built.
    filling_ = true;
    edParamValues->clear();
    if (TatMetaSQL* query = CurrentQuery()) {
        QStringList names;
        for (int i = 0; i < query->Params().Count(); ++i)
            names << query->Params()[i]->Name();
        // Parameter names are sorted case-insensitively; the sort is stable, so names equal apart
        // from case keep the query's order.
        std::stable_sort(names.begin(), names.end(), [](const QString& a, const QString& b) {
            return a.compare(b, Qt::CaseInsensitive) < 0;
        });
        for (const QString& name : names) {
            // Each value starts empty; showValues fills in the current choice's values.
            auto* row = new QTreeWidgetItem(edParamValues, {QString(), name});
            row->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsEditable);
        }
    }
    filling_ = false;
    if (edParamValues->topLevelItemCount() > 0)
        edParamValues->setCurrentItem(edParamValues->topLevelItem(0));
    // Each opening starts with no choices and only the placeholder, which is current, so the
    // no-choice values are shown first.
    edListItems->clear();
    edListItems->setCurrentItem(addPlaceholder());
    edListItems->setFocus();
    showValues();
}

QStringList TfmCustomListParamEditor::ValuesOf(QTreeWidgetItem* row) const {
    // The placeholder and a null row both stand for "no choice" and share noItemValues_.
    if (!row || isPlaceholder(row))
        return noItemValues_;
    return row->data(0, kValuesRole).toStringList();
}

void TfmCustomListParamEditor::showValues() {
    QTreeWidgetItem* current = edListItems->currentItem();
    // The label quotes the choice text, e.g. "Values to be applied when item 'Open' is selected:".
    if (current && !isPlaceholder(current))
        lbParamValues->setText(QStringLiteral("Values to be applied when item '") + current->text(0) +
                               QStringLiteral("' is selected:"));
    else
        lbParamValues->setText(QStringLiteral("Values to be applied when no item is selected:"));
    const QStringList lines = ValuesOf(current);
    filling_ = true;
    for (int i = 0; i < edParamValues->topLevelItemCount(); ++i) {
        QTreeWidgetItem* row = edParamValues->topLevelItem(i);
        // Parameters without a line get an empty value; lines naming parameters that are no longer
        // present are simply not shown.
        const int at = indexOfName(lines, row->text(1));
        row->setText(0, at < 0 ? QString() : lineValue(lines[at]));
    }
    filling_ = false;
}

void TfmCustomListParamEditor::storeValue(QTreeWidgetItem* paramRow) {
    QTreeWidgetItem* current = edListItems->currentItem();
    // Works on a copy and writes it back below; an empty value removes the line. Example: ["A=1"],
    // B set to 2 gives ["A=1","B=2"]; then clearing A gives ["B=2"].
    QStringList lines = ValuesOf(current);
    const QString name = paramRow->text(1);
    const QString value = paramRow->text(0);
    const int at = indexOfName(lines, name);
    if (value.isEmpty()) {
        if (at >= 0)
            lines.removeAt(at);
    } else if (at >= 0) {
        lines[at] = name + u'=' + value;
    } else {
        lines << name + u'=' + value;
    }
    if (current && !isPlaceholder(current))
        current->setData(0, kValuesRole, lines);
    else
        noItemValues_ = lines;
}

void TfmCustomListParamEditor::IncludeNewItem() {
    QTreeWidgetItem* former = nullptr;
    // Searches from the bottom for the last placeholder; it is recreated if none exists.
    for (int i = edListItems->topLevelItemCount() - 1; i >= 0 && !former; --i)
        if (isPlaceholder(edListItems->topLevelItem(i)))
            former = edListItems->topLevelItem(i);
    if (!former)
        former = addPlaceholder();
    {
        // Signals are blocked so turning the row into a choice does not trigger showValues or a
        // rename refresh.
        const QSignalBlocker block(edListItems);
        former->setData(0, kPlaceholderRole, false);
        former->setData(0, kValuesRole, QStringList());
        former->setText(0, QString());
        former->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsEditable);
    }
    // The new placeholder becomes current, then editing starts on the converted row so the user
    // names it.
    edListItems->setCurrentItem(addPlaceholder());
    edListItems->editItem(former, 0);
}

bool TfmCustomListParamEditor::listItemsKey(int key) {
    QTreeWidgetItem* current = edListItems->currentItem();
    switch (key) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_F2:
        // Enter or F2 on the placeholder adds a choice; on a real choice it starts renaming it.
        if (isPlaceholder(current))
            IncludeNewItem();
        else if (current)
            edListItems->editItem(current, 0);
        return true;
    case Qt::Key_Insert:
    case Qt::Key_F3:
        IncludeNewItem();
        return true;
    case Qt::Key_Delete:
    case Qt::Key_F4:
        // The placeholder cannot be deleted. After a delete the list picks a new current row,
        // which is reselected and its values shown.
        if (current && !isPlaceholder(current)) {
            delete current;
            if (QTreeWidgetItem* focused = edListItems->currentItem())
                focused->setSelected(true);
            showValues();
        }
        return true;
    default:
        return false;
    }
}

bool TfmCustomListParamEditor::paramValuesKey(int key) {
    QTreeWidgetItem* current = edParamValues->currentItem();
    switch (key) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_F2:
        if (current)
            edParamValues->editItem(current, 0);
        return true;
    case Qt::Key_Delete:
    case Qt::Key_F4:
        // Clearing the text fires itemChanged, so storeValue removes that parameter's line.
        if (current)
            current->setText(0, QString());
        return true;
    default:
        return false;
    }
}

bool TfmCustomListParamEditor::eventFilter(QObject* watched, QEvent* event) {
    auto* list = qobject_cast<QTreeWidget*>(watched);
    if (list && (list == edListItems || list == edParamValues)) {
        // Entering the values list refreshes it, in case a choice was renamed or changed while
        // editing.
        if (event->type() == QEvent::FocusIn && list == edParamValues)
            showValues();
        if (event->type() == QEvent::KeyPress) {
            auto* key = static_cast<QKeyEvent*>(event);
            const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
            if (!list->hasFocus())
                return enter; // from the in-place editor, which commits on it; not for the dialog
            // Only unmodified keys reach the list shortcuts; Shift+Delete, for example, falls
            // through.
            if (plainKey(key) &&
                (list == edListItems ? listItemsKey(key->key()) : paramValuesKey(key->key())))
                return true;
            // An unhandled Enter is swallowed as well.
            if (enter)
                return true;
        }
        // List views keep Enter to themselves: not the frame's move to the next box.
        return QDialog::eventFilter(watched, event);
    }
    // Events for other widgets (the caption box) go to the base filter.
    return TfmCustomParamEditor::eventFilter(watched, event);
}

void TfmCustomListParamEditor::DoOk() {
    RequireCaption();
    // Unlike the named editors, the list editors need no query and no name, only a caption.
    TatParamDefDraft& draft = NewDraft(ListType());
    // Entry 0 is always the no-choice values with an empty text, even when that set is empty.
    draft.ListItems.append({QString(), withValues(noItemValues_)});
    for (int i = 0; i < edListItems->topLevelItemCount(); ++i) {
        QTreeWidgetItem* row = edListItems->topLevelItem(i);
        if (!isPlaceholder(row))
            draft.ListItems.append({row->text(0), withValues(row->data(0, kValuesRole).toStringList())});
    }
}

TfmChooseListParamEditor::TfmChooseListParamEditor(QWidget* parent) : TfmCustomListParamEditor(parent) {
    setWindowTitle(QStringLiteral("Choose list parameter editor"));
    SetInformation(
        QStringLiteral("This parameter allow users to select one among several items on a drop down list "
                       "editor.\r\nThe unique selected item apply all corresponding parameter values to the "
                       "query.\r\nUnselected items deactivates corresponding parameter values from query."));
}

TfmCheckListParamEditor::TfmCheckListParamEditor(QWidget* parent) : TfmCustomListParamEditor(parent) {
    setWindowTitle(QStringLiteral("Check list parameter editor"));
    SetInformation(
        QStringLiteral("This parameter allow users to select one or more items on a drop down list "
                       "editor.\r\nEach selected item apply all corresponding param values to the query. "
                       "\r\nUnselected items deactivates associated parameter values from query."));
}
