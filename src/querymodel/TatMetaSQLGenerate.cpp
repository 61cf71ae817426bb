// Writing the SELECT statement of a query model.
#include "querymodel/TatJoinInfo.h"
#include "querymodel/TatLeftOut.h"
#include "querymodel/TatMetaSQL.h"

#include <QHash>
#include <QSet>
#include <algorithm>
#include <vector>

namespace {

// Case-folded text is the hash key of TreeIndex, so the same table text in another letter case
// lands in the same group, matching the case-insensitive compare in sideContains.
QString key(const QString& text) {
    return text.toCaseFolded();
}

// Declared ahead because sideContains and nodeContains call each other to walk a tree.
bool sideContains(const TatJoinInfo::Side& side, const QString& text);

bool nodeContains(const TatJoinInfo& node, const QString& text) {
    return sideContains(node.Left, text) || sideContains(node.Right, text);
}

// A node side searches its whole subtree. A leaf side matches only the full table text built by
// tableText, not the alias alone.
bool sideContains(const TatJoinInfo::Side& side, const QString& text) {
    if (side.IsNode())
        return nodeContains(*side.node, text);
    return side.leaf.compare(text, Qt::CaseInsensitive) == 0;
}

// The first node, parent before children, with one table on each side.
TatJoinInfo* findSplit(TatJoinInfo* node, const QString& pt, const QString& ft) {
    // Example: in the tree (A join B) join C, asking for A and C stops at the root, whose left
    // holds A and right holds C. Asking for A and B fails at the root, whose right side holds
    // neither, and then descends left to the node joining A and B. Left subtrees are searched
    // before right ones.
    if ((sideContains(node->Left, pt) && sideContains(node->Right, ft)) ||
        (sideContains(node->Left, ft) && sideContains(node->Right, pt)))
        return node;
    if (node->Left.IsNode())
        if (TatJoinInfo* found = findSplit(node->Left.node.get(), pt, ft))
            return found;
    if (node->Right.IsNode())
        return findSplit(node->Right.node.get(), pt, ft);
    // No node separates the two tables, which is also the result when either table is absent from
    // the tree.
    return nullptr;
}

// Which tree holds a table text: groups of table texts merged as their trees are.
class TreeIndex {
public:
    // Unknown texts give -1. Known ones give their group's current representative, so a text added
    // before a merge still reports the merged group.
    int GroupOf(const QString& text) const {
        const int g = leafGroup_.value(key(text), -1);
        return g < 0 ? -1 : find(g);
    }
    // Each new group starts as its own parent, with roots_ holding its tree at the same index.
    int NewGroup(TatJoinInfo* root) {
        parent_.push_back(static_cast<int>(parent_.size()));
        roots_.push_back(root);
        return static_cast<int>(parent_.size()) - 1;
    }
    void AddLeaf(const QString& text, int group) { leafGroup_.insert(key(text), group); }
    // b's representative is hung under a's, so after the merge the root slot of a's representative
    // serves both groups.
    int Merge(int a, int b) {
        parent_[static_cast<size_t>(find(b))] = find(a);
        return find(a);
    }
    // Returns the slot by reference so addJoin can point the group at a newly built node that
    // wraps the old tree.
    TatJoinInfo*& Root(int group) { return roots_[static_cast<size_t>(find(group))]; }
    bool Contains(const QString& text) const { return leafGroup_.contains(key(text)); }

private:
    // Path halving: each step points g at its grandparent, which shortens later lookups. parent_
    // is mutable so that the const GroupOf can do this.
    int find(int g) const {
        while (parent_[static_cast<size_t>(g)] != g) {
            parent_[static_cast<size_t>(g)] = parent_[static_cast<size_t>(parent_[static_cast<size_t>(g)])];
            g = parent_[static_cast<size_t>(g)];
        }
        return g;
    }

    QHash<QString, int> leafGroup_;
    mutable std::vector<int> parent_;
    std::vector<TatJoinInfo*> roots_;
};

class Generator {
public:
    // s_ refers to the query's SyntaxConf, so the dialect must be loaded before a Generator is
    // built, as SQL() does.
    explicit Generator(TatMetaSQL& q) : q_(q), s_(q.SyntaxConf()) {}

    QString Run();

private:
    // This string is the identity of a table in the join trees and in index_, so addJoin and
    // buildFrom must build it the same way.
    QString tableText(const TatSqlTable& t) const {
        return q_.QuoteName(t.TableName()) + u' ' + s_.AsTableOperator() + u' ' +
               q_.QuoteAlias(t.TableAlias());
    }
    // The comma goes on the previous entry, so every entry except the last ends with one.
    static void appendComma(QStringList& list) {
        if (!list.isEmpty())
            list.last() += u',';
    }
    void buildSelect();
    void buildFrom();
    void buildGroupBy();
    void buildOrderBy();
    void buildWhere();
    void sortInnerJoins();
    void addJoin(TatSQLJoin& join);
    void emitJoinClause(const TatJoinInfo& node, const QString& prefix);
    void emitTableList(const TatJoinInfo& node);
    int treePosition(const TatJoinInfo* root) const;

    TatMetaSQL& q_;
    const TSQLSyntaxConf& s_;
    QStringList select_, from_, where_, groupBy_, orderBy_;
    std::vector<std::unique_ptr<TatJoinInfo>> trees_;
    TreeIndex index_;
};

// A model with no active table writes an empty string. The build order matters: buildSelect sets
// the select indexes that GROUP BY and ORDER BY may print, and buildFrom may put join conditions
// into where_ before buildWhere appends the filter after them.
QString Generator::Run() {
    bool anyActive = false;
    for (int i = 0; i < q_.SQLTables().Count() && !anyActive; ++i)
        anyActive = q_.SQLTables()[i]->Active();
    if (!anyActive)
        return {};
    buildSelect();
    buildFrom();
    buildGroupBy();
    buildOrderBy();
    buildWhere();

    QString out;
    auto line = [&out](const QString& text) {
        out += text;
        // Each line, the last included, ends with CR LF.
        out += QLatin1String("\r\n");
    };
    // SELECT and FROM print even with no entries; the other clauses print only when they have
    // some. Entries are indented three spaces below their keyword.
    auto section = [&](const char* keyword, const QStringList& entries, bool always) {
        if (entries.isEmpty() && !always)
            return;
        line(QString::fromLatin1(keyword));
        for (const QString& e : entries)
            line(QStringLiteral("   ") + e);
    };
    // Printed as its own first line; the declarations get back the semicolon they were stored
    // without.
    if (!q_.ParameterDeclarations().isEmpty())
        line(QStringLiteral("PARAMETERS ") + q_.ParameterDeclarations() + u';');
    QString select = QStringLiteral("SELECT");
    // DISTINCT wins when both flags are on.
    if (q_.Distinct())
        select += QLatin1String(" DISTINCT");
    else if (q_.DistinctRow())
        select += QLatin1String(" DISTINCTROW");
    // Example: Top "25" with TopPercent on gives "SELECT TOP 25 PERCENT".
    if (!q_.Top().isEmpty())
        select += QLatin1String(" TOP ") + q_.Top() +
                  (q_.TopPercent() ? QLatin1String(" PERCENT") : QLatin1String(""));
    section(select.toLatin1().constData(), select_, true);
    section("FROM", from_, true);
    section("WHERE", where_, false);
    section("GROUP BY", groupBy_, false);
    section("ORDER BY", orderBy_, false);
    return out;
}

void Generator::buildSelect() {
    TatSQLFields& fields = q_.SQLFields();
    // Unavailable or inactive fields get select index 0. Each written field gets its 1-based
    // position among the written fields. Example: fields X, Y (inactive) and Z give X 1, Y 0 and Z
    // 2.
    for (int i = 0; i < fields.Count(); ++i) {
        TatSqlField* f = fields[i];
        if (!f->Available() || !f->Active()) {
            f->SetSelectIndex(0);
            continue;
        }
        QString entry = f->FieldExpression();
        // A * brings its fields under their own names.
        if (!f->FieldAlias().isEmpty() && f->FieldName() != QLatin1String("*"))
            entry += u' ' + s_.AsFieldOperator() + u' ' + q_.QuoteAlias(f->FieldAlias());
        appendComma(select_);
        select_ << entry;
        f->SetSelectIndex(static_cast<int>(select_.size()));
    }
    // With no field written, the statement selects *.
    if (select_.isEmpty())
        select_ << QStringLiteral("*");
}

// Example: join types Left, Inner, Right, Inner come out as Inner, Inner, Left, Right, keeping
// their order within each kind. Only joins whose slot changed get SetIndex with their new
// position.
void Generator::sortInnerJoins() {
    TatSQLJoins& joins = q_.TableJoins();
    std::vector<TatSQLJoin*> order;
    order.reserve(static_cast<size_t>(joins.Count()));
    for (int i = 0; i < joins.Count(); ++i)
        order.push_back(joins[i]);
    // Passes of neighbour swaps until none swaps amount to a stable partition.
    std::stable_partition(order.begin(), order.end(),
                          [](const TatSQLJoin* j) { return j->LinkType() == altInnerJoin; });
    for (int i = 0; i < static_cast<int>(order.size()); ++i)
        if (joins[i] != order[static_cast<size_t>(i)])
            order[static_cast<size_t>(i)]->SetIndex(i);
}

// Linear scan; returns -1 when the root is not one of the trees.
int Generator::treePosition(const TatJoinInfo* root) const {
    for (size_t i = 0; i < trees_.size(); ++i)
        if (trees_[i].get() == root)
            return static_cast<int>(i);
    return -1;
}

// A join naming a missing or inactive table is skipped. Otherwise there are four cases, depending
// on where its tables already sit: both in one tree, in two different trees, one in a tree, or
// neither.
void Generator::addJoin(TatSQLJoin& join) {
    const TatSqlTable* primary = q_.SQLTables().FindByAlias(join.PrimaryTableAlias());
    const TatSqlTable* foreign = q_.SQLTables().FindByAlias(join.ForeignTableAlias());
    if (!primary || !foreign || !primary->Active() || !foreign->Active())
        return;
    const QString pt = tableText(*primary);
    const QString ft = tableText(*foreign);
    const TatSQLJoinType lt = join.LinkType();
    const int gp = index_.GroupOf(pt);
    const int gf = index_.GroupOf(ft);
    TatSQLConditions& conditions = join.JoinConditions();

    // Both tables are already in one tree, so the join only adds its conditions to the node that
    // separates them.
    if (gp >= 0 && gp == gf) {
        TatJoinInfo* node = findSplit(index_.Root(gp), pt, ft);
        if (!node)
            return;
        // Later condition texts are prefixed with " AND ", and BuildText is asked for parentheses
        // when the conditions do not fit AND.
        if (!node->Conditions.isEmpty())
            node->Conditions << QStringLiteral(" AND ") +
                                    conditions.BuildText(!conditions.FitsOper(lgAnd), 0);
        else
            node->Conditions << conditions.BuildText(false, 0);
        // The link type must match the node's once the side of the primary table is taken into
        // account. Example: a node A LEFT JOIN B accepts primary A with type Left, or primary B
        // with type Right, since B RIGHT JOIN A means the same. Primary B with type Left raises
        // the error.
        bool consistent;
        if (sideContains(node->Left, pt))
            consistent = node->LinkType == lt;
        else
            consistent = (node->LinkType == altInnerJoin && lt == altInnerJoin) ||
                         (node->LinkType == altLeftJoin && lt == altRightJoin) ||
                         (node->LinkType == altRightJoin && lt == altLeftJoin);
        if (!consistent)
            throw EMetaSQLException(QStringLiteral("AmbiguosError"));
        return;
    }

    // Every remaining case builds a new node carrying this join's type and conditions.
    auto node = std::make_unique<TatJoinInfo>();
    node->LinkType = lt;
    node->Conditions << conditions.BuildText(false, 0);
    TatJoinInfo* raw = node.get();
    // Two trees: the primary's tree becomes the left side and the foreign's the right. The new
    // node takes the primary tree's slot, and the foreign tree's slot is removed.
    if (gp >= 0 && gf >= 0) {
        const int pp = treePosition(index_.Root(gp));
        const int fp = treePosition(index_.Root(gf));
        node->SetLeft(std::move(trees_[static_cast<size_t>(pp)]));
        node->SetRight(std::move(trees_[static_cast<size_t>(fp)]));
        trees_[static_cast<size_t>(pp)] = std::move(node);
        trees_.erase(trees_.begin() + fp);
        index_.Root(index_.Merge(gp, gf)) = raw;
    } else if (gp >= 0) {
        const int pp = treePosition(index_.Root(gp));
        node->SetLeft(std::move(trees_[static_cast<size_t>(pp)]));
        node->Right.leaf = ft;
        trees_[static_cast<size_t>(pp)] = std::move(node);
        index_.AddLeaf(ft, gp);
        index_.Root(gp) = raw;
    } else if (gf >= 0) {
        const int fp = treePosition(index_.Root(gf));
        node->Left.leaf = pt;
        node->SetRight(std::move(trees_[static_cast<size_t>(fp)]));
        trees_[static_cast<size_t>(fp)] = std::move(node);
        index_.AddLeaf(pt, gf);
        index_.Root(gf) = raw;
    } else {
        // Neither table is known: a fresh tree of two leaves and a new group.
        node->Left.leaf = pt;
        node->Right.leaf = ft;
        trees_.push_back(std::move(node));
        const int g = index_.NewGroup(raw);
        index_.AddLeaf(pt, g);
        index_.AddLeaf(ft, g);
    }
}

// Left-nested joins recurse first, each level passing one more "(" in prefix, so all opening
// parentheses land before the leftmost table and each ON closes two. Example with parentheses on,
// tree (A J B) J C: "((A J B", "ON (c1))", "J C", "ON (c2))".
void Generator::emitJoinClause(const TatJoinInfo& node, const QString& prefix) {
    const QString open = s_.ParentesisInJoins() ? QStringLiteral("(") : QString();
    const QString close = s_.ParentesisInJoins() ? QStringLiteral(")") : QString();
    const QString& keyword = node.LinkType == altLeftJoin    ? s_.LeftJoinStr()
                             : node.LinkType == altRightJoin ? s_.RightJoinStr()
                                                             : s_.InnerJoinStr();
    QString line;
    if (node.Left.IsNode()) {
        emitJoinClause(*node.Left.node, prefix + open);
        line = keyword;
    } else {
        line = open + prefix + node.Left.leaf + u' ' + keyword;
    }
    // A right side that is itself a join goes on the following lines, with no prefix of its own.
    if (node.Right.IsNode()) {
        from_ << line;
        emitJoinClause(*node.Right.node, QString());
    } else {
        from_ << line + u' ' + node.Right.leaf;
    }
    // Copied so that adding ON and parentheses leaves the node's stored texts untouched.
    QStringList conditions = node.Conditions;
    if (!conditions.isEmpty()) {
        conditions.first() = QStringLiteral("ON ") + open + conditions.first();
        conditions.last() += close + close;
        from_ << conditions;
    }
}

// Without join clauses, the tables of a tree become comma-ended FROM entries, and the join
// conditions go to WHERE, joined to anything already there by " AND ".
void Generator::emitTableList(const TatJoinInfo& node) {
    if (node.Left.IsNode())
        emitTableList(*node.Left.node);
    else
        from_ << node.Left.leaf + u',';
    if (node.Right.IsNode())
        emitTableList(*node.Right.node);
    else
        from_ << node.Right.leaf + u',';
    QStringList conditions = node.Conditions;
    if (!conditions.isEmpty() && !where_.isEmpty())
        conditions.first() = QStringLiteral(" AND ") + conditions.first();
    where_ << conditions;
}

void Generator::buildFrom() {
    TatSQLTables& tables = q_.SQLTables();
    TatSQLJoins& joins = q_.TableJoins();
    // Join clauses are written only with more than one table, at least one join and a dialect
    // whose join syntax is alsFrom. Otherwise tables are listed and joins become WHERE conditions.
    const bool joinClauses = tables.Count() > 1 && joins.Count() > 0 && s_.JoinSyntax() == alsFrom;
    // A join that cannot link its table would make a cross join the user did not ask for.
    for (int i = 0; i < joins.Count(); ++i)
        if (!JoinUnlinkedReason(*joins[i]).isEmpty())
            throw EMetaSQLException(QStringLiteral("One or more tables not linked"));
    // Sorting happens before the trees are built, so inner joins enter them first.
    if (s_.SortInnerJoins() && joins.Count() > 0)
        sortInnerJoins();
    for (int i = 0; i < joins.Count(); ++i)
        addJoin(*joins[i]);
    // With join clauses, tables left in separate trees could only be listed side by side, so this
    // is refused as well.
    if (tables.Count() > 1 && joinClauses && trees_.size() > 1)
        throw EMetaSQLException(QStringLiteral("One or more tables not linked"));
    for (const auto& tree : trees_) {
        if (joinClauses)
            emitJoinClause(*tree, QString());
        else
            emitTableList(*tree);
        // Separates this tree's last line from the next tree or table.
        if (!from_.isEmpty() && !from_.last().endsWith(u','))
            from_.last() += u',';
    }
    // Active tables that no join placed in a tree are listed alone.
    for (int i = 0; i < tables.Count(); ++i) {
        const TatSqlTable* t = tables[i];
        if (!t->Active())
            continue;
        const QString text = tableText(*t);
        if (!index_.Contains(text))
            from_ << text + u',';
    }
    // Drops the comma left on the final entry.
    if (!from_.isEmpty() && from_.last().endsWith(u','))
        from_.last().chop(1);
}

// Join conditions already placed in where_ by emitTableList come first. The filter conditions
// follow with " AND ", in parentheses when they do not fit AND.
void Generator::buildWhere() {
    TatSQLConditions& conditions = q_.Conditions();
    if (!where_.isEmpty())
        where_ << QStringLiteral(" AND ") + conditions.BuildText(!conditions.FitsOper(lgAnd), 0);
    else if (conditions.ActiveCount() > 0)
        where_ << conditions.BuildText(false, 0);
    // The custom filter is always parenthesised, so an OR inside it cannot bind with the
    // conditions before it.
    if (!q_.CustomFilter().isEmpty()) {
        if (!where_.isEmpty())
            where_ << QStringLiteral(" AND ");
        where_ << u'(' + q_.CustomFilter() + u')';
    }
}

// Only active items whose field exists and is available are written, as that field's select index
// or its expression depending on IndexInGroupBy.
void Generator::buildGroupBy() {
    TatSQLGroupFields& groups = q_.GroupFields();
    for (int i = 0; i < groups.Count(); ++i) {
        const TatSQLGroupField* g = groups[i];
        if (!g->Active())
            continue;
        const TatSqlField* f = q_.SQLFields().FindByAlias(g->FieldAlias());
        if (!f || !f->Available())
            continue;
        appendComma(groupBy_);
        groupBy_ << (s_.IndexInGroupBy() ? QString::number(f->SelectIndex()) : f->FieldExpression());
    }
}

// Duplicates are detected on the printed text, ignoring case, before DESC is added. Example: items
// whose expressions are Name ascending and then name descending write only "Name".
void Generator::buildOrderBy() {
    TatSQLOrderFields& orders = q_.OrderFields();
    QSet<QString> seen;
    for (int i = 0; i < orders.Count(); ++i) {
        const TatSQLOrderField* o = orders[i];
        if (!o->Active())
            continue;
        const TatSqlField* f = q_.SQLFields().FindByAlias(o->FieldAlias());
        if (!f || !f->Available())
            continue;
        QString e = s_.IndexInOrderBy() ? QString::number(f->SelectIndex()) : f->FieldExpression();
        if (seen.contains(key(e)))
            continue;
        seen.insert(key(e));
        if (o->SortType() == ortDescending)
            e += QStringLiteral(" DESC");
        appendComma(orderBy_);
        orderBy_ << e;
    }
}

} // namespace

// Loads the preset of the stored dialect into syntaxConf_ on every call before generating, because
// the Generator reads all dialect settings from it.
QString TatMetaSQL::SQL() {
    syntaxConf_.ApplySyntax(sqlSyntax_);
    return Generator(*this).Run();
}
