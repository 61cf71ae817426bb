#pragma once

#include "dialogs/TfmCustomEditor.h"

#include <functional>

class QComboBox;
class QLineEdit;
class TatSQLCondition;
class TatSQLConditions;

// The base of the condition dialogs: the connector that joins the new condition to those already in
// the target collection (the subject given at opening).
class TfmCustomConditionEditor : public TfmCustomEditor {
    Q_OBJECT
public:
    explicit TfmCustomConditionEditor(QWidget* parent = nullptr);

    TatSQLConditions* TargetConditions() const { return target_; }
    // The collection the condition goes into; also the subject on entry.
    void SetTargetConditions(TatSQLConditions* target);

    QComboBox* edLogicOper = nullptr;

protected:
    void Prepare() override;
    // A new condition in the target collection, the subject from now on.
    TatSQLCondition* AddCondition();
    // Applies the chosen connector to the collection and the condition.
    void ApplyConnector(TatSQLCondition& condition);

private:
    TatSQLConditions* target_ = nullptr;
};

// A field compared with a value, another field or a parameter (":name").
class TfmCompareConditionEditor : public TfmCustomConditionEditor {
    Q_OBJECT
public:
    explicit TfmCompareConditionEditor(QWidget* parent = nullptr);

    QComboBox* edField = nullptr;
    QComboBox* edOperator = nullptr;
    QComboBox* edValue = nullptr;

    // Optional presets, given before showing.
    QString PresetFieldAlias;
    QString PresetValue;

protected:
    void Prepare() override;
    void DoOk() override;
};

// Any logic expression of the query's own syntax.
class TfmExpressionConditionEditor : public TfmCustomConditionEditor {
    Q_OBJECT
public:
    explicit TfmExpressionConditionEditor(QWidget* parent = nullptr);
    QLineEdit* edExpression = nullptr;

    // Whether a parameter will get a value (an editor gives it one); unset: every parameter will.
    std::function<bool(const QString& name)> ParamHasValue;

protected:
    void DoOk() override;
};

// An empty group of nested conditions.
class TfmSubconditionsEditor : public TfmCustomConditionEditor {
    Q_OBJECT
public:
    explicit TfmSubconditionsEditor(QWidget* parent = nullptr);

protected:
    void DoOk() override;
};
