#pragma once

#include "dataaccess/TFieldType.h"
#include "platform/TOwnedCollection.h"
#include "querymodel/TatSQLEnums.h"

#include <QHash>
#include <QString>
#include <memory>
#include <utility>

class TatMetaSQL;
class TatSqlTable;
class TatSqlField;
class TatSQLBaseFields;

// What selected, ordering and grouping fields share: an alias and an active flag.
class TatSqlBaseField : public TCollectionItem {
public:
    const QString& FieldAlias() const { return fieldAlias_; }
    // Stores the alias as given; SetUniqueAlias and RenameAlias keep aliases unique.
    void SetFieldAlias(const QString& alias);
    bool Active() const { return active_; }
    void SetActive(bool active) { active_ = active; }

    TatSQLBaseFields* Fields() const;
    // The query owning this field's collection, or null.
    TatMetaSQL* MetaSQL() const;
    // The selected field this item stands for: itself for a selected field, the SQLFields item of
    // the same alias for ordering and grouping items.
    virtual TatSqlField* ReferencedField() const;
    virtual QString DisplayName() const;
    virtual void CopyFrom(const TatSqlBaseField& source);

protected:
    void lookupKeysChanged(bool keyFreed = false);

private:
    QString fieldAlias_;
    bool active_ = true;
};

class TatSqlField : public TatSqlBaseField {
public:
    TatSQLFieldExprType ExpressionType() const { return expressionType_; }
    // Switching keeps the current expression as the custom text, so a custom expression starts from
    // the standard one.
    void SetExpressionType(TatSQLFieldExprType type);
    TFieldType DataType() const { return dataType_; }
    void SetDataType(TFieldType type) { dataType_ = type; }
    const QString& FieldName() const { return fieldName_; }
    void SetFieldName(const QString& name);
    // The stored label, or the alias when none is stored.
    QString DisplayLabel() const { return displayLabel_.isEmpty() ? FieldAlias() : displayLabel_; }
    // A text equal to the alias clears the stored label.
    void SetDisplayLabel(const QString& label);
    const QString& StoredDisplayLabel() const { return displayLabel_; }
    // The stored alias, or the only table's alias when none is stored and the query has one table.
    QString TableAlias() const;
    void SetTableAlias(const QString& alias) { tableAlias_ = alias; }
    const QString& StoredTableAlias() const { return tableAlias_; }
    TatSQLGroupFunction GroupFunction() const { return groupFunction_; }
    void SetGroupFunction(TatSQLGroupFunction function);
    // The SQL expression: computed for standard fields, the custom text otherwise; empty when the
    // field is not available. Runs the query's OnGetFieldExpression.
    QString FieldExpression() const;
    // Stored only for custom expressions.
    void SetFieldExpression(const QString& expression);
    const QString& CustomExpression() const { return customExpression_; }
    bool Visible() const { return visible_; }
    void SetVisible(bool visible) { visible_ = visible; }
    TatSQLFieldOptions Options() const { return options_; }
    void SetOptions(TatSQLFieldOptions options) { options_ = options; }

    // 1-based position in the SELECT list of the last generated text; 0 when left out.
    int SelectIndex() const { return selectIndex_; }
    void SetSelectIndex(int index) { selectIndex_ = index; }

    // Whether the field takes part in SQL at all.
    bool Available() const;
    TatSqlTable* GetTable() const;

    // Makes the alias unique among the selected fields (Amount, Amount1, ...; with qualified aliases
    // both clashing fields get their table alias in front).
    void SetUniqueAlias(const QString& newAlias);
    // SetUniqueAlias, then every condition, ordering and grouping item that named the old alias follows.
    void RenameAlias(const QString& newAlias);

    TatSqlField* ReferencedField() const override { return const_cast<TatSqlField*>(this); }
    QString DisplayName() const override;
    void CopyFrom(const TatSqlBaseField& source) override;

private:
    QString computeExpression(bool runHook) const;

    TatSQLFieldExprType expressionType_ = etStandard;
    TFieldType dataType_ = ftUnknown;
    QString fieldName_;
    QString displayLabel_;
    QString tableAlias_;
    TatSQLGroupFunction groupFunction_ = agfNone;
    QString customExpression_;
    bool visible_ = true;
    TatSQLFieldOptions options_{foCanOrderBy, foCanUseInCondition};
    int selectIndex_ = 0;
};

class TatSQLOrderField : public TatSqlBaseField {
public:
    TatSortType SortType() const { return sortType_; }
    void SetSortType(TatSortType type) { sortType_ = type; }
    void CopyFrom(const TatSqlBaseField& source) override;

private:
    TatSortType sortType_ = ortAscending;
};

class TatSQLGroupField : public TatSqlBaseField {};

// A collection of fields of one kind, owned by a query.
class TatSQLBaseFields : public TCollection {
public:
    explicit TatSQLBaseFields(TatMetaSQL* owner) : owner_(owner) {}

    TatMetaSQL* Owner() const { return owner_; }
    TatSqlBaseField* BaseItems(int index) const { return static_cast<TatSqlBaseField*>(ItemAt(index)); }
    // The first item of that alias ignoring case; failing that, the first whose field has that
    // FieldName and no group function.
    TatSqlBaseField* FindBaseByAlias(const QString& name) const;
    void CopyFrom(const TatSQLBaseFields& source);

    // Items call this when their alias, name or group function changes.
    void InvalidateLookups(const TatSqlBaseField* changed);
    // Items call this when a change may have freed an alias that look-ups found before.
    void KeyFreed() { ++keysFreed_; }
    // Where the search for a free numbered alias BASE1, BASE2, ... for ITEM may start: past the numbers
    // found taken by the last search, as long as nothing was removed or renamed since.
    int SuffixHint(const QString& base, const TatSqlBaseField* item) const;
    void NoteSuffix(const QString& base, int n) const;

protected:
    virtual std::unique_ptr<TatSqlBaseField> NewItem() const = 0;
    TatSqlBaseField* InsertNew(int index) {
        return static_cast<TatSqlBaseField*>(InsertOwned(NewItem(), index));
    }

private:
    void ensureLookups() const;
    // True while the indexed items still stand first, in their order, with only appends after them.
    bool indexInPlace() const;
    void indexItem(TatSqlBaseField* item) const;

    TatMetaSQL* owner_;

    mutable bool lookupsValid_ = false;
    mutable unsigned lookupOrderRevision_ = 0;
    mutable int lookupCount_ = 0; // items indexed, from the first
    mutable bool lastKeysKnown_ = false;
    mutable QString lastAliasKey_; // keys of the last item indexed
    mutable QString lastNameKey_;
    mutable QHash<QString, TatSqlBaseField*> byAlias_;
    mutable QHash<QString, TatSqlBaseField*> byName_; // selected fields only

    std::pair<unsigned, unsigned> hintStamp() const;
    unsigned keysFreed_ = 0;
    mutable std::pair<unsigned, unsigned> suffixStamp_{~0u, ~0u};
    mutable QHash<QString, int> suffixHints_;
};

class TatSQLFields : public TatSQLBaseFields {
public:
    using TatSQLBaseFields::TatSQLBaseFields;
    TatSqlField* Add() { return Insert(Count()); }
    TatSqlField* Insert(int index) { return static_cast<TatSqlField*>(InsertNew(index)); }
    TatSqlField* Items(int index) const { return static_cast<TatSqlField*>(ItemAt(index)); }
    TatSqlField* operator[](int index) const { return Items(index); }
    TatSqlField* FindByAlias(const QString& name) const {
        return static_cast<TatSqlField*>(FindBaseByAlias(name));
    }
    // The last field with that label, ignoring case.
    TatSqlField* FindByDisplayLabel(const QString& label) const;

    const QString& FieldAliasSeparator() const { return fieldAliasSeparator_; }
    void SetFieldAliasSeparator(const QString& s) { fieldAliasSeparator_ = s; }
    bool QualifiedFieldAliases() const { return qualifiedFieldAliases_; }
    void SetQualifiedFieldAliases(bool on) { qualifiedFieldAliases_ = on; }

protected:
    std::unique_ptr<TatSqlBaseField> NewItem() const override { return std::make_unique<TatSqlField>(); }

private:
    QString fieldAliasSeparator_ = QStringLiteral("_");
    bool qualifiedFieldAliases_ = false;
};

class TatSQLOrderFields : public TatSQLBaseFields {
public:
    using TatSQLBaseFields::TatSQLBaseFields;
    TatSQLOrderField* Add() { return Insert(Count()); }
    TatSQLOrderField* Insert(int index) { return static_cast<TatSQLOrderField*>(InsertNew(index)); }
    TatSQLOrderField* Items(int index) const { return static_cast<TatSQLOrderField*>(ItemAt(index)); }
    TatSQLOrderField* operator[](int index) const { return Items(index); }
    TatSQLOrderField* FindByAlias(const QString& name) const {
        return static_cast<TatSQLOrderField*>(FindBaseByAlias(name));
    }

protected:
    std::unique_ptr<TatSqlBaseField> NewItem() const override { return std::make_unique<TatSQLOrderField>(); }
};

class TatSQLGroupFields : public TatSQLBaseFields {
public:
    using TatSQLBaseFields::TatSQLBaseFields;
    TatSQLGroupField* Add() { return Insert(Count()); }
    TatSQLGroupField* Insert(int index) { return static_cast<TatSQLGroupField*>(InsertNew(index)); }
    TatSQLGroupField* Items(int index) const { return static_cast<TatSQLGroupField*>(ItemAt(index)); }
    TatSQLGroupField* operator[](int index) const { return Items(index); }
    TatSQLGroupField* FindByAlias(const QString& name) const {
        return static_cast<TatSQLGroupField*>(FindBaseByAlias(name));
    }

protected:
    std::unique_ptr<TatSqlBaseField> NewItem() const override { return std::make_unique<TatSQLGroupField>(); }
};
