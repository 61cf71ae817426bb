#pragma once

#include "JetSqlAst.h"
#include "JetSqlLexer.h"

namespace JetSql {

// Deepest nesting of parentheses, subqueries and unary operators accepted; deeper text is
// refused with a clear error long before the stack is at risk.
inline constexpr int kMaxNesting = 200;

// Recursive-descent parser of one Access SELECT statement into `tree`. Throws JetSqlError.
void Parse(QStringView source, Tree& tree);

} // namespace JetSql
