// The open loop: a modem that refuses to open as owner for voice is opened
// twice, as owner for data-modem calls on a second registration and then
// as monitor for the media modes asked for on the first.
#include <cstdint>

#include "component/mkTAPI.h"

namespace {

AnsiString Signed(DWORD value) { return IntToStr(static_cast<std::int32_t>(value)); }

// Maps a lineOpen result to the name put in the error text, and to whether the failure may be
// retried as a data-modem open. A code not in kOpenFailures leaves the name empty and allows no
// retry.
struct OpenFailure {
  LONG code;
  const char* name;
  bool retryable;
};
constexpr OpenFailure kOpenFailures[] = {
    {LINEERR_ALLOCATED, "LINEERR_ALLOCATED", false},
    {LINEERR_BADDEVICEID, "LINEERR_BADDEVICEID", false},
    {LINEERR_INCOMPATIBLEAPIVERSION, "LINEERR_INCOMPATIBLEAPIVERSION", false},
    {LINEERR_INCOMPATIBLEEXTVERSION, "LINEERR_INCOMPATIBLEEXTVERSION", false},
    {LINEERR_INVALAPPHANDLE, "LINEERR_INVALAPPHANDLE", false},
    {LINEERR_INVALMEDIAMODE, "LINEERR_INVALMEDIAMODE", true},
    {LINEERR_INVALPOINTER, "LINEERR_INVALPOINTER", false},
    {LINEERR_INVALPRIVSELECT, "LINEERR_INVALPRIVSELECT", true},
    {LINEERR_LINEMAPPERFAILED, "LINEERR_LINEMAPPERFAILED", false},
    {LINEERR_NODEVICE, "LINEERR_NODEVICE", false},
    {LINEERR_NODRIVER, "LINEERR_NODRIVER", false},
    {LINEERR_NOMEM, "LINEERR_NOMEM", false},
    {LINEERR_OPERATIONFAILED, "LINEERR_OPERATIONFAILED", true},
    {LINEERR_OPERATIONUNAVAIL, "LINEERR_OPERATIONUNAVAIL", true},
    {LINEERR_RESOURCEUNAVAIL, "LINEERR_RESOURCEUNAVAIL", false},
    {LINEERR_STRUCTURETOOSMALL, "LINEERR_STRUCTURETOOSMALL", false},
    {LINEERR_UNINITIALIZED, "LINEERR_UNINITIALIZED", false},
    {LINEERR_REINIT, "LINEERR_REINIT", false},
};

}  // namespace

// A small state machine on iMediaRetries. At 0 it opens FLine1 with the requested modes and
// privileges. A retryable failure moves it to 1, which ends FLineApp1, starts a second
// registration and opens FLine2 as owner for DATAMODEM. Success there moves it to 2, which
// restores the requested modes, switches to monitor privilege, registers FLineApp1 anew and opens
// FLine1. It returns once FLine1 is open, and after a retry FPrivileges stays at monitor.
void TmkTAPI::RunOpenLoop(LINEINITIALIZEEXPARAMS& init1, LINEINITIALIZEEXPARAMS& init2) {
  int iMediaRetries = 0;
  const int savedMediaModes = FMediaModes;
  int iteration = 0;
  for (;;) {
    ++iteration;
    LogDebug("In [TmkTAPI::OpenDevice] top of infamous lineOpen loop iteration #: " + IntToStr(iteration) +
             " iMediaRetries: " + IntToStr(iMediaRetries));
    // Only the table lookup sets this, so a throw from registration or negotiation never leads to
    // a retry.
    bool bRetryAllowed = false;
    try {
      LONG result = 0;
      if (iMediaRetries == 1) {
        if (FLineApp1 != 0) lineShutdown(FLineApp1);
        FLineApp1 = 0;
        InitializeRegistration(FLineApp2, init2, false);
        NegotiateRegistration(FLineApp2, FExtensionID2);
        result = lineOpenA(FLineApp2, FOpenDeviceID, &FLine2, FAPIVersion, 0, 0, static_cast<DWORD>(FPrivileges),
                           static_cast<DWORD>(FMediaModes), nullptr);
      } else {
        if (FLineApp1 == 0) {
          InitializeRegistration(FLineApp1, init1, false);
          NegotiateRegistration(FLineApp1, FExtensionID1);
        }
        result = lineOpenA(FLineApp1, FOpenDeviceID, &FLine1, FAPIVersion, 0, 0, static_cast<DWORD>(FPrivileges),
                           static_cast<DWORD>(FMediaModes), nullptr);
      }
      LogDebug("In [TmkTAPI::OpenDevice] lineOpen returned: " + Signed(result) +
               " using TAPI version: " + FTAPIVersionString + " TAPI device id: " + Signed(FOpenDeviceID) +
               " Privileges: " + IntToStr(FPrivileges) + " Media Modes: " + IntToStr(FMediaModes));
      const HLINEAPP used = iMediaRetries == 1 ? FLineApp2 : FLineApp1;
      if (result < 0 || used == 0) {
        AnsiString name;
        for (const OpenFailure& f : kOpenFailures) {
          if (f.code != result) continue;
          name = f.name;
          if (f.code == LINEERR_INCOMPATIBLEAPIVERSION)
            name = name + " [Your current TAPI version is: " + FTAPIVersionString + " (" + IntToStr(FAPIVersion) + ")]";
          bRetryAllowed = f.retryable;
        }
        throw EAbort("lineOpen failed with iMediaRetries: " + IntToStr(iMediaRetries) + " with code: " + name);
      }
      // Reached at 1 after FLine2 opens; at 2 FLine1 is set, so the loop returns.
      if (iMediaRetries > 0 && FLine1 == 0) {
        // The data-modem owner line is open; now the monitor line for what
        // was asked for.
        FMediaModes = savedMediaModes;
        FPrivileges = LINECALLPRIVILEGE_MONITOR;
        ++iMediaRetries;
        continue;
      }
      return;
    } catch (const Exception& e) {
      LogDebug("In [TmkTAPI::OpenDevice] in lineOpen loop caught exception: " + e.Message);
      // A retry needs three things: a retryable code on the first attempt, a request that did not
      // already include DATAMODEM (else it would repeat the same open), and a device that lists
      // DATAMODEM. FLineDevCaps is not null here because OpenDevice checks it before calling.
      if (bRetryAllowed && iMediaRetries == 0 && !(FMediaModes & LINEMEDIAMODE_DATAMODEM) &&
          (FLineDevCaps->dwMediaModes & LINEMEDIAMODE_DATAMODEM)) {
        FMediaModes = LINEMEDIAMODE_DATAMODEM;
        FPrivileges = LINECALLPRIVILEGE_OWNER;
        ++iMediaRetries;
        continue;
      }
      // Every other failure ends both registrations and rethrows the message as EAbort, which
      // OpenDevice reports as section 3.
      FOpenDeviceID = 0xFFFFFFFF;
      if (FLineApp1 != 0) lineShutdown(FLineApp1);
      FLineApp1 = 0;
      if (FLineApp2 != 0) lineShutdown(FLineApp2);
      FLineApp2 = 0;
      throw EAbort(e.Message);
    }
  }
}
