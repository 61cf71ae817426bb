#pragma once

#include <QString>
#include <QStringList>
#include <optional>

// What logic asks of the user, behind an interface so that it can be answered by a script in tests.
class IPrompts {
public:
    enum class TConfirmButtons { YesNo, YesCancel };

    virtual ~IPrompts() = default;
    virtual void Information(const QString& text) = 0;
    virtual void Error(const QString& text) = 0;
    // True when the user answers Yes.
    virtual bool Confirm(const QString& text, TConfirmButtons buttons) = 0;
    // The text entered, or nothing when cancelled.
    virtual std::optional<QString> InputText(const QString& caption, const QString& prompt,
                                             const QString& initial) = 0;
    // As InputText, with the text hidden as it is typed (a password).
    virtual std::optional<QString> InputPassword(const QString& caption, const QString& prompt) = 0;
    // The chosen file, or nothing when cancelled. Filters are dialog filters such as "Access databases
    // (*.mdb)".
    virtual std::optional<QString> OpenFile(const QString& caption, const QStringList& filters) = 0;
    // The file name to write, or nothing when cancelled; the dialog asks before overwriting.
    virtual std::optional<QString> SaveFile(const QString& caption, const QStringList& filters,
                                            const QString& suggested) = 0;
};
