# Program version text and build stamp, shared by every program of the tree.
set(ZMX_VERSION_MAJOR 1)
set(ZMX_VERSION_MINOR 61)
set(ZMX_REVISION 94016)
set(ZMX_VERSION_TEXT "V${ZMX_VERSION_MAJOR}.${ZMX_VERSION_MINOR} - Rev. ${ZMX_REVISION}")
string(TIMESTAMP ZMX_DATE_MADE "%b %d %Y")
string(TIMESTAMP ZMX_TIME_MADE "%H:%M:%S")

add_library(zmx_version INTERFACE)
target_compile_definitions(zmx_version INTERFACE
  ZMX_VERSION_TEXT="${ZMX_VERSION_TEXT}"
  ZMX_VERSION_MAJOR=${ZMX_VERSION_MAJOR}
  ZMX_VERSION_MINOR=${ZMX_VERSION_MINOR}
  ZMX_REVISION=${ZMX_REVISION})
if(ZMX_LOOPBACK_ONLY)
  target_compile_definitions(zmx_version INTERFACE ZMX_LOOPBACK_ONLY=1)
endif()
