// SHA-256 against the test vectors of FIPS 180 (the NIST examples), whole and
// fed in pieces that straddle the 64-byte blocks.
#include "core/sha256.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Hashes the message in pieces of at most `piece` bytes, the last one cut to what is left: 64
// bytes in pieces of 63 go in as 63 and then 1. The piece must not be 0, or the loop would never
// advance. An empty message makes no update call at all, so its digest is that of a hash finished
// straight after construction.
std::string digestOf(const std::string& message, std::size_t piece)
{
    kelm::Sha256 hash;
    for (std::size_t at = 0; at < message.size(); at += piece)
        hash.update(message.data() + at, std::min(piece, message.size() - at));
    return hash.finishHex();
}

TEST(Sha256, Fips180TestVectors)
{
    const struct
    {
        std::string message;
        const char* digest;
    } cases[] = {
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {"abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopqrsmno"
         "pqrs"
         "tnopqrstu",
         "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1"},
        {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
        // 55, 56 and 64 bytes: the padding's edges (one block, or a second one for the length).
        {std::string(55, 'a'), "9f4390f8d30c2dd92ec9f095b65e2b9ae9b0a925a5258e241c9f1e910f734318"},
        {std::string(56, 'a'), "b35439a4ac6f0948b6d6f9e3c6af0f5f590ce20f1bde7090ef7970686ec6738a"},
        {std::string(64, 'a'), "ffe054fe7ae0cb6dc65c3af9b61d5209f439851db43d0ba5997337df154668eb"},
    };
    // The largest piece passes each message whole in one call. 63 and 65 fall one byte short of a
    // block and one over, so the fill of the block shifts from call to call.
    for (const auto& c : cases)
        for (std::size_t piece : {std::size_t{1000000}, std::size_t{1}, std::size_t{63}, std::size_t{65}}) {
            SCOPED_TRACE("length " + std::to_string(c.message.size()) + ", pieces of " +
                         std::to_string(piece));
            // One side is a std::string, so the text is compared, not the pointer, and the hex
            // must be in lower case.
            EXPECT_EQ(digestOf(c.message, piece), c.digest);
        }
}

} // namespace
