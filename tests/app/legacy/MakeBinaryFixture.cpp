// Writes a binary of the given size in a fixed byte pattern, the source of the engine's HEX fixtures.
// Usage: legacy_binary_fixture <output> <size>

#include <cstdio>
#include <cstdlib>
#include <fstream>

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s <output> <size>\n", argv[0]);
        return 2;
    }
    const long size = std::strtol(argv[2], nullptr, 0);
    std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
    for (long i = 0; i < size; ++i) {
        out.put(static_cast<char>((i * 37 + 11) & 0xFF));
    }
    return out ? 0 : 1;
}
