// The main of every desktop-layer test: a QApplication on the offscreen
// platform, with its settings in a temporary folder of its own so that no
// test reads or writes the user's settings or another test's.
#include <gtest/gtest.h>

#include <QApplication>
#include <QSettings>
#include <QTemporaryDir>

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir settingsDir;
    qputenv("XDG_CONFIG_HOME", settingsDir.path().toUtf8());
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settingsDir.path());
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settingsDir.path());
    QApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Korvalden"));
    QCoreApplication::setApplicationName(QStringLiteral("Korvalden"));
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
