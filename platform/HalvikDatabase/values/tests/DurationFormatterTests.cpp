#include "HalvikDatabase/values/DurationFormatter.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using Style = DurationFormatter::Style;

TEST(DurationFormatterTest, Styles)
{
    struct Case { Style style; double seconds; const char* expected; };
    const Case cases[] = {
        {Style::positional, 0, "0:00:00"},
        {Style::positional, 45, "0:00:45"},
        {Style::positional, 3725.9, "1:02:05"},  // truncated, never rounded up
        {Style::positional, 30 * 3600, "30:00:00"},
        {Style::positional, -65, "-0:01:05"},
        {Style::hoursMinutes, 3725, "1:02"},
        {Style::hoursMinutes, 59, "0:00"},
        {Style::abbreviated, 0, "0s"},
        {Style::abbreviated, 45, "45s"},
        {Style::abbreviated, 65, "1m 5s"},
        {Style::abbreviated, 3600, "1h"},
        {Style::abbreviated, 3725, "1h 2m"},
        {Style::abbreviated, 3605, "1h"},
        {Style::abbreviated, -3725, "-1h 2m"},
        {Style::abbreviated, -0.5, "0s"},
        {Style::largestComponent, 3725, "1h"},
        {Style::largestComponent, 7199, "1h"},
        {Style::largestComponent, 125, "2m"},
        {Style::largestComponent, 0, "0s"},
        {Style::metric, 3725, "1h 02m"},
        {Style::metric, 45, "0h 00m"},
        {Style::metric, 100 * 3600, "100h 00m"},
        {Style::abbreviated, std::nan(""), ""},
        {Style::metric, INFINITY, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DurationFormatter(c.style).format(c.seconds), QString::fromUtf8(c.expected))
            << int(c.style) << " " << c.seconds;
}

TEST(DurationFormatterTest, RawStyles)
{
    EXPECT_EQ(DurationFormatter::withRawStyle(3).style(), Style::largestComponent);
    EXPECT_EQ(DurationFormatter::withRawStyle(4).style(), Style::metric);
    EXPECT_EQ(DurationFormatter::withRawStyle(99).style(), Style::abbreviated);
    EXPECT_EQ(DurationFormatter::withRawStyle(-1).style(), Style::abbreviated);
    EXPECT_EQ(DurationFormatter().format(754), QStringLiteral("12m 34s"));
}

TEST(DurationFormatterBridgeTest, ShortStrings)
{
    struct Case { double seconds; int maxComponents; bool alwaysShowMinutes; const char* expected; };
    const Case cases[] = {
        {5400, 2, false, "1h 30m"},
        {7200, 2, false, "2h"},
        {7200, 2, true, "2h 0m"},
        {45, 2, false, "45s"},
        {45, 2, true, "0m"},
        {3599, 2, true, "59m"},
        {93784, 2, false, "1d 2h"},
        {93784, 4, false, "1d 2h 3m 4s"},
        {86404, 2, false, "1d"},  // the zero hours take a slot: the seconds fall outside
        {0, 2, false, "0s"},
        {65, 1, false, "1m"},
        {65, 0, false, "1m"},  // at least one component
        {std::nan(""), 2, false, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DurationFormatterBridge::shortStringFor(c.seconds, c.maxComponents, c.alwaysShowMinutes),
                  QString::fromUtf8(c.expected))
            << c.seconds << " " << c.maxComponents << " " << c.alwaysShowMinutes;
}

}  // namespace
