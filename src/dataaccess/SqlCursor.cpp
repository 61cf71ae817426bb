/*
 * Wraps one prepared SQLite statement, steps it row by row and turns each column value into a
 * QVariant shaped for the Access field type the caller asks for. The constructor flags Single
 * columns from their declared types. SetColumnTypes supplies types and Single flags for computed
 * columns, which have no declared type. DeclaredType, TypeOfDeclaration and TypeOfValue give a
 * column's type from its declaration, from the given types or from the current value. Value
 * applies the Single flags. The destructor finalizes the statement.
 */
#include "dataaccess/SqlCursor.h"

#include "dataaccess/AccessDate.h"
#include "dataaccess/JetSqlValues.h"
#include "platform/Exception.h"

#include <QDateTime>
#include <cstring>
#include <sqlite3.h>

// Computed columns have no declared type, so their flag stays 0 until SetColumnTypes supplies one.
SqlCursor::SqlCursor(sqlite3_stmt* stmt) : stmt_(stmt) {
    const int columns = sqlite3_column_count(stmt_);
    single_.assign(static_cast<size_t>(columns), 0);
    for (int i = 0; i < columns; ++i) {
        const char* decl = sqlite3_column_decltype(stmt_, i);
        single_[static_cast<size_t>(i)] = decl && std::strstr(decl, kSingleDeclared) != nullptr;
    }
}

// Only columns without a declared type take the given Single flag, and only indices present in
// both vectors. given_ is kept whole so that DeclaredType can fall back on it.
void SqlCursor::SetColumnTypes(const std::vector<ValueType>& types) {
    given_ = types;
    for (size_t i = 0; i < given_.size() && i < single_.size(); ++i)
        if (!sqlite3_column_decltype(stmt_, static_cast<int>(i)))
            single_[i] = given_[i].single;
}

SqlCursor::~SqlCursor() {
    sqlite3_finalize(stmt_);
}

int SqlCursor::ColumnCount() const {
    return sqlite3_column_count(stmt_);
}

QString SqlCursor::ColumnName(int column) const {
    return QString::fromUtf8(sqlite3_column_name(stmt_, column));
}

TFieldType SqlCursor::DeclaredType(int column) const {
    const char* decl = sqlite3_column_decltype(stmt_, column);
    if (!decl)
        return column >= 0 && size_t(column) < given_.size() ? given_[size_t(column)].type : ftUnknown;
    return TypeOfDeclaration(decl).type;
}

// The first word is tried as a field type name, so "ftCurrency REAL" gives ftCurrency with Single
// false. Otherwise affinity-style substrings decide in order: "BIGINT" gives ftInteger and
// "VARCHAR" gives ftString. Anything unmatched returns a default ValueType.
ValueType SqlCursor::TypeOfDeclaration(const char* decl) {
    // Our own tables declare "<ftName> <affinity>".
    const QString text = QString::fromUtf8(decl);
    const TFieldType named = FieldTypeFromName(text.section(QLatin1Char(' '), 0, 0));
    if (named != ftUnknown)
        return {named, std::strstr(decl, kSingleDeclared) != nullptr};
    const QString upper = text.toUpper();
    if (upper.contains(QLatin1String("INT")))
        return {ftInteger, false};
    if (upper.contains(QLatin1String("CHAR")) || upper.contains(QLatin1String("TEXT")))
        return {ftString, false};
    if (upper.contains(QLatin1String("REAL")) || upper.contains(QLatin1String("FLOA")) ||
        upper.contains(QLatin1String("DOUB")))
        return {ftFloat, false};
    if (upper.contains(QLatin1String("BLOB")))
        return {ftBlob, false};
    return {};
}

TFieldType SqlCursor::TypeOfValue(int column) const {
    switch (sqlite3_column_type(stmt_, column)) {
    case SQLITE_INTEGER: {
        const sqlite3_int64 v = sqlite3_column_int64(stmt_, column);
        // A value of 3000000000 lies outside 32 bits and so reports ftLargeint, while 42 reports
        // ftInteger.
        return (v >= INT32_MIN && v <= INT32_MAX) ? ftInteger : ftLargeint;
    }
    case SQLITE_FLOAT:
        return ftFloat;
    case SQLITE_BLOB:
        return ftBlob;
    case SQLITE_TEXT: {
        // Computed dates come out of the engine in the stored date form.
        accessdate::Parts p;
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
        // Parsed parts must also form a real calendar date, so text with a day 30 in February
        // stays ftString.
        if (accessdate::Parse(text, static_cast<std::size_t>(sqlite3_column_bytes(stmt_, column)), p) &&
            QDate(p.year, p.month, p.day).isValid())
            return ftDateTime;
        return ftString;
    }
    default:
        return ftString;
    }
}

bool SqlCursor::Step() {
    const int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW)
        return true;
    if (rc == SQLITE_DONE)
        return false;
    // The message is read before sqlite3_reset, which returns the statement to its start so that a
    // later Step begins over.
    const QString message = QString::fromUtf8(sqlite3_errmsg(sqlite3_db_handle(stmt_)));
    sqlite3_reset(stmt_);
    throw Exception(QStringLiteral("SQL error: %1").arg(message));
}

void SqlCursor::Reset() {
    sqlite3_reset(stmt_);
}

QVariant SqlCursor::Value(int column, TFieldType type) const {
    const int storage = sqlite3_column_type(stmt_, column);
    // NULL storage gives an invalid QVariant whatever type is asked for.
    if (storage == SQLITE_NULL)
        return QVariant();
    switch (type) {
    case ftBoolean:
        // Any non-zero number is true; text stored in a Boolean column falls through to the plain
        // storage conversion below.
        if (storage == SQLITE_INTEGER || storage == SQLITE_FLOAT)
            return QVariant(sqlite3_column_double(stmt_, column) != 0);
        break;
    case ftDate:
    case ftTime:
    case ftDateTime:
        if (storage == SQLITE_TEXT) {
            // Fixed-format text, read by arithmetic; as UTC so that no time-zone rules are consulted
            // and no wall-clock time falls into a daylight-saving gap.
            const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
            const int size = sqlite3_column_bytes(stmt_, column);
            accessdate::Parts p;
            if (accessdate::Parse(text, static_cast<std::size_t>(size), p)) {
                const QDate date(p.year, p.month, p.day);
                if (date.isValid())
                    return QDateTime(date, QTime(p.hour, p.minute, p.second), Qt::UTC);
            }
            // Text that is not a valid date is returned unchanged rather than as a null or failed
            // value.
            return QString::fromUtf8(text, size);
        }
        break;
    default:
        break;
    }
    switch (storage) {
    case SQLITE_INTEGER:
        return QVariant(static_cast<qlonglong>(sqlite3_column_int64(stmt_, column)));
    case SQLITE_FLOAT: {
        const double d = sqlite3_column_double(stmt_, column);
        // Only columns flagged Single go through JetSql::SingleShown; all other floats come back
        // as the stored double.
        return QVariant(single_[static_cast<size_t>(column)] ? JetSql::SingleShown(d) : d);
    }
    case SQLITE_BLOB: {
        const void* data = sqlite3_column_blob(stmt_, column);
        return QByteArray(static_cast<const char*>(data), sqlite3_column_bytes(stmt_, column));
    }
    default:
        // SQLITE_TEXT lands here, read with its byte count rather than up to a terminating zero.
        return QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column)),
                                 sqlite3_column_bytes(stmt_, column));
    }
}
