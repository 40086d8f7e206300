// One QApplication per test program (tests run under the offscreen platform).
#pragma once

#include <QApplication>

inline QApplication* TestApp()
{
    static int argc = 1;
    static char name[] = "companion-test";
    static char* argv[] = {name, nullptr};
    static QApplication* app = new QApplication(argc, argv);
    return app;
}
