// The file a recording goes to when the WAV file field asks for one file
// per recording: a folder (one that exists, or any text ending in '/'), or
// a pattern with {date} {time} {number} {name} {line} {call} in it. A plain
// file name is not touched here: it is replaced by each recording, as it
// always was.
//
// The values come from outside the bench (a caller picks their own name),
// so each is made safe to stand in a file name before it is put in.
#pragma once

#include <cstdint>
#include <string>

struct RecordingNameValues {
  std::string number;  // the far end's
  std::string name;    // the far end's
  std::string line;    // the line device's id
  std::string call;    // the call's key in the history
  std::int64_t nowMs = 0;
};

// What a folder alone stands for.
inline constexpr const char* kDefaultRecordingPattern = "{date}-{time}-{number}.wav";
// Bounds on what a value and a whole file name may hold, in bytes.
inline constexpr std::size_t kRecordingValueBytes = 40;
inline constexpr std::size_t kRecordingNameBytes = 200;

bool NamesRecordingPerCall(const std::string& field);

// `value` as it may stand in a file name: no path separator, no control
// or other unprintable character, no leading dot, at most
// kRecordingValueBytes bytes; "unknown" when nothing is left.
std::string SafeRecordingValue(const std::string& value);

// The path the field names for these values (not yet made unique).
std::string ExpandRecordingName(const std::string& field, const RecordingNameValues& values);

// Creates the file at `path` for this recording alone: never one that
// exists (then "name-2.wav", "name-3.wav"... is tried), never through a
// symbolic link, never in a folder others may change. Returns the path
// created, or "" with the reason in *error.
std::string CreateRecordingFile(const std::string& path, std::string* error);
