// One QApplication per test program, made on first use.
#pragma once

#include <QApplication>

inline QApplication* TestApp() {
    static int argc = 1;
    static char name[] = "ostrade-test";
    static char* argv[] = {name, nullptr};
    static QApplication* app = new QApplication(argc, argv);
    return app;
}
