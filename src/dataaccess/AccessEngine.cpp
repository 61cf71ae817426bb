#include "dataaccess/AccessEngine.h"

#include "dataaccess/MdbReaderClient.h"
#include "dataaccess/MdbReaderProtocol.h"
#include "dataaccess/SqlCursor.h"
#include "platform/Exception.h"

#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <algorithm>
#include <cstring>
#include <sqlite3.h>

const QString AccessEngine::ReadOnlyMessage = QStringLiteral(
    "Quillwort opens Access databases read-only; this statement would change data and was not run.");

namespace {

const char* const kTextCollation = "ACCESSTEXT";

// Case-insensitive like Access: ASCII directly, anything else through QString.
int compareText(void*, int n1, const void* v1, int n2, const void* v2) {
    const auto* a = static_cast<const unsigned char*>(v1);
    const auto* b = static_cast<const unsigned char*>(v2);
    int i = 0;
    for (; i < n1 && i < n2; ++i) {
        const unsigned char ca = a[i];
        const unsigned char cb = b[i];
        if (ca >= 0x80 || cb >= 0x80)
            break;
        const int la = (ca >= 'A' && ca <= 'Z') ? ca + 32 : ca;
        const int lb = (cb >= 'A' && cb <= 'Z') ? cb + 32 : cb;
        if (la != lb)
            return la < lb ? -1 : 1;
    }
    if (i == n1 || i == n2) {
        if (n1 == n2)
            return 0;
        return (i == n1) ? -1 : 1;
    }
    // The equal ASCII prefix ends on a character boundary in both.
    const QString sa = QString::fromUtf8(reinterpret_cast<const char*>(a + i), n1 - i);
    const QString sb = QString::fromUtf8(reinterpret_cast<const char*>(b + i), n2 - i);
    const int c = sa.compare(sb, Qt::CaseInsensitive);
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

QString textArg(sqlite3_value* v) {
    return QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_value_text(v)), sqlite3_value_bytes(v));
}

// LIKE with '%' and '_', ignoring case for every letter (SQLite's own only folds ASCII).
bool likeMatch(const QString& pattern, const QString& text, QChar escape, bool hasEscape) {
    qsizetype p = 0, t = 0, star = -1, mark = 0;
    const qsizetype pn = pattern.size(), tn = text.size();
    while (t < tn) {
        if (p < pn && hasEscape && pattern[p] == escape && p + 1 < pn) {
            if (pattern[p + 1] == text[t]) {
                p += 2;
                ++t;
                continue;
            }
        } else if (p < pn && pattern[p] == QLatin1Char('%')) {
            star = p++;
            mark = t;
            continue;
        } else if (p < pn && (pattern[p] == QLatin1Char('_') || pattern[p] == text[t])) {
            ++p;
            ++t;
            continue;
        }
        if (star < 0)
            return false;
        p = star + 1;
        t = ++mark;
    }
    while (p < pn && pattern[p] == QLatin1Char('%'))
        ++p;
    return p == pn;
}

void likeFunction(sqlite3_context* context, int argc, sqlite3_value** argv) {
    for (int i = 0; i < argc; ++i)
        if (sqlite3_value_type(argv[i]) == SQLITE_NULL) {
            sqlite3_result_null(context);
            return;
        }
    QChar escape;
    if (argc == 3) {
        const QString e = textArg(argv[2]);
        if (e.size() != 1) {
            sqlite3_result_error(context, "ESCAPE expression must be a single character", -1);
            return;
        }
        escape = e.toCaseFolded()[0];
    }
    sqlite3_result_int(context, likeMatch(textArg(argv[0]).toCaseFolded(), textArg(argv[1]).toCaseFolded(),
                                          escape, argc == 3));
}

// UPPER and LOWER for every letter, not only ASCII.
void caseFunction(sqlite3_context* context, int, sqlite3_value** argv) {
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL) {
        sqlite3_result_null(context);
        return;
    }
    const bool upper = sqlite3_user_data(context) != nullptr;
    const QString text = textArg(argv[0]);
    const QByteArray out = (upper ? text.toUpper() : text.toLower()).toUtf8();
    sqlite3_result_text(context, out.constData(), static_cast<int>(out.size()), SQLITE_TRANSIENT);
}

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

QString declaredType(TFieldType type) {
    QString affinity;
    switch (type) {
    case ftBoolean:
    case ftWord:
    case ftSmallint:
    case ftInteger:
    case ftAutoInc:
        affinity = QStringLiteral("INTEGER");
        break;
    case ftCurrency:
    case ftFloat:
        affinity = QStringLiteral("REAL");
        break;
    case ftBCD:
        affinity = QStringLiteral("NUMERIC");
        break;
    case ftBytes:
    case ftBlob:
        affinity = QStringLiteral("BLOB");
        break;
    case ftString:
    case ftMemo:
    case ftGuid:
        return FieldTypeName(type) + QStringLiteral(" TEXT COLLATE ") + QLatin1String(kTextCollation);
    default:
        affinity = QStringLiteral("TEXT");
        break;
    }
    return FieldTypeName(type) + QLatin1Char(' ') + affinity;
}

QString quoteName(const QString& name) {
    QString q = name;
    q.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return QLatin1Char('"') + q + QLatin1Char('"');
}

QString folded(const QString& name) {
    return name.toCaseFolded();
}

// The RC4 stream that masks the start of an Access file's header.
void rc4(const unsigned char* key, int keyLength, unsigned char* data, int length) {
    unsigned char s[256];
    for (int i = 0; i < 256; ++i)
        s[i] = static_cast<unsigned char>(i);
    for (int i = 0, j = 0; i < 256; ++i) {
        j = (j + s[i] + key[i % keyLength]) & 255;
        std::swap(s[i], s[j]);
    }
    for (int n = 0, i = 0, j = 0; n < length; ++n) {
        i = (i + 1) & 255;
        j = (j + s[i]) & 255;
        std::swap(s[i], s[j]);
        data[n] ^= s[(s[i] + s[j]) & 255];
    }
}

// True when the header carries a database password.
bool hasPassword(const QByteArray& header) {
    constexpr int maskedStart = 0x18, maskedLength = 128, passwordAt = 0x42, dateAt = 0x72;
    if (header.size() < maskedStart + maskedLength)
        return false;
    QByteArray h = header.left(maskedStart + maskedLength);
    auto* bytes = reinterpret_cast<unsigned char*>(h.data());
    const unsigned char key[] = {0xC7, 0xDA, 0x39, 0x6B};
    rc4(key, 4, bytes + maskedStart, maskedLength);
    const bool jet3 = header[0x14] == 0;
    unsigned char mask[4] = {0, 0, 0, 0};
    if (!jet3) {
        // Newer versions also mask the password with the creation date.
        double created = 0;
        std::memcpy(&created, bytes + dateAt, sizeof created);
        const auto m = static_cast<std::int32_t>(created);
        std::memcpy(mask, &m, sizeof mask);
    }
    const int length = jet3 ? 20 : 40;
    for (int i = 0; i < length; ++i)
        if ((bytes[passwordAt + i] ^ mask[i % 4]) != 0)
            return true;
    return false;
}

// Refuses, with a clear message, what is plainly not a readable Access file before any reader runs.
void checkFile(const QString& fileName) {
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
    if (hasPassword(header))
        throw Exception(
            QStringLiteral("The Access database \"%1\" is protected by a password; Quillwort cannot "
                           "open password-protected or encrypted databases.")
                .arg(fileName));
}

struct AuthState {
    QStringList reads;
    bool writes = false;
};

int authorize(void* user, int action, const char* a1, const char* a2, const char*, const char*) {
    auto* state = static_cast<AuthState*>(user);
    switch (action) {
    case SQLITE_READ:
        if (a1) {
            const QString table = QString::fromUtf8(a1);
            if (!state->reads.contains(table))
                state->reads.append(table);
        }
        return SQLITE_OK;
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
        state->writes = true;
        return SQLITE_DENY;
    }
    default:
        // Inserts, updates, deletes, schema changes, ATTACH and the like.
        state->writes = true;
        return SQLITE_DENY;
    }
}

} // namespace

AccessEngine::AccessEngine(const QString& fileName, int stallTimeoutMs)
    : fileName_(fileName), stallTimeoutMs_(stallTimeoutMs) {
    checkFile(fileName);
    reader_ = std::make_unique<MdbReaderClient>(fileName, stallTimeoutMs);
    const QList<MdbReaderClient::Table> catalog = reader_->ReadCatalog();
    for (const MdbReaderClient::Table& t : catalog) {
        Table table;
        table.name = t.name;
        table.expectedRows = t.expectedRows;
        for (const MdbReaderClient::Column& c : t.columns)
            table.columns.append(
                Column{c.name, c.mdbType, fieldTypeOf(c), c.mdbType == mdbreader::TypeText ? c.size : 0});
        byName_.insert(folded(table.name), static_cast<int>(tables_.size()));
        tables_.append(table);
    }
    if (sqlite3_open_v2(":memory:", &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_MEMORY,
                        nullptr) != SQLITE_OK) {
        sqlite3_close(db_);
        db_ = nullptr;
        throw Exception(QStringLiteral("The SQL engine could not be started."));
    }
    sqlite3_create_collation(db_, kTextCollation, SQLITE_UTF8, nullptr, compareText);
    static int upperTag = 1;
    const int flags = SQLITE_UTF8 | SQLITE_DETERMINISTIC;
    sqlite3_create_function(db_, "like", 2, flags, nullptr, likeFunction, nullptr, nullptr);
    sqlite3_create_function(db_, "like", 3, flags, nullptr, likeFunction, nullptr, nullptr);
    sqlite3_create_function(db_, "upper", 1, flags, &upperTag, caseFunction, nullptr, nullptr);
    sqlite3_create_function(db_, "lower", 1, flags, nullptr, caseFunction, nullptr, nullptr);
    sqlite3_limit(db_, SQLITE_LIMIT_ATTACHED, 0);
    createTables();
}

AccessEngine::~AccessEngine() {
    reader_.reset();
    if (db_)
        sqlite3_close_v2(db_);
}

void AccessEngine::createTables() {
    for (const Table& table : tables_) {
        QStringList columns;
        for (const Column& column : table.columns)
            columns << quoteName(column.name) + QLatin1Char(' ') + declaredType(column.type);
        const QString sql = QStringLiteral("CREATE TABLE %1 (%2)")
                                .arg(quoteName(table.name), columns.join(QStringLiteral(", ")));
        char* error = nullptr;
        if (sqlite3_exec(db_, sql.toUtf8().constData(), nullptr, nullptr, &error) != SQLITE_OK) {
            const QString message = QString::fromUtf8(error);
            sqlite3_free(error);
            throw Exception(QStringLiteral("Table \"%1\" of \"%2\" cannot be prepared for queries: %3")
                                .arg(table.name, fileName_, message));
        }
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

void AccessEngine::SetStallTimeout(int ms) {
    stallTimeoutMs_ = ms;
    if (reader_)
        reader_->SetStallTimeout(ms);
}

namespace {

// The words of a statement outside quotes, brackets and comments, upper-cased, each with its
// bracket depth.
struct Word {
    QString text;
    int depth;
};

QList<Word> topWords(const QString& sql) {
    QList<Word> words;
    int depth = 0;
    const qsizetype n = sql.size();
    qsizetype i = 0;
    while (i < n) {
        const QChar c = sql[i];
        if (c == QLatin1Char('-') && i + 1 < n && sql[i + 1] == QLatin1Char('-')) {
            while (i < n && sql[i] != QLatin1Char('\n'))
                ++i;
        } else if (c == QLatin1Char('/') && i + 1 < n && sql[i + 1] == QLatin1Char('*')) {
            const qsizetype end = sql.indexOf(QLatin1String("*/"), i + 2);
            i = end < 0 ? n : end + 2;
        } else if (c == QLatin1Char('\'') || c == QLatin1Char('"') || c == QLatin1Char('`') ||
                   c == QLatin1Char('[') || c == QLatin1Char('#')) {
            const QChar close = c == QLatin1Char('[') ? QLatin1Char(']') : c;
            qsizetype end = sql.indexOf(close, i + 1);
            i = end < 0 ? n : end + 1;
        } else if (c == QLatin1Char(';')) {
            words.append({QStringLiteral(";"), depth});
            ++i;
        } else if (c == QLatin1Char('(')) {
            ++depth;
            ++i;
        } else if (c == QLatin1Char(')')) {
            depth = qMax(0, depth - 1);
            ++i;
        } else if (c.isLetter() || c == QLatin1Char('_')) {
            const qsizetype start = i;
            while (i < n && (sql[i].isLetterOrNumber() || sql[i] == QLatin1Char('_')))
                ++i;
            words.append({sql.mid(start, i - start).toUpper(), depth});
        } else {
            ++i;
        }
    }
    return words;
}

} // namespace

bool AccessEngine::LooksLikeWrite(const QString& sql) {
    static const QSet<QString> writers = {
        QStringLiteral("INSERT"),  QStringLiteral("UPDATE"),  QStringLiteral("DELETE"),
        QStringLiteral("CREATE"),  QStringLiteral("ALTER"),   QStringLiteral("DROP"),
        QStringLiteral("REPLACE"), QStringLiteral("ATTACH"),  QStringLiteral("DETACH"),
        QStringLiteral("VACUUM"),  QStringLiteral("REINDEX"), QStringLiteral("ANALYZE"),
        QStringLiteral("GRANT"),   QStringLiteral("REVOKE"),  QStringLiteral("UPSERT"),
        QStringLiteral("MERGE"),
    };
    const QList<Word> words = topWords(sql);
    bool statementStart = true;
    for (const Word& word : words) {
        const QString& w = word.text;
        if (w == QLatin1String(";")) {
            statementStart = true;
            continue;
        }
        if (statementStart) {
            if (writers.contains(w))
                return true;
            // A pragma with a value sets something.
            if (w == QLatin1String("PRAGMA") && sql.contains(QLatin1Char('=')))
                return true;
        }
        statementStart = false;
        // SELECT ... INTO makes a table; INTO appears in no reading statement.
        if (w == QLatin1String("INTO"))
            return true;
    }
    return false;
}

std::unique_ptr<SqlCursor> AccessEngine::Prepare(const QString& accessSql) {
    if (accessSql.trimmed().isEmpty())
        throw Exception(QStringLiteral("There is no SQL statement to run."));
    if (LooksLikeWrite(accessSql))
        throw Exception(ReadOnlyMessage);
    const QByteArray sql = TranslateAccessSql(accessSql).toUtf8();

    AuthState auth;
    sqlite3_set_authorizer(db_, authorize, &auth);
    sqlite3_stmt* stmt = nullptr;
    const char* tail = nullptr;
    const int rc = sqlite3_prepare_v2(db_, sql.constData(), static_cast<int>(sql.size()), &stmt, &tail);
    sqlite3_set_authorizer(db_, nullptr, nullptr);
    if (rc != SQLITE_OK) {
        const QString message = QString::fromUtf8(sqlite3_errmsg(db_));
        sqlite3_finalize(stmt);
        if (auth.writes)
            throw Exception(ReadOnlyMessage);
        throw Exception(QStringLiteral("The SQL statement cannot be run: %1.").arg(message));
    }
    if (!stmt)
        throw Exception(QStringLiteral("There is no SQL statement to run."));
    auto cursor = std::make_unique<SqlCursor>(stmt);
    if (auth.writes || !sqlite3_stmt_readonly(stmt))
        throw Exception(ReadOnlyMessage);
    if (tail && *tail) {
        // Anything after the first statement other than blanks and comments is a second statement.
        sqlite3_stmt* next = nullptr;
        const int rc2 = sqlite3_prepare_v2(db_, tail, -1, &next, nullptr);
        sqlite3_finalize(next);
        if (rc2 != SQLITE_OK || next)
            throw Exception(QStringLiteral("Only one SQL statement can be run at a time."));
    }
    for (const QString& name : auth.reads)
        if (FindTable(name))
            LoadTable(name);
    return cursor;
}

void AccessEngine::LoadTable(const QString& name) {
    const auto it = byName_.constFind(folded(name));
    if (it == byName_.constEnd())
        throw Exception(QStringLiteral("The database has no table named \"%1\".").arg(name));
    Table& table = tables_[*it];
    if (table.loaded)
        return;
    const int columns = static_cast<int>(table.columns.size());
    QStringList marks;
    for (int i = 0; i < columns; ++i)
        marks << QStringLiteral("?");
    const QByteArray insert = QStringLiteral("INSERT INTO %1 VALUES (%2)")
                                  .arg(quoteName(table.name), marks.join(QLatin1Char(',')))
                                  .toUtf8();
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db_, insert.constData(), -1, &stmt, nullptr) != SQLITE_OK) {
        const QString message = QString::fromUtf8(sqlite3_errmsg(db_));
        sqlite3_finalize(stmt);
        throw Exception(QStringLiteral("Table \"%1\" cannot be loaded: %2.").arg(table.name, message));
    }
    std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> insertStmt(stmt, sqlite3_finalize);
    sqlite3_exec(db_, "SAVEPOINT qw_load", nullptr, nullptr, nullptr);
    try {
        const QString tableName = table.name;
        reader_->ReadTable(
            tableName, columns,
            [&](const std::vector<MdbReaderClient::Value>& row) {
                for (int i = 0; i < columns; ++i) {
                    const MdbReaderClient::Value& v = row[static_cast<size_t>(i)];
                    switch (v.tag) {
                    case mdbreader::ValueInt:
                        sqlite3_bind_int64(stmt, i + 1, v.integer);
                        break;
                    case mdbreader::ValueReal:
                        sqlite3_bind_double(stmt, i + 1, v.real);
                        break;
                    case mdbreader::ValueText:
                        sqlite3_bind_text(stmt, i + 1, v.bytes, v.size, SQLITE_STATIC);
                        break;
                    case mdbreader::ValueBlob:
                        sqlite3_bind_blob(stmt, i + 1, v.bytes, v.size, SQLITE_STATIC);
                        break;
                    default:
                        sqlite3_bind_null(stmt, i + 1);
                        break;
                    }
                }
                const int rc = sqlite3_step(stmt);
                sqlite3_reset(stmt);
                if (rc != SQLITE_DONE)
                    throw Exception(QStringLiteral("Table \"%1\" cannot be loaded: %2.")
                                        .arg(tableName, QString::fromUtf8(sqlite3_errmsg(db_))));
            },
            [&](qint64 read, qint64 expected) {
                if (OnProgress)
                    OnProgress(tableName, read, expected);
            });
    } catch (...) {
        sqlite3_exec(db_, "ROLLBACK TO qw_load", nullptr, nullptr, nullptr);
        sqlite3_exec(db_, "RELEASE qw_load", nullptr, nullptr, nullptr);
        throw;
    }
    sqlite3_exec(db_, "RELEASE qw_load", nullptr, nullptr, nullptr);
    table.loaded = true;
}
