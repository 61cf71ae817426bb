/*
 * Converts a query model to and from JSON. build walks the syntax, tables, fields, joins,
 * conditions, grouping and ordering items, parameters and dialect settings into a Node tree that
 * keeps insertion order and leaves out most values equal to what the reader would assume. ToValue
 * turns that tree into a QJsonObject, and Write prints it indented by four spaces per level. read
 * checks every value's type through Reader and throws Exception on bad input. It fills a fresh
 * TatMetaSQL, deferring parameter rebuilding until all conditions are in, applies the stored
 * parameter values by name, and copies the result into the target query in one step.
 */
#include "querymodel/TatMetaSQLJson.h"

#include "querymodel/TatMetaSQL.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>
#include <vector>

namespace {

// An object or array whose members keep the order they were added in.
struct Node {
    // isArray picks the brackets and drops keys on output; a leaf ignores it.
    bool isArray = false;
    // Parallel lists: a pair holding Node could not be declared while Node is still incomplete.
    std::vector<QString> keys; // unused in arrays
    std::vector<Node> members;
    // Meaningful only while isLeaf is true.
    QJsonValue leaf;
    // Default-constructed nodes are leaves; Object and Array clear this flag.
    bool isLeaf = true;

    static Node Object() {
        Node n;
        n.isLeaf = false;
        return n;
    }
    static Node Array() {
        Node n;
        n.isLeaf = false;
        n.isArray = true;
        return n;
    }
    // Wraps a scalar into a leaf node before appending it.
    void Set(const QString& key, const QJsonValue& value) {
        Node n;
        n.leaf = value;
        Set(key, std::move(n));
    }
    // Appends under the key; keys keep their insertion order for Write.
    void Set(const QString& key, Node node) {
        keys.push_back(key);
        members.push_back(std::move(node));
    }
    // Array members carry an empty key, which ToValue and Write never read.
    void Append(Node node) { Set(QString(), std::move(node)); }
    bool Empty() const { return members.empty(); }

    // Recursive conversion. QJsonObject keeps its keys sorted, so only Write preserves the
    // insertion order.
    QJsonValue ToValue() const {
        if (isLeaf)
            return leaf;
        if (isArray) {
            QJsonArray a;
            for (const Node& m : members)
                a.append(m.ToValue());
            return a;
        }
        QJsonObject o;
        for (size_t i = 0; i < members.size(); ++i)
            o.insert(keys[i], members[i].ToValue());
        return o;
    }

    // Qt writes every scalar and key; only the layout around them is ours.
    void Write(QByteArray& out, int depth) const {
        if (isLeaf) {
            // A bare scalar cannot be a QJsonDocument, so the value is written as a one-item array
            // and the brackets are cut off. Example: the string ab serializes to ["ab"], and
            // mid(1, size - 2) keeps "ab" with its quotes and escapes.
            const QByteArray wrapped = QJsonDocument(QJsonArray{leaf}).toJson(QJsonDocument::Compact);
            out += wrapped.mid(1, wrapped.size() - 2);
            return;
        }
        // Members sit four spaces per level deeper than their container's bracket.
        const QByteArray pad((depth + 1) * 4, ' ');
        out += isArray ? '[' : '{';
        // Empty containers print as [] or {} on one line.
        if (members.empty()) {
            out += isArray ? ']' : '}';
            return;
        }
        out += '\n';
        for (size_t i = 0; i < members.size(); ++i) {
            if (i > 0)
                out += ",\n";
            out += pad;
            if (!isArray) {
                // Keys go through the same array trick so that Qt escapes them.
                const QByteArray key = QJsonDocument(QJsonArray{keys[i]}).toJson(QJsonDocument::Compact);
                out += key.mid(1, key.size() - 2);
                out += ": ";
            }
            members[i].Write(out, depth + 1);
        }
        // The closing bracket lines up with the container's own indentation. Example: at depth 0,
        // an object with key A and value 1 prints as "{", then four spaces and "A": 1, then "}".
        out += '\n';
        out += QByteArray(depth * 4, ' ');
        out += isArray ? ']' : '}';
    }
};

// Empty strings are left out, since the reader's Text gives an empty string for a missing key.
void setText(Node& n, const char* key, const QString& value) {
    if (!value.isEmpty())
        n.Set(QString::fromLatin1(key), value);
}
// Only a value that differs from the given default is written.
void setFlag(Node& n, const char* key, bool value, bool defaultValue) {
    if (value != defaultValue)
        n.Set(QString::fromLatin1(key), value);
}
// The value is stored as its entry in names. The default of -1 matches no enum value, so calls
// without a default always write.
void setEnum(Node& n, const char* key, int value, const QStringList& names, int defaultValue = -1) {
    if (value != defaultValue)
        n.Set(QString::fromLatin1(key), names.value(value));
}

// JSON has no date types, so dates and times become one-key objects tagged Date, DateTime or Time,
// holding ISO text; the last two keep milliseconds. Other values go through Qt's fromVariant.
QJsonValue variantToJson(const QVariant& v) {
    switch (v.typeId()) {
    case QMetaType::QDate:
        return QJsonObject{{"Date", v.toDate().toString(Qt::ISODate)}};
    case QMetaType::QDateTime:
        return QJsonObject{{"DateTime", v.toDateTime().toString(Qt::ISODateWithMs)}};
    case QMetaType::QTime:
        return QJsonObject{{"Time", v.toTime().toString(Qt::ISODateWithMs)}};
    default:
        return QJsonValue::fromVariant(v);
    }
}

// Reverses the tagged objects of variantToJson. An object with none of the tags falls through to
// toVariant.
QVariant jsonToVariant(const QJsonValue& v) {
    if (v.isObject()) {
        const QJsonObject o = v.toObject();
        if (o.contains(QLatin1String("Date")))
            return QDate::fromString(o.value(QLatin1String("Date")).toString(), Qt::ISODate);
        if (o.contains(QLatin1String("DateTime")))
            return QDateTime::fromString(o.value(QLatin1String("DateTime")).toString(), Qt::ISODateWithMs);
        if (o.contains(QLatin1String("Time")))
            return QTime::fromString(o.value(QLatin1String("Time")).toString(), Qt::ISODateWithMs);
    }
    // JSON numbers are doubles; whole values within int range read back as int. Example: 3.0 gives
    // int 3, while 2.5 and 3000000000.0 stay double, as does -2147483648.0 because the bound is
    // strict.
    if (v.isDouble()) {
        const double d = v.toDouble();
        if (d == static_cast<double>(static_cast<qint64>(d)) && qAbs(d) < 2147483648.0)
            return static_cast<int>(d);
        return d;
    }
    return v.toVariant();
}

// Declared ahead because conditions nest through SubConditions.
Node conditionsNode(const TatSQLConditions& conditions);

Node conditionNode(const TatSQLCondition& c) {
    Node n = Node::Object();
    setText(n, "Name", c.Name());
    setText(n, "FieldAlias", c.FieldAlias());
    setText(n, "Operator", c.Operator());
    // A null value is left out, and reading a missing Value yields a null QVariant again.
    if (!c.Value().isNull())
        n.Set(QStringLiteral("Value"), variantToJson(c.Value()));
    setEnum(n, "ConditionType", c.ConditionType(), atSQLNames::ConditionType(), ctValueCompare);
    // Expression is written only for custom-expression conditions; reading sets an empty one
    // otherwise.
    if (c.ConditionType() == ctCustomExpr)
        setText(n, "Expression", c.CustomExpression());
    setEnum(n, "SubConditionsLogicalOper", c.StoredSubConditionsOper(), atSQLNames::LogicalOper(), lgAnd);
    if (c.HasSubConditions())
        n.Set(QStringLiteral("SubConditions"), conditionsNode(c.SubConditions()));
    setText(n, "Text", c.Text());
    setFlag(n, "Active", c.StoredActive(), true);
    setFlag(n, "Negate", c.Negate(), false);
    return n;
}

Node conditionsNode(const TatSQLConditions& conditions) {
    Node a = Node::Array();
    for (int i = 0; i < conditions.Count(); ++i)
        a.Append(conditionNode(*conditions[i]));
    return a;
}

void baseFieldNode(Node& n, const TatSqlBaseField& f) {
    setText(n, "FieldAlias", f.FieldAlias());
    setFlag(n, "Active", f.Active(), true);
}

// Each list is left out when empty, and reading a missing list gives an empty array, so empty
// lists survive a round trip.
Node build(const TatMetaSQL& q) {
    Node root = Node::Object();
    // No default is given, so SQLSyntax is always written.
    setEnum(root, "SQLSyntax", q.SQLSyntax(), atSQLNames::SQLSyntax());

    Node tables = Node::Array();
    for (int i = 0; i < q.SQLTables().Count(); ++i) {
        const TatSqlTable* t = q.SQLTables()[i];
        Node n = Node::Object();
        setText(n, "TableName", t->TableName());
        setText(n, "TableAlias", t->StoredTableAlias());
        setFlag(n, "Active", t->Active(), true);
        tables.Append(std::move(n));
    }
    if (!tables.Empty())
        root.Set(QStringLiteral("SQLTables"), std::move(tables));

    Node fields = Node::Array();
    for (int i = 0; i < q.SQLFields().Count(); ++i) {
        const TatSqlField* f = q.SQLFields()[i];
        Node n = Node::Object();
        baseFieldNode(n, *f);
        setEnum(n, "ExpressionType", f->ExpressionType(), atSQLNames::FieldExprType(), etStandard);
        // DataType is written even when unknown; reading a missing one gives ftUnknown.
        n.Set(QStringLiteral("DataType"), FieldTypeName(f->DataType()));
        setText(n, "FieldName", f->FieldName());
        setText(n, "DisplayLabel", f->StoredDisplayLabel());
        setText(n, "TableAlias", f->StoredTableAlias());
        setEnum(n, "GroupFunction", f->GroupFunction(), atSQLNames::GroupFunction(), agfNone);
        if (f->ExpressionType() == etCustomExpr)
            setText(n, "FieldExpression", f->CustomExpression());
        setFlag(n, "Visible", f->Visible(), true);
        // Options are written only when they differ from the set of foCanOrderBy and
        // foCanUseInCondition, as the names of the options present, in enum order.
        const TatSQLFieldOptions defaults{foCanOrderBy, foCanUseInCondition};
        if (!(f->Options() == defaults)) {
            QJsonArray options;
            for (int o = 0; o < atSQLNames::FieldOption().size(); ++o)
                if (f->Options().Contains(static_cast<TatSQLFieldOption>(o)))
                    options.append(atSQLNames::FieldOption()[o]);
            n.Set(QStringLiteral("Options"), options);
        }
        fields.Append(std::move(n));
    }
    if (!fields.Empty())
        root.Set(QStringLiteral("SQLFields"), std::move(fields));

    Node joins = Node::Array();
    for (int i = 0; i < q.TableJoins().Count(); ++i) {
        const TatSQLJoin* j = q.TableJoins()[i];
        Node n = Node::Object();
        setText(n, "PrimaryTableAlias", j->PrimaryTableAlias());
        setText(n, "ForeignTableAlias", j->ForeignTableAlias());
        setEnum(n, "LinkType", j->LinkType(), atSQLNames::JoinType(), altInnerJoin);
        setEnum(n, "JoinConditionsLogicalOper", j->JoinConditions().LogicalOper(), atSQLNames::LogicalOper(),
                lgAnd);
        if (j->JoinConditions().Count() > 0)
            n.Set(QStringLiteral("JoinConditions"), conditionsNode(j->JoinConditions()));
        joins.Append(std::move(n));
    }
    if (!joins.Empty())
        root.Set(QStringLiteral("TableJoins"), std::move(joins));

    if (q.Conditions().Count() > 0)
        root.Set(QStringLiteral("Conditions"), conditionsNode(q.Conditions()));

    Node groups = Node::Array();
    for (int i = 0; i < q.GroupFields().Count(); ++i) {
        Node n = Node::Object();
        baseFieldNode(n, *q.GroupFields()[i]);
        groups.Append(std::move(n));
    }
    if (!groups.Empty())
        root.Set(QStringLiteral("GroupFields"), std::move(groups));

    Node orders = Node::Array();
    for (int i = 0; i < q.OrderFields().Count(); ++i) {
        Node n = Node::Object();
        baseFieldNode(n, *q.OrderFields()[i]);
        // SortType has no default here, so it is always written.
        setEnum(n, "SortType", q.OrderFields()[i]->SortType(), atSQLNames::SortType());
        orders.Append(std::move(n));
    }
    if (!orders.Empty())
        root.Set(QStringLiteral("OrderFields"), std::move(orders));

    setText(root, "CustomFilter", q.CustomFilter());
    setEnum(root, "ConditionsLogicalOper", q.Conditions().LogicalOper(), atSQLNames::LogicalOper(), lgAnd);

    Node params = Node::Array();
    for (int i = 0; i < q.Params().Count(); ++i) {
        const TatSqlParam* p = q.Params()[i];
        Node n = Node::Object();
        setText(n, "Name", p->Name());
        n.Set(QStringLiteral("DataType"), FieldTypeName(p->DataType()));
        if (!p->IsNull())
            n.Set(QStringLiteral("Value"), variantToJson(p->Value()));
        setText(n, "Caption", p->Caption());
        setFlag(n, "Active", p->Active(), true);
        params.Append(std::move(n));
    }
    if (!params.Empty())
        root.Set(QStringLiteral("Params"), std::move(params));

    // Dialect settings are stored only for the custom syntax; other syntaxes get theirs back from
    // SetSQLSyntax on reading.
    if (q.SQLSyntax() == ssCustom) {
        const TSQLSyntaxConf& s = q.SyntaxConf();
        Node n = Node::Object();
        setText(n, "IDOpenDelim", s.IDOpenDelim());
        setText(n, "IDCloseDelim", s.IDCloseDelim());
        setText(n, "AsFieldOperator", s.AsFieldOperator());
        setText(n, "AsTableOperator", s.AsTableOperator());
        setText(n, "MaskChar", s.MaskChar());
        setText(n, "DateFormat", s.DateFormat());
        setText(n, "InnerJoinStr", s.InnerJoinStr());
        setText(n, "LeftJoinStr", s.LeftJoinStr());
        setText(n, "RightJoinStr", s.RightJoinStr());
        setFlag(n, "ParentesisInJoins", s.ParentesisInJoins(), false);
        setEnum(n, "JoinSyntax", s.JoinSyntax(), atSQLNames::JoinSyntax(), alsFrom);
        setFlag(n, "SortInnerJoins", s.SortInnerJoins(), false);
        setFlag(n, "CaseSensitive", s.CaseSensitive(), false);
        setFlag(n, "IndexInGroupBy", s.IndexInGroupBy(), false);
        setFlag(n, "IndexInOrderBy", s.IndexInOrderBy(), false);
        setText(n, "UpperFunction", s.UpperFunction());
        // The SyntaxConf object is omitted when every setting is at its default.
        if (!n.Empty())
            root.Set(QStringLiteral("SyntaxConf"), std::move(n));
    }
    setFlag(root, "Distinct", q.Distinct(), false);
    setFlag(root, "DistinctRow", q.DistinctRow(), false);
    setText(root, "Top", q.Top());
    setFlag(root, "TopPercent", q.TopPercent(), false);
    setText(root, "ParameterDeclarations", q.ParameterDeclarations());
    setFlag(root, "Ansi89Wildcards", q.Ansi89Wildcards(), false);
    return root;
}

// Reading -------------------------------------------------------------------------------------

[[noreturn]] void bad(const QString& what) {
    // Throws Exception with the reason after a fixed prefix; control never returns to the caller.
    throw Exception(QStringLiteral("Invalid query definition: %1").arg(what));
}

// Typed access to one JSON object: missing and null keys give defaults, and values of the wrong
// JSON type throw.
class Reader {
public:
    explicit Reader(const QJsonObject& o) : o_(o) {}
    QString Text(const char* key) const { return value(key, QJsonValue::String).toString(); }
    bool Flag(const char* key, bool defaultValue) const {
        const QJsonValue v = value(key, QJsonValue::Bool);
        return v.isUndefined() ? defaultValue : v.toBool();
    }
    // Names are matched exactly. An unknown name throws instead of falling back to the default.
    int Enum(const char* key, const QStringList& names, int defaultValue) const {
        const QJsonValue v = value(key, QJsonValue::String);
        if (v.isUndefined())
            return defaultValue;
        const int i = names.indexOf(v.toString());
        if (i < 0)
            bad(QStringLiteral("unknown value \"%1\" of %2").arg(v.toString(), QString::fromLatin1(key)));
        return i;
    }
    TFieldType DataType(const char* key) const {
        const QJsonValue v = value(key, QJsonValue::String);
        return v.isUndefined() ? ftUnknown : FieldTypeFromName(v.toString());
    }
    QJsonArray Array(const char* key) const { return value(key, QJsonValue::Array).toArray(); }
    QJsonObject Object(const char* key) const { return value(key, QJsonValue::Object).toObject(); }
    // Returns the value unchecked, with null kept as null, for keys that may hold any JSON type.
    QJsonValue Raw(const char* key) const { return o_.value(QLatin1String(key)); }

private:
    QJsonValue value(const char* key, QJsonValue::Type type) const {
        const QJsonValue v = o_.value(QLatin1String(key));
        // Null is treated like a missing key, so "Key": null reads as the default.
        if (v.isUndefined() || v.isNull())
            return QJsonValue(QJsonValue::Undefined);
        if (v.type() != type)
            bad(QStringLiteral("%1 has the wrong type").arg(QString::fromLatin1(key)));
        return v;
    }
    QJsonObject o_;
};

// A non-object item throws instead of reading as an empty object.
QJsonObject objectAt(const QJsonArray& a, int i) {
    if (!a.at(i).isObject())
        bad(QStringLiteral("a list item is not an object"));
    return a.at(i).toObject();
}

// Each item appends a new condition, and its sub-conditions are read recursively into it.
void readConditions(TatSQLConditions& conditions, const QJsonArray& items) {
    for (int i = 0; i < items.size(); ++i) {
        const Reader r(objectAt(items, i));
        TatSQLCondition* c = conditions.Add();
        c->SetName(r.Text("Name"));
        c->SetFieldAlias(r.Text("FieldAlias"));
        c->SetOperator(r.Text("Operator"));
        c->SetValue(jsonToVariant(r.Raw("Value")));
        c->SetConditionType(
            static_cast<TatConditionType>(r.Enum("ConditionType", atSQLNames::ConditionType(), 0)));
        c->SetExpression(r.Text("Expression"));
        c->SetSubConditionsLogicalOper(static_cast<TatLogicalOper>(
            r.Enum("SubConditionsLogicalOper", atSQLNames::LogicalOper(), lgAnd)));
        readConditions(c->SubConditions(), r.Array("SubConditions"));
        c->SetText(r.Text("Text"));
        c->SetActive(r.Flag("Active", true));
        c->SetNegate(r.Flag("Negate", false));
    }
}

void read(TatMetaSQL& q, const QJsonObject& object) {
    const Reader root(object);
    // Any throw below leaves q untouched, because everything is built in fresh first.
    auto fresh = std::make_unique<TatMetaSQL>(); // filled completely before the query changes
    TatMetaSQL& t = *fresh;
    t.SetSQLSyntax(static_cast<TatSQLSyntax>(root.Enum("SQLSyntax", atSQLNames::SQLSyntax(), ssCustom)));
    // Parameter rebuilding waits until all conditions are in; EndParamsUpdate then rebuilds once.
    t.BeginParamsUpdate();

    const QJsonArray tables = root.Array("SQLTables");
    for (int i = 0; i < tables.size(); ++i) {
        const Reader r(objectAt(tables, i));
        TatSqlTable* table = t.SQLTables().Add();
        table->SetTableName(r.Text("TableName"));
        table->SetTableAlias(r.Text("TableAlias"));
        table->SetActive(r.Flag("Active", true));
    }
    const QJsonArray fields = root.Array("SQLFields");
    for (int i = 0; i < fields.size(); ++i) {
        const Reader r(objectAt(fields, i));
        TatSqlField* f = t.SQLFields().Add();
        f->SetFieldAlias(r.Text("FieldAlias"));
        f->SetActive(r.Flag("Active", true));
        f->SetExpressionType(
            static_cast<TatSQLFieldExprType>(r.Enum("ExpressionType", atSQLNames::FieldExprType(), 0)));
        f->SetDataType(r.DataType("DataType"));
        f->SetFieldName(r.Text("FieldName"));
        f->SetDisplayLabel(r.Text("DisplayLabel"));
        f->SetTableAlias(r.Text("TableAlias"));
        f->SetGroupFunction(
            static_cast<TatSQLGroupFunction>(r.Enum("GroupFunction", atSQLNames::GroupFunction(), 0)));
        f->SetFieldExpression(r.Text("FieldExpression"));
        f->SetVisible(r.Flag("Visible", true));
        // Without Options, the field keeps the options Add gave it.
        if (!r.Raw("Options").isUndefined()) {
            TatSQLFieldOptions options;
            for (const QJsonValue& v : r.Array("Options")) {
                const int o = atSQLNames::FieldOption().indexOf(v.toString());
                if (o < 0)
                    bad(QStringLiteral("unknown field option \"%1\"").arg(v.toString()));
                options.Include(static_cast<TatSQLFieldOption>(o));
            }
            f->SetOptions(options);
        }
    }
    const QJsonArray joins = root.Array("TableJoins");
    for (int i = 0; i < joins.size(); ++i) {
        const Reader r(objectAt(joins, i));
        TatSQLJoin* j = t.TableJoins().Add();
        j->SetPrimaryTableAlias(r.Text("PrimaryTableAlias"));
        j->SetForeignTableAlias(r.Text("ForeignTableAlias"));
        j->SetLinkType(static_cast<TatSQLJoinType>(r.Enum("LinkType", atSQLNames::JoinType(), altInnerJoin)));
        j->SetJoinConditionsLogicalOper(static_cast<TatLogicalOper>(
            r.Enum("JoinConditionsLogicalOper", atSQLNames::LogicalOper(), lgAnd)));
        readConditions(j->JoinConditions(), r.Array("JoinConditions"));
    }
    readConditions(t.Conditions(), root.Array("Conditions"));
    const QJsonArray groups = root.Array("GroupFields");
    for (int i = 0; i < groups.size(); ++i) {
        const Reader r(objectAt(groups, i));
        TatSQLGroupField* g = t.GroupFields().Add();
        g->SetFieldAlias(r.Text("FieldAlias"));
        g->SetActive(r.Flag("Active", true));
    }
    const QJsonArray orders = root.Array("OrderFields");
    for (int i = 0; i < orders.size(); ++i) {
        const Reader r(objectAt(orders, i));
        TatSQLOrderField* o = t.OrderFields().Add();
        o->SetFieldAlias(r.Text("FieldAlias"));
        o->SetActive(r.Flag("Active", true));
        o->SetSortType(static_cast<TatSortType>(r.Enum("SortType", atSQLNames::SortType(), ortAscending)));
    }
    t.SetCustomFilter(root.Text("CustomFilter"));
    t.SetConditionsLogicalOper(
        static_cast<TatLogicalOper>(root.Enum("ConditionsLogicalOper", atSQLNames::LogicalOper(), lgAnd)));
    t.EndParamsUpdate();

    // Stored parameters are collected separately and applied after the rebuild, so their values
    // land on the parameters the conditions produced; stored names with no match there are not
    // added.
    TatSQLParams stored(nullptr);
    const QJsonArray params = root.Array("Params");
    for (int i = 0; i < params.size(); ++i) {
        const Reader r(objectAt(params, i));
        TatSqlParam* p = stored.Add();
        p->SetName(r.Text("Name"));
        p->SetDataType(r.DataType("DataType"));
        p->SetValue(jsonToVariant(r.Raw("Value")));
        p->SetCaption(r.Text("Caption"));
        p->SetActive(r.Flag("Active", true));
    }
    t.SetParams(stored);

    // Custom settings overwrite the preset loaded by SetSQLSyntax. A missing SyntaxConf object
    // reads as all defaults.
    if (t.SQLSyntax() == ssCustom) {
        const Reader r(root.Object("SyntaxConf"));
        TSQLSyntaxConf& s = t.SyntaxConf();
        s.SetIDOpenDelim(r.Text("IDOpenDelim"));
        s.SetIDCloseDelim(r.Text("IDCloseDelim"));
        s.SetAsFieldOperator(r.Text("AsFieldOperator"));
        s.SetAsTableOperator(r.Text("AsTableOperator"));
        s.SetMaskChar(r.Text("MaskChar"));
        s.SetDateFormat(r.Text("DateFormat"));
        s.SetInnerJoinStr(r.Text("InnerJoinStr"));
        s.SetLeftJoinStr(r.Text("LeftJoinStr"));
        s.SetRightJoinStr(r.Text("RightJoinStr"));
        s.SetParentesisInJoins(r.Flag("ParentesisInJoins", false));
        s.SetJoinSyntax(
            static_cast<TatSQLJoinSyntax>(r.Enum("JoinSyntax", atSQLNames::JoinSyntax(), alsFrom)));
        s.SetSortInnerJoins(r.Flag("SortInnerJoins", false));
        s.SetCaseSensitive(r.Flag("CaseSensitive", false));
        s.SetIndexInGroupBy(r.Flag("IndexInGroupBy", false));
        s.SetIndexInOrderBy(r.Flag("IndexInOrderBy", false));
        s.SetUpperFunction(r.Text("UpperFunction"));
    }
    t.SetDistinct(root.Flag("Distinct", false));
    t.SetDistinctRow(root.Flag("DistinctRow", false));
    t.SetTop(root.Text("Top"));
    t.SetTopPercent(root.Flag("TopPercent", false));
    t.SetParameterDeclarations(root.Text("ParameterDeclarations"));
    t.SetAnsi89Wildcards(root.Flag("Ansi89Wildcards", false));

    // Events and run-time settings stay with the query being loaded.
    t.OnGetFieldExpression = q.OnGetFieldExpression;
    t.OnGetConditionExpression = q.OnGetConditionExpression;
    t.SetQualifiedFieldAliases(q.QualifiedFieldAliases());
    t.SetFieldAliasSeparator(q.FieldAliasSeparator());
    // q receives the loaded model in one step; for the custom dialect its syntax settings are
    // copied as well.
    q.CopyFrom(t);
    if (q.SQLSyntax() == ssCustom)
        q.SyntaxConf().CopyFrom(t.SyntaxConf());
}

} // namespace

// The object form, whose keys follow QJsonObject's sorting rather than the order built.
QJsonObject MetaSQLToJsonObject(const TatMetaSQL& query) {
    return build(query).ToValue().toObject();
}

// The indented text form, ending with a newline.
QByteArray MetaSQLToJson(const TatMetaSQL& query) {
    QByteArray out;
    build(query).Write(out, 0);
    out += '\n';
    return out;
}

void MetaSQLFromJsonObject(TatMetaSQL& query, const QJsonObject& object) {
    read(query, object);
}

// Parse errors throw through bad with Qt's error text; a root that is not an object throws as
// well.
void MetaSQLFromJson(TatMetaSQL& query, const QByteArray& json) {
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError)
        bad(error.errorString());
    if (!doc.isObject())
        bad(QStringLiteral("not an object"));
    read(query, doc.object());
}
