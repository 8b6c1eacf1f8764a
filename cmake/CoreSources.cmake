# The firmware core in layers, each a static library built once per Qt major. A layer
# links only the layers below it and sees only their include folders:
#   zmx_vidur_qtN          object network (VIDur/Core, VIDur/QT) with AES-Standards
#   zmx_contracts_qtN      what the unit and its clients share (Contracts): object names,
#                          parameter rows and the unit types; the PC application links it too
#   zmx_common_qtN         Common
#   zmx_smtp_qtN           the SMTP client and its MIME message (UnitFirmware/Core/Email/Smtp)
#   zmx_unit_base_qtN      the unit firmware shared by both families (UnitFirmware/Core), in
#   zmx_unit_blocks_qtN    six layers from the hardware-driver bases up to the unit object;
#   zmx_unit_audio_qtN     their sources are listed below, and each publishes only its own
#   zmx_unit_scenes_qtN    headers (zmx_forward_headers)
#   zmx_unit_control_qtN
#   zmx_unit_core_qtN
#   zmx_family_brindel_qtN 32/16-channel family (UnitFirmware/Core/BrindelAndQuendle)
#   zmx_family_vosker_qtN  64-channel family (UnitFirmware/Core/Vosker)
#   zmx_unit_sim_qtN       the simulated board (UnitFirmware/Core/Simulation), chosen at start-up

set(ZMX_VIDUR_SOURCES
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
  VIDur/Core/ParameterObject.h
  VIDur/Core/ParameterObject.cpp
  VIDur/Core/StatusCodec.h
  VIDur/Core/StatusCodec.cpp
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
  VIDur/QT/PathSafety.h
  VIDur/QT/PathSafety.cpp
  VIDur/QT/AtomicFile.h
  VIDur/QT/AtomicFile.cpp
  VIDur/QT/VIDurFileTransfer.h
  VIDur/QT/VIDurFileTransfer.cpp
  AES-Standards/Conversions.h
  AES-Standards/Conversions.cpp)
set(ZMX_VIDUR_INCLUDES VIDur/Core VIDur/QT AES-Standards)

set(ZMX_CONTRACTS_SOURCES
  Contracts/UnitType.h
  Contracts/ObjectNames.h
  Contracts/ChannelMapperRows.h
  Contracts/MixerRows.h
  Contracts/DirectOutputRows.h
  Contracts/DuckerRows.h
  Contracts/UnitObjectContract.h
  Contracts/PlaybackRows.h
  Contracts/UserProfileRows.h
  Contracts/SceneRows.h
  Contracts/ClockRows.h
  Contracts/DeviceControlRows.h
  Contracts/UpdateUploaderRows.h
  Contracts/ControllerRows.h
  Contracts/ControllerLayout.h
  Contracts/SocketRows.h
  Contracts/UnitStatusRows.h
  Contracts/DirectOutputContract.h
  Contracts/DigitalAttenuatorRows.h
  Contracts/NameColourRows.h
  Contracts/AnalogueInputRows.h
  Contracts/ToolsRows.h
  Contracts/ParametricEqRows.h
  Contracts/ParametricEqRows.cpp)
set(ZMX_CONTRACTS_INCLUDES Contracts)

set(ZMX_COMMON_SOURCES
  Common/FileLocations.h
  Common/FileLocations.cpp
  Common/DSP/BiquadFunctions.h
  Common/DSP/BiquadFunctions.cpp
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
  Common/Qt/DirectoryRemoval.h
  Common/Qt/DirectoryRemoval.cpp
  Common/EventLogging/EventRecord.h
  Common/EventLogging/EventRecord.cpp
  Common/EventLogging/DateTimeInterface.h
  Common/EventLogging/EventLogger.h
  Common/EventLogging/EventLogger.cpp
  Common/Orvix/TessorDevices.h
  Common/Orvix/TessorDevices.cpp
  Common/Orvix/TerrixStatusManager.h
  Common/Orvix/TerrixStatusManager.cpp
  Common/EventLogging/FileEventLogger.h
  Common/EventLogging/FileEventLogger.cpp
  Common/EventLogging/ArchiveManager.h
  Common/EventLogging/ArchiveManager.cpp
  Common/EventLogging/EventLogServer.h
  Common/EventLogging/EventLogServer.cpp
  Common/Scenes/UnitSceneSafesOrRecallFilter.h
  Common/Scenes/UnitSceneSafesOrRecallFilter.cpp
  Common/Scenes/Scene.h
  Common/Scenes/Scene.cpp
  Common/Scenes/UnitScene.h
  Common/Scenes/UnitScene.cpp
  Common/Scenes/SceneStorageManagerBase.h
  Common/Scenes/VeltroSceneHeaderGetter.h
  Common/Scenes/VeltroSceneHeaderGetter.cpp
  Common/UserProfiles/Encryption.h
  Common/UserProfiles/UserProfile.h
  Common/UserProfiles/UserProfile.cpp
  Common/Metering/MeteringRepeaterBase.h
  Common/Metering/MeteringRepeaterBase.cpp
  Common/SoftControls/RGBLEDColours.h
  Common/SoftControls/LCDScreenTypes.h
  Common/SoftControls/Playback.h
  Common/SoftControls/SoftControlSetting.h
  Common/SoftControls/SoftControlSetting.cpp
  Common/SoftControls/IPCtlrContinuousControllerSetting.h
  Common/SoftControls/IPCtlrContinuousControllerSetting.cpp
  Common/SoftControls/SoftControlStatusFields.h
  Common/SoftControls/SoftControlStatusFields.cpp
  Common/SoftControls/SoftSwitchControl.h
  Common/SoftControls/SoftSwitchControl.cpp
  Common/CustomIPMessageSender/CustomIPMessage.h
  Common/CustomIPMessageSender/CustomIPMessage.cpp
  Common/CustomIPMessageSender/IPMessageSender.h
  Common/CustomIPMessageSender/IPMessageSender.cpp)
set(ZMX_COMMON_INCLUDES Common Common/Misc Common/Qt Common/EventLogging Common/Scenes Common/UserProfiles Common/Metering
  Common/SoftControls)

# Stand-ins: placeholder classes (each named ...StandIn) for objects whose own code is
# not in this tree yet. They register the object names the real objects will have; a
# real object replaces its stand-in here and where the stand-in is created.
set(ZMX_UNIT_STANDIN_SOURCES
  UnitFirmware/Core/StandIns/NoStatusStandIn.h
  UnitFirmware/Core/StandIns/IntermediateStandIns.h
  UnitFirmware/Core/StandIns/IntermediateStandIns.cpp
  UnitFirmware/Core/StandIns/BlockServiceStandIns.h
  UnitFirmware/Core/StandIns/BlockServiceStandIns.cpp
  UnitFirmware/Core/StandIns/ServiceStandIns.h
  UnitFirmware/Core/StandIns/ServiceStandIns.cpp)
source_group("Stand-ins" FILES ${ZMX_UNIT_STANDIN_SOURCES})

# Hardware-driver bases and the board, the DSP command layer with the FPGA processor maps,
# clock, time zones and date-time drivers, unit files, identity, the mixer configuration,
# user profiles and the headers the layers above share (object messages, module types,
# the channel-mapper base).
set(ZMX_UNIT_BASE_SOURCES
  UnitFirmware/Core/HardwareFailure.h
  UnitFirmware/Core/Board/UnitBoard.h
  UnitFirmware/Core/Board/PSUStatusMonitor.h
  UnitFirmware/Core/Board/PSUStatusMonitor.cpp
  UnitFirmware/Core/MixFPGASensorsDriver.h
  UnitFirmware/Core/MixFPGASensorsDriver.cpp
  UnitFirmware/Core/Board/RGBLEDDriver.h
  UnitFirmware/Core/Board/RGBLEDDriver.cpp
  UnitFirmware/Core/Board/RouterDevice.h
  UnitFirmware/Core/Board/ZynqMeterMap.h
  UnitFirmware/Core/Board/HardwareAccess.h
  UnitFirmware/Core/Board/HardwareDevice.h
  UnitFirmware/Core/Board/HardwareDevice.cpp
  UnitFirmware/Core/DeviceControl/DeviceControlVar.h
  UnitFirmware/Core/EventLogSetup.h
  UnitFirmware/Core/EventLogSetup.cpp
  UnitFirmware/Core/SystemClock.h
  UnitFirmware/Core/SystemClock.cpp
  UnitFirmware/Core/ZoneTime.h
  UnitFirmware/Core/ZoneTime.cpp
  UnitFirmware/Core/DateTimeDriver.h
  UnitFirmware/Core/DateTimeDriver.cpp
  UnitFirmware/Core/DateTimeManager.h
  UnitFirmware/Core/DateTimeManager.cpp
  UnitFirmware/Core/DateTimeDrivers.h
  UnitFirmware/Core/DateTimeDrivers.cpp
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
  UnitFirmware/Core/DSP/HardwareDriverBases.h
  UnitFirmware/Core/DSP/HardwareDriverBases.cpp
  UnitFirmware/Core/DSP/FPGALoader.h
  UnitFirmware/Core/DSP/FPGALoader.cpp
  UnitFirmware/Core/Expansion/ExpansionModuleTypes.h
  UnitFirmware/Core/MixerConfiguration/MixerConfiguration.h
  UnitFirmware/Core/MixerConfiguration/MixerConfiguration.cpp
  UnitFirmware/Core/MixerConfiguration/MixerConfigurationNonVolatile.h
  UnitFirmware/Core/MixerConfiguration/MixerConfigurationNonVolatile.cpp
  UnitFirmware/Core/MixerConfiguration/UnitSettingsHost.h
  UnitFirmware/Core/DiskUtilities.h
  UnitFirmware/Core/DiskUtilities.cpp
  UnitFirmware/Core/SystemReboot.h
  UnitFirmware/Core/SystemReboot.cpp
  UnitFirmware/Core/SoftControls/LinuxGPIO.h
  UnitFirmware/Core/SoftControls/LinuxGPIO.cpp
  UnitFirmware/Core/Playback/PlaybackManager.h
  UnitFirmware/Core/Playback/PlaybackManager.cpp
  UnitFirmware/Core/Identity/JTIdentification.h
  UnitFirmware/Core/Identity/JTIdentification.cpp
  UnitFirmware/Core/ChannelMapper/ChannelMapper.h
  UnitFirmware/Core/Channels/ObjectMessages.h
  UnitFirmware/Core/Channels/ObjectMessages.cpp
  UnitFirmware/Core/NameColour/NameColourManager.h
  UnitFirmware/Core/NameColour/NameColourManager.cpp
  UnitFirmware/Core/UserProfiles/UserProfileManager.h
  UnitFirmware/Core/UserProfiles/UserProfileManager.cpp)
set(ZMX_UNIT_BASE_HEADER_ROOT UnitFirmware/Core)

# Channel strips and processing blocks with their intermediates, inserts, direct outputs
# and input stages, the channel map, metering, the monitor, expanders, option-card ports
# and the expansion modules, mixer maths, the soft-control families and the MIDI base.
set(ZMX_UNIT_BLOCKS_SOURCES
  UnitFirmware/Core/StandIns/NoStatusStandIn.h
  UnitFirmware/Core/StandIns/IntermediateStandIns.h
  UnitFirmware/Core/StandIns/IntermediateStandIns.cpp
  UnitFirmware/Core/StandIns/BlockServiceStandIns.h
  UnitFirmware/Core/StandIns/BlockServiceStandIns.cpp
  UnitFirmware/Core/Expansion/ExpansionModule.h
  UnitFirmware/Core/Expansion/ExpansionModule.cpp
  UnitFirmware/Core/Expansion/AEC16ModuleDriver.h
  UnitFirmware/Core/Expansion/AEC16ModuleDriver.cpp
  UnitFirmware/Core/Expansion/AECController.h
  UnitFirmware/Core/Expansion/AECController.cpp
  UnitFirmware/Core/Expansion/AECChannel.h
  UnitFirmware/Core/Expansion/AECChannel.cpp
  UnitFirmware/Core/Expansion/FBAChannel.h
  UnitFirmware/Core/Expansion/FBAChannel.cpp
  UnitFirmware/Core/MIDI/AbstractMIDISendReceiver.h
  UnitFirmware/Core/MIDI/MIDIManager.h
  UnitFirmware/Core/MIDI/MIDIManager.cpp
  UnitFirmware/Core/Mixers/MixerGainMaths.h
  UnitFirmware/Core/Mixers/MixerCommon.h
  UnitFirmware/Core/Mixers/MixerCommon.cpp
  UnitFirmware/Core/Mixers/PanLookupTable.h
  UnitFirmware/Core/Mixers/PanLookupTable.cpp
  UnitFirmware/Core/Mixers/ExpanderReturnMixer.h
  UnitFirmware/Core/Mixers/ExpanderReturnMixer.cpp
  UnitFirmware/Core/SoftControls/SoftControlFamily.h
  UnitFirmware/Core/SoftControls/SoftControlFamily.cpp
  UnitFirmware/Core/SoftControls/PanelSoftControls.h
  UnitFirmware/Core/SoftControls/PanelSoftControls.cpp
  UnitFirmware/Core/SoftControls/SourceSelectionSoftControls.h
  UnitFirmware/Core/SoftControls/SourceSelectionSoftControls.cpp
  UnitFirmware/Core/SoftControls/DeviceControlSoftControls.h
  UnitFirmware/Core/SoftControls/DeviceControlSoftControls.cpp
  UnitFirmware/Core/SoftControls/PlaybackSoftControls.h
  UnitFirmware/Core/SoftControls/PlaybackSoftControls.cpp
  UnitFirmware/Core/SoftControls/CustomMIDISoftControl.h
  UnitFirmware/Core/SoftControls/CustomMIDISoftControl.cpp
  UnitFirmware/Core/ChannelMapper/ChannelMap.h
  UnitFirmware/Core/ChannelMapper/ChannelMap.cpp
  UnitFirmware/Core/ChannelMapper/ChannelMapperObject.cpp
  UnitFirmware/Core/ChannelMapper/OutputPolarity.h
  UnitFirmware/Core/ChannelMapper/OutputPolarity.cpp
  UnitFirmware/Core/ClockSource/ClockSourceSelector.h
  UnitFirmware/Core/ClockSource/ClockSourceSelector.cpp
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
  UnitFirmware/Core/Orvix/RankedMutex.h
  UnitFirmware/Core/Orvix/TerrixLink.h
  UnitFirmware/Core/Orvix/TerrixLink.cpp
  UnitFirmware/Core/Orvix/TerrixDeviceManager.h
  UnitFirmware/Core/Orvix/TerrixDeviceManager.cpp
  UnitFirmware/Core/Orvix/TerrixCardConfiguration.cpp
  UnitFirmware/Core/Orvix/TerrixFirmwareUpdate.cpp
  UnitFirmware/Core/Orvix/TerrixFirmware.h
  UnitFirmware/Core/Orvix/TerrixFirmware.cpp
  UnitFirmware/Core/Orvix/TerrixDriverBase.h
  UnitFirmware/Core/Orvix/TerrixDriverBase.cpp
  UnitFirmware/Core/Orvix/TerrixNetObject.h
  UnitFirmware/Core/Orvix/TerrixNetObject.cpp
  UnitFirmware/Core/PortBPlus/PortBSockets.h
  UnitFirmware/Core/PortBPlus/PortBSockets.cpp
  UnitFirmware/Core/PortBPlus/PortBPlus.h
  UnitFirmware/Core/PortBPlus/PortBPlus.cpp
  UnitFirmware/Core/PortBPlus/PortBCards.h
  UnitFirmware/Core/PortBPlus/PortBCards.cpp
  UnitFirmware/Core/PortBPlus/PortBDante.h
  UnitFirmware/Core/PortBPlus/PortBDante.cpp
  UnitFirmware/Core/PortBPlus/PortBMADI.h
  UnitFirmware/Core/PortBPlus/PortBMADI.cpp
  UnitFirmware/Core/ProcessingBlocks/ProcessingBlock.h
  UnitFirmware/Core/ProcessingBlocks/ProcessingBlock.cpp
  UnitFirmware/Core/ProcessingBlocks/ParametricEQBand.h
  UnitFirmware/Core/ProcessingBlocks/ParametricEQBand.cpp
  UnitFirmware/Core/ProcessingBlocks/ParametricEQ.h
  UnitFirmware/Core/ProcessingBlocks/ParametricEQ.cpp
  UnitFirmware/Core/ProcessingBlocks/ParametricEqIntermediate.h
  UnitFirmware/Core/ProcessingBlocks/ParametricEqIntermediate.cpp
  UnitFirmware/Core/ProcessingBlocks/SideChainPEQUnit.h
  UnitFirmware/Core/ProcessingBlocks/SideChainPEQUnit.cpp
  UnitFirmware/Core/ProcessingBlocks/SideChainPEQ.h
  UnitFirmware/Core/ProcessingBlocks/SideChainPEQ.cpp
  UnitFirmware/Core/ProcessingBlocks/SideChainCopy.h
  UnitFirmware/Core/ProcessingBlocks/SideChainCopy.cpp
  UnitFirmware/Core/ProcessingBlocks/SideChainPEQIntermediate.h
  UnitFirmware/Core/ProcessingBlocks/SideChainPEQIntermediate.cpp
  UnitFirmware/Core/ProcessingBlocks/AllpassEQ.h
  UnitFirmware/Core/ProcessingBlocks/AllpassEQ.cpp
  UnitFirmware/Core/ProcessingBlocks/AllPassEqIntermediate.h
  UnitFirmware/Core/ProcessingBlocks/AllPassEqIntermediate.cpp
  UnitFirmware/Core/ProcessingBlocks/Compressor.h
  UnitFirmware/Core/ProcessingBlocks/Compressor.cpp
  UnitFirmware/Core/ProcessingBlocks/CompressorIntermediate.h
  UnitFirmware/Core/ProcessingBlocks/CompressorIntermediate.cpp
  UnitFirmware/Core/ProcessingBlocks/SideChainSelect.h
  UnitFirmware/Core/ProcessingBlocks/SideChainSelect.cpp
  UnitFirmware/Core/ProcessingBlocks/GraphicEQCalculation.h
  UnitFirmware/Core/ProcessingBlocks/GraphicEQCalculation.cpp
  UnitFirmware/Core/ProcessingBlocks/GraphicEQ.h
  UnitFirmware/Core/ProcessingBlocks/GraphicEQ.cpp
  UnitFirmware/Core/ProcessingBlocks/GraphicEqIntermediate.h
  UnitFirmware/Core/ProcessingBlocks/GraphicEqIntermediate.cpp
  UnitFirmware/Core/ProcessingBlocks/Gate.h
  UnitFirmware/Core/ProcessingBlocks/Gate.cpp
  UnitFirmware/Core/ProcessingBlocks/GateIntermediate.h
  UnitFirmware/Core/ProcessingBlocks/GateIntermediate.cpp
  UnitFirmware/Core/ProcessingBlocks/Delay.h
  UnitFirmware/Core/ProcessingBlocks/Delay.cpp
  UnitFirmware/Core/ProcessingBlocks/DelayIntermediate.h
  UnitFirmware/Core/ProcessingBlocks/DelayIntermediate.cpp
  UnitFirmware/Core/ProcessingBlocks/DelaySettings.h
  UnitFirmware/Core/ProcessingBlocks/DelaySettings.cpp
  UnitFirmware/Core/ProcessingBlocks/SignalGenerator.h
  UnitFirmware/Core/ProcessingBlocks/SignalGenerator.cpp
  UnitFirmware/Core/ProcessingBlocks/AmbientNoiseCompensator.h
  UnitFirmware/Core/ProcessingBlocks/AmbientNoiseCompensator.cpp
  UnitFirmware/Core/ProcessingBlocks/Limiter.h
  UnitFirmware/Core/ProcessingBlocks/Limiter.cpp
  UnitFirmware/Core/ProcessingBlocks/LimiterIntermediate.h
  UnitFirmware/Core/ProcessingBlocks/LimiterIntermediate.cpp
  UnitFirmware/Core/ProcessingBlocks/StereoImage.h
  UnitFirmware/Core/ProcessingBlocks/StereoImage.cpp
  UnitFirmware/Core/ProcessingBlocks/AutoMicMixer.h
  UnitFirmware/Core/ProcessingBlocks/AutoMicMixer.cpp
  UnitFirmware/Core/ProcessingBlocks/XOverIntermediate.h
  UnitFirmware/Core/ProcessingBlocks/XOverIntermediate.cpp
  UnitFirmware/Core/ProcessingBlocks/XOverLevelControl.h
  UnitFirmware/Core/ProcessingBlocks/XOverLevelControl.cpp
  UnitFirmware/Core/ProcessingBlocks/ChromaticMeter.h
  UnitFirmware/Core/ProcessingBlocks/ChromaticMeter.cpp
  UnitFirmware/Core/Channels/InputChannel.h
  UnitFirmware/Core/Channels/InputChannel.cpp
  UnitFirmware/Core/Channels/MixChannel.h
  UnitFirmware/Core/Channels/MixChannel.cpp
  UnitFirmware/Core/Monitor/MonitorManager.h
  UnitFirmware/Core/Monitor/MonitorManager.cpp
  UnitFirmware/Core/Metering/MeterLevelLookup.h
  UnitFirmware/Core/Metering/MeterLevelLookup.cpp
  UnitFirmware/Core/Metering/MeteringSources.h
  UnitFirmware/Core/Metering/MeteringSources.cpp
  UnitFirmware/Core/Metering/UnitMeteringRepeater.h
  UnitFirmware/Core/Metering/UnitMeteringRepeater.cpp
  UnitFirmware/Core/AudioCore/AudioCoreEvents.h)
set(ZMX_UNIT_BLOCKS_HEADER_ROOT UnitFirmware/Core)

# Mixers, the MIDI, soft-control and IP-controller managers, the room combiner, ducker and
# source selectors, the channel-mapper drivers and the audio core that builds and joins them.
set(ZMX_UNIT_AUDIO_SOURCES
  UnitFirmware/Core/MIDI/UnitMIDIAudioCore.h
  UnitFirmware/Core/MIDI/UnitMIDIOutput.h
  UnitFirmware/Core/MIDI/UnitMIDIManager.h
  UnitFirmware/Core/MIDI/UnitMIDIManager.cpp
  UnitFirmware/Core/MIDI/MIDISoftControlManager.h
  UnitFirmware/Core/MIDI/MIDISoftControlManager.cpp
  UnitFirmware/Core/Mixers/Mixer.h
  UnitFirmware/Core/Mixers/Mixer.cpp
  UnitFirmware/Core/Mixers/MixMixer.h
  UnitFirmware/Core/Mixers/MixMixer.cpp
  UnitFirmware/Core/SoftControls/UnitGPIODriver.h
  UnitFirmware/Core/SoftControls/UnitGPIODriver.cpp
  UnitFirmware/Core/SoftControls/GPIOManager.h
  UnitFirmware/Core/SoftControls/GPIOManager.cpp
  UnitFirmware/Core/SoftControls/SoftKeyBank.h
  UnitFirmware/Core/SoftControls/SoftKeyBank.cpp
  UnitFirmware/Core/SoftControls/UnitSoftControlSetting.h
  UnitFirmware/Core/SoftControls/UnitSoftControlSetting.cpp
  UnitFirmware/Core/IPControllers/IPCtlrHolderEvents.h
  UnitFirmware/Core/IPControllers/IPCtlrManagerBase.h
  UnitFirmware/Core/IPControllers/IPCtlrManagerBase.cpp
  UnitFirmware/Core/IPControllers/IPCtlrManagerHolder.h
  UnitFirmware/Core/IPControllers/IPCtlrManagerHolder.cpp
  UnitFirmware/Core/IPControllers/GPIOUnitManager.h
  UnitFirmware/Core/IPControllers/GPIOUnitManager.cpp
  UnitFirmware/Core/IPControllers/IPCtlrLCDScreenManager.h
  UnitFirmware/Core/IPControllers/IPCtlrLCDScreenManager.cpp
  UnitFirmware/Core/IPControllers/IPCtlrManagerLayout.h
  UnitFirmware/Core/IPControllers/IPCtlrManagerLayout.cpp
  UnitFirmware/Core/IPControllers/IPCtlrVeltroSceneHeaderGetter.h
  UnitFirmware/Core/IPControllers/IPCtlrVeltroSceneHeaderGetter.cpp
  UnitFirmware/Core/IPControllers/IPCtlrManager.h
  UnitFirmware/Core/IPControllers/IPCtlrManager.cpp
  UnitFirmware/Core/IPControllers/IPCtlrSoftCCSettingManager.h
  UnitFirmware/Core/IPControllers/IPCtlrSoftCCSettingManager.cpp
  UnitFirmware/Core/ChannelMapper/ChannelMapperDriver.h
  UnitFirmware/Core/ChannelMapper/ChannelMapperDriver.cpp
  UnitFirmware/Core/ChannelMapper/ZynqChannelMapperDriver.h
  UnitFirmware/Core/ChannelMapper/ZynqChannelMapperDriver.cpp
  UnitFirmware/Core/PortBPlus/PortBTerrixDriver.h
  UnitFirmware/Core/PortBPlus/PortBTerrixDriver.cpp
  UnitFirmware/Core/ProcessingBlocks/DuckedMixer.h
  UnitFirmware/Core/ProcessingBlocks/MultiPriorityDucker.h
  UnitFirmware/Core/ProcessingBlocks/MultiPriorityDucker.cpp
  UnitFirmware/Core/ProcessingBlocks/LevelSensingSoftLED.h
  UnitFirmware/Core/ProcessingBlocks/LevelSensingSoftLED.cpp
  UnitFirmware/Core/ProcessingBlocks/LevelSensingSoftSwitches.h
  UnitFirmware/Core/ProcessingBlocks/LevelSensingSoftSwitches.cpp
  UnitFirmware/Core/ProcessingBlocks/RoomCombiner.h
  UnitFirmware/Core/ProcessingBlocks/RoomCombiner.cpp
  UnitFirmware/Core/ProcessingBlocks/RoomDividerControls.h
  UnitFirmware/Core/ProcessingBlocks/RoomDividerControls.cpp
  UnitFirmware/Core/SourceSelector/SourceSelectorController.h
  UnitFirmware/Core/SourceSelector/SourceSelectorController.cpp
  UnitFirmware/Core/AudioCore/AudioCoreDM.h
  UnitFirmware/Core/AudioCore/AudioCoreDM.cpp
  UnitFirmware/Core/AudioCore/AudioCoreHooks.cpp)
set(ZMX_UNIT_AUDIO_HEADER_ROOT UnitFirmware/Core)

# Scenes: storage, the unit and intermediate scene managers, embedded patches.
set(ZMX_UNIT_SCENES_SOURCES
  UnitFirmware/Core/Scenes/UnitSceneStorageManager.h
  UnitFirmware/Core/Scenes/UnitSceneStorageManager.cpp
  UnitFirmware/Core/Scenes/SceneManager.h
  UnitFirmware/Core/Scenes/SceneManager.cpp
  UnitFirmware/Core/Scenes/UnitSceneManager.h
  UnitFirmware/Core/Scenes/UnitSceneManager.cpp
  UnitFirmware/Core/Scenes/SceneManagerIntermediate.h
  UnitFirmware/Core/Scenes/SceneManagerIntermediate.cpp
  UnitFirmware/Core/Scenes/EmbeddedPatchRecall.h
  UnitFirmware/Core/Scenes/EmbeddedPatchRecall.cpp)
set(ZMX_UNIT_SCENES_HEADER_ROOT UnitFirmware/Core)

# Control integrations: custom controllers, device control, e-mail notification, custom
# IP messages, the MIDI server and scene MIDI.
set(ZMX_UNIT_CONTROL_SOURCES
  UnitFirmware/Core/DeviceControl/DeviceControl.h
  UnitFirmware/Core/DeviceControl/DeviceControl.cpp
  UnitFirmware/Core/DeviceControl/DeviceControlImpl.h
  UnitFirmware/Core/DeviceControl/DeviceControlImpl.cpp
  UnitFirmware/Core/DeviceControl/DeviceControlHTTPImpl.h
  UnitFirmware/Core/DeviceControl/DeviceControlHTTPImpl.cpp
  UnitFirmware/Core/DeviceControl/TCPAccessManager.h
  UnitFirmware/Core/DeviceControl/TCPAccessManager.cpp
  UnitFirmware/Core/DeviceControl/DeviceControlTCPImpl.h
  UnitFirmware/Core/DeviceControl/DeviceControlTCPImpl.cpp
  UnitFirmware/Core/CustomIPSend.h
  UnitFirmware/Core/CustomIPSend.cpp
  UnitFirmware/Core/Email/EmailConnectionProfile.h
  UnitFirmware/Core/Email/EmailConnectionProfile.cpp
  UnitFirmware/Core/Email/EmailNotificationSender.h
  UnitFirmware/Core/Email/EmailNotificationSender.cpp
  UnitFirmware/Core/Email/EmailNotificationManager.h
  UnitFirmware/Core/Email/EmailNotificationManager.cpp
  UnitFirmware/Core/CustomController/LayoutFile.h
  UnitFirmware/Core/CustomController/LayoutFile.cpp
  UnitFirmware/Core/CustomController/ReplyWorkerThread.h
  UnitFirmware/Core/CustomController/ReplyWorkerThread.cpp
  UnitFirmware/Core/CustomController/ConfigManagerVersion.h
  UnitFirmware/Core/CustomController/ConfigManagerVersion.cpp
  UnitFirmware/Core/CustomController/MeteringDescriberBase.h
  UnitFirmware/Core/CustomController/MeteringDescriberBase.cpp
  UnitFirmware/Core/CustomController/ConfigManager.h
  UnitFirmware/Core/CustomController/ConfigManager.cpp
  UnitFirmware/Core/CustomController/ConfigManagerVosker.h
  UnitFirmware/Core/CustomController/ConfigManagerVosker.cpp
  UnitFirmware/Core/CustomController/SecondaryUnitAuthenticator.h
  UnitFirmware/Core/CustomController/SecondaryUnitAuthenticator.cpp
  UnitFirmware/Core/CustomController/ConfigClient.h
  UnitFirmware/Core/CustomController/ConfigClient.cpp
  UnitFirmware/Core/CustomController/WidgetClientInterface.h
  UnitFirmware/Core/CustomController/MeteringSourcesClient.h
  UnitFirmware/Core/CustomController/MeteringSourcesClient.cpp
  UnitFirmware/Core/CustomController/SceneNames.h
  UnitFirmware/Core/CustomController/SceneNames.cpp
  UnitFirmware/Core/CustomController/MeteringDescriberVosker.h
  UnitFirmware/Core/CustomController/MeteringDescriberVosker.cpp
  UnitFirmware/Core/CustomController/RequestKeyMapping.h
  UnitFirmware/Core/CustomController/RequestKeyMapping.cpp
  UnitFirmware/Core/MIDI/TCPMidiServer.h
  UnitFirmware/Core/MIDI/TCPMidiServer.cpp
  UnitFirmware/Core/MIDI/SceneCustomMIDI.h
  UnitFirmware/Core/MIDI/SceneCustomMIDI.cpp)
set(ZMX_UNIT_CONTROL_HEADER_ROOT UnitFirmware/Core)

# The unit object and its services: update uploader, NTP, scheduled events and the
# service stand-ins.
set(ZMX_UNIT_CORE_SOURCES
  UnitFirmware/Core/JTBox.h
  UnitFirmware/Core/JTBox.cpp
  UnitFirmware/Core/NTP/NTPServers.h
  UnitFirmware/Core/NTP/NTPServers.cpp
  UnitFirmware/Core/NTP/NTPClient.h
  UnitFirmware/Core/NTP/NTPClient.cpp
  UnitFirmware/Core/ScheduledEvents/ScheduledEvent.h
  UnitFirmware/Core/ScheduledEvents/ScheduledEvent.cpp
  UnitFirmware/Core/ScheduledEvents/ScheduledEventManager.h
  UnitFirmware/Core/ScheduledEvents/ScheduledEventManager.cpp
  UnitFirmware/Core/UpdateUploader/FirmwarePackage.h
  UnitFirmware/Core/UpdateUploader/UpdateUploader.h
  UnitFirmware/Core/UpdateUploader/UpdateUploader.cpp
  UnitFirmware/Core/StandIns/ServiceStandIns.h
  UnitFirmware/Core/StandIns/ServiceStandIns.cpp)
set(ZMX_UNIT_CORE_HEADER_ROOT UnitFirmware/Core)

set(ZMX_SMTP_SOURCES
  UnitFirmware/Core/Email/Smtp/SmtpClient.h
  UnitFirmware/Core/Email/Smtp/SmtpClient.cpp
  UnitFirmware/Core/Email/Smtp/MimeMessage.h
  UnitFirmware/Core/Email/Smtp/MimeMessage.cpp)
set(ZMX_SMTP_INCLUDES UnitFirmware/Core/Email/Smtp)

set(ZMX_FAMILY_BRINDEL_SOURCES
  UnitFirmware/Core/BrindelAndQuendle/JTBoxBrindel.h
  UnitFirmware/Core/BrindelAndQuendle/JTBoxBrindel.cpp
  UnitFirmware/Core/BrindelAndQuendle/BrindelFirmwarePackage.h
  UnitFirmware/Core/BrindelAndQuendle/BrindelFirmwarePackage.cpp
  UnitFirmware/Core/BrindelAndQuendle/AudioCoreDMBrindel.h
  UnitFirmware/Core/BrindelAndQuendle/AudioCoreDMBrindel.cpp
  UnitFirmware/Core/BrindelAndQuendle/LinuxMemoryMapper.h
  UnitFirmware/Core/BrindelAndQuendle/LinuxMemoryMapper.cpp
  UnitFirmware/Core/BrindelAndQuendle/ZynqFDSPDriver.h
  UnitFirmware/Core/BrindelAndQuendle/ZynqFDSPDriver.cpp
  UnitFirmware/Core/BrindelAndQuendle/FPGAMixProcBrindel.h
  UnitFirmware/Core/BrindelAndQuendle/FPGAMixProcBrindel.cpp
  UnitFirmware/Core/BrindelAndQuendle/AXISPIMaster.h
  UnitFirmware/Core/BrindelAndQuendle/AXISPIMaster.cpp
  UnitFirmware/Core/BrindelAndQuendle/ZynqRouterRAM.h
  UnitFirmware/Core/BrindelAndQuendle/ZynqRouterRAM.cpp
  UnitFirmware/Core/BrindelAndQuendle/ZynqMeteringDriver.h
  UnitFirmware/Core/BrindelAndQuendle/ZynqMeteringDriver.cpp
  UnitFirmware/Core/BrindelAndQuendle/ZynqFPGADelayUnit.h
  UnitFirmware/Core/BrindelAndQuendle/ZynqFPGADelayUnit.cpp
  UnitFirmware/Core/BrindelAndQuendle/ZynqClockControl.h
  UnitFirmware/Core/BrindelAndQuendle/ZynqClockControl.cpp
  UnitFirmware/Core/BrindelAndQuendle/ZynqStatusMonitor.h
  UnitFirmware/Core/BrindelAndQuendle/ZynqStatusMonitor.cpp
  UnitFirmware/Core/BrindelAndQuendle/RGBLEDDriverBrindel.h
  UnitFirmware/Core/BrindelAndQuendle/RGBLEDDriverBrindel.cpp
  UnitFirmware/Core/BrindelAndQuendle/ZynqPSGPIODriver.h
  UnitFirmware/Core/BrindelAndQuendle/ZynqPSGPIODriver.cpp
  UnitFirmware/Core/BrindelAndQuendle/AudioDecode.h
  UnitFirmware/Core/BrindelAndQuendle/AudioDecode.cpp
  UnitFirmware/Core/BrindelAndQuendle/AudioPlayback.h
  UnitFirmware/Core/BrindelAndQuendle/AudioPlayback.cpp
  UnitFirmware/Core/BrindelAndQuendle/BrindelPlaybackManager.h
  UnitFirmware/Core/BrindelAndQuendle/BrindelPlaybackManager.cpp
  UnitFirmware/Core/BrindelAndQuendle/FrontPanelDriver.h
  UnitFirmware/Core/BrindelAndQuendle/FrontPanelDriver.cpp
  UnitFirmware/Core/BrindelAndQuendle/FrontPanelBrightness.h
  UnitFirmware/Core/BrindelAndQuendle/FrontPanelBrightness.cpp
  UnitFirmware/Core/BrindelAndQuendle/FrontPanelDrawing.h
  UnitFirmware/Core/BrindelAndQuendle/FrontPanelDrawing.cpp
  UnitFirmware/Core/BrindelAndQuendle/FrontPanelScreenMeters.h
  UnitFirmware/Core/BrindelAndQuendle/FrontPanelScreenMeters.cpp
  UnitFirmware/Core/BrindelAndQuendle/FrontPanelSceneSelectSwitch.h
  UnitFirmware/Core/BrindelAndQuendle/FrontPanelSceneSelectSwitch.cpp
  UnitFirmware/Core/BrindelAndQuendle/FrontPanelLevelSoftControl.h
  UnitFirmware/Core/BrindelAndQuendle/FrontPanelLevelSoftControl.cpp
  UnitFirmware/Core/BrindelAndQuendle/FrontPanelSourceSelectSoftControl.h
  UnitFirmware/Core/BrindelAndQuendle/FrontPanelSourceSelectSoftControl.cpp
  UnitFirmware/Core/BrindelAndQuendle/AXIToSPIVideoController.h
  UnitFirmware/Core/BrindelAndQuendle/AXIToSPIVideoController.cpp
  UnitFirmware/Core/BrindelAndQuendle/FrontPanel.h
  UnitFirmware/Core/BrindelAndQuendle/FrontPanel.cpp)
set(ZMX_FAMILY_BRINDEL_INCLUDES UnitFirmware/Core/BrindelAndQuendle)
set(ZMX_FAMILY_BRINDEL_HEADER_ROOT UnitFirmware/Core)

set(ZMX_FAMILY_VOSKER_SOURCES
  UnitFirmware/Core/Vosker/JTBoxVosker.h
  UnitFirmware/Core/Vosker/JTBoxVosker.cpp
  UnitFirmware/Core/Vosker/VoskerFirmwarePackage.h
  UnitFirmware/Core/Vosker/AudioCoreDMVosker.h
  UnitFirmware/Core/Vosker/AudioCoreDMVosker.cpp
  UnitFirmware/Core/Vosker/USBManager.h
  UnitFirmware/Core/Vosker/USBManager.cpp
  UnitFirmware/Core/Vosker/USBSPIMaster.h
  UnitFirmware/Core/Vosker/USBSPIMaster.cpp
  UnitFirmware/Core/Vosker/VeltroFPGAProgramming.h
  UnitFirmware/Core/Vosker/VeltroFPGAProgramming.cpp
  UnitFirmware/Core/Vosker/VoskerUnitMicPreInputDriver.h
  UnitFirmware/Core/Vosker/VoskerUnitMicPreInputDriver.cpp
  UnitFirmware/Core/Vosker/USBDriverFDSP.h
  UnitFirmware/Core/Vosker/USBDriverFDSP.cpp
  UnitFirmware/Core/Vosker/FPGAMixProcVosker.h
  UnitFirmware/Core/Vosker/FPGAMixProcVosker.cpp
  UnitFirmware/Core/Vosker/VoskerBoardDrivers.h
  UnitFirmware/Core/Vosker/VoskerBoardDrivers.cpp
  UnitFirmware/Core/Vosker/VoskerPeripherals.h
  UnitFirmware/Core/Vosker/VoskerPeripherals.cpp
  UnitFirmware/Core/Vosker/QWDriver.h
  UnitFirmware/Core/Vosker/QWDriver.cpp
  UnitFirmware/Core/Vosker/VoskerPlaybackManager.h
  UnitFirmware/Core/Vosker/VoskerPlaybackManager.cpp)
set(ZMX_FAMILY_VOSKER_INCLUDES UnitFirmware/Core/Vosker)
set(ZMX_FAMILY_VOSKER_HEADER_ROOT UnitFirmware/Core)

# The simulated board: one implementation of the board (Board/UnitBoard.h) with its
# clock, reboot layer and read-back object. Only the unit programs' start-up (and tests)
# choose it; nothing else refers to it.
set(ZMX_UNIT_SIM_SOURCES
  UnitFirmware/Core/Simulation/SimulatedAECCard.h
  UnitFirmware/Core/Simulation/SimulatedAECCard.cpp
  UnitFirmware/Core/Simulation/SimulatedOptionCardSlot.h
  UnitFirmware/Core/Simulation/SimulatedOptionCardSlot.cpp
  UnitFirmware/Core/Simulation/SimulatedDSPRecord.h
  UnitFirmware/Core/Simulation/SimulatedDSPRecord.cpp
  UnitFirmware/Core/Simulation/SimulatedFDSPDriver.h
  UnitFirmware/Core/Simulation/SimulatedFDSPDriver.cpp
  UnitFirmware/Core/Simulation/SimulatedBoardDrivers.h
  UnitFirmware/Core/Simulation/SimulatedBoardDrivers.cpp
  UnitFirmware/Core/Simulation/SimulatedTerrixBridge.h
  UnitFirmware/Core/Simulation/SimulatedTerrixBridge.cpp
  UnitFirmware/Core/Simulation/SimulatedFPGAMixProc.h
  UnitFirmware/Core/Simulation/SimulatedFPGAMixProc.cpp
  UnitFirmware/Core/Simulation/DSPSimulatorReadback.h
  UnitFirmware/Core/Simulation/DSPSimulatorReadback.cpp
  UnitFirmware/Core/Simulation/SimulatedMeteringDriver.h
  UnitFirmware/Core/Simulation/SimulatedMeteringDriver.cpp
  UnitFirmware/Core/Simulation/SimulatedBoard.h
  UnitFirmware/Core/Simulation/SimulatedBoard.cpp
  UnitFirmware/Core/Simulation/SimulatedSystemClock.h
  UnitFirmware/Core/Simulation/SimulatedSystemClock.cpp
  UnitFirmware/Core/Simulation/SimulatedSystemReboot.h
  UnitFirmware/Core/Simulation/SimulatedSystemReboot.cpp
  UnitFirmware/Core/Simulation/SimulatedBoardControllerDateTimeDriver.h
  UnitFirmware/Core/Simulation/SimulatedBoardControllerDateTimeDriver.cpp
  UnitFirmware/Core/Simulation/SimulatedBoardProfile.h
  UnitFirmware/Core/Simulation/SimulatedBoardProfile.cpp
  UnitFirmware/Core/Simulation/SimulatedBrindelBoard.h
  UnitFirmware/Core/Simulation/SimulatedBrindelBoard.cpp
  UnitFirmware/Core/Simulation/SimulatedVoskerBoard.h
  UnitFirmware/Core/Simulation/SimulatedVoskerBoard.cpp
  UnitFirmware/Core/Simulation/SimulatedPlaybackManager.h
  UnitFirmware/Core/Simulation/SimulatedPlaybackManager.cpp)
set(ZMX_UNIT_SIM_INCLUDES UnitFirmware/Core/Simulation)
set(ZMX_UNIT_SIM_HEADER_ROOT UnitFirmware/Core)

# Sources that compute lookup tables: no floating-point contraction, so the tables are
# bit-exact across compilers.
set_source_files_properties(
  UnitFirmware/Core/DSP/CoeffLookup.cpp
  Common/DSP/BiquadFunctions.cpp
  UnitFirmware/Core/ProcessingBlocks/ParametricEQBand.cpp
  UnitFirmware/Core/ProcessingBlocks/SideChainPEQUnit.cpp
  UnitFirmware/Core/ProcessingBlocks/GraphicEQCalculation.cpp
  UnitFirmware/Core/ProcessingBlocks/StereoImage.cpp
  UnitFirmware/Core/ProcessingBlocks/AutoMicMixer.cpp
  UnitFirmware/Core/ProcessingBlocks/XOverIntermediate.cpp
  UnitFirmware/Core/DSP/FPGAAudioProc.cpp
  UnitFirmware/Core/DSP/FPGAInputProc.cpp
  UnitFirmware/Core/DSP/FPGAMonitorProc.cpp
  UnitFirmware/Core/Metering/MeterLevelLookup.cpp
  PROPERTIES COMPILE_OPTIONS -ffp-contract=off)
# The build stamp changes with every configure: only the file that prints it sees it, so
# the compiler cache keeps every other object.
set_source_files_properties(UnitFirmware/Core/JTBox.cpp PROPERTIES COMPILE_DEFINITIONS
  "DATE_MADE=\"${ZMX_DATE_MADE}\";TIME_MADE=\"${ZMX_TIME_MADE}\"")

# Only the device opener, the playback manager's host file and the option parser differ
# between a build for simulated boards and a firmware build: every other object is the
# same in both, so the firmware compile takes them from the compiler cache. Programs and
# tests that parse options or test the opener link zmx_simulated_boards.
add_library(zmx_simulated_boards INTERFACE)
if(ZMX_SIMULATED_BOARDS)
  target_compile_definitions(zmx_simulated_boards INTERFACE ZMX_SIMULATED_BOARDS=1)
  set_source_files_properties(UnitFirmware/Core/Board/HardwareDevice.cpp
                              UnitFirmware/Core/Vosker/VoskerPlaybackManager.cpp
                              PROPERTIES COMPILE_DEFINITIONS ZMX_SIMULATED_BOARDS=1)
endif()

# zmx_forward_headers(<layer> <root> <out var> <source>...): the layers of the unit core
# share one folder tree, so a layer publishes no folder of it: it publishes a folder of
# its own in the build tree with one forwarding header for each of its headers, at the
# header's path under <root>. A layer then finds only its own headers and those of the
# layers it links; an include of a header of a layer above fails to compile.
# scripts/check-layers covers the includes the compiler resolves beside the includer.
function(zmx_forward_headers layer root outvar)
  set(dir ${PROJECT_BINARY_DIR}/layers/${layer})
  set(wanted)
  foreach(source ${ARGN})
    if(source MATCHES "\\.h$")
      file(RELATIVE_PATH header ${PROJECT_SOURCE_DIR}/${root} ${PROJECT_SOURCE_DIR}/${source})
      get_filename_component(folder ${dir}/${header} DIRECTORY)
      file(RELATIVE_PATH target ${folder} ${PROJECT_SOURCE_DIR}/${source})
      # Written only when the content changes, so a configure rebuilds nothing.
      file(CONFIGURE OUTPUT ${dir}/${header} CONTENT "#include \"${target}\"\n")
      list(APPEND wanted ${dir}/${header})
    endif()
  endforeach()
  # A header that moved to another layer leaves no forwarder behind.
  file(GLOB_RECURSE present ${dir}/*.h)
  foreach(old ${present})
    if(NOT old IN_LIST wanted)
      file(REMOVE ${old})
    endif()
  endforeach()
  set(${outvar} ${dir} PARENT_SCOPE)
endfunction()

# zmx_add_layer(<layer> <qt major> [LINKS <layer>...]): zmx_<layer>_qt<major> from
# ZMX_<LAYER>_SOURCES, publishing ZMX_<LAYER>_INCLUDES and, with ZMX_<LAYER>_HEADER_ROOT,
# its forwarded headers, linking the layers named.
function(zmx_add_layer layer qtmajor)
  cmake_parse_arguments(L "" "" "LINKS" ${ARGN})
  string(TOUPPER ${layer} upper)
  set(target zmx_${layer}_qt${qtmajor})
  add_library(${target} ${ZMX_LIBRARY_TYPE} ${ZMX_${upper}_SOURCES})
  list(TRANSFORM ZMX_${upper}_INCLUDES PREPEND ${PROJECT_SOURCE_DIR}/ OUTPUT_VARIABLE includes)
  if(DEFINED ZMX_${upper}_HEADER_ROOT)
    zmx_forward_headers(${layer} ${ZMX_${upper}_HEADER_ROOT} forwarded ${ZMX_${upper}_SOURCES})
    list(APPEND includes ${forwarded})
  endif()
  target_include_directories(${target} PUBLIC ${includes})
  foreach(below ${L_LINKS})
    target_link_libraries(${target} PUBLIC zmx_${below}_qt${qtmajor})
  endforeach()
  zmx_project_warnings(${target})
  # No <target>_EXPORTS define: the objects stay the same whether the layer is static or
  # shared, so builds of either kind share them through the compiler cache.
  set_target_properties(${target} PROPERTIES AUTOMOC ON DEFINE_SYMBOL "")
endfunction()

# zmx_fuzz_instrument(<layer target>...): in a clang sanitizer build, the layers the fuzz
# targets link carry the fuzzer's coverage instrumentation and are optimised, so the fuzzer
# steers by the parsers' branches at a useful speed; every build of that kind (tests,
# fuzzers, firmware compile) gets the same objects, which the compiler cache shares.
set(ZMX_FUZZ_LAYERS OFF)
if(ZMX_SANITIZE_ADDRESS AND CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  set(ZMX_FUZZ_LAYERS ON)
endif()
function(zmx_fuzz_instrument)
  if(ZMX_FUZZ_LAYERS)
    foreach(layer ${ARGN})
      target_compile_options(${layer} PRIVATE -fsanitize=fuzzer-no-link -O1)
      target_link_options(${layer} INTERFACE -fsanitize=fuzzer-no-link)
    endforeach()
  endif()
endfunction()

# zmx_add_layers(<qt major>): every layer for one Qt major.
function(zmx_add_layers qtmajor)
  zmx_add_layer(vidur ${qtmajor})
  target_link_libraries(zmx_vidur_qt${qtmajor} PUBLIC Qt${qtmajor}::Core Qt${qtmajor}::Network zmx_version)
  # The Qt 6 build is the PC application's: no shell helper there.
  if(qtmajor EQUAL 6)
    target_compile_definitions(zmx_vidur_qt${qtmajor} PUBLIC ZMX_PC_BUILD=1)
  endif()
  zmx_add_layer(contracts ${qtmajor} LINKS vidur)
  zmx_add_layer(common ${qtmajor} LINKS vidur contracts)
  target_link_libraries(zmx_common_qt${qtmajor} PRIVATE LibArchive::LibArchive)
  zmx_add_layer(smtp ${qtmajor} LINKS vidur)
  zmx_add_layer(unit_base ${qtmajor} LINKS common)
  target_link_libraries(zmx_unit_base_qt${qtmajor} PRIVATE zmx_placeholder_data)
  zmx_add_layer(unit_blocks ${qtmajor} LINKS unit_base)
  target_link_libraries(zmx_unit_blocks_qt${qtmajor} PUBLIC zmx_placeholder_card_images)
  target_link_libraries(zmx_unit_blocks_qt${qtmajor} PUBLIC zmx_placeholder_option_card_images)
  zmx_add_layer(unit_audio ${qtmajor} LINKS unit_blocks)
  zmx_add_layer(unit_scenes ${qtmajor} LINKS unit_audio)
  zmx_add_layer(unit_control ${qtmajor} LINKS unit_scenes smtp)
  zmx_add_layer(unit_core ${qtmajor} LINKS unit_control)
  zmx_add_layer(unit_sim ${qtmajor} LINKS unit_core)
  target_link_libraries(zmx_unit_sim_qt${qtmajor} PRIVATE ZLIB::ZLIB zmx_placeholder_data zmx_placeholder_panel_animation)
  zmx_add_layer(family_brindel ${qtmajor} LINKS unit_core)
  target_link_libraries(zmx_family_brindel_qt${qtmajor} PRIVATE PkgConfig::MPG123)
  target_link_libraries(zmx_family_brindel_qt${qtmajor} PUBLIC Qt${qtmajor}::Gui)
  zmx_add_layer(family_vosker ${qtmajor} LINKS unit_core)
  target_link_libraries(zmx_family_vosker_qt${qtmajor} PUBLIC zmx_placeholder_images)
  # The PC's parsers of unit data are fuzzed on the Qt 6 object network; the unit's on Qt 5,
  # with the 32/16-channel family's track decoders.
  if(qtmajor EQUAL 6)
    zmx_fuzz_instrument(zmx_vidur_qt6 zmx_contracts_qt6)
  else()
    zmx_fuzz_instrument(zmx_vidur_qt5 zmx_contracts_qt5 zmx_common_qt5 zmx_unit_base_qt5 zmx_unit_blocks_qt5 zmx_unit_audio_qt5 zmx_unit_scenes_qt5
      zmx_unit_control_qt5 zmx_unit_core_qt5 zmx_unit_sim_qt5 zmx_family_brindel_qt5)
  endif()
endfunction()
