/*
 * Reads typed values from the parsed device file's tables and turns every wrong kind, out-of-range
 * number or unknown key into a DeviceFileError worded as source:line: field: problem. Each getter
 * returns its fallback when the key is absent and otherwise demands its kind. The caller passes
 * its dotted path as where (empty at the top level), and Field joins it with the key for the
 * message. Fail throws, so nothing after a failed check runs.
 */
#include "telephony/device_file_reader.h"

#include <algorithm>
#include <filesystem>
#include <sstream>

namespace telephony {

DeviceFileReader::DeviceFileReader(std::string source, std::string folder)
    : source_(std::move(source)), folder_(std::move(folder)) {
  // With no folder given, relative paths resolve beside the file; a bare name has no parent, so
  // the working folder is used, and if that lookup fails current_path returns an empty path and
  // relative paths stay as written.
  if (folder_.empty()) {
    std::error_code ignored;
    const std::filesystem::path path(source_);
    folder_ = path.has_parent_path() ? path.parent_path().string() : std::filesystem::current_path(ignored).string();
  }
}

std::string DeviceFileReader::Resolve(const std::string& path) const {
  const std::filesystem::path p(path);
  // Absolute paths pass unchanged; others join the folder and drop '.' and '..' steps, so folder
  // a/b with ../x.wav gives a/x.wav.
  return p.is_absolute() ? path : (std::filesystem::path(folder_) / p).lexically_normal().string();
}

void DeviceFileReader::Fail(const toml::source_region& where, const std::string& field,
                            const std::string& problem) const {
  std::ostringstream text;
  text << source_ << ':' << where.begin.line << ": " << field << ": " << problem;
  throw DeviceFileError(text.str());
}

void DeviceFileReader::CheckKeys(const toml::table& table, const std::string& where,
                                 std::initializer_list<std::string_view> allowed) const {
  // Only the first unknown key is reported, since Fail throws.
  for (auto&& [key, value] : table) {
    if (std::find(allowed.begin(), allowed.end(), key.str()) == allowed.end())
      Fail(key.source(), Field(where, key.str()), "unknown key");
  }
}

std::string DeviceFileReader::Field(const std::string& where, std::string_view key) {
  // Field("device.outgoing", "number") gives device.outgoing.number.
  return where.empty() ? std::string(key) : where + "." + std::string(key);
}

std::int64_t DeviceFileReader::Int(const toml::table& table, const std::string& where, std::string_view key,
                                   std::int64_t fallback, std::int64_t low, std::int64_t high) const {
  const toml::node* node = Find(table, key);
  if (!node) return fallback;
  // value_exact refuses a float such as 5.0, so a whole number must be written as one.
  const auto value = node->value_exact<std::int64_t>();
  if (!value) Fail(node->source(), Field(where, key), "expected a whole number");
  // Both bounds are inclusive.
  if (*value < low || *value > high)
    Fail(node->source(), Field(where, key),
         "out of range (" + std::to_string(low) + " to " + std::to_string(high) + ")");
  return *value;
}

double DeviceFileReader::Real(const toml::table& table, const std::string& where, std::string_view key,
                              double fallback) const {
  const toml::node* node = Find(table, key);
  if (!node) return fallback;
  // Unlike the other getters, this asks for value rather than value_exact, so a whole number such
  // as 2 is also taken, as 2.0.
  const auto value = node->value<double>();
  if (!value) Fail(node->source(), Field(where, key), "expected a number");
  return *value;
}

bool DeviceFileReader::Bool(const toml::table& table, const std::string& where, std::string_view key,
                            bool fallback) const {
  const toml::node* node = Find(table, key);
  if (!node) return fallback;
  const auto value = node->value_exact<bool>();
  if (!value) Fail(node->source(), Field(where, key), "expected true or false");
  return *value;
}

std::string DeviceFileReader::String(const toml::table& table, const std::string& where, std::string_view key,
                                     const std::string& fallback) const {
  const toml::node* node = Find(table, key);
  if (!node) return fallback;
  const auto value = node->value_exact<std::string>();
  if (!value) Fail(node->source(), Field(where, key), "expected a text in quotes");
  return *value;
}

const toml::table* DeviceFileReader::Table(const toml::table& table, const std::string& where,
                                           std::string_view key) const {
  const toml::node* node = Find(table, key);
  if (!node) return nullptr;
  if (!node->is_table()) Fail(node->source(), Field(where, key), "expected a table");
  return node->as_table();
}

std::vector<const toml::table*> DeviceFileReader::Tables(const toml::table& table, const std::string& where,
                                                         std::string_view key) const {
  std::vector<const toml::table*> out;
  const toml::node* node = Find(table, key);
  if (!node) return out;
  const toml::array* list = node->as_array();
  // A single [key] table is refused here too; it is not read as a list of one.
  if (!list) Fail(node->source(), Field(where, key), "expected [[" + Field(where, key) + "]] tables");
  for (const toml::node& item : *list) {
    if (!item.is_table()) Fail(item.source(), Field(where, key), "expected a table");
    out.push_back(item.as_table());
  }
  return out;
}

}  // namespace telephony
