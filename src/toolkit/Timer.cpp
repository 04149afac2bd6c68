/*
 * Runs a form's timer on the platform backend, with armed_ recording whether it is scheduled
 * there. The setters, and the form's load and unload, go through Arm and Disarm, and the backend
 * calls Fire.
 */
#include "toolkit/Timer.h"

#include "toolkit/Application.h"
#include "toolkit/Form.h"

namespace toolkit {

Timer::Timer(Form& form, std::string name, int intervalMs, bool enabled)
    : form_(form), name_(std::move(name)), designInterval_(intervalMs), designEnabled_(enabled),
      interval_(intervalMs), enabled_(enabled)
{
    form_.Register(*this);
}

bool Timer::Running() const { return armed_; }

void Timer::ResetToDesign()
{
    Disarm();
    interval_ = designInterval_;
    enabled_ = designEnabled_;
}

void Timer::Arm()
{
    if (!form_.IsLoaded() || !enabled_ || interval_ <= 0) {
        Disarm();
        return;
    }
    form_.App().Platform().StartTimer(*this);
    armed_ = true;
}

void Timer::Disarm()
{
    if (!armed_)
        return;
    armed_ = false;
    form_.App().Platform().StopTimer(*this);
}

void Timer::SetEnabled(bool enabled)
{
    if (enabled_ == enabled)
        return;
    enabled_ = enabled;
    if (enabled_)
        Arm();
    else
        Disarm();
}

void Timer::SetInterval(int intervalMs)
{
    if (interval_ == intervalMs)
        return;
    interval_ = intervalMs;
    // While disabled, only the number is stored. An interval of 0 makes Arm disarm but leaves
    // enabled_ true, so a later positive interval starts the timer again.
    if (enabled_)
        Arm();
}

void Timer::Fire()
{
    if (!armed_ || inTick_ || !onTick)
        return;
    inTick_ = true;
    onTick();
    inTick_ = false;
}

} // namespace toolkit
