// Build-time generator of the placeholder product data: FPGA images of the exact sizes
// the unit programs expect, filled from a fixed seed so every build makes the same bytes.
// The product's own images are design data that this tree does not carry. Writes, into
// the folder named by the first argument:
//   mix_fpga.bin, expander_fpga.bin   the images
//   aec_splitter_fpga.bin, aec_flash.bin, aec_fba_flash.bin   the echo-canceller card's
//   waves_card_fpga.bin, orvix_card_fpga.bin, orvix_card_lattice_fpga.bin   option cards'
//   PlaceholderData.h                 their sizes and CRC-32s
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

struct sImage {
  const char* mFile;
  const char* mName;
  uint32_t mSize;
  uint32_t mSeed;
};
const sImage IMAGES[] = {
    {"mix_fpga.bin", "MIX_FPGA", 6692572, 0x4D495846},
    {"expander_fpga.bin", "EXPANDER_FPGA", 464752, 0x51574650},
    {"aec_splitter_fpga.bin", "AEC_SPLITTER_FPGA", 263732, 0x41455353},
    {"aec_flash.bin", "AEC_FLASH", 2674184, 0x41454346},
    {"aec_fba_flash.bin", "AEC_FBA_FLASH", 2444580, 0x46424146},
    {"waves_card_fpga.bin", "WAVES_CARD_FPGA", 464196, 0x57415633},
    {"orvix_card_fpga.bin", "ORVIX_CARD_FPGA", 464752, 0x4F525658},
    {"orvix_card_lattice_fpga.bin", "ORVIX_CARD_LATTICE_FPGA", 584690, 0x4F524C54},
};

// No byte is left zero, so a lost or shifted block changes the CRC.
std::vector<unsigned char> Fill(uint32_t size, uint32_t seed) {
  std::vector<unsigned char> bytes(size);
  uint32_t state = seed;
  for (unsigned char& b : bytes) {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    b = static_cast<unsigned char>(state % 255 + 1);
  }
  return bytes;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <output folder>\n", argv[0]);
    return 2;
  }
  const std::string folder = argv[1];
  std::string header =
      "#pragma once\n"
      "// PLACEHOLDER DATA, generated at build time by GeneratePlaceholderData: not the\n"
      "// product's images. Same sizes, deterministic content.\n"
      "#include <cstdint>\n\n";
  for (const sImage& image : IMAGES) {
    const std::vector<unsigned char> bytes = Fill(image.mSize, image.mSeed);
    FILE* file = std::fopen((folder + "/" + image.mFile).c_str(), "wb");
    if (!file || std::fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size() || std::fclose(file) != 0) {
      std::fprintf(stderr, "could not write %s\n", image.mFile);
      return 1;
    }
    const uint32_t crc = uint32_t(crc32(crc32(0L, Z_NULL, 0), bytes.data(), uInt(bytes.size())));
    char line[200];
    std::snprintf(line, sizeof(line),
                  "constexpr uint32_t PLACEHOLDER_%s_SIZE = %u;\nconstexpr uint32_t PLACEHOLDER_%s_CRC32 = 0x%08X;\n",
                  image.mName, unsigned(image.mSize), image.mName, unsigned(crc));
    header += line;
  }
  header +=
      "\n// The images themselves, in a library that embeds the files (zmx_placeholder_images).\n"
      "extern \"C\" const unsigned char gPlaceholderMixFPGAImage[];\n"
      "extern \"C\" const unsigned char gPlaceholderExpanderFPGAImage[];\n"
      "// The echo-canceller card's images (zmx_placeholder_card_images).\n"
      "extern \"C\" const unsigned char gPlaceholderAECSplitterFPGAImage[];\n"
      "extern \"C\" const unsigned char gPlaceholderAECFlashImage[];\n"
      "extern \"C\" const unsigned char gPlaceholderAECFBAFlashImage[];\n"
      "// The option cards' images (zmx_placeholder_option_card_images).\n"
      "extern \"C\" const unsigned char gPlaceholderWavesCardFPGAImage[];\n"
      "extern \"C\" const unsigned char gPlaceholderOrvixCardFPGAImage[];\n"
      "extern \"C\" const unsigned char gPlaceholderOrvixCardLatticeFPGAImage[];\n";
  FILE* file = std::fopen((folder + "/PlaceholderData.h").c_str(), "wb");
  if (!file || std::fwrite(header.data(), 1, header.size(), file) != header.size() || std::fclose(file) != 0) {
    std::fprintf(stderr, "could not write PlaceholderData.h\n");
    return 1;
  }
  return 0;
}
