/*
 * Builds a payload from a plan with two small modules and checks its bytes at fixed offsets. The
 * layout runs from the image attributes through the header, the module records, the attribute
 * block and the strings to the page-aligned contents. Offset fields count from the start of the
 * structure that holds them, so the tests turn them into payload offsets before comparing.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "md5_hex.h"
#include "modules/boot_image_layout.h"
#include "payload.h"
#include "util/le_bytes.h"

namespace {

const std::string empty_md5 = "d41d8cd98f00b204e9800998ecf8427e";

Boot_image_plan two_modules()
{
  Boot_image_plan plan;
  plan.cmdline = "-x";
  plan.attributes = {{"v", "1"}};
  // 5000 bytes spill into a second page. The contents start at 4096 and end at 9096, so the next
  // module begins at 12288 rather than 8192.
  plan.modules.push_back({Mod_type_kernel, "k", "k -a", std::vector<unsigned char>(5000, 0xaa), {{"nodes", "0"}}});
  plan.modules.push_back({Mod_type_root_task, "r", "r", std::vector<unsigned char>(10, 0xbb), {}});
  return plan;
}

class Layout : public ::testing::Test
{
protected:
  template <typename T>
  T at(std::uint64_t offset)
  {
    return load_le<T>(&payload.bytes[offset]);
  }
  // The payload offset an offset field of the structure at `base` points at.
  std::uint64_t target(std::uint64_t base, unsigned field) { return base + at<long long>(base + field); }
  std::string text(std::uint64_t offset, std::size_t size)
  {
    return std::string(reinterpret_cast<const char*>(&payload.bytes[offset]), size);
  }

  Payload payload = build_payload(two_modules());
};

TEST_F(Layout, image_attributes_then_the_aligned_header)
{
  // The two bytes before the text are the lengths of key and value, 1 and 1 here, and 5 and 1 for
  // nodes=0 further down. The explicit length keeps the closing zero byte in the string.
  EXPECT_EQ(text(0, 10), std::string("ATTR\x80\x01\x01v1\0", 10));
  ASSERT_EQ(payload.mod_header_offset, 16u);
  EXPECT_EQ(text(16, 32), "<< Quov-quillmark-modinfo-hdr >>");
  EXPECT_EQ(at<std::uint32_t>(16 + 32), 2u);
  EXPECT_EQ(at<std::uint32_t>(16 + 36), 0u);
  // The records follow the header directly: 16 + 56 = 72, the first record checked below.
  EXPECT_EQ(at<long long>(16 + 48), 56);
  EXPECT_EQ(target(16, 40), 278u);
  EXPECT_EQ(text(278, 3), std::string("-x\0", 3));
}

TEST_F(Layout, records_attribute_blocks_and_strings)
{
  // Records are 96 bytes apart, so the attribute block starts at 168 + 96 = 264 and its 14 bytes
  // put the strings at 278. From there each text takes its length plus a zero byte: -x at 278, k
  // at 281, k -a at 283, then two digests of 33 bytes at 288 and 321. A module without attributes
  // has offset 0, which is why the second one's `attrs` equals its record.
  struct Expected
  {
    std::uint64_t record;
    unsigned long long flags;
    std::uint32_t size;
    std::uint64_t contents, name, cmdline, second_md5, md5, attrs;
    std::string name_text, cmdline_text;
  } modules[] = {
    {72, 1, 5000, 4096, 281, 283, 288, 321, 264, "k", "k -a"},
    {168, 3, 10, 12288, 354, 356, 358, 391, 168, "r", "r"},
  };
  for (const Expected& m : modules)
    {
      EXPECT_EQ(text(m.record, 32), "<< Quov-quillmark-modinfo-mod >>");
      EXPECT_EQ(at<unsigned long long>(m.record + 32), m.flags);
      EXPECT_EQ(target(m.record, 40), m.contents);
      EXPECT_EQ(at<std::uint32_t>(m.record + 48), m.size);
      EXPECT_EQ(at<std::uint32_t>(m.record + 52), m.size);
      EXPECT_EQ(target(m.record, 56), m.name);
      EXPECT_EQ(target(m.record, 64), m.cmdline);
      EXPECT_EQ(target(m.record, 72), m.second_md5);
      EXPECT_EQ(target(m.record, 80), m.md5);
      EXPECT_EQ(target(m.record, 88), m.attrs);
      EXPECT_EQ(text(m.name, m.name_text.size() + 1), m.name_text + '\0');
      EXPECT_EQ(text(m.cmdline, m.cmdline_text.size() + 1), m.cmdline_text + '\0');
      EXPECT_EQ(text(m.second_md5, 33), empty_md5 + '\0');
      // The digest covers the module's own bytes, not the padding up to the page end.
      EXPECT_EQ(text(m.md5, 33), md5_hex(&payload.bytes[m.contents], m.size) + '\0');
    }
  // The first module's block lies between the records and the strings.
  EXPECT_EQ(text(264, 14), std::string("ATTR\x80\x05\x01nodes0\0", 14));
}

TEST_F(Layout, contents_on_pages_of_their_own)
{
  // The last page is filled up as well: 12288 + 4096.
  EXPECT_EQ(payload.bytes.size(), 16384u);
  EXPECT_EQ(payload.bytes[4096], 0xaa);
  EXPECT_EQ(payload.bytes[4096 + 4999], 0xaa);
  EXPECT_EQ(payload.bytes[4096 + 5000], 0);
  EXPECT_EQ(payload.bytes[12288 + 9], 0xbb);
  EXPECT_EQ(payload.bytes[12288 + 10], 0);
}

} // namespace
