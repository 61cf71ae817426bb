/*
 * Keeps the lifetime of one AccessEngine per connection. Open reads the file name from the
 * connection string, builds the engine and forwards its progress. Close closes the registered data
 * sets before dropping the engine, and TakeOver moves another connection's engine into this one.
 * The wildcard mode, stall timeout and stop flag are stored here and pushed to any open engine, so
 * that each newly opened engine receives them. engineMutex_ is held whenever engine_ is swapped,
 * so that Interrupt and SetStopFlag from another thread see either no engine or a complete one.
 */
#include "dataaccess/TADOConnection.h"

#include "dataaccess/AccessEngine.h"
#include "dataaccess/TDataSet.h"
#include "platform/Exception.h"

TADOConnection::TADOConnection(QObject* parent) : QObject(parent) {}

TADOConnection::~TADOConnection() {
    Close();
}

void TADOConnection::SetConnectionString(const QString& text) {
    connectionString_ = text;
}

// Keys match without regard to case, and the first Data Source wins. For example, `Provider=X;
// Data Source="a;b.mdb"` yields a;b.mdb. Empty is returned when no such key exists or no '=' is
// left.
QString TADOConnection::DataSource() const {
    // Keys are separated by ';'; a value may be quoted so that it can hold ';'.
    const QString& s = connectionString_;
    int i = 0;
    while (i < s.size()) {
        const int eq = s.indexOf(QLatin1Char('='), i);
        if (eq < 0)
            break;
        const QString key = s.mid(i, eq - i).trimmed();
        int j = eq + 1;
        while (j < s.size() && s[j] == QLatin1Char(' '))
            ++j;
        QString value;
        if (j < s.size() && (s[j] == QLatin1Char('"') || s[j] == QLatin1Char('\''))) {
            // A doubled quote inside stands for one.
            const QChar quote = s[j];
            int end = j + 1;
            for (; end < s.size(); ++end) {
                if (s[end] != quote) {
                    value += s[end];
                } else if (end + 1 < s.size() && s[end + 1] == quote) {
                    value += quote;
                    ++end;
                } else {
                    break;
                }
            }
            // Anything between the closing quote and the next ';' is skipped, so `"a"x;` gives a.
            // An unclosed quote takes the rest of the string.
            i = s.indexOf(QLatin1Char(';'), end);
            i = i < 0 ? s.size() : i + 1;
        } else {
            int end = s.indexOf(QLatin1Char(';'), j);
            if (end < 0)
                end = s.size();
            // Unquoted values are trimmed; quoted ones keep their spaces.
            value = s.mid(j, end - j).trimmed();
            // At the last key end+1 passes the string's size, which ends the loop.
            i = end + 1;
        }
        if (key.compare(QLatin1String("Data Source"), Qt::CaseInsensitive) == 0)
            return value;
    }
    return QString();
}

void TADOConnection::Open() {
    // Opening an open connection does nothing.
    if (engine_)
        return;
    const QString file = DataSource();
    if (file.isEmpty())
        throw Exception(QStringLiteral("No database file is named in the connection string."));
    // The engine is built before being stored, so a throwing constructor leaves engine_ null and
    // the connection closed.
    auto engine = std::make_unique<AccessEngine>(file, stallTimeoutMs_, password_, stop_);
    // OnProgress is read at each call, so a handler set after Open still receives reports.
    engine->OnProgress = [this](const QString& table, qint64 read, qint64 expected) {
        if (OnProgress)
            OnProgress(table, read, expected);
    };
    engine->SetAnsi89Wildcards(ansi89Wildcards_);
    {
        const std::lock_guard<std::mutex> lock(engineMutex_);
        engine_ = std::move(engine);
    }
    emit ConnectedChanged(true);
}

void TADOConnection::Close() {
    if (!engine_)
        return;
    // A copy is iterated so that dataSets_ may change while the data sets close.
    const QList<QPointer<TDataSet>> open = dataSets_;
    for (const QPointer<TDataSet>& dataSet : open)
        if (dataSet)
            dataSet->Close();
    dataSets_.clear();
    std::unique_ptr<AccessEngine> engine;
    {
        const std::lock_guard<std::mutex> lock(engineMutex_);
        engine = std::move(engine_);
    }
    // The engine is destroyed outside the lock, so Interrupt never waits on its teardown.
    engine.reset();
    emit ConnectedChanged(false);
}

void TADOConnection::TakeOver(TADOConnection& other) {
    if (&other == this)
        return;
    Close();
    // Data sets open on OTHER read through its name: they close, as on a disconnect.
    const QList<QPointer<TDataSet>> open = other.dataSets_;
    for (const QPointer<TDataSet>& dataSet : open)
        if (dataSet)
            dataSet->Close();
    other.dataSets_.clear();
    std::unique_ptr<AccessEngine> engine;
    {
        const std::lock_guard<std::mutex> lock(other.engineMutex_);
        engine = std::move(other.engine_);
    }
    // The string and password are copied even when OTHER had no engine; the connection then stays
    // closed without a signal.
    connectionString_ = other.connectionString_;
    password_ = other.password_;
    if (!engine)
        return;
    emit other.ConnectedChanged(false);
    // The engine reports and stops through this connection from now on.
    engine->OnProgress = [this](const QString& table, qint64 read, qint64 expected) {
        if (OnProgress)
            OnProgress(table, read, expected);
    };
    engine->SetAnsi89Wildcards(ansi89Wildcards_);
    engine->SetStallTimeout(stallTimeoutMs_);
    engine->SetStopFlag(stop_);
    {
        const std::lock_guard<std::mutex> lock(engineMutex_);
        engine_ = std::move(engine);
    }
    emit ConnectedChanged(true);
}

void TADOConnection::SetConnected(bool value) {
    if (value)
        Open();
    else
        Close();
}

void TADOConnection::GetTableNames(TStrings& list) {
    const QStringList names = Engine().TableNames();
    list.SetStringList(names);
}

void TADOConnection::GetQueryNames(TStrings& list) {
    AccessEngine& engine = Engine();
    const QStringList names = engine.QueryNames();
    list.BeginUpdate();
    list.Clear();
    for (const QString& name : names)
        list.AddObject(name, SavedQueryKindName(engine.FindQuery(name)->kind));
    list.EndUpdate();
}

QString TADOConnection::GetQuerySQL(const QString& queryName) {
    const SavedQuery* q = Engine().FindQuery(queryName);
    if (!q)
        throw Exception(QStringLiteral("The database has no saved query named \"%1\".").arg(queryName));
    return q->sql;
}

void TADOConnection::SetAnsi89Wildcards(bool value) {
    ansi89Wildcards_ = value;
    // Stored as well, so that a later Open applies it.
    if (engine_)
        engine_->SetAnsi89Wildcards(value);
}

void TADOConnection::GetFieldNames(const QString& tableName, TStrings& list) {
    const QList<TFieldDef> defs = GetFieldDefs(tableName);
    list.BeginUpdate();
    for (const TFieldDef& def : defs)
        list.Add(def.Name);
    list.EndUpdate();
}

QList<TFieldDef> TADOConnection::GetFieldDefs(const QString& tableName) {
    const AccessEngine::Table* table = Engine().FindTable(tableName);
    if (!table)
        throw Exception(QStringLiteral("The database has no table named \"%1\".").arg(tableName));
    QList<TFieldDef> defs;
    for (const AccessEngine::Column& column : table->columns)
        defs.append(TFieldDef{column.name, column.type, column.size});
    return defs;
}

void TADOConnection::SetReaderStallTimeout(int ms) {
    // Zero or negative values become 1 ms.
    stallTimeoutMs_ = ms > 0 ? ms : 1;
    if (engine_)
        engine_->SetStallTimeout(stallTimeoutMs_);
}

void TADOConnection::SetStopFlag(const std::atomic_bool* stop) {
    // Kept for the engine that Open creates, and pushed under the lock since another thread may
    // interrupt meanwhile.
    stop_ = stop;
    const std::lock_guard<std::mutex> lock(engineMutex_);
    if (engine_)
        engine_->SetStopFlag(stop);
}

void TADOConnection::Interrupt() {
    const std::lock_guard<std::mutex> lock(engineMutex_);
    if (engine_)
        engine_->Interrupt();
}

AccessEngine& TADOConnection::Engine() {
    if (!engine_)
        throw Exception(QStringLiteral("The connection is not open; open a database first."));
    return *engine_;
}

void TADOConnection::RegisterDataSet(TDataSet* dataSet) {
    // A data set already present is not added twice. Entries cleared by destroyed data sets are
    // pruned before appending.
    for (const QPointer<TDataSet>& d : dataSets_)
        if (d == dataSet)
            return;
    dataSets_.removeAll(QPointer<TDataSet>());
    dataSets_.append(dataSet);
}

void TADOConnection::UnregisterDataSet(TDataSet* dataSet) {
    dataSets_.removeAll(QPointer<TDataSet>(dataSet));
}
