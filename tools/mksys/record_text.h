// Records as text: a listing has a line "[n]" before the fields of record n,
// then one line per field, "name=value": numbers in decimal, texts in
// double quotes (bytes outside printable ASCII, the quote and the backslash
// as \xNN), reserved stretches and byte arrays in hexadecimal.  Lines
// starting with "#" and empty lines are ignored.
//
// korvix-recdump prints and rebuilds whole records this way; korvix-mksys
// reads the starter system's settings from partial listings (only the
// fields that differ from zero) under data/system/.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace korvix::recdump {

using FieldValues = std::map<std::string, std::string>;

struct RecordType {
  const char* name;
  size_t size;
  // Appends the listing lines of the record at Bytes (without "[n]").
  void (*print)(const uint8_t* bytes, std::string& out);
  // Sets the fields of the record at Bytes from Values.  Without Partial
  // every field must be given; with it missing fields keep their bytes.
  // An unknown name or a bad value is an error.
  bool (*load)(const FieldValues& values, bool partial, uint8_t* bytes, std::string& error);
};

const std::vector<RecordType>& RecordTypes();
const RecordType* FindRecordType(std::string_view name);

// Splits a listing into its records.  False, with the line number in Error,
// on a line that is neither "[n]" nor "name=value".
bool ParseListing(std::string_view text, std::vector<FieldValues>& records, std::string& error);

}  // namespace korvix::recdump
