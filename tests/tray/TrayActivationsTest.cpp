// What the icon's window receives for each report of either kind of tray host.
#include "tray/TrayActivations.h"

#include <gtest/gtest.h>

namespace {

using tray::Activation;
using tray::TrayActivations;
using tray::TrayHost;
using Messages = std::vector<std::int32_t>;

// The time is on the same scale as the limit of 400 that the test passes to Translate; what counts
// is the gap between two reports.
struct Report {
    Activation activation;
    std::int64_t at;
};

// The name becomes the last part of the test's name, so it must be unique and hold only letters,
// digits or underscores.
struct MappingCase {
    const char* name;
    TrayHost host;
    std::vector<Report> reports;
    Messages expected;
};

class TrayActivationsTest : public ::testing::TestWithParam<MappingCase> {};

TEST_P(TrayActivationsTest, ReportsBecomeMouseMessages)
{
    // One translator serves all reports of a case, because it must remember an earlier click to
    // pair it with the next. Each case starts with a fresh one, so no click leaks into another.
    TrayActivations activations;
    Messages messages;
    // One report can yield several messages, as the second click of a notifier pair gives Up and
    // Double. They are joined into one flat list, so the expected values fix the order but not
    // which report sent what.
    for (const Report& report : GetParam().reports)
        for (const std::int32_t message : activations.Translate(report.activation, GetParam().host, report.at, 400))
            messages.push_back(message);
    EXPECT_EQ(messages, GetParam().expected);
}

constexpr std::int32_t Up = TrayActivations::WM_LBUTTONUP;
constexpr std::int32_t Double = TrayActivations::WM_LBUTTONDBLCLK;
constexpr std::int32_t Right = TrayActivations::WM_RBUTTONUP;
constexpr std::int32_t Middle = TrayActivations::WM_MBUTTONUP;

// A notifier host reports only clicks here, so the translator makes the double-click itself.
// Clicks at 0 and 400 are a pair, since a gap equal to the limit still counts; at 401 they are
// not. With clicks at 0, 100 and 200 the second completes a pair and uses it up, so the third
// gives a lone Up although it is just 100 later. XEmbed clicks are never paired, or its own
// double-click report would come on top of a made one.
INSTANTIATE_TEST_SUITE_P(
    Hosts, TrayActivationsTest,
    ::testing::Values(
        // An XEmbed tray reports a double-click as a click, then a double-click.
        MappingCase{"XEmbedDoubleClick", TrayHost::XEmbed,
                    {{Activation::LeftClick, 0}, {Activation::DoubleClick, 150}}, {Up, Double}},
        MappingCase{"XEmbedTwoClicksAreNotADoubleClick", TrayHost::XEmbed,
                    {{Activation::LeftClick, 0}, {Activation::LeftClick, 100}}, {Up, Up}},
        MappingCase{"XEmbedRightAndMiddle", TrayHost::XEmbed,
                    {{Activation::RightClick, 0}, {Activation::MiddleClick, 10}}, {Right, Middle}},
        MappingCase{"NotifierTwoClicksInTime", TrayHost::StatusNotifier,
                    {{Activation::LeftClick, 0}, {Activation::LeftClick, 400}}, {Up, Up, Double}},
        MappingCase{"NotifierTwoClicksTooFarApart", TrayHost::StatusNotifier,
                    {{Activation::LeftClick, 0}, {Activation::LeftClick, 401}}, {Up, Up}},
        MappingCase{"NotifierThirdClickStartsANewPair", TrayHost::StatusNotifier,
                    {{Activation::LeftClick, 0}, {Activation::LeftClick, 100}, {Activation::LeftClick, 200}},
                    {Up, Up, Double, Up}},
        MappingCase{"NotifierRightClickBetweenBreaksThePair", TrayHost::StatusNotifier,
                    {{Activation::LeftClick, 0}, {Activation::RightClick, 50}, {Activation::LeftClick, 100}},
                    {Up, Right, Up}},
        MappingCase{"NotifierRightClick", TrayHost::StatusNotifier, {{Activation::RightClick, 0}}, {Right}}),
    [](const ::testing::TestParamInfo<MappingCase>& info) { return std::string(info.param.name); });

} // namespace
