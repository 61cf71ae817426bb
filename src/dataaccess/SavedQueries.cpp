/*
 * Turns the rows of one saved query from the system query table back into SQL text, and reads and
 * converts the query settings a run needs. rebuild sorts the rows by attribute into kind,
 * parameters, options, columns and FROM inputs. It feeds the join rows to a FromBuilder once all
 * inputs are known, then assembles the clauses in the order the kind requires. Ansi92QueryMode
 * walks the database's property blob chunk by chunk. ConvertParameterValue checks a supplied
 * parameter value against its declared type and throws on a mismatch.
 */
#include "dataaccess/SavedQueries.h"

#include "dataaccess/JetSqlValues.h"
#include "platform/Exception.h"

#include <QDateTime>
#include <QHash>
#include <QLocale>
#include <QTimeZone>
#include <QtEndian>
#include <memory>
#include <vector>

namespace {

// Attribute values of the query rows; rebuild ignores the start and end markers and any value not
// listed.
enum Attribute {
    AttrKind = 1,
    AttrParameter = 2,
    AttrOptions = 3,
    AttrInput = 5,
    AttrColumn = 6,
    AttrJoin = 7,
    AttrWhere = 8,
    AttrGroupBy = 9,
    AttrHaving = 10,
    AttrOrderBy = 11,
};

// Bits of the options row's flag; OptDistinct also picks plain UNION over UNION ALL.
enum Option { OptAllFields = 1, OptDistinct = 2, OptDistinctRow = 8, OptTop = 16, OptPercent = 32 };

// A name as the SQL view writes it: bare when it is a plain word, else in brackets.
QString shown(const QString& name) {
    static const QStringList reserved = {
        QStringLiteral("SELECT"), QStringLiteral("FROM"),  QStringLiteral("WHERE"), QStringLiteral("ORDER"),
        QStringLiteral("GROUP"),  QStringLiteral("BY"),    QStringLiteral("AS"),    QStringLiteral("ON"),
        QStringLiteral("JOIN"),   QStringLiteral("UNION"), QStringLiteral("TABLE"), QStringLiteral("IN"),
        QStringLiteral("AND"),    QStringLiteral("OR"),    QStringLiteral("NOT"),   QStringLiteral("LIKE")};
    // Plain means a nonempty word of letters, digits and underscores that does not start with a
    // digit and is not a listed keyword, in any case: Orders stays bare, while Order Details, 2020
    // and select become [Order Details], [2020] and [select].
    bool plain = !name.isEmpty() && !name[0].isDigit();
    for (const QChar c : name)
        plain = plain && (c.isLetterOrNumber() || c == QLatin1Char('_'));
    if (plain && !reserved.contains(name, Qt::CaseInsensitive))
        return name;
    return QLatin1Char('[') + name + QLatin1Char(']');
}

QString typeName(int daoType) {
    // Maps the parameter row's type code to the name written in PARAMETERS; any code not listed
    // becomes Value, which ConvertParameterValue passes through unconverted.
    switch (daoType) {
    case 1:
        return QStringLiteral("Bit");
    case 2:
        return QStringLiteral("Byte");
    case 3:
        return QStringLiteral("Short");
    case 4:
        return QStringLiteral("Long");
    case 5:
        return QStringLiteral("Currency");
    case 6:
        return QStringLiteral("IEEESingle");
    case 7:
        return QStringLiteral("IEEEDouble");
    case 8:
        return QStringLiteral("DateTime");
    case 9:
        return QStringLiteral("Binary");
    case 10:
        return QStringLiteral("Text ( 255 )");
    case 11:
        return QStringLiteral("LongBinary");
    case 12:
        return QStringLiteral("LongText");
    case 15:
        return QStringLiteral("Guid");
    case 16:
        return QStringLiteral("BigInt");
    case 20:
        return QStringLiteral("Decimal");
    default:
        return QStringLiteral("Value");
    }
}

// A parameter name as declared: [Beginning Date], [Forms]![Orders]![OrderID].
QString shownParameter(const QString& name) {
    // A name that already holds brackets is kept as written; otherwise each !-separated part is
    // bracketed, so Forms!Orders!OrderID becomes [Forms]![Orders]![OrderID].
    if (name.contains(QLatin1Char('[')))
        return name;
    QStringList parts = name.split(QLatin1Char('!'));
    for (QString& part : parts)
        part = QLatin1Char('[') + part + QLatin1Char(']');
    return parts.join(QLatin1Char('!'));
}

// The FROM clause: inputs joined as the join rows say, each join nesting the groups it connects.
class FromBuilder {
public:
    // Each input becomes a leaf node; one with an expression is written as (expression) AS alias,
    // otherwise as name AS alias or the name alone.
    void addInput(const SavedQueryRow& row) {
        auto node = std::make_unique<Node>();
        if (!row.expression.isEmpty())
            node->text =
                QLatin1Char('(') + row.expression.trimmed() + QStringLiteral(") AS ") + shown(row.name2);
        else if (!row.name2.isEmpty())
            node->text = shown(row.name1) + QStringLiteral(" AS ") + shown(row.name2);
        else
            node->text = shown(row.name1);
        // Joins find the leaf by its folded alias, or by its name when it has none; a later input
        // with the same key replaces the earlier one in owner_.
        const QString key = (row.name2.isEmpty() ? row.name1 : row.name2).toCaseFolded();
        owner_.insert(key, node.get());
        inputs_.push_back(node.get());
        nodes_.push_back(std::move(node));
    }

    void addJoin(const SavedQueryRow& row) {
        // Each side resolves to the topmost node already holding it, so joins build a tree: after
        // A LEFT JOIN B, a join from A to C takes that whole first join as its left side.
        Node* left = root(row.name1);
        Node* right = root(row.name2);
        // A join naming an input that is not known is dropped.
        if (!left || !right)
            return;
        if (left == right) { // a further condition between tables already joined
            // Only a join node collects further ON conditions; two names resolving to the same
            // leaf add nothing.
            if (!left->ons.isEmpty())
                left->ons << row.expression;
            return;
        }
        auto join = std::make_unique<Node>();
        join->left = left;
        join->right = right;
        // Flag 2 renders LEFT JOIN and 3 RIGHT JOIN; any other value renders INNER JOIN.
        join->type = row.flag;
        join->ons << row.expression;
        left->parent = join.get();
        right->parent = join.get();
        nodes_.push_back(std::move(join));
    }

    QString text() const {
        QStringList parts;
        QList<const Node*> done;
        // Each tree is written once, at the position of its first input; unjoined inputs and
        // separate trees are separated by commas, as in A, B INNER JOIN C ON x.
        for (const Node* input : inputs_) {
            const Node* top = input;
            while (top->parent)
                top = top->parent;
            if (done.contains(top))
                continue;
            done << top;
            parts << render(top, false);
        }
        return parts.join(QStringLiteral(", "));
    }

private:
    // Leaves carry only text; join nodes carry both sides, the join type and their ON conditions,
    // and parent points each node at the join that took it in.
    struct Node {
        QString text;
        Node* left = nullptr;
        Node* right = nullptr;
        Node* parent = nullptr;
        int type = 1;
        QStringList ons;
    };

    // Follows parent links to the top of the tree that holds the named input; returns null for an
    // unknown name.
    Node* root(const QString& key) const {
        Node* n = owner_.value(key.toCaseFolded());
        while (n && n->parent)
            n = n->parent;
        return n;
    }

    static QString render(const Node* n, bool operand) {
        if (!n->left)
            return n->text;
        // A join that is the operand of another join is parenthesised, but a leaf never is: A LEFT
        // JOIN B then joined to C gives (A LEFT JOIN B ON x) INNER JOIN C ON y. Several ON
        // conditions become (x) AND (y).
        const char* kind = n->type == 2 ? " LEFT JOIN " : n->type == 3 ? " RIGHT JOIN " : " INNER JOIN ";
        const QString on = n->ons.size() == 1
                               ? n->ons.front()
                               : QLatin1Char('(') + n->ons.join(QStringLiteral(") AND (")) + QLatin1Char(')');
        const QString text = render(n->left, true) + QLatin1String(kind) + render(n->right, true) +
                             QStringLiteral(" ON ") + on;
        return operand ? QLatin1Char('(') + text + QLatin1Char(')') : text;
    }

    // nodes_ owns every node; inputs_ keeps the leaves in row order for text; owner_ finds a leaf
    // by its folded key.
    std::vector<std::unique_ptr<Node>> nodes_;
    std::vector<Node*> inputs_;
    QHash<QString, Node*> owner_;
};

// Collects the Expression of every row with the given attribute, in row order.
QStringList expressions(const QList<SavedQueryRow>& rows, int attribute) {
    QStringList list;
    for (const SavedQueryRow& r : rows)
        if (r.attribute == attribute)
            list << r.expression;
    return list;
}

// An output column with its alias: Sum(Qty) with Name1 Total gives Sum(Qty) AS Total.
QString column(const SavedQueryRow& r) {
    return r.name1.isEmpty() ? r.expression : r.expression + QStringLiteral(" AS ") + shown(r.name1);
}

} // namespace

namespace {
SavedQuery rebuild(const QString& name, const QList<SavedQueryRow>& rows);
}

QString SavedQueryKindName(SavedQueryKind kind) {
    switch (kind) {
    case SavedQueryKind::Select:
        return QStringLiteral("Select");
    case SavedQueryKind::MakeTable:
        return QStringLiteral("Make-Table");
    case SavedQueryKind::Append:
        return QStringLiteral("Append");
    case SavedQueryKind::Update:
        return QStringLiteral("Update");
    case SavedQueryKind::Delete:
        return QStringLiteral("Delete");
    case SavedQueryKind::Crosstab:
        return QStringLiteral("Crosstab");
    case SavedQueryKind::DataDefinition:
        return QStringLiteral("Data-Definition");
    case SavedQueryKind::PassThrough:
        return QStringLiteral("Pass-Through");
    case SavedQueryKind::Union:
        return QStringLiteral("Union");
    }
    // Reached only for a value outside the enum.
    return QString();
}

bool ReturnsRows(SavedQueryKind kind) {
    return kind == SavedQueryKind::Select || kind == SavedQueryKind::Union ||
           kind == SavedQueryKind::Crosstab;
}

bool IsHiddenQuery(const QString& name, qint64 objectFlags) {
    return name.startsWith(QLatin1Char('~')) || (objectFlags & 0x80000000LL) != 0;
}

SavedQuery RebuildSavedQuery(const QString& name, const QList<SavedQueryRow>& rows) {
    SavedQuery q = rebuild(name, rows);
    // Access saves its own line breaks as CR LF; one kind of break throughout.
    q.sql.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    return q;
}

namespace {

SavedQuery rebuild(const QString& name, const QList<SavedQueryRow>& rows) {
    SavedQuery q;
    q.name = name;
    // Without a kind row the query is built as a select; without an options row no predicate or *
    // is written.
    int kindCode = 1, options = 0;
    QString target, top, command;
    QStringList parameters;
    FromBuilder from;
    QList<SavedQueryRow> columns, unionArms;
    // First pass: collects kind, parameters, options, inputs and columns; later passes pick the
    // join, WHERE, GROUP BY, HAVING and ORDER BY rows, each in row order.
    for (const SavedQueryRow& r : rows) {
        switch (r.attribute) {
        case AttrKind:
            kindCode = r.flag;
            target = r.name1;
            command = r.expression;
            break;
        case AttrParameter:
            parameters << shownParameter(r.name1) + QLatin1Char(' ') + typeName(r.flag);
            break;
        case AttrOptions:
            options = r.flag;
            top = r.name1;
            break;
        case AttrInput:
            // Union arms are stored as input rows whose alias starts with X7YZ_; they go to the
            // UNION list, not into FROM.
            if (r.name2.startsWith(QLatin1String("X7YZ_")))
                unionArms << r;
            else
                from.addInput(r);
            break;
        case AttrColumn:
            columns << r;
            break;
        default:
            break;
        }
    }
    // Joins are added only after every input is registered, so a join row that comes before its
    // inputs still finds them.
    for (const SavedQueryRow& r : rows)
        if (r.attribute == AttrJoin)
            from.addJoin(r);

    // Indexed by the kind flag: 0 and 1 both mean select, and any flag outside 0..9 also falls
    // back to select; flag 6, for example, gives Crosstab.
    static const SavedQueryKind kinds[] = {SavedQueryKind::Select,      SavedQueryKind::Select,
                                           SavedQueryKind::MakeTable,   SavedQueryKind::Append,
                                           SavedQueryKind::Update,      SavedQueryKind::Delete,
                                           SavedQueryKind::Crosstab,    SavedQueryKind::DataDefinition,
                                           SavedQueryKind::PassThrough, SavedQueryKind::Union};
    q.kind = kindCode >= 0 && kindCode <= 9 ? kinds[kindCode] : SavedQueryKind::Select;

    QStringList orderBy;
    // A Name1 beginning with D or d gives a descending sort, such as OrderDate DESC; anything else
    // sorts ascending with no keyword.
    for (const SavedQueryRow& r : rows)
        if (r.attribute == AttrOrderBy)
            orderBy << r.expression + (r.name1.startsWith(QLatin1Char('D'), Qt::CaseInsensitive)
                                           ? QStringLiteral(" DESC")
                                           : QString());
    const QString orderText =
        orderBy.isEmpty() ? QString() : QStringLiteral("\nORDER BY ") + orderBy.join(QStringLiteral(", "));

    // Data-definition and pass-through queries keep their stored text unchanged: no PARAMETERS,
    // ORDER BY or closing semicolon is added.
    if (q.kind == SavedQueryKind::DataDefinition || q.kind == SavedQueryKind::PassThrough) {
        q.sql = command;
        return q;
    }
    QString text;
    if (!parameters.isEmpty())
        text = QStringLiteral("PARAMETERS ") + parameters.join(QStringLiteral(", ")) + QStringLiteral(";\n");
    // Union arms keep their stored text minus trailing whitespace; options bit 2 joins them with
    // UNION, otherwise UNION ALL, so two arms with options 0 give SELECT a FROM t, a line break,
    // then UNION ALL SELECT a FROM u;.
    if (q.kind == SavedQueryKind::Union) {
        QStringList arms;
        for (const SavedQueryRow& r : unionArms) {
            QString arm = r.expression;
            while (!arm.isEmpty() && arm.back().isSpace())
                arm.chop(1);
            arms << arm;
        }
        text +=
            arms.join((options & OptDistinct) ? QStringLiteral("\nUNION ") : QStringLiteral("\nUNION ALL "));
        q.sql = text + orderText + QLatin1Char(';');
        return q;
    }

    // DISTINCT wins over DISTINCTROW when both bits are set. With bits 16 and 32 and Name1 10, the
    // predicate reads TOP 10 PERCENT; whenever it is not empty it ends in a space so the column
    // list can follow.
    QString predicate;
    if (options & OptDistinct)
        predicate = QStringLiteral("DISTINCT ");
    else if (options & OptDistinctRow)
        predicate = QStringLiteral("DISTINCTROW ");
    if (options & OptTop)
        predicate += QStringLiteral("TOP ") + top +
                     ((options & OptPercent) ? QStringLiteral(" PERCENT ") : QStringLiteral(" "));

    QStringList selected, targets, sets;
    QString transform, pivot;
    if (options & OptAllFields)
        selected << QStringLiteral("*");
    // In a crosstab the flag 0 column is the TRANSFORM value and the flag 1 column the PIVOT
    // heading, the last row of each winning; row headings stay ordinary columns. Update columns
    // become assignments to their Name2 target, and append columns also record their target for
    // the INSERT list.
    for (const SavedQueryRow& r : columns) {
        if (q.kind == SavedQueryKind::Crosstab && r.flag == 0) {
            transform = column(r);
        } else if (q.kind == SavedQueryKind::Crosstab && r.flag == 1) {
            pivot = r.expression;
        } else if (q.kind == SavedQueryKind::Update) {
            sets << r.name2 + QStringLiteral(" = ") + r.expression;
        } else {
            selected << column(r);
            if (q.kind == SavedQueryKind::Append)
                targets << r.name2;
        }
    }
    QStringList groupBy;
    // A crosstab's column heading is pivoted, not grouped, so its GROUP BY row with flag 1 is left
    // out.
    for (const SavedQueryRow& r : rows)
        if (r.attribute == AttrGroupBy && !(q.kind == SavedQueryKind::Crosstab && r.flag == 1))
            groupBy << r.expression;

    const QString fromText = from.text();
    switch (q.kind) {
    case SavedQueryKind::Update:
        // The FROM text names the table or join being updated, as in UPDATE Orders SET Price =
        // Price*1.1.
        text += QStringLiteral("UPDATE ") + predicate + fromText + QStringLiteral(" SET ") +
                sets.join(QStringLiteral(", "));
        break;
    case SavedQueryKind::Delete:
        // A delete lists its selected columns between DELETE and FROM, as in DELETE Orders.* FROM
        // Orders.
        text += QStringLiteral("DELETE ") + predicate + selected.join(QStringLiteral(", ")) +
                QStringLiteral("\nFROM ") + fromText;
        break;
    default:
        // An append names its target and target columns before the SELECT, as in INSERT INTO Sales
        // ( Qty, Price ).
        if (q.kind == SavedQueryKind::Append)
            text += QStringLiteral("INSERT INTO ") + shown(target) + QStringLiteral(" ( ") +
                    targets.join(QStringLiteral(", ")) + QStringLiteral(" )\n");
        if (q.kind == SavedQueryKind::Crosstab) {
            text += QStringLiteral("TRANSFORM ") + transform + QLatin1Char('\n');
            // A crosstab writes no predicate, so DISTINCT and TOP options are dropped.
            predicate.clear();
        }
        text += QStringLiteral("SELECT ") + predicate + selected.join(QStringLiteral(", "));
        // A make-table names its target after the column list, as in SELECT * INTO Archive.
        if (q.kind == SavedQueryKind::MakeTable)
            text += QStringLiteral(" INTO ") + shown(target);
        // Without any inputs no FROM clause is written.
        if (!fromText.isEmpty())
            text += QStringLiteral("\nFROM ") + fromText;
        break;
    }
    const QStringList where = expressions(rows, AttrWhere);
    // Several WHERE or HAVING rows are joined with AND in row order, without extra parentheses.
    if (!where.isEmpty())
        text += QStringLiteral("\nWHERE ") + where.join(QStringLiteral(" AND "));
    if (!groupBy.isEmpty())
        text += QStringLiteral("\nGROUP BY ") + groupBy.join(QStringLiteral(", "));
    const QStringList having = expressions(rows, AttrHaving);
    if (!having.isEmpty())
        text += QStringLiteral("\nHAVING ") + having.join(QStringLiteral(" AND "));
    text += orderText;
    // PIVOT comes after ORDER BY, as the last clause before the semicolon.
    if (q.kind == SavedQueryKind::Crosstab && !pivot.isEmpty())
        text += QStringLiteral("\nPIVOT ") + pivot;
    q.sql = text + QLatin1Char(';');
    return q;
}

} // namespace

bool Ansi92QueryMode(const QByteArray& blob) {
    // "MR2\0" (text as UTF-16) or "KKD\0" (8-bit text), then chunks: u32 length, u16 kind. Kind 0x80
    // lists the property names (u16 length, text); the others hold properties: u32 object name length
    // and name, then entries of u16 length, u8 flags, u8 data type, u16 name index, u16 value length, value.
    if (blob.size() < 4)
        return false;
    // MR2 marks UTF-16 property names and KKD 8-bit ones; any other start counts as unreadable.
    const bool wide = blob.startsWith(QByteArray("MR2\0", 4));
    if (!wide && !blob.startsWith(QByteArray("KKD\0", 4)))
        return false;
    const auto* d = reinterpret_cast<const uchar*>(blob.constData());
    const qsizetype size = blob.size();
    QStringList names;
    qsizetype p = 4;
    // Walks the chunks in order; a chunk whose length is below its 6-byte header or runs past the
    // blob makes the whole blob unreadable, giving false.
    while (p + 6 <= size) {
        const quint32 length = qFromLittleEndian<quint32>(d + p);
        const quint16 kind = qFromLittleEndian<quint16>(d + p + 4);
        if (length < 6 || length > size - p)
            return false;
        const qsizetype end = p + length;
        qsizetype q = p + 6;
        // The names chunk fills names in order, so a property's name index resolves only if that
        // chunk came earlier in the blob.
        if (kind == 0x80) {
            while (q + 2 <= end) {
                const quint16 n = qFromLittleEndian<quint16>(d + q);
                if (q + 2 + n > end)
                    return false;
                const QByteArray raw = blob.mid(q + 2, n);
                // UTF-16 names take n/2 code units; 8-bit names are read as Latin-1.
                names << (wide ? QString::fromUtf16(reinterpret_cast<const char16_t*>(raw.constData()), n / 2)
                               : QString::fromLatin1(raw));
                q += 2 + n;
            }
        } else if (q + 4 <= end) {
            // Moves past the object name by the u32 stored at q.
            q += qFromLittleEndian<quint32>(d + q);
            while (q + 8 <= end) {
                const quint16 entry = qFromLittleEndian<quint16>(d + q);
                const quint16 nameIndex = qFromLittleEndian<quint16>(d + q + 4);
                const quint16 valueLength = qFromLittleEndian<quint16>(d + q + 6);
                // An entry shorter than its 8-byte header, running past the chunk end or too short
                // for its value ends this chunk's entries; later chunks are still read.
                if (entry < 8 || q + entry > end || 8 + valueLength > entry)
                    break;
                if (nameIndex < names.size() && names[nameIndex] == QLatin1String("ANSI Query Mode")) {
                    // The value is read little-endian over valueLength bytes: bytes 01 00 give 1,
                    // and any nonzero value means the mode is on.
                    qint64 value = 0;
                    for (int i = valueLength - 1; i >= 0; --i)
                        value = (value << 8) | d[q + 8 + i];
                    return value != 0;
                }
                q += entry;
            }
        }
        p = end;
    }
    return false;
}

QVariant ConvertParameterValue(const QString& name, const QString& type, const QVariant& value) {
    // A null value stays null for every type.
    if (value.isNull())
        return value;
    // Only the lowercased word before any parenthesis is compared: Text (255) gives text, DateTime
    // gives datetime.
    const QString t = type.section(QLatin1Char('('), 0, 0).trimmed().toLower();
    // Always throws; the QVariant return type lets each branch write return refuse().
    const auto refuse = [&]() -> QVariant {
        throw Exception(QStringLiteral("The value \"%1\" given for parameter [%2] is not a valid %3.")
                            .arg(value.toString(), name, type.trimmed()));
    };
    const QString text = value.toString().trimmed();
    static const QStringList dates = {QStringLiteral("datetime"), QStringLiteral("date"),
                                      QStringLiteral("time")};
    static const QStringList integers = {QStringLiteral("long"),     QStringLiteral("integer"),
                                         QStringLiteral("int"),      QStringLiteral("short"),
                                         QStringLiteral("smallint"), QStringLiteral("byte"),
                                         QStringLiteral("counter"),  QStringLiteral("autoincrement"),
                                         QStringLiteral("bigint"),   QStringLiteral("integer4")};
    static const QStringList reals = {QStringLiteral("currency"),   QStringLiteral("money"),
                                      QStringLiteral("ieeesingle"), QStringLiteral("ieeedouble"),
                                      QStringLiteral("single"),     QStringLiteral("double"),
                                      QStringLiteral("float"),      QStringLiteral("real"),
                                      QStringLiteral("decimal"),    QStringLiteral("numeric")};
    static const QStringList booleans = {QStringLiteral("bit"), QStringLiteral("yesno"),
                                         QStringLiteral("logical"), QStringLiteral("boolean")};
    if (dates.contains(t)) {
        // A QDateTime passes unchanged, a QDate becomes its midnight in UTC, and anything else
        // must parse as date text.
        if (value.metaType().id() == QMetaType::QDateTime)
            return value;
        if (value.metaType().id() == QMetaType::QDate)
            return QDateTime(value.toDate(), QTime(0, 0), Qt::UTC);
        QDateTime dt;
        if (!JetSql::ParseDateText(text, dt))
            return refuse();
        return dt;
    }
    if (integers.contains(t)) {
        bool ok = false;
        // Strings are parsed from the trimmed text; other values are converted by QVariant.
        const qlonglong v =
            value.metaType().id() == QMetaType::QString ? text.toLongLong(&ok) : value.toLongLong(&ok);
        // Byte allows 0 to 255, Short and SmallInt -32768 to 32767, BigInt the full 64-bit range,
        // and every other integer name the 32-bit range; so 300 as a Byte or 3000000000 as a Long
        // is refused.
        const qlonglong limit = t == QLatin1String("byte")                                      ? 255
                                : t == QLatin1String("short") || t == QLatin1String("smallint") ? 32767
                                : t == QLatin1String("bigint")                                  ? LLONG_MAX
                                                               : 2147483647LL;
        const qlonglong low = t == QLatin1String("byte") ? 0 : -limit - 1;
        if (!ok || v > limit || v < low)
            return refuse();
        return v;
    }
    if (reals.contains(t)) {
        bool ok = false;
        // Text is read in the C locale, so 1.5 converts and 1,5 is refused whatever the system
        // locale.
        const double v = value.metaType().id() == QMetaType::QString ? QLocale::c().toDouble(text, &ok)
                                                                     : value.toDouble(&ok);
        if (!ok)
            return refuse();
        return v;
    }
    if (booleans.contains(t)) {
        // Words are matched after trimming and in any case; true becomes -1 and false 0, both as
        // 64-bit integers, and anything else, even 2, is refused.
        const QString l = text.toLower();
        if (l == QLatin1String("true") || l == QLatin1String("yes") || l == QLatin1String("on") ||
            l == QLatin1String("-1") || l == QLatin1String("1"))
            return qlonglong(-1);
        if (l == QLatin1String("false") || l == QLatin1String("no") || l == QLatin1String("off") ||
            l == QLatin1String("0"))
            return qlonglong(0);
        return refuse();
    }
    // An untyped or Value parameter passes through exactly as given.
    if (t.isEmpty() || t == QLatin1String("value"))
        return value;
    // Any other type, such as text, keeps a byte array and turns everything else into its string.
    return value.metaType().id() == QMetaType::QByteArray ? value : QVariant(value.toString());
}
