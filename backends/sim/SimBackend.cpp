/*
 * Runs forms without a screen. What a form changes or asks for is written to the journal and the
 * recording lists, and the answers to boxes, modal windows and menus come from functions the test
 * has set. Time is the counter now_, not the wall clock: Advance lets RunOneDue fire one timer
 * after another until nothing more is due. DoEvents joins the two sides, first playing the input
 * scripted for that pass and then moving the clock.
 */
#include "sim/SimBackend.h"

namespace sim {

namespace {
// Both references must stay valid for the peer's whole life, as even the destructor reads the
// form's name.
class SimPeer final : public toolkit::FormPeer {
public:
    SimPeer(SimBackend& backend, toolkit::Form& form) : backend_(backend), form_(form) {}
    ~SimPeer() override { backend_.journal.push_back("destroy " + form_.Name()); }

    void FormChanged(toolkit::FormProperty property) override
    {
        switch (property) {
        case toolkit::FormProperty::Visible:
            backend_.journal.push_back((form_.Visible() ? "show " : "hide ") + form_.Name());
            break;
        case toolkit::FormProperty::Opacity:
            backend_.opacity[form_.Name()].push_back(form_.Opacity());
            break;
        case toolkit::FormProperty::Topmost:
            backend_.journal.push_back((form_.Topmost() ? "topmost " : "not topmost ") + form_.Name());
            break;
        case toolkit::FormProperty::Caption:
            break;
        }
    }
    void ControlChanged(toolkit::Control& control, toolkit::ControlProperty property) override
    {
        // The kind is tested first because the cast below is unchecked and only holds for a label.
        if (property == toolkit::ControlProperty::Caption && control.Kind() == toolkit::ControlKind::Label)
            backend_.labelCaptions.push_back(
                {backend_.Now(), control.Name(), static_cast<toolkit::Label&>(control).Caption()});
    }
    void MenuChanged(toolkit::MenuEntry&) override {}
    void SetFocus(toolkit::Control& control) override { backend_.journal.push_back("focus " + control.Name()); }
    void BringToForeground() override { backend_.journal.push_back("foreground " + form_.Name()); }

private:
    SimBackend& backend_;
    toolkit::Form& form_;
};
} // namespace

std::vector<std::string> SimBackend::CaptionsOf(const std::string& control, std::int64_t since) const
{
    std::vector<std::string> texts;
    for (const Caption& caption : labelCaptions)
        if (caption.control == control && caption.at >= since)
            texts.push_back(caption.text);
    return texts;
}

std::unique_ptr<toolkit::FormPeer> SimBackend::CreateWindow(toolkit::Form& form)
{
    journal.push_back("create " + form.Name());
    return std::make_unique<SimPeer>(*this, form);
}

// Starting a running timer replaces its entry, so the interval counts afresh from now. The growing
// order_ settles which of two timers due at the same time goes first.
void SimBackend::StartTimer(toolkit::Timer& timer) { timers_[&timer] = {now_ + timer.Interval(), order_++}; }

void SimBackend::StopTimer(toolkit::Timer& timer) { timers_.erase(&timer); }

bool SimBackend::RunOneDue(std::int64_t until)
{
    toolkit::Timer* next = nullptr;
    Schedule best;
    for (const auto& [timer, schedule] : timers_) {
        // A timer whose handler is running waits until it has returned.
        if (schedule.due > until || timer->InTick())
            continue;
        if (next == nullptr || schedule.due < best.due || (schedule.due == best.due && schedule.order < best.order)) {
            next = timer;
            best = schedule;
        }
    }
    if (next == nullptr)
        return false;
    now_ = std::max(now_, best.due);
    // Ticks missed while the thread was busy are coalesced into this one.
    std::int64_t due = best.due + next->Interval();
    // With an interval of 100, a tick due at 100 that runs at 350 would next be due at 200; that
    // is past, so it becomes 450.
    if (due < now_)
        due = now_ + next->Interval();
    // Rescheduled before Fire, so that a handler which stops or restarts its own timer has the
    // last word.
    timers_[next] = {due, order_++};
    next->Fire();
    return true;
}

void SimBackend::Advance(std::int64_t ms)
{
    // A handler that blocks the thread past `until` leaves ticks overdue: they run, coalesced, at
    // the next advance, so that a test can act between two messages as a user would.
    const std::int64_t until = now_ + ms;
    while (RunOneDue(until)) {
    }
    // A handler may have slept beyond `until`; the clock must not go back.
    now_ = std::max(now_, until);
}

int SimBackend::MessageBox(const std::string& text, int style, const std::string& title)
{
    boxes.push_back({text, style, title});
    journal.push_back("box " + title);
    return onMessageBox ? onMessageBox(boxes.back()) : toolkit::vbOK;
}

void SimBackend::DoEvents()
{
    ++pumps;
    if (const auto found = atPump_.find(pumps); found != atPump_.end()) {
        // Taken out of the map before running, since an action may pump again or script further
        // passes.
        const auto actions = std::move(found->second);
        atPump_.erase(found);
        for (const auto& action : actions)
            action();
    }
    Advance(pumpStepMs);
}

void SimBackend::RunModal(toolkit::Form& form)
{
    journal.push_back("modal " + form.Name());
    // The responder plays the whole modal session. It may have unloaded or hidden the form, so the
    // close request below goes only to one still open.
    if (onModal)
        onModal(form);
    if (form.IsLoaded() && form.Visible() && form.IsModal())
        form.RequestClose();
}

toolkit::MenuEntry* SimBackend::PopupMenu(toolkit::Form& form, toolkit::MenuEntry& menu)
{
    journal.push_back("popup " + menu.Name());
    return onPopup ? onPopup(form, menu) : nullptr;
}

void SimBackend::Quit(int exitCode)
{
    // Only records the request; control returns to the caller and timers stay scheduled.
    journal.push_back("quit");
    quit = true;
    quitCode = exitCode;
}

} // namespace sim
