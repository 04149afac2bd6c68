// The memory monitor's part of the main window: the start-up sample and the 500 ms tick.
#include "app/FrmMain.h"
#include "app/Program.h"
#include "memory/Conversions.h"
#include "memory/MemoryText.h"

namespace app {

void FrmMain::SampleMemory()
{
    program_.Platform().memory.GlobalMemoryStatus(MemStatus);
    txtMemory.SetText(memory::KilobyteText(MemStatus.dwTotalPhys));
    txtAvailMemory.SetText(memory::KilobyteText(MemStatus.dwAvailPhys));
}

void FrmMain::TmrMemory_Timer()
{
    program_.Platform().memory.GlobalMemoryStatus(MemStatus);
    txtMemory.SetText(memory::KilobyteText(MemStatus.dwTotalPhys));
    MnuPhy.SetCaption("物理内存: " + txtMemory.Text());
    txtAvailMemory.SetText(memory::KilobyteText(MemStatus.dwAvailPhys));
    MnuAvail.SetCaption("可用内存: " + txtAvailMemory.Text());
    // A total of 0 has no share; the percentage keeps its last text.
    if (MemStatus.dwTotalPhys != 0) {
        const double ratio = (static_cast<double>(MemStatus.dwAvailPhys) / 1024.0) /
                             (static_cast<double>(MemStatus.dwTotalPhys) / 1024.0);
        txtPer.SetText(conv::PercentText(ratio, program_.Platform().numberFormat));
        MnuAvailPer.SetCaption("内存剩余: " + txtPer.Text());
    }
    if (Delay != 0 && CmdClean.Enabled())
        lblStatus.SetCaption(program_.Countdown().Caption() + " 秒后进行下一次内存整理。");
}

} // namespace app
