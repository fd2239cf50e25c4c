#pragma once

#include "RVL/KRT/KRTValue.h"

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

namespace qel {

struct KRTFeature;

// The user's choice for one feature.
struct SCPIStoredValue
{
    KRTValue value;
    // Persisted with the value by the parameter records; -1 for every
    // setting the runtime or a driver inserts.
    std::int32_t index = -1;
};

// Settings of a device, by feature label.
using FeatureValueMap = std::unordered_map<std::string, SCPIStoredValue>;

// Device parameter records whose settings are a FeatureValueMap.
class IFeatureParameters
{
public:
    virtual ~IFeatureParameters() = default;
    virtual FeatureValueMap& GetValues() = 0;
    virtual const FeatureValueMap& GetValues() const = 0;
    // The features of the instrument's set that apply to the record's mode;
    // empty when the instrument has none.
    virtual std::vector<const KRTFeature*> GetFeatures() const = 0;
};

} // namespace qel
