#pragma once

namespace qel {

class DataViewOptions;
class ICombinedDataViewOptions;
class IGeneralDataViewOptions;
class ISpatialDataViewOptions;
class ISpectralDataViewOptions;

// The parts a scan's view options are made of; a part the options lack is
// null. The parts point into the options, which the view keeps alive.
struct ViewOptionParts
{
    IGeneralDataViewOptions* general = nullptr;
    ISpectralDataViewOptions* spectral = nullptr;
    ISpatialDataViewOptions* spatial = nullptr;
    ICombinedDataViewOptions* combined = nullptr;

    static ViewOptionParts Of(DataViewOptions* options);
};

} // namespace qel
