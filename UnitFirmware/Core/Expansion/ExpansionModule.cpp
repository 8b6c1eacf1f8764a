/*
 * Identifies the module in the expansion slot and, for the echo-canceller card, loads its splitter
 * FPGA, keeping any failure for later queries. The constructor does not read the card's mode: it
 * stays at the default until ReadExpansionModeFromFile or SetModuleMode is called.
 */
#include "ExpansionModule.h"

#include <QFile>
#include <QSaveFile>

#include "DSP/FPGALoader.h"
#include "DSP/HardwareDriverBases.h"
#include "FileLocations.h"
#include "PlaceholderData.h"
#include "Trace.h"

cExpansionModule::cExpansionModule(cSPIMasterBase* spi, eZMXUnitType unitType)
    : mMode(AEC16_MODE_DEFAULT),
      mModeFileMissing(false),
      mHardwareFailure(HW_FAILURE_NONE),
      mModuleType(EXPANSION_MODULE_NONE) {
  // Whether the unit type has an expansion-module slot, by eZMXUnitType.
  static const bool HAS_SLOT[NUMBER_OF_ZMX_UNIT_TYPES] = {false, true, true, false};
  // The range test must come first, as it guards the table index. Without a slot or SPI master the
  // type stays EXPANSION_MODULE_NONE and no failure is set.
  if (unitType >= NUMBER_OF_ZMX_UNIT_TYPES || !HAS_SLOT[unitType] || !spi) return;
  UBYTE identity = 0;
  cSPIMasterBase::sSPIConfig config{false, false, 1000, true, false, false, SPI_CS_8};
  spi->SPITransaction(config, &identity, 1);
  // The top two bits are ignored: 0xC1 and 0x01 both give 1.
  mModuleType = UBYTE(identity & 0x3F);
  switch (mModuleType) {
    case EXPANSION_MODULE_AEC16: {
      cFPGALoader loader(spi, SPI_CS_9, gPlaceholderAECSplitterFPGAImage, SPLITTER_IMAGE_SIZE, SPI_CS_8, SPI_CS_8, 1,
                         1, 1, 64, 128, 0, 9600, 3000, 255);
      if (!loader.GetResult()) {
        ERR_TRACE("Expansion Module FPGA Programming failed");
        mHardwareFailure = HW_FAILURE_EXPANSION_MODULE_FPGA_NOT_PROGRAMMED;
      }
      break;
    }
    case EXPANSION_MODULE_TEST:
    case EXPANSION_MODULE_NONE:
      break;
    default:
      ERR_TRACE("Unsupported expansion module.");
      break;
  }
}

void cExpansionModule::ReadExpansionModeFromFile() {
  QFile file(cFileLocations::ExpansionModeFilePath());
  QByteArray bytes;
  if (file.open(QIODevice::ReadOnly)) bytes = file.read(2);
  if (bytes.isEmpty()) {
    mMode = AEC16_MODE_DEFAULT;
    mModeFileMissing = true;
    return;
  }
  // The low byte alone holds the mode; the second is just sign extension.
  mMode = eAEC16Mode(UBYTE(bytes[0]));
  mModeFileMissing = false;
}

bool WriteExpansionModeToFile(eAEC16Mode mode) {
  // Sign extension makes 128 the bytes 80 FF, while 25 becomes 19 00.
  const qint16 value = qint16(static_cast<signed char>(mode));
  QByteArray bytes(2, '\0');
  bytes[0] = char(value & 0xFF);
  bytes[1] = char((value >> 8) & 0xFF);
  const QString path = cFileLocations::ExpansionModeFilePath();
  {
    // The scope closes this handle before the file is replaced.
    QFile current(path);
    if (current.open(QIODevice::ReadOnly) && current.readAll() == bytes) return true;
  }
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly)) {
    ERR_TRACE("Could not open file %s for writing", path.toLocal8Bit().constData());
    return false;
  }
  // Until commit succeeds, the old file keeps its content.
  if (file.write(bytes) != bytes.size() || !file.commit()) {
    ERR_TRACE("Could not write file %s", path.toLocal8Bit().constData());
    return false;
  }
  return true;
}
