#pragma once

#include "dataaccess/JetSql.h"

#include <QStringList>
#include <QVariant>
#include <memory>
#include <sqlite3.h>
#include <stdexcept>

namespace jettest {

// Runs translated Access SQL on an in-memory SQLite database; rows come back as "a|b|c" texts.
class Db {
public:
    Db() {
        sqlite3_open(":memory:", &db_);
        JetSql::RegisterFunctions(db_);
        catalog_ = std::make_unique<JetSql::Catalog>(db_);
    }
    ~Db() {
        catalog_.reset();
        sqlite3_close(db_);
    }
    Db(const Db&) = delete;
    Db& operator=(const Db&) = delete;

    sqlite3* handle() const { return db_; }

    void exec(const char* sql) {
        char* err = nullptr;
        if (sqlite3_exec(db_, sql, nullptr, nullptr, &err) != SQLITE_OK) {
            const std::string msg = err ? err : "?";
            sqlite3_free(err);
            throw std::runtime_error(msg + " in " + sql);
        }
    }

    // Result rows of the Access statement; a failure of SQLite becomes "error: <message>".
    QStringList rows(const QString& accessSql, const QVariantList& params = {}) {
        const JetSql::Translation t = JetSql::Translate(accessSql, catalog_.get());
        lastSql = t.sql;
        sqlite3_stmt* st = nullptr;
        const QByteArray sql = t.sql.toUtf8();
        if (sqlite3_prepare_v2(db_, sql.constData(), int(sql.size()), &st, nullptr) != SQLITE_OK)
            return {QStringLiteral("error: ") + QString::fromUtf8(sqlite3_errmsg(db_))};
        for (int i = 0; i < params.size(); ++i) {
            const QByteArray v = params[i].toString().toUtf8();
            sqlite3_bind_text(st, i + 1, v.constData(), int(v.size()), SQLITE_TRANSIENT);
        }
        QStringList out;
        int rc;
        while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
            QStringList cells;
            for (int c = 0; c < sqlite3_column_count(st); ++c) {
                if (sqlite3_column_type(st, c) == SQLITE_NULL)
                    cells << QStringLiteral("Null");
                else
                    cells << QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, c)));
            }
            out << cells.join(QLatin1Char('|'));
        }
        if (rc != SQLITE_DONE)
            out = QStringList{QStringLiteral("error: ") + QString::fromUtf8(sqlite3_errmsg(db_))};
        sqlite3_finalize(st);
        return out;
    }

    // The single value of a one-row, one-column statement.
    QString value(const QString& accessSql) {
        const QStringList r = rows(accessSql);
        return r.size() == 1 ? r.front() : QStringLiteral("<%1 rows>").arg(r.size());
    }

    // Column names of the statement's result.
    QStringList columns(const QString& accessSql) {
        const QByteArray sql = JetSql::Translate(accessSql, catalog_.get()).sql.toUtf8();
        sqlite3_stmt* st = nullptr;
        QStringList out;
        if (sqlite3_prepare_v2(db_, sql.constData(), int(sql.size()), &st, nullptr) == SQLITE_OK)
            for (int c = 0; c < sqlite3_column_count(st); ++c)
                out << QString::fromUtf8(sqlite3_column_name(st, c));
        sqlite3_finalize(st);
        return out;
    }

    QString lastSql;

private:
    sqlite3* db_ = nullptr;
    std::unique_ptr<JetSql::Catalog> catalog_; // the tables as created, for * and crosstabs
};

} // namespace jettest
