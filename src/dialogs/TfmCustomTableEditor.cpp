/*
 * Dialog that adds a table to the current query, optionally joined to tables already in it. The
 * name box offers known tables, and the alias box is filled from the name when left empty. On Ok
 * the join condition is parsed inside a dummy SELECT, checked to link the new alias to an existing
 * table, and copied into a new join. Field aliases in the copied conditions are then remapped from
 * the parsed query onto the current query, which gains fields where none match.
 */
#include "dialogs/TfmCustomTableEditor.h"

#include "parser/TatSqlParser.h"
#include "querymodel/TatMetaSQL.h"

#include <QComboBox>
#include <QLineEdit>
#include <functional>
#include <memory>

TfmCustomTableEditor::TfmCustomTableEditor(QWidget* parent) : TfmCustomEditor(parent) {
    setWindowTitle(QStringLiteral("Query table"));
    resize(302, 233);
    edTableName = new QComboBox;
    edTableName->setObjectName(QStringLiteral("edTableName"));
    edTableName->setEditable(true);
    edTableName->setInsertPolicy(QComboBox::NoInsert);
    edTableAlias = new QLineEdit;
    edTableAlias->setObjectName(QStringLiteral("edTableAlias"));
    edJoinType = new QComboBox;
    edJoinType->setObjectName(QStringLiteral("edJoinType"));
    // The index order is relied on in DoOk: 0 no join, 1 inner, 2 left outer, 3 right outer.
    edJoinType->addItems({QStringLiteral("(no join)"), QStringLiteral("Inner join"),
                          QStringLiteral("Left outer join"), QStringLiteral("Right outer join")});
    edJoinCondition = new QLineEdit;
    edJoinCondition->setObjectName(QStringLiteral("edJoinCondition"));
    AddRow(QStringLiteral("Table name:"), {edTableName});
    AddRow(QStringLiteral("Table alias:"), {edTableAlias});
    AddRow(QStringLiteral("Join type:"), {edJoinType});
    AddRow(QStringLiteral("Join condition:"), {edJoinCondition});
    SetInformation(
        QStringLiteral("Table indicated here is a data source for querying. One or more tables may be "
                       "linked together to build a query.\r\nJoin condition is used to link this "
                       "table to other related tables."));
    // Leaving the name fills an empty alias.
    connect(edTableName->lineEdit(), &QLineEdit::editingFinished, this, [this] { LeaveInputs(); });
}

TfmCustomTableEditor::~TfmCustomTableEditor() {
    // Closing moves the focus out of the name box; this part of the dialog is gone by then.
    disconnect(edTableName->lineEdit(), nullptr, this, nullptr);
}

QString TfmCustomTableEditor::DefaultAlias(const QString& tableName) {
    // Only the part before the first dot is kept and capitalised: "ORDERS" gives "Orders",
    // "dbo.orders" gives "Dbo". An empty name gives an empty alias.
    const QString head = tableName.section(u'.', 0, 0);
    if (head.isEmpty())
        return {};
    return head.left(1).toUpper() + head.mid(1).toLower();
}

void TfmCustomTableEditor::Prepare() {
    const QString typed = edTableName->currentText();
    // The typed name survives the refill, with no entry selected; the join type goes back to no
    // join.
    FillTableNames(edTableName);
    edTableName->setCurrentIndex(-1);
    edTableName->setEditText(typed);
    edJoinType->setCurrentIndex(0);
}

void TfmCustomTableEditor::LeaveInputs() {
    if (edTableAlias->text().isEmpty())
        edTableAlias->setText(DefaultAlias(edTableName->currentText()));
}

void TfmCustomTableEditor::DoOk() {
    TatMetaSQL* query = CurrentQuery();
    if (!query)
        throw Exception(QStringLiteral("No query to add the table to"));
    const QString name = edTableName->currentText();
    const QString alias = edTableAlias->text();
    const QString condition = edJoinCondition->text();
    const int joinType = edJoinType->currentIndex();
    Require(name.isEmpty(), QStringLiteral("Table name is empty"), edTableName);
    Require(alias.isEmpty(), QStringLiteral("Table alias is empty"), edTableAlias);
    // Alias lookup is against the tables already in the query, so a duplicate alias stops Ok.
    Require(query->SQLTables().FindByAlias(alias) != nullptr,
            QStringLiteral("Table alias '%s' already included in meta-sql"), edTableAlias);
    // A condition is required only when a join type is chosen.
    Require(condition.trimmed().isEmpty() && joinType > 0, QStringLiteral("Join condition is empty"),
            edJoinCondition);
    std::unique_ptr<TatMetaSQL> parsed;
    // A condition given with no join is still parsed and its errors are reported, but no join is
    // created from it.
    if (!condition.trimmed().isEmpty()) {
        parsed = std::make_unique<TatMetaSQL>();
        try {
            // Wrapping the condition in a dummy SELECT lets the parser build its condition tree
            // and the fields it mentions.
            TatSqlParser::ImportSQL(QStringLiteral("SELECT X FROM X WHERE ") + condition, *parsed);
        } catch (const Exception& e) {
            Require(true, QStringLiteral("Join condition error:\r\n") + e.Message(), edJoinCondition);
        }
    }
    if (joinType > 0 && parsed)
        Require(!linksTable(*parsed, *query, alias),
                QStringLiteral(
                    "The join condition \"%1\" does not link table %2 to the tables already in the query: "
                    "it needs a field of %2 compared with a field of one of them, not with a constant, "
                    "a parameter or a field of another table.")
                    .arg(condition.trimmed(), alias),
                edJoinCondition);
    // The table is added only after every check passes.
    TatSqlTable* table = query->SQLTables().Add();
    table->SetTableName(name);
    table->SetTableAlias(alias);
    SetSubject(table);
    if (joinType > 0 && parsed) {
        TatSQLJoin* join = query->TableJoins().Add();
        // The primary alias is left empty; which tables are linked is carried by the conditions.
        join->SetPrimaryTableAlias(QString());
        join->SetForeignTableAlias(alias);
        join->SetLinkType(joinType == 1 ? altInnerJoin : joinType == 2 ? altLeftJoin : altRightJoin);
        join->JoinConditions().CopyFrom(parsed->Conditions());
        // Copied conditions still name fields of the parsed query; repoint makes them name fields
        // of the current query.
        repoint(join->JoinConditions(), *parsed);
        join->SetJoinConditionsLogicalOper(parsed->ConditionsLogicalOper());
    }
}

bool TfmCustomTableEditor::linksTable(TatMetaSQL& parsed, const TatMetaSQL& query, const QString& alias) {
    auto same = [](const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) == 0; };
    // A table counts as existing only if it differs from the new alias and is already in the
    // query.
    auto existing = [&](const QString& t) { return !same(t, alias) && query.SQLTables().FindByAlias(t); };
    std::function<bool(const TatSQLConditions&)> walk = [&](const TatSQLConditions& list) {
        for (int i = 0; i < list.Count(); ++i) {
            const TatSQLCondition* c = list[i];
            // Sub-condition groups are searched recursively; one linking comparison anywhere is
            // enough.
            if (c->ConditionType() == ctSubConditions) {
                if (c->HasSubConditions() && walk(c->SubConditions()))
                    return true;
                continue;
            }
            if (c->ConditionType() != ctFieldCompare)
                continue;
            const TatSqlField* a = parsed.SQLFields().FindByAlias(c->FieldAlias());
            const TatSqlField* b = parsed.SQLFields().FindByAlias(c->Value().toString());
            // Both sides must be fields: "O.CustId = 5" is not a field compare, and a side that
            // resolves to no parsed field is skipped.
            if (!a || !b)
                continue;
            const QString ta = a->TableAlias();
            const QString tb = b->TableAlias();
            // Example with new alias "O" and "C" in the query: "O.CustId = C.Id" links; "O.A =
            // O.B" does not, since O is not an existing table.
            if ((same(ta, alias) && existing(tb)) || (same(tb, alias) && existing(ta)))
                return true;
        }
        return false;
    };
    return walk(parsed.Conditions());
}

void TfmCustomTableEditor::repoint(TatSQLConditions& conditions, TatMetaSQL& parsed) {
    for (int i = 0; i < conditions.Count(); ++i) {
        TatSQLCondition* c = conditions[i];
        // A copy takes its active state from its text in the parsed query, which has no such tables.
        c->SetActive(true);
        switch (c->ConditionType()) {
        case ctSubConditions:
            repoint(c->SubConditions(), parsed);
            break;
        case ctValueCompare:
        // Value and parameter comparisons have a field only on the left; field comparisons also
        // hold a field alias in their value.
        case ctParamCompare:
            c->SetFieldAlias(currentFieldAlias(parsed, c->FieldAlias()));
            break;
        case ctFieldCompare:
            c->SetFieldAlias(currentFieldAlias(parsed, c->FieldAlias()));
            c->SetValue(currentFieldAlias(parsed, c->Value().toString()));
            break;
        default:
            break;
        }
    }
}

QString TfmCustomTableEditor::currentFieldAlias(TatMetaSQL& parsed, const QString& parsedAlias) {
    // Dereferenced without a check; DoOk has already verified the query.
    TatMetaSQL& query = *CurrentQuery();
    const TatSqlField* temp = parsed.SQLFields().FindByAlias(parsedAlias);
    // Text that names no parsed field, such as a constant, comes back unchanged.
    if (!temp)
        return parsedAlias;
    for (int i = 0; i < query.SQLFields().Count(); ++i) {
        const TatSqlField* f = query.SQLFields()[i];
        // A match needs the same table alias and field name (case-insensitive), group function and
        // expression type; custom expressions must also have equal text.
        if (f->TableAlias().compare(temp->TableAlias(), Qt::CaseInsensitive) == 0 &&
            f->FieldName().compare(temp->FieldName(), Qt::CaseInsensitive) == 0 &&
            f->GroupFunction() == temp->GroupFunction() && f->ExpressionType() == temp->ExpressionType() &&
            (temp->ExpressionType() != etCustomExpr ||
             f->CustomExpression().compare(temp->CustomExpression(), Qt::CaseInsensitive) == 0))
            return f->FieldAlias();
    }
    // A copy under an alias of its own: the parsed alias may already name another table's field.
    TatSqlField* added = query.SQLFields().Add();
    added->CopyFrom(*temp);
    added->SetFieldAlias(QString());
    // The new field takes the parsed alias as the base for a unique alias, so it cannot clash with
    // an existing field of another table.
    added->SetUniqueAlias(temp->FieldAlias());
    return added->FieldAlias();
}
