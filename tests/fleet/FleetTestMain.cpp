#include <QCoreApplication>
#include <gtest/gtest.h>

// The fleet tests need a Qt application: the keyring's jobs and the scan's sockets run through it.
int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
