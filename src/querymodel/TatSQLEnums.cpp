/*
 * Holds the text name of each query-model enumeration value, one list per enumeration, in
 * declaration order, so that a value's integer is its index in the list. Each list is a
 * function-local static, built once on first call and returned by reference, and the saved form
 * reads and writes these names.
 */
#include "querymodel/TatSQLEnums.h"

namespace atSQLNames {

const QStringList& SQLSyntax() {
    // Position is the enum value: ssCustom is 0 and ssFirebird is 11, so a name added here needs
    // its enumerator at the same place in TatSQLSyntax.
    static const QStringList names = {"ssCustom",    "ssBdeLocal",  "ssAccess",  "ssOracle",
                                      "ssInterbase", "ssMSSQL",     "ssDBISAM",  "ssMySQL",
                                      "ssNexus",     "ssAccessADO", "ssDBISAM4", "ssFirebird"};
    return names;
}
const QStringList& GroupFunction() {
    static const QStringList names = {"agfNone", "agfCount", "agfSum", "agfMax", "agfMin", "agfAvg"};
    return names;
}
const QStringList& SortType() {
    static const QStringList names = {"ortAscending", "ortDescending"};
    return names;
}
const QStringList& JoinSyntax() {
    static const QStringList names = {"alsFrom", "alsWhere"};
    return names;
}
const QStringList& FieldExprType() {
    static const QStringList names = {"etStandard", "etCustomExpr"};
    return names;
}
const QStringList& FieldOption() {
    static const QStringList names = {"foHiddenFromUser", "foAlwaysInSelect", "foCanOrderBy",
                                      "foCanUseInCondition"};
    return names;
}
const QStringList& LogicalOper() {
    static const QStringList names = {"lgAnd", "lgOr"};
    return names;
}
const QStringList& ConditionType() {
    static const QStringList names = {"ctValueCompare", "ctFieldCompare", "ctSubConditions", "ctCustomExpr",
                                      "ctParamCompare", "ctTrueExpr",     "ctFalseExpr"};
    return names;
}
const QStringList& JoinType() {
    static const QStringList names = {"altInnerJoin", "altLeftJoin", "altRightJoin"};
    return names;
}

} // namespace atSQLNames
