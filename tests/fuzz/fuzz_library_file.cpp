// The reader of a library entry file. Whatever the bytes, the result is one of its texts;
// a file that reads is written back as the bytes it was read from (up to its end), and a
// refused one leaves no items.
#include <QByteArray>
#include <cstdlib>

#include "FuzzInput.h"
#include "LibraryFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QByteArray bytes(reinterpret_cast<const char*>(data), int(size));
  std::vector<nLibraryFile::sItem> items{{3, QByteArray("x")}};
  int type = 99;
  const QString error = nLibraryFile::Decode(bytes, items, type);
  if (!error.isEmpty()) {
    if (!items.empty() || type != 99) abort();
    if (error != QLatin1String("Library file version is not supported") &&
        error != QLatin1String("Error while reading library file"))
      abort();
    return 0;
  }
  if (type == 99) {  // a type above 13
    if (!items.empty() || bytes.isEmpty() || quint8(bytes.at(0)) <= 13) abort();
    return 0;
  }
  QByteArray again;
  if (!nLibraryFile::Encode(type, items, again)) abort();
  if (bytes.left(again.size()) != again) abort();
  return 0;
}
