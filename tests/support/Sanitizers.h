#pragma once

// RVL_TEST_SANITIZED is 1 in a build under AddressSanitizer or
// ThreadSanitizer, whose shadow memory and quarantine make resident-memory
// figures meaningless. g++ names the sanitizers by macro, clang by feature.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define RVL_TEST_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define RVL_TEST_SANITIZED 1
#endif
#endif
#ifndef RVL_TEST_SANITIZED
#define RVL_TEST_SANITIZED 0
#endif
