/*
 * Maps each database file to a JSON file of builder definitions under a data folder, and writes
 * and reads that file. It also checks loaded definitions against the database's tables and fields.
 * Folder picks the base directory and FileFor derives the file name from it. Save and Load both go
 * through FileFor, so the same absolute database path always reaches the same file. MissingNames
 * walks the tables and plain fields of every definition and collects the names that the given
 * lists lack.
 */
#include "app/VisualQueryStore.h"

#include "builder/TatMetaSqlDefs.h"
#include "platform/Exception.h"
#include "querymodel/TatMetaSQL.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

QString VisualQueryStore::Folder() {
    const QString overridden = qEnvironmentVariable("QUILLWORT_DATA_DIR");
    const QString base =
        overridden.isEmpty() ? QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) : overridden;
    return QDir(base).filePath(QStringLiteral("visual-queries"));
}

QString VisualQueryStore::FileFor(const QString& database) {
    const QFileInfo info(database);
    const QByteArray path = info.absoluteFilePath().toUtf8();
    // The first 12 hex digits of the SHA-1 of the absolute path tell apart databases with the same
    // base name. Two "orders" files in different folders get two names of the form
    // "orders-<hash>.json" with different hashes.
    const QString hash =
        QString::fromLatin1(QCryptographicHash::hash(path, QCryptographicHash::Sha1).toHex().left(12));
    return QDir(Folder()).filePath(info.completeBaseName() + u'-' + hash + QStringLiteral(".json"));
}

void VisualQueryStore::Save(const QString& database, const QByteArray& json) {
    const QString file = FileFor(database);
    if (!QDir().mkpath(QFileInfo(file).absolutePath()))
        throw Exception(
            QStringLiteral("Cannot create the folder \"%1\".").arg(QFileInfo(file).absolutePath()));
    // QSaveFile writes aside and renames on commit, so a failed write leaves any earlier file in
    // place.
    QSaveFile out(file);
    if (!out.open(QIODevice::WriteOnly) || out.write(json) < 0 || !out.commit())
        throw Exception(QStringLiteral("Cannot write the visual queries to \"%1\".").arg(file));
}

std::optional<QByteArray> VisualQueryStore::Load(const QString& database) {
    QFile in(FileFor(database));
    // A missing file and an unreadable one both give nullopt, so callers cannot tell them apart.
    if (!in.exists() || !in.open(QIODevice::ReadOnly))
        return std::nullopt;
    return in.readAll();
}

QStringList VisualQueryStore::Missing::Lines() const {
    QStringList lines = tables;
    for (const auto& f : fields)
        lines << f.first + u'.' + f.second;
    return lines;
}

VisualQueryStore::Missing
VisualQueryStore::MissingNames(TatMetaSqlDefs& defs, const QStringList& tables,
                               const std::function<QStringList(const QString&)>& fieldsOf) {
    Missing missing;
    auto known = [](const QStringList& list, const QString& name) {
        return list.contains(name, Qt::CaseInsensitive);
    };
    for (int d = 0; d < defs.Count(); ++d) {
        TatMetaSQL& m = *defs[d]->MetaSql();
        for (int i = 0; i < m.SQLTables().Count(); ++i) {
            const QString name = m.SQLTables()[i]->TableName();
            // Names are compared without regard to case, and a table already collected is not
            // listed again.
            if (!name.isEmpty() && !known(tables, name) && !known(missing.tables, name))
                missing.tables << name;
        }
        for (int i = 0; i < m.SQLFields().Count(); ++i) {
            const TatSqlField* f = m.SQLFields()[i];
            // Only plain fields with a real name are checked; expressions and "*" are passed over.
            if (f->ExpressionType() != etStandard || f->FieldName().isEmpty() ||
                f->FieldName() == QLatin1String("*"))
                continue;
            const TatSqlTable* t = f->GetTable();
            // Fields with no table, or of a table that is itself missing, are skipped, because the
            // table's own line already covers them.
            if (!t || !known(tables, t->TableName()))
                continue;
            if (known(fieldsOf(t->TableName()), f->FieldName()))
                continue;
            const QPair<QString, QString> key(t->TableName(), f->FieldName());
            bool listed = false;
            for (const auto& other : missing.fields)
                listed = listed || (other.first.compare(key.first, Qt::CaseInsensitive) == 0 &&
                                    other.second.compare(key.second, Qt::CaseInsensitive) == 0);
            if (!listed)
                missing.fields << key;
        }
    }
    return missing;
}
