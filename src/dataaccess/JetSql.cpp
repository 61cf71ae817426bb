#include "JetSql.h"

#include "JetSqlEmitter.h"
#include "JetSqlFunctions.h"
#include "JetSqlParser.h"

#include <sqlite3.h>

namespace JetSql {

QString ReadOnlyMessage() {
    return QStringLiteral(
        "Quillwort opens Access databases read-only; this statement would change data and was not run.");
}

QString ParameterMarker(const QString& name) {
    return QStringLiteral(":p") + QString::fromLatin1(name.toCaseFolded().toUtf8().toHex());
}

QString ParameterOfMarker(const char* marker) {
    if (!marker || marker[0] != ':' || marker[1] != 'p')
        return QString();
    return QString::fromUtf8(QByteArray::fromHex(QByteArray(marker + 2)));
}

Translation Translate(const QString& accessSql) {
    return Translate(accessSql, Options());
}

Translation Translate(const QString& accessSql, const Options& options) {
    Tree tree;
    tree.ansi89Wildcards = options.ansi89Wildcards;
    tree.namedParameters = options.namedParameters;
    for (const QString& name : options.undeclared)
        tree.undeclared.push_back(name);
    Parse(accessSql, tree);
    Translation result;
    result.sql = Emit(tree, int(accessSql.size()));
    result.tables.reserve(qsizetype(tree.tables.size()));
    for (const QString& t : tree.tables)
        result.tables.append(t);
    for (const QString& p : tree.parameters)
        result.parameters.append(p);
    for (const auto& d : tree.declared)
        result.declared.append(qMakePair(d.first, d.second));
    return result;
}

void RegisterFunctions(sqlite3* db) {
    // A misspelt column in double quotes must not quietly become a string.
    sqlite3_db_config(db, SQLITE_DBCONFIG_DQS_DML, 0, nullptr);
    RegisterAccessFunctions(db);
}

} // namespace JetSql
