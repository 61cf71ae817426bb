/*
 * Checks that an Exception escaping an event handler is caught by TApplication, shown once as an
 * error through the installed IPrompts, and that later events are still delivered. Throwing throws
 * on QEvent::User and counts every other event it receives.
 */
#include "platform/Exception.h"
#include "platform/ScriptedPrompts.h"
#include "platform/gui/TApplication.h"

#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <gtest/gtest.h>

namespace {
class Throwing : public QObject {
public:
    int handled = 0;
    bool event(QEvent* e) override {
        if (e->type() == QEvent::User)
            throw Exception(QStringLiteral("Table 'Nope' not found"));
        ++handled;
        return QObject::event(e);
    }
};
} // namespace

TEST(TApplication, ErrorEscapingAHandlerIsShownAndTheProgramGoesOn) {
    // Needs the test runner to have created a TApplication. The previous prompts are put back at
    // the end.
    auto* app = dynamic_cast<TApplication*>(QCoreApplication::instance());
    ASSERT_NE(app, nullptr);
    ScriptedPrompts prompts;
    IPrompts* previous = app->Prompts();
    app->SetPrompts(&prompts);
    Throwing target;
    QEvent boom(QEvent::User);
    QCoreApplication::sendEvent(&target, &boom);
    ASSERT_EQ(prompts.shown.size(), 1);
    EXPECT_EQ(prompts.shown[0].kind, QStringLiteral("error"));
    EXPECT_EQ(prompts.shown[0].text, QStringLiteral("Table 'Nope' not found"));
    QEvent later(QEvent::Type(QEvent::User + 1));
    QCoreApplication::sendEvent(&target, &later);
    // Only the second event reached the counter, because the first one threw before the increment.
    EXPECT_EQ(target.handled, 1);
    app->SetPrompts(previous);
}
