#include "JetSqlEmitter.h"

#include "JetSql.h"
#include "JetSqlFunctions.h"

namespace JetSql {

namespace {

// SQLite caps the arguments of one call; longer & chains are split.
constexpr int kMaxConcatArgs = 100;
constexpr size_t kMaxArithPairs = 60;

bool isLogical(int op) {
    return op == OpAnd || op == OpOr || op == OpXor || op == OpEqv || op == OpImp;
}

// Expressions whose value is a truth value; Access shows them as -1/0, SQLite as 1/0.
bool isPredicate(const Expr* e) {
    switch (e->kind) {
    case ExprKind::Compare:
    case ExprKind::Like:
    case ExprKind::IsNull:
    case ExprKind::Between:
    case ExprKind::InList:
    case ExprKind::InQuery:
    case ExprKind::Exists:
    case ExprKind::Not:
        return true;
    case ExprKind::Chain:
        return isLogical(e->ops.front());
    case ExprKind::Call:
        return FunctionAt(e->op).form == CallForm::IsNull;
    default:
        return false;
    }
}

class Emitter {
public:
    Emitter(int sizeHint, const TableNameMap& tableNames) : tableNames_(tableNames) {
        out_.reserve(sizeHint + sizeHint / 2 + 64);
    }

    QString take() { return std::move(out_); }

    void query(const Query* q) {
        if (q->arms.size() == 1) {
            const Query::Arm& arm = q->arms.front();
            if (arm.select) {
                select(arm.select, &q->orderBy, false);
                return;
            }
            // ( SELECT ... ) ORDER BY ...
            if (q->orderBy.empty()) {
                query(arm.nested);
                return;
            }
        }
        bool first = true;
        for (const Query::Arm& arm : q->arms) {
            if (!first)
                out_ += arm.all ? QLatin1StringView(" UNION ALL ") : QLatin1StringView(" UNION ");
            first = false;
            if (arm.select && !arm.select->top) {
                select(arm.select, nullptr, false);
            } else {
                // An arm with its own TOP or parentheses becomes a subquery: compound SELECTs
                // take ORDER BY and LIMIT only at the end.
                out_ += QLatin1StringView("SELECT * FROM (");
                if (arm.select)
                    select(arm.select, nullptr, false);
                else
                    query(arm.nested);
                out_ += QLatin1Char(')');
            }
        }
        orderBy(q->orderBy, q->arms.size() > 1);
    }

private:
    QString out_;
    const TableNameMap& tableNames_;

    // A name that brackets cannot hold (it may contain ']').
    void quotedName(const QString& n) {
        out_ += QLatin1Char('"');
        out_ += QString(n).replace(QLatin1Char('"'), QLatin1String("\"\""));
        out_ += QLatin1Char('"');
    }

    void name(QStringView n) {
        out_ += QLatin1Char('[');
        out_ += n;
        out_ += QLatin1Char(']');
    }

    void select(const Select* s, const std::vector<OrderItem>* order, bool countOnly) {
        out_ += QLatin1StringView("SELECT ");
        if (s->distinct)
            out_ += QLatin1StringView("DISTINCT ");
        if (countOnly) {
            out_ += QLatin1Char('*');
        } else {
            int exprNumber = 1000;
            bool first = true;
            for (const SelectItem& item : s->items) {
                if (!first)
                    out_ += QLatin1StringView(", ");
                first = false;
                if (item.star) {
                    if (!item.starTable.isEmpty()) {
                        name(item.starTable);
                        out_ += QLatin1Char('.');
                    }
                    out_ += QLatin1Char('*');
                    continue;
                }
                value(item.expr);
                if (!item.alias.isEmpty()) {
                    out_ += QLatin1StringView(" AS ");
                    name(item.alias);
                } else if (item.expr->kind != ExprKind::Column) {
                    // Access's names for unnamed expressions; SQLite would show our text.
                    out_ += QLatin1StringView(" AS [Expr");
                    out_ += QString::number(exprNumber++);
                    out_ += QLatin1Char(']');
                }
            }
        }
        if (!s->from.empty()) {
            out_ += QLatin1StringView(" FROM ");
            bool first = true;
            for (const FromItem* f : s->from) {
                if (!first)
                    out_ += QLatin1StringView(", ");
                first = false;
                fromItem(f, false);
            }
        }
        if (s->where) {
            out_ += QLatin1StringView(" WHERE ");
            predicate(s->where);
        }
        if (!s->groupBy.empty()) {
            out_ += QLatin1StringView(" GROUP BY ");
            bool first = true;
            for (const Expr* e : s->groupBy) {
                if (!first)
                    out_ += QLatin1StringView(", ");
                first = false;
                sortKey(e, false);
            }
        }
        if (s->having) {
            out_ += QLatin1StringView(" HAVING ");
            predicate(s->having);
        }
        if (countOnly)
            return;
        if (order)
            orderBy(*order, false);
        if (s->top) {
            out_ += QLatin1StringView(" LIMIT ");
            if (s->topPercent) {
                out_ += QLatin1StringView("(SELECT jet_top_percent(count(*), ");
                value(s->top);
                out_ += QLatin1StringView(") FROM (");
                select(s, nullptr, true);
                out_ += QLatin1StringView("))");
            } else {
                value(s->top);
            }
        }
    }

    void orderBy(const std::vector<OrderItem>& items, bool compound) {
        if (items.empty())
            return;
        out_ += QLatin1StringView(" ORDER BY ");
        bool first = true;
        for (const OrderItem& item : items) {
            if (!first)
                out_ += QLatin1StringView(", ");
            first = false;
            sortKey(item.expr, compound);
            if (item.descending)
                out_ += QLatin1StringView(" DESC");
        }
    }

    // Columns sort by their own collation; other text must be told to ignore case.
    void sortKey(const Expr* e, bool compound) {
        if (e->kind == ExprKind::Column) {
            // A compound SELECT sorts by result column names only.
            if (compound)
                name(e->text);
            else
                value(e);
        } else if (e->kind == ExprKind::Number) {
            value(e);
        } else {
            value(e);
            collate();
        }
    }

    void collate() {
        out_ += QLatin1StringView(" COLLATE ");
        out_ += QLatin1StringView(kTextCollation);
    }

    void fromItem(const FromItem* f, bool nestedRight) {
        switch (f->kind) {
        case FromItem::Table: {
            const QString internal = tableNames_ ? tableNames_(f->name.toString()) : QString();
            if (internal.isEmpty()) {
                name(f->name);
                break;
            }
            // Stored under another name; the statement goes on calling it by its own.
            quotedName(internal);
            if (f->alias.isEmpty()) {
                out_ += QLatin1StringView(" AS ");
                quotedName(f->name.toString());
            }
            break;
        }
        case FromItem::Subquery:
            out_ += QLatin1Char('(');
            query(f->query);
            out_ += QLatin1Char(')');
            break;
        case FromItem::Join:
            if (nestedRight)
                out_ += QLatin1Char('(');
            fromItem(f->left, false);
            switch (f->joinType) {
            case JoinType::Inner:
                out_ += QLatin1StringView(" INNER JOIN ");
                break;
            case JoinType::Left:
                out_ += QLatin1StringView(" LEFT JOIN ");
                break;
            case JoinType::Right:
                out_ += QLatin1StringView(" RIGHT JOIN ");
                break;
            }
            fromItem(f->right, true);
            out_ += QLatin1StringView(" ON ");
            predicate(f->on);
            if (nestedRight)
                out_ += QLatin1Char(')');
            return;
        }
        if (!f->alias.isEmpty()) {
            out_ += QLatin1StringView(" AS ");
            name(f->alias);
        }
    }

    // ---- expressions ----

    // As a truth value (WHERE, ON, IIf conditions, operands of And/Or/Not).
    void predicate(const Expr* e) {
        if (!isPredicate(e)) {
            value(e);
            return;
        }
        switch (e->kind) {
        case ExprKind::Compare: {
            static const char* const ops[] = {" = ", " <> ", " < ", " > ", " <= ", " >= "};
            out_ += QLatin1Char('(');
            value(e->args[0]);
            out_ += QLatin1StringView(ops[e->op - OpEq]);
            value(e->args[1]);
            if (needsCollation(e->args[0], e->args[1]))
                collate();
            out_ += QLatin1Char(')');
            break;
        }
        case ExprKind::Like:
            out_ += e->negated ? QLatin1StringView("(NOT jet_like(") : QLatin1StringView("(jet_like(");
            value(e->args[0]);
            out_ += QLatin1StringView(", ");
            value(e->args[1]);
            out_ += QLatin1StringView("))");
            break;
        case ExprKind::IsNull:
            out_ += QLatin1Char('(');
            value(e->args[0]);
            out_ += e->negated ? QLatin1StringView(" IS NOT NULL)") : QLatin1StringView(" IS NULL)");
            break;
        case ExprKind::Between:
            out_ += QLatin1Char('(');
            value(e->args[0]);
            if (e->args[0]->kind != ExprKind::Column)
                collate();
            out_ += e->negated ? QLatin1StringView(" NOT BETWEEN ") : QLatin1StringView(" BETWEEN ");
            value(e->args[1]);
            out_ += QLatin1StringView(" AND ");
            value(e->args[2]);
            out_ += QLatin1Char(')');
            break;
        case ExprKind::InList:
            out_ += QLatin1Char('(');
            value(e->args[0]);
            if (e->args[0]->kind != ExprKind::Column)
                collate();
            out_ += e->negated ? QLatin1StringView(" NOT IN (") : QLatin1StringView(" IN (");
            for (size_t i = 1; i < e->args.size(); ++i) {
                if (i > 1)
                    out_ += QLatin1StringView(", ");
                value(e->args[i]);
            }
            out_ += QLatin1StringView("))");
            break;
        case ExprKind::InQuery:
            out_ += QLatin1Char('(');
            value(e->args[0]);
            out_ += e->negated ? QLatin1StringView(" NOT IN (") : QLatin1StringView(" IN (");
            query(e->query);
            out_ += QLatin1StringView("))");
            break;
        case ExprKind::Exists:
            out_ += QLatin1StringView("EXISTS (");
            query(e->query);
            out_ += QLatin1Char(')');
            break;
        case ExprKind::Not:
            out_ += QLatin1StringView("(NOT ");
            predicate(e->args[0]);
            out_ += QLatin1Char(')');
            break;
        case ExprKind::Chain:
            logicalChain(e);
            break;
        case ExprKind::Call:
            out_ += QLatin1Char('(');
            value(e->args[0]);
            out_ += QLatin1StringView(" IS NULL)");
            break;
        default:
            value(e);
        }
    }

    static bool needsCollation(const Expr* a, const Expr* b) {
        return a->kind != ExprKind::Column && b->kind != ExprKind::Column;
    }

    void logicalChain(const Expr* e) {
        const int op = e->ops.front();
        const size_t n = e->args.size();
        if (op == OpAnd || op == OpOr) {
            out_ += QLatin1Char('(');
            for (size_t i = 0; i < n; ++i) {
                if (i)
                    out_ += op == OpAnd ? QLatin1StringView(" AND ") : QLatin1StringView(" OR ");
                predicate(e->args[i]);
            }
            out_ += QLatin1Char(')');
            return;
        }
        // Left to right: ((a Xor b) Xor c). Openings first, so long chains stay linear.
        QLatin1StringView open, mid, close;
        if (op == OpImp) {
            open = QLatin1StringView("(NOT (");
            mid = QLatin1StringView(") OR (");
            close = QLatin1StringView("))");
        } else if (op == OpXor) {
            open = QLatin1StringView("(((");
            mid = QLatin1StringView(") <> 0) <> ((");
            close = QLatin1StringView(") <> 0))");
        } else {
            open = QLatin1StringView("(((");
            mid = QLatin1StringView(") <> 0) = ((");
            close = QLatin1StringView(") <> 0))");
        }
        for (size_t i = 1; i < n; ++i)
            out_ += open;
        predicate(e->args[0]);
        for (size_t i = 1; i < n; ++i) {
            out_ += mid;
            predicate(e->args[i]);
            out_ += close;
        }
    }

    void stringLiteral(QStringView text, QChar quote) {
        out_ += QLatin1Char('\'');
        if (quote == QLatin1Char('\'')) {
            out_ += text; // doubled quotes stay doubled
        } else {
            for (qsizetype i = 0; i < text.size(); ++i) {
                const QChar c = text[i];
                if (c == QLatin1Char('"')) {
                    ++i; // "" stands for one "
                    out_ += c;
                } else if (c == QLatin1Char('\'')) {
                    out_ += QLatin1StringView("''");
                } else {
                    out_ += c;
                }
            }
        }
        out_ += QLatin1Char('\'');
    }

    void number(QStringView text) {
        if (text.size() > 2 && text[0] == QLatin1Char('&')) {
            bool ok = false;
            const qulonglong v = text.mid(2).toULongLong(&ok, 16);
            out_ += ok ? QString::number(v) : QStringLiteral("0");
            return;
        }
        if (text.startsWith(QLatin1Char('.')))
            out_ += QLatin1Char('0');
        out_ += text;
        if (text.endsWith(QLatin1Char('.')))
            out_ += QLatin1Char('0');
    }

    // As a value, where Access's truth values are -1 and 0.
    void value(const Expr* e) {
        if (isPredicate(e)) {
            out_ += QLatin1StringView("(-");
            predicate(e);
            out_ += QLatin1Char(')');
            return;
        }
        switch (e->kind) {
        case ExprKind::Number:
            number(e->text);
            break;
        case ExprKind::String:
            stringLiteral(e->text, e->quote);
            break;
        case ExprKind::Date:
            out_ += QLatin1Char('\'');
            out_ += e->value;
            out_ += QLatin1Char('\'');
            break;
        case ExprKind::Null:
            out_ += QLatin1StringView("NULL");
            break;
        case ExprKind::Boolean:
            out_ += e->op ? QLatin1StringView("-1") : QLatin1StringView("0");
            break;
        case ExprKind::Column:
            if (!e->qualifier.isEmpty()) {
                name(e->qualifier);
                out_ += QLatin1Char('.');
            }
            name(e->text);
            break;
        case ExprKind::Param:
            out_ += QLatin1Char('?');
            out_ += QString::number(e->op);
            break;
        case ExprKind::Negate:
            out_ += QLatin1StringView("(-");
            value(e->args[0]);
            out_ += QLatin1Char(')');
            break;
        case ExprKind::Chain:
            arithmeticChain(e);
            break;
        case ExprKind::Subquery:
            out_ += QLatin1Char('(');
            query(e->query);
            out_ += QLatin1Char(')');
            break;
        case ExprKind::CountStar:
            out_ += QLatin1StringView("count(*)");
            break;
        case ExprKind::Call:
            call(e);
            break;
        default:
            predicate(e);
        }
    }

    void arithmeticChain(const Expr* e) {
        const size_t n = e->args.size();
        if (e->ops.front() == OpConcat) {
            // & treats Null as empty text: one variadic call per group of operands.
            const size_t groups = n <= size_t(kMaxConcatArgs) ? 1 : 1 + (n - 2) / (kMaxConcatArgs - 1);
            for (size_t g = 0; g < groups; ++g)
                out_ += QLatin1StringView("jet_concat(");
            value(e->args[0]);
            for (size_t i = 1; i < n; ++i) {
                out_ += QLatin1StringView(", ");
                value(e->args[i]);
                if (i % (kMaxConcatArgs - 1) == 0 || i == n - 1)
                    out_ += QLatin1Char(')');
            }
            return;
        }
        bool onlyProducts = true;
        for (int op : e->ops)
            onlyProducts = onlyProducts && op == OpMul;
        if (onlyProducts) {
            out_ += QLatin1Char('(');
            for (size_t i = 0; i < n; ++i) {
                if (i)
                    out_ += QLatin1StringView(" * ");
                value(e->args[i]);
            }
            out_ += QLatin1Char(')');
            return;
        }
        // jet_arith(a, op, b, op, c, ...) keeps Access's rules for + - / \ Mod ^ (text, dates,
        // Null, division by zero) and does not nest however long the chain.
        const size_t pairs = n - 1;
        const size_t groups = (pairs + kMaxArithPairs - 1) / kMaxArithPairs;
        for (size_t g = 0; g < groups; ++g)
            out_ += QLatin1StringView("jet_arith(");
        value(e->args[0]);
        for (size_t i = 1; i < n; ++i) {
            out_ += QLatin1StringView(", ");
            out_ += QString::number(e->ops[i - 1]);
            out_ += QLatin1StringView(", ");
            value(e->args[i]);
            if (i % kMaxArithPairs == 0 || i == n - 1)
                out_ += QLatin1Char(')');
        }
    }

    void call(const Expr* e) {
        const FunctionInfo& f = FunctionAt(e->op);
        const auto& a = e->args;
        switch (f.form) {
        case CallForm::IIf:
            out_ += QLatin1StringView("CASE WHEN ");
            predicate(a[0]);
            out_ += QLatin1StringView(" THEN ");
            value(a[1]);
            out_ += QLatin1StringView(" ELSE ");
            value(a[2]);
            out_ += QLatin1StringView(" END");
            return;
        case CallForm::Nz:
            out_ += QLatin1StringView("coalesce(");
            value(a[0]);
            out_ += QLatin1StringView(", ");
            if (a.size() > 1)
                value(a[1]);
            else
                out_ += QLatin1StringView("''");
            out_ += QLatin1Char(')');
            return;
        case CallForm::Switch:
            out_ += QLatin1StringView("CASE");
            for (size_t i = 0; i + 1 < a.size(); i += 2) {
                out_ += QLatin1StringView(" WHEN ");
                predicate(a[i]);
                out_ += QLatin1StringView(" THEN ");
                value(a[i + 1]);
            }
            out_ += QLatin1StringView(" END");
            return;
        case CallForm::Choose:
            out_ += QLatin1StringView("CASE jet_round(");
            value(a[0]);
            out_ += QLatin1Char(')');
            for (size_t i = 1; i < a.size(); ++i) {
                out_ += QLatin1StringView(" WHEN ");
                out_ += QString::number(i);
                out_ += QLatin1StringView(" THEN ");
                value(a[i]);
            }
            out_ += QLatin1StringView(" END");
            return;
        case CallForm::Identity:
            out_ += QLatin1Char('(');
            value(a[0]);
            out_ += QLatin1Char(')');
            return;
        case CallForm::IsNull:
            predicate(e);
            return;
        case CallForm::Registered:
        case CallForm::Builtin:
            break;
        }
        out_ += QLatin1StringView(f.sqlName);
        out_ += QLatin1Char('(');
        for (size_t i = 0; i < a.size(); ++i) {
            if (i)
                out_ += QLatin1StringView(", ");
            value(a[i]);
        }
        out_ += QLatin1Char(')');
    }
};

} // namespace

QString Emit(const Tree& tree, int sourceSize, const TableNameMap& tableNames) {
    Emitter emitter(sourceSize, tableNames);
    emitter.query(tree.root);
    return emitter.take();
}

} // namespace JetSql
