// Access SQL into the query model, through the engine's Access SQL parser.
#include "parser/TatAccessSqlImport.h"

#include "dataaccess/JetSql.h"
#include "dataaccess/JetSqlAst.h"
#include "dataaccess/JetSqlFunctions.h"
#include "dataaccess/JetSqlParser.h"
#include "dataaccess/JetSqlValues.h"
#include "querymodel/TatMetaSQL.h"

#include <QDateTime>
#include <QStringList>

using namespace JetSql;

namespace {

// Binding strength of an expression as the parser reads it, loosest first; a sub-expression that
// binds no tighter than its place needs is written in parentheses.
enum Level {
    lvImp,
    lvEqv,
    lvXor,
    lvOr,
    lvAnd,
    lvNot,
    lvCompare,
    lvConcat,
    lvAdd,
    // Mod, integer division and multiplication sit on separate levels in this order, so in a Mod b
    // * c the Mul argument ranks above the Mod chain and prints without parentheses.
    lvMod,
    lvIntDiv,
    lvMul,
    lvNegate,
    lvPower,
    lvPrimary
};

// The match ignores case; a name found here is bracketed by nameText even when it is a valid
// identifier.
bool isReservedWord(const QString& word) {
    static const QStringList words{
        "SELECT", "FROM",  "WHERE",    "GROUP",       "BY",         "HAVING",  "ORDER", "UNION",
        "AND",    "OR",    "NOT",      "XOR",         "EQV",        "IMP",     "MOD",   "LIKE",
        "IS",     "IN",    "BETWEEN",  "AS",          "ON",         "JOIN",    "INNER", "LEFT",
        "RIGHT",  "OUTER", "DISTINCT", "DISTINCTROW", "TOP",        "PERCENT", "ALL",   "INTO",
        "EXISTS", "ASC",   "DESC",     "NULL",        "TRANSFORM",  "PIVOT",   "ALIKE", "TRUE",
        "FALSE",  "YES",   "NO",       "OFF",         "PARAMETERS", "WITH"};
    return words.contains(word, Qt::CaseInsensitive);
}

// A name as Access writes it: bare when it is a plain identifier, else in brackets.
QString nameText(QStringView name) {
    const QString text = name.toString();
    // Example: Customers stays bare, while Order (reserved) and Unit Price (not an identifier)
    // become [Order] and [Unit Price].
    if (IsValidSqlIdentifier(text) && !isReservedWord(text))
        return text;
    return u'[' + text + u']';
}

// Parameter names keep the parts of [Forms]![Orders]![OrderID] joined by "!".
QString parameterText(const QString& name) {
    // Each part is bracketed on its own: Forms!Orders!OrderID gives [Forms]![Orders]![OrderID],
    // and a name without ! gives one bracketed part.
    QStringList parts = name.split(u'!');
    for (QString& p : parts)
        p = u'[' + p + u']';
    return parts.join(u'!');
}

// Turns the parsed tree back into Access SQL text, adding parentheses only where binding levels
// require them. The source text shows how each parameter was written, and the tree supplies
// parameter names. Both are held by reference and must outlive the printer.
class Printer {
public:
    Printer(QStringView source, const Tree& tree) : src_(source), tree_(tree) {}

    static int level(const Expr* e) {
        switch (e->kind) {
        case ExprKind::Chain:
            // A chain takes its level from its first operator, and an empty chain counts as And.
            // Comparison operators in a chain fall to lvCompare.
            switch (e->ops.empty() ? OpAnd : e->ops.front()) {
            case OpImp:
                return lvImp;
            case OpEqv:
                return lvEqv;
            case OpXor:
                return lvXor;
            case OpOr:
                return lvOr;
            case OpAnd:
                return lvAnd;
            case OpConcat:
                return lvConcat;
            case OpAdd:
            case OpSub:
                return lvAdd;
            case OpMod:
                return lvMod;
            case OpIntDiv:
                return lvIntDiv;
            case OpMul:
            case OpDiv:
                return lvMul;
            case OpPower:
                return lvPower;
            default:
                return lvCompare;
            }
        case ExprKind::Not:
            return lvNot;
        case ExprKind::Compare:
        case ExprKind::Like:
        case ExprKind::IsNull:
        case ExprKind::Between:
        case ExprKind::InList:
        case ExprKind::InQuery:
            return lvCompare;
        case ExprKind::Negate:
            return lvNegate;
        default:
            return lvPrimary;
        }
    }

    // E's text, in parentheses unless it binds tighter than LOOSEST.
    QString wrapped(const Expr* e, int loosest) {
        const QString text = expr(e);
        // Example: inside an Add chain (own lvAdd), a Mul argument (lvMul) prints bare. A nested
        // Add argument is equal in level and gets parentheses, so a - (b - c) keeps its grouping.
        return level(e) <= loosest ? u'(' + text + u')' : text;
    }

    static QString opText(int op) {
        static const char* const texts[] = {"^",   "*",   "/",   "\\", "Mod", "+", "-", "&",  "And", "Or",
                                            "Xor", "Eqv", "Imp", "=",  "<>",  "<", ">", "<=", ">="};
        // The table is indexed directly by the operator code, so its order must follow the
        // operator enumeration, and callers must pass an op within its 19 entries.
        return QString::fromLatin1(texts[op]);
    }

    QString expr(const Expr* e) {
        switch (e->kind) {
        case ExprKind::Number:
            return e->text.toString();
        case ExprKind::String:
            // The quote character the source used is put back around the parsed text.
            return e->quote + e->text.toString() + e->quote;
        case ExprKind::Date:
            return dateText(e->value);
        case ExprKind::Null:
            return QStringLiteral("Null");
        case ExprKind::Boolean:
            return e->op ? QStringLiteral("True") : QStringLiteral("False");
        case ExprKind::Column:
            return columnText(e);
        case ExprKind::Param: {
            // Parameter ops are 1-based indexes into the tree's parameter names. The source
            // character at the parameter's position shows how it was written: :name, a bare ?, or
            // otherwise the bracketed form.
            const QString name = tree_.parameters[size_t(e->op - 1)];
            const QChar first = e->pos < src_.size() ? src_[e->pos] : QChar();
            if (first == u':')
                return u':' + name;
            if (first == u'?')
                return QStringLiteral("?");
            return parameterText(name);
        }
        case ExprKind::Negate:
            // The operand gets parentheses when it binds no tighter than multiplication, as in -(a
            // * b); -a ^ b stays bare because power ranks above negation.
            return u'-' + wrapped(e->args[0], lvNegate - 1);
        case ExprKind::Not:
            // The operand is wrapped when it is And or looser, so Not (a And b) keeps its
            // parentheses while Not a = b prints bare.
            return QStringLiteral("Not ") + wrapped(e->args[0], lvNot - 1);
        case ExprKind::Chain: {
            const int own = level(e);
            QString out;
            for (size_t i = 0; i < e->args.size(); ++i) {
                if (i > 0)
                    out += u' ' + opText(e->ops[i - 1]) + u' ';
                out += own == lvPower ? wrapped(e->args[i], lvPower) : wrapped(e->args[i], own);
            }
            return out;
        }
        case ExprKind::Compare:
            // Both sides are wrapped when they are comparisons or looser, so a comparison of
            // comparisons keeps its grouping.
            return wrapped(e->args[0], lvCompare) + u' ' + opText(e->op) + u' ' +
                   wrapped(e->args[1], lvCompare);
        case ExprKind::Like:
            return wrapped(e->args[0], lvCompare) + (e->negated ? QStringLiteral(" Not") : QString()) +
                   (e->op == 1 ? QStringLiteral(" ALike ") : QStringLiteral(" Like ")) +
                   wrapped(e->args[1], lvCompare);
        case ExprKind::IsNull:
            return wrapped(e->args[0], lvCompare) +
                   (e->negated ? QStringLiteral(" Is Not Null") : QStringLiteral(" Is Null"));
        case ExprKind::Between:
            return wrapped(e->args[0], lvCompare) + (e->negated ? QStringLiteral(" Not") : QString()) +
                   QStringLiteral(" Between ") + wrapped(e->args[1], lvCompare) + QStringLiteral(" And ") +
                   wrapped(e->args[2], lvCompare);
        case ExprKind::InList: {
            QStringList items;
            // args[0] is the tested value and the rest are the list items; items print without
            // wrapping because commas separate them.
            for (size_t i = 1; i < e->args.size(); ++i)
                items << expr(e->args[i]);
            return wrapped(e->args[0], lvCompare) +
                   (e->negated ? QStringLiteral(" Not In (") : QStringLiteral(" In (")) +
                   items.join(QStringLiteral(", ")) + u')';
        }
        case ExprKind::InQuery:
            return wrapped(e->args[0], lvCompare) +
                   (e->negated ? QStringLiteral(" Not In (") : QStringLiteral(" In (")) + query(e->query) +
                   u')';
        case ExprKind::Exists:
            return QStringLiteral("Exists (") + query(e->query) + u')';
        case ExprKind::Subquery:
            return u'(' + query(e->query) + u')';
        case ExprKind::Call: {
            QStringList args;
            for (const Expr* a : e->args)
                args << expr(a);
            return e->text.toString() + u'(' + args.join(QStringLiteral(", ")) + u')';
        }
        case ExprKind::CountStar:
            return e->text.toString() + QStringLiteral("(*)");
        }
        return QString();
    }

    QString columnText(const Expr* e) const {
        QString out;
        // Qualifier and name are bracketed as needed; a non-empty value part is appended,
        // unbracketed, as a third dotted part.
        if (!e->qualifier.isEmpty())
            out = nameText(e->qualifier) + u'.';
        out += nameText(e->text);
        if (!e->value.isEmpty())
            out += u'.' + e->value;
        return out;
    }

    static QString dateText(const QString& stored) {
        // Dates arrive stored as yyyy-MM-dd HH:mm:ss; text that does not parse in that form is put
        // between # marks as it stands.
        const QDateTime dt = QDateTime::fromString(stored, QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        if (!dt.isValid())
            return u'#' + stored + u'#';
        QString out = dt.date().toString(QStringLiteral("M/d/yyyy"));
        // Midnight prints as the date alone, so a stored yyyy-MM-dd 00:00:00 gives #M/d/yyyy#.
        if (dt.time() != QTime(0, 0))
            out += u' ' + dt.time().toString(QStringLiteral("H:mm:ss"));
        // A non-midnight time on 1899-12-30, the day Access uses as date zero, is a time-only
        // value and prints as #H:mm:ss# alone.
        if (dt.date() == QDate(1899, 12, 30) && dt.time() != QTime(0, 0))
            out = dt.time().toString(QStringLiteral("H:mm:ss"));
        return u'#' + out + u'#';
    }

    QString fromItem(const FromItem* f) {
        switch (f->kind) {
        case FromItem::Table:
            // A table or derived table gets AS before its alias, both bracketed as needed.
            return nameText(f->name) +
                   (f->alias.isEmpty() ? QString() : QStringLiteral(" AS ") + nameText(f->alias));
        case FromItem::Subquery:
            return u'(' + query(f->query) + u')' +
                   (f->alias.isEmpty() ? QString() : QStringLiteral(" AS ") + nameText(f->alias));
        case FromItem::Join: {
            // A join nested on either side is parenthesized, so (A INNER JOIN B ON ...) LEFT JOIN
            // C ON ... keeps the statement's nesting.
            auto side = [this](const FromItem* s) {
                return s->kind == FromItem::Join ? u'(' + fromItem(s) + u')' : fromItem(s);
            };
            // Any join type other than Left or Right prints as INNER JOIN.
            const char* keyword = f->joinType == JoinType::Left    ? " LEFT JOIN "
                                  : f->joinType == JoinType::Right ? " RIGHT JOIN "
                                                                   : " INNER JOIN ";
            return side(f->left) + QLatin1String(keyword) + side(f->right) + QStringLiteral(" ON ") +
                   expr(f->on);
        }
        }
        return QString();
    }

    QString select(const Select* s) {
        QString out = QStringLiteral("SELECT");
        // DISTINCT wins when both flags are set.
        if (s->distinct)
            out += QLatin1String(" DISTINCT");
        else if (s->distinctRow)
            out += QLatin1String(" DISTINCTROW");
        if (s->top)
            out += QLatin1String(" TOP ") + s->top->text.toString() +
                   (s->topPercent ? QLatin1String(" PERCENT") : QLatin1String(""));
        QStringList items;
        for (const SelectItem& item : s->items) {
            if (item.star)
                items << (item.starTable.isEmpty() ? QStringLiteral("*")
                                                   : nameText(item.starTable) + QStringLiteral(".*"));
            else
                items << expr(item.expr) + (item.alias.isEmpty()
                                                ? QString()
                                                : QStringLiteral(" AS ") + nameText(item.alias));
        }
        out += u' ' + items.join(QStringLiteral(", "));
        if (!s->from.empty()) {
            QStringList from;
            for (const FromItem* f : s->from)
                from << fromItem(f);
            out += QStringLiteral(" FROM ") + from.join(QStringLiteral(", "));
        }
        if (s->where)
            out += QStringLiteral(" WHERE ") + expr(s->where);
        if (!s->groupBy.empty()) {
            QStringList group;
            for (const Expr* g : s->groupBy)
                group << expr(g);
            out += QStringLiteral(" GROUP BY ") + group.join(QStringLiteral(", "));
        }
        if (s->having)
            out += QStringLiteral(" HAVING ") + expr(s->having);
        return out;
    }

    // ORDER BY belongs to the whole query and follows every UNION arm; an arm without its own
    // SELECT is a nested query printed in parentheses.
    QString query(const Query* q) {
        QString out;
        for (size_t i = 0; i < q->arms.size(); ++i) {
            const Query::Arm& arm = q->arms[i];
            if (i > 0)
                out += arm.all ? QStringLiteral(" UNION ALL ") : QStringLiteral(" UNION ");
            out += arm.select ? select(arm.select) : u'(' + query(arm.nested) + u')';
        }
        if (!q->orderBy.empty()) {
            QStringList order;
            for (const OrderItem& o : q->orderBy)
                order << expr(o.expr) + (o.descending ? QStringLiteral(" DESC") : QString());
            out += QStringLiteral(" ORDER BY ") + order.join(QStringLiteral(", "));
        }
        return out;
    }

private:
    QStringView src_;
    const Tree& tree_;
};

bool sameText(QStringView a, QStringView b) {
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

bool plainColumn(const Expr* e) {
    return e->kind == ExprKind::Column && e->value.isEmpty();
}

// Only CountStar, or a one-argument call named Count, Sum, Max, Min or Avg (case ignored), is an
// aggregate; Sum(a, b) or any other name gives agfNone.
TatSQLGroupFunction groupFunctionOf(const Expr* call) {
    if (call->kind == ExprKind::CountStar)
        return agfCount;
    if (call->kind != ExprKind::Call || call->args.size() != 1)
        return agfNone;
    static const std::pair<const char*, TatSQLGroupFunction> functions[] = {
        {"Count", agfCount}, {"Sum", agfSum}, {"Max", agfMax}, {"Min", agfMin}, {"Avg", agfAvg}};
    for (const auto& f : functions)
        if (call->text.compare(QLatin1String(f.first), Qt::CaseInsensitive) == 0)
            return f.second;
    return agfNone;
}

// Fills a TatMetaSQL from one SELECT. It parses, refuses what the builder cannot show, then adds
// tables, fields, joins, conditions, grouping and ordering in that order. Later steps look up
// fields made by earlier ones and add hidden fields of their own, so the order matters. tree_ and
// printer_ point at locals of Run and are valid only while it runs.
class Importer {
public:
    Importer(const QString& statement, TatMetaSQL& model,
             const std::function<QStringList(const QString&)>& fieldsOf)
        : statement_(statement), m_(model), fieldsOf_(fieldsOf) {}

    void Run() {
        Tree tree;
        try {
            // Parser errors are rethrown as the platform Exception, carrying the parser's message.
            Parse(statement_, tree);
        } catch (const JetSqlError& e) {
            throw Exception(e.Message());
        }
        tree_ = &tree;
        Printer printer(statement_, tree);
        printer_ = &printer;
        // Each refusal throws before the model is written, so a refused statement leaves nothing
        // half-built.
        if (tree.crosstab)
            refuse(QStringLiteral("a crosstab query (TRANSFORM ... PIVOT)"));
        const Query* q = tree.root;
        // A statement that parses to no query, or to an empty one, is an error rather than a
        // refusal: it throws Exception, not EBuilderCannotShow.
        if (!q || q->arms.empty())
            throw Exception(QStringLiteral("The statement holds no SELECT."));
        if (q->arms.size() > 1)
            refuse(QStringLiteral("a UNION query"));
        if (!q->arms.front().select)
            refuse(QStringLiteral("a SELECT in parentheses"));
        const Select* s = q->arms.front().select;
        if (s->having)
            refuse(QStringLiteral("a query with HAVING"));
        if (s->from.empty())
            refuse(QStringLiteral("a query without FROM"));
        for (const FromItem* f : s->from)
            refuseDerived(f);

        m_.SetDistinct(s->distinct);
        m_.SetDistinctRow(s->distinctRow);
        // TOP keeps its text as written, and PERCENT is set only together with a TOP.
        m_.SetTop(s->top ? s->top->text.toString() : QString());
        m_.SetTopPercent(s->top && s->topPercent);
        QStringList declarations;
        // Each declared parameter prints bracketed, followed by a space and its declared type when
        // there is one.
        for (const auto& d : tree.declared)
            declarations << parameterText(d.first) + (d.second.isEmpty() ? QString() : u' ' + d.second);
        m_.SetParameterDeclarations(declarations.join(QStringLiteral(", ")));

        // Tables come first because star expansion and qualifier lookup read SQLTables. Fields
        // come before joins and conditions so those reuse the visible fields' aliases before
        // adding hidden ones.
        for (const FromItem* f : s->from)
            addTables(f);
        addFields(s);
        for (const FromItem* f : s->from)
            addJoins(f);
        if (s->where)
            convertList(s->where, m_.Conditions(), true);
        addGrouping(s);
        addOrdering(q, s);
    }

private:
    [[noreturn]] static void refuse(const QString& construct) {
        // The construct is named in the message that CannotShowMessage builds.
        throw EBuilderCannotShow(TatAccessSqlImport::CannotShowMessage(construct));
    }

    // The check recurses through joins, so a derived table nested at any depth in FROM is refused.
    void refuseDerived(const FromItem* f) {
        if (f->kind == FromItem::Subquery)
            refuse(QStringLiteral("a query with a derived table (a SELECT in FROM)"));
        if (f->kind == FromItem::Join) {
            refuseDerived(f->left);
            refuseDerived(f->right);
        }
    }

    // Gives the alias when there is one, else the table name: the name this table's columns are
    // qualified by.
    static QString aliasOf(const FromItem* f) { return (f->alias.isEmpty() ? f->name : f->alias).toString(); }

    void addTables(const FromItem* f) {
        if (f->kind == FromItem::Join) {
            addTables(f->left);
            addTables(f->right);
            return;
        }
        // Joins are flattened here: every base table of the FROM tree becomes one model table,
        // left side before right.
        TatSqlTable* t = m_.SQLTables().Add();
        t->SetTableName(f->name.toString());
        if (!f->alias.isEmpty())
            t->SetTableAlias(f->alias.toString());
    }

    static void tablesOf(const FromItem* f, QStringList& out) {
        if (f->kind == FromItem::Join) {
            tablesOf(f->left, out);
            tablesOf(f->right, out);
        } else {
            out << aliasOf(f);
        }
    }

    // The first column of E qualified by one of TABLES.
    static QString firstTableNamed(const Expr* e, const QStringList& tables) {
        if (!e)
            return QString();
        // The search is depth-first, each node before its arguments, and returns the list's own
        // spelling of the match rather than the qualifier's.
        if (e->kind == ExprKind::Column && !e->qualifier.isEmpty())
            for (const QString& t : tables)
                if (sameText(e->qualifier, t))
                    return t;
        for (const Expr* a : e->args) {
            const QString found = firstTableNamed(a, tables);
            if (!found.isEmpty())
                return found;
        }
        return QString();
    }

    // Joins inner ones first, so that each join of the model merges two trees already built, as the
    // statement nests them.
    void addJoins(const FromItem* f) {
        if (f->kind != FromItem::Join)
            return;
        addJoins(f->left);
        addJoins(f->right);
        QStringList left, right;
        tablesOf(f->left, left);
        tablesOf(f->right, right);
        // Example: A INNER JOIN B ON B.ID = A.BID gives left [A] and right [B]. The ON expression
        // names A, so A is primary and B is foreign, whichever side of = each stands on. With no
        // qualified column, the first table of each side is used.
        QString primary = firstTableNamed(f->on, left);
        QString foreign = firstTableNamed(f->on, right);
        if (primary.isEmpty())
            primary = left.first();
        if (foreign.isEmpty())
            foreign = right.first();
        TatSQLJoin* join = m_.TableJoins().Add();
        join->SetLinkType(f->joinType == JoinType::Left    ? altLeftJoin
                          : f->joinType == JoinType::Right ? altRightJoin
                                                           : altInnerJoin);
        join->SetPrimaryTableAlias(primary);
        join->SetForeignTableAlias(foreign);
        convertList(f->on, join->JoinConditions(), false);
        // The join copies the operator that convertList chose for its condition list.
        join->SetJoinConditionsLogicalOper(join->JoinConditions().LogicalOper());
    }

    // The name the engine gives an unnamed output column; empty when it names it from the column.
    // The fields a * brings; false when they are not known.
    bool starFields(const SelectItem& item, QStringList& names) const {
        // Without a lookup the star's fields are unknown. A qualified star expands only the table
        // with that alias, and any table reporting no fields makes the whole star unknown.
        if (!fieldsOf_)
            return false;
        for (int i = 0; i < m_.SQLTables().Count(); ++i) {
            const TatSqlTable* t = m_.SQLTables()[i];
            if (!item.starTable.isEmpty() && !sameText(item.starTable, t->TableAlias()))
                continue;
            const QStringList fields = fieldsOf_(t->TableName());
            if (fields.isEmpty())
                return false;
            names << fields;
        }
        return true;
    }

    void addFields(const Select* s) {
        // The output names, to find the columns that Access names by their table.
        QStringList names;
        bool starsKnown = true;
        for (const SelectItem& item : s->items) {
            if (item.star)
                starsKnown = starFields(item, names) && starsKnown;
            else
                names << (!item.alias.isEmpty()                 ? item.alias.toString()
                          : item.expr->kind == ExprKind::Column ? item.expr->text.toString()
                                                                : QString());
        }
        // True when two or more output names match, case ignored, such as two columns both called
        // ID from different tables.
        auto repeated = [&names](QStringView n) {
            int same = 0;
            for (const QString& other : names)
                same += sameText(other, n) ? 1 : 0;
            return same > 1;
        };
        // Unaliased expressions are named Expr1000, Expr1001 and so on, counted in select-list
        // order.
        int exprNumber = 1000;
        for (const SelectItem& item : s->items) {
            // Every select item, stars included, gets one active field in list order;
            // addOrdering's position count relies on this.
            TatSqlField* f = m_.SQLFields().Add();
            f->SetActive(true);
            if (item.star) {
                f->SetExpressionType(etStandard);
                f->SetTableAlias(item.starTable.toString());
                f->SetFieldName(QStringLiteral("*"));
                f->SetFieldAlias(QStringLiteral("*"));
                continue;
            }
            const Expr* e = item.expr;
            const TatSQLGroupFunction function = groupFunctionOf(e);
            // Example: Price is a standard field. Sum(Price) is the standard field Price with
            // agfSum, and Sum(Price * Qty) is the custom expression Price * Qty with agfSum.
            // Count(*) is the custom expression * with agfCount. Anything else is printed whole as
            // a custom expression.
            if (plainColumn(e)) {
                f->SetExpressionType(etStandard);
                f->SetTableAlias(e->qualifier.toString());
                f->SetFieldName(e->text.toString());
            } else if (function != agfNone && e->kind == ExprKind::Call && plainColumn(e->args[0])) {
                f->SetExpressionType(etStandard);
                f->SetTableAlias(e->args[0]->qualifier.toString());
                f->SetFieldName(e->args[0]->text.toString());
                f->SetGroupFunction(function);
            } else if (function != agfNone) {
                f->SetExpressionType(etCustomExpr);
                f->SetFieldExpression(e->kind == ExprKind::CountStar ? QStringLiteral("*")
                                                                     : printer_->expr(e->args[0]));
                f->SetGroupFunction(function);
            } else {
                f->SetExpressionType(etCustomExpr);
                f->SetFieldExpression(printer_->expr(e));
            }
            if (!item.alias.isEmpty())
                f->SetFieldAlias(item.alias.toString());
            else if (plainColumn(e) && !repeated(e->text) && (starsKnown || e->qualifier.isEmpty()))
                f->SetFieldAlias(e->text.toString());
            else if (e->kind != ExprKind::Column)
                f->SetFieldAlias(QStringLiteral("Expr%1").arg(exprNumber++));
            // A repeated column (or one beside a * of unknown fields), or a value of a multi-value
            // field, keeps the engine's own name.
        }
    }

    // The table alias a column reference stands for.
    QString effectiveQualifier(const Expr* column) const {
        if (!column->qualifier.isEmpty())
            return column->qualifier.toString();
        // With one table, an unqualified column can only belong to it. With several, the qualifier
        // stays empty and matches only fields that have none.
        return m_.SQLTables().Count() == 1 ? m_.SQLTables()[0]->TableAlias() : QString();
    }

    TatSqlField* addHidden() {
        TatSqlField* f = m_.SQLFields().Add();
        // Inactive fields are not output. addOrdering skips them when counting positions, and
        // addGrouping keeps GROUP BY when a group field is one of them.
        f->SetActive(false);
        return f;
    }

    // The alias of a field reading the column, a hidden one added when no field reads it.
    QString columnAlias(const Expr* column) {
        const QString qualifier = effectiveQualifier(column);
        const TatSQLFields& fields = m_.SQLFields();
        for (int i = 0; i < fields.Count(); ++i) {
            const TatSqlField* f = fields[i];
            // Only an ungrouped standard field with an alias can stand for the column, so
            // Sum(Price) does not stand for Price.
            if (f->ExpressionType() == etStandard && f->GroupFunction() == agfNone &&
                !f->FieldAlias().isEmpty() && sameText(f->FieldName(), column->text) &&
                sameText(f->TableAlias(), qualifier))
                return f->FieldAlias();
        }
        TatSqlField* f = addHidden();
        f->SetExpressionType(etStandard);
        // The hidden field keeps the qualifier as written, not the effective one found above.
        f->SetTableAlias(column->qualifier.toString());
        f->SetFieldName(column->text.toString());
        // The alias is asked for by the column's name through SetUniqueAlias, and the alias the
        // field ends up with is returned.
        f->SetUniqueAlias(column->text.toString());
        return f->FieldAlias();
    }

    // The alias of a field computing E, a hidden one added when none does.
    QString expressionAlias(const Expr* e) {
        if (plainColumn(e))
            return columnAlias(e);
        // Matching is on the printed text with case ignored, so the same expression written twice
        // resolves to one field.
        const QString text = printer_->expr(e);
        const TatSQLFields& fields = m_.SQLFields();
        for (int i = 0; i < fields.Count(); ++i) {
            const TatSqlField* f = fields[i];
            if (f->ExpressionType() == etCustomExpr && f->GroupFunction() == agfNone &&
                !f->FieldAlias().isEmpty() && f->CustomExpression().compare(text, Qt::CaseInsensitive) == 0)
                return f->FieldAlias();
        }
        TatSqlField* f = addHidden();
        f->SetExpressionType(etCustomExpr);
        f->SetFieldExpression(text);
        f->SetUniqueAlias(QStringLiteral("Expr"));
        return f->FieldAlias();
    }

    // Only the chain's first operator decides this; a chain of any other operator is not a logical
    // list.
    static bool logicalChain(const Expr* e, TatLogicalOper& oper) {
        if (e->kind != ExprKind::Chain || e->ops.empty())
            return false;
        if (e->ops.front() == OpAnd)
            oper = lgAnd;
        else if (e->ops.front() == OpOr)
            oper = lgOr;
        else
            return false;
        return true;
    }

    void convertList(const Expr* e, TatSQLConditions& list, bool where) {
        TatLogicalOper oper = lgAnd;
        // Example: WHERE a = 1 Or b = 2 And c = 3 is an Or chain of two items. The list gets a = 1
        // and a sub-condition group b = 2 And c = 3, joined by Or. A single non-chain expression
        // becomes one condition under And.
        if (logicalChain(e, oper)) {
            for (const Expr* a : e->args)
                addCondition(a, list);
        } else {
            addCondition(e, list);
        }
        list.SetLogicalOper(oper);
        // Only the WHERE list also sets the model-level operator; join lists pass false.
        if (where)
            m_.SetConditionsLogicalOper(oper);
    }

    void addCondition(const Expr* e, TatSQLConditions& list) {
        TatSQLCondition* c = list.Add();
        // Conditions are numbered across the whole import, join and nested ones included:
        // Condition1, Condition2, and so on.
        c->SetName(QStringLiteral("Condition%1").arg(++conditionCount_));
        TatLogicalOper oper = lgAnd;
        if (logicalChain(e, oper)) {
            c->SetConditionType(ctSubConditions);
            c->SetSubConditionsLogicalOper(oper);
            for (const Expr* a : e->args)
                addCondition(a, c->SubConditions());
            c->SubConditions().SetLogicalOper(oper);
            return;
        }
        // Column-to-column comparisons become field comparisons, with both sides resolved to field
        // aliases, which may add hidden fields. A comparison with a literal, or with a column that
        // has a value part, becomes a custom expression.
        if (e->kind == ExprKind::Compare && plainColumn(e->args[0]) && plainColumn(e->args[1])) {
            c->SetConditionType(ctFieldCompare);
            c->SetFieldAlias(columnAlias(e->args[0]));
            c->SetOperator(Printer::opText(e->op));
            c->SetValue(columnAlias(e->args[1]));
            return;
        }
        c->SetConditionType(ctCustomExpr);
        c->SetExpression(printer_->expr(e));
    }

    void addGrouping(const Select* s) {
        for (const Expr* g : s->groupBy)
            m_.GroupFields().Add()->SetFieldAlias(expressionAlias(g));
        if (s->groupBy.empty() || m_.HasAggregates())
            return;
        // Grouping without aggregates over exactly the selected fields is DISTINCT; written so, the
        // builder's automatic grouping cannot take it away.
        const TatSQLFields& fields = m_.SQLFields();
        int grouped = 0;
        for (int i = 0; i < m_.GroupFields().Count(); ++i) {
            // A group field that is hidden or not found means grouping beyond the output, so GROUP
            // BY must stay.
            const TatSqlField* f = fields.FindByAlias(m_.GroupFields()[i]->FieldAlias());
            if (!f || !f->Active())
                return;
        }
        for (int i = 0; i < fields.Count(); ++i) {
            if (!fields[i]->Active())
                continue;
            // Example: SELECT A, B ... GROUP BY A, B becomes SELECT DISTINCT A, B. GROUP BY A
            // alone returns here at B and keeps its grouping.
            if (!m_.GroupFields().FindByAlias(fields[i]->FieldAlias()) || fields[i]->FieldAlias().isEmpty())
                return;
            ++grouped;
        }
        // With no active fields, DISTINCT would stand for nothing, so the grouping is kept.
        if (grouped == 0)
            return;
        m_.GroupFields().Clear();
        m_.SetDistinct(true);
    }

    void addOrdering(const Query* q, const Select* s) {
        for (const OrderItem& o : q->orderBy) {
            QString alias;
            const Expr* e = o.expr;
            if (e->kind == ExprKind::Number) {
                // By position: the field selected there. After a *, whose fields are not counted here,
                // the position itself is the sort key, as written.
                const int position = e->text.toString().toInt();
                int seen = 0;
                bool starBefore = false;
                TatSqlField* at = nullptr;
                for (int i = 0; i < m_.SQLFields().Count() && !at; ++i) {
                    TatSqlField* f = m_.SQLFields()[i];
                    if (!f->Active())
                        continue;
                    starBefore = starBefore ||
                                 (f->ExpressionType() == etStandard && f->FieldName() == QLatin1String("*"));
                    if (++seen == position)
                        at = f;
                }
                // A position past the end, or a field without an alias, also falls back to the
                // written number.
                if (!at || starBefore || at->FieldAlias().isEmpty()) {
                    TatSqlField* key = addHidden();
                    key->SetExpressionType(etCustomExpr);
                    key->SetFieldExpression(e->text.toString());
                    key->SetUniqueAlias(QStringLiteral("Expr"));
                    alias = key->FieldAlias();
                } else {
                    alias = at->FieldAlias();
                }
            } else if (e->kind == ExprKind::Column && e->qualifier.isEmpty() && e->value.isEmpty()) {
                // A name that is an alias of the list stands for that column, as the engine reads it.
                for (const SelectItem& item : s->items)
                    if (!item.alias.isEmpty() && sameText(item.alias, e->text))
                        alias = item.alias.toString();
            }
            // Anything still unresolved, qualified columns and expressions included, goes through
            // expressionAlias and may add a hidden field.
            if (alias.isEmpty())
                alias = expressionAlias(e);
            TatSQLOrderField* order = m_.OrderFields().Add();
            order->SetFieldAlias(alias);
            order->SetSortType(o.descending ? ortDescending : ortAscending);
        }
    }

    // These reference the caller's arguments, so an Importer must not outlive the call that builds
    // it, as in Import.
    const QString& statement_;
    TatMetaSQL& m_;
    const std::function<QStringList(const QString&)>& fieldsOf_;
    const Tree* tree_ = nullptr;
    Printer* printer_ = nullptr;
    int conditionCount_ = 0;
};

} // namespace

QString TatAccessSqlImport::CannotShowMessage(const QString& construct) {
    // The construct phrase is spliced into the message, for example "a UNION query".
    return QStringLiteral("The builder cannot show %1; it stays on the text page.").arg(construct);
}

void TatAccessSqlImport::UseEngineSyntax(TSQLSyntaxConf& conf) {
    // The builder is set to Access syntax and told not to sort inner joins, so they keep the order
    // addJoins gave them.
    conf.ApplySyntax(ssAccessADO);
    conf.SetSortInnerJoins(false);
}

void TatAccessSqlImport::Import(const QString& statement, TatMetaSQL& model,
                                const std::function<QStringList(const QString&)>& fieldsOf) {
    // Built apart and copied in at the end, so that a refused statement leaves the model as it was.
    TatMetaSQL built;
    // Only the syntax and alias settings are carried into the fresh model, so the import builds
    // under the same rules as the target.
    built.SetSQLSyntax(model.SQLSyntax());
    built.SyntaxConf().CopyFrom(model.SyntaxConf());
    built.SetQualifiedFieldAliases(model.QualifiedFieldAliases());
    built.SetFieldAliasSeparator(model.FieldAliasSeparator());
    Importer(statement, built, fieldsOf).Run();
    // The expression hooks are saved before CopyFrom and put back after it, so the model keeps its
    // own handlers whatever CopyFrom does with them.
    const auto fieldHook = model.OnGetFieldExpression;
    const auto conditionHook = model.OnGetConditionExpression;
    model.CopyFrom(built);
    model.OnGetFieldExpression = fieldHook;
    model.OnGetConditionExpression = conditionHook;
}
