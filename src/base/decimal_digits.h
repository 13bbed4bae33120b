// The exact decimal expansion of a double and its rounding, the way the C library's %f, %e and %g
// conversions round (to nearest, ties to even): formatted numbers need no C formatted output,
// whose code is a large part of a small program.
#pragma once

namespace base {

// A finite magnitude as value = 0.d1 d2 ... dn x 10^point. Digits past `count` are zeros and
// the last kept digit is never '0'; zero has no digits.
struct DecimalDigits {
    // (2^53 - 1) x 2^-1074, the longest expansion a double has, has 767 significant digits.
    static constexpr int kCapacity = 800;
    char digits[kCapacity];
    int count = 0;
    int point = 0;

    char At(int index) const { return index >= 0 && index < count ? digits[index] : '0'; }
};

// The exact digits of |value|; value must be finite.
void ExactDigits(double value, DecimalDigits& out);

// Keeps the first `keep` digits (counted from d1; zero or less keeps none), rounding to nearest
// with ties to even. A carry out of the first digit moves the point.
void RoundDigits(DecimalDigits& d, int keep);

}  // namespace base
