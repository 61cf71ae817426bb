// AccessEngine: the saved queries and query mode read from the system tables (see AccessEngine.h).

#include "dataaccess/AccessEngine.h"
#include "dataaccess/MdbReaderClient.h"
#include "dataaccess/MdbReaderProtocol.h"
#include "platform/Exception.h"

#include <algorithm>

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

} // namespace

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
    resolver_->Clear();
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
