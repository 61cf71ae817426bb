/*
 * Parses one read-only Jet SQL statement into `tree` by recursive descent over a token list made
 * once at construction. A cursor (`peek`/`next`) never moves past the final End token, and the
 * clause and precedence methods each allocate their nodes in the tree's containers and link them
 * by pointer. Names and literal texts stay as views into the source text, so they are valid only
 * while that text lives. `Nest` guards count recursion against `kMaxNesting`, so deeply nested
 * input raises TooComplex instead of exhausting the stack. Parameter references share one 1-based
 * index space in `tree.parameters`, stored in `Expr::op`.
 */
#include "JetSqlParser.h"

#include "JetSql.h"
#include "JetSqlFunctions.h"
#include "JetSqlValues.h"

namespace JetSql {

namespace {

// Words that never name a column or table unless bracketed.
bool isReserved(const Token& t) {
    // Compared through `Token::is`, so case does not matter. ON, NULL and EXISTS are here, which
    // is why `parseWord` tests for them before rejecting reserved words. WITH and PARAMETERS are
    // not here and are special-cased where they occur.
    static const char* const words[] = {
        "SELECT", "FROM",  "WHERE",    "GROUP",       "BY",        "HAVING",  "ORDER", "UNION",
        "AND",    "OR",    "NOT",      "XOR",         "EQV",       "IMP",     "MOD",   "LIKE",
        "IS",     "IN",    "BETWEEN",  "AS",          "ON",        "JOIN",    "INNER", "LEFT",
        "RIGHT",  "OUTER", "DISTINCT", "DISTINCTROW", "TOP",       "PERCENT", "ALL",   "INTO",
        "EXISTS", "ASC",   "DESC",     "NULL",        "TRANSFORM", "PIVOT",   "ALIKE"};
    // Bracketed tokens are never reserved, so `[Select]` still works as a name.
    if (t.kind != TokenKind::Word)
        return false;
    for (const char* w : words)
        if (t.is(w))
            return true;
    return false;
}

class Parser {
public:
    // `Tokenize` runs in the member initialiser and can throw before any parsing. Its result
    // always ends with End, so `toks_` is never empty, and `peek` and `next` rely on that.
    Parser(QStringView source, Tree& tree) : src_(source), tree_(tree), toks_(Tokenize(source)) {}

    // Grammar: optional PARAMETERS list, then either TRANSFORM or a query starting with SELECT or
    // '(', an optional WITH OWNERACCESS OPTION, an optional ';', then End.
    void parseStatement() {
        if (peek().kind == TokenKind::End)
            throw JetSqlError(ErrorKind::Syntax, QStringLiteral("The query is empty."), 1, 1);
        // Tested again after PARAMETERS, because declarations may precede a statement that changes
        // data.
        refuseChanges(peek());
        if (peek().is("PARAMETERS")) {
            parseParameters();
            refuseChanges(peek());
        }
        if (peek().is("TRANSFORM")) {
            parseCrosstab();
        } else {
            // Checking the first token here reports the error at that token rather than somewhere
            // deeper.
            if (!(peek().is("SELECT") || peek().isSymbol('(')))
                fail();
            tree_.root = parseQuery();
        }
        // Accepted and without effect: nothing here runs with another user's rights.
        if (peek().is("WITH") && peek(1).is("OWNERACCESS")) {
            next();
            next();
            expect("OPTION");
        }
        if (peek().isSymbol(';'))
            next();
        // Anything left over, such as a second statement after the ';', is a syntax error at its
        // first token.
        if (peek().kind != TokenKind::End)
            fail();
    }

private:
    QStringView src_;
    Tree& tree_;
    std::vector<Token> toks_;
    size_t at_ = 0;
    // Open nesting levels counted by `Nest` guards. `parseComparison` adds its own local count on
    // top of this.
    int depth_ = 0;

    // Reports the position of the token being looked at when the limit was crossed.
    [[noreturn]] void throwTooComplex() const {
        int line, column;
        LineColumn(src_, peek().pos, line, column);
        throw JetSqlError(ErrorKind::TooComplex,
                          QStringLiteral("The query is too complex: it nests more than %1 levels deep "
                                         "(line %2, column %3)")
                              .arg(kMaxNesting)
                              .arg(line)
                              .arg(column),
                          line, column);
    }

    // Scope guard. It raises the depth on entry and lowers it when the scope ends, including
    // during exception unwinding.
    struct Nest {
        Parser& p;
        explicit Nest(Parser& parser) : p(parser) {
            // The increment is undone by hand before throwing, because a destructor does not run
            // when its constructor throws.
            if (++p.depth_ > kMaxNesting) {
                --p.depth_;
                p.throwTooComplex();
            }
        }
        ~Nest() { --p.depth_; }
    };

    // Clamps to the last token, so looking past the end keeps returning End and never reads out of
    // range.
    const Token& peek(size_t ahead = 0) const { return toks_[qMin(at_ + ahead, toks_.size() - 1)]; }
    // Returns the current token and advances, but stays on End. References stay valid because
    // `toks_` is never modified after construction.
    const Token& next() {
        const Token& t = toks_[at_];
        if (at_ + 1 < toks_.size())
            ++at_;
        return t;
    }
    // `fail` blames the current token; `failAt` blames one that was already consumed.
    [[noreturn]] void fail() const { ThrowSyntaxError(src_, peek()); }
    [[noreturn]] void failAt(const Token& t) const { ThrowSyntaxError(src_, t); }
    bool accept(const char* kw) {
        if (peek().is(kw)) {
            next();
            return true;
        }
        return false;
    }
    bool acceptSymbol(char c) {
        if (peek().isSymbol(c)) {
            next();
            return true;
        }
        return false;
    }
    void expect(const char* kw) {
        if (!accept(kw))
            fail();
    }
    void expectSymbol(char c) {
        if (!acceptSymbol(c))
            fail();
    }
    // Any bracketed token, or a bare word that is not reserved. Numbers, strings and symbols are
    // never names.
    bool isName(const Token& t) const {
        return t.kind == TokenKind::Bracketed || (t.kind == TokenKind::Word && !isReserved(t));
    }
    QStringView expectName() {
        if (!isName(peek()))
            fail();
        return next().value;
    }

    // Only the given token is checked. A match raises ReadOnly rather than a syntax error, so the
    // message says why the statement is refused.
    void refuseChanges(const Token& t) {
        static const char* const changing[] = {"INSERT", "UPDATE", "DELETE",  "CREATE", "ALTER",     "DROP",
                                               "GRANT",  "REVOKE", "EXECUTE", "EXEC",   "PROCEDURE", "ADD"};
        for (const char* w : changing)
            if (t.is(w))
                throw JetSqlError(ErrorKind::ReadOnly, ReadOnlyMessage());
    }

    // Form: TRANSFORM value [AS name] SELECT ... PIVOT value [IN (headings)]. The crosstab entry
    // is added before the value is parsed, and the name after AS is read and discarded.
    void parseCrosstab() {
        next();
        Crosstab* c = &tree_.crosstabs.emplace_back();
        c->value = parseExpr();
        // Access saves crosstabs as "TRANSFORM Sum(x) AS SumOfx"; the columns are named by the pivot.
        if (accept("AS"))
            expectName();
        if (!peek().is("SELECT"))
            fail();
        Query* q = parseQuery();
        // The SELECT must be a single plain arm. For example, `TRANSFORM ... SELECT a FROM t UNION
        // SELECT ...` fails here.
        if (q->arms.size() != 1 || !q->arms.front().select)
            fail();
        expect("PIVOT");
        // A value, not a comparison: IN after it lists the headings.
        c->pivot = parseArith(0);
        if (accept("IN")) {
            expectSymbol('(');
            do {
                const Token& t = peek();
                // Only the first token is checked: a number, string, date, or '-' before a number.
                // `parseUnary` turns `-5` into a Negate of Number.
                if (!(t.kind == TokenKind::Number || t.kind == TokenKind::String ||
                      t.kind == TokenKind::Date || (t.isSymbol('-') && peek(1).kind == TokenKind::Number)))
                    fail();
                c->headings.push_back(parseUnary());
            } while (acceptSymbol(','));
            expectSymbol(')');
        }
        // Root and crosstab are set only after the whole crosstab has parsed.
        tree_.root = q;
        tree_.crosstab = c;
    }

    // name, or a reference of several names joined by ! or . ([Forms]![Orders]![OrderID]), as one text.
    QString parseParameterName() {
        // Every separator is stored as '!', so `[Forms]![Orders].[OrderID]` and
        // `[Forms]![Orders]![OrderID]` yield the same parameter name.
        QString name = expectName().toString();
        while (peek().isSymbol('!') || peek().isSymbol('.')) {
            next();
            name += QLatin1Char('!');
            name += expectName();
        }
        return name;
    }

    void parseParameters() {
        next();
        do {
            const QString name = parseParameterName();
            // Type: one or two words, an optional size in parentheses.
            QString type;
            // Takes bare words until a reserved word, symbol or other kind of token. For example,
            // `p Text (50)` gives the type "Text(50)", and a declaration with no type words leaves
            // the type empty.
            while (peek().kind == TokenKind::Word && !isReserved(peek())) {
                if (!type.isEmpty())
                    type += QLatin1Char(' ');
                type += next().value;
            }
            if (acceptSymbol('(')) {
                if (peek().kind != TokenKind::Number)
                    fail();
                type += QLatin1Char('(') + next().value.toString() + QLatin1Char(')');
                expectSymbol(')');
            }
            // Registered before any use in the body, so declared parameters get the lowest indexes
            // in declaration order. A repeated declaration keeps its first index but still gets
            // its own `declared` entry.
            addParameter(name);
            tree_.declared.emplace_back(name, type);
        } while (acceptSymbol(','));
        // The declaration list must end with ';' before the query starts.
        expectSymbol(';');
    }

    // Case-insensitive lookup returning a 1-based index. With parameters ["A"],
    // `addParameter("a")` returns 1 and `addParameter("B")` appends and returns 2.
    int addParameter(const QString& name) {
        for (size_t i = 0; i < tree_.parameters.size(); ++i)
            if (tree_.parameters[i].compare(name, Qt::CaseInsensitive) == 0)
                return int(i) + 1;
        tree_.parameters.push_back(name);
        return int(tree_.parameters.size());
    }

    // True when `name` was declared or is known to be no field's name.
    bool isParameterName(const QString& name) const {
        // Checks the declared list first, then the undeclared list, ignoring case in both.
        for (const auto& d : tree_.declared)
            if (d.first.compare(name, Qt::CaseInsensitive) == 0)
                return true;
        for (const QString& u : tree_.undeclared)
            if (u.compare(name, Qt::CaseInsensitive) == 0)
                return true;
        return false;
    }

    // Arms joined by UNION [ALL], then one ORDER BY that belongs to the whole query rather than to
    // the last arm. The `Nest` makes each query or subquery one nesting level.
    Query* parseQuery() {
        Nest nest(*this);
        Query* q = &tree_.queries.emplace_back();
        q->arms.push_back(parseArm(false));
        skipSavedSemicolon();
        while (accept("UNION")) {
            // The ALL flag goes on the arm after UNION; the first arm is always created with
            // `false`.
            const bool all = accept("ALL");
            q->arms.push_back(parseArm(all));
            skipSavedSemicolon();
        }
        if (accept("ORDER")) {
            expect("BY");
            do {
                OrderItem item;
                item.expr = parseExpr();
                // ASC is only consumed; ascending is the default.
                if (accept("DESC"))
                    item.descending = true;
                else
                    accept("ASC");
                q->orderBy.push_back(item);
            } while (acceptSymbol(','));
        }
        skipSavedSemicolon();
        return q;
    }

    // Access saves some texts with a ; before UNION or before the ) closing a subquery.
    void skipSavedSemicolon() {
        // Skipped only when UNION or ')' follows, so a final ';' is left for `parseStatement` to
        // accept.
        if (peek().isSymbol(';') && (peek(1).is("UNION") || peek(1).isSymbol(')')))
            next();
    }

    Query::Arm parseArm(bool all) {
        Query::Arm arm;
        arm.all = all;
        // A parenthesised arm such as `(SELECT ...) UNION (SELECT ...)` recurses into a full
        // query, which may carry its own ORDER BY.
        if (acceptSymbol('(')) {
            arm.nested = parseQuery();
            expectSymbol(')');
        } else {
            arm.select = parseSelect();
        }
        return arm;
    }

    // Clauses must come in this fixed order: modifiers, TOP, items, FROM, WHERE, GROUP BY, HAVING.
    Select* parseSelect() {
        expect("SELECT");
        Select* s = &tree_.selects.emplace_back();
        if (accept("DISTINCT"))
            s->distinct = true;
        else if (accept("DISTINCTROW"))
            s->distinctRow = true;
        else
            accept("ALL");
        if (peek().is("TOP")) {
            next();
            // TOP takes only a literal number. It is stored as a Number expression holding the
            // literal's source text.
            if (peek().kind != TokenKind::Number)
                fail();
            const Token& n = next();
            s->top = tree_.newExpr(ExprKind::Number, n.pos);
            s->top->text = n.value;
            s->topPercent = accept("PERCENT");
        }
        do {
            s->items.push_back(parseSelectItem());
        } while (acceptSymbol(','));
        // SELECT ... INTO would create a table, so it is refused as a change.
        if (peek().is("INTO"))
            throw JetSqlError(ErrorKind::ReadOnly, ReadOnlyMessage());
        if (accept("FROM")) {
            do {
                s->from.push_back(parseFromTerm());
            } while (acceptSymbol(','));
            // For example, `FROM T IN 'other.mdb'` ends with this Unsupported error.
            if (peek().is("IN"))
                throw JetSqlError(
                    ErrorKind::Unsupported,
                    QStringLiteral("Tables of other database files (FROM ... IN) are not supported."));
        }
        if (accept("WHERE"))
            s->where = parseExpr();
        if (accept("GROUP")) {
            expect("BY");
            do {
                s->groupBy.push_back(parseExpr());
            } while (acceptSymbol(','));
        }
        if (accept("HAVING"))
            s->having = parseExpr();
        return s;
    }

    SelectItem parseSelectItem() {
        SelectItem item;
        // A bare `*` returns at once, with no alias allowed.
        if (acceptSymbol('*')) {
            item.star = true;
            return item;
        }
        // table.* and table!*
        if (isName(peek()) && (peek(1).isSymbol('.') || peek(1).isSymbol('!')) && peek(2).isSymbol('*')) {
            item.star = true;
            item.starTable = next().value;
            next();
            next();
            return item;
        }
        item.expr = parseExpr();
        if (accept("AS"))
            item.alias = expectName();
        return item;
    }

    // Joins nest to the left: `A JOIN B ON x JOIN C ON y` becomes Join(Join(A,B),C). A bare JOIN
    // means INNER, and every join needs ON.
    FromItem* parseFromTerm() {
        FromItem* left = parseFromPrimary();
        while (true) {
            // The join records the position of its first keyword (INNER, LEFT, RIGHT or JOIN).
            const int pos = peek().pos;
            JoinType type;
            if (accept("INNER")) {
                type = JoinType::Inner;
            } else if (accept("LEFT")) {
                type = JoinType::Left;
                accept("OUTER");
            } else if (accept("RIGHT")) {
                type = JoinType::Right;
                accept("OUTER");
            } else if (peek().is("JOIN")) {
                type = JoinType::Inner;
            } else {
                return left;
            }
            expect("JOIN");
            // The guard lives for one loop pass only, covering the right side and its ON
            // condition.
            Nest nest(*this);
            FromItem* join = &tree_.fromItems.emplace_back();
            join->kind = FromItem::Join;
            join->pos = pos;
            join->joinType = type;
            join->left = left;
            join->right = parseFromPrimary();
            expect("ON");
            join->on = parseExpr();
            left = join;
        }
    }

    // At a '(' in FROM: true when a subquery follows, false for a parenthesised join, which may
    // itself start with a derived table: ((SELECT ...) AS C INNER JOIN T ON ...).
    bool subqueryAhead() const {
        // `k` counts the leading '('. Exactly one '(' followed by SELECT is a subquery.
        size_t k = 0;
        while (peek(k).isSymbol('('))
            ++k;
        if (k == 0 || !peek(k).is("SELECT"))
            return false;
        if (k == 1)
            return true;
        // Find the ')' closing the second '(' and look at what follows it.
        int depth = 0;
        size_t i = 1;
        // The scan starts at the second '('. For `((SELECT a FROM t) AS C INNER JOIN T ON ...)`,
        // AS follows its ')', so the result is a parenthesised join. For `((SELECT a FROM t))`,
        // ')' follows, so it is a subquery.
        for (;; ++i) {
            const Token& t = peek(i);
            // If the parenthesis is never closed, the subquery path is taken and its
            // `expectSymbol` reports the error.
            if (t.kind == TokenKind::End)
                return true;
            if (t.isSymbol('('))
                ++depth;
            else if (t.isSymbol(')') && --depth == 0)
                break;
        }
        const Token& after = peek(i + 1);
        return after.isSymbol(')') || after.isSymbol(';') || after.is("UNION") || after.is("ORDER");
    }

    // The old form of a derived table: [SELECT ...]. AS x
    bool oldSubqueryAhead() const {
        // The check at index 6 requires whitespace after SELECT, so a bracketed name such as
        // `[Selection]` followed by '.' is not mistaken for a subquery.
        const Token& t = peek();
        return t.kind == TokenKind::Bracketed && peek(1).isSymbol('.') &&
               t.value.trimmed().startsWith(QLatin1StringView("SELECT"), Qt::CaseInsensitive) &&
               t.value.trimmed().size() > 6 && t.value.trimmed()[6].isSpace();
    }

    // Parses the bracketed text with a second parser that shares the same tree. Error positions
    // are counted from the start of the bracketed text, because the inner parser's source is that
    // text.
    Query* parseOldSubquery() {
        const Token& t = next();
        next(); // .
        // The text between the brackets is parsed in place, so names still point into the source.
        Parser inner(t.value, tree_);
        // Carries the current depth over, so the nesting limit still applies inside the brackets.
        // Changes to the inner parser's depth do not flow back.
        inner.depth_ = depth_;
        Query* q = inner.parseQuery();
        // The bracketed text may end with ';', and must then end completely.
        if (inner.peek().isSymbol(';'))
            inner.next();
        if (inner.peek().kind != TokenKind::End)
            inner.fail();
        return q;
    }

    // An alias may follow with or without AS. WITH is not reserved, so `FROM T WITH OWNERACCESS
    // OPTION` must not take WITH as an alias.
    void parseAlias(FromItem* item) {
        if (accept("AS"))
            item->alias = expectName();
        else if (isName(peek()) && !(peek().is("WITH") && peek(1).is("OWNERACCESS")))
            item->alias = next().value;
    }

    // Three forms: an old bracketed subquery, a parenthesised subquery or join, or a table name.
    FromItem* parseFromPrimary() {
        Nest nest(*this);
        const Token& t = peek();
        if (oldSubqueryAhead()) {
            FromItem* item = &tree_.fromItems.emplace_back();
            item->kind = FromItem::Subquery;
            item->pos = t.pos;
            item->query = parseOldSubquery();
            parseAlias(item);
            return item;
        }
        if (t.isSymbol('(')) {
            if (subqueryAhead()) {
                next();
                FromItem* item = &tree_.fromItems.emplace_back();
                item->kind = FromItem::Subquery;
                item->pos = t.pos;
                item->query = parseQuery();
                expectSymbol(')');
                parseAlias(item);
                return item;
            }
            // A parenthesised join returns its inner item itself, so it takes no alias of its own.
            next();
            FromItem* inner = parseFromTerm();
            expectSymbol(')');
            return inner;
        }
        if (!isName(t))
            fail();
        next();
        FromItem* item = &tree_.fromItems.emplace_back();
        item->kind = FromItem::Table;
        item->pos = t.pos;
        item->name = t.value;
        parseAlias(item);
        // Each table name is recorded once, ignoring case. Tables in subqueries land in the same
        // list because the tree is shared.
        addTable(t.value);
        return item;
    }

    void addTable(QStringView name) {
        for (const QString& known : tree_.tables)
            if (name.compare(known, Qt::CaseInsensitive) == 0)
                return;
        tree_.tables.push_back(name.toString());
    }

    // ---- expressions, loosest first ----

    Expr* parseExpr() { return parseChain(0); }

    // Levels 0..4: Imp, Eqv, Xor, Or, And; then Not.
    static int logicalOp(const Token& t, int level) {
        // Parallel arrays indexed by level; callers pass only levels 0 to 4.
        static const char* const words[] = {"IMP", "EQV", "XOR", "OR", "AND"};
        static const int ops[] = {OpImp, OpEqv, OpXor, OpOr, OpAnd};
        return t.is(words[level]) ? ops[level] : -1;
    }

    // Each precedence level builds one flat Chain instead of nested binary nodes: n+1 args and n
    // ops. `a OR b OR c AND d` gives an OR Chain with args [a, b, AND-Chain(c, d)]. A lone operand
    // is returned without a Chain.
    Expr* parseChain(int level) {
        if (level == 5)
            return parseNot();
        Expr* first = parseChain(level + 1);
        int op = logicalOp(peek(), level);
        if (op < 0)
            return first;
        Expr* chain = tree_.newExpr(ExprKind::Chain, first->pos);
        chain->args.push_back(first);
        while (op >= 0) {
            next();
            chain->ops.push_back(op);
            chain->args.push_back(parseChain(level + 1));
            op = logicalOp(peek(), level);
        }
        return chain;
    }

    Expr* parseNot() {
        // Each NOT holds a `Nest` while its operand is parsed, so a long run of NOTs is bounded by
        // the nesting limit.
        if (peek().is("NOT")) {
            Nest nest(*this);
            const Token& t = next();
            Expr* e = tree_.newExpr(ExprKind::Not, t.pos);
            e->args.push_back(parseNot());
            return e;
        }
        return parseComparison();
    }

    // `<>`, `<=` and `>=` are matched as whole symbols, so the lexer must return them as single
    // tokens.
    static int compareOp(const Token& t) {
        if (t.kind != TokenKind::Symbol)
            return -1;
        if (t.isSymbol('='))
            return OpEq;
        if (t.isSymbol("<>"))
            return OpNe;
        if (t.isSymbol('<'))
            return OpLt;
        if (t.isSymbol('>'))
            return OpGt;
        if (t.isSymbol("<="))
            return OpLe;
        if (t.isSymbol(">="))
            return OpGe;
        return -1;
    }

    // Comparisons nest to the left: `a = b = c` becomes Compare(Compare(a, b), c). Operands come
    // from `parseArith`, so AND and OR stay with the logical levels.
    Expr* parseComparison() {
        Expr* left = parseArith(0);
        int nests = 0;
        while (true) {
            const Token& t = peek();
            Expr* e = nullptr;
            const int op = compareOp(t);
            if (op >= 0) {
                next();
                e = tree_.newExpr(ExprKind::Compare, t.pos);
                e->op = op;
                e->args = {left, parseArith(0)};
            } else if (t.is("IS")) {
                next();
                e = tree_.newExpr(ExprKind::IsNull, t.pos);
                e->negated = accept("NOT");
                expect("NULL");
                e->args = {left};
            } else {
                bool negated = false;
                // NOT is consumed only before LIKE, ALIKE, BETWEEN or IN. Any other NOT ends the
                // loop and is left for the caller, where it usually fails.
                if (t.is("NOT") && (peek(1).is("LIKE") || peek(1).is("ALIKE") || peek(1).is("BETWEEN") ||
                                    peek(1).is("IN"))) {
                    next();
                    negated = true;
                }
                const Token& w = peek();
                if (w.is("LIKE") || w.is("ALIKE")) {
                    next();
                    e = tree_.newExpr(ExprKind::Like, w.pos);
                    // `op` tells the Like node apart: 1 for ALIKE, 0 for LIKE.
                    e->op = w.is("ALIKE") ? 1 : 0;
                    e->args = {left, parseArith(0)};
                } else if (w.is("BETWEEN")) {
                    next();
                    e = tree_.newExpr(ExprKind::Between, w.pos);
                    e->args.push_back(left);
                    e->args.push_back(parseArith(0));
                    // The AND of BETWEEN is consumed here. The bounds are parsed below the logical
                    // levels, so it is not read as a logical AND.
                    expect("AND");
                    e->args.push_back(parseArith(0));
                } else if (w.is("IN")) {
                    next();
                    e = parseIn(left, w.pos);
                } else {
                    break;
                }
                e->negated = negated;
            }
            left = e;
            // A chain of comparisons nests to the left; count it like parentheses.
            ++nests;
            // The local count is added to the current depth without changing `depth_`, so the
            // limit covers both.
            if (depth_ + nests > kMaxNesting) {
                throwTooComplex();
            }
        }
        return left;
    }

    // `IN (SELECT ...)` gives InQuery, with `left` in `args` and the subquery in `query`. A list
    // gives InList with args [left, items...]. `IN ()` fails, because `parseExpr` rejects ')'.
    Expr* parseIn(Expr* left, int pos) {
        Nest nest(*this);
        expectSymbol('(');
        Expr* e;
        if (peek().is("SELECT")) {
            e = tree_.newExpr(ExprKind::InQuery, pos);
            e->args.push_back(left);
            e->query = parseQuery();
        } else {
            e = tree_.newExpr(ExprKind::InList, pos);
            e->args.push_back(left);
            do {
                e->args.push_back(parseExpr());
            } while (acceptSymbol(','));
        }
        expectSymbol(')');
        return e;
    }

    // Levels, loosest first: & ; + - ; Mod ; \ ; * /
    static int arithOp(const Token& t, int level) {
        // Mod binds looser than '\', which binds looser than '*' and '/'. So `a + b * c` puts the
        // '*' Chain inside the '+' Chain.
        switch (level) {
        case 0:
            return t.isSymbol('&') ? OpConcat : -1;
        case 1:
            return t.isSymbol('+') ? OpAdd : t.isSymbol('-') ? OpSub : -1;
        case 2:
            return t.is("MOD") ? OpMod : -1;
        case 3:
            return t.isSymbol('\\') ? OpIntDiv : -1;
        default:
            return t.isSymbol('*') ? OpMul : t.isSymbol('/') ? OpDiv : -1;
        }
    }

    // Same flat Chain scheme as `parseChain`, over the five arithmetic levels.
    Expr* parseArith(int level) {
        if (level == 5)
            return parseUnary();
        Expr* first = parseArith(level + 1);
        int op = arithOp(peek(), level);
        if (op < 0)
            return first;
        Expr* chain = tree_.newExpr(ExprKind::Chain, first->pos);
        chain->args.push_back(first);
        while (op >= 0) {
            next();
            chain->ops.push_back(op);
            chain->args.push_back(parseArith(level + 1));
            op = arithOp(peek(), level);
        }
        return chain;
    }

    Expr* parseUnary() {
        const Token& t = peek();
        // Sign binds looser than '^': `-2^2` is Negate(Chain(2 ^ 2)). Unary plus returns its
        // operand unchanged but still counts a nesting level.
        if (t.isSymbol('-') || t.isSymbol('+')) {
            Nest nest(*this);
            next();
            Expr* operand = parseUnary();
            if (t.isSymbol('+'))
                return operand;
            Expr* e = tree_.newExpr(ExprKind::Negate, t.pos);
            e->args.push_back(operand);
            return e;
        }
        return parsePower();
    }

    // Every '^' goes into one Chain: `2^3^2` gives args [2, 3, 2] with two Power ops.
    Expr* parsePower() {
        Expr* first = parsePrimary();
        if (!peek().isSymbol('^'))
            return first;
        Expr* chain = tree_.newExpr(ExprKind::Chain, first->pos);
        chain->args.push_back(first);
        while (acceptSymbol('^')) {
            chain->ops.push_back(OpPower);
            // The exponent may carry its own sign: 2^-1.
            if (peek().isSymbol('-') || peek().isSymbol('+'))
                chain->args.push_back(parseUnary());
            else
                chain->args.push_back(parsePrimary());
        }
        return chain;
    }

    Expr* parsePrimary() {
        const Token& t = peek();
        switch (t.kind) {
        case TokenKind::Number: {
            next();
            Expr* e = tree_.newExpr(ExprKind::Number, t.pos);
            e->text = t.value;
            return e;
        }
        case TokenKind::String: {
            next();
            Expr* e = tree_.newExpr(ExprKind::String, t.pos);
            e->text = t.value;
            e->quote = t.quote;
            return e;
        }
        case TokenKind::Date: {
            // The date text must pass `ParseDateText`, otherwise the error points at the date
            // token. The node stores the `DateToText` form in `value`.
            QDateTime dt;
            if (!ParseDateText(t.value, dt))
                fail();
            next();
            Expr* e = tree_.newExpr(ExprKind::Date, t.pos);
            e->value = DateToText(dt);
            return e;
        }
        case TokenKind::Param: {
            next();
            // An empty value means '?', which always gets a new slot. A named `:x` reuses the slot
            // of an earlier reference with the same name.
            return paramRef(t.value.isEmpty() ? QString() : t.value.toString(), t.pos, t.value.isEmpty());
        }
        case TokenKind::Symbol:
            if (t.isSymbol('(')) {
                Nest nest(*this);
                next();
                if (peek().is("SELECT")) {
                    Expr* e = tree_.newExpr(ExprKind::Subquery, t.pos);
                    e->query = parseQuery();
                    expectSymbol(')');
                    return e;
                }
                Expr* inner = parseExpr();
                expectSymbol(')');
                return inner;
            }
            // `fail` does not return, so control never falls through to the Word case.
            fail();
        case TokenKind::Word:
        case TokenKind::Bracketed:
            return parseWord();
        case TokenKind::End:
            break;
        }
        // Reached only at End, where an operand was expected.
        fail();
    }

    // Each anonymous '?' appends an empty name, so `? AND ?` makes two parameters. The returned
    // node stores the 1-based index in `op`.
    Expr* paramRef(const QString& name, int pos, bool anonymous) {
        int index = -1;
        if (!anonymous) {
            for (size_t i = 0; i < tree_.parameters.size(); ++i)
                if (tree_.parameters[i].compare(name, Qt::CaseInsensitive) == 0)
                    index = int(i);
        }
        if (index < 0) {
            tree_.parameters.push_back(name);
            index = int(tree_.parameters.size()) - 1;
        }
        Expr* e = tree_.newExpr(ExprKind::Param, pos);
        e->op = index + 1;
        return e;
    }

    // For bare words the order matters: a call when '(' follows, then NULL, then the boolean
    // words, then the rejection of EXISTS and reserved words. Bracketed tokens skip all of these
    // checks, so `[Null]` is a column.
    Expr* parseWord() {
        const Token& t = peek();
        if (t.kind == TokenKind::Word) {
            if (peek(1).isSymbol('('))
                return parseCall();
            if (t.is("NULL")) {
                next();
                return tree_.newExpr(ExprKind::Null, t.pos);
            }
            if (t.is("TRUE") || t.is("YES") || t.is("ON") || t.is("FALSE") || t.is("NO") || t.is("OFF")) {
                next();
                Expr* e = tree_.newExpr(ExprKind::Boolean, t.pos);
                // True is stored as -1 and false as 0.
                e->op = (t.is("TRUE") || t.is("YES") || t.is("ON")) ? -1 : 0;
                return e;
            }
            if (t.is("EXISTS"))
                fail();
            if (isReserved(t))
                fail();
        }
        next();
        Expr* e = tree_.newExpr(ExprKind::Column, t.pos);
        // Qualified form: `qualifier` is the first name and `text` the second.
        if (peek().isSymbol('.') || peek().isSymbol('!')) {
            bool anyBang = next().isSymbol('!');
            e->qualifier = t.value;
            e->text = expectName();
            if (peek().isSymbol('.') || peek().isSymbol('!')) {
                // [Forms]![Orders]![OrderID]: a reference to something outside the database, a parameter.
                bool bangAhead = anyBang;
                // Looks ahead over separator-and-name pairs without consuming them. A '!' anywhere
                // in the chain makes the whole chain a parameter, with every separator stored as
                // '!'.
                for (size_t k = 0; (peek(k).isSymbol('!') || peek(k).isSymbol('.')) && isName(peek(k + 1));
                     k += 2)
                    bangAhead = bangAhead || peek(k).isSymbol('!');
                if (bangAhead) {
                    QString name = e->qualifier.toString() + QLatin1Char('!') + e->text.toString();
                    while ((peek().isSymbol('!') || peek().isSymbol('.')) && isName(peek(1))) {
                        next();
                        name += QLatin1Char('!');
                        name += expectName();
                    }
                    e->kind = ExprKind::Param;
                    e->op = addParameter(name);
                    return e;
                }
                // Table.Field.Value, .FileName...: the values of a multi-value or attachment field.
                if (peek().isSymbol('.') && isName(peek(1))) {
                    next();
                    const Token& part = next();
                    static const char* const parts[] = {"Value",   "FileData",  "FileName",     "FileType",
                                                        "FileURL", "FileFlags", "FileTimeStamp"};
                    for (const char* p : parts)
                        if (part.value.compare(QLatin1StringView(p), Qt::CaseInsensitive) == 0)
                            e->value = QString::fromLatin1(p);
                    if (e->value.isEmpty() || peek().isSymbol('.') || peek().isSymbol('!'))
                        failAt(part);
                    return e;
                }
                // A separator not followed by a name.
                fail();
            }
            // A two-part name becomes a parameter only if either spelling is declared or known;
            // the '!' spelling wins when both are.
            const QString bang = e->qualifier.toString() + QLatin1Char('!') + e->text.toString();
            const QString dot = e->qualifier.toString() + QLatin1Char('.') + e->text.toString();
            if (isParameterName(bang) || isParameterName(dot)) {
                e->kind = ExprKind::Param;
                e->op = addParameter(isParameterName(bang) ? bang : dot);
            }
            return e;
        }
        e->text = t.value;
        // A name declared in PARAMETERS, or that no field answers to, is that parameter.
        for (size_t i = 0; i < tree_.parameters.size(); ++i) {
            if (t.value.compare(tree_.parameters[i], Qt::CaseInsensitive) == 0) {
                e->kind = ExprKind::Param;
                e->op = int(i) + 1;
                return e;
            }
        }
        if (isParameterName(t.value.toString())) {
            e->kind = ExprKind::Param;
            e->op = addParameter(t.value.toString());
        }
        return e;
    }

    Expr* parseCall() {
        const Token& name = next();
        // `EXISTS (SELECT ...)`. The '(' is consumed here, and the SELECT is required.
        if (name.is("EXISTS")) {
            next();
            if (!peek().is("SELECT"))
                fail();
            Expr* e = tree_.newExpr(ExprKind::Exists, name.pos);
            e->query = parseQuery();
            expectSymbol(')');
            return e;
        }
        // Unknown names fail. A reserved word before '(' is a plain syntax error at that word; any
        // other name gets the UndefinedFunction error with its line and column.
        const FunctionInfo* info = FindFunction(name.value);
        if (!info) {
            if (isReserved(name))
                failAt(name);
            int line, column;
            LineColumn(src_, name.pos, line, column);
            throw JetSqlError(ErrorKind::UndefinedFunction,
                              QStringLiteral("Undefined function '%1' in expression: it is not a built-in "
                                             "Access function, so it is probably defined in the database's "
                                             "own code (VBA), which Quillwort does not run.")
                                  .arg(name.value),
                              line, column);
        }
        Nest nest(*this);
        next(); // (
        Expr* e = tree_.newExpr(ExprKind::Call, name.pos);
        e->text = name.value;
        e->op = FunctionIndex(info);
        // Only Count accepts '*', which becomes a CountStar node with no args. Any other aggregate
        // given '*' fails inside `parseExpr`.
        if (info->aggregate && peek().isSymbol('*') &&
            QLatin1StringView(info->name) == QLatin1StringView("Count")) {
            next();
            expectSymbol(')');
            e->kind = ExprKind::CountStar;
            return e;
        }
        // An empty argument list, as in `Now()`, is allowed and then checked against the minimum.
        if (!peek().isSymbol(')')) {
            do {
                e->args.push_back(parseExpr());
            } while (acceptSymbol(','));
        }
        expectSymbol(')');
        const int n = int(e->args.size());
        // Arity is checked against the function's table entry, and the Switch form also needs an
        // even count. `Switch(a, 1, b)` has 3 arguments and raises this error.
        if (n < info->minArgs || n > info->maxArgs || (info->form == CallForm::Switch && n % 2)) {
            int line, column;
            LineColumn(src_, name.pos, line, column);
            throw JetSqlError(ErrorKind::Syntax,
                              QStringLiteral("Wrong number of arguments used with function '%1' in query "
                                             "expression (line %2, column %3)")
                                  .arg(name.value)
                                  .arg(line)
                                  .arg(column),
                              line, column);
        }
        // A domain written out is loaded with the statement's own tables.
        if (info->form == CallForm::Domain && e->args[1]->kind == ExprKind::String) {
            QStringView domain = e->args[1]->text.trimmed();
            if (domain.startsWith(QLatin1Char('[')) && domain.endsWith(QLatin1Char(']')))
                domain = domain.mid(1, domain.size() - 2);
            if (!domain.isEmpty() && !domain.contains(e->args[1]->quote))
                addTable(domain);
        }
        return e;
    }
};

} // namespace

// Entry point. It throws JetSqlError on failure, and whatever nodes, tables or parameters were
// added before the error stay in `tree`.
void Parse(QStringView source, Tree& tree) {
    Parser parser(source, tree);
    parser.parseStatement();
}

} // namespace JetSql
