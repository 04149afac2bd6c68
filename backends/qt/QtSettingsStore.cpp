#include "QtSettingsStore.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSettings>
#include <QStandardPaths>

#include <cstdio>

namespace qtbackend {

namespace {
QString KeyPath(std::string_view section, std::string_view key)
{
    return QString::fromUtf8(section.data(), static_cast<qsizetype>(section.size())) + QLatin1Char('/') +
           QString::fromUtf8(key.data(), static_cast<qsizetype>(key.size()));
}

// A value of ours is a text; a hand-edited one with commas reads as a list, joined back here.
std::string Text(const QVariant& value)
{
    if (value.metaType().id() == QMetaType::QStringList)
        return value.toStringList().join(QLatin1Char(',')).toStdString();
    return value.toString().toStdString();
}

// Keys the program writes are one section and one key of plain letters and digits, and their
// values are texts without control characters; anything else in the file is left from damage.
bool WellFormed(const QSettings& settings, const QString& path)
{
    static const QRegularExpression keyPattern(QStringLiteral("^[A-Za-z0-9_]+/[A-Za-z0-9_]+$"));
    static const QRegularExpression controlCharacter(QStringLiteral("[\\x00-\\x1f]"));
    return keyPattern.match(path).hasMatch() &&
           !QString::fromStdString(Text(settings.value(path))).contains(controlCharacter);
}
} // namespace

QtSettingsStore::QtSettingsStore(QString directory) : directory_(std::move(directory))
{
    if (directory_.isEmpty())
        directory_ = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
                     QStringLiteral("/kestrune");
}

QString QtSettingsStore::FilePath(std::string_view application) const
{
    return directory_ + QLatin1Char('/') +
           QString::fromUtf8(application.data(), static_cast<qsizetype>(application.size())) +
           QStringLiteral(".ini");
}

std::string QtSettingsStore::GetSetting(std::string_view application, std::string_view section,
                                        std::string_view key, std::string_view fallback)
{
    // A fresh reader each time: the file is the only state, and a failed save leaves nothing cached.
    const QSettings settings(FilePath(application), QSettings::IniFormat);
    const QVariant value = settings.value(KeyPath(section, key));
    return value.isValid() ? Text(value) : std::string(fallback);
}

bool QtSettingsStore::SaveSetting(std::string_view application, std::string_view section, std::string_view key,
                                  std::string_view value)
{
    if (!QDir().mkpath(directory_))
        return false;
    QFile::setPermissions(directory_, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QString path = FilePath(application);
    QSettings current(path, QSettings::IniFormat);
    const QString written = QString::fromUtf8(value.data(), static_cast<qsizetype>(value.size()));

    if (current.status() == QSettings::NoError) {
        for (const QString& stale : current.allKeys())
            if (!WellFormed(current, stale))
                current.remove(stale);
        current.setValue(KeyPath(section, key), written);
        current.sync(); // atomic: QSettings writes a new file and renames it over the old one
        if (current.status() != QSettings::FormatError)
            return current.status() == QSettings::NoError;
    }

    // QSettings will not write over a file it could not parse. Keep what could be read, write a
    // clean file beside it and rename that over the damaged one.
    const QString fresh = path + QStringLiteral(".new");
    QFile::remove(fresh);
    {
        QSettings clean(fresh, QSettings::IniFormat);
        for (const QString& kept : current.allKeys())
            if (WellFormed(current, kept))
                clean.setValue(kept, current.value(kept));
        clean.setValue(KeyPath(section, key), written);
        clean.sync();
        if (clean.status() != QSettings::NoError) {
            QFile::remove(fresh);
            return false;
        }
    }
    if (std::rename(QFile::encodeName(fresh).constData(), QFile::encodeName(path).constData()) != 0) {
        QFile::remove(fresh);
        return false;
    }
    return true;
}

} // namespace qtbackend
