#pragma once

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

class TatMetaSqlDefs;

// Where the builder's definitions of each database are kept between runs: one JSON file per database
// in the user's data folder (QStandardPaths::AppDataLocation, or QUILLWORT_DATA_DIR when set).
class VisualQueryStore {
public:
    static QString Folder();
    // The file of DATABASE's definitions: named after the database, told apart by its full path.
    static QString FileFor(const QString& database);
    // Throws Exception when the file cannot be written.
    static void Save(const QString& database, const QByteArray& json);
    // Nothing when no definitions were kept for DATABASE.
    static std::optional<QByteArray> Load(const QString& database);

    // What definitions name that the database lacks: tables (or saved queries) not among TABLES, and
    // fields of a known table that FIELDSOF does not list.
    struct Missing {
        QStringList tables;
        QList<QPair<QString, QString>> fields; // table, field
        bool Empty() const { return tables.isEmpty() && fields.isEmpty(); }
        // One line per name: "table" or "table.field".
        QStringList Lines() const;
    };
    static Missing MissingNames(TatMetaSqlDefs& defs, const QStringList& tables,
                                const std::function<QStringList(const QString& table)>& fieldsOf);
};
