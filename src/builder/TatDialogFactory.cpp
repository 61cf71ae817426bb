/*
 * Builds the editor dialog for an include entry and gives it the query, database, prompts and
 * colors from the context. Condition dialogs are also kept in a second pointer, so that once made
 * they can be pointed at the condition list passed as collection. The expression condition dialog
 * also receives the parameter check.
 */
#include "builder/TatDialogFactory.h"

#include "dialogs/TfmCustomConditionEditor.h"
#include "dialogs/TfmCustomFieldEditor.h"
#include "dialogs/TfmCustomGroupEditor.h"
#include "dialogs/TfmCustomParamEditor.h"
#include "dialogs/TfmCustomTableEditor.h"
#include "dialogs/TfmSingleFieldEditor.h"

std::unique_ptr<TfmCustomEditor> CreateIncludeDialog(TIncludeDialog dialog, void* collection, QWidget* parent,
                                                     const TatDialogContext& context) {
    std::unique_ptr<TfmCustomEditor> d;
    TfmCustomConditionEditor* condition = nullptr;
    switch (dialog) {
    case idTable:
        d = std::make_unique<TfmCustomTableEditor>(parent);
        break;
    case idSingleField:
        d = std::make_unique<TfmSingleFieldEditor>(parent);
        break;
    case idExpressionField:
        d = std::make_unique<TfmExpressionFieldEditor>(parent);
        break;
    case idFreeEditParam:
        d = std::make_unique<TfmFreeEditParamEditor>(parent);
        break;
    case idDistinctListParam:
        d = std::make_unique<TfmDistinctListParamEditor>(parent);
        break;
    case idQueryListParam:
        d = std::make_unique<TfmQueryListParamEditor>(parent);
        break;
    case idChooseListParam:
        d = std::make_unique<TfmChooseListParamEditor>(parent);
        break;
    case idCheckListParam:
        d = std::make_unique<TfmCheckListParamEditor>(parent);
        break;
    case idGroupField:
        d = std::make_unique<TfmCustomGroupEditor>(parent);
        break;
    case idOrderField:
        d = std::make_unique<TfmCustomOrderEditor>(parent);
        break;
    case idCompareCondition:
        // The unique_ptr owns the dialog. The raw pointer lets the condition-only setup below run
        // without a cast.
        d.reset(condition = new TfmCompareConditionEditor(parent));
        break;
    case idExpressionCondition:
        d.reset(condition = new TfmExpressionConditionEditor(parent));
        break;
    case idSubconditions:
        d.reset(condition = new TfmSubconditionsEditor(parent));
        break;
    default:
        // Any value not listed here, idNone included, yields null before any setup is done.
        return nullptr;
    }
    d->SetCurrentQuery(context.Query);
    d->SetDatabase(context.Database);
    d->SetPrompts(context.Prompts);
    d->SetColors(context.Color, context.EditorColor);
    if (condition)
        condition->SetTargetConditions(static_cast<TatSQLConditions*>(collection));
    if (auto* expression = dynamic_cast<TfmExpressionConditionEditor*>(d.get()))
        expression->ParamHasValue = context.ParamHasValue;
    return d;
}
