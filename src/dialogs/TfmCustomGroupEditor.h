#pragma once

#include "dialogs/TfmCustomEditor.h"

class QComboBox;

// Adds a grouping item for a field of the query, picked from the list or typed as its expression.
class TfmCustomGroupEditor : public TfmCustomEditor {
    Q_OBJECT
public:
    explicit TfmCustomGroupEditor(QWidget* parent = nullptr);
    QComboBox* edFieldExpr = nullptr;

protected:
    void Prepare() override;
    void DoOk() override;
    // The alias of the picked or typed field; empty (after saying so) when none matches.
    QString ChosenFieldAlias();
};

// Adds an ordering item: a field of the query and its sort direction.
class TfmCustomOrderEditor : public TfmCustomGroupEditor {
    Q_OBJECT
public:
    explicit TfmCustomOrderEditor(QWidget* parent = nullptr);
    QComboBox* edAggregation = nullptr;

protected:
    void DoOk() override;
};
