/*
 * Implements the grouping and ordering dialogs, which pick one of the query's fields and add an
 * item naming it by alias. Prepare lists each field's display label, with its alias as the item's
 * data. ChosenFieldAlias turns the chosen or typed text into an alias. The ordering dialog
 * inherits that field row and the lookup, and adds a sort-direction row below it.
 */
#include "dialogs/TfmCustomGroupEditor.h"

#include "platform/Prompts.h"
#include "querymodel/TatMetaSQL.h"

#include <QComboBox>

TfmCustomGroupEditor::TfmCustomGroupEditor(QWidget* parent) : TfmCustomEditor(parent) {
    setWindowTitle(QStringLiteral("Query group field"));
    resize(279, 145);
    edFieldExpr = new QComboBox;
    edFieldExpr->setObjectName(QStringLiteral("edFieldExpr"));
    edFieldExpr->setEditable(true);
    // Typed text is never added as a new entry, so a typed expression stays free text for
    // ChosenFieldAlias to resolve.
    edFieldExpr->setInsertPolicy(QComboBox::NoInsert);
    AddRow(QStringLiteral("Field expression:"), {edFieldExpr});
    SetInformation(
        QStringLiteral("This field will be used to break aggregation functions. Generally, all visible "
                       "fields that have not aggregation function should be grouped like this."));
}

void TfmCustomGroupEditor::Prepare() {
    edFieldExpr->clear();
    if (TatMetaSQL* query = CurrentQuery())
        for (int i = 0; i < query->SQLFields().Count(); ++i)
            edFieldExpr->addItem(query->SQLFields()[i]->DisplayLabel(), query->SQLFields()[i]->FieldAlias());
    SelectFirstItems();
}

QString TfmCustomGroupEditor::ChosenFieldAlias() {
    const QString text = edFieldExpr->currentText();
    const int entry = edFieldExpr->currentIndex();
    // A chosen entry is matched by its text, because the user may have edited the text after
    // choosing. Example: choosing "Total" and then typing "Total2" no longer uses the Total
    // entry's alias.
    if (entry >= 0 && edFieldExpr->itemText(entry) == text)
        return edFieldExpr->itemData(entry).toString();
    TatMetaSQL& query = *CurrentQuery();
    // Typed text is matched against the fields' expressions, ignoring case. The first matching
    // field's alias is used.
    for (int i = 0; i < query.SQLFields().Count(); ++i)
        if (query.SQLFields()[i]->FieldExpression().compare(text, Qt::CaseInsensitive) == 0)
            return query.SQLFields()[i]->FieldAlias();
    // When nothing matches, an information prompt is shown and an empty alias is returned.
    Prompts().Information(QStringLiteral("criar expressão de campo automaticamente"));
    return {};
}

void TfmCustomGroupEditor::DoOk() {
    if (!CurrentQuery())
        throw Exception(QStringLiteral("No query to add the field to"));
    Require(edFieldExpr->currentText().isEmpty(), QStringLiteral("Field not indicated"), edFieldExpr);
    const QString alias = ChosenFieldAlias();
    TatSQLGroupField* g = CurrentQuery()->GroupFields().Add();
    g->SetFieldAlias(alias);
    SetSubject(g);
}

TfmCustomOrderEditor::TfmCustomOrderEditor(QWidget* parent) : TfmCustomGroupEditor(parent) {
    setWindowTitle(QStringLiteral("Query order field"));
    resize(256, 166);
    edAggregation = new QComboBox;
    edAggregation->setObjectName(QStringLiteral("edAggregation"));
    edAggregation->addItems({QStringLiteral("Ascending"), QStringLiteral("Descending")});
    AddRow(QStringLiteral("Sort direction:"), {edAggregation});
    SetInformation(
        QStringLiteral("This field may be lonely or combined with others to specify a sorting criteria "
                       "over the query result set."));
}

void TfmCustomOrderEditor::DoOk() {
    // Ok creates the ordering item, as the grouping dialog creates its own.
    if (!CurrentQuery())
        throw Exception(QStringLiteral("No query to add the field to"));
    Require(edFieldExpr->currentText().isEmpty(), QStringLiteral("Field not indicated"), edFieldExpr);
    const QString alias = ChosenFieldAlias();
    TatSQLOrderField* o = CurrentQuery()->OrderFields().Add();
    o->SetFieldAlias(alias);
    // The direction follows the list order: index 1 is Descending, and anything else, including no
    // selection, gives ascending.
    o->SetSortType(edAggregation->currentIndex() == 1 ? ortDescending : ortAscending);
    SetSubject(o);
}
