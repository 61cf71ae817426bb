#pragma once

#include <QDir>
#include <QFileInfo>
#include <QString>
#include <gtest/gtest.h>
#include <ostream>

// Readable QString values in test failure messages.
inline void PrintTo(const QString& text, std::ostream* os) {
    *os << '"' << text.toStdString() << '"';
}

namespace qwtest {

// Folder of the real Access test databases: QUILLWORT_FIXTURES, else the one beside the checkout.
inline QString fixturesDir() {
    const QString env = qEnvironmentVariable("QUILLWORT_FIXTURES");
    return env.isEmpty() ? QStringLiteral(QW_FIXTURES_DIR) : env;
}

inline QString fixturePath(const QString& name) {
    return QDir(fixturesDir()).filePath(name);
}

inline bool underCi() {
    return qEnvironmentVariable("CI") == QLatin1String("true");
}

} // namespace qwtest

// Declares `var` as the path of fixture `name`; skips the test when the file is missing,
// except under CI=true where a missing fixture is a failure.
#define QW_REQUIRE_FIXTURE(var, name)                                                                        \
    const QString var = qwtest::fixturePath(QStringLiteral(name));                                           \
    if (!QFileInfo::exists(var)) {                                                                           \
        if (qwtest::underCi())                                                                               \
            FAIL() << "missing fixture " << var.toStdString();                                               \
        else                                                                                                 \
            GTEST_SKIP() << "missing fixture " << var.toStdString();                                         \
    }
