#pragma once

#include <cstdint>

#include "qel/Export.h"

// Bit positions of the CPU feature word.
enum QEL_X86Ext_Bit {
    QEL_X86Ext_SSE = 7,
    QEL_X86Ext_SSE2 = 10,
    QEL_X86Ext_SSE3 = 13,
    QEL_X86Ext_SSSE3 = 14,
    QEL_X86Ext_SSE41 = 16,
    QEL_X86Ext_SSE42 = 17,
};

extern "C" {
// The same queries as qel::GetX86Extensions and qel::HasX86Extension, for
// callers that look them up by their plain names.
QEL_API std::uint64_t QEL_GetX86Extensions(void);
QEL_API bool QEL_HasX86Extension(enum QEL_X86Ext_Bit bit);
}

namespace qel {

// The SSE-family feature word; 0 until the first InitializeContext fills it.
QEL_API std::uint64_t GetX86Extensions();
QEL_API bool HasX86Extension(QEL_X86Ext_Bit bit);

} // namespace qel
