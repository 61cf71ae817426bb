/*
 * Keeps the recent databases in files_, newest first and capped at MaxCount. Add and Remove match
 * entries by their normalized path, and Load and Save move the list through QSettings under one
 * key.
 */
#include "app/TRecentFiles.h"

#include <QFileInfo>
#include <QSettings>

namespace {

const QString key = QStringLiteral("recentDatabases");

// Two spellings of one file (relative, with "..") are one entry.
QString normalized(const QString& file) {
    const QFileInfo info(file);
    return info.exists() ? info.absoluteFilePath() : file;
}

} // namespace

void TRecentFiles::Add(const QString& file) {
    const QString name = normalized(file);
    files_.removeAll(name);
    // Removing before prepending moves a repeat to the front without duplicating it, and trimming
    // the tail afterwards keeps at most MaxCount entries: a ninth new file drops the oldest.
    files_.prepend(name);
    while (files_.size() > MaxCount)
        files_.removeLast();
}

void TRecentFiles::Remove(const QString& file) {
    files_.removeAll(normalized(file));
}

void TRecentFiles::Load(const QSettings& settings) {
    files_.clear();
    for (const QString& file : settings.value(key).toStringList())
        if (!file.isEmpty() && !files_.contains(file) && files_.size() < MaxCount)
            files_.append(file);
}

void TRecentFiles::Save(QSettings& settings) const {
    settings.setValue(key, files_);
}
