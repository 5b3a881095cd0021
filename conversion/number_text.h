#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quorvel {

// Text to number and back, in the forms the instrument's exports and our
// tables use. None of these consults the process locale: the decimal
// separator is always passed in, so a Qt program (which sets the C locale
// from the user's settings) parses and prints exactly as the batch command.

// Leading spaces, then [+-]digits or a hexadecimal number ('$', 'x', 'X',
// '0x', '0X' prefix) taken as a 32-bit pattern; nothing after it. Empty
// when the form is bad.
std::optional<std::int32_t> ParseInteger(std::string_view text);

// A real: spaces, [+-], digits[<sep>digits], [(E|e)[+-]digits], spaces; the
// exact decimal value rounded once to the 80-bit extended format. Empty
// when the form is bad or the value lies
// beyond the extended range. `otherSeparator` is taken as a decimal separator
// too, so that a field can be read before its '.' are turned into the
// separator (pass decimalSeparator twice for the plain form).
std::optional<long double> ParseReal(std::string_view text, char decimalSeparator,
                                     char otherSeparator);

// How a read of a stored real ended; the caller, which holds the field,
// raises the error that names it.
enum class ReadStatus {
    Ok,
    NotRead,   // no terminator, not a real, or a form the caller must cut out and read with ParseReal
    Overflow,  // a real beyond the double range
};
struct StoredRead {
    double value = 0;
    ReadStatus status = ReadStatus::NotRead;
};

// The field of `text` up to its first `terminator`, read as ParseReal reads
// it and rounded to the double StoreReal gives, with the terminator found
// on the way rather than in a pass of its own: a big export has a million
// such fields. NotRead when there is no terminator, when the field is not a
// real, and when the terminator could itself be part of a real (a digit,
// sign, space, 'e', 'E' or either separator): the caller then cuts the field
// out and reads it with ParseReal, which tells these cases apart.
StoredRead ParseStoredRealBefore(std::string_view text, char terminator, char decimalSeparator,
                                 char otherSeparator);

// The same fields read for a series: the same text accepted or refused with
// the same status as ParseStoredRealBefore (and as ParseReal then
// TryStoreReal for a whole field), but valued as the double nearest to the
// exact decimal, ties to even, as strtod and NumPy read it. The route
// through extended precision above rounds twice, which for a few values in
// ten thousand lands one unit in the last place off ("7.9849329" becomes
// 7.9849329000000004): it stays for the peak column's table, whose
// arithmetic is defined in extended precision, and is not the value of the
// text.
StoredRead ParseNearestRealBefore(std::string_view text, char terminator, char decimalSeparator,
                                  char otherSeparator);
StoredRead ParseNearestReal(std::string_view text, char decimalSeparator, char otherSeparator);

namespace detail {
// The general path of ParseReal alone (exact decimal to extended through the
// C library's correctly rounded conversion); tests compare the fast path to it.
std::optional<long double> ParseRealGeneral(std::string_view text, char decimalSeparator,
                                            char otherSeparator);

// digits / 10^k, k in 1..27, rounded to extended and then to double, as the
// field reader stores a short form with a fraction: through the x87 divide,
// and through the product the reader takes instead (empty where that leaves
// the rounding open and the reader divides).
double StoredQuotientByDivide(std::uint64_t digits, int k);
std::optional<double> StoredQuotientWithoutDivide(std::uint64_t digits, int k);
}  // namespace detail

// The double an extended value is stored as; empty beyond the double range
// (values below the smallest double become the nearest double, 0 or
// subnormal).
std::optional<double> TryStoreReal(long double value);

// The message of a real that reads but lies beyond the double range.
inline constexpr const char* kOverflowMessage = "Floating point overflow";

// General format with 15 significant digits, ties away from zero.
// 0.5 -> "0,5", 1e15 -> "1E15", 1e-5 -> "1E-5" (with ',' as separator).
std::string RealToText(double value, char decimalSeparator);

}  // namespace quorvel
