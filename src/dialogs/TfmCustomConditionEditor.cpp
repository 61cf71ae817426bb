/*
 * Editors that each add one condition to a query's condition list, chosen by the caller with
 * SetTargetConditions before Prepare fills the controls. The base class builds the connector list
 * from how many conditions the list already holds. Its AddCondition appends to the list, and
 * ApplyConnector then sets the list's AND/OR and the new condition's negation. Each subclass's
 * DoOk runs its checks first, then calls AddCondition, fills the condition and calls
 * ApplyConnector last. The compare editor builds a field, parameter or value comparison, the
 * expression editor stores a parsed expression, and the subconditions editor adds an empty group.
 */
#include "dialogs/TfmCustomConditionEditor.h"

#include "dataaccess/TParams.h"
#include "parser/TatSqlParser.h"
#include "platform/Prompts.h"
#include "querymodel/TatMetaSQL.h"
#include "querymodel/TatValueText.h"

#include <QComboBox>
#include <QLineEdit>
#include <algorithm>

namespace {

// The connector entries by code: odd codes negate, 2-3 switch the list to AND, 4-5 to OR.
const char* const kConnectors[] = {"", "NOT", "AND", "AND NOT", "OR", "OR NOT"};

} // namespace

TfmCustomConditionEditor::TfmCustomConditionEditor(QWidget* parent) : TfmCustomEditor(parent) {
    setWindowTitle(QStringLiteral("Custom condition editor"));
    SetInformationFirst(true);
    // Left empty here; Prepare fills it each time with the codes allowed for the current list.
    edLogicOper = new QComboBox;
    edLogicOper->setObjectName(QStringLiteral("edLogicOper"));
    AddRow(QStringLiteral("Conector:"), {edLogicOper});
}

// The list is kept for AddCondition and ApplyConnector and also becomes the subject until a
// condition is added.
void TfmCustomConditionEditor::SetTargetConditions(TatSQLConditions* target) {
    target_ = target;
    SetSubject(target);
}

void TfmCustomConditionEditor::Prepare() {
    edLogicOper->clear();
    // Without a target the list counts as empty, so only the blank and NOT entries are offered.
    const int n = target_ ? target_->Count() : 0;
    QList<int> codes;
    // An empty list needs no joining word; a second condition may pick AND or OR freely; from the
    // third on only the list's current operator is offered. Example: three conditions joined by OR
    // give "OR" and "OR NOT".
    if (n == 0)
        codes = {0, 1};
    else if (n == 1)
        codes = {2, 3, 4, 5};
    else if (target_->EffectiveOper() == lgOr)
        codes = {4, 5};
    else
        codes = {2, 3};
    for (int code : codes)
        edLogicOper->addItem(QString::fromLatin1(kConnectors[code]), code);
    // The first entry is always the plain, non-negated form.
    edLogicOper->setCurrentIndex(0);
}

TatSQLCondition* TfmCustomConditionEditor::AddCondition() {
    if (!target_)
        throw Exception(QStringLiteral("No condition list to add the condition to"));
    // The new condition becomes the subject, so later steps work on it rather than on the list.
    TatSQLCondition* c = target_->Add();
    SetSubject(c);
    return c;
}

void TfmCustomConditionEditor::ApplyConnector(TatSQLCondition& condition) {
    // With nothing selected the code is 0: the list operator is left as it is and the condition is
    // not negated.
    const int code = edLogicOper->currentData().isValid() ? edLogicOper->currentData().toInt() : 0;
    if (code == 2 || code == 3)
        target_->SetLogicalOper(lgAnd);
    else if (code == 4 || code == 5)
        target_->SetLogicalOper(lgOr);
    // Example: code 5 sets the list to OR and negates this condition.
    condition.SetNegate(code == 1 || code == 3 || code == 5);
}

TfmCompareConditionEditor::TfmCompareConditionEditor(QWidget* parent) : TfmCustomConditionEditor(parent) {
    setWindowTitle(QStringLiteral("Query comparing condition"));
    resize(448, 165);
    SetInformation(
        QStringLiteral("This condition represents a single comparing of two informations.\r\nA database "
                       "field can be compared to another field, to a single value or to a parameter."));
    edField = new QComboBox;
    edField->setObjectName(QStringLiteral("edField"));
    edOperator = new QComboBox;
    edOperator->setObjectName(QStringLiteral("edOperator"));
    edOperator->setEditable(true);
    edValue = new QComboBox;
    edValue->setObjectName(QStringLiteral("edValue"));
    edValue->setEditable(true);
    // Typed text is never added as an item, so the list holds only field labels and ":alias"
    // parameter entries.
    edValue->setInsertPolicy(QComboBox::NoInsert);
    // A typed value must stay a value: completing it to a field's label would compare with that field.
    edValue->setProperty("noTypeAhead", true);
    edValue->setCompleter(nullptr);
    AddRow(QStringLiteral("Expression:"), {edField, edOperator, edValue});
}

void TfmCompareConditionEditor::Prepare() {
    TfmCustomConditionEditor::Prepare();
    edField->clear();
    edValue->clear();
    edOperator->clear();
    TatMetaSQL* query = CurrentQuery();
    if (query) {
        QList<QPair<QString, QString>> values; // shown text, field alias (empty for ":alias")
        for (int i = 0; i < query->SQLFields().Count(); ++i) {
            const TatSqlField* f = query->SQLFields()[i];
            edField->addItem(f->DisplayLabel(), f->FieldAlias());
            values.append({f->DisplayLabel(), f->FieldAlias()});
            // Each field appears twice in the value list: its label carrying the alias, for a
            // field comparison, and ":alias" with no data, for a parameter.
            values.append({u':' + f->FieldAlias(), QString()});
        }
        // A stable sort keeps entries with equal labels in the order they were added.
        std::stable_sort(values.begin(), values.end(), [](const auto& a, const auto& b) {
            return a.first.compare(b.first, Qt::CaseInsensitive) < 0;
        });
        for (const auto& v : values)
            edValue->addItem(v.first, v.second.isEmpty() ? QVariant() : QVariant(v.second));
        edField->setCurrentIndex(-1);
        // No field is selected unless a non-empty preset alias matches one case-insensitively.
        for (int i = 0; i < edField->count(); ++i)
            if (edField->itemData(i).toString().compare(PresetFieldAlias, Qt::CaseInsensitive) == 0 &&
                !PresetFieldAlias.isEmpty())
                edField->setCurrentIndex(i);
    }
    edValue->setCurrentIndex(-1);
    // The preset value is shown as typed text, with no list entry selected.
    edValue->setEditText(PresetValue);
    edOperator->addItems({QStringLiteral("="), QStringLiteral("<>"), QStringLiteral(">"),
                          QStringLiteral(">="), QStringLiteral("<"), QStringLiteral("<="),
                          QStringLiteral("Like")});
    edOperator->setCurrentIndex(0);
}

void TfmCompareConditionEditor::DoOk() {
    // Require stops the dialog when its first argument is true and points at the given control.
    Require(edField->currentText().isEmpty(), QStringLiteral("Expression field is not speciffied"), edField);
    Require(edOperator->currentText().isEmpty(), QStringLiteral("Expression operator is not speciffied"),
            edOperator);
    Require(edValue->currentText().isEmpty(), QStringLiteral("Condition right side is not speciffied"),
            edValue);
    const QString valueText = edValue->currentText();
    // A list entry counts only while its text is still the one shown by the list.
    const int entry = edValue->currentIndex();
    // Example: picking the entry "Customer" and then typing "Customer2" changes the text, so the
    // input is read as a value, not as a field.
    const bool fieldEntry =
        entry >= 0 && edValue->itemText(entry) == valueText && edValue->itemData(entry).isValid();
    // A value is read as the field's type before anything is added: a date that is none, or a number
    // that is none, never reaches the statement as text.
    QString value = valueText;
    // Field entries and ":name" parameters skip type reading. A value whose field cannot be found
    // is read as ftUnknown.
    if (!fieldEntry && !valueText.startsWith(u':')) {
        const TatSqlField* field =
            CurrentQuery() ? CurrentQuery()->SQLFields().FindByAlias(edField->currentData().toString())
                           : nullptr;
        try {
            value = atValueText::ReadTypedValue(valueText, field ? field->DataType() : ftUnknown);
        } catch (const Exception& e) {
            // A reading failure is reported against the value box, so the dialog stays open.
            throw EEditorRequire(e.Message(), edValue);
        }
        Require(value.isEmpty(), QStringLiteral("Condition right side is not speciffied"), edValue);
    }
    // The condition is added only after every check has passed, so a rejected input leaves the
    // list unchanged.
    TatSQLCondition* c = AddCondition();
    if (fieldEntry) {
        c->SetConditionType(ctFieldCompare);
        c->SetValue(edValue->itemData(entry).toString());
    } else if (valueText.startsWith(u':')) {
        c->SetConditionType(ctParamCompare);
        c->SetValue(valueText.mid(1));
    } else {
        c->SetConditionType(ctValueCompare);
        c->SetValue(value);
    }
    c->SetFieldAlias(edField->currentData().toString());
    c->SetOperator(edOperator->currentText());
    // The shown text uses the field label and the text as typed, not the converted value.
    c->SetText(QStringLiteral("%1 %2 %3").arg(edField->currentText(), edOperator->currentText(), valueText));
    if (c->ConditionType() == ctParamCompare)
        c->SetValue(valueText.mid(1)); // the parameters follow the field now known
    // The connector is applied last, once the condition is complete.
    ApplyConnector(*c);
}

TfmExpressionConditionEditor::TfmExpressionConditionEditor(QWidget* parent)
    : TfmCustomConditionEditor(parent) {
    setWindowTitle(QStringLiteral("Query expression condition"));
    resize(306, 163);
    SetInformation(QStringLiteral("This condition may be represented by any valid meta-sql logic expression. "
                                  "Parameter names may be used prefixed by a colon."));
    edExpression = new QLineEdit;
    edExpression->setObjectName(QStringLiteral("edExpression"));
    AddRow(QStringLiteral("Expression:"), {edExpression});
}

void TfmExpressionConditionEditor::DoOk() {
    Require(edExpression->text().isEmpty(), QStringLiteral("Condition expression is not speciffied"),
            edExpression);
    // The expression must read as a condition, as it would stand in a WHERE clause.
    TatSqlParser parser;
    // Placing the text after WHERE lets the parser accept only what is valid as a condition.
    parser.SetSQL(QStringLiteral("SELECT 1 FROM T WHERE ") + edExpression->text());
    parser.Parse();
    Require(!parser.Valid(),
            QStringLiteral("The expression is not a valid condition: %1").arg(parser.ErrorMessage()),
            edExpression);
    // A parameter that nothing gives a value drops the condition: the user hears it now.
    QStringList lacking;
    // The parameter check runs only when a ParamHasValue callback has been set.
    if (ParamHasValue)
        for (const QString& name : TParams::ParamNames(edExpression->text()))
            if (!ParamHasValue(name) && !lacking.contains(name, Qt::CaseInsensitive))
                lacking << u':' + name;
    if (!lacking.isEmpty() &&
        !Prompts().Confirm(
            QStringLiteral("No parameter editor gives a value to %1, so the condition is ignored "
                           "until one does.\n\nAdd the condition anyway?")
                .arg(lacking.join(QStringLiteral(", "))),
            IPrompts::TConfirmButtons::YesNo))
        throw EEditorRequire(QString(), edExpression);
    TatSQLCondition* c = AddCondition();
    c->SetConditionType(ctCustomExpr);
    c->SetExpression(edExpression->text());
    c->SetText(edExpression->text());
    ApplyConnector(*c);
}

TfmSubconditionsEditor::TfmSubconditionsEditor(QWidget* parent) : TfmCustomConditionEditor(parent) {
    setWindowTitle(QStringLiteral("Query collection condition"));
    resize(286, 133);
    SetInformation(QStringLiteral("This condition is a group of other subconditions.\r\nEvaluation of its "
                                  "subconditions depends of this condition."));
}

void TfmSubconditionsEditor::DoOk() {
    // A group has no fields to check; it gets only its type and connector.
    TatSQLCondition* c = AddCondition();
    c->SetConditionType(ctSubConditions);
    ApplyConnector(*c);
}
