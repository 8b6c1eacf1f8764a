# The one source list of the firmware core. Both Qt builds take it from here.
set(ZMX_CORE_SOURCES
  VIDur/Core/VIDurTypes.h
  VIDur/Core/Trace.h
  VIDur/Core/Trace.cpp
  VIDur/Core/VIDurMessage.h
  VIDur/Core/VIDurMessage.cpp
  VIDur/Core/MessageReaderWriter.h
  VIDur/Core/MessageReaderWriter.cpp
  VIDur/Core/MessagePool.h
  VIDur/Core/MessagePool.cpp
  VIDur/Core/NetObject.h
  VIDur/Core/NetObject.cpp
  VIDur/Core/RegistryRouter.h
  VIDur/Core/RegistryRouter.cpp
  VIDur/Core/Syscall.h
  VIDur/Core/Syscall.cpp
  VIDur/Core/SeekObject.h
  VIDur/Core/SeekObject.cpp
  VIDur/Core/SystemBuilder.h
  VIDur/Core/SystemBuilder.cpp
  VIDur/Core/NetworkFront.h
  VIDur/Core/NetworkFront.cpp
  VIDur/Core/SwitchObject.h
  VIDur/Core/SwitchObject.cpp
  VIDur/Core/ContinuousController.h
  VIDur/Core/ContinuousController.cpp
  VIDur/Core/MeterObject.h
  VIDur/Core/MeterObject.cpp
  VIDur/Core/MultiContinuousController.h
  VIDur/Core/MultiContinuousController.cpp
  VIDur/QT/NetworkConfinement.h
  VIDur/QT/NetworkConfinement.cpp
  VIDur/QT/InterfaceProvider.h
  VIDur/QT/InterfaceProvider.cpp
  VIDur/QT/UnitFinder.h
  VIDur/QT/UnitFinder.cpp
  VIDur/QT/FindMe.h
  VIDur/QT/FindMe.cpp
  VIDur/QT/ConnectionBase.h
  VIDur/QT/ConnectionBase.cpp
  VIDur/QT/ConnectionBaseQt.h
  VIDur/QT/ConnectionBaseQt.cpp
  VIDur/QT/TCPConnection.h
  VIDur/QT/TCPConnection.cpp
  VIDur/QT/UDPConnection.h
  VIDur/QT/UDPConnection.cpp
  VIDur/QT/TestDottedIPAddress.h
  VIDur/QT/TestDottedIPAddress.cpp
  VIDur/QT/ConnectionThreads.h
  VIDur/QT/ConnectionThreads.cpp
  VIDur/QT/NetworkConnection.h
  VIDur/QT/NetworkConnection.cpp
  VIDur/QT/LostComms.h
  VIDur/QT/LostComms.cpp
  VIDur/QT/ThreadController.h
  VIDur/QT/ThreadController.cpp
  VIDur/QT/SyscallThread.h
  VIDur/QT/SyscallThread.cpp
  VIDur/QT/ActionTickDriver.h
  VIDur/QT/ActionTickDriver.cpp
  VIDur/QT/VIDurFileTransfer.h
  VIDur/QT/VIDurFileTransfer.cpp
  Common/EventLogger.h
  Common/Misc/NonLinearLookup.h
  Common/Misc/NonLinearLookup.cpp
  Common/Misc/Blowfish.h
  Common/Misc/Blowfish.cpp
  Common/Qt/NonVolatileStorage.h
  Common/Qt/NonVolatileStorage.cpp
  Common/Qt/Profiling.h
  Common/Qt/Profiling.cpp
  Common/Qt/ShellCommand.h
  Common/Qt/ShellCommand.cpp
  Common/Qt/UnixSignals.h
  Common/Qt/UnixSignals.cpp
  AES-Standards/Conversions.h
  AES-Standards/Conversions.cpp
  Common/EventLogger.cpp
  Common/EventLogging/EventRecord.h
  Common/EventLogging/EventRecord.cpp
  Common/EventLogging/EventLogger.h
  Common/EventLogging/EventLogger.cpp
  Common/EventLogging/FileEventLogger.h
  Common/EventLogging/FileEventLogger.cpp
  Common/EventLogging/ArchiveManager.h
  Common/EventLogging/ArchiveManager.cpp
  Common/EventLogging/EventLogServer.h
  Common/EventLogging/EventLogServer.cpp
  UnitFirmware/Core/HardwareFailure.h
  UnitFirmware/Core/Board/UnitBoard.h
  UnitFirmware/Core/JTBox.h
  UnitFirmware/Core/JTBox.cpp
  UnitFirmware/Core/BrindelAndQuendle/JTBoxBrindel.h
  UnitFirmware/Core/BrindelAndQuendle/JTBoxBrindel.cpp
  UnitFirmware/Core/BrindelAndQuendle/BrindelFirmwarePackage.h
  UnitFirmware/Core/BrindelAndQuendle/BrindelFirmwarePackage.cpp
  UnitFirmware/Core/Vosker/JTBoxVosker.h
  UnitFirmware/Core/Vosker/JTBoxVosker.cpp
  UnitFirmware/Core/Vosker/VoskerFirmwarePackage.h
  UnitFirmware/Core/DeviceControl/DeviceControlVar.h
  UnitFirmware/Core/UnitType.h
  UnitFirmware/Core/FileLocations.h
  UnitFirmware/Core/FileLocations.cpp
  UnitFirmware/Core/SystemClock.h
  UnitFirmware/Core/SystemClock.cpp
  UnitFirmware/Core/ZoneTime.h
  UnitFirmware/Core/ZoneTime.cpp
  UnitFirmware/Core/DateTimeInterface.h
  UnitFirmware/Core/DateTimeDriver.h
  UnitFirmware/Core/DateTimeDriver.cpp
  UnitFirmware/Core/DateTimeManager.h
  UnitFirmware/Core/DateTimeManager.cpp
  UnitFirmware/Core/DateTimeDrivers.h
  UnitFirmware/Core/DateTimeDrivers.cpp
)

# DSP command layer, FPGA processor maps, lookups and driver bases.
list(APPEND ZMX_CORE_SOURCES
  UnitFirmware/Core/DSP/FDSPDriver.h
  UnitFirmware/Core/DSP/FDSPDriver.cpp
  UnitFirmware/Core/DSP/FPGAAudioProc.h
  UnitFirmware/Core/DSP/FPGAAudioProc.cpp
  UnitFirmware/Core/DSP/FPGAInputProc.h
  UnitFirmware/Core/DSP/FPGAInputProc.cpp
  UnitFirmware/Core/DSP/FPGAMonitorProc.h
  UnitFirmware/Core/DSP/FPGAMonitorProc.cpp
  UnitFirmware/Core/DSP/FPGAMixProc.h
  UnitFirmware/Core/DSP/FPGAMixProc.cpp
  UnitFirmware/Core/DSP/FPGAMixer.h
  UnitFirmware/Core/DSP/FPGAMixer.cpp
  UnitFirmware/Core/DSP/GainXFade.h
  UnitFirmware/Core/DSP/GainXFade.cpp
  UnitFirmware/Core/DSP/CoeffLookup.h
  UnitFirmware/Core/DSP/CoeffLookup.cpp
  UnitFirmware/Core/DSP/BiquadFunctions.h
  UnitFirmware/Core/DSP/BiquadFunctions.cpp
  UnitFirmware/Core/DSP/HardwareDriverBases.h
  UnitFirmware/Core/DSP/HardwareDriverBases.cpp
  UnitFirmware/Core/DSP/FPGALoader.h
  UnitFirmware/Core/DSP/FPGALoader.cpp
)
# Sources that compute lookup tables: no floating-point contraction, so the tables are
# bit-exact across compilers.
list(APPEND ZMX_STRICT_FP_SOURCES
  UnitFirmware/Core/DSP/CoeffLookup.cpp
  UnitFirmware/Core/DSP/BiquadFunctions.cpp
  UnitFirmware/Core/DSP/FPGAInputProc.cpp
  UnitFirmware/Core/DSP/FPGAMonitorProc.cpp
)
set_source_files_properties(${ZMX_STRICT_FP_SOURCES} PROPERTIES COMPILE_OPTIONS -ffp-contract=off)

# zmx_add_core(<target> <qt major>)
function(zmx_add_core target qtmajor)
  add_library(${target} STATIC ${ZMX_CORE_SOURCES})
  target_include_directories(${target} PUBLIC
    ${PROJECT_SOURCE_DIR}
    ${PROJECT_SOURCE_DIR}/VIDur/Core
    ${PROJECT_SOURCE_DIR}/VIDur/QT
    ${PROJECT_SOURCE_DIR}/Common
    ${PROJECT_SOURCE_DIR}/Common/Misc
    ${PROJECT_SOURCE_DIR}/Common/EventLogging
    ${PROJECT_SOURCE_DIR}/Common/Qt
    ${PROJECT_SOURCE_DIR}/AES-Standards
    ${PROJECT_SOURCE_DIR}/UnitFirmware/Core)
  target_link_libraries(${target} PUBLIC Qt${qtmajor}::Core Qt${qtmajor}::Network zmx_version)
  target_link_libraries(${target} PRIVATE LibArchive::LibArchive)
  target_compile_options(${target} PRIVATE -Wall -Wextra)
  # The Qt 6 core is the PC application's: no shell helper there.
  if(qtmajor EQUAL 6)
    target_compile_definitions(${target} PUBLIC ZMX_PC_BUILD=1)
  endif()
  set_target_properties(${target} PROPERTIES AUTOMOC ON)
endfunction()

# zmx_add_test(<name> SOURCES ...): one test program per Qt major, registered with CTest.
function(zmx_add_test name)
  cmake_parse_arguments(T "" "" "SOURCES" ${ARGN})
  foreach(qt 5 6)
    set(exe ${name}_qt${qt})
    add_executable(${exe} ${T_SOURCES})
    target_link_libraries(${exe} PRIVATE zmx_test_main_qt${qt})
    target_include_directories(${exe} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
    set_target_properties(${exe} PROPERTIES AUTOMOC ON)
    add_test(NAME ${exe} COMMAND ${exe})
    set_tests_properties(${exe} PROPERTIES TIMEOUT 600)
  endforeach()
endfunction()

# Mixer configuration and the three mixers.
list(APPEND ZMX_CORE_SOURCES
  Common/Scenes/UnitSceneSafesOrRecallFilter.h
  Common/Scenes/UnitSceneSafesOrRecallFilter.cpp
  UnitFirmware/Core/MixerConfiguration/MixerConfiguration.h
  UnitFirmware/Core/MixerConfiguration/MixerConfiguration.cpp
  UnitFirmware/Core/MixerConfiguration/MixerConfigurationNonVolatile.h
  UnitFirmware/Core/MixerConfiguration/MixerConfigurationNonVolatile.cpp
  UnitFirmware/Core/MIDI/UnitMIDIManager.h
  UnitFirmware/Core/Mixers/MixerGainMaths.h
  UnitFirmware/Core/Mixers/MixerCommon.h
  UnitFirmware/Core/Mixers/MixerCommon.cpp
  UnitFirmware/Core/Mixers/PanLookupTable.h
  UnitFirmware/Core/Mixers/PanLookupTable.cpp
  UnitFirmware/Core/Mixers/Mixer.h
  UnitFirmware/Core/Mixers/Mixer.cpp
  UnitFirmware/Core/Mixers/MixMixer.h
  UnitFirmware/Core/Mixers/MixMixer.cpp
  UnitFirmware/Core/Mixers/ExpanderReturnMixer.h
  UnitFirmware/Core/Mixers/ExpanderReturnMixer.cpp
)

# Unit identity and network settings, disk utilities, DIP switches, NTP and scheduled events.
list(APPEND ZMX_CORE_SOURCES
  UnitFirmware/Core/DiskUtilities.h
  UnitFirmware/Core/DiskUtilities.cpp
  UnitFirmware/Core/SystemReboot.h
  UnitFirmware/Core/SystemReboot.cpp
  UnitFirmware/Core/SoftControls/LinuxGPIO.h
  UnitFirmware/Core/SoftControls/LinuxGPIO.cpp
  UnitFirmware/Core/Identity/JTIdentification.h
  UnitFirmware/Core/Identity/JTIdentification.cpp
  UnitFirmware/Core/NTP/NTPServers.h
  UnitFirmware/Core/NTP/NTPServers.cpp
  UnitFirmware/Core/NTP/NTPClient.h
  UnitFirmware/Core/NTP/NTPClient.cpp
  UnitFirmware/Core/ScheduledEvents/ScheduledEvent.h
  UnitFirmware/Core/ScheduledEvents/ScheduledEvent.cpp
  UnitFirmware/Core/ScheduledEvents/ScheduledEventManager.h
  UnitFirmware/Core/ScheduledEvents/ScheduledEventManager.cpp
)

# Channel strips: input stages, digital attenuators, inserts, direct outputs, input and
# mix channels, the monitor manager, and the channel mapper's types they use.
list(APPEND ZMX_CORE_SOURCES
  UnitFirmware/Core/ChannelMapper/ChannelMapper.h
  UnitFirmware/Core/Channels/ObjectMessages.h
  UnitFirmware/Core/Channels/ObjectMessages.cpp
  UnitFirmware/Core/InputStages/InputDriverBase.h
  UnitFirmware/Core/InputStages/InputDriverBase.cpp
  UnitFirmware/Core/InputStages/AnalogueInput.h
  UnitFirmware/Core/InputStages/AnalogueInput.cpp
  UnitFirmware/Core/InputStages/UnitMicPreInputDriver.h
  UnitFirmware/Core/InputStages/UnitMicPreInputDriver.cpp
  UnitFirmware/Core/InputStages/ZerodBInput.h
  UnitFirmware/Core/InputStages/ZerodBInput.cpp
  UnitFirmware/Core/Channels/DigitalAttenuator.h
  UnitFirmware/Core/Channels/DigitalAttenuator.cpp
  UnitFirmware/Core/Inserts/Insert.h
  UnitFirmware/Core/Inserts/Insert.cpp
  UnitFirmware/Core/DirectOutputs/OutputDriverBase.h
  UnitFirmware/Core/DirectOutputs/DirectOutput.h
  UnitFirmware/Core/DirectOutputs/DirectOutput.cpp
  UnitFirmware/Core/Channels/InputChannel.h
  UnitFirmware/Core/Channels/InputChannel.cpp
  UnitFirmware/Core/Channels/MixChannel.h
  UnitFirmware/Core/Channels/MixChannel.cpp
  UnitFirmware/Core/Monitor/MonitorManager.h
  UnitFirmware/Core/Monitor/MonitorManager.cpp
)

# Metering and its repeater, names and colours, source selectors, the audio core with its
# configuration hooks and the family audio cores.
list(APPEND ZMX_CORE_SOURCES
  UnitFirmware/Core/Metering/MeterLevelLookup.h
  UnitFirmware/Core/Metering/MeterLevelLookup.cpp
  UnitFirmware/Core/Metering/MeteringSources.h
  UnitFirmware/Core/Metering/MeteringSources.cpp
  Common/Metering/MeteringRepeaterBase.h
  Common/Metering/MeteringRepeaterBase.cpp
  UnitFirmware/Core/Metering/UnitMeteringRepeater.h
  UnitFirmware/Core/Metering/UnitMeteringRepeater.cpp
  UnitFirmware/Core/NameColour/NameColourManager.h
  UnitFirmware/Core/NameColour/NameColourManager.cpp
  UnitFirmware/Core/SourceSelector/SourceSelectorController.h
  UnitFirmware/Core/SourceSelector/SourceSelectorController.cpp
  UnitFirmware/Core/AudioCore/AudioCoreDM.h
  UnitFirmware/Core/AudioCore/AudioCoreDM.cpp
  UnitFirmware/Core/AudioCore/AudioCoreHooks.cpp
  UnitFirmware/Core/Vosker/AudioCoreDMVosker.h
  UnitFirmware/Core/Vosker/AudioCoreDMVosker.cpp
  UnitFirmware/Core/BrindelAndQuendle/AudioCoreDMBrindel.h
  UnitFirmware/Core/BrindelAndQuendle/AudioCoreDMBrindel.cpp
)
set_source_files_properties(UnitFirmware/Core/Metering/MeterLevelLookup.cpp PROPERTIES COMPILE_OPTIONS -ffp-contract=off)
# Firmware update uploader.
list(APPEND ZMX_CORE_SOURCES
  UnitFirmware/Core/UpdateUploader/FirmwarePackage.h
  UnitFirmware/Core/UpdateUploader/UpdateUploader.h
  UnitFirmware/Core/UpdateUploader/UpdateUploader.cpp)

# Stand-ins: placeholder classes (each named ...StandIn) for objects whose own code is
# not in this tree yet. They register the object names the real objects will have; a
# real object replaces its stand-in here and where the stand-in is created.
set(ZMX_UNIT_STANDIN_SOURCES
  UnitFirmware/Core/StandIns/MultiPriorityDuckerStandIn.h
  UnitFirmware/Core/StandIns/MultiPriorityDuckerStandIn.cpp
  UnitFirmware/Core/StandIns/ChannelMapperStandIn.h
  UnitFirmware/Core/StandIns/ChannelMapperStandIn.cpp
  UnitFirmware/Core/StandIns/ProcessingBlockDriverStandIns.h
  UnitFirmware/Core/StandIns/ProcessingBlockDriverStandIns.cpp
  UnitFirmware/Core/StandIns/IntermediateStandIns.h
  UnitFirmware/Core/StandIns/IntermediateStandIns.cpp
  UnitFirmware/Core/StandIns/BlockServiceStandIns.h
  UnitFirmware/Core/StandIns/BlockServiceStandIns.cpp
  UnitFirmware/Core/StandIns/PortBPlusStandIns.h
  UnitFirmware/Core/StandIns/PortBPlusStandIns.cpp
  UnitFirmware/Core/StandIns/IPCtlrManagerHolderStandIn.h
  UnitFirmware/Core/StandIns/IPCtlrManagerHolderStandIn.cpp
  UnitFirmware/Core/StandIns/MIDISoftControlManagerStandIn.h
  UnitFirmware/Core/StandIns/MIDISoftControlManagerStandIn.cpp
  UnitFirmware/Core/StandIns/UnitMIDIManagerStandIn.h
  UnitFirmware/Core/StandIns/UnitMIDIManagerStandIn.cpp
  UnitFirmware/Core/StandIns/UnitSceneManagerStandIn.h
  UnitFirmware/Core/StandIns/UnitSceneManagerStandIn.cpp
  UnitFirmware/Core/StandIns/UserProfileManagerStandIn.h
  UnitFirmware/Core/StandIns/UserProfileManagerStandIn.cpp
  UnitFirmware/Core/StandIns/ServiceStandIns.h
  UnitFirmware/Core/StandIns/ServiceStandIns.cpp)
source_group("Stand-ins" FILES ${ZMX_UNIT_STANDIN_SOURCES})
list(APPEND ZMX_CORE_SOURCES ${ZMX_UNIT_STANDIN_SOURCES})

# The simulated board: one implementation of the board (Board/UnitBoard.h) with its
# clock, reboot layer and read-back object. Only the unit programs' start-up (and tests)
# choose it; nothing else in the core refers to it.
set(ZMX_UNIT_SIM_SOURCES
  UnitFirmware/Core/Simulation/SimulatedFDSPDriver.h
  UnitFirmware/Core/Simulation/SimulatedFDSPDriver.cpp
  UnitFirmware/Core/Simulation/SimulatedBoardDrivers.h
  UnitFirmware/Core/Simulation/SimulatedBoardDrivers.cpp
  UnitFirmware/Core/Simulation/SimulatedFPGAMixProc.h
  UnitFirmware/Core/Simulation/SimulatedFPGAMixProc.cpp
  UnitFirmware/Core/Simulation/DSPSimulatorReadback.h
  UnitFirmware/Core/Simulation/DSPSimulatorReadback.cpp
  UnitFirmware/Core/Simulation/SimulatedBoard.h
  UnitFirmware/Core/Simulation/SimulatedBoard.cpp
  UnitFirmware/Core/Simulation/SimulatedMeteringDriver.h
  UnitFirmware/Core/Simulation/SimulatedMeteringDriver.cpp
  UnitFirmware/Core/Simulation/SimulatedSystemClock.h
  UnitFirmware/Core/Simulation/SimulatedSystemClock.cpp
  UnitFirmware/Core/Simulation/SimulatedSystemReboot.h
  UnitFirmware/Core/Simulation/SimulatedSystemReboot.cpp
  UnitFirmware/Core/Simulation/SimulatedBoardControllerDateTimeDriver.h
  UnitFirmware/Core/Simulation/SimulatedBoardControllerDateTimeDriver.cpp)
source_group("Simulation" FILES ${ZMX_UNIT_SIM_SOURCES})
list(APPEND ZMX_CORE_SOURCES ${ZMX_UNIT_SIM_SOURCES})
