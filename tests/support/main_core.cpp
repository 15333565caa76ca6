#include <QCoreApplication>

#include <gtest/gtest.h>

int main(int argc, char **argv)
{
    // The window looks for updates at every start: no test may reach the real release server.
    if (qEnvironmentVariableIsEmpty("MARLINDE_RELEASES_URL"))
        qputenv("MARLINDE_RELEASES_URL", "http://127.0.0.1:9");
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
