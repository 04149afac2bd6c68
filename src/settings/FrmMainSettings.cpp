// The settings' part of the main window: reading the store and applying what it holds.
#include "app/FrmMain.h"
#include "app/Program.h"
#include "memory/Conversions.h"

#include <limits>

namespace app {

namespace {
constexpr std::int16_t HighestThreshold = 40;
constexpr std::int32_t DelayWhenZero = 900;

// A stored number beyond the field's range is taken as the nearest value that fits: the program
// never writes one, and reading one must not stop it.
template <typename Field, typename Round> Field StoredNumber(const std::string& text, Round round)
{
    const double value = conv::LeadingNumber(text);
    if (const auto rounded = round(value))
        return *rounded;
    return value < 0 ? std::numeric_limits<Field>::min() : std::numeric_limits<Field>::max();
}
} // namespace

void FrmMain::ReloadSettings()
{
    const settings::SettingsStore& store = program_.Store();

    if (store.Read("CleanUnder", "Enabled", "0") == "1") {
        program_.Settings().ChkUnder.SetValue(true);
        CleanUnderPer = StoredNumber<std::int16_t>(store.Read("CleanUnder", "Percent", "0"), conv::RoundEven16);
        if (CleanUnderPer > HighestThreshold)
            CleanUnderPer = HighestThreshold;
        program_.Settings().txtUnder.SetText(conv::PlainDecimal(std::int64_t{CleanUnderPer}));
        TmrUnder.SetEnabled(true);
    } else {
        TmrUnder.SetEnabled(false);
        CleanUnderPer = 0;
        program_.Settings().ChkUnder.SetValue(false);
    }

    if (store.Read("AutoClean", "Enabled", "0") == "1") {
        Delay = StoredNumber<std::int32_t>(store.Read("AutoClean", "Delay", "0"), conv::RoundEven32);
        // The most negative value has no positive counterpart in the field.
        Delay = Delay == std::numeric_limits<std::int32_t>::min() ? std::numeric_limits<std::int32_t>::max()
                                                                   : (Delay < 0 ? -Delay : Delay);
        if (Delay == 0)
            Delay = DelayWhenZero;
        program_.Settings().ChkDelay.SetValue(true);
        program_.Countdown().SetCaption(conv::PlainDecimal(std::int64_t{Delay}));
        program_.Countdown().Tmr.SetEnabled(true);
    } else {
        Delay = 0;
        program_.Settings().ChkDelay.SetValue(false);
        program_.Countdown().SetCaption("0");
        program_.Countdown().Tmr.SetEnabled(false);
    }

    if (store.Read("Effects", "Enabled", "0") == "1") {
        IsFadein = true;
        program_.Settings().ChkEffects.SetValue(true);
    } else {
        IsFadein = false;
        program_.Settings().ChkEffects.SetValue(false);
    }

    program_.Settings().txtDelay.SetText(conv::PlainDecimal(std::int64_t{Delay}));
}

} // namespace app
