/*
 * Turns exceptions thrown during event delivery into an error prompt so the event loop keeps
 * running, and supplies a shared fallback prompt object.
 */
#include "platform/gui/TApplication.h"

#include "platform/Exception.h"
#include "platform/gui/QtPrompts.h"

#include <exception>

namespace {
// Built on first use and shared by every application without prompts of its own.
QtPrompts& defaultPrompts() {
    static QtPrompts prompts;
    return prompts;
}
} // namespace

TApplication::TApplication(int& argc, char** argv) : QApplication(argc, argv), prompts_(&defaultPrompts()) {}

IPrompts& TApplication::CurrentPrompts() {
    if (auto* app = dynamic_cast<TApplication*>(QCoreApplication::instance()); app && app->Prompts())
        return *app->Prompts();
    return defaultPrompts();
}

bool TApplication::notify(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        HandleException();
        // After the error is shown, the event is reported as not handled.
        return false;
    }
}

void TApplication::HandleException() {
    QString text;
    try {
        // Rethrowing the exception in flight chooses its message by type, so this must run inside
        // a catch block.
        throw;
    } catch (const Exception& e) {
        text = e.Message();
    } catch (const std::exception& e) {
        text = QString::fromUtf8(e.what());
    } catch (...) {
        text = QStringLiteral("An unknown error occurred.");
    }
    if (prompts_)
        prompts_->Error(text);
}
