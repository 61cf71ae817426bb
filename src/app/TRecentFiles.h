#pragma once

#include <QStringList>

class QSettings;

// The recently opened databases, newest first, as the File menu lists them.
class TRecentFiles {
public:
    static constexpr int MaxCount = 8;

    // Puts FILE first; an earlier entry for the same file moves up instead of repeating.
    void Add(const QString& file);
    void Remove(const QString& file);
    const QStringList& Files() const { return files_; }

    void Load(const QSettings& settings);
    void Save(QSettings& settings) const;

private:
    QStringList files_;
};
