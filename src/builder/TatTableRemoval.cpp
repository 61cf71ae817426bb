/*
 * Surveys the model once, at construction, for everything tied to a table through its alias: its
 * standard fields, the join and filter conditions that name them or the alias, the grouping and
 * ordering items on those fields, and the other tables whose joins pass through it. Question turns
 * that survey into the prompt text, and Apply frees what it found. The dependents are freed only
 * when JoinedThrough holds, while the table's own joins and the table itself are freed in every
 * case. The pointers gathered here must still be live when Apply runs.
 */
#include "builder/TatTableRemoval.h"

#include "builder/TatQueryTreeEdit.h"
#include "querymodel/TatLeftOut.h"
#include "querymodel/TatMetaSQL.h"

#include <algorithm>
#include <functional>

namespace {

// Names and aliases are matched ignoring case throughout.
bool same(const QString& a, const QString& b) {
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

// For a table Orders with alias O this gives "Orders (O)"; an alias equal to the name, ignoring
// case, gives just "Orders".
QString tableWords(const TatSqlTable& t) {
    return same(t.TableAlias(), t.TableName()) ? t.TableName()
                                               : QStringLiteral("%1 (%2)").arg(t.TableName(), t.TableAlias());
}

} // namespace

TatTableRemoval::TatTableRemoval(TatMetaSQL& model, TatSqlTable& table) : model_(model), table_(table) {
    const QString alias = table.TableAlias();
    QStringList fieldAliases;
    for (int i = 0; i < model.SQLFields().Count(); ++i) {
        TatSqlField* f = model.SQLFields()[i];
        // Only standard-expression fields are matched by table alias; fields of other expression
        // types are kept.
        if (f->ExpressionType() == etStandard && same(f->TableAlias(), alias)) {
            fields_.push_back(f);
            fieldAliases << f->FieldAlias();
        }
    }
    // A custom expression names the table when it contains "alias." or "[alias]." ignoring case,
    // so alias O matches "o.Total > 5". Otherwise the condition counts when its field alias is one
    // of the table's, or, for a field comparison, when the compared value is.
    auto names = [&](const TatSQLCondition& c) {
        if (c.ConditionType() == ctCustomExpr)
            return c.CustomExpression().contains(alias + u'.', Qt::CaseInsensitive) ||
                   c.CustomExpression().contains(u'[' + alias + QStringLiteral("]."), Qt::CaseInsensitive);
        if (fieldAliases.contains(c.FieldAlias(), Qt::CaseInsensitive))
            return true;
        return c.ConditionType() == ctFieldCompare &&
               fieldAliases.contains(c.Value().toString(), Qt::CaseInsensitive);
    };
    // Depth first and in list order; sub-condition groups are descended into but never collected
    // themselves.
    std::function<void(const TatSQLConditions&)> walk = [&](const TatSQLConditions& list) {
        for (int i = 0; i < list.Count(); ++i) {
            TatSQLCondition* c = list[i];
            if (c->ConditionType() == ctSubConditions) {
                if (c->HasSubConditions())
                    walk(c->SubConditions());
            } else if (names(*c)) {
                conditions_.push_back(c);
            }
        }
    };
    // The table's own join links this table to another one and is not a join through it.
    const TatSQLJoin* own = JoinOfTable(model, table);
    for (int j = 0; j < model.TableJoins().Count(); ++j) {
        const TatSQLJoin* join = model.TableJoins()[j];
        if (join == own)
            continue;
        // The count before the walk shows whether this join's conditions added any matches.
        const size_t before = conditions_.size();
        walk(join->JoinConditions());
        // Joined through it: named as the primary table, or linked by a comparison with its fields.
        if (same(join->PrimaryTableAlias(), alias) || conditions_.size() > before)
            if (const TatSqlTable* t = model.SQLTables().FindByAlias(join->ForeignTableAlias());
                t && t != &table)
                unjoined_ << tableWords(*t);
    }
    // Filter conditions are walked after all joins, so they are collected but never mark a table
    // as unjoined.
    walk(model.Conditions());
    for (int i = 0; i < model.GroupFields().Count(); ++i)
        if (fieldAliases.contains(model.GroupFields()[i]->FieldAlias(), Qt::CaseInsensitive))
            items_.push_back(model.GroupFields()[i]);
    for (int i = 0; i < model.OrderFields().Count(); ++i)
        if (fieldAliases.contains(model.OrderFields()[i]->FieldAlias(), Qt::CaseInsensitive))
            items_.push_back(model.OrderFields()[i]);
}

// Fields are named by their display labels, and the unjoined tables by tableWords, joined with
// commas.
QString TatTableRemoval::Question() const {
    QStringList fields;
    for (const TatSqlField* f : fields_)
        fields << f->DisplayLabel();
    QString text = QStringLiteral("Other tables are joined through table %1.\n").arg(tableWords(table_));
    if (!fields.isEmpty())
        text += QStringLiteral("Its fields go with it: %1.\n").arg(fields.join(QStringLiteral(", ")));
    if (!conditions_.empty())
        text += QStringLiteral("%1 condition(s) on its fields go with it.\n").arg(conditions_.size());
    text += QStringLiteral("These tables lose their join: %1.\n\nDelete the table?")
                .arg(unjoined_.join(QStringLiteral(", ")));
    return text;
}

// Dependents are freed before the fields they name, and the fields before the table.
void TatTableRemoval::Apply() {
    if (JoinedThrough()) {
        // Innermost first, so that no condition is freed with a group before its own turn.
        for (auto it = conditions_.rbegin(); it != conditions_.rend(); ++it)
            (*it)->Free();
        for (TatSqlBaseField* item : items_)
            item->Free();
        for (TatSqlField* f : fields_)
            f->Free();
    }
    // Its join would otherwise name a table that is no longer there.
    while (TatSQLJoin* j = JoinOfTable(model_, table_))
        j->Free();
    table_.Free();
}
