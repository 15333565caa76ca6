#include <QApplication>

#include <gtest/gtest.h>

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // The window looks for updates at every start: no test may reach the real release server.
    if (qEnvironmentVariableIsEmpty("MARLINDE_RELEASES_URL"))
        qputenv("MARLINDE_RELEASES_URL", "http://127.0.0.1:9");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
