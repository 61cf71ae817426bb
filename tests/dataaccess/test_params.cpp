#include "dataaccess/TParams.h"

#include <gtest/gtest.h>

TEST(TParams, ParseSQLCreatesReferencedParametersOnce) {
    TParams params;
    const QString out = params.ParseSQL(
        QStringLiteral("select * from t where a = :First and b = ':quoted' and c = :\"two words\" "
                       "and d = :first and e = \":dq\" and f::g and h = :Last)"),
        true);
    ASSERT_EQ(params.Count(), 3);
    EXPECT_EQ(params[0]->Name(), QStringLiteral("First"));
    EXPECT_EQ(params[1]->Name(), QStringLiteral("two words"));
    EXPECT_EQ(params[2]->Name(), QStringLiteral("Last"));
    EXPECT_EQ(out, QStringLiteral("select * from t where a = ? and b = ':quoted' and c = ? "
                                  "and d = ? and e = \":dq\" and f:g and h = ?)"));
}

TEST(TParams, NamesEndOnlyAtTheListedDelimiters) {
    struct Case {
        const char* text;
        QStringList names;
    };
    const Case cases[] = {
        {"x = :a", {"a"}},
        {"x in (:a,:b;:c)", {"a", "b", "c"}},
        {"x = :a\r\nand y = :b\n", {"a", "b"}},
        {"x = `:a` or y = :b", {"b"}},
        {"x = : or y", {}},
        {"x = :p.q", {"p.q"}},
        {"x = ':a'':b' or :c", {"c"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TParams::ParamNames(QString::fromLatin1(c.text)), c.names) << c.text;
}

TEST(TParams, LookupIgnoresCaseAndMissingNameIsAnError) {
    TParams params;
    params.CreateParam(ftInteger, QStringLiteral("Country"));
    EXPECT_EQ(params.FindParam(QStringLiteral("COUNTRY")), params[0]);
    EXPECT_EQ(params.FindParam(QStringLiteral("City")), nullptr);
    try {
        params.ParamByName(QStringLiteral("City"));
        FAIL() << "no error";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Parameter 'City' not found"));
    }
}

TEST(TParams, SettersTypeTheValueAndReadersConvert) {
    TParams params;
    TParam* p = params.Add();
    EXPECT_TRUE(p->IsNull());
    EXPECT_EQ(p->AsString(), QString());
    EXPECT_EQ(p->AsInteger(), 0);

    p->SetAsInteger(42);
    EXPECT_EQ(p->DataType(), ftInteger);
    EXPECT_EQ(p->AsString(), QStringLiteral("42"));
    EXPECT_DOUBLE_EQ(p->AsFloat(), 42.0);

    p->SetAsCurrency(12.5);
    EXPECT_EQ(p->DataType(), ftCurrency);
    EXPECT_DOUBLE_EQ(p->AsCurrency(), 12.5);

    p->SetAsBoolean(true);
    EXPECT_EQ(p->DataType(), ftBoolean);
    EXPECT_TRUE(p->AsBoolean());

    p->SetAsDate(QDate(2008, 12, 24));
    EXPECT_EQ(p->DataType(), ftDate);
    EXPECT_EQ(p->AsDateTime(), QDateTime(QDate(2008, 12, 24), QTime(0, 0)));

    p->SetAsDateTime(QDateTime(QDate(2008, 12, 24), QTime(13, 5)));
    EXPECT_EQ(p->DataType(), ftDateTime);
    EXPECT_EQ(p->AsDate(), QDate(2008, 12, 24));

    p->SetAsString(QStringLiteral("2008-12-24"));
    EXPECT_EQ(p->DataType(), ftString);
    EXPECT_EQ(p->AsDate(), QDate(2008, 12, 24));

    p->SetAsString(QStringLiteral("17"));
    EXPECT_EQ(p->AsInteger(), 17);
    EXPECT_TRUE(p->AsBoolean());

    p->SetAsString(QStringLiteral("abc"));
    EXPECT_THROW(p->AsInteger(), Exception);
    EXPECT_THROW(p->AsDate(), Exception);
    EXPECT_THROW(p->AsBoolean(), Exception);

    p->Clear();
    EXPECT_TRUE(p->IsNull());
    EXPECT_EQ(p->DataType(), ftString);
}

TEST(TParams, AssignValuesCopiesByNameWithoutAddingOrRemoving) {
    TParams target;
    target.CreateParam(ftUnknown, QStringLiteral("a"));
    target.CreateParam(ftUnknown, QStringLiteral("b"))->SetAsInteger(5);
    TParams source;
    source.CreateParam(ftUnknown, QStringLiteral("A"))->SetAsString(QStringLiteral("x"));
    source.CreateParam(ftUnknown, QStringLiteral("c"))->SetAsInteger(1);

    target.AssignValues(source);
    ASSERT_EQ(target.Count(), 2);
    EXPECT_EQ(target[0]->Name(), QStringLiteral("a"));
    EXPECT_EQ(target[0]->AsString(), QStringLiteral("x"));
    EXPECT_EQ(target[0]->DataType(), ftString);
    EXPECT_EQ(target[1]->AsInteger(), 5);
}

TEST(TParams, UntypedValueTypesTheParameter) {
    TParams params;
    TParam* p = params.Add();
    p->SetValue(QDate(2020, 1, 2));
    EXPECT_EQ(p->DataType(), ftDate);
    p->SetValue(3); // a typed parameter keeps its type
    EXPECT_EQ(p->DataType(), ftDate);
}
