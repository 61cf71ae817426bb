/*
 * The query model: it owns the tables, fields, joins, conditions, grouping, ordering and
 * parameters of one statement, plus the dialect settings used to write it. QuoteIdentifier,
 * QuoteName and QuoteAlias make names fit the dialect, all three built on IsValidSqlIdentifier.
 * SyncGroupFields keeps grouping in step with aggregating fields, which ContainsAggregate detects.
 * RebuildParams derives the parameter list from the conditions; BeginParamsUpdate and
 * EndParamsUpdate bracket bulk changes so that a rebuild requested meanwhile runs once, at the
 * outermost end. NextCondition and FindParamCondition walk conditions in one shared order: join
 * conditions first, then the filter.
 */
#include "querymodel/TatMetaSQL.h"

#include "dataaccess/JetSqlFunctions.h"
#include "dataaccess/JetSqlLexer.h"

#include <QSet>
#include <algorithm>
#include <vector>

TatMetaSQL::TatMetaSQL(QObject* parent)
    : QObject(parent), tables_(this), fields_(this), joins_(this),
      conditions_(std::make_unique<TatSQLConditions>(this)), groupFields_(this), orderFields_(this),
      params_(this) {}

TatMetaSQL::~TatMetaSQL() = default;

// Loads the syntax's preset every time, overwriting any settings changed by hand before.
void TatMetaSQL::SetSQLSyntax(TatSQLSyntax syntax) {
    sqlSyntax_ = syntax;
    syntaxConf_.ApplySyntax(syntax);
}

TatLogicalOper TatMetaSQL::ConditionsLogicalOper() const {
    return conditions_->EffectiveOper();
}

void TatMetaSQL::SetConditionsLogicalOper(TatLogicalOper oper) {
    conditions_->SetLogicalOper(oper);
}

void TatMetaSQL::SetParams(const TParams& source) {
    if (&source != &params_)
        params_.AssignValues(source);
}

// An empty alias resolves only when the model has exactly one table; with none or several it gives
// null.
TatSqlTable* TatMetaSQL::FindTable(const QString& alias) const {
    if (alias.isEmpty())
        return tables_.Count() == 1 ? tables_[0] : nullptr;
    return tables_.FindFirstByAlias(alias);
}

namespace {

// A field that aggregates is never a grouping candidate.
bool aggregates(const TatSqlField* f) {
    return f->GroupFunction() != agfNone ||
           (f->ExpressionType() == etCustomExpr && ContainsAggregate(f->CustomExpression()));
}

} // namespace

// No "(" means no function call and so no aggregate. Text that the tokenizer rejects also counts
// as having none.
bool ContainsAggregate(const QString& expression) {
    if (!expression.contains(u'('))
        return false;
    std::vector<JetSql::Token> tokens;
    try {
        tokens = JetSql::Tokenize(expression);
    } catch (const Exception&) {
        return false; // not SQL that runs: nothing to group by either way
    }
    // Depths of the open parentheses that start a sub-select: its aggregates are its own.
    std::vector<int> selects;
    // The selects stack holds the depths of open parentheses that start a sub-select, and an
    // aggregate counts only while it is empty. In "(SELECT Max(x) FROM t) + 1", the "(" before
    // SELECT pushes depth 1, Max is ignored, and the matching ")" at depth 1 pops it, so the
    // result is false.
    int depth = 0;
    // Stops one token short of the end because each step looks at the next token; a trailing word
    // cannot be a call anyway.
    for (size_t i = 0; i + 1 < tokens.size(); ++i) {
        const JetSql::Token& t = tokens[i];
        if (t.isSymbol('(')) {
            ++depth;
            if (tokens[i + 1].is("SELECT"))
                selects.push_back(depth);
        } else if (t.isSymbol(')')) {
            if (!selects.empty() && selects.back() == depth)
                selects.pop_back();
            --depth;
        } else if (selects.empty() && t.kind == JetSql::TokenKind::Word && tokens[i + 1].isSymbol('(')) {
            const JetSql::FunctionInfo* info = JetSql::FindFunction(t.value);
            if (info && info->aggregate)
                return true;
        }
    }
    return false;
}

bool TatMetaSQL::HasAggregates() const {
    for (int i = 0; i < fields_.Count(); ++i)
        if (aggregates(fields_[i]))
            return true;
    return false;
}

// Returns whether the grouping list was changed.
bool TatMetaSQL::SyncGroupFields() {
    // Grouping by a field that is not selected is a choice of the user (or of an imported statement),
    // never one of this synchronisation: it stays, and keeps the automatic grouping too.
    auto hidden = [this](const TatSQLGroupField* g) {
        const TatSqlField* f = fields_.FindByAlias(g->FieldAlias());
        return f && !f->Active() && !aggregates(f);
    };
    bool anyHidden = false;
    for (int i = 0; i < groupFields_.Count(); ++i)
        anyHidden = anyHidden || hidden(groupFields_[i]);
    // Without aggregates, grouping is cleared unless a hidden item shows it was chosen on purpose,
    // in which case nothing is touched.
    if (!HasAggregates()) {
        if (anyHidden)
            return false;
        const bool had = groupFields_.Count() > 0;
        groupFields_.Clear();
        return had;
    }
    // The active non-aggregating fields are what an aggregate query must group by.
    std::vector<TatSqlField*> plain;
    for (int i = 0; i < fields_.Count(); ++i) {
        TatSqlField* f = fields_[i];
        if (f->Active() && !aggregates(f))
            plain.push_back(f);
    }
    QStringList wanted;
    auto wants = [&wanted](const QString& alias) {
        for (const QString& w : wanted)
            if (w.compare(alias, Qt::CaseInsensitive) == 0)
                return true;
        return false;
    };
    // Existing items that are hidden or plain keep their place first, deduplicated without regard
    // to case; items naming missing or aggregating fields are dropped. Plain fields not yet listed
    // follow in field order. With active A, B and Sum(C) and grouping [B], the result is [B, A].
    for (int i = 0; i < groupFields_.Count(); ++i) {
        const TatSQLGroupField* g = groupFields_[i];
        const TatSqlField* f = fields_.FindByAlias(g->FieldAlias());
        const bool plainField = f && std::find(plain.begin(), plain.end(), f) != plain.end();
        if ((hidden(g) || plainField) && !wants(g->FieldAlias()))
            wanted << g->FieldAlias();
    }
    for (TatSqlField* f : plain)
        if (!wants(f->FieldAlias()))
            wanted << f->FieldAlias();
    QStringList current;
    bool allActive = true;
    for (int i = 0; i < groupFields_.Count(); ++i) {
        current << groupFields_[i]->FieldAlias();
        allActive = allActive && groupFields_[i]->Active();
    }
    // A switched-off grouping item would leave the aggregates over all rows: it is made again.
    if (current == wanted && allActive)
        return false;
    // The clear and the re-adds run inside one update bracket of the grouping list.
    groupFields_.BeginUpdate();
    groupFields_.Clear();
    for (const QString& alias : wanted)
        groupFields_.Add()->SetFieldAlias(alias);
    groupFields_.EndUpdate();
    return true;
}

void TatMetaSQL::CopyFrom(const TatMetaSQL& source) {
    if (&source == this)
        return;
    // Parameter rebuilds are deferred while the collections are replaced, so the single rebuild at
    // EndParamsUpdate sees the copied conditions.
    BeginParamsUpdate();
    syntaxConf_.CopyFrom(source.syntaxConf_);
    // For a syntax with a preset row, this replaces the settings just copied; only a syntax
    // without one keeps them.
    SetSQLSyntax(source.sqlSyntax_);
    syntaxConf_.ApplySyntax(sqlSyntax_);
    tables_.CopyFrom(source.tables_);
    fields_.CopyFrom(source.fields_);
    joins_.CopyFrom(source.joins_);
    groupFields_.CopyFrom(source.groupFields_);
    orderFields_.CopyFrom(source.orderFields_);
    conditions_->CopyFrom(*source.conditions_);
    conditions_->SetLogicalOper(source.conditions_->LogicalOper());
    customFilter_ = source.customFilter_;
    EndParamsUpdate();
    // Values are applied after the rebuild, so they land on the parameter list the copied
    // conditions produce.
    SetParams(source.params_);
    distinct_ = source.distinct_;
    distinctRow_ = source.distinctRow_;
    top_ = source.top_;
    topPercent_ = source.topPercent_;
    parameterDeclarations_ = source.parameterDeclarations_;
    ansi89Wildcards_ = source.ansi89Wildcards_;
    OnGetFieldExpression = source.OnGetFieldExpression;
    OnGetConditionExpression = source.OnGetConditionExpression;
}

// Only ASCII letters, digits and "_" are allowed, and the first character may not be a digit:
// "Unit_Price" passes, while "2nd", "Order#" and "Unit Price" fail.
bool IsValidSqlIdentifier(const QString& text) {
    if (text.isEmpty())
        return false;
    auto letter = [](QChar c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || c == u'_'; };
    if (!letter(text[0]))
        return false;
    for (QChar c : text)
        if (!letter(c) && !(c >= u'0' && c <= u'9'))
            return false;
    return true;
}

QString TatMetaSQL::QuoteIdentifier(const QString& text) const {
    // Any name that is not a plain identifier (Order#, Unit-Price, names with spaces) is delimited,
    // or the statement would not run.
    if (text == QLatin1String("*") || text.isEmpty() || IsValidSqlIdentifier(text))
        return text;
    // The closing delimiter is doubled inside the name, so with brackets "a]b" becomes "[a]]b]",
    // and with double quotes a"b becomes "a""b". "*" and empty text pass unchanged.
    const QString& close = syntaxConf_.IDCloseDelim();
    QString inner = text;
    if (!close.isEmpty())
        inner.replace(close, close + close);
    return syntaxConf_.IDOpenDelim() + inner + close;
}

QString TatMetaSQL::QuoteName(const QString& text) const {
    if (IsValidSqlIdentifier(text))
        return text;
    const qsizetype dot = text.indexOf(u'.');
    if (dot < 0)
        return QuoteIdentifier(text);
    return QuoteIdentifier(text.left(dot)) + u'.' + QuoteIdentifier(text.mid(dot + 1));
}

// Keeps only the part after the first dot, or the whole text if there is no dot, since indexOf
// gives -1 and -1 + 1 is 0. For example, "t.Unit Price" gives "[Unit Price]".
QString TatMetaSQL::QuoteAlias(const QString& text) const {
    if (text == QLatin1String("*") || IsValidSqlIdentifier(text))
        return text;
    return QuoteIdentifier(text.mid(text.indexOf(u'.') + 1));
}

namespace {

// Walks depth-first in list order; with groups set, each group node is listed before its children.
// Activity is not checked, so switched-off conditions are included.
void collectFrom(const TatSQLConditions& conditions, std::vector<TatSQLCondition*>& out, bool groups) {
    for (int i = 0; i < conditions.Count(); ++i) {
        TatSQLCondition* c = conditions[i];
        if (c->ConditionType() == ctSubConditions) {
            if (groups)
                out.push_back(c);
            if (c->HasSubConditions())
                collectFrom(c->SubConditions(), out, groups);
        } else {
            out.push_back(c);
        }
    }
}

} // namespace

void TatMetaSQL::collectConditions(std::vector<TatSQLCondition*>& out) const {
    for (int i = 0; i < joins_.Count(); ++i)
        collectFrom(joins_[i]->JoinConditions(), out, false);
    collectFrom(*conditions_, out, false);
}

// While an update bracket is open, the rebuild is only recorded and runs when the bracket closes.
void TatMetaSQL::RebuildParams() {
    if (paramsUpdate_ > 0) {
        paramsPending_ = true;
        return;
    }
    std::vector<TatSQLCondition*> all;
    for (int i = 0; i < joins_.Count(); ++i)
        collectFrom(joins_[i]->JoinConditions(), all, true);
    collectFrom(*conditions_, all, true);

    // Names are kept in order of first appearance, and case-folded duplicates and blank names are
    // skipped, so "Id" and "ID" give one parameter, spelled as first seen.
    QStringList names;
    QSet<QString> seen;
    auto addName = [&](const QString& name) {
        if (name.trimmed().isEmpty())
            return;
        const QString key = name.toCaseFolded();
        if (seen.contains(key))
            return;
        seen.insert(key);
        names << name;
    };
    for (const TatSQLCondition* c : all) {
        if (c->ConditionType() == ctCustomExpr)
            for (const QString& name : TParams::ParamNames(c->CustomExpression()))
                addName(name);
        else if (c->ConditionType() == ctParamCompare)
            addName(c->Value().toString());
    }

    // The comparison is by position and case-sensitive, so the same names in another order or case
    // cause a rebuild.
    bool same = names.size() == params_.Count();
    for (int i = 0; same && i < names.size(); ++i)
        same = params_[i]->Name() == names[i];
    if (same)
        return; // nothing to replace; parameter objects stay as they are

    // A fresh list is built, and each new parameter takes the value of the old one FindParam finds
    // by its name. Parameters no longer named disappear on Assign.
    TatSQLParams rebuilt(this);
    for (const QString& name : names) {
        TatSqlParam* p = rebuilt.Add();
        p->SetName(name);
        if (const TatSqlParam* old = params_.FindParam(name))
            p->AssignValue(*old);
    }
    params_.Assign(rebuilt);
}

void TatMetaSQL::EndParamsUpdate() {
    // Unbalanced calls are ignored once the counter is zero. The rebuild happens only when the
    // outermost bracket closes and one was requested.
    if (paramsUpdate_ > 0 && --paramsUpdate_ == 0 && paramsPending_) {
        paramsPending_ = false;
        RebuildParams();
    }
}

TatSQLCondition* TatMetaSQL::NextCondition(TatSQLCondition* current) const {
    std::vector<TatSQLCondition*> all;
    collectConditions(all);
    // Null starts at the first condition. The last condition, or one not in the list, gives null.
    if (!current)
        return all.empty() ? nullptr : all.front();
    for (size_t i = 0; i + 1 < all.size(); ++i)
        if (all[i] == current)
            return all[i + 1];
    return nullptr;
}

// Returns the first match in the shared order. Value comparisons match ":name" and parameter
// comparisons the bare name, both without regard to case; custom texts are searched with case.
TatSQLCondition* TatMetaSQL::FindParamCondition(const QString& name) const {
    std::vector<TatSQLCondition*> all;
    collectConditions(all);
    const QString ref = u':' + name;
    for (TatSQLCondition* c : all) {
        switch (c->ConditionType()) {
        case ctValueCompare: {
            const QString v = c->Value().toString();
            if (v.startsWith(u':') && v.mid(1).compare(name, Qt::CaseInsensitive) == 0)
                return c;
            break;
        }
        case ctCustomExpr: {
            const QString& e = c->CustomExpression();
            // A hit counts only if ":name" ends the text or is followed by a character that cannot
            // continue a name: for the name Id, ":Id)" matches but ":Identity" does not.
            for (qsizetype at = e.indexOf(ref); at >= 0; at = e.indexOf(ref, at + 1)) {
                const qsizetype end = at + ref.size();
                if (end == e.size())
                    return c;
                const QChar next = e[end];
                if (!next.isLetterOrNumber() && next != u'_')
                    return c;
            }
            break;
        }
        case ctParamCompare:
            if (c->Value().toString().compare(name, Qt::CaseInsensitive) == 0)
                return c;
            break;
        default:
            break;
        }
    }
    return nullptr;
}

TatSqlField* TatMetaSQL::FindParamField(const QString& name) const {
    const TatSQLCondition* c = FindParamCondition(name);
    if (!c)
        return nullptr;
    // Only comparison conditions name a field; a custom expression gives null even when it uses
    // the parameter.
    switch (c->ConditionType()) {
    case ctValueCompare:
    case ctFieldCompare:
    case ctParamCompare:
        return fields_.FindByAlias(c->FieldAlias());
    default:
        return nullptr;
    }
}
