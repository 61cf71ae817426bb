// AccessEngine's saved queries and parameters (see AccessEngine.h).

#include "dataaccess/AccessEngine.h"
#include "dataaccess/JetSql.h"
#include "dataaccess/JetSqlValues.h"
#include "dataaccess/MdbReaderClient.h"
#include "dataaccess/MdbReaderProtocol.h"
#include "platform/Exception.h"

#include <QDateTime>
#include <QTimeZone>
#include <algorithm>
#include <sqlite3.h>

namespace {

QVariant valueOf(const MdbReaderClient::Value& v) {
    switch (v.tag) {
    case mdbreader::ValueInt:
        return QVariant(qint64(v.integer));
    case mdbreader::ValueReal:
        return QVariant(v.real);
    case mdbreader::ValueText:
        return QVariant(QString::fromUtf8(v.bytes, v.size));
    case mdbreader::ValueBlob:
        return QVariant(QByteArray(v.bytes, v.size));
    default:
        return QVariant();
    }
}

QString cteName(const QString& name) {
    return QLatin1Char('[') + name + QLatin1Char(']');
}

} // namespace

QString AccessEngine::MissingColumn(const QString& message) {
    static const QLatin1String prefix("no such column: ");
    return message.startsWith(prefix) ? message.mid(prefix.size()) : QString();
}

void AccessEngine::readSystemTable(const QString& name,
                                   const std::function<void(const QHash<QString, QVariant>&)>& onRow) {
    QList<MdbReaderClient::Column> columns;
    QHash<QString, QVariant> row;
    reader_->ReadSystemTable(
        name, [&](const QList<MdbReaderClient::Column>& c) { columns = c; },
        [&](const std::vector<MdbReaderClient::Value>& values) {
            for (qsizetype i = 0; i < columns.size() && size_t(i) < values.size(); ++i)
                row.insert(columns[i].name, valueOf(values[size_t(i)]));
            onRow(row);
        });
}

void AccessEngine::loadSavedQueries() {
    if (queriesRead_)
        return;
    struct Object {
        QString name;
        qint64 flags = 0;
    };
    QHash<qint64, Object> objects;
    QHash<qint64, QList<SavedQueryRow>> parts;
    bool ansi92 = false;
    constexpr int queryType = 5;
    readSystemTable(QStringLiteral("MSysObjects"), [&](const QHash<QString, QVariant>& row) {
        const QString name = row.value(QStringLiteral("Name")).toString();
        if (row.value(QStringLiteral("Type")).toInt() == queryType)
            objects.insert(row.value(QStringLiteral("Id")).toLongLong(),
                           Object{name, row.value(QStringLiteral("Flags")).toLongLong() & 0xffffffffLL});
        else if (name == QLatin1String("MSysDb"))
            ansi92 = Ansi92QueryMode(row.value(QStringLiteral("LvProp")).toByteArray());
    });
    if (!objects.isEmpty()) {
        readSystemTable(QStringLiteral("MSysQueries"), [&](const QHash<QString, QVariant>& row) {
            SavedQueryRow part;
            part.attribute = row.value(QStringLiteral("Attribute")).toInt();
            part.name1 = row.value(QStringLiteral("Name1")).toString();
            part.name2 = row.value(QStringLiteral("Name2")).toString();
            part.expression = row.value(QStringLiteral("Expression")).toString();
            part.flag = row.value(QStringLiteral("Flag")).toInt();
            parts[row.value(QStringLiteral("ObjectId")).toLongLong()].append(part);
        });
    }
    QList<SavedQuery> queries;
    for (auto it = objects.cbegin(); it != objects.cend(); ++it) {
        QList<SavedQueryRow> rows = parts.value(it.key());
        std::stable_sort(rows.begin(), rows.end(), [](const SavedQueryRow& a, const SavedQueryRow& b) {
            return a.attribute < b.attribute;
        });
        SavedQuery q = RebuildSavedQuery(it->name, rows);
        q.hidden = IsHiddenQuery(it->name, it->flags);
        queries.append(q);
    }
    SetSavedQueries(queries, ansi92);
}

void AccessEngine::SetSavedQueries(const QList<SavedQuery>& queries, bool ansi92) {
    queriesRead_ = true;
    queries_ = queries;
    ansi92Database_ = ansi92;
    queryByName_.clear();
    resolved_.clear();
    for (qsizetype i = 0; i < queries_.size(); ++i)
        queryByName_.insert(queries_[i].name.toCaseFolded(), int(i));
}

QStringList AccessEngine::QueryNames() {
    loadSavedQueries();
    QStringList names;
    for (const SavedQuery& q : queries_)
        if (!q.hidden)
            names << q.name;
    std::stable_sort(names.begin(), names.end(), [](const QString& a, const QString& b) {
        return a.compare(b, Qt::CaseInsensitive) < 0;
    });
    return names;
}

const SavedQuery* AccessEngine::FindQuery(const QString& name) {
    loadSavedQueries();
    const auto it = queryByName_.constFind(name.toCaseFolded());
    return it == queryByName_.constEnd() ? nullptr : &queries_[*it];
}

bool AccessEngine::Ansi92Database() {
    loadSavedQueries();
    return ansi92Database_;
}

QString AccessEngine::prepareInputs(const QStringList& names, QStringList& uses, QStringList stack) {
    for (const QString& name : names) {
        if (FindTable(name)) {
            LoadTable(name);
            continue;
        }
        if (!FindQuery(name))
            throw Exception(QStringLiteral("The database has no table named \"%1\".").arg(name));
        const Resolved& r = resolve(name, stack);
        QStringList all = r.uses;
        all << FindQuery(name)->name;
        for (const QString& u : all)
            if (!uses.contains(u, Qt::CaseInsensitive))
                uses << u;
    }
    if (uses.isEmpty())
        return QString();
    QStringList ctes;
    for (const QString& u : uses)
        ctes << cteName(u) + QStringLiteral(" AS (") + resolved_[u.toCaseFolded()].sql + QLatin1Char(')');
    return QStringLiteral("WITH ") + ctes.join(QStringLiteral(", ")) + QLatin1Char(' ');
}

const AccessEngine::Resolved& AccessEngine::resolve(const QString& name, QStringList stack) {
    const QString key = name.toCaseFolded();
    const auto done = resolved_.constFind(key);
    if (done != resolved_.constEnd())
        return *done;
    const SavedQuery* q = FindQuery(name);
    if (stack.contains(q->name, Qt::CaseInsensitive)) {
        QStringList chain = stack.mid(stack.indexOf(q->name));
        chain << q->name;
        for (QString& c : chain)
            c = QLatin1Char('"') + c + QLatin1Char('"');
        throw Exception(QStringLiteral("The saved query \"%1\" cannot be run: it reads itself through %2.")
                            .arg(q->name, chain.join(QStringLiteral(" -> "))));
    }
    if (!ReturnsRows(q->kind)) {
        if (q->kind == SavedQueryKind::PassThrough)
            throw Exception(QStringLiteral("The saved query \"%1\" is a pass-through query for another "
                                           "server; it cannot be run here.")
                                .arg(q->name));
        throw Exception(ReadOnlyMessage);
    }
    const QString queryName = q->name;
    const QString text = q->sql;
    stack << queryName;
    JetSql::Options options;
    // Saved queries keep the wildcards of the mode the designer wrote them in.
    options.ansi89Wildcards = !Ansi92Database();
    options.namedParameters = true;
    for (;;) {
        JetSql::Translation t;
        try {
            t = JetSql::Translate(text, options);
        } catch (const JetSql::JetSqlError& e) {
            if (e.Kind() == JetSql::ErrorKind::ReadOnly)
                throw;
            throw Exception(
                QStringLiteral("The saved query \"%1\" cannot be run: %2").arg(queryName, e.Message()));
        }
        QStringList uses;
        const QString with = prepareInputs(t.tables, uses, stack);
        const QString probe =
            (with.isEmpty() ? QStringLiteral("WITH ") : with.chopped(1) + QStringLiteral(", ")) +
            cteName(queryName) + QStringLiteral(" AS (") + t.sql + QStringLiteral(") SELECT * FROM ") +
            cteName(queryName);
        const QByteArray sql = probe.toUtf8();
        sqlite3_stmt* stmt = nullptr;
        const int rc = sqlite3_prepare_v2(db_, sql.constData(), int(sql.size()), &stmt, nullptr);
        const QString message = QString::fromUtf8(sqlite3_errmsg(db_));
        sqlite3_finalize(stmt);
        if (rc != SQLITE_OK) {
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
        return *resolved_.insert(key, r);
    }
}

void AccessEngine::bindParameters(sqlite3_stmt* stmt, const QStringList& names,
                                  const QList<QPair<QString, QString>>& declared,
                                  const ParameterValues& values) {
    QHash<QString, QVariant> given; // folded name -> converted value, so each is asked for once
    const int count = sqlite3_bind_parameter_count(stmt);
    for (int i = 1; i <= count; ++i) {
        const char* marker = sqlite3_bind_parameter_name(stmt, i);
        QString name;
        if (marker && marker[0] == '?') {
            name = names.value(QByteArray(marker + 1).toInt() - 1);
        } else {
            const QString folded = JetSql::ParameterOfMarker(marker);
            for (const QString& n : names)
                if (n.toCaseFolded() == folded)
                    name = n;
            if (name.isEmpty())
                name = folded;
        }
        if (name.isEmpty())
            name = QStringLiteral("Parameter%1").arg(i);
        const QString key = name.toCaseFolded();
        if (!given.contains(key)) {
            QString type;
            for (const auto& d : declared)
                if (d.first.compare(name, Qt::CaseInsensitive) == 0)
                    type = d.second;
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
            sqlite3_bind_text16(stmt, i, JetSql::DateToText(dt).utf16(), -1, SQLITE_TRANSIENT);
            break;
        }
        case QMetaType::Bool:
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
            if (v.isNull())
                sqlite3_bind_null(stmt, i);
            else
                sqlite3_bind_text16(stmt, i, v.toString().utf16(), -1, SQLITE_TRANSIENT);
            break;
        }
    }
}
