// Saves settings in a loop until it is killed: a crash in the middle of a save, on demand.
#include "qt/QtSettingsStore.h"

#include <QCoreApplication>

#include <string>

int main(int argc, char** argv)
{
    if (argc != 2)
        return 2;
    QCoreApplication app(argc, argv);
    qtbackend::QtSettingsStore store(QString::fromLocal8Bit(argv[1]));
    for (unsigned round = 0;; ++round) {
        // Long values make each write take long enough to be interrupted.
        const std::string value = std::to_string(round) + std::string(64 * 1024, static_cast<char>('a' + round % 26));
        store.SaveSetting("Pallwick", "AutoClean", "Delay", std::to_string(round));
        store.SaveSetting("Pallwick", "Padding", "Value", value);
    }
}
