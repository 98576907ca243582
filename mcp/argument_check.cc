#include "mcp/argument_check.h"

#include <algorithm>
#include <cctype>
#include <limits>

namespace panelora {
namespace {

// Lower case without "_" and "-": "Top_Text" and "topText" both give "toptext".
std::string foldedName(std::string_view name) {
  std::string out;
  for (char c : name) {
    if (c == '_' || c == '-') continue;
    out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  return out;
}

// Levenshtein distance of two byte strings, letter case ignored.
std::size_t editsBetween(std::string_view a, std::string_view b) {
  std::vector<std::size_t> row(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    std::size_t diagonal = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const bool same = std::tolower(static_cast<unsigned char>(a[i - 1])) ==
                        std::tolower(static_cast<unsigned char>(b[j - 1]));
      const std::size_t next = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (same ? 0 : 1)});
      diagonal = row[j];
      row[j] = next;
    }
  }
  return row[b.size()];
}

void collectIgnored(std::string_view toolName, const OrderedJson& schema, const Json& arguments,
                    const std::string& prefix, std::vector<std::string>& lines) {
  if (!schema.is_object() || !arguments.is_object()) return;
  auto found = schema.find("properties");
  if (found == schema.end() || !found->is_object()) return;
  const OrderedJson& properties = *found;
  for (const auto& [key, value] : arguments.items()) {
    auto property = properties.find(key);
    if (property == properties.end()) {
      std::vector<std::string> names;
      for (const auto& [name, unused] : properties.items()) names.push_back(name);
      const std::string suggestion = closestName(key, names);
      std::string line =
          "Ignored \"" + prefix + key + "\": " + std::string(toolName) + " has no such argument";
      line += suggestion.empty() ? "." : "; did you mean \"" + prefix + suggestion + "\"?";
      lines.push_back(std::move(line));
      continue;
    }
    if (value.is_object()) {
      collectIgnored(toolName, *property, value, prefix + key + ".", lines);
    } else if (value.is_array() && property->is_object() && property->contains("items")) {
      const OrderedJson& items = property->at("items");
      for (std::size_t i = 0; i < value.size(); ++i)
        collectIgnored(toolName, items, value[i], prefix + key + "[" + std::to_string(i) + "].", lines);
    }
  }
}

}  // namespace

std::string closestName(std::string_view key, const std::vector<std::string>& names) {
  const std::string folded = foldedName(key);
  for (const std::string& name : names)
    if (foldedName(name) == folded) return name;
  const std::size_t allowed = key.size() < 5 ? 1 : 2;
  std::string best;
  std::size_t bestEdits = std::numeric_limits<std::size_t>::max();
  for (const std::string& name : names) {
    const std::size_t edits = editsBetween(key, name);
    if (edits <= allowed && edits < bestEdits) {
      best = name;
      bestEdits = edits;
    }
  }
  return best;
}

std::vector<std::string> ignoredArgumentNotes(std::string_view toolName, const OrderedJson& schema,
                                              const Json& arguments) {
  std::vector<std::string> lines;
  collectIgnored(toolName, schema, arguments, "", lines);
  return lines;
}

void appendNoteLines(ToolResult& result, const std::vector<std::string>& lines) {
  if (result.isError || lines.empty()) return;
  std::string added;
  for (const std::string& line : lines) {
    if (!added.empty()) added += '\n';
    added += line;
  }
  for (Json& item : result.content) {
    if (item.is_object() && item.value("type", "") == "text" && item.contains("text") &&
        item["text"].is_string()) {
      std::string& text = item["text"].get_ref<std::string&>();
      if (!text.empty()) text += '\n';
      text += added;
      return;
    }
  }
  result.content.push_back(textContent(added));
}

}  // namespace panelora
