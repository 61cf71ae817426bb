#pragma once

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

enum TatSQLFieldOption { foHiddenFromUser, foAlwaysInSelect, foCanOrderBy, foCanUseInCondition };

// A set of TatSQLFieldOption values, one bit per value.
class TatSQLFieldOptions {
public:
    constexpr TatSQLFieldOptions() = default;
    constexpr TatSQLFieldOptions(std::initializer_list<TatSQLFieldOption> options) {
        for (auto o : options)
            bits_ |= 1u << o;
    }
    static constexpr TatSQLFieldOptions FromBits(unsigned bits) {
        TatSQLFieldOptions o;
        o.bits_ = bits & 0xFu;
        return o;
    }
    constexpr bool Contains(TatSQLFieldOption o) const { return bits_ & (1u << o); }
    constexpr void Include(TatSQLFieldOption o) { bits_ |= 1u << o; }
    constexpr void Exclude(TatSQLFieldOption o) { bits_ &= ~(1u << o); }
    constexpr unsigned Bits() const { return bits_; }
    constexpr bool operator==(const TatSQLFieldOptions&) const = default;

private:
    unsigned bits_ = 0;
};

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
