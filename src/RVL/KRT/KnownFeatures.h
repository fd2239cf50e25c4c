#pragma once

#include "RVL/KRT/KRTFeature.h"

#include <vector>

namespace qel {

// The candidate SCPI commands that discovery tries, in the order it tries
// them: where only one candidate of a kind is kept, the first that works
// wins, so the order is part of the table. Built before main, never changed.
extern const std::vector<KRTFeature> KnownFeatureTable;

// The settings of the LA Techniques network analyzer, described as features
// without commands so that its parameter records are built like any other.
// The records' prototypes are made during static initialisation, so they
// read the table through GetVnaFeatures, which builds it on first use.
extern const std::vector<KRTFeature>& VnaFeatureTable;
const std::vector<KRTFeature>& GetVnaFeatures();

// Callers copy it: a discovery owns its candidate list.
const std::vector<KRTFeature>& GetKnownFeatures();

} // namespace qel
