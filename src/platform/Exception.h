#pragma once

#include <QByteArray>
#include <QString>
#include <exception>

// The general error type: an exception carrying the message shown to the user.
class Exception : public std::exception {
public:
    explicit Exception(QString message) : message_(std::move(message)), utf8_(message_.toUtf8()) {}
    const QString& Message() const noexcept { return message_; }
    const char* what() const noexcept override { return utf8_.constData(); }

private:
    QString message_;
    QByteArray utf8_;
};

// Raised when an index lies outside a list, as list look-ups do.
class EListError : public Exception {
public:
    using Exception::Exception;
};
