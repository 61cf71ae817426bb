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
    // Connects to FILE as if chosen in the dialog; the confirmation message only when asked for.
    void OpenFile(const QString& file, bool confirm);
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

    IPrompts& prompts_;
    std::unique_ptr<TADOConnection> con1_;
    std::unique_ptr<TADOQuery> qryWorking_;
    std::unique_ptr<TDataSource> ds1_;
    QString databaseCaption_ = QStringLiteral("lblDatabaseName");
};
