// Conversion of a parsed SELECT statement into the query model.
#include "parser/TatSqlParser.h"

#include "querymodel/TatMetaSQL.h"

#include <QHash>
#include <map>
#include <vector>

namespace {

// Without leading and trailing characters of code 32 or less (comments inside stay).
QString trim32(const QString& text) {
    qsizetype begin = 0, end = text.size();
    while (begin < end && text[begin].unicode() <= 32)
        ++begin;
    while (end > begin && text[end - 1].unicode() <= 32)
        --end;
    return text.mid(begin, end - begin);
}

// "[Order ID]" and "\"Order ID\"" lose their delimiters; anything else stays as written.
QString unquote(const QString& text) {
    if (text.size() > 2 && (text.front() == u'"' || text.front() == u'[') &&
        (text.back() == u'"' || text.back() == u']'))
        return text.mid(1, text.size() - 2);
    return text;
}

QString trimmedText(const TNoTerminalNode* node) {
    return trim32(node->Text());
}

// The part before the first occurrence of `separator` (case-insensitive), or the whole text.
QString partBefore(const QString& text, const QString& separator) {
    const qsizetype at = text.indexOf(separator, 0, Qt::CaseInsensitive);
    return at < 0 ? text : text.left(at);
}

QString partAfter(const QString& text, const QString& separator) {
    const qsizetype at = text.indexOf(separator, 0, Qt::CaseInsensitive);
    return at < 0 ? QString() : text.mid(at + separator.size());
}

// The field node of an expression that is nothing but a column reference. An expression that only
// starts with one ("a + 1") is arithmetic and must stay whole.
TNoTerminalNode* plainField(const TNoTerminalNode* expression) {
    if (!expression || expression->Kind != ntExpression || expression->Count() != 1)
        return nullptr;
    TNoTerminalNode* first = expression->Child(0);
    return first->Kind == ntField ? first : nullptr;
}

// SUM, MAX, MIN, AVG or COUNT of a plain column: its field node and the group function.
TNoTerminalNode* aggregateOfField(const TNoTerminalNode* expression, TatSQLGroupFunction& function) {
    if (expression->Count() != 1 || expression->Child(0)->Kind != ntFunction)
        return nullptr;
    const TNoTerminalNode* call = expression->Child(0);
    if (call->Count() != 1)
        return nullptr;
    const TNoTerminalNode* aggregate = call->Child(0);
    switch (aggregate->Kind) {
    case ntSum:
        function = agfSum;
        break;
    case ntMax:
        function = agfMax;
        break;
    case ntMin:
        function = agfMin;
        break;
    case ntAvg:
        function = agfAvg;
        break;
    case ntCount:
        function = agfCount;
        break;
    default:
        return nullptr;
    }
    if (aggregate->Count() != 1)
        return nullptr;
    return plainField(aggregate->Child(0));
}

QString groupSuffix(TatSQLGroupFunction function) {
    switch (function) {
    case agfCount:
        return QStringLiteral("_Cnt");
    case agfSum:
        return QStringLiteral("_Sum");
    case agfMax:
        return QStringLiteral("_Max");
    case agfMin:
        return QStringLiteral("_Min");
    case agfAvg:
        return QStringLiteral("_Avg");
    default:
        return QString();
    }
}

// Defers the rebuilding of the parameters to the end of the import, also when it fails.
class ParamsUpdate {
public:
    explicit ParamsUpdate(TatMetaSQL& query) : query_(query) { query_.BeginParamsUpdate(); }
    ~ParamsUpdate() { query_.EndParamsUpdate(); }
    ParamsUpdate(const ParamsUpdate&) = delete;
    ParamsUpdate& operator=(const ParamsUpdate&) = delete;

private:
    TatMetaSQL& query_;
};

class SqlImporter {
public:
    SqlImporter(const TatSqlParser& parser, TatMetaSQL& query)
        : parser_(parser), query_(query), root_(parser.Parser()->Root()) {}

    void Run() {
        ParamsUpdate deferParams(query_);
        importFields();
        importSource();
        importWhere();
        importGroupBy();
        importOrderBy();
    }

private:
    TNoTerminalNode* clause(int index, TSqlNoTerminal kind) const {
        return parser_.FindNode(root_, {0, index}, {ntSelect, kind});
    }

    void importFields() {
        query_.SQLFields().Clear();
        const TNoTerminalNode* list = clause(0, ntFldlst_slc);
        int i = 0;
        const bool distinct = list->Count() > 0 && list->Child(0)->Kind == ntDistinct;
        // A statement without DISTINCT must not keep the flag of the model's previous query.
        query_.SetDistinct(distinct);
        if (distinct)
            ++i;
        if (i < list->Count() && list->Child(i)->Kind == ntallfieldsexp)
            return;
        for (; i < list->Count(); ++i) {
            const TNoTerminalNode* def = list->Child(i);
            if (def->Kind != ntFielddef || def->Count() == 0)
                continue;
            const QString alias = def->Count() > 1 ? unquote(def->Child(1)->Text()) : QString();
            addField(def->Child(0), alias, true);
        }
    }

    TatSqlField* addField(const TNoTerminalNode* expression, const QString& alias, bool active) {
        TatSqlField* field = query_.SQLFields().Add();
        field->SetActive(active);
        TatSQLGroupFunction function = agfNone;
        const TNoTerminalNode* column = plainField(expression);
        if (!column)
            column = aggregateOfField(expression, function);
        if (column) {
            field->SetExpressionType(etStandard);
            if (column->Count() > 1 && column->Child(0)->Kind == ntTablealias) {
                field->SetTableAlias(unquote(column->Child(0)->Text()));
                field->SetFieldName(unquote(column->Child(1)->Text()));
            } else {
                field->SetFieldName(unquote(column->Child(0)->Text()));
            }
            field->SetGroupFunction(function);
        } else {
            field->SetExpressionType(etCustomExpr);
            field->SetFieldExpression(trimmedText(expression));
        }
        if (!alias.isEmpty())
            field->SetFieldAlias(alias + groupSuffix(function));
        else if (field->ExpressionType() == etCustomExpr)
            field->SetFieldAlias(QStringLiteral("Expr%1").arg(++expressionCount_));
        else
            field->SetUniqueAlias(field->FieldName() + groupSuffix(function));
        return field;
    }

    // The alias a comparison, grouping or ordering item uses for an expression; a column or
    // expression not in the select list is added as an inactive field.
    QString resolve(const TNoTerminalNode* expression) {
        const TNoTerminalNode* column = plainField(expression);
        if (column && column->Count() > 0 && column->Child(0)->Kind == ntFieldname) {
            const QString name = unquote(trimmedText(expression));
            if (query_.SQLFields().FindByAlias(name))
                return name;
            return addField(expression, QString(), false)->FieldAlias();
        }
        if (const TatSqlField* field = findByExpression(trimmedText(expression)))
            return field->FieldAlias();
        return addField(expression, QString(), false)->FieldAlias();
    }

    // The first field whose expression reads `text`, ignoring case. Expressions only change with the
    // tables (and through the owner's hook), so they are indexed once and re-keyed as tables come.
    const TatSqlField* findByExpression(const QString& text) {
        const TatSQLFields& fields = query_.SQLFields();
        if (query_.OnGetFieldExpression) {
            for (int i = 0; i < fields.Count(); ++i)
                if (fields[i]->FieldExpression().compare(text, Qt::CaseInsensitive) == 0)
                    return fields[i];
            return nullptr;
        }
        if (!expressionsValid_ || expressionsCounted_ > fields.Count()) {
            byExpression_.clear();
            keyOf_.clear();
            byTableAlias_.clear();
            unqualified_.clear();
            expressionsCounted_ = 0;
            expressionsValid_ = true;
        }
        for (; expressionsCounted_ < fields.Count(); ++expressionsCounted_)
            indexField(fields[expressionsCounted_]);
        const auto found = byExpression_.constFind(text.toCaseFolded());
        return found == byExpression_.cend() || found->empty() ? nullptr : found->begin()->second;
    }

    void indexField(TatSqlField* field) {
        const QString key = field->FieldExpression().toCaseFolded();
        keyOf_.insert(field, key);
        byExpression_[key].emplace(field->Index(), field);
        if (field->ExpressionType() != etStandard)
            return;
        if (field->StoredTableAlias().isEmpty())
            unqualified_.push_back(field);
        else
            byTableAlias_[field->StoredTableAlias().toCaseFolded()].push_back(field);
    }

    void rekeyField(TatSqlField* field) {
        const QString key = field->FieldExpression().toCaseFolded();
        QString& old = keyOf_[field];
        if (old == key)
            return;
        byExpression_[old].erase(field->Index());
        byExpression_[key].emplace(field->Index(), field);
        old = key;
    }

    // A new table can change the expressions of the fields naming its alias, and, while there are no
    // more than two tables, of the fields naming none (one table lends them its alias).
    void tableAdded(const TatSqlTable* table) {
        if (!expressionsValid_ || query_.OnGetFieldExpression)
            return;
        const auto named = byTableAlias_.constFind(table->TableAlias().toCaseFolded());
        if (named != byTableAlias_.cend())
            for (TatSqlField* field : *named)
                rekeyField(field);
        if (query_.SQLTables().Count() <= 2)
            for (TatSqlField* field : unqualified_)
                rekeyField(field);
    }

    void importSource() {
        query_.TableJoins().Clear();
        query_.SQLTables().Clear();
        expressionsValid_ = false;
        const TNoTerminalNode* source = clause(1, ntSource);
        if (source->Count() == 0)
            return;
        const TNoTerminalNode* content = source->Child(0);
        if (content->Kind == ntListed_src) {
            for (int i = 0; i < content->Count(); ++i)
                if (content->Child(i)->Kind == ntTable)
                    addTable(content->Child(i));
        } else if (content->Kind == ntJoined_src) {
            importJoins(content);
        }
    }

    TatSqlTable* addTable(const TNoTerminalNode* tableNode) {
        TatSqlTable* table = query_.SQLTables().Add();
        table->SetTableName(unquote(tableNode->Child(0)->Text()));
        if (tableNode->Count() > 1)
            table->SetTableAlias(unquote(tableNode->Child(1)->Text()));
        tableAdded(table);
        return table;
    }

    void importJoins(const TNoTerminalNode* joined) {
        if (joined->Count() == 0)
            return;
        const TNoTerminalNode* first = joined->Child(0);
        if (first->Kind == ntTable)
            addTable(first);
        else if (first->Kind == ntJoined_src)
            importJoins(first);
        for (int i = 1; i < joined->Count(); ++i) {
            const TNoTerminalNode* node = joined->Child(i);
            TatSQLJoinType type;
            switch (node->Kind) {
            case ntInner_join:
                type = altInnerJoin;
                break;
            case ntLeft_join:
                type = altLeftJoin;
                break;
            case ntRight_join:
                type = altRightJoin;
                break;
            default:
                continue;
            }
            const TatSqlTable* table = addTable(node->Child(0));
            TatSQLJoin* join = query_.TableJoins().Add();
            join->SetLinkType(type);
            join->SetJoinConditionsLogicalOper(lgOr);
            join->JoinConditions().Clear();
            convertLogic(node->Child(1), join->JoinConditions());
            if (join->JoinConditions().Count() == 0)
                continue;
            // The side of the first comparison that names the new table is the foreign one.
            const QString e = join->JoinConditions()[0]->Expression();
            const QString left = trim32(
                unquote(trim32(partBefore(trim32(partBefore(e, QStringLiteral("="))), QStringLiteral(".")))));
            const QString right = trim32(
                unquote(trim32(partBefore(trim32(partAfter(e, QStringLiteral("="))), QStringLiteral(".")))));
            if (left.compare(table->TableAlias(), Qt::CaseInsensitive) == 0) {
                join->SetPrimaryTableAlias(right);
                join->SetForeignTableAlias(left);
            } else {
                join->SetPrimaryTableAlias(left);
                join->SetForeignTableAlias(right);
            }
        }
    }

    void importWhere() {
        query_.Conditions().Clear();
        const TNoTerminalNode* where = clause(2, ntWhere);
        if (where->Count() == 0)
            return;
        query_.SetConditionsLogicalOper(lgOr);
        convertLogic(where->Child(0), query_.Conditions());
    }

    static void setCustom(TatSQLCondition* condition, const QString& expression) {
        condition->SetConditionType(ctCustomExpr);
        condition->SetExpression(expression);
    }

    // One condition per OR or AND operand of `logic`; a list left holding a single group takes the
    // group's conditions and operator in its place.
    // Each operand leaves the tree with its subtree once converted: a long filter never holds its whole
    // parse tree and its whole model at once, as the parser gives back the memory of freed nodes.
    void convertLogic(TNoTerminalNode* logic, TatSQLConditions& conditions) {
        while (logic->Count() > 0) {
            TNoTerminalNode* operand = logic->Child(0);
            TatSQLCondition* condition = conditions.Add();
            condition->SetName(QStringLiteral("Condition%1").arg(++conditionCount_));
            switch (operand->Kind) {
            case ntLogic_expr:
            case ntLogic_expr1:
                convertGroup(operand, condition);
                break;
            case ntRelational:
                convertComparison(operand, condition);
                break;
            case ntLogic:
                condition->SetConditionType(
                    trimmedText(operand).compare(QLatin1String("TRUE"), Qt::CaseInsensitive) == 0
                        ? ctTrueExpr
                        : ctFalseExpr);
                break;
            default: // column, NOT, EXISTS, IN
                setCustom(condition, trimmedText(operand));
                break;
            }
            logic->Children.Delete(0);
        }
        if (conditions.Count() == 1 && conditions[0]->ConditionType() == ctSubConditions) {
            TatSQLCondition* group = conditions[0];
            const TatSQLConditions& subConditions = group->SubConditions();
            conditions.SetLogicalOper(subConditions.EffectiveOper());
            liftConditions(group->SubConditions(), conditions);
            conditions.Delete(group->Index());
        }
    }

    // Moves the conditions of `from` to the end of `to`; they end as copies would (CopyFrom): same
    // name, stored activity set to what was effective. Moving keeps a long list from being held twice.
    static void liftConditions(TatSQLConditions& from, TatSQLConditions& to) {
        std::vector<std::unique_ptr<TatSQLCondition>> moved;
        moved.reserve(static_cast<size_t>(from.Count()));
        while (from.Count() > 0) // from the end: taking the first would shift the rest every time
            moved.push_back(from.ExtractItem(from.Count() - 1));
        for (auto it = moved.rbegin(); it != moved.rend(); ++it) {
            const QString name = (*it)->Name();
            TatSQLCondition* condition = to.AddExtracted(std::move(*it));
            condition->SetName(name);
            settleActivity(condition);
        }
    }

    static void settleActivity(TatSQLCondition* condition) {
        if (condition->HasSubConditions()) {
            TatSQLConditions& subConditions = condition->SubConditions();
            for (int i = 0; i < subConditions.Count(); ++i)
                settleActivity(subConditions[i]);
        }
        condition->SetActive(condition->Active());
    }

    void convertGroup(TNoTerminalNode* operand, TatSQLCondition* condition) {
        condition->SetConditionType(ctSubConditions);
        condition->SetSubConditionsLogicalOper(operand->Kind == ntLogic_expr ? lgOr : lgAnd);
        TatSQLConditions& subConditions = condition->SubConditions();
        convertLogic(operand, subConditions);
        if (subConditions.Count() != 1)
            return;
        const TatSQLCondition* only = subConditions[0];
        const TatConditionType type = only->ConditionType();
        if (type == ctCustomExpr) {
            const QString expression = only->CustomExpression();
            setCustom(condition, expression);
            subConditions.Clear();
        } else if (type == ctFieldCompare) {
            condition->SetConditionType(type);
            condition->SetFieldAlias(only->FieldAlias());
            condition->SetOperator(only->Operator());
            condition->SetValue(only->Value());
            subConditions.Clear();
        } else {
            condition->SetConditionType(type);
        }
    }

    void convertComparison(const TNoTerminalNode* relational, TatSQLCondition* condition) {
        if (relational->Count() < 3) {
            setCustom(condition, trimmedText(relational));
            return;
        }
        const TNoTerminalNode* left = relational->Child(0);
        const TNoTerminalNode* oper = relational->Child(1);
        const TNoTerminalNode* right = relational->Child(2);
        const QString leftText = trimmedText(left), operText = trimmedText(oper),
                      rightText = trimmedText(right);
        if (leftText == QLatin1String("0") && operText == QLatin1String("=") &&
            rightText == QLatin1String("0")) {
            condition->SetConditionType(ctTrueExpr);
        } else if (leftText == QLatin1String("0") && operText == QLatin1String("=") &&
                   rightText == QLatin1String("1")) {
            condition->SetConditionType(ctFalseExpr);
        } else if (plainField(left) && plainField(right)) {
            condition->SetConditionType(ctFieldCompare);
            condition->SetFieldAlias(resolve(left));
            // LIKE and IS keep the blank that ends the keyword; the model puts its own spaces.
            condition->SetOperator(operText);
            condition->SetValue(resolve(right));
        } else {
            setCustom(condition, trimmedText(relational));
        }
    }

    void importGroupBy() {
        query_.GroupFields().Clear();
        const TNoTerminalNode* groupBy = clause(3, ntGroupby);
        if (groupBy->Count() == 0 || groupBy->Child(0)->Kind != ntFldlst_grp)
            return;
        const TNoTerminalNode* list = groupBy->Child(0);
        for (int i = 0; i < list->Count(); ++i) {
            const QString alias = resolve(list->Child(i));
            query_.GroupFields().Add()->SetFieldAlias(alias);
        }
    }

    void importOrderBy() {
        query_.OrderFields().Clear();
        const TNoTerminalNode* orderBy = clause(5, ntOrderby);
        if (orderBy->Count() == 0 || orderBy->Child(0)->Kind != ntFldlst_ord)
            return;
        const TNoTerminalNode* list = orderBy->Child(0);
        for (int i = 0; i < list->Count(); ++i) {
            const TNoTerminalNode* item = list->Child(i);
            if (item->Kind != ntExpression)
                continue;
            const QString alias = resolve(item);
            TatSQLOrderField* field = query_.OrderFields().Add();
            field->SetFieldAlias(alias);
            if (i + 1 < list->Count() && list->Child(i + 1)->Kind == ntDescending) {
                field->SetSortType(ortDescending);
                ++i;
            }
        }
    }

    const TatSqlParser& parser_;
    TatMetaSQL& query_;
    TNoTerminalNode* root_;
    int conditionCount_ = 0;
    int expressionCount_ = 0;
    // Case-folded expression -> the fields that read it, by index; the first is the one found.
    QHash<QString, std::map<int, TatSqlField*>> byExpression_;
    QHash<const TatSqlField*, QString> keyOf_;
    QHash<QString, std::vector<TatSqlField*>> byTableAlias_; // standard fields by their own alias
    std::vector<TatSqlField*> unqualified_;                  // standard fields without one
    int expressionsCounted_ = 0;
    bool expressionsValid_ = false;
};

} // namespace

void TatSqlParser::ImportSQL(const QString& sql, TatMetaSQL& metaSQL) {
    TatSqlParser parser;
    parser.Import(sql, metaSQL);
}

void TatSqlParser::Import(const QString& sql, TatMetaSQL& metaSQL) {
    SetSQL(sql);
    Parse();
    if (!Valid())
        throw Exception((TooDeep() ? QStringLiteral("Statement nested too deeply at row %1 character %2")
                                   : QStringLiteral("Syntax error at row %1 character %2"))
                            .arg(ErrorRow())
                            .arg(ErrorCol()));
    // An empty statement changes nothing; it may leave no parse tree at all.
    if (!Parser()->Root() || Parser()->Root()->Count() == 0)
        return;
    SqlImporter(*this, metaSQL).Run();
}
