#pragma once

#include <string>
#include <string_view>

#include "conversion/line_source.h"

namespace quorvel {

// The value unit the export's header names on its "Units;" line
// ("Units;absorbance" -> "absorbance"): the text after the ';', trimmed of
// blanks, of the first header line whose field name is "Units" (any case,
// blanks around it allowed). The header is the lines before the values per
// record (0-based lines 0 ... 25). Empty when no header line names a unit,
// or when its text is no short line of printable text (over 40 bytes, or a
// control character in it): such a text would make no axis title.
std::string HeaderUnitOf(LineSource& lines);

// The titles the axes of a chart take, from the export's units:
// "time [s]", or "time" when the time lines name no unit.
std::string TimeAxisTitle(std::string_view timeUnit);
// The header's unit as it stands ("absorbance"), else the unit word every
// label shares ("value [AU]"), else "value". Never the table header's word.
std::string ValueAxisTitle(std::string_view headerUnit, std::string_view labelUnit);

}  // namespace quorvel
