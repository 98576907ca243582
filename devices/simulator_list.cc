#include "devices/simulator_list.h"

#include <nlohmann/json.hpp>

namespace panelora::Devices {
namespace {

using Json = nlohmann::json;

// Containers may nest this deep. The library's parser keeps its own stack
// rather than recursing, so a deeper document costs no stack; the limit
// keeps it from building (and later freeing) a value of any depth.
constexpr int kMaxDepth = 512;

// The string value of an object's member, or null.
const std::string* stringMember(const Json& object, const char* name) {
  const auto found = object.find(name);
  return found != object.end() ? found->get_ptr<const std::string*>() : nullptr;
}

}  // namespace

std::vector<BootedSimulator> bootedSimulatorsInList(std::string_view json) {
  // The callback sees each container as it opens, `depth` containers deep;
  // one too deep is dropped there and the document refused below.
  bool tooDeep = false;
  const Json::parser_callback_t limitDepth = [&tooDeep](int depth, Json::parse_event_t event, Json&) {
    const bool opens =
        event == Json::parse_event_t::object_start || event == Json::parse_event_t::array_start;
    if (opens && depth >= kMaxDepth) tooDeep = true;
    return !tooDeep;
  };
  // Strict RFC 8259 with a leading byte order mark skipped; strings must be
  // valid UTF-8; numbers that overflow a double are errors; of duplicate
  // member names the last counts; objects iterate in ascending byte order.
  const Json list = Json::parse(json.begin(), json.end(), limitDepth, /*allow_exceptions=*/false);
  if (tooDeep || !list.is_object()) return {};  // a malformed document is discarded, not an object
  const auto runtimes = list.find("devices");
  if (runtimes == list.end() || !runtimes->is_object()) return {};

  std::vector<BootedSimulator> simulators;
  for (const auto& [runtime, entries] : runtimes->items()) {
    if (!entries.is_array()) return {};
    for (const Json& entry : entries) {
      if (!entry.is_object()) return {};
      const std::string* state = stringMember(entry, "state");
      const std::string* udid = stringMember(entry, "udid");
      if (state == nullptr || *state != "Booted" || udid == nullptr) continue;
      const std::string* name = stringMember(entry, "name");
      simulators.push_back({runtime, *udid, name != nullptr ? *name : *udid});
    }
  }
  return simulators;
}

}  // namespace panelora::Devices
