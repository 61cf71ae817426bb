#pragma once

#include "JetSqlAst.h"
#include "dataaccess/ValueType.h"

#include <QVariantList>

namespace JetSql {

class Catalog;

// Writes the SQLite text of a parsed statement. `catalog` may be null (see Translate); a crosstab
// without an IN list takes its headings from `pivotValues`.
// `extraTables` receives the hidden tables of multi-value and attachment fields the text reads.
// `columns`, when given, receives the output columns' types as far as they are known.
QString Emit(const Tree& tree, int sourceSize, Catalog* catalog, const QVariantList& pivotValues = {},
             QStringList* extraTables = nullptr, std::vector<ValueType>* columns = nullptr);

// The statement giving the distinct values of a crosstab's pivot, sorted as its columns are.
QString EmitPivotValues(const Tree& tree, Catalog* catalog);

} // namespace JetSql
