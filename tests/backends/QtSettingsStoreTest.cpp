// The settings file as QSettings keeps it: round trip, damage, a file that cannot be written, and
// a writer killed in the middle of a save.
#include "qt/QtSettingsStore.h"

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>

// POSIX leaves this declaration to the program. The kill test passes it to posix_spawn so that the
// writer process gets the same environment as the test.
extern char** environ;

namespace {

// Every test gets its own temporary directory, with the store in a subfolder that does not exist
// until something creates it. dir must stay declared before store, because the store's path is
// built from it.
struct QtSettingsStoreTest : ::testing::Test {
    QTemporaryDir dir;
    qtbackend::QtSettingsStore store{dir.path() + QStringLiteral("/kestrune")};

    // The default is a marker that no test saves, so a missing key can be told apart from one
    // saved as empty text.
    std::string Read(const char* section, const char* key) { return store.GetSetting("Pallwick", section, key, "<default>"); }
    // Puts raw bytes where the store will look, without going through it. The folder is made here
    // because no save has created it yet, and the file is closed on return, before the store reads
    // it.
    void WriteFile(const QByteArray& bytes)
    {
        QDir().mkpath(dir.path() + QStringLiteral("/kestrune"));
        QFile file(store.FilePath("Pallwick"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    // A file that cannot be opened gives the same empty result as an empty file, so compare
    // against it only after a save that succeeded.
    QByteArray FileBytes()
    {
        QFile file(store.FilePath("Pallwick"));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
};

TEST_F(QtSettingsStoreTest, TextsRoundTripExactlyAndMissingKeysReadAsTheDefault)
{
    EXPECT_EQ(Read("AutoClean", "Enabled"), "<default>") << "no file yet";
    // These are texts an INI file easily changes: outer blanks, an empty value, commas, quotes,
    // separators and non-ASCII characters. They all go to one key, so a single key must be left at
    // the end.
    for (const char* value : {"1", " 1", "1 ", "", "-5", "12abc", "清理", "a,b", "\"quoted\"", "x=y;z"}) {
        ASSERT_TRUE(store.SaveSetting("Pallwick", "CleanUnder", "Percent", value));
        EXPECT_EQ(Read("CleanUnder", "Percent"), value);
    }
    EXPECT_EQ(Read("CleanUnder", "Enabled"), "<default>");
    EXPECT_EQ(Read("Effects", "Enabled"), "<default>");
    EXPECT_EQ(store.GetSetting("Other", "CleanUnder", "Percent", "d"), "d") << "per application";
    QSettings written(store.FilePath("Pallwick"), QSettings::IniFormat);
    EXPECT_EQ(written.allKeys(), QStringList{QStringLiteral("CleanUnder/Percent")});
    EXPECT_EQ(QFile::permissions(dir.path() + QStringLiteral("/kestrune")) & (QFile::ReadGroup | QFile::ReadOther),
              QFile::Permissions());
}

struct DamageCase {
    const char* name;
    // A byte array with a length of its own, so that a case can contain a NUL.
    QByteArray bytes;
    const char* enabled; // AutoClean/Enabled as read from the damaged file
    const char* delay;   // AutoClean/Delay
};

class DamagedFileTest : public QtSettingsStoreTest, public ::testing::WithParamInterface<DamageCase> {};

TEST_P(DamagedFileTest, WhatCanBeReadIsReadAndTheNextSaveWritesACleanFile)
{
    WriteFile(GetParam().bytes);
    EXPECT_EQ(Read("AutoClean", "Enabled"), GetParam().enabled);
    EXPECT_EQ(Read("AutoClean", "Delay"), GetParam().delay);
    ASSERT_TRUE(store.SaveSetting("Pallwick", "Effects", "Enabled", "1"));
    QSettings clean(store.FilePath("Pallwick"), QSettings::IniFormat);
    EXPECT_EQ(clean.status(), QSettings::NoError);
    // The garbage must not come back as keys once the file is rewritten: only the saved key and
    // the AutoClean section may remain.
    for (const QString& key : clean.allKeys())
        EXPECT_TRUE(key == QStringLiteral("Effects/Enabled") || key.startsWith(QStringLiteral("AutoClean/")))
            << key.toStdString();
    EXPECT_EQ(Read("Effects", "Enabled"), "1");
    EXPECT_EQ(Read("AutoClean", "Delay"), GetParam().delay) << "what was readable survives the save";
}

// The explicit length 14 keeps the NUL and what follows it. In WrongEncoding, b6 and fe are not
// valid UTF-8 and each reads as U+FFFD (ef bf bd), while c7 a7 happens to be a valid pair and
// stays.
INSTANTIATE_TEST_SUITE_P(
    Damage, DamagedFileTest,
    ::testing::Values(
        DamageCase{"BinaryGarbage", QByteArray("\x01\x02\xff\xfe\x00\x7f garbage", 14) + "\n[AutoClean]\nEnabled=1\nDelay=1800\n",
                   "1", "1800"},
        DamageCase{"HalfALine", "[AutoClean]\nEnabled=1\nDelay=18", "1", "18"},
        DamageCase{"BrokenSection", "[AutoClean\nEnabled=1\n", "1", "<default>"},
        DamageCase{"WrongEncoding", "[AutoClean]\nEnabled=1\nDelay=\xb6\xfe\xc7\xa7\n", "1", "\xef\xbf\xbd\xef\xbf\xbd\xc7\xa7"},
        DamageCase{"OnlyGarbage", QByteArray(64, '\xff'), "<default>", "<default>"}),
    [](const ::testing::TestParamInfo<DamageCase>& info) { return std::string(info.param.name); });

TEST_F(QtSettingsStoreTest, AFileThatCannotBeWrittenFailsTheSaveAndLosesNothing)
{
    ASSERT_TRUE(store.SaveSetting("Pallwick", "AutoClean", "Delay", "1800"));
    const QByteArray before = FileBytes();
    // A directory where the file's new copy would go: the rename fails, also for root.
    qtbackend::QtSettingsStore blocked(dir.path() + QStringLiteral("/blocked"));
    // Makes a directory at the very path of the settings file, and its parent folders along the
    // way, so a missing folder cannot be the reason for the failure.
    QDir().mkpath(blocked.FilePath("Pallwick"));
    EXPECT_FALSE(blocked.SaveSetting("Pallwick", "AutoClean", "Delay", "2000"));
    // A folder that cannot be made: its parent is a regular file.
    QFile plain(dir.path() + QStringLiteral("/plain"));
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    qtbackend::QtSettingsStore impossible(dir.path() + QStringLiteral("/plain/kestrune"));
    EXPECT_FALSE(impossible.SaveSetting("Pallwick", "AutoClean", "Delay", "2000"));
    EXPECT_EQ(FileBytes(), before);
    EXPECT_EQ(Read("AutoClean", "Delay"), "1800");
}

TEST_F(QtSettingsStoreTest, AWriterKilledInTheMiddleOfASaveLeavesAReadableFile)
{
    const std::string folder = (dir.path() + QStringLiteral("/kestrune")).toStdString();
    // A std::string copy, because argv needs writable characters.
    std::string program = KESTRUNE_SETTINGS_WRITER;
    char* argv[] = {program.data(), const_cast<char*>(folder.c_str()), nullptr};
    for (int round = 0; round < 20; ++round) {
        pid_t pid = 0;
        ASSERT_EQ(posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv, environ), 0);
        // The waits grow from 20 ms to 20 + 7 * 19 = 153 ms, so the kills land at different points
        // of the writer's loop.
        std::this_thread::sleep_for(std::chrono::milliseconds(20 + 7 * round));
        kill(pid, SIGKILL);
        int status = 0;
        // Waits until the writer is really gone, so that nothing changes the file while it is
        // checked, and no zombie is left.
        waitpid(pid, &status, 0);
        // The file is not removed between rounds, so a later writer also has to cope with whatever
        // the killed one left.
        QSettings left(store.FilePath("Pallwick"), QSettings::IniFormat);
        if (!QFile::exists(store.FilePath("Pallwick")))
            continue; // killed before its first save
        EXPECT_EQ(left.status(), QSettings::NoError);
        // The writer saves Delay before its padding, so a file that exists must already hold this
        // key.
        const std::string delay = Read("AutoClean", "Delay");
        EXPECT_FALSE(delay.empty());
        EXPECT_NE(delay, "<default>");
    }
}

} // namespace
