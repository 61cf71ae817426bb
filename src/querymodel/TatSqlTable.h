#pragma once

#include "platform/TOwnedCollection.h"
#include "querymodel/TatSQLEnums.h"

#include <QHash>
#include <QString>
#include <memory>

class TatMetaSQL;
class TatSQLTables;
class TatSQLConditions;

// A source table with its alias.
class TatSqlTable : public TCollectionItem {
public:
    const QString& TableName() const { return tableName_; }
    void SetTableName(const QString& name);
    // The stored alias, or the table name when none is stored.
    QString TableAlias() const { return tableAlias_.trimmed().isEmpty() ? tableName_ : tableAlias_; }
    void SetTableAlias(const QString& alias);
    const QString& StoredTableAlias() const { return tableAlias_; }
    bool Active() const { return active_; }
    void SetActive(bool active) { active_ = active; }

    TatSQLTables* Tables() const;
    TatMetaSQL* MetaSQL() const;
    // Makes the alias unique (orders.db gives orders, main.dbo.orders gives main, x.y.z gives z,
    // then orders1, orders2 on a clash); joins and fields that used the old alias follow.
    void RenameAlias(const QString& newAlias);
    QString DisplayName() const;
    void CopyFrom(const TatSqlTable& source);

private:
    QString tableName_;
    QString tableAlias_;
    bool active_ = true;
};

class TatSQLTables : public TOwnedCollection<TatSqlTable, TatMetaSQL> {
public:
    using TOwnedCollection::TOwnedCollection;
    // The last table whose effective alias equals the text ignoring case.
    TatSqlTable* FindByAlias(const QString& alias) const;
    // The first such table.
    TatSqlTable* FindFirstByAlias(const QString& alias) const;
    void CopyFrom(const TatSQLTables& source);
    // Tables call this when their name or alias changes (null: any table may have changed).
    void InvalidateLookups(const TatSqlTable* changed = nullptr);

protected:
    // Freeing a table frees the joins that bring it in as foreign table.
    void Notify(TCollectionItem* item, TCollectionNotification action) override;

private:
    void ensureLookups() const;

    mutable bool lookupsValid_ = false;
    mutable unsigned lookupOrderRevision_ = 0;
    mutable int lookupCount_ = 0; // tables indexed, from the front
    mutable QHash<QString, TatSqlTable*> first_, last_;
};

// A join between a primary and a foreign table, with its own conditions.
class TatSQLJoin : public TCollectionItem {
public:
    TatSQLJoin();
    ~TatSQLJoin() override;

    const QString& PrimaryTableAlias() const { return primaryTableAlias_; }
    void SetPrimaryTableAlias(const QString& alias) { primaryTableAlias_ = alias; }
    const QString& ForeignTableAlias() const { return foreignTableAlias_; }
    void SetForeignTableAlias(const QString& alias) { foreignTableAlias_ = alias; }
    TatSQLJoinType LinkType() const { return linkType_; }
    void SetLinkType(TatSQLJoinType type) { linkType_ = type; }
    // The effective operator of the join conditions.
    TatLogicalOper JoinConditionsLogicalOper() const;
    void SetJoinConditionsLogicalOper(TatLogicalOper oper);
    TatSQLConditions& JoinConditions() const { return *joinConditions_; }

    TatMetaSQL* MetaSQL() const;
    QString DisplayName() const;
    void CopyFrom(const TatSQLJoin& source);

private:
    QString primaryTableAlias_;
    QString foreignTableAlias_;
    TatSQLJoinType linkType_ = altInnerJoin;
    std::unique_ptr<TatSQLConditions> joinConditions_;
};

class TatSQLJoins : public TOwnedCollection<TatSQLJoin, TatMetaSQL> {
public:
    using TOwnedCollection::TOwnedCollection;
    void CopyFrom(const TatSQLJoins& source);
};
