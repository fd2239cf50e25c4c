/*
 * Provides a fixed-size vector with arithmetic, comparison, length, dot and cross product. The
 * storage comes from a VectorComponents base chosen by size, which names the components for 2, 3
 * and 4 and keeps an array otherwise. Everything above it reaches components through At, by way of
 * operator[], so the loops are written once for all sizes; Cross alone uses the names.
 */
#pragma once

#include <cmath>
#include <cstddef>

namespace qel {

namespace detail {

// Named components for the sizes the engine uses; other sizes keep an array.
template <class T, std::size_t N>
struct VectorComponents
{
    T values[N]{};
    constexpr T& At(std::size_t i) { return values[i]; }
    constexpr const T& At(std::size_t i) const { return values[i]; }
};

template <class T>
struct VectorComponents<T, 2>
{
    T x{}, y{};
    // The index is not checked: whatever is not 0 gives y, so callers must stay below N.
    constexpr T& At(std::size_t i) { return i == 0 ? x : y; }
    constexpr const T& At(std::size_t i) const { return i == 0 ? x : y; }
};

template <class T>
struct VectorComponents<T, 3>
{
    T x{}, y{}, z{};
    constexpr T& At(std::size_t i) { return i == 0 ? x : i == 1 ? y : z; }
    constexpr const T& At(std::size_t i) const { return i == 0 ? x : i == 1 ? y : z; }
};

template <class T>
struct VectorComponents<T, 4>
{
    T x{}, y{}, z{}, w{};
    constexpr T& At(std::size_t i) { return i == 0 ? x : i == 1 ? y : i == 2 ? z : w; }
    constexpr const T& At(std::size_t i) const { return i == 0 ? x : i == 1 ? y : i == 2 ? z : w; }
};

} // namespace detail

// A small value vector: components x, y, z, w in order, passed by value.
template <class T, std::size_t N>
struct Vector : detail::VectorComponents<T, N>
{
    static constexpr std::size_t Size = N;

    // Components start at zero, since the bases value-initialise them.
    constexpr Vector() = default;
    // Takes exactly one argument per component and casts each to T, so {0, 0} works for a float
    // vector without a narrowing error. A size of 1 is excluded, as a one-argument template would
    // also compete with copying.
    template <class... A>
        requires(sizeof...(A) == N && N > 1)
    constexpr Vector(A... components) : detail::VectorComponents<T, N>{static_cast<T>(components)...}
    {
    }

    constexpr T& operator[](std::size_t i) { return this->At(i); }
    constexpr const T& operator[](std::size_t i) const { return this->At(i); }

    constexpr T LengthSquared() const
    {
        T sum{};
        for (std::size_t i = 0; i < N; ++i)
            sum += (*this)[i] * (*this)[i];
        return sum;
    }
    // The root is cast back to T: (3, 4) gives 5, while an integer (1, 1) gives 1.
    T Length() const { return static_cast<T>(std::sqrt(LengthSquared())); }
    // Divides by the length; a zero vector gives non-numbers, as the
    // arithmetic does.
    Vector Normalized() const { return *this / Length(); }

    friend constexpr bool operator==(const Vector& a, const Vector& b)
    {
        // Exact comparison without tolerance; a NaN component makes a vector unequal even to
        // itself.
        for (std::size_t i = 0; i < N; ++i)
            if (!(a[i] == b[i]))
                return false;
        return true;
    }
    // The left operand is taken by value, so the loop changes a copy and the caller's vector stays
    // as it was.
    friend constexpr Vector operator+(Vector a, const Vector& b)
    {
        for (std::size_t i = 0; i < N; ++i)
            a[i] += b[i];
        return a;
    }
    friend constexpr Vector operator-(Vector a, const Vector& b)
    {
        for (std::size_t i = 0; i < N; ++i)
            a[i] -= b[i];
        return a;
    }
    friend constexpr Vector operator-(Vector a)
    {
        for (std::size_t i = 0; i < N; ++i)
            a[i] = -a[i];
        return a;
    }
    friend constexpr Vector operator*(Vector a, T s)
    {
        for (std::size_t i = 0; i < N; ++i)
            a[i] *= s;
        return a;
    }
    friend constexpr Vector operator*(T s, Vector a) { return a * s; }
    friend constexpr Vector operator/(Vector a, T s)
    {
        for (std::size_t i = 0; i < N; ++i)
            a[i] /= s;
        return a;
    }
};

template <class T, std::size_t N>
constexpr T Dot(const Vector<T, N>& a, const Vector<T, N>& b)
{
    // For (1, 2) and (3, 4) this gives 3 + 8 = 11.
    T sum{};
    for (std::size_t i = 0; i < N; ++i)
        sum += a[i] * b[i];
    return sum;
}

template <class T>
constexpr Vector<T, 3> Cross(const Vector<T, 3>& a, const Vector<T, 3>& b)
{
    // The order of operands sets the sign: x cross y is (0, 0, 1), y cross x is (0, 0, -1).
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

template <class T, std::size_t N>
T Length(const Vector<T, N>& v)
{
    return v.Length();
}

template <class T, std::size_t N>
Vector<T, N> Normalize(const Vector<T, N>& v)
{
    return v.Normalized();
}

} // namespace qel
