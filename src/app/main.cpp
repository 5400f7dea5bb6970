// The desktop program's entry: builds the controller and shows the main window.
#include "app/LarkwaveAppDelegate.h"

#include <QApplication>
#include <QLabel>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Larkwave"));
    LarkwaveAppDelegate controller;
    QLabel placeholder(QStringLiteral("Larkwave"));
    placeholder.setWindowTitle(QStringLiteral("Larkwave"));
    placeholder.resize(480, 320);
    placeholder.show();
    return app.exec();
}
