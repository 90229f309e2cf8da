#pragma once

namespace chainhost {

// Writes `value` as printf's "%.17g" does in the default rounding mode (round half to even on
// the exact binary value), with no terminator, and returns the end. Needs room for 25 chars.
// Values from 1e-39 to 1e17 take an exact integer path several times faster than the C
// library's or std::to_chars' precision formatting; the rest go to std::to_chars, which
// gives the same bytes.
char* format_17g(char* out, double value);

}  // namespace chainhost
