/*
 * Implements the query's source tables, their joins and a case-folded alias index over the table
 * collection. Tables report name or alias changes to their collection, which then keeps or
 * discards its index. Look-ups index only the tables past the last indexed position, or rebuild
 * from the front when the index is stale or the collection's order revision has moved. Renaming an
 * alias makes it unique through that index and rewrites the old alias in the owning query's joins
 * and standard fields. Deleting a table frees the joins that use its alias, or no alias, as the
 * foreign table.
 */
#include "querymodel/TatSqlTable.h"

#include "querymodel/TatMetaSQL.h"

#include <vector>

void TatSqlTable::SetTableName(const QString& name) {
    tableName_ = name;
    // A table not yet placed in a collection has no index to invalidate.
    if (TatSQLTables* tables = Tables())
        tables->InvalidateLookups(this);
}

void TatSqlTable::SetTableAlias(const QString& alias) {
    tableAlias_ = alias;
    if (TatSQLTables* tables = Tables())
        tables->InvalidateLookups(this);
}

TatSQLTables* TatSqlTable::Tables() const {
    return static_cast<TatSQLTables*>(Collection());
}

TatMetaSQL* TatSqlTable::MetaSQL() const {
    TatSQLTables* tables = Tables();
    return tables ? tables->Owner() : nullptr;
}

void TatSqlTable::RenameAlias(const QString& newAlias) {
    const QString oldAlias = tableAlias_;
    QString base = newAlias;
    const qsizetype dot = base.indexOf(u'.');
    if (dot >= 0) {
        // Only the two characters after the first dot are compared, so orders.dbx also keeps
        // orders as the base.
        if (base.mid(dot + 1, 2).compare(QLatin1String("db"), Qt::CaseInsensitive) == 0)
            base = base.left(dot);
        else
            base = base.mid(base.lastIndexOf(u'.') + 1);
    }
    QString candidate = base;
    if (TatSQLTables* tables = Tables()) {
        // Tries the base, then base1, base2 and so on. The loop stops when no table has the
        // candidate, or when the last table holding it, as FindByAlias reports, is this one.
        for (int n = 1;; ++n) {
            TatSqlTable* found = tables->FindByAlias(candidate);
            if (!found || found == this)
                break;
            candidate = base + QString::number(n);
        }
    }
    SetTableAlias(candidate);

    // Without an owning query there are no joins or fields to update.
    TatMetaSQL* query = MetaSQL();
    if (!query)
        return;
    TatSQLJoins& joins = query->TableJoins();
    for (int i = 0; i < joins.Count(); ++i) {
        TatSQLJoin* join = joins[i];
        // Foreign aliases are compared even when the old stored alias was empty, so a join with an
        // empty foreign alias takes the new one. Primary aliases are only rewritten for a
        // non-empty old alias.
        if (join->ForeignTableAlias().compare(oldAlias, Qt::CaseInsensitive) == 0)
            join->SetForeignTableAlias(candidate);
        if (!oldAlias.isEmpty() && join->PrimaryTableAlias().compare(oldAlias, Qt::CaseInsensitive) == 0)
            join->SetPrimaryTableAlias(candidate);
    }
    TatSQLFields& fields = query->SQLFields();
    for (int i = 0; i < fields.Count(); ++i) {
        TatSqlField* field = fields[i];
        // Only standard-expression fields have their table alias rewritten.
        if (field->ExpressionType() == etStandard &&
            field->TableAlias().compare(oldAlias, Qt::CaseInsensitive) == 0)
            field->SetTableAlias(candidate);
    }
}

QString TatSqlTable::DisplayName() const {
    // A blank or whitespace-only name shows the class name instead.
    return tableName_.trimmed().isEmpty() ? QStringLiteral("TatSqlTable") : tableName_;
}

void TatSqlTable::CopyFrom(const TatSqlTable& source) {
    // Goes through the setters so the collection's alias index hears of both changes.
    SetTableName(source.tableName_);
    SetTableAlias(source.tableAlias_);
    active_ = source.active_;
}

// Adding tables one by one and naming each before the next look-up, as building a query does, only
// indexes the new ones; anything else rebuilds the index.
void TatSQLTables::InvalidateLookups(const TatSqlTable* changed) {
    // A table at or past lookupCount_ has not been indexed yet, so the next look-up picks it up.
    // For example, with three tables indexed, naming the fourth (Index 3) keeps the index, while
    // renaming table 1 drops it.
    if (changed && lookupsValid_ && lookupOrderRevision_ == OrderRevision() &&
        changed->Index() >= lookupCount_)
        return; // not indexed yet
    lookupsValid_ = false;
}

void TatSQLTables::ensureLookups() const {
    // A changed order revision makes positions counted by lookupCount_ meaningless, so the index
    // restarts at position 0.
    if (!lookupsValid_ || lookupOrderRevision_ != OrderRevision()) {
        first_.clear();
        last_.clear();
        lookupCount_ = 0;
        lookupsValid_ = true;
        lookupOrderRevision_ = OrderRevision();
    }
    // Keys are effective aliases, case-folded. Each later table overwrites last_, while first_
    // keeps the earliest, so with tables aliased Orders and orders, FindFirstByAlias gives the
    // first and FindByAlias the second.
    for (; lookupCount_ < Count(); ++lookupCount_) {
        TatSqlTable* table = Items(lookupCount_);
        const QString key = table->TableAlias().toCaseFolded();
        last_.insert(key, table);
        if (!first_.contains(key))
            first_.insert(key, table);
    }
}

TatSqlTable* TatSQLTables::FindByAlias(const QString& alias) const {
    ensureLookups();
    return last_.value(alias.toCaseFolded(), nullptr);
}

TatSqlTable* TatSQLTables::FindFirstByAlias(const QString& alias) const {
    ensureLookups();
    return first_.value(alias.toCaseFolded(), nullptr);
}

void TatSQLTables::CopyFrom(const TatSQLTables& source) {
    // Copying onto itself would clear the source before it is read.
    if (&source == this)
        return;
    BeginUpdate();
    Clear();
    for (int i = 0; i < source.Count(); ++i)
        Add()->CopyFrom(*source[i]);
    EndUpdate();
}

void TatSQLTables::Notify(TCollectionItem* item, TCollectionNotification action) {
    TOwnedCollection::Notify(item, action);
    // Only a deletion inside an owned collection has joins to clean up.
    if (action != TCollectionNotification::cnDeleting || !Owner())
        return;
    const QString alias = static_cast<TatSqlTable*>(item)->TableAlias();
    TatSQLJoins& joins = Owner()->TableJoins();
    // Joins are gathered first and freed after the scan, so the index loop never walks joins while
    // they are being freed.
    std::vector<TatSQLJoin*> doomed;
    for (int i = 0; i < joins.Count(); ++i) {
        const QString& foreign = joins[i]->ForeignTableAlias();
        // A join with an empty foreign alias is freed with the deletion of any table.
        if (foreign.isEmpty() || foreign.compare(alias, Qt::CaseInsensitive) == 0)
            doomed.push_back(joins[i]);
    }
    for (TatSQLJoin* join : doomed)
        join->Free();
}

// Each join owns its conditions and passes itself to them as owner.
TatSQLJoin::TatSQLJoin() : joinConditions_(std::make_unique<TatSQLConditions>(this)) {}

TatSQLJoin::~TatSQLJoin() = default;

TatLogicalOper TatSQLJoin::JoinConditionsLogicalOper() const {
    return joinConditions_->EffectiveOper();
}

void TatSQLJoin::SetJoinConditionsLogicalOper(TatLogicalOper oper) {
    joinConditions_->SetLogicalOper(oper);
}

TatMetaSQL* TatSQLJoin::MetaSQL() const {
    auto* joins = static_cast<TatSQLJoins*>(Collection());
    return joins ? joins->Owner() : nullptr;
}

QString TatSQLJoin::DisplayName() const {
    if (!primaryTableAlias_.isEmpty() && !foreignTableAlias_.isEmpty())
        return QStringLiteral("%1 - %2").arg(primaryTableAlias_, foreignTableAlias_);
    return QStringLiteral("TatSQLJoin");
}

void TatSQLJoin::CopyFrom(const TatSQLJoin& source) {
    primaryTableAlias_ = source.primaryTableAlias_;
    foreignTableAlias_ = source.foreignTableAlias_;
    linkType_ = source.linkType_;
    // The stored operator, not EffectiveOper, is copied before the conditions themselves.
    joinConditions_->SetLogicalOper(source.joinConditions_->LogicalOper());
    joinConditions_->CopyFrom(*source.joinConditions_);
}

void TatSQLJoins::CopyFrom(const TatSQLJoins& source) {
    if (&source == this)
        return;
    BeginUpdate();
    Clear();
    for (int i = 0; i < source.Count(); ++i)
        Add()->CopyFrom(*source[i]);
    EndUpdate();
}
