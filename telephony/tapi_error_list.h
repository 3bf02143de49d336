// Every line result code once, in the API's numbering: X(name, n) for the
// code 0x80000000 + n, GAP(n) where the API left a number unassigned. The
// declarations, the component's name table and the simulator's name lookup
// are all expanded from here, so a code cannot have two spellings.
//
// Entries are in ascending order with no number skipped: the component's
// table is indexed by n and is built by expanding the list in order.
#pragma once

// The list runs without a break from 0x01 to 0x56, 86 entries of which two are GAP, so a new code
// must be appended as X(name, 0x57), with a backslash added to the line that is now last. A
// caller's GAP must still produce a slot, or every later code would sit one place early in the
// name table. As a worked value, LINEERR_INVALPARAM is 0x80000000 + 0x32 = 0x80000032; read as a
// 32-bit LONG that has the top bit set and is negative, which is how the line API tells a refusal
// apart from a request id.
#define TAPI_LINE_ERROR_LIST(X, GAP)      \
  X(LINEERR_ALLOCATED, 0x01)              \
  X(LINEERR_BADDEVICEID, 0x02)            \
  X(LINEERR_BEARERMODEUNAVAIL, 0x03)      \
  GAP(0x04)                               \
  X(LINEERR_CALLUNAVAIL, 0x05)            \
  X(LINEERR_COMPLETIONOVERRUN, 0x06)      \
  X(LINEERR_CONFERENCEFULL, 0x07)         \
  X(LINEERR_DIALBILLING, 0x08)            \
  X(LINEERR_DIALDIALTONE, 0x09)           \
  X(LINEERR_DIALPROMPT, 0x0A)             \
  X(LINEERR_DIALQUIET, 0x0B)              \
  X(LINEERR_INCOMPATIBLEAPIVERSION, 0x0C) \
  X(LINEERR_INCOMPATIBLEEXTVERSION, 0x0D) \
  X(LINEERR_INIFILECORRUPT, 0x0E)         \
  X(LINEERR_INUSE, 0x0F)                  \
  X(LINEERR_INVALADDRESS, 0x10)           \
  X(LINEERR_INVALADDRESSID, 0x11)         \
  X(LINEERR_INVALADDRESSMODE, 0x12)       \
  X(LINEERR_INVALADDRESSSTATE, 0x13)      \
  X(LINEERR_INVALAPPHANDLE, 0x14)         \
  X(LINEERR_INVALAPPNAME, 0x15)           \
  X(LINEERR_INVALBEARERMODE, 0x16)        \
  X(LINEERR_INVALCALLCOMPLMODE, 0x17)     \
  X(LINEERR_INVALCALLHANDLE, 0x18)        \
  X(LINEERR_INVALCALLPARAMS, 0x19)        \
  X(LINEERR_INVALCALLPRIVILEGE, 0x1A)     \
  X(LINEERR_INVALCALLSELECT, 0x1B)        \
  X(LINEERR_INVALCALLSTATE, 0x1C)         \
  X(LINEERR_INVALCALLSTATELIST, 0x1D)     \
  X(LINEERR_INVALCARD, 0x1E)              \
  X(LINEERR_INVALCOMPLETIONID, 0x1F)      \
  X(LINEERR_INVALCONFCALLHANDLE, 0x20)    \
  X(LINEERR_INVALCONSULTCALLHANDLE, 0x21) \
  X(LINEERR_INVALCOUNTRYCODE, 0x22)       \
  X(LINEERR_INVALDEVICECLASS, 0x23)       \
  X(LINEERR_INVALDEVICEHANDLE, 0x24)      \
  X(LINEERR_INVALDIALPARAMS, 0x25)        \
  X(LINEERR_INVALDIGITLIST, 0x26)         \
  X(LINEERR_INVALDIGITMODE, 0x27)         \
  X(LINEERR_INVALDIGITS, 0x28)            \
  X(LINEERR_INVALEXTVERSION, 0x29)        \
  X(LINEERR_INVALGROUPID, 0x2A)           \
  X(LINEERR_INVALLINEHANDLE, 0x2B)        \
  X(LINEERR_INVALLINESTATE, 0x2C)         \
  X(LINEERR_INVALLOCATION, 0x2D)          \
  X(LINEERR_INVALMEDIALIST, 0x2E)         \
  X(LINEERR_INVALMEDIAMODE, 0x2F)         \
  X(LINEERR_INVALMESSAGEID, 0x30)         \
  GAP(0x31)                               \
  X(LINEERR_INVALPARAM, 0x32)             \
  X(LINEERR_INVALPARKID, 0x33)            \
  X(LINEERR_INVALPARKMODE, 0x34)          \
  X(LINEERR_INVALPOINTER, 0x35)           \
  X(LINEERR_INVALPRIVSELECT, 0x36)        \
  X(LINEERR_INVALRATE, 0x37)              \
  X(LINEERR_INVALREQUESTMODE, 0x38)       \
  X(LINEERR_INVALTERMINALID, 0x39)        \
  X(LINEERR_INVALTERMINALMODE, 0x3A)      \
  X(LINEERR_INVALTIMEOUT, 0x3B)           \
  X(LINEERR_INVALTONE, 0x3C)              \
  X(LINEERR_INVALTONELIST, 0x3D)          \
  X(LINEERR_INVALTONEMODE, 0x3E)          \
  X(LINEERR_INVALTRANSFERMODE, 0x3F)      \
  X(LINEERR_LINEMAPPERFAILED, 0x40)       \
  X(LINEERR_NOCONFERENCE, 0x41)           \
  X(LINEERR_NODEVICE, 0x42)               \
  X(LINEERR_NODRIVER, 0x43)               \
  X(LINEERR_NOMEM, 0x44)                  \
  X(LINEERR_NOREQUEST, 0x45)              \
  X(LINEERR_NOTOWNER, 0x46)               \
  X(LINEERR_NOTREGISTERED, 0x47)          \
  X(LINEERR_OPERATIONFAILED, 0x48)        \
  X(LINEERR_OPERATIONUNAVAIL, 0x49)       \
  X(LINEERR_RATEUNAVAIL, 0x4A)            \
  X(LINEERR_RESOURCEUNAVAIL, 0x4B)        \
  X(LINEERR_REQUESTOVERRUN, 0x4C)         \
  X(LINEERR_STRUCTURETOOSMALL, 0x4D)      \
  X(LINEERR_TARGETNOTFOUND, 0x4E)         \
  X(LINEERR_TARGETSELF, 0x4F)             \
  X(LINEERR_UNINITIALIZED, 0x50)          \
  X(LINEERR_USERUSERINFOTOOBIG, 0x51)     \
  X(LINEERR_REINIT, 0x52)                 \
  X(LINEERR_ADDRESSBLOCKED, 0x53)         \
  X(LINEERR_BILLINGREJECTED, 0x54)        \
  X(LINEERR_INVALFEATURE, 0x55)           \
  X(LINEERR_NOMULTIPLEINSTANCE, 0x56)
