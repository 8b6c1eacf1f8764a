#pragma once
// Status-codec fields of the owners of soft keys: one soft-control setting block, one
// continuous-controller setting and a run of setting blocks. A status is decoded whole
// before anything is applied; a refused block refuses the status with one trace naming
// the object, the block index and the reason.
#include "IPCtlrContinuousControllerSetting.h"
#include "SoftControlSetting.h"
#include "StatusCodec.h"

// One setting block; written with room GetStatusLength, advanced by the real block.
void SoftControlSettingField(cStatusCodec& codec, cSoftControlSetting& setting, bool sixtyFourInputs, int index);
// count setting blocks in order: room sum of GetStatusLength, packed with the real
// advances (a MIDI string or custom IP message shorter than its room leaves zero bytes
// at the end).
void SoftControlSettingRun(cStatusCodec& codec, cSoftControlSetting* settings, int count, bool sixtyFourInputs);
// One continuous-controller setting: room 23, advanced by 22.
void ContinuousControllerSettingField(cStatusCodec& codec, cIPCtlrContinuousControllerSetting& setting, int index);

// Sets message to header zero bytes followed by the run of settings, sized as above;
// returns the offset after the last block packed.
int PackSoftControlSettings(cVIDurMessage& message, int headerLength, const cSoftControlSetting* settings, int count);
