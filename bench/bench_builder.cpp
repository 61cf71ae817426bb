// Rebuilding the visual query's sentence tree for a large query against generating the same query's
// SQL, in one loop. Generation is the reference because it walks the same model once and writes one
// line per item, as the tree writes one sentence per item; the tree should cost a small multiple of it.
#include "BenchSupport.h"
#include "builder/TatVisualQuery.h"
#include "widgets/TatParamTreeView.h"

#include <QApplication>
#include <benchmark/benchmark.h>
#include <chrono>

namespace {

// 50 tables joined in a chain, 4 fields each (200), 100 filter conditions, grouping and ordering.
void buildModel(TatMetaSQL& q) {
    constexpr int kTables = 50;
    for (int t = 0; t < kTables; ++t) {
        // Fields, joins, conditions and ordering refer to each table by this alias, and each field
        // alias is built from it, e.g. table 7's Field2 becomes t7_f2.
        const QString alias = QStringLiteral("t%1").arg(t);
        TatSqlTable* table = q.SQLTables().Add();
        table->SetTableName(QStringLiteral("Table %1").arg(t));
        table->SetTableAlias(alias);
        for (int f = 0; f < 4; ++f) {
            TatSqlField* field = q.SQLFields().Add();
            field->SetTableAlias(alias);
            field->SetFieldName(QStringLiteral("Field%1").arg(f));
            field->SetFieldAlias(QStringLiteral("%1_f%2").arg(alias).arg(f));
            field->SetDisplayLabel(QStringLiteral("Field %1 of table %2").arg(f).arg(t));
            // Fields 1 and 3 are strings and 0 and 2 integers; Field3 of every table is summed,
            // which gives the query its aggregates.
            field->SetDataType(f % 2 ? ftString : ftInteger);
            if (f == 3)
                field->SetGroupFunction(agfSum);
        }
        // The tables form a chain of 49 joins, each comparing the previous table's f0 with this
        // one's, e.g. t=1 gives t0_f0 = t1_f0.
        if (t > 0) {
            TatSQLJoin* join = q.TableJoins().Add();
            join->SetPrimaryTableAlias(QStringLiteral("t%1").arg(t - 1));
            join->SetForeignTableAlias(alias);
            TatSQLCondition* c = join->JoinConditions().Add();
            c->SetConditionType(ctFieldCompare);
            c->SetFieldAlias(QStringLiteral("t%1_f0").arg(t - 1));
            c->SetOperator(QStringLiteral("="));
            c->SetValue(QStringLiteral("%1_f0").arg(alias));
        }
    }
    // All 100 condition additions sit between the paired BeginParamsUpdate and EndParamsUpdate
    // calls.
    q.BeginParamsUpdate();
    for (int i = 0; i < 100; ++i) {
        TatSQLCondition* c = q.Conditions().Add();
        // The index wraps over the 50 tables, so each table gets two conditions, e.g. i=51 gives
        // t=1.
        const int t = i % kTables;
        // Odd i compares the integer f2 with a named parameter; even i keeps the default condition
        // type and matches the string f1 against a value holding an apostrophe and angle brackets.
        if (i % 2) {
            c->SetConditionType(ctParamCompare);
            c->SetFieldAlias(QStringLiteral("t%1_f2").arg(t));
            c->SetOperator(QStringLiteral(">"));
            c->SetValue(QStringLiteral("p%1").arg(i));
        } else {
            c->SetFieldAlias(QStringLiteral("t%1_f1").arg(t));
            c->SetOperator(QStringLiteral("contains"));
            c->SetValue(QStringLiteral("O'Brien <%1>").arg(i));
        }
    }
    q.EndParamsUpdate();
    q.SyncGroupFields();
    // Every fifth table adds one ordering field: t0_f1, t5_f1 and so on up to t45_f1, ten in all.
    for (int t = 0; t < kTables; t += 5)
        q.OrderFields().Add()->SetFieldAlias(QStringLiteral("t%1_f1").arg(t));
}

void BM_RebuildTreeVsSql(benchmark::State& state) {
    using clock = std::chrono::steady_clock;
    TatVisualQuery vq;
    vq.SetSQLSyntax(ssAccess);
    vq.resize(800, 600);
    // The view is shown so the tree is built in a shown widget, on the offscreen platform
    // runBenchmarks selects when none is named.
    vq.show();
    TatMetaSQL& model = *vq.CurrentDefinition()->MetaSql();
    buildModel(model);
    // One untimed rebuild first, so the loop times rebuilding a tree that already exists.
    vq.RebuildTree(nullptr);
    double treeNs = 0, sqlNs = 0;
    for (auto _ : state) {
        const auto t0 = clock::now();
        vq.RebuildTree(nullptr);
        const auto t1 = clock::now();
        benchmark::DoNotOptimize(model.SQL());
        const auto t2 = clock::now();
        // Both sides are summed over all iterations, so the ratio of the sums equals the ratio of
        // the mean times.
        treeNs += std::chrono::duration<double, std::nano>(t1 - t0).count();
        sqlNs += std::chrono::duration<double, std::nano>(t2 - t1).count();
    }
    const double n = double(state.iterations());
    state.counters["tree_us"] = treeNs / n / 1000;
    state.counters["sql_us"] = sqlNs / n / 1000;
    state.counters["ratio"] = treeNs / sqlNs;
    // The node count is taken after the last rebuild.
    state.counters["lines"] = vq.TreeView()->NodeCount();
}
// Only the aggregates over the 7 repetitions are reported, each counter included.
BENCHMARK(BM_RebuildTreeVsSql)->Unit(benchmark::kMillisecond)->Repetitions(7)->ReportAggregatesOnly(true);

// The sentences alone, without the tree view.
void BM_BuildSentencesVsSql(benchmark::State& state) {
    using clock = std::chrono::steady_clock;
    // Without a visual query the model comes from a standalone definition list.
    TatMetaSqlDefs defs;
    TatMetaSqlDef* def = defs.Add();
    TatMetaSQL& model = *def->MetaSql();
    model.SetSQLSyntax(ssAccess);
    buildModel(model);
    TatQueryTreeSettings settings;
    // The builder is made once, from default settings, and reused by every iteration.
    const TatQueryTreeBuilder builder(settings);
    double treeNs = 0, sqlNs = 0;
    for (auto _ : state) {
        const auto t0 = clock::now();
        benchmark::DoNotOptimize(builder.Build(*def));
        const auto t1 = clock::now();
        benchmark::DoNotOptimize(model.SQL());
        const auto t2 = clock::now();
        treeNs += std::chrono::duration<double, std::nano>(t1 - t0).count();
        sqlNs += std::chrono::duration<double, std::nano>(t2 - t1).count();
    }
    state.counters["ratio"] = treeNs / sqlNs;
}
BENCHMARK(BM_BuildSentencesVsSql)->Unit(benchmark::kMillisecond)->Repetitions(7)->ReportAggregatesOnly(true);

} // namespace

int main(int argc, char** argv) {
    // A widget application is needed because TatVisualQuery is a shown widget.
    return qwbench::runBenchmarks<QApplication>(argc, argv);
}
