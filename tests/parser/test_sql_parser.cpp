/*
 * Exercises TatSqlParser from start to finish. Each test sets SQL text, calls Parse, and then
 * checks validity, the error row and column, the formatted error message, or the shape of the node
 * tree reached through FindNode and HasNode paths. A second group runs the same input through the
 * interpreted, compiled and memoised engines chosen with useEngine, over a fixed corpus plus
 * seeded random statements, and demands identical results and tree dumps. The last tests cover
 * very deep nesting being refused, one parser reused for statements of varying length, and a long
 * tree being taken apart before the parser is used again.
 */
#include "ParserTestUtil.h"

#include "parser/TatSqlParser.h"

#include <QRandomGenerator>
#include <gtest/gtest.h>

using namespace parsertest;

namespace {

// One row of the ParsesAndLocatesErrors table. Valid rows carry -1 for row and col, because that
// is what ErrorRow and ErrorCol report after a successful parse.
struct ParseCase {
    const char* sql;
    bool valid;
    int row, col; // error location when not valid
};

// Reaches the statement node through child path {0} and requires kind ntSelect. As
// FindNodeAndHasNode shows, FindNode throws Exception rather than returning null when the path or
// kind does not match.
TNoTerminalNode* selectNode(TatSqlParser& p) {
    return p.FindNode(p.Parser()->Root(), {0}, {ntSelect});
}

} // namespace

// The empty string and a comment alone both count as valid. Statements that stop early, such as
// SELECT a FROM or an unterminated string, report row 2, column 1: one row past the last line.
// Other errors point at the offending character.
TEST(SqlParser, ParsesAndLocatesErrors) {
    // The first umlaut row fails at column 21, the ß of the unbracketed name (S=1 … [=8, ]=14,
    // S=17, ß=21). The second row shows that the same kind of letters parse inside brackets.
    const ParseCase cases[] = {
        {"", true, -1, -1},
        {"{only a comment}", true, -1, -1},
        {"SELECT * FROM Orders", true, -1, -1},
        {"select distinct a, b AS x, t.c y FROM t", true, -1, -1},
        {"SELECT a FROM t WHERE a = 1 AND (b <> 'x' OR c IS NOT NULL)", true, -1, -1},
        {"SELECT a FROM t WHERE NOT a LIKE 'x%' AND b IN (1, 2, :p) AND EXISTS (SELECT * FROM u)", true, -1,
         -1},
        {"SELECT COUNT(*), SUM(a * 2) AS s FROM t GROUP BY b HAVING SUM(a) > 3 ORDER BY b DESC, c", true, -1,
         -1},
        {"SELECT o.a FROM t1 o INNER JOIN t2 p ON o.id = p.id LEFT JOIN t3 ON t3.x = o.x", true, -1, -1},
        {"SELECT [Order ID], \"Unit Price\" FROM [Order Details]", true, -1, -1},
        {"SELECT a FROM t WHERE a >= -1.5e+3 AND b = %macro1", true, -1, -1},
        {"SELECT a FROM t\r\nWHERE a {why} = 1", true, -1, -1},
        {"SELECT a FROM t UNION SELECT b FROM u", true, -1, -1},
        {"INSERT INTO t (a, b) VALUES (1, 'x')", true, -1, -1},
        {"UPDATE t SET a = 1, b = b + 1 WHERE c = 2", true, -1, -1},
        {"DELETE FROM t WHERE a = 1", true, -1, -1},
        {"SELECT [\u00c4rger], Stra\u00dfe FROM [Ums\u00e4tze]", false, 1, 21},
        {"SELECT [\u00c4rger] FROM [Ums\u00e4tze]", true, -1, -1},
        // The first alternative takes the parenthesised group as the whole condition.
        {"SELECT a FROM t WHERE (a = 1 OR b = 2) AND c = 3", false, 1, 40},
        {"SELECT a FROM", false, 2, 1},
        {"SELECT a FROM t WHERE", false, 2, 1},
        {"SELECT a,, b FROM t", false, 1, 10},
        {"SELECT a FROM t\nWHERE a = = 1", false, 2, 11},
        {"SELECT 'unterminated FROM t", false, 2, 1},
        {"DROP TABLE t", false, 1, 2},
    };
    // A fresh parser per row keeps one row's error state from reaching the next.
    for (const ParseCase& c : cases) {
        SCOPED_TRACE(c.sql);
        TatSqlParser p;
        p.SetSQL(QString::fromUtf8(c.sql));
        // The expected message joins row, column and the statement text verbatim, with a CRLF
        // between the location and the quoted text.
        p.Parse();
        EXPECT_EQ(p.Valid(), c.valid);
        EXPECT_EQ(p.ErrorRow(), c.row);
        EXPECT_EQ(p.ErrorCol(), c.col);
        if (c.valid)
            EXPECT_TRUE(p.ErrorMessage().isEmpty());
        else
            EXPECT_EQ(p.ErrorMessage(),
                      QStringLiteral("Erro de sintaxe na linha %1, coluna %2 do Meta-Sql:\r\n\"%3\"")
                          .arg(c.row)
                          .arg(c.col)
                          .arg(QString::fromUtf8(c.sql)));
    }
}

// Error state is tied to the text: the message and position are cleared by a change of SQL, not
// only by a new Parse.
TEST(SqlParser, SettingSqlResetsTheErrorAndNotifies) {
    TatSqlParser p;
    int changes = 0;
    p.OnChange = [&](TatSqlParser*) { ++changes; };
    p.SetSQL("SELECT");
    p.Parse();
    EXPECT_FALSE(p.Valid());
    // Setting the same text again fires no OnChange and keeps the earlier error, so changes stays
    // at 1.
    p.SetSQL("SELECT");
    EXPECT_EQ(changes, 1);
    EXPECT_FALSE(p.Valid());
    // New text fires OnChange, bringing changes to 2, and clears the error before any Parse: Valid
    // is true and ErrorRow is -1.
    p.SetSQL("SELECT a FROM t");
    EXPECT_EQ(changes, 2);
    EXPECT_TRUE(p.Valid());
    EXPECT_EQ(p.ErrorRow(), -1);
    EXPECT_TRUE(p.ErrorMessage().isEmpty());
}

// The WHERE and ORDER BY keywords after t must not be read as a table alias. The table node
// therefore keeps only its name child, and the WHERE is found at select child 2.
TEST(SqlParser, AliasFilterKeepsKeywordsOutOfAliases) {
    TatSqlParser p;
    p.SetSQL("SELECT a FROM t WHERE b = 1 ORDER BY a");
    p.Parse();
    ASSERT_TRUE(p.Valid());
    TNoTerminalNode* table = p.FindNode(selectNode(p), {1, 0, 0}, {ntSource, ntListed_src, ntTable});
    EXPECT_EQ(table->Count(), 1); // no alias
    EXPECT_TRUE(p.HasNode(selectNode(p), {2, 0}, {ntWhere, ntLogic_expr}));

    // AS aliases, bare aliases and quoted aliases all land as child 1 of the fielddef or table
    // node, with their text kept as written, quotes included.
    p.SetSQL("SELECT a AS \"long name\", b c FROM t AS x");
    p.Parse();
    ASSERT_TRUE(p.Valid());
    TNoTerminalNode* fields = p.FindNode(selectNode(p), {0}, {ntFldlst_slc});
    EXPECT_EQ(p.FindNode(fields, {0, 1}, {ntFielddef, ntFieldalias})->Text(), "\"long name\"");
    EXPECT_EQ(p.FindNode(fields, {1, 1}, {ntFielddef, ntFieldalias})->Text(), "c");
    EXPECT_EQ(
        p.FindNode(selectNode(p), {1, 0, 0, 1}, {ntSource, ntListed_src, ntTable, ntTablealias})->Text(),
        "x");
}

// The select node has six children in a fixed order even when clauses are absent. The four from
// WHERE onward are empty here, which lets paths such as {2, 0} address a clause by position.
TEST(SqlParser, SelectChildrenSitAtFixedPlaces) {
    TatSqlParser p;
    p.SetSQL("SELECT a FROM t");
    p.Parse();
    ASSERT_TRUE(p.Valid());
    TNoTerminalNode* select = selectNode(p);
    ASSERT_EQ(select->Count(), 6);
    const TSqlNoTerminal kinds[] = {ntFldlst_slc, ntSource, ntWhere, ntGroupby, ntUnion, ntOrderby};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(select->Child(i)->Kind, kinds[i]);
    for (int i = 2; i < 6; ++i)
        EXPECT_EQ(select->Child(i)->Count(), 0);
}

// FindNode walks the path indices while checking each node's kind against the parallel kind list,
// with ntANY matching any kind. It throws Exception carrying the node's text on a kind mismatch or
// a missing index, and throws on a null start. HasNode gives the same answer as a bool, returning
// false where FindNode would throw.
TEST(SqlParser, FindNodeAndHasNode) {
    TatSqlParser p;
    p.SetSQL("DELETE FROM t");
    p.Parse();
    ASSERT_TRUE(p.Valid());
    TNoTerminalNode* root = p.Parser()->Root();
    try {
        p.FindNode(root, {0}, {ntSelect});
        ADD_FAILURE();
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), "'DELETE FROM t' is not a ntSelect node");
    }
    try {
        p.FindNode(root, {0, 5}, {ntDelete, ntANY});
        ADD_FAILURE();
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), "'DELETE FROM t' do not contains subnode 5");
    }
    try {
        p.FindNode(nullptr, {}, {});
        ADD_FAILURE();
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), QString::fromUtf8("N\u00f3 nulo"));
    }
    // An empty path returns the start node itself.
    EXPECT_EQ(p.FindNode(root, {}, {}), root);
    EXPECT_TRUE(p.HasNode(root, {}, {}));
    // Under the delete node of DELETE FROM t, the table sits at index 0 and an empty where at
    // index 1, even without a WHERE clause, so index 2 is out of range.
    EXPECT_TRUE(p.HasNode(root, {0, 0}, {ntANY, ntTable}));
    EXPECT_TRUE(p.HasNode(root, {0, 0}, {ntDelete, ntANY}));
    EXPECT_FALSE(p.HasNode(root, {0}, {ntSelect}));
    EXPECT_TRUE(p.HasNode(root, {0, 1}, {ntDelete, ntWhere}));
    EXPECT_FALSE(p.HasNode(root, {0, 2}, {ntDelete, ntANY}));
    EXPECT_FALSE(p.HasNode(nullptr, {}, {}));
    // SqlNoTerminalName turns a node kind into its enumerator name, the same name the "is not a …
    // node" messages use.
    EXPECT_EQ(SqlNoTerminalName(ntCountAllExpr), "ntCountAllExpr");
}

// The statement's own text goes into the messages as it stands, placeholders and all.
TEST(SqlParser, FindNodeMessagesKeepTheStatementText) {
    struct Case {
        const char* sql;
        QList<int> path;
        QList<TSqlNoTerminal> kinds;
        const char* message;
    };
    // The expected messages keep %1 and %2 literally. The third statement's trailing CRLF is
    // dropped from the quoted text, while its inner CRLF stays.
    const Case cases[] = {
        {"DELETE FROM t WHERE a = '%1'",
         {0, 5},
         {ntDelete, ntANY},
         "'DELETE FROM t WHERE a = '%1'' do not contains subnode 5"},
        {"DELETE FROM t WHERE a = '%2%1'",
         {0, 7},
         {ntDelete, ntANY},
         "'DELETE FROM t WHERE a = '%2%1'' do not contains subnode 7"},
        {"DELETE FROM t\r\nWHERE a = '%1'\r\n",
         {0},
         {ntSelect},
         "'DELETE FROM t\r\nWHERE a = '%1'' is not a ntSelect node"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sql);
        TatSqlParser p;
        p.SetSQL(QString::fromUtf8(c.sql));
        p.Parse();
        ASSERT_TRUE(p.Valid());
        try {
            p.FindNode(p.Parser()->Root(), c.path, c.kinds);
            ADD_FAILURE();
        } catch (const Exception& e) {
            EXPECT_EQ(e.Message(), QString::fromUtf8(c.message));
        }
    }
}

// CharSets(0) lists the characters allowed in plain names: 127 of them, including letters beyond
// ASCII but not the multiplication sign × (U+00D7) or the division sign ÷ (U+00F7). Sets 1 and 2
// hold the opening and closing delimiters for quoted names.
TEST(SqlParser, NameCharacters) {
    TatSqlParser p;
    const QString set0 = p.Parser()->CharSets(0);
    EXPECT_EQ(set0.size(), 127);
    EXPECT_TRUE(set0.contains(QChar(0x0161))); // 0x9A in code page 1252
    EXPECT_TRUE(set0.contains(QChar(0x0178))); // 0x9F
    EXPECT_FALSE(set0.contains(QChar(0x00D7)));
    EXPECT_FALSE(set0.contains(QChar(0x00F7)));
    EXPECT_EQ(p.Parser()->CharSets(1), "\"[");
    EXPECT_EQ(p.Parser()->CharSets(2), "\"]");
}

// ---- the compiled engine against the plain interpretation ------------------------------------------

namespace {

// The fixed statements cover valid forms, unterminated comments and strings, and truncated input.
// Two seeded random groups follow, so the corpus is the same on every run.
QStringList equivalenceCorpus() {
    QStringList corpus{
        "",
        "   ",
        "{c}",
        "SELECT * FROM Orders",
        "SELECT DISTINCT a, b AS x, t.c y, 3, 'str''s', :p1, %m, NULL, TRUE FROM t",
        "SELECT a FROM t WHERE a = 1 AND (b <> 'x' OR c IS NOT NULL) OR NOT d LIKE 'q%'",
        "SELECT a FROM t WHERE (a = 1 OR b = 2) AND c = 3",
        "SELECT a FROM t WHERE ((((a+1)=2))) AND ((b)) = (((c)))",
        "SELECT a FROM t WHERE ((((((a+1)*2)=(((b))))))) OR x IN (SELECT y FROM z WHERE y > ALL (SELECT 1 "
        "FROM w))",
        "SELECT COUNT(*), COUNT(a), SUM(a*2) s, MAX(UPPER(b)), YEAR(d), DAY(e+1) FROM t GROUP BY b HAVING "
        "SUM(a) > 3 "
        "ORDER BY b DESC, c",
        "SELECT o.a FROM (t1 o INNER JOIN t2 p ON o.id = p.id) LEFT JOIN t3 ON t3.x = o.x AND t3.y = 1 RIGHT "
        "JOIN "
        "t4 ON t4.k = o.k",
        "SELECT [Order ID], \"Unit Price\" FROM [Order Details] AS od WHERE od.[Order ID] = 10248",
        "SELECT a FROM t1, t2 x, t3 AS y WHERE a.b = x.c",
        "select a from t where a {comment} = 1 {another}",
        "SELECT a FROM t WHERE a = 1 {open comment",
        "SELECT a FROM t WHERE a = 'open string",
        "SELECT a FROM t UNION SELECT b FROM u ORDER BY 1",
        "INSERT INTO t (a, b) VALUES (1, 'x', :p, %m, NULL, TRUE)",
        "INSERT INTO t SELECT * FROM u",
        "UPDATE t SET a = 1, b = b || 'x' WHERE c = 2",
        "DELETE FROM t WHERE a = 1",
        "SELECT a FROM",
        "SELECT a,, b FROM t",
        "SELECT a FROM t WHERE a = = 1",
        "SELECT a FROM t WHERE EXISTS (SELECT * FROM u WHERE u.a = t.a",
        "SELECT a FROM t WHERE a IS",
        "SELECT a FROM t ORDER BY",
        "SELECT SUM( FROM t",
        "DROP TABLE t",
        "SELECT -1.5e+3, +2, 3.25 FROM t",
        "SELECT a FROM t WHERE b NOT IN (1, 2) AND c IN (SELECT d FROM e)",
    };
    // Random statements: shuffled SQL tokens, and random characters.
    const QStringList tokens{"SELECT", "FROM",  "WHERE", "AND",   "OR",   "NOT", "(",   ")",  ",",     "=",
                             "<>",     "<",     "a",     "t.b",   "'s'",  "1",   "2.5", "*",  "GROUP", "BY",
                             "ORDER",  "DESC",  "JOIN",  "INNER", "ON",   "AS",  "IN",  "IS", "NULL",  "{c}",
                             "[x y]",  "COUNT", "SUM",   ":p",    "LEFT", "%m",  "+",   "||", "EXISTS"};
    QRandomGenerator rng(20261211);
    // 300 statements start with SELECT followed by 1 to 25 tokens, since bounded(25) gives 0..24
    // and one is added. About three in four tokens are followed by a space, because bounded(4) is
    // nonzero for 1..3.
    for (int i = 0; i < 300; ++i) {
        QString s = QStringLiteral("SELECT ");
        const int n = 1 + int(rng.bounded(25));
        for (int k = 0; k < n; ++k)
            s += tokens[int(rng.bounded(tokens.size()))] + (rng.bounded(4) ? " " : "");
        corpus << s;
    }
    const QString chars = QStringLiteral("SELCTFROMWHEab1 (),.=<>'\"[]{}*:%-+\r\n\t");
    // 200 strings of 0 to 39 random characters, roughly half of them prefixed with a valid SELECT
    // … WHERE so that they fail later in the statement.
    for (int i = 0; i < 200; ++i) {
        QString s;
        const int n = int(rng.bounded(40));
        for (int k = 0; k < n; ++k)
            s += chars[int(rng.bounded(chars.size()))];
        corpus << (rng.bounded(2) ? "SELECT a FROM t WHERE " + s : s);
    }
    return corpus;
}

} // namespace

// Each engine is driven directly through SetInputLines and Execute, bypassing TatSqlParser::Parse.
// The result dump and the tree dump of the compiled and memoised engines must equal those of the
// interpreted one.
TEST(SqlParser, CompiledEngineMatchesThePlainInterpretation) {
    TatSqlParser reference, compiled, memoised;
    useEngine(*reference.Parser(), Engine::Interpreted);
    useEngine(*compiled.Parser(), Engine::Compiled);
    useEngine(*memoised.Parser(), Engine::Memoised);
    int valid = 0, invalid = 0;
    for (const QString& sql : equivalenceCorpus()) {
        SCOPED_TRACE(sql.toStdString());
        TParseResult results[3];
        QString trees[3];
        TatSqlParser* parsers[3] = {&reference, &compiled, &memoised};
        for (int i = 0; i < 3; ++i) {
            TatBaseParser* engine = parsers[i]->Parser();
            engine->SetInputLines(sql);
            engine->Execute(results[i]);
            trees[i] = dumpTree(engine->Root());
        }
        (results[0].Status == psComplete ? valid : invalid)++;
        for (int i = 1; i < 3; ++i) {
            EXPECT_EQ(dumpResult(results[i]), dumpResult(results[0])) << engineName(Engine(i));
            EXPECT_EQ(trees[i], trees[0]) << engineName(Engine(i));
        }
    }
    // The corpus must exercise both outcomes.
    EXPECT_GT(valid, 20);
    // These thresholds fail the test if the corpus stops reaching enough valid and invalid inputs
    // to make the comparison meaningful.
    EXPECT_GT(invalid, 100);
}

TEST(SqlParser, DeepNestingIsRefusedInsteadOfOverflowingTheStack) {
    // The prefix "SELECT a FROM t WHERE " is 22 characters long, so the first opening parenthesis
    // is at column 23 and the last at column 22 + depth.
    const auto nested = [](int depth) {
        return QStringLiteral("SELECT a FROM t WHERE ") + QString(depth, u'(') + QStringLiteral("a+1=2") +
               QString(depth, u')');
    };
    for (Engine engine : {Engine::Interpreted, Engine::Compiled, Engine::Memoised}) {
        SCOPED_TRACE(engineName(engine));
        TatSqlParser p;
        useEngine(*p.Parser(), engine);
        p.SetSQL(nested(100));
        p.Parse();
        EXPECT_TRUE(p.Valid());
        // At depth 20000 every engine must report a syntax error inside the run of opening
        // parentheses, beyond column 100 and no later than column 20022, instead of crashing.
        p.SetSQL(nested(20000));
        p.Parse();
        EXPECT_FALSE(p.Valid());
        EXPECT_EQ(p.ErrorRow(), 1);
        EXPECT_GT(p.ErrorCol(), 100);
        EXPECT_LE(p.ErrorCol(), 22 + 20000);
        // The parser stays usable.
        p.SetSQL(nested(3));
        p.Parse();
        EXPECT_TRUE(p.Valid());
    }
}

// Long and short statements alternate over two rounds on one parser. Each result is compared with
// a fresh parser's, so leftovers from a longer parse would show up in a shorter one's tree or
// error column.
TEST(SqlParser, ParserReusedForLongerAndShorterStatementsBuildsFreshTrees) {
    const QString statements[] = {
        QStringLiteral("SELECT a FROM t WHERE a = 1 AND (b = 2 OR c = 3)"),
        QStringLiteral(
            "SELECT o.a, SUM(b) AS s FROM t1 o INNER JOIN t2 p ON o.id = p.id GROUP BY o.a ORDER BY s DESC"),
        QStringLiteral("SELECT a FROM t"),
        QStringLiteral("SELECT a FROM t WHERE (a = 1 OR b = 2) AND c = 3"),
        QStringLiteral("SELECT x FROM y WHERE x = 1"),
    };
    TatSqlParser reused;
    for (int round = 0; round < 2; ++round) {
        for (const QString& sql : statements) {
            SCOPED_TRACE(sql.toStdString());
            TatSqlParser fresh;
            fresh.SetSQL(sql);
            fresh.Parse();
            reused.SetSQL(sql);
            reused.Parse();
            EXPECT_EQ(reused.Valid(), fresh.Valid());
            EXPECT_EQ(reused.ErrorCol(), fresh.ErrorCol());
            EXPECT_EQ(dumpTree(reused.Parser()->Root()), dumpTree(fresh.Parser()->Root()));
        }
    }
}

// A long filter's tree spans many blocks of nodes; the import takes it apart from the front while the
// rest is still read, and the parser is then used again.
TEST(SqlParser, LongTreeTakenApartFromTheFrontKeepsTheRestIntact) {
    // 3000 AND-joined conditions, with f0 = 0 written first without a leading AND.
    const int n = 3000;
    QString sql = QStringLiteral("SELECT a FROM t WHERE ");
    for (int i = 0; i < n; ++i)
        sql += (i ? QStringLiteral(" AND f%1 = %1") : QStringLiteral("f%1 = %1")).arg(i);
    // plain uses the compiled engine and serves as the reference tree, while p keeps its default
    // engine.
    TatSqlParser plain, p;
    useEngine(*plain.Parser(), Engine::Compiled);
    plain.SetSQL(sql);
    plain.Parse();
    p.SetSQL(sql);
    p.Parse();
    ASSERT_TRUE(p.Valid());
    EXPECT_EQ(dumpTree(p.Parser()->Root()), dumpTree(plain.Parser()->Root()));
    // The whole AND chain sits flat under one logic_expr1 node, so that node has n children.
    TNoTerminalNode* logic =
        p.FindNode(p.Parser()->Root(), {0, 2, 0, 0}, {ntSelect, ntWhere, ntLogic_expr, ntLogic_expr1});
    ASSERT_EQ(logic->Count(), n);
    // Each round checks that the front child is the i-th condition and its first child the i-th
    // field, and that the last child is still the final condition. It then deletes the front
    // child, as an import would while reading the rest.
    for (int i = 0; i < n; ++i) {
        ASSERT_EQ(logic->Child(0)->Text().trimmed(), QStringLiteral("f%1 = %1").arg(i));
        ASSERT_EQ(logic->Child(0)->Child(0)->Text().trimmed(), QStringLiteral("f%1").arg(i));
        ASSERT_EQ(logic->Child(logic->Count() - 1)->Text().trimmed(), QStringLiteral("f%1 = %1").arg(n - 1));
        logic->Children.Delete(0);
    }
    EXPECT_EQ(logic->Count(), 0);
    // With every child gone, the node's own text is still intact.
    EXPECT_EQ(logic->Text().left(6), "f0 = 0");
    // Parsing a short statement and then the long one again must still yield the reference tree.
    for (const QString& next : {QStringLiteral("SELECT x FROM y WHERE x = 1"), sql}) {
        p.SetSQL(next);
        p.Parse();
        EXPECT_TRUE(p.Valid());
    }
    EXPECT_EQ(dumpTree(p.Parser()->Root()), dumpTree(plain.Parser()->Root()));
}
