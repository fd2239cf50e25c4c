#pragma once

#include "qelvisa/qelvisa.h"

#include <gtest/gtest.h>

#include <string>

namespace qel::test {

// A resource manager and one session on a resource, closed at the end.
class VisaSession
{
public:
    explicit VisaSession(const std::string& resource)
    {
        EXPECT_EQ(viOpenDefaultRM(&rm), VI_SUCCESS);
        status = viOpen(rm, resource.c_str(), VI_NULL, 2000, &vi);
        if (status == VI_SUCCESS)
            viSetAttribute(vi, VI_ATTR_TMO_VALUE, 1000);
    }
    ~VisaSession() { viClose(rm); }

    ViStatus Send(const std::string& text)
    {
        ViUInt32 n = 0;
        return viWrite(vi, reinterpret_cast<ViConstBuf>(text.data()), static_cast<ViUInt32>(text.size()), &n);
    }
    // One viRead of up to `count` bytes.
    std::string Receive(std::size_t count, ViStatus* outStatus = nullptr)
    {
        std::string buffer(count, '\0');
        ViUInt32 n = 0;
        ViStatus s = viRead(vi, reinterpret_cast<ViBuf>(buffer.data()), static_cast<ViUInt32>(count), &n);
        if (outStatus)
            *outStatus = s;
        buffer.resize(n);
        return buffer;
    }

    ViSession rm = 0;
    ViSession vi = 0;
    ViStatus status = VI_ERROR_SYSTEM_ERROR;
};

} // namespace qel::test
