#pragma once

#include "app/TBrowserWorkflow.h"

#include <QMainWindow>

class QAction;
class QLabel;
class QListWidget;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QSplitter;
class QTabWidget;
class QTableView;
class TCaptionedPanel;

// The main window: a thin shell over the browsing workflow. Errors from its handlers go to the
// application's error handler (a message box), and the window stays usable.
class TForm1 : public QMainWindow {
    Q_OBJECT
public:
    explicit TForm1(IPrompts& prompts, QWidget* parent = nullptr);
    ~TForm1() override;

    TBrowserWorkflow& Workflow() { return workflow_; }

    // The four handlers.
    void OpenDatabase1Click();
    void lstTablesClick();
    void btnProcessClick();
    void atvslqry1MetaSqlChange() {}

    // Opens FILE at start-up, as if chosen in the dialog but without the confirmation message.
    void OpenAtStart(const QString& file);
    // The details of the damage found in the open file, in a message.
    void ShowWarningDetails();

    QAction* OpenDatabase1 = nullptr;
    QTabWidget* pgs1 = nullptr;
    QWidget* tsQueryText = nullptr;
    QWidget* tsr1 = nullptr;
    QPlainTextEdit* mmo1 = nullptr;
    QPushButton* btnProcessQuery = nullptr;
    TCaptionedPanel* advpnl1 = nullptr;
    QLabel* lblDatabase = nullptr;
    QLabel* lblDatabaseName = nullptr;
    QLabel* lblTableNames = nullptr;
    QListWidget* lstTables = nullptr;
    QLabel* lbl1 = nullptr;
    QListWidget* lstFields = nullptr;
    QTabWidget* pgs2 = nullptr;
    QTableView* dbgrd1 = nullptr;
    // In the status bar while the open file has warnings.
    QPushButton* warningsButton = nullptr;

private:
    void buildLayout();
    void bindLists();
    void showProgress();
    void showWarnings();
    // Runs a handler; an error it raises is shown by the application's error handler.
    void guarded(const std::function<void()>& handler);

    TBrowserWorkflow workflow_;
    IPrompts& prompts_;
    QProgressBar* progress_ = nullptr;
};
