/*
 * Implements the command-line modes that run without the window. Options are stripped from the
 * arguments first, and the first remaining argument picks the mode. Each database mode opens a
 * fresh connection with the same connection string the window uses and writes its listing or CSV
 * to out. It then returns through finish(), which adds the engine's warnings on err and applies
 * --strict. An error in any mode ends as one line on err with status 1. --convert needs no
 * database: it rewrites a statement in another SQL dialect through the query model.
 */
#include "app/TCommandLine.h"

#include "app/TBrowserWorkflow.h"
#include "dataaccess/AccessEngine.h"
#include "dataaccess/TADOConnection.h"
#include "dataaccess/TADOQuery.h"
#include "dataaccess/TADOTable.h"
#include "parser/TatAccessSqlImport.h"
#include "platform/Exception.h"
#include "platform/TStrings.h"
#include "querymodel/TatMetaSQL.h"

#include <cstdio>

namespace {

// Thrown for wrong arguments; Run catches it as an Exception like any other error.
class UsageError : public Exception {
public:
    using Exception::Exception;
};

// Quotes a CSV field when it holds a separator, a quote or a line break.
QString csvField(const QString& text) {
    // Examples: a,b becomes "a,b", and say "hi" becomes "say ""hi""". Text without a comma, quote
    // or line break is returned unchanged.
    if (!text.contains(QLatin1Char(',')) && !text.contains(QLatin1Char('"')) &&
        !text.contains(QLatin1Char('\n')) && !text.contains(QLatin1Char('\r')))
        return text;
    QString quoted = text;
    quoted.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

// Uses the window's ConnectionStringFor, so a file name is quoted the same way in both.
void connectTo(TADOConnection& connection, const QString& file, const QString& password) {
    connection.SetConnectionString(TBrowserWorkflow::ConnectionStringFor(file));
    connection.SetPassword(password);
    connection.Open();
}

// Damage goes to standard error however the mode ended; with --strict it fails the run.
int finish(TADOConnection& connection, const TCommandLine::Options& options, int status, QTextStream& out,
           QTextStream& err) {
    // Without a connection (the file never opened) the status passes through unchanged.
    if (!connection.Connected())
        return status;
    const QList<AccessEngine::Warning>& warnings = connection.Engine().Warnings();
    // out is flushed first, so the data already written comes before the warnings when both go to
    // one terminal.
    out.flush();
    for (const AccessEngine::Warning& w : warnings)
        err << "warning: " << QString(w.Text()).replace(QLatin1Char('\n'), QLatin1Char(' ')) << '\n';
    err.flush();
    // --strict turns any warning into status 1, even after a successful mode; a status of 1 stays
    // 1.
    return options.strict && !warnings.isEmpty() ? 1 : status;
}

void expectArgs(const QStringList& args, int count) {
    // COUNT includes the mode itself, so the message gives COUNT - 1. Example: --fields with one
    // argument reports that it takes 2.
    if (args.size() != count)
        throw UsageError(QStringLiteral("%1 takes %2 argument(s); see quillwort --help")
                             .arg(args.value(0))
                             .arg(count - 1));
}

// --convert DIALECT TEXT|-: the statement imported into a fresh model and generated in DIALECT.
int convertStatement(const QStringList& args, QTextStream& out, QTextStream& err) {
    expectArgs(args, 3);
    const QStringList& names = atSQLNames::SQLSyntax();
    // Matched case-insensitively, and the first match wins. The list's index is cast to
    // TatSQLSyntax, so the list order must follow that type's order.
    qsizetype dialect = -1;
    for (qsizetype i = 0; i < names.size() && dialect < 0; ++i)
        if (names[i].compare(args[1], Qt::CaseInsensitive) == 0)
            dialect = i;
    // Returns 2 rather than throwing, so an unknown dialect has its own exit status, distinct from
    // errors (1).
    if (dialect < 0) {
        err << "quillwort: unknown dialect " << args[1]
            << "; valid dialects: " << names.join(QStringLiteral(", ")) << '\n';
        err.flush();
        return 2;
    }
    QString text = args[2];
    if (text == QLatin1String("-")) {
        QTextStream in(stdin);
        text = in.readAll();
    }
    TatMetaSQL model;
    // The import of Open in Builder: Access SQL as Access writes it, aliases as written.
    TatAccessSqlImport::Import(text, model);
    model.SetSQLSyntax(static_cast<TatSQLSyntax>(dialect));
    // The model ends its lines with CR LF; a terminal and a pipe want plain line feeds.
    out << model.SQL().replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    return 0;
}

} // namespace

TCommandLine::Options TCommandLine::TakeOptions(QStringList& args) {
    // Recognised options are removed in place, leaving the mode and its arguments. The password
    // defaults to QUILLWORT_PASSWORD and --password overrides it. Errors are recorded, not thrown,
    // and a later error replaces an earlier one.
    Options options;
    options.password = qEnvironmentVariable("QUILLWORT_PASSWORD");
    for (int i = 0; i < args.size();) {
        if (args[i] == QLatin1String("--strict")) {
            options.strict = true;
            args.removeAt(i);
        } else if (args[i] == QLatin1String("--ansi89")) {
            options.ansi89 = true;
            args.removeAt(i);
        } else if (args[i] == QLatin1String("--param")) {
            const QString given = args.value(i + 1);
            const qsizetype eq = given.indexOf(QLatin1Char('='));
            // Rejects a missing '=' or an empty name, as in =5. qMin removes just the option when
            // it is the last argument.
            if (eq <= 0) {
                options.error = QStringLiteral("--param takes NAME=VALUE; see quillwort --help");
                args.remove(i, qMin<qsizetype>(2, args.size() - i));
                continue;
            }
            // [Forms]![Orders]![OrderID] and Forms!Orders!OrderID name the same parameter.
            QString name = given.left(eq).trimmed();
            // Brackets are dropped and the value is everything after the first '=': [A]![B]=x=y
            // gives the name A!B and the value x=y.
            name.remove(QLatin1Char('[')).remove(QLatin1Char(']'));
            options.params.append(qMakePair(name, given.mid(eq + 1)));
            args.remove(i, 2);
        } else if (args[i] == QLatin1String("--password")) {
            if (i + 1 >= args.size()) {
                options.error = QStringLiteral("--password takes the password; see quillwort --help");
                args.removeAt(i);
                continue;
            }
            options.password = args[i + 1];
            args.remove(i, 2);
        } else {
            ++i;
        }
    }
    return options;
}

// Returns the database argument of the modes that take one, and an empty string for any other
// mode, a wrong argument count or an option error. Example: --sql TEXT FILE gives FILE.
QString TCommandLine::FileOf(const QStringList& args) {
    QStringList rest = args;
    if (!TakeOptions(rest).error.isEmpty() || rest.isEmpty())
        return QString();
    const QString& mode = rest.first();
    if (rest.size() == 2 && (mode == QLatin1String("--tables") || mode == QLatin1String("--queries")))
        return rest[1];
    if (rest.size() == 3 && (mode == QLatin1String("--fields") || mode == QLatin1String("--query-sql") ||
                             mode == QLatin1String("--sql")))
        return rest[2];
    return QString();
}

bool TCommandLine::IsCommand(const QStringList& args) {
    QStringList rest = args;
    const Options options = TakeOptions(rest);
    // An option error counts as a command, so the run reports it. Example: --strict alone leaves
    // nothing, so it is not a command.
    return !options.error.isEmpty() || (!rest.isEmpty() && rest.first().startsWith(QLatin1String("--")));
}

QString TCommandLine::HelpText() {
    return QStringLiteral(
        "Usage:\n"
        "  quillwort [FILE]               open the window, with the Access database FILE opened if given\n"
        "  quillwort --tables FILE        list the table names of FILE, one a line\n"
        "  quillwort --fields TABLE FILE  list the fields of TABLE, one a line: name, a tab, its type\n"
        "  quillwort --sql TEXT FILE      run the SQL TEXT over FILE and write the rows as CSV\n"
        "                                 (- reads TEXT from standard input)\n"
        "  quillwort --queries FILE       list the saved queries of FILE, one a line: name, a tab, its kind\n"
        "  quillwort --query-sql NAME FILE  print the SQL of the saved query NAME\n"
        "  quillwort --convert DIALECT TEXT\n"
        "                                 import the SELECT statement TEXT (- reads it from standard input)\n"
        "                                 and write it again in DIALECT, such as ssAccess, ssOracle or\n"
        "                                 ssMySQL; an unknown DIALECT lists the valid names (exit status 2)\n"
        "  quillwort --help               show this text\n"
        "\n"
        "Options, with any mode:\n"
        "  --password TEXT  the database password (else the environment variable QUILLWORT_PASSWORD)\n"
        "  --strict         exit with status 1 when the file shows damage (any warning)\n"
        "  --param NAME=VALUE\n"
        "                   the value of parameter NAME (repeatable); e.g.\n"
        "                   --param \"Beginning Date=1/1/1995\"\n"
        "  --ansi89         Like patterns use * ? # (ANSI-89) instead of % _; saved queries\n"
        "                   always use their database's own mode\n"
        "\n"
        "A saved query is read like a table: --sql \"SELECT * FROM [Invoices]\" FILE.\n"
        "Databases are opened read-only; statements that would change data are refused.\n"
        "Damage found in a file is reported on standard error as lines beginning \"warning: \"; the\n"
        "data that could be read is still written.\n"
        "CSV output: a header line of field names, comma separators, double quotes where needed,\n"
        "Null as an empty field, Booleans as True/False, dates as YYYY-MM-DD[ hh:mm:ss].\n"
        "Errors are written to standard error as one line; the exit status is then 1.\n");
}

// Writes a header, then one line per row from the query's current position to Eof, each ending in
// CR LF. The query must be open, and it is left at its end.
void TCommandLine::WriteCsv(TADOQuery& query, QTextStream& out) {
    const int count = query.FieldCount();
    QStringList line;
    for (int i = 0; i < count; ++i)
        line << csvField(query.Fields(i)->FieldName());
    out << line.join(QLatin1Char(',')) << "\r\n";
    for (; !query.Eof(); query.Next()) {
        line.clear();
        for (int i = 0; i < count; ++i)
            line << csvField(query.Fields(i)->AsString());
        out << line.join(QLatin1Char(',')) << "\r\n";
    }
}

int TCommandLine::Run(const QStringList& givenArgs, QTextStream& out, QTextStream& err,
                      const std::function<void(TADOConnection&)>& onConnected) {
    QStringList args = givenArgs;
    // Options are taken before the try, and the connection is declared outside it, so finish() can
    // use both after a failure.
    const Options options = TakeOptions(args);
    TADOConnection connection;
    try {
        // Thrown so that option errors are reported by the same catch as every other error.
        if (!options.error.isEmpty())
            throw UsageError(options.error);
        const QString mode = args.value(0);
        if (mode == QLatin1String("--help") || mode == QLatin1String("-h")) {
            out << HelpText();
            return 0;
        }
        // Handled before any connection setting and returned directly, without finish(), since no
        // database is opened.
        if (mode == QLatin1String("--convert"))
            return convertStatement(args, out, err);
        connection.SetAnsi89Wildcards(options.ansi89);
        if (mode == QLatin1String("--queries")) {
            expectArgs(args, 2);
            connectTo(connection, args[1], options.password);
            TStrings names;
            connection.GetQueryNames(names);
            for (const auto& item : names)
                out << item.text << '\t' << item.object.toString() << '\n';
            return finish(connection, options, 0, out, err);
        }
        if (mode == QLatin1String("--query-sql")) {
            expectArgs(args, 3);
            connectTo(connection, args[2], options.password);
            out << connection.GetQuerySQL(args[1]) << '\n';
            return finish(connection, options, 0, out, err);
        }
        if (mode == QLatin1String("--tables")) {
            expectArgs(args, 2);
            connectTo(connection, args[1], options.password);
            TStrings names;
            connection.GetTableNames(names);
            for (const auto& item : names)
                out << item.text << '\n';
            return finish(connection, options, 0, out, err);
        }
        if (mode == QLatin1String("--fields")) {
            expectArgs(args, 3);
            connectTo(connection, args[2], options.password);
            TADOTable table;
            table.SetConnection(&connection);
            table.SetTableName(args[1]);
            TFieldDefs& defs = table.FieldDefs();
            defs.Update();
            for (int i = 0; i < defs.Count(); ++i)
                out << defs[i].Name << '\t' << FieldTypeName(defs[i].DataType) << '\n';
            return finish(connection, options, 0, out, err);
        }
        if (mode == QLatin1String("--sql")) {
            expectArgs(args, 3);
            connectTo(connection, args[2], options.password);
            // The caller's hook sees the open connection before the statement is prepared.
            if (onConnected)
                onConnected(connection);
            TADOQuery query;
            query.SetConnection(&connection);
            // As "Process Query" does: checked as a command, then opened for its rows; it runs once.
            // "-" reads the statement from standard input: no argument holds a large one.
            QString text = args[1];
            if (text == QLatin1String("-")) {
                QTextStream in(stdin);
                text = in.readAll();
            }
            query.SetSQLText(text);
            // Each --param becomes a parameter of unknown type whose value is the given text,
            // under the bracket-free name.
            for (const auto& p : options.params)
                query.Parameters().CreateParam(ftUnknown, p.first)->SetValue(p.second);
            // ExecSQL then Open, as Process Query does in the window.
            query.ExecSQL();
            query.Open();
            WriteCsv(query, out);
            return finish(connection, options, 0, out, err);
        }
        throw UsageError(QStringLiteral("unknown option %1; see quillwort --help").arg(mode));
    } catch (const Exception& e) {
        // Flushed first, so the rows already written come before the error line.
        out.flush();
        err << "quillwort: " << QString(e.Message()).replace(QLatin1Char('\n'), QLatin1Char(' ')) << '\n';
    } catch (const std::exception& e) {
        out.flush();
        err << "quillwort: " << QString::fromUtf8(e.what()).replace(QLatin1Char('\n'), QLatin1Char(' '))
            << '\n';
    }
    err.flush();
    // Errors still go through finish(), so a file that opened reports its warnings with status 1.
    return finish(connection, options, 1, out, err);
}
