/*
 * Declares the query model's enumerations, each numbered implicitly from zero, and the functions
 * that return their value names in the same order. That numbering is relied on: names are looked
 * up by value, and kGroupFormats in TatSqlField.cpp is indexed by TatSQLGroupFunction.
 */
#pragma once

#include "platform/TEnumSet.h"
#include <QString>
#include <QStringList>
#include <initializer_list>

enum TatSQLSyntax {
    ssCustom,
    ssBdeLocal,
    ssAccess,
    ssOracle,
    ssInterbase,
    ssMSSQL,
    ssDBISAM,
    ssMySQL,
    ssNexus,
    ssAccessADO,
    ssDBISAM4,
    ssFirebird
};

enum TatSQLGroupFunction { agfNone, agfCount, agfSum, agfMax, agfMin, agfAvg };

enum TatSortType { ortAscending, ortDescending };

enum TatSQLJoinSyntax { alsFrom, alsWhere };

enum TatSQLFieldExprType { etStandard, etCustomExpr };

// foCanOrderBy and foCanUseInCondition are the options a new TatSqlField starts with.
enum TatSQLFieldOption { foHiddenFromUser, foAlwaysInSelect, foCanOrderBy, foCanUseInCondition };

// A set of TatSQLFieldOption values, one bit per value.
using TatSQLFieldOptions = TEnumSet<TatSQLFieldOption, 0xFu>;

// lgAnd is 0, the operator a new condition list starts with.
enum TatLogicalOper { lgAnd, lgOr };

enum TatConditionType {
    ctValueCompare,
    ctFieldCompare,
    ctSubConditions,
    ctCustomExpr,
    ctParamCompare,
    ctTrueExpr,
    ctFalseExpr
};

enum TatSQLJoinType { altInnerJoin, altLeftJoin, altRightJoin };

// Names of the enumeration values, in order, as the saved form writes them.
namespace atSQLNames {
const QStringList& SQLSyntax();
const QStringList& GroupFunction();
const QStringList& SortType();
const QStringList& JoinSyntax();
const QStringList& FieldExprType();
const QStringList& FieldOption();
const QStringList& LogicalOper();
const QStringList& ConditionType();
const QStringList& JoinType();
} // namespace atSQLNames
