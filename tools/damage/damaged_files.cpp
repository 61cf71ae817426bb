// Damaged-file driver: makes damaged copies of Access files (fixed seeds, see Damage.h) and reads
// each with the real reader, every table, in a child run of itself; then counts what reached the user.
//
//   qw-damaged-files [--seeds N] [--kinds K,...] [--timeout SECONDS] [--keep DIR] FILE...
//
// The kinds (random-bytes, few-bytes, truncated, zeroed-page; all by default) take turns over the
// seeds.
//
// Per copy the outcome is one of: a clear error; data with warnings; data equal to the original's
// (the damage fell on unused bytes); a silent difference (data that differ from the original's in a
// table no warning or error names: the fault this exists to find); a crash, a hang or running out of
// memory in the program itself (never acceptable). The exit status is 1 when any of the last four
// happened.

#include "Damage.h"
#include "dataaccess/AccessEngine.h"
#include "dataaccess/TADOConnection.h"
#include "dataaccess/TADOQuery.h"
#include "platform/Exception.h"
#include "platform/TStrings.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QProcess>
#include <QTemporaryDir>
#include <QTextStream>
#include <array>
#include <cstdio>
#include <new>
#include <vector>

namespace {

QString connectionStringFor(const QString& file) {
    return QStringLiteral("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=\"") + file +
           QStringLiteral("\";Persist Security Info=False");
}

// Child: reads FILE and prints "error <message>", then per table "table <name>\t<digest or error>",
// then "warning <table>\t<text>" lines.
int readOne(const QString& file) {
    QTextStream out(stdout);
    TADOConnection connection;
    connection.SetConnectionString(connectionStringFor(file));
    try {
        connection.Open();
    } catch (const Exception& e) {
        out << "error " << e.Message() << '\n';
        return 0;
    } catch (const std::bad_alloc&) {
        return 3;
    }
    TStrings names;
    connection.GetTableNames(names);
    for (const auto& name : names) {
        QString result;
        try {
            TADOQuery query;
            query.SetConnection(&connection);
            query.SetSQLText(QStringLiteral("SELECT * FROM [%1]").arg(name.text));
            query.Open();
            QStringList rows;
            for (; !query.Eof(); query.Next()) {
                QStringList fields;
                for (int i = 0; i < query.FieldCount(); ++i)
                    fields << query.Fields(i)->AsString();
                rows << fields.join(QChar(0x1f));
            }
            rows.sort();
            result = QString::fromLatin1(
                QCryptographicHash::hash(rows.join(QChar(0x1e)).toUtf8(), QCryptographicHash::Sha1).toHex());
        } catch (const Exception& e) {
            result = QStringLiteral("! ") + QString(e.Message()).replace(QLatin1Char('\n'), QLatin1Char(' '));
        } catch (const std::bad_alloc&) {
            return 3;
        }
        out << "table " << name.text << '\t' << result << '\n';
    }
    for (const AccessEngine::Warning& w : connection.Engine().Warnings())
        out << "warning " << w.table << '\t' << QString(w.Text()).replace(QLatin1Char('\n'), QLatin1Char(' '))
            << '\n';
    return 0;
}

struct Reading {
    QString error;
    QMap<QString, QString> tables; // name -> digest or "! error"
    QSet<QString> warned;          // tables named by warnings; "" for the whole file
};

enum class Outcome { Error, Warned, Equal, Silent, Crash, Hang, Memory };

struct Run {
    Outcome outcome;
    Reading reading;
};

Run runChild(const QString& self, const QString& file, int timeoutSeconds) {
    QProcess child;
    child.setProcessChannelMode(QProcess::SeparateChannels);
    child.setStandardErrorFile(QProcess::nullDevice());
    child.start(self, {QStringLiteral("--read-one"), file});
    if (!child.waitForFinished(timeoutSeconds * 1000)) {
        child.kill();
        child.waitForFinished();
        return {Outcome::Hang, {}};
    }
    if (child.exitStatus() == QProcess::CrashExit)
        return {Outcome::Crash, {}};
    if (child.exitCode() == 3)
        return {Outcome::Memory, {}};
    Reading reading;
    for (const QString& line : QString::fromUtf8(child.readAllStandardOutput()).split(QLatin1Char('\n'))) {
        if (line.startsWith(QLatin1String("error "))) {
            reading.error = line.mid(6);
        } else if (line.startsWith(QLatin1String("table "))) {
            const int tab = line.indexOf(QLatin1Char('\t'));
            reading.tables.insert(line.mid(6, tab - 6), line.mid(tab + 1));
        } else if (line.startsWith(QLatin1String("warning "))) {
            reading.warned.insert(line.mid(8, line.indexOf(QLatin1Char('\t')) - 8));
        }
    }
    return {Outcome::Equal, reading};
}

// The tables whose data differ from the original's with no warning or error naming them.
QStringList silentTables(const Reading& original, const Reading& damaged) {
    QStringList silent;
    if (!damaged.error.isEmpty())
        return silent;
    QSet<QString> names(original.tables.keyBegin(), original.tables.keyEnd());
    for (auto it = damaged.tables.cbegin(); it != damaged.tables.cend(); ++it)
        names.insert(it.key());
    for (const QString& name : names) {
        const QString now = damaged.tables.value(name);
        if (now == original.tables.value(name))
            continue;
        // A table gone from the list needs the catalog's (file-wide) warning; a changed one its own,
        // or an error when it is read.
        if (!now.startsWith(QLatin1String("! ")) && !damaged.warned.contains(name) &&
            !(now.isEmpty() && damaged.warned.contains(QString())))
            silent << (now.isEmpty() ? name + QStringLiteral(" (missing)") : name);
    }
    silent.sort();
    return silent;
}

Outcome judge(const Reading& original, const Reading& damaged) {
    if (!damaged.error.isEmpty())
        return Outcome::Error;
    if (!silentTables(original, damaged).isEmpty())
        return Outcome::Silent;
    if (damaged.tables != original.tables || !damaged.warned.isEmpty())
        return Outcome::Warned;
    return Outcome::Equal;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    if (args.size() == 2 && args[0] == QLatin1String("--read-one"))
        return readOne(args[1]);
    int seeds = 40, timeout = 60;
    std::vector<damage::Kind> kinds;
    QString keep;
    QStringList files;
    for (int i = 0; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--seeds") && i + 1 < args.size())
            seeds = args[++i].toInt();
        else if (args[i] == QLatin1String("--timeout") && i + 1 < args.size())
            timeout = args[++i].toInt();
        else if (args[i] == QLatin1String("--kinds") && i + 1 < args.size())
            for (const QString& name : args[++i].split(QLatin1Char(','))) {
                bool known = false;
                for (damage::Kind kind : {damage::Kind::RandomBytes, damage::Kind::FewBytes,
                                          damage::Kind::Truncated, damage::Kind::ZeroedPage})
                    if (name == QLatin1String(damage::KindName(kind))) {
                        kinds.push_back(kind);
                        known = true;
                    }
                if (!known) {
                    std::fprintf(stderr, "unknown kind %s\n", qPrintable(name));
                    return 2;
                }
            }
        else if (args[i] == QLatin1String("--keep") && i + 1 < args.size())
            keep = args[++i];
        else
            files << args[i];
    }
    if (files.isEmpty()) {
        std::fprintf(stderr,
                     "usage: qw-damaged-files [--seeds N] [--kinds K,...] [--timeout SECONDS] [--keep DIR] "
                     "FILE...\n");
        return 2;
    }
    if (kinds.empty())
        kinds = {damage::Kind::RandomBytes, damage::Kind::FewBytes, damage::Kind::Truncated,
                 damage::Kind::ZeroedPage};
    const char* names[] = {"error", "warned", "equal", "SILENT", "CRASH", "HANG", "MEMORY"};
    QTemporaryDir dir;
    const QString self = app.applicationFilePath();
    int totals[7] = {};
    QMap<QString, std::array<int, 7>> byKind;
    for (const QString& file : files) {
        QFile in(file);
        if (!in.open(QIODevice::ReadOnly)) {
            std::fprintf(stderr, "cannot read %s\n", qPrintable(file));
            return 2;
        }
        const QByteArray original = in.readAll();
        const Run base = runChild(self, file, timeout);
        int counts[7] = {};
        for (int seed = 1; seed <= seeds; ++seed) {
            const damage::Kind kind = kinds[static_cast<size_t>(seed) % kinds.size()];
            const QString copy = QDir(keep.isEmpty() ? dir.path() : keep)
                                     .filePath(QStringLiteral("%1-%2-%3.%4")
                                                   .arg(QFileInfo(file).completeBaseName(),
                                                        QLatin1String(damage::KindName(kind)))
                                                   .arg(seed)
                                                   .arg(QFileInfo(file).suffix()));
            QFile out(copy);
            if (!out.open(QIODevice::WriteOnly))
                return 2;
            out.write(damage::Damaged(original, kind, static_cast<quint32>(seed)));
            out.close();
            const Run run = runChild(self, copy, timeout);
            const Outcome outcome =
                run.outcome == Outcome::Equal ? judge(base.reading, run.reading) : run.outcome;
            ++counts[static_cast<int>(outcome)];
            ++totals[static_cast<int>(outcome)];
            ++byKind[QLatin1String(damage::KindName(kind))][static_cast<size_t>(outcome)];
            std::printf("%s seed %d (%s): %s", qPrintable(QFileInfo(file).fileName()), seed,
                        damage::KindName(kind), names[static_cast<int>(outcome)]);
            if (outcome == Outcome::Silent)
                std::printf(" in %s",
                            qPrintable(silentTables(base.reading, run.reading).join(QLatin1String(", "))));
            std::printf("\n");
            if (keep.isEmpty())
                QFile::remove(copy);
        }
        std::printf("== %s:", qPrintable(QFileInfo(file).fileName()));
        for (int i = 0; i < 7; ++i)
            std::printf(" %s %d", names[i], counts[i]);
        std::printf("\n");
        std::fflush(stdout);
    }
    for (auto it = byKind.cbegin(); it != byKind.cend(); ++it) {
        std::printf("== %s:", qPrintable(it.key()));
        for (int i = 0; i < 7; ++i)
            std::printf(" %s %d", names[i], it.value()[static_cast<size_t>(i)]);
        std::printf("\n");
    }
    std::printf("== total:");
    for (int i = 0; i < 7; ++i)
        std::printf(" %s %d", names[i], totals[i]);
    std::printf("\n");
    return totals[3] + totals[4] + totals[5] + totals[6] > 0 ? 1 : 0;
}
