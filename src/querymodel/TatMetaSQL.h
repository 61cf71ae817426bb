#pragma once

#include "platform/Exception.h"
#include "querymodel/TSQLSyntaxConf.h"
#include "querymodel/TatSQLCondition.h"
#include "querymodel/TatSQLEnums.h"
#include "querymodel/TatSqlField.h"
#include "querymodel/TatSqlParam.h"
#include "querymodel/TatSqlTable.h"

#include <QObject>
#include <QString>
#include <functional>

// Raised when joins cannot be written as SQL.
class EMetaSQLException : public Exception {
public:
    using Exception::Exception;
};

// One SELECT query held as structured data; reading SQL writes it in the chosen dialect.
class TatMetaSQL : public QObject {
    Q_OBJECT
public:
    explicit TatMetaSQL(QObject* parent = nullptr);
    ~TatMetaSQL() override;

    TatSQLSyntax SQLSyntax() const { return sqlSyntax_; }
    // Stores the dialect and loads its preset into SyntaxConf.
    void SetSQLSyntax(TatSQLSyntax syntax);
    TatSQLTables& SQLTables() { return tables_; }
    const TatSQLTables& SQLTables() const { return tables_; }
    TatSQLFields& SQLFields() { return fields_; }
    const TatSQLFields& SQLFields() const { return fields_; }
    TatSQLJoins& TableJoins() { return joins_; }
    const TatSQLJoins& TableJoins() const { return joins_; }
    TatSQLConditions& Conditions() { return *conditions_; }
    const TatSQLConditions& Conditions() const { return *conditions_; }
    TatSQLGroupFields& GroupFields() { return groupFields_; }
    const TatSQLGroupFields& GroupFields() const { return groupFields_; }
    TatSQLOrderFields& OrderFields() { return orderFields_; }
    const TatSQLOrderFields& OrderFields() const { return orderFields_; }
    const QString& CustomFilter() const { return customFilter_; }
    void SetCustomFilter(const QString& filter) { customFilter_ = filter; }
    // The effective operator of the filter conditions.
    TatLogicalOper ConditionsLogicalOper() const;
    void SetConditionsLogicalOper(TatLogicalOper oper);
    TatSQLParams& Params() { return params_; }
    const TatSQLParams& Params() const { return params_; }
    // Copies values, types, captions and flags of the parameters that exist here by name.
    void SetParams(const TParams& source);
    TSQLSyntaxConf& SyntaxConf() { return syntaxConf_; }
    const TSQLSyntaxConf& SyntaxConf() const { return syntaxConf_; }
    bool Distinct() const { return distinct_; }
    void SetDistinct(bool distinct) { distinct_ = distinct; }
    // Access's DISTINCTROW, TOP n [PERCENT] and PARAMETERS declarations, kept so that a statement
    // imported from Access SQL is written again with the same meaning. Top is the count as written.
    bool DistinctRow() const { return distinctRow_; }
    void SetDistinctRow(bool on) { distinctRow_ = on; }
    const QString& Top() const { return top_; }
    void SetTop(const QString& count) { top_ = count; }
    bool TopPercent() const { return topPercent_; }
    void SetTopPercent(bool on) { topPercent_ = on; }
    // The declarations as written after PARAMETERS, without the closing semicolon.
    // Like patterns use * ? # (ANSI-89), as in the database the query came from, instead of % _.
    bool Ansi89Wildcards() const { return ansi89Wildcards_; }
    void SetAnsi89Wildcards(bool on) { ansi89Wildcards_ = on; }
    const QString& ParameterDeclarations() const { return parameterDeclarations_; }
    void SetParameterDeclarations(const QString& text) { parameterDeclarations_ = text; }

    bool QualifiedFieldAliases() const { return fields_.QualifiedFieldAliases(); }
    void SetQualifiedFieldAliases(bool on) { fields_.SetQualifiedFieldAliases(on); }
    const QString& FieldAliasSeparator() const { return fields_.FieldAliasSeparator(); }
    void SetFieldAliasSeparator(const QString& s) { fields_.SetFieldAliasSeparator(s); }

    // Lets the owner rewrite any field expression or condition text.
    std::function<void(TatMetaSQL* sender, TatSqlField* field, QString& expr)> OnGetFieldExpression;
    std::function<void(TatMetaSQL* sender, TatSQLCondition* condition, QString& expr)>
        OnGetConditionExpression;

    // The SELECT statement the model describes, one clause keyword per line. Reorders the joins when
    // the dialect sorts inner joins first. Raises EMetaSQLException for joins that cannot be written.
    QString SQL();

    // An empty alias gives the only table when there is exactly one; otherwise the first table whose
    // effective alias matches ignoring case.
    TatSqlTable* FindTable(const QString& alias) const;
    bool HasAggregates() const;
    // Keeps one grouping item per plain active field while the query aggregates; returns whether the
    // grouping items changed.
    bool SyncGroupFields();
    // Gives the fields of an open data set the display labels of the selected fields of their name.
    template <class DataSet> void ApplyDisplayLabels(DataSet& dataSet) const {
        for (int i = 0; i < dataSet.FieldCount(); ++i) {
            auto* field = dataSet.Fields(i);
            if (const TatSqlField* f = fields_.FindByAlias(field->FieldName()))
                field->SetDisplayLabel(f->DisplayLabel());
        }
    }
    void CopyFrom(const TatMetaSQL& source);

    QString QuoteIdentifier(const QString& text) const;
    QString QuoteName(const QString& text) const;
    QString QuoteAlias(const QString& text) const;

    // Derives the parameters from the conditions, keeping the values of those that remain.
    void RebuildParams();
    // The condition after current in join-then-filter order, entering groups; the first for null.
    TatSQLCondition* NextCondition(TatSQLCondition* current) const;
    TatSQLCondition* FindParamCondition(const QString& name) const;
    TatSqlField* FindParamField(const QString& name) const;

    // Defers RebuildParams while several conditions change; the last EndParamsUpdate rebuilds once.
    void BeginParamsUpdate() { ++paramsUpdate_; }
    void EndParamsUpdate();

private:
    void collectConditions(std::vector<TatSQLCondition*>& out) const;

    TatSQLSyntax sqlSyntax_ = ssCustom;
    TatSQLTables tables_;
    TatSQLFields fields_;
    TatSQLJoins joins_;
    std::unique_ptr<TatSQLConditions> conditions_;
    TatSQLGroupFields groupFields_;
    TatSQLOrderFields orderFields_;
    QString customFilter_;
    TatSQLParams params_;
    TSQLSyntaxConf syntaxConf_;
    bool distinct_ = false;
    bool distinctRow_ = false;
    QString top_;
    bool topPercent_ = false;
    QString parameterDeclarations_;
    bool ansi89Wildcards_ = false;
    int paramsUpdate_ = 0;
    bool paramsPending_ = false;
};

// True when a custom expression calls an aggregate function outside any sub-select (Sum(a)/Count(b),
// Nz(Max(x), 0), First(x)): such a field aggregates and is no grouping candidate.
bool ContainsAggregate(const QString& expression);

// True for letters or "_" followed by letters, digits and "_".
bool IsValidSqlIdentifier(const QString& text);
