#pragma once

#include "toolkit/Backend.h"
#include "toolkit/Form.h"

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace sim {

// A deterministic windowing platform with a virtual clock. Timers tick as the test advances
// the clock; message boxes, modal windows and popup menus are answered by responders the test
// sets; everything that reaches the platform is written to the journal.
class SimBackend final : public toolkit::Backend {
public:
    struct Box {
        std::string text;
        int style = 0;
        std::string title;
    };

    // --- the clock
    std::int64_t Now() const { return now_; }
    // Moves the clock on, running every tick that falls due by then, in order. Advance(0) runs
    // what is overdue.
    void Advance(std::int64_t ms);
    // The thread is blocked: the clock moves on, no tick runs.
    void Sleep(std::int64_t ms) { now_ += ms; }

    // --- what the test answers
    std::function<int(const Box&)> onMessageBox; // default: OK
    std::function<void(toolkit::Form&)> onModal; // then the window's close box, if still open
    std::function<toolkit::MenuEntry*(toolkit::Form&, toolkit::MenuEntry&)> onPopup; // default: none chosen
    // Input for the n-th pass of the message pump (1-based, counted from the start).
    void AtPump(int pump, std::function<void()> action) { atPump_[pump].push_back(std::move(action)); }
    // How far each pass of the message pump moves the clock.
    std::int64_t pumpStepMs = 0;

    // --- what reached the platform
    std::vector<Box> boxes;
    std::vector<std::string> journal;
    int pumps = 0;
    bool quit = false;
    int quitCode = -1;
    // Every caption a label was given, with the time it was given.
    struct Caption {
        std::int64_t at;
        std::string control;
        std::string text;
    };
    std::vector<Caption> labelCaptions;
    // The texts one label showed, in order, from `since` on.
    std::vector<std::string> CaptionsOf(const std::string& control, std::int64_t since = 0) const;
    // The opacity each form's window was given, in order.
    std::map<std::string, std::vector<int>> opacity;

    // toolkit::Backend
    std::unique_ptr<toolkit::FormPeer> CreateWindow(toolkit::Form& form) override;
    void StartTimer(toolkit::Timer& timer) override;
    void StopTimer(toolkit::Timer& timer) override;
    int MessageBox(const std::string& text, int style, const std::string& title) override;
    void DoEvents() override;
    void RunModal(toolkit::Form& form) override;
    toolkit::MenuEntry* PopupMenu(toolkit::Form& form, toolkit::MenuEntry& menu) override;
    void Quit(int exitCode) override;

private:
    struct Schedule {
        std::int64_t due = 0;
        std::uint64_t order = 0;
    };
    // Runs the earliest tick due by `until`; false when none is.
    bool RunOneDue(std::int64_t until);

    std::int64_t now_ = 0;
    std::uint64_t order_ = 0;
    std::map<toolkit::Timer*, Schedule> timers_;
    std::map<int, std::vector<std::function<void()>>> atPump_;
};

} // namespace sim
