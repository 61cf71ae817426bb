/*
 * Turns the conditions of a query model into SQL text. Free functions write values as SQL
 * literals, build a comparison from a left side, an operator and a value, and replace colon
 * parameter references in free-typed expressions. A condition builds its text from a field alias,
 * an operator and a value, using the owning query's fields, parameters and syntax settings. A
 * condition list joins the texts of its active conditions with AND or OR and nests sub-groups with
 * indentation. Seldom-used properties live in a Rare block that is allocated on the first
 * non-default write. An empty text always means the condition drops out of its group.
 */
#include "querymodel/TatSQLCondition.h"

#include "querymodel/TatLeftOut.h"
#include "querymodel/TatMetaSQL.h"
#include "querymodel/TatValueText.h"

#include <QLocale>

#include <algorithm>
#include <vector>

namespace atSQLFormat {

// Only these types are quoted by FormatValue and given wildcard and upper-casing treatment by
// BuildCompare.
bool IsTextType(TFieldType t) {
    return t == ftString || t == ftMemo || t == ftFmtMemo || t == ftWideString;
}

bool IsDateType(TFieldType t) {
    return t == ftDate || t == ftTime || t == ftDateTime;
}

namespace {

// Gives an invalid QDateTime when nothing can read the value, and FormatValue then returns an
// empty string. A QTime alone gets the fixed date 1899-12-30 as its date part.
QDateTime toDateTime(const QVariant& value) {
    switch (value.typeId()) {
    case QMetaType::QDateTime:
        return value.toDateTime();
    case QMetaType::QDate:
        return QDateTime(value.toDate(), QTime(0, 0));
    case QMetaType::QTime:
        return QDateTime(QDate(1899, 12, 30), value.toTime());
    default:
        break;
    }
    // Text typed the ways Access reads dates first, then as a parameter's AsDateTime reads it.
    if (const QDateTime dt = atValueText::ReadDateTime(value.toString()); dt.isValid())
        return dt;
    // The parameter reader's Exception is caught, so bad text ends as an invalid date rather than
    // an error.
    TParam reader;
    reader.SetValue(value.toString());
    try {
        return reader.AsDateTime();
    } catch (const Exception&) {
        return {};
    }
}

} // namespace

// Returns an SQL literal, or an empty string when the value cannot be written as its type. For
// example, text "O'Brien*" with replaceWildcards gives 'O''Brien' followed by the syntax's mask
// character and a closing quote.
QString FormatValue(const QVariant& value, TFieldType type, const TSQLSyntaxConf& syntax,
                    bool replaceWildcards) {
    if (IsDateType(type)) {
        // A null or empty date value is treated as no value, not as an error.
        if (value.isNull() || value.toString().isEmpty())
            return {};
        const QDateTime dt = toDateTime(value);
        return dt.isValid() ? syntax.FormatDate(dt) : QString();
    }
    if (IsTextType(type)) {
        QString text = value.toString();
        if (replaceWildcards)
            text.replace(u'*', syntax.MaskChar());
        // Quotes inside the value are doubled, so the value can never end the literal early.
        text.replace(u'\'', QLatin1String("''"));
        return u'\'' + text + u'\'';
    }
    // Anything else never reaches the statement as typed text: "1 OR 1=1" is no number.
    if (value.isNull())
        return {};
    // Typed variants are handled by their type id before any text parsing is tried.
    const int id = value.typeId();
    if (id == QMetaType::Bool)
        return value.toBool() ? QStringLiteral("True") : QStringLiteral("False");
    if (id == QMetaType::Int || id == QMetaType::LongLong || id == QMetaType::UInt ||
        id == QMetaType::ULongLong || id == QMetaType::Short || id == QMetaType::UShort)
        return QString::number(value.toLongLong());
    if (id == QMetaType::Double || id == QMetaType::Float)
        return QString::number(value.toDouble(), 'g', QLocale::FloatingPointShortest);
    const QString text = value.toString();
    // For a boolean field, text is matched after trimming and lowering: true, yes or -1 give True,
    // and false, no or 0 give False. Any other word gives an empty string.
    if (type == ftBoolean) {
        const QString word = text.trimmed().toLower();
        if (word == QLatin1String("true") || word == QLatin1String("yes") || word == QLatin1String("-1"))
            return QStringLiteral("True");
        if (word == QLatin1String("false") || word == QLatin1String("no") || word == QLatin1String("0"))
            return QStringLiteral("False");
        return {};
    }
    // Text that reads as a number is written as a number, whatever the field type.
    if (const std::optional<double> n = atValueText::ReadNumber(text))
        return QString::number(*n, 'g', QLocale::FloatingPointShortest);
    // For number types, text that is no number reaches none of the returns and gives an empty
    // string, which drops the condition.
    if (!atValueText::IsNumberType(type) && !text.trimmed().isEmpty()) {
        // An expression's type is not known: a text that is no number is compared as a text.
        QString quoted = atValueText::Unquoted(text);
        quoted.replace(u'\'', QLatin1String("''"));
        return u'\'' + quoted + u'\'';
    }
    return {};
}

// An empty operator or a pattern operator on a text field becomes LIKE. CONTAINS, STARTS and ENDS
// add the '*' that FormatValue turns into the mask character. For example, op "starts with" and
// value "Ab" give left LIKE 'Ab', then the mask character, then the closing quote.
QString BuildCompare(const QString& leftText, QString op, QVariant value, bool upper, TFieldType type,
                     const TSQLSyntaxConf& syntax) {
    QString left = leftText;
    bool pattern = false;
    if (IsTextType(type)) {
        QString text = value.toString();
        static const char* const patternOps[] = {"LIKE",   "CONTAINS",  "ENDS",
                                                 "STARTS", "ENDS WITH", "STARTS WITH"};
        // An empty operator on text counts as a pattern, so a user's '*' works as a wildcard.
        pattern =
            op.isEmpty() || std::any_of(std::begin(patternOps), std::end(patternOps), [&](const char* p) {
                return op.compare(QLatin1String(p), Qt::CaseInsensitive) == 0;
            });
        if (op.compare(QLatin1String("CONTAINS"), Qt::CaseInsensitive) == 0)
            text = u'*' + text + u'*';
        else if (op.compare(QLatin1String("STARTS"), Qt::CaseInsensitive) == 0 ||
                 op.compare(QLatin1String("STARTS WITH"), Qt::CaseInsensitive) == 0)
            text = text + u'*';
        else if (op.compare(QLatin1String("ENDS"), Qt::CaseInsensitive) == 0 ||
                 op.compare(QLatin1String("ENDS WITH"), Qt::CaseInsensitive) == 0)
            text = u'*' + text;
        // The value is replaced so that FormatValue sees the text with the added wildcards.
        value = text;
    }
    if (pattern)
        op = QStringLiteral("LIKE");
    // Only non-text types reach this line with an empty operator, because for text types an empty
    // operator has already become LIKE.
    if (op.isEmpty())
        op = QStringLiteral("=");
    QString v = FormatValue(value, type, syntax, pattern);
    // Both sides are wrapped in the upper-case function only when the syntax is case-sensitive.
    // The empty literal '' is left as it is, so the empty check below still matches it.
    if (upper && IsTextType(type) && v != QLatin1String("''") && syntax.CaseSensitive()) {
        v = FormatS(syntax.UpperFunction(), v);
        left = FormatS(syntax.UpperFunction(), left);
    }
    // IS NULL needs no value, so it returns before the empty-value check.
    if (op.toUpper() == QLatin1String("IS NULL"))
        return left + u' ' + op;
    // Without a value there is nothing to compare: the condition drops out of its group instead of
    // turning into a constant that would widen an OR.
    if (v.isEmpty() || v == QLatin1String("''"))
        return {};
    return left + u' ' + op + u' ' + v;
}

namespace {

// These characters end a parameter name, so ":Id" inside ":Id2" is not a reference to Id.
bool endsReference(QChar c) {
    return c == u'\n' || c == u'\r' || c == u' ' || c == u')' || c == u',' || c == u'.' || c == u';';
}

// Single and double quotes are counted together. An odd count means that pos lies inside a
// literal; for example, "'a' = :p" has two quotes before :p, so the reference counts.
int quotesBefore(const QString& text, qsizetype pos) {
    int n = 0;
    for (qsizetype i = 0; i < pos; ++i)
        if (text[i] == u'"' || text[i] == u'\'')
            ++n;
    return n;
}

// Replaces the counting references of one parameter. The search goes on after each inserted value,
// so a value holding its own reference cannot make it loop; a reference that does not count (inside
// quotes, or part of a longer name) is passed over.
void substituteOne(QString& text, const TParam& param, const TSQLSyntaxConf& syntax, bool& allActive,
                   bool& used) {
    const QString ref = u':' + param.Name();
    qsizetype from = 0;
    QString value;
    bool formatted = false;
    while (true) {
        // The search is case-insensitive, so ":ID" matches a parameter named Id.
        const qsizetype at = text.indexOf(ref, from, Qt::CaseInsensitive);
        if (at < 0)
            return;
        const qsizetype end = at + ref.size();
        const bool counts =
            (end == text.size() || endsReference(text[end])) && quotesBefore(text, at) % 2 == 0;
        if (!counts) {
            from = at + 1;
            continue;
        }
        // The value is formatted once, at the first reference that counts. If no reference counts,
        // allActive is left untouched.
        if (!formatted) {
            value = FormatValue(param.Value(), param.DataType(), syntax, false);
            formatted = true;
            // A value that cannot be written as its type (a number that is none) drops the condition
            // rather than leave a gap or raw text in it.
            if (value.isEmpty())
                allActive = false;
        }
        text.replace(at, ref.size(), value);
        // The search goes on after the inserted text, so a value that contains ":Name" is not
        // scanned again.
        from = at + value.size();
        used = true;
        // Only TatSqlParam entries have an Active switch. For a plain TParam, only the empty-value
        // check above can clear allActive.
        if (const auto* p = dynamic_cast<const TatSqlParam*>(&param))
            allActive = allActive && p->Active();
    }
}

// The parameters (below index `below`) that can occur in the text: names following a colon and
// ending at a delimiter or at the end. Others cannot have a reference that counts.
std::vector<int> candidatesIn(const QString& text, const TParams& params, int below) {
    // For each colon, every end position up to MaxNameLength characters on that is followed by a
    // delimiter, or is the end of the text, is looked up as a name. For example, in ":ab)" the end
    // at ')' looks up "ab".
    std::vector<int> found;
    const qsizetype maxLen = params.MaxNameLength();
    for (qsizetype at = text.indexOf(u':'); at >= 0; at = text.indexOf(u':', at + 1)) {
        const qsizetype last = qMin(text.size(), at + 1 + maxLen);
        // The end starts at at+2, so every candidate name has at least one character.
        for (qsizetype end = at + 2; end <= last; ++end) {
            if (end < text.size() && !endsReference(text[end]))
                continue;
            const int i = params.IndexOfParam(text.mid(at + 1, end - at - 1));
            if (i >= 0 && i < below)
                found.push_back(i);
        }
    }
    // The indexes are sorted in descending order and then de-duplicated, so the caller works from
    // the highest parameter index down.
    std::sort(found.begin(), found.end(), std::greater<int>());
    found.erase(std::unique(found.begin(), found.end()), found.end());
    return found;
}

} // namespace

// Returns the source unchanged when it has no colon. Otherwise it returns the text with the
// references replaced, or an empty string if any referenced parameter is inactive or has a value
// that cannot be written.
QString SubstituteParams(const QString& source, const TParams& params, const TSQLSyntaxConf& syntax) {
    QString text = source;
    if (!text.contains(u':'))
        return text;
    bool allActive = true;
    // Parameters go from the last to the first; only those that can occur are tried.
    std::vector<int> candidates = candidatesIn(text, params, params.Count());
    for (size_t k = 0; k < candidates.size(); ++k) {
        const TParam* param = params.Items(candidates[k]);
        bool used = false;
        substituteOne(text, *param, syntax, allActive, used);
        // A value that contains a colon can add references. The candidates still to come are
        // therefore rebuilt from the new text, limited to indexes below the current one, so
        // parameters already handled are not tried again.
        if (used && param->Value().toString().contains(u':')) {
            // The inserted value may bring references of its own for the parameters still to come.
            std::vector<int> rest = candidatesIn(text, params, candidates[k]);
            // The entries up to k, which are done, are kept, and the rebuilt list replaces the
            // rest. For example, [5, 2] becomes [5] followed by whatever is found below 5.
            candidates.resize(k + 1);
            candidates.insert(candidates.end(), rest.begin(), rest.end());
        }
    }
    // A parameter without a value drops the whole condition out of its group.
    return allActive ? text : QString();
}

} // namespace atSQLFormat

using namespace atSQLFormat;

TatSQLCondition::TatSQLCondition() = default;

// One default-constructed Rare, held as a function-local static and shared by all conditions.
const TatSQLCondition::Rare& TatSQLCondition::noRare() {
    static const Rare none;
    return none;
}

// Allocates on the first write. It is const because Expression, which is const, caches its last
// result here.
TatSQLCondition::Rare& TatSQLCondition::ownRare() const {
    if (!rare_)
        rare_ = std::make_unique<Rare>();
    return *rare_;
}

// An empty alias does not allocate Rare. Once Rare exists, every value is stored, so a set value
// can later be cleared.
void TatSQLCondition::SetFieldAlias(const QString& alias) {
    if (rare_ || !alias.isEmpty())
        ownRare().fieldAlias = alias;
}

void TatSQLCondition::SetOperator(const QString& op) {
    if (rare_ || !op.isEmpty())
        ownRare().oper = op;
}

void TatSQLCondition::SetText(const QString& text) {
    if (rare_ || !text.isEmpty())
        ownRare().text = text;
}

// Creates the sub-list on demand, owned by this condition. The const_cast is needed because the
// list keeps a non-const owner pointer.
TatSQLConditions& TatSQLCondition::SubConditions() const {
    Rare& rare = ownRare();
    if (!rare.subConditions)
        rare.subConditions = std::make_unique<TatSQLConditions>(const_cast<TatSQLCondition*>(this));
    return *rare.subConditions;
}

bool TatSQLCondition::HasSubConditions() const {
    return rare().subConditions && rare().subConditions->Count() > 0;
}

// Gives the operator the list stores. SubConditionsLogicalOper gives the effective operator
// instead, which can come from a single active nested group.
TatLogicalOper TatSQLCondition::StoredSubConditionsOper() const {
    return rare().subConditions ? rare().subConditions->LogicalOper() : lgAnd;
}

TatSQLCondition::~TatSQLCondition() = default;

TatSQLConditions* TatSQLCondition::Conditions() const {
    return static_cast<TatSQLConditions*>(Collection());
}

TatMetaSQL* TatSQLCondition::MetaSQL() const {
    TatSQLConditions* conditions = Conditions();
    return conditions ? conditions->MetaSQL() : nullptr;
}

// Climbs through owner conditions until it reaches a list that belongs to a join. It returns null
// for conditions that sit under no join.
TatSQLJoin* TatSQLCondition::GetJoin() const {
    TatSQLConditions* conditions = Conditions();
    if (!conditions)
        return nullptr;
    if (conditions->Join())
        return conditions->Join();
    if (conditions->OwnerCondition())
        return conditions->OwnerCondition()->GetJoin();
    return nullptr;
}

void TatSQLCondition::rebuildParams() const {
    if (TatMetaSQL* query = MetaSQL())
        query->RebuildParams();
}

// For ctParamCompare the value names a parameter, so the query's parameters are rebuilt only when
// that name changes.
void TatSQLCondition::SetValue(const QVariant& value) {
    const QString oldText = Value().toString();
    if (rare_ || value.isValid())
        ownRare().value = value;
    if (conditionType_ == ctParamCompare && value.toString() != oldText)
        rebuildParams();
}

// Switching to a custom expression starts from the text the condition last produced. Parameters
// are rebuilt when either the old or the new kind can use them.
void TatSQLCondition::SetConditionType(TatConditionType type) {
    if (type == conditionType_)
        return;
    const TatConditionType old = conditionType_;
    if (type == ctCustomExpr && rare().hasLastExpression)
        customExpression_ = rare().lastExpression;
    conditionType_ = type;
    auto paramKind = [](TatConditionType t) { return t == ctCustomExpr || t == ctParamCompare; };
    if (paramKind(old) || paramKind(type))
        rebuildParams();
}

// The call is ignored unless the condition is a custom expression, so CopyFrom sets the type
// first.
void TatSQLCondition::SetExpression(const QString& expression) {
    if (conditionType_ != ctCustomExpr || expression == customExpression_)
        return;
    customExpression_ = expression;
    rebuildParams();
}

// An empty result means the condition drops out. Each result is cached in Rare for
// SetConditionType.
QString TatSQLCondition::Expression() const {
    TatMetaSQL* query = MetaSQL();
    if (conditionType_ == ctCustomExpr) {
        // A text naming a switched-off table would ask the database for a value it cannot find.
        if (query && !SwitchedOffTableNamedBy(customExpression_, *query).isEmpty())
            return {};
        return customExpression_;
    }
    const QString fieldAlias = FieldAlias();
    const QString oper = Operator();
    const QVariant value = Value();
    const TatSqlField* field = query ? query->SQLFields().FindByAlias(fieldAlias) : nullptr;
    QString result;
    if (!field) {
        // A comparison with a field that is not there drops out; the constant kinds keep their text.
        if (conditionType_ != ctValueCompare && conditionType_ != ctFieldCompare &&
            conditionType_ != ctParamCompare)
            result = QStringLiteral("0=0");
    } else if (!field->Available() && conditionType_ != ctTrueExpr && conditionType_ != ctFalseExpr &&
               conditionType_ != ctSubConditions) {
        // A field of an inactive or missing table drops out, and so does every comparison with it.
        result.clear();
    } else {
        // The query is non-null here, because the field was found through it.
        const TSQLSyntaxConf& s = query->SyntaxConf();
        const QString left = field->FieldExpression();
        switch (conditionType_) {
        case ctValueCompare:
            result = BuildCompare(left, oper, value, true, field->DataType(), s);
            break;
        case ctFieldCompare: {
            const TatSqlField* other = query->SQLFields().FindByAlias(value.toString());
            // With the alsFrom join syntax, a value that is not a field alias is used as written.
            // The condition drops out only when the other field exists but is unavailable.
            if (s.JoinSyntax() == alsFrom) {
                result =
                    (other && !other->Available())
                        ? QString()
                        : left + u' ' + oper + u' ' + (other ? other->FieldExpression() : value.toString());
            } else if (!other || !other->Available()) {
                result.clear();
            } else {
                // Otherwise the (+) outer-join marker is added to standard fields of the foreign
                // table for a left join, and of the primary table for a right join.
                const TatSQLJoin* join = GetJoin();
                auto side = [&](const TatSqlField* f) {
                    QString expr = f->FieldExpression();
                    if (join && f->ExpressionType() == etStandard) {
                        const QString alias = f->TableAlias();
                        if ((join->LinkType() == altLeftJoin &&
                             alias.compare(join->ForeignTableAlias(), Qt::CaseInsensitive) == 0) ||
                            (join->LinkType() == altRightJoin &&
                             alias.compare(join->PrimaryTableAlias(), Qt::CaseInsensitive) == 0))
                            expr += QStringLiteral("(+)");
                    }
                    return expr;
                };
                result = side(field) + u' ' + oper + u' ' + side(other);
            }
            break;
        }
        case ctParamCompare: {
            // The value holds a parameter name. There is a comparison only for a found, active
            // parameter, and a field of unknown type takes the parameter's type.
            const TatSqlParam* p = query->Params().FindParam(value.toString());
            if (p && p->Active()) {
                const TFieldType type = field->DataType() == ftUnknown ? p->DataType() : field->DataType();
                result = BuildCompare(left, oper, p->Value(), true, type, s);
            }
            break;
        }
        case ctFalseExpr:
            result = QStringLiteral("0=1");
            break;
        default: // true expressions and groups
            result = QStringLiteral("0=0");
            break;
        }
    }
    if (negate_ && !result.isEmpty())
        result = QStringLiteral("NOT (%1)").arg(result);
    Rare& rare = ownRare();
    rare.lastExpression = result;
    rare.hasLastExpression = true;
    return result;
}

TatLogicalOper TatSQLCondition::SubConditionsLogicalOper() const {
    return rare().subConditions ? rare().subConditions->EffectiveOper() : lgAnd;
}

// This avoids creating a sub-list just to store the default lgAnd.
void TatSQLCondition::SetSubConditionsLogicalOper(TatLogicalOper oper) {
    if (rare().subConditions || oper != lgAnd)
        SubConditions().SetLogicalOper(oper);
}

// Parameters are substituted only into custom expressions. The OnGetConditionExpression handler
// may then rewrite the text in place, and an empty text makes the condition inactive.
QString TatSQLCondition::GetSQLText() const {
    QString text = Expression();
    TatMetaSQL* query = MetaSQL();
    if (conditionType_ == ctCustomExpr && query)
        text = SubstituteParams(text, query->Params(), query->SyntaxConf());
    if (query && query->OnGetConditionExpression)
        query->OnGetConditionExpression(query, const_cast<TatSQLCondition*>(this), text);
    return text;
}

// A group is active when at least one of its sub-conditions is active. For any other kind,
// activity means building the whole SQL text.
bool TatSQLCondition::Active() const {
    if (!active_)
        return false;
    if (conditionType_ == ctSubConditions)
        return rare().subConditions && rare().subConditions->ActiveCount() > 0;
    return !GetSQLText().isEmpty();
}

// The type is set before the expression, because SetExpression ignores anything that is not a
// custom expression. For other types the field is copied directly, without a rebuild.
void TatSQLCondition::CopyFrom(const TatSQLCondition& source) {
    SetName(source.name_);
    SetFieldAlias(source.FieldAlias());
    SetOperator(source.Operator());
    SetValue(source.Value());
    SetConditionType(source.conditionType_);
    if (source.conditionType_ == ctCustomExpr)
        SetExpression(source.customExpression_);
    else
        customExpression_ = source.customExpression_;
    SetSubConditionsLogicalOper(source.StoredSubConditionsOper());
    if (source.HasSubConditions())
        SubConditions().CopyFrom(*source.rare().subConditions);
    else if (rare().subConditions)
        rare().subConditions->Clear();
    // The switch as the user left it: a condition that drops out for want of a value today must take
    // part again once it has one.
    SetActive(source.StoredActive());
    SetText(source.Text());
    SetNegate(source.negate_);
}

// The query is found directly, through the join, or through the owner condition, in that order.
TatMetaSQL* TatSQLConditions::MetaSQL() const {
    if (query_)
        return query_;
    if (join_)
        return join_->MetaSQL();
    if (condition_)
        return condition_->MetaSQL();
    return nullptr;
}

// Each added item is named from its index with the pattern Condition%1.
void TatSQLConditions::Notify(TCollectionItem* item, TCollectionNotification action) {
    TOwnedCollection::Notify(item, action);
    if (action == TCollectionNotification::cnAdded)
        static_cast<TatSQLCondition*>(item)->SetName(QStringLiteral("Condition%1").arg(item->Index()));
}

int TatSQLConditions::ActiveCount() const {
    int n = 0;
    for (int i = 0; i < Count(); ++i)
        if (Items(i)->Active())
            ++n;
    return n;
}

// Returns the n-th active item, counting from zero, or null when there are fewer active items.
TatSQLCondition* TatSQLConditions::ActiveItem(int n) const {
    for (int i = 0; i < Count(); ++i)
        if (Items(i)->Active() && n-- == 0)
            return Items(i);
    return nullptr;
}

// When exactly one item is active and it is a group, that group's operator is used, because its
// parentheses can be left out. In every other case the list's own operator is used.
TatLogicalOper TatSQLConditions::EffectiveOper() const {
    TatSQLCondition* only = nullptr;
    for (int i = 0; i < Count(); ++i) {
        if (!Items(i)->Active())
            continue;
        if (only)
            return logicalOper_;
        only = Items(i);
    }
    if (only && only->ConditionType() == ctSubConditions)
        return only->SubConditionsLogicalOper();
    return logicalOper_;
}

bool TatSQLConditions::FitsOper(TatLogicalOper oper) const {
    return oper == EffectiveOper() || ActiveCount() == 1;
}

// Each line is padded with three spaces per indent level and ends in CRLF. With no lines the
// result is 0=0. A negated owner adds NOT, with parentheses when more than one item is active, and
// wrap always adds them.
QString TatSQLConditions::BuildText(bool wrap, int indent) const {
    // Activity runs the condition texts, so it is worked out once per list.
    std::vector<TatSQLCondition*> active;
    for (int i = 0; i < Count(); ++i)
        if (Items(i)->Active())
            active.push_back(Items(i));
    TatLogicalOper effective = logicalOper_;
    if (active.size() == 1 && active[0]->ConditionType() == ctSubConditions)
        effective = active[0]->SubConditionsLogicalOper();

    const QString pad(3 * indent, u' ');
    QStringList lines;
    bool parenthesise = false;
    if (condition_ && condition_->Negate()) {
        lines << pad + QStringLiteral("NOT ");
        parenthesise = active.size() > 1;
    }
    if (wrap)
        parenthesise = true;
    if (parenthesise)
        lines << pad + QStringLiteral("(");
    bool first = true;
    for (TatSQLCondition* c : active) {
        if (!first)
            lines << pad + (effective == lgAnd ? QStringLiteral("AND") : QStringLiteral("OR"));
        first = false;
        if (c->ConditionType() == ctSubConditions) {
            const TatSQLConditions& sub = c->SubConditions();
            // A nested group is wrapped in parentheses only when it has more than one active item
            // and an operator that differs from this list's. For example, A AND (B OR C).
            const bool fits = sub.ActiveCount() == 1 || sub.EffectiveOper() == effective;
            lines << pad + sub.BuildText(!fits, indent + 1);
        } else {
            lines << pad + c->GetSQLText();
        }
    }
    if (parenthesise)
        lines << pad + QStringLiteral(")");
    if (lines.isEmpty())
        return QStringLiteral("0=0");
    QString out;
    for (const QString& line : lines)
        out += line + QStringLiteral("\r\n");
    return out;
}

// The parameter updates are bracketed, so the query's parameters are rebuilt once at the end
// rather than for each copied item.
void TatSQLConditions::CopyFrom(const TatSQLConditions& source) {
    if (&source == this)
        return;
    TatMetaSQL* query = MetaSQL();
    if (query)
        query->BeginParamsUpdate();
    BeginUpdate();
    Clear();
    for (int i = 0; i < source.Count(); ++i)
        Add()->CopyFrom(*source[i]);
    EndUpdate();
    if (query)
        query->EndParamsUpdate();
}
