/*
 * Checks whether parts of a visual query definition are still incomplete, and applies the tree's
 * anchor edits and new-item picks to the query model. FindUndefined walks either a whole section
 * list or a single item, and returns the first object that still lacks a required value; it uses
 * one helper for each kind of object. ParamChanged reads the anchor code in href and sends the
 * decoded value to the setter for that kind of item. NewItem is blocked while its context still
 * holds an undefined item; otherwise it appends a blank item. The optional callbacks
 * GetFieldNames, SaveParamEditors and RecreateParamEditors are each tested before they are called.
 */
#include "builder/TatQueryTreeEdit.h"

#include "builder/TatParamDefs.h"
#include "markup/MarkupText.h"
#include "platform/Exception.h"
#include "platform/Prompts.h"
#include "platform/TStrings.h"
#include "querymodel/TatValueText.h"

namespace {

// Only these three compare kinds need a field, an operator and a value. Sub-conditions and custom
// expressions have their own rules below, and any other kind is never undefined.
bool isQueryCondition(TatConditionType t) {
    return t == ctValueCompare || t == ctFieldCompare || t == ctParamCompare;
}

// Declared ahead because this function and undefinedCondition call each other when walking nested
// sub-condition lists.
void* firstUndefined(TatSQLConditions& list);

// Returns the first incomplete condition, searching depth first, and never the group that holds
// it. For example, a group whose second child has an empty operator returns that child.
void* undefinedCondition(TatSQLCondition& c) {
    if (c.ConditionType() == ctSubConditions)
        return firstUndefined(c.SubConditions());
    if (c.ConditionType() == ctCustomExpr)
        return c.Expression().isEmpty() ? &c : nullptr;
    // A compare condition is incomplete when its field alias, its operator or its value text is
    // empty.
    if (isQueryCondition(c.ConditionType()) &&
        (c.FieldAlias().isEmpty() || c.Operator().isEmpty() || c.Value().toString().isEmpty()))
        return &c;
    return nullptr;
}

void* firstUndefined(TatSQLConditions& list) {
    for (int i = 0; i < list.Count(); ++i)
        if (void* u = undefinedCondition(*list[i]))
            return u;
    return nullptr;
}

// A table with both a name and an alias is then checked through its join, when it is the foreign
// side of one. An unfinished join condition is therefore found through the table line.
void* undefinedTable(TatSqlTable& t) {
    if (t.TableName().isEmpty() || t.TableAlias().isEmpty())
        return &t;
    TatMetaSQL* m = t.MetaSQL();
    if (TatSQLJoin* j = m ? JoinOfTable(*m, t) : nullptr)
        return firstUndefined(j->JoinConditions());
    return nullptr;
}

// Every field needs an alias and a display label. A custom-expression field also needs an
// expression that is not blank after trimming.
void* undefinedField(TatSqlField& f) {
    const bool unfinished =
        f.FieldAlias().isEmpty() ||
        (f.ExpressionType() == etCustomExpr && f.CustomExpression().trimmed().isEmpty()) ||
        f.DisplayLabel().isEmpty();
    return unfinished ? &f : nullptr;
}

// The choice at index 0 may have empty text, but from index 1 on the text is required. Each
// assignment needs both a name and a value. The pointer returned is either the item itself or the
// first incomplete assignment.
void* undefinedChoice(TatParamListItem& item, int index) {
    if (index >= 1 && item.Text().isEmpty())
        return &item;
    for (int i = 0; i < item.ParamValues().Count(); ++i) {
        TatParamValue* v = item.ParamValues()[i];
        if (v->Name().isEmpty() || v->Value().isEmpty())
            return v;
    }
    return nullptr;
}

// Every editor needs a caption. After that the rule depends on the type: free edit and distinct
// list need a name; query list also needs a meta SQL; choose and check lists need each of their
// choices complete. ptUnknown needs only the caption.
void* undefinedParamDef(TatParamDef& p) {
    if (p.Caption().isEmpty())
        return &p;
    switch (p.ParamType()) {
    case ptFreeEdit:
    case ptDistinctList:
        return p.Name().isEmpty() ? &p : nullptr;
    case ptQueryList:
        return p.Name().isEmpty() || !p.HasMetaSql() ? &p : nullptr;
    case ptChooseList:
    case ptCheckList:
        for (int i = 0; i < p.ListItems().Count(); ++i)
            if (void* u = undefinedChoice(*p.ListItems()[i], i))
                return u;
        return nullptr;
    case ptUnknown:
        break;
    }
    return nullptr;
}

// Grouping and ordering fields only need an alias. One template serves both list types.
template <class Fields> void* undefinedBaseFields(Fields& list) {
    for (int i = 0; i < list.Count(); ++i)
        if (list[i]->FieldAlias().isEmpty())
            return list[i];
    return nullptr;
}

// A parameter name made from a field alias that the model does not use yet.
QString freeParamName(TatMetaSQL& m, const QString& alias) {
    // Tries the alias itself first, then the alias with 1, 2 and so on appended. For example, with
    // "City" and "City1" already taken, it returns "City2".
    if (!m.Params().FindParam(alias))
        return alias;
    for (int n = 1;; ++n)
        if (!m.Params().FindParam(alias + QString::number(n)))
            return alias + QString::number(n);
}

// Maps a display label shown in the tree back to its field alias. A label that matches no field
// gives an empty string.
QString fieldAliasByTitle(TatMetaSQL& m, const QString& title) {
    const TatSqlField* f = m.SQLFields().FindByDisplayLabel(title);
    return f ? f->FieldAlias() : QString();
}

} // namespace

// ParamChanged passes every new value through here. It also passes the old value where a rename
// compares against it.
QString AnchorValue(const QString& markup) {
    // Only the exact placeholder means empty: a value may well contain the word.
    if (markup == TatQueryTreeBuilder::UndefinedMarkup() || markup == QLatin1String("undefined"))
        return {};
    return DecodeMarkupText(markup);
}

// Compares aliases without regard to case, and the first matching join wins. A table that is the
// foreign side of no join gives null.
TatSQLJoin* JoinOfTable(TatMetaSQL& model, const TatSqlTable& table) {
    const QString alias = table.TableAlias();
    for (int i = 0; i < model.TableJoins().Count(); ++i)
        if (model.TableJoins()[i]->ForeignTableAlias().compare(alias, Qt::CaseInsensitive) == 0)
            return model.TableJoins()[i];
    return nullptr;
}

// Null data and the new-item marker have nothing to check. A section scans its whole list in order
// and returns the first incomplete member. Title, new-item and nested lines never block.
void* FindUndefined(const TQueryObjectRef& ref) {
    if (!ref.Data || ref.Data == TQueryTreeNode::NewItemMarker())
        return nullptr;
    switch (ref.Kind) {
    case nkSection:
        switch (ref.Section) {
        case qsSourceTables: {
            auto& list = *static_cast<TatSQLTables*>(ref.Data);
            for (int i = 0; i < list.Count(); ++i)
                if (void* u = undefinedTable(*list[i]))
                    return u;
            return nullptr;
        }
        case qsDataFields: {
            auto& list = *static_cast<TatSQLFields*>(ref.Data);
            for (int i = 0; i < list.Count(); ++i)
                if (void* u = undefinedField(*list[i]))
                    return u;
            return nullptr;
        }
        case qsFilterConditions:
            return firstUndefined(*static_cast<TatSQLConditions*>(ref.Data));
        case qsGroupingFields:
            return undefinedBaseFields(*static_cast<TatSQLGroupFields*>(ref.Data));
        case qsOrderingFields:
            return undefinedBaseFields(*static_cast<TatSQLOrderFields*>(ref.Data));
        case qsParameterEditors: {
            auto& list = *static_cast<TatParamDefs*>(ref.Data);
            for (int i = 0; i < list.Count(); ++i)
                if (void* u = undefinedParamDef(*list[i]))
                    return u;
            return nullptr;
        }
        case qsNone:
            return nullptr;
        }
        return nullptr;
    case nkTable:
        return undefinedTable(*static_cast<TatSqlTable*>(ref.Data));
    case nkField:
        return undefinedField(*static_cast<TatSqlField*>(ref.Data));
    case nkGroupField:
    case nkOrderField:
        // Grouping and ordering fields are read through their shared base type, because only the
        // alias matters here.
        return static_cast<TatSqlBaseField*>(ref.Data)->FieldAlias().isEmpty() ? ref.Data : nullptr;
    case nkCondition:
        return undefinedCondition(*static_cast<TatSQLCondition*>(ref.Data));
    case nkParamDef:
        return undefinedParamDef(*static_cast<TatParamDef*>(ref.Data));
    case nkChoice: {
        auto* item = static_cast<TatParamListItem*>(ref.Data);
        // The item's own index decides whether empty text is allowed, so the result matches the
        // check made when the whole editor is scanned.
        return undefinedChoice(*item, item->Index());
    }
    case nkAssignment: {
        auto* v = static_cast<TatParamValue*>(ref.Data);
        return v->Name().isEmpty() || v->Value().isEmpty() ? v : nullptr;
    }
    case nkTitle:
    case nkNew:
    case nkNested:
        break;
    }
    return nullptr;
}

// Resolves the model that owns the item, which may be a nested query's model. Other kinds, and
// items without an owning model, fall back to the definition's main model.
TatMetaSQL& TatQueryTreeEditor::ModelOf(const TQueryObjectRef& item) const {
    TatMetaSQL* m = nullptr;
    if (item.Data && item.Data != TQueryTreeNode::NewItemMarker()) {
        switch (item.Kind) {
        case nkTable:
            m = static_cast<TatSqlTable*>(item.Data)->MetaSQL();
            break;
        case nkField:
        case nkGroupField:
        case nkOrderField:
            m = static_cast<TatSqlBaseField*>(item.Data)->MetaSQL();
            break;
        case nkCondition:
            m = static_cast<TatSQLCondition*>(item.Data)->MetaSQL();
            break;
        default:
            break;
        }
    }
    return m ? *m : *def_.MetaSql();
}

// Each branch needs the item kind it casts to, so a code that arrives on the wrong kind ends in
// the final else. The edited object is returned. NEW returns whatever NewItem returns, and TIT
// returns null. refused is cleared first, and only NewItem can set it.
void* TatQueryTreeEditor::ParamChanged(const TQueryObjectRef& item, const TQueryObjectRef& context,
                                       const QString& href, const QString& oldValue, const QString& newValue,
                                       bool* refused) {
    if (refused)
        *refused = false;
    const QString V = AnchorValue(newValue);
    const QString& H = href;
    if (H == QLatin1String("NEW"))
        return NewItem(context, V, refused);
    if (H == QLatin1String("TIT")) {
        def_.SetTitle(V);
        return nullptr;
    }
    // Every code except NEW and TIT needs a real item to act on.
    void* data = item.Data;
    if (!data || data == TQueryTreeNode::NewItemMarker())
        return nullptr;
    TatMetaSQL& m = ModelOf(item);
    auto* cond = item.Kind == nkCondition ? static_cast<TatSQLCondition*>(data) : nullptr;
    auto* field = item.Kind == nkField ? static_cast<TatSqlField*>(data) : nullptr;
    auto* table = item.Kind == nkTable ? static_cast<TatSqlTable*>(data) : nullptr;

    if (table && H == QLatin1String("TNAM")) {
        tableNameChanged(*table, m, V, AnchorValue(oldValue));
    } else if (table && H == QLatin1String("TALI")) {
        tableAliasChanged(*table, m, V);
    } else if (table && H == QLatin1String("JOIN")) {
        // The join is looked up in the table's own model. "after" gives a left join, "before"
        // gives a right join, and any other word gives an inner join.
        if (TatSQLJoin* j = JoinOfTable(m, *table))
            j->SetLinkType(V == QLatin1String("after")    ? altLeftJoin
                           : V == QLatin1String("before") ? altRightJoin
                                                          : altInnerJoin);
    } else if (cond && H == QLatin1String("CFLD")) {
        conditionFieldChanged(*cond, m, V);
    } else if (cond && H == QLatin1String("CFL2")) {
        // For a field compare, the second field is stored as the value: the alias of the field
        // whose label was picked.
        cond->SetValue(fieldAliasByTitle(m, V));
    } else if (cond && H == QLatin1String("COPR")) {
        // The tree shows operator words, so each known symbol is turned into its word and
        // compared. When no word matches, the operator is left as it was.
        for (const char* op : {"=", "<>", ">", "<", ">=", "<=", "LIKE", "STARTS", "ENDS", "CONTAINS"})
            if (TatQueryTreeBuilder::OperatorWord(QString::fromLatin1(op)) == V)
                cond->SetOperator(QString::fromLatin1(op));
    } else if (field && H == QLatin1String("FNAM")) {
        fieldNameChanged(*field, V, AnchorValue(oldValue));
    } else if (field && H == QLatin1String("FALI")) {
        field->RenameAlias(V);
    } else if (field && H == QLatin1String("FDSP")) {
        field->SetDisplayLabel(V);
    } else if (field && H == QLatin1String("FTAL")) {
        // "Orders as o" stores "o", the text after " as ". A plain "o" is stored whole.
        const int at = V.indexOf(QLatin1String(" as "));
        field->SetTableAlias(at >= 0 ? V.mid(at + 4) : V);
    } else if (field && H == QLatin1String("FKND")) {
        // Starts from the current function, so a word that names no known function leaves it
        // unchanged. The words are tested in this order, and the first one found wins.
        TatSQLGroupFunction g = field->GroupFunction();
        if (V.contains(QLatin1String("Bring")))
            g = agfNone;
        else if (V.contains(QLatin1String("Count")))
            g = agfCount;
        else if (V.contains(QLatin1String("Sum")))
            g = agfSum;
        else if (V.contains(QLatin1String("Maximum")))
            g = agfMax;
        else if (V.contains(QLatin1String("Minimum")))
            g = agfMin;
        else if (V.contains(QLatin1String("Average")))
            g = agfAvg;
        field->SetGroupFunction(g);
    } else if (field && H == QLatin1String("FEXP")) {
        field->SetFieldExpression(DecodeMarkupText(V));
    } else if (cond && H == QLatin1String("CEXP")) {
        cond->SetExpression(DecodeMarkupText(V));
    } else if (cond && H == QLatin1String("CVAL")) {
        // Read as the field's type where it is typed: refused with a message when it is not one.
        const TatSqlField* f = m.SQLFields().FindByAlias(cond->FieldAlias());
        // When the alias matches no field, the text is read with ftUnknown.
        cond->SetValue(atValueText::ReadTypedValue(DecodeMarkupText(V), f ? f->DataType() : ftUnknown));
    } else if (cond && H == QLatin1String("CPAR")) {
        cond->SetValue(V);
    } else if (cond && H == QLatin1String("CLOG")) {
        // Any word other than "True", in any case, makes the condition always false.
        cond->SetConditionType(V.compare(QLatin1String("True"), Qt::CaseInsensitive) == 0 ? ctTrueExpr
                                                                                          : ctFalseExpr);
    } else if (cond && H == QLatin1String("CTYP")) {
        // The value is cleared whenever the compare kind is picked. A value, a field alias and a
        // parameter name are not interchangeable. An unknown word keeps the type but still clears
        // the value.
        if (V == QLatin1String("parameter"))
            cond->SetConditionType(ctParamCompare);
        else if (V == QLatin1String("field"))
            cond->SetConditionType(ctFieldCompare);
        else if (V == QLatin1String("value"))
            cond->SetConditionType(ctValueCompare);
        cond->SetValue(QString());
    } else if (H == QLatin1String("SORT") && item.Kind == nkOrderField) {
        // Any word other than "ascending" sorts descending.
        static_cast<TatSQLOrderField*>(data)->SetSortType(V == QLatin1String("ascending") ? ortAscending
                                                                                          : ortDescending);
    } else if (H == QLatin1String("FLD") && (item.Kind == nkOrderField || item.Kind == nkGroupField)) {
        // A label that matches no field leaves the alias unchanged.
        if (const TatSqlField* f = m.SQLFields().FindByDisplayLabel(V))
            static_cast<TatSqlBaseField*>(data)->SetFieldAlias(f->FieldAlias());
    } else if (cond && H == QLatin1String("CNT")) {
        connectorChanged(*cond, V);
    } else if (H == QLatin1String("PNAM") && item.Kind == nkParamDef) {
        auto* p = static_cast<TatParamDef*>(data);
        // A caption set on its own, non-empty and different from the name, is kept, and only the
        // name changes. Otherwise the caption follows the name, and the editors are rebuilt to
        // show it. For example, name "X" with caption "X" renamed to "Y" sets both to "Y".
        if (!p->Caption().isEmpty() && p->Caption() != p->Name()) {
            p->SetName(V);
        } else {
            p->SetName(V);
            p->SetCaption(V);
            if (RecreateParamEditors)
                RecreateParamEditors();
        }
    } else if (H == QLatin1String("PNAM") && item.Kind == nkAssignment) {
        static_cast<TatParamValue*>(data)->SetName(V);
    } else if (H == QLatin1String("PVAL") && item.Kind == nkAssignment) {
        static_cast<TatParamValue*>(data)->SetValue(V);
    } else if (H == QLatin1String("ITEM") && item.Kind == nkChoice) {
        static_cast<TatParamListItem*>(data)->SetText(V);
        // The editors are rebuilt so that the new choice text is shown.
        if (RecreateParamEditors)
            RecreateParamEditors();
    } else if (H == QLatin1String("PKND") && item.Kind == nkParamDef) {
        auto* p = static_cast<TatParamDef*>(data);
        // The current editors are saved before the type changes, then rebuilt for the new type.
        if (SaveParamEditors)
            SaveParamEditors();
        // The word's position in ParamTypeWords is used as the type. Position 0, or a word not in
        // the list (-1), leaves the type unchanged.
        const int kind = ParamTypeWords().indexOf(V);
        if (kind > 0)
            p->SetParamType(static_cast<TatParamType>(kind));
        if (RecreateParamEditors)
            RecreateParamEditors();
    } else if (H == QLatin1String("PCAP") && item.Kind == nkParamDef) {
        static_cast<TatParamDef*>(data)->SetCaption(V);
        if (RecreateParamEditors)
            RecreateParamEditors();
    } else {
        // An unknown code, or a code on the wrong kind of item, changes nothing and returns null.
        return nullptr;
    }
    return data;
}

// The alias follows the new name when it was empty or still matched the old or new name, ignoring
// case. For example, "Customer" aliased "customer" renamed to "Orders" also renames the alias, but
// an alias "c" stays. Columns are added only after a real rename, and only when no standard field
// already uses this alias.
void TatQueryTreeEditor::tableNameChanged(TatSqlTable& t, TatMetaSQL& m, const QString& v, const QString& o) {
    t.SetTableName(v);
    const QString alias = t.TableAlias();
    if (alias.isEmpty() || alias.compare(v, Qt::CaseInsensitive) == 0 ||
        alias.compare(o, Qt::CaseInsensitive) == 0)
        t.RenameAlias(v);
    // Read again because RenameAlias above may have changed the alias.
    const QString tableAlias = t.TableAlias();
    if (v.compare(o, Qt::CaseInsensitive) == 0 || tableAlias.isEmpty() || !GetFieldNames)
        return;
    for (int i = 0; i < m.SQLFields().Count(); ++i) {
        const TatSqlField* f = m.SQLFields()[i];
        if (f->ExpressionType() == etStandard &&
            f->TableAlias().compare(tableAlias, Qt::CaseInsensitive) == 0)
            return;
    }
    AddTableFields(t, m);
}

// Asks GetFieldNames for the table's columns. It appends each column that has no standard field
// with the same alias and name yet, ignoring case. Each list object, when valid, carries the
// column's data type as an integer. New fields start inactive.
void TatQueryTreeEditor::AddTableFields(TatSqlTable& t, TatMetaSQL& m) {
    const QString tableAlias = t.TableAlias();
    if (tableAlias.isEmpty() || !GetFieldNames)
        return;
    auto present = [&](const QString& name) {
        for (int i = 0; i < m.SQLFields().Count(); ++i) {
            const TatSqlField* f = m.SQLFields()[i];
            if (f->ExpressionType() == etStandard &&
                f->TableAlias().compare(tableAlias, Qt::CaseInsensitive) == 0 &&
                f->FieldName().compare(name, Qt::CaseInsensitive) == 0)
                return true;
        }
        return false;
    };
    TStrings names;
    GetFieldNames(t.TableName(), names);
    for (int i = 0; i < names.Count(); ++i) {
        if (present(names[i]))
            continue;
        TatSqlField* f = m.SQLFields().Add();
        f->SetTableAlias(tableAlias);
        f->SetFieldName(names[i]);
        // The alias keeps the database's spelling: it names the grid's and the export's column.
        f->SetUniqueAlias(names[i]);
        if (names.Objects(i).isValid())
            f->SetDataType(static_cast<TFieldType>(names.Objects(i).toInt()));
        // Uses the alias that SetUniqueAlias settled on, which can differ from the column name.
        f->SetDisplayLabel(f->FieldAlias());
        f->SetActive(false);
    }
}

// With qualified, auto-updated aliases, fields prefixed by the old alias and separator get the new
// prefix. For example, with separator "_", renaming "c" to "cu" turns "c_Name" into "cu_Name". The
// matching fields are collected before any is renamed, so each choice is made from the aliases as
// they were.
void TatQueryTreeEditor::tableAliasChanged(TatSqlTable& t, TatMetaSQL& m, const QString& v) {
    if (s_.QualifiedFieldAliases && s_.AutoUpdateFieldAliases) {
        const QString prefix = t.TableAlias() + s_.FieldAliasSeparator;
        std::vector<TatSqlField*> followers;
        for (int i = 0; i < m.SQLFields().Count(); ++i)
            if (m.SQLFields()[i]->FieldAlias().startsWith(prefix))
                followers.push_back(m.SQLFields()[i]);
        for (TatSqlField* f : followers)
            f->RenameAlias(v + s_.FieldAliasSeparator + f->FieldAlias().mid(prefix.size()));
    }
    // The table is renamed after its fields, because the prefix above was built from the old
    // alias.
    t.RenameAlias(v);
}

// The data type is taken only from a column whose name matches exactly, case included, and that
// carries a type. The alias then follows the name by the same rule as a table rename.
void TatQueryTreeEditor::fieldNameChanged(TatSqlField& f, const QString& v, const QString& o) {
    f.SetFieldName(v);
    if (TatSqlTable* t = f.GetTable(); t && GetFieldNames) {
        TStrings names;
        GetFieldNames(t->TableName(), names);
        for (int i = 0; i < names.Count(); ++i)
            if (names[i] == v && names.Objects(i).isValid())
                f.SetDataType(static_cast<TFieldType>(names.Objects(i).toInt()));
    }
    const QString alias = f.FieldAlias();
    if (alias.isEmpty() || alias.compare(v, Qt::CaseInsensitive) == 0 ||
        alias.compare(o, Qt::CaseInsensitive) == 0)
        f.RenameAlias(v);
}

// A parametric condition with no value yet gets a parameter named after the field alias and made
// unique. For example, "City" becomes "City1" when "City" is taken.
void TatQueryTreeEditor::conditionFieldChanged(TatSQLCondition& c, TatMetaSQL& m, const QString& v) {
    const QString alias = fieldAliasByTitle(m, v);
    c.SetFieldAlias(alias);
    if (c.ConditionType() == ctParamCompare && c.Value().toString().isEmpty() && !alias.isEmpty())
        c.SetValue(freeParamName(m, alias));
}

// A word containing "And" or "Or" sets the operator shared by the whole list. "And" is tested
// first, so "And not" gives lgAnd. Any other word keeps the current operator. Only "When not",
// "And not" and "Or not" negate this one condition.
void TatQueryTreeEditor::connectorChanged(TatSQLCondition& c, const QString& v) {
    TatSQLConditions* list = c.Conditions();
    if (!list)
        return;
    TatLogicalOper oper = list->EffectiveOper();
    if (v.contains(QLatin1String("And")))
        oper = lgAnd;
    else if (v.contains(QLatin1String("Or")))
        oper = lgOr;
    // Changing the operator of three or more conditions asks first. Declining leaves both the
    // operator and the negation unchanged.
    if (oper != list->EffectiveOper() && list->Count() >= 3 &&
        !prompts_.Confirm(QStringLiteral("Confirm to change logical conector of the grouped conditions?"),
                          IPrompts::TConfirmButtons::YesNo))
        return;
    list->SetLogicalOper(oper);
    c.SetNegate(v == QLatin1String("When not") || v == QLatin1String("And not") ||
                v == QLatin1String("Or not"));
}

// While the context still holds an undefined item, an error is shown and that item is returned, so
// the caller can point at it. Otherwise a blank item is appended to match the context and the menu
// word. Contexts that take no new items return null.
void* TatQueryTreeEditor::NewItem(const TQueryObjectRef& context, const QString& v, bool* refused) {
    if (void* blocking = FindUndefined(context)) {
        if (refused)
            *refused = true;
        prompts_.Error(QStringLiteral("You must complete the undefined item definition to add new one"));
        return blocking;
    }
    // The first keyword found in the word sets the kind, and the default is a value compare.
    // Field, value and expression are cleared and the operator is set to "=", so the new condition
    // stays undefined until the user fills it in.
    auto newCondition = [&](TatSQLConditions& list) -> void* {
        TatSQLCondition* c = list.Add();
        TatConditionType type = ctValueCompare;
        if (v.contains(QLatin1String("parametric")))
            type = ctParamCompare;
        else if (v.contains(QLatin1String("specific")))
            type = ctValueCompare;
        else if (v.contains(QLatin1String("another")))
            type = ctFieldCompare;
        else if (v.contains(QLatin1String("expression")))
            type = ctCustomExpr;
        else if (v.contains(QLatin1String("conditions")))
            type = ctSubConditions;
        c->SetConditionType(type);
        c->SetExpression(QString());
        c->SetFieldAlias(QString());
        c->SetValue(QString());
        c->SetOperator(QStringLiteral("="));
        return c;
    };
    TatMetaSQL& m = *def_.MetaSql();
    switch (context.Kind) {
    case nkSection:
        switch (context.Section) {
        case qsSourceTables: {
            auto& tables = *static_cast<TatSQLTables*>(context.Data);
            // A nested query's table list has its own owner model, and any new join is added
            // there.
            TatMetaSQL& owner = tables.Owner() ? *tables.Owner() : m;
            TatSqlTable* t = tables.Add();
            // A linked table also gets a left join with an empty foreign alias and one empty
            // field-compare condition.
            if (v == QLatin1String("Table linked to another")) {
                TatSQLJoin* j = owner.TableJoins().Add();
                j->SetForeignTableAlias(QString());
                j->SetLinkType(altLeftJoin);
                TatSQLCondition* c = j->JoinConditions().Add();
                c->SetConditionType(ctFieldCompare);
                c->SetFieldAlias(QString());
                c->SetValue(QString());
                c->SetOperator(QStringLiteral("="));
            }
            return t;
        }
        case qsDataFields: {
            TatSqlField* f = static_cast<TatSQLFields*>(context.Data)->Add();
            f->SetFieldAlias(QString());
            f->SetDisplayLabel(QString());
            // Any word other than "Single field" creates an expression field.
            if (v != QLatin1String("Single field")) {
                f->SetExpressionType(etCustomExpr);
                f->SetFieldExpression(QString());
            } else {
                f->SetTableAlias(QString());
                f->SetFieldName(QString());
            }
            return f;
        }
        case qsGroupingFields:
            return static_cast<TatSQLGroupFields*>(context.Data)->Add();
        case qsOrderingFields:
            return static_cast<TatSQLOrderFields*>(context.Data)->Add();
        case qsFilterConditions:
            return newCondition(*static_cast<TatSQLConditions*>(context.Data));
        case qsParameterEditors: {
            TatParamDef* p = static_cast<TatParamDefs*>(context.Data)->Add();
            p->SetName(QString());
            p->SetCaption(QString());
            return p;
        }
        case qsNone:
            return nullptr;
        }
        return nullptr;
    case nkTable: {
        auto* t = static_cast<TatSqlTable*>(context.Data);
        TatMetaSQL& owner = t->MetaSQL() ? *t->MetaSQL() : m;
        TatSQLJoin* j = JoinOfTable(owner, *t);
        // New conditions under a table line go into its join. A table that is the foreign side of
        // no join raises an exception.
        if (!j)
            throw Exception(QStringLiteral("Table join handling failure"));
        return newCondition(j->JoinConditions());
    }
    case nkCondition:
        return newCondition(static_cast<TatSQLCondition*>(context.Data)->SubConditions());
    case nkParamDef: {
        auto* p = static_cast<TatParamDef*>(context.Data);
        // Only choose and check lists hold choices. Other editor types add nothing and return
        // null.
        if (p->ParamType() != ptChooseList && p->ParamType() != ptCheckList)
            return nullptr;
        return p->ListItems().Add();
    }
    case nkChoice:
        // A choice line adds a new assignment to that choice.
        return static_cast<TatParamListItem*>(context.Data)->ParamValues().Add();
    default:
        return nullptr;
    }
}
