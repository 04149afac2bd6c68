// The cleaning engine's part of the main window: the tool's deployment and the cleaning pass.
#include "app/FrmMain.h"
#include "app/Program.h"
#include "cleaning/ModuleMain.h"
#include "memory/Conversions.h"

namespace app {

namespace {
constexpr int ToolResourceId = 101;
constexpr const char* ToolResourceType = "App";
constexpr const char* ToolName = "empty.exe";
constexpr std::uint32_t SystemDirectoryBuffer = 255;
constexpr std::uint32_t PauseAfterStartMs = 20;

// A running copy of the tool is itself listed; the pass passes over it.
bool IsTheTool(const std::string& name)
{
    const auto first = name.find_first_not_of(' ');
    if (first == std::string::npos)
        return false;
    const auto last = name.find_last_not_of(' ');
    std::string trimmed = name.substr(first, last - first + 1);
    for (char& c : trimmed)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return trimmed == ToolName;
}
} // namespace

void FrmMain::DeployWorkingSetTool()
{
    Services& platform = program_.Platform();
    const std::span<const std::uint8_t> tool = platform.resources.LoadResource(ToolResourceId, ToolResourceType);
    std::string directory(SystemDirectoryBuffer, ' ');
    Scratch = static_cast<std::int32_t>(platform.files.GetSystemDirectory(directory.data(), SystemDirectoryBuffer));
    // A directory longer than the classic buffer is asked for again with the size it needs.
    if (static_cast<std::uint32_t>(Scratch) >= SystemDirectoryBuffer) {
        directory.assign(static_cast<std::size_t>(Scratch), ' ');
        Scratch = static_cast<std::int32_t>(
            platform.files.GetSystemDirectory(directory.data(), static_cast<std::uint32_t>(directory.size())));
    }
    if (Scratch <= 0 || static_cast<std::size_t>(Scratch) >= directory.size())
        return; // no directory: every start fails, and the pass ignores that
    toolPath_ = directory.substr(0, static_cast<std::size_t>(Scratch)) + platform.files.PathSeparator() + ToolName;
    // A failed write is ignored: cleaning then uses whatever copy is there. An empty resource
    // would only replace a working tool with a broken one.
    if (!tool.empty())
        platform.files.WriteWholeFile(toolPath_, tool);
}

void FrmMain::RefreshProcessList() { ProcessList = cleaning::GetProcessNames(program_.Platform().processes); }

void FrmMain::CmdClean_Click()
{
    CmdClean.SetEnabled(false);
    MnuClean.SetEnabled(false);
    RefreshProcessList();
    CleanIndex = 0;
    TmrClean.SetEnabled(true);
    IsCleaning = true;
}

void FrmMain::TmrClean_Timer()
{
    const auto count = static_cast<std::int32_t>(ProcessList.size());
    if (CleanIndex >= count) {
        FinishCleaning();
        return;
    }
    if (IsTheTool(ProcessList[static_cast<std::size_t>(CleanIndex)])) {
        ++CleanIndex;
        if (CleanIndex >= count) {
            FinishCleaning();
            return;
        }
    }
    const std::string& name = ProcessList[static_cast<std::size_t>(CleanIndex)];
    program_.Platform().starter.StartHidden(toolPath_, {name});
    program_.Platform().clock.Sleep(PauseAfterStartMs);
    lblStatus.SetCaption("正在整理进程 " + name);
    if (CleanIndex == count - 1)
        FinishCleaning();
    else
        ++CleanIndex;
}

void FrmMain::FinishCleaning()
{
    TmrClean.SetEnabled(false);
    IsCleaning = false;
    CleanIndex = 0;
    lblStatus.SetCaption("整理完毕。");
    CmdClean.SetEnabled(true);
    MnuClean.SetEnabled(true);
    if (Delay != 0) {
        autoclean::FrmTimer& countdown = program_.Countdown();
        countdown.Tmr.SetEnabled(false);
        countdown.SetCaption(conv::PlainDecimal(std::int64_t{Delay}));
        countdown.Tmr.SetEnabled(true);
    }
}

} // namespace app
