// Opening the line: registration, version negotiation, capability and
// media-mode checks, the open loop and the start of the message threads.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "component/mkTAPI.h"
#include "platform/os/kernel.h"
#include "platform/ui/ui.h"

namespace {

// Shows a DWORD as a signed 32-bit number, so the negative LINEERR_ results logged here read as
// negative values rather than as large unsigned ones.
AnsiString Signed(DWORD value) { return IntToStr(static_cast<std::int32_t>(value)); }

// The high word is the major version and the low word the minor: 0x00020000 gives "2.0" and
// 0x00010003 gives "1.3".
AnsiString VersionText(DWORD version) {
  char text[32];
  std::snprintf(text, sizeof text, "%lu.%lu", static_cast<unsigned long>(version >> 16),
                static_cast<unsigned long>(version & 0xFFFF));
  return text;
}

// Asks lineInitializeEx to signal an event handle rather than call back. dwTotalSize tells it the
// structure's size, and the hEvent it writes back is what a message thread later waits on.
LINEINITIALIZEEXPARAMS EventModeParams() {
  LINEINITIALIZEEXPARAMS params{};
  params.dwTotalSize = sizeof params;
  params.dwOptions = LINEINITIALIZEEXOPTION_USEEVENT;
  return params;
}

// Pairs one media-mode bit with the text thrown when that mode is requested but the device's
// capabilities lack it. OpenDevice checks the entries in table order, so the first missing mode is
// the one reported.
struct MediaCheck {
  DWORD bit;
  const char* text;
};
constexpr MediaCheck kMediaChecks[] = {
    {LINEMEDIAMODE_AUTOMATEDVOICE, "TAPI Device does NOT support: AUTOMATEDVOICE MODE"},
    {LINEMEDIAMODE_INTERACTIVEVOICE, "TAPI Device does NOT support: INTERACTIVEVOICE MODE"},
    {LINEMEDIAMODE_DATAMODEM, "TAPI Device does NOT support: DATAMODEM MODE"},
    {LINEMEDIAMODE_UNKNOWN, "TAPI Device does NOT support: UNKNOWN MODE"},
};

// The address states worth hearing about: the status-message request needs
// LINEADDRESSSTATE_ flags, and these are the ones a single-address modem
// reports as its calls come and go.
constexpr DWORD kAddressStates =
    LINEADDRESSSTATE_OTHER | LINEADDRESSSTATE_INUSEZERO | LINEADDRESSSTATE_INUSEONE | LINEADDRESSSTATE_NUMCALLS;

}  // namespace

// Starts a registration and leaves its handle in hLineApp, or throws EAbort with hLineApp zeroed.
// FAPIVersion goes in as 2.0, the highest version asked for, and comes back as what the library
// offers. Only the first open refreshes the version text, so the open loop's later registrations
// keep the text set by negotiation.
void TmkTAPI::InitializeRegistration(HLINEAPP& hLineApp, LINEINITIALIZEEXPARAMS& params, bool bRefreshVersionText) {
  params = EventModeParams();
  FAPIVersion = 0x00020000;
  const LONG result = lineInitializeExA(&hLineApp, 0, nullptr, nullptr, &FTAPIDevicesDetected, &FAPIVersion, &params);
  if (bRefreshVersionText) FTAPIVersionString = VersionText(FAPIVersion);
  LogDebug("In [TmkTAPI::OpenDevice] lineInitializeEx returned: " + Signed(result) +
           " using TAPI version: " + FTAPIVersionString + " TAPI device count: " + IntToStr(FTAPIDevicesDetected));
  // A registration that cannot be used is ended, not merely forgotten.
  auto drop = [&] {
    if (hLineApp != 0) lineShutdown(hLineApp);
    hLineApp = 0;
  };
  // This is checked before the result. A call that succeeded but offers less than 2.0 still holds
  // a registration, which drop ends before the throw.
  if (FAPIVersion < 0x00020000) {
    if (result >= 0) drop();
    hLineApp = 0;
    throw EAbort(
        "Invalid TAPI version, your modem MUST support TAPI version 2.0 or higher to use TAPI. Your "
        "current TAPI version is: " +
        FTAPIVersionString + " (" + IntToStr(FAPIVersion) + ")");
  }
  if (result < 0) {
    hLineApp = 0;
    throw EAbort("lineInitializeEx Failed.");
  }
}

// Negotiates a version between 1.3 and 0x0FFF0FFF for FOpenDeviceID and writes it and its text
// even when the call fails. On failure the registration is ended and the device id is set to
// 0xFFFFFFFF before EAbort is thrown.
void TmkTAPI::NegotiateRegistration(HLINEAPP& hLineApp, LINEEXTENSIONID& extension) {
  const LONG result =
      lineNegotiateAPIVersion(hLineApp, FOpenDeviceID, 0x00010003, 0x0FFF0FFF, &FAPIVersion, &extension);
  FTAPIVersionString = VersionText(FAPIVersion);
  LogDebug("In [TmkTAPI::OpenDevice] lineNegotiateAPIVersion returned: " + Signed(result) +
           " using TAPI version: " + FTAPIVersionString + " TAPI device id: " + Signed(FOpenDeviceID));
  if (result < 0) {
    FOpenDeviceID = 0xFFFFFFFF;
    lineShutdown(hLineApp);
    hLineApp = 0;
    throw EAbort("lineNegotiateAPIVersion failed");
  }
}

// The stop event is manual-reset and starts unsignalled. Every field the thread reads is set
// before Resume. Only a thread started with bDispatch hands messages to DispatchCallEvent.
void TmkTAPI::StartMessageThread(TOwnedHolder<mkTAPIThread>& holder, HANDLE& stopEvent, HLINEAPP hLineApp,
                                 HANDLE hTapiEvent, bool bDispatch) {
  stopEvent = CreateEvent(nullptr, TRUE, FALSE, nullptr);
  holder.reset(new mkTAPIThread(true));
  holder->FLineApp = hLineApp;
  holder->FTapiEvent = hTapiEvent;
  if (bDispatch) holder->FOnDispatch = TLineMessageDispatch(this, &TmkTAPI::DispatchCallEvent);
  holder->FStopEvent = stopEvent;
  holder->Resume();
}

// Runs the stages in order and never lets an exception out. Any failure sets FOpenDeviceID to
// 0xFFFFFFFF and logs the message; unless bSilent, it also reports it with iSection naming the
// stage reached. Returns true once status messages are set, and writes dwTAPIDeviceID_m only when
// the user picked a device.
bool TmkTAPI::OpenDevice(unsigned long& dwTAPIDeviceID_m, bool bPromptForDevice, bool bSilent) {
  // What an earlier open (or a failed one) holds would be overwritten, and
  // its threads would be deleted without anyone asking them to stop.
  if (FLineApp1 || FLineApp2 || FLine1 || FLine2 || FStopEvent1 || FStopEvent2) CloseDevice();

  LogDebug("START of [TmkTAPI::OpenDevice]");
  bool bResult = false;
  int iSection = 0;
  FOpenDeviceID = static_cast<DWORD>(dwTAPIDeviceID_m);
  LogDebug("In [TmkTAPI::OpenDevice] using dwTAPIDeviceID_m: " + Signed(FOpenDeviceID));
  LINEINITIALIZEEXPARAMS init1 = EventModeParams();
  LINEINITIALIZEEXPARAMS init2 = EventModeParams();
  try {
    InitializeRegistration(FLineApp1, init1, true);

    iSection = 1;
    if (FTAPIDevicesDetected == 0) {
      lineShutdown(FLineApp1);
      FLineApp1 = 0;
      throw EAbort("No TAPI devices detected");
    }

    iSection = 2;
    // With a single device, the id passed in is kept without asking.
    if (bPromptForDevice && FTAPIDevicesDetected > 1) {
      LogDebug("In [TmkTAPI::OpenDevice] before prompting for TAPI device.");
      FOpenDeviceID = static_cast<DWORD>(GetTAPIDevice(FTAPIDevicesDetected));
      dwTAPIDeviceID_m = FOpenDeviceID;
      LogDebug("In [TmkTAPI::OpenDevice] after prompting for TAPI device, selected: " + Signed(FOpenDeviceID));
    }
    NegotiateRegistration(FLineApp1, FExtensionID1);

    unsigned long app = FLineApp1;
    unsigned long version = FAPIVersion;
    int device = static_cast<int>(FOpenDeviceID);
    LINEDEVCAPS* caps = Get_The_LineDevCaps(app, version, device);
    // The previous block is released even when the new read fails, so a failed read leaves
    // FLineDevCaps null rather than stale.
    std::free(FLineDevCaps);
    FLineDevCaps = caps;
    if (!FLineDevCaps) throw EAbort("The capabilities of TAPI device " + Signed(FOpenDeviceID) + " could not be read");
    // For example, asking for INTERACTIVEVOICE and DATAMODEM on a device whose capabilities list
    // only DATAMODEM throws the INTERACTIVEVOICE text.
    for (const MediaCheck& check : kMediaChecks)
      if ((static_cast<DWORD>(FMediaModes) & check.bit) && !(FLineDevCaps->dwMediaModes & check.bit))
        throw EAbort(check.text);

    iSection = 3;
    LogDebug("In [TmkTAPI::OpenDevice] before infamous lineOpen loop.");
    // On return FLineApp1 and FLine1 are open. If the data-modem retry was taken, FLineApp2 and
    // FLine2 are open too, and init2 holds the second registration's event.
    RunOpenLoop(init1, init2);
    LogDebug("In [TmkTAPI::OpenDevice] after lineOpen loop.");
    StartMessageThread(FMsgThread1, FStopEvent1, FLineApp1, init1.hEvent, true);
    LogDebug("In [TmkTAPI::OpenDevice] created TAPI msg thread #1.");

    iSection = 4;
    // Asks for every line state the device's capabilities list, plus the address states in
    // kAddressStates.
    const LONG status = lineSetStatusMessages(FLine1, FLineDevCaps->dwLineStates, kAddressStates);
    LogDebug("In [TmkTAPI::OpenDevice] lineSetStatusMessages returned: " + Signed(status));
    if (status < 0 || FLineApp1 == 0) {
      // Thread 1 waits on this registration's event: it goes first.
      StopMessageThread(FMsgThread1, FStopEvent1);
      if (FLineApp1 != 0) lineShutdown(FLineApp1);
      FLineApp1 = 0;
      throw EAbort("lineSetStatusMessages failed");
    }

    // Thread 2 exists only when the open loop used a second registration, and it does not dispatch
    // calls.
    bResult = true;
    if (FLineApp2 != 0) {
      LogDebug("In [TmkTAPI::OpenDevice] created TAPI msg thread #2.");
      StartMessageThread(FMsgThread2, FStopEvent2, FLineApp2, init2.hEvent, false);
    }
    iSection = 5;
    LogDebug("Bottom of [TmkTAPI::OpenDevice] function.");
  } catch (const EAbort& e) {
    LogDebug("ERROR in [TmkTAPI::OpenDevice] msg: " + e.Message);
    FOpenDeviceID = 0xFFFFFFFF;
    if (!bSilent && OnTapiError.Assigned()) OnTapiError(e.Message, iSection, 1);
  } catch (const Exception& e) {
    LogDebug("ERROR in [TmkTAPI::OpenDevice] msg: " + e.Message);
    FOpenDeviceID = 0xFFFFFFFF;
    if (!bSilent) {
      if (OnTapiError.Assigned())
        OnTapiError(e.Message, iSection, 1);
      else
        MessageBox(0, ("Internal Error in [TmkTAPI::OpenDevice] msg: " + e.Message).c_str(), "ERROR", MB_OK);
    }
  } catch (...) {
    LogDebug("UNKNOWN ERROR in [TmkTAPI::OpenDevice]");
    FOpenDeviceID = 0xFFFFFFFF;
    if (!bSilent) {
      if (OnTapiError.Assigned())
        OnTapiError("UNKNOWN ERROR", iSection, 1);
      else
        MessageBox(0, "UNKNOWN Internal Error in [TmkTAPI::OpenDevice]", "ERROR", MB_OK);
    }
  }
  LogDebug(AnsiString("END of [TmkTAPI::OpenDevice] returning: ") + (bResult ? "1" : "0"));
  return bResult;
}
