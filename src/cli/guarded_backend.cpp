#include "cli/guarded_backend.h"

namespace praxor::cli {
namespace {

// Which call failed last is a question of the thread that made it.
thread_local bool lastRefused = false;

}  // namespace

bool GuardedBackend::admit(const std::string& path) {
  if (observer_) observer_(path);
  lastRefused = refuse_;
  if (refuse_) ++refused_;
  return !refuse_;
}

bool GuardedBackend::setFeature(const std::string& path, std::span<const uint8_t> report) {
  if (!admit(path)) return false;
  ++sent_;
  return inner_.setFeature(path, report);
}

bool GuardedBackend::getFeature(const std::string& path, std::span<uint8_t> report) {
  if (!admit(path)) return false;
  ++fetched_;
  return inner_.getFeature(path, report);
}

std::string GuardedBackend::lastError() const {
  return lastRefused ? std::string(kDryRunRefusal) : inner_.lastError();
}

}  // namespace praxor::cli
