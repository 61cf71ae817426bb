// SQL generation of a large query model, against copying the same model, in one run.
#include "querymodel/TatMetaSQL.h"

#include <benchmark/benchmark.h>

namespace {

// A chain of `tables` tables, five fields per table, 1.5 conditions per table (value, parameter
// and custom comparisons), grouping and ordering.
void buildModel(TatMetaSQL& q, int tables) {
    // Each table gets an alias tN, a display name with a space in it and five fields aliased tN_f0
    // to tN_f4, which alternate between integer and string types, so 200 tables give 1,000 fields.
    q.SetSQLSyntax(ssAccessADO);
    for (int t = 0; t < tables; ++t) {
        const QString alias = QStringLiteral("t%1").arg(t);
        TatSqlTable* table = q.SQLTables().Add();
        table->SetTableName(QStringLiteral("Table %1").arg(t));
        table->SetTableAlias(alias);
        for (int f = 0; f < 5; ++f) {
            TatSqlField* field = q.SQLFields().Add();
            field->SetTableAlias(alias);
            field->SetFieldName(QStringLiteral("Field%1").arg(f));
            field->SetFieldAlias(QStringLiteral("%1_f%2").arg(alias).arg(f));
            field->SetDataType(f % 2 ? ftString : ftInteger);
        }
        // Each table after the first joins the one before it, so 200 tables give 199 joins; t % 3
        // picks a left join for t = 3, 6, 9 and so on, and an inner join otherwise.
        if (t > 0) {
            TatSQLJoin* join = q.TableJoins().Add();
            join->SetPrimaryTableAlias(QStringLiteral("t%1").arg(t - 1));
            join->SetForeignTableAlias(alias);
            join->SetLinkType(t % 3 ? altInnerJoin : altLeftJoin);
            // The join's one field comparison names the previous table's f0 alias as the field and
            // this table's f0 alias as the value.
            TatSQLCondition* c = join->JoinConditions().Add();
            c->SetConditionType(ctFieldCompare);
            c->SetFieldAlias(QStringLiteral("t%1_f0").arg(t - 1));
            c->SetOperator(QStringLiteral("="));
            c->SetValue(QStringLiteral("%1_f0").arg(alias));
        }
    }
    // All conditions are added between BeginParamsUpdate and EndParamsUpdate, and Params() is read
    // only after the bracket has closed.
    q.BeginParamsUpdate();
    // Integer division: 200 tables give 300 conditions, and an odd count such as 3 gives 4.
    const int conditions = tables * 3 / 2;
    for (int i = 0; i < conditions; ++i) {
        // The table index wraps, so with 300 conditions over 200 tables, tables 0 to 99 get two
        // conditions each.
        const int t = i % tables;
        TatSQLCondition* c = q.Conditions().Add();
        // The condition kind cycles with i: a CONTAINS on a value holding a quote, a comparison
        // with a parameter named pN, and a custom BETWEEN expression with two named parameters.
        switch (i % 3) {
        case 0:
            c->SetFieldAlias(QStringLiteral("t%1_f1").arg(t));
            c->SetOperator(QStringLiteral("CONTAINS"));
            c->SetValue(QStringLiteral("O'Brien"));
            break;
        case 1:
            c->SetConditionType(ctParamCompare);
            c->SetFieldAlias(QStringLiteral("t%1_f2").arg(t));
            c->SetOperator(QStringLiteral(">"));
            c->SetValue(QStringLiteral("p%1").arg(i));
            break;
        default:
            c->SetConditionType(ctCustomExpr);
            c->SetExpression(QStringLiteral("t%1.Field3 BETWEEN :lo%2 AND :hi%2").arg(t).arg(i));
            break;
        }
    }
    q.EndParamsUpdate();
    // Each parameter the model holds after the update gets its own index as an integer value.
    for (int i = 0; i < q.Params().Count(); ++i)
        q.Params()[i]->SetAsInteger(i);
    // Every tenth table adds one grouping field and one ordering field: 200 tables give 20 of
    // each.
    for (int t = 0; t < tables; t += 10) {
        q.GroupFields().Add()->SetFieldAlias(QStringLiteral("t%1_f0").arg(t));
        q.OrderFields().Add()->SetFieldAlias(QStringLiteral("t%1_f1").arg(t));
    }
}

// The model is built once before the loop, so only q.SQL() is timed.
void BM_GenerateSql(benchmark::State& state) {
    TatMetaSQL q;
    buildModel(q, static_cast<int>(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(q.SQL());
    // The table count is the complexity N that Complexity() fits over the 200, 400 and 800 runs.
    state.SetComplexityN(state.range(0));
}

void BM_CopyFrom(benchmark::State& state) {
    TatMetaSQL q;
    buildModel(q, static_cast<int>(state.range(0)));
    // A fresh copy is made in each round, so constructing and destroying the target is timed along
    // with CopyFrom.
    for (auto _ : state) {
        TatMetaSQL copy;
        copy.CopyFrom(q);
        benchmark::DoNotOptimize(copy.SQLFields().Count());
    }
    state.SetComplexityN(state.range(0));
}

} // namespace

// 200 tables: 1,000 fields, 300 conditions; then the model doubled twice.
BENCHMARK(BM_GenerateSql)->Arg(200)->Arg(400)->Arg(800)->Unit(benchmark::kMillisecond)->Complexity();
BENCHMARK(BM_CopyFrom)->Arg(200)->Arg(400)->Arg(800)->Unit(benchmark::kMillisecond)->Complexity();

BENCHMARK_MAIN();
