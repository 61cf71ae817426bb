/*
 * Declares message-box prompts tied to a parent window that SetParent can change at any time.
 */
#pragma once

#include "platform/Prompts.h"

#include <QPointer>
#include <QWidget>

// Prompts shown as Qt message boxes and dialogs over a parent window.
class QtPrompts : public IPrompts {
public:
    explicit QtPrompts(QWidget* parent = nullptr) : parent_(parent) {}
    void SetParent(QWidget* parent) { parent_ = parent; }

    void Information(const QString& text) override;
    void Error(const QString& text) override;
    bool Confirm(const QString& text, TConfirmButtons buttons) override;
    std::optional<QString> InputText(const QString& caption, const QString& prompt,
                                     const QString& initial) override;
    std::optional<QString> InputPassword(const QString& caption, const QString& prompt) override;
    std::optional<QString> OpenFile(const QString& caption, const QStringList& filters) override;
    std::optional<QString> SaveFile(const QString& caption, const QStringList& filters,
                                    const QString& suggested) override;

private:
    // A guarded pointer: it turns null when the parent widget is destroyed, so later prompts
    // appear unparented rather than using a dangling pointer.
    QPointer<QWidget> parent_;
};
