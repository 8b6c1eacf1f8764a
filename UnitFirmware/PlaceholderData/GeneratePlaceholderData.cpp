// Build-time generator of the placeholder product data: FPGA images of the exact sizes
// the unit programs expect, filled from a fixed seed so every build makes the same bytes.
// The product's own images are design data that this tree does not carry. Writes, into
// the folder named by the first argument:
//   mix_fpga.bin, expander_fpga.bin   the images
//   aec_splitter_fpga.bin, aec_flash.bin, aec_fba_flash.bin   the echo-canceller card's
//   waves_card_fpga.bin, orvix_card_fpga.bin, orvix_card_lattice_fpga.bin   option cards'
//   dante_card_fpga.bin, dante_card_tarvik_fpga.bin, dante_card_tarvik_lattice_fpga.bin,
//   madi_card_fpga.bin   the Dante and MADI cards'
//   PlaceholderData.h                 their sizes and CRC-32s
//   ZMXGIF.gif                        the front panel's idle animation (our own drawing)
//   *Program.inc, *Sequence.inc       the DSP programs and delay sequences of the processor
//                                     classes: the words of an initialiser list, each using
//                                     bits 47-0, the unused tail 0; their word counts and
//                                     CRC-32s (over the words, 8 bytes each, least
//                                     significant first) go into PlaceholderData.h
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace {

// mFile is the name in the output folder, and mName becomes part of the constants' names, so it
// must suit a C++ identifier. mSeed must not be 0: Fill() would stay at 0 and write every byte as
// 1.
struct sImage {
  const char* mFile;
  const char* mName;
  uint32_t mSize;
  uint32_t mSeed;
};
// main() writes the files and their constants in this order. The extern declarations in the header
// are typed out separately there, so a new entry needs its own line in that text too.
const sImage IMAGES[] = {
    {"mix_fpga.bin", "MIX_FPGA", 6692572, 0x4D495846},
    {"expander_fpga.bin", "EXPANDER_FPGA", 464752, 0x51574650},
    {"aec_splitter_fpga.bin", "AEC_SPLITTER_FPGA", 263732, 0x41455353},
    {"aec_flash.bin", "AEC_FLASH", 2674184, 0x41454346},
    {"aec_fba_flash.bin", "AEC_FBA_FLASH", 2444580, 0x46424146},
    {"waves_card_fpga.bin", "WAVES_CARD_FPGA", 464196, 0x57415633},
    {"orvix_card_fpga.bin", "ORVIX_CARD_FPGA", 464752, 0x4F525658},
    {"orvix_card_lattice_fpga.bin", "ORVIX_CARD_LATTICE_FPGA", 584690, 0x4F524C54},
    {"dante_card_fpga.bin", "DANTE_CARD_FPGA", 464196, 0x444E5445},
    {"dante_card_tarvik_fpga.bin", "DANTE_CARD_TARVIK_FPGA", 464196, 0x444E5454},
    {"dante_card_tarvik_lattice_fpga.bin", "DANTE_CARD_TARVIK_LATTICE_FPGA", 1034646, 0x444E544C},
    {"madi_card_fpga.bin", "MADI_CARD_FPGA", 2192012, 0x4D414449},
};

// As with the images, mName ends up in constant names. mWords is the full table length, including
// the zero tail that follows the mUsed words.
struct sProgram {
  const char* mFile;
  const char* mName;
  uint32_t mWords;
  uint32_t mUsed;  // words 0 to mUsed - 1 are non-zero
  uint64_t mSeed;
};
// BRINDEL_MIX1_PROGRAM, for example, has 512 words of which 0 to 278 are filled and 279 to 511
// stay 0.
const sProgram PROGRAMS[] = {
    {"PlaceholderInputProgram.inc", "INPUT_PROGRAM", 512, 512, 0xA0761D6478BD642Full},
    {"PlaceholderMonitorProgram.inc", "MONITOR_PROGRAM", 512, 512, 0xE7037ED1A0B428DBull},
    {"PlaceholderBrindelMix1Program.inc", "BRINDEL_MIX1_PROGRAM", 512, 279, 0x9E3779B97F4A7C15ull},
    {"PlaceholderBrindelMix2Program.inc", "BRINDEL_MIX2_PROGRAM", 512, 172, 0xC2B2AE3D27D4EB4Full},
    {"PlaceholderVoskerMixProgram.inc", "VOSKER_MIX_PROGRAM", 512, 404, 0x94D049BB133111EBull},
    {"PlaceholderSimulatedMixProgram.inc", "SIMULATED_MIX_PROGRAM", 512, 512, 0x8EBC6AF09C88C6E3ull},
    {"PlaceholderDelayUnitSequence.inc", "DELAY_UNIT_SEQUENCE", 1472, 1472, 0xBF58476D1CE4E5B9ull},
    {"PlaceholderDelayUnitInitSequence.inc", "DELAY_UNIT_INIT_SEQUENCE", 64, 64, 0xD6E8FEB86659FD93ull},
};

// Each used word is its one-based position times the seed, modulo 2^64, with the low 16 bits
// dropped so that 48 remain. Setting bit 0 keeps it from being zero. Word 0 of INPUT_PROGRAM is
// therefore 0xA0761D6478BD.
std::vector<uint64_t> ProgramWords(const sProgram& program) {
  std::vector<uint64_t> words(program.mWords, 0);
  for (uint32_t i = 0; i < program.mUsed && i < program.mWords; ++i)
    words[i] = (((uint64_t(i) + 1) * program.mSeed) >> 16 & 0xFFFFFFFFFFFFull) | 1u;
  return words;
}

// Splitting the words by shifts makes the CRC independent of the build machine's byte order.
// 0xA0761D6478BD goes in as BD 78 64 1D 76 A0 00 00.
uint32_t WordsCRC(const std::vector<uint64_t>& words) {
  std::vector<unsigned char> bytes;
  bytes.reserve(words.size() * 8);
  for (uint64_t word : words)
    for (int b = 0; b < 8; ++b) bytes.push_back(static_cast<unsigned char>(word >> (8 * b)));
  return uint32_t(crc32(crc32(0L, Z_NULL, 0), bytes.data(), uInt(bytes.size())));
}

// No byte is left zero, so a lost or shifted block changes the CRC.
std::vector<unsigned char> Fill(uint32_t size, uint32_t seed) {
  std::vector<unsigned char> bytes(size);
  uint32_t state = seed;
  for (unsigned char& b : bytes) {
    // A xorshift generator: each step works on the result of the one before, so changing the order
    // or the shift counts changes every image and its CRC.
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    // The remainder runs from 0 to 254, so the stored byte runs from 1 to 255.
    b = static_cast<unsigned char>(state % 255 + 1);
  }
  return bytes;
}

// --- The front panel's idle animation: "ZMX" in block letters over a ring of twelve dots,
// one of them lit, turning once a second. 160 x 128, four colours, looping GIF.

const int GIF_WIDTH = 160, GIF_HEIGHT = 128, GIF_FRAMES = 12;

// 5 x 7 letters, one row per text line, '#' set.
const char* const LETTERS[3][7] = {
    {"#####", "    #", "   # ", "  #  ", " #   ", "#    ", "#####"},
    {"#   #", "## ##", "# # #", "# # #", "#   #", "#   #", "#   #"},
    {"#   #", "#   #", " # # ", "  #  ", " # # ", "#   #", "#   #"},
};

// Returns one palette index per pixel, row by row: 0 background, 1 unlit dot, 2 letter, 3 the dot
// numbered lit. The fill helper clips to the picture, so a rectangle over the edge cannot write
// outside the vector.
std::vector<unsigned char> Frame(int lit) {
  std::vector<unsigned char> pixels(size_t(GIF_WIDTH * GIF_HEIGHT), 0);
  auto fill = [&](int x0, int y0, int w, int h, unsigned char colour) {
    for (int y = y0; y < y0 + h; ++y)
      for (int x = x0; x < x0 + w; ++x)
        if (x >= 0 && x < GIF_WIDTH && y >= 0 && y < GIF_HEIGHT) pixels[size_t(y * GIF_WIDTH + x)] = colour;
  };
  // Three letters of 5 columns and two gaps make 17 columns, 102 pixels at scale 6, which leaves
  // (160 - 102) / 2 = 29 on each side. The letters end at row 51, above the ring, whose topmost
  // dot starts at row 66.
  const int scale = 6, left = (GIF_WIDTH - (3 * 5 + 2) * scale) / 2, top = 10;
  for (int l = 0; l < 3; ++l)
    for (int row = 0; row < 7; ++row)
      for (int col = 0; col < 5; ++col)
        if (LETTERS[l][row][col] == '#') fill(left + (l * 6 + col) * scale, top + row * scale, scale, scale, 2);
  // Dot positions on a circle of radius 24 around (80, 92), from a table of sines.
  static const int SIN12[12] = {0, 12, 21, 24, 21, 12, 0, -12, -21, -24, -21, -12};
  for (int d = 0; d < 12; ++d) {
    // The cosine is the sine taken three places later. Dot 0 lands at (80, 68), the top, and dot 3
    // at (104, 92), the right, so the lit dot moves clockwise as the frame number rises.
    const int x = 80 + SIN12[d], y = 92 - SIN12[(d + 3) % 12];
    fill(x - 2, y - 2, 5, 5, d == lit ? 3 : 1);
  }
  return pixels;
}

// LZW-compressed image data of pixels with the given minimum code size.
std::vector<unsigned char> Lzw(const std::vector<unsigned char>& pixels, int minCodeSize) {
  std::vector<unsigned char> out;
  uint32_t bits = 0;
  int count = 0;
  // Packs codes with the lowest bit first, as GIF requires. Fewer than 8 bits remain between calls
  // and codes have at most 12, so the 32-bit buffer cannot overflow.
  auto emit = [&](int code, int size) {
    bits |= uint32_t(code) << count;
    count += size;
    while (count >= 8) {
      out.push_back(static_cast<unsigned char>(bits & 0xFF));
      bits >>= 8;
      count -= 8;
    }
  };
  // For a minimum code size of 2, codes 0 to 3 are the colours, 4 is clear and 5 is end. New
  // strings therefore start at 6, and codes are 3 bits wide at first.
  const int clear = 1 << minCodeSize;
  int codeSize = minCodeSize + 1, maxCode = clear + 1;
  std::map<std::pair<int, int>, int> table;
  emit(clear, codeSize);
  int current = -1;
  for (unsigned char pixel : pixels) {
    // Only the first pixel arrives here with no string open; it starts one without emitting a
    // code.
    if (current < 0) {
      current = pixel;
      continue;
    }
    // Extends the open string while the longer one is known. Otherwise the code of the known part
    // goes out, the longer string gets the next number, and a new string starts with this pixel.
    const auto found = table.find({current, pixel});
    if (found != table.end()) {
      current = found->second;
      continue;
    }
    emit(current, codeSize);
    table[{current, pixel}] = ++maxCode;
    // The decoder adds each string one code later than this side does. Widening when maxCode
    // reaches 8, not 7, keeps both at the same width.
    if (maxCode >= (1 << codeSize)) ++codeSize;
    // GIF codes stop at 12 bits, so the table is dropped before a 13th would be needed. The clear
    // code still goes out at the old width, and only then do the widths start over.
    if (maxCode == 4095) {
      emit(clear, codeSize);
      table.clear();
      codeSize = minCodeSize + 1;
      maxCode = clear + 1;
    }
    current = pixel;
  }
  // The last string is still open when the pixels run out. The input must hold at least one pixel,
  // or current would still be -1; Frame() supplies 20480.
  emit(current, codeSize);
  emit(clear, codeSize);
  // A clear code puts the decoder back at the starting width, so the end code is written with that
  // one.
  emit(clear + 1, minCodeSize + 1);
  if (count > 0) out.push_back(static_cast<unsigned char>(bits & 0xFF));
  return out;
}

std::vector<unsigned char> PanelAnimation() {
  std::vector<unsigned char> gif = {'G', 'I', 'F', '8', '9', 'a'};
  // GIF stores 16-bit numbers with the low byte first.
  auto word = [&](int value) {
    gif.push_back(static_cast<unsigned char>(value & 0xFF));
    gif.push_back(static_cast<unsigned char>(value >> 8));
  };
  word(GIF_WIDTH);
  word(GIF_HEIGHT);
  gif.insert(gif.end(), {0xF1, 0, 0});  // global table of 4 colours
  // Three bytes for each entry, in the order of the indices that Frame() writes.
  gif.insert(gif.end(), {0, 0, 0, 0x40, 0x40, 0x40, 0xFF, 0xFF, 0xFF, 0x00, 0xC8, 0xFF});
  const char loop[] = "NETSCAPE2.0";
  gif.insert(gif.end(), {0x21, 0xFF, 11});
  // Copies 11 characters, matching the length byte before them and leaving out the terminating
  // null.
  gif.insert(gif.end(), loop, loop + 11);
  gif.insert(gif.end(), {3, 1, 0, 0, 0});  // loop for ever
  for (int f = 0; f < GIF_FRAMES; ++f) {
    gif.insert(gif.end(), {0x21, 0xF9, 4, 0x04, 0, 0, 0, 0});
    // Four from the end of the 8 bytes just added is the low byte of the delay, counted in
    // hundredths of a second, so this must come before anything else is appended. Twelve frames of
    // 80 ms take 960 ms a turn.
    gif[gif.size() - 4] = 8;  // 80 ms a frame
    gif.push_back(0x2C);
    word(0);
    word(0);
    word(GIF_WIDTH);
    word(GIF_HEIGHT);
    gif.push_back(0);
    // Must equal the minimum code size passed to Lzw() below.
    gif.push_back(2);  // minimum code size
    const std::vector<unsigned char> data = Lzw(Frame(f), 2);
    // Image data is stored in blocks of at most 255 bytes, each after its length: 600 bytes become
    // 255, 255 and 90. The zero length after the loop ends the series.
    for (size_t at = 0; at < data.size(); at += 255) {
      const size_t n = std::min<size_t>(255, data.size() - at);
      gif.push_back(static_cast<unsigned char>(n));
      gif.insert(gif.end(), data.begin() + long(at), data.begin() + long(at + n));
    }
    gif.push_back(0);
  }
  gif.push_back(0x3B);
  return gif;
}

// fclose() is part of the test because buffered data may fail to reach the disk only then.
bool WriteFile(const std::string& path, const std::vector<unsigned char>& bytes) {
  FILE* file = std::fopen(path.c_str(), "wb");
  return file && std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size() && std::fclose(file) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  // A wrong call returns 2 and a failed write 1, so a build step can tell them apart. The folder
  // must already exist, as fopen() does not create one.
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <output folder>\n", argv[0]);
    return 2;
  }
  const std::string folder = argv[1];
  // The header text is collected in memory and written last, so an earlier failure returns before
  // PlaceholderData.h is touched.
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
    // snprintf() would cut a longer text without an error. The longest name here,
    // DANTE_CARD_TARVIK_LATTICE_FPGA, needs about 160 of the 200 characters.
    std::snprintf(line, sizeof(line),
                  "constexpr uint32_t PLACEHOLDER_%s_SIZE = %u;\nconstexpr uint32_t PLACEHOLDER_%s_CRC32 = 0x%08X;\n",
                  image.mName, unsigned(image.mSize), image.mName, unsigned(crc));
    header += line;
  }
  // These names must match the symbols of the libraries that embed the files, or the units using
  // them will not link.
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
      "extern \"C\" const unsigned char gPlaceholderOrvixCardLatticeFPGAImage[];\n"
      "extern \"C\" const unsigned char gPlaceholderDanteCardFPGAImage[];\n"
      "extern \"C\" const unsigned char gPlaceholderDanteCardTarvikFPGAImage[];\n"
      "extern \"C\" const unsigned char gPlaceholderDanteCardTarvikLatticeFPGAImage[];\n"
      "extern \"C\" const unsigned char gPlaceholderMADICardFPGAImage[];\n";
  header += "\n// The DSP programs and delay sequences: included as initialisers of their tables.\n";
  for (const sProgram& program : PROGRAMS) {
    const std::vector<uint64_t> words = ProgramWords(program);
    std::string list;
    for (size_t i = 0; i < words.size(); ++i) {
      char word[32];
      // Twelve digits hold the 48 bits, and zero words are padded to the same width. Each item
      // ends in a comma, which an initialiser list accepts after its last element as well.
      std::snprintf(word, sizeof(word), "0x%012llXull,%c", static_cast<unsigned long long>(words[i]),
                    i % 4 == 3 ? '\n' : ' ');
      list += word;
    }
    if (!WriteFile(folder + "/" + program.mFile, std::vector<unsigned char>(list.begin(), list.end()))) {
      std::fprintf(stderr, "could not write %s\n", program.mFile);
      return 1;
    }
    char line[200];
    // The CRC covers the words and not the text, so changing the layout of the .inc file leaves it
    // the same.
    std::snprintf(line, sizeof(line),
                  "constexpr uint32_t PLACEHOLDER_%s_WORDS = %u;\nconstexpr uint32_t PLACEHOLDER_%s_CRC32 = 0x%08X;\n",
                  program.mName, unsigned(program.mWords), program.mName, unsigned(WordsCRC(words)));
    header += line;
  }
  const std::vector<unsigned char> animation = PanelAnimation();
  if (!WriteFile(folder + "/ZMXGIF.gif", animation)) {
    std::fprintf(stderr, "could not write ZMXGIF.gif\n");
    return 1;
  }
  char size[120];
  // Only the size is published for the animation, with no CRC constant.
  std::snprintf(size, sizeof(size), "constexpr uint32_t PLACEHOLDER_PANEL_ANIMATION_SIZE = %u;\n", unsigned(animation.size()));
  header += size;
  header +=
      "// The front panel's animation (zmx_placeholder_panel_animation).\n"
      "extern \"C\" const unsigned char gPlaceholderPanelAnimation[];\n";
  FILE* file = std::fopen((folder + "/PlaceholderData.h").c_str(), "wb");
  if (!file || std::fwrite(header.data(), 1, header.size(), file) != header.size() || std::fclose(file) != 0) {
    std::fprintf(stderr, "could not write PlaceholderData.h\n");
    return 1;
  }
  return 0;
}
