/*
 * Splits a double into mantissa and power of two, turns these into one big integer that holds its
 * decimal digits exactly, and rounds those digits as text. ExactDigits comes first and RoundDigits
 * works on its result. Both drop trailing zeros, which the test for a tie relies on.
 */
#include "base/decimal_digits.h"

#include <cstdint>
#include <cstring>

namespace base {

namespace {

constexpr std::uint32_t kLimbBase = 1000000000;

// A non-negative integer in base 10^9 limbs, least significant first, big enough for a double's
// mantissa times 5^1074 (or times 2^971).
class BigDecimal {
public:
    explicit BigDecimal(std::uint64_t v)
    {
        // Runs once even for zero, so there is a top limb for Write to read.
        do {
            limbs_[size_++] = static_cast<std::uint32_t>(v % kLimbBase);
            v /= kLimbBase;
        } while (v != 0);
    }

    void MultiplyBy(std::uint32_t factor)
    {
        std::uint64_t carry = 0;
        for (int i = 0; i < size_; ++i) {
            // A limb below 10^9 times a factor below 2^32, plus the carry, stays below 2^63.
            const std::uint64_t t = static_cast<std::uint64_t>(limbs_[i]) * factor + carry;
            carry = t / kLimbBase;
            limbs_[i] = static_cast<std::uint32_t>(t - carry * kLimbBase);
        }
        while (carry != 0) {
            limbs_[size_++] = static_cast<std::uint32_t>(carry % kLimbBase);
            carry /= kLimbBase;
        }
    }

    void MultiplyByPowerOf2(int exponent)
    {
        // Goes in steps of at most 31 bits, since shifting a 32-bit one by 32 is undefined.
        for (; exponent > 0; exponent -= 31) MultiplyBy(1u << (exponent < 31 ? exponent : 31));
    }

    void MultiplyByPowerOf5(int exponent)
    {
        constexpr std::uint32_t kFive13 = 1220703125;  // the largest power of 5 below 2^32
        for (; exponent >= 13; exponent -= 13) MultiplyBy(kFive13);
        std::uint32_t rest = 1;
        for (; exponent > 0; --exponent) rest *= 5;
        MultiplyBy(rest);
    }

    // Writes the decimal digits, most significant first, and returns their number.
    int Write(char* out) const
    {
        int n = 0;
        char top[10];
        int t = 0;
        for (std::uint32_t v = limbs_[size_ - 1]; v != 0; v /= 10) top[t++] = static_cast<char>('0' + v % 10);
        while (t > 0) out[n++] = top[--t];
        // Lower limbs keep their leading zeros: 1000000005 is stored as 5 and 1 and written as "1"
        // and "000000005".
        for (int i = size_ - 2; i >= 0; --i) {
            std::uint32_t v = limbs_[i];
            for (int k = 8; k >= 0; --k) {
                out[n + k] = static_cast<char>('0' + v % 10);
                v /= 10;
            }
            n += 9;
        }
        return n;
    }

private:
    // 96 limbs of nine digits hold 864 digits.
    std::uint32_t limbs_[96] = {};
    int size_ = 0;
};

void DropTrailingZeros(DecimalDigits& d)
{
    while (d.count > 0 && d.digits[d.count - 1] == '0') --d.count;
}

}  // namespace

void ExactDigits(double value, DecimalDigits& out)
{
    std::uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    const int biased = static_cast<int>((bits >> 52) & 0x7FF);
    std::uint64_t mantissa = bits & ((std::uint64_t{1} << 52) - 1);
    int exponent = -1074;
    // Subnormal numbers have no implicit top bit and keep the exponent -1074. For the others, 1075
    // is the bias of 1023 plus the 52 fraction bits.
    if (biased != 0) {
        mantissa |= std::uint64_t{1} << 52;
        exponent = biased - 1075;
    }
    out.count = 0;
    out.point = 0;
    if (mantissa == 0) return;
    while ((mantissa & 1) == 0) {
        mantissa >>= 1;
        ++exponent;
    }
    // value = mantissa x 2^exponent; a negative exponent is mantissa x 5^-exponent / 10^-exponent.
    BigDecimal n(mantissa);
    if (exponent >= 0) n.MultiplyByPowerOf2(exponent);
    else n.MultiplyByPowerOf5(-exponent);
    out.count = n.Write(out.digits);
    // 0.0625 is 1 x 2^-4: the integer is 625, count is 3 and point is 3 - 4 = -1, which reads
    // 0.625 x 10^-1.
    out.point = exponent >= 0 ? out.count : out.count + exponent;
    DropTrailingZeros(out);
}

void RoundDigits(DecimalDigits& d, int keep)
{
    if (keep >= d.count) return;
    if (keep < 0) {
        d.count = 0;
        d.point = 0;
        return;
    }
    const char first = d.digits[keep];
    // The last digit is never '0', so a '5' with digits after it is above the half.
    const bool tie = first == '5' && keep + 1 == d.count;
    // With keep at 0 the digit before is an implied zero, which is even, so 0.5 goes to 0 while
    // 0.6 goes to 1.
    const bool odd = keep > 0 && (d.digits[keep - 1] - '0') % 2 == 1;
    const bool up = first > '5' || (first == '5' && (!tie || odd));
    d.count = keep;
    if (up) {
        int i = keep - 1;
        while (i >= 0 && d.digits[i] == '9') --i;
        // Every kept digit was a 9: 9.96 kept to two digits becomes a single 1 with point 2, that
        // is 10.
        if (i < 0) {
            d.digits[0] = '1';
            d.count = 1;
            ++d.point;
            return;
        }
        ++d.digits[i];
        d.count = i + 1;
    }
    DropTrailingZeros(d);
    if (d.count == 0) d.point = 0;
}

}  // namespace base
