/*
 * Finds the backend that owns a device path and passes name and serial-number queries to it. Every
 * lookup here walks one shared table, which a scoped object can swap for a while.
 */
#include "usb/backend.h"

#include <utility>

namespace qx740 {
namespace {

// Built on the first call, so static initialisers elsewhere may use it; the mutable reference lets
// ScopedBackendTable swap the contents.
std::vector<Backend*>& Table() {
  static std::vector<Backend*> table = PlatformBackends();
  return table;
}

}  // namespace

const std::vector<Backend*>& Backends() {
  return Table();
}

Backend* BackendFor(const std::string& path) {
  for (Backend* backend : Table()) {
    if (backend->Owns(path)) return backend;
  }
  return nullptr;
}

std::string DeviceSerialNumber(const std::string& path) {
  Backend* backend = BackendFor(path);
  return backend == nullptr ? std::string() : backend->SerialNumber(path);
}

std::string Backend::ShortName(const std::string& path) const {
  const size_t hash = path.rfind('#');
  // Without the npos test, hash + 1 would wrap to 0 and return the whole path.
  return hash == std::string::npos ? std::string() : path.substr(hash + 1);
}

std::string DeviceShortName(const std::string& path) {
  const Backend* backend = BackendFor(path);
  return backend == nullptr ? std::string() : backend->ShortName(path);
}

std::string DeviceDisplayName(const std::string& path) {
  const std::string name = DeviceShortName(path);
  return name.empty() ? path : name;
}

// Nested scopes must end in reverse order, since each restores the table it found.
ScopedBackendTable::ScopedBackendTable(std::vector<Backend*> table)
    : saved_(std::exchange(Table(), std::move(table))) {}

ScopedBackendTable::~ScopedBackendTable() {
  Table() = std::move(saved_);
}

}  // namespace qx740
