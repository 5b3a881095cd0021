#include "conversion/number_text.h"

#include <array>
#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <locale.h>

// The numbers this core gives rest on long double being the x87 extended
// format, 64 significand bits: the exact fast path rounds once because a
// significand below 2^64 and 10^27 are both exact in it, strtold_l rounds the
// general path to the same format, and the tests compare results as its ten
// bytes. Where long double is another format (a 64-bit double, or a 128-bit
// quad on other ABIs), the build stops here instead of giving other numbers.
static_assert(std::numeric_limits<long double>::digits == 64 &&
                  std::numeric_limits<long double>::max_exponent == 16384,
              "Quorvel needs long double to be the 80-bit x87 extended format");

namespace quorvel {
namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

int HexDigitValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The decimal form of a real, scanned but not yet valued. Digits are kept as
// views into the text: the value is computed from them in one of two ways.
// The scan also reads the digits as one integer on its way, so that the
// common short number needs no second look at its text.
struct DecimalForm {
    bool negative = false;
    std::string_view intDigits;
    std::string_view fracDigits;
    long long exponent = 0;  // as written, saturated far beyond any range that matters
    // intDigits then fracDigits as one integer, modulo 2^64: exact whenever
    // there are at most kMaxFastDigits of them, leading zeros included.
    std::uint64_t digits = 0;
    std::size_t digitCount() const { return intDigits.size() + fracDigits.size(); }
};

// 10^19 - 1 is the largest run of nines below 2^64.
constexpr std::size_t kMaxFastDigits = 19;

// The digits from p on, taken into `value`; returns the end of the run.
// Kept to one test per digit: this loop is where a big export spends its
// time. (Reading eight digits at once as one word was tried: the runs here
// are short, and the longer chain of dependent steps made it slower.)
const char* ScanDigits(const char* p, const char* end, std::uint64_t& value) {
    std::uint64_t v = value;
    for (; p != end; ++p) {
        const unsigned d = static_cast<unsigned char>(*p) - unsigned{'0'};
        if (d > 9) break;
        v = v * 10 + d;  // wraps past 19 digits, when the value is not used
    }
    value = v;
    return p;
}

// Leading spaces, sign, digits[sep digits], exponent, trailing spaces, read
// from p on up to the first character that cannot continue the form. Returns
// where the scan stopped, or nullptr when the form is bad before that. Every
// test is "another character, and is it X?", so stopping at a character that
// no test accepts decides exactly as stopping at the end of the text would.
const char* ScanDecimal(const char* p, const char* end, char sep, char otherSep, DecimalForm& form) {
    while (p != end && *p == ' ') ++p;
    if (p != end && (*p == '+' || *p == '-')) form.negative = *p++ == '-';
    const char* digits = p;
    p = ScanDigits(p, end, form.digits);
    form.intDigits = std::string_view(digits, static_cast<std::size_t>(p - digits));
    if (p != end && (*p == sep || *p == otherSep)) {
        digits = ++p;
        p = ScanDigits(p, end, form.digits);
        form.fracDigits = std::string_view(digits, static_cast<std::size_t>(p - digits));
    }
    if (form.intDigits.empty() && form.fracDigits.empty()) return nullptr;
    if (p != end && (*p == 'E' || *p == 'e')) {
        ++p;
        bool expNegative = false;
        if (p != end && (*p == '+' || *p == '-')) expNegative = *p++ == '-';
        if (p == end || !IsDigit(*p)) return nullptr;
        long long e = 0;
        for (; p != end && IsDigit(*p); ++p) {
            // Saturating: an exponent of a billion already lies far outside the
            // extended range whatever the digits, so larger ones need no exact value.
            if (e < 1'000'000'000) e = e * 10 + (*p - '0');
        }
        form.exponent = expNegative ? -e : e;
    }
    while (p != end && *p == ' ') ++p;
    return p;
}

// A character the form may hold, where the scan would not stop.
bool MayContinueForm(char c, char sep, char otherSep) {
    return IsDigit(c) || c == ' ' || c == '+' || c == '-' || c == 'e' || c == 'E' || c == sep || c == otherSep;
}

// The significant digits of a form: its digits without leading and trailing
// zeros, and the power of ten of the last one kept.
struct Significand {
    std::string_view intPart;   // significant digits before the separator
    std::string_view fracPart;  // significant digits after it
    long long power = 0;        // value = digits * 10^power
    std::size_t count() const { return intPart.size() + fracPart.size(); }
};

Significand Significant(const DecimalForm& f) {
    std::string_view ip = f.intDigits;
    std::string_view fp = f.fracDigits;
    long long power = f.exponent - static_cast<long long>(fp.size());
    while (!ip.empty() && ip.front() == '0') ip.remove_prefix(1);
    if (ip.empty()) {
        while (!fp.empty() && fp.front() == '0') fp.remove_prefix(1);
    }
    // Trailing zeros only scale the value; dropping them lets more forms
    // ("1500000000000000000000") take the exact fast path.
    while (!fp.empty() && fp.back() == '0') {
        fp.remove_suffix(1);
        ++power;
    }
    if (fp.empty()) {
        while (!ip.empty() && ip.back() == '0') {
            ip.remove_suffix(1);
            ++power;
        }
    }
    if (ip.empty() && fp.empty()) power = 0;
    return Significand{ip, fp, power};
}

// Powers of ten that the 64-bit significand of the extended format holds
// exactly: 10^27 = 2^27 * 5^27 and 5^27 < 2^64, while 5^28 is not.
constexpr int kMaxExactPower = 27;

constexpr auto kExactPowersOfTen = [] {
    std::array<long double, kMaxExactPower + 1> powers{};
    long double p = 1;
    for (auto& power : powers) {
        power = p;
        p *= 10;
    }
    return powers;
}();

long double ExactPowerOfTen(int k) { return kExactPowersOfTen[static_cast<std::size_t>(k)]; }

// A significand below 2^64 is exact in the extended format, and so is a power
// of ten up to 10^27: one multiply or divide then rounds the exact decimal
// once, as the correctly rounded conversion would (Clinger's fast path, at
// extended precision). Any exact pair gives the same bits, since each is the
// one rounding of the same decimal; so the integer the scan gathered serves
// as well as the trimmed digits below.
std::optional<long double> ExactProduct(std::uint64_t m, long long power) {
    if (power < -kMaxExactPower || power > kMaxExactPower) return std::nullopt;
    const long double lm = static_cast<long double>(m);
    if (power >= 0) return lm * ExactPowerOfTen(static_cast<int>(power));
    return lm / ExactPowerOfTen(static_cast<int>(-power));
}

// The form as scanned: most numbers an instrument writes end here. More than
// 19 digits, even if only zeros, go on to the trimmed digits.
std::optional<long double> ScannedValue(const DecimalForm& f) {
    if (f.digitCount() > kMaxFastDigits) return std::nullopt;
    return ExactProduct(f.digits, f.exponent - static_cast<long long>(f.fracDigits.size()));
}

// With the zeros trimmed, which lets more forms ("1500000000000000000000")
// take the exact path.
std::optional<long double> FastValue(const Significand& sig) {
    if (sig.count() > kMaxFastDigits) return std::nullopt;
    std::uint64_t m = 0;
    for (char c : sig.intPart) m = m * 10 + static_cast<std::uint64_t>(c - '0');
    for (char c : sig.fracPart) m = m * 10 + static_cast<std::uint64_t>(c - '0');
    return ExactProduct(m, sig.power);
}

locale_t CLocale() {
    static const locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return c;
}

// Beyond these the extended format holds nothing but infinity or zero:
// its largest value is about 1.19e4932, its smallest subnormal about 3.6e-4951.
constexpr long long kOverflowMagnitude = 4933;
constexpr long long kUnderflowMagnitude = -4952;

// Enough significant digits to round every decimal right: a midpoint between
// two neighbouring extended values that a double can still tell apart has far
// fewer digits than this; beyond it only "is anything left?" matters.
constexpr std::size_t kMaxDigitsKept = 6000;

// The significant digits and their power as one C string, "ddd...e-12", for
// the C library's correctly rounded conversions; false when the value lies
// beyond the extended range (`zero` set when it lies below it, or is 0).
bool GeneralText(const Significand& sig, std::string& text, bool& zero) {
    zero = false;
    if (sig.count() == 0) {
        zero = true;
        return true;
    }
    // Magnitude of the leading digit: value lies in [10^(top-1), 10^top).
    const long long top = sig.power + static_cast<long long>(sig.count());
    if (top > kOverflowMagnitude) return false;
    if (top < kUnderflowMagnitude) {
        zero = true;
        return true;
    }

    text.reserve(std::min(sig.count(), kMaxDigitsKept) + 32);
    std::size_t kept = 0;
    bool dropped = false;
    for (std::string_view part : {sig.intPart, sig.fracPart}) {
        for (char c : part) {
            if (kept < kMaxDigitsKept) {
                text += c;
                ++kept;
            } else if (c != '0') {
                dropped = true;
            }
        }
    }
    long long power = sig.power + static_cast<long long>(sig.count() - kept);
    if (dropped) {
        // A sticky digit one place further down keeps the rounding direction.
        text += '1';
        --power;
    }
    text += 'e';
    text += std::to_string(power);
    return true;
}

std::optional<long double> GeneralValue(const Significand& sig) {
    std::string text;
    bool zero = false;
    if (!GeneralText(sig, text, zero)) return std::nullopt;
    if (zero) return 0.0L;
    const long double v = strtold_l(text.c_str(), nullptr, CLocale());
    if (std::isinf(v)) return std::nullopt;
    return v;
}

// A number in one of the short forms an instrument writes:
// [+-]digits[sep digits][(E|e)[+-]digits], at most 19 digits, a power of ten
// within the exact range. Scanned in one pass that keeps only this.
struct ShortForm {
    bool negative = false;
    std::uint64_t digits = 0;
    long long power = 0;  // value = digits * 10^power
};

// The short form from p on, up to the first character that cannot continue
// it; false when there is none there. Anything else (spaces, long digit
// runs, big exponents, a bad form) is left to the general scan, which agrees
// with this one on every form it takes: both round the same exact decimal
// once.
// Inlined into both callers: an out-of-line call here costs a fifth of a
// big export's reading.
[[gnu::always_inline]] inline bool ScanShortForm(const char*& p, const char* end, char sep, char otherSep,
                                                 ShortForm& form) {
    // Leading spaces are the general scan's, which skips them before it
    // looks for anything else, even a separator that is a space.
    if (p == end || *p == ' ') return false;
    if (*p == '+' || *p == '-') form.negative = *p++ == '-';
    const char* const intStart = p;
    p = ScanDigits(p, end, form.digits);
    std::size_t count = static_cast<std::size_t>(p - intStart);
    if (p != end && (*p == sep || *p == otherSep)) {
        const char* const fracStart = ++p;
        p = ScanDigits(p, end, form.digits);
        count += static_cast<std::size_t>(p - fracStart);
        form.power = -(p - fracStart);
    }
    if (count == 0 || count > kMaxFastDigits) return false;
    if (p != end && (*p == 'E' || *p == 'e')) {
        ++p;
        bool expNegative = false;
        if (p != end && (*p == '+' || *p == '-')) expNegative = *p++ == '-';
        // Three digits at most, so that the exponent cannot overflow here.
        const char* const expStart = p;
        std::uint64_t e = 0;
        p = ScanDigits(p, end, e);
        if (p == expStart || p - expStart > 3) return false;
        form.power += expNegative ? -static_cast<long long>(e) : static_cast<long long>(e);
    }
    return form.power >= -kMaxExactPower && form.power <= kMaxExactPower;
}

// The exact value of a short form rounded once to extended (its power of
// ten is within the exact range, as ScanShortForm checked).
long double ShortValue(const ShortForm& form) {
    const long double m = static_cast<long double>(form.digits);
    const long double v = form.power >= 0 ? m * ExactPowerOfTen(static_cast<int>(form.power))
                                          : m / ExactPowerOfTen(static_cast<int>(-form.power));
    return form.negative ? -v : v;
}

// digits / 10^k (k in 1..27) rounded to extended, then to double, through
// the x87 divide: the reference the divide-free reading below must match,
// and its fallback. Out of line: few values come here.
[[gnu::noinline]] double DividedStoredQuotient(std::uint64_t digits, int k) {
    return static_cast<double>(static_cast<long double>(digits) / ExactPowerOfTen(k));
}

// The same two roundings without the divide, which sat in the chain of every
// field with a fraction (most instrument values): one 64 x 64-bit product
// with ceil(2^n / 5^k), read as a double in integers.
//
// digits / 10^k = m * 2^-z / (5^k * 2^k), with m the digits shifted up by z
// to a top bit of 2^63. With b the bit length of 5^k (2^(b-1) < 5^k < 2^b,
// 5^k being no power of two) and n = 63 + b, r = ceil(2^n / 5^k) lies in
// (2^63, 2^64), and the product p = m * r exceeds the exact m * 2^n / 5^k by
// less than m < 2^64. p's top bit is at 127 or 126; s, its 64 bits from
// there down, is then the extended significand of p truncated, and the
// exact value's one rounding to 64 bits is one of s - 2 .. s + 1 (one unit
// of s is 2^64 or 2^63 of p; an exact value a hair under a power of two
// rounds to it either way). Rounding that to 53 bits gives the same double
// for all four unless the 11 bits dropped cross half between them: s's low
// 11 bits in 0x3FE .. 0x402, 5 in 2048 values, which the divide settles.
// Elsewhere the double is s >> 11 rounded up when bit 10 of s is set, no tie
// being possible there.
// Measured on a shared 2-core machine (load average 3 to 6), the batch
// command's task-clock in paired runs against the divide, the median of the
// per-pair ratios: 1.027 and 1.025 on a 1000 x 1000 export (40 pairs each),
// 1.038, 1.028 and 1.021 on 3000 x 1000 (40, 80, 40 pairs), 1.023 and 1.105
// on 10000 x 1000 (15, 20 pairs); this reader the faster one in 179 of the
// 275 pairs. A gain of about 2 %, then, less than the machine's noise on a
// single run. It runs 21 more
// instructions a field (cachegrind, 300 x 1000 export: 101.5 M against
// 95.0 M) but takes the divide's latency out of each field's chain. The
// number reader alone in a loop (core_bench StoredFieldsOfExport, where the
// divides of successive fields overlap) reads as many fields a second either
// way, 42 to 52 million on that machine. An earlier reading through a
// 128-bit product for every power ran 52 more instructions a field and was
// slower end to end: this one replaces the divide alone, with a 64-bit one.
__extension__ using Uint128 = unsigned __int128;

struct ReciprocalOfFive {
    std::uint64_t factor = 0;  // ceil(2^n / 5^k)
    int exponentField = 0;     // the double's exponent field less one for z = 0 and p's top bit at 126
};

constexpr auto kReciprocalsOfFive = [] {
    std::array<ReciprocalOfFive, kMaxExactPower + 1> table{};
    std::uint64_t five = 1;
    for (int k = 1; k <= kMaxExactPower; ++k) {
        five *= 5;  // 5^27 < 2^63
        int b = 0;
        while ((five >> b) != 0) ++b;
        const int n = 63 + b;
        // Long division of 2^n by 5^k one bit at a time; the remainder stays
        // below 5^k < 2^63, so doubling it cannot overflow.
        std::uint64_t q = 0;
        std::uint64_t rem = 0;
        for (int i = n; i >= 0; --i) {
            rem = 2 * rem + (i == n ? 1 : 0);
            q = 2 * q + (rem >= five ? 1 : 0);
            if (rem >= five) rem -= five;
        }
        // The value is s * 2^(63 + top - n - z - k), s in [2^63, 2^64): its
        // exponent 126 + top - n - z - k, biased by 1023, less one as the
        // 53-bit significand's top bit adds it back.
        table[static_cast<std::size_t>(k)] = {q + 1, 1022 + 126 - n - k};
    }
    return table;
}();

// False where the product leaves the rounding open; digits must not be 0.
[[gnu::always_inline]] inline bool TryStoredQuotient(std::uint64_t digits, int k, double& value) {
    const ReciprocalOfFive& r = kReciprocalsOfFive[static_cast<std::size_t>(k)];
    const auto z = static_cast<unsigned>(__builtin_clzll(digits));
    const Uint128 p = Uint128{digits << z} * r.factor;
    const auto high = static_cast<std::uint64_t>(p >> 64);
    const auto low = static_cast<std::uint64_t>(p);
    const auto shift = static_cast<unsigned>(high >> 63) ^ 1u;  // 1 when p's top bit is at 126
    const std::uint64_t s = (high << shift) | ((low >> 63) & shift);
    if (((s - 0x3FE) & 0x7FF) < 5) [[unlikely]] return false;
    // Added, not or-ed: a significand rounded up to 2^53 carries into the
    // exponent as it should.
    const unsigned exponentField = static_cast<unsigned>(r.exponentField) + (shift ^ 1u) - z;
    const std::uint64_t bits = (std::uint64_t{exponentField} << 52) + (s >> 11) + ((s >> 10) & 1);
    std::memcpy(&value, &bits, sizeof value);
    return true;
}

// ShortValue stored as a double: rounded to extended, then to double.
[[gnu::always_inline]] inline double StoredShortValue(const ShortForm& form) {
    double v = 0;
    if (form.power >= 0) {
        v = static_cast<double>(static_cast<long double>(form.digits) * ExactPowerOfTen(static_cast<int>(form.power)));
    } else if (form.digits != 0) [[likely]] {
        const int k = static_cast<int>(-form.power);
        if (!TryStoredQuotient(form.digits, k, v)) [[unlikely]]
            v = DividedStoredQuotient(form.digits, k);
    }
    return form.negative ? -v : v;
}

std::optional<long double> ValueOf(const DecimalForm& form, bool allowFast) {
    std::optional<long double> v;
    if (allowFast) v = ScannedValue(form);
    if (!v) {
        const Significand sig = Significant(form);
        if (allowFast) v = FastValue(sig);
        if (!v) v = GeneralValue(sig);
    }
    if (!v) return std::nullopt;
    return form.negative ? -*v : *v;
}

std::optional<long double> ParseWith(std::string_view text, char sep, char otherSep, bool allowFast) {
    const char* const end = text.data() + text.size();
    if (allowFast) {
        const char* p = text.data();
        ShortForm shortForm;
        if (ScanShortForm(p, end, sep, otherSep, shortForm) && p == end) return ShortValue(shortForm);
    }
    DecimalForm form;
    if (ScanDecimal(text.data(), end, sep, otherSep, form) != end) return std::nullopt;
    return ValueOf(form, allowFast);
}

// Powers of ten that a double holds exactly: 5^22 < 2^53, 5^23 is not.
constexpr int kMaxExactDoublePower = 22;
constexpr auto kExactDoublePowersOfTen = [] {
    std::array<double, kMaxExactDoublePower + 1> powers{};
    double p = 1;
    for (auto& power : powers) {
        power = p;
        p *= 10;
    }
    return powers;
}();

// digits · 10^power rounded once to double, for a short form's digits (at
// most 19) and power (within +-27): the value lies far inside the double
// range. The C library's correctly rounded conversion, on the form rebuilt
// as "digits e power"; kept out of line, as few values come here.
[[gnu::noinline]] double NearestOfDigits(std::uint64_t digits, long long power) {
    char text[48];
    char* end = std::to_chars(text, text + 24, digits).ptr;
    *end++ = 'e';
    end = std::to_chars(end, text + sizeof text, power).ptr;
    double value = 0;
    std::from_chars(text, end, value);
    return value;
}

// The short form's exact value rounded once to double. A significand below
// 2^53 and a power of ten up to 10^22 are both exact doubles, so one
// multiply or divide rounds the exact decimal once (Clinger's fast path);
// instrument values, seven or eight digits, all end here.
[[gnu::always_inline]] inline double NearestShortValue(const ShortForm& form) {
    double v;
    if (form.digits <= (std::uint64_t{1} << 53) && form.power >= -kMaxExactDoublePower &&
        form.power <= kMaxExactDoublePower) {
        const double m = static_cast<double>(form.digits);
        v = form.power >= 0 ? m * kExactDoublePowersOfTen[static_cast<std::size_t>(form.power)]
                            : m / kExactDoublePowersOfTen[static_cast<std::size_t>(-form.power)];
    } else {
        v = NearestOfDigits(form.digits, form.power);
    }
    return form.negative ? -v : v;
}

// A form the short scan left: accepted or refused exactly as the route
// through extended precision decides (a value in the extended range whose
// double rounding is finite), then valued by the C library's correctly
// rounded strtod on the same digits.
StoredRead NearestOfForm(const DecimalForm& form) {
    const auto extended = ValueOf(form, true);
    if (!extended) return {};
    if (!TryStoreReal(*extended)) return {0, ReadStatus::Overflow};
    const Significand sig = Significant(form);
    std::string text;
    bool zero = false;
    GeneralText(sig, text, zero);  // in range: the extended value exists
    const double v = zero ? 0.0 : strtod_l(text.c_str(), nullptr, CLocale());
    // A value the double rounding keeps finite is finite once rounded, and
    // one below the double range is 0 or subnormal either way.
    return {form.negative ? -v : v, ReadStatus::Ok};
}

}  // namespace

std::optional<std::int32_t> ParseInteger(std::string_view text) {
    std::size_t i = 0;
    const std::size_t n = text.size();
    while (i < n && text[i] == ' ') ++i;
    if (i == n) return std::nullopt;

    std::size_t hexStart = std::string_view::npos;
    if (text[i] == '$' || text[i] == 'x' || text[i] == 'X') {
        hexStart = i + 1;
    } else if (text[i] == '0' && i + 1 < n && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
        hexStart = i + 2;
    }
    if (hexStart != std::string_view::npos) {
        if (hexStart == n) return std::nullopt;
        std::uint64_t v = 0;
        for (std::size_t k = hexStart; k < n; ++k) {
            const int d = HexDigitValue(text[k]);
            if (d < 0) return std::nullopt;
            v = v * 16 + static_cast<std::uint64_t>(d);
            if (v > 0xFFFFFFFFu) return std::nullopt;
        }
        // The digits are a 32-bit pattern: $FFFFFFFF is -1.
        return static_cast<std::int32_t>(static_cast<std::uint32_t>(v));
    }

    bool negative = false;
    if (text[i] == '+' || text[i] == '-') negative = text[i++] == '-';
    if (i == n) return std::nullopt;
    std::int64_t v = 0;
    for (; i < n; ++i) {
        if (!IsDigit(text[i])) return std::nullopt;
        v = v * 10 + (text[i] - '0');
        if (v > 2147483648LL) return std::nullopt;
    }
    if (negative) v = -v;
    if (v > 2147483647LL) return std::nullopt;
    return static_cast<std::int32_t>(v);
}

std::optional<long double> ParseReal(std::string_view text, char decimalSeparator, char otherSeparator) {
    return ParseWith(text, decimalSeparator, otherSeparator, true);
}

namespace {

// ParseStoredRealBefore for every form the short scan leaves: kept out of
// line, so that the short path stays small.
[[gnu::noinline]] StoredRead StoredRealBeforeGeneral(std::string_view text, char terminator, char sep,
                                                     char otherSep) {
    const char* const end = text.data() + text.size();
    DecimalForm form;
    const char* const stop = ScanDecimal(text.data(), end, sep, otherSep, form);
    if (stop == nullptr || stop == end || *stop != terminator) return {};
    const auto v = ValueOf(form, true);
    if (!v) return {};
    const auto stored = TryStoreReal(*v);
    if (!stored) return {0, ReadStatus::Overflow};
    return {*stored, ReadStatus::Ok};
}

}  // namespace

StoredRead ParseStoredRealBefore(std::string_view text, char terminator, char decimalSeparator,
                                 char otherSeparator) {
    if (MayContinueForm(terminator, decimalSeparator, otherSeparator)) return {};
    const char* p = text.data();
    ShortForm form;
    if (!ScanShortForm(p, text.data() + text.size(), decimalSeparator, otherSeparator, form) ||
        p == text.data() + text.size() || *p != terminator) {
        return StoredRealBeforeGeneral(text, terminator, decimalSeparator, otherSeparator);
    }
    // Rounded to extended and then to double, as StoreReal(ParseReal(...))
    // rounds it, but without the extended value leaving the registers. A
    // short form lies well inside the double range, so the store cannot fail.
    return {StoredShortValue(form), ReadStatus::Ok};
}

namespace {

[[gnu::noinline]] StoredRead NearestRealBeforeGeneral(std::string_view text, char terminator, char sep,
                                                      char otherSep) {
    const char* const end = text.data() + text.size();
    DecimalForm form;
    const char* const stop = ScanDecimal(text.data(), end, sep, otherSep, form);
    if (stop == nullptr || stop == end || *stop != terminator) return {};
    return NearestOfForm(form);
}

}  // namespace

StoredRead ParseNearestRealBefore(std::string_view text, char terminator, char decimalSeparator,
                                  char otherSeparator) {
    // The same scans, in the same order, as ParseStoredRealBefore: only the
    // value differs.
    if (MayContinueForm(terminator, decimalSeparator, otherSeparator)) return {};
    const char* p = text.data();
    ShortForm form;
    if (!ScanShortForm(p, text.data() + text.size(), decimalSeparator, otherSeparator, form) ||
        p == text.data() + text.size() || *p != terminator) {
        return NearestRealBeforeGeneral(text, terminator, decimalSeparator, otherSeparator);
    }
    return {NearestShortValue(form), ReadStatus::Ok};
}

StoredRead ParseNearestReal(std::string_view text, char decimalSeparator, char otherSeparator) {
    const char* const end = text.data() + text.size();
    const char* p = text.data();
    ShortForm shortForm;
    if (ScanShortForm(p, end, decimalSeparator, otherSeparator, shortForm) && p == end)
        return {NearestShortValue(shortForm), ReadStatus::Ok};
    DecimalForm form;
    if (ScanDecimal(text.data(), end, decimalSeparator, otherSeparator, form) != end) return {};
    return NearestOfForm(form);
}

namespace detail {
double StoredQuotientByDivide(std::uint64_t digits, int k) { return DividedStoredQuotient(digits, k); }

std::optional<double> StoredQuotientWithoutDivide(std::uint64_t digits, int k) {
    double v = 0;
    if (digits == 0) return v;
    if (!TryStoredQuotient(digits, k, v)) return std::nullopt;
    return v;
}

std::optional<long double> ParseRealGeneral(std::string_view text, char decimalSeparator,
                                            char otherSeparator) {
    return ParseWith(text, decimalSeparator, otherSeparator, false);
}
}  // namespace detail

std::optional<double> TryStoreReal(long double value) {
    const double d = static_cast<double>(value);
    if (!std::isfinite(d)) return std::nullopt;
    return d;
}


std::string RealToText(double value, char decimalSeparator) {
    if (value == 0) return "0";  // either sign
    if (std::isnan(value)) return "NAN";
    if (std::isinf(value)) return value < 0 ? "-INF" : "INF";
    const bool negative = std::signbit(value);
    const double magnitude = std::fabs(value);

    // The first 16 significant digits of the exact binary value, truncated:
    // the 16th decides the rounding, ties going away from zero. Twenty-one
    // digits rounded to nearest hold those 16 exactly unless digits 17 to 21
    // came out as zeros (a carry may have run up from below); then the exact
    // expansion, at most 767 significant digits, settles it.
    char buf[800];
    auto r = std::to_chars(buf, buf + sizeof buf, magnitude, std::chars_format::scientific, 20);
    if (std::string_view(buf + 17, 5) == "00000") {
        r = std::to_chars(buf, buf + sizeof buf, magnitude, std::chars_format::scientific, 770);
    }
    // buf: d.ddd...e[+-]xx
    char digits[17];
    digits[0] = buf[0];
    std::memcpy(digits + 1, buf + 2, 14);
    const char roundDigit = buf[16];
    const char* ePos = static_cast<const char*>(std::memchr(buf, 'e', static_cast<std::size_t>(r.ptr - buf)));
    int exp10 = 0;
    std::from_chars(ePos + (ePos[1] == '+' ? 2 : 1), r.ptr, exp10);

    int n = 15;
    if (roundDigit >= '5') {
        int k = 14;
        while (k >= 0 && digits[k] == '9') digits[k--] = '0';
        if (k >= 0) {
            ++digits[k];
        } else {
            digits[0] = '1';
            std::memset(digits + 1, '0', 14);
            ++exp10;
        }
    }
    while (n > 1 && digits[n - 1] == '0') --n;

    // Magnitude is 0.d1...dn * 10^E.
    const int E = exp10 + 1;
    std::string out;
    out.reserve(32);
    if (negative) out += '-';
    if (E >= -3 && E <= 15) {
        if (E <= 0) {
            out += '0';
            out += decimalSeparator;
            out.append(static_cast<std::size_t>(-E), '0');
            out.append(digits, static_cast<std::size_t>(n));
        } else {
            for (int k = 0; k < E; ++k) out += k < n ? digits[k] : '0';
            if (n > E) {
                out += decimalSeparator;
                out.append(digits + E, static_cast<std::size_t>(n - E));
            }
        }
    } else {
        out += digits[0];
        if (n > 1) {
            out += decimalSeparator;
            out.append(digits + 1, static_cast<std::size_t>(n - 1));
        }
        out += 'E';
        out += std::to_string(E - 1);
    }
    return out;
}

}  // namespace quorvel
