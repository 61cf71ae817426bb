// The dialogs refuse at OK what would change the rows without a word: a join that links nothing, a
// value that is not of its field's type, a custom condition that does not parse or whose parameters
// get no value.

#include "NwindFixture.h"

#include "dialogs/TfmCustomConditionEditor.h"
#include "dialogs/TfmCustomTableEditor.h"
#include "metadata/TatADODatabase.h"
#include "platform/ScriptedPrompts.h"
#include "querymodel/TatMetaSQL.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>

namespace {

// Builds a query over Orders (alias o) with four typed fields that have aliases. The dialogs check
// joins and values against these fields, and the compare editor lists them by alias.
class ConditionChecksTest : public qwtest::NwindTest {
protected:
    void SetUp() override {
        NwindTest::SetUp();
        // When the base fixture skipped (no nwind.mdb) or failed, the connection is not usable, so
        // setup stops here.
        if (IsSkipped() || HasFailure())
            return;
        database.SetConnection(connection_.get());
        query.SetSQLSyntax(ssAccessADO);
        addTable(QStringLiteral("Orders"), QStringLiteral("o"));
        addField(QStringLiteral("o"), QStringLiteral("CustomerID"), QStringLiteral("OCust"), ftString);
        addField(QStringLiteral("o"), QStringLiteral("OrderDate"), QStringLiteral("Ordered"), ftDateTime);
        addField(QStringLiteral("o"), QStringLiteral("Freight"), QStringLiteral("Freight"), ftCurrency);
        addField(QStringLiteral("o"), QStringLiteral("ShipCountry"), QStringLiteral("Country"), ftString);
    }
    void addTable(const QString& name, const QString& alias) {
        TatSqlTable* t = query.SQLTables().Add();
        t->SetTableName(name);
        t->SetTableAlias(alias);
    }
    void addField(const QString& table, const QString& name, const QString& alias, TFieldType type) {
        TatSqlField* f = query.SQLFields().Add();
        f->SetTableAlias(table);
        f->SetFieldName(name);
        f->SetFieldAlias(alias);
        f->SetDataType(type);
    }
    // Connects a dialog to the shared query, database and scripted prompts, then shows it. Waiting
    // for exposure lets the mouse click reach the OK button. The caller owns the dialog, so a loop
    // gets a fresh one on each pass.
    template <class D> std::unique_ptr<D> open() {
        auto d = std::make_unique<D>();
        d->SetCurrentQuery(&query);
        d->SetDatabase(&database);
        d->SetPrompts(&prompts);
        d->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(d.get()));
        return d;
    }
    // Presses Ok; true when the dialog took the input and closed.
    bool ok(TfmCustomEditor& d) {
        // A dialog that refuses its input stays visible, so visibility after the click is the
        // result.
        QTest::mouseClick(d.OkButton(), Qt::LeftButton);
        return !d.isVisible();
    }
    // Walks the prompts from newest to oldest and returns the latest error, or an empty string
    // when there is none. Callers clear prompts.shown before OK, so an older error cannot match.
    QString lastError() const {
        for (auto it = prompts.shown.rbegin(); it != prompts.shown.rend(); ++it)
            if (it->kind == QLatin1String("error"))
                return it->text;
        return {};
    }

    TatADODatabase database;
    TatMetaSQL query;
    ScriptedPrompts prompts;
};

} // namespace

// Adds Customers as c with a join condition. Only a condition linking a c column to a column of o,
// the table already in the query, is accepted. A constant, a parameter, an unknown alias and a
// c-to-c comparison are refused. Each refusal must quote the condition and leave one table and no
// joins.
TEST_F(ConditionChecksTest, TheTableEditorRefusesAJoinThatCannotLinkItsTable) {
    struct Case {
        const char* condition;
        bool accepted;
    };
    for (const Case& c : {Case{"c.CustomerID = 'ALFKI'", false}, Case{"c.CustomerID = :who", false},
                          Case{"x.CustomerID = o.CustomerID", false}, Case{"c.CustomerID = c.Region", false},
                          Case{"c.CustomerID = o.CustomerID", true}}) {
        SCOPED_TRACE(c.condition);
        auto d = open<TfmCustomTableEditor>();
        d->edTableName->setEditText(QStringLiteral("Customers"));
        d->edTableAlias->setText(QStringLiteral("c"));
        d->edJoinType->setCurrentIndex(1);
        d->edJoinCondition->setText(QString::fromLatin1(c.condition));
        // Cleared after the dialog is filled in, so only errors from this click count.
        prompts.shown.clear();
        EXPECT_EQ(ok(*d), c.accepted) << lastError().toStdString();
        if (!c.accepted) {
            EXPECT_TRUE(lastError().contains(QString::fromLatin1(c.condition))) << lastError().toStdString();
            EXPECT_EQ(query.SQLTables().Count(), 1) << "nothing added";
            EXPECT_EQ(query.TableJoins().Count(), 0);
        }
    }
    // Only the last case was accepted, so exactly one join exists and it links c.
    ASSERT_EQ(query.TableJoins().Count(), 1);
    EXPECT_EQ(query.TableJoins()[0]->ForeignTableAlias(), QStringLiteral("c"));
}

// The value is read by the chosen field's type. Both date spellings store 1995-01-02, and free
// text is refused. For Freight, "12.5" is taken and "1 OR 1=1" refused. For Country, surrounding
// quotes are dropped and an inner apostrophe is kept.
TEST_F(ConditionChecksTest, TheCompareEditorReadsTheValueAsItsFieldsType) {
    struct Case {
        const char* field;
        const char* typed;
        const char* stored; // null: refused
    };
    for (const Case& c : {Case{"Ordered", "#1/2/1995#", "1995-01-02"},
                          Case{"Ordered", "Jan 2 1995", "1995-01-02"}, Case{"Ordered", "next week", nullptr},
                          Case{"Freight", "12.5", "12.5"}, Case{"Freight", "1 OR 1=1", nullptr},
                          Case{"Country", "'USA'", "USA"}, Case{"Country", "O'Brien", "O'Brien"}}) {
        SCOPED_TRACE(c.typed);
        // Cleared on each pass, so Count() == 1 refers only to this case.
        query.Conditions().Clear();
        auto d = open<TfmCompareConditionEditor>();
        d->SetTargetConditions(&query.Conditions());
        // Fields are chosen by alias text, the alias set in addField.
        d->edField->setCurrentIndex(d->edField->findText(QString::fromLatin1(c.field)));
        d->edValue->setEditText(QString::fromLatin1(c.typed));
        prompts.shown.clear();
        const bool accepted = ok(*d);
        EXPECT_EQ(accepted, c.stored != nullptr) << lastError().toStdString();
        if (c.stored) {
            ASSERT_EQ(query.Conditions().Count(), 1);
            EXPECT_EQ(query.Conditions()[0]->Value().toString(), QString::fromLatin1(c.stored));
        } else {
            EXPECT_EQ(query.Conditions().Count(), 0) << "nothing added";
            EXPECT_TRUE(lastError().contains(QString::fromLatin1(c.typed)));
        }
    }
}

// The expression editor refuses text that does not parse. Before accepting, it asks about
// parameters that have no value, naming only those.
TEST_F(ConditionChecksTest, ACustomConditionMustParseAndSaysWhichParametersLackAValue) {
    auto d = open<TfmExpressionConditionEditor>();
    d->SetTargetConditions(&query.Conditions());
    // Only "known" counts as having a value, so ":land" is the only parameter the dialog must
    // name.
    d->ParamHasValue = [](const QString& name) { return name == QLatin1String("known"); };

    // The doubled '=' makes the expression fail to parse.
    d->edExpression->setText(QStringLiteral("o.ShipCountry = = 'USA'"));
    EXPECT_FALSE(ok(*d));
    EXPECT_TRUE(lastError().startsWith(QStringLiteral("The expression is not a valid condition")));

    // A parameter nothing gives a value: the dialog names it and asks; No keeps the dialog open.
    d->edExpression->setText(QStringLiteral("o.ShipCountry = :land AND o.Freight > :known"));
    prompts.shown.clear();
    // The next confirmation is answered No, so OK must leave the dialog open and add nothing.
    prompts.Answer(false);
    EXPECT_FALSE(ok(*d));
    // Exactly one prompt, the confirmation, and no error, because the expression parses.
    ASSERT_EQ(prompts.shown.size(), 1);
    EXPECT_EQ(prompts.shown[0].kind, QStringLiteral("confirm"));
    EXPECT_TRUE(prompts.shown[0].text.contains(QStringLiteral(":land")));
    EXPECT_FALSE(prompts.shown[0].text.contains(QStringLiteral(":known")));
    EXPECT_EQ(query.Conditions().Count(), 0);

    // With Yes, the expression is stored as typed, its parameters included.
    prompts.Answer(true);
    EXPECT_TRUE(ok(*d));
    ASSERT_EQ(query.Conditions().Count(), 1);
    EXPECT_EQ(query.Conditions()[0]->CustomExpression(),
              QStringLiteral("o.ShipCountry = :land AND o.Freight > :known"));
}
