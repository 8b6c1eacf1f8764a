#pragma once
// The simulated echo-canceller card on a recording SPI master, over a temporary data
// root holding the mode file.
#include <gtest/gtest.h>

#include <QDir>
#include <memory>

#include "Expansion/AEC16ModuleDriver.h"
#include "FileLocations.h"
#include "Simulation/SimulatedAECCard.h"
#include "Simulation/SimulatedBoardDrivers.h"
#include "Support/UnitFiles.h"
#include "TraceCapture.h"

class AECCardFixture : public ::testing::Test {
protected:
  AECCardFixture() : mFiles(false) {
    QDir().mkpath(cFileLocations::PersistentDataDirectory());
    NewCard(sSimulatedAECCardSettings());
  }
  ~AECCardFixture() override {
    mSPI.RegisterDevice(SPI_CS_8, nullptr);
    mSPI.RegisterDevice(SPI_CS_9, nullptr);
  }
  // A card with its flash as the previous one left it (a fresh one on the first call).
  void NewCard(const sSimulatedAECCardSettings& settings) {
    mCard.reset(new cSimulatedAECCard(settings, mFiles.Path("aec-flash.bin")));
    mSPI.RegisterDevice(SPI_CS_8, mCard.get());
    mSPI.RegisterDevice(SPI_CS_9, mCard.get());
  }
  QByteArray ModeFile() const { return ReadAll(cFileLocations::ExpansionModeFilePath()); }
  void SetModeFile(const QByteArray& bytes) { ASSERT_TRUE(WriteAll(cFileLocations::ExpansionModeFilePath(), bytes)); }
  // Detection, the mode file, then the driver with its boot, as the unit object does.
  std::unique_ptr<cAEC16ModuleDriver> Boot() {
    mModule.reset(new cExpansionModule(&mSPI, ZMX_32_BRINDEL));
    mModule->ReadExpansionModeFromFile();
    return std::unique_ptr<cAEC16ModuleDriver>(new cAEC16ModuleDriver(&mSPI, mModule.get()));
  }

  cUnitFiles mFiles;
  cTraceCapture mTraces;
  cSimulatedSPIMaster mSPI;
  std::unique_ptr<cSimulatedAECCard> mCard;
  std::unique_ptr<cExpansionModule> mModule;
};
