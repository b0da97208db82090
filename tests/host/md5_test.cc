#include <gtest/gtest.h>

#include <string>

#include "md5_hex.h"

TEST(Md5, matches_the_test_suite_of_rfc_1321)
{
  struct Case
  {
    std::string input;
    const char* digest;
  } cases[] = {
    {"", "d41d8cd98f00b204e9800998ecf8427e"},
    {"a", "0cc175b9c0f1b6a831c399e269772661"},
    {"abc", "900150983cd24fb0d6963f7d28e17f72"},
    {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
    {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
    // The padding's edges: 55 bytes leave room for 0x80 and the length in one block, 56 need
    // a second block, 63 end their block with the 0x80 and 64 with themselves.
    {std::string(55, 'a'), "ef1772b6dff9a122358552954ad0df65"},
    {std::string(56, 'a'), "3b0c8ac703f828b04c6c197006d17218"},
    {std::string(63, 'a'), "b06521f39153d618550606be297466d5"},
    {std::string(64, 'a'), "014842d480b571495a4a0363793f7367"},
    // 62 bytes: the length no longer fits the first block's tail.
    {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
     "d174ab98d277d9f5a5611c2c9f419d9f"},
    // 80 bytes: more than one whole block.
    {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
     "57edf4a22be3c955ac49da2e2107b67a"},
    {std::string(1000000, 'a'), "7707d6ae4e027c70eea2a935c2296f21"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(md5_hex(c.input.data(), c.input.size()), c.digest) << c.input.size() << " bytes";
}
