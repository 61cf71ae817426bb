#pragma once

#include "app/TBrowserWorkflow.h"
#include "app/TRecentFiles.h"
#include "editor/TAdvAccessSQLMemoStyler.h"

#include <memory>

#include <QMainWindow>

class QAction;
class QLabel;
class QMenu;
class QSettings;
class QProgressBar;
class QPushButton;
class QSplitter;
class QTabWidget;
class QTableView;
class QToolButton;
class TAdvMemo;
class TCaptionedPanel;
class THTMListBox;
class TatADODatabase;
class TatMetaSQL;
class TatVisualQuery;

// The main window: a thin shell over the browsing workflow. Errors from its handlers go to the
// application's error handler (a message box), and the window stays usable.
class TForm1 : public QMainWindow {
    Q_OBJECT
public:
    // SETTINGS, when given, keeps the window's layout and recent databases between runs.
    explicit TForm1(IPrompts& prompts, QSettings* settings = nullptr, QWidget* parent = nullptr);
    ~TForm1() override;

    TBrowserWorkflow& Workflow() { return workflow_; }

    // The four handlers.
    void OpenDatabase1Click();
    void lstTablesClick();
    // A double click on a saved query: its SQL goes into the editor and runs.
    void lstTablesDblClick(int row);
    void btnProcessClick();
    void atvslqry1MetaSqlChange() {}

    // Opens FILE at start-up, as if chosen in the dialog but without the confirmation message.
    void OpenAtStart(const QString& file);
    // The details of the damage found in the open file, in a message.
    void ShowWarningDetails();

    // Menu commands beyond the four handlers.
    void OpenRecent(const QString& file);
    void ExportResultAsCsv();
    void SaveSql();
    void OpenSql();
    void ShowAbout();
    // The text of the About box: program, Qt, SQLite and libmdb versions.
    static QString AboutText();

    // The window's size, splitter positions and open page; written when the window closes.
    void SaveLayout();
    void RestoreLayout();
    const TRecentFiles& RecentFiles() const { return recent_; }

    QAction* OpenDatabase1 = nullptr;
    QMenu* mnuRecent = nullptr;
    QAction* actExportCsv = nullptr;
    QAction* actQuit = nullptr;
    QAction* actRun = nullptr;
    QAction* actSaveSql = nullptr;
    QAction* actOpenSql = nullptr;
    QAction* actAbout = nullptr;
    QTabWidget* pgs1 = nullptr;
    QWidget* tsQueryText = nullptr;
    QWidget* tsr1 = nullptr;
    TatVisualQuery* atvslqry1 = nullptr;
    TAdvMemo* advm1 = nullptr;
    TAdvMemo* mmo1 = nullptr;
    QPushButton* btnProcessQuery = nullptr;
    TCaptionedPanel* advpnl1 = nullptr;
    QLabel* lblDatabase = nullptr;
    QLabel* lblDatabaseName = nullptr;
    QLabel* lblTableNames = nullptr;
    THTMListBox* lstTables = nullptr;
    QLabel* lbl1 = nullptr;
    THTMListBox* lstFields = nullptr;
    QTabWidget* pgs2 = nullptr;
    QTableView* dbgrd1 = nullptr;
    TAdvAccessSQLMemoStyler advsqlmstylr1;
    TatMetaSQL* atmtsql1 = nullptr;
    TatADODatabase* atdtbs1 = nullptr;

    // The text of the SQL editor as typed (wrap points are not line breaks), and replacing it.
    QString SqlText() const;
    void SetSqlText(const QString& text);
    // In the status bar while the open file has warnings.
    QPushButton* warningsButton = nullptr;

    // Status bar parts: rows fetched, time taken, the open file; progress and Stop while work runs.
    QLabel* lblRows = nullptr;
    QLabel* lblTime = nullptr;
    QLabel* lblFile = nullptr;
    QToolButton* btnStop = nullptr;
    QProgressBar* Progress() const { return progress_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void buildLayout();
    void buildBuilder();
    // Gives the editor the settings both of the window's SQL editors share.
    void setUpEditor(TAdvMemo* memo, bool wordWrap);
    // Completion follows the open database's tables and fields.
    void updateCompletion();
    // After a failed statement: the caret goes to the line and column the message names.
    void showErrorPosition(const QString& error);
    void buildMenus();
    void fillRecentMenu();
    // After an open attempt: title, recent list and menu state follow the connection.
    void databaseOpened();
    void bindLists();
    void showProgress();
    void showWarnings();
    // Shows or hides the progress bar and Stop button as a background job starts or ends.
    void setWorking(bool working);
    void showRows();
    // Runs a handler; an error it raises is shown by the application's error handler.
    void guarded(const std::function<void()>& handler);

    TBrowserWorkflow workflow_;
    IPrompts& prompts_;
    QSettings* settings_ = nullptr;
    TRecentFiles recent_;
    QProgressBar* progress_ = nullptr;
};
