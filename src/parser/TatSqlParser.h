#pragma once

#include "parser/TatBaseParser.h"

#include <QList>
#include <QString>
#include <functional>
#include <memory>

class TatMetaSQL;

// Node kinds of the SQL grammar: value i is the number of grammar rule i. ntANY is a wildcard for
// the node-path checks.
enum TSqlNoTerminal {
    ntSql,
    ntSelect,
    ntFldlst_slc,
    ntallfieldsexp,
    ntFielddef,
    ntDistinct,
    ntWhere,
    ntGroupby,
    ntUnion,
    ntOrderby,
    ntInsert,
    ntValues,
    ntUpdate,
    ntSettings,
    ntSetting,
    ntDelete,
    ntFldlst_grp,
    ntFldlst_ord,
    ntFldlst_ins,
    ntDescending,
    ntSource,
    ntListed_src,
    ntJoined_src,
    ntLeft_join,
    ntRight_join,
    ntInner_join,
    ntTable,
    ntTablename,
    ntTablealias,
    ntField,
    ntFieldname,
    ntFieldalias,
    ntLogic_expr,
    ntLogic_expr1,
    ntNot,
    ntExists,
    ntIn,
    ntRelational,
    ntRelat_oper,
    ntExpression,
    ntArit_oper,
    ntConcat_oper,
    ntParam,
    ntNumber,
    ntString,
    ntLogic,
    ntNull,
    ntMacro,
    ntFunction,
    ntUpper,
    ntLower,
    ntYear,
    ntMonth,
    ntDay,
    ntSum,
    ntMax,
    ntMin,
    ntAvg,
    ntCount,
    ntCountAllExpr,
    ntANY,
};

// The enumeration name of a node kind, as error messages show it.
QString SqlNoTerminalName(int kind);

// Checks SQL statements against the SQL grammar and reports where the first unparsable place is.
class TatSqlParser {
public:
    TatSqlParser();
    ~TatSqlParser();
    TatSqlParser(const TatSqlParser&) = delete;
    TatSqlParser& operator=(const TatSqlParser&) = delete;

    TatBaseParser* Parser() const { return parser_.get(); }

    const QString& SQL() const { return sql_; }
    void SetSQL(const QString& sql);
    int ErrorRow() const { return errorRow_; }
    int ErrorCol() const { return errorCol_; }
    bool Valid() const { return valid_; }
    // The last Parse failed because rules nested deeper than the parser's MaxRuleDepth.
    bool TooDeep() const { return tooDeep_; }
    // Nesting limit of this parser's rules; Parse runs on a stack sized for it.
    static constexpr int MaxNesting = 5000;
    const QString& ErrorMessage() const { return errorMessage_; }
    std::function<void(TatSqlParser*)> OnChange;

    void Parse();

    // Walks from `start` through the child with each index in turn, checking each child's kind.
    TNoTerminalNode* FindNode(TNoTerminalNode* start, const QList<int>& indexes,
                              const QList<TSqlNoTerminal>& kinds) const;
    // As FindNode, but answers whether the walk succeeds; ntANY accepts any kind.
    bool HasNode(TNoTerminalNode* start, const QList<int>& indexes, const QList<TSqlNoTerminal>& kinds) const;

    // Fills the query model from a SELECT statement: fields, tables and joins, filter conditions,
    // grouping and ordering. Raises Exception when the text does not parse ("Syntax error at row %d
    // character %d", the model unchanged) or is not a SELECT. An empty statement changes nothing.
    static void ImportSQL(const QString& sql, TatMetaSQL& metaSQL);
    // ImportSQL with this parser and its engine settings; sets SQL.
    void Import(const QString& sql, TatMetaSQL& metaSQL);

    // The grammar, one rule per line.
    static const QStringList& GrammarLines();

private:
    std::unique_ptr<TatBaseParser> parser_;
    QString sql_;
    int errorRow_ = -1;
    int errorCol_ = -1;
    bool valid_ = false;
    bool tooDeep_ = false;
    QString errorMessage_;
};
