// The parameters of one programming run, filled by the Start action before the worker starts
// and read by the worker only.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "isp/isp_command.h"

namespace praxor {

class RunHost;

inline constexpr int kProgressControlId = 1008;
inline constexpr int kStatusControlId = 1009;
inline constexpr int kOperationControlId = 1010;
inline constexpr int kMaxSelectableDevices = 8;  // bits 0..7 of the device selection

struct IspRunRecord {
  int32_t pacingConstant = 100;  // not read by the engine
  // Which HID table entries to program: bit i for entry i (entries 0..7). A run programs every
  // selected entry, one after another.
  int32_t deviceSelection = 1;
  int32_t group = 0;
  int32_t deviceNumber = 0;  // the entry being programmed, shown in the trace line
  int32_t eraseStepWaitMs = 0;
  int32_t packetWaitMs = 0;
  int32_t progressControl = kProgressControlId;
  int32_t statusControl = kStatusControlId;
  int32_t operationControl = kOperationControlId;
  uint8_t* image = nullptr;  // the 0x40000 flash bytes of the firmware image
  int32_t imageSize = 0;
  int32_t imageSize2 = 0;
  ISP_Command* command = nullptr;
  RunHost* host = nullptr;  // stands where the main window stood
  uint16_t vid = 0;
  uint16_t pid = 0;
  const IspPassword* password = nullptr;
  uint8_t* uiState = nullptr;  // the saved copy of the window's UiStateFlags
  int32_t codeSecurity = 0;
  std::string bootCommand;  // CheckDeviceCmd: 16 hex digits replace the boot-switch report
  // Called just before each selected device's procedure with the position of that device in
  // the run (0 for the first programmed device) and its table entry; the rolling code uses it
  // to give every chip its own value. Empty: nothing.
  std::function<void(int position, int entry)> beforeDevice;
};

}  // namespace praxor
