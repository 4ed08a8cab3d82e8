// Writes the sample application image that the build embeds when no image
// file is given: deterministic bytes in which every value occurs, the
// frame escape byte 0x9B among them, early and often.
//   gen_sample_image OUTPUT SIZE
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

int main(int argc, char **argv) {
    if (argc != 3) {
        fprintf(stderr, "usage: %s OUTPUT SIZE\n", argv[0]);
        return 64;
    }
    const size_t size = strtoul(argv[2], nullptr, 10);
    std::vector<uint8_t> image(size);
    uint32_t state = 0x4B595641; // xorshift32, fixed seed
    for (size_t i = 0; i < size; i++) {
        if (i < 256) {
            image[i] = uint8_t(i); // every byte value in the first chunks
        } else {
            state ^= state << 13;
            state ^= state >> 17;
            state ^= state << 5;
            image[i] = uint8_t(state);
        }
    }
    FILE *out = fopen(argv[1], "wb");
    if (!out || fwrite(image.data(), 1, size, out) != size || fclose(out) != 0) {
        perror(argv[1]);
        return 1;
    }
    return 0;
}
