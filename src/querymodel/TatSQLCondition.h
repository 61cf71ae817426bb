#pragma once

#include "dataaccess/TFieldType.h"
#include "platform/TOwnedCollection.h"
#include "querymodel/TatSQLEnums.h"

#include <QString>
#include <QVariant>
#include <memory>

class TatMetaSQL;
class TatSQLJoin;
class TatSQLConditions;
class TSQLSyntaxConf;
class TParams;

// One filter or join condition; a tree of them through SubConditions.
class TatSQLCondition : public TCollectionItem {
public:
    TatSQLCondition();
    ~TatSQLCondition() override;

    const QString& Name() const { return name_; }
    void SetName(const QString& name) { name_ = name; }
    const QString& FieldAlias() const { return rare().fieldAlias; }
    void SetFieldAlias(const QString& alias);
    const QString& Operator() const { return rare().oper; }
    void SetOperator(const QString& op);
    const QVariant& Value() const { return rare().value; }
    // A parameter comparison whose parameter name changes rebuilds the query's parameters.
    void SetValue(const QVariant& value);
    TatConditionType ConditionType() const { return conditionType_; }
    void SetConditionType(TatConditionType type);
    // The condition's SQL expression; for custom expressions the stored text.
    QString Expression() const;
    // Has an effect only on custom expressions.
    void SetExpression(const QString& expression);
    const QString& CustomExpression() const { return customExpression_; }
    // The effective operator of the sub-conditions.
    TatLogicalOper SubConditionsLogicalOper() const;
    void SetSubConditionsLogicalOper(TatLogicalOper oper);
    // Made on first use: most conditions never hold any, and a long statement has many conditions.
    TatSQLConditions& SubConditions() const;
    bool HasSubConditions() const;
    // The operator stored for the sub-conditions (lgAnd while there is no list).
    TatLogicalOper StoredSubConditionsOper() const;
    const QString& Text() const { return rare().text; }
    void SetText(const QString& text);
    // Effective activity: the flag, and for groups an active sub-condition, for others a text.
    bool Active() const;
    bool StoredActive() const { return active_; }
    void SetActive(bool active) { active_ = active; }
    bool Negate() const { return negate_; }
    void SetNegate(bool negate) { negate_ = negate; }

    TatSQLConditions* Conditions() const;
    TatMetaSQL* MetaSQL() const;
    // The join whose conditions hold this one (also through groups), or null for filter conditions.
    TatSQLJoin* GetJoin() const;
    // The text used in SQL: the expression with parameters substituted, through OnGetConditionExpression.
    QString GetSQLText() const;
    void CopyFrom(const TatSQLCondition& source);

private:
    void rebuildParams() const;

    // What a comparison, a group or a described condition holds; a custom expression, as a long
    // filter has by the ten thousand, needs none of it, so it is made on first use.
    struct Rare {
        QString fieldAlias;
        QString oper;
        QVariant value;
        QString text;
        std::unique_ptr<TatSQLConditions> subConditions;
        QString lastExpression;
        bool hasLastExpression = false;
    };
    // The condition's part, or an empty one while there is none.
    const Rare& rare() const { return rare_ ? *rare_ : noRare(); }
    static const Rare& noRare();
    Rare& ownRare() const;

    QString name_;
    QString customExpression_;
    mutable std::unique_ptr<Rare> rare_;
    TatConditionType conditionType_ = ctValueCompare;
    bool active_ = true;
    bool negate_ = false;
};

// A list of conditions joined by one logical operator.
class TatSQLConditions : public TOwnedCollection<TatSQLCondition> {
public:
    // Filter conditions of a query.
    explicit TatSQLConditions(TatMetaSQL* query) : query_(query) {}
    // Conditions of a join.
    explicit TatSQLConditions(TatSQLJoin* join) : join_(join) {}
    // Sub-conditions of a condition.
    explicit TatSQLConditions(TatSQLCondition* condition) : condition_(condition) {}

    TatLogicalOper LogicalOper() const { return logicalOper_; }
    void SetLogicalOper(TatLogicalOper oper) { logicalOper_ = oper; }

    TatMetaSQL* MetaSQL() const;
    TatSQLJoin* Join() const { return join_; }
    TatSQLCondition* OwnerCondition() const { return condition_; }

    int ActiveCount() const;
    TatSQLCondition* ActiveItem(int n) const;
    // A single active group lends its own operator; otherwise LogicalOper.
    TatLogicalOper EffectiveOper() const;
    bool FitsOper(TatLogicalOper oper) const;
    // The SQL of the active conditions, one per line, nested groups parenthesised.
    QString BuildText(bool wrap, int indent) const;
    void CopyFrom(const TatSQLConditions& source);

protected:
    void Notify(TCollectionItem* item, TCollectionNotification action) override;

private:
    QString buildText(bool wrap, int indent, TatLogicalOper effective, int activeCount) const;

    TatMetaSQL* query_ = nullptr;
    TatSQLJoin* join_ = nullptr;
    TatSQLCondition* condition_ = nullptr;
    TatLogicalOper logicalOper_ = lgAnd;
};

// Value formatting shared by conditions and parameter substitution. Text is quoted with quotes inside
// doubled; dates use the dialect's pattern; other values are written as their text.
namespace atSQLFormat {
bool IsTextType(TFieldType type);
bool IsDateType(TFieldType type);
QString FormatValue(const QVariant& value, TFieldType type, const TSQLSyntaxConf& syntax,
                    bool replaceWildcards);
QString BuildCompare(const QString& left, QString op, QVariant value, bool upper, TFieldType type,
                     const TSQLSyntaxConf& syntax);
// Replaces the :name references of a custom text by the parameters' formatted values; empty (the
// condition drops out) when one of the parameters used is inactive.
QString SubstituteParams(const QString& text, const TParams& params, const TSQLSyntaxConf& syntax);
} // namespace atSQLFormat
