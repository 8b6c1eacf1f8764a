// Test entry point: a QCoreApplication exists for every test program.
#include <QCoreApplication>
#include <gtest/gtest.h>

#ifdef ZMX_TEST_EVENT_LOG
#include "EventLogger.h"
#endif

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
#ifdef ZMX_TEST_EVENT_LOG
  cEventLogger::InstallTraceHook();
#endif
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
