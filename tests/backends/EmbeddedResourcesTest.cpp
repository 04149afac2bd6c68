// The build embeds this very file as resource 7 of type "Fixture" (整理 — bytes beyond ASCII).
#include "qt/EmbeddedResources.h"

#include <cstdint>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace {

using linuxplatform::EmbeddedResource;
using linuxplatform::EmbeddedResources;
using Bytes = std::vector<std::uint8_t>;

// std::span has no comparison operator, so the bytes are copied into a vector that EXPECT_EQ can
// compare and print.
Bytes BytesOf(std::span<const std::uint8_t> span)
{
    return {span.begin(), span.end()};
}

TEST(EmbeddedResourcesTest, TheFixtureIsEmbeddedByteForByte)
{
    // The path compiled into the test must still lead to the source when it runs. Binary mode
    // keeps the bytes as they are.
    std::ifstream source(__FILE__, std::ios::binary);
    ASSERT_TRUE(source) << "the test's source is needed to compare with";
    const Bytes expected{std::istreambuf_iterator<char>(source), std::istreambuf_iterator<char>()};

    EmbeddedResources resources;
    EXPECT_EQ(BytesOf(resources.LoadResource(7, "Fixture")), expected);
    // Comparing addresses shows that every spelling finds the same entry, not merely equal bytes.
    for (const char* type : {"fixture", "FIXTURE", "fIXTURe"})
        EXPECT_EQ(resources.LoadResource(7, type).data(), resources.LoadResource(7, "Fixture").data())
            << type;
    // A longer or shorter type must miss as well: a common prefix is no match.
    for (const auto& [id, type] : std::vector<std::pair<int, const char*>>{
             {7, "Fixtures"}, {7, "Fixtur"}, {7, ""}, {8, "Fixture"}, {-7, "Fixture"}, {0, ""}})
        EXPECT_TRUE(resources.LoadResource(id, type).empty()) << id << " " << type;
}

TEST(EmbeddedResourcesTest, LooksUpByIdAndTypeWithoutCase)
{
    static const std::uint8_t one[] = {1};
    static const std::uint8_t two[] = {2, 2};
    static const std::uint8_t three[] = {3, 3, 3};
    static const std::uint8_t four[] = {4};
    // Id 101 occurs twice, so the id alone does not decide. The contents differ in length, which
    // shows the entry a result came from. The entry with a null type and the one of size 0 both
    // have to yield an empty result.
    const EmbeddedResource table[] = {
        {101, "App", one, sizeof one},     {101, "Icon", two, sizeof two}, {102, "app", three, sizeof three},
        {103, nullptr, four, sizeof four}, {104, "App", four, 0},
    };
    EmbeddedResources resources(table);
    struct Case {
        int id;
        const char* type;
        Bytes expected;
    };
    const std::vector<Case> cases = {
        {101, "App", {1}}, {101, "APP", {1}}, {101, "icon", {2, 2}}, {102, "App", {3, 3, 3}},
        {102, "Icon", {}}, {103, "", {}},     {104, "App", {}},      {105, "App", {}},
        {101, "Ap", {}},   {101, "App ", {}}, {101, "Äpp", {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(BytesOf(resources.LoadResource(c.id, c.type)), c.expected) << c.id << " " << c.type;
}

} // namespace
