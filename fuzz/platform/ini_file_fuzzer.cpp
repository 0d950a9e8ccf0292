// Feeds arbitrary bytes to the INI reader: reading and writing back must give the same bytes,
// lookups must not crash, and a key that was set must read back with the value it was given.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/ini_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  praxor::IniFile ini = praxor::IniFile::Parse(bytes);
  if (ini.serialize() != bytes) std::abort();

  // Names and a value taken from the input itself, so that the fuzzer can aim at its own keys.
  const std::size_t third = size / 3;
  const std::string section(bytes.substr(0, std::min<std::size_t>(third, 12)));
  const std::string key(bytes.substr(third, std::min<std::size_t>(third, 12)));
  const std::string value(bytes.substr(2 * third, std::min<std::size_t>(third, 24)));
  (void)ini.find(section, key);
  (void)ini.getInt(section, key, 7);
  (void)ini.getInt("Rolling Code", "Word_Length", 0);
  (void)ini.getString("UISettings", "ISPTitle", "Not found");

  if (!praxor::IniFile::CheckEntry(section, key, value)) return 0;
  ini.set(section, key, value);
  const praxor::IniFile again = praxor::IniFile::Parse(ini.serialize());
  if (again.find(section, key) != value) std::abort();
  return 0;
}
