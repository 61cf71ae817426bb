// quillwort-window: the main window (started through quillwort, or directly).
#include "app/TCommandLine.h"
#include "app/TForm1.h"
#include "platform/gui/QtPrompts.h"
#include "platform/gui/TApplication.h"

#include <QSettings>

int main(int argc, char** argv) {
    QStringList args;
    for (int i = 1; i < argc; ++i)
        args << QString::fromLocal8Bit(argv[i]);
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
    // quillwort hands its whole command line on, so the password options are read here again.
    const TCommandLine::Options options = TCommandLine::TakeOptions(args);
    form.Workflow().SetPassword(options.password);
    form.show();
    if (!args.isEmpty())
        form.OpenAtStart(args.first());
    return app.exec();
}
