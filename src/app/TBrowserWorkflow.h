#pragma once

#include "dataaccess/TADOConnection.h"
#include "dataaccess/TADOQuery.h"
#include "dataaccess/TDataSource.h"
#include "platform/Prompts.h"
#include "platform/TStrings.h"

#include <QString>
#include <functional>
#include <memory>

// The main window's browsing workflow without the window: open a database, list its tables and a
// table's fields, run typed SQL into the working query. Errors propagate to the caller unhandled.
class TBrowserWorkflow {
public:
    explicit TBrowserWorkflow(IPrompts& prompts);
    ~TBrowserWorkflow();

    static QString ConnectionStringFor(const QString& file);

    // "Open Database": closes, disconnects and empties the lists, asks for a file, connects and
    // lists the tables. A cancelled dialog stops after the lists are emptied.
    void OpenDatabase1Click();
    // Connects to FILE as if chosen in the dialog; the confirmation message only when asked for. A
    // file with a database password is tried with Password() first, then the user is asked until the
    // password is right or the question is cancelled (the refusal then propagates).
    void OpenFile(const QString& file, bool confirm);
    // The password to try first (from the command line or the environment).
    void SetPassword(const QString& password) { password_ = password; }
    // Damage found in the open file so far, as lines for the user.
    QStringList Warnings() const;
    // Called when warnings were added by opening a file or running a statement.
    std::function<void(const QStringList& warnings)> OnWarnings;
    // A click in the table list: the clicked table's fields replace the field list.
    void lstTablesClick(int selectedIndex);
    // "Process Query": runs TEXT once as a command, then opens it for its rows.
    void btnProcessClick(const QString& text);

    TADOConnection& con1() { return *con1_; }
    TADOQuery& qryWorking() { return *qryWorking_; }
    TDataSource& ds1() { return *ds1_; }

    TStrings TableNames;
    TStrings FieldNames;
    const QString& DatabaseCaption() const { return databaseCaption_; }
    std::function<void(const QString&)> OnDatabaseCaptionChange;

private:
    void setDatabaseCaption(const QString& caption);
    void connectAskingPassword(const QString& file);
    // Reports warnings added while WORK ran, whether or not it failed.
    void reportingWarnings(const std::function<void()>& work);

    IPrompts& prompts_;
    std::unique_ptr<TADOConnection> con1_;
    std::unique_ptr<TADOQuery> qryWorking_;
    std::unique_ptr<TDataSource> ds1_;
    QString databaseCaption_ = QStringLiteral("lblDatabaseName");
    QString password_;
    qsizetype warningsShown_ = 0;
};
