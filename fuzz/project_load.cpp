// LIBS: rvl_project
// Any bytes read as a project file: reading either fails with Error or gives
// a project whose file, read and written again, is exactly the same bytes.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "App/Project/Project.h"
#include "RVL/Base/Error.h"
#include "RVL/Base/Log.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // Every rejected input logs an assertion; the console would drown.
    qel::StopLogging();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    std::string first;
    try {
        qel::Project project;
        project.DeserializeBinary(bytes);
        first = project.SerializeBinary();
    } catch (const qel::Error&) {
        return 0;
    }
    qel::Project again;
    try {
        again.DeserializeBinary(first);
    } catch (const qel::Error&) {
        std::abort(); // what this build writes, it must read
    }
    if (again.SerializeBinary() != first)
        std::abort();
    return 0;
}
