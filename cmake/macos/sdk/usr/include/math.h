// The C math library as libc++'s <cmath> expects it to be declared; the
// classification macros are the compiler's own.
// Declarations only: what the plug-in calls, the stub ../lib/libSystem.tbd
// lists, and the link refuses anything else.
#pragma once
#ifdef __cplusplus
extern "C" {
#endif
// float_t and double_t name the types in which float and double expressions are evaluated. Mapping
// each to itself says that no intermediate result carries extra precision.
typedef float float_t;
typedef double double_t;
#define FP_NAN 1
#define FP_INFINITE 2
#define FP_ZERO 3
#define FP_NORMAL 4
#define FP_SUBNORMAL 5
// The builtin takes its five results by position: NaN, infinite, normal, subnormal, zero. That is
// not the numeric order of the macros above, and a swap would still compile. fpclassify(0.0) picks
// the fifth argument and so yields 3.
#define fpclassify(x) __builtin_fpclassify(FP_NAN, FP_INFINITE, FP_NORMAL, FP_SUBNORMAL, FP_ZERO, x)
#define signbit(x) __builtin_signbit(x)
#define isfinite(x) __builtin_isfinite(x)
#define isinf(x) __builtin_isinf(x)
#define isnan(x) __builtin_isnan(x)
#define isnormal(x) __builtin_isnormal(x)
// Unlike the plain operators, these comparisons raise no invalid-operation exception on a quiet
// NaN. With a NaN operand they give false, and isunordered gives true.
#define isgreater(x, y) __builtin_isgreater(x, y)
#define isgreaterequal(x, y) __builtin_isgreaterequal(x, y)
#define isless(x, y) __builtin_isless(x, y)
#define islessequal(x, y) __builtin_islessequal(x, y)
#define islessgreater(x, y) __builtin_islessgreater(x, y)
#define isunordered(x, y) __builtin_isunordered(x, y)
#define HUGE_VAL __builtin_huge_val()
#define HUGE_VALF __builtin_huge_valf()
#define HUGE_VALL __builtin_huge_vall()
#define INFINITY __builtin_inff()
#define NAN __builtin_nanf("")
// Holds the functions that take one value and return the same type. A function with an int, a
// pointer or a mixed signature needs its own declaration below.
#define BASE64_MATH_ALL(M) M(acos) M(asin) M(atan) M(cos) M(sin) M(tan) M(acosh) M(asinh) M(atanh) \
  M(cosh) M(sinh) M(tanh) M(exp) M(exp2) M(expm1) M(log) M(log10) M(log1p) M(log2) M(logb) M(cbrt) \
  M(fabs) M(sqrt) M(erf) M(erfc) M(lgamma) M(tgamma) M(ceil) M(floor) M(nearbyint) M(rint) M(round) M(trunc)
#define BASE64_MATH_TWO(M) M(atan2) M(hypot) M(pow) M(fmod) M(remainder) M(copysign) M(nextafter) M(fdim) M(fmax) M(fmin)
// Pastes the suffixes onto the name: BASE64_ONE(sin) declares sin for double, sinf for float and
// sinl for long double. The semicolons sit in here, so the lists need no separators.
#define BASE64_ONE(n) double n(double); float n##f(float); long double n##l(long double);
#define BASE64_TWO(n) double n(double, double); float n##f(float, float); long double n##l(long double, long double);
BASE64_MATH_ALL(BASE64_ONE)
BASE64_MATH_TWO(BASE64_TWO)
double frexp(double, int*); float frexpf(float, int*); long double frexpl(long double, int*);
int ilogb(double); int ilogbf(float); int ilogbl(long double);
double ldexp(double, int); float ldexpf(float, int); long double ldexpl(long double, int);
double modf(double, double*); float modff(float, float*); long double modfl(long double, long double*);
double scalbn(double, int); float scalbnf(float, int); long double scalbnl(long double, int);
double scalbln(double, long); float scalblnf(float, long); long double scalblnl(long double, long);
long lrint(double); long lrintf(float); long lrintl(long double);
long long llrint(double); long long llrintf(float); long long llrintl(long double);
long lround(double); long lroundf(float); long lroundl(long double);
long long llround(double); long long llroundf(float); long long llroundl(long double);
double remquo(double, double, int*); float remquof(float, float, int*); long double remquol(long double, long double, int*);
double nan(const char*); float nanf(const char*); long double nanl(const char*);
// The second parameter is long double in all three, which BASE64_TWO cannot express.
double nexttoward(double, long double); float nexttowardf(float, long double); long double nexttowardl(long double, long double);
double fma(double, double, double); float fmaf(float, float, float); long double fmal(long double, long double, long double);
#ifdef __cplusplus
}
#endif
