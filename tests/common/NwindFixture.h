#pragma once

// A test fixture with nwind.mdb open through the data-access layer, for tests of the layers above it.

#include "Fixtures.h"
#include "dataaccess/TADOConnection.h"
#include "dataaccess/TADOQuery.h"

#include <QList>
#include <QStringList>
#include <gtest/gtest.h>
#include <memory>

namespace qwtest {

class NwindTest : public ::testing::Test {
protected:
    void SetUp() override {
        QW_REQUIRE_FIXTURE(path, "nwind.mdb");
        connection_ = std::make_unique<TADOConnection>();
        connection_->SetConnectionString(QStringLiteral("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=") +
                                         path + QStringLiteral(";Persist Security Info=False"));
        connection_->Open();
    }

    // Every row of the statement, each row's values as text.
    QList<QStringList> rows(const QString& sql) {
        TADOQuery query;
        query.SetConnection(connection_.get());
        query.SetSQLText(sql);
        query.Open();
        QList<QStringList> out;
        while (!query.Eof()) {
            QStringList row;
            for (int i = 0; i < query.FieldCount(); ++i)
                row << query.Fields(i)->AsString();
            out << row;
            query.Next();
        }
        return out;
    }

    std::unique_ptr<TADOConnection> connection_;
};

} // namespace qwtest
