/*
 * Maps the name of a line kind to the factory that builds its backend; registration, creation and
 * look-up share the one map in Factories.
 */
#include "platform/line/line_backend.h"

#include <map>

namespace platform {

// The built-in kinds, each defined beside its backend.
std::unique_ptr<LineBackend> MakeDeviceLine(const std::string& args, std::string& error);
std::unique_ptr<LineBackend> MakeExecLine(const std::string& args, std::string& error);
std::unique_ptr<LineBackend> MakeTcpLine(const std::string& args, std::string& error);

namespace {

std::map<std::string, BackendFactory>& Factories() {
  // Filled on first use, so a kind can be registered at any point of start-up.
  static std::map<std::string, BackendFactory> factories = {
      {"device", MakeDeviceLine},
      {"exec", MakeExecLine},
      {"tcp", MakeTcpLine},
  };
  return factories;
}

}  // namespace

// A kind already present is replaced.
void RegisterBackendFactory(const std::string& kind, BackendFactory factory) { Factories()[kind] = std::move(factory); }

std::unique_ptr<LineBackend> MakeBackend(const std::string& kind, const std::string& args, std::string& error) {
  // Cleared so that a stale message is not taken for the factory's own below.
  error.clear();
  auto it = Factories().find(kind);
  if (it == Factories().end()) {
    error = "unknown line kind \"" + kind + "\"";
    return nullptr;
  }
  std::unique_ptr<LineBackend> backend = it->second(args, error);
  // Ensures that a null result comes with a message.
  if (!backend && error.empty()) error = "cannot start the line";
  return backend;
}

bool HasBackendKind(const std::string& kind) { return Factories().count(kind) != 0; }

}  // namespace platform
