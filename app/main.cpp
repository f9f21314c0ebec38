#include <QApplication>

#include "app/TarnMainWindow.h"

int main(int argc, char *argv[])
{
    QApplication application(argc, argv);
    TarnMainWindow window;
    window.show();
    return application.exec();
}
