#pragma once

#include <QStringList>
#include <QTextStream>
#include <functional>
#include <optional>

class TADOConnection;
class TADOQuery;

// The program's command-line modes (--tables, --fields, --sql, --help), run over the same data-access
// layer as the window, without one.
class TCommandLine {
public:
    // True when ARGS ask for a command-line mode rather than the window.
    static bool IsCommand(const QStringList& args);
    // Runs the mode ARGS name (ARGS without the program name); returns the exit status. Errors go to
    // ERR as one line.
    // ONCONNECTED, when given, sees the connection once it is open (tests watch the engine through it).
    static int Run(const QStringList& args, QTextStream& out, QTextStream& err,
                   const std::function<void(TADOConnection&)>& onConnected = {});

    static QString HelpText();
    // Writes the open query's rows as CSV: a header of field names, then one line per row.
    static void WriteCsv(TADOQuery& query, QTextStream& out);
};
