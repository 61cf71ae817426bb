/*
 * Turns a parsed Access statement tree into SQLite text by writing into a single buffer, `out_`.
 * Emit walks Query, then Select, then the FROM items and expressions. `predicate` and `value` call
 * each other, so a truth value written where Access expects a value comes out as -1/0. While
 * walking, the Emitter keeps shared state: `current_`, the select whose sources resolve column
 * names for type lookups through the catalog; `aliasItems_`/`aliasStack_` for select-list aliases;
 * `filter_` for crosstab cells; and the joins to hidden tables of complex fields. For a crosstab,
 * the pivot columns are built first, from the IN headings or from values the caller got by running
 * EmitPivotValues's text, then the select is written with one filtered aggregate per column. After
 * emission, columnTypes reports the output types the catalog lets it tell.
 */
#include "JetSqlEmitter.h"

#include "JetSql.h"
#include "JetSqlFunctions.h"
#include "JetSqlValues.h"

#include <QHash>
#include <algorithm>
#include <functional>
#include <unordered_map>

namespace JetSql {

namespace {

// SQLite caps the arguments of one call; longer & chains are split.
constexpr int kMaxConcatArgs = 100;
// Operator/operand pairs per jet_arith call: one call takes its first operand plus two arguments
// per pair, so 60 pairs make 1 + 2*60 = 121 arguments.
constexpr size_t kMaxArithPairs = 60;
// Runs of AND or OR longer than this are split in halves.
constexpr size_t kFlatLogical = 64;
// Longer sums go to jet_arith, which does not nest.
constexpr size_t kMaxNativeOperands = 60;

// Operators whose chain yields a truth value rather than a number or text.
bool isLogical(int op) {
    return op == OpAnd || op == OpOr || op == OpXor || op == OpEqv || op == OpImp;
}

// Expressions whose value is a truth value; Access shows them as -1/0, SQLite as 1/0.
bool isPredicate(const Expr* e) {
    // Which kinds write as an SQLite condition (1/0) and so need negating to show Access's -1 when
    // used as a value.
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
        // All operators of one chain share a precedence level, so the first one tells whether the
        // whole chain is And/Or/Xor/Eqv/Imp.
        return isLogical(e->ops.front());
    case ExprKind::Call:
        // IsNull(x) written as a call is a test and becomes `x IS NULL`.
        return FunctionAt(e->op).form == CallForm::IsNull;
    default:
        return false;
    }
}

bool hasAggregate(const Expr* e) {
    // Recursion follows `args` only; a subquery hangs off `query`, so an aggregate inside a
    // subquery does not make the outer item an aggregate.
    if (e->kind == ExprKind::CountStar || (e->kind == ExprKind::Call && FunctionAt(e->op).aggregate))
        return true;
    for (const Expr* a : e->args)
        if (hasAggregate(a))
            return true;
    return false;
}

// Columns an expression reads, subqueries left out.
void columnsOf(const Expr* e, std::vector<const Expr*>& out) {
    // Every Column node is collected, qualified or not, including .Value paths of complex fields.
    if (e->kind == ExprKind::Column)
        out.push_back(e);
    for (const Expr* a : e->args)
        columnsOf(a, out);
}

bool sameName(QStringView a, QStringView b) {
    // Access names are matched without regard to case.
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

// A table or derived table of a FROM clause, by the name the statement calls it.
struct Source {
    // The alias when one is given, else the table name: the name columns use to qualify against
    // this source.
    QStringView ref;
    QStringView table; // empty for a derived table
    QStringList fields;
    // Set by loadFields once the catalog has returned the field list; a failed lookup leaves it
    // false so it is tried again.
    bool known = false; // fields read from the catalog
};

void sourcesOf(const FromItem* f, std::vector<Source>& out) {
    // Joins are flattened left then right, so sources come in the order they appear in FROM.
    switch (f->kind) {
    case FromItem::Table:
        out.push_back({f->alias.isEmpty() ? f->name : f->alias, f->name, {}, false});
        break;
    case FromItem::Subquery:
        // A derived table keeps an empty `table`, so loadFields never fills its fields and lookups
        // that need them give up.
        out.push_back({f->alias, {}, {}, false});
        break;
    case FromItem::Join:
        sourcesOf(f->left, out);
        sourcesOf(f->right, out);
        break;
    }
}

// What the emitter knows of an expression's type before running it.
enum class Kind { Unknown, Boolean, Integer, Single, Double, Currency, Date, Text };

Kind kindOfField(const ValueType& t) {
    // `single` is checked before the field type because a Single is a float with the flag set
    // (shownType gives it as {ftFloat, true}).
    if (t.single)
        return Kind::Single;
    switch (t.type) {
    case ftBoolean:
        return Kind::Boolean;
    case ftWord:
    case ftSmallint:
    case ftInteger:
    case ftAutoInc:
    case ftLargeint:
        return Kind::Integer;
    case ftFloat:
        return Kind::Double;
    case ftCurrency:
        return Kind::Currency;
    case ftDate:
    case ftTime:
    case ftDateTime:
        return Kind::Date;
    case ftString:
    case ftMemo:
    case ftWideString:
    case ftWideMemo:
    case ftFixedChar:
    case ftGuid:
        return Kind::Text;
    // Other types (binary, for one) have no kind the emitter reasons about.
    default:
        return Kind::Unknown;
    }
}

bool isNumberKind(Kind k) {
    // Boolean counts as a number since Access holds it as -1/0; Date and Text do not, so they keep
    // a chain out of native arithmetic.
    return k == Kind::Boolean || k == Kind::Integer || k == Kind::Single || k == Kind::Double ||
           k == Kind::Currency;
}

// The type a result column is given when its values alone would not tell it: Currency is shown
// with two decimals, a Single to seven digits, a date as a date even when the first value is Null.
ValueType shownType(Kind k) {
    // Only Currency, Single and Date give a type; every other kind returns an empty ValueType,
    // which leaves the column's type to its values.
    switch (k) {
    case Kind::Currency:
        return {ftCurrency, false};
    case Kind::Single:
        return {ftFloat, true};
    case Kind::Date:
        return {ftDateTime, false};
    default:
        return {};
    }
}

// The type of a + - * chain step, as Jet widens its operands: whole numbers stay whole, Currency stays
// Currency beside whole numbers, anything with a Single or Double is a Double.
Kind combine(Kind a, int op, Kind b) {
    // Examples: Integer + Currency -> Currency; Single * Integer -> Double; Date - Date -> Double
    // (days between); Date + Integer -> Date; Integer - Date -> Unknown. Any Text or Unknown
    // operand makes the step Unknown, and kindOf stops at the first Unknown.
    if (a == Kind::Unknown || b == Kind::Unknown || a == Kind::Text || b == Kind::Text)
        return Kind::Unknown;
    const bool dateA = a == Kind::Date, dateB = b == Kind::Date;
    if (dateA || dateB) {
        if (op == OpSub && dateA && dateB)
            return Kind::Double;
        if (op == OpAdd && dateA != dateB)
            return Kind::Date;
        if (op == OpSub && dateA && !dateB)
            return Kind::Date;
        return Kind::Unknown;
    }
    switch (op) {
    case OpPower:
    case OpDiv:
        return Kind::Double;
    case OpIntDiv:
    case OpMod:
        return Kind::Integer;
    case OpAdd:
    case OpSub:
    case OpMul:
        if (a == Kind::Double || b == Kind::Double || a == Kind::Single || b == Kind::Single)
            return Kind::Double;
        if (a == Kind::Currency || b == Kind::Currency)
            return Kind::Currency;
        return Kind::Integer;
    default:
        return Kind::Unknown;
    }
}

// A join on the right of another is written in parentheses, which SQLite reads as a subquery whose
// repeated names it numbers (CustomerID:1): the output columns then need their names given.
bool nestsJoins(const FromItem* f) {
    // True when any join in the tree has a join as its right operand, the shape fromItem writes in
    // parentheses.
    if (f->kind != FromItem::Join)
        return false;
    return f->right->kind == FromItem::Join || nestsJoins(f->left) || nestsJoins(f->right);
}

// How selectBody fills the column list of the SELECT it writes.
enum class Items {
    All,   // the select list
    Star,  // * : counting rows for TOP n PERCENT
    Rank,  // each row's rank on the ORDER BY values and the row count: TOP with ties
    Pivot, // the select list, then the crosstab's columns
};

// One Emitter per statement. Output is appended to `out_`; subqueries and crosstab pieces are
// written by saving and restoring the shared state around them, so one instance handles the whole
// tree.
class Emitter {
public:
    Emitter(const Tree& tree, int sizeHint, Catalog* catalog) : tree_(tree), catalog_(catalog) {
        // A capacity hint only: half again the source size plus 64, e.g. 364 characters for a
        // 200-character statement.
        out_.reserve(sizeHint + sizeHint / 2 + 64);
    }

    // Moves the buffer out, leaving `out_` empty; called once, after everything is written.
    QString take() { return std::move(out_); }

    struct PivotColumn {
        // The SQL test a row meets to belong to this pivot column, e.g. `(Region) = 'North'
        // COLLATE JETTEXT`.
        QString condition;
        // The column heading as Access shows the pivot value.
        QString name;
    };

    // Builds `pivots_` and then writes the grouped select with one extra column per pivot value.
    // With an IN list, the headings come from its literals; without one, they come from `values`,
    // the rows of the statement EmitPivotValues wrote, in their sorted order.
    void crosstab(const Tree& tree, const QVariantList& values) {
        const Crosstab& c = *tree.crosstab;
        const Query* q = tree.root;
        const Select* s = q->arms.front().select;
        // The pivot expression is written once and reused in the condition of each column.
        const QString pivot = capture([&] { value(c.pivot); });
        if (!c.headings.empty()) {
            for (const Expr* h : c.headings) {
                const QString literal = capture([&] { value(h); });
                QString name;
                // A string heading loses the doubling of its quote, so 'It''s' heads a column
                // It's; a date uses its normalised text; a negated number gets its minus back, -5
                // giving "-5".
                if (h->kind == ExprKind::String)
                    name = h->text.toString().replace(QString(2, h->quote), QString(h->quote));
                else if (h->kind == ExprKind::Date)
                    name = h->value;
                else if (h->kind == ExprKind::Negate)
                    name = QLatin1Char('-') + h->args[0]->text.toString();
                else
                    name = h->text.toString();
                pivots_.push_back({QLatin1Char('(') + pivot + QLatin1StringView(") = ") + literal +
                                       QLatin1StringView(" COLLATE ") + QLatin1StringView(kTextCollation),
                                   name});
            }
        } else {
            // kindOf resolves columns against `current_`, so the crosstab's own select is made
            // current just long enough to learn whether the pivot is a Single.
            const Select* outer = std::exchange(current_, s);
            const bool singlePivot = kindOf(c.pivot, 0) == Kind::Single;
            current_ = outer;
            for (const QVariant& v : values) {
                if (v.isNull()) {
                    // Access heads the column of a Null pivot "<>".
                    pivots_.push_back(
                        {QLatin1Char('(') + pivot + QLatin1StringView(") IS NULL"), QStringLiteral("<>")});
                    continue;
                }
                QString literal, name;
                // Each value is turned back into a literal for the condition and a heading for the
                // name; the literal matches the storage class the value came back in.
                switch (v.typeId()) {
                case QMetaType::LongLong:
                case QMetaType::Int:
                    literal = name = QString::number(v.toLongLong());
                    break;
                case QMetaType::Double:
                    // Seventeen significant digits write the double exactly, so equality with the
                    // stored value still holds.
                    literal = QString::number(v.toDouble(), 'g', 17);
                    // A Single pivot heads its columns with the value as a Single is shown.
                    name = NumberToText(singlePivot ? SingleShown(v.toDouble()) : v.toDouble());
                    break;
                case QMetaType::QByteArray:
                    // A blob is compared as a hex blob literal and headed by its hex digits.
                    literal = QLatin1StringView("X'") + QString::fromLatin1(v.toByteArray().toHex()) +
                              QLatin1Char('\'');
                    name = QString::fromLatin1(v.toByteArray().toHex());
                    break;
                default:
                    // Anything else is compared as text, with single quotes doubled inside the
                    // literal.
                    name = v.toString();
                    literal = QLatin1Char('\'') +
                              QString(name).replace(QLatin1Char('\''), QLatin1StringView("''")) +
                              QLatin1Char('\'');
                    break;
                }
                pivots_.push_back({QLatin1Char('(') + pivot + QLatin1StringView(") = ") + literal +
                                       QLatin1StringView(" COLLATE ") + QLatin1StringView(kTextCollation),
                                   name});
            }
        }
        // The TRANSFORM value is written once per pivot column, each time under that column's
        // filter.
        pivotValue_ = c.value;
        // Rows come sorted on their headings unless the statement sorts them itself.
        std::vector<OrderItem> order = q->orderBy;
        // The crosstab's row headings are its GROUP BY expressions; without an ORDER BY they are
        // sorted ascending in that order.
        if (order.empty())
            for (Expr* e : s->groupBy)
                order.push_back({e, false});
        select(s, &order, Items::Pivot);
    }

    void pivotValues(const Tree& tree) {
        // Lists each distinct pivot value once, sorted; the collation makes values equal ignoring
        // case fold into a single heading. It reuses the crosstab's FROM and WHERE, so only rows
        // the crosstab reads give headings.
        const Select* s = tree.root->arms.front().select;
        out_ += QLatin1StringView("SELECT DISTINCT (");
        value(tree.crosstab->pivot);
        out_ += QLatin1StringView(") COLLATE ");
        out_ += QLatin1StringView(kTextCollation);
        fromAndWhere(s);
        out_ += QLatin1StringView(" ORDER BY 1");
    }

    void query(const Query* q) {
        // A subquery does not see the aliases of the select list around it.
        const std::vector<SelectItem>* savedItems = aliasItems_;
        std::vector<size_t> savedStack = std::exchange(aliasStack_, {});
        const QString savedFilter = std::exchange(filter_, QString());
        aliasItems_ = nullptr;
        queryBody(q);
        aliasItems_ = savedItems;
        aliasStack_ = std::move(savedStack);
        filter_ = savedFilter;
    }

    // The output columns' types, as far as the statement tells them; empty when it cannot say.
    std::vector<ValueType> columnTypes(const Query* q) {
        // A single parenthesised arm has the types of the query inside it.
        if (q->arms.size() == 1 && !q->arms.front().select)
            return columnTypes(q->arms.front().nested);
        std::vector<ValueType> merged;
        bool first = true;
        for (const Query::Arm& arm : q->arms) {
            const std::vector<ValueType> types =
                arm.select ? typesOfSelect(arm.select) : columnTypes(arm.nested);
            if (first) {
                merged = types;
                first = false;
                continue;
            }
            // A union keeps a type only where every arm gives it.
            if (types.size() != merged.size())
                return {};
            for (size_t i = 0; i < types.size(); ++i)
                if (!(types[i] == merged[i]))
                    merged[i] = ValueType();
        }
        return merged;
    }

private:
    std::vector<ValueType> typesOfSelect(const Select* s) {
        // Without a catalog no field type is known, so the list is reported as unknown.
        if (!catalog_)
            return {};
        // current_ and aliasItems_ are set as they are during writing, so kindOf resolves columns
        // and aliases the same way.
        const Select* outer = std::exchange(current_, s);
        const std::vector<SelectItem>* savedItems = std::exchange(aliasItems_, &s->items);
        std::vector<ValueType> types;
        bool known = true;
        for (size_t k = 0; k < s->items.size() && known; ++k) {
            const SelectItem& item = s->items[k];
            if (!item.star) {
                // The item's own index heads the stack, so its own alias in its expression is read
                // as the field of that name.
                aliasStack_.assign(1, k);
                types.push_back(shownType(kindOf(item.expr, 0)));
                continue;
            }
            for (Source& src : sources()) {
                if (!item.starTable.isEmpty() && !sameName(item.starTable, src.ref))
                    continue;
                // A star over a derived table or a table the catalog cannot list has an unknown
                // number of columns, so no position can be typed and the whole list is dropped.
                if (src.table.isEmpty() || !loadFields(src)) {
                    known = false;
                    break;
                }
                for (const QString& f : src.fields)
                    types.push_back(shownType(fieldKind(src.table.toString(), f)));
            }
        }
        aliasStack_.clear();
        aliasItems_ = savedItems;
        current_ = outer;
        return known ? types : std::vector<ValueType>();
    }

    // Sources of the select being written, their fields read once.
    std::vector<Source>& sources() {
        // One entry per select, so fields loaded through the returned reference stay loaded for
        // later lookups; the reference stays valid as other selects are added.
        auto it = sourceCache_.find(current_);
        if (it == sourceCache_.end())
            it = sourceCache_.emplace(current_, sourcesOfSelect(current_)).first;
        return it->second;
    }

    Kind fieldKind(const QString& table, const QString& field) {
        // A catalog that fails to answer makes the type unknown instead of failing the
        // translation.
        try {
            return kindOfField(catalog_->FieldType(table, field));
        } catch (const Exception&) {
            return Kind::Unknown;
        }
    }

    Kind columnKind(const Expr* e) {
        // No catalog, no current select, or a .Value path of a complex field: nothing to look the
        // field up in.
        if (!catalog_ || !current_ || !e->value.isEmpty())
            return Kind::Unknown;
        try {
            std::vector<Source>& srcs = sources();
            const Source* owner = nullptr;
            if (!e->qualifier.isEmpty()) {
                // A qualified name belongs to the source it names; if several match, the last one
                // wins.
                for (const Source& src : srcs)
                    if (sameName(src.ref, e->qualifier))
                        owner = &src;
            } else {
                for (Source& src : srcs) {
                    // An unqualified name is searched in every source. A source whose fields
                    // cannot be loaded might hold the name, so the answer is unknown.
                    if (!loadFields(src))
                        return Kind::Unknown;
                    for (const QString& f : src.fields)
                        if (sameName(f, e->text)) {
                            // The same name in two sources is ambiguous, so no type is given.
                            if (owner && owner != &src)
                                return Kind::Unknown;
                            owner = &src;
                        }
                }
            }
            // A derived table has no stored field types to ask for.
            if (!owner || owner->table.isEmpty())
                return Kind::Unknown;
            return fieldKind(owner->table.toString(), e->text.toString());
        } catch (const Exception&) {
            return Kind::Unknown;
        }
    }

    static bool named(const Expr* e, const char* function) {
        // Compares the name in the function table, as stored there, not the spelling the statement
        // used.
        return QLatin1StringView(FunctionAt(e->op).name) == QLatin1StringView(function);
    }

    Kind kindOf(const Expr* e, int depth) {
        // A bound on recursion through aliases and nested expressions; beyond 64 levels the type
        // is simply unknown.
        if (depth > 64)
            return Kind::Unknown;
        switch (e->kind) {
        case ExprKind::Number:
            // Examples: "&HFF" is Integer, "15" is Integer, "1.5" and "2E3" are Double.
            if (e->text.startsWith(QLatin1Char('&')))
                return Kind::Integer;
            for (QChar c : e->text)
                if (c == QLatin1Char('.') || c == QLatin1Char('e') || c == QLatin1Char('E'))
                    return Kind::Double;
            return Kind::Integer;
        case ExprKind::String:
            return Kind::Text;
        case ExprKind::Date:
            return Kind::Date;
        case ExprKind::Boolean:
            return Kind::Boolean;
        case ExprKind::Column:
            // A name that is the alias of another item takes that item's type.
            if (const Expr* target = aliased(e))
                return kindOf(target, depth + 1);
            return columnKind(e);
        case ExprKind::Negate: {
            const Kind k = kindOf(e->args[0], depth + 1);
            // Negating a Boolean gives a number: -True is 1, an Integer.
            return k == Kind::Boolean ? Kind::Integer : k;
        }
        case ExprKind::Chain: {
            const int op = e->ops.front();
            // & always yields text; And/Or and the like give truth values that the emitter does
            // not type.
            if (op == OpConcat)
                return Kind::Text;
            if (isLogical(op))
                return Kind::Unknown;
            Kind acc = kindOf(e->args[0], depth + 1);
            for (size_t i = 1; i < e->args.size() && acc != Kind::Unknown; ++i)
                acc = combine(acc, e->ops[i - 1], kindOf(e->args[i], depth + 1));
            return acc;
        }
        case ExprKind::CountStar:
            return Kind::Integer;
        case ExprKind::Call:
            return callKind(e, depth);
        default:
            return Kind::Unknown;
        }
    }

    Kind callKind(const Expr* e, int depth) {
        const auto& a = e->args;
        // A missing argument reads as Unknown rather than indexing past the end.
        const auto argKind = [&](size_t i) { return i < a.size() ? kindOf(a[i], depth + 1) : Kind::Unknown; };
        if (named(e, "CCur"))
            return Kind::Currency;
        if (named(e, "CSng"))
            return Kind::Single;
        if (named(e, "CDbl"))
            return Kind::Double;
        if (named(e, "CInt") || named(e, "CLng") || named(e, "Count"))
            return Kind::Integer;
        if (named(e, "CDate") || named(e, "DateSerial") || named(e, "TimeSerial") || named(e, "DateValue") ||
            named(e, "TimeValue") || named(e, "DateAdd") || named(e, "Now") || named(e, "Date") ||
            named(e, "Time"))
            return Kind::Date;
        if (named(e, "Min") || named(e, "Max") || named(e, "First") || named(e, "Last"))
            return argKind(0);
        if (named(e, "Sum") || named(e, "Abs") || named(e, "Int") || named(e, "Fix") || named(e, "Round")) {
            // A Currency stays Currency; other numbers are told by their values.
            return argKind(0) == Kind::Currency ? Kind::Currency : Kind::Unknown;
        }
        if (named(e, "IIf") || named(e, "Nz")) {
            // IIf's first argument is its condition, so its two results start at index 1; Nz's
            // start at 0.
            const size_t from = named(e, "IIf") ? 1 : 0;
            if (a.size() < from + 2)
                return Kind::Unknown;
            const Kind x = argKind(from), y = argKind(from + 1);
            // A Null branch takes the other branch's type, e.g. IIf(x, Null, [Price]) is typed as
            // Price; otherwise both branches must agree.
            if (a[from]->kind == ExprKind::Null)
                return y;
            if (a[from + 1]->kind == ExprKind::Null)
                return x;
            return x == y ? x : Kind::Unknown;
        }
        return Kind::Unknown;
    }

    // A + - chain SQLite can add itself: every operand a number whatever the row, and short enough
    // not to nest too deep.
    bool nativeSum(const Expr* e) {
        if (e->args.size() > kMaxNativeOperands)
            return false;
        for (int op : e->ops)
            if (op != OpAdd && op != OpSub)
                return false;
        // Every operand must be a number kind whatever the row; an Unknown, Text or Date operand
        // sends the chain to jet_arith.
        for (const Expr* a : e->args)
            if (!isNumberKind(kindOf(a, 0)))
                return false;
        return true;
    }

    // The select whose FROM sources resolve column names; set by select and typesOfSelect and
    // restored when they return.
    const Select* current_ = nullptr;
    // Sources per select, with the fields the catalog gave, kept for the whole statement.
    std::unordered_map<const Select*, std::vector<Source>> sourceCache_;

    void queryBody(const Query* q) {
        // A lone SELECT takes the query's ORDER BY directly, so TOP and ORDER BY stay on one
        // statement.
        if (q->arms.size() == 1) {
            const Query::Arm& arm = q->arms.front();
            if (arm.select) {
                select(arm.select, &q->orderBy, Items::All);
                return;
            }
            // ( SELECT ... ) ORDER BY ...
            if (q->orderBy.empty()) {
                query(arm.nested);
                return;
            }
        }
        // A compound query, or a parenthesised arm with an ORDER BY outside it: arms are joined by
        // UNION or UNION ALL as each arm says.
        bool first = true;
        for (const Query::Arm& arm : q->arms) {
            if (!first)
                out_ += arm.all ? QLatin1StringView(" UNION ALL ") : QLatin1StringView(" UNION ");
            first = false;
            if (arm.select && !arm.select->top) {
                select(arm.select, nullptr, Items::All);
            } else {
                // An arm with its own TOP or parentheses becomes a subquery: compound SELECTs
                // take ORDER BY and LIMIT only at the end.
                out_ += QLatin1StringView("SELECT * FROM (");
                if (arm.select)
                    select(arm.select, nullptr, Items::All);
                else
                    query(arm.nested);
                out_ += QLatin1Char(')');
            }
        }
        // With several arms the ORDER BY applies to the compound result, so column keys are
        // written by name only.
        orderBy(q->orderBy, q->arms.size() > 1);
    }

private:
    const Tree& tree_;
    QString out_;
    Catalog* catalog_;

    // A name that brackets cannot hold (it may contain ']').
    void quotedName(const QString& n) {
        // Double quotes inside are doubled, e.g. a"b is written "a""b".
        out_ += QLatin1Char('"');
        out_ += QString(n).replace(QLatin1Char('"'), QLatin1String("\"\""));
        out_ += QLatin1Char('"');
    }
    // Aliases of the select list being written. Any item may name another by its alias, before or after
    // it, as Access allows; aliasStack_ holds the item being written and the aliases being expanded
    // inside it, so that a name going round in a circle is an error, not a wrong value.
    const std::vector<SelectItem>* aliasItems_ = nullptr;
    // Index of each select item under expansion, the item being written first; aliased checks it
    // to refuse a cycle.
    std::vector<size_t> aliasStack_;
    // Folded alias to item index, built the first time a list is searched and cached by the list's
    // address.
    std::unordered_map<const std::vector<SelectItem>*, QHash<QString, size_t>> aliasMaps_;
    // Condition every aggregate is filtered by (a crosstab column), or empty.
    QString filter_;
    // Filled by crosstab and read by selectBody when it writes the pivot columns.
    std::vector<PivotColumn> pivots_;
    const Expr* pivotValue_ = nullptr;
    // Joins to the hidden tables of multi-value and attachment fields: alias per field path.
    struct ComplexJoin {
        // `ref` is the qualifier as written, `field` the complex field, `table` its hidden table,
        // `alias` the qw_valuesN name the join is given.
        QString ref, field, table, alias;
    };
    std::vector<ComplexJoin> complexJoins_;
    // Maps each .Value path node to the alias of its join, so value writes [alias].[Value].
    QHash<const Expr*, QString> complexAlias_;

public:
    // Hidden tables, each listed once ignoring case, handed to the caller through Emit.
    QStringList extraTables; // hidden tables the statement reads besides those it names

private:
    static void complexPaths(const Expr* e, std::vector<const Expr*>& out) {
        // WHERE and HAVING may be absent, so a null node is skipped.
        if (!e)
            return;
        if (e->kind == ExprKind::Column && !e->value.isEmpty())
            out.push_back(e);
        for (const Expr* a : e->args)
            complexPaths(a, out);
    }

    // Joins one hidden table per multi-value or attachment field the select opens with .Value,
    // .FileName...; a record with several values gives one row per value, as in Access.
    std::vector<ComplexJoin> complexJoins(const Select* s, const std::vector<OrderItem>* order) {
        // Paths are gathered from every clause of the select; each distinct qualifier and field
        // pair gets one join, and repeated paths reuse it.
        std::vector<const Expr*> paths;
        for (const SelectItem& item : s->items)
            complexPaths(item.expr, paths);
        complexPaths(s->where, paths);
        for (const Expr* g : s->groupBy)
            complexPaths(g, paths);
        complexPaths(s->having, paths);
        if (order)
            for (const OrderItem& o : *order)
                complexPaths(o.expr, paths);
        std::vector<ComplexJoin> joins;
        if (paths.empty())
            return joins;
        std::vector<Source> srcs = sourcesOfSelect(s);
        for (const Expr* p : paths) {
            const ComplexJoin* found = nullptr;
            for (const ComplexJoin& j : joins)
                if (sameName(j.ref, p->qualifier) && sameName(j.field, p->text))
                    found = &j;
            if (!found) {
                QString table;
                for (const Source& src : srcs)
                    if (sameName(src.ref, p->qualifier) && !src.table.isEmpty())
                        table = src.table.toString();
                // Only the catalog knows which hidden table holds a field's values, so without one
                // the path cannot be translated.
                if (!catalog_)
                    throw JetSqlError(ErrorKind::Unsupported,
                                      QStringLiteral("[%1].[%2].%3 names the values of a multi-value or "
                                                     "attachment field, which only the database can list.")
                                          .arg(p->qualifier, p->text, p->value));
                const QString hidden =
                    table.isEmpty() ? QString() : catalog_->ComplexValues(table, p->text.toString());
                // A qualifier naming no stored table, or a field the catalog does not know as
                // complex, is refused as a syntax error.
                if (hidden.isEmpty())
                    throw JetSqlError(
                        ErrorKind::Syntax,
                        QStringLiteral("[%1].[%2] is not a multi-value or attachment field, so it "
                                       "has no .%3.")
                            .arg(p->qualifier, p->text, p->value));
                joins.push_back({p->qualifier.toString(), p->text.toString(), hidden,
                                 QStringLiteral("qw_values%1").arg(++complexCount_)});
                if (!extraTables.contains(hidden, Qt::CaseInsensitive))
                    extraTables << hidden;
                found = &joins.back();
            }
            complexAlias_.insert(p, found->alias);
        }
        return joins;
    }
    int complexCount_ = 0;

    QString capture(const std::function<void()>& write) {
        // Swaps in an empty buffer, runs the writer, hands back what it wrote and restores the
        // buffer, so a piece can be written once and pasted several times.
        QString saved = std::exchange(out_, QString());
        write();
        return std::exchange(out_, std::move(saved));
    }

    // The expression an unqualified name stands for when it is the alias of another item of the list. An
    // item's own alias in its own expression is the field of that name.
    const Expr* aliased(const Expr* e) {
        // Only an unqualified name can be an alias; a qualified name is always a field.
        if (!aliasItems_ || e->kind != ExprKind::Column || !e->qualifier.isEmpty())
            return nullptr;
        auto it = aliasMaps_.find(aliasItems_);
        if (it == aliasMaps_.end()) {
            // Folded alias -> first item of that alias; built once per select list.
            QHash<QString, size_t> map;
            for (size_t j = 0; j < aliasItems_->size(); ++j) {
                const SelectItem& item = (*aliasItems_)[j];
                if (!item.expr || item.alias.isEmpty())
                    continue;
                const QString key = item.alias.toString().toCaseFolded();
                // The key is case-folded, so Total and TOTAL name the same alias.
                if (!map.contains(key)) // a repeated alias keeps its first
                    map.insert(key, j);
            }
            it = aliasMaps_.emplace(aliasItems_, std::move(map)).first;
        }
        if (it->second.isEmpty())
            return nullptr;
        const auto found = it->second.constFind(e->text.toString().toCaseFolded());
        // The item being written is at the back of the stack. Its own alias is the field, so
        // SELECT Price*1.1 AS Price reads the stored Price.
        if (found == it->second.constEnd() || (!aliasStack_.empty() && *found == aliasStack_.back()))
            return nullptr;
        // Example: A defined by B and B defined by A. Expanding A pushes A, then B's expansion
        // meets A again and the error is raised.
        if (std::find(aliasStack_.begin(), aliasStack_.end(), *found) != aliasStack_.end())
            throw JetSqlError(ErrorKind::Syntax,
                              QStringLiteral("Circular reference caused by alias '%1' in query definition's "
                                             "SELECT list.")
                                  .arg(e->text));
        return (*aliasItems_)[*found].expr;
    }

    void aliasValue(const Expr* e) {
        // e is the expression of a select item, as aliased returned it, so the search finds its
        // index.
        const std::vector<SelectItem>* items = aliasItems_;
        size_t j = 0;
        while ((*items)[j].expr != e)
            ++j;
        aliasStack_.push_back(j);
        // Parentheses keep the expansion's precedence inside the expression that names it.
        out_ += QLatin1Char('(');
        value(e);
        out_ += QLatin1Char(')');
        aliasStack_.pop_back();
    }

    bool loadFields(Source& src) {
        // Fields are asked for once per source. A derived table, or no catalog, gives false.
        if (src.known)
            return true;
        if (!catalog_ || src.table.isEmpty())
            return false;
        src.known = catalog_->Fields(src.table.toString(), src.fields);
        return src.known;
    }

    std::vector<Source> sourcesOfSelect(const Select* s) {
        std::vector<Source> out;
        for (const FromItem* f : s->from)
            sourcesOf(f, out);
        return out;
    }

    // DISTINCTROW: the tables whose whole records must differ, or empty when it changes nothing
    // (one table, every table contributing fields, grouping) or when the records cannot be told.
    QStringList distinctRowKeys(const Select* s) {
        if (!s->distinctRow || !s->groupBy.empty())
            return {};
        std::vector<Source> srcs = sourcesOfSelect(s);
        if (srcs.size() < 2)
            return {};
        std::vector<bool> contributes(srcs.size(), false);
        auto mark = [&](QStringView ref) {
            for (size_t i = 0; i < srcs.size(); ++i)
                if (sameName(srcs[i].ref, ref)) {
                    contributes[i] = true;
                    return true;
                }
            return false;
        };
        // Example: SELECT DISTINCTROW Orders.* FROM Customers INNER JOIN Orders ON ... marks only
        // Orders, so the keys are [Orders] and selectBody groups by Orders.rowid, one row per
        // order whatever the customers repeat.
        for (const SelectItem& item : s->items) {
            if (item.star) {
                if (item.starTable.isEmpty() || !mark(item.starTable))
                    return {};
                continue;
            }
            // With an aggregate in the list the select is grouped on everything, so DISTINCTROW
            // has nothing to add.
            if (hasAggregate(item.expr))
                return {};
            std::vector<const Expr*> columns;
            columnsOf(item.expr, columns);
            for (const Expr* c : columns) {
                if (!c->qualifier.isEmpty()) {
                    if (!mark(c->qualifier))
                        return {};
                    continue;
                }
                // An unqualified column must belong to exactly one source; a name no source has,
                // or one found in two, leaves the keys empty.
                int owner = -1;
                for (size_t i = 0; i < srcs.size(); ++i) {
                    if (!loadFields(srcs[i]))
                        return {};
                    for (const QString& f : srcs[i].fields)
                        if (sameName(f, c->text)) {
                            if (owner >= 0 && owner != int(i))
                                return {};
                            owner = int(i);
                        }
                }
                if (owner < 0)
                    return {};
                contributes[size_t(owner)] = true;
            }
        }
        QStringList keys;
        for (size_t i = 0; i < srcs.size(); ++i) {
            if (!contributes[i])
                continue;
            // Records are told apart by rowid, which only a stored table has.
            if (srcs[i].table.isEmpty() || !loadFields(srcs[i]))
                return {};
            keys << srcs[i].ref.toString();
        }
        // When no table contributes, or every one does, DISTINCTROW is the same as plain rows.
        if (keys.isEmpty() || keys.size() == int(srcs.size()))
            return {};
        return keys;
    }

    struct StarColumn {
        QStringView ref;
        QString field;
        // Set when a field's name appears more than once among all output names.
        bool qualified; // named "ref.field", as Access names a field that repeats
    };

    // The fields of * and T.* written out when two of the output fields would share a name, so each
    // gets Access's name; empty when SQLite's own * gives the same names.
    std::vector<std::vector<StarColumn>> expandStars(const Select* s) {
        // Non-star items' output names count too, so a star field that collides with an alias is
        // also written qualified.
        bool anyStar = false;
        for (const SelectItem& item : s->items)
            anyStar = anyStar || item.star;
        if (!anyStar || !catalog_)
            return {};
        std::vector<Source> srcs = sourcesOfSelect(s);
        if (srcs.size() < 2)
            return {};
        std::vector<std::vector<StarColumn>> perItem(s->items.size());
        QStringList names;
        for (size_t k = 0; k < s->items.size(); ++k) {
            const SelectItem& item = s->items[k];
            if (!item.star) {
                names << (!item.alias.isEmpty()                 ? item.alias.toString()
                          : item.expr->kind == ExprKind::Column ? item.expr->text.toString()
                                                                : QString());
                continue;
            }
            for (Source& src : srcs) {
                if (!item.starTable.isEmpty() && !sameName(item.starTable, src.ref))
                    continue;
                // If any star source cannot be listed, * is left for SQLite to expand.
                if (!loadFields(src))
                    return {};
                for (const QString& f : src.fields) {
                    // Example: SELECT * FROM A, B, where both have ID, writes [A].[ID] AS [A.ID]
                    // and [B].[ID] AS [B.ID]; the other fields keep their plain names.
                    perItem[k].push_back({src.ref, f, false});
                    names << f;
                }
            }
        }
        bool repeats = false;
        for (auto& columns : perItem)
            for (StarColumn& c : columns) {
                qsizetype same = 0;
                for (const QString& n : names)
                    same += sameName(n, c.field) ? 1 : 0;
                if (same > 1) {
                    c.qualified = true;
                    repeats = true;
                }
            }
        if (!repeats)
            return {};
        return perItem;
    }

    void name(QStringView n) {
        out_ += QLatin1Char('[');
        out_ += n;
        out_ += QLatin1Char(']');
    }

    void selectItems(const Select* s) {
        // Writes each item with the name Access would give it: its alias; field.Value for a
        // complex path; ref.field for a qualified field whose name repeats; ExprNNNN for
        // expressions and aliases of other items; and, under nested joins, the plain name so
        // SQLite does not number repeats.
        const std::vector<std::vector<StarColumn>> stars = expandStars(s);
        // Output names, to find qualified fields that share one (stars count when written out).
        QStringList names;
        for (size_t k = 0; k < s->items.size(); ++k) {
            const SelectItem& item = s->items[k];
            if (item.star) {
                if (!stars.empty())
                    for (const StarColumn& c : stars[k])
                        names << c.field;
            } else if (!item.alias.isEmpty()) {
                names << item.alias.toString();
            } else if (item.expr->kind == ExprKind::Column) {
                names << item.expr->text.toString();
            }
        }
        auto repeated = [&names](QStringView n) {
            int same = 0;
            for (const QString& other : names)
                same += sameName(other, n) ? 1 : 0;
            return same > 1;
        };
        bool nested = false;
        for (const FromItem* f : s->from)
            nested = nested || nestsJoins(f);
        // Access names unnamed expressions Expr1000, Expr1001, ... in the order they appear in one
        // list.
        int exprNumber = 1000;
        bool first = true;
        aliasItems_ = &s->items;
        for (size_t k = 0; k < s->items.size(); ++k) {
            const SelectItem& item = s->items[k];
            // The stack holds just this item, so its own alias inside its own expression is a
            // field, not a cycle.
            aliasStack_.assign(1, k);
            if (!stars.empty() && item.star) {
                for (const StarColumn& c : stars[k]) {
                    if (!first)
                        out_ += QLatin1StringView(", ");
                    first = false;
                    name(c.ref);
                    out_ += QLatin1Char('.');
                    name(c.field);
                    if (c.qualified) {
                        out_ += QLatin1StringView(" AS ");
                        name(c.ref.toString() + QLatin1Char('.') + c.field);
                    }
                }
                continue;
            }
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
            } else if (item.expr->kind == ExprKind::Column && !item.expr->value.isEmpty()) {
                out_ += QLatin1StringView(" AS ");
                name(item.expr->text.toString() + QLatin1Char('.') + item.expr->value);
            } else if (item.expr->kind == ExprKind::Column && !item.expr->qualifier.isEmpty() &&
                       !aliased(item.expr) && repeated(item.expr->text)) {
                // Two fields of one name: Access names each by its table.
                out_ += QLatin1StringView(" AS ");
                name(item.expr->qualifier.toString() + QLatin1Char('.') + item.expr->text.toString());
            } else if (item.expr->kind != ExprKind::Column || aliased(item.expr)) {
                // Access's names for unnamed expressions; SQLite would show our text.
                out_ += QLatin1StringView(" AS [Expr");
                out_ += QString::number(exprNumber++);
                out_ += QLatin1Char(']');
            } else if (nested) {
                out_ += QLatin1StringView(" AS ");
                name(item.expr->text);
            }
        }
        aliasStack_.clear();
    }

    // TOP n brings the rows tied with the last one, which needs the sort keys as expressions:
    // a DISTINCT list and a key given by its column number keep a plain limit.
    static bool tiesCounted(const Select* s, const std::vector<OrderItem>* order) {
        // Ties are only counted when the order exists and its keys can be repeated inside rank();
        // a DISTINCT list or a key given by position keeps a plain limit.
        if (!order || order->empty() || s->distinct)
            return false;
        for (const OrderItem& item : *order)
            if (item.expr->kind == ExprKind::Number)
                return false;
        return true;
    }

    void fromAndWhere(const Select* s, const std::vector<ComplexJoin>& joins = {}) {
        // The FROM items are written comma-separated. Each complex field then adds a LEFT JOIN
        // from its hidden table's _field column to the field, so a record with no values still
        // gives one row, with Null.
        if (!s->from.empty()) {
            out_ += QLatin1StringView(" FROM ");
            bool first = true;
            for (const FromItem* f : s->from) {
                if (!first)
                    out_ += QLatin1StringView(", ");
                first = false;
                fromItem(f, false);
            }
            for (const ComplexJoin& j : joins) {
                out_ += QLatin1StringView(" LEFT JOIN ");
                name(j.table);
                out_ += QLatin1StringView(" AS ");
                name(j.alias);
                out_ += QLatin1StringView(" ON ");
                name(j.alias);
                out_ += QLatin1Char('.');
                name(QLatin1Char('_') + j.field);
                out_ += QLatin1StringView(" = ");
                name(j.ref);
                out_ += QLatin1Char('.');
                name(j.field);
            }
        }
        if (s->where) {
            out_ += QLatin1StringView(" WHERE ");
            predicate(s->where);
        }
    }

    void select(const Select* s, const std::vector<OrderItem>* order, Items items) {
        // Restores the outer current_ afterwards, so a subquery's sources do not leak into the
        // rest of the outer select.
        const Select* outer = std::exchange(current_, s);
        selectBody(s, order, items);
        current_ = outer;
    }

    void selectBody(const Select* s, const std::vector<OrderItem>* order, Items items) {
        // Joins are found first so complexAlias_ is filled before any path is written.
        const std::vector<ComplexJoin> joins = complexJoins(s, order);
        out_ += QLatin1StringView("SELECT ");
        if (s->distinct && items != Items::Rank)
            out_ += QLatin1StringView("DISTINCT ");
        // Aliases may be used in the select list and ORDER BY but not in FROM, WHERE, GROUP BY or
        // HAVING, which is why aliasItems_ is set and cleared around those parts.
        aliasItems_ = &s->items;
        aliasStack_.clear();
        switch (items) {
        case Items::Star:
            out_ += QLatin1Char('*');
            break;
        case Items::Rank:
            out_ += QLatin1StringView("rank() OVER (");
            orderBy(*order, false);
            out_ += QLatin1StringView(") AS qw_rank, count(*) OVER () AS qw_count");
            break;
        case Items::All:
        case Items::Pivot:
            selectItems(s);
            break;
        }
        if (items == Items::Pivot) {
            // Each column writes the TRANSFORM value with filter_ set to its condition, so every
            // aggregate in it counts only that column's rows.
            for (const PivotColumn& c : pivots_) {
                out_ += QLatin1StringView(", ");
                filter_ = c.condition;
                value(pivotValue_);
                filter_.clear();
                out_ += QLatin1StringView(" AS ");
                name(c.name);
            }
        }
        aliasItems_ = nullptr;
        fromAndWhere(s, joins);
        // DISTINCTROW becomes grouping on the rowids of the contributing tables.
        const QStringList rowKeys = distinctRowKeys(s);
        if (!s->groupBy.empty() || !rowKeys.isEmpty()) {
            out_ += QLatin1StringView(" GROUP BY ");
            bool first = true;
            for (const Expr* e : s->groupBy) {
                if (!first)
                    out_ += QLatin1StringView(", ");
                first = false;
                sortKey(e, false);
            }
            // DISTINCTROW: one row per combination of the contributing tables' records.
            for (const QString& ref : rowKeys) {
                if (!first)
                    out_ += QLatin1StringView(", ");
                first = false;
                name(ref);
                out_ += QLatin1StringView(".rowid");
            }
        }
        if (s->having) {
            out_ += QLatin1StringView(" HAVING ");
            predicate(s->having);
        }
        // Star and Rank are the inner statements of a TOP count; they need neither ORDER BY nor
        // LIMIT.
        if (items == Items::Star || items == Items::Rank)
            return;
        aliasItems_ = &s->items;
        if (order)
            orderBy(*order, false);
        aliasItems_ = nullptr;
        if (s->top) {
            out_ += QLatin1StringView(" LIMIT ");
            // Example: TOP 3 ORDER BY Score DESC over scores 9, 8, 7, 7, 5 ranks them 1, 2, 3, 3,
            // 5. Counting qw_rank <= 3 gives 4, so both 7s are returned.
            if (tiesCounted(s, order)) {
                // Rows tied with the last one on the ORDER BY values come too, as in Access.
                out_ += QLatin1StringView("(SELECT count(*) FROM (");
                // The same select is written again with the same FROM, WHERE and grouping, so the
                // count is taken over the rows the outer statement returns.
                select(s, order, Items::Rank);
                out_ += QLatin1StringView(") WHERE qw_rank <= ");
                if (s->topPercent) {
                    // With PERCENT the rank is compared with what jet_top_percent makes of the row
                    // count and the percentage.
                    out_ += QLatin1StringView("jet_top_percent(qw_count, ");
                    value(s->top);
                    out_ += QLatin1Char(')');
                } else {
                    value(s->top);
                }
                out_ += QLatin1Char(')');
            } else if (s->topPercent) {
                // Without ties, PERCENT counts the select's rows in a subquery and passes the
                // count to jet_top_percent.
                out_ += QLatin1StringView("(SELECT jet_top_percent(count(*), ");
                value(s->top);
                out_ += QLatin1StringView(") FROM (");
                select(s, nullptr, Items::Star);
                out_ += QLatin1StringView("))");
            } else {
                value(s->top);
            }
        }
    }

    void orderBy(const std::vector<OrderItem>& items, bool compound) {
        // No ORDER BY is written for an empty list.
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
        // An aliased name is expanded to its expression, which has no column collation of its own,
        // so one is added.
        if (e->kind == ExprKind::Column && !compound && aliased(e)) {
            value(e);
            collate();
        } else if (e->kind == ExprKind::Column) {
            // A compound SELECT sorts by result column names only.
            if (compound)
                name(e->text);
            else
                value(e);
        } else if (e->kind == ExprKind::Number) {
            // A number is left bare so that it stays a column position.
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
        // `nestedRight` is true for the right operand of a join, where a join must be
        // parenthesised.
        switch (f->kind) {
        case FromItem::Table: {
            const QString stored = catalog_ ? catalog_->StoredName(f->name.toString()) : QString();
            if (stored.isEmpty()) {
                name(f->name);
                break;
            }
            // Stored under another name; the statement goes on calling it by its own.
            quotedName(stored);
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
            // Returns here: a join has no alias of its own to write.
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
        // A non-predicate is written as a value; SQLite treats any nonzero value as true, so
        // Access's -1 still works.
        if (!isPredicate(e)) {
            value(e);
            return;
        }
        switch (e->kind) {
        case ExprKind::Compare: {
            static const char* const ops[] = {" = ", " <> ", " < ", " > ", " <= ", " >= "};
            out_ += QLatin1Char('(');
            value(e->args[0]);
            // OpEq..OpGe come last in BinaryOp, in the order of this table, so subtracting OpEq
            // indexes it.
            out_ += QLatin1StringView(ops[e->op - OpEq]);
            value(e->args[1]);
            // When either side is a column, SQLite uses that column's collation; two expressions
            // get the Access text collation.
            if (needsCollation(e->args[0], e->args[1]))
                collate();
            out_ += QLatin1Char(')');
            break;
        }
        case ExprKind::Like:
            out_ += e->negated ? QLatin1StringView("(NOT ") : QLatin1StringView("(");
            // ALike always reads % and _ as wildcards, whatever the query's mode.
            out_ += e->op == 1              ? QLatin1StringView("jet_alike(")
                    : tree_.ansi89Wildcards ? QLatin1StringView("jet_like89(")
                                            : QLatin1StringView("jet_like(");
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
            // Collation is added only when the left operand is not a column, for the same reason
            // as in Compare.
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
            // IsNull(x) as a call becomes the same test as x Is Null.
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
        // And/Or runs are balanced; Xor, Eqv and Imp are folded left to right, each operand tested
        // for nonzero.
        const int op = e->ops.front();
        const size_t n = e->args.size();
        // More than 64 equalities of one column with literals, joined by Or, are written as a
        // single IN list instead of a deep OR tree.
        if (op == OpOr && n > kFlatLogical && equalitiesOnOneColumn(e)) {
            // x = 1 Or x = 2 Or ... at length: one IN list.
            out_ += QLatin1Char('(');
            value(e->args[0]->args[0]);
            out_ += QLatin1StringView(" IN (");
            for (size_t i = 0; i < n; ++i) {
                if (i)
                    out_ += QLatin1StringView(", ");
                value(e->args[i]->args[1]);
            }
            out_ += QLatin1StringView("))");
            return;
        }
        if (op == OpAnd || op == OpOr) {
            balanced(e->args, 0, n, op == OpAnd ? QLatin1StringView(" AND ") : QLatin1StringView(" OR "));
            return;
        }
        // Left to right: ((a Xor b) Xor c). Openings first, so long chains stay linear.
        QLatin1StringView open, mid, close;
        // Imp: a Imp b becomes (NOT (a) OR (b)). Xor and Eqv compare the truth of the two sides,
        // e.g. a Xor b becomes (((a) <> 0) <> ((b) <> 0)).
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
        // All openings are written first, then each operand with its closing, so no nested call is
        // needed however long the chain.
        for (size_t i = 1; i < n; ++i)
            out_ += open;
        predicate(e->args[0]);
        for (size_t i = 1; i < n; ++i) {
            out_ += mid;
            predicate(e->args[i]);
            out_ += close;
        }
    }

    // SQLite nests a run of AND or OR one level per operand and refuses a thousand levels: long runs are
    // split in halves, which changes nothing of their meaning.
    void balanced(const std::vector<Expr*>& args, size_t from, size_t to, QLatin1StringView separator) {
        out_ += QLatin1Char('(');
        // Example: 100 operands split into two runs of 50, each written flat; 200 split into 100
        // and 100, and each again into 50 and 50. Depth grows with the logarithm of the length.
        if (to - from <= kFlatLogical) {
            for (size_t i = from; i < to; ++i) {
                if (i > from)
                    out_ += separator;
                predicate(args[i]);
            }
        } else {
            const size_t middle = from + (to - from) / 2;
            balanced(args, from, middle, separator);
            out_ += separator;
            balanced(args, middle, to, separator);
        }
        out_ += QLatin1Char(')');
    }

    // Every operand "column = literal" on the same column.
    static bool equalitiesOnOneColumn(const Expr* e) {
        const Expr* column = nullptr;
        for (const Expr* a : e->args) {
            // Only Number or String literals on the right, and plain columns (no .Value path) on
            // the left, compared by name and qualifier ignoring case.
            if (a->kind != ExprKind::Compare || a->op != OpEq)
                return false;
            const Expr* left = a->args[0];
            const Expr* right = a->args[1];
            if (left->kind != ExprKind::Column || !left->value.isEmpty() ||
                (right->kind != ExprKind::Number && right->kind != ExprKind::String))
                return false;
            if (!column)
                column = left;
            else if (!sameName(column->text, left->text) || !sameName(column->qualifier, left->qualifier))
                return false;
        }
        return column != nullptr;
    }

    void stringLiteral(QStringView text, QChar quote) {
        out_ += QLatin1Char('\'');
        // A single-quoted Access literal already doubles ' as SQL does, so its text is copied as
        // is.
        if (quote == QLatin1Char('\'')) {
            out_ += text; // doubled quotes stay doubled
        } else {
            // A double-quoted literal turns "" into one " and doubles each ', e.g. "it's ""x"""
            // becomes 'it''s "x"'.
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
        // A literal starting with & has its two-character prefix skipped and the rest read as hex,
        // e.g. &HFF becomes 255; digits that do not parse give 0.
        if (text.size() > 2 && text[0] == QLatin1Char('&')) {
            bool ok = false;
            const qulonglong v = text.mid(2).toULongLong(&ok, 16);
            out_ += ok ? QString::number(v) : QStringLiteral("0");
            return;
        }
        // A bare decimal point gets a zero beside it: .5 becomes 0.5 and 5. becomes 5.0.
        if (text.startsWith(QLatin1Char('.')))
            out_ += QLatin1Char('0');
        out_ += text;
        if (text.endsWith(QLatin1Char('.')))
            out_ += QLatin1Char('0');
    }

    // As a value, where Access's truth values are -1 and 0.
    void value(const Expr* e) {
        if (isPredicate(e)) {
            // SQLite's 1/0 is negated into Access's -1/0, e.g. a = b used as a value becomes (-(a
            // = b)).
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
            if (const Expr* target = aliased(e)) {
                aliasValue(target);
                break;
            }
            // A .Value path reads the hidden table's column through the alias complexJoins gave
            // it.
            if (!e->value.isEmpty()) {
                name(complexAlias_.value(e));
                out_ += QLatin1Char('.');
                name(e->value);
                break;
            }
            if (!e->qualifier.isEmpty()) {
                name(e->qualifier);
                out_ += QLatin1Char('.');
            }
            name(e->text);
            break;
        case ExprKind::Param:
            // Named markers come from the parameter's name, so texts translated separately share a
            // parameter; otherwise ?N uses its 1-based number.
            if (tree_.namedParameters) {
                out_ += ParameterMarker(tree_.parameters[size_t(e->op - 1)]);
            } else {
                out_ += QLatin1Char('?');
                out_ += QString::number(e->op);
            }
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
        case ExprKind::Call:
            // Inside a crosstab column, an aggregate becomes CASE WHEN count(*) FILTER (WHERE
            // cond) = 0 THEN NULL ELSE agg FILTER (WHERE cond) END.
            if (!filter_.isEmpty() && (e->kind == ExprKind::CountStar || FunctionAt(e->op).aggregate)) {
                // A crosstab cell without rows is Null for every aggregate, Count included; the
                // expression around it still applies (Nz(Count(x), 0) shows 0).
                out_ += QLatin1StringView("(CASE WHEN count(*) FILTER (WHERE ");
                out_ += filter_;
                out_ += QLatin1StringView(") = 0 THEN NULL ELSE ");
                callOrCount(e);
                out_ += QLatin1StringView(" END)");
            } else {
                callOrCount(e);
            }
            break;
        default:
            predicate(e);
        }
    }

    void callOrCount(const Expr* e) {
        // count(*) takes the cell's FILTER too, like any other aggregate.
        if (e->kind == ExprKind::CountStar) {
            out_ += QLatin1StringView("count(*)");
            aggregateFilter();
        } else {
            call(e);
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
        // A chain of * alone is written with SQLite's own multiplication.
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
        // A short + and - chain of numbers uses SQLite's own operators.
        if (nativeSum(e)) {
            out_ += QLatin1Char('(');
            for (size_t i = 0; i < n; ++i) {
                if (i)
                    out_ += e->ops[i - 1] == OpAdd ? QLatin1StringView(" + ") : QLatin1StringView(" - ");
                value(e->args[i]);
            }
            out_ += QLatin1Char(')');
            return;
        }
        // jet_arith(a, op, b, op, c, ...) keeps Access's rules for + - / \ Mod ^ (text, dates,
        // Null, division by zero) and does not nest however long the chain.
        const size_t pairs = n - 1;
        // Example: 130 operands are 129 pairs in 3 nested calls, closed after operands 60, 120 and
        // 129; each operator is passed as its BinaryOp number.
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

    void aggregateFilter() {
        // Adds FILTER (WHERE cond) only while a crosstab cell is being written.
        if (filter_.isEmpty())
            return;
        out_ += QLatin1StringView(" FILTER (WHERE ");
        out_ += filter_;
        out_ += QLatin1Char(')');
    }

    void call(const Expr* e) {
        // Forms Access evaluates lazily or with its own rules become SQL expressions; the rest
        // become a call of the function's SQL name with the arguments written as values.
        const FunctionInfo& f = FunctionAt(e->op);
        const auto& a = e->args;
        switch (f.form) {
        case CallForm::IIf:
            out_ += QLatin1StringView("CASE WHEN ");
            // IIf's condition is written as a predicate, so a numeric condition is true when
            // nonzero.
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
            // Condition and value pairs; a trailing odd argument has no pair and is left out. A
            // CASE with no matching WHEN and no ELSE gives Null.
            for (size_t i = 0; i + 1 < a.size(); i += 2) {
                out_ += QLatin1StringView(" WHEN ");
                predicate(a[i]);
                out_ += QLatin1StringView(" THEN ");
                value(a[i + 1]);
            }
            out_ += QLatin1StringView(" END");
            return;
        case CallForm::Choose:
            // The index is rounded by jet_round and matched against 1..n; any other value gives
            // Null.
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
        case CallForm::Domain:
            break;
        }
        out_ += QLatin1StringView(f.sqlName);
        out_ += QLatin1Char('(');
        // A domain aggregate passes its Access name first as a text argument, e.g. 'DSum', ahead
        // of the written arguments.
        if (f.form == CallForm::Domain) {
            out_ += QLatin1Char('\'');
            out_ += QLatin1StringView(f.name);
            out_ += QLatin1StringView("', ");
        }
        for (size_t i = 0; i < a.size(); ++i) {
            if (i)
                out_ += QLatin1StringView(", ");
            value(a[i]);
        }
        out_ += QLatin1Char(')');
        // Aggregates inside a crosstab cell are restricted to that column's rows.
        if (f.aggregate)
            aggregateFilter();
    }
};

} // namespace

QString Emit(const Tree& tree, int sourceSize, Catalog* catalog, const QVariantList& pivotValues,
             QStringList* extraTables, std::vector<ValueType>* columns) {
    Emitter emitter(tree, sourceSize, catalog);
    if (tree.crosstab)
        emitter.crosstab(tree, pivotValues);
    else
        emitter.query(tree.root);
    if (extraTables)
        *extraTables = emitter.extraTables;
    if (columns && !tree.crosstab)
        *columns = emitter.columnTypes(tree.root);
    return emitter.take();
}

// Writes the statement listing a crosstab's pivot values; its one column of rows is what Emit
// expects as `pivotValues`.
QString EmitPivotValues(const Tree& tree, Catalog* catalog) {
    Emitter emitter(tree, 64, catalog);
    emitter.pivotValues(tree);
    return emitter.take();
}

} // namespace JetSql
