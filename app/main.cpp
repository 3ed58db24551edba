#include "TfrmFaceOpenDemo.h"

#include <QApplication>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    TfrmFaceOpenDemo frmFaceOpenDemo;
    frmFaceOpenDemo.show();
    return app.exec();
}
