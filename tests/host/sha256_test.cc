/*
 * Hashes messages with known digests through the incremental SHA-256 interface and compares the
 * results as lowercase hex. Each message is repeated with several piece sizes, so a digest that
 * depended on where the update calls split the input would show up.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "sha256/sha256.h"

namespace {

std::string sha256_hex(const std::string& input, size_t piece)
{
  Sha256 h;
  // An empty input makes no update call at all. The last piece is cut to what remains: 55 bytes in
  // pieces of 7 are seven full updates and one of 6.
  for (size_t at = 0; at < input.size(); at += piece)
    h.update(input.data() + at, std::min(piece, input.size() - at));
  uint8_t digest[Sha256::digest_size];
  h.digest(digest);
  std::string out;
  for (uint8_t b : digest)
    {
      char two[3];
      std::snprintf(two, sizeof two, "%02x", b);
      out += two;
    }
  return out;
}

} // namespace

TEST(Sha256, matches_the_published_vectors_whatever_the_pieces)
{
  struct Case
  {
    std::string input;
    const char* digest;
  } cases[] = {
    {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
    {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
    {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
     "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
    // 55 bytes: the length still fits the block; 56: it needs a second one; 64: a whole block.
    {std::string(55, 'a'), "9f4390f8d30c2dd92ec9f095b65e2b9ae9b0a925a5258e241c9f1e910f734318"},
    {std::string(56, 'a'), "b35439a4ac6f0948b6d6f9e3c6af0f5f590ce20f1bde7090ef7970686ec6738a"},
    {std::string(64, 'a'), "ffe054fe7ae0cb6dc65c3af9b61d5209f439851db43d0ba5997337df154668eb"},
    {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  // The largest piece, 1048576 bytes, exceeds the longest message, so there everything goes in
  // with a single update.
  for (const Case& c : cases)
    for (size_t piece : {size_t{1}, size_t{7}, size_t{64}, size_t{1} << 20})
      EXPECT_EQ(sha256_hex(c.input, piece), c.digest) << c.input.size() << " bytes in pieces of " << piece;
}
