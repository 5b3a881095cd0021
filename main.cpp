#include <QApplication>

#include "window/main_window.h"

int main(int argc, char* argv[])
{
    QApplication application(argc, argv);
    quorvel::TForm1 Form1;
    Form1.show();
    return application.exec();
}
