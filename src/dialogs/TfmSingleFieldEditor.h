#pragma once

#include "dialogs/TfmCustomFieldEditor.h"

class QComboBox;
class TatSqlTable;

// A field that reads one column of a table of the query.
class TfmSingleFieldEditor : public TfmCustomFieldEditor {
    Q_OBJECT
public:
    explicit TfmSingleFieldEditor(QWidget* parent = nullptr);
    ~TfmSingleFieldEditor() override;

    // The query's tables as "name (alias)", each carrying its position.
    QComboBox* edTable = nullptr;
    // The chosen table's columns, each carrying its data type.
    QComboBox* edFieldName = nullptr;

protected:
    void Prepare() override;
    void LeaveInputs() override;
    void DoOk() override;

private:
    const TatSqlTable* chosenTable() const;
    void tableChosen();
    void fieldChosen(int index);
};
