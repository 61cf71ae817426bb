#pragma once

#include <QSet>

#include "builder/TatMetaSqlDefs.h"
#include "platform/TEnumSet.h"

#include <QString>
#include <QStringList>
#include <vector>

enum TClauseOption { coVisible, coEditable, coCheckBoxes, coChangePosition, coInsertCustom, coShortText };

// A set of TClauseOption values, one bit per value (coVisible = 1, coEditable = 2, ...).
using TClauseOptions = TEnumSet<TClauseOption, 0x3Fu>;

constexpr TClauseOptions DefaultClauseOptions{coVisible, coEditable, coCheckBoxes, coChangePosition,
                                              coInsertCustom};

// The clause a line belongs to.
enum TQuerySection {
    qsNone,
    qsSourceTables,
    qsDataFields,
    qsFilterConditions,
    qsGroupingFields,
    qsOrderingFields,
    qsParameterEditors
};

// What a line stands for; the data reference's type follows from it.
enum TQueryNodeKind {
    nkTitle,      // TatMetaSqlDef
    nkSection,    // the section's collection
    nkNew,        // the marker 1
    nkNested,     // none (a line of a nested query)
    nkTable,      // TatSqlTable
    nkField,      // TatSqlField
    nkCondition,  // TatSQLCondition
    nkGroupField, // TatSQLGroupField
    nkOrderField, // TatSQLOrderField
    nkParamDef,   // TatParamDef
    nkChoice,     // TatParamListItem
    nkAssignment  // TatParamValue
};

// One line of the sentence tree, as data; the tree view shows a copy of it.
struct TQueryTreeNode {
    QString Caption;
    QString Text;
    int StateIndex = 0;
    TQueryNodeKind Kind = nkNested;
    TQuerySection Section = qsNone;
    void* Data = nullptr;
    bool Expanded = true;
    // Why the line offers what it does, shown as its tooltip; mostly empty.
    QString Hint;
    // The statement leaves the line's item out (the hint says why).
    bool LeftOut = false;
    std::vector<TQueryTreeNode> Children;

    // An item line: the data is a real object.
    bool IsItem() const { return Data != nullptr && Data != NewItemMarker(); }
    static void* NewItemMarker() { return reinterpret_cast<void*>(quintptr(1)); }
    int Count() const { return static_cast<int>(Children.size()); }
};

// The component settings that shape the tree.
struct TatQueryTreeSettings {
    TClauseOptions OptionsForSourceTables = DefaultClauseOptions;
    TClauseOptions OptionsForDataFields = DefaultClauseOptions;
    TClauseOptions OptionsForFilterConditions = DefaultClauseOptions;
    TClauseOptions OptionsForGroupingFields = DefaultClauseOptions;
    TClauseOptions OptionsForOrderingFields = DefaultClauseOptions;
    TClauseOptions OptionsForParameterEditors = DefaultClauseOptions;
    bool ShowQueryTitle = true;
    bool EditQueryTitle = true;
    bool DisablePrettyText = false;
    bool HasDatabase = false;
    // Grouping follows the aggregates by itself; manual grouping items would be undone at the apply.
    bool AutoGrouping = false;
    // Names the database lacks (a loaded definition may name them): their lines are marked undefined.
    // Tables case-folded; fields by UndefinedFieldKey.
    QSet<QString> UndefinedTables;
    QSet<QString> UndefinedFields;

    TClauseOptions Options(TQuerySection section) const;
};

QString UndefinedFieldKey(const QString& table, const QString& field);

// How a field is named on the tree's lines: its display label, or the alias when no field has it.
QString FieldTitle(const TatMetaSQL* model, const QString& alias);

// Builds the sentences of a query definition and the choices of its menu anchors.
class TatQueryTreeBuilder {
public:
    explicit TatQueryTreeBuilder(const TatQueryTreeSettings& settings) : s_(settings) {}

    // The top-level lines of the definition.
    std::vector<TQueryTreeNode> Build(TatMetaSqlDef& def) const;

    // The line's markup for an item of the given kind.
    QString RenderNodeText(const QString& caption, int stateIndex, bool editable, TQueryNodeKind kind,
                           void* data) const;
    // An anchor of the href code: the text itself (encoded) when not editable.
    QString Anchor(const QString& code, const QString& text, bool editable) const;
    QString Pretty(const QString& text) const;
    // EDIT for in-place edited codes, MENU otherwise.
    QString AnchorClass(const QString& code) const;

    // The values of a MENU anchor. `node` is the clicked line, `parent` its parent line (may be null);
    // `tableNames` the database's table names, `fieldNames` looks up a table's field names.
    QStringList ChoiceValues(const QString& code, const TQueryTreeNode& node, const TQueryTreeNode* parent,
                             TatMetaSQL& model, const QStringList& tableNames,
                             const std::function<QStringList(const QString& table)>& fieldNames) const;

    static QString OperatorWord(const QString& op);
    // The markup an editable anchor shows while its value is empty.
    static QString UndefinedMarkup();
    static QString SectionCaption(TQuerySection section);
    static QString AutoGroupingHint();
    // Why a grouping item cannot be switched off while grouping is automatic.
    static QString AutoGroupingItemHint();

private:
    void addSection(std::vector<TQueryTreeNode>& out, TatMetaSqlDef* def, TatMetaSQL& model,
                    TQuerySection section, bool nested) const;
    void addConditions(std::vector<TQueryTreeNode>& out, const TatSQLConditions& list, TQuerySection section,
                       bool nested) const;
    void buildModel(std::vector<TQueryTreeNode>& out, TatMetaSqlDef* def, TatMetaSQL& model,
                    const QString& title, bool nested) const;
    TQueryTreeNode line(const QString& caption, TQueryNodeKind kind, TQuerySection section, void* data,
                        int kindIndex, bool active, bool nested) const;
    QString conditionText(const TatSQLCondition& c, bool editable) const;
    QStringList fieldTitlesByTable(TatMetaSQL& model, const TatSqlTable* context) const;

    const TatQueryTreeSettings& s_;
};

// Completes joins that name only their foreign table: the table their field comparisons link it to
// becomes the primary one. Returns whether a join changed; raises Exception when one join links its
// foreign table to two tables.
bool CompleteJoinLinks(TatMetaSQL& model);
