#pragma once

#include <QList>
#include <QPair>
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
    // Options that go with any mode, taken out of ARGS wherever they stand.
    struct Options {
        QString password;                      // --password TEXT, else QUILLWORT_PASSWORD
        bool strict = false;                   // --strict: any warning makes the exit status 1
        bool ansi89 = false;                   // --ansi89: typed Like patterns use * ? #
        QList<QPair<QString, QString>> params; // --param NAME=VALUE, in order
        QString error;                         // a malformed option
    };
    static Options TakeOptions(QStringList& args);

    // True when ARGS (options taken out) ask for a command-line mode rather than the window.
    static bool IsCommand(const QStringList& args);
    // The file the mode ARGS name opens, or empty when it opens none or ARGS are wrong.
    static QString FileOf(const QStringList& args);
    // Runs the mode ARGS name (ARGS without the program name); returns the exit status. Errors go to
    // ERR as one line.
    // ONCONNECTED, when given, sees the connection once it is open (tests watch the engine through it).
    static int Run(const QStringList& args, QTextStream& out, QTextStream& err,
                   const std::function<void(TADOConnection&)>& onConnected = {});

    static QString HelpText();
    // Writes the open query's rows as CSV: a header of field names, then one line per row.
    static void WriteCsv(TADOQuery& query, QTextStream& out);
};
