#pragma once

#include <string_view>

// The decoder a page's charset label names, by the labels browsers accept: its lower-case name
// ("utf-8", "gb18030", "windows-1252", "shift_jis", ...), or empty for any other label. Only these
// decoders are ever opened, so a page cannot pick an arbitrary converter of the system.
std::string_view decoderForLabel(std::string_view label);

// The name the system's converter knows a decoder by.
std::string_view converterName(std::string_view decoder);
