// The digest that --version prints for the built-in image is the one
// sha256sum gives, for lengths on both sides of the padding's block edges.
#include <gtest/gtest.h>

#include <string>

#include "app/image/sha256.h"

TEST(Sha256, MatchesSha256sumAcrossThePaddingEdges) {
    const struct {
        std::string bytes;
        const char *digest;
    } cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        // 55 bytes: the length still fits the last block; 56: it does not.
        {std::string(55, 'a'), "9f4390f8d30c2dd92ec9f095b65e2b9ae9b0a925a5258e241c9f1e910f734318"},
        {std::string(56, 'a'), "b35439a4ac6f0948b6d6f9e3c6af0f5f590ce20f1bde7090ef7970686ec6738a"},
        {std::string(64, 'a'), "ffe054fe7ae0cb6dc65c3af9b61d5209f439851db43d0ba5997337df154668eb"},
        {std::string(119, 'a'), "31eba51c313a5c08226adf18d4a359cfdfd8d2e816b13f4af952f7ea6584dcfb"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(Sha256Hex(reinterpret_cast<const uint8_t *>(c.bytes.data()), c.bytes.size()),
                  c.digest)
            << c.bytes.size() << " bytes";
    }
    EXPECT_EQ(Sha256Hex(nullptr, 10), cases[0].digest);
}
