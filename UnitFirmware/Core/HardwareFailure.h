#pragma once
// Hardware failure recorded by the unit object and reported as the boot status.
enum eHardwareFailure {
  HW_FAILURE_NONE = 0,
  HW_FAILURE_BOARD_CONTROLLER_UNREACHABLE = 1,
  HW_FAILURE_MIXER_FPGA_NOT_PROGRAMMED = 2,
  HW_FAILURE_EXPANSION_LINK_FPGA_NOT_PROGRAMMED = 3,
  HW_FAILURE_IO_PORT_FPGA_NOT_PROGRAMMED = 4,
};
