// What every ISP operation returns. 3 is never produced (its diagnostic label still exists).
#pragma once

#include <cstdint>

namespace praxor {

enum class IspResult : int32_t {
  RETURN_OUT_FAILED = 0,     // sending the command report failed
  RETURN_IN_FAILED = 1,      // fetching the answer report failed
  RETURN_HEADER_FAILED = 2,  // the answer's bytes 0-3 are not the expected header
  RETURN_ACK_FAILED = 4,     // the status word (or checksum marker) is not "OK"
  OK = 5,
};

inline constexpr uint32_t kIspStatusOk = 0xFAFAFAFA;
inline constexpr uint32_t kIspStatusBusy = 0xF0F0F0F0;

}  // namespace praxor
