/*
 * Implements a value that carries a type code next to one stored alternative: integers, smallints,
 * bytes and booleans as long long, single, double and date as double, plus Currency and text. Each
 * To* conversion reads the stored alternative and uses the code only to tell booleans, dates and
 * singles apart when making text. Every refused conversion goes through CannotConvert, which
 * raises EVariantError. VarAsType builds a value of a target code from those conversions. Text is
 * parsed with from_chars and strcasecmp, so the process locale has no effect.
 */
#include "platform/classlib/variant.h"

#include <strings.h>
#include <charconv>
#include <climits>
#include <cmath>

namespace {

// Whole-text number parsing, independent of the process locale (the window
// toolkit sets it from the environment, which may use a decimal comma).
bool ParseDouble(const std::string& text, double& out) {
  const char* first = text.data();
  const char* last = first + text.size();
  // from_chars refuses a leading '+', so it is skipped here; "+" alone leaves an empty range,
  // which the last test rejects.
  if (first != last && *first == '+') ++first;
  auto [end, error] = std::from_chars(first, last, out);
  // The whole text must be used: "1.5" gives 1.5, "1,5" stops at the comma and fails, and ""
  // fails.
  return error == std::errc() && end == last && first != last;
}

bool ParseBoolText(const std::string& text, bool& out) {
  // The comparison ignores case, so "TRUE" and "False" match; the comma expression sets out, then
  // returns true.
  if (strcasecmp(text.c_str(), "true") == 0) return out = true, true;
  if (strcasecmp(text.c_str(), "false") == 0) return out = false, true;
  return false;
}

}  // namespace

Variant Variant::Null() {
  Variant v;
  v.type_ = varNull;
  return v;
}

Variant Variant::FromDate(TDateTime value) {
  Variant v(value);
  v.type_ = varDate;
  return v;
}

// A varBoolean made here holds 0 and reads as false; codes that fall to default keep no
// alternative, so converting them later raises EVariantError.
Variant Variant::OfType(int typeCode) {
  Variant v;
  switch (typeCode) {
    case varSmallint:
    case varInteger:
    case varBoolean:
    case varByte:
      v.value_ = 0LL;
      break;
    case varSingle:
    case varDouble:
    case varDate:
      v.value_ = 0.0;
      break;
    case varCurrency:
      v.value_ = Currency();
      break;
    case varOleStr:
    case varString:
      v.value_ = AnsiString();
      break;
    default:
      break;
  }
  v.type_ = typeCode;
  return v;
}

// Being [[noreturn]], it lets the To* methods end on this call without a return statement.
void Variant::CannotConvert(int toType) const {
  throw EVariantError("Could not convert variant of type (" + VarTypeName(type_) + ") into type (" +
                      VarTypeName(toType) + ")");
}

int Variant::ToInt() const {
  // Empty, Null and payload-less codes all hold no alternative; only Empty is picked out by its
  // code, and the others fall through to CannotConvert.
  if (type_ == varEmpty) return 0;
  // Covers integer, smallint, byte and boolean payloads; a stored true is -1.
  if (const long long* i = std::get_if<long long>(&value_)) return static_cast<int>(*i);
  double d = 0;
  if (const Currency* c = std::get_if<Currency>(&value_)) {
    d = c->ToDouble();
  } else if (const AnsiString* s = std::get_if<AnsiString>(&value_)) {
    bool b = false;
    // Two different fallbacks tell a parsed value from a rejected text.
    if (const int parsed = StrToIntDef(*s, 0); parsed == StrToIntDef(*s, 1)) return parsed;
    if (ParseBoolText(*s, b)) return b ? -1 : 0;
    if (!ParseDouble(*s, d)) CannotConvert(varInteger);
  } else if (const double* f = std::get_if<double>(&value_)) {
    d = *f;
  } else {
    CannotConvert(varInteger);
  }
  // In the default rounding mode, 2.5 gives 2 and 3.5 gives 4.
  const double rounded = std::nearbyint(d);
  // Written as a negated range test so that NaN, which fails both comparisons, is refused as well.
  if (!(rounded >= INT_MIN && rounded <= INT_MAX)) CannotConvert(varInteger);
  return static_cast<int>(rounded);
}

double Variant::ToDouble() const {
  if (type_ == varEmpty) return 0.0;
  if (const long long* i = std::get_if<long long>(&value_)) return static_cast<double>(*i);
  if (const double* f = std::get_if<double>(&value_)) return *f;
  if (const Currency* c = std::get_if<Currency>(&value_)) return c->ToDouble();
  if (const AnsiString* s = std::get_if<AnsiString>(&value_)) {
    double d = 0;
    bool b = false;
    if (ParseDouble(*s, d)) return d;
    // Only reached when the text is not a number, so "True" gives -1.0 and "false" gives 0.0.
    if (ParseBoolText(*s, b)) return b ? -1.0 : 0.0;
  }
  CannotConvert(varDouble);
}

bool Variant::ToBool() const {
  if (type_ == varEmpty) return false;
  if (const long long* i = std::get_if<long long>(&value_)) return *i != 0;
  if (const double* f = std::get_if<double>(&value_)) return *f != 0.0;
  // Tests the raw stored amount rather than a converted double.
  if (const Currency* c = std::get_if<Currency>(&value_)) return c->Val != 0;
  if (const AnsiString* s = std::get_if<AnsiString>(&value_)) {
    double d = 0;
    bool b = false;
    // "True" and "False" come first; a numeric text is true when it is not zero, so "0.0" gives
    // false.
    if (ParseBoolText(*s, b)) return b;
    if (ParseDouble(*s, d)) return d != 0.0;
  }
  CannotConvert(varBoolean);
}

AnsiString Variant::ToString() const {
  if (type_ == varEmpty) return AnsiString();
  if (const AnsiString* s = std::get_if<AnsiString>(&value_)) return *s;
  if (const Currency* c = std::get_if<Currency>(&value_)) return c->ToString();
  if (const long long* i = std::get_if<long long>(&value_)) {
    // Booleans are stored as -1 or 0, so the code alone decides whether the text reads True/False
    // or is a number.
    if (type_ == varBoolean) return *i ? "True" : "False";
    return IntToStr(*i);
  }
  if (const double* f = std::get_if<double>(&value_)) {
    if (type_ == varDate) {
      // A date alone when there is no time of day, as the class library shows it.
      return FormatDateTime(*f == std::floor(*f) ? "yyyy/mm/dd" : "yyyy/mm/dd hh:nn:ss", *f);
    }
    char buffer[32];
    // Shortest text that reads back to the same value.
    auto [end, error] = type_ == varSingle ? std::to_chars(buffer, buffer + sizeof buffer, static_cast<float>(*f))
                                           : std::to_chars(buffer, buffer + sizeof buffer, *f);
    // If to_chars fails, control reaches CannotConvert below.
    if (error == std::errc()) return AnsiString(buffer, static_cast<std::size_t>(end - buffer));
  }
  CannotConvert(varString);
}

Currency Variant::ToCurrency() const {
  if (const Currency* c = std::get_if<Currency>(&value_)) return *c;
  // An integer becomes the raw value times 10000, so 3 is stored as 30000.
  if (const long long* i = std::get_if<long long>(&value_)) return Currency::FromVal(*i * 10000);
  try {
    return Currency(ToDouble());
  } catch (const EVariantError&) {
    CannotConvert(varCurrency);
  } catch (const EConvertError&) {
    CannotConvert(varCurrency);
  }
}

int VarType(const Variant& value) { return value.VarType(); }
bool VarIsNull(const Variant& value) { return value.IsNull(); }
bool VarIsEmpty(const Variant& value) { return value.IsEmpty(); }

// Null gives "" here, where ToString would throw; Empty gives "" through ToString.
AnsiString VarToStr(const Variant& value) { return value.IsNull() ? AnsiString() : value.ToString(); }

Variant VarAsType(const Variant& value, int typeCode) {
  // A value already of the target code comes back unchanged, so converting Null to varNull does
  // not throw.
  if (value.VarType() == typeCode) return value;
  switch (typeCode) {
    case varEmpty:
      return Variant();
    case varNull:
      return Variant::Null();
    case varSmallint:
    case varByte: {
      const int i = value.ToInt();
      // 300 or -1 fail for varByte; 40000 fails for varSmallint.
      const bool fits = typeCode == varByte ? (i >= 0 && i <= 255) : (i >= SHRT_MIN && i <= SHRT_MAX);
      if (!fits) {
        throw EVariantError("Could not convert variant of type (" + VarTypeName(value.VarType()) + ") into type (" +
                            VarTypeName(typeCode) + ")");
      }
      return typeCode == varByte ? Variant(static_cast<BYTE>(i)) : Variant(static_cast<short>(i));
    }
    case varInteger:
      return Variant(value.ToInt());
    case varSingle:
      return Variant(static_cast<float>(value.ToDouble()));
    case varDouble:
      return Variant(value.ToDouble());
    case varCurrency:
      return Variant(value.ToCurrency());
    case varDate:
      return Variant::FromDate(value.ToDate());
    case varBoolean:
      return Variant(value.ToBool());
    case varOleStr: {
      // Every text constructor yields varString, so OfType sets the code and the friend access
      // replaces its empty payload with the converted text.
      Variant text = Variant::OfType(varOleStr);
      text.value_ = value.ToString();
      return text;
    }
    case varString:
      return Variant(value.ToString());
    // varDispatch, varVariant and unknown codes cannot be targets.
    default:
      throw EVariantError("Could not convert variant of type (" + VarTypeName(value.VarType()) + ") into type (" +
                          VarTypeName(typeCode) + ")");
  }
}

AnsiString VarTypeName(int typeCode) {
  switch (typeCode) {
    case varEmpty:
      return "Empty";
    case varNull:
      return "Null";
    case varSmallint:
      return "Smallint";
    case varInteger:
      return "Integer";
    case varSingle:
      return "Single";
    case varDouble:
      return "Double";
    case varCurrency:
      return "Currency";
    case varDate:
      return "Date";
    case varOleStr:
      return "OleStr";
    case varDispatch:
      return "Dispatch";
    case varBoolean:
      return "Boolean";
    case varVariant:
      return "Variant";
    case varByte:
      return "Byte";
    case varString:
      return "String";
    // Any code not listed, varEmpty through varString, is named "Unknown" in error messages.
    default:
      return "Unknown";
  }
}
