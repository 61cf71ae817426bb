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

namespace {

// Access refuses more columns than this in one result.
constexpr int kMaxCrosstabColumns = 254;

} // namespace

QString ParameterMarker(const QString& name) {
    return QStringLiteral(":p") + QString::fromLatin1(name.toCaseFolded().toUtf8().toHex());
}

QString ParameterOfMarker(const char* marker) {
    if (!marker || marker[0] != ':' || marker[1] != 'p')
        return QString();
    return QString::fromUtf8(QByteArray::fromHex(QByteArray(marker + 2)));
}

Translation Translate(const QString& accessSql, Catalog* catalog) {
    return Translate(accessSql, Options(), catalog);
}

Translation Translate(const QString& accessSql, const Options& options, Catalog* catalog) {
    Tree tree;
    tree.ansi89Wildcards = options.ansi89Wildcards;
    tree.namedParameters = options.namedParameters;
    for (const QString& name : options.undeclared)
        tree.undeclared.push_back(name);
    Parse(accessSql, tree);
    Translation result;
    QVariantList headings;
    if (tree.crosstab && tree.crosstab->headings.empty()) {
        // The columns are the pivot's values: read them first.
        if (!catalog)
            throw JetSqlError(ErrorKind::Unsupported,
                              QStringLiteral("This crosstab query needs its column headings listed "
                                             "(PIVOT ... IN (...)) to be translated without a database."));
        if (!tree.parameters.empty())
            throw JetSqlError(ErrorKind::Unsupported,
                              QStringLiteral("A crosstab query with parameters needs its column headings "
                                             "listed (PIVOT ... IN (...))."));
        Translation pivot;
        pivot.sql = EmitPivotValues(tree, catalog);
        for (const QString& t : tree.tables)
            pivot.tables.append(t);
        headings = catalog->Values(pivot);
        if (headings.size() > kMaxCrosstabColumns)
            throw JetSqlError(ErrorKind::TooComplex,
                              QStringLiteral("Too many crosstab column headers (%1).").arg(headings.size()));
    }
    QStringList hidden;
    result.sql = Emit(tree, int(accessSql.size()), catalog, headings, &hidden, &result.columns);
    result.tables.reserve(qsizetype(tree.tables.size()));
    for (const QString& t : tree.tables)
        result.tables.append(t);
    result.tables.append(hidden);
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
