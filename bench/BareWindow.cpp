// The yardstick of the window benchmark: a bare Qt window, started the way the updater is, showing an
// empty main window until it is told to end.

#include <QApplication>
#include <QMainWindow>

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    QMainWindow window;
    window.show();
    return application.exec();
}
