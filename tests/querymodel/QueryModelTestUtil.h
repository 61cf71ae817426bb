/*
 * Helpers for query-model tests. They build a TatMetaSQL by appending tables, fields, value
 * conditions and joins through their setters, split CRLF-joined SQL text into lines, and set the
 * default QLocale to US English for as long as a guard object lives.
 */
#pragma once

#include "common/Fixtures.h"
#include "querymodel/TatMetaSQL.h"

#include <QLocale>
#include <QStringList>

namespace qmtest {

inline TatSqlTable* addTable(TatMetaSQL& q, const QString& name, const QString& alias = {}) {
    TatSqlTable* t = q.SQLTables().Add();
    t->SetTableName(name);
    t->SetTableAlias(alias);
    return t;
}

inline TatSqlField* addField(TatMetaSQL& q, const QString& table, const QString& name,
                             const QString& alias = {}, TFieldType type = ftInteger) {
    TatSqlField* f = q.SQLFields().Add();
    f->SetTableAlias(table);
    f->SetFieldName(name);
    f->SetFieldAlias(alias);
    f->SetDataType(type);
    return f;
}

inline TatSQLCondition* addValueCondition(TatSQLConditions& c, const QString& alias, const QString& op,
                                          const QVariant& value) {
    TatSQLCondition* cond = c.Add();
    cond->SetFieldAlias(alias);
    cond->SetOperator(op);
    cond->SetValue(value);
    return cond;
}

inline TatSQLJoin* addJoin(TatMetaSQL& q, const QString& primary, const QString& foreign,
                           const QString& pField, const QString& fField, TatSQLJoinType type = altInnerJoin) {
    // The join gets one field-compare condition that compares pField with = against the foreign
    // field name, passed as the condition's value.
    TatSQLJoin* j = q.TableJoins().Add();
    j->SetPrimaryTableAlias(primary);
    j->SetForeignTableAlias(foreign);
    j->SetLinkType(type);
    TatSQLCondition* c = j->JoinConditions().Add();
    c->SetConditionType(ctFieldCompare);
    c->SetFieldAlias(pField);
    c->SetOperator(QStringLiteral("="));
    c->SetValue(fField);
    return j;
}

// The statement's lines, without the line ends.
inline QStringList lines(const QString& sql) {
    // Splits only on CRLF and drops a single trailing empty piece, so "a\r\nb\r\n" gives two lines
    // and an empty string gives none.
    QStringList out = sql.split(QStringLiteral("\r\n"));
    if (!out.isEmpty() && out.last().isEmpty())
        out.removeLast();
    return out;
}

// Dates written with the US locale's "/" separator, whatever the machine says.
class UsLocale {
public:
    // Saves the current default locale and restores it when the guard is destroyed, so the
    // override ends with the guard's scope.
    UsLocale() : saved_(QLocale()) { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }
    ~UsLocale() { QLocale::setDefault(saved_); }

private:
    QLocale saved_;
};

} // namespace qmtest
