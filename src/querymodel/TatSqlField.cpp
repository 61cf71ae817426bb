/*
 * Implements selected, ordering and grouping fields and the collections that hold them. A field's
 * alias, name and group function are keys in its collection's case-folded look-up tables, so each
 * setter reports through lookupKeysChanged; the collection then either patches its index in place
 * or marks it for a full rebuild at the next FindBaseByAlias. Standard expressions are built from
 * the quoted table alias, the quoted name and the group function's format, while custom ones come
 * from the stored text. Renaming makes the alias unique, then updates join conditions, filter
 * conditions, grouping and ordering items that named the old alias.
 */
#include "querymodel/TatSqlField.h"

#include "querymodel/TatLeftOut.h"

#include "querymodel/TatMetaSQL.h"

namespace {

// Look-up keys are case-folded, so 'Amount' and 'AMOUNT' share one key.
QString key(const QString& text) {
    return text.toCaseFolded();
}

// Indexed by TatSQLGroupFunction with agfNone first, so agfSum (2) turns 'x' into SUM(x); the
// order has to follow the enum.
const char* const kGroupFormats[] = {"%s", "COUNT(%s)", "SUM(%s)", "MAX(%s)", "MIN(%s)", "AVG(%s)"};

// Walks a condition tree, renaming the field alias of comparisons and the field named by the value
// of field comparisons.
void renameInConditions(TatSQLConditions& conditions, const QString& oldAlias, const QString& newAlias) {
    for (int i = 0; i < conditions.Count(); ++i) {
        TatSQLCondition* c = conditions[i];
        switch (c->ConditionType()) {
        case ctValueCompare:
        case ctFieldCompare:
        case ctParamCompare:
            if (c->FieldAlias().compare(oldAlias, Qt::CaseInsensitive) == 0)
                c->SetFieldAlias(newAlias);
            // Only field comparisons name a second field in their value; for a value comparison, a
            // value equal to the old alias is a literal and stays.
            if (c->ConditionType() == ctFieldCompare &&
                c->Value().toString().compare(oldAlias, Qt::CaseInsensitive) == 0)
                c->SetValue(newAlias);
            break;
        default:
            break;
        }
        // Checked first because SubConditions() makes the list on first use; calling it on every
        // leaf would create an empty list for each.
        if (c->HasSubConditions())
            renameInConditions(c->SubConditions(), oldAlias, newAlias);
    }
}

} // namespace

void TatSqlBaseField::SetFieldAlias(const QString& alias) {
    // A change of case only, such as 'amount' to 'Amount', keeps the same key and frees nothing;
    // an empty old alias also counts as freeing nothing.
    const bool frees = !fieldAlias_.isEmpty() && fieldAlias_.compare(alias, Qt::CaseInsensitive) != 0;
    fieldAlias_ = alias;
    lookupKeysChanged(frees);
}

// A freed key bumps the counter in the suffix-hint stamp, because a freed alias may again be the
// lowest free number.
void TatSqlBaseField::lookupKeysChanged(bool keyFreed) {
    if (TatSQLBaseFields* fields = Fields()) {
        if (keyFreed)
            fields->KeyFreed();
        fields->InvalidateLookups(this);
    }
}

TatSQLBaseFields* TatSqlBaseField::Fields() const {
    // The static_cast relies on field items being held by TatSQLBaseFields collections.
    return static_cast<TatSQLBaseFields*>(Collection());
}

TatMetaSQL* TatSqlBaseField::MetaSQL() const {
    TatSQLBaseFields* fields = Fields();
    return fields ? fields->Owner() : nullptr;
}

TatSqlField* TatSqlBaseField::ReferencedField() const {
    TatMetaSQL* query = MetaSQL();
    // Ordering and grouping items refer to a selected field by alias, so this resolves through the
    // query's SQLFields index.
    return query ? query->SQLFields().FindByAlias(fieldAlias_) : nullptr;
}

QString TatSqlBaseField::DisplayName() const {
    if (!fieldAlias_.trimmed().isEmpty())
        return fieldAlias_;
    return QStringLiteral("TatSqlBaseField");
}

void TatSqlBaseField::CopyFrom(const TatSqlBaseField& source) {
    // Goes through the setter so the destination collection's look-ups see the new alias.
    SetFieldAlias(source.fieldAlias_);
    active_ = source.active_;
}

void TatSqlField::SetExpressionType(TatSQLFieldExprType type) {
    // Only a change of type carries the expression over; restating etStandard on a field still being
    // filled in would store a half-made text such as "t." as its custom expression.
    if (type == expressionType_)
        return;
    // computeExpression(false) skips OnGetFieldExpression, so the hook's changes are not stored; a
    // standard field Amount of table t with agfSum stores SUM(t.Amount), quoted by the query.
    customExpression_ = computeExpression(false);
    expressionType_ = type;
    // The text carried over holds the function already; keeping it too would apply it twice.
    if (type == etCustomExpr && groupFunction_ != agfNone)
        SetGroupFunction(agfNone);
}

void TatSqlField::SetFieldName(const QString& name) {
    const bool frees = !fieldName_.isEmpty() && fieldName_.compare(name, Qt::CaseInsensitive) != 0;
    fieldName_ = name;
    lookupKeysChanged(frees);
}

void TatSqlField::SetDisplayLabel(const QString& label) {
    // Storing nothing for a label equal to the alias lets the label keep following the alias
    // through later renames.
    if (label == FieldAlias())
        displayLabel_.clear();
    else
        displayLabel_ = label;
}

QString TatSqlField::TableAlias() const {
    if (!tableAlias_.isEmpty())
        return tableAlias_;
    TatMetaSQL* query = MetaSQL();
    // With a single table, a field without its own table alias borrows that table's.
    if (query && query->SQLTables().Count() == 1)
        return query->SQLTables()[0]->TableAlias();
    return tableAlias_;
}

void TatSqlField::SetGroupFunction(TatSQLGroupFunction function) {
    // Only fields without a group function are found by their name.
    const bool frees = groupFunction_ == agfNone && function != agfNone && !fieldName_.isEmpty();
    groupFunction_ = function;
    // Going from an aggregate back to agfNone adds a name key rather than freeing one, so only the
    // index refresh is needed.
    lookupKeysChanged(frees);
}

void TatSqlField::SetFieldExpression(const QString& expression) {
    if (expressionType_ == etCustomExpr)
        customExpression_ = expression;
}

bool TatSqlField::Available() const {
    if (expressionType_ == etCustomExpr) {
        // A blank custom expression has nothing to select.
        if (customExpression_.trimmed().isEmpty())
            return false;
        const TatMetaSQL* query = MetaSQL();
        // Without a query there is no table list, so the expression counts as available; otherwise
        // any table reported by SwitchedOffTableNamedBy takes the field out.
        return !query || SwitchedOffTableNamedBy(customExpression_, *query).isEmpty();
    }
    // '*' selects every column and depends on no single table.
    if (fieldName_ == QLatin1String("*"))
        return true;
    TatMetaSQL* query = MetaSQL();
    if (!query)
        return false;
    const QString alias = TableAlias();
    // With no table alias, stated or borrowed, there is no table to check.
    if (alias.isEmpty())
        return true;
    const TatSqlTable* table = query->SQLTables().FindByAlias(alias);
    // A named table that is missing from the query or inactive leaves the field out.
    return table && table->Active();
}

TatSqlTable* TatSqlField::GetTable() const {
    TatMetaSQL* query = MetaSQL();
    return query ? query->FindTable(TableAlias()) : nullptr;
}

QString TatSqlField::FieldExpression() const {
    return computeExpression(true);
}

QString TatSqlField::computeExpression(bool runHook) const {
    QString expr;
    if (Available()) {
        if (expressionType_ == etCustomExpr) {
            // An aggregate over an expression: Sum(CCur(...)) is the expression with its function.
            expr = groupFunction_ == agfNone
                       ? customExpression_
                       : FormatS(QString::fromLatin1(kGroupFormats[groupFunction_]), customExpression_);
        } else {
            TatMetaSQL* query = MetaSQL();
            const QString alias = TableAlias();
            QString column;
            if (!alias.isEmpty())
                column = (query ? query->QuoteAlias(alias) : alias) + u'.';
            column += query ? query->QuoteName(fieldName_) : fieldName_;
            // agfNone's format is '%s', so a plain column passes through unchanged.
            expr = FormatS(QString::fromLatin1(kGroupFormats[groupFunction_]), column);
        }
    }
    TatMetaSQL* query = MetaSQL();
    // The hook runs even for an unavailable field, receiving an empty expr that it may fill in.
    if (runHook && query && query->OnGetFieldExpression)
        query->OnGetFieldExpression(query, const_cast<TatSqlField*>(this), expr);
    return expr;
}

void TatSqlField::SetUniqueAlias(const QString& requested) {
    TatSQLFields* fields = static_cast<TatSQLFields*>(Fields());
    // A request equal to the current alias, ignoring case, needs no work; without a collection
    // there is nothing to clash with.
    if (!fields || requested.compare(FieldAlias(), Qt::CaseInsensitive) == 0)
        return;
    QString newAlias = requested;
    TatSqlField* other = fields->FindByAlias(newAlias);
    const QString tableAlias = TableAlias();
    if (fields->QualifiedFieldAliases() && !tableAlias.isEmpty() && other && other != this) {
        newAlias = tableAlias + fields->FieldAliasSeparator() + newAlias;
        // The other field's new alias is its table alias, the separator and its FieldName, applied
        // through RenameAlias so references to it follow.
        other->RenameAlias(other->TableAlias() + fields->FieldAliasSeparator() + other->FieldName());
    }
    QString candidate = newAlias;
    TatSqlField* found = fields->FindByAlias(candidate);
    // If another field still holds the alias, base1, base2, ... are tried; with Amount and Amount1
    // taken, the loop stops at Amount2.
    if (found && found != this) {
        // The first free numbered alias; the search starts where the last one for this alias ended.
        int n = fields->SuffixHint(newAlias, this);
        for (;; ++n) {
            candidate = newAlias + QString::number(n);
            found = fields->FindByAlias(candidate);
            // Reaching this field's own alias counts as free, so asking again for a numbered alias
            // it already holds keeps it.
            if (!found || found == this)
                break;
        }
        // Remembers where the search ended, for the next SuffixHint on the same base.
        fields->NoteSuffix(newAlias, n);
    }
    SetFieldAlias(candidate);
}

void TatSqlField::RenameAlias(const QString& newAlias) {
    // Captured before SetUniqueAlias changes it, so references to the old alias can be found.
    const QString oldAlias = FieldAlias();
    SetUniqueAlias(newAlias);
    TatMetaSQL* query = MetaSQL();
    if (!query)
        return;
    // The alias actually given may differ from the requested one by a number or a table prefix.
    const QString alias = FieldAlias();
    for (int i = 0; i < query->TableJoins().Count(); ++i)
        renameInConditions(query->TableJoins()[i]->JoinConditions(), oldAlias, alias);
    renameInConditions(query->Conditions(), oldAlias, alias);
    for (int i = 0; i < query->GroupFields().Count(); ++i)
        if (query->GroupFields()[i]->FieldAlias().compare(oldAlias, Qt::CaseInsensitive) == 0)
            query->GroupFields()[i]->SetFieldAlias(alias);
    for (int i = 0; i < query->OrderFields().Count(); ++i)
        if (query->OrderFields()[i]->FieldAlias().compare(oldAlias, Qt::CaseInsensitive) == 0)
            query->OrderFields()[i]->SetFieldAlias(alias);
}

QString TatSqlField::DisplayName() const {
    if (!FieldAlias().trimmed().isEmpty())
        return FieldAlias();
    if (!fieldName_.trimmed().isEmpty())
        return fieldName_;
    return QStringLiteral("TatSqlField");
}

void TatSqlField::CopyFrom(const TatSqlBaseField& base) {
    TatSqlBaseField::CopyFrom(base);
    // Fields of other kinds copy only the shared alias and active flag.
    const auto* source = dynamic_cast<const TatSqlField*>(&base);
    if (!source)
        return;
    // Setters keep the look-up index current for name and group function; the remaining members
    // are plain copies.
    SetFieldName(source->fieldName_);
    // TableAlias() may return an alias borrowed from a single-table query, which the copy then
    // stores as its own.
    tableAlias_ = source->TableAlias();
    SetGroupFunction(source->groupFunction_);
    dataType_ = source->dataType_;
    displayLabel_ = source->displayLabel_;
    visible_ = source->visible_;
    // Assigned directly, because SetExpressionType would rebuild the custom text and could clear
    // the group function.
    expressionType_ = source->expressionType_;
    customExpression_ = source->customExpression_;
    options_ = source->options_;
}

void TatSQLOrderField::CopyFrom(const TatSqlBaseField& base) {
    TatSqlBaseField::CopyFrom(base);
    if (const auto* source = dynamic_cast<const TatSQLOrderField*>(&base))
        sortType_ = source->sortType_;
}

void TatSQLBaseFields::InvalidateLookups(const TatSqlBaseField* changed) {
    // Building a query adds a field and then names it (often more than once, to make the alias
    // unique); handling those cases without a rebuild keeps look-ups linear in the number of fields.
    if (indexInPlace()) {
        // A field added since the last look-up is not indexed yet: nothing indexed changes.
        for (int i = Count() - 1; i >= lookupCount_; --i)
            if (BaseItems(i) == changed)
                return;
        // The last indexed field wins no key that a field before it has: take its keys out and
        // index it again at the next look-up.
        if (lastKeysKnown_ && lookupCount_ > 0 && BaseItems(lookupCount_ - 1) == changed) {
            // A key is removed only when this field holds it; under first-wins, an entry owned by
            // another field stays.
            if (byAlias_.value(lastAliasKey_) == changed)
                byAlias_.remove(lastAliasKey_);
            if (byName_.value(lastNameKey_) == changed)
                byName_.remove(lastNameKey_);
            // Lowering the count makes ensureLookups index this field again with its new keys.
            --lookupCount_;
            lastKeysKnown_ = false; // the keys of the field before it were not kept
            return;
        }
    }
    // Any other change: the next look-up rebuilds both tables from scratch.
    lookupsValid_ = false;
}

bool TatSQLBaseFields::indexInPlace() const {
    // Removals and moves change the order revision; appends only add to the count.
    return lookupsValid_ && lookupOrderRevision_ == OrderRevision();
}

void TatSQLBaseFields::indexItem(TatSqlBaseField* item) const {
    // The first item of a key wins: later ones never replace it.
    lastKeysKnown_ = true;
    lastAliasKey_ = key(item->FieldAlias());
    if (!byAlias_.contains(lastAliasKey_))
        byAlias_.insert(lastAliasKey_, item);
    lastNameKey_.clear();
    // Only selected fields go into the name table, and only those without a group function,
    // matching FindBaseByAlias.
    if (dynamic_cast<const TatSQLFields*>(this)) {
        auto* field = static_cast<TatSqlField*>(item);
        if (field->GroupFunction() == agfNone) {
            lastNameKey_ = key(field->FieldName());
            if (!byName_.contains(lastNameKey_))
                byName_.insert(lastNameKey_, item);
        }
    }
}

void TatSQLBaseFields::ensureLookups() const {
    if (indexInPlace()) {
        // Only appended items are new.
        for (int i = lookupCount_; i < Count(); ++i)
            indexItem(BaseItems(i));
        lookupCount_ = Count();
        return;
    }
    // Full rebuild after a removal, a move or a change to a field indexed before the last one.
    byAlias_.clear();
    byName_.clear();
    for (int i = 0; i < Count(); ++i)
        indexItem(BaseItems(i));
    lookupsValid_ = true;
    lookupOrderRevision_ = OrderRevision();
    lookupCount_ = Count();
}

TatSqlBaseField* TatSQLBaseFields::FindBaseByAlias(const QString& name) const {
    ensureLookups();
    const QString k = key(name);
    if (TatSqlBaseField* item = byAlias_.value(k, nullptr))
        return item;
    // For selected fields, a miss on the alias falls back to the name table, so a field named
    // Amount aliased Amt is found by 'amount'.
    if (dynamic_cast<const TatSQLFields*>(this))
        return byName_.value(k, nullptr);
    // Ordering and grouping items have no name table: each is checked through its referenced
    // selected field, which makes this path linear.
    for (int i = 0; i < Count(); ++i) {
        const TatSqlField* field = BaseItems(i)->ReferencedField();
        if (field && field->GroupFunction() == agfNone &&
            field->FieldName().compare(name, Qt::CaseInsensitive) == 0)
            return BaseItems(i);
    }
    return nullptr;
}

void TatSQLBaseFields::CopyFrom(const TatSQLBaseFields& source) {
    // Copying onto itself would clear the source before reading it.
    if (&source == this)
        return;
    BeginUpdate();
    Clear();
    for (int i = 0; i < source.Count(); ++i)
        InsertNew(Count())->CopyFrom(*source.BaseItems(i));
    EndUpdate();
}

TatSqlField* TatSQLFields::FindByDisplayLabel(const QString& label) const {
    // Searches from the end, so the last matching label wins.
    for (int i = Count() - 1; i >= 0; --i)
        if (Items(i)->DisplayLabel().compare(label, Qt::CaseInsensitive) == 0)
            return Items(i);
    return nullptr;
}

std::pair<unsigned, unsigned> TatSQLBaseFields::hintStamp() const {
    // The stamp changes on any removal or move and on any freed key, which makes remembered
    // suffixes stale.
    return {OrderRevision(), keysFreed_};
}

int TatSQLBaseFields::SuffixHint(const QString& base, const TatSqlBaseField* item) const {
    // A stale stamp drops every hint and the search starts at 1.
    if (suffixStamp_ != hintStamp()) {
        suffixHints_.clear();
        suffixStamp_ = hintStamp();
        return 1;
    }
    // An item whose own alias or name is one of the numbered aliases may stop the search early.
    const auto numbered = [&base](const QString& text) {
        if (text.size() <= base.size() || !text.startsWith(base, Qt::CaseInsensitive))
            return false;
        for (qsizetype i = base.size(); i < text.size(); ++i)
            if (!text[i].isDigit())
                return false;
        return true;
    };
    // An item already holding a numbered alias such as Amount3 could be skipped past by a hint of
    // 5, so its search starts at 1.
    if (numbered(item->FieldAlias()))
        return 1;
    if (const auto* field = dynamic_cast<const TatSqlField*>(item); field && numbered(field->FieldName()))
        return 1;
    // Otherwise the search resumes at the number the last search for this base settled on; that
    // number may be taken by now, and the loop checks it again.
    return suffixHints_.value(key(base), 1);
}

void TatSQLBaseFields::NoteSuffix(const QString& base, int n) const {
    // A stale cache is cleared first, so hints from before a removal are not mixed with the new
    // one.
    if (suffixStamp_ != hintStamp()) {
        suffixHints_.clear();
        suffixStamp_ = hintStamp();
    }
    suffixHints_.insert(key(base), n);
}
