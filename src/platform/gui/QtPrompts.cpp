/*
 * Implements the prompt interface with Qt's standard message boxes and dialogs, shown over the
 * current parent window, or unparented when it is null. Message boxes take the application display
 * name as their title. A cancelled input or file dialog is reported as an empty optional.
 */
#include "platform/gui/QtPrompts.h"

#include <QApplication>
#include <QFileDialog>
#include <QInputDialog>
#include <QMessageBox>

void QtPrompts::Information(const QString& text) {
    QMessageBox::information(parent_, QApplication::applicationDisplayName(), text, QMessageBox::Ok);
}

void QtPrompts::Error(const QString& text) {
    QMessageBox::critical(parent_, QApplication::applicationDisplayName(), text, QMessageBox::Ok);
}

bool QtPrompts::Confirm(const QString& text, TConfirmButtons buttons) {
    // Offers Yes together with No or Cancel, with the negative button as the default. Any answer
    // other than Yes, including dismissing the box, gives false.
    const auto no = buttons == TConfirmButtons::YesNo ? QMessageBox::No : QMessageBox::Cancel;
    return QMessageBox::question(parent_, QApplication::applicationDisplayName(), text, QMessageBox::Yes | no,
                                 no) == QMessageBox::Yes;
}

std::optional<QString> QtPrompts::InputText(const QString& caption, const QString& prompt,
                                            const QString& initial) {
    bool ok = false;
    const QString text = QInputDialog::getText(parent_, caption, prompt, QLineEdit::Normal, initial, &ok);
    // Cancelling gives nullopt, while an accepted empty entry returns an empty string.
    if (!ok)
        return std::nullopt;
    return text;
}

std::optional<QString> QtPrompts::InputPassword(const QString& caption, const QString& prompt) {
    bool ok = false;
    const QString text = QInputDialog::getText(parent_, caption, prompt, QLineEdit::Password, QString(), &ok);
    if (!ok)
        return std::nullopt;
    return text;
}

std::optional<QString> QtPrompts::OpenFile(const QString& caption, const QStringList& filters) {
    // Filters are joined with ";;", Qt's separator between filter entries. An empty file name
    // means the dialog was cancelled.
    const QString file =
        QFileDialog::getOpenFileName(parent_, caption, QString(), filters.join(QStringLiteral(";;")));
    if (file.isEmpty())
        return std::nullopt;
    return file;
}

std::optional<QString> QtPrompts::SaveFile(const QString& caption, const QStringList& filters,
                                           const QString& suggested) {
    const QString file =
        QFileDialog::getSaveFileName(parent_, caption, suggested, filters.join(QStringLiteral(";;")));
    if (file.isEmpty())
        return std::nullopt;
    return file;
}
