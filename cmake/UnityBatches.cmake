# Compiles each target's C++ sources in batches: one object per few sources parses the
# shared headers (Qt, the standard library, the test framework) once instead of per source.
# A batch file includes its sources by a path relative to its own folder, so a clone at
# another path makes the same batch files and still hits the compiler cache.
#
# A source is batched in every target that lists it or in none: a target or source with the
# property ZMX_NO_UNITY (say, file-scope names that collide with a neighbour's) keeps its own
# objects, and so does every source of it in other targets too.
option(ZMX_UNITY_BATCHES "Compile C++ sources in batches" ON)
set(ZMX_UNITY_BATCH_SIZE 8 CACHE STRING "Sources per batch object")

# Sources that keep their own object: file-scope names (anonymous namespaces, statics,
# macros, using-directives) that collide with those of a neighbour in the same object.
set(ZMX_UNITY_SINGLE
  QtGUIComponents/Widgets/ArtworkImages.cpp  # names INDEX_FONT12 (with FontManager.cpp)
  Common/SoftControls/IPCtlrContinuousControllerSetting.cpp  # names Fits (with SoftControlSetting.cpp)
  Common/UserProfiles/UserProfile.cpp  # names CopyText (with Scene.cpp)
  QtGUIComponents/Widgets/FaderWidget.cpp  # names Rounded (with RotaryWidget.cpp)
  Strovel/Libraries/LibraryArchive.cpp  # names EXTENSION (with LibraryFolders.cpp)
  Strovel/Libraries/LibraryManager.cpp  # names EXTENSION (with LibraryFolders.cpp)
  Strovel/Mirror/AssignsHub.cpp  # names LOCAL_NAME (with ChannelMapperManager.cpp)
  Strovel/Mirror/AssignsHubOfUnit.cpp  # names UniqueName (with ChannelMapperManager.cpp)
  Strovel/Mirror/ChannelMapperDiscovery.cpp  # names C (with StrovelMixerConfigurationDiscovery.cpp)
  Strovel/Pages/Inputs/InputChannelBackend.cpp  # names METER_DECAY (with DynamicsBackends.cpp)
  Strovel/Pages/Scenes/SceneManagerBackend.cpp  # names POPUP_HEIGHT,POPUP_WIDTH (with SceneGridSelection.cpp)
  Strovel/Pages/Zones/ZoneChannelBackend.cpp  # names GR_METER_BOTTOM,METER_ATTACK,METER_DECAY (with DynamicsBackends.cpp)
  UnitFirmware/Core/Board/RGBLEDDriver.cpp  # names OBJECT_NAME (with PSUStatusMonitor.cpp)
  UnitFirmware/Core/BrindelAndQuendle/FrontPanel.cpp  # names OBJECT_NAME (with FrontPanelBrightness.cpp)
  UnitFirmware/Core/BrindelAndQuendle/FrontPanelSceneSelectSwitch.cpp  # names OBJECT_NAME (with FrontPanelBrightness.cpp)
  UnitFirmware/Core/BrindelAndQuendle/FrontPanelScreenMeters.cpp  # names OBJECT_NAME (with FrontPanelBrightness.cpp)
  UnitFirmware/Core/BrindelAndQuendle/FrontPanelSourceSelectSoftControl.cpp  # names LEFT_METER_X,RIGHT_METER_X,ROOMS (with FrontPanelLevelSoftControl.cpp)
  UnitFirmware/Core/Channels/DigitalAttenuator.cpp  # names RECALLABLE (with OutputPolarity.cpp)
  UnitFirmware/Core/Channels/MixChannel.cpp  # names COEFFICIENT_SCALE,GAIN_SCALE,SAMPLE_PERIOD (with InputChannel.cpp)
  UnitFirmware/Core/ClockSource/ClockSourceSelector.cpp  # names OBJECT_NAME (with OutputPolarity.cpp)
  UnitFirmware/Core/CustomController/ConfigClient.cpp  # names ReadText (with ConfigManager.cpp)
  UnitFirmware/Core/DateTimeManager.cpp  # names OBJECT_NAME (with PSUStatusMonitor.cpp)
  UnitFirmware/Core/DeviceControl/DeviceControlTCPImpl.cpp  # names ConfigError (with DeviceControlHTTPImpl.cpp)
  UnitFirmware/Core/IPControllers/GPIOUnitManager.cpp  # names G,METHODS,tKeys (with GPIOManager.cpp)
  UnitFirmware/Core/IPControllers/IPCtlrManager.cpp  # names M (with IPCtlrSoftCCSettingManager.cpp)
  UnitFirmware/Core/IPControllers/IPCtlrManagerHolder.cpp  # names OBJECT_NAME (with UnitMIDIManager.cpp)
  UnitFirmware/Core/Identity/JTIdentification.cpp  # names OBJECT_NAME (with PlaybackManager.cpp)
  UnitFirmware/Core/InputStages/AnalogueInput.cpp  # names RECALLABLE (with OutputPolarity.cpp)
  UnitFirmware/Core/InputStages/UnitMicPreInputDriver.cpp  # names Entry (with ChannelMap.cpp)
  UnitFirmware/Core/InputStages/ZerodBInput.cpp  # names OBJECT_NAME (with OutputPolarity.cpp)
  UnitFirmware/Core/Inserts/Insert.cpp  # names RECALLABLE (with OutputPolarity.cpp)
  UnitFirmware/Core/MIDI/MIDISoftControlManager.cpp  # names OBJECT_NAME (with UnitMIDIManager.cpp)
  UnitFirmware/Core/Mixers/MixMixer.cpp  # names IsOff,TABLE (with Mixer.cpp)
  UnitFirmware/Core/Monitor/MonitorManager.cpp  # using using:using namespace nGraphicEQ using:using namespace nMonitor (with GraphicEQ.cpp)
  UnitFirmware/Core/PortBPlus/PortBCards.cpp  # names OBJECT_NAME (with PortBSockets.cpp)
  UnitFirmware/Core/PortBPlus/PortBDante.cpp  # names OBJECT_NAME (with PortBSockets.cpp)
  UnitFirmware/Core/PortBPlus/PortBMADI.cpp  # names OBJECT_NAME (with PortBSockets.cpp)
  UnitFirmware/Core/PortBPlus/PortBPlus.cpp  # names OBJECT_NAME (with PortBSockets.cpp)
  UnitFirmware/Core/ProcessingBlocks/AllPassEqIntermediate.cpp  # names SETTABLE_RECALLABLE (with AllpassEQ.cpp)
  UnitFirmware/Core/ProcessingBlocks/AmbientNoiseCompensator.cpp  # names SETTABLE_RECALLABLE (with GraphicEQ.cpp)
  UnitFirmware/Core/ProcessingBlocks/ChromaticMeter.cpp  # using using:using namespace nGraphicEQ (with GraphicEQ.cpp)
  UnitFirmware/Core/ProcessingBlocks/Compressor.cpp  # using using:using namespace nChannelObjects using:using namespace nCompressor (with TerrixNetObject.cpp)
  UnitFirmware/Core/ProcessingBlocks/CompressorIntermediate.cpp  # using using:using namespace nChannelObjects using:using namespace nCompressor (with TerrixNetObject.cpp)
  UnitFirmware/Core/ProcessingBlocks/Delay.cpp  # names SETTABLE_RECALLABLE (with GraphicEQ.cpp)
  UnitFirmware/Core/ProcessingBlocks/DelayIntermediate.cpp  # names SETTABLE_RECALLABLE (with GraphicEQ.cpp)
  UnitFirmware/Core/ProcessingBlocks/DelaySettings.cpp  # using using:using namespace nGraphicEQ (with GraphicEQ.cpp)
  UnitFirmware/Core/ProcessingBlocks/Gate.cpp  # names SETTABLE_RECALLABLE (with GraphicEQ.cpp)
  UnitFirmware/Core/ProcessingBlocks/GateIntermediate.cpp  # names SETTABLE_RECALLABLE (with GraphicEQ.cpp)
  UnitFirmware/Core/ProcessingBlocks/GraphicEqIntermediate.cpp  # names SameWords,U (with GraphicEQ.cpp)
  UnitFirmware/Core/ProcessingBlocks/Limiter.cpp  # names SETTABLE_RECALLABLE (with GraphicEQ.cpp)
  UnitFirmware/Core/ProcessingBlocks/LimiterIntermediate.cpp  # names SETTABLE_RECALLABLE (with GraphicEQ.cpp)
  UnitFirmware/Core/ProcessingBlocks/ParametricEQ.cpp  # using using:using namespace nPEQ using:using namespace nParametricEQ (with TerrixNetObject.cpp)
  UnitFirmware/Core/ProcessingBlocks/ParametricEqIntermediate.cpp  # using using:using namespace nChannelObjects using:using namespace nParametricEQ (with TerrixNetObject.cpp)
  UnitFirmware/Core/ProcessingBlocks/RoomCombiner.cpp  # names OBJECT_NAME (with LevelSensingSoftSwitches.cpp)
  UnitFirmware/Core/ProcessingBlocks/SideChainCopy.cpp  # using using:using namespace nChannelObjects using:using namespace nSideChainPEQ (with TerrixNetObject.cpp)
  UnitFirmware/Core/ProcessingBlocks/SideChainPEQ.cpp  # using using:using namespace nChannelObjects using:using namespace nSideChainPEQ (with TerrixNetObject.cpp)
  UnitFirmware/Core/ProcessingBlocks/SideChainPEQIntermediate.cpp  # using using:using namespace nChannelObjects using:using namespace nSideChainPEQ (with TerrixNetObject.cpp)
  UnitFirmware/Core/ProcessingBlocks/SignalGenerator.cpp  # using using:using namespace nGraphicEQ (with GraphicEQ.cpp)
  UnitFirmware/Core/ProcessingBlocks/XOverLevelControl.cpp  # using using:using namespace nGraphicEQ (with GraphicEQ.cpp)
  UnitFirmware/Core/Scenes/EmbeddedPatchRecall.cpp  # names OBJECT_NAME (with SceneManagerIntermediate.cpp)
  UnitFirmware/Core/Scenes/UnitSceneManager.cpp  # names EMBEDDED_SCENE_RECALL (with SceneManager.cpp)
  UnitFirmware/Core/Simulation/SimulatedBrindelBoard.cpp  # names FILE_NAME (with SimulatedBoardProfile.cpp)
  UnitFirmware/Core/SoftControls/PlaybackSoftControls.cpp  # names NoLink (with SourceSelectionSoftControls.cpp)
  UnitFirmware/Core/UpdateUploader/UpdateUploader.cpp  # names OBJECT_NAME (with NTPServers.cpp)
  UnitFirmware/Core/UserProfiles/UserProfileManager.cpp  # names OBJECT_NAME (with PlaybackManager.cpp)
  UnitFirmware/Core/Vosker/USBDriverFDSP.cpp  # names PutBE32 (with USBManager.cpp)
  VIDur/QT/LostComms.cpp  # using using:using namespace nConnectionThreads using:using namespace nLostComms (with ConnectionThreads.cpp)
)
# Test sources that keep their own object: file-scope helpers named as a neighbour's.
list(APPEND ZMX_UNITY_SINGLE
  tests/VIDur/Core/test_reader_writer.cpp  # names Bytes, as a neighbour in its batch does
  tests/VIDur/QT/test_udp_connection.cpp  # names kConnectionId, as a neighbour in its batch does
  tests/VIDur/QT/test_atomic_file.cpp  # names Entries, as a neighbour in its batch does
  tests/Common/SoftControls/test_soft_control_status.cpp  # names Message, as a neighbour in its batch does
  tests/UnitFirmware/test_date_time_manager.cpp  # names Utc, as a neighbour in its batch does
  tests/UnitFirmware/Mixers/test_expander_return_mixer.cpp  # names Cell, as a neighbour in its batch does
  tests/UnitFirmware/Channels/test_inserts.cpp  # names CHANNEL, as a neighbour in its batch does
  tests/UnitFirmware/Channels/test_gate.cpp  # names INTERMEDIATE, as a neighbour in its batch does
  tests/UnitFirmware/Channels/test_stereo_image.cpp  # names PI, as a neighbour in its batch does
  tests/UnitFirmware/Simulation/test_board_readback.cpp  # sees a neighbour's Concat beside its own
  tests/UnitFirmware/SoftControls/test_playback_soft_controls.cpp  # names OWNER, as a neighbour in its batch does
  tests/UnitFirmware/BrindelAndQuendle/test_brindel_playback_manager.cpp  # sees a neighbour's Drain beside its own
  tests/UnitFirmware/CustomController/test_config_upload.cpp  # names Keccak, as a neighbour in its batch does
  tests/UnitFirmware/CustomController/test_config_client_program.cpp  # names ADMIN_PASSWORD, as a neighbour in its batch does
  tests/UnitFirmware/IPControllers/test_scene_header_getter.cpp  # names G, as a neighbour in its batch does
  tests/UnitFirmware/DeviceControl/test_device_control_http.cpp  # names VAR0, as a neighbour in its batch does
  tests/UnitFirmware/Email/test_email_pipeline.cpp  # names Text, as a neighbour in its batch does
  tests/Strovel/test_strovel_meter_painters.cpp  # names tCache, as a neighbour in its batch does
  tests/Strovel/test_strovel_library_actions.cpp  # names UserFile, as a neighbour in its batch does
  tests/Strovel/test_strovel_switch_drivers.cpp  # names P, as a neighbour in its batch does
  tests/Strovel/test_strovel_mixer_configuration.cpp  # names P, as a neighbour in its batch does
  tests/Strovel/test_strovel_switch_window.cpp  # names ScreenFolder, as a neighbour in its batch does
  tests/VIDur/Core/test_status_codec.cpp  # names Bytes, as a neighbour in its batch does
  tests/UnitFirmware/Mixers/test_multi_priority_ducker.cpp  # names Xpoint, as a neighbour in its batch does
  tests/UnitFirmware/Channels/test_delay.cpp  # names NAME, as a neighbour in its batch does
  tests/UnitFirmware/Channels/test_side_chain_peq.cpp  # names T, as a neighbour in its batch does
  tests/UnitFirmware/Channels/test_channel_mapper.cpp  # names eUnit, as a neighbour in its batch does
  tests/UnitFirmware/BrindelAndQuendle/test_front_panel.cpp  # sees a neighbour's Drain beside its own
  tests/UnitFirmware/CustomController/test_config_manager_vosker.cpp  # names Text, as a neighbour in its batch does
  tests/UnitFirmware/IPControllers/test_ip_controller_wall_manager.cpp  # names Packed, as a neighbour in its batch does
  tests/UnitFirmware/DeviceControl/test_device_control_https.cpp  # names VAR0, as a neighbour in its batch does
  tests/Strovel/test_strovel_artwork_images.cpp  # names Distance, as a neighbour in its batch does
  tests/Strovel/test_strovel_channel_mapper.cpp  # names P, as a neighbour in its batch does
  tests/Strovel/test_strovel_controls_window.cpp  # names ShotFolder, as a neighbour in its batch does
  tests/UnitFirmware/Application/test_compressor_program.cpp  # sees a neighbour's Gain beside its own
  tests/UnitFirmware/Channels/test_allpass.cpp  # names NAME, as a neighbour in its batch does
  tests/UnitFirmware/Channels/test_compressor.cpp  # names NAME, as a neighbour in its batch does
  tests/UnitFirmware/CustomController/test_config_client.cpp  # names Join, as a neighbour in its batch does
  tests/UnitFirmware/IPControllers/test_ip_controller_cc_setting_manager.cpp  # names G, as a neighbour in its batch does
  tests/UnitFirmware/DeviceControl/test_device_control_tcp.cpp  # names VAR0, as a neighbour in its batch does
  tests/Strovel/test_strovel_image_provider.cpp  # names tCache, as a neighbour in its batch does
  tests/Strovel/test_strovel_handles.cpp  # names N, as a neighbour in its batch does
  tests/UnitFirmware/Channels/test_auto_mic_mixer.cpp  # names T, as a neighbour in its batch does
  tests/UnitFirmware/Channels/test_compressor_intermediate.cpp  # names INTERMEDIATE, as a neighbour in its batch does
  tests/UnitFirmware/Channels/test_digital_attenuator.cpp  # names CHANNEL, as a neighbour in its batch does
  tests/UnitFirmware/Channels/test_limiter.cpp  # names INTERMEDIATE,NAME,UNITY, as a neighbour in its batch does
  tests/UnitFirmware/Channels/test_parametric_eq.cpp  # names INTERMEDIATE,NAME,T, as a neighbour in its batch does
  tests/UnitFirmware/Channels/test_signal_generator.cpp  # names UNITY, as a neighbour in its batch does
  tests/UnitFirmware/Channels/test_xover.cpp  # names PI,T, as a neighbour in its batch does
  tests/Strovel/test_strovel_keyed_handles.cpp  # names INPUTS,Registered, as a neighbour in its batch does
)
list(TRANSFORM ZMX_UNITY_SINGLE PREPEND "${PROJECT_SOURCE_DIR}/")

function(zmx_collect_targets dir out)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(sub IN LISTS subdirs)
    zmx_collect_targets(${sub} sub_targets)
    list(APPEND targets ${sub_targets})
  endforeach()
  set(${out} ${targets} PARENT_SCOPE)
endfunction()

# The target's C++ sources from the source tree, as absolute paths; sources that cannot share
# an object (own compile flags, generated, opted out) go to <out>_single.
function(zmx_unity_candidates target out)
  get_target_property(srcdir ${target} SOURCE_DIR)
  get_target_property(sources ${target} SOURCES)
  set(batchable)
  set(single)
  if(NOT sources)
    set(sources)
  endif()
  foreach(src IN LISTS sources)
    if(src MATCHES "\\$<" OR NOT src MATCHES "\\.(cpp|cc|cxx)$")
      continue()
    endif()
    cmake_path(ABSOLUTE_PATH src BASE_DIRECTORY ${srcdir} NORMALIZE OUTPUT_VARIABLE abs)
    cmake_path(IS_PREFIX PROJECT_SOURCE_DIR ${abs} NORMALIZE in_tree)
    cmake_path(IS_PREFIX PROJECT_BINARY_DIR ${abs} NORMALIZE in_build)
    get_source_file_property(language ${abs} TARGET_DIRECTORY ${target} LANGUAGE)
    set(own FALSE)
    if(language AND NOT language STREQUAL "CXX")
      set(own TRUE)
    endif()
    foreach(prop COMPILE_DEFINITIONS COMPILE_OPTIONS COMPILE_FLAGS INCLUDE_DIRECTORIES GENERATED
                 HEADER_FILE_ONLY SKIP_UNITY_BUILD_INCLUSION ZMX_NO_UNITY)
      get_source_file_property(value ${abs} TARGET_DIRECTORY ${target} ${prop})
      if(value)
        set(own TRUE)
        if(ZMX_UNITY_DEBUG)
          message(STATUS "  ${prop}=${value}")
        endif()
      endif()
    endforeach()
    if(ZMX_UNITY_DEBUG)
      message(STATUS "${target} ${abs} own=${own} tree=${in_tree} build=${in_build}")
    endif()
    if(abs IN_LIST ZMX_UNITY_SINGLE)
      set(own TRUE)
    endif()
    if(own OR NOT in_tree OR in_build)
      list(APPEND single ${abs})
    else()
      list(APPEND batchable ${abs})
    endif()
  endforeach()
  set(${out} ${batchable} PARENT_SCOPE)
  set(${out}_single ${single} PARENT_SCOPE)
endfunction()

# Called once, at the end of the top-level CMakeLists.txt.
function(zmx_unity_batch_all_targets)
  if(NOT ZMX_UNITY_BATCHES)
    return()
  endif()
  set(ZMX_UNITY_TESTS_DIR ${PROJECT_SOURCE_DIR}/tests)
  set(ZMX_UNITY_OWN_OBJECTS_DIR_FUZZ ${PROJECT_SOURCE_DIR}/tests/fuzz)
  set(ZMX_UNITY_OWN_OBJECTS_DIR_BENCH ${PROJECT_SOURCE_DIR}/bench)
  zmx_collect_targets(${PROJECT_SOURCE_DIR} targets)
  set(kept)
  set(candidates)
  set(folders)
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    if(NOT type MATCHES "^(EXECUTABLE|STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|OBJECT_LIBRARY)$")
      continue()
    endif()
    zmx_unity_candidates(${target} sources)
    get_target_property(opt_out ${target} ZMX_NO_UNITY)
    # Benchmark and fuzz programs keep an object per source (a benchmark measures its own
    # object; a fuzz target is one source with its own flags).
    get_target_property(target_dir ${target} SOURCE_DIR)
    cmake_path(IS_PREFIX ZMX_UNITY_OWN_OBJECTS_DIR_FUZZ ${target_dir} NORMALIZE in_fuzz)
    cmake_path(IS_PREFIX ZMX_UNITY_OWN_OBJECTS_DIR_BENCH ${target_dir} NORMALIZE in_bench)
    if(in_fuzz OR in_bench)
      set(opt_out TRUE)
    endif()
    list(LENGTH sources count)
    if(opt_out OR count LESS 2)
      list(APPEND kept ${sources} ${sources_single})
    else()
      list(APPEND kept ${sources_single})
      list(APPEND candidates ${target})
      set(sources_of_${target} ${sources})
    endif()
  endforeach()

  # Properties are set only once every target's list is known: a source set to header-only
  # for one target would otherwise drop out of the next one's list.
  foreach(target IN LISTS candidates)
    set(sources ${sources_of_${target}})
    if(kept)
      list(REMOVE_ITEM sources ${kept})
    endif()
    list(LENGTH sources count)
    if(count LESS 2)
      continue()
    endif()
    set(folder ${PROJECT_BINARY_DIR}/unity/${target})
    list(APPEND folders ${folder})
    set(index 0)
    set(batch)
    set(written)
    foreach(src IN LISTS sources ITEMS ZMX_UNITY_END)
      if(NOT src STREQUAL "ZMX_UNITY_END")
        list(APPEND batch ${src})
      endif()
      list(LENGTH batch size)
      if(size GREATER_EQUAL ZMX_UNITY_BATCH_SIZE OR (src STREQUAL "ZMX_UNITY_END" AND size GREATER 0))
        set(text "// Generated: one object for these sources.\n")
        foreach(member IN LISTS batch)
          file(RELATIVE_PATH relative ${folder} ${member})
          string(APPEND text "#include \"${relative}\"\n")
        endforeach()
        set(file ${folder}/batch_${index}.cpp)
        # Written only when its text changes, so a new configure rebuilds nothing.
        file(CONFIGURE OUTPUT ${file} CONTENT "${text}" @ONLY)
        list(APPEND written ${file})
        math(EXPR index "${index} + 1")
        set(batch)
      endif()
    endforeach()
    file(GLOB stale ${folder}/batch_*.cpp)
    list(REMOVE_ITEM stale ${written})
    if(stale)
      file(REMOVE ${stale})
    endif()
    set_source_files_properties(${sources} TARGET_DIRECTORY ${target} PROPERTIES HEADER_FILE_ONLY ON)
    target_sources(${target} PRIVATE ${written})
    # A test fixture in an anonymous namespace is the base of its cases: GCC warns of that
    # outside the main file, which every batched source is.
    get_target_property(target_dir ${target} SOURCE_DIR)
    cmake_path(IS_PREFIX ZMX_UNITY_TESTS_DIR ${target_dir} NORMALIZE in_tests)
    if(in_tests)
      target_compile_options(${target} PRIVATE $<$<CXX_COMPILER_ID:GNU>:-Wno-subobject-linkage>)
    endif()
  endforeach()
  # Batches of targets that no longer have any.
  file(GLOB old_folders LIST_DIRECTORIES true ${PROJECT_BINARY_DIR}/unity/*)
  if(folders)
    list(REMOVE_ITEM old_folders ${folders})
  endif()
  if(old_folders)
    file(REMOVE_RECURSE ${old_folders})
  endif()
endfunction()
