// The player and probe of a simulated 64-channel board, one program under two names in
// the board's program folder.
//
// gst-discoverer-1.0 -v FILE: prints "Duration: H:MM:SS.fffffffff", "Sample rate: N"
// and "Depth: N" from a WAV header (nothing for other files).
//
// gst-play-1.0 -v FILE --audiosink=...: standard input is the slot's terminal FIFO
// "<sim>/playback-<slot>". " " toggles pause, "q" quits, the end of input quits; the track
// ends by itself after its duration divided by "playerSpeed" of "<sim>/board.json"
// (default 1). The arguments and events go to "<sim>/player-<slot>.log".
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

namespace {

bool ReadWav(const std::string& path, unsigned long& seconds, unsigned long& nanoseconds, unsigned& rate,
             unsigned& depth) {
  std::ifstream file(path, std::ios::binary);
  unsigned char riff[12];
  if (!file.read(reinterpret_cast<char*>(riff), 12) || std::memcmp(riff, "RIFF", 4) != 0 ||
      std::memcmp(riff + 8, "WAVE", 4) != 0)
    return false;
  unsigned long byteRate = 0;
  bool format = false;
  for (;;) {
    unsigned char chunk[8];
    if (!file.read(reinterpret_cast<char*>(chunk), 8)) return false;
    // Sizes are little-endian. The top byte is widened before its shift so that a set high bit
    // stays a magnitude bit and not the sign of an int.
    const unsigned long size = chunk[4] | chunk[5] << 8 | chunk[6] << 16 | (unsigned long)(chunk[7]) << 24;
    if (std::memcmp(chunk, "fmt ", 4) == 0 && size >= 16) {
      unsigned char f[16];
      if (!file.read(reinterpret_cast<char*>(f), 16)) return false;
      rate = f[4] | f[5] << 8 | f[6] << 16 | unsigned(f[7]) << 24;
      byteRate = f[8] | f[9] << 8 | f[10] << 16 | (unsigned long)(f[11]) << 24;
      depth = f[14] | f[15] << 8;
      format = true;
      // RIFF pads an odd-sized chunk with one byte, which size & 1 adds. An 18-byte format chunk
      // skips 2 more bytes here, a 17-byte one skips 1 and its pad.
      file.seekg(long(size - 16 + (size & 1)), std::ios::cur);
    } else if (std::memcmp(chunk, "data", 4) == 0) {
      // Without a format chunk before the data there is no byte rate, and the divisions below need
      // one that is not zero.
      if (!format || byteRate == 0) return false;
      seconds = size / byteRate;
      // The remainder is scaled in 64 bits because the product can pass 32 bits. With 192000 bytes
      // a second, 288000 bytes give 1 second and a remainder of 96000, thus 500000000 ns.
      nanoseconds = (unsigned long)((unsigned long long)(size % byteRate) * 1000000000ULL / byteRate);
      return true;
    } else {
      file.seekg(long(size + (size & 1)), std::ios::cur);
    }
    if (!file) return false;
  }
}

std::string Folder(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

// A plain text search, not a JSON parse: it takes the number after the first colon behind the key.
// strtod gives 0 where no number stands, so a missing file, a missing key, a quoted number and a
// value of zero or less lead to 1.
double SpeedFactor(const std::string& simFolder) {
  std::ifstream file(simFolder + "/board.json");
  std::stringstream text;
  text << file.rdbuf();
  const std::string json = text.str();
  const size_t key = json.find("\"playerSpeed\"");
  if (key == std::string::npos) return 1;
  const size_t colon = json.find(':', key);
  if (colon == std::string::npos) return 1;
  const double speed = std::strtod(json.c_str() + colon + 1, nullptr);
  return speed > 0 ? speed : 1;
}

int Probe(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (argv[i][0] == '-') continue;
    unsigned long seconds = 0, nanoseconds = 0;
    unsigned rate = 0, depth = 0;
    if (!ReadWav(argv[i], seconds, nanoseconds, rate, depth)) return 1;
    // 3725.5 seconds print as 1:02:05.500000000.
    std::printf("Properties:\n  Duration: %lu:%02lu:%02lu.%09lu\n  Sample rate: %u\n  Depth: %u\n", seconds / 3600,
                seconds / 60 % 60, seconds % 60, nanoseconds, rate, depth);
    return 0;
  }
  return 1;
}

int Play(int argc, char** argv) {
  char input[4096] = {};
  // The link of descriptor 0 names the FIFO, which is how the slot and the simulation folder are
  // found without an argument. readlink adds no terminator, so the returned length bounds the
  // string.
  const ssize_t length = ::readlink("/proc/self/fd/0", input, sizeof(input) - 1);
  const std::string terminal = length > 0 ? std::string(input, size_t(length)) : std::string();
  const size_t dash = terminal.rfind('-');
  const std::string slot = dash == std::string::npos ? std::string("x") : terminal.substr(dash + 1);
  const std::string simFolder = Folder(terminal);
  // Opened for appending, so successive tracks of one slot add to the same log.
  std::ofstream log(simFolder + "/player-" + slot + ".log", std::ios::app);
  log << "start " << (argc - 1) << "\n";
  std::string file;
  for (int i = 1; i < argc; ++i) {
    log << "arg " << argv[i] << "\n";
    if (argv[i][0] != '-' && file.empty()) file = argv[i];
  }
  log.flush();
  unsigned long seconds = 0, nanoseconds = 0;
  unsigned rate = 0, depth = 0;
  // The result is not checked: a file that gives no duration leaves both numbers 0, and the loop
  // below logs "end" on its first pass.
  ReadWav(file, seconds, nanoseconds, rate, depth);
  using tClock = std::chrono::steady_clock;
  // Real seconds until the end: a 180-second track at speed 10 lasts 18.
  double left = (double(seconds) + double(nanoseconds) / 1e9) / SpeedFactor(simFolder);
  bool paused = false;
  tClock::time_point since = tClock::now();
  for (;;) {
    if (!paused) {
      left -= std::chrono::duration<double>(tClock::now() - since).count();
      since = tClock::now();
      if (left <= 0) {
        log << "end\n";
        return 0;
      }
    }
    pollfd in = {0, POLLIN, 0};
    // The added millisecond makes up for the truncation: with 0.4 ms left the wait is 1, not 0,
    // which would spin. While paused, -1 waits for input without a limit.
    const int wait = paused ? -1 : int(left * 1000) + 1;
    // A timeout or an interrupted wait goes back to the top, where the time left decides.
    if (::poll(&in, 1, wait) <= 0) continue;
    char key = 0;
    const ssize_t got = ::read(0, &key, 1);
    if (got <= 0) {
      log << "input closed\n";
      return 0;
    }
    if (key == ' ') {
      paused = !paused;
      since = tClock::now();
      log << (paused ? "pause\n" : "resume\n");
      log.flush();
    } else if (key == 'q') {
      log << "quit\n";
      return 0;
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  const std::string name = argv[0];
  // Only the part after the last slash picks the role, so the program can be started by any path.
  const std::string base = name.substr(name.rfind('/') == std::string::npos ? 0 : name.rfind('/') + 1);
  if (base == "gst-discoverer-1.0") return Probe(argc, argv);
  if (base == "gst-play-1.0") return Play(argc, argv);
  std::fprintf(stderr, "%s: run as gst-play-1.0 or gst-discoverer-1.0\n", base.c_str());
  return 2;
}
