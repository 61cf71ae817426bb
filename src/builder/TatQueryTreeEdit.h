#pragma once

#include "builder/TatQueryTree.h"

#include <QString>
#include <functional>

class IPrompts;
class TatParamDef;
class TStrings;

// What a line's data reference stands for: the line kind, and for section lines the section.
struct TQueryObjectRef {
    TQueryNodeKind Kind = nkNested;
    TQuerySection Section = qsNone;
    void* Data = nullptr;
};

// The first unfinished item within an object (a collection, table, field, condition, parameter editor,
// choice or assignment), or null.
void* FindUndefined(const TQueryObjectRef& ref);

// Applies an anchor's new value to the query definition; the plain part of the tree's editing.
class TatQueryTreeEditor {
public:
    struct Settings {
        bool QualifiedFieldAliases = false;
        bool AutoUpdateFieldAliases = false;
        QString FieldAliasSeparator = QStringLiteral("_");
    };

    TatQueryTreeEditor(TatMetaSqlDef& def, IPrompts& prompts, Settings settings)
        : def_(def), prompts_(prompts), s_(std::move(settings)) {}

    // Lists a table's fields with their data types (as int) attached; may be empty.
    std::function<void(const QString& table, TStrings& list)> GetFieldNames;
    // Called when the parameter editors must be saved before, or recreated after, a change.
    std::function<void()> SaveParamEditors;
    std::function<void()> RecreateParamEditors;

    // Applies value V of anchor H to `item` (the changed line's item) within the collection context
    // `context`. Returns the item changed or created (null when nothing was). `refused` is set when
    // a new item was refused because an unfinished one exists; it is then returned for selection.
    void* ParamChanged(const TQueryObjectRef& item, const TQueryObjectRef& context, const QString& href,
                       const QString& oldValue, const QString& newValue, bool* refused = nullptr);

    // A new item in the collection context, or the unfinished item that blocks it.
    void* NewItem(const TQueryObjectRef& context, const QString& value, bool* refused = nullptr);

    // The model the item belongs to, else the definition's.
    TatMetaSQL& ModelOf(const TQueryObjectRef& item) const;

    // Adds the database fields of the table that it has no field of yet, switched off.
    void AddTableFields(TatSqlTable& table, TatMetaSQL& model);

private:
    void tableNameChanged(TatSqlTable& t, TatMetaSQL& m, const QString& v, const QString& o);
    void tableAliasChanged(TatSqlTable& t, TatMetaSQL& m, const QString& v);
    void fieldNameChanged(TatSqlField& f, const QString& v, const QString& o);
    void connectorChanged(TatSQLCondition& c, const QString& v);
    void conditionFieldChanged(TatSQLCondition& c, TatMetaSQL& m, const QString& v);

    TatMetaSqlDef& def_;
    IPrompts& prompts_;
    Settings s_;
};

// The join whose foreign table is the table's effective alias (ignoring case), or null.
TatSQLJoin* JoinOfTable(TatMetaSQL& model, const TatSqlTable& table);

// An anchor's text as a value: empty for the undefined placeholder, else the decoded text.
QString AnchorValue(const QString& markup);
