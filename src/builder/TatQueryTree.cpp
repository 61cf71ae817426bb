/*
 * Turns a query definition into the lines of a tree whose texts are markup. Editable words are
 * anchors whose HREF is a code and whose CLASS is EDIT for in-place editing or MENU for a choice
 * list. Build runs buildModel, which calls addSection per section; addSection makes each line
 * through line, and line calls RenderNodeText. Once the tree is built, items that LeftOutItems
 * reports are marked. A query-list parameter's query is embedded as a read-only nested subtree,
 * with its inactive items left out. ChoiceValues supplies the menu entries for an anchor code, and
 * CompleteJoinLinks fills a join's missing primary alias from its conditions.
 */
#include "builder/TatQueryTree.h"

#include "markup/MarkupText.h"
#include "querymodel/TatLeftOut.h"

#include <QHash>
#include <QLocale>
#include <algorithm>

namespace {

const QString kEllipsis = QStringLiteral("...");

// The codes edited in place; TNAM and FNAM join them when there is no database to list names from.
bool isEditCode(const QString& code, bool hasDatabase) {
    // Built once on first use; the lookup is case-sensitive.
    static const QStringList edit{QStringLiteral("CVAL"), QStringLiteral("CPAR"), QStringLiteral("CEXP"),
                                  QStringLiteral("TIT"),  QStringLiteral("TALI"), QStringLiteral("FALI"),
                                  QStringLiteral("FDSP"), QStringLiteral("FEXP"), QStringLiteral("PCAP"),
                                  QStringLiteral("PVAL"), QStringLiteral("ITEM")};
    if (edit.contains(code))
        return true;
    // Without a database there is no name list to offer, so table and field names are typed in
    // place instead of chosen from a menu.
    return !hasDatabase && (code == QLatin1String("TNAM") || code == QLatin1String("FNAM"));
}

// Both arrays are indexed directly by the enum value with no bounds check, so their order must
// follow the enum's values.
const char* const kJoinWords[] = {"with", "after", "before"};
const char* const kGroupWords[] = {"Bring", "Count", "Sum of", "Maximum of", "Minimum of", "Average of"};

QString joinWord(TatSQLJoinType t) {
    return QString::fromLatin1(kJoinWords[t]);
}

// A table is joined when some join's foreign alias equals its alias, compared case-insensitively;
// the first such join is returned, and null means the table is not linked.
TatSQLJoin* joinOfTable(TatMetaSQL& model, const TatSqlTable& table) {
    const QString alias = table.TableAlias();
    for (int i = 0; i < model.TableJoins().Count(); ++i)
        if (model.TableJoins()[i]->ForeignTableAlias().compare(alias, Qt::CaseInsensitive) == 0)
            return model.TableJoins()[i];
    return nullptr;
}

// Whether a condition counts for a nested query, which leaves inactive items out.
bool conditionShown(const TatSQLCondition& c, bool nested) {
    return !nested || c.StoredActive();
}

} // namespace

// Falls back to the alias itself when there is no model or no field has that alias, so an unknown
// alias "X1" is shown as "X1".
QString FieldTitle(const TatMetaSQL* model, const QString& alias) {
    const TatSqlField* f = model ? model->SQLFields().FindByAlias(alias) : nullptr;
    return f ? f->DisplayLabel() : alias;
}

// qsNone, and anything not listed, gets empty options, which hides the section entirely.
TClauseOptions TatQueryTreeSettings::Options(TQuerySection section) const {
    switch (section) {
    case qsSourceTables:
        return OptionsForSourceTables;
    case qsDataFields:
        return OptionsForDataFields;
    case qsFilterConditions:
        return OptionsForFilterConditions;
    case qsGroupingFields:
        return OptionsForGroupingFields;
    case qsOrderingFields:
        return OptionsForOrderingFields;
    case qsParameterEditors:
        return OptionsForParameterEditors;
    case qsNone:
        break;
    }
    return {};
}

QString TatQueryTreeBuilder::SectionCaption(TQuerySection section) {
    switch (section) {
    case qsSourceTables:
        return QStringLiteral("Source tables");
    case qsDataFields:
        return QStringLiteral("Data fields");
    case qsFilterConditions:
        return QStringLiteral("Filter conditions");
    case qsGroupingFields:
        return QStringLiteral("Grouping fields");
    case qsOrderingFields:
        return QStringLiteral("Ordering fields");
    case qsParameterEditors:
        return QStringLiteral("Parameter editors");
    case qsNone:
        break;
    }
    return {};
}

QString TatQueryTreeBuilder::AutoGroupingHint() {
    return QStringLiteral("Grouping follows the fields without aggregation while automatic grouping is on");
}

QString TatQueryTreeBuilder::AutoGroupingItemHint() {
    return QStringLiteral(
        "This grouping follows its field while automatic grouping is on: switch the field off "
        "in Data fields to leave it out, or turn automatic grouping off");
}

// The lookup ignores case, so "LIKE" reads "like"; an unknown operator gives an empty string,
// which an editable Anchor shows as the undefined mark.
QString TatQueryTreeBuilder::OperatorWord(const QString& op) {
    static const QList<QPair<QString, QString>> words{
        {QStringLiteral("="), QStringLiteral("equal")},
        {QStringLiteral("<>"), QStringLiteral("different")},
        {QStringLiteral(">"), QStringLiteral("greater than")},
        {QStringLiteral("<"), QStringLiteral("less than")},
        {QStringLiteral(">="), QStringLiteral("greater or equal")},
        {QStringLiteral("<="), QStringLiteral("less or equal")},
        {QStringLiteral("like"), QStringLiteral("like")},
        {QStringLiteral("starts"), QStringLiteral("starting with")},
        {QStringLiteral("ends"), QStringLiteral("ending with")},
        {QStringLiteral("contains"), QStringLiteral("containning")},
    };
    for (const auto& w : words)
        if (op.compare(w.first, Qt::CaseInsensitive) == 0)
            return w.second;
    return {};
}

// Capitalises the first character and lowers the rest using the default locale, so "CUSTOMERS"
// becomes "Customers"; DisablePrettyText returns the text unchanged.
QString TatQueryTreeBuilder::Pretty(const QString& text) const {
    if (s_.DisablePrettyText || text.isEmpty())
        return text;
    const QLocale locale;
    return locale.toUpper(text.left(1)) + locale.toLower(text.mid(1));
}

QString TatQueryTreeBuilder::AnchorClass(const QString& code) const {
    return isEditCode(code, s_.HasDatabase) ? QStringLiteral("EDIT") : QStringLiteral("MENU");
}

// Case-folded table and field names joined by a newline, so ("Orders", "Id") gives "orders\nid";
// lookups in UndefinedFields rely on this exact form.
QString UndefinedFieldKey(const QString& table, const QString& field) {
    return table.toCaseFolded() + u'\n' + field.toCaseFolded();
}

QString TatQueryTreeBuilder::UndefinedMarkup() {
    return QStringLiteral("<FONT color=\"#FF0000\">(<B>undefined</B>)</FONT>");
}

QString TatQueryTreeBuilder::Anchor(const QString& code, const QString& text, bool editable) const {
    // Plain words are encoded too, so a "<" in a value cannot open a tag.
    if (!editable)
        return EncodeMarkupText(text);
    // An empty editable value shows the red undefined mark, which still leaves something to click.
    const QString shown = text.isEmpty() ? UndefinedMarkup() : EncodeMarkupText(text);
    // For example, with a database, code "TNAM" and text "Orders" give <A HREF="TNAM"
    // CLASS="MENU">Orders</A>.
    return QStringLiteral("<A HREF=\"%1\" CLASS=\"%2\">%3</A>").arg(code, AnchorClass(code), shown);
}

QString TatQueryTreeBuilder::conditionText(const TatSQLCondition& c, bool editable) const {
    auto A = [&](const char* code, const QString& text) {
        return Anchor(QString::fromLatin1(code), text, editable);
    };
    const TatSQLConditions* list = c.Conditions();
    QString word;
    // A condition with no owning list, or the first one in its list, opens with "When"; later ones
    // take their list's effective operator, so a second condition under OR reads "Or", or "Or not"
    // when negated.
    if (!list || c.Index() == 0) {
        word = c.Negate() ? QStringLiteral("When not") : QStringLiteral("When");
    } else {
        word = list->EffectiveOper() == lgOr ? QStringLiteral("Or") : QStringLiteral("And");
        if (c.Negate())
            word += QStringLiteral(" not");
    }
    const QString prefix = A("CNT", word) + u' ';
    const TatMetaSQL* model = c.MetaSQL();
    switch (c.ConditionType()) {
    case ctSubConditions:
        // A group shows only an ellipsis; its sub-conditions appear as child lines.
        return prefix + kEllipsis;
    case ctCustomExpr:
        return prefix + u' ' + u'"' + A("CEXP", c.CustomExpression()) + u'"';
    case ctTrueExpr:
        return prefix + u' ' + A("CLOG", QStringLiteral("True"));
    case ctFalseExpr:
        return prefix + u' ' + A("CLOG", QStringLiteral("False"));
    default:
        break;
    }
    // Every remaining type shows the field's title and the operator word, with the stored value
    // read as a string.
    const QString f =
        prefix + A("CFLD", FieldTitle(model, c.FieldAlias())) + u' ' + A("COPR", OperatorWord(c.Operator()));
    const QString value = c.Value().toString();
    switch (c.ConditionType()) {
    case ctValueCompare:
        return f + u' ' + A("CTYP", QStringLiteral("value")) + u' ' + u'"' + A("CVAL", value) + u'"';
    case ctFieldCompare:
        // For a field comparison the value holds the other field's alias, shown through its title.
        return f + u' ' + A("CTYP", QStringLiteral("field")) + u' ' + A("CFL2", FieldTitle(model, value));
    case ctParamCompare:
        return f + u' ' + A("CTYP", QStringLiteral("parameter")) + u':' + A("CPAR", value);
    default:
        return f;
    }
}

// Structural kinds are rendered from the caption alone; item kinds need data, and a null data
// pointer falls back to the encoded caption. stateIndex plays no part in the text.
QString TatQueryTreeBuilder::RenderNodeText(const QString& caption, int stateIndex, bool editable,
                                            TQueryNodeKind kind, void* data) const {
    auto A = [&](const char* code, const QString& text) {
        return Anchor(QString::fromLatin1(code), text, editable);
    };
    switch (kind) {
    case nkNew:
        return A("NEW", u'(' + caption + u')');
    case nkTitle: {
        if (!editable)
            return A("TIT", caption);
        // The trailing ellipsis appears only when at least one section is visible, since otherwise
        // nothing is listed under the title.
        bool anyVisible = false;
        for (TQuerySection s : {qsSourceTables, qsDataFields, qsFilterConditions, qsGroupingFields,
                                qsOrderingFields, qsParameterEditors})
            anyVisible = anyVisible || s_.Options(s).Contains(coVisible);
        return QStringLiteral("<B>") + A("TIT", caption) + QStringLiteral("</B>") +
               (anyVisible ? QStringLiteral(" ") + kEllipsis : QString());
    }
    case nkSection:
        return editable ? QStringLiteral("<B>") + EncodeMarkupText(caption) + QStringLiteral("</B>")
                        : EncodeMarkupText(caption);
    case nkNested:
        return EncodeMarkupText(caption);
    default:
        break;
    }
    Q_UNUSED(stateIndex);
    if (!data)
        return EncodeMarkupText(caption);
    switch (kind) {
    case nkTable: {
        auto* t = static_cast<TatSqlTable*>(data);
        QString head = A("TNAM", Pretty(t->TableName()));
        // Table names are compared case-folded against UndefinedTables.
        if (s_.UndefinedTables.contains(t->TableName().toCaseFolded()))
            head += u' ' + UndefinedMarkup();
        const QString alias = A("TALI", Pretty(t->TableAlias()));
        TatMetaSQL* model = t->MetaSQL();
        // A joined table reads like "Orders alias O joined after above tables, conditioned by
        // ...", and its join conditions become its child lines.
        if (TatSQLJoin* j = model ? joinOfTable(*model, *t) : nullptr)
            return QStringLiteral("%1 alias %2 joined %3 above tables, conditioned by ")
                       .arg(head, alias, A("JOIN", joinWord(j->LinkType()))) +
                   kEllipsis;
        return QStringLiteral("%1 alias %2").arg(head, alias);
    }
    case nkField: {
        auto* f = static_cast<TatSqlField*>(data);
        // With coShortText a field shows only its display label.
        if (s_.OptionsForDataFields.Contains(coShortText))
            return A("FDSP", f->DisplayLabel());
        if (f->ExpressionType() == etCustomExpr)
            return QStringLiteral("Expression %1 alias %2, titled \"%3\"")
                .arg(A("FEXP", f->FieldExpression()), A("FALI", Pretty(f->FieldAlias())),
                     A("FDSP", f->DisplayLabel()));
        QString name = A("FNAM", Pretty(f->FieldName()));
        // The table lookup is skipped while UndefinedFields is empty, and a field with no table is
        // never marked.
        if (const TatSqlTable* t = s_.UndefinedFields.isEmpty() ? nullptr : f->GetTable();
            t && s_.UndefinedFields.contains(UndefinedFieldKey(t->TableName(), f->FieldName())))
            name += u' ' + UndefinedMarkup();
        // A summed field reads, for example, "Sum of O.Amount alias Total, titled "Total"", the
        // first word taken from kGroupWords by group function.
        return QStringLiteral("%1 %2.%3 alias %4, titled \"%5\"")
            .arg(A("FKND", QString::fromLatin1(kGroupWords[f->GroupFunction()])),
                 A("FTAL", Pretty(f->TableAlias())), name, A("FALI", Pretty(f->FieldAlias())),
                 A("FDSP", f->DisplayLabel()));
    }
    case nkCondition:
        return conditionText(*static_cast<TatSQLCondition*>(data), editable);
    case nkGroupField: {
        auto* g = static_cast<TatSQLGroupField*>(data);
        return A("FLD", FieldTitle(g->MetaSQL(), g->FieldAlias()));
    }
    case nkOrderField: {
        auto* o = static_cast<TatSQLOrderField*>(data);
        return QStringLiteral("%1 %2").arg(A("FLD", FieldTitle(o->MetaSQL(), o->FieldAlias())),
                                           A("SORT", o->SortType() == ortDescending
                                                         ? QStringLiteral("descending")
                                                         : QStringLiteral("ascending")));
    }
    case nkParamDef: {
        auto* p = static_cast<TatParamDef*>(data);
        // The kind word comes from ParamTypeWords indexed by the parameter type; ptUnknown falls
        // back to the encoded caption.
        const QString kind = A("PKND", ParamTypeWords().value(p->ParamType()));
        const QString cap = A("PCAP", p->Caption());
        switch (p->ParamType()) {
        case ptFreeEdit:
        case ptDistinctList:
            return QStringLiteral("Edit parameter:%1 with %2 editor, titled \"%3\"")
                .arg(A("PNAM", p->Name()), kind, cap);
        case ptQueryList:
            // Query, choose and check lists end with an ellipsis because their query or choices
            // follow as child lines.
            return QStringLiteral("Edit parameter:%1 with %2 editor, titled \"%3\" ")
                       .arg(A("PNAM", p->Name()), kind, cap) +
                   kEllipsis;
        case ptChooseList:
        case ptCheckList:
            return QStringLiteral("Edit parameters with %1 editor, titled \"%2\" ").arg(kind, cap) +
                   kEllipsis;
        case ptUnknown:
            break;
        }
        return EncodeMarkupText(caption);
    }
    case nkChoice:
        return QStringLiteral("item \"%1\" sets ")
                   .arg(A("ITEM", static_cast<TatParamListItem*>(data)->Text())) +
               kEllipsis;
    case nkAssignment: {
        auto* v = static_cast<TatParamValue*>(data);
        return QStringLiteral("parameter:%1 to \"%2\"").arg(A("PNAM", v->Name()), A("PVAL", v->Value()));
    }
    default:
        return EncodeMarkupText(caption);
    }
}

TQueryTreeNode TatQueryTreeBuilder::line(const QString& caption, TQueryNodeKind kind, TQuerySection section,
                                         void* data, int kindIndex, bool active, bool nested) const {
    TQueryTreeNode n;
    n.Caption = caption;
    n.Kind = kind;
    n.Section = section;
    // A title's options come from EditQueryTitle, not from a section: editable and visible, or
    // nothing at all.
    const TClauseOptions options =
        kind == nkTitle ? (s_.EditQueryTitle ? TClauseOptions{coVisible, coEditable} : TClauseOptions{})
                        : s_.Options(section);
    const bool editable = options.Contains(coEditable);
    // A nested line is rendered read-only, carries no data and becomes nkNested, so it resolves to
    // no item. When the section is editable, the whole text is wrapped in one QUERY menu anchor
    // instead.
    if (nested) {
        n.StateIndex = 7;
        n.Data = nullptr;
        n.Text = RenderNodeText(caption, 6, false, kind, data);
        if (editable)
            n.Text = QStringLiteral("<A HREF=\"QUERY\" CLASS=\"MENU\">") + n.Text + QStringLiteral("</A>");
        n.Kind = nkNested;
        return n;
    }
    // A negative kindIndex means the state follows the check box: 1 for active, 0 for inactive, -1
    // without check boxes. StateIndex stores index + 1, giving 2, 1 or 0; fixed indices shift the
    // same way, so a section's 3 becomes 4.
    int index = kindIndex;
    if (index < 0)
        index = options.Contains(coCheckBoxes) ? (active ? 1 : 0) : -1;
    n.StateIndex = index + 1;
    n.Data = data;
    n.Text = RenderNodeText(caption, index, editable, kind, data);
    return n;
}

void TatQueryTreeBuilder::addConditions(std::vector<TQueryTreeNode>& out, const TatSQLConditions& list,
                                        TQuerySection section, bool nested) const {
    for (int i = 0; i < list.Count(); ++i) {
        TatSQLCondition* c = list[i];
        // A nested query leaves inactive conditions out; otherwise StoredActive only sets the
        // check state.
        if (!conditionShown(*c, nested))
            continue;
        TQueryTreeNode n = line(c->Name(), nkCondition, section, c, -1, c->StoredActive(), nested);
        // Groups recurse, so the children follow the same nested rule at any depth.
        if (c->ConditionType() == ctSubConditions)
            addConditions(n.Children, c->SubConditions(), section, nested);
        out.push_back(std::move(n));
    }
}

void TatQueryTreeBuilder::addSection(std::vector<TQueryTreeNode>& out, TatMetaSqlDef* def, TatMetaSQL& model,
                                     TQuerySection section, bool nested) const {
    const TClauseOptions options = s_.Options(section);
    if (!options.Contains(coVisible))
        return;
    // The section line's data is the address of its list, the same addresses HoldsCollection
    // recognises; parameter editors need a definition, so they have none inside a nested query.
    void* collection = nullptr;
    switch (section) {
    case qsSourceTables:
        collection = &model.SQLTables();
        break;
    case qsDataFields:
        collection = &model.SQLFields();
        break;
    case qsFilterConditions:
        collection = &model.Conditions();
        break;
    case qsGroupingFields:
        collection = &model.GroupFields();
        break;
    case qsOrderingFields:
        collection = &model.OrderFields();
        break;
    case qsParameterEditors:
        collection = def ? &def->ParamDefs() : nullptr;
        break;
    case qsNone:
        break;
    }
    TQueryTreeNode sec =
        line(SectionCaption(section) + kEllipsis, nkSection, section, collection, 3, true, nested);
    auto& items = sec.Children;
    // "New" lines appear only outside nested queries and only when the section is editable or
    // allows custom inserts; always=true overrides those options, but never nesting.
    const bool newLines = !nested && (options.Contains(coEditable) || options.Contains(coInsertCustom));
    auto addNew = [&](std::vector<TQueryTreeNode>& to, const char* caption, TQuerySection sec2, bool always) {
        if (nested || !(always || newLines))
            return;
        to.push_back(
            line(QString::fromLatin1(caption), nkNew, sec2, TQueryTreeNode::NewItemMarker(), 5, true, false));
    };
    switch (section) {
    case qsSourceTables:
        for (int i = 0; i < model.SQLTables().Count(); ++i) {
            TatSqlTable* t = model.SQLTables()[i];
            // Nested queries skip inactive tables; a table with a join also gets a new-condition
            // line under its join conditions.
            if (nested && !t->Active())
                continue;
            TQueryTreeNode n = line(t->TableName(), nkTable, section, t, -1, t->Active(), nested);
            if (TatSQLJoin* j = joinOfTable(model, *t)) {
                addConditions(n.Children, j->JoinConditions(), section, nested);
                // Without it a join whose conditions were all deleted could never be linked again.
                addNew(n.Children, "new condition", section, false);
            }
            items.push_back(std::move(n));
        }
        addNew(items, "new table", section, false);
        break;
    case qsDataFields:
        for (int i = 0; i < model.SQLFields().Count(); ++i) {
            TatSqlField* f = model.SQLFields()[i];
            // Fields hidden from the user are never listed, nested or not.
            if (f->Options().Contains(foHiddenFromUser) || (nested && !f->Active()))
                continue;
            items.push_back(line(f->DisplayLabel(), nkField, section, f, -1, f->Active(), nested));
        }
        addNew(items, "new field", section, false);
        break;
    case qsFilterConditions:
        addConditions(items, model.Conditions(), section, nested);
        addNew(items, "new condition", section, false);
        break;
    case qsGroupingFields:
        for (int i = 0; i < model.GroupFields().Count(); ++i) {
            TatSQLGroupField* g = model.GroupFields()[i];
            if (nested && !g->Active())
                continue;
            items.push_back(line(g->FieldAlias(), nkGroupField, section, g, -1, g->Active(), nested));
            // Under automatic grouping each group line and the section carry a hint, and no "new
            // group field" line is offered.
            if (s_.AutoGrouping)
                items.back().Hint = AutoGroupingItemHint();
        }
        if (s_.AutoGrouping)
            sec.Hint = AutoGroupingHint();
        else
            addNew(items, "new group field", section, false);
        break;
    case qsOrderingFields:
        for (int i = 0; i < model.OrderFields().Count(); ++i) {
            TatSQLOrderField* o = model.OrderFields()[i];
            if (nested && !o->Active())
                continue;
            items.push_back(line(o->FieldAlias(), nkOrderField, section, o, -1, o->Active(), nested));
        }
        addNew(items, "new order field", section, false);
        break;
    case qsParameterEditors:
        if (def)
            for (int i = 0; i < def->ParamDefs().Count(); ++i) {
                TatParamDef* p = def->ParamDefs()[i];
                TQueryTreeNode n = line(p->Caption(), nkParamDef, section, p, -1, p->Active(), false);
                // A query-list parameter embeds its query as a nested subtree titled with the
                // parameter's caption; choose and check lists list items from index 1, so item 0
                // is never shown.
                if (p->ParamType() == ptQueryList) {
                    if (TatMetaSQL* query = p->MetaSql())
                        buildModel(n.Children, nullptr, *query, p->Caption(), true);
                } else if (p->ParamType() == ptChooseList || p->ParamType() == ptCheckList) {
                    for (int c = 1; c < p->ListItems().Count(); ++c) {
                        TatParamListItem* item = p->ListItems()[c];
                        TQueryTreeNode choice = line(item->Text(), nkChoice, section, item, 7, true, false);
                        for (int v = 0; v < item->ParamValues().Count(); ++v) {
                            TatParamValue* value = item->ParamValues()[v];
                            choice.Children.push_back(
                                line(value->Text(), nkAssignment, section, value, 8, true, false));
                        }
                        // New assignment and new item lines use always=true, so they appear
                        // whatever the section's options say.
                        addNew(choice.Children, "new parameter assignment", section, true);
                        n.Children.push_back(std::move(choice));
                    }
                    addNew(n.Children, p->ParamType() == ptChooseList ? "new choose item" : "new check item",
                           section, true);
                }
                items.push_back(std::move(n));
            }
        addNew(items, "new editor", section, false);
        break;
    case qsNone:
        break;
    }
    // An empty nested section is dropped. A top-level section is kept even when empty, and gets
    // StateIndex 10 only when it has lines, otherwise keeping the 4 from its fixed index 3.
    if (nested && items.empty())
        return;
    if (!nested && !items.empty())
        sec.StateIndex = 10;
    out.push_back(std::move(sec));
}

void TatQueryTreeBuilder::buildModel(std::vector<TQueryTreeNode>& out, TatMetaSqlDef* def, TatMetaSQL& model,
                                     const QString& title, bool nested) const {
    std::vector<TQueryTreeNode>* target = &out;
    // The title line appears only with a non-empty title and ShowQueryTitle on, and the sections
    // then hang under it instead of at the top.
    if (!title.isEmpty() && s_.ShowQueryTitle) {
        out.push_back(line(title, nkTitle, qsNone, def, 2, true, nested));
        target = &out.back().Children;
    }
    addSection(*target, def, model, qsSourceTables, nested);
    addSection(*target, def, model, qsDataFields, nested);
    addSection(*target, def, model, qsFilterConditions, nested);
    addSection(*target, def, model, qsGroupingFields, nested);
    addSection(*target, def, model, qsOrderingFields, nested);
    // Parameter editors are listed only at top level, so an embedded query shows none.
    if (!nested)
        addSection(*target, def, model, qsParameterEditors, nested);
}

namespace {

// Lines of items the statement leaves out are drawn as undefined, and say why.
void markLeftOut(std::vector<TQueryTreeNode>& nodes, const QHash<const void*, const TatLeftOutItem*>& items) {
    for (TQueryTreeNode& n : nodes) {
        // Lines are matched by their data address; children are always searched too, whether or
        // not the parent matched.
        if (const TatLeftOutItem* item = n.IsItem() ? items.value(n.Data) : nullptr) {
            // An unfinished line shows its undefined words already; one without a value says it is ignored.
            if (item->NoValue || !n.Text.contains(TatQueryTreeBuilder::UndefinedMarkup())) {
                // The note follows a priority: no value, then not joined, then undefined.
                const QString note = item->NoValue  ? QStringLiteral("(no value: ignored)")
                                     : item->Blocks ? QStringLiteral("(not joined)")
                                                    : QStringLiteral("(undefined)");
                n.Text += QStringLiteral(" <FONT color=\"#FF0000\"><B>%1</B></FONT>").arg(note);
            }
            n.Hint = QStringLiteral("Left out of the query: %1.").arg(item->Why);
            n.LeftOut = true;
        }
        markLeftOut(n.Children, items);
    }
}

} // namespace

std::vector<TQueryTreeNode> TatQueryTreeBuilder::Build(TatMetaSqlDef& def) const {
    std::vector<TQueryTreeNode> out;
    // The definition's MetaSql is dereferenced directly, so it must return a model.
    TatMetaSQL& model = *def.MetaSql();
    buildModel(out, &def, model, def.Title(), false);
    const std::vector<TatLeftOutItem> leftOut = LeftOutItems(model);
    if (!leftOut.empty()) {
        QHash<const void*, const TatLeftOutItem*> byItem;
        for (const TatLeftOutItem& item : leftOut)
            byItem.insert(dynamic_cast<const void*>(item.Item), &item);
        markLeftOut(out, byItem);
    }
    return out;
}

// Lists field titles grouped per table in table order, stopping at the context table so that only
// tables before it are offered. Headers appear when there are more than two tables with a context,
// or more than one without. For example, tables O (Orders) and C (Customers) with no context give
// "O (Orders)", then "#sm#Date", and so on; each table's titles are sorted ignoring case.
QStringList TatQueryTreeBuilder::fieldTitlesByTable(TatMetaSQL& model, const TatSqlTable* context) const {
    QStringList out;
    const TatSQLTables& tables = model.SQLTables();
    const int count = tables.Count();
    const bool headers = context ? count > 2 : count > 1;
    for (int i = 0; i < count; ++i) {
        const TatSqlTable* t = tables[i];
        if (context && t == context)
            break;
        QStringList titles;
        for (int j = 0; j < model.SQLFields().Count(); ++j) {
            const TatSqlField* f = model.SQLFields()[j];
            if (f->TableAlias().compare(t->TableAlias(), Qt::CaseInsensitive) == 0)
                titles << f->DisplayLabel();
        }
        titles.sort(Qt::CaseInsensitive);
        if (headers) {
            out << QStringLiteral("%1 (%2)").arg(t->TableAlias(), t->TableName());
            for (QString& title : titles)
                title.prepend(QStringLiteral("#sm#"));
        }
        out << titles;
    }
    return out;
}

// Returns the menu entries for an anchor code; codes with no menu give an empty list.
QStringList TatQueryTreeBuilder::ChoiceValues(
    const QString& code, const TQueryTreeNode& node, const TQueryTreeNode* parent, TatMetaSQL& model,
    const QStringList& tableNames, const std::function<QStringList(const QString&)>& fieldNames) const {
    auto list = [](std::initializer_list<const char*> words) {
        QStringList out;
        for (const char* w : words)
            out << QString::fromLatin1(w);
        return out;
    };
    const TatSqlTable* contextTable =
        parent && parent->Kind == nkTable ? static_cast<const TatSqlTable*>(parent->Data) : nullptr;
    if (code == QLatin1String("NEW")) {
        // A new line under a table or a condition group is a new join or sub-condition, so it gets
        // the condition menu even in Source tables.
        const bool underCondition =
            parent &&
            ((parent->Kind == nkCondition &&
              static_cast<const TatSQLCondition*>(parent->Data)->ConditionType() == ctSubConditions) ||
             parent->Kind == nkTable);
        if (node.Section == qsSourceTables && !underCondition)
            return list({"Single table", "Table linked to another"});
        if (node.Section == qsDataFields)
            return list({"Single field", "Field calculated by an expression"});
        if (node.Section == qsFilterConditions || underCondition)
            return list({"Compare a field to another field", "Compare a field to a parametric value",
                         "Compare a field to a specific value", "Custom expression (SQL syntax)",
                         "Nested conditions ..."});
        return {};
    }
    if (code == QLatin1String("CNT")) {
        const auto* c = node.Kind == nkCondition ? static_cast<const TatSQLCondition*>(node.Data) : nullptr;
        // Only the first condition in its list is offered "When" or "When not"; any other node
        // gets the And/Or variants.
        if (c && c->Index() == 0)
            return list({"When", "When not"});
        return list({"And", "And not", "Or", "Or not"});
    }
    if (code == QLatin1String("CFLD")) {
        const auto* c = node.Kind == nkCondition ? static_cast<const TatSQLCondition*>(node.Data) : nullptr;
        // A join condition offers only the fields of the joined table, found by matching the
        // join's foreign alias.
        if (const TatSQLJoin* j = c ? c->GetJoin() : nullptr) {
            QStringList out;
            for (int i = 0; i < model.SQLFields().Count(); ++i) {
                const TatSqlField* f = model.SQLFields()[i];
                if (f->TableAlias().compare(j->ForeignTableAlias(), Qt::CaseInsensitive) == 0)
                    out << f->DisplayLabel();
            }
            return out;
        }
        return fieldTitlesByTable(model, contextTable);
    }
    if (code == QLatin1String("CFL2") || code == QLatin1String("FLD"))
        return fieldTitlesByTable(model, contextTable);
    if (code == QLatin1String("COPR"))
        return list({"equal", "different", "greater than", "less than", "greater or equal", "less or equal",
                     "like", "starting with", "ending with", "containning"});
    if (code == QLatin1String("CLOG"))
        return list({"True", "False"});
    if (code == QLatin1String("TNAM")) {
        QStringList out;
        // The database's own spelling: the name chosen here is the name the SQL uses.
        for (const QString& name : tableNames)
            out << name;
        out.sort(Qt::CaseInsensitive);
        return out;
    }
    if (code == QLatin1String("JOIN"))
        return list({"after", "before", "with"});
    if (code == QLatin1String("FKND"))
        return list({"Bring (bring individual field value from database table)",
                     "Count (count field value occurencies on a group of records)",
                     "Sum of (compute the sum os field value on a group of records)",
                     "Maximum of (evaluate the maximum field value on a group of records)",
                     "Minimum of (evaluate the minum field value on a group of record)",
                     "Average of (evaluate the field value average on a group of records)"});
    if (code == QLatin1String("FTAL")) {
        QStringList out;
        for (int i = 0; i < model.SQLTables().Count(); ++i) {
            const TatSqlTable* t = model.SQLTables()[i];
            out << QStringLiteral("%1 as %2").arg(t->TableName(), t->TableAlias());
        }
        return out;
    }
    if (code == QLatin1String("FNAM")) {
        const auto* f = node.Kind == nkField ? static_cast<const TatSqlField*>(node.Data) : nullptr;
        // The field's table is found by its alias; without it, or without a fieldNames callback,
        // there are no entries.
        const TatSqlTable* t = f && !f->TableAlias().isEmpty() ? model.FindTable(f->TableAlias()) : nullptr;
        if (!t || !fieldNames)
            return {};
        QString name = t->TableName();
        // The table name is replaced by the spelling from tableNames, ignoring case, before asking
        // for its fields; if several match, the last one wins.
        for (const QString& cached : tableNames)
            if (cached.compare(name, Qt::CaseInsensitive) == 0)
                name = cached;
        QStringList out;
        for (const QString& n : fieldNames(name))
            out << n;
        out.sort(Qt::CaseInsensitive);
        return out;
    }
    if (code == QLatin1String("SORT"))
        return list({"ascending", "descending"});
    if (code == QLatin1String("PNAM")) {
        QStringList out;
        for (int i = 0; i < model.Params().Count(); ++i)
            out << Pretty(model.Params()[i]->Name());
        return out;
    }
    if (code == QLatin1String("PKND"))
        return ParamTypeWords().mid(1);
    if (code == QLatin1String("CTYP"))
        return list({"parameter", "field", "value"});
    return {};
}

// For each join that has a foreign alias but no primary alias, infers the primary alias from field
// comparisons, searching groups recursively, that tie a field of the foreign table to another
// table's field. For example, with foreign "C" and the condition C.Id = O.CustId, the primary
// alias becomes "O". Conditions whose fields do not resolve or do not touch the foreign table are
// skipped. Two different other tables raise an Exception. Returns true when any join was given an
// alias.
bool CompleteJoinLinks(TatMetaSQL& model) {
    bool changed = false;
    for (int i = 0; i < model.TableJoins().Count(); ++i) {
        TatSQLJoin* join = model.TableJoins()[i];
        if (join->ForeignTableAlias().isEmpty() || !join->PrimaryTableAlias().isEmpty())
            continue;
        const QString foreign = join->ForeignTableAlias();
        QString linked;
        std::function<void(const TatSQLConditions&)> walk = [&](const TatSQLConditions& list) {
            for (int c = 0; c < list.Count(); ++c) {
                const TatSQLCondition* cond = list[c];
                if (cond->ConditionType() == ctSubConditions) {
                    walk(cond->SubConditions());
                    continue;
                }
                if (cond->ConditionType() != ctFieldCompare)
                    continue;
                const TatSqlField* a = model.SQLFields().FindByAlias(cond->FieldAlias());
                const TatSqlField* b = model.SQLFields().FindByAlias(cond->Value().toString());
                if (!a || !b)
                    continue;
                QString other;
                if (a->TableAlias().compare(foreign, Qt::CaseInsensitive) == 0)
                    other = b->TableAlias();
                else if (b->TableAlias().compare(foreign, Qt::CaseInsensitive) == 0)
                    other = a->TableAlias();
                else
                    continue;
                if (linked.isEmpty())
                    linked = other;
                else if (linked.compare(other, Qt::CaseInsensitive) != 0)
                    throw Exception(
                        QStringLiteral(
                            "Capability not supported on join conditions linking table \"%1\" to \"%2\"")
                            .arg(foreign, other));
            }
        };
        walk(join->JoinConditions());
        // A join with no usable comparison keeps its empty primary alias and does not count as a
        // change.
        if (!linked.isEmpty()) {
            join->SetPrimaryTableAlias(linked);
            changed = true;
        }
    }
    return changed;
}
