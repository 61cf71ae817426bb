#include "dataaccess/AccessEngine.h"

// Access SQL reaches SQLite through here. The Access SQL translator replaces this body.
QString TranslateAccessSql(const QString& accessSql) {
    return accessSql;
}
