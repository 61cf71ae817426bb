#include "dataaccess/AccessEngine.h"

#include "dataaccess/DatabaseHeader.h"
#include "dataaccess/JetSql.h"
#include "dataaccess/MdbReaderClient.h"
#include "dataaccess/MdbReaderProtocol.h"
#include "dataaccess/SqlCursor.h"
#include "dataaccess/TableRows.h"
#include "dataaccess/TableRowsModule.h"
#include "platform/Exception.h"

#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <sqlite3.h>
#include <type_traits>

const QString AccessEngine::ReadOnlyMessage = JetSql::ReadOnlyMessage();
const QString AccessEngine::StoppedMessage = QStringLiteral("Query stopped.");

namespace {

TFieldType fieldTypeOf(const MdbReaderClient::Column& column) {
    using namespace mdbreader;
    switch (column.mdbType) {
    case TypeBool:
        return ftBoolean;
    case TypeByte:
        return ftWord;
    case TypeInt:
        return ftSmallint;
    case TypeLongInt:
        return column.autoNumber ? ftAutoInc : ftInteger;
    case TypeMoney:
        return ftCurrency;
    case TypeFloat:
    case TypeDouble:
        return ftFloat;
    case TypeDateTime:
        return ftDateTime;
    case TypeBinary:
        return ftBytes;
    case TypeText:
        return ftString;
    case TypeOle:
        return ftBlob;
    case TypeMemo:
        return ftMemo;
    case TypeRepId:
        return ftGuid;
    case TypeNumeric:
        return ftBCD;
    case TypeComplex: // attachment and multi-value columns hold a key number
        return ftInteger;
    default:
        return ftString;
    }
}

TableRows::Affinity affinityOf(TFieldType type) {
    switch (type) {
    case ftBoolean:
    case ftWord:
    case ftSmallint:
    case ftInteger:
    case ftAutoInc:
        return TableRows::Affinity::Integer;
    case ftCurrency:
    case ftFloat:
        return TableRows::Affinity::Real;
    case ftBCD:
        return TableRows::Affinity::Numeric;
    case ftBytes:
    case ftBlob:
        return TableRows::Affinity::Blob;
    default:
        return TableRows::Affinity::Text;
    }
}

// The column's type as SQLite is told it: the field type's name, then the affinity that the kept rows
// store values by; text compares as Access compares it.
QString declaredType(TFieldType type, bool single) {
    if (single)
        return FieldTypeName(type) + QLatin1Char(' ') + QLatin1String(SqlCursor::kSingleDeclared);
    switch (type) {
    case ftString:
    case ftMemo:
    case ftGuid:
        return FieldTypeName(type) + QStringLiteral(" TEXT COLLATE ") + QLatin1String(JetSql::kTextCollation);
    default:
        break;
    }
    // In the order of TableRows::Affinity.
    static const char* const affinities[] = {"INTEGER", "REAL", "NUMERIC", "TEXT", "BLOB"};
    return FieldTypeName(type) + QLatin1Char(' ') +
           QLatin1String(affinities[static_cast<int>(affinityOf(type))]);
}

QString quoteName(const QString& name) {
    QString q = name;
    q.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return QLatin1Char('"') + q + QLatin1Char('"');
}

QString folded(const QString& name) {
    return name.toCaseFolded();
}

// Characters Access does not allow in names; in a name read from the file they mean damage.
bool badName(const QString& name) {
    if (name.isEmpty() || name.startsWith(QLatin1Char(' ')))
        return true;
    for (const QChar c : name)
        if (c.unicode() < 0x20 || c == QChar::ReplacementCharacter || c == QLatin1Char('.') ||
            c == QLatin1Char('!') || c == QLatin1Char('`') || c == QLatin1Char('[') || c == QLatin1Char(']'))
            return true;
    return false;
}

// Refuses, with a clear message, what is plainly not a readable Access file before any reader runs.
void checkFile(const QString& fileName, const QString& password) {
    const QFileInfo info(fileName);
    if (!info.exists())
        throw Exception(QStringLiteral("The database file \"%1\" does not exist.").arg(fileName));
    if (info.isDir())
        throw Exception(QStringLiteral("\"%1\" is a folder, not an Access database file.").arg(fileName));
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        throw Exception(
            QStringLiteral("The database file \"%1\" cannot be read: %2.").arg(fileName, file.errorString()));
    const qint64 size = file.size();
    if (size == 0)
        throw Exception(
            QStringLiteral("The file \"%1\" is empty; it is not an Access database.").arg(fileName));
    const QByteArray header = file.read(4096);
    const bool magic = header.size() >= 0x20 && header.startsWith(QByteArray("\x00\x01\x00\x00", 4)) &&
                       (header.mid(4, 15) == "Standard Jet DB" || header.mid(4, 15) == "Standard ACE DB");
    if (!magic)
        throw Exception(QStringLiteral("The file \"%1\" is not an Access database.").arg(fileName));
    const int pageSize = header[0x14] == 0 ? 2048 : 4096;
    if (size < 3 * pageSize || size % pageSize != 0)
        throw Exception(
            QStringLiteral("The Access database \"%1\" is damaged: the file is incomplete (truncated).")
                .arg(fileName));
    const DatabaseHeader::Reading stored = DatabaseHeader::ReadPassword(header);
    if (stored.state == DatabaseHeader::Password::Damaged)
        throw Exception(
            QStringLiteral("The Access database \"%1\" is damaged: its header page is not readable.")
                .arg(fileName));
    if (stored.state == DatabaseHeader::Password::Set) {
        if (DatabaseHeader::IsAce(header))
            throw Exception(QStringLiteral("The Access database \"%1\" is encrypted with a password, and "
                                           "encrypted files cannot be read.")
                                .arg(fileName));
        if (password.isEmpty())
            throw EDatabasePassword(false, QStringLiteral("The Access database \"%1\" is protected by a "
                                                          "password; give its password to open it.")
                                               .arg(fileName));
        if (password != stored.password)
            throw EDatabasePassword(
                true, QStringLiteral("The password for the Access database \"%1\" is wrong.").arg(fileName));
    }
    // The catalog's definition is on page 2; in a file whose pages are not encoded anything else
    // there means the pages after the header are lost.
    if (DatabaseHeader::DatabaseKey(header) == 0) {
        file.seek(2 * pageSize);
        const QByteArray catalogPage = file.read(1);
        if (catalogPage.size() != 1 || catalogPage[0] != 0x02)
            throw Exception(QStringLiteral("The Access database \"%1\" is damaged: its catalog page is "
                                           "missing or overwritten.")
                                .arg(fileName));
    }
}

// Lets reading through and marks anything else, which the caller refuses as a write.
int authorize(void* user, int action, const char* a1, const char* a2, const char*, const char*) {
    bool* writes = static_cast<bool*>(user);
    switch (action) {
    case SQLITE_READ:
    case SQLITE_SELECT:
    case SQLITE_FUNCTION:
    case SQLITE_RECURSIVE:
    case SQLITE_TRANSACTION:
    case SQLITE_SAVEPOINT:
        return SQLITE_OK;
    case SQLITE_PRAGMA: {
        // Pragmas that only report are fine; any other pragma with a value sets something.
        static const QSet<QString> reporting = {
            QStringLiteral("table_info"), QStringLiteral("table_xinfo"), QStringLiteral("index_list"),
            QStringLiteral("index_info"), QStringLiteral("index_xinfo"), QStringLiteral("foreign_key_list")};
        if (!a2 || reporting.contains(QString::fromUtf8(a1).toLower()))
            return SQLITE_OK;
        *writes = true;
        return SQLITE_DENY;
    }
    default:
        // Inserts, updates, deletes, schema changes, ATTACH and the like.
        *writes = true;
        return SQLITE_DENY;
    }
}

// sum() that is exact for Currency: values with at most four decimals (every Currency value, and
// products of them up to rounding in the last place) are added as whole ten-thousandths, so 0.1 + 0.2 makes
// 0.3 and not 0.30000000000000004; other values fall back to compensated summation. Integers alone give an
// integer, as SQLite's sum does.
struct ExactSum {
    sqlite3_int64 scaled = 0; // ten-thousandths; Currency's own range
    double real = 0, compensation = 0;
    sqlite3_int64 integer = 0;
    sqlite3_int64 count = 0;
    // All false when zero-filled, which is how SQLite hands out the aggregate's memory.
    bool notInteger = false, notScaled = false, overflow = false;

    void add(sqlite3_value* v, int sign) {
        int type = sqlite3_value_numeric_type(v);
        if (type == SQLITE_NULL)
            return;
        count += sign;
        double d = 0;
        if (type == SQLITE_INTEGER) {
            const sqlite3_int64 i = sqlite3_value_int64(v);
            if (__builtin_add_overflow(integer, sign * i, &integer))
                overflow = true;
            addScaled(i, 10000 * sign);
            d = static_cast<double>(i);
        } else {
            notInteger = true;
            d = type == SQLITE_FLOAT ? sqlite3_value_double(v) : 0.0;
            // Products of Currency values land a few units in the last place off the decimal.
            const double ten = d * 10000.0;
            const double whole = std::round(ten);
            const double ulp = std::nextafter(std::fabs(ten), HUGE_VAL) - std::fabs(ten);
            if (!notScaled && std::isfinite(ten) && std::fabs(ten) < 9e15 &&
                std::fabs(ten - whole) <= 8 * ulp)
                addScaled(static_cast<sqlite3_int64>(whole), sign);
            else
                notScaled = true;
        }
        // Kahan-Babuska.
        const double x = sign * d, t = real + x;
        compensation += std::fabs(real) >= std::fabs(x) ? (real - t) + x : (x - t) + real;
        real = t;
    }
    void addScaled(sqlite3_int64 v, int factor) {
        sqlite3_int64 product = 0;
        if (__builtin_mul_overflow(v, static_cast<sqlite3_int64>(factor), &product) ||
            __builtin_add_overflow(scaled, product, &scaled))
            notScaled = true;
    }
    void result(sqlite3_context* ctx) const {
        if (count <= 0) {
            sqlite3_result_null(ctx);
        } else if (!notInteger) {
            if (overflow)
                sqlite3_result_error(ctx, "integer overflow", -1);
            else
                sqlite3_result_int64(ctx, integer);
        } else if (!notScaled) {
            sqlite3_result_double(ctx, static_cast<double>(static_cast<long double>(scaled) / 10000.0L));
        } else {
            sqlite3_result_double(ctx, real + compensation);
        }
    }
};

ExactSum* sumState(sqlite3_context* ctx, bool create) {
    static_assert(std::is_trivially_destructible_v<ExactSum>);
    return static_cast<ExactSum*>(sqlite3_aggregate_context(ctx, create ? sizeof(ExactSum) : 0));
}

void sumStep(sqlite3_context* ctx, int, sqlite3_value** argv) {
    if (ExactSum* s = sumState(ctx, true))
        s->add(argv[0], 1);
}
void sumInverse(sqlite3_context* ctx, int, sqlite3_value** argv) {
    if (ExactSum* s = sumState(ctx, true))
        s->add(argv[0], -1);
}
void sumValue(sqlite3_context* ctx) {
    if (ExactSum* s = sumState(ctx, false))
        s->result(ctx);
    else
        sqlite3_result_null(ctx);
}

// System tables, and the hidden tables of multi-value and attachment fields.
bool isSystemName(const QString& name) {
    return name.startsWith(QLatin1StringView("MSys"), Qt::CaseInsensitive) ||
           name.startsWith(QLatin1StringView("f_"), Qt::CaseInsensitive);
}

// The system tables' names as stored, for names written in another case.
QString storedSystemName(const QString& name) {
    static const char* const known[] = {"MSysObjects",
                                        "MSysQueries",
                                        "MSysRelationships",
                                        "MSysACEs",
                                        "MSysAccessObjects",
                                        "MSysAccessStorage",
                                        "MSysAccessXML",
                                        "MSysComplexColumns",
                                        "MSysNameMap",
                                        "MSysNavPaneGroups",
                                        "MSysNavPaneGroupCategories",
                                        "MSysNavPaneGroupToObjects",
                                        "MSysNavPaneObjectIDs",
                                        "MSysResources",
                                        "MSysIMEXSpecs",
                                        "MSysIMEXColumns",
                                        "MSysCmdbars",
                                        "MSysDb"};
    for (const char* k : known)
        if (name.compare(QLatin1StringView(k), Qt::CaseInsensitive) == 0)
            return QString::fromLatin1(k);
    return name;
}

// The database as the translator sees it: table fields from the catalog read at opening, tables
// loaded on demand.
class EngineCatalog : public JetSql::Catalog {
public:
    EngineCatalog(AccessEngine& engine) : Catalog(engine.Db()), engine_(engine) {}

    bool Fields(const QString& source, QStringList& names) override {
        const AccessEngine::Table* table = engine_.FindTable(source);
        if (!table && isSystemName(source)) {
            try {
                engine_.LoadSystemTable(source);
            } catch (const Exception&) {
                return false;
            }
            return Catalog::Fields(source, names);
        }
        if (!table)
            return engine_.Resolver().Fields(source, names);
        // The names the columns are stored under: they differ only where the Access names cannot be
        // told apart (duplicate or empty names).
        names = table->sqlColumns;
        return true;
    }

    ValueType FieldType(const QString& source, const QString& field) override {
        if (const AccessEngine::Table* table = engine_.FindTable(source)) {
            for (qsizetype i = 0; i < table->sqlColumns.size() && i < table->columns.size(); ++i)
                if (table->sqlColumns[i].compare(field, Qt::CaseInsensitive) == 0)
                    return {table->columns[i].type, table->columns[i].mdbType == mdbreader::TypeFloat};
            return ValueType();
        }
        ValueType type;
        engine_.Resolver().FieldType(source, field, type);
        return type;
    }

    QString StoredName(const QString& table) override {
        const AccessEngine::Table* t = engine_.FindTable(table);
        return t && t->sqlName != t->name ? t->sqlName : QString();
    }

    QString ComplexValues(const QString& table, const QString& field) override {
        // MSysComplexColumns names each complex field's hidden table by its MSysObjects id.
        engine_.LoadSystemTable(QStringLiteral("MSysObjects"));
        try {
            engine_.LoadSystemTable(QStringLiteral("MSysComplexColumns"));
        } catch (const Exception&) {
            return QString(); // a file older than complex fields
        }
        sqlite3_stmt* st = nullptr;
        const char* sql = "SELECT f.Name FROM MSysComplexColumns AS c JOIN MSysObjects AS t ON t.Id = "
                          "c.ConceptualTableID JOIN MSysObjects AS f ON f.Id = c.FlatTableID "
                          "WHERE c.ColumnName = ?1 AND t.Name = ?2";
        QString hidden;
        if (sqlite3_prepare_v2(Db(), sql, -1, &st, nullptr) == SQLITE_OK) {
            const QByteArray f = field.toUtf8(), t = table.toUtf8();
            sqlite3_bind_text(st, 1, f.constData(), int(f.size()), SQLITE_TRANSIENT);
            sqlite3_bind_text(st, 2, t.constData(), int(t.size()), SQLITE_TRANSIENT);
            if (sqlite3_step(st) == SQLITE_ROW)
                hidden = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
        }
        sqlite3_finalize(st);
        return hidden;
    }

    QString Runnable(const JetSql::Translation& query) override {
        // Tables are loaded before SQLite looks at them, so an unknown one is reported by its name
        // rather than by SQLite's wording; saved queries come in as a WITH clause.
        QStringList uses;
        return engine_.Resolver().WithClause(query.tables, uses) + query.sql;
    }

private:
    AccessEngine& engine_;
};

} // namespace

QString AccessEngine::Warning::Text() const {
    const QString where =
        table.isEmpty() ? QStringLiteral("the file") : QStringLiteral("table \"%1\"").arg(table);
    return QStringLiteral("%1: %2; the file may be damaged").arg(where, message);
}

AccessEngine::AccessEngine(const QString& fileName, int stallTimeoutMs, const QString& password,
                           const std::atomic_bool* stop)
    : fileName_(fileName), stallTimeoutMs_(stallTimeoutMs), stop_(stop) {
    checkFile(fileName, password);
    reader_ = std::make_unique<MdbReaderClient>(fileName, stallTimeoutMs);
    reader_->SetStopFlag(stop);
    // The reader starts and reads the catalog while the SQL engine is set up.
    reader_->RequestCatalog();
    openEngine();
    QList<MdbReaderClient::Table> catalog;
    try {
        catalog = reader_->ReadCatalog();
    } catch (...) {
        // No destructor runs for an engine that did not open.
        sqlite3_close_v2(db_);
        db_ = nullptr;
        throw;
    }
    takeReaderWarnings();
    for (const MdbReaderClient::Table& t : catalog) {
        Table table;
        table.name = t.name;
        table.expectedRows = t.expectedRows;
        for (const MdbReaderClient::Column& c : t.columns)
            table.columns.append(
                Column{c.name, c.mdbType, fieldTypeOf(c), c.mdbType == mdbreader::TypeText ? c.size : 0});
        const QString key = folded(table.name);
        if (byName_.contains(key)) {
            warn(table.name, QStringLiteral("the catalog lists it twice; the second is left out"));
            continue;
        }
        byName_.insert(key, static_cast<int>(tables_.size()));
        tables_.append(table);
    }
    createTables();
    catalog_ = std::make_unique<EngineCatalog>(*this);
    JetSql::SetDomainCatalog(db_, catalog_.get());
    resolver_ = std::make_unique<SavedQueryResolver>(
        db_, SavedQueryResolver::Source{
                 [this](const QString& name) { return FindTable(name) != nullptr || isSystemName(name); },
                 [this](const QStringList& names) {
                     QStringList user;
                     for (const QString& name : names)
                         if (FindTable(name))
                             user << name;
                     LoadTables(user);
                     for (const QString& name : names)
                         if (!FindTable(name))
                             LoadSystemTable(name);
                 },
                 [this](const QString& name) { return FindQuery(name); }, [this] { return Ansi92Database(); },
                 catalog_.get()});
}

void AccessEngine::openEngine() {
    if (sqlite3_open_v2(":memory:", &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_MEMORY,
                        nullptr) != SQLITE_OK) {
        sqlite3_close(db_);
        db_ = nullptr;
        throw Exception(QStringLiteral("The SQL engine could not be started."));
    }
    JetSql::RegisterFunctions(db_);
    rowsModule_ = TableRowsModule::Register(db_);
    sqlite3_create_window_function(db_, "sum", 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr, sumStep,
                                   sumValue, sumValue, sumInverse, nullptr);
    sqlite3_limit(db_, SQLITE_LIMIT_ATTACHED, 0);
}

AccessEngine::~AccessEngine() {
    resolver_.reset();
    if (db_)
        JetSql::SetDomainCatalog(db_, nullptr);
    catalog_.reset();
    reader_.reset();
    if (db_)
        sqlite3_close_v2(db_);
}

void AccessEngine::warn(const QString& table, const QString& message) {
    warnings_.append(Warning{table, message});
}

void AccessEngine::takeReaderWarnings() {
    for (const MdbReaderClient::Warning& w : reader_->TakeWarnings()) {
        warn(w.table, w.message);
        // A definition the reader could not read is the table's problem.
        if (!w.table.isEmpty()) {
            const auto it = byName_.constFind(folded(w.table));
            if (it != byName_.constEnd() && tables_[*it].columns.isEmpty() && tables_[*it].problem.isEmpty())
                tables_[*it].problem = w.message;
        }
    }
}

void AccessEngine::createTables() {
    const int maxColumns = sqlite3_limit(db_, SQLITE_LIMIT_COLUMN, -1);
    for (int index = 0; index < tables_.size(); ++index) {
        Table& table = tables_[index];
        if (badName(table.name))
            warn(table.name, QStringLiteral("its name holds characters that Access does not allow in names"));
        // SQLite keeps names beginning "sqlite_" for itself; brackets cannot hold ']'.
        const bool internal = table.name.startsWith(QLatin1String("sqlite_"), Qt::CaseInsensitive) ||
                              table.name.contains(QLatin1Char(']')) || table.name.trimmed().isEmpty();
        table.sqlName = internal ? QStringLiteral("qw_table_%1").arg(index + 1) : table.name;
        if (table.columns.isEmpty()) {
            if (table.problem.isEmpty()) {
                table.problem = QStringLiteral("it has no columns");
                warn(table.name, table.problem);
            }
            continue;
        }
        if (table.columns.size() > maxColumns) {
            table.problem = QStringLiteral("it has %1 columns, more than can be queried (%2)")
                                .arg(table.columns.size())
                                .arg(maxColumns);
            warn(table.name, table.problem);
            continue;
        }
        QSet<QString> used;
        for (int i = 0; i < table.columns.size(); ++i) {
            const QString& name = table.columns[i].name;
            QString sqlName = name;
            if (name.isEmpty()) {
                warn(table.name, QStringLiteral("column %1 has no name").arg(i + 1));
                sqlName = QStringLiteral("Field%1").arg(i + 1);
            } else if (badName(name)) {
                warn(table.name,
                     QStringLiteral(
                         "the name of column %1 holds characters that Access does not allow in names")
                         .arg(i + 1));
            }
            if (used.contains(folded(sqlName))) {
                if (!name.isEmpty())
                    warn(table.name, QStringLiteral("it has more than one column named \"%1\"").arg(name));
                const QString base = sqlName;
                for (int n = 2; used.contains(folded(sqlName)); ++n)
                    sqlName = QStringLiteral("%1 (%2)").arg(base).arg(n);
            }
            used.insert(folded(sqlName));
            table.sqlColumns << sqlName;
        }
        // The SQLite table is made when first loaded: listing the tables of a file needs none.
    }
}

QStringList AccessEngine::TableNames() const {
    QStringList names;
    for (const Table& table : tables_)
        names << table.name;
    std::stable_sort(names.begin(), names.end(), [](const QString& a, const QString& b) {
        return a.compare(b, Qt::CaseInsensitive) < 0;
    });
    return names;
}

const AccessEngine::Table* AccessEngine::FindTable(const QString& name) const {
    const auto it = byName_.constFind(folded(name));
    return it == byName_.constEnd() ? nullptr : &tables_[*it];
}

std::size_t AccessEngine::LoadedBytes() const {
    return rowsModule_ ? rowsModule_->Bytes() : 0;
}

void AccessEngine::SetStallTimeout(int ms) {
    stallTimeoutMs_ = ms;
    if (reader_)
        reader_->SetStallTimeout(ms);
}

void AccessEngine::SetStopFlag(const std::atomic_bool* stop) {
    stop_ = stop;
    if (reader_)
        reader_->SetStopFlag(stop);
}

void AccessEngine::Interrupt() {
    if (db_)
        sqlite3_interrupt(db_);
    if (reader_)
        reader_->Kill();
}

void AccessEngine::checkStop() const {
    if (stop_ && *stop_)
        throw Exception(StoppedMessage);
}

std::unique_ptr<SqlCursor> AccessEngine::Prepare(const QString& accessSql, const ParameterValues& values) {
    if (accessSql.trimmed().isEmpty())
        throw Exception(QStringLiteral("There is no SQL statement to run."));
    JetSql::Options options;
    options.ansi89Wildcards = ansi89Typed_;
    for (;;) {
        const JetSql::Translation translation = JetSql::Translate(accessSql, options, catalog_.get());
        // Tables named in the statement are loaded before SQLite looks at them, so an unknown one is
        // reported by its name rather than by SQLite's wording; saved queries come in as a WITH clause.
        QStringList uses;
        const QString with = resolver_->WithClause(translation.tables, uses);
        const QByteArray sql = (with + translation.sql).toUtf8();
        checkStop();

        bool writes = false;
        sqlite3_set_authorizer(db_, authorize, &writes);
        sqlite3_stmt* stmt = nullptr;
        const int rc = sqlite3_prepare_v2(db_, sql.constData(), static_cast<int>(sql.size()), &stmt, nullptr);
        sqlite3_set_authorizer(db_, nullptr, nullptr);
        if (rc != SQLITE_OK) {
            const QString message = QString::fromUtf8(sqlite3_errmsg(db_));
            sqlite3_finalize(stmt);
            if (writes)
                throw Exception(ReadOnlyMessage);
            // A name no field answers to is a parameter, as in Access.
            const QString missing = SavedQueryResolver::MissingColumn(message);
            if (!missing.isEmpty() && !options.undeclared.contains(missing, Qt::CaseInsensitive) &&
                options.undeclared.size() < SavedQueryResolver::kMaxUndeclared) {
                options.undeclared << missing;
                continue;
            }
            throw Exception(QStringLiteral("The SQL statement cannot be run: %1.").arg(message));
        }
        if (!stmt)
            throw Exception(QStringLiteral("There is no SQL statement to run."));
        auto cursor = std::make_unique<SqlCursor>(stmt);
        cursor->SetColumnTypes(translation.columns);
        // The translation is one statement, so nothing follows it.
        if (writes || !sqlite3_stmt_readonly(stmt))
            throw Exception(ReadOnlyMessage);
        QStringList names = translation.parameters;
        QList<QPair<QString, QString>> declared = translation.declared;
        resolver_->AddParameters(uses, names, declared);
        SavedQueryResolver::BindParameters(stmt, names, declared, values);
        return cursor;
    }
}

void AccessEngine::LoadTable(const QString& name) {
    LoadTables({name});
}

void AccessEngine::LoadTables(const QStringList& names) {
    QList<int> pending;
    for (const QString& name : names) {
        const auto it = byName_.constFind(folded(name));
        if (it == byName_.constEnd())
            throw Exception(QStringLiteral("The database has no table named \"%1\".").arg(name));
        if (!tables_[*it].loaded && !pending.contains(*it))
            pending << *it;
    }
    if (pending.isEmpty())
        return;
    checkStop();
    // The reader starts on the rows while the tables are made ready for SQLite, and goes from one to
    // the next while the program takes the rows of the last. A load that fails leaves the answers
    // to the later requests unread; the reader drops them when asked for anything else.
    for (const int i : pending) {
        if (!tables_[i].problem.isEmpty())
            continue;
        try {
            reader_->RequestTable(tables_[i].name);
        } catch (const Exception&) {
            takeReaderWarnings();
            throw;
        }
    }
    // Every table's SQLite side is made before any rows are taken: the reader starts on the first table
    // meanwhile, and the rows of the last are not left waiting behind the making of the others.
    QList<int> refused;
    for (const int i : pending)
        if (tables_[i].problem.isEmpty() && !tables_[i].created && !createRowsTable(tables_[i]))
            refused << i;
    for (const int i : pending)
        loadRequested(tables_[i], refused.contains(i));
}

bool AccessEngine::createRowsTable(Table& table) {
    // SQLite reads the rows where they are kept, through a virtual table of the same columns.
    QList<QPair<QString, TFieldType>> defs;
    std::vector<bool> singles;
    for (int i = 0; i < table.columns.size(); ++i) {
        defs.append({table.sqlColumns[i], table.columns[i].type});
        singles.push_back(table.columns[i].mdbType == mdbreader::TypeFloat);
    }
    QString error;
    table.created = true;
    if (makeRowsTable(table.sqlName, defs, error, singles))
        return true;
    // One table SQLite will not take must not close the file.
    table.problem = QStringLiteral("it cannot be prepared for queries (%1)").arg(error);
    warn(table.name, table.problem);
    return false;
}

void AccessEngine::loadRequested(Table& table, bool refused) {
    const int columns = static_cast<int>(table.columns.size());
    if (refused) {
        // The answer already asked for is not wanted.
        try {
            reader_->ReadTable(
                table.name, columns, [](const std::vector<MdbReaderClient::Value>&) {}, nullptr);
        } catch (const Exception&) {
        }
        takeReaderWarnings();
    }
    if (!table.problem.isEmpty())
        throw Exception(QStringLiteral("Table \"%1\" of \"%2\" cannot be read: %3; the file may be damaged.")
                            .arg(table.name, fileName_, table.problem));
    const std::shared_ptr<TableRows> live = rowsModule_->Find(table.sqlName.toStdString());
    // Rows go to the table only once the load ends well (or stops on damage after some were read).
    TableRows rows(live->Declaration(), live->Affinities(), db_);
    qint64 rowsRead = 0;
    bool stoppedHere = false; // the failure came from this side (memory, a stop), not from the reader
    const QString tableName = table.name;
    try {
        reader_->ReadTable(
            tableName, columns,
            [&](const std::vector<MdbReaderClient::Value>& row) {
                if (stop_ && *stop_)
                    throw Exception(StoppedMessage);
                try {
                    rows.Append(row);
                } catch (const std::bad_alloc&) {
                    stoppedHere = true;
                    throw Exception(
                        QStringLiteral("Table \"%1\" cannot be loaded: out of memory.").arg(tableName));
                }
                ++rowsRead;
            },
            [&](qint64 read, qint64 expected) {
                if (OnProgress) {
                    stoppedHere = true; // a stop requested through progress
                    OnProgress(tableName, read, expected);
                    stoppedHere = false;
                }
            });
    } catch (const Exception& e) {
        takeReaderWarnings();
        // Rows read before the reader stopped on damage are kept: rescuing them is the point. A stop
        // asked for is no damage.
        const bool stopped = (stop_ && *stop_) || e.Message() == StoppedMessage;
        if (stoppedHere || stopped || rowsRead == 0)
            throw;
        warn(tableName,
             QStringLiteral("the file says %1 rows, %2 could be read before the reader stopped (%3)")
                 .arg(table.expectedRows)
                 .arg(rowsRead)
                 .arg(e.Message()));
        live->Take(rows);
        table.loaded = true;
        return;
    }
    live->Take(rows);
    takeReaderWarnings();
    if (rowsRead != table.expectedRows)
        warn(tableName,
             QStringLiteral("the file says %1 rows, %2 could be read").arg(table.expectedRows).arg(rowsRead));
    table.loaded = true;
}

std::shared_ptr<TableRows> AccessEngine::makeRowsTable(const QString& sqlName,
                                                       const QList<QPair<QString, TFieldType>>& columns,
                                                       QString& error, const std::vector<bool>& singles) {
    QStringList defs;
    std::vector<TableRows::Affinity> affinities;
    for (qsizetype i = 0; i < columns.size(); ++i) {
        const auto& [column, type] = columns[i];
        const bool single = size_t(i) < singles.size() && singles[size_t(i)];
        defs << quoteName(column) + QLatin1Char(' ') + declaredType(type, single);
        affinities.push_back(affinityOf(type));
    }
    auto rows =
        std::make_shared<TableRows>(QStringLiteral("CREATE TABLE x(%1)").arg(defs.join(QStringLiteral(", "))),
                                    std::move(affinities), db_);
    rowsModule_->Add(sqlName, rows);
    const QByteArray create = QStringLiteral("CREATE VIRTUAL TABLE %1 USING %2")
                                  .arg(quoteName(sqlName), QLatin1String(TableRowsModule::kName))
                                  .toUtf8();
    char* message = nullptr;
    if (sqlite3_exec(db_, create.constData(), nullptr, nullptr, &message) != SQLITE_OK) {
        error = QString::fromUtf8(message);
        sqlite3_free(message);
        rowsModule_->Remove(sqlName);
        return nullptr;
    }
    return rows;
}

void AccessEngine::LoadSystemTable(const QString& name) {
    const QString key = folded(name);
    if (systemTables_.contains(key))
        return;
    const QString stored = storedSystemName(name);
    std::shared_ptr<TableRows> rows;
    sqlite3_exec(db_, "SAVEPOINT qw_load", nullptr, nullptr, nullptr);
    try {
        reader_->ReadSystemTable(
            stored,
            [&](const QList<MdbReaderClient::Column>& read) {
                QList<QPair<QString, TFieldType>> defs;
                std::vector<bool> singles;
                for (const MdbReaderClient::Column& c : read) {
                    defs.append({c.name, fieldTypeOf(c)});
                    singles.push_back(c.mdbType == mdbreader::TypeFloat);
                }
                QString error;
                // Made under the name as written, so that any case finds it; SQLite's own lookup
                // ignores ASCII case too.
                rows = makeRowsTable(name, defs, error, singles);
                if (!rows)
                    throw Exception(QStringLiteral("Table \"%1\" cannot be loaded: %2.").arg(stored, error));
            },
            [&](const std::vector<MdbReaderClient::Value>& row) {
                try {
                    rows->Append(row);
                } catch (const std::bad_alloc&) {
                    throw Exception(
                        QStringLiteral("Table \"%1\" cannot be loaded: out of memory.").arg(stored));
                }
            });
    } catch (const Exception& e) {
        sqlite3_exec(db_, "ROLLBACK TO qw_load", nullptr, nullptr, nullptr);
        sqlite3_exec(db_, "RELEASE qw_load", nullptr, nullptr, nullptr);
        if (rows)
            rowsModule_->Remove(name);
        if (e.Message().contains(QLatin1StringView("there is no table")))
            throw Exception(QStringLiteral("The database has no table named \"%1\".").arg(name));
        throw;
    }
    rows->Finish();
    sqlite3_exec(db_, "RELEASE qw_load", nullptr, nullptr, nullptr);
    systemTables_.insert(key);
}
