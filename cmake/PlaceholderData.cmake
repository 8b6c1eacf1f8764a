# Placeholder product data: one deterministic generator run at build time writes the
# FPGA images, the DSP programs and delay sequences, and a header of their sizes and
# CRC-32s into the build tree (never committed). zmx_placeholder_data gives the header and
# the programs (initialiser lists the processor classes include); zmx_placeholder_images
# embeds the images with the assembler's .incbin.
enable_language(ASM)
set(ZMX_PLACEHOLDER_DIR ${PROJECT_BINARY_DIR}/placeholder)
file(MAKE_DIRECTORY ${ZMX_PLACEHOLDER_DIR})
add_executable(zmx_generate_placeholder_data UnitFirmware/PlaceholderData/GeneratePlaceholderData.cpp)
target_link_libraries(zmx_generate_placeholder_data PRIVATE ZLIB::ZLIB)
zmx_project_warnings(zmx_generate_placeholder_data)
set_target_properties(zmx_generate_placeholder_data PROPERTIES AUTOMOC OFF)
set(ZMX_PLACEHOLDER_FILES
  ${ZMX_PLACEHOLDER_DIR}/mix_fpga.bin
  ${ZMX_PLACEHOLDER_DIR}/expander_fpga.bin
  ${ZMX_PLACEHOLDER_DIR}/aec_splitter_fpga.bin
  ${ZMX_PLACEHOLDER_DIR}/aec_flash.bin
  ${ZMX_PLACEHOLDER_DIR}/aec_fba_flash.bin
  ${ZMX_PLACEHOLDER_DIR}/waves_card_fpga.bin
  ${ZMX_PLACEHOLDER_DIR}/orvix_card_fpga.bin
  ${ZMX_PLACEHOLDER_DIR}/orvix_card_lattice_fpga.bin
  ${ZMX_PLACEHOLDER_DIR}/dante_card_fpga.bin
  ${ZMX_PLACEHOLDER_DIR}/dante_card_tarvik_fpga.bin
  ${ZMX_PLACEHOLDER_DIR}/dante_card_tarvik_lattice_fpga.bin
  ${ZMX_PLACEHOLDER_DIR}/madi_card_fpga.bin
  ${ZMX_PLACEHOLDER_DIR}/ZMXGIF.gif
  ${ZMX_PLACEHOLDER_DIR}/PlaceholderInputProgram.inc
  ${ZMX_PLACEHOLDER_DIR}/PlaceholderMonitorProgram.inc
  ${ZMX_PLACEHOLDER_DIR}/PlaceholderBrindelMix1Program.inc
  ${ZMX_PLACEHOLDER_DIR}/PlaceholderBrindelMix2Program.inc
  ${ZMX_PLACEHOLDER_DIR}/PlaceholderVoskerMixProgram.inc
  ${ZMX_PLACEHOLDER_DIR}/PlaceholderSimulatedMixProgram.inc
  ${ZMX_PLACEHOLDER_DIR}/PlaceholderDelayUnitSequence.inc
  ${ZMX_PLACEHOLDER_DIR}/PlaceholderDelayUnitInitSequence.inc
  ${ZMX_PLACEHOLDER_DIR}/PlaceholderData.h)
add_custom_command(OUTPUT ${ZMX_PLACEHOLDER_FILES}
  COMMAND zmx_generate_placeholder_data ${ZMX_PLACEHOLDER_DIR}
  DEPENDS zmx_generate_placeholder_data
  COMMENT "Generating placeholder product data")
add_custom_target(zmx_placeholder_generate DEPENDS ${ZMX_PLACEHOLDER_FILES})

add_library(zmx_placeholder_data INTERFACE)
target_include_directories(zmx_placeholder_data INTERFACE ${ZMX_PLACEHOLDER_DIR})
add_dependencies(zmx_placeholder_data zmx_placeholder_generate)

configure_file(UnitFirmware/PlaceholderData/PlaceholderImages.S.in ${ZMX_PLACEHOLDER_DIR}/PlaceholderImages.S @ONLY)
add_library(zmx_placeholder_images STATIC ${ZMX_PLACEHOLDER_DIR}/PlaceholderImages.S)
set_source_files_properties(${ZMX_PLACEHOLDER_DIR}/PlaceholderImages.S PROPERTIES
  OBJECT_DEPENDS "${ZMX_PLACEHOLDER_DIR}/mix_fpga.bin;${ZMX_PLACEHOLDER_DIR}/expander_fpga.bin")
set_target_properties(zmx_placeholder_images PROPERTIES AUTOMOC OFF)
target_link_libraries(zmx_placeholder_images PUBLIC zmx_placeholder_data)
add_dependencies(zmx_placeholder_images zmx_placeholder_generate)

# The echo-canceller card's images, apart, so only what drives the card carries them.
configure_file(UnitFirmware/PlaceholderData/PlaceholderCardImages.S.in ${ZMX_PLACEHOLDER_DIR}/PlaceholderCardImages.S @ONLY)
add_library(zmx_placeholder_card_images STATIC ${ZMX_PLACEHOLDER_DIR}/PlaceholderCardImages.S)
set_source_files_properties(${ZMX_PLACEHOLDER_DIR}/PlaceholderCardImages.S PROPERTIES
  OBJECT_DEPENDS "${ZMX_PLACEHOLDER_DIR}/aec_splitter_fpga.bin;${ZMX_PLACEHOLDER_DIR}/aec_flash.bin;${ZMX_PLACEHOLDER_DIR}/aec_fba_flash.bin")
set_target_properties(zmx_placeholder_card_images PROPERTIES AUTOMOC OFF)
target_link_libraries(zmx_placeholder_card_images PUBLIC zmx_placeholder_data)
add_dependencies(zmx_placeholder_card_images zmx_placeholder_generate)

# The port B option cards' images.
configure_file(UnitFirmware/PlaceholderData/PlaceholderOptionCardImages.S.in
  ${ZMX_PLACEHOLDER_DIR}/PlaceholderOptionCardImages.S @ONLY)
add_library(zmx_placeholder_option_card_images STATIC ${ZMX_PLACEHOLDER_DIR}/PlaceholderOptionCardImages.S)
set_source_files_properties(${ZMX_PLACEHOLDER_DIR}/PlaceholderOptionCardImages.S PROPERTIES
  OBJECT_DEPENDS "${ZMX_PLACEHOLDER_DIR}/waves_card_fpga.bin;${ZMX_PLACEHOLDER_DIR}/orvix_card_fpga.bin;${ZMX_PLACEHOLDER_DIR}/orvix_card_lattice_fpga.bin;${ZMX_PLACEHOLDER_DIR}/dante_card_fpga.bin;${ZMX_PLACEHOLDER_DIR}/dante_card_tarvik_fpga.bin;${ZMX_PLACEHOLDER_DIR}/dante_card_tarvik_lattice_fpga.bin;${ZMX_PLACEHOLDER_DIR}/madi_card_fpga.bin")
set_target_properties(zmx_placeholder_option_card_images PROPERTIES AUTOMOC OFF)
target_link_libraries(zmx_placeholder_option_card_images PUBLIC zmx_placeholder_data)
add_dependencies(zmx_placeholder_option_card_images zmx_placeholder_generate)

# The front panel's animation, written into a simulated unit's images folder.
configure_file(UnitFirmware/PlaceholderData/PlaceholderPanelAnimation.S.in
  ${ZMX_PLACEHOLDER_DIR}/PlaceholderPanelAnimation.S @ONLY)
add_library(zmx_placeholder_panel_animation STATIC ${ZMX_PLACEHOLDER_DIR}/PlaceholderPanelAnimation.S)
set_source_files_properties(${ZMX_PLACEHOLDER_DIR}/PlaceholderPanelAnimation.S PROPERTIES
  OBJECT_DEPENDS "${ZMX_PLACEHOLDER_DIR}/ZMXGIF.gif")
set_target_properties(zmx_placeholder_panel_animation PROPERTIES AUTOMOC OFF)
target_link_libraries(zmx_placeholder_panel_animation PUBLIC zmx_placeholder_data)
add_dependencies(zmx_placeholder_panel_animation zmx_placeholder_generate)
