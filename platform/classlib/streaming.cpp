/*
 * Writes and reads the text form of one component's published properties: an "object Name: Class"
 * line, one "Name = value" line per stored property, and "end". Writing skips read-only
 * properties, those at their stored default (or empty when none is given) and unbound events; text
 * values are single-quoted with inner quotes doubled. Reading matches each line to a published
 * property by name and hands it to that property's set or bind, prefixing any failure with the
 * line number. A process-wide list of registered component classes by palette page is kept under a
 * mutex.
 */
#include "platform/classlib/streaming.h"

#include <mutex>
#include <sstream>

namespace {

AnsiString Quote(const AnsiString& text) {
  AnsiString out = "'";
  for (char c : text) {
    if (c == '\'')
      out += "''";
    else
      out += c;
  }
  return out + "'";
}

AnsiString Unquote(const AnsiString& value, int line) {
  if (value.size() < 2 || value.front() != '\'' || value.back() != '\'')
    throw Exception("Line " + IntToStr(line) + ": a text value must be quoted: " + value);
  AnsiString out;
  for (std::size_t i = 1; i + 1 < value.size(); ++i) {
    out += value[i];
    // A doubled quote gives one quote: 'it''s' becomes it's. A lone inner quote is kept as it
    // stands.
    if (value[i] == '\'' && i + 2 < value.size() && value[i + 1] == '\'') ++i;
  }
  return out;
}

struct Palette {
  std::mutex mutex;
  std::vector<std::pair<AnsiString, AnsiString>> entries;
};

Palette& palette() {
  static Palette p;
  return p;
}

}  // namespace

AnsiString WriteComponentText(TComponent& component) {
  AnsiString out = "object " + component.Name + ": " + component.ClassName() + "\n";
  for (const TPublishedProperty& p : component.PublishedProperties()) {
    if (!p.set && p.kind != TPublishedProperty::Kind::Event) continue;  // read-only: never stored
    const AnsiString value = p.get ? p.get() : AnsiString();
    if (p.kind == TPublishedProperty::Kind::Event) {
      if (!value.empty()) out += "  " + p.name + " = " + value + "\n";
      continue;
    }
    // Example: with no default, a Caption of "" is left out; with a default of "0", a Width of 0
    // is left out.
    if (p.storedDefault ? value == *p.storedDefault : value.empty()) continue;
    out += "  " + p.name + " = " + (p.kind == TPublishedProperty::Kind::String ? Quote(value) : value) + "\n";
  }
  return out + "end\n";
}

void ReadComponentText(TComponent& component, const AnsiString& text, const TComponent& methodRoot) {
  std::vector<TPublishedProperty> props = component.PublishedProperties();
  std::istringstream in(text);
  std::string raw;
  int line = 0;
  bool inObject = false, ended = false;
  while (std::getline(in, raw)) {
    ++line;
    const AnsiString l = Trim(raw);
    if (l.empty()) continue;
    // Blank lines after "end" are allowed; anything else is not.
    if (ended) throw Exception("Line " + IntToStr(line) + ": text after 'end'");
    if (!inObject) {
      const AnsiString expected = "object " + component.Name + ": " + component.ClassName();
      if (l != expected) throw Exception("Line " + IntToStr(line) + ": expected '" + expected + "'");
      inObject = true;
      continue;
    }
    if (l == "end") {
      ended = true;
      continue;
    }
    const auto eq = l.find('=');
    if (eq == std::string::npos) throw Exception("Line " + IntToStr(line) + ": expected 'Name = value'");
    const AnsiString name = Trim(l.substr(0, eq));
    const AnsiString value = Trim(l.substr(eq + 1));
    const TPublishedProperty* prop = nullptr;
    for (const auto& p : props)
      if (p.name == name) prop = &p;
    if (!prop) throw Exception("Line " + IntToStr(line) + ": unknown property '" + name + "'");
    switch (prop->kind) {
      case TPublishedProperty::Kind::Integer: {
        if (!prop->set) throw Exception("Line " + IntToStr(line) + ": property '" + name + "' is read-only");
        int number = 0;
        try {
          number = StrToInt(value);
        } catch (const EConvertError&) {
          throw Exception("Line " + IntToStr(line) + ": '" + value + "' is not a number for '" + name + "'");
        }
        // The parsed number goes to set as IntToStr writes it, not as typed.
        prop->set(IntToStr(number));
        break;
      }
      case TPublishedProperty::Kind::String:
        if (!prop->set) throw Exception("Line " + IntToStr(line) + ": property '" + name + "' is read-only");
        prop->set(Unquote(value, line));
        break;
      case TPublishedProperty::Kind::Event:
        try {
          prop->bind(methodRoot, value);
        } catch (const Exception& e) {
          // Only Exception is given the line prefix; an error of another type passes unchanged.
          throw Exception("Line " + IntToStr(line) + ": " + e.Message);
        }
        break;
    }
  }
  // Empty text fails here, as does text with the object line but no "end".
  if (!inObject || !ended) throw Exception("The description of '" + component.Name + "' is incomplete");
}

void RegisterComponents(const AnsiString& page, const std::vector<TComponentClass>& classes) {
  Palette& p = palette();
  std::lock_guard lock(p.mutex);
  // Entries are kept in registration order, duplicates included.
  for (const auto& c : classes) p.entries.emplace_back(page, c.name);
}

std::vector<std::pair<AnsiString, AnsiString>> RegisteredComponents() {
  Palette& p = palette();
  std::lock_guard lock(p.mutex);
  // Returns a copy taken under the lock, so callers never see the list change under them.
  return p.entries;
}
