// quillwort: the command-line modes run here, with QtCore alone, so that they start fast; the window
// is the sibling program quillwort-window, which this one becomes when no mode is asked for.
#include "app/TCommandLine.h"
#include "dataaccess/MdbReaderClient.h"
#include "dataaccess/MdbReaderEntry.h"

#include <QCoreApplication>
#include <QTextStream>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

std::string windowProgram() {
    std::vector<char> path(4096);
    const ssize_t n = ::readlink("/proc/self/exe", path.data(), path.size() - 1);
    std::string self = n > 0 ? std::string(path.data(), static_cast<size_t>(n)) : std::string();
    const size_t slash = self.rfind('/');
    return (slash == std::string::npos ? std::string() : self.substr(0, slash + 1)) + "quillwort-window";
}

} // namespace

int main(int argc, char** argv) {
    QStringList args;
    for (int i = 1; i < argc; ++i)
        args << QString::fromLocal8Bit(argv[i]);
    if (TCommandLine::IsCommand(args)) {
        // The reader's code is linked in here: forking it costs far less than starting its program.
        // It is forked before anything else, to open the file while the program starts.
        MdbReaderClient::SetForkedReader(&mdbreader::RunReader);
        if (const QString file = TCommandLine::FileOf(args); !file.isEmpty())
            MdbReaderClient::StartEarly(file);
        // Command-line modes need no display.
        QCoreApplication app(argc, argv);
        QTextStream out(stdout);
        QTextStream err(stderr);
        return TCommandLine::Run(args, out, err);
    }
    const std::string window = windowProgram();
    std::vector<char*> windowArgs(argv, argv + argc);
    windowArgs.push_back(nullptr);
    windowArgs[0] = const_cast<char*>(window.c_str());
    ::execv(window.c_str(), windowArgs.data());
    std::fprintf(stderr, "quillwort: cannot start %s: %s\n", window.c_str(), std::strerror(errno));
    return 1;
}
