#pragma once

#include "RVL/KRT/SCPI/SCPIState.h"

#include <complex>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace qel {

struct KRTFeature;

// The SCPI scan runtime: how a driver talks to an SCPI instrument through
// the templates of its feature set. Communication failures come back as
// false after being logged; interpreter errors while generating the setup
// reach the caller as Error.
bool WriteSCPIText(Connection& connection, std::string_view text);
bool SCPIScanInit(SCPIState& state, Connection* connection, const KRTFeatureSet* featureSet);
bool SCPIScanRelease(SCPIState& state);
bool SCPIScanIdentify(SCPIState& state, SCPIIdentity& identity);
bool SCPIScanSwitchMode(SCPIState& state, std::int32_t mode);
bool SCPIScanCheckFeatures(SCPIState& state, std::string& report);
bool SCPIScanPrepareSetup(SCPIState& state);
bool SCPIScanRunSetup(SCPIState& state);
bool SCPIScanGetFrequencyRange(SCPIState& state, double& start, double& stop);
bool SCPIScanRunEnd(SCPIState& state);
bool SCPIScanSendCommand(SCPIState& state, const std::string& text, bool unchecked);
bool SCPIScanQuery(SCPIState& state, const std::string& text, std::string& reply, bool unchecked);
bool SCPIScanReadError(SCPIState& state, SCPIError& error);
bool SCPIScanCheckErrorQueue(SCPIState& state, std::int32_t* count);

// One sweep and trace fetch, and the trace as numbers.
bool SCPIScanMeasure(SCPIState& state);
bool SCPIScanGetSweepPoints(SCPIState& state, std::uint64_t& count);
bool SCPIScanGetMeasValues(SCPIState& state, std::vector<float>& values);
bool SCPIScanGetVNAMeasValues(SCPIState& state, std::vector<std::complex<float>>& values);

bool GetFeaturesForMode(std::int32_t mode, std::span<const KRTFeature> features,
                        std::vector<const KRTFeature*>& result);
bool SetDefaultFeatureValues(const std::vector<const KRTFeature*>& features, FeatureValueMap& settings);
// Null when the settings hold no such label.
const SCPIStoredValue* GetFeatureParameterValue(const IFeatureParameters& parameters, std::string_view label);

std::string_view TrimSpaces(std::string_view text);
std::string_view TrimReply(std::string_view text);

} // namespace qel
