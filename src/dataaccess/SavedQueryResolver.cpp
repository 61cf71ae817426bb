// Saved queries as common table expressions, and parameters (see SavedQueryResolver.h).

#include "dataaccess/SavedQueryResolver.h"

#include "dataaccess/JetSql.h"
#include "dataaccess/JetSqlValues.h"
#include "dataaccess/SqlCursor.h"
#include "platform/Exception.h"

#include <QDateTime>
#include <sqlite3.h>

namespace {

// Brackets a saved query's name for use as a CTE name and in FROM.
QString cteName(const QString& name) {
    return QLatin1Char('[') + name + QLatin1Char(']');
}

} // namespace

// Returns a WITH prefix defining every saved query among names and the queries they read in turn,
// and fills uses with those query names in definition order.
QString SavedQueryResolver::WithClause(const QStringList& names, QStringList& uses) {
    uses.clear();
    // The tables first, all together: a statement over several loads them faster so.
    QStringList tables;
    // Every name must be a table or a saved query; anything else throws before any table is
    // loaded.
    for (const QString& name : names) {
        if (source_.isTable(name))
            tables << name;
        else if (!source_.findQuery(name))
            throw Exception(QStringLiteral("The database has no table named \"%1\".").arg(name));
    }
    source_.loadTables(tables);
    for (const QString& name : names) {
        if (source_.isTable(name))
            continue;
        // Each query's own dependencies come before it and repeats are skipped in any case, so
        // qTop reading qBase, which reads qRaw, yields qRaw, qBase, qTop, and each CTE precedes
        // those that read it.
        const Resolved& r = resolve(name);
        QStringList all = r.uses;
        all << source_.findQuery(name)->name;
        for (const QString& u : all)
            if (!uses.contains(u, Qt::CaseInsensitive))
                uses << u;
    }
    // With only tables there is no WITH prefix.
    if (uses.isEmpty())
        return QString();
    QStringList ctes;
    for (const QString& u : uses)
        ctes << cteName(u) + QStringLiteral(" AS (") + resolved_[u.toCaseFolded()].sql + QLatin1Char(')');
    // The prefix ends in a space, ready to stand before the statement it feeds.
    return QStringLiteral("WITH ") + ctes.join(QStringLiteral(", ")) + QLatin1Char(' ');
}

bool SavedQueryResolver::Fields(const QString& name, QStringList& names) {
    const SavedQuery* q = source_.findQuery(name);
    // Returns false only for a name that is not a saved query; failures while resolving one throw.
    if (!q)
        return false;
    const Resolved& r = resolve(name);
    names = r.fields;
    return true;
}

bool SavedQueryResolver::FieldType(const QString& name, const QString& field, ValueType& type) {
    if (!source_.findQuery(name))
        return false;
    const Resolved& r = resolve(name);
    // A field that is not found leaves type at its default and still returns true.
    type = ValueType();
    for (qsizetype i = 0; i < r.fields.size() && size_t(i) < r.types.size(); ++i)
        if (r.fields[i].compare(field, Qt::CaseInsensitive) == 0) {
            type = r.types[size_t(i)];
            break;
        }
    return true;
}

void SavedQueryResolver::AddParameters(const QStringList& uses, QStringList& names,
                                       QList<QPair<QString, QString>>& declared) const {
    // Concatenates the parameters and declarations of every used query in uses order; repeated
    // names are kept, and BindParameters asks for each folded name once.
    for (const QString& used : uses) {
        const Resolved& r = resolved_[used.toCaseFolded()];
        names += r.parameters;
        declared += r.declared;
    }
}

QString SavedQueryResolver::MissingColumn(const QString& message) {
    static const QLatin1String prefix("no such column: ");
    // Takes the column name out of SQLite's no such column message; empty for any other message.
    return message.startsWith(prefix) ? message.mid(prefix.size()) : QString();
}

const SavedQueryResolver::Resolved& SavedQueryResolver::resolve(const QString& name) {
    const QString key = name.toCaseFolded();
    // Results are cached by folded name, and only on success, so a failed query is resolved again
    // on the next call.
    const auto done = resolved_.constFind(key);
    if (done != resolved_.constEnd())
        return *done;
    // q is used without a null check; WithClause, Fields and FieldType test findQuery before
    // calling.
    const SavedQuery* q = source_.findQuery(name);
    if (inProgress_.contains(q->name, Qt::CaseInsensitive)) {
        // The chain starts at the first occurrence of the repeated query: with A and B in progress
        // and A asked for again, it reads "A" -> "B" -> "A".
        QStringList chain = inProgress_.mid(inProgress_.indexOf(q->name));
        chain << q->name;
        for (QString& c : chain)
            c = QLatin1Char('"') + c + QLatin1Char('"');
        throw Exception(QStringLiteral("The saved query \"%1\" cannot be run: it reads itself through %2.")
                            .arg(q->name, chain.join(QStringLiteral(" -> "))));
    }
    // Real stacks are a few deep; a damaged or crafted file must not exhaust the stack.
    if (inProgress_.size() >= kMaxDepth)
        throw Exception(QStringLiteral("The saved query \"%1\" cannot be run: it stacks more than %2 saved "
                                       "queries on each other.")
                            .arg(inProgress_.front())
                            .arg(kMaxDepth));
    // Only row-returning kinds can serve as a source; other action queries get the read-only
    // message.
    if (!ReturnsRows(q->kind)) {
        if (q->kind == SavedQueryKind::PassThrough)
            throw Exception(QStringLiteral("The saved query \"%1\" is a pass-through query for another "
                                           "server; it cannot be run here.")
                                .arg(q->name));
        throw Exception(JetSql::ReadOnlyMessage());
    }
    const QString queryName = q->name;
    const QString text = q->sql;
    // Reading another query's fields while translating this one comes back here too, so the chain
    // being resolved is kept on the resolver.
    inProgress_ << queryName;
    // Pops this query from inProgress_ on every exit, throws included, so a failure leaves no
    // entry that would later look like a cycle.
    struct Done {
        QStringList& list;
        ~Done() { list.removeLast(); }
    } popOnExit{inProgress_};
    JetSql::Options options;
    // Saved queries keep the wildcards of the mode the designer wrote them in.
    options.ansi89Wildcards = !source_.ansi92();
    options.namedParameters = true;
    // Each pass translates the text and prepares it only to learn its columns; it repeats only
    // when SQLite reports a missing column.
    for (;;) {
        JetSql::Translation t;
        try {
            t = JetSql::Translate(text, options, source_.catalog);
        } catch (const JetSql::JetSqlError& e) {
            // Read-only errors pass through unchanged; other translation errors get the query's
            // name added.
            if (e.Kind() == JetSql::ErrorKind::ReadOnly)
                throw;
            throw Exception(
                QStringLiteral("The saved query \"%1\" cannot be run: %2").arg(queryName, e.Message()));
        }
        QStringList uses;
        const QString with = WithClause(t.tables, uses);
        // The query becomes the last CTE: WITH [qBase] AS (x), [qTop] AS (its SQL) SELECT * FROM
        // [qTop]; chopped drops the prefix's trailing space.
        const QString probe =
            (with.isEmpty() ? QStringLiteral("WITH ") : with.chopped(1) + QStringLiteral(", ")) +
            cteName(queryName) + QStringLiteral(" AS (") + t.sql + QStringLiteral(") SELECT * FROM ") +
            cteName(queryName);
        const QByteArray sql = probe.toUtf8();
        sqlite3_stmt* stmt = nullptr;
        const int rc = sqlite3_prepare_v2(db_, sql.constData(), int(sql.size()), &stmt, nullptr);
        // The message is read right after prepare, before finalize or any later call can replace
        // it.
        const QString message = QString::fromUtf8(sqlite3_errmsg(db_));
        QStringList fields;
        std::vector<ValueType> types;
        for (int i = 0; rc == SQLITE_OK && stmt && i < sqlite3_column_count(stmt); ++i) {
            fields << QString::fromUtf8(sqlite3_column_name(stmt, i));
            // A stored field passed through says its own type; a computed one has the translation's.
            ValueType type;
            if (const char* decl = sqlite3_column_decltype(stmt, i))
                type = SqlCursor::TypeOfDeclaration(decl);
            else if (size_t(i) < t.columns.size())
                type = t.columns[size_t(i)];
            types.push_back(type);
        }
        // Finalizing a null statement is a no-op, so this runs whether or not prepare succeeded.
        sqlite3_finalize(stmt);
        if (rc != SQLITE_OK) {
            // A missing column is added to options.undeclared and the text translated again; a
            // name already added, or reaching kMaxUndeclared names, throws instead, which keeps
            // the loop finite.
            const QString missing = MissingColumn(message);
            if (!missing.isEmpty() && !options.undeclared.contains(missing, Qt::CaseInsensitive) &&
                options.undeclared.size() < kMaxUndeclared) {
                options.undeclared << missing;
                continue;
            }
            throw Exception(
                QStringLiteral("The saved query \"%1\" cannot be run: %2.").arg(queryName, message));
        }
        Resolved r;
        r.sql = t.sql;
        r.uses = uses;
        r.parameters = t.parameters;
        r.declared = t.declared;
        r.fields = fields;
        r.types = std::move(types);
        return *resolved_.insert(key, r);
    }
}

void SavedQueryResolver::BindParameters(sqlite3_stmt* stmt, const QStringList& names,
                                        const QList<QPair<QString, QString>>& declared,
                                        const ParameterValues& values) {
    QHash<QString, QVariant> given; // folded name -> converted value, so each is asked for once
    const int count = sqlite3_bind_parameter_count(stmt);
    // SQLite numbers parameters from 1.
    for (int i = 1; i <= count; ++i) {
        const char* marker = sqlite3_bind_parameter_name(stmt, i);
        QString name;
        // A ?NNN marker takes the NNN-th name counted from 1, so ?2 is names[1]; an index out of
        // range gives an empty name.
        if (marker && marker[0] == '?') {
            name = names.value(QByteArray(marker + 1).toInt() - 1);
        } else {
            // A named marker is matched to names in any case to recover its spelling, the last
            // match winning; without a match the folded marker name itself is used.
            const QString folded = JetSql::ParameterOfMarker(marker);
            for (const QString& n : names)
                if (n.toCaseFolded() == folded)
                    name = n;
            if (name.isEmpty())
                name = folded;
        }
        // A marker that yields no name is asked for by position, as Parameter3.
        if (name.isEmpty())
            name = QStringLiteral("Parameter%1").arg(i);
        const QString key = name.toCaseFolded();
        if (!given.contains(key)) {
            QString type;
            // The declared type is the last declaration of that name, empty when there is none.
            for (const auto& d : declared)
                if (d.first.compare(name, Qt::CaseInsensitive) == 0)
                    type = d.second;
            // An empty callback, or one returning no value, stops binding with an error naming the
            // parameter.
            const std::optional<QVariant> value = values ? values(name, type) : std::nullopt;
            if (!value)
                throw Exception(QStringLiteral("No value given for parameter [%1].").arg(name));
            given.insert(key, ConvertParameterValue(name, type, *value));
        }
        const QVariant v = given.value(key);
        switch (v.metaType().id()) {
        case QMetaType::UnknownType:
            sqlite3_bind_null(stmt, i);
            break;
        case QMetaType::QDateTime:
        case QMetaType::QDate: {
            const QDateTime dt = v.metaType().id() == QMetaType::QDate
                                     ? QDateTime(v.toDate(), QTime(0, 0), Qt::UTC)
                                     : v.toDateTime();
            // SQLITE_TRANSIENT makes SQLite copy the text and bytes, because the temporaries they
            // come from die right after the call.
            sqlite3_bind_text16(stmt, i, JetSql::DateToText(dt).utf16(), -1, SQLITE_TRANSIENT);
            break;
        }
        case QMetaType::Bool:
            // Booleans bind as -1 and 0, like the yes/no values ConvertParameterValue returns.
            sqlite3_bind_int64(stmt, i, v.toBool() ? -1 : 0);
            break;
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::LongLong:
        case QMetaType::ULongLong:
            sqlite3_bind_int64(stmt, i, v.toLongLong());
            break;
        case QMetaType::Double:
        case QMetaType::Float:
            sqlite3_bind_double(stmt, i, v.toDouble());
            break;
        case QMetaType::QByteArray: {
            const QByteArray bytes = v.toByteArray();
            sqlite3_bind_blob(stmt, i, bytes.constData(), int(bytes.size()), SQLITE_TRANSIENT);
            break;
        }
        default:
            // Any other type binds as its text, or as null when null.
            if (v.isNull())
                sqlite3_bind_null(stmt, i);
            else
                sqlite3_bind_text16(stmt, i, v.toString().utf16(), -1, SQLITE_TRANSIENT);
            break;
        }
    }
}
