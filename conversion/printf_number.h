#pragma once

#include <string>

namespace quorvel {

// printf's "%.*g" and "%.*f" in the C locale's form, whatever the process
// locale is: a Qt program or a Python user that sets a German locale would
// otherwise get "2,5" from printf where the batch command writes "2.5".
// Written by std::to_chars, which gives printf's bytes under the C locale;
// "inf", "-inf" and "nan" for values that are not finite, as printf does.

// `value` in `significant` significant digits (1 or more), as "%.*g".
std::string GeneralNumberText(double value, int significant);

// `value` with `decimals` digits after the point (0 or more), as "%.*f".
std::string FixedNumberText(double value, int decimals);

}  // namespace quorvel
