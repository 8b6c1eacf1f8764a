/*
 * Ties the object's name to the numbers of its methods, each an offset from PARAMETER_BASE, so a
 * change of order here changes what a client's message reaches.
 */
#pragma once
// "Update Uploader" as clients address it: its seven methods from 4096.
#include "ObjectNames.h"
#include "VIDurTypes.h"

struct sUpdateUploaderRows {
  static constexpr const char* OBJECT_NAME = nObjectNames::UPDATE_UPLOADER;
  enum eMethod : VX_NET_DATA_SCALE {
    METHOD_CONFIRM_UPDATE = PARAMETER_BASE,
    METHOD_CANCEL_UPDATE = PARAMETER_BASE + 1,
    METHOD_FIRMWARE_FILE = PARAMETER_BASE + 2,
    METHOD_UPLOAD_COMPLETE = PARAMETER_BASE + 3,
    METHOD_UPDATE_ERROR = PARAMETER_BASE + 4,
    METHOD_ADMIN_PASSWORD = PARAMETER_BASE + 5,
    METHOD_UPDATE_STATUS = PARAMETER_BASE + 6,
  };
  // One more than the last offset, 6.
  static constexpr VX_NET_DATA_SCALE NUMBER_OF_PARAMETERS = 7;
};
