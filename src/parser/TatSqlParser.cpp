/*
 * Checks SQL text against a SQL grammar that is held as text lines, and lets callers walk the
 * resulting parse tree. The constructor loads the grammar into a TatBaseParser. It also hooks the
 * alias rules and fills the character sets that the grammar's name rules refer to. SetSQL stores
 * the text and Parse runs the base parser on a stack large enough for its nesting limit, then
 * records the validity, error row, column and message. FindNode and HasNode walk the parser's tree
 * by child indexes after a Parse, both through walkPath.
 */
#include "parser/TatSqlParser.h"

#include <QThread>
#include <exception>

namespace {

// Indexed by node kind in SqlNoTerminalName, so the order must match the TSqlNoTerminal enum entry
// for entry, with ntANY as the last name.
const char* const kKindNames[] = {
    "ntSql",        "ntSelect",     "ntFldlst_slc", "ntallfieldsexp", "ntFielddef",   "ntDistinct",
    "ntWhere",      "ntGroupby",    "ntUnion",      "ntOrderby",      "ntInsert",     "ntValues",
    "ntUpdate",     "ntSettings",   "ntSetting",    "ntDelete",       "ntFldlst_grp", "ntFldlst_ord",
    "ntFldlst_ins", "ntDescending", "ntSource",     "ntListed_src",   "ntJoined_src", "ntLeft_join",
    "ntRight_join", "ntInner_join", "ntTable",      "ntTablename",    "ntTablealias", "ntField",
    "ntFieldname",  "ntFieldalias", "ntLogic_expr", "ntLogic_expr1",  "ntNot",        "ntExists",
    "ntIn",         "ntRelational", "ntRelat_oper", "ntExpression",   "ntArit_oper",  "ntConcat_oper",
    "ntParam",      "ntNumber",     "ntString",     "ntLogic",        "ntNull",       "ntMacro",
    "ntFunction",   "ntUpper",      "ntLower",      "ntYear",         "ntMonth",      "ntDay",
    "ntSum",        "ntMax",        "ntMin",        "ntAvg",          "ntCount",      "ntCountAllExpr",
    "ntANY",
};

// Code page 1252 bytes 0x9A, 0x9E and 0x9F, then the Latin-1 letters the grammar allows in names.
QString nameCharacters() {
    QString s = QStringLiteral("0123456789@ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
    s += QChar(0x0161);
    s += QChar(0x017E);
    s += QChar(0x0178);
    for (char16_t c = 0xC0; c <= 0xD6; ++c)
        s += QChar(c);
    for (char16_t c = 0xD8; c <= 0xF6; ++c)
        s += QChar(c);
    for (char16_t c = 0xF9; c <= 0xFF; ++c)
        s += QChar(c);
    return s;
}

// OnAccept hook of the alias rules: a candidate alias is refused when its upper-cased text is one
// of these clause keywords. Without it, in "FROM t LEFT JOIN u", LEFT could be taken as t's alias.
bool acceptAlias(TNoTerminalNode* node) {
    static const QStringList keywords{
        QStringLiteral("FROM"),  QStringLiteral("ON"),     QStringLiteral("WHERE"), QStringLiteral("ORDER"),
        QStringLiteral("GROUP"), QStringLiteral("HAVING"), QStringLiteral("UNION"), QStringLiteral("LEFT"),
        QStringLiteral("RIGHT"), QStringLiteral("INNER"),  QStringLiteral("JOIN")};
    return !keywords.contains(node->Text().toUpper());
}

} // namespace

QString SqlNoTerminalName(int kind) {
    // An unknown kind such as 99 yields "99" instead of indexing past the table.
    if (kind < 0 || kind > ntANY)
        return QString::number(kind);
    return QLatin1String(kKindNames[kind]);
}

// Each line is "<rule>:definition". The line order gives the rule numbers that the node kinds use,
// so inserting a line before countallexpr shifts every later kind.
const QStringList& TatSqlParser::GrammarLines() {
    static const QStringList lines{
        QStringLiteral(R"g(<sql>: [{<select>|<insert>|<update>|<delete>}] )g"),
        QStringLiteral(R"g(<select>:SELECT <fldlst_slc> FROM <source><where><groupby><union><orderby>)g"),
        QStringLiteral(R"g(<fldlst_slc>:[<distinct>] {<allfieldsexp>|<fielddef>} [( , <fielddef>)])g"),
        QStringLiteral(R"g(<allfieldsexp>:"*")g"),
        QStringLiteral(R"g(<fielddef>:<expression> [[AS] <fieldalias>])g"),
        QStringLiteral(R"g(<distinct>:DISTINCT)g"),
        QStringLiteral(R"g(<where>:[ WHERE <logic_expr>])g"),
        QStringLiteral(R"g(<groupby>:[ GROUP BY <fldlst_grp> [HAVING <logic_expr>]])g"),
        QStringLiteral(R"g(<union>:[ UNION <select>])g"),
        QStringLiteral(R"g(<orderby>:[ ORDER BY <fldlst_ord>])g"),
        QStringLiteral(
            R"g(<insert>:INSERT INTO <tablename> ["(" <fldlst_ins> ")"] {VALUES "(" <values> ")"|<select>})g"),
        QStringLiteral(
            R"g(<values>:{<param>|<number>|<string>|<logic>|<macro>|<null>} [( , {<param>|<number>|<string>|<logic>|<macro>|<null>})])g"),
        QStringLiteral(R"g(<update>:UPDATE <tablename> SET <settings> [<where>])g"),
        QStringLiteral(R"g(<settings>:<setting> [( , <setting>)])g"),
        QStringLiteral(R"g(<setting>:<field> "=" <expression>)g"),
        QStringLiteral(R"g(<delete>:DELETE FROM <table> [<where>])g"),
        QStringLiteral(R"g(<fldlst_grp>:<expression> [( , <expression>)])g"),
        QStringLiteral(R"g(<fldlst_ord>:<expression> [<descending>] [( , <expression> [<descending>])])g"),
        QStringLiteral(R"g(<fldlst_ins>:<expression> [( , <expression>)])g"),
        QStringLiteral(R"g(<descending>:DESC)g"),
        QStringLiteral(R"g(<source>:{<joined_src>|<listed_src>})g"),
        QStringLiteral(R"g(<listed_src>:<table> [( , <table>)])g"),
        QStringLiteral(
            R"g(<joined_src>:{"(" <joined_src> ")"[( {<left_join>|<inner_join>|<right_join>})]|<table> {<left_join>|<inner_join>|<right_join>}[( {<left_join>|<inner_join>|<right_join>})]})g"),
        QStringLiteral(R"g(<left_join>:LEFT JOIN <table> ON <logic_expr>)g"),
        QStringLiteral(R"g(<right_join>:RIGHT JOIN <table> ON <logic_expr>)g"),
        QStringLiteral(R"g(<inner_join>:INNER JOIN <table> ON <logic_expr>)g"),
        QStringLiteral(R"g(<table>:<tablename> [[AS] <tablealias>])g"),
        QStringLiteral(R"g(<tablename>:{<macro>|@[({@|#})][.(@)]|<spacedname>})g"),
        QStringLiteral(R"g(<tablealias>:{@[({@|#})]|<spacedname>})g"),
        QStringLiteral(R"g(<field>:[<tablealias>.]<fieldname>)g"),
        QStringLiteral(R"g(<fieldname>:{"!"|<macro>|@[({@|#})]|<spacedname>})g"),
        QStringLiteral(R"g(<fieldalias>:{@[({@|#})]|<spacedname>})g"),
        QStringLiteral(
            R"g(<logic_expr>:{"(" <logic_expr> ")"|<logic_expr1>}[( OR~ {"(" <logic_expr> ")"|<logic_expr1>})])g"),
        QStringLiteral(
            R"g(<logic_expr1>:{<not>|<exists>|<logic>|<in>|<relational>|<field>}[( AND~ {"(" <logic_expr> ")"|<not>|<exists>|<logic>|<in>|<relational>|<field>})])g"),
        QStringLiteral(R"g(<not>:NOT {<exists>|<logic>|<in>|<relational>|<field>|"(" <logic_expr> ")"})g"),
        QStringLiteral(R"g(<exists>:EXISTS "(" <select> ")")g"),
        QStringLiteral(R"g(<in>:<field> {IN|NOT IN} "(" {<select>|<values>} ")")g"),
        QStringLiteral(R"g(<relational>:<expression> <relat_oper> {"(" <select> ")"|<expression>})g"),
        QStringLiteral(
            R"g(<relat_oper>:{"="|"<>"|">="|"<="|">"|"<"|LIKE~|IS~NOT~|IS~}[ {ALL~|SOME~|ANY~}])g"),
        QStringLiteral(
            R"g(<expression>:{<param>|<number>|<string>|<logic>|<null>|<macro>|<function>|<field>|"(" <expression> ")"} [( {<arit_oper>|<concat_oper>} {<param>|<number>|<string>|<logic>|<null>|<macro>|<function>|<field>|"(" <expression> ")"})])g"),
        QStringLiteral(R"g(<arit_oper>:{*|/|+|-})g"),
        QStringLiteral(R"g(<concat_oper>:"||")g"),
        QStringLiteral(R"g(<param>:":"@[({@|#})])g"),
        QStringLiteral(R"g(<number>:[{-|+}](#)[.(#)][e[{-|+}](#)])g"),
        QStringLiteral(R"g(<string>:$)g"),
        QStringLiteral(R"g(<logic>:{TRUE|FALSE})g"),
        QStringLiteral(R"g(<null>:NULL)g"),
        QStringLiteral(R"g(<macro>:"%"@[({@|#})])g"),
        QStringLiteral(
            R"g(<function>:{<upper>|<lower>|<year>|<month>|<day>|<sum>|<max>|<min>|<avg>|<count>})g"),
        QStringLiteral(R"g(<upper>:UPPER"(" <expression> ")")g"),
        QStringLiteral(R"g(<lower>:LOWER"(" <expression> ")")g"),
        QStringLiteral(R"g(<year>:YEAR"(" <field> ")")g"),
        QStringLiteral(R"g(<month>:MONTH"(" <field> ")")g"),
        QStringLiteral(R"g(<day>:DAY"(" <expression> ")")g"),
        QStringLiteral(R"g(<sum>:SUM"(" <expression> ")")g"),
        QStringLiteral(R"g(<max>:MAX"(" <expression> ")")g"),
        QStringLiteral(R"g(<min>:MIN"(" <expression> ")")g"),
        QStringLiteral(R"g(<avg>:AVG"(" <expression> ")")g"),
        QStringLiteral(R"g(<count>:COUNT"(" {<expression>|<countallexpr>} ")")g"),
        QStringLiteral(R"g(<countallexpr>:<allfieldsexp>)g"),
        QStringLiteral(R"g(<spacedname>:&1&0[({" "|&0})]&2)g"),
    };
    return lines;
}

TatSqlParser::TatSqlParser() : parser_(std::make_unique<TatBaseParser>()) {
    // Must be set before Parse: executeOnLargeStack sizes the thread stack from MaxRuleDepth.
    parser_->MaxRuleDepth = MaxNesting;
    // The grammar is loaded first because the rule lookups below search the rules it creates.
    parser_->Grammar.SetStringList(GrammarLines());
    for (const char* name : {"FieldAlias", "TableAlias"}) {
        const int index = parser_->Rules().IndexOf(QLatin1String(name));
        // A name missing from the rules is skipped silently, and that alias then accepts keywords.
        if (index < 0)
            continue;
        TNoTerminal* rule = parser_->Rules().Items(index);
        rule->OnAccept = acceptAlias;
        rule->HooksArePure = true;
    }
    // Sets 0, 1 and 2 are the &0, &1 and &2 of <spacedname>: name characters between an opening
    // quote or bracket and a closing quote or bracket.
    parser_->SetCharSet(0, nameCharacters());
    parser_->SetCharSet(1, QStringLiteral("\"["));
    parser_->SetCharSet(2, QStringLiteral("\"]"));
}

TatSqlParser::~TatSqlParser() = default;

void TatSqlParser::SetSQL(const QString& sql) {
    // Unchanged text keeps the previous Parse results and does not fire OnChange.
    if (sql == sql_)
        return;
    sql_ = sql;
    // Until the next Parse, new text reads as valid with no error position.
    valid_ = true;
    tooDeep_ = false;
    errorRow_ = -1;
    errorCol_ = -1;
    errorMessage_.clear();
    if (OnChange)
        OnChange(this);
}

// Runs the parse on a thread whose stack fits the parser's nesting limit; the caller's stack may be
// the usual 8 MB only. The caller waits: this is a change of stack, not background work. Most
// statements nest shallowly: they are parsed here first, within what any thread's stack holds, so
// that they start no thread.
static void executeOnLargeStack(TatBaseParser& parser, TParseResult& result) {
    // Shallow statements are tried with this small limit on the caller's own stack. Only a TooDeep
    // failure sends them on to the full limit.
    constexpr int callerDepth = 300; // 2.4 MB of stack at most
    const int limit = parser.MaxRuleDepth;
    if (limit > callerDepth) {
        // Kept so that a second, deeper attempt starts from the same result the caller passed in.
        const TParseResult start = result;
        parser.MaxRuleDepth = callerDepth;
        try {
            parser.Execute(result);
        } catch (...) {
            // Restores the full limit even when Execute throws, so the parser is never left capped
            // at 300.
            parser.MaxRuleDepth = limit;
            throw;
        }
        parser.MaxRuleDepth = limit;
        // A result other than TooDeep, whether success or syntax error, is final at this depth.
        if (!result.TooDeep)
            return;
        result = start;
    }
    // Stack needed is the full limit times StackPerRule plus 4 MiB of headroom. It stays on the
    // caller's thread only when that is at most 6 MiB, that is, when limit times StackPerRule is
    // at most 2 MiB.
    const qsizetype needed = qsizetype(limit) * TatBaseParser::StackPerRule + (4 << 20);
    if (needed <= (6 << 20)) {
        parser.Execute(result);
        return;
    }
    // An exception cannot leave the worker thread by itself, so it is captured there and rethrown
    // to the caller after wait.
    std::exception_ptr failure;
    std::unique_ptr<QThread> thread(QThread::create([&] {
        try {
            parser.Execute(result);
        } catch (...) {
            failure = std::current_exception();
        }
    }));
    // The stack size only takes effect when set before start.
    thread->setStackSize(static_cast<uint>(needed));
    thread->start();
    // Blocks until the parse ends; the lambda refers to parser, result and failure by reference,
    // so they must outlive the thread.
    thread->wait();
    if (failure)
        std::rethrow_exception(failure);
}

void TatSqlParser::Parse() {
    // Cleared first, so an exception from the parse leaves Valid false.
    valid_ = false;
    tooDeep_ = false;
    parser_->SetInputLinesText(sql_);
    TParseResult result;
    executeOnLargeStack(*parser_, result);
    // On success the error position and message from any earlier failure are cleared.
    if (result.Status == psComplete) {
        errorRow_ = -1;
        errorCol_ = -1;
        valid_ = true;
        errorMessage_.clear();
        return;
    }
    // TooDeep is stored separately so that Import can tell a nesting failure from a syntax error.
    tooDeep_ = result.TooDeep;
    // Row and column are computed from the input lines the parser split sql_ into, so they follow
    // its line breaks.
    TatBaseParser::PosToRowCol(parser_->InputLines(), result.ErrorPosition - 1, errorRow_, errorCol_);
    // The message quotes the whole statement, not only the failing line.
    errorMessage_ = QStringLiteral("Erro de sintaxe na linha %1, coluna %2 do Meta-Sql:\r\n\"%3\"")
                        .arg(errorRow_)
                        .arg(errorCol_)
                        .arg(sql_);
}

// A node's text for messages: the statement's closing line break is not part of what the user wrote.
static QString messageText(const TNoTerminalNode* node) {
    QString text = node->Text();
    // Strips every trailing CR and LF, so a "\r\n" ending is removed whole.
    while (text.endsWith(u'\n') || text.endsWith(u'\r'))
        text.chop(1);
    return text;
}

// Walks the path; on failure returns null and, when `error` is given, the reason.
static TNoTerminalNode* walkPath(TNoTerminalNode* start, const QList<int>& indexes,
                                 const QList<TSqlNoTerminal>& kinds, QString* error) {
    // A null start fails before any step, even when the path is empty.
    if (!start) {
        if (error)
            *error = QStringLiteral("Nó nulo");
        return nullptr;
    }
    // With an empty index list the walk returns start unchecked.
    TNoTerminalNode* node = start;
    for (int i = 0; i < indexes.size(); ++i) {
        const int index = indexes[i];
        // Out-of-range indexes, negative ones included, fail with the parent's text in the
        // message.
        if (index < 0 || index >= node->Count()) {
            if (error)
                *error = QStringLiteral("'%1' do not contains subnode %2")
                             .arg(messageText(node), QString::number(index));
            return nullptr;
        }
        TNoTerminalNode* child = node->Child(index);
        // Kinds beyond the end of the list count as ntANY. For example, indexes {0, 2} with kinds
        // {ntSelect} check only the first step.
        const TSqlNoTerminal expected = i < kinds.size() ? kinds[i] : ntANY;
        if (expected != ntANY && child->Kind != expected) {
            if (error)
                *error = QStringLiteral("'%1' is not a %2 node")
                             .arg(messageText(node), SqlNoTerminalName(expected));
            return nullptr;
        }
        node = child;
    }
    return node;
}

TNoTerminalNode* TatSqlParser::FindNode(TNoTerminalNode* start, const QList<int>& indexes,
                                        const QList<TSqlNoTerminal>& kinds) const {
    QString error;
    TNoTerminalNode* node = walkPath(start, indexes, kinds, &error);
    // Any failure of the walk becomes an Exception carrying walkPath's reason.
    if (!node)
        throw Exception(error);
    return node;
}

bool TatSqlParser::HasNode(TNoTerminalNode* start, const QList<int>& indexes,
                           const QList<TSqlNoTerminal>& kinds) const {
    // Passing no error pointer skips building the message text.
    return walkPath(start, indexes, kinds, nullptr) != nullptr;
}
