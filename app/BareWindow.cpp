// The peer of bench/window.sh (here, since only app/ and console/ may use Qt Widgets): the smallest Qt Widgets program
// with a main window, on the same platform plugin as the Miravel window, shown and left idle.
#include <QApplication>
#include <QMainWindow>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QMainWindow window;
    window.resize(1024, 720);
    window.show();
    return app.exec();
}
