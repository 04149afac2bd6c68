// The whole program on the Qt backend (offscreen) with the real Linux services: what its windows
// show of the real machine, and a real cleaning pass over every process.
#include "app/Program.h"
#include "qt/LinuxClock.h"
#include "qt/LinuxFileSystem.h"
#include "qt/PosixStarter.h"
#include "qt/ProcMeminfo.h"
#include "qt/ProcSnapshot.h"
#include "qt/QtBackend.h"
#include "qt/QtSettingsStore.h"
#include "qt/QtShell.h"
#include "qt/QtTray.h"
#include "qt/UserInstanceLock.h"

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <fstream>
#include <functional>
#include <spawn.h>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

// Starts the whole program on Qt widgets with services that read the running machine, then
// compares what its windows show with values the tests read from /proc themselves. A fixture
// builds the program anew for each test and keeps its data, settings and instance lock in a
// temporary directory. The program moves on only while events are processed, so tests that need a
// tick or a finished pass pump the event loop until a condition holds. Tool starts go through a
// recording wrapper, and the last test measures a helper process before and after a cleaning pass.
extern char** environ;

namespace {

// The condition is tested before the clock, so one that already holds succeeds without processing
// an event. processEvents returns as soon as nothing is pending, so this polls rather than sleeps,
// and a long handler can carry it past the timeout.
bool WaitUntil(const std::function<bool()>& done, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > timeoutMs)
            return false;
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

// Entries are read as triples of name, number and unit, so a key is found only ahead of the first
// line without a unit, such as the HugePages counts. MemTotal and MemAvailable stand at the top of
// the file. A key that is not found gives -1.
std::int64_t MeminfoKilobytes(const std::string& key)
{
    std::ifstream file("/proc/meminfo");
    std::string name;
    std::int64_t value = 0;
    std::string unit;
    while (file >> name >> value >> unit)
        if (name == key + ":")
            return value;
    return -1;
}

// The kilobytes of a text like " 24680652 KB".
std::int64_t Kilobytes(const QString& text) { return text.trimmed().section(QLatin1Char(' '), 0, 0).toLongLong(); }

// The tool's bytes, as the program would carry them.
class ToolFromFile final : public platform::Resources {
public:
    // If the file cannot be opened, the vector stays empty and LoadResource hands out an empty
    // span.
    ToolFromFile()
    {
        std::ifstream file(KESTRUNE_EMPTY_TOOL, std::ios::binary);
        bytes_.assign(std::istreambuf_iterator<char>(file), {});
    }
    // The span points into bytes_, so it is valid only while this object lives. The type is
    // accepted in two spellings; another id or type gets an empty span.
    std::span<const std::uint8_t> LoadResource(int id, std::string_view type) override
    {
        return id == 101 && (type == "App" || type == "APP") ? std::span<const std::uint8_t>(bytes_)
                                                              : std::span<const std::uint8_t>();
    }

private:
    std::vector<std::uint8_t> bytes_;
};

// Every start that reached the platform, passed on to the real starter.
class CountingStarter final : public platform::ProgramStarter {
public:
    // Public, so that a test can reap and count the children started through it.
    linuxplatform::PosixStarter real;
    std::vector<std::string> names;
    std::string program;
    // The call is recorded before it is forwarded, so a start that fails counts too. A call
    // without arguments adds an empty name, which keeps one entry per call; program holds the path
    // of the latest call.
    bool StartHidden(const std::string& path, const std::vector<std::string>& arguments) override
    {
        program = path;
        names.push_back(arguments.empty() ? std::string() : arguments.front());
        return real.StartHidden(path, arguments);
    }
};

// Member order matters: dir comes first because later initialisers build their paths from it, and
// program comes last so that it is destroyed before the services and the backend it was given.
struct ProgramOnQtTest : ::testing::Test {
    QTemporaryDir dir;
    linuxplatform::ProcMeminfo memory;
    linuxplatform::UserInstanceLock instance{(dir.path() + QStringLiteral("/run")).toStdString()};
    linuxplatform::ProcSnapshot processes;
    linuxplatform::LinuxFileSystem files{(dir.path() + QStringLiteral("/data")).toStdString()};
    ToolFromFile resources;
    CountingStarter starter;
    linuxplatform::LinuxClock clock;
    qtbackend::QtSettingsStore settings{dir.path() + QStringLiteral("/config")};
    qtbackend::QtShell shell;
    qtbackend::QtTray tray{QIcon()};
    qtbackend::QtBackend backend{QIcon()};
    std::unique_ptr<app::Program> program;

    void SetUp() override
    {
        QDir().mkpath(dir.path() + QStringLiteral("/run"));
        program = std::make_unique<app::Program>(
            backend, app::Services{memory, instance, tray, processes, files, resources, starter, clock, settings,
                                   shell, platform::NumberFormat{}});
        // A failure here makes the framework skip the test body but still run TearDown, which can
        // rely on program being set.
        ASSERT_TRUE(program->Start());
    }
    void TearDown() override
    {
        // The session is ended while the backend and the services still exist.
        program->EndSession();
        program.reset();
    }
    // Reads the text from the Qt widget, not from the control's own property, so a change that
    // never reached the screen is noticed. A widget of another kind gives an empty string.
    QString TextOf(const toolkit::Control& control)
    {
        QWidget* widget = qtbackend::QtBackend::WidgetOf(control);
        if (auto* edit = qobject_cast<QLineEdit*>(widget))
            return edit->text();
        if (auto* label = qobject_cast<QLabel*>(widget))
            return label->text();
        return {};
    }
};

TEST_F(ProgramOnQtTest, TheFigureBoxesShowTheRealMemoryFigures)
{
    app::FrmMain& main = program->MainWindow();
    ASSERT_TRUE(WaitUntil([&] { return !TextOf(main.txtPer).isEmpty(); }, 5000)) << "the first memory tick";
    EXPECT_EQ(Kilobytes(TextOf(main.txtMemory)), MeminfoKilobytes("MemTotal"));
    // Total memory is fixed and compared exactly above, but available memory moves between the
    // program's reading and this one, hence a margin of 262144 kB, which is 256 MiB.
    EXPECT_NEAR(static_cast<double>(Kilobytes(TextOf(main.txtAvailMemory))),
                static_cast<double>(MeminfoKilobytes("MemAvailable")), 256.0 * 1024);
    EXPECT_TRUE(TextOf(main.txtMemory).startsWith(QLatin1Char(' ')) && TextOf(main.txtMemory).endsWith(" KB"));
    EXPECT_TRUE(TextOf(main.txtPer).endsWith(QLatin1Char('%')));
    // The caption is the label with its own trailing space, followed by the box's text with its
    // leading space, so two spaces stand before the number.
    EXPECT_EQ(QString::fromStdString(main.MnuPhy.Caption()), QStringLiteral("物理内存: ") + TextOf(main.txtMemory));
}

TEST_F(ProgramOnQtTest, TextBoxesAndCheckBoxesAreNamedByTheLabelsBesideThem)
{
    app::FrmMain& main = program->MainWindow();
    settings::FrmSettings& dialog = program->SettingsWindow();
    const std::pair<const toolkit::Control*, QString> cases[] = {
        {&main.txtMemory, QStringLiteral("物理内存大小:")},
        {&main.txtAvailMemory, QStringLiteral("可用内存:")},
        {&main.txtPer, QStringLiteral("可用内存百分比:")},
        {&dialog.ChkDelay, QStringLiteral("每隔 秒自动整理内存")},
        {&dialog.txtUnder, QStringLiteral("当可用内存低于 % 时, 自动整理内存")},
        {&dialog.ChkEffects, QStringLiteral("对于主窗口使用渐显特效 (会降低显示速度)")},
    };
    for (const auto& [control, name] : cases)
        EXPECT_EQ(qtbackend::QtBackend::WidgetOf(*control)->accessibleName(), name) << control->Name();
}

// Renders a window as the screen would show it, into the screenshots folder.
QImage Shot(QWidget* window, const QString& name)
{
    // grab paints the widget and its children into a pixmap, which needs no visible window.
    const QImage image = window->grab().toImage();
    const QString dir = qEnvironmentVariableIsSet("KESTRUNE_SCREENSHOTS")
                            ? qEnvironmentVariable("KESTRUNE_SCREENSHOTS")
                            : QCoreApplication::applicationDirPath() + QStringLiteral("/../screenshots");
    QDir().mkpath(dir);
    image.save(dir + QLatin1Char('/') + name + QStringLiteral(".png"));
    return image;
}

TEST_F(ProgramOnQtTest, SettingsDialogRendersItsLayoutWithoutCodeOfItsOwn)
{
    settings::FrmSettings& dialog = program->SettingsWindow();
    QWidget* window = qtbackend::QtBackend::WindowOf(dialog);
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->windowTitle(), QStringLiteral("设置"));
    // At 15 twips to the pixel, 4755 / 15 = 317 and 2700 / 15 = 180.
    EXPECT_EQ(window->size(), QSize(317, 180)) << "4755 x 2700 twips";
    EXPECT_TRUE(window->windowFlags().testFlag(Qt::WindowStaysOnTopHint)) << "topmost while loaded";
    const QImage image = Shot(window, QStringLiteral("settings-dialog-offscreen"));
    EXPECT_EQ(image.pixelColor(2, 2), QColor(Qt::black));
    // The save button's face, at its place: 1560, 2160 twips.
    EXPECT_EQ(qtbackend::QtBackend::WidgetOf(dialog.CmdSave)->geometry(), QRect(104, 144, 81, 25));
    // Geometry is relative to the parent widget, here the frame: 840 / 15 = 56 and 240 / 15 = 16.
    EXPECT_EQ(qtbackend::QtBackend::WidgetOf(dialog.txtDelay)->geometry().topLeft(), QPoint(56, 16))
        << "840, 240 twips inside its frame";
    Shot(qtbackend::QtBackend::WindowOf(program->MainWindow()), QStringLiteral("main-window-offscreen"));
}

// Parsing starts after the six characters of "VmRSS:"; stoll skips the blanks and stops before the
// unit. A process that is gone, or has no such line, gives -1.
std::int64_t ResidentKilobytes(pid_t pid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stoll(line.substr(6));
    return -1;
}

// CapEff is a hexadecimal mask of the effective capabilities. Bit 23 is tested, so a mask of
// 800000 gives 1 and 7fffff gives 0.
bool MayPageOutOthers()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("CapEff:", 0) == 0)
            return (std::stoull(line.substr(7), nullptr, 16) >> 23) & 1; // CAP_SYS_NICE
    return false;
}

TEST_F(ProgramOnQtTest, ACleaningPassStartsTheDeployedToolForEveryProcessAndPagesOutAVictim)
{
    if (!MayPageOutOthers())
        GTEST_SKIP() << "paging out another process needs CAP_SYS_NICE, which this runner lacks";
    // A victim with 128 MiB of a file resident.
    const std::string file = (dir.path() + QStringLiteral("/victim.data")).toStdString();
    {
        // The inner block closes the stream, so the whole file is written out before the victim is
        // started on it.
        std::ofstream out(file, std::ios::binary);
        const std::string block(1 << 20, 'k');
        for (int i = 0; i < 128; ++i)
            out << block;
    }
    int toVictim[2];
    int fromVictim[2];
    // Close-on-exec, so that only the victim's own stdin and stdout stay open in it.
    ASSERT_EQ(pipe2(toVictim, O_CLOEXEC), 0);
    ASSERT_EQ(pipe2(fromVictim, O_CLOEXEC), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The duplicates made in the child do not carry the close-on-exec flag, so descriptors 0 and 1
    // survive the exec while the four originals close.
    posix_spawn_file_actions_adddup2(&actions, toVictim[0], 0);
    posix_spawn_file_actions_adddup2(&actions, fromVictim[1], 1);
    std::string victimPath = KESTRUNE_EMPTY_VICTIM;
    std::string name = "kestrune-victm";
    char* argv[] = {victimPath.data(), const_cast<char*>(file.c_str()), name.data(), nullptr};
    pid_t victim = 0;
    ASSERT_EQ(posix_spawn(&victim, victimPath.c_str(), &actions, nullptr, argv, environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    // With the parent's copies of the child's ends closed, a victim that dies early makes the read
    // below return 0 and fail, where it would otherwise block for good.
    close(toVictim[0]);
    close(fromVictim[1]);
    char ready = 0;
    ASSERT_EQ(read(fromVictim[0], &ready, 1), 1);
    const std::int64_t before = ResidentKilobytes(victim);
    // The file alone is 128 * 1024 = 131072 kB; the bound of 122880 kB shows that nearly all of it
    // is resident before the pass.
    ASSERT_GT(before, 120 * 1024);

    app::FrmMain& main = program->MainWindow();
    main.CmdClean_Click();
    ASSERT_TRUE(WaitUntil([&] { return !main.IsCleaning; }, 120000));
    EXPECT_EQ(TextOf(main.lblStatus), QStringLiteral("整理完毕。"));
    // Running copies of the tool are listed too; a tick passes over one of them at a time.
    std::vector<std::string> expected;
    const auto& listed = main.ProcessList;
    // For a, empty.exe, b the inner increment steps over the tool, leaving a and b. Of two tool
    // entries in a row the second is expected as a start, and a tool entry at the end finishes the
    // list.
    for (std::size_t i = 0; i < listed.size(); ++i) {
        if (listed[i] == "empty.exe" && ++i == listed.size())
            break;
        expected.push_back(listed[i]);
    }
    EXPECT_EQ(starter.names, expected) << "one start per listed process";
    EXPECT_NE(std::find(starter.names.begin(), starter.names.end(), name), starter.names.end());
    EXPECT_EQ(starter.program, (dir.path() + QStringLiteral("/data/kestrune/empty.exe")).toStdString());
    // The tools run on their own; wait for them to end.
    EXPECT_TRUE(WaitUntil(
        [&] {
            // A finished child stays unreaped until it is collected, so each round collects first
            // and then looks at the count.
            starter.real.ReapFinished();
            return starter.real.Unreaped() == 0;
        },
        60000));
    const std::int64_t after = ResidentKilobytes(victim);
    EXPECT_LT(after, before / 10) << "resident before " << before << " kB, after " << after << " kB";
    // Closing the last write end gives the victim end-of-file on its stdin. This has to come
    // before waitpid, which has no time limit.
    close(toVictim[1]);
    close(fromVictim[0]);
    waitpid(victim, nullptr, 0);
}

} // namespace
