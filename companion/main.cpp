/*
 * Starts Qt, forces the C numeric locale, runs the app's start-up, and returns its exit result.
 */
#include "CPelluxApp.h"

#include <QApplication>

#include <clocale>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    std::setlocale(LC_NUMERIC, "C");
    CPelluxApp theApp;
    theApp.InitInstance();
    return theApp.ExitInstance();
}
