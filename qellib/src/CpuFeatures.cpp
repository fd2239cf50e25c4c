/*
 * Keeps the processor's SIMD features as one 64-bit word, in which bit n stands for the enumerator
 * of value n. UpdateX86Extensions fills it from CPUID, and the C++ and C queries read it, so they
 * report no feature until that has run.
 */
#include "qel/CpuFeatures.h"

#include <atomic>

#include <cpuid.h>

#include "CpuFeaturesInternal.h"

namespace qel {
namespace {

std::atomic<std::uint64_t> Extensions{0};

struct Detection {
    QEL_X86Ext_Bit bit;
    int reg; // 0 EAX, 1 EBX, 2 ECX, 3 EDX
    int regBit;
};

constexpr Detection DetectionTable[] = {
    {QEL_X86Ext_SSE, 3, 25},   {QEL_X86Ext_SSE2, 3, 26},  {QEL_X86Ext_SSE3, 2, 0},
    {QEL_X86Ext_SSSE3, 2, 9},  {QEL_X86Ext_SSE41, 2, 19}, {QEL_X86Ext_SSE42, 2, 20},
};

} // namespace

void UpdateX86Extensions()
{
    unsigned regs[4] = {0, 0, 0, 0};
    std::uint64_t word = 0;
    if (__get_cpuid_count(1, 0, &regs[0], &regs[1], &regs[2], &regs[3])) {
        for (const Detection& d : DetectionTable) {
            if (regs[d.reg] & (1u << d.regBit))
                word |= std::uint64_t{1} << d.bit;
        }
    }
    Extensions.store(word);
}

std::uint64_t GetX86Extensions()
{
    return Extensions.load();
}

bool HasX86Extension(QEL_X86Ext_Bit bit)
{
    // The modulo keeps the shift below 64, since a wider one is undefined in C++.
    return (GetX86Extensions() >> (static_cast<unsigned>(bit) % 64)) & 1;
}

} // namespace qel

extern "C" std::uint64_t QEL_GetX86Extensions(void)
{
    return qel::GetX86Extensions();
}

extern "C" bool QEL_HasX86Extension(enum QEL_X86Ext_Bit bit)
{
    return qel::HasX86Extension(bit);
}
