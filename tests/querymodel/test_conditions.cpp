/*
 * Tests how conditions in the query model become SQL text. Each test builds a query, either
 * through Fixture or by hand, and adds conditions with addValueCondition or Add. It then sets
 * type, operator, value, negation or parameters and compares GetSQLText, BuildText or the whole
 * SQL against fixed strings. The expectations fix which inputs make a condition drop out of its
 * group: no value, a value of the wrong type, an unknown alias, or an inactive parameter or table.
 * They also fix how the dialect shapes wildcards, case and dates, and how the parameter list
 * follows the texts that reference it.
 */
#include "QueryModelTestUtil.h"

#include <gtest/gtest.h>

using namespace qmtest;

namespace {

// A query over one table T with a text field S, a number N and a date D.
struct Fixture {
    // The query each case builds on. In the default MySQL dialect, as the cases show, text
    // compares without upper() and the mask character is %.
    TatMetaSQL q;
    // The field types matter to every comparison: S is written quoted, N as a number and D through
    // the dialect's date form. A value that cannot be read as the field's type makes the condition
    // give no text.
    explicit Fixture(TatSQLSyntax syntax = ssMySQL) {
        q.SetSQLSyntax(syntax);
        addTable(q, QStringLiteral("T"));
        addField(q, {}, QStringLiteral("s"), QStringLiteral("S"), ftString);
        addField(q, {}, QStringLiteral("n"), QStringLiteral("N"), ftInteger);
        addField(q, {}, QStringLiteral("d"), QStringLiteral("D"), ftDateTime);
    }
    // Adds one value comparison to the top-level list, reads its text and frees it again. Earlier
    // cases therefore leave no conditions behind in the shared query.
    QString compare(const QString& alias, const QString& op, const QVariant& value) {
        TatSQLCondition* c = addValueCondition(q.Conditions(), alias, op, value);
        const QString text = c->GetSQLText();
        c->Free();
        return text;
    }
};

} // namespace

// Operators match without regard to case, so 'starts with' and 'STARTS' give the same text. An
// empty operator becomes LIKE for text and = for a number. * turns into the mask only under
// LIKE-style operators, so = keeps 'a*' as written. IS NULL keeps the operator's own case and
// ignores the value. A number given as text '2.50' is written as 2.5. A date is read from several
// text forms.
TEST(Conditions, ValueComparisons) {
    Fixture f;
    const struct {
        const char* alias;
        const char* op;
        QVariant value;
        const char* expected;
    } cases[] = {
        {"S", "CONTAINS", QStringLiteral("ab"), "T.s LIKE '%ab%'"},
        {"S", "starts with", QStringLiteral("ab"), "T.s LIKE 'ab%'"},
        {"S", "STARTS", QStringLiteral("ab"), "T.s LIKE 'ab%'"},
        {"S", "ENDS WITH", QStringLiteral("ab"), "T.s LIKE '%ab'"},
        {"S", "", QStringLiteral("a*b"), "T.s LIKE 'a%b'"},
        {"S", "like", QStringLiteral("a*"), "T.s LIKE 'a%'"},
        {"S", "=", QStringLiteral("a*"), "T.s = 'a*'"},
        // Without a value, or with one that is not of the field's type, the comparison drops out of its
        // group rather than turn into a constant that would widen an OR.
        {"S", "=", QString(), ""},
        {"S", "IS NULL", QString(), "T.s IS NULL"},
        {"S", "is null", QStringLiteral("x"), "T.s is null"},
        {"N", "", 5, "T.n = 5"},
        {"N", ">=", 5, "T.n >= 5"},
        {"N", "CONTAINS", 5, "T.n CONTAINS 5"},
        {"N", "=", QVariant(), ""},
        {"N", "=", QStringLiteral("1 OR 1=1"), ""},
        {"N", "=", QStringLiteral("2.50"), "T.n = 2.5"},
        {"D", "<", QDate(2008, 12, 24), "T.d < CAST('2008-12-24' AS DATETIME)"},
        {"D", "<", QStringLiteral("2008-12-24"), "T.d < CAST('2008-12-24' AS DATETIME)"},
        {"D", "<", QStringLiteral("not a date"), ""},
        {"D", "<", QStringLiteral("#12/24/2008#"), "T.d < CAST('2008-12-24' AS DATETIME)"},
        {"D", "<", QStringLiteral("Dec 24 2008"), "T.d < CAST('2008-12-24' AS DATETIME)"},
        {"D", "<", QStringLiteral("24.12.2008"), "T.d < CAST('2008-12-24' AS DATETIME)"},
        {"Missing", "=", 1, ""},
    };
    // Alias and operator go into the failure message so a failing row can be found.
    for (const auto& c : cases)
        EXPECT_EQ(f.compare(QString::fromLatin1(c.alias), QString::fromLatin1(c.op), c.value),
                  QString::fromLatin1(c.expected))
            << c.alias << " " << c.op;
}

// The dialect picks the mask: Access writes * while Access over ADO writes %.
TEST(Conditions, WildcardsAndCaseFollowTheDialect) {
    Fixture access(ssAccess);
    EXPECT_EQ(access.compare(QStringLiteral("S"), QStringLiteral("CONTAINS"), QStringLiteral("ab")),
              QStringLiteral("T.s LIKE '*ab*'"));
    Fixture ado(ssAccessADO);
    EXPECT_EQ(ado.compare(QStringLiteral("S"), QStringLiteral("CONTAINS"), QStringLiteral("ab")),
              QStringLiteral("T.s LIKE '%ab%'"));
    // Interbase wraps both sides of a text comparison in upper() but leaves a number comparison
    // alone.
    Fixture interbase(ssInterbase);
    EXPECT_EQ(interbase.compare(QStringLiteral("S"), QStringLiteral("="), QStringLiteral("x")),
              QStringLiteral("upper(T.s) = upper('x')"));
    EXPECT_EQ(interbase.compare(QStringLiteral("N"), QStringLiteral("="), 1), QStringLiteral("T.n = 1"));
    Fixture custom(ssCustom); // an empty mask removes the wildcards
    EXPECT_EQ(custom.compare(QStringLiteral("S"), QStringLiteral("CONTAINS"), QStringLiteral("ab")),
              QStringLiteral("T.s LIKE 'ab'"));
}

// Runs every dialect from ssCustom to ssFirebird by stepping through the enum values. A dialect
// that wraps the value in a function ends with a closing parenthesis, so two endings are accepted.
TEST(Conditions, QuotesInsideTextAreDoubledInEveryDialect) {
    for (int s = ssCustom; s <= ssFirebird; ++s) {
        Fixture f(static_cast<TatSQLSyntax>(s));
        const QString text = f.compare(QStringLiteral("S"), QStringLiteral("="), QStringLiteral("O'Brien"));
        EXPECT_TRUE(text.endsWith(QStringLiteral("'O''Brien'")) ||
                    text.endsWith(QStringLiteral("'O''Brien')")))
            << s << " " << text.toStdString();
    }
    Fixture f;
    // Quotes are doubled and * still becomes the mask. CONTAINS then adds % on both ends: d'Ar*
    // gives d''Ar%, wrapped to %d''Ar%%.
    EXPECT_EQ(f.compare(QStringLiteral("S"), QStringLiteral("CONTAINS"), QStringLiteral("d'Ar*")),
              QStringLiteral("T.s LIKE '%d''Ar%%'"));
    // A lone quote is doubled inside the literal's own quotes, four quote marks in all.
    EXPECT_EQ(f.compare(QStringLiteral("S"), QStringLiteral("="), QStringLiteral("'")),
              QStringLiteral("T.s = ''''"));
}

// Negation wraps the text in NOT (...). It applies to every kind shown here except a custom
// expression.
TEST(Conditions, KindsAndNegation) {
    Fixture f;
    TatSQLCondition* c = addValueCondition(f.q.Conditions(), QStringLiteral("N"), QStringLiteral("="), 1);
    c->SetNegate(true);
    EXPECT_EQ(c->GetSQLText(), QStringLiteral("NOT (T.n = 1)"));
    // ctTrueExpr writes 0=0 regardless of its field, so the negated form is NOT (0=0).
    c->SetConditionType(ctTrueExpr);
    EXPECT_EQ(c->GetSQLText(), QStringLiteral("NOT (0=0)"));
    c->SetNegate(false);
    c->SetConditionType(ctFalseExpr);
    EXPECT_EQ(c->GetSQLText(), QStringLiteral("0=1"));
    // With an alias that no field carries, the false expression gives 0=0 instead of 0=1.
    c->SetFieldAlias(QStringLiteral("nothing"));
    EXPECT_EQ(c->GetSQLText(), QStringLiteral("0=0"));
    c->SetFieldAlias(QStringLiteral("N"));
    // ctFieldCompare reads the value as another field's alias, here S giving T.s. A value that
    // names no field, like 42, is written as it stands.
    c->SetConditionType(ctFieldCompare);
    c->SetOperator(QStringLiteral("<"));
    c->SetValue(QStringLiteral("S"));
    EXPECT_EQ(c->GetSQLText(), QStringLiteral("T.n < T.s"));
    c->SetValue(QStringLiteral("42"));
    EXPECT_EQ(c->GetSQLText(), QStringLiteral("T.n < 42"));
    // A custom expression keeps the last computed text and is never negated.
    c->SetNegate(true);
    // This read computes and stores the current text, NOT (T.n < 42). The custom type then takes
    // it over as its expression.
    c->Expression();
    c->SetConditionType(ctCustomExpr);
    EXPECT_EQ(c->Expression(), QStringLiteral("NOT (T.n < 42)"));
    EXPECT_EQ(c->GetSQLText(), QStringLiteral("NOT (T.n < 42)"));
    // From here the text is the expression as set; Negate is still true but is not applied.
    c->SetExpression(QStringLiteral("x > 1"));
    EXPECT_EQ(c->GetSQLText(), QStringLiteral("x > 1"));
    // An empty expression leaves nothing to write, so the condition reports itself inactive.
    c->SetExpression(QString());
    EXPECT_FALSE(c->Active());
}

// Names follow the order of addition in the list: Condition0, then Condition1.
TEST(Conditions, NamesAndActivity) {
    Fixture f;
    TatSQLCondition* a = f.q.Conditions().Add();
    TatSQLCondition* b = f.q.Conditions().Add();
    EXPECT_EQ(a->Name(), QStringLiteral("Condition0"));
    EXPECT_EQ(b->Name(), QStringLiteral("Condition1"));
    // A group with no active member is itself inactive. Adding one active comparison makes it
    // active until its own flag is cleared.
    b->SetConditionType(ctSubConditions);
    EXPECT_FALSE(b->Active());
    addValueCondition(b->SubConditions(), QStringLiteral("N"), QStringLiteral("="), 1);
    EXPECT_TRUE(b->Active());
    b->SetActive(false);
    EXPECT_FALSE(b->Active());
    // A comparison that names no field yet drops out of its group instead of standing as "0=0".
    EXPECT_FALSE(a->Active());
    EXPECT_EQ(f.q.Conditions().ActiveCount(), 0);
    // Once the comparison has a field and a value it counts. ActiveItem indexes only the active
    // conditions, so item 0 is a.
    a->SetFieldAlias(QStringLiteral("N"));
    a->SetValue(1);
    EXPECT_EQ(f.q.Conditions().ActiveCount(), 1);
    EXPECT_EQ(f.q.Conditions().ActiveItem(0), a);
}

// BuildText(false, 0) writes the top list at indent 0, with each operator on its own line. Members
// of a group are indented three spaces and sit between ( and ) lines. Each list ends with an empty
// line.
TEST(Conditions, NestedGroupsAndTheirParentheses) {
    Fixture f;
    TatSQLConditions& top = f.q.Conditions();
    addValueCondition(top, QStringLiteral("N"), QStringLiteral(">"), 1);
    TatSQLCondition* group = top.Add();
    group->SetConditionType(ctSubConditions);
    group->SetSubConditionsLogicalOper(lgOr);
    addValueCondition(group->SubConditions(), QStringLiteral("N"), QStringLiteral("="), 5);
    addValueCondition(group->SubConditions(), QStringLiteral("S"), QStringLiteral("="), QStringLiteral("x"));
    EXPECT_EQ(top.BuildText(false, 0), QStringLiteral("T.n > 1\r\n"
                                                      "AND\r\n"
                                                      "   (\r\n"
                                                      "   T.n = 5\r\n"
                                                      "   OR\r\n"
                                                      "   T.s = 'x'\r\n"
                                                      "   )\r\n"
                                                      "\r\n"));
    // A group with one active condition is not parenthesised.
    group->SubConditions()[1]->SetActive(false);
    // With one active member left, the group writes it alone, still indented but with no
    // parentheses.
    EXPECT_EQ(top.BuildText(false, 0), QStringLiteral("T.n > 1\r\nAND\r\n   T.n = 5\r\n\r\n"));
    // A single active group lends its operator to the list.
    group->SubConditions()[1]->SetActive(true);
    // With only the group active at the top, the query reports the group's OR as its conditions'
    // operator, while the list itself still holds AND. The WHERE clause then writes the group's
    // members directly.
    top[0]->SetActive(false);
    EXPECT_EQ(f.q.ConditionsLogicalOper(), lgOr);
    EXPECT_EQ(top.LogicalOper(), lgAnd);
    EXPECT_EQ(lines(f.q.SQL()).mid(6),
              (QStringList{"WHERE", "      T.n = 5", "   OR", "   T.s = 'x'", "", ""}));
    // A negated group.
    group->SetNegate(true);
    // NOT and a space go on their own line before the group's opening parenthesis.
    EXPECT_EQ(top.BuildText(false, 0),
              QStringLiteral("   NOT \r\n   (\r\n   T.n = 5\r\n   OR\r\n   T.s = 'x'\r\n   )\r\n\r\n"));
    // A list with no query. BuildText(true, 0) writes just the parentheses, and BuildText(false,
    // 0) gives the neutral 0=0.
    TatSQLConditions empty(static_cast<TatMetaSQL*>(nullptr));
    EXPECT_EQ(empty.BuildText(true, 0), QStringLiteral("(\r\n)\r\n"));
    EXPECT_EQ(empty.BuildText(false, 0), QStringLiteral("0=0"));
}

// Switching to ctParamCompare makes the value 'who' the name of a new parameter. The text then
// uses the parameter's value, quoted and doubled like any text, and stays empty while there is no
// value or the parameter is inactive.
TEST(Conditions, ParameterComparisons) {
    Fixture f;
    TatSQLCondition* c =
        addValueCondition(f.q.Conditions(), QStringLiteral("S"), QStringLiteral("="), QStringLiteral("who"));
    c->SetConditionType(ctParamCompare);
    ASSERT_EQ(f.q.Params().Count(), 1);
    TatSqlParam* p = f.q.Params()[0];
    EXPECT_EQ(p->Name(), QStringLiteral("who"));
    EXPECT_EQ(c->GetSQLText(), QString()); // no value yet: the condition drops out
    p->SetAsString(QStringLiteral("O'Brien"));
    EXPECT_EQ(c->GetSQLText(), QStringLiteral("T.s = 'O''Brien'"));
    p->SetActive(false);
    EXPECT_EQ(c->GetSQLText(), QString());
    p->SetActive(true);
    // Changing the value renames the single parameter instead of adding a second one.
    c->SetValue(QStringLiteral("whom"));
    ASSERT_EQ(f.q.Params().Count(), 1);
    EXPECT_EQ(f.q.Params()[0]->Name(), QStringLiteral("whom"));
    // An untyped field takes the parameter's type.
    TatSqlField* u = addField(f.q, {}, QStringLiteral("u"), QStringLiteral("U"), ftUnknown);
    c->SetFieldAlias(QStringLiteral("U"));
    f.q.Params()[0]->SetAsDate(QDate(2008, 12, 24));
    EXPECT_EQ(c->GetSQLText(), QStringLiteral("T.u = CAST('2008-12-24' AS DATETIME)"));
    (void)u;
}

// A :name outside quotes is replaced by its parameter's value, while ':p' inside quotes stays as
// text. :pa is a name of its own, and :P matches p without regard to case. The four references
// outside quotes thus give two parameters.
TEST(Conditions, SubstitutingParametersIntoCustomText) {
    Fixture f;
    TatSQLCondition* c = f.q.Conditions().Add();
    c->SetConditionType(ctCustomExpr);
    c->SetExpression(QStringLiteral("T.s = :p or T.s = ':p' or T.t = :pa or T.n in (:p,:P)"));
    ASSERT_EQ(f.q.Params().Count(), 2);
    f.q.Params().FindParam(QStringLiteral("p"))->SetAsString(QStringLiteral("v"));
    f.q.Params().FindParam(QStringLiteral("pa"))->SetAsInteger(7);
    EXPECT_EQ(c->GetSQLText(), QStringLiteral("T.s = 'v' or T.s = ':p' or T.t = 7 or T.n in ('v','v')"));
    // An inactive parameter blanks the whole condition instead of leaving :p in it.
    f.q.Params().FindParam(QStringLiteral("p"))->SetActive(false);
    EXPECT_EQ(c->GetSQLText(), QString());
    EXPECT_FALSE(c->Active()) << "a parameter without a value drops the condition out of its group";
}

// A string value has every quote doubled and stays a single literal. x' OR '1'='1 becomes 'x'' OR
// ''1''=''1', which the comparison treats as one text.
TEST(Conditions, CraftedParameterValueCannotWidenTheFilter) {
    Fixture f;
    TatSQLCondition* c = f.q.Conditions().Add();
    c->SetConditionType(ctCustomExpr);
    c->SetExpression(QStringLiteral("T.s = :name"));
    f.q.Params()[0]->SetAsString(QStringLiteral("x' OR '1'='1"));
    EXPECT_EQ(c->GetSQLText(), QStringLiteral("T.s = 'x'' OR ''1''=''1'"));
}

// Values that contain references are not substituted again. As integers they are not numbers, so
// the condition gives no text. That the test ends at all shows substitution does not loop.
TEST(Conditions, ValueHoldingItsOwnReferenceTerminates) {
    Fixture f;
    TatSQLCondition* c = f.q.Conditions().Add();
    c->SetConditionType(ctCustomExpr);
    c->SetExpression(QStringLiteral("a = :p and b = :q"));
    f.q.Params().FindParam(QStringLiteral("p"))->SetValue(QStringLiteral(":p"));
    f.q.Params().FindParam(QStringLiteral("p"))->SetDataType(ftInteger);
    f.q.Params().FindParam(QStringLiteral("q"))->SetValue(QStringLiteral(":q :p"));
    f.q.Params().FindParam(QStringLiteral("q"))->SetDataType(ftInteger);
    // Such values are no numbers: they never go in as raw text, and the condition drops out.
    EXPECT_EQ(c->GetSQLText(), QString());
    // As texts they go in quoted, where their references do not count.
    f.q.Params().FindParam(QStringLiteral("p"))->SetDataType(ftString);
    f.q.Params().FindParam(QStringLiteral("q"))->SetDataType(ftString);
    EXPECT_EQ(c->GetSQLText(), QStringLiteral("a = ':p' and b = ':q :p'"));
}

// The parameter list is rebuilt from every condition text, join conditions first. Order follows
// first sight, and case is ignored, so :J reuses j. '::no' inside quotes adds nothing, and
// :"quoted name" takes the text between the double quotes as its name.
TEST(Conditions, RebuildParamsFollowsTheTexts) {
    Fixture f;
    TatSQLJoin* j = f.q.TableJoins().Add();
    TatSQLCondition* jc = j->JoinConditions().Add();
    jc->SetConditionType(ctCustomExpr);
    jc->SetExpression(QStringLiteral("x = :j"));
    TatSQLCondition* c = f.q.Conditions().Add();
    c->SetConditionType(ctCustomExpr);
    c->SetExpression(
        QStringLiteral("x = :a and y = :keep and z = :J and w = '::no' and v = :\"quoted name\""));
    auto names = [&] {
        QStringList out;
        for (int i = 0; i < f.q.Params().Count(); ++i)
            out << f.q.Params()[i]->Name();
        return out;
    };
    EXPECT_EQ(names(), (QStringList{"j", "a", "keep", "quoted name"}));
    f.q.Params().FindParam(QStringLiteral("keep"))->SetAsInteger(3);
    f.q.Params().FindParam(QStringLiteral("keep"))->SetCaption(QStringLiteral("Kept"));
    // A parameter still referenced after the change keeps its value and caption; parameters no
    // longer referenced are removed.
    c->SetExpression(QStringLiteral("x = :b and y = :keep"));
    EXPECT_EQ(names(), (QStringList{"j", "b", "keep"}));
    EXPECT_EQ(f.q.Params().FindParam(QStringLiteral("keep"))->AsInteger(), 3);
    EXPECT_EQ(f.q.Params().FindParam(QStringLiteral("keep"))->Caption(), QStringLiteral("Kept"));
    // A value comparison has no custom text, so its parameters go and only the join's j remains.
    c->SetConditionType(ctValueCompare);
    EXPECT_EQ(names(), (QStringList{"j"}));
}

// SetParams fills existing parameters whose names match without regard to case. A fills a, which
// keeps its own name, and extra is not added. Value, type, caption and activity are carried
// across.
TEST(Conditions, ParamsAssignmentCopiesValuesOnly) {
    Fixture f;
    TatSQLCondition* c = f.q.Conditions().Add();
    c->SetConditionType(ctCustomExpr);
    c->SetExpression(QStringLiteral("x = :a"));
    TatSQLParams other(nullptr);
    TatSqlParam* a = other.Add();
    a->SetName(QStringLiteral("A"));
    a->SetAsFloat(2.5);
    a->SetCaption(QStringLiteral("Cap"));
    a->SetActive(false);
    other.Add()->SetName(QStringLiteral("extra"));
    f.q.SetParams(other);
    ASSERT_EQ(f.q.Params().Count(), 1);
    EXPECT_EQ(f.q.Params()[0]->Name(), QStringLiteral("a"));
    EXPECT_DOUBLE_EQ(f.q.Params()[0]->AsFloat(), 2.5);
    EXPECT_EQ(f.q.Params()[0]->DataType(), ftFloat);
    EXPECT_EQ(f.q.Params()[0]->Caption(), QStringLiteral("Cap"));
    EXPECT_FALSE(f.q.Params()[0]->Active());
}

// The condition tree walked below: a join condition, a value condition, a group holding a custom
// text, and a parameter comparison.
TEST(Conditions, WalkingAndFindingParameterConditions) {
    Fixture f;
    TatSQLJoin* j = f.q.TableJoins().Add();
    TatSQLCondition* j0 = addValueCondition(j->JoinConditions(), QStringLiteral("N"), QStringLiteral("="), 1);
    TatSQLCondition* v =
        addValueCondition(f.q.Conditions(), QStringLiteral("S"), QStringLiteral("="), QStringLiteral(":Who"));
    TatSQLCondition* group = f.q.Conditions().Add();
    group->SetConditionType(ctSubConditions);
    TatSQLCondition* custom = group->SubConditions().Add();
    custom->SetConditionType(ctCustomExpr);
    custom->SetExpression(QStringLiteral("n > :lim_2 or n < :lim"));
    TatSQLCondition* pc =
        addValueCondition(f.q.Conditions(), QStringLiteral("N"), QStringLiteral("="), QStringLiteral("Top"));
    pc->SetConditionType(ctParamCompare);

    // NextCondition walks conditions in order, join conditions first. It enters groups without
    // returning the group itself. nullptr starts the walk and nullptr marks its end.
    EXPECT_EQ(f.q.NextCondition(nullptr), j0);
    EXPECT_EQ(f.q.NextCondition(j0), v);
    EXPECT_EQ(f.q.NextCondition(v), custom);
    EXPECT_EQ(f.q.NextCondition(custom), pc);
    EXPECT_EQ(f.q.NextCondition(pc), nullptr);

    // A value of the form :Who and a ParamCompare value match without regard to case. Custom text
    // matches only the exact name, and li does not match as a prefix of lim or lim_2.
    EXPECT_EQ(f.q.FindParamCondition(QStringLiteral("who")), v);
    EXPECT_EQ(f.q.FindParamCondition(QStringLiteral("lim")), custom);
    EXPECT_EQ(f.q.FindParamCondition(QStringLiteral("LIM")), nullptr); // case counts in custom text
    EXPECT_EQ(f.q.FindParamCondition(QStringLiteral("top")), pc);
    EXPECT_EQ(f.q.FindParamCondition(QStringLiteral("li")), nullptr);
    // FindParamField gives the field compared against that parameter. A custom text has no field,
    // so lim finds none.
    EXPECT_EQ(f.q.FindParamField(QStringLiteral("who")), f.q.SQLFields()[0]);
    EXPECT_EQ(f.q.FindParamField(QStringLiteral("top")), f.q.SQLFields()[1]);
    EXPECT_EQ(f.q.FindParamField(QStringLiteral("lim")), nullptr);
}

// With Customers inactive, every condition touching c drops out: the value compare on Country, the
// field compare against City and the negated compare on City. Only the negated condition on Orders
// is written.
TEST(Conditions, ConditionsOnAnInactiveTableDropOut) {
    TatMetaSQL q;
    q.SetSQLSyntax(ssMSSQL);
    addTable(q, QStringLiteral("Orders"), QStringLiteral("o"));
    TatSqlTable* customers = addTable(q, QStringLiteral("Customers"), QStringLiteral("c"));
    addField(q, QStringLiteral("o"), QStringLiteral("OrderID"), QStringLiteral("OrderID"));
    addField(q, QStringLiteral("c"), QStringLiteral("Country"), QStringLiteral("Country"), ftString);
    addField(q, QStringLiteral("c"), QStringLiteral("City"), QStringLiteral("City"), ftString);
    addValueCondition(q.Conditions(), QStringLiteral("Country"), QStringLiteral("="), QStringLiteral("x"));
    TatSQLCondition* negated =
        addValueCondition(q.Conditions(), QStringLiteral("OrderID"), QStringLiteral(">"), 10);
    TatSQLCondition* fields = q.Conditions().Add();
    fields->SetConditionType(ctFieldCompare);
    fields->SetFieldAlias(QStringLiteral("OrderID"));
    fields->SetOperator(QStringLiteral("="));
    fields->SetValue(QStringLiteral("City"));
    TatSQLCondition* negatedOff =
        addValueCondition(q.Conditions(), QStringLiteral("City"), QStringLiteral("="), QStringLiteral("y"));
    negatedOff->SetNegate(true);
    negated->SetNegate(true);

    customers->SetActive(false);
    const QStringList sql = lines(q.SQL());
    EXPECT_EQ(sql.mid(0, 6), (QStringList{"SELECT", "   o.OrderID AS OrderID", "FROM", "   Orders  o",
                                          "WHERE", "   NOT (o.OrderID > 10)"}));
    EXPECT_EQ(q.Conditions().ActiveCount(), 1);

    customers->SetActive(true);
    EXPECT_EQ(q.Conditions().ActiveCount(), 4);
}
