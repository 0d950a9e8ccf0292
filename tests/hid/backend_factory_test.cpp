/*
 * Checks how OpenHidBackend picks a backend. An explicit spec wins over the PRAXOR_HID variable.
 * An empty spec falls back to the variable, and an empty or unset variable gives the hidraw
 * backend. For each row the test sets or clears the variable, calls the factory, and then checks
 * the result's concrete type by dynamic_cast, or the socket path, or a null backend together with
 * its exact error text.
 */
#include "hid/backend_factory.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "hid/hidraw_backend.h"
#include "hid/socket_backend.h"

namespace praxor {
namespace {

// What a row expects: a HidrawBackend, a SocketBackend, or no backend plus an error text.
enum class Kind { Hidraw, Socket, Refused };

struct FactoryCase {
  const char* spec;
  const char* environment;  // nullptr: PRAXOR_HID unset
  Kind kind;
  const char* detail;  // the socket path, or the error text
};

TEST(OpenHidBackend, ChoosesTheBackendBySpecThenEnvironment) {
  const FactoryCase cases[] = {
      {"hidraw", nullptr, Kind::Hidraw, ""},
      {"socket:/run/praxor.sock", nullptr, Kind::Socket, "/run/praxor.sock"},
      {"", nullptr, Kind::Hidraw, ""},
      {"", "", Kind::Hidraw, ""},
      {"", "socket:/tmp/bus", Kind::Socket, "/tmp/bus"},
      {"hidraw", "socket:/tmp/bus", Kind::Hidraw, ""},
      {"usb", nullptr, Kind::Refused,
       "HID backend \"usb\" is not one of: hidraw, socket:PATH (the socket of 'praxor-isp-cli "
       "sim')"},
      {"socket:", nullptr, Kind::Refused,
       "HID backend \"socket:\" is not one of: hidraw, socket:PATH (the socket of "
       "'praxor-isp-cli sim')"},
      {"", "bogus", Kind::Refused,
       "PRAXOR_HID \"bogus\" is not one of: hidraw, socket:PATH (the socket of 'praxor-isp-cli "
       "sim')"},
  };
  // The variable is set or cleared on every row, so the previous row's value never carries into
  // the next one.
  for (const FactoryCase& c : cases) {
    if (c.environment)
      ::setenv(kHidBackendVariable, c.environment, 1);
    else
      ::unsetenv(kHidBackendVariable);
    std::string error;
    const auto backend = OpenHidBackend(c.spec, &error);
    // Every row runs in the same loop, so this tags each failure below with the spec that caused
    // it.
    SCOPED_TRACE(std::string("spec \"") + c.spec + "\"");
    switch (c.kind) {
      case Kind::Hidraw:
        EXPECT_TRUE(dynamic_cast<HidrawBackend*>(backend.get()));
        break;
      case Kind::Socket: {
        const auto* socket = dynamic_cast<SocketBackend*>(backend.get());
        // This is an ASSERT because the next line calls socketPath() through this pointer.
        ASSERT_TRUE(socket);
        EXPECT_EQ(socket->socketPath(), c.detail);
        break;
      }
      case Kind::Refused:
        EXPECT_EQ(backend, nullptr);
        EXPECT_EQ(error, c.detail);
        break;
    }
  }
  ::unsetenv(kHidBackendVariable);
}

}  // namespace
}  // namespace praxor
