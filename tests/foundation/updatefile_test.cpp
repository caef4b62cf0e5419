// The one description of the update file, read against files made the way the tests
// make them byte by byte.
#include <string>

#include <gtest/gtest.h>

#include "support/bytes.h"
#include "support/cli_fixtures.h"
#include "support/updatefile.h"

namespace {

const uint8_t *At(const std::string &bytes, size_t offset) {
    return reinterpret_cast<const uint8_t *>(bytes.data()) + offset;
}

TEST(UpdateFileLayout, ReadsTheHeadAndEachDescriptor) {
    const std::string first = zentrav_test::RandomBytes(300, 1);
    const std::string second(70, '\xFF'); // bytes above 127 count as 128 to 255
    const std::string file =
        cli_fixtures::UpdateFile({{0x080013F0, first}, {0x08010000, second, 1}});
    ASSERT_EQ(updatefile::ChildCount(At(file, 0)), 2u);
    EXPECT_EQ(updatefile::ChildOffset(At(file, 0), 0), 1184u);
    const uint32_t secondAt = 1184 + 16 + 300;
    EXPECT_EQ(updatefile::ChildOffset(At(file, 0), 1), secondAt);

    updatefile::Descriptor one = updatefile::ReadDescriptor(At(file, 1184));
    EXPECT_EQ(one.address, 0x080013F0u);
    EXPECT_EQ(one.length, 300u);
    EXPECT_EQ(one.checksum, zentrav_test::ByteSum(first));
    EXPECT_EQ(updatefile::ByteSum(At(file, 1184 + 16), one.length), one.checksum);

    updatefile::Descriptor two = updatefile::ReadDescriptor(At(file, secondAt));
    EXPECT_EQ(two.address, 0x08010000u);
    EXPECT_EQ(two.length, 70u);
    EXPECT_EQ(updatefile::ByteSum(At(file, secondAt + 16), two.length), 70u * 255u);
    EXPECT_NE(updatefile::ByteSum(At(file, secondAt + 16), two.length), two.checksum)
        << "the second child's checksum field is one off";

    // Summed in pieces, as the tool reads a child, the total is the same.
    uint32_t inPieces = updatefile::ByteSum(At(file, 1184 + 16), 100);
    inPieces = updatefile::ByteSum(At(file, 1184 + 116), 200, inPieces);
    EXPECT_EQ(inPieces, one.checksum);
}

TEST(UpdateFileLayout, BoundsOfTheHeadAndOfAChild) {
    // The offsets of all ten children end before the descriptor places begin.
    EXPECT_EQ(updatefile::kMaxChildren, 10u);
    EXPECT_LE(updatefile::kChildOffsetsAt + 4 * updatefile::kMaxChildren,
              updatefile::kDescriptorsAt);
    EXPECT_EQ(updatefile::kDescriptorsAt + 16 * updatefile::kMaxChildren, updatefile::kHeadSize);

    const struct {
        uint64_t offset;
        uint32_t length;
        uint64_t fileSize;
        bool descriptor;
        bool data;
    } cases[] = {
        {1184, 0, 1200, true, true},   // an empty child that ends the file
        {1184, 10, 1210, true, true},  // data up to the last byte
        {1184, 11, 1210, true, false}, // one byte past the end
        {1194, 0, 1210, true, true},
        {1195, 0, 1210, false, false},                // the descriptor itself is cut
        {0xFFFFFFFF, 0xFFFFFFFF, 1210, false, false}, // no wrap-around
    };
    for (const auto &c : cases) {
        EXPECT_EQ(updatefile::DescriptorFits(c.offset, c.fileSize), c.descriptor) << c.offset;
        EXPECT_EQ(updatefile::DataFits(c.offset, c.length, c.fileSize), c.data)
            << c.offset << " " << c.length;
    }
}

} // namespace
