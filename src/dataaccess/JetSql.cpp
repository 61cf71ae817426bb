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

Translation Translate(const QString& accessSql, const TableNameMap& tableNames) {
    Tree tree;
    Parse(accessSql, tree);
    Translation result;
    result.sql = Emit(tree, int(accessSql.size()), tableNames);
    result.tables.reserve(qsizetype(tree.tables.size()));
    for (const QString& t : tree.tables)
        result.tables.append(t);
    for (const QString& p : tree.parameters)
        result.parameters.append(p);
    return result;
}

void RegisterFunctions(sqlite3* db) {
    // A misspelt column in double quotes must not quietly become a string.
    sqlite3_db_config(db, SQLITE_DBCONFIG_DQS_DML, 0, nullptr);
    RegisterAccessFunctions(db);
}

} // namespace JetSql
