#pragma once

#include <QString>
#include <vector>

class TCollectionItem;
class TatMetaSQL;
class TatSQLJoin;
class TatSQLCondition;

// An item the user switched on that cannot take part in the statement, and why.
struct TatLeftOutItem {
    const TCollectionItem* Item = nullptr;
    // How the item is named to the user: "table Employees (e)", "field Orders.OrderDate", ...
    QString What;
    QString Why;
    // The item would leave tables unjoined (a cross join the user did not make): the statement must not
    // run while it stays.
    bool Blocks = false;
    // A condition without a value: it drops out of its group.
    bool NoValue = false;
};

// Every active item of the model that the generated statement leaves out, in tree order (tables with
// their joins' conditions, fields, filter conditions, grouping, ordering).
std::vector<TatLeftOutItem> LeftOutItems(TatMetaSQL& model);

// Why the join cannot link its foreign table to the others (empty when it can, or when its foreign
// table takes no part anyway).
QString JoinUnlinkedReason(const TatSQLJoin& join);

// Why an active condition drops out of its group (empty when it takes part). `noValue` tells that the
// reason is a missing value.
QString ConditionLeftOutReason(const TatSQLCondition& condition, bool* noValue = nullptr);

// Whether the condition can link the two tables (by their effective aliases): a comparison of a field
// of one with a field of the other. A field of neither, a constant or a parameter cannot.
bool ConditionLinks(const TatSQLCondition& condition, const QString& aliasA, const QString& aliasB);

// The alias of a switched-off table that a custom text names ("o.OrderDate", "[o].[OrderDate]"),
// outside quotes; empty when it names none.
QString SwitchedOffTableNamedBy(const QString& text, const TatMetaSQL& model);
