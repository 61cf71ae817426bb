#pragma once

#include <QDialog>

class QPushButton;
class TatVisualQuery;

// A tool window holding a visual query of its own, for the query of a query-list parameter editor.
class TfmQueryEditor : public QDialog {
    Q_OBJECT
public:
    explicit TfmQueryEditor(QWidget* parent = nullptr);

    TatVisualQuery* VisualQuery() const { return visualQuery_; }
    QPushButton* OkButton() const { return ok_; }
    QPushButton* CancelButton() const { return cancel_; }

private:
    TatVisualQuery* visualQuery_ = nullptr;
    QPushButton* ok_ = nullptr;
    QPushButton* cancel_ = nullptr;
};
