#pragma once

#include "dataaccess/TFieldType.h"
#include "platform/TStrings.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

class AccessEngine;
class TDataSet;

// One field definition of a table: its name and type, read from the catalog without reading rows.
struct TFieldDef {
    QString Name;
    TFieldType DataType = ftUnknown;
    int Size = 0; // characters for text columns, 0 where it does not apply
};

// A connection to one Access database, read-only. Connecting reads the table catalog only; rows are
// read when a statement first needs them (see AccessEngine.h). A QObject, so that QPointer
// references held by queries and adapters clear themselves when the connection is destroyed.
class TADOConnection : public QObject {
    Q_OBJECT
public:
    explicit TADOConnection(QObject* parent = nullptr);
    ~TADOConnection() override;

    // "Provider=...;Data Source=<file>;..." : only Data Source is used, other keys are accepted. A
    // value in double quotes is taken as it stands (a doubled quote stands for one), so that file
    // names with ';', quotes or spaces at either end survive.
    QString ConnectionString() const { return connectionString_; }
    void SetConnectionString(const QString& text);
    // The file named by the connection string.
    QString DataSource() const;

    // The database password, checked against the one the file keeps when it has one.
    QString Password() const { return password_; }
    void SetPassword(const QString& password) { password_ = password; }

    bool LoginPrompt() const { return loginPrompt_; }
    void SetLoginPrompt(bool value) { loginPrompt_ = value; }

    // Connects; throws Exception with a message naming the file when it cannot be opened.
    void Open();
    // Disconnects, closing every data set open on this connection first. Does nothing when closed.
    void Close();
    bool Connected() const { return engine_ != nullptr; }
    void SetConnected(bool value);
    // Closes this connection and takes over OTHER's open database with its connection string and
    // password; OTHER is left closed. A file is thus tried aside and replaces the open one only once it
    // opened. Both belong to the thread that opened OTHER.
    void TakeOver(TADOConnection& other);

    // Replaces the list's items with the user table names, sorted ignoring case.
    void GetTableNames(TStrings& list);
    // Replaces the list's items with the visible saved query names, sorted ignoring case; each item's
    // object is the query's kind ("Select", "Union", "Crosstab", "Append"...).
    void GetQueryNames(TStrings& list);
    // The saved query's SQL as Access shows it; throws when there is no such query.
    QString GetQuerySQL(const QString& queryName);

    // Typed statements match Like patterns with * ? # (ANSI-89) instead of % and _ (the default).
    // Saved queries always use their database's own mode.
    bool Ansi89Wildcards() const { return ansi89Wildcards_; }
    void SetAnsi89Wildcards(bool value);

    // Asked for a parameter that the statement's own values do not give (name as written, declared
    // type or empty): returns the value, or nothing to cancel. Unset, a missing value is an error.
    std::function<std::optional<QVariant>(const QString& name, const QString& type)> OnAskParameter;

    // Appends the table's field names in column order (callers clear the list first).
    void GetFieldNames(const QString& tableName, TStrings& list);
    // The table's field definitions in column order; throws when there is no such table.
    QList<TFieldDef> GetFieldDefs(const QString& tableName);

    // How long the isolated reader may go without reporting progress before it is ended (ms).
    int ReaderStallTimeout() const { return stallTimeoutMs_; }
    void SetReaderStallTimeout(int ms);

    // Called while rows of a table are read: table name, rows read so far, rows expected.
    std::function<void(const QString& table, qint64 rowsRead, qint64 rowsExpected)> OnProgress;

    // A flag that, once true, makes the work running on this connection stop (checked between rows
    // and while waiting for the reader); null for none. Set before opening.
    void SetStopFlag(const std::atomic_bool* stop);
    // Ends the statement and table load running on this connection from another thread: interrupts
    // SQLite and ends the reader child (the next load starts a fresh one). Safe from any thread.
    void Interrupt();

    // The engine of the open connection; throws when not connected.
    AccessEngine& Engine();

    // Data sets register while open, so that disconnecting closes them first.
    void RegisterDataSet(TDataSet* dataSet);
    void UnregisterDataSet(TDataSet* dataSet);

signals:
    void ConnectedChanged(bool connected);

private:
    QString connectionString_;
    bool loginPrompt_ = false;
    QString password_;
    int stallTimeoutMs_ = 10000;
    bool ansi89Wildcards_ = false;
    std::unique_ptr<AccessEngine> engine_;
    std::mutex engineMutex_; // guards engine_ against Interrupt from another thread
    const std::atomic_bool* stop_ = nullptr;
    QList<QPointer<TDataSet>> dataSets_;
};
