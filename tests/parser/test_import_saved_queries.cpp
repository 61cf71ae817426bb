// Every visible saved select query of the fixtures goes through the import of "Open in Builder" and
// back to SQL, as the window's builder writes and runs it. The SQL written must give the rows and the
// column names of the saved query run by name (same wildcard mode, same parameter values), or the
// import must refuse the statement with a message naming what the builder cannot show. A table of
// the outcomes is printed.
#include "common/Fixtures.h"
#include "dataaccess/AccessEngine.h"
#include "dataaccess/TADOConnection.h"
#include "dataaccess/TADOQuery.h"
#include "dataaccess/TField.h"
#include "parser/TatAccessSqlImport.h"
#include "platform/TStrings.h"
#include "querymodel/TatMetaSQL.h"

#include <QStringList>
#include <algorithm>
#include <gtest/gtest.h>
#include <iostream>
#include <memory>

namespace {

// One parameter to pass when a query is run: the name it is created under and the text set as its
// value, both converted with QString::fromUtf8.
struct Param {
    const char* name;
    const char* value;
};

// The values the queries that ask for parameters are run with, both ways.
struct QueryParams {
    const char* fixture;
    const char* query;
    std::initializer_list<Param> params;
};

// Looked up by fixture and query name for each saved query; a query with no entry runs with no
// parameters. The same list is used for the saved query and for the builder's SQL, so both see the
// same values.
const QueryParams kParams[] = {
    {"nwind.mdb",
     "Employee Sales by Country",
     {{"Beginning Date", "1/1/1995"}, {"Ending Date", "6/30/1995"}}},
    {"nwind.mdb", "Invoices Filter", {{"[Forms]![Orders]![OrderID]", "10250"}}},
    {"nwind.mdb",
     "Sales by Year",
     {{"Forms!Sales by Year Dialog!BeginningDate", "1/1/1995"},
      {"Forms!Sales by Year Dialog!EndingDate", "12/31/1995"}}},
    {"daoExamples2007.accdb", "qryCustomersForCountry", {{"Forms!frmCustomersForCountry!txtCountry", "USA"}}},
    {"daoExamples2007.accdb", "qryGetCustomersForState", {{"TheStateProvince", "CA"}}},
    {"claims2018.mdb", "Consulta Subform Formulario 3", {{"Texto1", "600503"}}},
    {"musicStore.accdb",
     "ItemPurchaseDate",
     {{"Purchase.Purchase ID", "1"}, {"PurchaseLine.Purchase ID", "1"}}},
    {"musicStore.accdb", "ItemSaleDate", {{"Sale.Invoice Number", "1"}, {"InvoiceLine.Invoice Number", "1"}}},
    {"schemaDocumenter2010.accdb", "qryObjectSummary", {{"Forms!frmDatabase!TargetDatabaseId", "1"}}},
    {"operaCoursework.accdb", "artista Query", {{"Maschere!artista!A_CodFisc", "FAGIANICRISTIAN"}}},
    {"operaCoursework.accdb", "artista Query1", {{"Maschere!artista!Cerca_Artdta", "Fagiani"}}},
    {"operaCoursework.accdb", "museo Query", {{"Maschere!museo!M_ID", "gubbio1"}}},
    {"operaCoursework.accdb", "museo Query1", {{"Maschere!museo!CasellaCombinata9", "gubbio1"}}},
    {"operaCoursework.accdb", "Query1", {{"inserisci citta", "gubbio"}}},
};

// Opened one after another; a file that is not there records a failure and the loop goes on with
// the next one.
const char* const kFixtures[] = {
    "nwind.mdb",      "queryTestV2000.mdb", "northwind2007.accdb",        "daoExamples2007.accdb",
    "claims2018.mdb", "musicStore.accdb",   "schemaDocumenter2010.accdb", "operaCoursework.accdb"};

// names keeps the column names in field order; rows keeps one string per record, its fields'
// AsString values joined by '|', sorted.
struct Result {
    QStringList names;
    QStringList rows;
};

// A null params creates no parameters; otherwise each one is created as ftUnknown and given its
// text value. Exceptions from Open are not caught here, so the caller decides what a statement
// that does not run means.
Result run(TADOConnection& connection, const QString& sql, const std::initializer_list<Param>* params) {
    TADOQuery query;
    query.SetConnection(&connection);
    query.SetSQLText(sql);
    if (params)
        for (const Param& p : *params)
            query.Parameters()
                .CreateParam(ftUnknown, QString::fromUtf8(p.name))
                ->SetValue(QString::fromUtf8(p.value));
    query.Open();
    Result r;
    for (int i = 0; i < query.FieldCount(); ++i)
        r.names << query.Fields(i)->FieldName();
    // Reads every record until Eof, each field as text, so values of any type compare as strings.
    for (; !query.Eof(); query.Next()) {
        QStringList fields;
        for (int i = 0; i < query.FieldCount(); ++i)
            fields << query.Fields(i)->AsString();
        r.rows << fields.join(QLatin1Char('|'));
    }
    // Sorting makes the comparison ignore row order but not column order: "2|b" and "1|a" become
    // "1|a", "2|b" for both statements alike.
    std::sort(r.rows.begin(), r.rows.end());
    return r;
}

// The SQL the window's builder runs for a statement opened in it: imported, grouped automatically
// as the builder does before every apply, written in the window's dialect.
QString builderSql(TADOConnection& connection, const QString& statement) {
    // A fresh model for each statement, with the custom syntax set before the engine's syntax
    // settings are applied to it.
    TatMetaSQL model;
    model.SetSQLSyntax(ssCustom);
    TatAccessSqlImport::UseEngineSyntax(model.SyntaxConf());
    // Import asks for the columns of each table it meets; a name whose columns cannot be read gets
    // an empty list instead of stopping the import.
    TatAccessSqlImport::Import(statement, model, [&connection](const QString& table) {
        TStrings fields;
        try {
            connection.GetFieldNames(table, fields);
        } catch (const Exception&) {
            return QStringList(); // a saved query: its fields are not known here
        }
        return fields.ToStringList();
    });
    // Grouping is synced after the import and before SQL() is read, so the text compared is the
    // grouped one the builder would run.
    model.SyncGroupFields();
    return model.SQL();
}

// Failed is the starting value: only a full match of names and rows sets Same, and either
// exception from builderSql sets Refused.
enum Outcome { Same, Refused, Failed };

} // namespace

TEST(ImportSavedQueries, OpenInBuilderGivesTheSameRowsAndNames) {
    // Only Select queries are counted; Union and Crosstab queries appear in the printed table but
    // not in the ratio checked at the end.
    int selects = 0, same = 0;
    std::vector<std::pair<QString, QString>> table;
    QW_REQUIRE_FIXTURE(nwind, "nwind.mdb"); // the fixture folder is there at all
    for (const char* fixture : kFixtures) {
        const QString file = qwtest::fixturePath(QString::fromUtf8(fixture));
        if (!QFileInfo::exists(file)) {
            ADD_FAILURE() << "missing fixture " << fixture;
            continue;
        }
        TADOConnection connection;
        connection.SetConnectionString(QStringLiteral("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=") +
                                       file + QStringLiteral(";Persist Security Info=False"));
        connection.Open();
        // Typed text runs in the database's own wildcard mode, as its saved queries do.
        connection.SetAnsi89Wildcards(!connection.Engine().Ansi92Database());
        TStrings names;
        connection.GetQueryNames(names);
        // Each entry carries the query's kind as text in object and its name in text; kinds other
        // than the three handled are skipped without a table row.
        for (const auto& item : names) {
            const QString kind = item.object.toString();
            if (kind != QLatin1String("Select") && kind != QLatin1String("Union") &&
                kind != QLatin1String("Crosstab"))
                continue;
            const QString name = item.text;
            SCOPED_TRACE((QString::fromUtf8(fixture) + QStringLiteral(": ") + name).toStdString());
            const std::initializer_list<Param>* params = nullptr;
            // The loop does not stop at a match, so if two entries matched, the last one would be
            // used.
            for (const QueryParams& p : kParams)
                if (QLatin1String(p.fixture) == QLatin1String(fixture) && name == QString::fromUtf8(p.query))
                    params = &p.params;
            const QString sql = connection.GetQuerySQL(name);
            QString outcome;
            Outcome result = Failed;
            QString generated;
            try {
                generated = builderSql(connection, sql);
            } catch (const EBuilderCannotShow& e) {
                result = Refused;
                outcome = QStringLiteral("refused: ") + e.Message();
            } catch (const Exception& e) {
                result = Refused;
                outcome = QStringLiteral("not imported: ") + e.Message();
            }
            // Only statements the builder accepted are run; a refusal is checked just for having a
            // message.
            if (result != Refused) {
                Result expected, actual;
                try {
                    // The saved query run by name is the reference. When it cannot run, the query
                    // is skipped entirely: no table row and no count.
                    expected = run(connection, QStringLiteral("SELECT * FROM [%1]").arg(name), params);
                } catch (const Exception& e) {
                    ADD_FAILURE() << "the saved query does not run: " << e.Message().toStdString();
                    continue;
                }
                try {
                    actual = run(connection, generated, params);
                    // Names are compared before rows, so a statement with other columns reports
                    // its names even if the rows differ too.
                    if (actual.names != expected.names)
                        outcome = QStringLiteral("OTHER NAMES: %1 instead of %2")
                                      .arg(actual.names.join(u','), expected.names.join(u','));
                    else if (actual.rows != expected.rows)
                        outcome = QStringLiteral("OTHER ROWS: %1 rows instead of %2")
                                      .arg(actual.rows.size())
                                      .arg(expected.rows.size());
                    else {
                        result = Same;
                        outcome = QStringLiteral("same rows (%1) and names").arg(expected.rows.size());
                    }
                } catch (const Exception& e) {
                    outcome = QStringLiteral("FAILS TO RUN: ") + e.Message();
                }
                // Failed here covers other names, other rows or an exception while running the
                // generated SQL; the generated text is printed with the failure.
                if (result == Failed)
                    ADD_FAILURE() << outcome.toStdString() << "\n" << generated.toStdString();
            } else {
                // A refusal names the construct; a UNION or crosstab is always refused.
                EXPECT_FALSE(outcome.isEmpty());
            }
            // Checked for every Union or Crosstab query, whichever branch above was taken.
            if (kind == QLatin1String("Union") || kind == QLatin1String("Crosstab")) {
                EXPECT_EQ(result, Refused);
            }
            if (kind == QLatin1String("Select")) {
                ++selects;
                same += result == Same ? 1 : 0;
            }
            table.emplace_back(QString::fromUtf8(fixture) + QStringLiteral(" | ") + name +
                                   QStringLiteral(" (") + kind + u')',
                               outcome);
        }
    }
    // The outcomes are written as a two-column Markdown table, one row per query in the order met.
    std::cout << "\n| query | outcome |\n|---|---|\n";
    for (const auto& [query, outcome] : table)
        std::cout << "| " << query.toStdString() << " | " << outcome.toStdString() << " |\n";
    std::cout << "\n" << same << " of " << selects << " select queries give the same rows and names\n";
    // At least four fifths of the select queries must match, in integers: 32 of 40 passes (160 >=
    // 160), 31 of 40 does not (155 < 160). With no select queries at all the check passes.
    EXPECT_GE(same * 5, selects * 4) << same << " of " << selects;
}
