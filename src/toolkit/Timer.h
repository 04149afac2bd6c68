#pragma once

#include <functional>
#include <string>

namespace toolkit {

class Form;

// A repeating timer of a form. It ticks once per interval while enabled and its form is
// loaded. Switching it off and on, or changing the interval, starts a new full interval.
// A tick that fell due while the thread was busy runs once when it is free (the backend
// coalesces), and a tick never runs inside its own handler.
class Timer {
public:
    Timer(Form& form, std::string name, int intervalMs, bool enabled);
    Timer(const Timer&) = delete;
    Timer& operator=(const Timer&) = delete;
    ~Timer() { Disarm(); }

    const std::string& Name() const { return name_; }
    bool Enabled() const { return enabled_; }
    void SetEnabled(bool enabled);
    int Interval() const { return interval_; }
    void SetInterval(int intervalMs);
    Form& Owner() const { return form_; }
    bool Running() const; // enabled and its form loaded: the backend keeps it scheduled
    bool InTick() const { return inTick_; }

    std::function<void()> onTick;
    // Called by the backend when an interval has elapsed.
    void Fire();

private:
    friend class Form;
    void ResetToDesign();
    void Arm();    // (re)start a full interval in the backend
    void Disarm(); // take it out of the backend

    Form& form_;
    std::string name_;
    int designInterval_;
    bool designEnabled_;
    int interval_;
    bool enabled_;
    bool armed_ = false;
    bool inTick_ = false;
};

} // namespace toolkit
