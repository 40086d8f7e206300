// Ostrade: the converter.
#include <QApplication>

#include <clocale>
#include <csignal>

#include "COstradeApp.h"

int main(int argc, char* argv[]) {
    std::signal(SIGPIPE, SIG_IGN);
    QApplication qt(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Ostrade"));
    // Numbers in command lines and settings never follow the locale.
    std::setlocale(LC_NUMERIC, "C");

    COstradeApp app;
    app.InitInstance();
    return app.ExitInstance();
}
