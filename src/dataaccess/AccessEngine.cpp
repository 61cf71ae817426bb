#include "dataaccess/AccessEngine.h"

#include "dataaccess/SqlCursor.h"
#include "platform/Exception.h"

#include <sqlite3.h>

const QString AccessEngine::ReadOnlyMessage = QStringLiteral(
    "Quillwort opens Access databases read-only; this statement would change data and was not run.");

class MdbReaderClient {};

AccessEngine::AccessEngine(const QString& fileName, int stallTimeoutMs)
    : fileName_(fileName), stallTimeoutMs_(stallTimeoutMs) {
    throw Exception(QStringLiteral("not implemented"));
}

AccessEngine::~AccessEngine() {
    if (db_)
        sqlite3_close(db_);
}

QStringList AccessEngine::TableNames() const {
    return {};
}

const AccessEngine::Table* AccessEngine::FindTable(const QString&) const {
    return nullptr;
}

std::unique_ptr<SqlCursor> AccessEngine::Prepare(const QString&) {
    throw Exception(QStringLiteral("not implemented"));
}

void AccessEngine::LoadTable(const QString&) {
    throw Exception(QStringLiteral("not implemented"));
}

void AccessEngine::SetStallTimeout(int ms) {
    stallTimeoutMs_ = ms;
}

bool AccessEngine::LooksLikeWrite(const QString&) {
    return false;
}

void AccessEngine::createTables() {}
