/*
 * Builds the field dialogs: a base that holds the data type, aggregation, alias and label inputs,
 * with the rules that check them, and an expression-field dialog on top of it. A subclass adds its
 * own rows and then calls AddCommonRows. Its DoOk checks its own input, calls RequireCommon, and
 * only then calls AddField, which adds the field to the query and makes it the subject. The
 * display label is filled from the alias when the alias is left, and again before validation
 * through LeaveInputs.
 */
#include "dialogs/TfmCustomFieldEditor.h"

#include "querymodel/TatMetaSQL.h"

#include <QComboBox>
#include <QLineEdit>

namespace {

// The data type list is built in this order, and each entry's data holds the type as an int.
// SelectDataType and DoOk depend on that data rather than on the entry's position.
const TFieldType kListedTypes[] = {ftUnknown,  ftString,  ftSmallint, ftInteger, ftWord,
                                   ftBoolean,  ftFloat,   ftCurrency, ftDate,    ftTime,
                                   ftDateTime, ftAutoInc, ftMemo,     ftVariant};

// Only the aggregations from Sum onward are checked against this; Row count is allowed with any
// type.
bool aggregatable(TFieldType t) {
    return t != ftString && t != ftMemo && t != ftVariant;
}

} // namespace

TfmCustomFieldEditor::TfmCustomFieldEditor(QWidget* parent) : TfmCustomEditor(parent) {
    setWindowTitle(QStringLiteral("Custom field editor"));
    resize(283, 170);
    edDataType = new QComboBox;
    edDataType->setObjectName(QStringLiteral("edDataType"));
    for (TFieldType t : kListedTypes)
        edDataType->addItem(FieldTypeName(t), static_cast<int>(t));
    edDataType->setCurrentIndex(0);
    edAggregation = new QComboBox;
    edAggregation->setObjectName(QStringLiteral("edAggregation"));
    edAggregation->addItems({QStringLiteral("(none)"), QStringLiteral("Row count"), QStringLiteral("Sum"),
                             QStringLiteral("Maximum"), QStringLiteral("Minimum"),
                             QStringLiteral("Average")});
    edFieldAlias = new QLineEdit;
    edFieldAlias->setObjectName(QStringLiteral("edFieldAlias"));
    edDisplayLabel = new QLineEdit;
    edDisplayLabel->setObjectName(QStringLiteral("edDisplayLabel"));
    // Leaving the alias fills an empty display label right away, so the user sees it before
    // pressing Ok.
    connect(edFieldAlias, &QLineEdit::editingFinished, this, [this] { LeaveInputs(); });
}

TfmCustomFieldEditor::~TfmCustomFieldEditor() {
    // Closing moves the focus out of the boxes; this part of the dialog is gone by then.
    disconnect(edFieldAlias, nullptr, this, nullptr);
}

void TfmCustomFieldEditor::AddCommonRows() {
    AddRow(QStringLiteral("Data type:"), {edDataType});
    AddRow(QStringLiteral("Aggregation:"), {edAggregation});
    AddRow(QStringLiteral("Field alias:"), {edFieldAlias});
    AddRow(QStringLiteral("Display label:"), {edDisplayLabel});
}

void TfmCustomFieldEditor::SelectDataType(TFieldType type) {
    // Access text and decimal columns come as wide strings and BCD: the nearest listed types.
    if (type == ftWideString || type == ftFixedChar)
        type = ftString;
    else if (type == ftBCD || type == ftFMTBcd)
        type = ftCurrency;
    else if (type == ftWideMemo)
        type = ftMemo;
    else if (type == ftLargeint)
        type = ftInteger;
    // A type missing from the list even after the mapping gives findData −1, which leaves no
    // selection. RequireCommon then fails with "Data type not indicated".
    edDataType->setCurrentIndex(edDataType->findData(static_cast<int>(type)));
}

void TfmCustomFieldEditor::LeaveInputs() {
    // A label the user typed is never overwritten; only an empty one takes the alias.
    if (edDisplayLabel->text().isEmpty())
        edDisplayLabel->setText(edFieldAlias->text());
}

void TfmCustomFieldEditor::RequireCommon() {
    Require(edDataType->currentIndex() < 0, QStringLiteral("Data type not indicated"), edDataType);
    const auto type = static_cast<TFieldType>(edDataType->currentData().toInt());
    // Index 0 is (none) and index 1 is Row count, so only Sum, Maximum, Minimum and Average are
    // checked. Example: Sum with the String entry fails, and the message names both entries'
    // texts.
    Require(edAggregation->currentIndex() >= 2 && !aggregatable(type),
            QStringLiteral("Aggregation function '%1' not allowed with data type '%2'")
                .arg(edAggregation->currentText(), edDataType->currentText()),
            edAggregation);
    Require(edFieldAlias->text().isEmpty(), QStringLiteral("Field alias not indicated"), edFieldAlias);
    // Uniqueness is checked before AddField, so the new field cannot collide with itself. This
    // dereferences the query, so callers must check it first, as DoOk does.
    Require(CurrentQuery()->SQLFields().FindByAlias(edFieldAlias->text()) != nullptr,
            QStringLiteral("Field alias is not unique on meta-sql"), edFieldAlias);
}

TatSqlField* TfmCustomFieldEditor::AddField() {
    TatSqlField* f = CurrentQuery()->SQLFields().Add();
    // Storing the field as the subject is what makes Open return it.
    SetSubject(f);
    return f;
}

TfmExpressionFieldEditor::TfmExpressionFieldEditor(QWidget* parent) : TfmCustomFieldEditor(parent) {
    setWindowTitle(QStringLiteral("Query expression field"));
    resize(293, 252);
    edExpression = new QLineEdit;
    edExpression->setObjectName(QStringLiteral("edExpression"));
    AddRow(QStringLiteral("Expression:"), {edExpression});
    AddCommonRows();
    SetInformation(
        QStringLiteral("This field acts like a calculated information, which data expression may be any "
                       "valid meta-sql field expression."));
}

void TfmExpressionFieldEditor::DoOk() {
    // Every rule is checked before AddField, so a failed rule leaves the query unchanged.
    if (!CurrentQuery())
        throw Exception(QStringLiteral("No query to add the field to"));
    Require(edExpression->text().isEmpty(), QStringLiteral("Field expression not indicated"), edExpression);
    RequireCommon();
    TatSqlField* f = AddField();
    f->SetExpressionType(etCustomExpr);
    f->SetFieldExpression(edExpression->text());
    if (edAggregation->currentIndex() > 0)
        f->SetGroupFunction(static_cast<TatSQLGroupFunction>(edAggregation->currentIndex()));
    f->SetDataType(static_cast<TFieldType>(edDataType->currentData().toInt()));
    f->SetDisplayLabel(edDisplayLabel->text());
    f->SetFieldAlias(edFieldAlias->text());
    f->SetActive(true);
    f->SetVisible(true);
    f->SetOptions(TatSQLFieldOptions{foCanOrderBy, foCanUseInCondition});
}
