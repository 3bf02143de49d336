// Reading the device file's tables strictly: an unknown key, a value of the
// wrong kind or a contradiction stops the reading with a text naming the
// file, the line and the field, so that a typo never silently changes a
// device. Each provider reads its own tables with it.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include <toml++/toml.h>

#include "telephony/device_file_error.h"

namespace telephony {

class DeviceFileReader {
 public:
  // source names the file in error texts; relative paths in it resolve
  // against folder, or when that is empty against source's folder (the
  // working folder for a bare name).
  explicit DeviceFileReader(std::string source, std::string folder = {});

  const std::string& Source() const { return source_; }
  std::string Resolve(const std::string& path) const;

  [[noreturn]] void Fail(const toml::source_region& where, const std::string& field, const std::string& problem) const;

  void CheckKeys(const toml::table& table, const std::string& where,
                 std::initializer_list<std::string_view> allowed) const;

  static std::string Field(const std::string& where, std::string_view key);

  const toml::node* Find(const toml::table& table, std::string_view key) const { return table.get(key); }

  std::int64_t Int(const toml::table& table, const std::string& where, std::string_view key, std::int64_t fallback,
                   std::int64_t low, std::int64_t high) const;
  double Real(const toml::table& table, const std::string& where, std::string_view key, double fallback) const;
  bool Bool(const toml::table& table, const std::string& where, std::string_view key, bool fallback) const;
  std::string String(const toml::table& table, const std::string& where, std::string_view key,
                     const std::string& fallback) const;

  const toml::table* Table(const toml::table& table, const std::string& where, std::string_view key) const;
  // An array of tables ([[device.outgoing]]) as a list.
  std::vector<const toml::table*> Tables(const toml::table& table, const std::string& where,
                                         std::string_view key) const;

 private:
  std::string source_;
  std::string folder_;
};

// Parses the file's text. Broken TOML, and a top-level key no provider
// reads, throw DeviceFileError naming the line.
toml::table ParseDeviceFile(const std::string& text, const DeviceFileReader& reader);

}  // namespace telephony
