#pragma once

#include <QString>
#include <QStringView>
#include <deque>
#include <vector>

namespace JetSql {

struct Query;

enum class ExprKind {
    Number, // text: the literal as written
    String, // text: contents, quote: the quote used
    Date,   // value: normalised 'yyyy-MM-dd HH:mm:ss'
    Null,
    Boolean,  // op: -1 or 0
    Column,   // qualifier (may be empty) and text; value: Value, FileName... of a complex field
    Param,    // op: 1-based number
    Negate,   // args[0]
    Not,      // args[0]
    Chain,    // args joined by ops, all of one precedence level (see BinaryOp)
    Compare,  // args[0] ops[0] args[1]
    Like,     // args[0] Like args[1], negated for Not Like; op 1 for ALike
    IsNull,   // negated for Is Not Null
    Between,  // args[0] Between args[1] And args[2]
    InList,   // args[0] In (args[1..])
    InQuery,  // args[0] In (query)
    Exists,   // query
    Subquery, // scalar (query)
    Call,     // text: function name as written, args; op: index into the function table
    CountStar,
};

// Binary operators. Those of one chain share a precedence level.
enum BinaryOp {
    OpPower,
    OpMul,
    OpDiv,
    OpIntDiv,
    OpMod,
    OpAdd,
    OpSub,
    OpConcat,
    OpAnd,
    OpOr,
    OpXor,
    OpEqv,
    OpImp,
    OpEq,
    OpNe,
    OpLt,
    OpGt,
    OpLe,
    OpGe,
};

struct Expr {
    ExprKind kind = ExprKind::Null;
    int pos = 0;
    int op = 0;
    bool negated = false;
    QChar quote;
    QStringView text;
    QStringView qualifier;
    QString value;
    std::vector<Expr*> args;
    std::vector<int> ops;
    Query* query = nullptr;
};

struct SelectItem {
    Expr* expr = nullptr;  // null for * and table.*
    QStringView starTable; // table of table.*
    bool star = false;
    QStringView alias;
};

struct OrderItem {
    Expr* expr = nullptr;
    bool descending = false;
};

enum class JoinType { Inner, Left, Right };

struct FromItem {
    enum Kind { Table, Subquery, Join } kind = Table;
    int pos = 0;
    QStringView name;
    QStringView alias;
    Query* query = nullptr;
    FromItem* left = nullptr;
    FromItem* right = nullptr;
    JoinType joinType = JoinType::Inner;
    Expr* on = nullptr;
};

struct Select {
    bool distinct = false;
    bool distinctRow = false;
    Expr* top = nullptr; // a Number
    bool topPercent = false;
    std::vector<SelectItem> items;
    std::vector<FromItem*> from;
    Expr* where = nullptr;
    std::vector<Expr*> groupBy;
    Expr* having = nullptr;
};

// One SELECT or several joined by UNION; an arm in parentheses is a query of its own.
struct Query {
    struct Arm {
        Select* select = nullptr;
        Query* nested = nullptr;
        bool all = false; // UNION ALL before this arm
    };
    std::vector<Arm> arms;
    std::vector<OrderItem> orderBy;
};

// TRANSFORM value SELECT ... PIVOT pivot [IN (headings)]
struct Crosstab {
    Expr* value = nullptr;
    Expr* pivot = nullptr;
    std::vector<Expr*> headings; // literals of the IN list, empty without one
};

// Owns every node of one statement; nodes point at each other and at the source text.
struct Tree {
    std::deque<Expr> exprs;
    std::deque<Select> selects;
    std::deque<Query> queries;
    std::deque<FromItem> fromItems;
    Query* root = nullptr;
    Crosstab* crosstab = nullptr;
    std::deque<Crosstab> crosstabs;
    std::vector<QString> parameters;
    std::vector<QString> tables;
    // PARAMETERS declarations: name and type as written.
    std::vector<std::pair<QString, QString>> declared;
    // Names no field answers to, read as parameters (as Access does for undeclared ones).
    std::vector<QString> undeclared;
    bool ansi89Wildcards = false;
    bool namedParameters = false;

    Expr* newExpr(ExprKind kind, int pos) {
        Expr& e = exprs.emplace_back();
        e.kind = kind;
        e.pos = pos;
        return &e;
    }
};

} // namespace JetSql
