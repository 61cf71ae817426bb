/*
 * Finds items of a query model that are switched on yet cannot appear in the generated statement,
 * and phrases the reason for each in user-facing words. LeftOutItems drives the scan. For each
 * table it checks each join through JoinUnlinkedReason and that join's conditions through
 * ConditionLeftOutReason, then moves on to fields, filter conditions, grouping and ordering items,
 * appending one TatLeftOutItem per problem. The reasons rest on two shared tests: fieldReason for
 * fields, and SwitchedOffTableNamedBy for custom texts that mention a switched-off table.
 * ConditionLinks decides whether a condition really ties two tables together.
 */
#include "querymodel/TatLeftOut.h"

#include "querymodel/TatMetaSQL.h"

#include <functional>

namespace {

// Aliases are compared without regard to case throughout, including when joins are matched to
// their tables below.
bool sameAlias(const QString& a, const QString& b) {
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

// Letters, digits, "_" and "]" count as part of a preceding name in the match test of
// SwitchedOffTableNamedBy.
bool identifierChar(QChar c) {
    return c.isLetterOrNumber() || c == u'_' || c == u']';
}

// Shows the alias in parentheses only when it differs from the name in exact case: "table Orders
// (o)" versus "table Orders".
QString tableWords(const TatSqlTable& t) {
    return t.TableAlias() == t.TableName()
               ? QStringLiteral("table %1").arg(t.TableName())
               : QStringLiteral("table %1 (%2)").arg(t.TableName(), t.TableAlias());
}

// Why a field cannot be read: its table is missing or switched off; empty when it can.
QString fieldReason(const TatSqlField& f) {
    // A custom expression belongs to no single table, so it is judged by its text instead of by
    // Available(). Blank text or a reference to a switched-off table is reported; anything else
    // counts as readable.
    if (f.ExpressionType() == etCustomExpr) {
        if (f.CustomExpression().trimmed().isEmpty())
            return QStringLiteral("it has no expression");
        if (const TatMetaSQL* m = f.MetaSQL()) {
            const QString alias = SwitchedOffTableNamedBy(f.CustomExpression(), *m);
            if (!alias.isEmpty())
                return QStringLiteral("table %1, which it names, is switched off").arg(alias);
        }
        return {};
    }
    // A standard field is readable whenever Available() holds. Only otherwise is its table looked
    // up, to tell a missing table from a switched-off one.
    if (f.Available())
        return {};
    const TatMetaSQL* m = f.MetaSQL();
    const TatSqlTable* t = m ? m->SQLTables().FindByAlias(f.TableAlias()) : nullptr;
    if (!t)
        return QStringLiteral("its table %1 is not in the query").arg(f.TableAlias());
    return QStringLiteral("its %1 is switched off").arg(tableWords(*t));
}

// Prefers the display label and falls back to the field alias when the label is empty.
QString fieldWords(const TatSqlField& f) {
    const QString label = f.DisplayLabel().isEmpty() ? f.FieldAlias() : f.DisplayLabel();
    return QStringLiteral("field %1").arg(label);
}

// Skips any condition that is not StoredActive, together with its whole subtree. It calls fn only
// on leaf conditions, never on the groups themselves, in depth-first list order.
void walkConditions(const TatSQLConditions& list, const std::function<void(const TatSQLCondition&)>& fn) {
    for (int i = 0; i < list.Count(); ++i) {
        const TatSQLCondition* c = list[i];
        if (!c->StoredActive())
            continue;
        if (c->ConditionType() == ctSubConditions) {
            if (c->HasSubConditions())
                walkConditions(c->SubConditions(), fn);
            continue;
        }
        fn(*c);
    }
}

QString conditionWords(const TatSQLCondition& c) {
    if (c.ConditionType() == ctCustomExpr)
        return QStringLiteral("condition \"%1\"").arg(c.CustomExpression());
    return QStringLiteral("condition on %1").arg(c.FieldAlias());
}

} // namespace

// Returns the first matching alias in table order, trying "alias." before "[alias]." for each
// table. Text without any dot cannot name a table this way, so it returns empty at once.
QString SwitchedOffTableNamedBy(const QString& text, const TatMetaSQL& model) {
    if (!text.contains(u'.'))
        return {};
    for (int i = 0; i < model.SQLTables().Count(); ++i) {
        const TatSqlTable* t = model.SQLTables()[i];
        // Only switched-off tables are sought; references to active ones do not matter here.
        if (t->Active())
            continue;
        const QString alias = t->TableAlias();
        for (const QString& ref : {alias + u'.', u'[' + alias + QStringLiteral("].")}) {
            qsizetype from = 0;
            while (true) {
                const qsizetype at = text.indexOf(ref, from, Qt::CaseInsensitive);
                if (at < 0)
                    break;
                // Searching again from one past the match lets later occurrences be tried after a
                // rejected one.
                from = at + 1;
                // A plain match preceded by a name character is the tail of a longer name, such as
                // "o." inside "pro.Name", and is skipped. The bracketed form needs no such check.
                if (at > 0 && identifierChar(text[at - 1]) && ref[0] != u'[')
                    continue;
                // Counts both quote kinds before the match; an even count means the match lies
                // outside quotes. In "'o.x' + o.y" the first hit has one quote before it and is
                // skipped, while the second has two and returns "o".
                int quotes = 0;
                for (qsizetype k = 0; k < at; ++k)
                    if (text[k] == u'\'' || text[k] == u'"')
                        ++quotes;
                if (quotes % 2 == 0)
                    return alias;
            }
        }
    }
    return {};
}

// Only a field-to-field comparison can link, with the second field's alias held in the condition's
// value. Both fields must be standard, since a custom expression's table is not known here. The
// order of the two aliases does not matter.
bool ConditionLinks(const TatSQLCondition& c, const QString& aliasA, const QString& aliasB) {
    if (c.ConditionType() != ctFieldCompare)
        return false;
    const TatMetaSQL* m = c.MetaSQL();
    if (!m)
        return false;
    const TatSqlField* a = m->SQLFields().FindByAlias(c.FieldAlias());
    const TatSqlField* b = m->SQLFields().FindByAlias(c.Value().toString());
    if (!a || !b || a->ExpressionType() != etStandard || b->ExpressionType() != etStandard)
        return false;
    const QString ta = a->TableAlias();
    const QString tb = b->TableAlias();
    return (sameAlias(ta, aliasA) && sameAlias(tb, aliasB)) ||
           (sameAlias(ta, aliasB) && sameAlias(tb, aliasA));
}

// The checks run in a fixed order and the first failing one is reported. When noValue is given, it
// is reset first and set only for the missing-value reasons. Conditions that are off, groups, and
// constant true or false conditions report nothing.
QString ConditionLeftOutReason(const TatSQLCondition& c, bool* noValue) {
    if (noValue)
        *noValue = false;
    if (!c.StoredActive() || c.ConditionType() == ctSubConditions || c.ConditionType() == ctTrueExpr ||
        c.ConditionType() == ctFalseExpr)
        return {};
    // Any SQL text at all means the condition takes part; everything below only explains why the
    // text came out empty.
    if (!c.GetSQLText().isEmpty())
        return {};
    const TatMetaSQL* m = c.MetaSQL();
    if (!m)
        return QStringLiteral("it belongs to no query");
    if (c.ConditionType() == ctCustomExpr) {
        if (c.CustomExpression().trimmed().isEmpty())
            return QStringLiteral("it has no expression");
        const QString alias = SwitchedOffTableNamedBy(c.CustomExpression(), *m);
        if (!alias.isEmpty())
            return QStringLiteral("table %1, which it names, is switched off").arg(alias);
        // A non-blank custom text that names no switched-off table is put down to a missing
        // parameter value, the only cause left that this code recognises.
        if (noValue)
            *noValue = true;
        return QStringLiteral("a parameter it uses has no value");
    }
    const TatSqlField* f = m->SQLFields().FindByAlias(c.FieldAlias());
    if (!f)
        return c.FieldAlias().isEmpty() ? QStringLiteral("it names no field")
                                        : QStringLiteral("field %1 is not in the query").arg(c.FieldAlias());
    const QString why = fieldReason(*f);
    if (!why.isEmpty())
        return QStringLiteral("its %1: %2").arg(fieldWords(*f), why);
    // With the first field readable, the blame moves to the compared field named by the value.
    if (c.ConditionType() == ctFieldCompare) {
        const TatSqlField* other = m->SQLFields().FindByAlias(c.Value().toString());
        if (!other)
            return QStringLiteral("field %1 is not in the query").arg(c.Value().toString());
        return QStringLiteral("its %1: %2").arg(fieldWords(*other), fieldReason(*other));
    }
    if (c.ConditionType() == ctParamCompare) {
        const TatSqlParam* p = m->Params().FindParam(c.Value().toString());
        // A parameter that is active and has a value points to a conversion failure; any other
        // case counts as a missing value.
        if (p && p->Active() && !p->Value().toString().isEmpty())
            return QStringLiteral("the value \"%1\" of parameter %2 cannot be read as the field's type")
                .arg(p->Value().toString(), c.Value().toString());
        if (noValue)
            *noValue = true;
        return QStringLiteral("parameter %1 has no value").arg(c.Value().toString());
    }
    // A non-blank value that still gave no text could not be converted; a blank one is simply
    // missing.
    if (!c.Value().toString().trimmed().isEmpty())
        return QStringLiteral("the value \"%1\" cannot be read as the field's type")
            .arg(c.Value().toString());
    if (noValue)
        *noValue = true;
    return QStringLiteral("it has no value");
}

// Returns empty, blocking nothing, when there is no model, when the foreign table is missing or
// off, or when fewer than two tables are active, since no cross join can arise then.
QString JoinUnlinkedReason(const TatSQLJoin& join) {
    const TatMetaSQL* m = join.MetaSQL();
    if (!m)
        return {};
    const TatSqlTable* foreign = m->SQLTables().FindByAlias(join.ForeignTableAlias());
    // A join whose foreign table is gone or off brings nothing in: it cannot widen anything.
    if (!foreign || !foreign->Active())
        return {};
    int activeTables = 0;
    for (int i = 0; i < m->SQLTables().Count(); ++i)
        activeTables += m->SQLTables()[i]->Active() ? 1 : 0;
    if (activeTables < 2)
        return {};
    const QString fa = foreign->TableAlias();
    QString primary = join.PrimaryTableAlias();
    // A join with a named primary table must link to that table, which has to exist and be active.
    // A join without one may link to any other active table.
    if (!primary.isEmpty()) {
        const TatSqlTable* p = m->SQLTables().FindByAlias(primary);
        if (!p)
            return QStringLiteral("the table %1 it was joined through is no longer in the query")
                .arg(primary);
        if (!p->Active())
            return QStringLiteral("the %1 it is joined through is switched off").arg(tableWords(*p));
    }
    bool anyActive = false;
    bool links = false;
    // A condition counts only if it is both StoredActive (through walkConditions) and Active; a
    // single linking condition is enough.
    walkConditions(join.JoinConditions(), [&](const TatSQLCondition& c) {
        if (!c.Active())
            return;
        anyActive = true;
        // A custom text may link in ways that cannot be read here; it is taken at its word.
        if (c.ConditionType() == ctCustomExpr) {
            links = true;
        } else if (primary.isEmpty()) {
            for (int i = 0; i < m->SQLTables().Count() && !links; ++i) {
                const TatSqlTable* other = m->SQLTables()[i];
                if (other != foreign && other->Active() && ConditionLinks(c, fa, other->TableAlias()))
                    links = true;
            }
        } else if (ConditionLinks(c, fa, primary)) {
            links = true;
        }
    });
    // Checked first, so a join with no active condition gets this reason rather than the linking
    // one.
    if (!anyActive)
        return QStringLiteral("its join has no condition that takes part");
    if (!links)
        return QStringLiteral("no condition of its join compares a field of it with a field of %1")
            .arg(primary.isEmpty() ? QStringLiteral("another table") : primary);
    return {};
}

std::vector<TatLeftOutItem> LeftOutItems(TatMetaSQL& model) {
    std::vector<TatLeftOutItem> out;
    auto conditionItems = [&](const TatSQLConditions& list) {
        walkConditions(list, [&](const TatSQLCondition& c) {
            bool noValue = false;
            const QString why = ConditionLeftOutReason(c, &noValue);
            if (!why.isEmpty())
                out.push_back({&c, conditionWords(c), why, false, noValue});
        });
    };
    // Items come out grouped by table, in table order. A join is handled under the table its
    // foreign alias resolves to, so with duplicate aliases only the table FindByAlias returns owns
    // the join.
    for (int i = 0; i < model.SQLTables().Count(); ++i) {
        const TatSqlTable* t = model.SQLTables()[i];
        for (int j = 0; j < model.TableJoins().Count(); ++j) {
            const TatSQLJoin* join = model.TableJoins()[j];
            if (!sameAlias(join->ForeignTableAlias(), t->TableAlias()) ||
                model.SQLTables().FindByAlias(join->ForeignTableAlias()) != t)
                continue;
            // A switched-off table takes its join out with it: nothing of it is missed.
            if (!t->Active())
                continue;
            const QString why = JoinUnlinkedReason(*join);
            if (!why.isEmpty())
                out.push_back({t, tableWords(*t), QStringLiteral("not joined: ") + why, true, false});
            conditionItems(join->JoinConditions());
        }
    }
    // Switched-off fields are skipped; only fields the user left on can be missed.
    for (int i = 0; i < model.SQLFields().Count(); ++i) {
        const TatSqlField* f = model.SQLFields()[i];
        if (!f->Active())
            continue;
        const QString why = fieldReason(*f);
        if (!why.isEmpty())
            out.push_back({f, fieldWords(*f), why, false, false});
    }
    conditionItems(model.Conditions());
    // Generic over the grouping and ordering lists. An item is reported when its field alias names
    // no field, or names a field that fieldReason rejects.
    auto baseFields = [&](auto& list, const QString& kind) {
        for (int i = 0; i < list.Count(); ++i) {
            const TatSqlBaseField* g = list[i];
            if (!g->Active())
                continue;
            const TatSqlField* f = model.SQLFields().FindByAlias(g->FieldAlias());
            const QString what = QStringLiteral("%1 %2").arg(kind, g->FieldAlias());
            if (!f)
                out.push_back({g, what, QStringLiteral("field %1 is not in the query").arg(g->FieldAlias()),
                               false, false});
            else if (const QString why = fieldReason(*f); !why.isEmpty())
                out.push_back({g, what, QStringLiteral("its %1: %2").arg(fieldWords(*f), why), false, false});
        }
    };
    baseFields(model.GroupFields(), QStringLiteral("grouping by"));
    baseFields(model.OrderFields(), QStringLiteral("ordering by"));
    return out;
}
