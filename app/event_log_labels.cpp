// The log's vocabulary. The descriptions are written for someone reading the
// log during a test session, not for someone programming the line API.
#include "app/event_log_lines.h"

#include <array>

#include "telephony/tapi_constants.h"

namespace {

// Each entry pairs a message ID with its constant's name, which is both the bracketed label in a
// log line and the label an `event` wait matches. FindLogLabel scans in order and returns the
// first equal value, so a value listed twice would only ever show its first entry. The array's
// size must equal the number of entries: more initializers fail to compile, and fewer would leave
// default elements that FindLogLabel could still return for their value.
const std::array<LogLabel, 32> messages{{
    {LINE_ADDRESSSTATE, "LINE_ADDRESSSTATE",
     "The status of an address on the open line changed. Param1 names the address, Param2 what changed about it."},
    {LINE_CALLINFO, "LINE_CALLINFO", "Some information about a call changed; Param1 says which item."},
    {LINE_CALLSTATE, "LINE_CALLSTATE", "A call moved to a new state; Param1 is the state, Param2 the detail of it."},
    {LINE_CLOSE, "LINE_CLOSE",
     "The line was closed from the service's side, for example because the device was removed. Nothing more "
     "arrives from this line until it is opened again."},
    {LINE_DEVSPECIFIC, "LINE_DEVSPECIFIC",
     "The device reported something of its own that the line API has no name for. Param1 and Param2 mean "
     "whatever the device's maker says."},
    {LINE_DEVSPECIFICFEATURE, "LINE_DEVSPECIFICFEATURE",
     "A device-specific feature request finished or reported progress; the values are the device maker's."},
    {LINE_GATHERDIGITS, "LINE_GATHERDIGITS",
     "Collecting digits the far end pressed has ended. Param1 says why it ended."},
    {LINE_GENERATE, "LINE_GENERATE",
     "Sending tones or digits into the call has ended, either finished or cut short. Param1 says which."},
    {LINE_LINEDEVSTATE, "LINE_LINEDEVSTATE", "The state of the line device itself changed; Param1 says how."},
    {LINE_MONITORDIGITS, "LINE_MONITORDIGITS",
     "A digit was heard on a call being watched for digits. Param1 is the digit, Param2 how it was sent."},
    {LINE_MONITORMEDIA, "LINE_MONITORMEDIA",
     "The kind of media on a call (voice, fax, data) was detected or changed. Param1 is the new media mode."},
    {LINE_MONITORTONE, "LINE_MONITORTONE",
     "A tone that was being listened for was heard on the call. Param1 identifies the tone."},
    {LINE_REPLY, "LINE_REPLY",
     "A request made earlier has finished. Param1 is the request's number, Param2 its outcome: 0 for success, "
     "a negative error code otherwise."},
    {LINE_REQUEST, "LINE_REQUEST",
     "Another program asked for a call to be placed or dropped on its behalf, and this program may serve it."},
    {PHONE_BUTTON, "PHONE_BUTTON", "A button on a phone device was pressed or released."},
    {PHONE_CLOSE, "PHONE_CLOSE", "A phone device was closed from the service's side."},
    {PHONE_DEVSPECIFIC, "PHONE_DEVSPECIFIC", "A phone device reported something of its own."},
    {PHONE_REPLY, "PHONE_REPLY", "A request made to a phone device has finished; Param2 is its outcome."},
    {PHONE_STATE, "PHONE_STATE", "The state of a phone device changed."},
    {LINE_CREATE, "LINE_CREATE", "A new line device appeared while the program runs. Param1 is its device number."},
    {PHONE_CREATE, "PHONE_CREATE", "A new phone device appeared while the program runs."},
    {LINE_AGENTSPECIFIC, "LINE_AGENTSPECIFIC", "A call-centre agent feature reported something specific to its maker."},
    {LINE_AGENTSTATUS, "LINE_AGENTSTATUS", "The status of a call-centre agent on this line changed."},
    {LINE_APPNEWCALL, "LINE_APPNEWCALL",
     "A new call was handed to this program, for example one that arrived or was picked up. Param2 is the new "
     "call's handle."},
    {LINE_PROXYREQUEST, "LINE_PROXYREQUEST",
     "A request was passed to this program to carry out on another program's behalf."},
    {LINE_REMOVE, "LINE_REMOVE",
     "A line device was removed from the system. Param1 is its device number; it cannot be used any more."},
    {PHONE_REMOVE, "PHONE_REMOVE", "A phone device was removed from the system."},
    // The log keeps a placeholder for these five; the description is for the reader.
    {LINE_AGENTSESSIONSTATUS, "LINE_AGENTSESSIONSTATUS", "The status of a call-centre agent's session changed.",
     "The LINE_AGENTSESSIONSTATUS message ???."},
    {LINE_QUEUESTATUS, "LINE_QUEUESTATUS", "The status of a call-centre queue changed.",
     "The LINE_QUEUESTATUS message ???."},
    {LINE_AGENTSTATUSEX, "LINE_AGENTSTATUSEX", "The status of a call-centre agent changed (extended report).",
     "The LINE_AGENTSTATUSEX message ???."},
    {LINE_GROUPSTATUS, "LINE_GROUPSTATUS", "The status of a call-centre agent group changed.",
     "The LINE_GROUPSTATUS message ???."},
    {LINE_PROXYSTATUS, "LINE_PROXYSTATUS", "A program that serves requests for others started or stopped doing so.",
     "The LINE_PROXYSTATUS message ???."},
}};

// Used by CallInfo to name Param1 of a call-info message. A value not listed here makes the whole
// line an unlabelled ID line rather than a labelled one. The caller-ID entry is the one item whose
// line adds the flags field.
const std::array<LogLabel, 28> callInfoStates{{
    {LINECALLINFOSTATE_OTHER, "LINECALLINFOSTATE_OTHER", "Call information changed in a way no other item covers."},
    {LINECALLINFOSTATE_DEVSPECIFIC, "LINECALLINFOSTATE_DEVSPECIFIC",
     "The device's own part of the call information changed."},
    {LINECALLINFOSTATE_BEARERMODE, "LINECALLINFOSTATE_BEARERMODE",
     "The call's bearer mode (voice, speech, data and so on) changed."},
    {LINECALLINFOSTATE_RATE, "LINECALLINFOSTATE_RATE", "The call's data rate changed."},
    {LINECALLINFOSTATE_MEDIAMODE, "LINECALLINFOSTATE_MEDIAMODE",
     "The kind of media on the call (voice, fax, data) changed."},
    {LINECALLINFOSTATE_APPSPECIFIC, "LINECALLINFOSTATE_APPSPECIFIC",
     "The value a program attached to the call changed."},
    {LINECALLINFOSTATE_CALLID, "LINECALLINFOSTATE_CALLID",
     "The call's identifier changed, which usually brings caller details with it."},
    {LINECALLINFOSTATE_RELATEDCALLID, "LINECALLINFOSTATE_RELATEDCALLID",
     "The call this one is related to (in a conference or transfer) changed."},
    {LINECALLINFOSTATE_ORIGIN, "LINECALLINFOSTATE_ORIGIN",
     "Where the call came from (inside, outside, unknown) became known or changed."},
    {LINECALLINFOSTATE_REASON, "LINECALLINFOSTATE_REASON",
     "The reason the call exists (dialled directly, forwarded, picked up and so on) became known or changed."},
    {LINECALLINFOSTATE_COMPLETIONID, "LINECALLINFOSTATE_COMPLETIONID",
     "The call-completion request this call belongs to changed."},
    {LINECALLINFOSTATE_NUMOWNERINCR, "LINECALLINFOSTATE_NUMOWNERINCR", "Another program became an owner of the call."},
    {LINECALLINFOSTATE_NUMOWNERDECR, "LINECALLINFOSTATE_NUMOWNERDECR", "A program stopped owning the call."},
    {LINECALLINFOSTATE_NUMMONITORS, "LINECALLINFOSTATE_NUMMONITORS",
     "The number of programs watching the call changed."},
    {LINECALLINFOSTATE_TRUNK, "LINECALLINFOSTATE_TRUNK", "The trunk the call runs over changed."},
    {LINECALLINFOSTATE_CALLERID, "LINECALLINFOSTATE_CALLERID",
     "The caller's name or number arrived or changed. The flags say what the caller ID holds."},
    {LINECALLINFOSTATE_CALLEDID, "LINECALLINFOSTATE_CALLEDID", "The called party's name or number changed."},
    {LINECALLINFOSTATE_CONNECTEDID, "LINECALLINFOSTATE_CONNECTEDID",
     "The name or number of the party actually connected changed."},
    {LINECALLINFOSTATE_REDIRECTIONID, "LINECALLINFOSTATE_REDIRECTIONID",
     "The party the call was redirected to changed."},
    {LINECALLINFOSTATE_REDIRECTINGID, "LINECALLINFOSTATE_REDIRECTINGID", "The party that redirected the call changed."},
    {LINECALLINFOSTATE_DISPLAY, "LINECALLINFOSTATE_DISPLAY", "The text the network sends for display changed."},
    {LINECALLINFOSTATE_USERUSERINFO, "LINECALLINFOSTATE_USERUSERINFO",
     "Information sent by the far end's user arrived."},
    {LINECALLINFOSTATE_HIGHLEVELCOMP, "LINECALLINFOSTATE_HIGHLEVELCOMP",
     "The call's high-level compatibility details changed."},
    {LINECALLINFOSTATE_LOWLEVELCOMP, "LINECALLINFOSTATE_LOWLEVELCOMP",
     "The call's low-level compatibility details changed."},
    {LINECALLINFOSTATE_CHARGINGINFO, "LINECALLINFOSTATE_CHARGINGINFO", "Charging (billing) information arrived."},
    {LINECALLINFOSTATE_TERMINAL, "LINECALLINFOSTATE_TERMINAL", "The terminals the call's media goes to changed."},
    {LINECALLINFOSTATE_DIALPARAMS, "LINECALLINFOSTATE_DIALPARAMS",
     "The dialling settings of the call (pauses, tone lengths) changed."},
    {LINECALLINFOSTATE_MONITORMODES, "LINECALLINFOSTATE_MONITORMODES",
     "What is being watched for on the call (digits, media, tones) changed."},
}};

// Used by CallState to name Param1. For offering, dial tone, busy, connected and disconnected,
// Param2 is then looked up in that state's mode table. An unlisted state gives an ID line with no
// labels.
const std::array<LogLabel, 16> callStates{{
    {LINECALLSTATE_IDLE, "LINECALLSTATE_IDLE",
     "The call is over and the line is free. The call's handle is released right after this."},
    {LINECALLSTATE_OFFERING, "LINECALLSTATE_OFFERING",
     "An incoming call is being offered; it can be answered or left to ring."},
    {LINECALLSTATE_ACCEPTED, "LINECALLSTATE_ACCEPTED", "An offered call was claimed and is alerting locally."},
    {LINECALLSTATE_DIALTONE, "LINECALLSTATE_DIALTONE", "The line is off hook and hears a dial tone."},
    {LINECALLSTATE_DIALING, "LINECALLSTATE_DIALING", "The number is being dialled."},
    {LINECALLSTATE_RINGBACK, "LINECALLSTATE_RINGBACK", "The number was dialled and the far end is ringing."},
    {LINECALLSTATE_BUSY, "LINECALLSTATE_BUSY", "The far end is busy; the call cannot go through now."},
    {LINECALLSTATE_SPECIALINFO, "LINECALLSTATE_SPECIALINFO",
     "The network answered with a special information tone, such as a number out of service."},
    {LINECALLSTATE_CONNECTED, "LINECALLSTATE_CONNECTED", "The call is connected; both ends can talk."},
    {LINECALLSTATE_PROCEEDING, "LINECALLSTATE_PROCEEDING", "Dialling is done and the network is working on the call."},
    {LINECALLSTATE_ONHOLD, "LINECALLSTATE_ONHOLD", "The call is on hold."},
    {LINECALLSTATE_CONFERENCED, "LINECALLSTATE_CONFERENCED", "The call is a member of a conference."},
    {LINECALLSTATE_ONHOLDPENDCONF, "LINECALLSTATE_ONHOLDPENDCONF",
     "The call is on hold while a conference is being set up."},
    {LINECALLSTATE_ONHOLDPENDTRANSFER, "LINECALLSTATE_ONHOLDPENDTRANSFER",
     "The call is on hold while it is being transferred."},
    {LINECALLSTATE_DISCONNECTED, "LINECALLSTATE_DISCONNECTED",
     "The far end hung up or the call failed; the mode says why. The call becomes idle next."},
    {LINECALLSTATE_UNKNOWN, "LINECALLSTATE_UNKNOWN", "The call is in a state the device cannot tell."},
}};

// Offering modes, looked up only for LINECALLSTATE_OFFERING, so a `wait` can tell an alerting
// offer from a silent one by `event LINEOFFERINGMODE_ACTIVE`.
const std::array<LogLabel, 2> offeringModes{{
    {LINEOFFERINGMODE_ACTIVE, "LINEOFFERINGMODE_ACTIVE", "The offered call is alerting at this station."},
    {LINEOFFERINGMODE_INACTIVE, "LINEOFFERINGMODE_INACTIVE",
     "The offered call is not alerting here, for example while another station takes it."},
}};

// Dial-tone modes, chosen by CallStateModeLabels for LINECALLSTATE_DIALTONE. A listed mode
// replaces the state's number in Param1 and adds its own label.
const std::array<LogLabel, 6> dialtoneModes{{
    {LINEDIALTONEMODE_NORMAL, "LINEDIALTONEMODE_NORMAL", "An ordinary dial tone."},
    {LINEDIALTONEMODE_SPECIAL, "LINEDIALTONEMODE_SPECIAL",
     "A special dial tone, often meaning a message is waiting or a feature is on."},
    {LINEDIALTONEMODE_INTERNAL, "LINEDIALTONEMODE_INTERNAL", "The dial tone of an internal exchange."},
    {LINEDIALTONEMODE_EXTERNAL, "LINEDIALTONEMODE_EXTERNAL", "The dial tone of the outside network."},
    {LINEDIALTONEMODE_UNKNOWN, "LINEDIALTONEMODE_UNKNOWN", "A dial tone of a kind the device cannot tell."},
    {LINEDIALTONEMODE_UNAVAIL, "LINEDIALTONEMODE_UNAVAIL", "The device cannot say which dial tone it hears."},
}};

// Busy modes, used only when the call state is LINECALLSTATE_BUSY; an unlisted mode falls back to
// the one-value line with the state's number.
const std::array<LogLabel, 4> busyModes{{
    {LINEBUSYMODE_STATION, "LINEBUSYMODE_STATION", "The called station itself is busy."},
    {LINEBUSYMODE_TRUNK, "LINEBUSYMODE_TRUNK", "No trunk was free to reach the called station."},
    {LINEBUSYMODE_UNKNOWN, "LINEBUSYMODE_UNKNOWN", "Busy, for a reason the device cannot tell."},
    {LINEBUSYMODE_UNAVAIL, "LINEBUSYMODE_UNAVAIL", "Busy, and the device cannot say which kind."},
}};

// Connected modes, used only for LINECALLSTATE_CONNECTED, so a script can wait on `event
// LINECONNECTEDMODE_ACTIVE` rather than on any connect.
const std::array<LogLabel, 2> connectedModes{{
    {LINECONNECTEDMODE_ACTIVE, "LINECONNECTEDMODE_ACTIVE", "The call is connected and active at this station."},
    {LINECONNECTEDMODE_INACTIVE, "LINECONNECTEDMODE_INACTIVE",
     "The call is connected but not active at this station, for example held at another one."},
}};

// Disconnect modes, used only for LINECALLSTATE_DISCONNECTED. The mode's name then stands in
// Param1 and becomes a second label, so `event LINEDISCONNECTMODE_BUSY` matches this state with
// that mode, and no other.
const std::array<LogLabel, 13> disconnectModes{{
    {LINEDISCONNECTMODE_NORMAL, "LINEDISCONNECTMODE_NORMAL", "The far end hung up normally."},
    {LINEDISCONNECTMODE_UNKNOWN, "LINEDISCONNECTMODE_UNKNOWN", "The call ended for a reason nobody reported."},
    {LINEDISCONNECTMODE_REJECT, "LINEDISCONNECTMODE_REJECT", "The far end rejected the call."},
    {LINEDISCONNECTMODE_PICKUP, "LINEDISCONNECTMODE_PICKUP", "The call was picked up at another station."},
    {LINEDISCONNECTMODE_FORWARDED, "LINEDISCONNECTMODE_FORWARDED", "The call was forwarded elsewhere."},
    {LINEDISCONNECTMODE_BUSY, "LINEDISCONNECTMODE_BUSY", "The far end was busy."},
    {LINEDISCONNECTMODE_NOANSWER, "LINEDISCONNECTMODE_NOANSWER", "Nobody answered in time."},
    {LINEDISCONNECTMODE_BADADDRESS, "LINEDISCONNECTMODE_BADADDRESS", "The number dialled is not valid."},
    {LINEDISCONNECTMODE_UNREACHABLE, "LINEDISCONNECTMODE_UNREACHABLE", "The number could not be reached."},
    {LINEDISCONNECTMODE_CONGESTION, "LINEDISCONNECTMODE_CONGESTION", "The network was too busy to carry the call."},
    {LINEDISCONNECTMODE_INCOMPATIBLE, "LINEDISCONNECTMODE_INCOMPATIBLE",
     "The far end's equipment could not take this kind of call."},
    {LINEDISCONNECTMODE_UNAVAIL, "LINEDISCONNECTMODE_UNAVAIL", "The call ended and the reason is not available."},
    {LINEDISCONNECTMODE_NODIALTONE, "LINEDISCONNECTMODE_NODIALTONE",
     "There was no dial tone, so the call could not be placed."},
}};

// Used by DeviceState to name Param1 of a device-state message; a listed state gives a two-value
// line with its label, and an unlisted one gives an ID line without labels.
const std::array<LogLabel, 20> deviceStates{{
    {LINEDEVSTATE_OTHER, "LINEDEVSTATE_OTHER", "The device changed in a way no other state covers."},
    {LINEDEVSTATE_RINGING, "LINEDEVSTATE_RINGING",
     "The line is ringing. The ring count appears in the RING line of the log."},
    {LINEDEVSTATE_CONNECTED, "LINEDEVSTATE_CONNECTED", "The line is connected to the service again."},
    {LINEDEVSTATE_DISCONNECTED, "LINEDEVSTATE_DISCONNECTED",
     "The line lost its connection to the service; calls cannot be made or received."},
    {LINEDEVSTATE_MSGWAITON, "LINEDEVSTATE_MSGWAITON", "The message-waiting indicator was switched on."},
    {LINEDEVSTATE_MSGWAITOFF, "LINEDEVSTATE_MSGWAITOFF", "The message-waiting indicator was switched off."},
    {LINEDEVSTATE_INSERVICE, "LINEDEVSTATE_INSERVICE", "The line is in service."},
    {LINEDEVSTATE_OUTOFSERVICE, "LINEDEVSTATE_OUTOFSERVICE", "The line is out of service."},
    {LINEDEVSTATE_MAINTENANCE, "LINEDEVSTATE_MAINTENANCE", "The line is under maintenance and cannot be used."},
    {LINEDEVSTATE_OPEN, "LINEDEVSTATE_OPEN", "Some program opened the line."},
    {LINEDEVSTATE_CLOSE, "LINEDEVSTATE_CLOSE", "Some program closed the line."},
    {LINEDEVSTATE_NUMCALLS, "LINEDEVSTATE_NUMCALLS", "The number of calls on the line changed."},
    {LINEDEVSTATE_NUMCOMPLETIONS, "LINEDEVSTATE_NUMCOMPLETIONS",
     "The number of pending call-completion requests changed."},
    {LINEDEVSTATE_TERMINALS, "LINEDEVSTATE_TERMINALS", "The terminals attached to the line changed."},
    {LINEDEVSTATE_ROAMMODE, "LINEDEVSTATE_ROAMMODE", "The roaming mode of a mobile line changed."},
    {LINEDEVSTATE_BATTERY, "LINEDEVSTATE_BATTERY", "The battery level of a mobile line changed."},
    {LINEDEVSTATE_SIGNAL, "LINEDEVSTATE_SIGNAL", "The signal strength of a mobile line changed."},
    {LINEDEVSTATE_DEVSPECIFIC, "LINEDEVSTATE_DEVSPECIFIC", "The device's own part of its state changed."},
    {LINEDEVSTATE_REINIT, "LINEDEVSTATE_REINIT",
     "The service asks every program to start over with it; the line must be opened again."},
    {LINEDEVSTATE_LOCK, "LINEDEVSTATE_LOCK", "The line was locked or unlocked."},
}};

}  // namespace

// The tables are exposed as read-only spans over static arrays, so the returned views stay valid
// for the whole run.
std::span<const LogLabel> MessageLabels() { return messages; }
// Feeds CallInfo's lookup of Param1.
std::span<const LogLabel> CallInfoStateLabels() { return callInfoStates; }
// Feeds CallState's lookup of Param1.
std::span<const LogLabel> CallStateLabels() { return callStates; }
// Feeds DeviceState's lookup of Param1.
std::span<const LogLabel> DeviceStateLabels() { return deviceStates; }

// Picks the table for Param2 by the call state. States without modes get an empty span, so
// FindLogLabel returns null and CallState falls back to showing the state's number alone.
std::span<const LogLabel> CallStateModeLabels(DWORD callState) {
  switch (callState) {
    case LINECALLSTATE_OFFERING:
      return offeringModes;
    case LINECALLSTATE_DIALTONE:
      return dialtoneModes;
    case LINECALLSTATE_BUSY:
      return busyModes;
    case LINECALLSTATE_CONNECTED:
      return connectedModes;
    case LINECALLSTATE_DISCONNECTED:
      return disconnectModes;
    default:
      return {};
  }
}

// A linear scan that returns the first entry with an equal value, or null when none matches or the
// table is empty. The pointer refers into the static table, so it stays valid.
const LogLabel* FindLogLabel(std::span<const LogLabel> table, DWORD value) {
  for (const LogLabel& entry : table)
    if (entry.value == value) return &entry;
  return nullptr;
}
