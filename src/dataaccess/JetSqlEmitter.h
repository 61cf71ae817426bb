#pragma once

#include "JetSql.h"
#include "JetSqlAst.h"

namespace JetSql {

// Writes the SQLite text of a parsed statement.
QString Emit(const Tree& tree, int sourceSize, const TableNameMap& tableNames = {});

} // namespace JetSql
