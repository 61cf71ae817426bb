#pragma once

#include "dataaccess/TFieldType.h"
#include "dialogs/TfmCustomEditor.h"

class QComboBox;
class QLineEdit;
class TatSqlField;

// The base of the field dialogs: data type, aggregation, alias and label, with their fill-ins and rules.
class TfmCustomFieldEditor : public TfmCustomEditor {
    Q_OBJECT
public:
    explicit TfmCustomFieldEditor(QWidget* parent = nullptr);
    ~TfmCustomFieldEditor() override;

    QComboBox* edDataType = nullptr;
    QComboBox* edAggregation = nullptr;
    QLineEdit* edFieldAlias = nullptr;
    QLineEdit* edDisplayLabel = nullptr;

    // Selects the list entry for a column type; types missing from the list take the nearest entry.
    void SelectDataType(TFieldType type);

protected:
    void AddCommonRows();
    void LeaveInputs() override;
    // Data type chosen, aggregation allowed with it, alias given and unique.
    void RequireCommon();
    TatSqlField* AddField();
};

// A field computed from an expression.
class TfmExpressionFieldEditor : public TfmCustomFieldEditor {
    Q_OBJECT
public:
    explicit TfmExpressionFieldEditor(QWidget* parent = nullptr);
    QLineEdit* edExpression = nullptr;

protected:
    void DoOk() override;
};
