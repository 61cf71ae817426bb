// Makes a password-protected copy of an Access file (Jet 3 or Jet 4) for tests and trials:
//
//   qw-set-password SOURCE COPY PASSWORD
//
// Only the header's password field changes (see DatabaseHeader.h for how the header masks it); the
// pages stay as they are, as Access leaves them when a database password is set.

#include "dataaccess/DatabaseHeader.h"

#include <QFile>
#include <QString>
#include <cstdio>

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: qw-set-password SOURCE COPY PASSWORD\n");
        return 2;
    }
    QFile source(QString::fromLocal8Bit(argv[1]));
    if (!source.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "cannot read %s\n", argv[1]);
        return 1;
    }
    QByteArray bytes = source.readAll();
    const QString password = QString::fromLocal8Bit(argv[3]);
    if (password.size() > 20) {
        std::fprintf(stderr, "a database password has at most 20 characters\n");
        return 1;
    }
    bytes = DatabaseHeader::WithPassword(bytes, password);
    if (DatabaseHeader::ReadPassword(bytes).password != password) {
        std::fprintf(stderr, "%s has no header this tool can set a password in\n", argv[1]);
        return 1;
    }
    QFile copy(QString::fromLocal8Bit(argv[2]));
    if (!copy.open(QIODevice::WriteOnly) || copy.write(bytes) != bytes.size()) {
        std::fprintf(stderr, "cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
