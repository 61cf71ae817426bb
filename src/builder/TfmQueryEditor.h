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
    // Shows the dialog's top-left corner at the screen point, or centred on that screen when it would
    // not fit there.
    void PlaceAt(const QPoint& screenPos);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* line_ = nullptr;
    QWidget* bottom_ = nullptr;
    TatVisualQuery* visualQuery_ = nullptr;
    QPushButton* ok_ = nullptr;
    QPushButton* cancel_ = nullptr;
};
