#pragma once

#include "platform/Prompts.h"

#include <QList>
#include <QStringList>
#include <QVariant>

// Answers prompts from a queue of scripted answers and records every prompt shown.
// An answer of a null QVariant means "cancel" (or No); a missing answer also cancels.
class ScriptedPrompts : public IPrompts {
public:
    struct Shown {
        QString kind; // "information", "error", "confirm", "input", "password", "open", "save"
        QString text;
    };

    void Answer(const QVariant& answer) { answers_.append(answer); }

    void Information(const QString& text) override { shown.append({QStringLiteral("information"), text}); }
    void Error(const QString& text) override { shown.append({QStringLiteral("error"), text}); }
    bool Confirm(const QString& text, TConfirmButtons) override {
        shown.append({QStringLiteral("confirm"), text});
        return next().toBool();
    }
    std::optional<QString> InputText(const QString&, const QString& prompt, const QString&) override {
        shown.append({QStringLiteral("input"), prompt});
        return textAnswer();
    }
    std::optional<QString> InputPassword(const QString&, const QString& prompt) override {
        shown.append({QStringLiteral("password"), prompt});
        return textAnswer();
    }
    std::optional<QString> OpenFile(const QString& caption, const QStringList&) override {
        shown.append({QStringLiteral("open"), caption});
        return textAnswer();
    }
    std::optional<QString> SaveFile(const QString& caption, const QStringList&, const QString&) override {
        shown.append({QStringLiteral("save"), caption});
        return textAnswer();
    }

    QList<Shown> shown;

    // The texts of the prompts of one kind shown so far, in order.
    QStringList ShownOf(const QString& kind) const {
        QStringList out;
        for (const Shown& s : shown)
            if (s.kind == kind)
                out << s.text;
        return out;
    }

private:
    QVariant next() { return answers_.isEmpty() ? QVariant() : answers_.takeFirst(); }
    std::optional<QString> textAnswer() {
        const QVariant v = next();
        if (v.isNull())
            return std::nullopt;
        return v.toString();
    }
    QList<QVariant> answers_;
};
