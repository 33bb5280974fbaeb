// Entries that lead out of their tree: links by their listing, reparse tags,
// namespace junction names.
// Pure code: built both for Windows (run under Wine) and natively with
// sanitizers, so nothing here may touch the platform.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>

#include "core/links.h"

namespace {

TEST(CoreLinks, NameSurrogatesAndUntaggedReparsePointsAreLinksDataReparsePointsAreNot) {
    constexpr std::uint32_t file = 0x20, dir = vorla::kDirectoryAttribute, rp = vorla::kReparsePointAttribute;
    struct Case {
        std::uint32_t attributes;
        std::uint32_t tag;
        bool link;
    };
    const Case cases[] = {
        // Junctions and mount points, symbolic links, WSL links, container links: as folders and as files.
        {dir | rp, 0xA0000003, true},
        {dir | rp, 0xA000000C, true},
        {file | rp, 0xA000000C, true},
        {file | rp, 0xA000001D, true},
        {dir | rp, 0xA0000027, true},
        // A tag of another vendor's with the name-surrogate bit is a link too.
        {dir | rp, 0x20000123, true},
        // Data: OneDrive's cloud files and their family, deduplicated, compressed, Azure File Sync.
        {dir | rp, 0x9000001A, false},
        {file | rp, 0x9000101A, false},
        {dir | rp, 0x9000F01A, false},
        {file | rp, 0x80000013, false},
        {file | rp, 0x80000017, false},
        {file | rp, 0x8000001E, false},
        // The attribute without a valid tag: Wine's Unix link to a directory (0x410, the field left as
        // it was), or a field with reserved bits or a reserved value.
        {dir | rp, 0x00000000, true},
        {dir | rp, 0xCDCDCDCD, true},
        {dir | rp, 0x00000002, true},
        {dir | rp, 0x80010013, true},
        {file | rp, 0x00000000, true},
        // No attribute, no reparse point: the field means nothing then.
        {dir, 0xA0000003, false},
        {file, 0xA000000C, false},
        {dir, 0xCDCDCDCD, false},
        {file, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << std::hex << "attributes 0x" << c.attributes << " tag 0x" << c.tag);
        EXPECT_EQ(vorla::ListedAsLink(c.attributes, c.tag), c.link);
    }
}

TEST(CoreLinks, ReparseTagsAsTheSystemMakesThem) {
    EXPECT_TRUE(vorla::IsValidReparseTag(0xA000000C));
    EXPECT_TRUE(vorla::IsValidReparseTag(0x9000F01A));
    EXPECT_TRUE(vorla::IsValidReparseTag(3));
    EXPECT_FALSE(vorla::IsValidReparseTag(0));
    EXPECT_FALSE(vorla::IsValidReparseTag(1));
    EXPECT_FALSE(vorla::IsValidReparseTag(2));
    EXPECT_FALSE(vorla::IsValidReparseTag(0x00010000));
    EXPECT_FALSE(vorla::IsValidReparseTag(0xABABABAB));
    EXPECT_TRUE(vorla::IsNameSurrogateTag(0xA0000003));
    EXPECT_FALSE(vorla::IsNameSurrogateTag(0x9000001A));
    EXPECT_FALSE(vorla::IsNameSurrogateTag(0x80000013));
}

TEST(CoreLinks, NamespaceJunctionNames) {
    const std::pair<std::string, bool> cases[] = {
        {"Recycle.{645FF040-5081-101B-9F08-00AA002F954E}", true},
        {"x.{645ff040-5081-101b-9f08-00aa002f954e}", true},
        {".{00000000-0000-0000-0000-000000000000}", true},
        {"a.b.{AbCdEf01-2345-6789-aBcD-ef0123456789}", true},
        {"{645FF040-5081-101B-9F08-00AA002F954E}", false},
        {"x.{645FF040-5081-101B-9F08-00AA002F954E}.txt", false},
        {"x.{645FF040-5081-101B-9F08-00AA002F954}", false},
        {"x.{645FF040-5081-101B-9F08-00AA002F954EE}", false},
        {"x.{645FF040_5081-101B-9F08-00AA002F954E}", false},
        {"x.{645FG040-5081-101B-9F08-00AA002F954E}", false},
        {"x.(645FF040-5081-101B-9F08-00AA002F954E)", false},
        {"x{645FF040-5081-101B-9F08-00AA002F954E}", false},
        {"plain", false},
        {"", false},
    };
    for (const auto& [name, junction] : cases) {
        SCOPED_TRACE(name);
        EXPECT_EQ(vorla::IsNamespaceJunctionName(name), junction);
    }
}

}  // namespace
