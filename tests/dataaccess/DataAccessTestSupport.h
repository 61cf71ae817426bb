#pragma once

#include "common/Fixtures.h"
#include "dataaccess/TADOConnection.h"
#include "dataaccess/TADOQuery.h"

#include <QStringList>
#include <memory>
#include <ostream>

namespace qwtest {

// The fixture's path, or empty (with a failure under CI) when it is missing.
inline QString requireFixture(const char* name) {
    const QString path = fixturePath(QString::fromUtf8(name));
    if (QFileInfo::exists(path))
        return path;
    if (underCi())
        ADD_FAILURE() << "missing fixture " << name;
    return QString();
}

inline QString connectionStringFor(const QString& file) {
    return QStringLiteral("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=") + file +
           QStringLiteral(";Persist Security Info=False");
}

inline std::unique_ptr<TADOConnection> connectTo(const QString& file) {
    auto connection = std::make_unique<TADOConnection>();
    connection->SetConnectionString(connectionStringFor(file));
    connection->Open();
    return connection;
}

// Every row of an open query as text, fields separated by '|'.
inline QStringList allRows(TADOQuery& query) {
    QStringList rows;
    for (; !query.Eof(); query.Next()) {
        QStringList fields;
        for (int i = 0; i < query.FieldCount(); ++i)
            fields << query.Fields(i)->AsString();
        rows << fields.join(QLatin1Char('|'));
    }
    return rows;
}

inline QStringList queryRows(TADOConnection& connection, const QString& sql) {
    TADOQuery query;
    query.SetConnection(&connection);
    query.SetSQLText(sql);
    query.Open();
    return allRows(query);
}

} // namespace qwtest
