// The exit codes of praxor-isp-cli, in one place.
#pragma once

namespace praxor::cli {

enum ExitCode : int {
  kExitOk = 0,
  kExitProgramFailed = 1,
  kExitUsage = 2,
  kExitNoDevice = 3,
  kExitBadInput = 4,  // bad image or settings file
  kExitPermission = 5,  // permission denied on the device node
};

}  // namespace praxor::cli
