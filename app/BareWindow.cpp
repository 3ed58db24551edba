// The peer of bench/window.sh (here, since only app/ and console/ may use Qt Widgets): the smallest Qt Widgets
// program with a main window, on the same platform plugin as the Miravel window, shown and left idle. With
// `--chinese` its window holds one line of Chinese text, so that the share of the CJK font is seen on its own.
#include <QApplication>
#include <QLabel>
#include <QMainWindow>
#include <cstring>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QMainWindow window;
    window.resize(1024, 720);
    if (argc > 1 && std::strcmp(argv[1], "--chinese") == 0)
        window.setCentralWidget(new QLabel(QStringLiteral("人脸识别终端调试工具"), &window));
    window.show();
    return app.exec();
}
