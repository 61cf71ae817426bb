// Marking the lines that name tables and fields the database lacks.
#include "builder/TatVisualQuery.h"

// Table names are case-folded so that matching ignores case; field pairs are keyed through
// UndefinedFieldKey.
void TatVisualQuery::SetUndefinedNames(const QStringList& tables,
                                       const QList<QPair<QString, QString>>& fields) {
    QSet<QString> undefinedTables, undefinedFields;
    for (const QString& t : tables)
        undefinedTables.insert(t.toCaseFolded());
    for (const auto& f : fields)
        undefinedFields.insert(UndefinedFieldKey(f.first, f.second));
    // When both sets equal the stored ones, settingsChanged is not called, so repeating the same
    // names causes no further work.
    if (undefinedTables == settings_.UndefinedTables && undefinedFields == settings_.UndefinedFields)
        return;
    settings_.UndefinedTables = undefinedTables;
    settings_.UndefinedFields = undefinedFields;
    settingsChanged();
}
