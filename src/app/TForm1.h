#pragma once

#include "app/TBrowserWorkflow.h"
#include "app/TRecentFiles.h"
#include "editor/TAdvAccessSQLMemoStyler.h"

#include <memory>

#include <QElapsedTimer>
#include <QMainWindow>

class QAction;
class QLabel;
class QMenu;
class QSettings;
class QProgressBar;
class QPushButton;
class QSplitter;
class QTimer;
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
    // A double click on a table puts SELECT * FROM [table] on the text page, on a saved query its SQL;
    // either runs.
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
    // Where a window without a saved layout goes on a screen with AVAILABLE room.
    static QRect FirstStartGeometry(const QRect& available);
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
    // "1 row", "N rows", with " fetched so far" while more may come.
    static QString RowsText(qint64 rows, bool complete);
    static QString SecondsText(qint64 ms, int decimals);

    // --- the builder page: its SQL view, the design view of a statement, definitions kept per database ---
    QAction* actCopySqlToText = nullptr;
    QAction* actOpenInBuilder = nullptr;
    QAction* actOpenVisualQueries = nullptr;
    QAction* actSaveVisualQueries = nullptr;
    QToolButton* btnCopySql = nullptr;
    // The context menu of a saved query in the table list, and its "Open in Builder".
    QMenu* mnuTableContext = nullptr;
    QAction* actOpenQueryInBuilder = nullptr;
    // The SQL of the builder's last apply: what its SQL view shows and what ran.
    QString BuilderSql() const;
    bool OnBuilderPage() const;
    // F5 and Ctrl+Return on the builder page: the builder applies at once.
    void ApplyBuilderNow();
    void CopySqlToTextPage();
    // The text page's statement, or a saved query, in a new builder definition. A statement the
    // builder cannot show is refused with a message naming what it holds; the builder stays as it was.
    void OpenInBuilder();
    void OpenQueryInBuilder(const QString& query);
    void SaveVisualQueriesAs();
    void OpenVisualQueries();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void buildLayout();
    // The size and splitter positions of a first start, from the screen.
    void firstStartLayout();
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
    // The bar without a measure, and the running job's status.
    void showBusy();
    void showRows();
    // Runs a handler; an error it raises is shown by the application's error handler.
    void guarded(const std::function<void()>& handler);

    void setUpBuilderPage();
    // After the builder's apply: the SQL view follows; false while the text page is shown, whose
    // result the builder's run would replace (it runs once the builder page is shown again).
    bool builderApplied(const QString& sql);
    void builderPageShown();
    bool gridShowsBuilder_ = false;
    bool builderWaiting_ = false;
    void importIntoNewDefinition(const QString& sql, const QString& title, bool ansi89);
    // The builder's definitions are kept per database when the window has somewhere to keep them.
    bool keepsDefinitions() const;
    void keepBuilderDefinitions();
    void restoreBuilderDefinitions();
    // Marks the builder's lines naming what the open database lacks; TELL lists them in a message.
    void markUndefinedNames(bool tell);
    QString lastBuilderSql_;
    QString builderDatabase_;

    TBrowserWorkflow workflow_;
    IPrompts& prompts_;
    QSettings* settings_ = nullptr;
    TRecentFiles recent_;
    QProgressBar* progress_ = nullptr;
    // Counts the running job's time in the status bar.
    QTimer* ticker_ = nullptr;
    // Since the last progress of a table being loaded; invalid while none loads.
    QElapsedTimer tableProgress_;
    // What the running job said it does, shown again once a table it needed is in.
    QString jobStatus_;
    // The time of the result in the grid.
    qint64 resultMs_ = 0;
};
