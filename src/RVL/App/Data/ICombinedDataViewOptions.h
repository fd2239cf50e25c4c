#pragma once

#include "RVL/App/Data/DataViewOptions.h"

namespace qel {

// Marks options that show a map and a spectrum together.
class ICombinedDataViewOptions
{
public:
    virtual ~ICombinedDataViewOptions() = default;

    ViewOptionsSignal changeSignal;
};

} // namespace qel
