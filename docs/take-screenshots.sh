#!/usr/bin/env bash
# Retakes the README's pictures of the window (docs/images/window-status.png
# and docs/images/call-history.png) from a real run of the bench on the
# simulated line, under a virtual X server. See docs/screenshots.md.
#
# Needs: Xvfb, xwd, xwininfo, ImageMagick's convert, espeak-ng, python3 and
# libXtst (apt-get install xvfb x11-apps x11-utils imagemagick espeak-ng).
# Run from the project root after building: telmora and telmora-line.
set -euo pipefail
cd "$(dirname "$0")/.."

display=${SHOT_DISPLAY:-:57}
out=docs/images
bench=build/default/app/telmora
line=build/default/telephony/telmora-line
convert=${CONVERT:-/usr/bin/convert}
# Typed into the "WAV File:" field later, so lower case, digits, / - . only.
work=/tmp/telmora-shots-$$
mkdir -m 700 "$work"
export TELMORA_HOME=$work/home DISPLAY=$display
mkdir -m 700 "$TELMORA_HOME"

pids=()
cleanup() {
  # The bench first, and only then its folder: it saves its settings as it closes.
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
    kill "${pids[i]}" 2>/dev/null || true
    wait "${pids[i]}" 2>/dev/null || true
  done
  rm -rf "$work"
}
trap cleanup EXIT

# What the bench plays into the call, and what the far end says back.
espeak-ng -w "$work/prompt.wav" "Thank you for calling. Please leave a message after the tone." 2>/dev/null
espeak-ng -w "$work/caller.wav" -s 140 "Hello, this is Fay. I am calling about the invoice from last week.\
 Could you call me back this afternoon? My number is five five five, zero four four four. Thanks, bye." 2>/dev/null
# The settings as the bench saves them: recordings into a folder, a file
# per call, of three seconds at most; the last number dialled.
mkdir -m 700 "$work/calls"
cat > "$TELMORA_HOME/registry.reg" <<REG
Windows Registry Editor Version 5.00

[HKEY_CURRENT_USER\\SOFTWARE\\MARNEK\\Telmora]
"WavFile"="$work/calls/"
"CallPhoneNumber"="5551234"
"MaxRecordSecs"=dword:00000003
REG

# Clicks and key presses through the X server's test extension.
cat > "$work/xt.py" <<'PY'
import ctypes, sys, time
x = ctypes.cdll.LoadLibrary("libX11.so.6")
t = ctypes.cdll.LoadLibrary("libXtst.so.6")
x.XOpenDisplay.restype = ctypes.c_void_p
x.XOpenDisplay.argtypes = [ctypes.c_char_p]
x.XFlush.argtypes = [ctypes.c_void_p]
x.XStringToKeysym.restype = ctypes.c_ulong
x.XStringToKeysym.argtypes = [ctypes.c_char_p]
x.XKeysymToKeycode.restype = ctypes.c_ubyte
x.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
t.XTestFakeMotionEvent.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int, ctypes.c_int, ctypes.c_ulong]
t.XTestFakeButtonEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]
t.XTestFakeKeyEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]
d = x.XOpenDisplay(None)
args = sys.argv[1:]
while args:
    op = args.pop(0)
    if op == "click":
        px, py = int(args.pop(0)), int(args.pop(0))
        t.XTestFakeMotionEvent(d, -1, px, py, 0); x.XFlush(d); time.sleep(0.15)
        t.XTestFakeButtonEvent(d, 1, 1, 0); t.XTestFakeButtonEvent(d, 1, 0, 0)
    elif op == "key":
        code = x.XKeysymToKeycode(d, x.XStringToKeysym(args.pop(0).encode()))
        t.XTestFakeKeyEvent(d, code, 1, 0); t.XTestFakeKeyEvent(d, code, 0, 0)
    elif op == "selectall":
        ctrl = x.XKeysymToKeycode(d, x.XStringToKeysym(b"Control_L"))
        a = x.XKeysymToKeycode(d, x.XStringToKeysym(b"a"))
        t.XTestFakeKeyEvent(d, ctrl, 1, 0); t.XTestFakeKeyEvent(d, a, 1, 0)
        t.XTestFakeKeyEvent(d, a, 0, 0); t.XTestFakeKeyEvent(d, ctrl, 0, 0)
    elif op == "type":
        names = {"/": "slash", "-": "minus", ".": "period"}
        for ch in args.pop(0):
            code = x.XKeysymToKeycode(d, x.XStringToKeysym(names.get(ch, ch).encode()))
            t.XTestFakeKeyEvent(d, code, 1, 0); t.XTestFakeKeyEvent(d, code, 0, 0)
            x.XFlush(d); time.sleep(0.01)
    x.XFlush(d); time.sleep(0.3)
PY
xt() { python3 "$work/xt.py" "$@"; }

# The top-left corner of the window titled $1, as "X Y".
corner() {
  for _ in $(seq 50); do
    geometry=$(xwininfo -root -tree | grep -F "\"$1\": (" | head -1 | grep -o '[0-9]*x[0-9]*+[0-9]*+[0-9]*' || true)
    if [ -n "$geometry" ]; then
      echo "$geometry" | sed 's/^[0-9]*x[0-9]*+\([0-9]*\)+\([0-9]*\)$/\1 \2/'
      return
    fi
    sleep 0.2
  done
  echo "no window \"$1\"" >&2
  exit 1
}
# Clicks at (X, Y) inside the window titled $1.
click_in() {
  read -r wx wy < <(corner "$1")
  xt click $((wx + $2)) $((wy + $3))
}
# The window titled $1 alone, as a small PNG.
shoot() {
  xwd -silent -name "$1" | "$convert" xwd:- -colors 256 "png8:$2"
}

Xvfb "$display" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
pids+=($!)
sleep 2
"$bench" >"$work/bench.log" 2>&1 &
pids+=($!)

main="Telmora Application"
# Open Tapi Device, then device 0 and Ok in the device list.
click_in "$main" 57 20
click_in "Select a TAPI Device to use" 60 8
click_in "Select a TAPI Device to use" 125 172

# A few calls for the history: one answered, with keys pressed and a
# message recorded; one dialled; one not answered.
"$line" ring --device 0 --name "Ann Example" --number 5551234 >/dev/null
sleep 2
click_in "$main" 56 100              # Answer Call
sleep 1
"$line" digits --device 0 42# >/dev/null
sleep 1
"$line" say --device 0 "$work/caller.wav" >/dev/null
click_in "$main" 56 300              # Record a Msg: three seconds into calls/
sleep 5
"$line" hangup --device 0 >/dev/null
sleep 1
click_in "$main" 56 60               # Make A Call: the number asked for is the last one
sleep 1
xt key Return
sleep 12                             # two rings, then the far end answers
click_in "$main" 56 140              # Hangup Call
sleep 1
"$line" ring --device 0 --name "Bob" --number 5559876 >/dev/null
sleep 7
"$line" hangup --device 0 >/dev/null
sleep 1

# The call in the picture: answered, a prompt played, the far end speaking.
click_in "$main" 56 186              # the WAV File field: the prompt, for Play
xt selectall type "$work/prompt.wav"
"$line" ring --device 0 --name "Fay Smith" --number 5550444 >/dev/null
sleep 2
click_in "$main" 56 100              # Answer Call
sleep 1
"$line" say --device 0 "$work/caller.wav" >/dev/null
click_in "$main" 56 220              # Play a Sound
sleep 2.3
shoot "$main" "$out/window-status.png"
sleep 4
"$line" hangup --device 0 >/dev/null
sleep 2

# The history, opened from its button below the log.
read -r sx sy < <(corner "$main")
xt click $((sx + 487)) $((sy + 495))
sleep 2
shoot "Call History" "$out/call-history.png"
ls -l "$out/window-status.png" "$out/call-history.png"
