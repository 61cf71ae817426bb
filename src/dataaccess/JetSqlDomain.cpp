// Domain aggregates (DLookup, DCount, DSum, ...): each call runs its own small statement, translated
// like any other and read through the same catalog, so a domain name means what it means in FROM.
#include "JetSql.h"
#include "JetSqlFunctions.h"

#include <QDateTime>
#include <sqlite3.h>

namespace JetSql {

namespace {

// Domain aggregates may call domain aggregates in their criteria; a bound keeps that finite.
constexpr int kMaxDomainDepth = 8;
// Counts fnDomain calls in progress on this thread, each nested domain call adding one; every
// thread has its own count.
thread_local int domainDepth = 0;

// The length comes from sqlite3_value_bytes, read after the text, so the string is taken by byte
// count rather than up to a terminator.
QString valueText(sqlite3_value* v) {
    return QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_value_text(v)), sqlite3_value_bytes(v));
}

// Examples: "Orders" becomes "[Orders]"; " [Order Details] " is trimmed and kept as "[Order
// Details]".
QString bracketed(const QString& name) {
    const QString n = name.trimmed();
    if (n.startsWith(QLatin1Char('[')) && n.endsWith(QLatin1Char(']')))
        return n;
    return QLatin1Char('[') + n + QLatin1Char(']');
}

// The Access statement a domain aggregate stands for.
QString domainStatement(const QString& function, const QString& expression, const QString& domain,
                        const QString& criteria) {
    // Dropping the leading letter gives the Access aggregate: DSum becomes Sum, DCount becomes
    // Count. DLookup selects the bare expression instead, and fnDomain takes the first row.
    const QString aggregate = function.mid(1); // DSum -> Sum
    QString sql = QStringLiteral("SELECT ");
    if (function.compare(QLatin1StringView("DLookup"), Qt::CaseInsensitive) == 0)
        sql += QLatin1Char('(') + expression + QLatin1Char(')');
    else
        sql += aggregate + QLatin1Char('(') + expression + QLatin1Char(')');
    sql += QLatin1StringView(" FROM ") + bracketed(domain);
    // Blank criteria mean no WHERE. Example: DSum("Amount", "Orders", "Qty > 5") becomes SELECT
    // Sum(Amount) FROM [Orders] WHERE Qty > 5.
    if (!criteria.trimmed().isEmpty())
        sql += QLatin1StringView(" WHERE ") + criteria;
    return sql;
}

// Lowers the count again on every exit, the thrown ones included.
struct DepthGuard {
    DepthGuard() { ++domainDepth; }
    ~DepthGuard() { --domainDepth; }
};

// SQL function jet_domain(name, expression, domain[, criteria]): builds the Access statement,
// translates it through the catalog, runs it on the same connection, and returns the first column
// of the first row, or Null when there are no rows.
void fnDomain(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
    const QString function = valueText(argv[0]);
    const QByteArray name = function.toUtf8();
    // A Null expression or domain is an error naming the function, as in Access.
    if (sqlite3_value_type(argv[1]) == SQLITE_NULL || sqlite3_value_type(argv[2]) == SQLITE_NULL) {
        const QByteArray msg = "Invalid use of Null in " + name;
        sqlite3_result_error(ctx, msg.constData(), int(msg.size()));
        return;
    }
    const QString criteria =
        argc > 3 && sqlite3_value_type(argv[3]) != SQLITE_NULL ? valueText(argv[3]) : QString();
    const QString sql = domainStatement(function, valueText(argv[1]), valueText(argv[2]), criteria);
    sqlite3* db = sqlite3_context_db_handle(ctx);
    // Used when SetDomainCatalog gave no catalog: the connection's tables are read as they are.
    Catalog own(db);
    Catalog* catalog = static_cast<Catalog*>(sqlite3_user_data(ctx));
    if (!catalog)
        catalog = &own;
    // The guard is made before the check, so the call that goes past the limit is uncounted too;
    // the ninth nested call fails.
    DepthGuard guard;
    try {
        if (domainDepth > kMaxDomainDepth)
            throw Exception(QStringLiteral("domain aggregates nest more than %1 deep").arg(kMaxDomainDepth));
        const Translation t = Translate(sql, catalog);
        // A name left as a parameter matched no field of the domain, and nothing would bind it, so
        // it is reported as an error.
        if (!t.parameters.isEmpty())
            throw Exception(QStringLiteral("\"%1\" is not a field of the domain").arg(t.parameters.front()));
        const QByteArray text = catalog->Runnable(t).toUtf8();
        sqlite3_stmt* st = nullptr;
        // Finalizing the null statement left by a failed prepare does nothing.
        if (sqlite3_prepare_v2(db, text.constData(), int(text.size()), &st, nullptr) != SQLITE_OK) {
            const QString message = QString::fromUtf8(sqlite3_errmsg(db));
            sqlite3_finalize(st);
            throw Exception(message);
        }
        const int rc = sqlite3_step(st);
        if (rc == SQLITE_ROW) {
            // sqlite3_result_value copies the value, so it survives the finalize below.
            sqlite3_result_value(ctx, sqlite3_column_value(st, 0));
        } else if (rc == SQLITE_DONE) {
            sqlite3_result_null(ctx);
        } else {
            const QString message = QString::fromUtf8(sqlite3_errmsg(db));
            sqlite3_finalize(st);
            throw Exception(message);
        }
        sqlite3_finalize(st);
    } catch (const Exception& e) {
        // Errors come out as an SQL function error prefixed with the function name, e.g. "DSum:
        // ...", which fails the outer statement.
        const QByteArray msg = (function + QStringLiteral(": ") + e.Message()).toUtf8();
        sqlite3_result_error(ctx, msg.constData(), int(msg.size()));
    }
}

} // namespace

void RegisterDomainFunction(sqlite3* db, Catalog* catalog) {
    // Variable argument count (-1); the catalog becomes the user data fnDomain reads back, and
    // registering again replaces it.
    sqlite3_create_function_v2(db, "jet_domain", -1, SQLITE_UTF8, catalog, fnDomain, nullptr, nullptr,
                               nullptr);
}

void SetDomainCatalog(sqlite3* db, Catalog* catalog) {
    RegisterDomainFunction(db, catalog);
}

bool Catalog::Fields(const QString& source, QStringList& names) {
    sqlite3_stmt* st = nullptr;
    // The table name is bound as a parameter rather than spliced into the text.
    if (sqlite3_prepare_v2(db_, "SELECT name FROM pragma_table_info(?1)", -1, &st, nullptr) != SQLITE_OK) {
        sqlite3_finalize(st);
        return false;
    }
    const QByteArray n = source.toUtf8();
    sqlite3_bind_text(st, 1, n.constData(), int(n.size()), SQLITE_TRANSIENT);
    names.clear();
    while (sqlite3_step(st) == SQLITE_ROW)
        names << QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
    sqlite3_finalize(st);
    // A table SQLite does not know gives no rows, so false; the list is cleared first, except when
    // preparing fails.
    return !names.isEmpty();
}

QString Catalog::ComplexValues(const QString&, const QString&) {
    // The base catalog knows no complex fields, so any .Value path is refused when translated.
    return QString();
}

QString Catalog::Runnable(const Translation& query) {
    // The base catalog runs the translated text as it is.
    return query.sql;
}

QVariantList Catalog::Values(const Translation& query) {
    const QByteArray text = Runnable(query).toUtf8();
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db_, text.constData(), int(text.size()), &st, nullptr) != SQLITE_OK) {
        const QString message = QString::fromUtf8(sqlite3_errmsg(db_));
        sqlite3_finalize(st);
        throw Exception(QStringLiteral("The SQL statement cannot be run: %1.").arg(message));
    }
    QVariantList values;
    int rc;
    // Each row's first column maps by storage class: Null to an invalid QVariant, integer to
    // qint64, float to double, blob to bytes, and anything else to text.
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
        switch (sqlite3_column_type(st, 0)) {
        case SQLITE_NULL:
            values << QVariant();
            break;
        case SQLITE_INTEGER:
            values << QVariant(qint64(sqlite3_column_int64(st, 0)));
            break;
        case SQLITE_FLOAT:
            values << QVariant(sqlite3_column_double(st, 0));
            break;
        case SQLITE_BLOB:
            values << QVariant(QByteArray(static_cast<const char*>(sqlite3_column_blob(st, 0)),
                                          sqlite3_column_bytes(st, 0)));
            break;
        default:
            values << QVariant(QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)),
                                                 sqlite3_column_bytes(st, 0)));
            break;
        }
    }
    // The message is read before finalizing and used only when stepping stopped for a reason other
    // than SQLITE_DONE.
    const QString message = QString::fromUtf8(sqlite3_errmsg(db_));
    sqlite3_finalize(st);
    if (rc != SQLITE_DONE)
        throw Exception(QStringLiteral("The SQL statement cannot be run: %1.").arg(message));
    return values;
}

} // namespace JetSql
