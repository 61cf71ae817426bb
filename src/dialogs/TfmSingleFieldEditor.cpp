/*
 * A dialog that adds to the current query a field reading one column of one of its tables. Prepare
 * fills the table box from the query's tables and stores each table's position in the list as its
 * item data. Choosing a table refills the field box with that table's column names from the
 * database, each carrying a data type, and choosing a column preselects that type. Leaving the
 * name box copies the name into an empty alias. DoOk checks the inputs, then builds the field
 * through AddField and sets its table alias, name, aggregation, type, labels and options.
 */
#include "dialogs/TfmSingleFieldEditor.h"

#include "platform/TStrings.h"
#include "querymodel/TatMetaSQL.h"

#include <QComboBox>
#include <QLineEdit>

TfmSingleFieldEditor::TfmSingleFieldEditor(QWidget* parent) : TfmCustomFieldEditor(parent) {
    setWindowTitle(QStringLiteral("Query single field"));
    resize(245, 275);
    edTable = new QComboBox;
    edTable->setObjectName(QStringLiteral("edTable"));
    edFieldName = new QComboBox;
    edFieldName->setObjectName(QStringLiteral("edFieldName"));
    edFieldName->setEditable(true);
    edFieldName->setInsertPolicy(QComboBox::NoInsert);
    AddRow(QStringLiteral("Table:"), {edTable});
    AddRow(QStringLiteral("Field name:"), {edFieldName});
    AddCommonRows();
    SetInformation(QStringLiteral("This field is a single expression to an information.\r\nJust one database "
                                  "field may be indicated here."));
    // Refills done under a QSignalBlocker do not reach this handler, so filling the table box does
    // not start one field refill per added item.
    connect(edTable, &QComboBox::currentIndexChanged, this, [this] { tableChosen(); });
    // Both signals lead to fieldChosen, so picking an item from the list and moving through the
    // items each preselect that column's data type.
    connect(edFieldName, &QComboBox::activated, this, [this](int index) { fieldChosen(index); });
    connect(edFieldName, &QComboBox::currentIndexChanged, this, [this](int index) { fieldChosen(index); });
    // Leaving the name fills an empty alias.
    connect(edFieldName->lineEdit(), &QLineEdit::editingFinished, this, [this] { LeaveInputs(); });
}

TfmSingleFieldEditor::~TfmSingleFieldEditor() {
    // Closing moves the focus out of the boxes; this part of the dialog is gone by then.
    disconnect(edFieldName->lineEdit(), nullptr, this, nullptr);
    disconnect(edFieldName, nullptr, this, nullptr);
    disconnect(edTable, nullptr, this, nullptr);
}

void TfmSingleFieldEditor::Prepare() {
    // The blocker silences currentIndexChanged while items are added; tableChosen is then called
    // once by hand after the selection is cleared.
    const QSignalBlocker block(edTable);
    edTable->clear();
    if (TatMetaSQL* query = CurrentQuery())
        for (int i = 0; i < query->SQLTables().Count(); ++i) {
            const TatSqlTable* t = query->SQLTables()[i];
            edTable->addItem(QStringLiteral("%1 (%2)").arg(t->TableName(), t->TableAlias()), i);
        }
    // No table starts out chosen, so the following tableChosen finds no table and leaves the field
    // box without names.
    edTable->setCurrentIndex(-1);
    tableChosen();
}

void TfmSingleFieldEditor::tableChosen() {
    // clear() also wipes the edit text, so the typed name is kept here and put back after the
    // refill; a name typed before choosing a table survives the change.
    const QString typed = edFieldName->currentText();
    const QSignalBlocker block(edFieldName);
    edFieldName->clear();
    const TatSqlTable* table = chosenTable();
    if (table && Database()) {
        TStrings names;
        Database()->GetFieldNames(table->TableName(), names);
        for (int i = 0; i < names.Count(); ++i)
            edFieldName->addItem(names[i], names.Objects(i));
    }
    // Index -1 keeps any column, and so any data type, from being preselected by the refill.
    edFieldName->setCurrentIndex(-1);
    edFieldName->setEditText(typed);
}

const TatSqlTable* TfmSingleFieldEditor::chosenTable() const {
    // The item data is the table's position in SQLTables, and it is checked against the current
    // count before use. With no query, no selection or a stale position, the result is null.
    const int i = edTable->currentIndex() >= 0 ? edTable->currentData().toInt() : -1;
    if (!CurrentQuery() || i < 0 || i >= CurrentQuery()->SQLTables().Count())
        return nullptr;
    return CurrentQuery()->SQLTables()[i];
}

void TfmSingleFieldEditor::fieldChosen(int index) {
    // Index -1 comes from a cleared box, and an item without data has no type to offer; neither
    // changes the data type box.
    if (index >= 0 && edFieldName->itemData(index).isValid())
        SelectDataType(static_cast<TFieldType>(edFieldName->itemData(index).toInt()));
}

void TfmSingleFieldEditor::LeaveInputs() {
    if (edFieldAlias->text().isEmpty())
        edFieldAlias->setText(edFieldName->currentText());
    TfmCustomFieldEditor::LeaveInputs();
}

void TfmSingleFieldEditor::DoOk() {
    // With no query there is nothing for AddField to extend.
    if (!CurrentQuery())
        throw Exception(QStringLiteral("No query to add the field to"));
    // The first argument of Require is the failing case. Here that case is no table chosen, and
    // the box is passed along with the message.
    Require(edTable->currentIndex() < 0, QStringLiteral("Table not indicated"), edTable);
    Require(edFieldName->currentText().isEmpty(), QStringLiteral("Field name not indicated"), edFieldName);
    RequireCommon();
    // chosenTable is asked again and may still be null, in which case the field gets an empty
    // table alias.
    const QString tableAlias = chosenTable() ? chosenTable()->TableAlias() : QString();
    TatSqlField* f = AddField();
    f->SetExpressionType(etStandard);
    f->SetTableAlias(tableAlias);
    f->SetFieldName(edFieldName->currentText());
    // Index 0 means no aggregation. Any other index is cast straight to TatSQLGroupFunction, so
    // the items of the box must stay in the enum's order.
    if (edAggregation->currentIndex() > 0)
        f->SetGroupFunction(static_cast<TatSQLGroupFunction>(edAggregation->currentIndex()));
    // The data type comes from the data type box's item data, whether it was preselected from the
    // column or chosen by hand.
    f->SetDataType(static_cast<TFieldType>(edDataType->currentData().toInt()));
    f->SetFieldAlias(edFieldAlias->text());
    f->SetDisplayLabel(edDisplayLabel->text());
    f->SetActive(true);
    f->SetVisible(true);
    f->SetOptions(TatSQLFieldOptions{foCanOrderBy, foCanUseInCondition});
}
