/*
 * Wraps TRegistry for single-value reads and writes. Each call sets the root, connects to another
 * machine when one is named, opens the key, and uses a Variant type code to pick the matching
 * typed reader or writer before closing the key. A class-library Exception thrown along the way is
 * caught and shown through ShowProblem, and the call returns the result it had so far.
 */
#include "app/registry_access.h"

#include <memory>

#include "platform/ui/ui.h"

namespace {

void ShowProblem(const char* function, const Exception& error) {
  // The box names the failing function and carries the exception's Message.
  const AnsiString text = AnsiString("Internal Error in [PACKAGE method ") + function + "()] msg: " + error.Message;
  MessageBox(0, text.c_str(), "Problem Detected", MB_OK);
}

}  // namespace

Variant ReadFromRegistry(const AnsiString& asMachineName, HKEY hRootKey, const AnsiString& asKeyPath,
                         const AnsiString& asValueName, int iTypeCode) {
  Variant result = Variant::Null();
  // An empty key path returns Null before any registry object is made.
  if (asKeyPath.IsEmpty()) return result;
  auto registry = std::make_unique<TRegistry>();
  try {
    // The root is set before connecting so a connection is made for the
    // root that was asked for.
    registry->RootKey = hRootKey;
    // A remote name is prefixed with two backslashes. A failed connect returns 0 at once, which is
    // distinct from the Null of a failed read.
    if (!asMachineName.IsEmpty() && !registry->RegistryConnect("\\\\" + asMachineName)) return Variant(0);
    // Passing false means a missing key is not created, and the result stays Null.
    if (registry->OpenKey(asKeyPath, false)) {
      if (asValueName.IsEmpty() || registry->ValueExists(asValueName)) {
        switch (iTypeCode) {
          case varSmallint:
          case varInteger:
            result = registry->ReadInteger(asValueName);
            break;
          case varSingle:
          case varDouble:
            result = registry->ReadFloat(asValueName);
            break;
          case varCurrency:
            result = registry->ReadCurrency(asValueName);
            break;
          case varDate:
            result = Variant::FromDate(registry->ReadDate(asValueName));
            break;
          case varOleStr:
          case varByte:
          case varString:
            result = registry->ReadString(asValueName);
            break;
          case varBoolean:
            result = registry->ReadBool(asValueName);
            break;
          default:
            break;
        }
      }
    }
    registry->CloseKey();
  } catch (const Exception& error) {
    // A throw skips CloseKey, but the unique_ptr still destroys the registry object on the way
    // out.
    ShowProblem("ReadFromRegistry", error);
  }
  return result;
}

bool WriteToRegistry(const AnsiString& asMachineName, HKEY hRootKey, const AnsiString& asKeyPath,
                     const AnsiString& asValueName, const Variant& value) {
  bool result = false;
  if (asKeyPath.IsEmpty() || asValueName.IsEmpty()) return result;
  auto registry = std::make_unique<TRegistry>();
  try {
    registry->RootKey = hRootKey;
    if (!asMachineName.IsEmpty() && !registry->RegistryConnect("\\\\" + asMachineName)) return false;
    // Passing true means a missing key is created. The result is set only after the writer
    // returns, so a writer that throws leaves it false.
    if (registry->OpenKey(asKeyPath, true)) {
      // The Variant's own type picks the writer, and the same codes as reading apply.
      switch (value.VarType()) {
        case varSmallint:
        case varInteger:
          registry->WriteInteger(asValueName, value.ToInt());
          result = true;
          break;
        case varSingle:
        case varDouble:
          registry->WriteFloat(asValueName, value.ToDouble());
          result = true;
          break;
        case varCurrency:
          registry->WriteCurrency(asValueName, value.ToCurrency());
          result = true;
          break;
        case varDate:
          registry->WriteDate(asValueName, value.ToDate());
          result = true;
          break;
        case varOleStr:
        case varByte:
        case varString:
          registry->WriteString(asValueName, value.ToString());
          result = true;
          break;
        case varBoolean:
          registry->WriteBool(asValueName, value.ToBool());
          result = true;
          break;
        case varVariant:
          result = true;
          break;
        default:
          break;
      }
      RegFlushKey(HKEY_LOCAL_MACHINE);
    } else if (!registry->CreateError().IsEmpty()) {
      // Only a key that was already there reaches the writers, whose
      // failures are reported; a first save would otherwise fail unseen.
      throw ERegistryException("Failed to create key '" + asKeyPath + "': " + registry->CreateError());
    }
    registry->CloseKey();
  } catch (const Exception& error) {
    ShowProblem("WriteToRegistry", error);
  }
  return result;
}
