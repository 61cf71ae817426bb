/*
 * Tests the list of query definitions: the titles and model names new definitions get, duplicating
 * and deleting through scripted prompts, and saving the list to JSON and loading it back. Prompts
 * are answered in the order they are queued, and prompts.shown records what each step asked.
 * titles reads the list's titles in index order so whole lists can be compared at once.
 */
#include "BuilderTestUtil.h"

#include "platform/Exception.h"
#include "platform/ScriptedPrompts.h"

#include <gtest/gtest.h>

using namespace bqtest;

namespace {

// Titles of every definition in index order, for comparison with an expected list.
QStringList titles(const TatMetaSqlDefs& defs) {
    QStringList out;
    for (int i = 0; i < defs.Count(); ++i)
        out << defs[i]->Title();
    return out;
}

} // namespace

TEST(Definitions, NewTitlesAndModelNames) {
    QObject owner;
    TatMetaSqlDefs defs(&owner);
    int configured = 0;
    // Called once per new model; the counter proves three calls for three definitions, and the
    // syntax set here is read back from the third model.
    defs.ConfigureModel = [&](TatMetaSQL& m) {
        ++configured;
        m.SetSQLSyntax(ssAccess);
    };
    defs.NewDefinition();
    defs.NewDefinition();
    // After this rename the plain title is no longer in use, so the third definition takes it
    // instead of a numbered one; the upper-case "(2)" title does not hold it back.
    defs[0]->SetTitle(QStringLiteral("(NEW VISUAL QUERY) (2)"));
    defs.NewDefinition();
    EXPECT_EQ(titles(defs),
              (QStringList{"(NEW VISUAL QUERY) (2)", "(New visual query) (1)", "(New visual query)"}));
    // Model names follow creation order: the first definition's model is MetaSql1 and the third's
    // MetaSql3, each parented to the list's owner.
    EXPECT_EQ(defs[0]->MetaSQLName(), QStringLiteral("MetaSql1"));
    EXPECT_EQ(defs[2]->MetaSQLName(), QStringLiteral("MetaSql3"));
    EXPECT_EQ(defs[2]->MetaSql()->parent(), &owner);
    EXPECT_EQ(defs[2]->MetaSql()->SQLSyntax(), ssAccess);
    EXPECT_EQ(configured, 3);
    // A freed definition takes its model along; the next name skips the ones still used.
    defs[0]->Free();
    // Two models remain under the owner; MetaSql3 is still in use, so the next model is named
    // MetaSql4.
    EXPECT_EQ(owner.findChildren<TatMetaSQL*>().size(), 2);
    EXPECT_EQ(defs.NewDefinition()->MetaSQLName(), QStringLiteral("MetaSql4"));
    // A definition outside any list reports "empty" as its model name.
    TatMetaSqlDef detached;
    EXPECT_EQ(detached.MetaSQLName(), QStringLiteral("empty"));
}

TEST(Definitions, DuplicateAndDeleteAskFirst) {
    TatMetaSqlDefs defs;
    TatMetaSqlDef* first = defs.NewDefinition();
    addTable(*first->MetaSql(), QStringLiteral("Orders"), QStringLiteral("o"));
    first->ParamDefs().Add()->SetName(QStringLiteral("p"));
    TatMetaSqlDef* second = defs.NewDefinition();

    ScriptedPrompts prompts;
    // Clears the record of shown prompts and queues the answers in order: the first answers the
    // title question, the second the overwrite question when one is asked.
    auto run = [&](const QList<QVariant>& answers, TatMetaSqlDef& from) {
        prompts.shown.clear();
        for (const QVariant& a : answers)
            prompts.Answer(a);
        return defs.DuplicateDefinition(from, prompts);
    };
    // Cancelled title: nothing.
    EXPECT_EQ(run({QVariant()}, *first), nullptr);
    // Its own title: no question, no copy; only the title takes the letters as typed.
    EXPECT_EQ(run({QStringLiteral("(NEW visual query)")}, *first), first);
    // Returning first itself means no new definition was made; the title it now carries is the one
    // typed, as the final title list shows.
    EXPECT_EQ(defs.Count(), 2);
    // Another definition's title: asked; Cancel changes nothing.
    EXPECT_EQ(run({QStringLiteral("(new visual query) (1)"), false}, *first), nullptr);
    // The typed title differs only in case from the second definition's title and still counts as
    // the same, so the overwrite question follows the title question.
    ASSERT_EQ(prompts.shown.size(), 2);
    EXPECT_EQ(prompts.shown[1].text,
              QStringLiteral("Query '(new visual query) (1)' already exists. Confirm overwriting?"));
    // After Cancel the second definition still has no table.
    EXPECT_EQ(second->MetaSql()->SQLTables().Count(), 0);
    // Yes overwrites it with a copy.
    // A new title: appended as a copy, without a question.
    TatMetaSqlDef* copy = run({QStringLiteral("Copy")}, *first);
    // A title no definition uses adds a third definition at the end.
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->Title(), QStringLiteral("Copy"));
    // Only the title question was asked for the new title.
    EXPECT_EQ(prompts.shown.size(), 1);
    EXPECT_EQ(copy->MetaSql()->SQLTables().Count(), 1);
    // Yes returns the existing definition rather than a new one; it now holds a copy of first's
    // table and parameter in its own model, and its title takes the typed case.
    EXPECT_EQ(run({QStringLiteral("(new visual query) (1)"), true}, *first), second);
    EXPECT_EQ(second->Title(), QStringLiteral("(new visual query) (1)"));
    EXPECT_EQ(second->MetaSql()->SQLTables().Count(), 1);
    EXPECT_EQ(second->ParamDefs().Count(), 1);
    EXPECT_NE(second->MetaSql(), first->MetaSql());
    // The overwritten definition keeps its place and the copy stays last.
    EXPECT_EQ(titles(defs), (QStringList{"(NEW visual query)", "(new visual query) (1)", "Copy"}));
    // The first prompt of each duplication is the title question.
    EXPECT_EQ(prompts.shown.first().text, QStringLiteral("Query title"));

    // Deleting asks; only Yes deletes; the last one leaves a fresh definition.
    prompts.shown.clear();
    // No to the delete question keeps all three definitions and returns null.
    prompts.Answer(false);
    EXPECT_EQ(defs.DeleteDefinition(*first, prompts), nullptr);
    EXPECT_EQ(prompts.shown[0].text,
              QStringLiteral("Confirm to exclude all definitions of query '(NEW visual query)'?"));
    EXPECT_EQ(defs.Count(), 3);
    // Three deletes with Yes each remove the definition at index 0 and return the one now there;
    // the last delete leaves a fresh definition, so the list is never empty.
    for (int i = 0; i < 3; ++i) {
        prompts.Answer(true);
        TatMetaSqlDef* next = defs.DeleteDefinition(*defs[0], prompts);
        ASSERT_NE(next, nullptr);
        EXPECT_EQ(next, defs[0]);
    }
    // The fresh definition has the default title and a model without tables.
    EXPECT_EQ(titles(defs), QStringList{"(New visual query)"});
    EXPECT_EQ(defs[0]->MetaSql()->SQLTables().Count(), 0);
}

TEST(Definitions, JsonRoundTripKeepsEveryDefinition) {
    TatMetaSqlDefs defs;
    TatMetaSqlDef* a = defs.NewDefinition();
    a->SetTitle(QStringLiteral("Customer orders"));
    buildCustomerOrders(*a->MetaSql());
    TatParamDef* country = a->ParamDefs().Add();
    country->SetName(QStringLiteral("country"));
    country->SetCaption(QStringLiteral("Country"));
    country->SetParamType(ptDistinctList);
    country->SetMetaSqlStr(QStringLiteral("SELECT DISTINCT Country FROM Customers ORDER BY Country"));
    country->SetValue(QStringLiteral("Germany"));
    country->SetText(QStringLiteral("Germany"));
    country->SetWidth(120);
    TatParamDef* check = a->ParamDefs().Add();
    check->SetParamType(ptCheckList);
    check->SetActive(false);
    check->SetDataType(ftInteger);
    // A check-list parameter already has a list item at index 0, since it is indexed without
    // adding one; a second item is added below.
    check->ListItems()[0]->ParamValues().Add()->SetText(QStringLiteral("x=1"));
    TatParamListItem* choice = check->ListItems().Add();
    choice->SetText(QStringLiteral("Two"));
    choice->ParamValues().Add()->SetText(QStringLiteral("y=2"));
    TatMetaSqlDef* b = defs.NewDefinition();
    addTable(*b->MetaSql(), QStringLiteral("Order Details"), QStringLiteral("od"));

    // The saved bytes serve both as the input to load and as the reference for the second save.
    const QByteArray saved = defs.SaveToJson();
    TatMetaSqlDefs loaded;
    // The definition made before loading is replaced, so the count afterwards is that of the saved
    // set.
    loaded.NewDefinition()->SetTitle(QStringLiteral("replaced"));
    loaded.LoadFromJson(saved);
    ASSERT_EQ(loaded.Count(), 2);
    EXPECT_EQ(titles(loaded), titles(defs));
    // Saving the loaded set again gives the same bytes, so each saved property survives the round
    // trip.
    EXPECT_EQ(loaded.SaveToJson(), saved);
    EXPECT_EQ(loaded[0]->MetaSql()->SQL(), a->MetaSql()->SQL());
    const TatParamDef* c = loaded[0]->ParamDefs()[0];
    EXPECT_EQ(c->ParamType(), ptDistinctList);
    EXPECT_EQ(c->Value().toString(), QStringLiteral("Germany"));
    EXPECT_EQ(c->Width(), 120);
    const TatParamDef* k = loaded[0]->ParamDefs()[1];
    EXPECT_FALSE(k->Active());
    EXPECT_EQ(k->DataType(), ftInteger);
    ASSERT_EQ(k->ListItems().Count(), 2);
    EXPECT_EQ(k->ListItems()[1]->ParamValues()[0]->Text(), QStringLiteral("y=2"));

    // A file that is not a saved set leaves the definitions alone.
    for (const char* bad : {"", "[1,2]", "{\"MetaSqlDefs\": 3}", "{\"MetaSqlDefs\": [1]}"}) {
        // Empty input, a bare array, a number in place of the list and a list holding a number
        // each throw, and the two loaded definitions stay.
        EXPECT_THROW(loaded.LoadFromJson(QByteArray(bad)), Exception) << bad;
        EXPECT_EQ(loaded.Count(), 2);
    }
}
