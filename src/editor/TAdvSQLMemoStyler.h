#pragma once

#include "editor/TAdvCustomMemoStyler.h"

// The SQL styler: keywords, double-quoted runs, symbol delimiters, ' line comments and { } blocks.
class TAdvSQLMemoStyler : public TAdvCustomMemoStyler {
public:
    TAdvSQLMemoStyler();
    QString Version() const { return QStringLiteral("1.0"); }
    static const QStringList& DefaultKeyWords();
};
