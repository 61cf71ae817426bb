#include "app/TCommandLine.h"
#include "app/TForm1.h"
#include "platform/gui/QtPrompts.h"
#include "platform/gui/TApplication.h"

#include <QCoreApplication>
#include <QSettings>
#include <cstdio>

int main(int argc, char** argv) {
    QStringList args;
    for (int i = 1; i < argc; ++i)
        args << QString::fromLocal8Bit(argv[i]);
    if (TCommandLine::IsCommand(args)) {
        // Command-line modes need no display.
        QCoreApplication app(argc, argv);
        QTextStream out(stdout);
        QTextStream err(stderr);
        return TCommandLine::Run(args, out, err);
    }
    TApplication app(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("Quillwort"));
    QApplication::setApplicationName(QStringLiteral("Quillwort"));
    QApplication::setApplicationDisplayName(QStringLiteral("Quillwort"));
    QApplication::setDesktopFileName(QStringLiteral("quillwort"));
    QtPrompts prompts;
    QSettings settings;
    TForm1 form(prompts, &settings);
    prompts.SetParent(&form);
    app.SetPrompts(&prompts);
    const TCommandLine::Options options = TCommandLine::TakeOptions(args);
    form.Workflow().SetPassword(options.password);
    form.show();
    if (!args.isEmpty())
        form.OpenAtStart(args.first());
    return app.exec();
}
