#pragma once

#include "platform/Prompts.h"

#include <QApplication>

// The application object. An exception escaping an event handler (a menu action, a click) is shown to
// the user as an error message with its text, and the program keeps running.
class TApplication : public QApplication {
public:
    TApplication(int& argc, char** argv);

    // Where uncaught errors are shown; defaults to message boxes.
    void SetPrompts(IPrompts* prompts) { prompts_ = prompts; }
    IPrompts* Prompts() const { return prompts_; }
    // The running application's prompts; message boxes when the application is no TApplication or has
    // none.
    static IPrompts& CurrentPrompts();

    bool notify(QObject* receiver, QEvent* event) override;

    // Shows the error of the exception in flight; call from a catch block.
    void HandleException();

private:
    IPrompts* prompts_;
};
